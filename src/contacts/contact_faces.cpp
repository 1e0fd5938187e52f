/*
 * Turns a face number of a solid element into node numbers, element-vector entries, tangents and
 * normals for the contact integrals. Lookups start from four constant tables, whose rows
 * contact_face_row hands out whole; the callers then cut a row to the nodes their interpolation
 * uses and translate it into contact nodes or vector entries. Tangents and normals come from the
 * fem kernel, and in 3D the kernel's base vectors are replaced by a frame that depends on the
 * normal alone. The last functions carry integration point values of a line face to its nodes. No
 * mutable state is kept between calls.
 */
#include "contacts/contact_faces.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "contacts/contact_context.h"
#include "contacts/contact_nodes.h"
#include "database/contact_records.h"
#include "database/element_records.h"
#include "database/model_database.h"
#include "fem/face_geometry.h"
#include "fem/shape_functions.h"
#include "report/report.h"

namespace radide {

namespace {

// Casts without a check: a negative int wraps to a huge index, so a -1 meaning none has to be
// tested for before it gets here.
std::size_t at(int i) { return static_cast<std::size_t>(i); }

// Contact face rows, element-local nodes counted from 1 as the element tables write them.
constexpr std::array<std::array<int, 9>, 6> hexahedron_faces{{{4, 3, 2, 1, 11, 10, 9, 12, 25},
                                                             {5, 6, 7, 8, 13, 14, 15, 16, 26},
                                                             {1, 2, 6, 5, 9, 18, 13, 17, 23},
                                                             {2, 3, 7, 6, 10, 19, 14, 18, 22},
                                                             {3, 4, 8, 7, 11, 20, 15, 19, 24},
                                                             {4, 1, 5, 8, 12, 17, 16, 20, 21}}};
constexpr std::array<std::array<int, 6>, 4> tetrahedron_faces{
    {{2, 1, 3, 5, 7, 6}, {1, 2, 4, 5, 9, 8}, {2, 3, 4, 6, 10, 9}, {3, 1, 4, 7, 8, 10}}};
constexpr std::array<std::array<int, 5>, 4> rectangle_faces{
    {{1, 2, 5, 10, 11}, {2, 3, 6, 12, 13}, {3, 4, 7, 14, 15}, {4, 1, 8, 16, 17}}};
constexpr std::array<std::array<int, 3>, 3> triangle_faces{{{1, 2, 4}, {2, 3, 5}, {3, 1, 6}}};

// The same rows 0-based, built once.
template <std::size_t F, std::size_t N>
constexpr std::array<std::array<int, N>, F> zero_based(const std::array<std::array<int, N>, F>& rows) {
  std::array<std::array<int, N>, F> r{};
  for (std::size_t f = 0; f < F; ++f)
    for (std::size_t k = 0; k < N; ++k) r[f][k] = rows[f][k] - 1;
  return r;
}
// Hexahedron face 1, written 4 3 2 1 11 10 9 12 25, becomes 3 2 1 0 10 9 8 11 24 here.
constexpr auto hexahedron_rows = zero_based(hexahedron_faces);
constexpr auto tetrahedron_rows = zero_based(tetrahedron_faces);
constexpr auto rectangle_rows = zero_based(rectangle_faces);
constexpr auto triangle_rows = zero_based(triangle_faces);

// Number of face nodes that get_index_face_node serves, 0 for none.
int contact_face_nodes(element_shape shape, element_interpolation interpolation) {
  using I = element_interpolation;
  switch (shape) {
    case element_shape::hexahedral:
      // Every interpolation other than linear and quadratic counts as the 9-node face here,
      // whereas the other shapes answer 0 for it.
      return interpolation == I::linear ? 4 : interpolation == I::quadratic ? 8 : 9;
    case element_shape::tetrahedral:
      return interpolation == I::linear ? 3 : interpolation == I::quadratic ? 6 : 0;
    case element_shape::rectangular:
    case element_shape::triangular:
      // At most 3 of the 5 entries of a rectangle row are served, which leaves its two ghost nodes
      // out.
      return interpolation == I::linear ? 2 : interpolation == I::quadratic ? 3 : 0;
    default:
      return 0;
  }
}

}  // namespace

void local_node_coords(std::span<double> xi, int nnodes, element_shape shape, int dim) {
  if (shape != element_shape::beam && shape != element_shape::rectangular && shape != element_shape::triangular)
    report_error("Element shape not defined: function local_node_coords");
  const bool known = shape == element_shape::beam          ? (nnodes == 2 || nnodes == 3 || nnodes == 5)
                     : shape == element_shape::rectangular ? (nnodes == 4 || nnodes == 8 || nnodes == 9)
                                                           : (nnodes == 3 || nnodes == 6);
  if (!known) report_error("Interpolation order not defined: function local_node_coords");
  // Clears the components that the loop below does not write: a 3-node beam with dim 2 ends as -1
  // 0, 1 0, 0 0.
  for (int k = 0; k < nnodes * dim; ++k) xi[at(k)] = 0.0;
  // One table serves every node count of a shape, because the smaller faces are the leading
  // entries of the larger ones. Corners or ends must therefore stay in front.
  static constexpr double beam[] = {-1.0, 1.0, 0.0, -0.5384693101056831, 0.5384693101056831};
  static constexpr double rectangle[][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}, {0, -1},
                                            {1, 0},   {0, 1},  {-1, 0}, {0, 0}};
  static constexpr double triangle[][2] = {{0, 0}, {1, 0}, {0, 1}, {0.5, 0}, {0.5, 0.5}, {0, 0.5}};
  for (int k = 0; k < nnodes; ++k) {
    if (shape == element_shape::beam) {
      xi[at(k * dim)] = beam[k];
    } else {
      const double* p = shape == element_shape::rectangular ? rectangle[k] : triangle[k];
      xi[at(k * dim)] = p[0];
      xi[at(k * dim + 1)] = p[1];
    }
  }
}

