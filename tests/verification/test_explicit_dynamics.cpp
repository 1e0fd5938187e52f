// Explicit dynamic steps through the program against closed forms: a block dropped on a held
// base and one resting there under its weight, for every contact discretisation, face order and
// dimension (the contact acts through its force alone: the block rebounds no faster than it hit,
// never passes through, and settles at weight / penalty plus its own elastic shortening); a
// block pushed over the base with Coulomb friction, in one step, in two and restarted between
// them; one element set vibrating with and without *EXTRAPOLATION, NONE; the viscous damping of
// free vibration at two increments (period kept, decay exp(-c t / 2)); a column on an absorbing
// base at the program's own increment; a base moved at once and on a ramp; runs above the stable increment, which stop on their
// energy balance; a locked compression wave in two-phase (U-U) columns; and the Rayleigh damping
// of saturated u-p elements in an implicit step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <numbers>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "verification/contact_decks.h"
#include "verification/mesh_builder.h"
#include "verification/run_support.h"

namespace radide::verify {
namespace {

constexpr double young = 1.0e4;
constexpr double density = 2.0;
constexpr double gravity = 10.0;
constexpr double penalty = 1.0e5;

// The rows of the print files of node set `set`, averaged over its nodes (time first), each node
// weighted by `weight` of its label when given.
std::vector<std::vector<double>> mean_rows(const fs::path& dir, const std::string& job, const std::string& set,
                                           const std::function<double(int)>& weight = {}) {
  std::vector<std::vector<double>> mean;
  int files = 0;
  double total = 0.0;
  const std::string prefix = set + "_node_";
  for (const auto& entry : fs::directory_iterator(dir / (job + "-print-out"))) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) != 0) continue;
    const double w = weight ? weight(std::stoi(name.substr(prefix.size()))) : 1.0;
    const std::vector<std::vector<double>> rows = print_rows(entry.path());
    if (files == 0) mean.assign(rows.size(), std::vector<double>(rows.empty() ? 0 : rows.front().size(), 0.0));
    if (rows.size() != mean.size()) throw std::runtime_error("print files of " + set + " differ in length");
    for (std::size_t r = 0; r < rows.size(); ++r)
      for (std::size_t c = 0; c < rows[r].size() && c < mean[r].size(); ++c) mean[r][c] += w * rows[r][c];
    ++files;
    total += w;
  }
  if (files == 0) throw std::runtime_error("no print file of node set " + set);
  for (std::vector<double>& row : mean)
    for (double& x : row) x /= total;
  return mean;
}

// Share of a node of block m, by its label, in the integral over a face of the block normal to
// the vertical axis: the integral of its shape function over the face (a quadratic line: 1/6 at
// the ends of each side, 2/3 in its middle; a serendipity square: -1/12 at each corner, 1/3 at each
// mid-side node). Means weighted so are those of the fields over the face.
std::function<double(int)> face_shares(const mesh_ty& m, int first_label) {
  const bool quadratic = m.topo == topology::quad8 || m.topo == topology::hex20;
  const auto cells = [&](int i, std::size_t axis) { return i == 0 || i == m.last[axis] ? 1.0 : 2.0; };
  return [&m, first_label, quadratic, cells](int label) {
    const lattice3& l = m.lattice[static_cast<std::size_t>(label - first_label)];
    if (m.ndim == 2) {
      if (!quadratic) return cells(l[0], 0) / 2.0;
      return l[0] % 2 != 0 ? 2.0 / 3.0 : cells(l[0], 0) / 6.0;
    }
    if (!quadratic) return cells(l[0], 0) * cells(l[1], 1) / 4.0;
    if (l[0] % 2 != 0) return cells(l[1], 1) / 3.0;
    if (l[1] % 2 != 0) return cells(l[0], 0) / 3.0;
    return -cells(l[0], 0) * cells(l[1], 1) / 12.0;
  };
}

// Print-file columns: time, U1, U2, U3, V1, V2, V3.
constexpr std::size_t u1 = 1, v1 = 4;

// ---- Contact in explicit steps.

struct contact_case {
  const char* name;
  topology topo;
  const char* type;
  lattice3 cells;
  const char* pair_options;  // DISCRETISATION= and flags of *CONTACT PAIR
};

// The upper block of two stacked unit blocks (contact_decks.h) starting `gap` above the lower
// one, which is held; the upper block (E = 1e4, nu = 0, density 2, g = 10: a weight of 20 per
// unit area at its bottom) moves only vertically unless `slide`, over a penalty contact of 1e5,
// with the material lines `extra` and the interaction lines `friction`. Print rows of U and V of
// its top nodes (TOP_NODES) and its bottom nodes (SLAVES) at every increment.
std::string block_on_base(const contact_case& c, double gap, double t_end, const std::string& extra,
                          const std::string& friction = "", double push = 0.0) {
  const int dim = topology_dimension(c.topo);
  const stacked_blocks b = stack(c.topo, c.type, c.cells, -gap);
  std::string deck = b.deck + set_text("NSET", "SLAVES", b.upper_bottom) + elastic_soil(young, 0.0, density) + extra +
                     "*INTERACTION, NAME=I1, MECHANICAL=PENALTY\n " + num(penalty) + "\n" + friction +
                     "*CONTACT PAIR, INTERACTION=I1, " + c.pair_options + "\n UPPER, LOWER\n" +
                     "*STEP, NAME=DROP\n*EXPLICIT DYNAMIC\n 1.0e-3, " + num(t_end) + "\n*BOUNDARY\n";
  for (int i = 1; i <= dim; ++i) deck += " LOWER_NODES, U" + std::to_string(i) + ", 0.0\n";
  for (int i = push != 0.0 ? 2 : 1; i < dim; ++i) deck += " UPPER_NODES, U" + std::to_string(i) + ", 0.0\n";
  const std::string down = dim == 2 ? "-1., 0." : "0., -1.";
  deck += "*BODYFORCE, INSTANT\n SOIL, GRAV, " + num(gravity) + ", " + num(push) + ", " + down +
          "\n*OUTPUT, PRINT\n*FREQUENCY=1\n*NODE OUTPUT, NSET=TOP_NODES\n U, V\n*NODE OUTPUT, NSET=SLAVES\n U, V\n"
          "*END STEP\n";
  return deck;
}

