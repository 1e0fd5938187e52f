// Element faces: the face numbering of every shape and the extraction of face values from
// per-node element arrays. In two dimensions a face is an edge.
//
// Faces are identified by their face number iface = 1 .. nfaces, as in decks and surface
// definitions. Face nodes are 0-based positions in the element's node order, corners first
// (in the face's own corner order), then mid-side nodes (the k-th between corners k and k+1),
// then the face centre:
//   rectangular  1: eta = -1  (1 2 | 5)    2: xi = +1  (2 3 | 6)   3: eta = +1 (3 4 | 7)
//                4: xi = -1   (4 1 | 8)
//   triangular   1: eta = 0   (1 2 | 4)    2: xi + eta = 1 (2 3 | 5)   3: xi = 0 (3 1 | 6)
//   hexahedral   1: zeta = -1 (4 3 2 1 | 11 10 9 12 | 25)  2: zeta = +1 (5 6 7 8 | 13 14 15 16 | 26)
//                3: eta = -1  (1 2 6 5 | 9 18 13 17 | 23)  4: xi = +1   (2 3 7 6 | 10 19 14 18 | 22)
//                5: eta = +1  (3 4 8 7 | 11 20 15 19 | 24) 6: xi = -1   (4 1 5 8 | 12 17 16 20 | 21)
//   tetrahedral  1: zeta = 0  (1 2 3 | 5 6 7)   2: eta = 0 (1 2 4 | 5 9 8)
//                3: xi + eta + zeta = 1 (2 3 4 | 6 10 9)   4: xi = 0 (3 1 4 | 7 8 10)
// (1-based node numbers above). The extraction order equals the table order except for face 1
// of a tetrahedron, extracted as 2 1 3 | 5 7 6: in extraction order every face of an element
// with a positive Jacobian runs counter-clockwise seen from outside, and every edge runs
// counter-clockwise around its element (the element lies to the left of the edge).
#pragma once
#include <span>

#include "fem/kernel_common.h"

namespace radide::fem {

// The face table of a shape in table order: node k of face iface is nodes[(iface-1)*nnodes_face + k].
struct face_table {
  int nfaces = 0;
  int nnodes_face = 0;
  std::span<const int> nodes;

  int node(int iface, int k) const { return nodes[(iface - 1) * nnodes_face + k]; }
};

// Table of a shape with nnodes_face nodes per face: rectangular and triangular 2 or 3,
// hexahedral 4, 8 or 9, tetrahedral 3 or 6. Another combination stops the run.
face_table element_face_nodes(element_shape shape, int nnodes_face);

// Nodes per face (edge) of an element kind: hexahedral linear 4, quadratic 8, bi-quadratic 9;
// tetrahedral linear 3, quadratic 6; rectangular linear 2, quadratic and bi-quadratic 3;
// triangular linear 2, quadratic 3. Another combination stops the run.
int face_node_count(element_shape shape, element_interpolation interpolation);

// Element nodes of face iface in extraction order. Stops on a combination the element kinds
// do not have and on a face number outside 1 .. nfaces.
std::span<const int> face_extraction_nodes(element_shape shape, element_interpolation interpolation, int iface);

// Copies the columns of the face's nodes, in extraction order, from a per-node element array
// (nrows values per node: element_values[k*ld_element + r]) into face_values[k*ld_face + r];
// nothing else of face_values is written. ld_element and ld_face default to nrows.
// transform_brick_to_face serves hexahedra and tetrahedra, transform_face_to_beam the edges of
// rectangles and triangles; any other kind, or a face number outside the shape's faces, stops.
void transform_brick_to_face(int iface, element_shape shape, element_interpolation interpolation,
                             std::span<const double> element_values, int nrows, std::span<double> face_values,
                             int ld_element = 0, int ld_face = 0);
void transform_face_to_beam(int iface, element_shape shape, element_interpolation interpolation,
                            std::span<const double> element_values, int nrows, std::span<double> face_values,
                            int ld_element = 0, int ld_face = 0);

}  // namespace radide::fem
