"""Reads the collection file and every result file of a run with VTK's own XML readers and
compares them with the expectations in a JSON file written by the output tests.

    /usr/bin/python3 read_vtk.py expectations.json

Exit status 0 when everything matches; otherwise the differences are printed and the status is 1.
"""
import json
import math
import sys

import vtk


class Messages:
    """Collects the errors and warnings a VTK object reports."""

    def __init__(self):
        self.texts = []

    def __call__(self, obj, event):
        self.texts.append(f"{obj.GetClassName()} {event}")


def close(a, b, tol):
    return abs(a - b) <= tol * max(1.0, abs(b))


def check_grid(want_grid, problems):
    name = want_grid["file"]
    messages = Messages()
    reader = vtk.vtkXMLUnstructuredGridReader()
    reader.AddObserver("ErrorEvent", messages)
    reader.AddObserver("WarningEvent", messages)
    reader.SetFileName(name)
    reader.Update()
    for t in messages.texts:
        problems.append(f"{name}: the reader reported {t}")
    grid = reader.GetOutput()
    if grid.GetNumberOfPoints() != want_grid["points"]:
        problems.append(f"{name}: {grid.GetNumberOfPoints()} points, expected {want_grid['points']}")
    if grid.GetNumberOfCells() != want_grid["cells"]:
        problems.append(f"{name}: {grid.GetNumberOfCells()} cells, expected {want_grid['cells']}")
        return
    types = [grid.GetCellType(i) for i in range(grid.GetNumberOfCells())]
    if types != want_grid["types"]:
        problems.append(f"{name}: cell types {types}, expected {want_grid['types']}")
    for c, nodes in enumerate(want_grid.get("connectivity", [])):
        ids = grid.GetCell(c).GetPointIds()
        got = [ids.GetId(k) for k in range(ids.GetNumberOfIds())]
        if got != nodes:
            problems.append(f"{name}: cell {c} has the points {got}, expected {nodes}")
    tol = want_grid["tol"]
    for kind, data in (("point", grid.GetPointData()), ("cell", grid.GetCellData())):
        for array, expected in want_grid.get(kind + "_arrays", {}).items():
            a = data.GetArray(array)
            if a is None:
                problems.append(f"{name}: {kind} array '{array}' missing")
                continue
            if a.GetNumberOfTuples() != len(expected):
                problems.append(f"{name}: {kind} array '{array}' has {a.GetNumberOfTuples()} tuples")
                continue
            for i, want in enumerate(expected):
                got = a.GetTuple(i)
                want = want if isinstance(want, list) else [want]
                if len(got) != len(want) or not all(close(g, w, tol) for g, w in zip(got, want)):
                    problems.append(f"{name}: {kind} array '{array}' tuple {i} is {list(got)}, expected {want}")
        for array in want_grid.get("absent_" + kind + "_arrays", []):
            if data.GetArray(array) is not None:
                problems.append(f"{name}: {kind} array '{array}' should be absent")


def main():
    with open(sys.argv[1]) as f:
        expected = json.load(f)
    problems = []
    root = vtk.vtkXMLUtilities.ReadElementFromFile(expected["pvd"])
    if root is None:
        print(f"{expected['pvd']}: not readable as XML")
        return 1
    collection = root.FindNestedElementWithName("Collection")
    entries = [collection.GetNestedElement(i) for i in range(collection.GetNumberOfNestedElements())]
    times = [float(e.GetAttribute("timestep")) for e in entries]
    files = [e.GetAttribute("file") for e in entries]
    if files != expected["files"]:
        problems.append(f"collection lists {files}, expected {expected['files']}")
    if len(times) != len(expected["times"]) or not all(close(a, b, 1e-15) for a, b in zip(times, expected["times"])):
        problems.append(f"collection times {times}, expected {expected['times']}")
    for want_grid in expected["grids"]:
        check_grid(want_grid, problems)
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
