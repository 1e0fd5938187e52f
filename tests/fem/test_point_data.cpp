#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/element_library.h"
#include "fem/integration_rules.h"
#include "fem/point_data.h"
#include "fem/shape_functions.h"
#include "fem_test_util.h"

using namespace radide;
using namespace radide::fem;

namespace {

const library_obj& library() {
  if (lib.element_types.empty()) lib.build_element_library();
  return lib;
}

// Every table a type's kernel reads: its displacement (or only) interpolation with the bubble
// node, its pressure interpolation, each with the type's rule and its selective rule.
struct read_table {
  int nnodes;
  int ngp;
};
std::vector<read_table> tables_of(const element_type_ty& t) {
  std::vector<read_table> r;
  for (int ngp : {t.ngp, t.ngp_selective}) {
    if (ngp <= 0) continue;
    r.push_back({t.nnodes, ngp});
    if (t.counts.nbubble_nodes > 0) r.push_back({t.nnodes + t.counts.nbubble_nodes, ngp});
    if (t.counts.np_nodes > 0) r.push_back({t.counts.np_nodes, ngp});
  }
  return r;
}

}  // namespace

// The tables every library type reads hold, bit for bit, the shape values and natural derivatives
// evaluated at the rule's points in the type's coordinates (a line type's in the plane), and
// point_at places a point on the nodes with the values of the table.
TEST(PointData, EveryLibraryTypeReadsItsTabulatedPoints) {
  for (const element_type_ty& t : library().element_types) {
    if (t.routine == element_routine::user) continue;
    for (const read_table& rt : tables_of(t)) {
      SCOPED_TRACE(t.name + ": " + std::to_string(rt.nnodes) + " nodes, " + std::to_string(rt.ngp) + " points");
      const shape_function_table* table = find_shape_table(t.shape, rt.nnodes, rt.ngp, t.ndim);
      ASSERT_NE(table, nullptr);
      ASSERT_EQ(table->dim, t.ndim);
      const std::vector<double> x = fem_test::distorted_nodes(t.shape, rt.nnodes, t.ndim);
      std::vector<double> N(rt.nnodes), D(rt.nnodes * t.ndim);
      for (int p = 0; p < rt.ngp; ++p) {
        const element_point pt = point_at(*table, p, x);
        shape_function(N, rt.nnodes, pt.xi, t.shape);
        shape_function_derivative(D, pt.xi, t.ndim, rt.nnodes, t.shape);
        EXPECT_EQ(std::vector<double>(pt.n.begin(), pt.n.end()), N);
        EXPECT_EQ(std::vector<double>(pt.dn_dxi.begin(), pt.dn_dxi.end()), D);
        EXPECT_EQ(pt.weight, table->rule->weights[p]);
        for (int i = 0; i < t.ndim; ++i) {
          double xi = 0.0;
          for (int k = 0; k < rt.nnodes; ++k) xi += N[k] * x[k * t.ndim + i];
          EXPECT_EQ(pt.position()[i], xi);
        }
      }
    }
  }
}
