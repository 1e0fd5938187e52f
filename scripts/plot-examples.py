#!/usr/bin/python3
"""Pictures of the example analyses, drawn from their own result files.

    /usr/bin/python3 scripts/plot-examples.py RUN_DIR PICTURE_DIR [example ...]

RUN_DIR holds the runs of the examples (each run with out=<deck name>, as
scripts/make-example-pictures.sh does); one PNG per example goes to PICTURE_DIR.
The result files are read with VTK's own XML reader (Debian: python3-vtk9), the
history tables and status files as text; matplotlib (python3-matplotlib) draws
without a display.
"""
import math
import os
import sys
import xml.etree.ElementTree as ET

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
from matplotlib.collections import PolyCollection  # noqa: E402
from vtkmodules.util.numpy_support import vtk_to_numpy  # noqa: E402
from vtkmodules.vtkIOXML import vtkXMLUnstructuredGridReader  # noqa: E402

# Corner nodes of the VTK cell types the program writes (linear and quadratic).
CORNERS = {5: 3, 22: 3, 9: 4, 23: 4, 28: 4, 10: 4, 24: 4, 12: 8, 25: 8, 29: 8}


class Frame:
    """One result file: points, cells (corner nodes) and its point and cell arrays."""

    def __init__(self, path):
        r = vtkXMLUnstructuredGridReader()
        r.SetFileName(path)
        r.Update()
        g = r.GetOutput()
        self.points = vtk_to_numpy(g.GetPoints().GetData())
        self.cells = []
        for c in range(g.GetNumberOfCells()):
            cell = g.GetCell(c)
            n = CORNERS.get(g.GetCellType(c), cell.GetNumberOfPoints())
            self.cells.append([cell.GetPointId(k) for k in range(n)])
        self.point_data = {g.GetPointData().GetArrayName(i): vtk_to_numpy(g.GetPointData().GetArray(i))
                           for i in range(g.GetPointData().GetNumberOfArrays())}
        self.cell_data = {g.GetCellData().GetArrayName(i): vtk_to_numpy(g.GetCellData().GetArray(i))
                          for i in range(g.GetCellData().GetNumberOfArrays())}


def frames(run, job):
    """(time, Frame) of every entry of the job's collection file, in order."""
    pvd = os.path.join(run, job + ".pvd")
    out = []
    for d in ET.parse(pvd).getroot().iter("DataSet"):
        out.append((float(d.get("timestep")), os.path.join(run, d.get("file"))))
    return [(t, Frame(f)) for t, f in out]


def step_frames(run, job):
    """{step number: [(time, Frame), ...]} from the collection file; the step is the number after
    the job name in each file name (<job>-<step>-<frame>.vtu)."""
    pvd = os.path.join(run, job + ".pvd")
    out = {}
    for d in ET.parse(pvd).getroot().iter("DataSet"):
        step = int(os.path.basename(d.get("file"))[len(job) + 1:].split("-")[0])
        out.setdefault(step, []).append((float(d.get("timestep")), Frame(os.path.join(run, d.get("file")))))
    return out


def history(path):
    """Columns of a history table by title (first title row), as float lists."""
    with open(path) as f:
        lines = f.read().splitlines()
    titles = lines[1].split() if lines[0].split()[0].startswith("IP") else lines[0].split()
    start = 2 if lines[0].split()[0].startswith("IP") else 1
    rows = [list(map(float, l.split())) for l in lines[start:] if l.strip()]
    cols = {}
    for k, t in enumerate(titles):
        cols.setdefault(t, [r[k] for r in rows if k < len(r)])
    return cols


def node_history(run, job):
    folder = os.path.join(run, job + "-print-out")
    name = sorted(f for f in os.listdir(folder) if "_node_" in f)[0]
    return history(os.path.join(folder, name))


def mesh_map(ax, fr, values, label, deform=0.0, cmap="viridis"):
    """A 2D mesh coloured by one value per cell, optionally on the deformed shape."""
    xy = fr.points[:, :2].copy()
    if deform:
        xy += deform * fr.point_data["Displacement"][:, :2]
    polys = [xy[c] for c in fr.cells]
    pc = PolyCollection(polys, array=values, cmap=cmap, edgecolors="0.3", linewidths=0.2)
    ax.add_collection(pc)
    ax.autoscale_view()
    ax.set_aspect("equal")
    plt.colorbar(pc, ax=ax, label=label, shrink=0.8)