std::span<const int> contact_face_row(element_shape shape, int face) {
  // Generic because the four tables have different row widths. The span has the full width of its
  // table (9, 6, 5 or 3) whatever the interpolation, so callers must limit it themselves.
  const auto row = [face](const auto& rows) -> std::span<const int> {
    if (face < 1 || face > static_cast<int>(rows.size())) return {};
    // The span points into a table of static storage duration, so it stays valid after the call
    // and nobody has to own it.
    return rows[at(face - 1)];
  };
  switch (shape) {
    case element_shape::hexahedral: return row(hexahedron_rows);
    case element_shape::tetrahedral: return row(tetrahedron_rows);
    case element_shape::rectangular: return row(rectangle_rows);
    case element_shape::triangular: return row(triangle_rows);
    default: return {};
  }
}

face_surface_nodes face_contact_nodes(const contact_context& ctx, int surface, int e, int face, int nn) {
  face_surface_nodes out;
  out.fill(-1);
  const element_base_ty& el = ctx.elements.no[at(e)];
  const std::span<const int> row = contact_face_row(element_type_of(el.itype).shape, face);
  const surface_obj& s = ctx.records.surfaces[at(surface)];
  // The row holds element-local nodes, el.nodes turns them into model positions, and the surface
  // turns those into contact nodes. nn must not exceed the face nodes the element really has: with
  // an 8-node hexahedron the fifth entry of face 1 is local node 10, beyond its node list.
  for (int k = 0; k < nn && at(k) < row.size() && k < max_contact_face_nodes; ++k)
    out[at(k)] = contact_node_of_position(s, el.nodes[at(row[at(k)])]);
  return out;
}

bool find_nlocalnodes_ngp_of_face(element_shape shape, element_interpolation interpolation, face_counts& counts) {
  using I = element_interpolation;
  switch (shape) {
    case element_shape::hexahedral:
      counts.face_shape = element_shape::rectangular;
      // The shape set just above is read back into the new value, so only the two counts change.
      // The 8-node face is the one case where they differ: it is integrated with 9 points.
      if (interpolation == I::linear) counts = {counts.face_shape, 4, 4};
      else if (interpolation == I::quadratic) counts = {counts.face_shape, 8, 9};
      else counts = {counts.face_shape, 9, 9};
      return true;
    case element_shape::tetrahedral:
      counts.face_shape = element_shape::triangular;
      if (interpolation == I::linear) counts = {counts.face_shape, 3, 3};
      else if (interpolation == I::quadratic) counts = {counts.face_shape, 6, 6};
      else return false;
      return true;
    case element_shape::rectangular:
    case element_shape::triangular:
      counts.face_shape = element_shape::beam;
      if (interpolation == I::linear) counts = {counts.face_shape, 2, 2};
      else if (interpolation == I::quadratic) counts = {counts.face_shape, 3, 3};
      else return false;
      return true;
    default:
      report_error("find_nlocalnodes_ngp_of_face got wrong string for el_shape, expected: \"beam\", \"rectangular\", "
                   "\"triangular\", tetrahedral or hexahedral");
  }
}