const contact_case contact_cases[] = {
    {"nts_quad4", topology::quad4, "U4-SOLID", {2, 1, 0}, "DISCRETISATION=NTS"},
    {"nts_quad4_perturbation", topology::quad4, "U4-SOLID", {2, 1, 0}, "DISCRETISATION=NTS, PERTURBATION"},
    {"ntn_quad4", topology::quad4, "U4-SOLID", {2, 1, 0}, "DISCRETISATION=NTN"},
    {"nts_quad8", topology::quad8, "U8-SOLID", {2, 1, 0}, "DISCRETISATION=NTS"},
    {"nts_quad8_perturbation", topology::quad8, "U8-SOLID", {2, 1, 0}, "DISCRETISATION=NTS, PERTURBATION"},
    {"sts_quad8", topology::quad8, "U8-SOLID", {2, 1, 0}, "DISCRETISATION=SEGMENTMORTAR"},
    {"nts_hex8", topology::hex8, "U8-SOLID-3D", {1, 1, 1}, "DISCRETISATION=NTS"},
    {"nts_hex8_perturbation", topology::hex8, "U8-SOLID-3D", {1, 1, 1}, "DISCRETISATION=NTS, PERTURBATION"},
    {"nts_hex20", topology::hex20, "U20-SOLID", {1, 1, 1}, "DISCRETISATION=NTS"},
};

// Dropped from 12.5 mm the block hits the base at 0.5 m/s: it never sinks into the base by more than
// its impact can press the penalty, and it rebounds, but never above the height it fell from (no
// energy gained). Resting 1 mm above the base with viscous damping, it falls onto the base and
// settles where the base carries its weight: its bottom at 20 / penalty below the base's top,
// its top lower by its own elastic shortening under its weight, rho g H^2 / (2 E). Both are the
// means over the faces (each node weighted by its share of the face's area): the weight of an
// explicit step is lumped in equal shares, not in the proportions of a uniform stress, so the
// nodes of a quadratic face settle unevenly; the penalty's resultant fixes the bottom's mean, and
// the work of the weight on the uniform compression (exact in every element) the top's.
TEST(ExplicitContact, BlockDroppedOnTheBaseAndRestingOnItPerDiscretisation) {
  constexpr double drop = 0.0125, rest = 1.0e-3, weight = density * gravity * 1.0;
  const double bottom = -(rest + weight / penalty), top = bottom - weight / (2.0 * young);
  for (const contact_case& c : contact_cases) {
    SCOPED_TRACE(c.name);
    const std::string dropped_job = std::string("dropped_") + c.name;
    const fs::path dropped = run_deck_or_throw(dropped_job, block_on_base(c, drop, 0.12, ""));
    const std::vector<std::vector<double>> slaves = mean_rows(dropped, dropped_job, "SLAVES");
    const std::vector<std::vector<double>> tops = mean_rows(dropped, dropped_job, "TOP_NODES");
    const std::size_t up = static_cast<std::size_t>(topology_dimension(c.topo)) - 1;
    double lowest = 0.0, impact = 0.0, highest_after = -drop;
    bool hit = false;
    for (std::size_t r = 0; r < slaves.size(); ++r) {
      lowest = std::min(lowest, slaves[r][u1 + up]);
      if (slaves[r][u1 + up] < -drop) hit = true;
      if (!hit) impact = std::min(impact, tops[r][v1 + up]);
      if (hit) highest_after = std::max(highest_after, tops[r][u1 + up]);
    }
    ASSERT_TRUE(hit) << "the block never reached the base";
    EXPECT_NEAR(impact, -std::sqrt(2.0 * gravity * drop), 0.02);
    // Twice the depth at which the penalty alone takes the impact (m v^2 / 2 = k A d^2 / 2).
    EXPECT_GT(lowest, -drop - 2.0 * std::sqrt(density * 2.0 * gravity * drop / penalty)) << "the block passed into the base";
    // Rebounding, its top rises well above the base, but not above where it started (the
    // vibration of the block aside).
    EXPECT_GT(highest_after, -0.5 * drop) << "the block did not rebound";
    EXPECT_LT(highest_after, 2.0e-3) << "the block rose above its release height";

    const std::string resting_job = std::string("resting_") + c.name;
    const fs::path resting = run_deck_or_throw(resting_job, block_on_base(c, rest, 0.15, "*VISCOUS DAMPING\n 100.\n"));
    const mesh_ty upper = build_block(c.topo, c.type, c.cells, box_placement(c.cells, {1.0, 1.0, 1.0}));
    const std::function<double(int)> shares = face_shares(upper, static_cast<int>(upper.nodes.size()) + 1);
    EXPECT_NEAR(mean_rows(resting, resting_job, "SLAVES", shares).back()[u1 + up], bottom, 0.02 * weight / penalty);
    EXPECT_NEAR(mean_rows(resting, resting_job, "TOP_NODES", shares).back()[u1 + up], top, 0.02 * (bottom - top) + 2e-6);
  }
}