def node_map(ax, fr, values, label, cmap="viridis"):
    """A 2D mesh coloured by one value per node, interpolated over the cells (corner nodes)."""
    import matplotlib.tri as mtri
    triangles = []
    for c in fr.cells:
        triangles += [[c[0], c[k], c[k + 1]] for k in range(1, len(c) - 1)]
    tri = mtri.Triangulation(fr.points[:, 0], fr.points[:, 1], triangles)
    tp = ax.tripcolor(tri, values, shading="gouraud", cmap=cmap)
    ax.triplot(tri, color="0.6", linewidth=0.1)
    ax.set_aspect("equal")
    plt.colorbar(tp, ax=ax, label=label, shrink=0.8)


def cell_mean(fr, name, comp=None):
    a = fr.point_data[name]
    if comp is not None:
        a = a[:, comp] if a.ndim > 1 else a
    return [sum(a[i] for i in c) / len(c) for c in fr.cells]


def nearest(fr, x, y, z=None):
    best, k = 1e300, 0
    for i, p in enumerate(fr.points):
        d = (p[0] - x) ** 2 + (p[1] - y) ** 2 + ((p[2] - z) ** 2 if z is not None else 0.0)
        if d < best:
            best, k = d, i
    return k


def save(fig, out, name):
    fig.tight_layout()
    fig.savefig(os.path.join(out, name + ".png"), dpi=90)
    plt.close(fig)


def cube_selfweight(run, out):
    t, fr = frames(run, "cube_selfweight")[-1]
    z = fr.points[:, 2]
    fig, ax = plt.subplots(figsize=(5, 4))
    ax.plot(fr.point_data["Stress 33"], z, ".", ms=3)
    ax.set_xlabel("vertical stress S33 [kPa]")
    ax.set_ylabel("z [m]")
    ax.set_title("Cube under its own weight: S33 at the nodes")
    save(fig, out, "cube_selfweight")


def footing_map(job, title):
    """The stress bulb: the increase of the vertical compression caused by the footing load, on
    the nodes (last frame against the first, which holds the initial stress)."""
    def plot(run, out):
        fs = frames(run, job)
        first, last = fs[0][1], fs[-1][1]
        increase = -(last.point_data["Stress 22"] - first.point_data["Stress 22"])
        fig, ax = plt.subplots(figsize=(7, 4))
        node_map(ax, last, increase, "increase of vertical compression [kPa]", cmap="magma_r")
        ax.set_title(title)
        ax.set_xlabel("x [m]")
        ax.set_ylabel("y [m]")
        save(fig, out, job)
    return plot


def two_steps(run, out):
    fs = frames(run, "two_steps")
    k = nearest(fs[-1][1], 0.0, 0.0)
    fig, ax = plt.subplots(figsize=(5, 4))
    ax.plot([t for t, _ in fs], [f.point_data["Displacement"][k, 1] * 1000 for _, f in fs], "o-", ms=3)
    ax.set_xlabel("time")
    ax.set_ylabel("settlement at x = 0, y = 0 [mm]")
    ax.set_title("Geostatic step, then a load history")
    save(fig, out, "two_steps")


def clay_consolidation(run, out):
    fs = frames(run, "clay_consolidation")
    steps = step_frames(run, "clay_consolidation")
    geostatic, last_load = steps[1][-1][1], steps[2][-1][1]
    # The excess pore pressure: the pressure at the end of the undrained load step less the
    # hydrostatic one at the end of the geostatic step.
    excess = last_load.point_data["Pore water pressure"] - geostatic.point_data["Pore water pressure"]
    fig, (a, b) = plt.subplots(1, 2, figsize=(11, 4))
    node_map(a, last_load, excess, "excess pore pressure [kPa]", cmap="Reds")
    a.set_title("Excess pore pressure right after loading (undrained)")
    k = nearest(fs[-1][1], 0.0, 0.0)
    times = [t for t, _ in fs if t > 1.0]
    b.semilogx(times, [-f.point_data["Displacement"][k, 1] * 1000 for t, f in fs if t > 1.0], "o-", ms=3)
    b.set_xlabel("time [s]")
    b.set_ylabel("settlement of the footing centre [mm]")
    b.set_title("Consolidation")
    save(fig, out, "clay_consolidation")