std::vector<int> get_index_face_node(const contact_context& ctx, int face, int element_index) {
  const element_type_ty& type = element_type_of(ctx.elements.no[at(element_index)].itype);
  const int n = contact_face_nodes(type.shape, type.interpolation);
  const std::span<const int> row = contact_face_row(type.shape, face);
  std::vector<int> indices;
  // An unsupported face gives an empty list instead of stopping. Past this test n never exceeds
  // the row width, which the unchecked indexing below relies on.
  if (n == 0 || row.empty()) return indices;
  indices.reserve(at(n));
  // Each node owns a block of ndof_node entries, so with 3 dofs per node face 1 of a linear
  // hexahedron gives 9, 6, 3, 0. These are the solid entries; contact_gather_contribution adds the
  // offset of the water displacements itself.
  for (int k = 0; k < n; ++k) indices.push_back(row[at(k)] * type.ndof_node);
  return indices;
}

int find_local_node_in_face(element_shape shape, element_interpolation interpolation, int face, int node) {
  if (shape == element_shape::beam) report_error("Element shape not defined: function find_local_node_in_face");
  std::span<const int> row = contact_face_row(shape, face);
  // Without the cut, a number from 4 to 9 would match a mid-edge entry of a linear tetrahedron.
  // The test for an empty row comes first because first(3) needs at least three entries.
  if (shape == element_shape::tetrahedral && interpolation == element_interpolation::linear && !row.empty())
    row = row.first(3);
  for (std::size_t k = 0; k < row.size(); ++k)
    if (row[k] == node) return static_cast<int>(k);
  return -1;
}

entry_range get_index_node_in_elem(const contact_context& ctx, int node, int element_index, contact_phase phase) {
  const element_base_ty& el = ctx.elements.no[at(element_index)];
  const element_type_ty& type = element_type_of(el.itype);
  // Example with ndim 3 and 7 dofs per node (three displacements, pw, three water displacements):
  // node 2 starts at 14, its solid range is 14 to 16 and its water range 18 to 20.
  const int b = node * type.ndof_node;
  const int m = type.ndim;
  if (phase == contact_phase::solid) return {b, b + m - 1};
  // The element's own layout: every node holds all of the type's dofs in its block, the
  // pressures of a mid-side node too, which has no equation of its own.
  const auto has = [&](dof_kind d) {
    for (dof_kind k : type.dofs)
      if (k == d) return true;
    return false;
  };
  // Number of pressures between the two displacement groups; pa counts only together with pw. This
  // offset has to agree with the shift contact_gather_contribution applies to the face indices.
  // Whether the type has water displacements is not tested here, so callers look for w1 first.
  const int s = !has(dof_kind::pw) ? 0 : !has(dof_kind::pa) ? 1 : 2;
  return {b + m + s, b + 2 * m + s - 1};
}

std::vector<int> check_if_node_in_element_face(const contact_context& ctx, std::span<const int> elements,
                                               int node_label, int surface) {
  const surface_obj& surf = ctx.records.surfaces[at(surface)];
  std::vector<int> kept, entries;
  // The elements store node positions, not labels, so the label is translated once before the
  // search.
  const int position = ctx.model.label_map.find(node_label);
  for (int e : elements) {
    const element_base_ty& el = ctx.elements.no[at(e)];
    const element_type_ty& type = element_type_of(el.itype);
    int local = -1;
    // The scan does not stop at a match: if an element lists the node twice, the last local number
    // is used.
    for (std::size_t k = 0; k < el.nodes.size(); ++k)
      if (el.nodes[k] == position) local = static_cast<int>(k);
    bool on_face = false;
    if (local >= 0) face_entries_of(surf, e, entries);
    // The test on local is needed here too: entries is reused between elements, and for an element
    // without the node it still holds what an earlier one left. The search ends at the first
    // surface face that holds the node.
    for (std::size_t k = 0; k < entries.size() && !on_face && local >= 0; ++k)
      on_face = find_local_node_in_face(type.shape, type.interpolation, surf.face_numbers[at(entries[k])], local) >= 0;
    if (on_face) kept.push_back(e);
  }
  if (kept.empty())
    report_error("Connected elements to node " + std::to_string(node_label) + " were not found in surface number " +
                 std::to_string(surface + 1) + " (" + surf.name + "). Submodule check_if_node_in_element_face.");
  return kept;
}