// A tetrahedral block (1 x 1 x 0.5 in 2 x 2 x 1 cells of six tetrahedra; E = 1e5, nu = 0.25,
// density 2) released 10 mm above a held hexahedral base of n x n cells, frictionless, penalty
// 1e6 (5 E / h): after the bounce the block's nodes, on average, never rise above where they
// started, for every element order and base mesh, node to node and node to segment (segment to
// segment is built for 2D only; its drop is in the test above). The slave nodes of node to node
// contact face master nodes that lie at equal distances (the block's nodes over the base's cell
// centres and edges); taking a new partner, or a new normal, between increments moved the
// penalty's zero in the middle of its compression, so that it gave back more than it took: the
// block rose 0.5 mm (linear) to 1.9 mm (quadratic tetrahedra) above its release height.
TEST(ExplicitContact, DroppedTetrahedraGainNoEnergyPerDiscretisation) {
  constexpr double gap = 0.01, t_end = 0.12;
  struct drop_case {
    topology topo;
    const char* type;
    int base_cells;
    const char* discretisation;
  };
  const drop_case cases[] = {
      {topology::tet4, "U4-SOLID-3D", 1, "NTN"},   {topology::tet4, "U4-SOLID-3D", 2, "NTN"},
      {topology::tet4, "U4-SOLID-3D", 3, "NTN"},   {topology::tet4, "U4-SOLID-3D", 4, "NTN"},
      {topology::tet10, "U10-SOLID-3D", 1, "NTN"}, {topology::tet10, "U10-SOLID-3D", 2, "NTN"},
      {topology::tet10, "U10-SOLID-3D", 3, "NTN"}, {topology::tet10, "U10-SOLID-3D", 4, "NTN"},
      {topology::tet4, "U4-SOLID-3D", 3, "NTS"},   {topology::tet10, "U10-SOLID-3D", 3, "NTS"},
  };
  for (const drop_case& c : cases) {
    const std::string name = std::string(c.type) + "_" + std::to_string(c.base_cells) + "_" + c.discretisation;
    SCOPED_TRACE(name);
    const lattice3 base_cells{c.base_cells, c.base_cells, 1}, block_cells{2, 2, 1};
    const placement base_box = box_placement(base_cells, {1.0, 1.0, 0.5});
    const placement block_box = box_placement(block_cells, {1.0, 1.0, 0.5});
    const mesh_ty base = build_block(topology::hex8, "U8-SOLID-3D", base_cells, [&](const lattice3& l) {
      point3 x = base_box(l);
      x[2] -= 0.5;
      return x;
    });
    const mesh_ty block = build_block(c.topo, c.type, block_cells, [&](const lattice3& l) {
      point3 x = block_box(l);
      x[2] += gap;
      return x;
    });
    const int n0 = static_cast<int>(base.nodes.size()), e0 = static_cast<int>(base.elements.size());
    std::string deck = "*NODE\n";
    for (const auto& [m, offset] : {std::pair{&base, 0}, std::pair{&block, n0}})
      for (std::size_t p = 0; p < m->nodes.size(); ++p)
        deck += " " + std::to_string(static_cast<int>(p) + offset + 1) + ", " + num(m->nodes[p][0]) + ", " +
                num(m->nodes[p][1]) + ", " + num(m->nodes[p][2]) + "\n";
    for (const auto& [m, offset] : {std::pair{&base, 0}, std::pair{&block, e0}}) {
      deck += "*ELEMENT, TYPE=" + m->type + "\n";
      for (std::size_t e = 0; e < m->elements.size(); ++e) {
        deck += " " + std::to_string(static_cast<int>(e) + offset + 1);
        for (const int n : m->elements[e]) deck += ", " + std::to_string(n + (m == &base ? 0 : n0) + 1);
        deck += "\n";
      }
    }
    deck += set_text("NSET", "BASE", first_positions(base.nodes.size())) +
            set_text("NSET", "BLOCK", shifted(first_positions(block.nodes.size()), n0)) +
            set_text("ELSET", "SOIL", first_positions(base.elements.size() + block.elements.size())) +
            face_surface(base, side::zmax, "LOWER") + face_surface(block, side::zmin, "UPPER", e0) +
            elastic_soil(1.0e5, 0.25, 2.0) + "*INTERACTION, NAME=I1, MECHANICAL=PENALTY\n 1.0E6\n" +
            "*CONTACT PAIR, INTERACTION=I1, DISCRETISATION=" + c.discretisation +
            "\n UPPER, LOWER\n*STEP, NAME=DROP\n*EXPLICIT DYNAMIC\n 2e-4, " + num(t_end) +
            "\n*BOUNDARY\n BASE, U1, 0.\n BASE, U2, 0.\n BASE, U3, 0.\n*BODYFORCE, INSTANT\n SOIL, GRAV, 10., 0., 0., -1."
            "\n*OUTPUT, PRINT\n*FREQUENCY=5\n*NODE OUTPUT, NSET=BLOCK\n U, V\n*END STEP\n";
    const std::string job = "drop_" + name;
    const fs::path dir = run_deck_or_throw(job, deck);
    const std::vector<std::vector<double>> rows = mean_rows(dir, job, "BLOCK");
    double lowest = 0.0, highest_after = -gap;
    for (const std::vector<double>& r : rows) {
      lowest = std::min(lowest, r[u1 + 2]);
      if (lowest < -gap) highest_after = std::max(highest_after, r[u1 + 2]);
    }
    ASSERT_LT(lowest, -gap) << "the block never reached the base";
    EXPECT_GT(highest_after, -0.75 * gap) << "the block did not rebound";
    EXPECT_LT(highest_after, 1e-4) << "the block rose above its release height";
  }
}

// The largest difference of columns U and V between the rows of `b` and those of `a` at the same
// times after `after`, relative to the largest magnitude of the column in `a`.
double largest_difference_after(const std::vector<std::vector<double>>& a, const std::vector<std::vector<double>>& b,
                                 double after) {
  double worst = 0.0;
  std::size_t compared = 0;
  for (std::size_t c = u1; c < a.front().size(); ++c) {
    double scale = 0.0;
    for (const std::vector<double>& r : a) scale = std::max(scale, std::abs(r[c]));
    if (scale == 0.0) continue;
    for (const std::vector<double>& rb : b) {
      if (rb[0] <= after * (1.0 + 1e-9)) continue;
      const auto ra = std::find_if(a.begin(), a.end(), [&](const auto& r) { return std::abs(r[0] - rb[0]) < 1e-9; });
      if (ra == a.end()) throw std::runtime_error("no row at the time " + num(rb[0]));
      worst = std::max(worst, std::abs(rb[c] - (*ra)[c]) / scale);
      ++compared;
    }
  }
  if (compared == 0) throw std::runtime_error("no rows to compare");
  return worst;
}

// Pushed along the base by a horizontal body force of half its weight (a_x = 5) against Coulomb
// friction mu = 0.3, the block slides at a_x - mu g = 2 once the contact carries its weight,
// sticking and slipping at its nodes while it rocks on the base. The run of one step, the run of
// two halves, and a restart after the first half give the same motion for every discretisation:
// the stick points, the slip and the shear of the contact are carried over the step boundary and
// through the restart files, and no quantity of the increment before the boundary (the last
// update, which a step start and a restart do not have) changes the contact force of a position.
TEST(ExplicitContact, FrictionCarriesMuNAcrossStepsAndRestarts) {
  constexpr double mu = 0.3, push = 0.5, t_end = 0.2;
  const std::string friction = "*FRICTION, MODEL=MC\n 1.0E5, " + num(mu) + ", 0.0, 0.0\n";
  const contact_case cases[] = {
      contact_cases[0], contact_cases[2], contact_cases[3], contact_cases[5], contact_cases[6],
      {"ntn_hex8", topology::hex8, "U8-SOLID-3D", {1, 1, 1}, "DISCRETISATION=NTN"},
  };
  for (const contact_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string one = block_on_base(c, 0.0, t_end, "", friction, push);
    const std::string job = std::string("pushed_") + c.name;
    const fs::path whole = run_deck_or_throw(job, one);
    // The same deck cut at t_end / 2 into two steps, the first writing restart data.
    const std::size_t at = one.find("*STEP");
    const std::string step = one.substr(at);
    std::string first = step, second = step;
    first.replace(first.find(num(t_end)), num(t_end).size(), num(t_end / 2));
    first.replace(first.find("*END STEP"), 9, "*RESTARTWRITE\n*END STEP");
    second.replace(second.find(num(t_end)), num(t_end).size(), num(t_end / 2));
    second.replace(second.find("NAME=DROP"), 9, "NAME=MORE");
    const std::string two = one.substr(0, at) + first + second;
    const std::string split_job = std::string("pushed_split_") + c.name;
    const fs::path split = run_deck_or_throw(split_job, two);
    std::ofstream(split / "cont.inp") << "*RESTARTREAD, STEP=1\n" + two;
    const run_result restarted = run_program(split, {"inp=cont", "out=cont", "oldjob=" + split_job, "ncpus=1"});
    ASSERT_EQ(restarted.status, 0) << restarted.screen;

    const std::vector<double> a = mean_rows(whole, job, "SLAVES").back();
    const double expected = 0.5 * (push * gravity - mu * gravity) * t_end * t_end;
    EXPECT_NEAR(a[u1], expected, 0.1 * expected);
    // Every row of the second half, to the digits of the print files (the restart: of its files).
    for (const char* set : {"SLAVES", "TOP_NODES"}) {
      SCOPED_TRACE(set);
      const std::vector<std::vector<double>> rows = mean_rows(whole, job, set);
      EXPECT_LT(largest_difference_after(rows, mean_rows(split, split_job, set), t_end / 2), 1e-6);
      EXPECT_LT(largest_difference_after(rows, mean_rows(split, "cont", set), t_end / 2), 1e-5);
    }
  }
}