def slope_reduction(run, out):
    t, fr = frames(run, "slope_reduction")[-1]
    u = fr.point_data["Displacement"]
    mag = [math.hypot(p[0], p[1]) for p in u]
    fig, ax = plt.subplots(figsize=(7, 4))
    mesh_map(ax, fr, [sum(mag[i] for i in c) / len(c) for c in fr.cells], "|u| [m]", cmap="magma_r")
    fos = []
    with open(os.path.join(run, "slope_reduction.sta")) as f:
        table = False
        for line in f:
            if " FoS " in line:
                table = True
                continue
            if table and "=====" in line:
                break
            w = line.split()
            if table and len(w) >= 5 and "cutback" not in line:
                try:
                    fos.append(float(w[3]))
                except ValueError:
                    pass
    ax.set_title("Strength reduction: displacements at the last factor of safety %.3f" % (fos[-1] if fos else 0))
    save(fig, out, "slope_reduction")


def mcc_triaxial(run, out):
    fs = [(t, f) for t, f in frames(run, "mcc_triaxial") if t > 0]
    q = [abs(f.cell_data["Stress 33"][0] - f.cell_data["Stress 11"][0]) for _, f in fs]
    p = [-(f.cell_data["Stress 11"][0] + f.cell_data["Stress 22"][0] + f.cell_data["Stress 33"][0]) / 3 for _, f in fs]
    e = [-f.cell_data["Strain 33"][0] * 100 for _, f in fs]
    fig, (a, b) = plt.subplots(1, 2, figsize=(10, 4))
    a.plot(e, q, "-")
    a.set_xlabel("axial strain [%]")
    a.set_ylabel("q [kPa]")
    b.plot(p, q, "-")
    b.set_xlabel("p' [kPa]")
    b.set_ylabel("q [kPa]")
    a.set_title("Drained triaxial test, Modified Cam clay")
    save(fig, out, "mcc_triaxial")


def shear_wave(run, out):
    fs = frames(run, "shear_wave")
    top = max(fs[-1][1].points[:, 1])
    k = nearest(fs[-1][1], 0.0, top)
    kb = nearest(fs[-1][1], 0.0, min(fs[-1][1].points[:, 1]))
    fig, ax = plt.subplots(figsize=(6, 4))
    ax.plot([t for t, _ in fs], [f.point_data["Displacement"][k, 0] for _, f in fs], label="surface")
    ax.plot([t for t, _ in fs], [f.point_data["Displacement"][kb, 0] for _, f in fs], label="base")
    ax.set_xlabel("time [s]")
    ax.set_ylabel("horizontal displacement [m]")
    ax.legend()
    ax.set_title("Shear wave through a soil column")
    save(fig, out, "shear_wave")


def cyclic_simple_shear(run, out):
    h = history(os.path.join(run, "cyclic_simple_shear-print-out", "SOIL_ip_1.dat"))
    fig, ax = plt.subplots(figsize=(5, 4))
    ax.plot([100 * g for g in h["STRAIN12"]], h["STRESS12"], "-")
    ax.set_xlabel("shear strain STRAIN12 [%]")
    ax.set_ylabel("shear stress [kPa]")
    ax.set_title("Cyclic simple shear, hypoplastic sand")
    save(fig, out, "cyclic_simple_shear")


def undrained_cyclic_triaxial(run, out):
    h = history(os.path.join(run, "undrained_cyclic_triaxial-print-out", "SOIL_ip_1.dat"))
    q = [s33 - s11 for s11, s33 in zip(h["STRESS11"], h["STRESS33"])]
    fig, (a, b) = plt.subplots(1, 2, figsize=(10, 4))
    a.plot(h["STRESS-P"], [-v for v in q], "-", lw=0.8)
    a.set_xlabel("p' [kPa]")
    a.set_ylabel("q = S11 - S33 [kPa]")
    a.set_title("Effective stress path")
    b.plot(h["Time"], h["STRESS-PW"], "-", lw=0.8)
    b.set_xlabel("time (a load cycle takes 4)")
    b.set_ylabel("pore pressure [kPa]")
    b.set_title("Pore pressure build-up")
    save(fig, out, "undrained_cyclic_triaxial")


