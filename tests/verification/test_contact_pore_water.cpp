// Contact between two saturated blocks with pore-water displacements (u-U and u-p-U elements),
// run through the program: a column of two blocks of height 1 stacked at zero gap, held at the
// base and at the sides in both phases, with a mechanical and a fluid interaction (penalty 1e6)
// between them. The skeleton is linear elastic (E, nu = 0, so the constrained modulus M = E),
// void ratio 1 (porosity 1/2), water of bulk modulus Kw.
//
// - Loaded at once by 100 on the top, the column is undrained in the first short increment: the
//   pore pressure of both blocks, on both sides of the contact, is B 100 with
//   B = (Kw / n) / (Kw / n + M).
// - Drained at the top, the excess pressure leaves the lower block through the contact and the
//   whole column of height H = 2 consolidates as one (Terzaghi, closed base), with
//   cv = (k / mu_w) / (n / Kw + 1 / M).
// - Slid along x in the same short increment, the upper block is resisted by Coulomb friction on
//   the effective normal stress: mu (100 - pw) + c, pw the pore pressure of its contact nodes,
//   opposite to the slide.
// - Saturated u-p blocks drained at a pore pressure of 20 throughout, the upper one held by the
//   Coulomb contact alone: at zero gap the contact has no pressure yet against the pore pressure
//   in the first solve, and must hold the block sideways all the same; slid, it is resisted by
//   mu (100 - 20).
// - A u-p block 1 x 0.5 (two 8-node cells, E = 1000, nu = 0.3) pressed by 100 at once onto a base
//   2 x 0.5 of four u-p cells, soft (E = 1e5) or stiff (1e7), through
//   node-to-segment friction on quadratic faces (mu = 0.1), its top then pushed 0.4 along x in
//   0.001 s: nothing drains, and its nodes pass the base's nodes. At every increment, with and
//   without NLGEOM and converged to tight criteria, the friction holding its top back stays
//   within mu times the integral of sigma_n - p_w over its deformed bottom, and once it slides it
//   is that limit.
// - The same block on a stiffer contact (penalty 1e7, kt 1e6), pressed in five increments with its
//   top and the base's bottom drained (k / mu_w = 1e-4), left to consolidate, then slid: the
//   points where the pore pressure still exceeds the pressure carry no shear and have no shear
//   stiffness, so every increment converges; sliding, the friction is mu times the integral of
//   sigma_n - p_w.
// - A column of four cells across, held at its sides alone, of two bodies or of one, under a
//   load of 2000 and increments of up to a time factor of 0.012: the water crosses the contact
//   where the skeletons meet, so the two-body column keeps one pressure across its width and
//   across the contact and follows the one-body column.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "verification/contact_decks.h"
#include "verification/mesh_builder.h"
#include "verification/run_support.h"

namespace radide::verify {
namespace {

constexpr double load = 100.0;
constexpr double bulk_water = 2.2e6, porosity = 0.5, viscosity = 1.0e-3;
constexpr double height = 2.0;  // of the column: the drainage length

std::string saturated_soil(double young, double permeability) {
  return "*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n*MATERIAL, NAME=SOIL, PHASES=2\n*MECHANICAL=LINEAR_ELASTICITY\n " +
         num(young) + ", 0.0\n*DENSITY\n 0.0, 0.0\n*BULKMODULUS\n " + num(bulk_water) + "\n*DYNAMICVISCOSITY\n " +
         num(viscosity) + "\n*PERMEABILITY=ISOTROPIC\n " + num(permeability) +
         "\n*INITIAL CONDITIONS, TYPE=VOIDRATIO\n SOIL, 1.0\n";
}

double skempton(double young) { return bulk_water / porosity / (bulk_water / porosity + young); }

struct column_case {
  topology topo;
  const char* type;
  lattice3 cells;
  const char* discretisation;
  const char* tag;
  // Depth below the drained top left out of the undrained check: the pressures of the first
  // increment oscillate there over a few elements (more of them for quadratic displacements
  // over linear pressures).
  double drained_layer = 0.1;