// ---- One element vibrating: a plane-strain square (E = 40, nu = 0, density 2) held at its base
// and sideways, its top pressed by 0.4 from the start: the top nodes (lumped mass 0.5, stiffness
// 20 each) vibrate about the static shortening 0.01 at w = sqrt(40) with the amplitude 0.01.

constexpr double top_load = 0.4, static_shortening = top_load / 40.0;

std::string vibrating_square(const std::string& type, const std::string& material, const std::string& step) {
  const bool quadratic = type == "U8-SOLID";
  std::string deck = "*NODE\n 1, 0., 0.\n 2, 1., 0.\n 3, 1., 1.\n 4, 0., 1.\n";
  if (quadratic) deck += " 5, 0.5, 0.\n 6, 1., 0.5\n 7, 0.5, 1.\n 8, 0., 0.5\n";
  deck += "*ELEMENT, TYPE=" + type + (quadratic ? "\n 1, 1, 2, 3, 4, 5, 6, 7, 8\n" : "\n 1, 1, 2, 3, 4\n");
  deck += std::string("*NSET, NSET=BASE\n 1, 2") + (quadratic ? ", 5" : "") + "\n*NSET, NSET=TOP\n 3\n*NSET, NSET=SIDES\n" +
          (quadratic ? " 1, 2, 3, 4, 5, 6, 7, 8\n" : " 1, 2, 3, 4\n") + "*ELSET, ELSET=SOIL\n 1\n" +
          elastic_soil(40.0, 0.0, density) + material + "*STEP, NAME=FREE, INC=100000\n" + step +
          "*BOUNDARY\n BASE, U2, 0.\n SIDES, U1, 0.\n*DLOAD, INSTANT\n SOIL, P3, " + num(top_load) +
          "\n*OUTPUT, PRINT\n*FREQUENCY=1\n*NODE OUTPUT, NSET=TOP\n U, V\n*END STEP\n";
  return deck;
}

// The extrapolation option changes only where an implicit increment starts its iterations: an
// explicit step gives the same motion with or without *EXTRAPOLATION, NONE, for every element
// family that runs explicitly.
TEST(ExplicitSteps, ExtrapolationNoneGivesTheSameMotion) {
  for (const char* type : {"U4-SOLID", "U8-SOLID", "U4-SOLID-AX"}) {
    SCOPED_TRACE(type);
    const std::string step = "*EXPLICIT DYNAMIC\n 0.01, 1.0\n";
    const std::string plain_job = std::string("plain_") + type, none_job = std::string("none_") + type;
    const fs::path plain = run_deck_or_throw(plain_job, vibrating_square(type, "", step));
    const fs::path none = run_deck_or_throw(none_job, vibrating_square(type, "", step + "*EXTRAPOLATION, NONE\n"));
    const std::vector<std::vector<double>> a = mean_rows(plain, plain_job, "TOP"), b = mean_rows(none, none_job, "TOP");
    ASSERT_EQ(a.size(), b.size());
    double deepest = 0.0;
    for (std::size_t r = 0; r < a.size(); ++r) {
      EXPECT_DOUBLE_EQ(a[r][u1 + 1], b[r][u1 + 1]) << "row " << r;
      deepest = std::min(deepest, b[r][u1 + 1]);
    }
    // The element carries the load: the top swings back, not off at the free-mass speed.
    EXPECT_GT(b.back()[u1 + 1], -3.0 * static_shortening);
    EXPECT_LT(deepest, -1.5 * static_shortening);
  }
}

// Viscous damping c = 0.2 (a force c m v at every node of lumped mass m): the vibration keeps its
// period 2 pi / sqrt(w^2 - c^2 / 4) and decays as exp(-c t / 2), at either increment. A Rayleigh
// damping of the material is ignored, with one warning.
TEST(ExplicitSteps, ViscousDampingDecaysAtHalfTheCoefficient) {
  constexpr double c = 0.2, end = 5.5;
  const double w = std::sqrt(40.0), period = 2.0 * std::numbers::pi / std::sqrt(w * w - c * c / 4.0);
  for (const double dt : {0.002, 0.001}) {
    SCOPED_TRACE(dt);
    const std::string job = "viscous_" + std::to_string(static_cast<int>(1.0 / dt));
    // The finer run's material has Rayleigh damping as well, which explicit steps ignore.
    const std::string rayleigh = dt < 0.0015 ? "*DAMPING\n 0.5, 0.01\n" : "";
    const fs::path dir = run_deck_or_throw(
        job, vibrating_square("U4-SOLID", "*VISCOUS DAMPING\n " + num(c) + "\n" + rayleigh,
                              "*EXPLICIT DYNAMIC\n " + num(dt) + ", " + num(end) + "\n"));
    const std::string log = joined_log(dir / (job + ".log"));
    const std::string warning = "The Rayleigh damping (*DAMPING) of material SOIL is ignored";
    EXPECT_EQ(log.find(warning) != std::string::npos, !rayleigh.empty());
    EXPECT_EQ(log.find(warning), log.rfind(warning));
    const std::vector<std::vector<double>> rows = mean_rows(dir, job, "TOP");
    // The deepest points of the swings: times and depths below the static shortening.
    std::vector<std::pair<double, double>> troughs;
    for (std::size_t r = 1; r + 1 < rows.size(); ++r)
      if (rows[r][u1 + 1] < rows[r - 1][u1 + 1] && rows[r][u1 + 1] <= rows[r + 1][u1 + 1])
        troughs.emplace_back(rows[r][0], -rows[r][u1 + 1] - static_shortening);
    ASSERT_GE(troughs.size(), 5u);
    const auto& [t0, a0] = troughs.front();
    const auto& [t1, a1] = troughs.back();
    EXPECT_NEAR((t1 - t0) / static_cast<double>(troughs.size() - 1), period, 2e-3 * period);
    EXPECT_NEAR(a1 / a0, std::exp(-0.5 * c * (t1 - t0)), 5e-3);
  }
}

