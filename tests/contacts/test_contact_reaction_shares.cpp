// The shares by which master nodes take a slave face's nodal forces, found again under a step of
// one displacement: the points of the slave face that the step cannot move keep what they found,
// so each list must be the one a full evaluation at the moved displacement gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "contact_mesh_fixture.h"
#include "contacts/contact_node_to_segment.h"
#include "contacts/contact_test_context.h"

using namespace radide;
using namespace radide::testing_contact;

namespace {

// Two master hexahedra side by side ([0,1] and [1,2] along x, tops at z = 0) and a slave
// hexahedron whose bottom face starts at (x0, y0) just above them; every node displaced a little,
// so that no face is flat or parallel to another.
struct share_mesh {
  contact_mesh mesh{3};
  int A = 0, B = 0;

  share_mesh(double x0, double y0) {
    const double c[8][3] = {{0, 0, -1}, {1, 0, -1}, {1, 1, -1}, {0, 1, -1},
                            {0, 0, 0},  {1, 0, 0},  {1, 1, 0},  {0, 1, 0}};
    std::vector<int> left, right, upper;
    for (const auto& x : c) left.push_back(mesh.node(x[0], x[1], x[2]));
    for (const auto& x : c) right.push_back(mesh.node(x[0] + 1.0, x[1], x[2]));
    for (const auto& x : c) upper.push_back(mesh.node(x0 + x[0], y0 + x[1], 1e-3 + 1.0 + x[2]));
    const int l = mesh.add_element("U8-SOLID-3D", left);
    const int r = mesh.add_element("U8-SOLID-3D", right);
    const int s = mesh.add_element("U8-SOLID-3D", upper);
    A = mesh.surface("A", {{s, 1}});
    B = mesh.surface("B", {{l, 2}, {r, 2}});
    mesh.solution();
    for (std::size_t q = 0; q < soe.u.size(); ++q) soe.u[q] = 2e-3 * std::sin(1.7 * static_cast<double>(q) + 0.3);
    // Each slave node's closest master node, by label.
    surface_obj& S = contact.surfaces[static_cast<std::size_t>(A)];
    const surface_obj& M = contact.surfaces[static_cast<std::size_t>(B)];
    for (std::size_t k = 0; k < S.nodes.size(); ++k) {
      const node_ty& sn = mdb.nodes[static_cast<std::size_t>(S.node_labels[k])];
      double nearest = 1e30;
      for (const int m : M.node_labels) {
        const node_ty& mn = mdb.nodes[static_cast<std::size_t>(m)];
        const double d = std::hypot(sn.coords[0] - mn.coords[0], sn.coords[1] - mn.coords[1]);
        if (d < nearest) {
          nearest = d;
          S.nodes[k].connected_node = mn.label;
        }
      }
    }
  }
};

}  // namespace

TEST(ReactionShares, SteppedSharesEqualAFullEvaluationAtTheMovedDisplacement) {
  // Over the edge between the master faces, and reaching beyond the master surface's end, where
  // points are held at its boundary.
  const double starts[][2] = {{0.45, 0.1}, {1.6, -0.3}};
  const double step = 1e-7;
  for (const auto& [x0, y0] : starts) {
    share_mesh m(x0, y0);
    std::shared_ptr<const reaction_share_state> state;
    const std::vector<contact_coupling> plain = slave_face_reaction_shares(test::contact_ctx(), m.A, 0, m.B, &state);
    ASSERT_FALSE(plain.empty()) << x0;
    ASSERT_NE(state, nullptr);
    std::vector<int> equations;
    for (int q = 0; q < static_cast<int>(soe.u.size()); ++q) equations.push_back(q);
    const std::vector<std::vector<contact_coupling>> stepped =
        slave_face_stepped_reaction_shares(test::contact_ctx(), state.get(), equations, step);
    ASSERT_EQ(stepped.size(), equations.size());
    int changed = 0;
    for (const int q : equations) {
      const double saved = soe.u[static_cast<std::size_t>(q)];
      soe.u[static_cast<std::size_t>(q)] += step;
      const std::vector<contact_coupling> full = slave_face_reaction_shares(test::contact_ctx(), m.A, 0, m.B);
      soe.u[static_cast<std::size_t>(q)] = saved;
      const std::vector<contact_coupling>& got = stepped[static_cast<std::size_t>(q)];
      ASSERT_EQ(got.size(), full.size()) << x0 << " equation " << q;
      for (std::size_t i = 0; i < full.size(); ++i) {
        EXPECT_EQ(got[i].row, full[i].row) << x0 << " equation " << q;
        EXPECT_EQ(got[i].col, full[i].col) << x0 << " equation " << q;
        EXPECT_EQ(got[i].value, full[i].value) << x0 << " equation " << q;
      }
      const bool same = full.size() == plain.size() && std::equal(full.begin(), full.end(), plain.begin(),
                                                                   [](const contact_coupling& a, const contact_coupling& b) {
                                                                     return a.row == b.row && a.col == b.col &&
                                                                            a.value == b.value;
                                                                   });
      if (!same) ++changed;
    }
    // The steps of the slave face's and the master faces' nodes move the shares.
    EXPECT_GT(changed, 12) << x0;
  }
}
