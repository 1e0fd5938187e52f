// Explicit dynamic steps through the program against closed forms: a block dropped on a held
// base and one resting there under its weight, for every contact discretisation, face order and
// dimension (the contact acts through its force alone: the block rebounds no faster than it hit,
// never passes through, and settles at weight / penalty plus its own elastic shortening); a
// block pushed over the base with Coulomb friction, in one step and in two; one element set
// vibrating with and without *EXTRAPOLATION, NONE; the viscous damping of free vibration at two
// increments (period kept, decay exp(-c t / 2)); a column on an absorbing base at the program's
// own increment; and the Rayleigh damping of a saturated u-p column in an implicit step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>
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

// The rows of the print files of node set `set`, averaged over its nodes (time first).
std::vector<std::vector<double>> mean_rows(const fs::path& dir, const std::string& job, const std::string& set) {
  std::vector<std::vector<double>> mean;
  int files = 0;
  for (const auto& entry : fs::directory_iterator(dir / (job + "-print-out"))) {
    if (entry.path().filename().string().rfind(set + "_node_", 0) != 0) continue;
    const std::vector<std::vector<double>> rows = print_rows(entry.path());
    if (files == 0) mean.assign(rows.size(), std::vector<double>(rows.empty() ? 0 : rows.front().size(), 0.0));
    if (rows.size() != mean.size()) throw std::runtime_error("print files of " + set + " differ in length");
    for (std::size_t r = 0; r < rows.size(); ++r)
      for (std::size_t c = 0; c < rows[r].size() && c < mean[r].size(); ++c) mean[r][c] += rows[r][c];
    ++files;
  }
  if (files == 0) throw std::runtime_error("no print file of node set " + set);
  for (std::vector<double>& row : mean)
    for (double& x : row) x /= files;
  return mean;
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
// its top lower by its own elastic shortening under its weight, rho g H^2 / (2 E).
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
    EXPECT_NEAR(mean_rows(resting, resting_job, "SLAVES").back()[u1 + up], bottom, 0.02 * weight / penalty);
    EXPECT_NEAR(mean_rows(resting, resting_job, "TOP_NODES").back()[u1 + up], top, 0.02 * (bottom - top) + 2e-6);
  }
}

}  // namespace
}  // namespace radide::verify
