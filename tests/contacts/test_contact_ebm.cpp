// Element-mortar contact of a surface pair, run in process on two stacked unit blocks (plane
// quads, hexahedra) that overlap by d under a penalty k: the nodal forces, the finite-difference
// tangent against the change of the forces, the solution vectors after the perturbation passes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "contact_mesh_fixture.h"
#include "contacts/contact_convergence.h"
#include "contacts/contact_models.h"
#include "contacts/contact_node_to_segment.h"
#include "contacts/contact_nodes.h"
#include "database/calculation_database.h"
#include "database/settings.h"
#include "database/user_libraries.h"
#include "contacts/contact_test_context.h"

using namespace radide;
using radide::testing_contact::contact_mesh;

namespace {

constexpr double k_pen = 1e6;
constexpr double overlap = 0.0123456789;
constexpr double shift = 0.3141592653589793;  // rigid shift of both blocks along x
// Its share in this increment: small enough that adding and removing 1e-13 would change it.
constexpr double shift_increment = 1.0e-12 / 3.0;

void to_stderr() { dup2(2, 1); }

// Block A = [0,1]^ndim resting on block B = [0,1]^(ndim-1) x [-1,0]; A is moved down by `overlap`
// through u (and du), both blocks along x by `shift` (`shift_increment` of it in du). Pair (A, B) of pairing 0.
struct stacked_blocks {
  contact_mesh mesh;
  int A = 0, B = 0;
  std::vector<int> upper, lower;  // node positions of A and B

