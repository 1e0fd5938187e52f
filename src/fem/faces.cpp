/*
 * Looks up which element nodes lie on a face and copies their values out of per-node element
 * arrays. Two routes choose a table: element_face_nodes goes by the number of face nodes, while
 * extraction_table goes by interpolation and serves face_node_count, face_extraction_nodes and,
 * through the latter, the two transform functions. The tables are compile-time constants, so the
 * spans handed out own nothing and stay valid for the whole run. The routes differ in node order
 * only for face 1 of a tetrahedron, so positions from one must not be paired there with values
 * extracted by the other.
 */
#include "fem/faces.h"

#include <array>
#include <string>

#include "fem/kernel_stop.h"

namespace radide::fem {

namespace {

// The tables below are written with 1-based node numbers, as drawn in the header, and turned
// into 0-based positions at compile time.
template <std::size_t N>
constexpr std::array<int, N> zero_based(const int (&t)[N]) {
  std::array<int, N> r{};
  for (std::size_t i = 0; i < N; ++i) r[i] = t[i] - 1;
  return r;
}

// Each table strings its faces together in face-number order, with the same number of nodes for
// each face. The row length is not stored: it follows from the entry count, so rect3_1 with 12
// entries and 4 faces has 3 nodes per edge. Adding or dropping a single entry would shift all
// later faces.
constexpr int rect2_1[] = {1, 2, 2, 3, 3, 4, 4, 1};
constexpr int rect3_1[] = {1, 2, 5, 2, 3, 6, 3, 4, 7, 4, 1, 8};
constexpr int tri2_1[] = {1, 2, 2, 3, 3, 1};
constexpr int tri3_1[] = {1, 2, 4, 2, 3, 5, 3, 1, 6};
constexpr int hex4_1[] = {4, 3, 2, 1, 5, 6, 7, 8, 1, 2, 6, 5, 2, 3, 7, 6, 3, 4, 8, 7, 4, 1, 5, 8};
constexpr int hex8_1[] = {4, 3, 2, 1, 11, 10, 9,  12, 5, 6, 7, 8, 13, 14, 15, 16, 1, 2, 6, 5, 9,  18, 13, 17,
                          2, 3, 7, 6, 10, 19, 14, 18, 3, 4, 8, 7, 11, 20, 15, 19, 4, 1, 5, 8, 12, 17, 16, 20};
constexpr int hex9_1[] = {4, 3, 2, 1, 11, 10, 9,  12, 25, 5, 6, 7, 8, 13, 14, 15, 16, 26,
                          1, 2, 6, 5, 9,  18, 13, 17, 23, 2, 3, 7, 6, 10, 19, 14, 18, 22,
                          3, 4, 8, 7, 11, 20, 15, 19, 24, 4, 1, 5, 8, 12, 17, 16, 20, 21};
constexpr int tet3_1[] = {1, 2, 3, 1, 2, 4, 2, 3, 4, 3, 1, 4};
constexpr int tet6_1[] = {1, 2, 3, 5, 6, 7, 1, 2, 4, 5, 9, 8, 2, 3, 4, 6, 10, 9, 3, 1, 4, 7, 8, 10};
// Extraction order: face 1 of a tetrahedron turned to run counter-clockwise from outside.
constexpr int tet3x_1[] = {2, 1, 3, 1, 2, 4, 2, 3, 4, 3, 1, 4};
// Swapping corners 1 and 2 also reorders the mid-side nodes. Node 5 stays between the first two
// corners, but the second side now runs from 1 to 3 and takes node 7, and the third runs from 3 to
// 2 and takes node 6. Reversing the corners alone would put nodes 6 and 7 on the wrong sides.
constexpr int tet6x_1[] = {2, 1, 3, 5, 7, 6, 1, 2, 4, 5, 9, 8, 2, 3, 4, 6, 10, 9, 3, 1, 4, 7, 8, 10};

constexpr auto rect2 = zero_based(rect2_1);
constexpr auto rect3 = zero_based(rect3_1);
constexpr auto tri2 = zero_based(tri2_1);
constexpr auto tri3 = zero_based(tri3_1);
constexpr auto hex4 = zero_based(hex4_1);
constexpr auto hex8 = zero_based(hex8_1);
constexpr auto hex9 = zero_based(hex9_1);
constexpr auto tet3 = zero_based(tet3_1);
constexpr auto tet6 = zero_based(tet6_1);
constexpr auto tet3x = zero_based(tet3x_1);
constexpr auto tet6x = zero_based(tet6x_1);

// The span refers to t without copying it, so t must outlive the result, as the namespace-scope
// arrays do. nfaces must divide N exactly.
template <std::size_t N>
face_table table(const std::array<int, N>& t, int nfaces) {
  return {nfaces, static_cast<int>(N) / nfaces, std::span<const int>(t.data(), N)};
}

// Table in extraction order of an element kind; nfaces == 0 for a kind without faces here.
face_table extraction_table(element_shape shape, element_interpolation interpolation) {
  // For rectangles and hexahedra whatever is neither linear nor, for hexahedra, quadratic falls to
  // the last table, so a bi-quadratic rectangle shares the 3-node edges of the quadratic one.
  // Triangles and tetrahedra name their cases one by one and otherwise leave the switch.
  const bool lin = interpolation == element_interpolation::linear;
  const bool quad = interpolation == element_interpolation::quadratic;
  switch (shape) {
    case element_shape::rectangular: return lin ? table(rect2, 4) : table(rect3, 4);
    case element_shape::triangular:
      if (lin) return table(tri2, 3);
      if (quad) return table(tri3, 3);
      break;
    case element_shape::hexahedral: return lin ? table(hex4, 6) : (quad ? table(hex8, 6) : table(hex9, 6));
    case element_shape::tetrahedral:
      if (lin) return table(tet3x, 4);
      if (quad) return table(tet6x, 4);
      break;
    default: break;
  }
  // The empty table has nfaces 0, which callers must test before they slice it; each of them then
  // stops with its own message.
  return {};
}

// Rows per node and the leading dimensions (values per node) of the element and face arrays.
struct value_layout {
  int nrows = 0;
  int ld_element = 0;
  int ld_face = 0;
};

// The face values of a solid (faces of hexahedra and tetrahedra) or plane (edges) element; caller
// names the entry in messages.
void extract(const char* caller, bool solid, int iface, element_shape shape, element_interpolation interpolation,
             std::span<const double> element_values, std::span<double> face_values, value_layout lay) {
  const int nrows = lay.nrows;
  int ld_element = lay.ld_element, ld_face = lay.ld_face;
  const bool solid_shape = shape == element_shape::hexahedral || shape == element_shape::tetrahedral;
  const bool plane_shape = shape == element_shape::rectangular || shape == element_shape::triangular;
  if (solid ? !solid_shape : !plane_shape)
    kernel_stop({caller, "has no faces for the element shape", std::string(shape_name(shape)) + ";",
                 solid ? "expected hexahedral or tetrahedral" : "expected rectangular or triangular"});
  // This call also stops on a bad face number or interpolation, so nothing has been written to
  // face_values when either is wrong.
  const std::span<const int> nodes = face_extraction_nodes(shape, interpolation, iface);
  if (ld_element <= 0) ld_element = nrows;
  if (ld_face <= 0) ld_face = nrows;
  // With nrows 3, both strides 3 and face 1 of a linear hexahedron, k = 0 reads node position 3,
  // so element_values[9..11] go to face_values[0..2]. A stride above nrows leaves the gap entries
  // untouched. Sizes are not checked here: face_values must reach (nodes - 1) * ld_face + nrows
  // entries.
  for (std::size_t k = 0; k < nodes.size(); ++k)
    for (int r = 0; r < nrows; ++r) face_values[k * ld_face + r] = element_values[nodes[k] * ld_element + r];
}

}  // namespace

// Tetrahedra use tet3 and tet6 here, not the turned tables, so face 1 keeps its table order. A
// known shape with an unsupported node count breaks out of the switch and reaches the stop at the
// end.
face_table element_face_nodes(element_shape shape, int nnodes_face) {
  switch (shape) {
    case element_shape::rectangular:
      if (nnodes_face == 2) return table(rect2, 4);
      if (nnodes_face == 3) return table(rect3, 4);
      break;
    case element_shape::triangular:
      if (nnodes_face == 2) return table(tri2, 3);
      if (nnodes_face == 3) return table(tri3, 3);
      break;
    case element_shape::hexahedral:
      if (nnodes_face == 4) return table(hex4, 6);
      if (nnodes_face == 8) return table(hex8, 6);
      if (nnodes_face == 9) return table(hex9, 6);
      break;
    case element_shape::tetrahedral:
      if (nnodes_face == 3) return table(tet3, 4);
      if (nnodes_face == 6) return table(tet6, 4);
      break;
    default:
      kernel_stop({"face_nodes got wrong string for el_shape:", std::string(shape_name(shape)) + ";",
                   "\"rectangular\", \"triangular\", \"tetrahedral\" and \"hexahedral\" are available"});
  }
  kernel_stop({"face_nodes got wrong number of iface nodes (" + std::to_string(nnodes_face) + ")",
               "for a " + std::string(shape_name(shape)) + " shaped element"});
}

int face_node_count(element_shape shape, element_interpolation interpolation) {
  const face_table t = extraction_table(shape, interpolation);
  if (t.nfaces == 0)
    kernel_stop({"no faces for", std::string(shape_name(shape)), "elements with", std::string(interpolation_name(interpolation)),
                 "interpolation"});
  return t.nnodes_face;
}

std::span<const int> face_extraction_nodes(element_shape shape, element_interpolation interpolation, int iface) {
  const face_table t = extraction_table(shape, interpolation);
  if (t.nfaces == 0)
    kernel_stop({"face extraction got no such case for", std::string(shape_name(shape)), "elements with",
                 std::string(interpolation_name(interpolation)), "interpolation"});
  if (iface < 1 || iface > t.nfaces)
    kernel_stop({"face extraction got wrong facenumber", std::to_string(iface), "for a",
                 std::string(shape_name(shape)), "element (faces 1 to " + std::to_string(t.nfaces) + ")"});
  // iface counts from 1, hence the shift. Face 3 of a quadratic tetrahedron starts at entry 2 * 6
  // = 12 and yields the positions 1 2 3 5 9 8.
  return t.nodes.subspan((iface - 1) * t.nnodes_face, t.nnodes_face);
}

void transform_brick_to_face(int iface, element_shape shape, element_interpolation interpolation,
                             std::span<const double> element_values, int nrows, std::span<double> face_values,
                             int ld_element, int ld_face) {
  extract("transform_brick_to_face", true, iface, shape, interpolation, element_values, face_values,
          {nrows, ld_element, ld_face});
}

void transform_face_to_beam(int iface, element_shape shape, element_interpolation interpolation,
                            std::span<const double> element_values, int nrows, std::span<double> face_values,
                            int ld_element, int ld_face) {
  extract("transform_face_to_beam", false, iface, shape, interpolation, element_values, face_values,
          {nrows, ld_element, ld_face});
}

}  // namespace radide::fem