def hca_foundation(run, out):
    h = node_history(run, "hca_foundation")
    n = [t - 3.0 for t in h["Time"] if t > 3.0]
    u = [-1000 * v for t, v in zip(h["Time"], h["U2"]) if t > 3.0]
    fig, ax = plt.subplots(figsize=(6, 4))
    ax.semilogx(n, u, "o-", ms=3)
    ax.set_xlabel("number of cycles N")
    ax.set_ylabel("settlement of the footing centre [mm]")
    ax.set_title("High-cycle accumulation under a strip foundation")
    save(fig, out, "hca_foundation")


def wall_pullout(run, out):
    folder = os.path.join(run, "wall_pullout-print-out")
    rows = [history(os.path.join(folder, f)) for f in sorted(os.listdir(folder)) if "_node_" in f]
    lift = [1000 * u for t, u in zip(rows[0]["Time"], rows[0]["U2"]) if t >= 1.0]
    force = [-sum(r["RF2"][k] for r in rows) for k, t in enumerate(rows[0]["Time"]) if t >= 1.0]
    t, fr = frames(run, "wall_pullout")[-1]
    fig, (a, b) = plt.subplots(1, 2, figsize=(10, 4))
    a.plot(lift, force, "o-", ms=3)
    a.set_xlabel("lift of the wall's top [mm]")
    a.set_ylabel("pull-out force [kN/m]")
    a.set_title("Pulling a wall out of the ground")
    face = [i for i, p in enumerate(fr.points) if abs(p[0] - 0.5) < 1e-9 and i >= 26]
    face.sort(key=lambda i: fr.points[i][1])
    b.plot([fr.point_data["contact-Normal stress "][i] for i in face], [fr.points[i][1] for i in face], "o-",
           ms=3, label="normal stress")
    b.plot([abs(fr.point_data["contact-Shear stress y"][i]) for i in face], [fr.points[i][1] for i in face],
           "s-", ms=3, label="shear stress")
    b.set_xlabel("contact stress on the soil's face [kPa]")
    b.set_ylabel("y [m]")
    b.legend()
    b.set_title("At the end of the pull")
    save(fig, out, "wall_pullout")


def restart(run, out):
    fig, ax = plt.subplots(figsize=(6, 4))
    for job, style in (("restart_first", "o-"), ("restart_second", "x")):
        h = node_history(run, job)
        pts = [(200 * (t - 1.0), -1000 * v) for t, v in zip(h["Time"], h["U2"]) if t >= 1.0]
        ax.plot([p for p, _ in pts], [u for _, u in pts], style, label=job)
    ax.set_xlabel("footing pressure [kPa]")
    ax.set_ylabel("settlement of the footing centre [mm]")
    ax.legend()
    ax.set_title("Load step: whole run and restarted run")
    save(fig, out, "restart")


def print_tables(run, job, set_name):
    """History tables of the nodes of one node set, by node file name."""
    folder = os.path.join(run, job + "-print-out")
    return [history(os.path.join(folder, f)) for f in sorted(os.listdir(folder)) if f.startswith(set_name + "_node_")]


def finish(ax, xlabel, ylabel, title, legend=False):
    """Axis labels, title and (small) legend of one panel."""
    ax.set_xlabel(xlabel)
    ax.set_ylabel(ylabel)
    if legend:
        ax.legend(fontsize=8)
    ax.set_title(title)


def staged_excavation(run, out):
    steps = step_frames(run, "staged_excavation")
    fig, (a, b) = plt.subplots(1, 2, figsize=(12, 4), gridspec_kw={"width_ratios": [2, 1]})
    last = steps[3][-1][1]
    mesh_map(a, last, [1000 * v for v in cell_mean(last, "Displacement", 1)], "vertical displacement [mm]",
             deform=100.0, cmap="viridis")
    finish(a, "x [m]", "y [m]", "Pit dug to 4 m in two stages (displacements x 100)")
    centre = print_tables(run, "staged_excavation", "CENTRE")[0]
    e_oed = 20000.0 * 0.7 / (1.3 * 0.4)
    b.plot([1.0] + centre["Time"], [0.0] + [1000 * u for u in centre["U2"]], "o-", ms=3,
           label="centre of the pit bottom")
    b.axhline(1000 * 80.0 * 6.0 / e_oed, color="0.4", ls="--", label="1D rebound 80 kPa x 6 m / E_oed")
    finish(b, "time (step 2: first 2 m, step 3: next 2 m)", "heave [mm]", "Heave as the saved forces fall to zero",
           True)
    save(fig, out, "staged_excavation")