// A column of ten 8-node quadrilaterals (E = 2e4, nu = 0, density 2: Vp = 100) on an absorbing
// base (dashpots rho Vp = 200) that lets in a triangular velocity pulse of 0.1 m/s, in an
// explicit step of 0.5 with the step options `options` (after INC=); print rows of its top node.
std::string absorbing_column(const std::string& options) {
  const int n = 10;
  std::string mesh = "*NODE\n";
  std::vector<std::vector<int>> rows;
  int label = 0;
  for (int j = 0; j <= 2 * n; ++j) {
    rows.emplace_back();
    for (const double x : j % 2 == 0 ? std::vector<double>{0.0, 0.5, 1.0} : std::vector<double>{0.0, 1.0}) {
      rows.back().push_back(++label);
      mesh += " " + std::to_string(label) + ", " + num(x) + ", " + num(0.5 * j) + "\n";
    }
  }
  mesh += "*ELEMENT, TYPE=U8-SOLID\n";
  for (std::size_t e = 0; e < static_cast<std::size_t>(n); ++e) {
    const std::vector<int>&lo = rows[2 * e], &mid = rows[2 * e + 1], &hi = rows[2 * e + 2];
    mesh += " " + std::to_string(e + 1);
    for (const int x : {lo[0], lo[2], hi[2], hi[0], lo[1], mid[1], hi[1], mid[0]}) mesh += ", " + std::to_string(x);
    mesh += "\n";
  }
  mesh += "*NSET, NSET=ALL, GENERATE\n 1, " + std::to_string(label) + ", 1\n*NSET, NSET=TOP\n " +
          std::to_string(rows.back()[1]) + "\n*ELSET, ELSET=SOIL, GENERATE\n 1, " + std::to_string(n) +
          ", 1\n*ELSET, ELSET=BOTTOM\n 1\n";
  return mesh + elastic_soil(2.0e4, 0.0, density) +
         "*AMPLITUDE, NAME=WAVE, TYPE=TABULAR\n 0.0, 0.0, 0.05, 0.1, 0.1, 0.0, 10.0, 0.0\n"
         "*STEP, NAME=WAVE, INC=100000" + options + "\n*EXPLICIT DYNAMIC\n 1.0, 0.5\n*BOUNDARY\n ALL, U1, 0.\n"
         "*DLOAD, AMPLITUDE=WAVE\n BOTTOM, COMPLIANT1, 2, 200.\n*OUTPUT, PRINT\n*FREQUENCY=1\n"
         "*NODE OUTPUT, NSET=TOP\n U, V\n*END STEP\n";
}

// The column at the program's own increment (the default factor and 0.9): the pulse doubles at
// the free top and leaves through the base, the column ends displaced by twice the pulse's
// integral (0.01), and no velocity exceeds the doubled pulse.
TEST(ExplicitSteps, AbsorbingBaseIsStableAtTheProgramsIncrement) {
  for (const char* factor : {"", ", SCALEFACTOR=0.9"}) {
    SCOPED_TRACE(factor);
    const std::string job = std::string("absorbing") + (*factor != 0 ? "_09" : "");
    const fs::path dir = run_deck_or_throw(job, absorbing_column(factor));
    const std::vector<std::vector<double>> top = mean_rows(dir, job, "TOP");
    double fastest = 0.0;
    for (const std::vector<double>& r : top) fastest = std::max(fastest, std::abs(r[v1 + 1]));
    EXPECT_LT(fastest, 0.2);
    EXPECT_GT(fastest, 0.15);
    EXPECT_NEAR(top.back()[u1 + 1], 0.01, 5e-4);
  }
}