  stacked_blocks(int ndim, const std::string& discretisation, int perturbation) : mesh(ndim) {
    build_contact_model_library(lib);
    if (ndim == 2) {
      const double a[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
      for (const auto& x : a) upper.push_back(mesh.node(x[0], x[1]));
      for (const auto& x : a) lower.push_back(mesh.node(x[0], x[1] - 1));
      mesh.add_element("U4", upper);
      mesh.add_element("U4", lower);
      A = mesh.surface("A", {{0, 1}});
      B = mesh.surface("B", {{1, 3}});
    } else {
      const double a[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                              {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
      for (const auto& x : a) upper.push_back(mesh.node(x[0], x[1], x[2]));
      for (const auto& x : a) lower.push_back(mesh.node(x[0], x[1], x[2] - 1));
      mesh.add_element("U8-SOLID-3D", upper);
      mesh.add_element("U8-SOLID-3D", lower);
      A = mesh.surface("A", {{0, 1}});
      B = mesh.surface("B", {{1, 2}});
    }
    mesh.solution();
    for (std::size_t n = 0; n < mdb.nodes.size(); ++n) {
      soe.u[n * static_cast<std::size_t>(ndim)] = shift;
      soe.du[n * static_cast<std::size_t>(ndim)] = shift_increment;
    }
    for (int n : upper) {
      soe.u[static_cast<std::size_t>(n * ndim + ndim - 1)] = -overlap;
      soe.du[static_cast<std::size_t>(n * ndim + ndim - 1)] = -overlap;
    }
    full_pattern();

    settings.ncpus = 1;
    cdb = calculation_database{};
    cdb.steps.resize(1);
    cdb.steps[0].name = "STEP-1";
    contact.interactions.resize(1);
    contact.interactions[0].name = "INT";
    contact.interactions[0].penalty_given = 1;
    contact.interactions[0].penalty = k_pen;
    contact.options.resize(1);
    contact.pairings.resize(1);
    surface_pairing_obj& p = contact.pairings[0];
    p.interaction = "INT";
    p.discretisation = contact_discretisation_of(discretisation);
    p.surface_names = {"A", "B"};
    p.perturbation = perturbation;
    for (surface_obj& s : contact.surfaces)
      for (contact_node_obj& n : s.nodes) n.interaction = "INT";
    test::contact_work().contact_convergence.pair.assign(1, {});
    user_::user = user_::user_obj{};
    initialize_contact_nodes(test::contact_ctx(), 0, A, B, 1);
    // A closed state carried over from the last converged increment.
    for (surface_obj& s : contact.surfaces)
      for (contact_node_obj& n : s.nodes) n.status_conv = 1;
  }

  // Every dof couples with every other.
  static void full_pattern() {
    const int n = static_cast<int>(soe.u.size());
    soe = [&] {
      soe_ty s = std::move(soe);
      s.storage = "crs";
      s.ndof = n;
      s.ia.clear();
      s.ja.clear();
      s.ia.push_back(1);
      for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) s.ja.push_back(c + 1);
        s.ia.push_back(static_cast<int>(s.ja.size()) + 1);
      }
      s.nnz = static_cast<int>(s.ja.size());
      s.lhs.assign(s.ja.size(), 0.0);
      s.f_ext.assign(static_cast<std::size_t>(n), 0.0);
      return s;
    }();
  }

  void run() { contact_discretisation_ebm(test::contact_ctx(), 1, 2, 0, A, B, 0); }

  double force(int node, int c) const {
    return soe.f_ext[static_cast<std::size_t>(node * mdb.ndim + c)];
  }
};

// The assembled contact tangent and forces of the stacked blocks, and the largest entry.
struct assembled {
  std::vector<double> K, F;
  double kmax = 0.0;
};

assembled assemble(int ndim, const char* discretisation) {
  stacked_blocks base(ndim, discretisation, 0);
  base.run();
  assembled a{soe.lhs, soe.f_ext, 0.0};
  for (double v : a.K) a.kmax = std::max(a.kmax, std::abs(v));
  return a;
}

}  // namespace

TEST(ElementMortarContact, StackedBlocksCarryPenaltyTimesOverlapTimesTributaryArea) {
  struct row {
    int ndim;
    const char* discretisation;
  };
  for (const row& r : {row{2, "NTS"}, row{2, "NTN"}, row{3, "NTS"}, row{3, "NTN"}}) {
    stacked_blocks b(r.ndim, r.discretisation, 0);
    b.run();
    EXPECT_EQ(contact.pairings[0].nodal_integration, std::string(r.discretisation) == "NTN" ? 1 : 0);
    const int up = r.ndim - 1;
    const double tributary = r.ndim == 2 ? 0.5 : 0.25;
    for (int n : b.upper) {
      const bool on_face = mdb.nodes[static_cast<std::size_t>(n)].coords[static_cast<std::size_t>(up)] == 0.0;
      EXPECT_NEAR(b.force(n, up), on_face ? k_pen * overlap * tributary : 0.0, 1e-9)
          << r.ndim << r.discretisation << " node " << n;
      for (int c = 0; c < up; ++c) EXPECT_NEAR(b.force(n, c), 0.0, 1e-9);
    }
    for (int n : b.lower) {
      const bool on_face = mdb.nodes[static_cast<std::size_t>(n)].coords[static_cast<std::size_t>(up)] == 0.0;
      EXPECT_NEAR(b.force(n, up), on_face ? -k_pen * overlap * tributary : 0.0, 1e-9)
          << r.ndim << r.discretisation << " node " << n;
    }
  }
}

// The finite-difference tangent is the derivative of the assembled contact forces: stepping one
// dof of either block changes the forces by -K times the step in every row, the turn and stretch
// of the faces that carry the pressure and the shift of the reactions between the master nodes
// included (which the analytic node-to-node tangent leaves out). The forces are the analytic
// ones, and the solution vectors come back bit for bit.
TEST(ElementMortarContact, PerturbationTangentIsTheDerivativeOfTheContactForces) {
  constexpr double h = 1e-6;
  for (const int ndim : {2, 3}) {
    stacked_blocks analytic(ndim, "NTN", 0);
    analytic.run();
    const std::vector<double> F_analytic = soe.f_ext;

    stacked_blocks fd(ndim, "NTS", 1);
    const std::vector<double> u = soe.u, du = soe.du;
    fd.run();
    EXPECT_EQ(contact.pairings[0].nodal_integration, 1);
    EXPECT_EQ(soe.u, u);
    EXPECT_EQ(soe.du, du);
    const std::vector<double> K = soe.lhs;
    const std::vector<double> F = soe.f_ext;
    for (std::size_t i = 0; i < F.size(); ++i) EXPECT_NEAR(F[i], F_analytic[i], 1e-9);
    double kmax = 0.0;
    for (double v : K) kmax = std::max(kmax, std::abs(v));
    ASSERT_GT(kmax, 0.0);
    const std::size_t n = F.size();
    for (std::size_t g = 0; g < n; ++g) {
      stacked_blocks stepped(ndim, "NTS", 1);
      soe.u[g] += h;
      soe.du[g] += h;
      stepped.run();
      for (std::size_t i = 0; i < n; ++i)
        EXPECT_NEAR(soe.f_ext[i] - F[i], -K[i * n + g] * h, 1e-4 * kmax * h)
            << ndim << "D, row " << i << ", column " << g;
    }
  }
}

TEST(ElementMortarContact, AssembledTangentCarriesRigidMovesOfEitherBlock) {
  // The contact tangent holds one block per contact node and couples it with the node's closest
  // node on the other surface only; it need not match the force change of every mode of the
  // faces, but a rigid move of either block must come out exactly: the change of the assembled
  // contact forces equals -K times the move, at every row (slave rows through the node blocks,
  // the other side's rows through its coupling blocks).
  constexpr double h = 1e-6;
  struct row {
    int ndim;
    const char* discretisation;
  };
  for (const row& r : {row{2, "NTS"}, row{2, "NTN"}, row{3, "NTS"}, row{3, "NTN"}}) {
    const int nd = r.ndim;
    const assembled base = assemble(nd, r.discretisation);
    const std::vector<double>& K = base.K;
    const std::vector<double>& F = base.F;
    const std::size_t n = F.size();
    const double kmax = base.kmax;
    ASSERT_GT(kmax, 0.0);
    for (const bool move_upper : {true, false})
      for (int c = 0; c < nd; ++c) {
        stacked_blocks moved(nd, r.discretisation, 0);
        const std::vector<int>& body = move_upper ? moved.upper : moved.lower;
        std::vector<double> predicted(n, 0.0);
        for (int node : body) {
          const std::size_t g = static_cast<std::size_t>(node * nd + c);
          soe.u[g] += h;
          soe.du[g] += h;
          for (std::size_t i = 0; i < n; ++i) predicted[i] -= K[i * n + g] * h;
        }
        moved.run();
        for (std::size_t i = 0; i < n; ++i)
          EXPECT_NEAR(soe.f_ext[i] - F[i], predicted[i], 1e-6 * kmax * h)
              << nd << r.discretisation << (move_upper ? " upper" : " lower") << " block along " << c << ", row " << i;
      }
  }
}

// Node-to-segment contact integrated over the slave faces: the tangent couples each slave point
// with every node of its slave face through N_i N_k and with the nodes of its master face through
// N_i M_j, so that it equals the change of the normal contact forces under the normal move of any
// single node (the blocks of the closest nodes alone carry rigid moves only). The tangent leaves
// out the turn and stretch of the faces, so the other rows and moves are not compared.
TEST(ElementMortarContact, NodeToSegmentTangentMatchesTheForceChangeOfEveryNode) {
  constexpr double h = 1e-6;
  for (const int nd : {2, 3}) {
    const assembled base = assemble(nd, "NTS");
    const std::vector<double>& K = base.K;
    const std::vector<double>& F = base.F;
    const std::size_t n = F.size();
    const double kmax = base.kmax;
    ASSERT_GT(kmax, 0.0);
    const auto normal = [nd](std::size_t dof) { return dof % static_cast<std::size_t>(nd) == static_cast<std::size_t>(nd - 1); };
    for (std::size_t g = 0; g < n; ++g) {
      if (!normal(g)) continue;
      stacked_blocks moved(nd, "NTS", 0);
      soe.u[g] += h;
      soe.du[g] += h;
      moved.run();
      for (std::size_t i = 0; i < n; ++i) {
        if (!normal(i)) continue;
        EXPECT_NEAR(soe.f_ext[i] - F[i], -K[i * n + g] * h, 1e-6 * kmax * h) << nd << "D, dof " << g << ", row " << i;
      }
    }
  }
}

TEST(ElementMortarContact, PerturbationRefusesRefineAndGhostNodes) {
  stacked_blocks b(2, "NTS", 1);
  contact.pairings[0].refine = 1;
  EXPECT_EXIT((to_stderr(), b.run()), testing::ExitedWithCode(1), "REFINE");
  contact.pairings[0].refine = 0;
  // The ghost-node check runs for every pairing with PERTURBATION, not only for the first one.
  contact.warned_perturbation = 1;
  contact.surfaces[0].nodes[0].ghost = 1;
  EXPECT_EXIT((to_stderr(), b.run()), testing::ExitedWithCode(1), "serendipity elements");
}

TEST(ElementMortarContact, NodesOutOfRangeCarryNothing) {
  // Block A lifted by 5 (beyond 3 face lengths): every node is out of range; the last converged
  // stress stays for the saving of the increment to replace.
  stacked_blocks b(2, "NTS", 0);
  for (int n : b.upper) soe.u[static_cast<std::size_t>(n * 2 + 1)] = 5.0;
  for (surface_obj& s : contact.surfaces)
    for (contact_node_obj& n : s.nodes) {
      n.stress = {9.0, 0.0};
      n.stress_conv = {7.0, 0.0};
    }
  b.run();
  for (const surface_obj& s : contact.surfaces)
    for (const contact_node_obj& n : s.nodes) {
      EXPECT_EQ(n.projection_failed, 1);
      EXPECT_EQ(n.stress, (std::vector<double>{0.0, 0.0}));
      EXPECT_EQ(n.stress_conv, (std::vector<double>{7.0, 0.0}));
    }
  for (double f : soe.f_ext) EXPECT_EQ(f, 0.0);
}