def terzaghi(depth_ratio, tv):
    """Terzaghi's excess pore pressure over its start value at z / H below the drained face."""
    u = 0.0
    for m in range(200):
        M = math.pi * (2 * m + 1) / 2.0
        u += 2.0 / M * math.sin(M * depth_ratio) * math.exp(-M * M * tv)
    return u


def strip_consolidation(run, out):
    steps = step_frames(run, "strip_consolidation")
    geostatic = steps[1][-1][1]
    # The frame nearest to 5e5 s after loading (time factor 0.1).
    t, later = min(steps[3], key=lambda f: abs(f[0] - 2.0 - 5e5))
    excess = later.point_data["Pore water pressure"] - geostatic.point_data["Pore water pressure"]
    fig, (a, b) = plt.subplots(1, 2, figsize=(12, 4))
    node_map(a, later, excess, "excess pore pressure [kPa]", cmap="Reds")
    finish(a, "x [m]", "y [m]", "Excess pore pressure %.0f days after the 50 kPa load" % ((t - 2.0) / 86400.0))
    pw = print_tables(run, "strip_consolidation", "MIDDLE")[0]
    rows = [(t - 2.0, p - 20.0) for t, p in zip(pw["Time"], pw["Pw"]) if t >= 2.0]
    u0 = rows[0][1]
    cv = 1e-8 * 2.0 * 141.5 / 0.093 / 10.0
    later = [(t, u) for t, u in rows if t > 0.0]
    b.semilogx([t for t, _ in later], [u / u0 for _, u in later], "o", ms=3, label="u-p elements, 2 m deep")
    ts = [10 ** (3 + 0.05 * k) for k in range(85)]
    b.semilogx(ts, [terzaghi(0.5, cv * t / 16.0) for t in ts], "-", color="0.3",
               label="Terzaghi, cv = 3.0e-6 m2/s")
    finish(b, "time since loading [s]", "excess pore pressure / its start value",
           "Consolidation below the strip's centre", True)
    save(fig, out, "strip_consolidation")


def footing_contact(run, out):
    rows = print_tables(run, "footing_contact", "FOOTTOP")
    settlement = [-1000 * u for u in rows[0]["U2"]]
    force = [sum(r["RF2"][k] for r in rows) for k in range(len(settlement))]
    t, fr = frames(run, "footing_contact")[-1]
    fig, (a, b) = plt.subplots(1, 2, figsize=(12, 4))
    a.plot([0.0] + settlement, [0.0] + force, "o-", ms=3, label="contact, Tresca soil")
    a.axhline((2.0 + math.pi) * 20.0, color="0.3", ls="--", label="Prandtl (2 + pi) c_u B / 2")
    finish(a, "settlement of the footing [mm]", "force on the half footing [kN/m]", "Footing pressed to its limit load",
           True)
    u = fr.point_data["Displacement"]
    mesh_map(b, fr, [sum(math.hypot(u[i][0], u[i][1]) for i in c) / len(c) * 1000 for c in fr.cells], "|u| [mm]",
             deform=5.0, cmap="magma_r")
    b.set_xlim(-0.2, 4.0)
    b.set_ylim(-3.0, 0.8)
    b.set_title("Displacements at the end (x 5): the failure mechanism")
    save(fig, out, "footing_contact")


PLOTS = {
    "cube_selfweight": cube_selfweight,
    "strip_footing": footing_map("strip_footing", "Strip footing: stress bulb under the load"),
    "circular_footing": footing_map("circular_footing", "Circular footing (axisymmetric): stress bulb under the load"),
    "two_steps": two_steps,
    "clay_consolidation": clay_consolidation,
    "slope_reduction": slope_reduction,
    "mcc_triaxial": mcc_triaxial,
    "shear_wave": shear_wave,
    "cyclic_simple_shear": cyclic_simple_shear,
    "undrained_cyclic_triaxial": undrained_cyclic_triaxial,
    "hca_foundation": hca_foundation,
    "wall_pullout": wall_pullout,
    "restart": restart,
    "staged_excavation": staged_excavation,
    "strip_consolidation": strip_consolidation,
    "footing_contact": footing_contact,
}


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    run, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    failed = 0
    for name in sys.argv[3:] or PLOTS:
        try:
            PLOTS[name](run, out)
            print("picture:", os.path.join(out, name + ".png"))
        except Exception as e:  # one broken run must not hide the other pictures
            print("no picture of %s: %s" % (name, e))
            failed += 1
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