// Increments above the stable one: the velocities grow without bound (finite for a while), and
// the step stops on its energy balance with the cause and the remedy, before anything overflows
// or an element fails: the absorbing column at 1.5 and 2.5 times its critical increment, the
// pressed square at 3 times, and a block resting on the base over a contact penalty whose
// frequency is beyond the increment the elements allow (penalty 1e8: w dt = 10).
TEST(ExplicitSteps, DivergingVelocitiesStopTheStep) {
  const auto scaled = [](std::string deck, const std::string& factor) {
    return deck.replace(deck.find("INC=100000"), 10, "INC=100000, SCALEFACTOR=" + factor);
  };
  std::string stiff_contact = block_on_base(contact_cases[0], 0.0, 0.05, "");
  stiff_contact.replace(stiff_contact.find("PENALTY\n " + num(penalty)), 9 + num(penalty).size(), "PENALTY\n 1.0e8");
  const struct {
    const char* name;
    std::string deck;
    const char* step;
  } cases[] = {
      {"column_15", absorbing_column(", SCALEFACTOR=1.5"), "WAVE"},
      {"column_25", absorbing_column(", SCALEFACTOR=2.5"), "WAVE"},
      {"square_3", scaled(vibrating_square("U4-SOLID", "", "*EXPLICIT DYNAMIC\n 1.0, 10.0\n"), "3"), "FREE"},
      {"stiff_contact", stiff_contact, "DROP"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = scratch_directory(std::string("diverging_") + c.name);
    const run_result r = run_deck(dir, c.name, c.deck);
    EXPECT_NE(r.status, 0);
    const std::string log = joined_log(dir / (std::string(c.name) + ".log"));
    EXPECT_NE(log.find(std::string("The explicit integration of step ") + c.step + " is unstable"), std::string::npos)
        << log.substr(log.size() > 2000 ? log.size() - 2000 : 0);
    EXPECT_NE(log.find("Lower SCALEFACTOR="), std::string::npos);
    EXPECT_EQ(log.find("evaluation of element"), std::string::npos);
  }
}

// Sound runs that start with a jump stay unstopped: two stacked elements whose interface nodes
// are tied by EQUALDOF, the lower ones given -0.001 at once with no load (the tie carries the
// jump into the upper element, stretched before any force has worked): it vibrates between the
// jump and twice the jump and ends with exit 0.
TEST(ExplicitSteps, APrescribedJumpThroughATieIsNoInstability) {
  const std::string deck =
      "*NODE\n 1, 0., 0.\n 2, 1., 0.\n 3, 1., 1.\n 4, 0., 1.\n 5, 1., 1.\n 6, 0., 1.\n 7, 1., 2.\n 8, 0., 2.\n"
      "*ELEMENT, TYPE=U4-SOLID\n 1, 1, 2, 3, 4\n 2, 6, 5, 7, 8\n*NSET, NSET=BASE\n 1, 2\n*NSET, NSET=JL\n 3, 4\n"
      "*NSET, NSET=JU\n 5, 6\n*NSET, NSET=TOP\n 7, 8\n*NSET, NSET=ALL\n 1, 2, 3, 4, 5, 6, 7, 8\n"
      "*ELSET, ELSET=SOIL\n 1, 2\n" +
      elastic_soil(40.0, 0.0, density) +
      "*STEP, NAME=JUMP, INC=100000\n*EXPLICIT DYNAMIC\n 0.01, 0.5\n*BOUNDARY\n BASE, U2, 0.\n ALL, U1, 0.\n"
      "*BOUNDARY\n JL, U2, -0.001\n*EQUATION, EQUALDOF\n JL, JU, U2\n*OUTPUT, PRINT\n*FREQUENCY=1\n"
      "*NODE OUTPUT, NSET=TOP\n U, V\n*END STEP\n";
  const fs::path dir = run_deck_or_throw("tied_jump", deck);
  double lowest = 0.0, highest = -1.0;
  for (const std::vector<double>& r : mean_rows(dir, "tied_jump", "TOP")) {
    if (r[0] <= 0.0) continue;
    lowest = std::min(lowest, r[u1 + 1]);
    highest = std::max(highest, r[u1 + 1]);
  }
  EXPECT_NEAR(lowest, -0.002, 2e-4);
  EXPECT_LT(highest, 1e-4);
}

// ---- Rayleigh damping of saturated u-p elements in an implicit step (trapezoidal rule, no
// numerical damping): one undrained element (E = 40, nu = 0, water bulk modulus 100) pressed at
// its top vibrates with the damping ratio a_M / (2 w) + a_K w / 2, each increment converging at
// once (the damping force and its tangent agree, the pore-pressure rates included).
TEST(RayleighDamping, SaturatedElementsDampAtTheRayleighRatio) {
  constexpr double aM = 0.2, aK = 0.006;
  for (const char* type : {"U4P4-SAT", "U8P4-SAT"}) {
    SCOPED_TRACE(type);
    const bool quadratic = std::string(type) == "U8P4-SAT";
    std::string deck = "*NODE\n 1, 0., 0.\n 2, 1., 0.\n 3, 1., 1.\n 4, 0., 1.\n";
    if (quadratic) deck += " 5, 0.5, 0.\n 6, 1., 0.5\n 7, 0.5, 1.\n 8, 0., 0.5\n";
    deck += std::string("*ELEMENT, TYPE=") + type + "\n 1, 1, 2, 3, 4" + (quadratic ? ", 5, 6, 7, 8" : "") +
            "\n*NSET, NSET=BASE\n 1, 2" + (quadratic ? ", 5" : "") + "\n*NSET, NSET=TOP\n 3\n*NSET, NSET=ALL\n " +
            (quadratic ? "1, 2, 3, 4, 5, 6, 7, 8" : "1, 2, 3, 4") +
            "\n*ELSET, ELSET=SOIL\n 1\n*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n*MATERIAL, NAME=SOIL, PHASES=2\n"
            "*MECHANICAL=LINEAR_ELASTICITY\n 40., 0.0\n*DENSITY\n 2.65, 1.0\n*BULKMODULUS\n 100.\n"
            "*DYNAMICVISCOSITY\n 1.0e-3\n*PERMEABILITY=ISOTROPIC\n 1.0e-12\n*DAMPING\n " + num(aM) + ", " + num(aK) +
            "\n*INITIAL CONDITIONS, TYPE=VOIDRATIO\n SOIL, 0.6\n*STEP, NAME=FREE, INC=1000\n*DYNAMIC\n"
            " 0.01, 3.0, 0.01, 0.01\n*HHT, ALPHA=0.0, 0.25, 0.5\n*BOUNDARY\n BASE, U2, 0.\n ALL, U1, 0.\n"
            "*DLOAD, INSTANT\n SOIL, P3, 0.4\n*OUTPUT, PRINT\n*FREQUENCY=1\n*NODE OUTPUT, NSET=TOP\n U, V\n*END STEP\n";
    const std::string job = std::string("rayleigh_") + type;
    const fs::path dir = run_deck_or_throw(job, deck);
    const std::vector<std::vector<double>> rows = mean_rows(dir, job, "TOP");
    // Swings: the deepest and the highest points in turn.
    std::vector<double> times, heights;
    for (std::size_t r = 1; r + 1 < rows.size(); ++r) {
      const double u = rows[r][u1 + 1], before = rows[r - 1][u1 + 1], after = rows[r + 1][u1 + 1];
      if ((u < before && u <= after) || (u > before && u >= after)) {
        times.push_back(rows[r][0]);
        heights.push_back(u);
      }
    }
    ASSERT_GE(times.size(), 10u);
    const std::size_t swings = times.size() - 2;  // half periods from the first to the last but one
    const double wd = std::numbers::pi * static_cast<double>(swings) / (times[swings] - times[0]);
    const double decay = std::log((heights[1] - heights[0]) / (heights[swings + 1] - heights[swings])) /
                         (std::numbers::pi * static_cast<double>(swings));
    const double zeta = decay / std::sqrt(1.0 + decay * decay), w = wd / std::sqrt(1.0 - zeta * zeta);
    EXPECT_NEAR(zeta, aM / (2.0 * w) + aK * w / 2.0, 0.05 * (aM / (2.0 * w) + aK * w / 2.0));
    // A linear problem: each increment converges in one or two iterations.
    std::istringstream status(slurp(dir / (job + ".sta")));
    int increments = 0, most = 0;
    for (std::string line; std::getline(status, line);) {
      std::istringstream row(line);
      int inc = 0, iterations = 0;
      double total = 0.0, step_time = 0.0, dt = 0.0;
      if (row >> inc >> iterations >> total >> step_time >> dt) {
        ++increments;
        most = std::max(most, iterations);
      }
    }
    EXPECT_EQ(increments, 300);
    EXPECT_LE(most, 2);
  }
}

// ---- Prescribed motion in explicit steps.

// A column (10 elements of 0.5, c = sqrt(E / rho) = 100) on a base moved down by 0.001, its top
// free: at once (the value applies in full from the first increment) and on a ramp over 0.05.
// The mid-height node moves as the sum of the base motion's waves reflected at the free top
// (same sign) and at the base (opposite sign). A jump reaches the elements as the increment it
// is: the column moves (it stood still), and a ramp is not one increment late.
TEST(ExplicitSteps, PrescribedBaseMotionSendsItsWaveUpTheColumn) {
  const int n = 10;
  const double h = 0.5, height = n * h, speed = std::sqrt(2.0e4 / density), drop = -1.0e-3, rise = 0.05;
  std::string mesh = "*NODE\n";
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i < 2; ++i)
      mesh += " " + std::to_string(2 * j + i + 1) + ", " + num(i) + ", " + num(h * j) + "\n";
  mesh += "*ELEMENT, TYPE=U4-SOLID\n";
  for (int e = 0; e < n; ++e)
    mesh += " " + std::to_string(e + 1) + ", " + std::to_string(2 * e + 1) + ", " + std::to_string(2 * e + 2) + ", " +
            std::to_string(2 * e + 4) + ", " + std::to_string(2 * e + 3) + "\n";
  mesh += "*NSET, NSET=ALL, GENERATE\n 1, " + std::to_string(2 * n + 2) + ", 1\n*NSET, NSET=BASE\n 1, 2\n*NSET, NSET=MID\n " +
          std::to_string(n + 1) + ", " + std::to_string(n + 2) + "\n*ELSET, ELSET=SOIL, GENERATE\n 1, " + std::to_string(n) +
          ", 1\n" + elastic_soil(2.0e4, 0.0, density) + "*AMPLITUDE, NAME=RISE, TYPE=TABULAR\n 0.0, 0.0, " + num(rise) +
          ", 1.0, 10.0, 1.0\n";
  // The base motion and the column's answer at height x.
  const auto base = [&](bool ramp, double t) { return t <= 0.0 ? 0.0 : drop * (ramp ? std::min(t / rise, 1.0) : 1.0); };
  const auto column = [&](bool ramp, double x, double t) {
    double u = 0.0;
    for (int k = 0; k < 10; ++k) {
      const double sign = k % 2 == 0 ? 1.0 : -1.0;
      u += sign * (base(ramp, t - (2 * k * height + x) / speed) + base(ramp, t - (2 * (k + 1) * height - x) / speed));
    }
    return u;
  };
  const struct {
    const char* job;
    bool ramp;
    double end;     // a time between the fronts of the jump's waves at mid-height
    double within;  // the column's dispersion of a sharp front against a smooth ramp
  } cases[] = {{"base_jump", false, 0.1, 5e-5}, {"base_ramp", true, 0.2, 2e-5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.job);
    const std::string deck = mesh + "*STEP, NAME=MOVE, INC=100000\n*EXPLICIT DYNAMIC\n 1.0, " + num(c.end) +
                             "\n*BOUNDARY\n ALL, U1, 0.\n" + (c.ramp ? "*BOUNDARY, AMPLITUDE=RISE\n" : "") + " BASE, U2, " +
                             num(drop) + "\n*OUTPUT, PRINT\n*FREQUENCY=100000\n*NODE OUTPUT, NSET=MID\n U, V\n*END STEP\n";
    const fs::path dir = run_deck_or_throw(c.job, deck);
    const std::vector<std::vector<double>> mid = mean_rows(dir, c.job, "MID");
    ASSERT_FALSE(mid.empty());
    EXPECT_NEAR(mid.back()[0], c.end, 1e-9);
    EXPECT_NEAR(mid.back()[u1 + 1], column(c.ramp, 0.5 * height, c.end), c.within);
  }
}

