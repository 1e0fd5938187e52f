// A cylinder pressed onto an elastic block in plane strain: Hertz's line contact. The half model
// (symmetry plane x = 0) has a cylinder cap of radius R = 20 whose curved bottom starts touching
// the flat top of the block at one point (zero gap), both bodies E = 1e4, nu = 0 (E* = E / 2), a
// penalty of 1e7 that keeps the penetration a thousandth of the approach, and a line load P = 30
// (15 on the half model) spread over the cap's flat top, ramped in four increments. Hertz:
//   a = sqrt(4 P R / (pi E*)) = 0.391,  p0 = 2 P / (pi a) = 48.8,  p(x) = p0 sqrt(1 - x^2 / a^2).
// Both meshes share a fine zone of cells h = a / 7.5 out to 1.7 a, graded beyond it; the mid-side
// nodes of the quadratic elements lie on the arc. Node-to-segment contact (4- and 8-node quads)
// and segment-to-segment contact (8-node quads), whose points lie inside the faces and so are
// all open at the start, carry the cap from the first solve on; the
// block's base carries the load within 1 %; the pressure at the centre is p0 within 3 % (the
// cap's height is five contact widths: its finite size and the mesh shift the peak by a per cent
// or so); the last loaded node lies within one fine cell of a on quadratic faces (the mesh
// resolves the edge no closer), two on linear ones (their chords lie above the arc, by up to
// h^2 / (8 R), which moves the edge in by about a cell). A tight cylinder, R = 1 (a = 0.0874,
// p0 = 218, the cap 0.8 wide), is meshed and checked the same way: its cells of h = 0.012 R leave
// the slave points next to the touching point open by more than their face's length times a
// thousandth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "verification/mesh_builder.h"
#include "verification/run_support.h"