  int ndim() const { return topology_dimension(topo); }
  // u-p-U elements carry the pore pressure at their nodes, u-U elements at their points.
  bool nodal_pressure() const { return std::string(type).find('P') != std::string::npos; }
};

// The stacked column with both interactions, loaded at once by 100 on the top in a transient
// step of `times`; both phases held at the base and across, the top drained. `slide` moves the
// upper block's solid and water along x (ramped) instead of holding it across, with Coulomb
// friction (kt 1e4, mu, adhesion) on the contact. With `slide_times` the column is pressed first,
// held across, and slid in a second step of those times under the same load.
std::string column_deck(const column_case& c, const stacked_blocks& b, double young, double permeability,
                        const std::string& times, double slide = 0.0, double mu = 0.0, double adhesion = 0.0,
                        double fluid_penalty = 1.0e10, const std::string& slide_times = "") {
  const int ndim = c.ndim();
  const std::string v = std::to_string(ndim);
  std::string d = b.deck + (slide != 0.0 ? set_text("NSET", "SLIDING", b.upper_bottom) : "") +
                  saturated_soil(young, permeability) + "*INTERACTION, NAME=I1, MECHANICAL=PENALTY\n 1.0E6\n";
  if (slide != 0.0) d += "*FRICTION, MODEL=MC\n 1.0E4, " + num(mu) + ", 0.0, " + num(adhesion) + "\n";
  d += "*FLUID INTERACTION, NAME=I1\n " + num(fluid_penalty) + "\n*CONTACT PAIR, INTERACTION=I1, DISCRETISATION=" +
       std::string(c.discretisation) + "\n UPPER, LOWER\n";
  const auto step = [&](const std::string& name, const std::string& step_times, double step_slide) {
    std::string t = "*STEP, NAME=" + name + ", INC=1000\n*TRANSIENT\n " + step_times + "\n*BOUNDARY\n BASE, U" + v +
                    ", 0.0\n BASE, W" + v + ", 0.0\n";
    const std::string held = step_slide == 0.0 ? "ALL" : "LOWER_NODES";
    t += " " + held + ", U1, 0.0\n " + held + ", W1, 0.0\n";
    if (ndim == 3) t += " ALL, U2, 0.0\n ALL, W2, 0.0\n";
    if (step_slide != 0.0)
      t += "*BOUNDARY, AMPLITUDE=DEFAULT\n UPPER_NODES, U1, " + num(step_slide) + "\n UPPER_NODES, W1, " +
           num(step_slide) + "\n";
    if (c.nodal_pressure()) t += "*BOUNDARY\n TOP_NODES, PW, 0.0\n";
    return t + "*DLOAD, INSTANT\n TOP, P" + (ndim == 2 ? "3" : "2") + ", " + num(load) +
           "\n*OUTPUT, FIELD, VTK, ASCII\n*NODE OUTPUT, NSET=ALL\n U, UW" + (c.nodal_pressure() ? ", PW" : "") +
           "\n*ELEMENT OUTPUT, ELSET=SOIL\n S, CONTACT" + (c.nodal_pressure() ? "" : ", PORE_PRESSURE") +
           "\n*OUTPUT, PRINT\n*NODE OUTPUT, NSET=UPPER_NODES\n U, RF\n" +
           (slide != 0.0 ? "*NODE OUTPUT, NSET=SLIDING\n CONTACT\n" : "") + "*END STEP\n";
  };
  if (slide_times.empty()) return d + step("LOAD", times, slide);
  return d + step("PRESS", times, 0.0) + step("SLIDE", slide_times, slide);
}

// Pore pressures of a result file with the height of each (nodes, or the cells' centres).
std::vector<std::pair<double, double>> pressures(const vtu_file& r, const column_case& c) {
  const int up = c.ndim() - 1;
  std::vector<std::pair<double, double>> out;
  if (c.nodal_pressure()) {
    for (int p = 0; p < r.n_points; ++p)
      out.emplace_back(r.points.at(static_cast<std::size_t>(p), up),
                       r.point("Pore water pressure").at(static_cast<std::size_t>(p)));
    return out;
  }
  for (int e = 0; e < r.n_cells; ++e) {
    const int first = e == 0 ? 0 : r.offsets[static_cast<std::size_t>(e - 1)];
    const int last = r.offsets[static_cast<std::size_t>(e)];
    double z = 0.0;
    for (int k = first; k < last; ++k)
      z += r.points.at(static_cast<std::size_t>(r.connectivity[static_cast<std::size_t>(k)]), up);
    out.emplace_back(z / (last - first), r.cell("pore_pressure").at(static_cast<std::size_t>(e)));
  }
  return out;
}

// The column deck without its fluid interaction.
std::string without_fluid_interaction(std::string deck) {
  const std::size_t from = deck.find("*FLUID INTERACTION");
  return deck.replace(from, deck.find("*CONTACT PAIR") - from, "");
}

// A 2D column deck of a u-p type: no water displacements to hold or to write.
std::string without_water_displacements(std::string deck) {
  for (const std::string w : {" BASE, W2, 0.0\n", " ALL, W1, 0.0\n"}) deck.replace(deck.find(w), w.size(), "");
  return deck.replace(deck.find(" U, UW, PW"), 10, " U, PW");
}

const column_case columns[] = {
    {topology::quad4, "U4U4", {1, 10, 0}, "ELEMENTMORTAR", "uu_nts2"},
    {topology::quad4, "U4U4", {1, 10, 0}, "NTN", "uu_ntn2"},
    {topology::quad4, "U4P4U4-SAT", {1, 10, 0}, "ELEMENTMORTAR", "upu_nts2"},
    {topology::quad8, "U8P4U8-SAT", {1, 10, 0}, "ELEMENTMORTAR", "u8p4u8_nts2", 0.4},
    {topology::hex8, "U8U8-3D", {1, 1, 10}, "ELEMENTMORTAR", "uu_nts3"},
    {topology::hex8, "U8U8-3D", {1, 1, 10}, "NTN", "uu_ntn3"},
};

TEST(ContactPoreWater, SuddenLoadPassesTheContactAndDrainsThroughIt) {
  constexpr double young = 1.0e4, permeability = 1.0e-9;
  const double p0 = skempton(young) * load;
  const double cv = permeability / viscosity / (porosity / bulk_water + 1.0 / young);
  // A first increment of 1e-3 (time factor 2.5e-6), then up to the time factor 0.5.
  const double end = 0.5 * height * height / cv;
  const std::string times = "1.0E-3, " + num(end) + ", 1.0E-6, " + num(end / 40.0);
  for (const column_case& c : columns) {
    const stacked_blocks b = stack(c.topo, c.type, c.cells, 0.0);
    const std::string deck = column_deck(c, b, young, permeability, times);
    for (const int ncpus : {1, test_threads()}) {
      const std::string job = std::string("pore_column_") + c.tag + "_" + std::to_string(ncpus);
      SCOPED_TRACE(job);
      const fs::path dir = run_deck_or_throw(job, deck, ncpus);
      const auto frames = read_pvd(dir / (job + ".pvd"));
      ASSERT_GE(frames.size(), 3u);
      // Undrained: both blocks carry B 100 (the top cell and nodes apart, drained at once).
      // The water contact passes the pore pressure of the contact on: the mean water stress of
      // the slave nodes against the pressure of the column at the height of the contact.
      const auto water_stress = [&](const vtu_file& r) {
        double sum = 0.0;
        for (int p : b.upper_bottom) sum += r.point("contact-Normal stress water").at(static_cast<std::size_t>(p));
        return sum / static_cast<double>(b.upper_bottom.size());
      };
      const vtu_file undrained = read_vtu(dir / frames[1].second);
      EXPECT_NEAR(water_stress(undrained), p0, 0.01 * p0);
      int below = 0, above = 0;
      for (const auto& [z, pw] : pressures(undrained, c)) {
        if (z > height - c.drained_layer) continue;
        EXPECT_NEAR(pw, p0, 0.01 * p0) << "z = " << z;
        ++(z < 1.0 ? below : above);
      }
      EXPECT_GT(below, 0);
      EXPECT_GT(above, 0);
      // Consolidating: the column follows Terzaghi's solution within 2 % of p0 from the time
      // factor 0.1 on.
      int checked = 0;
      for (std::size_t f = 2; f < frames.size(); ++f) {
        const double tv = cv * frames[f].first / (height * height);
        if (tv < 0.1) continue;
        const vtu_file r = read_vtu(dir / frames[f].second);
        for (const auto& [z, pw] : pressures(r, c))
          EXPECT_NEAR(pw, p0 * terzaghi_pressure_ratio((height - z) / height, tv), 0.02 * p0)
              << "z = " << z << ", Tv = " << tv;
        EXPECT_NEAR(water_stress(r), p0 * terzaghi_pressure_ratio(0.5, tv), 0.02 * p0) << "Tv = " << tv;
        ++checked;
      }
      EXPECT_GT(checked, 5);
      EXPECT_NEAR(cv * frames.back().first / (height * height), 0.5, 1e-6);
    }
  }
}

TEST(ContactPoreWater, PairOfBodiesWhoseWaterCannotCrossIsWarnedOf) {
  // A column split by a contact drains through it only with water displacements on both sides
  // and a fluid interaction: u-p blocks (pore pressure PW only) drain each on its own, and the
  // log says so, naming the pair and why; the u-p-U column of the same deck passes its water on
  // and is not warned of.
  constexpr double young = 1.0e4, permeability = 1.0e-9;
  const std::string warning = "The contact pair UPPER on LOWER (interaction I1) joins two bodies with pore water, but "
                              "no water crosses it: ";
  struct dry_case {
    const char* type;
    bool fluid;
    std::string reason;  // empty: no warning
  };
  const dry_case cases[] = {
      {"U8P4-SAT", false, "the elements of surface UPPER carry a pore pressure PW but no water displacements"},
      {"U8P4U8-SAT", false, "no *FLUID INTERACTION is given for interaction I1"},
      {"U8P4U8-SAT", true, ""},
  };
  for (const dry_case& c : cases) {
    const column_case column{topology::quad8, c.type, {1, 2, 0}, "ELEMENTMORTAR", "dry"};
    const stacked_blocks b = stack(column.topo, column.type, column.cells, 0.0);
    const bool up = std::string(c.type) == "U8P4-SAT";
    std::string deck = column_deck(column, b, young, permeability, "1.0E-3, 1.0E-3, 1.0E-6, 1.0E-3");
    if (!c.fluid) deck = without_fluid_interaction(deck);
    if (up) deck = without_water_displacements(deck);
    const std::string job = std::string("dry_contact_") + c.type + (c.fluid ? "_fluid" : "");
    SCOPED_TRACE(job);
    const fs::path dir = run_deck_or_throw(job, deck);
    const std::string log = joined_log(dir / (job + ".log"));
    if (c.reason.empty()) {
      EXPECT_EQ(log.find("no water crosses it"), std::string::npos) << log;
    } else {
      EXPECT_NE(log.find(warning + c.reason), std::string::npos) << log;
      EXPECT_NE(log.find("each body drains on its own"), std::string::npos) << log;
    }
  }
}

TEST(ContactPoreWater, ContactThatPassesNoWaterLeavesTheLowerBlockUndrained) {
  // The column loaded at once and consolidating until the upper block has all but drained
  // through its top (time factor 1 on its own height). Where no water crosses the contact, the
  // faces of elements with water displacements on it are sealed as the faces of u-p elements
  // are: the lower block keeps the excess pressure of the first increment, as the u-p column
  // does, throughout, at its base and at the contact, on every discretisation. With a fluid
  // interaction (node-to-segment or node-to-node) the lower block drains through the upper one
  // instead: one pressure on both sides of the contact, falling at the base. Segment-to-segment
  // contact carries the skeletons alone, with a fluid interaction too.
  constexpr double young = 1.0e4, permeability = 1.0e-9;
  const std::string times = "10.0, 100.0, 1.0E-6, 50.0";
  struct seal_case {
    column_case column;
    bool fluid;
  };
  const seal_case cases[] = {
      {{topology::quad4, "U4P4-SAT", {1, 2, 0}, "ELEMENTMORTAR", "up_control"}, false},
      {{topology::quad4, "U4P4U4-SAT", {1, 2, 0}, "ELEMENTMORTAR", "upu_nts"}, false},
      {{topology::quad4, "U4P4U4-SAT", {1, 2, 0}, "NTN", "upu_ntn"}, false},
      {{topology::quad8, "U8P4U8-SAT", {1, 2, 0}, "ELEMENTMORTAR", "u8p4u8_nts"}, false},
      {{topology::quad8, "U8P4U8-SAT", {1, 2, 0}, "SEGMENTMORTAR", "u8p4u8_sts"}, false},
      {{topology::quad8, "U8P4U8-SAT", {1, 2, 0}, "SEGMENTMORTAR", "u8p4u8_sts_fluid"}, true},
      {{topology::quad4, "U4U4", {1, 2, 0}, "NTN", "uu_ntn"}, false},
      {{topology::hex20, "U20P8U20-SAT", {1, 1, 2}, "ELEMENTMORTAR", "u20p8u20_nts"}, false},
      {{topology::hex8, "U8U8-3D", {1, 1, 2}, "ELEMENTMORTAR", "uu_nts3"}, false},
      {{topology::quad4, "U4P4U4-SAT", {1, 2, 0}, "ELEMENTMORTAR", "upu_nts_fluid"}, true},
      {{topology::quad4, "U4P4U4-SAT", {1, 2, 0}, "NTN", "upu_ntn_fluid"}, true},
      {{topology::hex20, "U20P8U20-SAT", {1, 1, 2}, "NTN", "u20p8u20_ntn_fluid"}, true},
  };
  const double p0 = skempton(young) * load;
  for (const seal_case& s : cases) {
    const column_case& c = s.column;
    const std::string job = std::string("pore_seal_") + c.tag;
    SCOPED_TRACE(job);
    const stacked_blocks b = stack(c.topo, c.type, c.cells, 0.0);
    std::string deck = column_deck(c, b, young, permeability, times);
    if (!s.fluid) deck = without_fluid_interaction(deck);
    if (std::string(c.type) == "U4P4-SAT") deck = without_water_displacements(deck);
    const fs::path dir = run_deck_or_throw(job, deck);
    const auto frames = read_pvd(dir / (job + ".pvd"));
    ASSERT_FALSE(frames.empty());
    EXPECT_NEAR(frames.back().first, 100.0, 1e-9);
    const vtu_file r = read_vtu(dir / frames.back().second);
    // The lower block's pressures (its nodes, or its cells), its base, and the pressure of each
    // side at the contact (the nodes of the faces, or the cells next to it).
    std::vector<double> lower;
    double base = 0.0, below = 0.0, above = 0.0;
    if (c.nodal_pressure()) {
      const auto mean = [&](const std::vector<int>& nodes) {
        double sum = 0.0;
        for (const int n : nodes) sum += r.point("Pore water pressure").at(static_cast<std::size_t>(n));
        return sum / static_cast<double>(nodes.size());
      };
      below = mean(b.lower_top);
      above = mean(b.upper_bottom);
      for (const int n : b.lower_top) lower.push_back(r.point("Pore water pressure").at(static_cast<std::size_t>(n)));
    } else {
      below = -1.0e30;
      above = 1.0e30;
    }
    double z_below = -1.0, z_above = 3.0, z_base = 3.0;
    for (const auto& [z, pw] : pressures(r, c)) {
      if (z < 1.0 - 1e-9) lower.push_back(pw);
      if (z < z_base) z_base = z, base = pw;
      if (c.nodal_pressure()) continue;
      if (z < 1.0 && z > z_below) z_below = z, below = pw;
      if (z > 1.0 && z < z_above) z_above = z, above = pw;
    }
    ASSERT_FALSE(lower.empty());
    const bool sealed = !s.fluid || std::string(c.discretisation) == "SEGMENTMORTAR";
    if (sealed) {
      // Undrained below the contact as the u-p column (exactly B 100 there); the upper block
      // drained through its top alone.
      for (const double pw : lower) EXPECT_NEAR(pw, p0, 1e-4 * p0);
      EXPECT_LT(above, 0.2 * p0);
    } else {
      // On two cells per block and increments of up to half the time the water contact's
      // penalty holds a jump of a few per cent of p0; sealed, the jump is the whole of p0.
      EXPECT_NEAR(below, above, 0.05 * p0);
      EXPECT_LT(base, 0.9 * p0);
    }
  }
}

TEST(ContactPoreWater, SlideIsResistedByFrictionOnTheEffectiveNormalStress) {
  // A stiffer skeleton, so that the effective stress is a fifth of the load: B = 0.81. A stiff
  // water contact (the water between the skeletons as good as incompressible), so that the water
  // pressure passes the contact unchanged.
  constexpr double young = 1.0e6, permeability = 1.0e-9, mu = 0.5, adhesion = 10.0, fluid_penalty = 1.0e10;
  const std::string slide_increments = "1.0E-4, 1.0E-3, 1.0E-7, 1.0E-4";
  struct slide_case {
    column_case column;
    double slide;
    // Faces whose nodes do not match: the upper block's cells; the column is then pressed first
    // and slid in a step of its own, in ten increments.
    lattice3 upper_cells{};
  };
  const slide_case cases[] = {
      {{topology::quad4, "U4P4U4-SAT", {1, 4, 0}, "ELEMENTMORTAR", "upu_nts_plus"}, 0.01},
      {{topology::quad4, "U4P4U4-SAT", {1, 4, 0}, "ELEMENTMORTAR", "upu_nts_minus"}, -0.01},
      {{topology::quad4, "U4P4U4-SAT", {1, 4, 0}, "NTN", "upu_ntn_plus"}, 0.01},
      {{topology::quad4, "U4P4U4-SAT", {1, 4, 0}, "NTN", "upu_ntn_minus"}, -0.01},
      {{topology::quad8, "U8P4U8-SAT", {1, 4, 0}, "ELEMENTMORTAR", "u8p4u8_nts_minus"}, -0.01},
      {{topology::hex20, "U20P8U20-SAT", {1, 1, 4}, "ELEMENTMORTAR", "u20p8u20_nts_plus"}, 0.01},
      {{topology::hex20, "U20P8U20-SAT", {1, 1, 4}, "NTN", "u20p8u20_ntn_minus"}, -0.01},
      {{topology::quad4, "U4U4", {1, 4, 0}, "ELEMENTMORTAR", "uu_nts_plus"}, 0.01},
      {{topology::quad4, "U4P4U4-SAT", {4, 4, 0}, "ELEMENTMORTAR", "upu_nts_nonmatching"}, 0.01, {3, 5, 0}},
      {{topology::hex8, "U8U8-3D", {3, 3, 4}, "ELEMENTMORTAR", "uu_nts3_nonmatching"}, -0.01, {2, 2, 5}},
  };
  for (const slide_case& s : cases) {
    const column_case& c = s.column;
    const stacked_blocks b = stack(c.topo, c.type, c.cells, 0.0, s.upper_cells[0] > 0 ? s.upper_cells : c.cells);
    const bool nonmatching = s.upper_cells[0] > 0;
    const std::string deck = column_deck(c, b, young, permeability, "1.0E-3, 1.0E-3, 1.0E-6, 1.0E-3", s.slide, mu,
                                         adhesion, fluid_penalty, nonmatching ? slide_increments : "");
    for (const int ncpus : {1, test_threads()}) {
      const std::string job = std::string("pore_slide_") + c.tag + "_" + std::to_string(ncpus);
      SCOPED_TRACE(job);
      const fs::path dir = run_deck_or_throw(job, deck, ncpus);
      const vtu_file r = last_result(dir, job);
      if (nonmatching) {
        // The slide converges at once in every increment: no cutback, at most two iterations
        // each on average (the press step takes its few).
        const std::string status = slurp(dir / (job + ".sta"));
        EXPECT_EQ(status.find("cutback"), std::string::npos);
        const std::string total = "Total number of iterations  =";
        const std::size_t at = status.rfind(total);
        ASSERT_NE(at, std::string::npos);
        EXPECT_LE(std::stoi(status.substr(at + total.size())), 2 * 10);
      }
      // Faces whose nodes do not match carry their contact stresses at the face's integration
      // points, which the nodes' records take in turn: the mean over the contact weighs each node
      // of the upper block's bottom (linear faces) with its share of the face, the trapezoidal
      // rule along each horizontal axis.
      const auto share = [&](const std::vector<int>& nodes, std::size_t k) {
        if (!nonmatching) return 1.0 / static_cast<double>(nodes.size());
        double w = 1.0;
        for (std::size_t axis = 0; axis + 1 < static_cast<std::size_t>(c.ndim()); ++axis) {
          const double x = r.points.at(static_cast<std::size_t>(nodes[k]), axis);
          double below = x, above = x, first = x, last = x;
          for (int p : nodes) {
            const double y = r.points.at(static_cast<std::size_t>(p), axis);
            if (y < x && (below == x || y > below)) below = y;
            if (y > x && (above == x || y < above)) above = y;
            first = std::min(first, y);
            last = std::max(last, y);
          }
          w *= 0.5 * (above - below) / (last - first);
        }
        return w;
      };
      const auto mean = [&](const std::vector<int>& nodes, const char* name) {
        double sum = 0.0;
        for (std::size_t k = 0; k < nodes.size(); ++k)
          sum += share(nodes, k) * r.point(name).at(static_cast<std::size_t>(nodes[k]));
        return sum;
      };
      // The pore pressure at the contact on either side: of its nodes, or of the cells next to it.
      const auto contact_pressure = [&](bool upper) {
        if (c.nodal_pressure()) return mean(upper ? b.upper_bottom : b.lower_top, "Pore water pressure");
        double sum = 0.0;
        int n = 0;
        for (const auto& [z, p] : pressures(r, c))
          if (upper ? z > 1.0 && z < 1.2 : z < 1.0 && z > 0.8) {
            sum += p;
            ++n;
          }
        return sum / n;
      };
      // Undrained at the contact: the water carries most of the load, the skeleton the rest; the
      // same pore pressure on both sides, and the water contact passes it on.
      const double pw = contact_pressure(true);
      EXPECT_NEAR(pw, skempton(young) * load, 0.02 * load);
      EXPECT_NEAR(contact_pressure(false), pw, 0.01 * pw);
      const double passed_on = mean(b.upper_bottom, "contact-Normal stress water");
      EXPECT_NEAR(passed_on, pw, 0.01 * pw);
      // The contact's normal stress is the total one: the load. Friction acts on it less the
      // pore pressure of the contact nodes (u-U bodies, without nodal pressures: the one the
      // water contact passes on).
      EXPECT_NEAR(mean(b.upper_bottom, "contact-Normal stress"), load, 0.01 * load);
      const double limit = mu * (load - (c.nodal_pressure() ? pw : passed_on)) + adhesion;
      const double reaction = summed_print_column(dir / (job + "-print-out"), "UPPER_NODES", 4);
      EXPECT_NEAR(reaction, -std::copysign(limit, s.slide), 0.01 * limit);
      // History of the sliding nodes: the start row holds the start state (no contact yet), the
      // last the total pressure and the friction stress against the slide. On faces whose nodes
      // do not match, a node's record is the mean of its integration points, whose pressures
      // scatter by about 1 % about the load.
      const double pressure_tolerance = (nonmatching ? 0.02 : 0.01) * load;
      for (int p : b.upper_bottom) {
        const auto rows = print_rows(dir / (job + "-print-out") / ("SLIDING_node_" + std::to_string(p + 1) + ".dat"));
        ASSERT_GE(rows.size(), 2u);
        for (std::size_t k = 1; k < rows.front().size(); ++k) EXPECT_EQ(rows.front()[k], 0.0) << "start, column " << k;
        EXPECT_NEAR(rows.back()[1], load, pressure_tolerance);
        EXPECT_NEAR(rows.back()[2], -std::copysign(limit, s.slide), 0.02 * limit);
      }
    }
  }
}

TEST(ContactPoreWater, DrainedBlockRestsOnFrictionAgainstItsPorePressure) {
  constexpr double young = 1.0e4, pore = 20.0, mu = 0.5, slide = 0.02;
  const column_case cases[] = {
      {topology::quad8, "U8P4-SAT", {2, 1, 0}, "NTS", "nts2"},
      {topology::quad8, "U8P4-SAT", {2, 1, 0}, "NTN", "ntn2"},
      {topology::quad8, "U8P4-SAT", {2, 1, 0}, "SEGMENTMORTAR", "sts2"},
      {topology::quad8, "U8P4-SAT", {2, 1, 0}, "NTS, PERTURBATION", "nts2_perturbation"},
      {topology::quad8, "U8P4-SAT", {2, 1, 0}, "SEGMENTMORTAR, PERTURBATION", "sts2_perturbation"},
      {topology::hex20, "U20P8-SAT", {1, 1, 1}, "NTS", "nts3"},
      {topology::hex20, "U20P8-SAT", {1, 1, 1}, "NTN", "ntn3"},
      {topology::hex20, "U20P8-SAT", {1, 1, 1}, "NTS, PERTURBATION", "nts3_perturbation"},
  };
  for (const auto& c : cases) {
    const int ndim = topology_dimension(c.topo);
    const std::string v = std::to_string(ndim);
    const stacked_blocks b = stack(c.topo, c.type, c.cells, 0.0);
    std::string deck = b.deck + saturated_soil(young, 1.0e-9) +
                       "*INITIAL CONDITIONS, TYPE=PORE WATER PRESSURE\n ALL, 0.0, " + num(pore) + ", -1.0, " +
                       num(pore) + "\n*INTERACTION, NAME=I1, MECHANICAL=PENALTY\n 1.0E6\n*FRICTION, MODEL=MC\n 1.0E4, " +
                       num(mu) + ", 0.0, 0.0\n*CONTACT PAIR, INTERACTION=I1, DISCRETISATION=" + c.discretisation +
                       "\n UPPER, LOWER\n";
    const auto step = [&](const std::string& name, const std::string& times, bool sliding) {
      std::string t = "*STEP, NAME=" + name + ", INC=100\n*STATIC\n " + times + "\n*BOUNDARY\n LOWER_NODES, U1, 0.0\n" +
                      " LOWER_NODES, U" + v + ", 0.0\n ALL, PW, " + num(pore) + "\n";
      if (ndim == 3) t += " LOWER_NODES, U2, 0.0\n";
      if (sliding) t += "*BOUNDARY, AMPLITUDE=DEFAULT\n UPPER_NODES, U1, " + num(slide) + "\n";
      if (sliding && ndim == 3) t += "*BOUNDARY\n UPPER_NODES, U2, 0.0\n";
      return t + "*DLOAD, INSTANT\n TOP, P" + (ndim == 2 ? "3" : "2") + ", " + num(load) +
             "\n*OUTPUT, FIELD, VTK, ASCII\n*NODE OUTPUT, NSET=ALL\n U, PW\n*ELEMENT OUTPUT, ELSET=SOIL\n S, CONTACT" +
             "\n*OUTPUT, PRINT\n*NODE OUTPUT, NSET=UPPER_NODES\n U, RF\n*END STEP\n";
    };
    deck += step("PRESS", "1.0, 1.0, 0.1, 1.0", false) + step("SLIDE", "0.1, 1.0, 0.01, 0.1", true);
    for (const int ncpus : {1, test_threads()}) {
      const std::string job = std::string("pore_resting_") + c.tag + "_" + std::to_string(ncpus);
      SCOPED_TRACE(job);
      const fs::path dir = run_deck_or_throw(job, deck, ncpus);
      const std::string status = slurp(dir / (job + ".sta"));
      EXPECT_EQ(status.find("cutback"), std::string::npos);
      // Sliding, every node of the bottom carries the friction on its effective normal stress
      // against the slide (the slid block's leading edge passes the lower block's and takes
      // more of the load).
      // Segment-to-segment results share the stresses of a face's points out onto its nodes: a
      // node that has slid beyond the lower block shows the mean over its faces, part of which
      // hangs open beyond the edge, where the relation of the closed points does not hold.
      const bool shared = std::string_view(c.discretisation).starts_with("SEGMENTMORTAR");
      const vtu_file r = last_result(dir, job);
      for (const int p : b.upper_bottom) {
        const double pressure = r.point("contact-Normal stress").at(static_cast<std::size_t>(p));
        EXPECT_GT(pressure, pore) << p + 1;
        const auto q = static_cast<std::size_t>(p);
        if (shared && r.points.at(q, 0) + r.point("Displacement").at(q, 0) > 1.0 + 1e-9) continue;
        EXPECT_NEAR(r.point("contact-Shear stress x").at(static_cast<std::size_t>(p)), -mu * (pressure - pore),
                    0.01 * mu * (load - pore))
            << p + 1;
      }
      const double reaction = summed_print_column(dir / (job + "-print-out"), "UPPER_NODES", 4);
      EXPECT_NEAR(reaction, -mu * (load - pore), 0.01 * mu * (load - pore));
    }
  }
}

}  // namespace
}  // namespace radide::verify