void get_tangential(std::span<double> tangent, std::span<const double> coords, int ndim, int nnodes, double xi) {
  const double x[1] = {xi};
  // Any node count other than 3 is treated as a linear edge.
  const element_interpolation interpolation =
      nnodes == 3 ? element_interpolation::quadratic : element_interpolation::linear;
  // The kernel describes a face by its element's shape, so a line is passed as the edge of a
  // rectangle: face dimension 1, evaluated at one point.
  const fem::face_kind edge{element_shape::rectangular, interpolation, ndim, 1, 1, nnodes};
  fem::get_tangential_vector_of_face(edge, coords, x, tangent);
}

void normal_frame(std::span<const double> n, std::span<double> frame) {
  // The global x axis made normal to n, the y axis where n lies near x: the frame turns with the
  // normal and jumps only where |n_x| passes 0.9, away from the faces of coordinate planes.
  constexpr double near_x = 0.9;
  // n must have unit length, since the projection below removes n[axis] * n without dividing. For
  // n = (0.6, 0, 0.8) the x axis is taken, e becomes (0.64, 0, -0.48) with length 0.8, and the
  // frame is (0.8, 0, -0.6) and (0, 1, 0).
  const std::size_t axis = std::abs(n[0]) <= near_x ? 0 : 1;
  double e[3] = {};
  e[axis] = 1.0;
  double length = 0.0;
  for (std::size_t k = 0; k < 3; ++k) {
    e[k] -= n[axis] * n[k];
    length += e[k] * e[k];
  }
  // Cannot vanish for a unit n: the squared length is 1 - n[axis]^2, at least 0.19 with the x axis
  // and at least 0.81 with the y axis, which is taken only where |n_x| exceeds 0.9.
  length = std::sqrt(length);
  for (std::size_t k = 0; k < 3; ++k) frame[k] = e[k] / length;
  for (std::size_t k = 0; k < 3; ++k) {
    // Cyclic indices write out the cross product n x t1, so n, t1, t2 form a right-handed set.
    const std::size_t a = (k + 1) % 3, b = (k + 2) % 3;
    frame[3 + k] = n[a] * frame[b] - n[b] * frame[a];
  }
}

void get_tangential_3d(std::span<double> tangents, std::span<const double> coords, int nnodes,
                       std::span<const double> xi, element_shape element_shape_) {
  // The kernel writes tangent[i*2 + a]: the face's base vectors g1, g2.
  double t[6] = {};
  fem::get_tangential_vector_of_face({element_shape_, element_interpolation::linear, 3, 2, 1, nnodes}, coords, xi, t);
  // The contact laws take the shear components in an orthonormal frame (the Coulomb limit is
  // the length of the shear vector), and a point keeps its shear stress from one increment to the
  // next as components in that frame, also when it slides onto another face. The base vectors of
  // a triangle, or of a skewed quadrilateral, are not perpendicular, and their directions differ
  // from face to face, which would turn the shear carried over. So the frame follows the face's
  // plane only: the frame of its normal g1 x g2 (normal_frame), whose t1 x t2 keeps that normal.
  const double n[3] = {t[2] * t[5] - t[4] * t[3], t[4] * t[1] - t[0] * t[5], t[0] * t[3] - t[2] * t[1]};
  const double ln = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  // Written as a negation so that a NaN length is caught along with zero. With no normal to build
  // a frame from, the kernel's base vectors are returned as they are, only reordered from
  // interleaved to t1 followed by t2; they are then neither unit nor perpendicular by
  // construction.
  if (!(ln > 0.0)) {
    for (int i = 0; i < 3; ++i) {
      tangents[at(i)] = t[i * 2];
      tangents[at(3 + i)] = t[i * 2 + 1];
    }
    return;
  }
  // Base vectors (2, 0, 0) and (1, 1, 0) give the unit normal (0, 0, 1) and hence the tangents (1,
  // 0, 0) and (0, 1, 0): the skew of the face drops out.
  const double unit[3] = {n[0] / ln, n[1] / ln, n[2] / ln};
  double frame[6];
  normal_frame(unit, frame);
  for (int i = 0; i < 6; ++i) tangents[at(i)] = frame[i];
}