namespace radide::verify {
namespace {

constexpr double young = 1.0e4;
constexpr double line_load = 30.0;  // the whole cylinder's, per unit length
constexpr double e_star = young / 2.0;
constexpr int fine_cells = 13;

// Hertz's contact of a cylinder of radius R and the fine cell that meshes it; the cap spans
// [0, width] (within R) of the cylinder's bottom.
struct cylinder {
  double radius;
  double width;
  double a = std::sqrt(4.0 * line_load * radius / (std::numbers::pi * e_star));
  double p0 = 2.0 * line_load / (std::numbers::pi * a);
  double h = a / 7.5;
};
const cylinder wide{20.0, 2.0};
const cylinder tight{1.0, 0.8};

// Lattice coordinates (2 n + 1 half-cell points) of an axis of n cells of `length` from 0, the
// cells growing geometrically from `first`.
std::vector<double> growing_axis(int n, double first, double length) {
  // Ratio r with first (1 + r + ... + r^(n-1)) = length, by bisection.
  double lo = 1.0, hi = 3.0;
  for (int it = 0; it < 200; ++it) {
    const double r = 0.5 * (lo + hi);
    double s = 0.0, c = 1.0;
    for (int k = 0; k < n; ++k) {
      s += c;
      c *= r;
    }
    (first * s < length ? lo : hi) = r;
  }
  std::vector<double> lattice{0.0};
  double size = first, at = 0.0;
  for (int k = 0; k < n; ++k) {
    lattice.push_back(at + 0.5 * size);
    at += size;
    lattice.push_back(k + 1 == n ? length : at);
    size *= lo;
  }
  return lattice;
}

// The same with `fine` cells of fine_h first, then `coarse` cells growing from fine_h.
std::vector<double> graded_axis(int coarse, double length, double fine_h, int fine_count = fine_cells) {
  const double fine = fine_count * fine_h;
  std::vector<double> lattice = growing_axis(fine_count, fine_h, fine);
  const std::vector<double> rest = growing_axis(coarse, fine_h, length - fine);
  for (std::size_t k = 1; k < rest.size(); ++k) lattice.push_back(fine + rest[k]);
  return lattice;
}

struct hertz_model {
  std::string deck;
  std::vector<int> slave;  // positions of the cap's bottom nodes, by increasing x
  std::vector<double> x;   // their x
  bool quadratic = false;
};

// The axis mirrored about 0 (twice the cells).
std::vector<double> mirrored(const std::vector<double>& lattice) {
  std::vector<double> full;
  for (std::size_t k = lattice.size(); k-- > 1;) full.push_back(-lattice[k]);
  full.insert(full.end(), lattice.begin(), lattice.end());
  return full;
}

// The block [0, 4] x [-4, 0] below the cap [0, 2] x [y_arc(x), 2]; nodes and elements of the
// cap follow those of the block. The whole model (`whole`) spans [-4, 4] and [-2, 2], holds the
// block's base in both directions and the cap's nodes on x = 0 along x.
// Faces whose nodes do not match: the block's fine cells `block_ratio` times the cap's; with
// `block_slave` the block's top is the slave surface (and its nodes those of hertz_model::slave).
// `nlgeom` runs the steps with NLGEOM. A `friction` coefficient above 0 gives the contact Coulomb
// friction (tangential penalty a tenth of the normal one) and drives the whole model's cap by its
// top: pressed down by `approach`, then slid by `slide` along x in `slide_increments` increments
// of a second step that holds the approach in full from its start (on the ramp the cap would
// first be lifted off).
struct mesh_pairing {
  double block_ratio = 1.0;
  bool block_slave = false;
  bool nlgeom = false;
  double friction = 0.0;
  double approach = 0.0;
  double slide = 0.0;
  int slide_increments = 20;
  int fine = fine_cells;  // the cap's and the block's fine cells from the symmetry plane on
};

hertz_model hertz(const cylinder& c, topology topo, const std::string& type, const std::string& discretisation,
                  bool whole = false, double penalty = 1e7, mesh_pairing pairing = {}) {
  const double radius = c.radius, cap_width = c.width, fine_h = c.h;
  constexpr double cap_height = 2.0, block_width = 4.0, block_depth = 4.0;
  constexpr int cap_coarse = 5, block_coarse = 9, rows = 12;
  std::vector<double> cap_x = graded_axis(cap_coarse, cap_width, fine_h, pairing.fine);
  std::vector<double> block_x = graded_axis(block_coarse, block_width, fine_h * pairing.block_ratio, pairing.fine);
  const std::vector<double> up = growing_axis(rows, 0.5 * fine_h, cap_height);
  const std::vector<double> down = growing_axis(rows, 0.5 * fine_h, block_depth);
  const int copies = whole ? 2 : 1;
  const int nx_cap = copies * (pairing.fine + cap_coarse), nx_block = copies * (pairing.fine + block_coarse);
  if (whole) cap_x = mirrored(cap_x), block_x = mirrored(block_x);
  // A 3D model is the plane one extruded by one cell of unit thickness (z held).
  const bool extruded = topology_dimension(topo) == 3;
  const int nz = extruded ? 1 : 0;
  const mesh_ty block = build_block(topo, type, {nx_block, rows, nz}, [&](const lattice3& l) {
    return point3{block_x[static_cast<std::size_t>(l[0])], -down[static_cast<std::size_t>(2 * rows - l[1])],
                  0.5 * l[2]};
  });
  const mesh_ty cap = build_block(topo, type, {nx_cap, rows, nz}, [&](const lattice3& l) {
    const double x = cap_x[static_cast<std::size_t>(l[0])];
    const double bottom = radius - std::sqrt(radius * radius - x * x);
    const double t = up[static_cast<std::size_t>(l[1])] / cap_height;
    return point3{x, bottom + (cap_height - bottom) * t, 0.5 * l[2]};
  });
  const int n0 = static_cast<int>(block.nodes.size());
  const int e0 = static_cast<int>(block.elements.size());
  hertz_model h;
  h.quadratic = topo == topology::quad8;
  std::string& d = h.deck;
  d = two_meshes_text(block, cap);
  std::vector<int> xmin = whole ? std::vector<int>{} : block.nodes_on(side::xmin);
  for (std::size_t n = 0; n < cap.nodes.size(); ++n)
    if (std::abs(cap.nodes[n][0]) < 1e-12) xmin.push_back(static_cast<int>(n) + n0);
  d += set_text("NSET", "XMIN", xmin);
  d += set_text("NSET", "BASE", block.nodes_on(side::ymin));
  const std::vector<int> all = first_positions(block.nodes.size() + cap.nodes.size());
  const std::vector<int> soil = first_positions(block.elements.size() + cap.elements.size());
  d += set_text("NSET", "ALL", all);
  d += set_text("ELSET", "SOIL", soil);
  d += face_surface(block, side::ymax, "BLOCK_TOP") + face_surface(cap, side::ymin, "CAP_BOTTOM", e0);
  std::string load;
  for (const auto& [face, elements] : cap.faces_on(side::ymax)) {
    d += set_text("ELSET", "CAP_TOP", shifted(elements, e0));
    load = "*DLOAD, AMPLITUDE=RAMP\n CAP_TOP, P" + std::to_string(face) + ", " + num(0.5 * line_load / cap_width) + "\n";
  if (whole) load += "*BOUNDARY\n BASE, U1, 0.0\n";
  }
  const std::string nlgeom = pairing.nlgeom ? ", NLGEOM" : "";
  const std::string output = "*OUTPUT, FIELD, VTK, ASCII\n*NODE OUTPUT, NSET=ALL\n U\n*ELEMENT OUTPUT, ELSET=SOIL\n S, CONTACT\n"
                             "*OUTPUT, PRINT\n*NODE OUTPUT, NSET=BASE\n RF\n*END STEP\n";
  const std::string friction =
      pairing.friction > 0.0 ? "*FRICTION, MODEL=MC\n " + num(0.1 * penalty) + ", " + num(pairing.friction) + ", 0.0, 0.0\n" : "";
  d += elastic_soil(young, 0.0, 0.0) +
       "*INTERACTION, NAME=I1, MECHANICAL=PENALTY\n " + num(penalty) + "\n" + friction + "*CONTACT PAIR, INTERACTION=I1, DISCRETISATION=" +
       discretisation + (pairing.block_slave ? "\n BLOCK_TOP, CAP_BOTTOM" : "\n CAP_BOTTOM, BLOCK_TOP") +
       "\n*AMPLITUDE, NAME=RAMP, TYPE=TABULAR\n 0.0, 0.0, 1.0, 1.0\n"
       "*STEP, NAME=PRESS, INC=100" + nlgeom + "\n*STATIC\n 0.25, 1.0, 0.01, 0.25\n*BOUNDARY\n BASE, U2, 0.0\n XMIN, U1, 0.0\n" +
       (extruded ? " ALL, U3, 0.0\n" : "") + load + output;
  if (pairing.friction > 0.0 && whole) {
    d = d.substr(0, d.find("*STEP"));
    std::vector<int> top;
    for (const int n : cap.nodes_on(side::ymax)) top.push_back(n + n0);
    d += set_text("NSET", "CAP_TOP_NODES", top);
    const std::string held = "*BOUNDARY\n BASE, U1, 0.0\n BASE, U2, 0.0\n" + std::string(extruded ? " ALL, U3, 0.0\n" : "");
    d += "*STEP, NAME=PRESS, INC=100" + nlgeom + "\n*STATIC\n 0.2, 1.0, 0.001, 0.2\n" + held +
         "*BOUNDARY, AMPLITUDE=RAMP\n CAP_TOP_NODES, U1, 0.0\n CAP_TOP_NODES, U2, " + num(-pairing.approach) + "\n" + output;
    const std::string first = num(1.0 / pairing.slide_increments);
    d += "*STEP, NAME=SLIDE, INC=" + std::to_string(10 * pairing.slide_increments) + nlgeom + "\n*STATIC\n " + first +
         ", 1.0, 0.001, " + first + "\n" + held +
         " CAP_TOP_NODES, U2, " + num(-pairing.approach) + "\n*BOUNDARY, AMPLITUDE=RAMP\n CAP_TOP_NODES, U1, " +
         num(pairing.slide) + "\n" + output;
  }
  // The slave nodes (of the front face z = 0 when extruded).
  if (pairing.block_slave) {
    for (const int n : block.nodes_on(side::ymax)) {
      if (block.nodes[static_cast<std::size_t>(n)][2] != 0.0) continue;
      h.slave.push_back(n);
      h.x.push_back(block.nodes[static_cast<std::size_t>(n)][0]);
    }
  } else {
    for (const int n : cap.nodes_on(side::ymin)) {
      if (cap.nodes[static_cast<std::size_t>(n)][2] != 0.0) continue;
      h.slave.push_back(n + n0);
      h.x.push_back(cap.nodes[static_cast<std::size_t>(n)][0]);
    }
  }
  // By increasing x.
  std::vector<std::size_t> order(h.slave.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::sort(order.begin(), order.end(), [&](std::size_t i, std::size_t j) { return h.x[i] < h.x[j]; });
  std::vector<int> s;
  std::vector<double> x;
  for (const std::size_t k : order) {
    s.push_back(h.slave[k]);
    x.push_back(h.x[k]);
  }
  h.slave = s;
  h.x = x;
  return h;
}

// Runs the model; true when the run ends normally, and then the block's base carries the load
// `load` that the contact passes on.
bool pressed(const hertz_model& h, const fs::path& dir, const std::string& job, int ncpus, double load) {
  const run_result r = run_deck(dir, job, h.deck, ncpus);
  EXPECT_EQ(r.status, 0) << slurp(dir / (job + ".log"));
  if (r.status != 0) return false;
  EXPECT_NEAR(summed_print_column(dir / (job + "-print-out"), "BASE", 2), -load, 0.01 * load);
  return true;
}

// The slave nodes' pressures summed over their shares of the slave surface: the trapezoidal
// rule on linear faces, Simpson's weights h/6, 4h/6, h/6 per face on quadratic ones.
double nodal_force(const hertz_model& h, const vtk_array& p) {
  const auto at = [&](std::size_t k) { return p.at(static_cast<std::size_t>(h.slave[k])); };
  double force = 0.0;
  const std::size_t step = h.quadratic ? 2 : 1;
  for (std::size_t k = 0; k + step < h.slave.size(); k += step) {
    const double L = h.x[k + step] - h.x[k];
    force += h.quadratic ? L * (at(k) + 4.0 * at(k + 1) + at(k + 2)) / 6.0 : 0.5 * L * (at(k) + at(k + 1));
  }
  return force;
}

// The half model of cylinder c through each discretisation in one and several threads: the base carries
// the load, the centre pressure is p0 and the last loaded node lies near a.
void check_half_model(const cylinder& cyl, const std::string& prefix) {
  const contact_mesh_case cases[] = {
      {"nts_quad4", topology::quad4, "U4-SOLID", "NTS"},
      {"ntn_quad4", topology::quad4, "U4-SOLID", "NTN"},
      {"nts_quad8", topology::quad8, "U8-SOLID", "NTS"},
      {"sts_quad8", topology::quad8, "U8-SOLID", "SEGMENTMORTAR"},
      {"sts_quad8_perturbation", topology::quad8, "U8-SOLID", "SEGMENTMORTAR, PERTURBATION"},
  };
  for (const auto& c : cases)
    for (const int ncpus : {1, test_threads()}) {
      const std::string job = prefix + c.name + "_" + std::to_string(ncpus);
      SCOPED_TRACE(job);
      const hertz_model h = hertz(cyl, c.topo, c.type, c.discretisation);
      const fs::path dir = scratch_directory(job);
      if (!pressed(h, dir, job, ncpus, 0.5 * line_load)) continue;
      const vtk_array p = last_result(dir, job).point("contact-Normal stress");
      EXPECT_NEAR(p.at(static_cast<std::size_t>(h.slave[0])), cyl.p0, 0.03 * cyl.p0);
      double last_loaded = 0.0;
      for (std::size_t k = 0; k < h.slave.size(); ++k)
        if (p.at(static_cast<std::size_t>(h.slave[k])) > 0.0) last_loaded = h.x[k];
      EXPECT_NEAR(last_loaded, cyl.a, (h.quadratic ? 1.0 : 2.0) * cyl.h);
    }
}

TEST(ContactHertz, CylinderOnBlockFollowsHertz) { check_half_model(wide, "hertz_"); }

// A tight cylinder, R = 1, meshed with cells of h = 0.012 R: the integration points next to the
// touching point are open by more than a thousandth of their face at the start, so the first
// solves must still find the cap supported.
TEST(ContactHertz, TightCylinderOnFineMeshFollowsHertz) { check_half_model(tight, "hertz_tight_"); }

// The tight cylinder on cells of h = a / 2 (about 0.04 R; 4-node, 8-node and 6-node elements),
// its cap carried by node-to-segment contact with penalties of 5 to 500 E / h: the points beside the touching node are open by about
// 1e-4 R at the start, a hundred times the descent that the load over a stiff penalty gives a
// solve, so the cap must be brought down onto the block within the increment's iterations rather
// than by that descent per solve. The first increment, where the cap comes down, converges
// without a cutback, in 1 and 8 threads (a later one may be cut back: with the stiffest penalty a
// point at the edge of the contact can cycle between open and closed, leaving a third of the
// force out of balance, which is no converged increment); the base carries the load and the
// centre pressure is p0 within 8 % (two cells span the contact's half-width).
TEST(ContactHertz, CoarseTightCylinderWithAStiffPenaltyComesDown) {
  cylinder coarse = tight;
  coarse.h = coarse.a / 2.0;
  const contact_mesh_case cases[] = {
      {"nts_quad4", topology::quad4, "U4-SOLID", "NTS"},
      {"nts_quad8", topology::quad8, "U8-SOLID", "NTS"},
      {"nts_tri6", topology::tri6, "U6-SOLID", "NTS"},
  };
  for (const auto& c : cases)
    for (const double penalty : {1e6, 1e7, 1e8})
      for (const int ncpus : {1, test_threads()}) {
        const std::string job = std::string("hertz_coarse_") + c.name + "_k" + std::to_string(std::lround(std::log10(penalty))) +
                                "_" + std::to_string(ncpus);
        SCOPED_TRACE(job);
        const hertz_model h = hertz(coarse, c.topo, c.type, c.discretisation, false, penalty);
        const fs::path dir = scratch_directory(job);
        if (!pressed(h, dir, job, ncpus, 0.5 * line_load)) continue;
        std::istringstream sta(slurp(dir / (job + ".sta")));
        for (std::string line; std::getline(sta, line);) {
          int increment = 0;
          if (line.find("cutback") != std::string::npos && std::istringstream(line) >> increment) {
            EXPECT_GT(increment, 1) << line;
          }
        }
        const vtk_array p = last_result(dir, job).point("contact-Normal stress");
        EXPECT_NEAR(p.at(static_cast<std::size_t>(h.slave[0])), coarse.p0, 0.08 * coarse.p0);
      }
}

// The whole cylinder (no symmetry plane): the nodal contact stress of the cap's bottom is the
// pressure at the node, so it peaks at the centre at p0, is symmetric about it (a slave node
// between two faces stands for the points of both) and, summed over the nodes' shares of the
// bottom, carries the load the base takes.
void check_whole_model(const cylinder& cyl, const std::string& prefix) {
  const contact_mesh_case cases[] = {
      {"nts_quad4", topology::quad4, "U4-SOLID", "NTS"},
      {"nts_quad8", topology::quad8, "U8-SOLID", "NTS"},
  };
  for (const auto& c : cases)
    for (const int ncpus : {1, test_threads()}) {
      const std::string job = prefix + c.name + "_" + std::to_string(ncpus);
      SCOPED_TRACE(job);
      const hertz_model h = hertz(cyl, c.topo, c.type, c.discretisation, true);
      const fs::path dir = scratch_directory(job);
      if (!pressed(h, dir, job, ncpus, line_load)) continue;
      const vtk_array p = last_result(dir, job).point("contact-Normal stress");
      const auto at = [&](std::size_t k) { return p.at(static_cast<std::size_t>(h.slave[k])); };
      const std::size_t n = h.slave.size(), centre = n / 2;
      ASSERT_NEAR(h.x[centre], 0.0, 1e-12);
      std::size_t peak = 0;
      for (std::size_t k = 0; k < n; ++k) {
        if (at(k) > at(peak)) peak = k;
        EXPECT_NEAR(at(k), at(n - 1 - k), 0.02 * cyl.p0) << "x = " << h.x[k];
      }
      EXPECT_EQ(peak, centre) << "peak at x = " << h.x[peak];
      EXPECT_NEAR(at(centre), cyl.p0, 0.03 * cyl.p0);
      EXPECT_NEAR(nodal_force(h, p), line_load, 0.02 * line_load);
    }
}

TEST(ContactHertz, WholeCylinderGivesASymmetricNodalPressure) { check_whole_model(wide, "hertz_whole_"); }

TEST(ContactHertz, WholeTightCylinderGivesASymmetricNodalPressure) {
  check_whole_model(tight, "hertz_whole_tight_");
}

// Faces whose nodes do not match, the flat block's top or the curved cap's bottom the slave,
// finer or coarser than the other surface (node to segment on linear faces also with the cap's
// fine cells a / 4, a / 8 and a / 12, and extruded into one layer of 8-node hexahedra; on 8-node
// faces also with cells of a / 16, where increments accepted with the contact's penalty forces out
// of balance had left single nodes a tenth of p0 off; segment to segment, whose points are all
// open when the cap touches at one point, carries it from the first increment, also at a / 16
// with both surfaces' fine cells across 2.5 a), with a
// penalty of 1000 E / h (h the slave's fine cell): the half model's nodal pressures within 0.7 a
// follow Hertz's p0 sqrt(1 - x^2 / a^2) within 5 % of p0 (the centre within 3 %), and summed over
// the nodes' shares of the slave surface (the trapezoidal rule on linear faces, Simpson's on
// quadratic ones) they carry the load the block's base takes, within 1 %. With four cells across
// a the centre node lies 3.9 % below p0 (the nodes' own gaps; their mean over the faces had
// given 0.3 %, but swung by a fifth where faces turn further from the master, see below). Penalised point by point against the faceted master surface, a finer
// slave surface's pressures scattered by a third and more about Hertz's and did not converge.
// Linear faces also under NLGEOM, whose sparsity pattern had left out the couplings that the
// weighted gaps make between neighbouring slave faces (the cap never came down).
struct hertz_table_case {
  const char* name;
  contact_mesh_case mesh;
  mesh_pairing pairing;
  double cells_per_a = 7.5;  // the cap's fine cells across the contact's half-width
  double centre = 0.03;      // of p0, the centre node's tolerance
};

void check_non_matching(const hertz_table_case& c, const std::string& job) {
  SCOPED_TRACE(job);
  cylinder cyl = wide;
  cyl.h = cyl.a / c.cells_per_a;
  const double slave_h = cyl.h * (c.pairing.block_slave ? c.pairing.block_ratio : 1.0);
  const hertz_model h = hertz(cyl, c.mesh.topo, c.mesh.type, c.mesh.discretisation, false, 1000.0 * young / slave_h,
                              c.pairing);
  const fs::path dir = scratch_directory(job);
  if (!pressed(h, dir, job, 1, 0.5 * line_load)) return;
  const vtk_array p = last_result(dir, job).point("contact-Normal stress");
  const auto at = [&](std::size_t k) { return p.at(static_cast<std::size_t>(h.slave[k])); };
  EXPECT_NEAR(at(0), wide.p0, c.centre * wide.p0);
  for (std::size_t k = 0; k < h.slave.size(); ++k) {
    const double x = h.x[k];
    if (x < 0.7 * wide.a) {
      const double hertz_p = wide.p0 * std::sqrt(1.0 - x * x / (wide.a * wide.a));
      EXPECT_NEAR(at(k), hertz_p, 0.05 * wide.p0) << "x / a = " << x / wide.a;
    }
  }
  const double base = -summed_print_column(dir / (job + "-print-out"), "BASE", 2);
  EXPECT_NEAR(nodal_force(h, p), base, 0.01 * base);
}

const hertz_table_case non_matching_cases[] = {
    {"perturbation_block_coarser", {"", topology::quad4, "U4-SOLID", "NTS, PERTURBATION"}, {1.5, true}},
    {"perturbation_block_finer", {"", topology::quad4, "U4-SOLID", "NTS, PERTURBATION"}, {1.0 / 1.5, true}},
    {"nts8_block_coarser", {"", topology::quad8, "U8-SOLID", "NTS"}, {1.5, true}},
    {"nts8_cap_finer_a16", {"", topology::quad8, "U8-SOLID", "NTS"}, {1.5, false}, 16.0},
    {"sts_cap_finer", {"", topology::quad8, "U8-SOLID", "SEGMENTMORTAR"}, {1.5, false}, 8.0},
    {"sts_block_finer", {"", topology::quad8, "U8-SOLID", "SEGMENTMORTAR"}, {1.0 / 1.5, true}, 8.0},
    {"sts_cap_finer_a16",
     {"", topology::quad8, "U8-SOLID", "SEGMENTMORTAR"},
     {1.5, false, false, 0.0, 0.0, 0.0, 20, 40},
     16.0},
    {"nts4_cap_finer_a4", {"", topology::quad4, "U4-SOLID", "NTS"}, {1.5, false}, 4.0, 0.045},
    {"nts4_cap_finer_a8", {"", topology::quad4, "U4-SOLID", "NTS"}, {1.5, false}, 8.0},
    {"nts4_cap_finer_a12", {"", topology::quad4, "U4-SOLID", "NTS"}, {1.5, false}, 12.0},
    {"nts3d_cap_finer", {"", topology::hex8, "U8-SOLID-3D", "NTS"}, {1.5, false}, 8.0},
    {"nts3d_block_finer", {"", topology::hex8, "U8-SOLID-3D", "NTS"}, {1.0 / 1.5, true}, 8.0},
    {"nts4_block_finer", {"", topology::quad4, "U4-SOLID", "NTS"}, {1.0 / 1.5, true}},
    {"nts4_block_coarser", {"", topology::quad4, "U4-SOLID", "NTS"}, {1.5, true}},
    {"nts4_cap_coarser", {"", topology::quad4, "U4-SOLID", "NTS"}, {1.0 / 1.5, false}},
    {"nts4_cap_finer_a8_nlgeom", {"", topology::quad4, "U4-SOLID", "NTS"}, {1.5, false, true}, 8.0},
    {"nts4_block_finer_nlgeom", {"", topology::quad4, "U4-SOLID", "NTS"}, {1.0 / 1.5, true, true}},
    {"nts3d_cap_finer_nlgeom", {"", topology::hex8, "U8-SOLID-3D", "NTS"}, {1.5, false, true}, 8.0},
};

TEST(ContactHertz, NonMatchingFacesFollowHertzAndCarryTheLoad) {
  for (const hertz_table_case& c : non_matching_cases) check_non_matching(c, std::string("hertz_nm_") + c.name);
}

// The whole tight cylinder pressed down by its top with Coulomb friction (mu = 0.3), then slid by
// 0.05 (about a quarter of the contact's width) at the same approach, node to segment on 4-node
// elements with a penalty of 100 E / h, the cap the finer slave (the block's cells 1.39 times its own), with and without
// NLGEOM: every node of the slide carries mu times its pressure (its friction and its pressure are
// the same points', scaled to the node alike), and the base's reactions are in the ratio mu. The
// nodes' friction had ranged from 0.88 to 1.18 times mu p, the points' pressure over the node's.
TEST(ContactHertz, SlidingCylinderCarriesMuTimesThePressureAtEveryNode) {
  constexpr double mu = 0.3;
  for (const bool nlgeom : {false, true}) {
    const std::string job = std::string("hertz_slide") + (nlgeom ? "_nlgeom" : "");
    SCOPED_TRACE(job);
    const hertz_model h = hertz(tight, topology::quad4, "U4-SOLID", "NTS", true, 100.0 * young / tight.h,
                                {1.39, false, nlgeom, mu, 0.004, 0.05});
    const fs::path dir = scratch_directory(job);
    const run_result r = run_deck(dir, job, h.deck, 1);
    ASSERT_EQ(r.status, 0) << slurp(dir / (job + ".log"));
    const vtu_file last = last_result(dir, job);
    const vtk_array p = last.point("contact-Normal stress");
    const vtk_array tau = last.point("contact-Shear stress x");
    double peak = 0.0;
    for (const int n : h.slave) peak = std::max(peak, p.at(static_cast<std::size_t>(n)));
    int sliding = 0;
    for (std::size_t k = 0; k < h.slave.size(); ++k) {
      const std::size_t n = static_cast<std::size_t>(h.slave[k]);
      if (p.at(n) < 0.1 * peak) continue;
      ++sliding;
      EXPECT_NEAR(std::abs(tau.at(n)) / (mu * p.at(n)), 1.0, 0.01) << "x = " << h.x[k];
    }
    EXPECT_GE(sliding, 5);
    const double along = summed_print_column(dir / (job + "-print-out"), "BASE", 1);
    const double down = summed_print_column(dir / (job + "-print-out"), "BASE", 2);
    EXPECT_NEAR(std::abs(along / down), mu, 0.01 * mu);
  }
}

// A sphere (or, in plane strain, a cylinder) of radius R = 1 pressed onto a block, the indenter
// the finer slave: the half-space solutions of Hertz for the force the block's base takes,
//   sphere:   a = (3 P R / (4 E*))^(1/3),  p0 = 3 P / (2 pi a^2),
//   cylinder: a = sqrt(4 P R / (pi E*)),   p0 = 2 P / (pi a),
// with E* = E / (2 (1 - nu^2)). The cap's fine cells are h = a / 7.5 for the load that gives
// a = 0.11 R, so that the linear faces turn from the block by up to 6 degrees inside the contact
// (5 degrees at 0.79 a), the block's cells `block_ratio` times the cap's; both bodies E = 1e4,
// nu = 0.3, the penalty 100 E / h. The model is the half plane, the axisymmetric half or (3D) the
// quarter of the sphere, with symmetry planes x = 0 (and z = 0).
struct indenter_case {
  const char* name;
  topology topo;
  const char* type;
  double block_ratio;
};

enum class indenter_shape { cylinder, sphere_axisymmetric, sphere_3d };

indenter_shape shape_of(const indenter_case& c) {
  if (topology_dimension(c.topo) == 3) return indenter_shape::sphere_3d;
  return std::string(c.type).find("-AX") != std::string::npos ? indenter_shape::sphere_axisymmetric
                                                               : indenter_shape::cylinder;
}

struct indenter_model {
  hertz_model h;
  double area = 0.0;   // of the cap's top, over which the load is spread
  double e_star = 0.0;
};

indenter_model indenter(const indenter_case& c) {
  constexpr double radius = 1.0, nu = 0.3, target_a = 0.11 * radius;
  constexpr double cap_height = 2.0, block_width = 4.0, block_depth = 4.0;
  constexpr int cap_coarse = 5, block_coarse = 9, rows = 12;
  const indenter_shape shape = shape_of(c);
  const bool solid3d = shape == indenter_shape::sphere_3d;
  indenter_model m;
  m.e_star = young / (2.0 * (1.0 - nu * nu));
  // The whole force that gives a = target_a.
  const double force = shape == indenter_shape::cylinder
                           ? std::numbers::pi * m.e_star * target_a * target_a / (4.0 * radius)
                           : 4.0 * m.e_star * target_a * target_a * target_a / (3.0 * radius);
  const double fine_h = target_a / 7.5;
  const double cap_width = solid3d ? 0.6 : 0.8;
  const std::vector<double> cap_x = graded_axis(cap_coarse, cap_width, fine_h);
  const std::vector<double> block_x = graded_axis(block_coarse, block_width, fine_h * c.block_ratio);
  const std::vector<double> up = growing_axis(rows, 0.5 * fine_h, cap_height);
  const std::vector<double> down = growing_axis(rows, 0.5 * fine_h, block_depth);
  const int nx_cap = fine_cells + cap_coarse, nx_block = fine_cells + block_coarse;
  const auto u = [](int l) { return static_cast<std::size_t>(l); };
  const mesh_ty block = build_block(c.topo, c.type, {nx_block, rows, solid3d ? nx_block : 0}, [&](const lattice3& l) {
    return point3{block_x[u(l[0])], -down[u(2 * rows - l[1])], solid3d ? block_x[u(l[2])] : 0.0};
  });
  const mesh_ty cap = build_block(c.topo, c.type, {nx_cap, rows, solid3d ? nx_cap : 0}, [&](const lattice3& l) {
    const double x = cap_x[u(l[0])], z = solid3d ? cap_x[u(l[2])] : 0.0;
    const double bottom = radius - std::sqrt(radius * radius - x * x - z * z);
    const double t = up[u(l[1])] / cap_height;
    return point3{x, bottom + (cap_height - bottom) * t, z};
  });
  const int n0 = static_cast<int>(block.nodes.size());
  const int e0 = static_cast<int>(block.elements.size());
  std::string& d = m.h.deck;
  d = two_meshes_text(block, cap);
  std::vector<int> xmin = block.nodes_on(side::xmin), zmin;
  for (const int n : cap.nodes_on(side::xmin)) xmin.push_back(n + n0);
  d += set_text("NSET", "XMIN", xmin);
  if (solid3d) {
    zmin = block.nodes_on(side::zmin);
    for (const int n : cap.nodes_on(side::zmin)) zmin.push_back(n + n0);
    d += set_text("NSET", "ZMIN", zmin);
  }
  d += set_text("NSET", "BASE", block.nodes_on(side::ymin));
  d += set_text("NSET", "ALL", first_positions(block.nodes.size() + cap.nodes.size()));
  d += set_text("ELSET", "SOIL", first_positions(block.elements.size() + cap.elements.size()));
  d += face_surface(block, side::ymax, "BLOCK_TOP") + face_surface(cap, side::ymin, "CAP_BOTTOM", e0);
  // The load spread over the cap's top: the half width in plane strain, the disc of the cap's
  // radius axisymmetric, the quarter square in 3D.
  m.area = shape == indenter_shape::cylinder ? cap_width
           : solid3d                          ? cap_width * cap_width
                                              : std::numbers::pi * cap_width * cap_width;
  const double share = solid3d ? 0.25 * force : shape == indenter_shape::cylinder ? 0.5 * force : force;
  std::string load;
  for (const auto& [face, elements] : cap.faces_on(side::ymax)) {
    d += set_text("ELSET", "CAP_TOP", shifted(elements, e0));
    load = "*DLOAD, AMPLITUDE=RAMP\n CAP_TOP, P" + std::to_string(face) + ", " + num(share / m.area) + "\n";
  }
  d += elastic_soil(young, nu, 0.0);
  d += "*INTERACTION, NAME=I1, MECHANICAL=PENALTY\n " + num(100.0 * young / fine_h) +
       "\n*CONTACT PAIR, INTERACTION=I1, DISCRETISATION=NTS\n CAP_BOTTOM, BLOCK_TOP\n"
       "*AMPLITUDE, NAME=RAMP, TYPE=TABULAR\n 0.0, 0.0, 1.0, 1.0\n"
       "*STEP, NAME=PRESS, INC=100\n*STATIC\n 0.25, 1.0, 0.01, 0.25\n*BOUNDARY\n BASE, U2, 0.0\n XMIN, U1, 0.0\n" +
       std::string(solid3d ? " ZMIN, U3, 0.0\n BASE, U1, 0.0\n BASE, U3, 0.0\n" : "") + load +
       "*OUTPUT, FIELD, VTK, ASCII\n*NODE OUTPUT, NSET=ALL\n U\n*ELEMENT OUTPUT, ELSET=SOIL\n S, CONTACT\n"
       "*OUTPUT, PRINT\n*NODE OUTPUT, NSET=BASE\n RF\n*END STEP\n";
  // The cap's bottom nodes on the plane z = 0, by increasing x.
  for (const int n : cap.nodes_on(side::ymin)) {
    if (cap.nodes[u(n)][2] != 0.0) continue;
    m.h.slave.push_back(n + n0);
    m.h.x.push_back(cap.nodes[u(n)][0]);
  }
  std::vector<std::size_t> order(m.h.slave.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::sort(order.begin(), order.end(), [&](std::size_t i, std::size_t j) { return m.h.x[i] < m.h.x[j]; });
  hertz_model sorted = m.h;
  for (std::size_t k = 0; k < order.size(); ++k) sorted.slave[k] = m.h.slave[order[k]], sorted.x[k] = m.h.x[order[k]];
  m.h = sorted;
  return m;
}

// Runs the case: the nodal pressures of the cap's bottom within 0.85 a follow Hertz's for the
// force the block's base takes (the whole body's: twice the half model's, four times the
// quarter's; the axisymmetric model's reactions are the whole ring's) within 7 % of p0. Where
// faces turned past 5 degrees had taken their points' own gaps the pressures had swung by 20 %
// and more between 0.6 a and 0.85 a.
void check_indenter(const indenter_case& c, int ncpus) {
  const std::string job = std::string("hertz_indenter_") + c.name + "_" + std::to_string(ncpus);
  SCOPED_TRACE(job);
  const indenter_model m = indenter(c);
  const fs::path dir = scratch_directory(job);
  const run_result r = run_deck(dir, job, m.h.deck, ncpus);
  ASSERT_EQ(r.status, 0) << slurp(dir / (job + ".log"));
  const indenter_shape shape = shape_of(c);
  const double base = -summed_print_column(dir / (job + "-print-out"), "BASE", 2);
  const double force = shape == indenter_shape::cylinder ? 2.0 * base
                       : shape == indenter_shape::sphere_3d ? 4.0 * base
                                                            : base;
  double a = 0.0, p0 = 0.0;
  if (shape == indenter_shape::cylinder) {
    a = std::sqrt(4.0 * force / (std::numbers::pi * m.e_star));
    p0 = 2.0 * force / (std::numbers::pi * a);
  } else {
    a = std::cbrt(3.0 * force / (4.0 * m.e_star));
    p0 = 3.0 * force / (2.0 * std::numbers::pi * a * a);
  }
  const vtk_array p = last_result(dir, job).point("contact-Normal stress");
  for (std::size_t k = 0; k < m.h.slave.size(); ++k) {
    const double x = m.h.x[k];
    if (x > 0.85 * a) break;
    const double expected = p0 * std::sqrt(1.0 - x * x / (a * a));
    const double got = p.at(static_cast<std::size_t>(m.h.slave[k]));
    EXPECT_NEAR(got, expected, 0.07 * p0) << "x / a = " << x / a;
  }
}

const indenter_case indenter_cases[] = {
    {"cylinder", topology::quad4, "U4-SOLID", 1.39},
    {"axisymmetric_sphere", topology::quad4, "U4-SOLID-AX", 1.39},
    {"sphere_3d", topology::hex8, "U8-SOLID-3D", 1.33},
};

TEST(ContactHertz, IndenterPressureHasNoSwingWhereFacesTurn) {
  for (const indenter_case& c : indenter_cases) check_indenter(c, test_threads());
}

// The whole tight cylinder the master, its faces a polygon, and the block's top the finer slave
// (its cells 0.72 times the cap's), pressed down by 0.01 with Coulomb friction (mu = 0.3) and a
// penalty of 100 E / h, then slid by 0.05 (over four of the cap's faces) in 20 and in 100
// increments: the slide goes on to its end, and the base's reactions end in the ratio mu.
// The slave points that the cap's corners reach close within an increment and carry at once the
// friction of a large pressure; without its coupling with the pressure in the tangent the slide
// had stopped after one to four faces. Segment to segment in 100 increments, points at the edge
// of the contact, whose slip in an increment is a few times 2 mu p / kt, slipped one way and the
// other by turns, without stiffness along the slip, and the first increments of the slide
// cycled between two states until they were cut back below their minimum.
TEST(ContactHertz, SlideUnderAFacetedMasterGoesOn) {
  constexpr double mu = 0.3;
  const contact_mesh_case nts4{"nts4", topology::quad4, "U4-SOLID", "NTS"};
  const contact_mesh_case nts8{"nts8", topology::quad8, "U8-SOLID", "NTS"};
  const contact_mesh_case sts8{"sts8", topology::quad8, "U8-SOLID", "SEGMENTMORTAR"};
  const std::pair<contact_mesh_case, int> cases[] = {{nts4, 20},  {nts4, 100}, {nts8, 20},
                                                     {nts8, 100}, {sts8, 20},  {sts8, 100}};
  for (const auto& [m, increments] : cases) {
    const std::string job = std::string("hertz_faceted_slide_") + m.name + "_" + std::to_string(increments);
    SCOPED_TRACE(job);
    const hertz_model h = hertz(tight, m.topo, m.type, m.discretisation, true, 100.0 * young / (0.72 * tight.h),
                                {0.72, true, false, mu, 0.01, 0.05, increments});
    const fs::path dir = scratch_directory(job);
    const run_result r = run_deck(dir, job, h.deck, 1);
    EXPECT_EQ(r.status, 0) << slurp(dir / (job + ".log"));
    if (r.status != 0) continue;
    const double along = summed_print_column(dir / (job + "-print-out"), "BASE", 1);
    const double down = summed_print_column(dir / (job + "-print-out"), "BASE", 2);
    EXPECT_NEAR(std::abs(along / down), mu, 0.02 * mu);
  }
}

}  // namespace
}  // namespace radide::verify