// A column of 20 U-U elements of `type` (0.5 high; grains 2.65, water 1, void ratio 1, E = 1e4
// unless given, nu = 0.3, water 2.2e6, permeability `k`) held laterally, both phases of its base moved down by
// `drop` at once in an explicit step to `t_end` at `factor` (SCALEFACTOR) of the critical increment;
// print rows of U of MID, a corner node at mid-height.
struct two_phase_column {
  std::string deck;
  int mid = 0;
  int dim = 2;
};

two_phase_column two_phase_column_deck(topology topo, const std::string& type, double factor, double k, double t_end,
                                       double drop, double young_skeleton = 1.0e4) {
  two_phase_column col;
  col.dim = topology_dimension(topo);
  const int dim = col.dim;
  const lattice3 cells = dim == 3 ? lattice3{1, 1, 20} : lattice3{1, 20, 0};
  const point3 size = dim == 3 ? point3{0.5, 0.5, 10.0} : point3{0.5, 10.0, 0.0};
  const placement box = box_placement(cells, size);
  const bool axisymmetric = type.find("AX") != std::string::npos;
  const mesh_ty m = build_block(topo, type, cells, [&](const lattice3& l) {
    point3 x = box(l);
    if (axisymmetric) x[0] += 1.0;
    return x;
  });
  for (std::size_t p = 0; p < m.nodes.size(); ++p)
    if (std::abs(m.nodes[p][static_cast<std::size_t>(dim - 1)] - 5.0) < 1e-9 && std::abs(m.nodes[p][0] - m.nodes[0][0]) < 1e-9)
      col.mid = static_cast<int>(p) + 1;
  const std::string v = std::to_string(dim), base = dim == 3 ? "ZMIN" : "YMIN";
  col.deck = m.deck_text() + "*NSET, NSET=MID\n " + std::to_string(col.mid) +
             "\n*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n*MATERIAL, NAME=SOIL, PHASES=2\n*MECHANICAL=LINEAR_ELASTICITY\n"
             " " + num(young_skeleton) + ", 0.3\n*DENSITY\n 2.65, 1.0\n*BULKMODULUS\n 2.2E6\n*DYNAMICVISCOSITY\n 1.0E-3\n"
             "*PERMEABILITY=ISOTROPIC\n " + num(k) + "\n*INITIAL CONDITIONS, TYPE=VOIDRATIO\n SOIL, 1.0\n"
             "*STEP, NAME=WAVE, INC=1000000, SCALEFACTOR=" + num(factor) + "\n*EXPLICIT DYNAMIC\n 1.0, " + num(t_end) +
             "\n*BOUNDARY\n ALL, U1, 0.\n ALL, W1, 0.\n" + (dim == 3 ? " ALL, U2, 0.\n ALL, W2, 0.\n" : "") + " " + base +
             ", U" + v + ", " + num(drop) + "\n " + base + ", W" + v + ", " + num(drop) +
             "\n*OUTPUT, PRINT\n*FREQUENCY=1\n*NODE OUTPUT, NSET=MID\n U\n*END STEP\n";
  return col;
}

