"""Opens a collection file and every result file it lists with VTK's own XML reader, as a
viewer would, and checks that each file reads without errors or warnings, has points and
cells, and carries the named point arrays.

    /usr/bin/python3 open_with_vtk.py <job>.pvd [point array ...]

Exit status 0 when everything reads; otherwise the problems are printed and the status is 1.
"""
import os
import sys
import xml.etree.ElementTree as ET

import vtk


class Messages:
    """Collects the errors and warnings a VTK object reports."""

    def __init__(self):
        self.texts = []

    def __call__(self, obj, event):
        self.texts.append(f"{obj.GetClassName()} {event}")


def main():
    pvd = sys.argv[1]
    arrays = sys.argv[2:]
    problems = []
    root = ET.parse(pvd).getroot()
    datasets = root.findall("./Collection/DataSet")
    if not datasets:
        problems.append(f"{pvd}: no data sets listed")
    base = os.path.dirname(pvd)
    for d in datasets:
        name = os.path.join(base, d.get("file"))
        messages = Messages()
        reader = vtk.vtkXMLUnstructuredGridReader()
        reader.AddObserver("ErrorEvent", messages)
        reader.AddObserver("WarningEvent", messages)
        reader.SetFileName(name)
        reader.Update()
        grid = reader.GetOutput()
        problems += [f"{name}: the reader reported {t}" for t in messages.texts]
        if grid.GetNumberOfPoints() == 0 or grid.GetNumberOfCells() == 0:
            problems.append(f"{name}: {grid.GetNumberOfPoints()} points, {grid.GetNumberOfCells()} cells")
        for a in arrays:
            if grid.GetPointData().GetArray(a) is None:
                problems.append(f"{name}: point array '{a}' missing")
        print(f"{name} (time {d.get('timestep')}): {grid.GetNumberOfPoints()} points, "
              f"{grid.GetNumberOfCells()} cells")
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