namespace radide::verify {
namespace {

// A column of height 2 and width 1, of one body or of two bodies of height 1 stacked at zero
// gap with both interactions between them (the water contact's penalty 1e10 unless given), held at the base
// and at its sides alone in both phases (inside, skeleton and water are free to move across),
// loaded at once on its drained top. `cells` are the cells of one body of height 1; the upper
// body of two has `upper_cells` when given (faces whose nodes do not match).
std::string width_column_deck(topology topo, const std::string& type, lattice3 cells, int bodies,
                              const std::string& discretisation, bool nlgeom, double young, double permeability,
                              double pressure, const std::string& times, lattice3 upper_cells = {},
                              double fluid_penalty = 1.0e10) {
  const int ndim = topology_dimension(topo);
  const std::size_t up = static_cast<std::size_t>(ndim - 1);
  std::vector<mesh_ty> meshes;
  if (bodies == 1) {
    lattice3 whole = cells;
    whole[up] *= 2;
    point3 length{1.0, 1.0, 1.0};
    length[up] = 2.0;
    meshes.push_back(build_block(topo, type, whole, box_placement(whole, length)));
  } else {
    const placement base = box_placement(cells, {1.0, 1.0, 1.0});
    meshes.push_back(build_block(topo, type, cells, base));
    const lattice3 upper = upper_cells == lattice3{} ? cells : upper_cells;
    const placement upper_base = box_placement(upper, {1.0, 1.0, 1.0});
    meshes.push_back(build_block(topo, type, upper, [&](const lattice3& l) {
      point3 x = upper_base(l);
      x[up] += 1.0;
      return x;
    }));
  }
  const mesh_ty& first = meshes.front();
  const mesh_ty& last = meshes.back();
  const int n0 = static_cast<int>(first.nodes.size()), e0 = static_cast<int>(first.elements.size());
  const int last_nodes = bodies == 1 ? 0 : n0, last_elements = bodies == 1 ? 0 : e0;
  std::string d = bodies == 1 ? two_meshes_text(first, mesh_ty{}) : two_meshes_text(first, last);
  // Nodes on the planes x = 0, 1 (and y = 0, 1) of every body.
  const auto sides = [&](std::size_t axis) {
    std::vector<int> v;
    int offset = 0;
    for (const mesh_ty& m : meshes) {
      for (std::size_t p = 0; p < m.nodes.size(); ++p)
        if (std::abs(m.nodes[p][axis]) < 1e-9 || std::abs(m.nodes[p][axis] - 1.0) < 1e-9)
          v.push_back(static_cast<int>(p) + offset);
      offset += static_cast<int>(m.nodes.size());
    }
    return v;
  };
  d += set_text("NSET", "SIDES_X", sides(0));
  if (ndim == 3) d += set_text("NSET", "SIDES_Y", sides(1));
  const side bottom = ndim == 2 ? side::ymin : side::zmin, top = ndim == 2 ? side::ymax : side::zmax;
  d += set_text("NSET", "BASE", first.nodes_on(bottom));
  d += set_text("NSET", "TOP_NODES", shifted(last.nodes_on(top), last_nodes));
  const std::size_t n_nodes = bodies == 1 ? first.nodes.size() : first.nodes.size() + last.nodes.size();
  const std::size_t n_elements = bodies == 1 ? first.elements.size() : first.elements.size() + last.elements.size();
  d += set_text("NSET", "ALL", first_positions(n_nodes));
  d += set_text("ELSET", "SOIL", first_positions(n_elements));
  int top_face = 0;
  for (const auto& [face, elements] : last.faces_on(top)) {
    d += set_text("ELSET", "TOP", shifted(elements, last_elements));
    top_face = face;
  }
  d += saturated_soil(young, permeability);
  if (bodies == 2)
    d += face_surface(first, top, "LOWER") + face_surface(last, bottom, "UPPER", e0) +
         "*INTERACTION, NAME=I1, MECHANICAL=PENALTY\n 1.0E6\n*FLUID INTERACTION, NAME=I1\n " + num(fluid_penalty) +
         "\n*CONTACT PAIR, INTERACTION=I1, DISCRETISATION=" +
         discretisation + "\n UPPER, LOWER\n";
  const std::string v = std::to_string(ndim);
  d += std::string("*STEP, NAME=LOAD, INC=1000") + (nlgeom ? ", NLGEOM" : "") + "\n*TRANSIENT\n " + times +
       "\n*BOUNDARY\n BASE, U" + v + ", 0.0\n BASE, W" + v + ", 0.0\n SIDES_X, U1, 0.0\n SIDES_X, W1, 0.0\n";
  if (ndim == 3) d += " SIDES_Y, U2, 0.0\n SIDES_Y, W2, 0.0\n";
  return d + " TOP_NODES, PW, 0.0\n*DLOAD, INSTANT\n TOP, P" + std::to_string(top_face) + ", " + num(pressure) +
         "\n*OUTPUT, FIELD, VTK, ASCII\n*NODE OUTPUT, NSET=ALL\n U, UW, PW\n*END STEP\n";
}

// Nodal pore pressures of the last result by the nodes' height (rounded to 1e-6).
std::map<long, std::vector<double>> pressures_by_height(const fs::path& dir, const std::string& job, int ndim) {
  const vtu_file r = last_result(dir, job);
  std::map<long, std::vector<double>> out;
  for (int p = 0; p < r.n_points; ++p)
    out[std::lround(1e6 * r.points.at(static_cast<std::size_t>(p), ndim - 1))].push_back(
        r.point("Pore water pressure").at(static_cast<std::size_t>(p)));
  return out;
}

TEST(ContactPoreWater, TwoBodyColumnStaysOneDimensionalAtLargeIncrements) {
  // A load of 2000 on a soft skeleton (settling by 15 % of the height), increments of up to
  // 5 (a time factor of 0.012 each), to the time factor 0.1. The water passes the contact
  // where the skeletons meet, whatever the water's own displacement along the contact: the
  // two-body column keeps one pressure across the width and across the contact, and follows
  // the one-body column of the same cells, with and without NLGEOM; small strains follow
  // Terzaghi's solution as well. So does a column whose bodies' nodes do not match at the
  // contact (3 cells across on 2), either one the slave, with a water penalty of about
  // 600 and 1000 Kw / (n h), h the cells' height, with and without NLGEOM: the master nodes
  // inside a coarser slave face pass the water as the others. (3D takes the same path; its quadratic coupled elements run for minutes on such a
  // column.)
  constexpr double young = 1.0e4, permeability = 1.0e-9, pressure = 2000.0, end = 42.0;
  const double p0 = skempton(young) * pressure;
  const std::string times = "1.0E-3, " + num(end) + ", 1.0E-6, 5.0";
  struct width_case {
    topology topo;
    const char* type;
    lattice3 cells;
    const char* discretisation;
    bool nlgeom;
    const char* tag;
    int threads = 1;
    lattice3 upper_cells{};  // of the upper body, when they differ
    double fluid_penalty = 1.0e10;
  };
  const width_case cases[] = {
      {topology::quad8, "U8P4U8-SAT", {4, 4, 0}, "ELEMENTMORTAR", true, "u8p4u8_nts"},
      {topology::quad8, "U8P4U8-SAT", {4, 4, 0}, "NTN", true, "u8p4u8_ntn", test_threads()},
      {topology::quad8, "U8P4U8-SAT", {4, 4, 0}, "ELEMENTMORTAR", false, "u8p4u8_nts_small"},
      {topology::quad8, "U8P4U8-SAT", {3, 4, 0}, "ELEMENTMORTAR", false, "u8p4u8_coarse_slave", 1, {2, 4, 0}},
      {topology::quad8, "U8P4U8-SAT", {3, 4, 0}, "ELEMENTMORTAR", true, "u8p4u8_coarse_slave_nlgeom", 1, {2, 4, 0}},
      {topology::quad8, "U8P4U8-SAT", {2, 4, 0}, "ELEMENTMORTAR", false, "u8p4u8_fine_slave", 1, {3, 4, 0}},
      {topology::quad8, "U8P4U8-SAT", {3, 4, 0}, "ELEMENTMORTAR", false, "u8p4u8_coarse_slave_stiff", 1,
       {2, 4, 0}, 1.76e10},
      {topology::quad8, "U8P4U8-SAT", {2, 4, 0}, "ELEMENTMORTAR", true, "u8p4u8_fine_slave_nlgeom", 1, {3, 4, 0}},
      {topology::quad8, "U8P4U8-SAT", {3, 4, 0}, "ELEMENTMORTAR", true, "u8p4u8_coarse_slave_stiff_nlgeom", 1,
       {2, 4, 0}, 1.76e10},
  };
  for (const width_case& c : cases) {
    const int ndim = topology_dimension(c.topo);
    const std::string one_job = std::string("width_column_one_") + c.tag;
    const fs::path one_dir = run_deck_or_throw(
        one_job, width_column_deck(c.topo, c.type, c.cells, 1, c.discretisation, c.nlgeom, young, permeability,
                                   pressure, times));
    const auto one = pressures_by_height(one_dir, one_job, ndim);
    if (!c.nlgeom) {
      const double cv = permeability / viscosity / (porosity / bulk_water + 1.0 / young);
      EXPECT_NEAR(one.begin()->second.front(), p0 * terzaghi_pressure_ratio(1.0, cv * end / (height * height)),
                  0.01 * p0);
    }
    const std::string job = std::string("width_column_two_") + c.tag;
    SCOPED_TRACE(job);
    const fs::path dir = run_deck_or_throw(
        job, width_column_deck(c.topo, c.type, c.cells, 2, c.discretisation, c.nlgeom, young, permeability,
                               pressure, times, c.upper_cells, c.fluid_penalty),
        c.threads);
    EXPECT_NEAR(read_pvd(dir / (job + ".pvd")).back().first, end, 1e-9);
    const auto two = pressures_by_height(dir, job, ndim);
    ASSERT_EQ(two.size(), one.size());
    for (const auto& [z, values] : two) {
      // Across the width (at the contact: of both bodies, so across the contact too) and
      // against the one-body column, within 1e-3 p0.
      const auto [low, high] = std::minmax_element(values.begin(), values.end());
      EXPECT_LT(*high - *low, 1e-3 * p0) << "z = " << z * 1e-6;
      ASSERT_TRUE(one.contains(z)) << "z = " << z * 1e-6;
      EXPECT_NEAR(*low, one.at(z).front(), 1e-3 * p0) << "z = " << z * 1e-6;
    }
  }
}

// The block of the undrained slide (see the file's head) on its base, both of 8-node cells of 0.5
// on a grid of quarter points; base nodes from 1, block nodes from 1001, the block's bottom nodes
// BLOCK_BOTTOM in the order of x.
struct undrained_slide_case {
  const char* tag;
  const char* base_type;
  double base_young;
  bool nlgeom;
  bool tight;  // converged to tight criteria
  // Pressed by a load ramped over the press step, drained at the block's top and the base's
  // bottom, left to consolidate before the slide.
  bool drained = false;
};

// The consolidation step of the drained slides: the block drains through its top within it.
constexpr double drained_press = 1.0e-3, drained_rest = 500.0;

std::string undrained_slide_deck(const undrained_slide_case& c) {
  std::string nodes = "*NODE\n", base_cells, block_cells;
  const auto grid = [&nodes](int offset, int cells, double x0, double y0, std::string& elements, int first_label) {
    const int columns = 2 * cells + 1;
    const auto label = [&](int i, int j) { return offset + j * columns + i + 1; };
    for (int j = 0; j <= 2; ++j)
      for (int i = 0; i < columns; ++i)
        if (i % 2 == 0 || j % 2 == 0)
          nodes += " " + std::to_string(label(i, j)) + ", " + num(x0 + 0.25 * i) + ", " + num(y0 + 0.25 * j) + "\n";
    for (int e = 0; e < cells; ++e) {
      const int i = 2 * e;
      const int n[8] = {label(i, 0),     label(i + 2, 0), label(i + 2, 2), label(i, 2),
                        label(i + 1, 0), label(i + 2, 1), label(i + 1, 2), label(i, 1)};
      elements += " " + std::to_string(first_label + e);
      for (const int k : n) elements += ", " + std::to_string(k);
      elements += "\n";
    }
    std::string bottom, top;
    for (int i = 0; i < columns; ++i) {
      bottom += (i > 0 ? ", " : " ") + std::to_string(label(i, 0));
      top += (i > 0 ? ", " : " ") + std::to_string(label(i, 2));
    }
    return std::pair{bottom + "\n", top + "\n"};
  };
  const std::string base_bottom = grid(0, 4, -0.5, 0.0, base_cells, 1).first;
  const auto [block_bottom, block_top] = grid(1000, 2, -0.5, 0.5, block_cells, 101);
  const bool base_water = std::string_view(c.base_type).find('P') != std::string_view::npos;
  // The drained block drains within its rest (k / mu_w = 1e-4), and its contact is as stiff as
  // the regression decks' (penalty 1e7, kt 1e6: far stiffer than the block, so that a point held
  // by a shear stiffness without a shear force would hold its node in place).
  const std::string permeability = c.drained ? "1.0E-7" : "1.0E-9";
  const std::string stiffness = c.drained ? " 1.0E7\n*FRICTION, MODEL=MC\n 1.0E6" : " 1.0E6\n*FRICTION, MODEL=MC\n 1.0E5";
  const auto material = [&permeability](const std::string& name, double young, bool water) {
    std::string m = "*SOLID SECTION, ELSET=" + name + ", MATERIAL=" + name + "\n*MATERIAL, NAME=" + name +
                    (water ? ", PHASES=2" : "") + "\n*MECHANICAL=LINEAR_ELASTICITY\n " + num(young) +
                    ", 0.3\n*DENSITY\n" + (water ? " 0.0, 0.0\n" : " 0.0\n");
    if (water) m += "*BULKMODULUS\n 2.2E6\n*DYNAMICVISCOSITY\n 1.0E-3\n*PERMEABILITY=ISOTROPIC\n " + permeability + "\n";
    return m;
  };
  std::string deck = nodes + "*ELEMENT, TYPE=" + c.base_type + ", ELSET=BASE\n" + base_cells +
                     "*ELEMENT, TYPE=U8P4-SAT, ELSET=BLOCK\n" + block_cells + "*NSET, NSET=BASE_BOTTOM\n" +
                     base_bottom + "*NSET, NSET=BLOCK_BOTTOM\n" + block_bottom + "*NSET, NSET=BLOCK_TOP\n" +
                     block_top + "*ELSET, ELSET=BASE\n 1, 2, 3, 4\n*ELSET, ELSET=BLOCK\n 101, 102\n" +
                     "*ELSET, ELSET=ALL\n 1, 2, 3, 4, 101, 102\n" +
                     "*SURFACE, NAME=BASE_FACE\n BASE, S3\n*SURFACE, NAME=BLOCK_FACE\n BLOCK, S1\n" +
                     material("BASE", c.base_young, base_water) + material("BLOCK", 1000.0, true) +
                     "*INITIAL CONDITIONS, TYPE=VOIDRATIO\n ALL, 1.0\n"
                     "*INTERACTION, NAME=I1, MECHANICAL=PENALTY\n" + stiffness + ", 0.1, 0.0, 0.0\n"
                     "*CONTACT PAIR, INTERACTION=I1, DISCRETISATION=NTS\n BLOCK_FACE, BASE_FACE\n";
  const std::string controls = c.tight ? "*CONTROLS, U, MODIFY\n 1e-4, 1e-6, 1e-4, 1e-8, 1e-8\n" : "";
  const std::string drains =
      c.drained ? std::string(" BLOCK_TOP, PW, 0.0\n") + (base_water ? " BASE_BOTTOM, PW, 0.0\n" : "") : "";
  const auto step = [&](const std::string& name, const std::string& times, const std::string& top,
                        const char* amplitude = "INSTANT") {
    return "*STEP, NAME=" + name + ", INC=1000" + (c.nlgeom ? ", NLGEOM" : "") + "\n*TRANSIENT\n " + times +
           "\n*BOUNDARY\n BASE_BOTTOM, U1, 0.0\n BASE_BOTTOM, U2, 0.0\n" + drains + top + controls +
           "*DLOAD, " + amplitude + "\n BLOCK, P3, 100.0\n*OUTPUT, PRINT\n*NODE OUTPUT, NSET=BLOCK_TOP\n U, RF\n"
           "*NODE OUTPUT, NSET=BLOCK_BOTTOM\n U, CONTACT, PW\n*END STEP\n";
  };
  const std::string held = "*BOUNDARY\n BLOCK_TOP, U1, 0.0\n";
  if (c.drained) {
    deck += step("PRESS", "2.0E-4, " + num(drained_press) + ", 1.0E-9, 2.0E-4", held, "RAMP");
    deck += step("REST", "0.01, " + num(drained_rest) + ", 1.0E-6, 50.0", held);
  } else {
    deck += step("PRESS", "1.0E-6, 1.0E-6, 1.0E-9, 1.0E-6", held);
  }
  deck += step("SLIDE", "2.5E-5, 1.0E-3, 1.0E-9, 2.5E-5", "*BOUNDARY, AMPLITUDE=DEFAULT\n BLOCK_TOP, U1, 0.4\n");
  return deck;
}

TEST(ContactPoreWater, SlideOverADeformingBaseKeepsTheEffectiveFrictionLimit) {
  constexpr double mu = 0.1;
  const undrained_slide_case cases[] = {
      {"soft_up_base", "U8P4-SAT", 1.0e5, true, false},
      {"stiff_up_base", "U8P4-SAT", 1.0e7, true, false},
      {"soft_up_base_small_strain", "U8P4-SAT", 1.0e5, false, false},
      {"soft_up_base_tight", "U8P4-SAT", 1.0e5, true, true},
      {"drained_soft_up_base", "U8P4-SAT", 1.0e5, true, false, true},
      {"drained_soft_up_base_small_strain", "U8P4-SAT", 1.0e5, false, false, true},
      {"drained_stiff_up_base", "U8P4-SAT", 1.0e7, true, false, true},
  };
  // Columns of the prints: time, U1 to U3, then RF1 (the top) or Pw, sigma_n, tau_x (the bottom's
  // nodes; a mid-side node prints the pressure its element interpolates there).
  constexpr int u1 = 1, rf1 = 4, pw = 4, sigma_n = 5;
  for (const undrained_slide_case& c : cases) {
    const std::string job = std::string("undrained_slide_") + c.tag;
    SCOPED_TRACE(job);
    const fs::path dir = run_deck_or_throw(job, undrained_slide_deck(c));
    const fs::path printed = dir / (job + "-print-out");
    std::vector<std::vector<std::vector<double>>> bottom;  // in the order of x
    for (const int label : {1001, 1002, 1003, 1004, 1005})
      bottom.push_back(print_rows(printed / ("BLOCK_BOTTOM_node_" + std::to_string(label) + ".dat")));
    std::vector<std::vector<std::vector<double>>> top;
    for (const int label : {1011, 1012, 1013, 1014, 1015})
      top.push_back(print_rows(printed / ("BLOCK_TOP_node_" + std::to_string(label) + ".dat")));
    const std::size_t rows = bottom[0].size();
    ASSERT_GE(rows, 42u);
    int sliding = 0;
    // The slide starts after the press step (and the drained block's rest).
    const double slide_start = c.drained ? drained_press + drained_rest : 1.0e-6;
    for (std::size_t r = 0; r < rows; ++r) {
      if (bottom[0][r][0] < slide_start - 1e-9) continue;
      // The pore pressure and the normal stress of the k-th bottom node: a mid-side node's pressure
      // is the mean of its face's corners, as the element's linear pressure field gives it.
      const auto water_at = [&](std::size_t k) {
        if (k % 2 == 1) {
          EXPECT_NEAR(bottom[k][r][pw], 0.5 * (bottom[k - 1][r][pw] + bottom[k + 1][r][pw]), 1e-4 * load);
        }
        return bottom[k][r][pw];
      };
      const auto normal_at = [&](std::size_t k) { return bottom[k][r][sigma_n]; };
      // Simpson's rule over the two deformed faces of the block's bottom.
      const auto integral = [&](const auto& value) {
        double sum = 0.0;
        for (std::size_t k = 0; k + 2 < bottom.size(); k += 2) {
          const double x0 = -0.5 + 0.25 * static_cast<double>(k) + bottom[k][r][u1];
          const double x2 = -0.5 + 0.25 * static_cast<double>(k + 2) + bottom[k + 2][r][u1];
          sum += (x2 - x0) / 6.0 * (value(k) + 4.0 * value(k + 1) + value(k + 2));
        }
        return sum;
      };
      const double effective = integral([&](std::size_t k) { return normal_at(k) - water_at(k); });
      const double water = integral(water_at);
      double held = 0.0;
      for (const auto& t : top) held += t[r][rf1];
      const double pushed = top[0][r][u1];
      SCOPED_TRACE("t = " + num(bottom[0][r][0]));
      if (bottom[0][r][0] <= slide_start + 1e-12) {
        // The drained block has consolidated before the slide.
        if (c.drained) {
          EXPECT_LT(std::abs(water), 0.01 * load);
        }
        continue;
      }
      if (!c.drained) {
        EXPECT_GT(water, 0.25 * load);  // undrained: the water carries a good part of the load
      }
      EXPECT_LT(std::abs(held), 1.01 * mu * effective);
      if (pushed > 0.05) {
        ++sliding;
        EXPECT_NEAR(held, -mu * effective, 0.01 * mu * effective);
      }
    }
    EXPECT_GE(sliding, 30);
  }
}

}  // namespace
}  // namespace radide::verify