void get_normal_vector_of_point(element_shape element_shape_, element_interpolation interpolation, int ndim,
                                int nnodes, std::span<const double> coords, std::span<const double> xi,
                                std::span<double> normal) {
  // Rectangles and triangles are the 2D elements, whose faces are lines; this choice also sets the
  // face dimension passed to the kernel. Shapes that are neither 2D nor 3D solids get a zero
  // normal and no error.
  const bool edge = element_shape_ == element_shape::rectangular || element_shape_ == element_shape::triangular;
  if (!edge && element_shape_ != element_shape::hexahedral && element_shape_ != element_shape::tetrahedral) {
    for (int i = 0; i < ndim; ++i) normal[at(i)] = 0.0;
    return;
  }
  // A linear edge interpolates between its end nodes only.
  const int n = edge && interpolation != element_interpolation::quadratic ? 2 : nnodes;
  fem::get_normal_vector_of_face({element_shape_, interpolation, ndim, edge ? 1 : 2, 1, n}, coords, xi, normal);
}

namespace {

// 1/g for the outermost abscissa g of each variant's rule.
double extrapolation_factor(segment_variant v) {
  switch (v) {
    case segment_variant::linear_quartic: return 1.7320508075688772;
    case segment_variant::quadratic_quartic: return 1.1035337019266331;
    case segment_variant::quadratic_septic: return 1.053620970803647;
    case segment_variant::quadratic_nonic: return 1.03288687057482;
  }
  // Reached only by a value outside the enumerators; a factor of 0 would give both end nodes the
  // mean of the two point values.
  return 0.0;
}

}  // namespace

void extrapolate_gauss_to_node_beam(segment_variant variant, double y1, double y2, std::span<double> node_values) {
  // Evaluates the straight line through (-g, y1) and (g, y2) at -1 and +1. With a = 2, y1 = 1 and
  // y2 = 3 the ends become 0 and 4 and a mid node 2. Each pair of weights adds up to 1, so equal
  // point values are reproduced unchanged.
  const double a = extrapolation_factor(variant);
  node_values[0] = 0.5 * (1.0 + a) * y1 + 0.5 * (1.0 - a) * y2;
  node_values[1] = 0.5 * (1.0 - a) * y1 + 0.5 * (1.0 + a) * y2;
  if (variant != segment_variant::linear_quartic) node_values[2] = 0.5 * (node_values[0] + node_values[1]);
}

void extrapolate_segment(std::span<double> node_values, segment_variant variant, std::span<const double> point_values,
                         double xi) {
  const double n1 = 0.5 * (1.0 - xi), n2 = 0.5 * (1.0 + xi);
  if (variant == segment_variant::linear_quartic) {
    // The weights of xi are applied straight to the first and fifth point values, without
    // extrapolating them to the ends.
    const double v = n1 * point_values[0] + n2 * point_values[4];
    for (double& x : node_values) x = v;
    return;
  }
  // The rule's two outermost points: points 1 and 2 of the quartic rule (its point order puts
  // them first), the first and the last of the 7-point and 9-point rules.
  const std::size_t last = variant == segment_variant::quadratic_quartic  ? 1
                           : variant == segment_variant::quadratic_septic ? 6
                                                                          : 8;
  extrapolate_gauss_to_node_beam(variant, point_values[0], point_values[last], node_values);
  // Overwrites the mean that the call above stored for the mid node, and needs the end values from
  // that call. With ends 0 and 4 and xi = 0.5 the mid node gets 0.25 * 0 + 0.75 * 4 = 3 instead of
  // 2.
  node_values[2] = n1 * node_values[0] + n2 * node_values[1];
}

}  // namespace radide