// The column with k = 1e-9, so tight that the phases move together: the compression front
// reaches mid-height at H/2 / c with the locked speed c = sqrt((M + Kw / n) / rho_mix) = 1555 m/s,
// at the program's critical increment (the drag's) and at half of it. The linear types meet it
// within the lattice's dispersion; the 8-node quadrilaterals run stable at the critical increment
// and bring the front within a sixth: the skeleton's shear (G = 3846) is small against the
// water's K_w / n, and a quadratic element whose stiffness is almost all volumetric has modes of
// nearly no energy (a mid-side node against its corners) that the jump excites. With a skeleton
// of E = 3.28e6 (c = 2196 m/s) they are held, and the quadratic types meet the front as the linear
// ones do. Before, the consistent shares of the drag (negative at the corners) drove the corners'
// water with the grains' motion: a U8U8 column stopped "unstable" at a quarter of the critical
// increment.
TEST(ExplicitSteps, LockedCompressionWaveInTwoPhaseColumns) {
  const double n = 0.5, drop = -1.0e-3, soft = 1.0e4, stiff = 3.27857e6;
  struct column_case {
    topology topo;
    const char* type;
    double factor;  // SCALEFACTOR
    double within;  // of the arrival time
    double young = 1.0e4;
  };
  const column_case cases[] = {{topology::quad4, "U4U4", 1.0, 0.05},       {topology::quad4, "U4U4", 0.5, 0.05},
                               {topology::quad4, "U4U4-AX", 1.0, 0.06},     {topology::hex8, "U8U8-3D", 1.0, 0.05},
                               {topology::quad8, "U8U8", 1.0, 0.17},       {topology::quad8, "U8U8", 0.5, 0.17},
                               {topology::quad8, "U8U8", 1.0, 0.05, stiff}, {topology::quad8, "U8U8-RED", 1.0, 0.05, stiff},
                               {topology::quad8, "U8U8-AX", 1.0, 0.05, stiff}};
  for (const column_case& c : cases) {
    const double constrained = c.young * 0.7 / (1.3 * 0.4), speed = std::sqrt((constrained + 2.2e6 / n) / 1.825);
    const double arrival = 5.0 / speed;
    const std::string job =
        std::string("column_") + c.type + (c.factor < 1.0 ? "_half" : "") + (c.young > soft ? "_stiff" : "");
    SCOPED_TRACE(job);
    const two_phase_column col = two_phase_column_deck(c.topo, c.type, c.factor, 1.0e-9, 0.0045, drop, c.young);
    ASSERT_GT(col.mid, 0);
    const fs::path dir = run_deck_or_throw(job, col.deck);
    const std::vector<std::vector<double>> rows =
        print_rows(dir / (job + "-print-out") / ("MID_node_" + std::to_string(col.mid) + ".dat"));
    const auto dim = static_cast<std::size_t>(col.dim);
    double reached = -1.0;  // the time the node has moved by half the drop (linear between rows)
    for (std::size_t k = 1; k < rows.size() && reached < 0.0; ++k) {
      const double u0 = std::abs(rows[k - 1].at(dim)), u1 = std::abs(rows[k].at(dim));
      if (u1 >= 0.5 * std::abs(drop))
        reached = rows[k - 1][0] + (rows[k][0] - rows[k - 1][0]) * (0.5 * std::abs(drop) - u0) / (u1 - u0);
    }
    EXPECT_NEAR(reached, arrival, c.within * arrival);
  }
}

// The column with k = 1e-5, loose enough that the wave, not the drag, sets the increment: at the
// program's critical increment every u-U type runs to the end of the step with the mid-height node
// within a few drops (the pore water's modulus K_w / n and the faster wave of the water alone
// stiffen the element beyond the locked estimate; one-point and axisymmetric types stopped
// "unstable" at it within a few increments), and the estimate is not far below the limit: at 1.8
// times it the one-point column stops "unstable".
TEST(ExplicitSteps, TwoPhaseColumnsRunStableAtTheCriticalIncrement) {
  struct column_case {
    topology topo;
    const char* type;
    double factor;
    bool stable;
  };
  const column_case cases[] = {{topology::quad4, "U4U4-RED", 1.0, true},   {topology::quad4, "U4U4-AX-RED", 1.0, true},
                               {topology::hex8, "U8U8-3D-RED", 1.0, true}, {topology::quad4, "U4U4", 1.0, true},
                               {topology::quad8, "U8U8-RED", 1.0, true},   {topology::quad4, "U4U4-AX", 1.0, true},
                               {topology::quad8, "U8U8-AX-RED", 1.0, true}, {topology::quad4, "U4U4-RED", 1.8, false}};
  const double drop = -1.0e-3;
  for (const column_case& c : cases) {
    const std::string job = std::string("loose_column_") + c.type + (c.stable ? "" : "_above");
    SCOPED_TRACE(job);
    const two_phase_column col = two_phase_column_deck(c.topo, c.type, c.factor, 1.0e-5, 0.03, drop);
    ASSERT_GT(col.mid, 0);
    const fs::path dir = scratch_directory(job);
    const run_result r = run_deck(dir, job, col.deck);
    const std::string log = joined_log(dir / (job + ".log"));
    if (!c.stable) {
      EXPECT_NE(r.status, 0);
      EXPECT_NE(log.find("The explicit integration of step WAVE is unstable"), std::string::npos) << log;
      continue;
    }
    ASSERT_EQ(r.status, 0) << log;
    const std::vector<std::vector<double>> rows =
        print_rows(dir / (job + "-print-out") / ("MID_node_" + std::to_string(col.mid) + ".dat"));
    ASSERT_FALSE(rows.empty());
    EXPECT_NEAR(rows.back()[0], 0.03, 1e-9);
    double largest = 0.0;
    for (const std::vector<double>& row : rows) largest = std::max(largest, std::abs(row.at(static_cast<std::size_t>(col.dim))));
    EXPECT_LT(largest, 4.0 * std::abs(drop));
  }
}

}  // namespace
}  // namespace radide::verify
