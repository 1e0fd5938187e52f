// Neighbour walk across the edges of master faces: which candidate element a projection that
// left the current face moves on to.
#include <gtest/gtest.h>

#include "contact_test_types.h"
#include <vector>

#include "contacts/contact_neighbour_walk.h"
#include "database/element_library.h"
#include "database/element_records.h"
#include "database/model_database.h"
#include "contacts/contact_test_context.h"

using namespace radide;

namespace {


// Elements given by their node lists; 20 mesh nodes, node 4 connected to `connected` elements.
void make_elements(element_shape shape, int nnodes, const std::vector<std::vector<int>>& lists, int connected) {
  element = element_ty{};
  for (const std::vector<int>& nodes : lists) {
    element_base_ty el;
    el.itype = test::library_type(shape, nnodes, 3);
    el.nodes = nodes;
    element.no.push_back(el);
  }
  mdb = model_database{};
  mdb.nodes.resize(20);
  mdb.nodes[4].elements.assign(static_cast<std::size_t>(connected), 0);
}

}  // namespace

TEST(NeighbourWalk, QuadrilateralFaces) {
  // Face 2 of element 0 runs over nodes 4, 5, 6, 7 (corners 1 to 4). Element 1 holds corners 1
  // and 2, element 2 corners 2 and 3, element 3 corner 1 only (the diagonal neighbour).
  const std::vector<std::vector<int>> lists = {{0, 1, 2, 3, 4, 5, 6, 7},
                                               {4, 5, 10, 11, 12, 13, 14, 15},
                                               {5, 6, 10, 11, 12, 13, 14, 15},
                                               {4, 16, 17, 18, 12, 13, 14, 15}};
  make_elements(element_shape::hexahedral, 8, lists, 4);
  const auto next = [&](double x, double y, int start, std::vector<int> c = {0, 1, 2, 3}) {
    const double xi[2] = {x, y};
    return get_next_element_label(test::contact_ctx(), xi, start, 0, c, 2);
  };
  EXPECT_EQ(next(1.5, 0.3, 1), 2);       // across edge 2-3, from corner 2: the holder of corner 3
  EXPECT_EQ(next(1.5, 0.3, 0), 0);       // corner 1 is not on the crossed edge
  EXPECT_EQ(next(-1.5, -1.5, 0), 3);     // across corner 1 with 4 elements at it: the diagonal one
  EXPECT_EQ(next(-1.5, 1.5, 0), 0);      // nobody else holds corner 4
  EXPECT_EQ(next(1.02, -1.5, 1), 0);     // on the band
  EXPECT_EQ(next(1.5, 1.5, 8), 0);       // the face centre
  EXPECT_EQ(next(0.0, 0.0, 1), 0);       // inside
  EXPECT_EQ(next(0.0, -1.5, 0), 1);      // across edge 1-2 from corner 1: the first holder of corner 2
  mdb.nodes[4].elements.assign(2, 0);
  EXPECT_EQ(next(-1.5, -1.5, 0), 1);     // 2 elements at the corner: the first holder of it
  EXPECT_EQ(next(1.5, 0.3, 1, {0}), 0);  // only the current element
}

TEST(NeighbourWalk, TriangularFaces) {
  // Face 2 of tetrahedron 0 runs over nodes 0, 1, 3 (corners 1, 2, 3).
  const std::vector<std::vector<int>> lists = {
      {0, 1, 2, 3}, {0, 1, 8, 9}, {0, 3, 8, 9}, {1, 3, 8, 9}};
  make_elements(element_shape::tetrahedral, 4, lists, 1);
  const auto next = [&](double x, double y, std::vector<int> c) {
    const double xi[2] = {x, y};
    return get_next_element_label_triangle(test::contact_ctx(), xi, -1, 0, c, 2);
  };
  EXPECT_EQ(next(-0.5, -0.5, {0, 1, 2, 3}), 2);  // edge 1-3 first
  EXPECT_EQ(next(-0.5, -0.5, {0, 1, 3}), 1);     // then edge 1-2
  EXPECT_EQ(next(0.51, 0.51, {1, 2, 3}), 0);     // s = 1.02 is still on the face
  EXPECT_EQ(next(0.6, 0.6, {1, 2, 3}), 3);       // across edge 2-3
  EXPECT_EQ(next(1.8, -0.5, {1, 2, 3}), 1);      // edge 1-2: the edge 2-3 test is not made
  EXPECT_EQ(next(0.2, 0.2, {1, 2, 3}), 0);
}
