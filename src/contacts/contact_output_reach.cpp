/*
 * Decides whether a contact node's results are shown, by projecting its displaced position onto
 * the faces around its closest partner node. The overload taking a found node looks up the surface
 * pair and hands over to the overload taking both surfaces, which settles the cases that need no
 * geometry and leaves the rest to the reach test. Wherever there is nothing to judge by, the
 * answer is true, so a node is hidden only after at least one face was tested and none held its
 * foot. No records are changed.
 */
#include "contacts/contact_output_reach.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "contacts/contact_faces.h"
#include "database/contact_records.h"
#include "database/database_completion.h"
#include "database/element_library.h"
#include "database/element_records.h"
#include "database/model_database.h"
#include "math/tensor_types.h"

namespace radide {

namespace {

std::size_t at(int i) { return static_cast<std::size_t>(i); }

// A foot this far outside a face (as a fraction of its size in local terms) still counts as on it:
// round-off and the small relative motion of matching nodes at the edge of a pressed body.
constexpr double edge_tolerance = 0.01;

vec3 current_position(const contact_reach_context& ctx, int node, std::span<const double> u) {
  const node_ty& n = ctx.model.nodes[at(node)];
  vec3 x = n.coords;
  // The displacement components are read from consecutive dofs starting at U1. A node without that
  // dof, or an entry beyond the end of `u`, keeps its reference coordinate.
  const int g = node_get_global_dof(n, "U1");
  if (g >= 0)
    for (int i = 0; i < ctx.model.ndim; ++i)
      if (at(g + i) < u.size()) x[at(i)] += u[at(g + i)];
  return x;
}

vec3 minus(const vec3& a, const vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double dot(const vec3& a, const vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Foot of x on the segment a-b within its reach.
bool on_segment(const vec3& x, const vec3& a, const vec3& b) {
  const vec3 t = minus(b, a);
  const double tt = dot(t, t);
  // Coincident end points give no direction, and the division below would be by zero.
  if (tt <= 0.0) return false;
  // Position of the foot along a-b, 0 at a and 1 at b; the distance from the line plays no part.
  // With a at 0 and b at 2, a point at 2.01 gives 1.005 and is accepted, one at 2.03 gives 1.015
  // and is not.
  const double s = dot(minus(x, a), t) / tt;
  return s >= -edge_tolerance && s <= 1.0 + edge_tolerance;
}

// Foot of x on the plane of triangle a, b, c within its reach (barycentric coordinates).
bool on_triangle(const vec3& x, const vec3& a, const vec3& b, const vec3& c) {
  const vec3 e1 = minus(b, a), e2 = minus(c, a), d = minus(x, a);
  const double a11 = dot(e1, e1), a12 = dot(e1, e2), a22 = dot(e2, e2);
  // Solves d = s*e1 + t*e2 in the least-squares sense, so the part of d normal to the plane drops
  // out. The determinant is the square of twice the triangle's area, zero when the corners are
  // collinear.
  const double det = a11 * a22 - a12 * a12;
  if (det <= 0.0) return false;
  const double r1 = dot(d, e1), r2 = dot(d, e2);
  const double s = (a22 * r1 - a12 * r2) / det;
  const double t = (a11 * r2 - a12 * r1) / det;
  return s >= -edge_tolerance && t >= -edge_tolerance && s + t <= 1.0 + edge_tolerance;
}

}  // namespace

bool contact_node_within_reach(const contact_reach_context& ctx, const surface_obj& first,
                               const contact_node_obj& node, int point, std::span<const double> u) {
  // The closest node on the first surface: a mesh node, or a ghost node standing for the centre
  // of its element's face.
  int closest = -1, ghost_element = -1;
  // The first node with the matching label decides. Only one of the two indices is set, and both
  // stay -1 when no label matches.
  for (std::size_t j = 0; j < first.nodes.size(); ++j) {
    if (contact_node_label(first, static_cast<int>(j)) != node.connected_node) continue;
    if (first.nodes[j].ghost != 0) ghost_element = first.nodes[j].ghost_element;
    else if (j < first.node_labels.size()) closest = first.node_labels[j];
    break;
  }
  if (closest < 0 && ghost_element < 0) return true;

  const vec3 x = current_position(ctx, point, u);
  bool judged = false;
  for (std::size_t k = 0; k < first.face_elements.size() && k < first.face_numbers.size(); ++k) {
    const int e = first.face_elements[k];
    if (e < 0 || at(e) >= ctx.elements.no.size()) continue;
    const element_base_ty& el = ctx.elements.no[at(e)];
    if (el.itype < 0 || at(el.itype) >= ctx.library.element_types.size()) continue;
    const element_type_ty& type = ctx.library.element_types[at(el.itype)];
    const std::span<const int> row = contact_face_row(type.shape, first.face_numbers[k]);
    face_counts counts;
    if (row.empty() || !find_nlocalnodes_ngp_of_face(type.shape, type.interpolation, counts)) continue;
    // Only the leading entries of the row are used as corners; any further face nodes serve just
    // to find the closest node.
    const int corners = counts.face_shape == element_shape::beam ? 2
                        : counts.face_shape == element_shape::triangular ? 3
                                                                         : 4;
    const int nodes = std::min(static_cast<int>(row.size()), counts.nnodes);
    if (nodes < corners) continue;
    // Element indices here are not negative, so an unset ghost element of -1 matches no face.
    bool holds = e == ghost_element;
    for (int i = 0; i < nodes && !holds; ++i)
      if (at(row[at(i)]) < el.nodes.size() && el.nodes[at(row[at(i)])] == closest) holds = true;
    if (!holds) continue;
    // Set before the geometric test, so that a miss on this face counts as evidence against the
    // node.
    judged = true;
    std::array<vec3, 4> c{};
    for (int i = 0; i < corners; ++i) c[at(i)] = current_position(ctx, el.nodes[at(row[at(i)])], u);
    // A four-cornered face is tested as two triangles sharing the diagonal c[0]-c[2], each in its
    // own plane, which also covers a warped face. One face that holds the foot is enough.
    if (corners == 2 ? on_segment(x, c[0], c[1])
        : corners == 3 ? on_triangle(x, c[0], c[1], c[2])
                       : on_triangle(x, c[0], c[1], c[2]) || on_triangle(x, c[0], c[2], c[3]))
      return true;
  }
  // No face of the first surface holds the closest node (a surface of nodes): nothing to judge by.
  return !judged;
}

}  // namespace radide

namespace radide {

bool contact_node_shows_stress(const contact_reach_context& ctx, const surface_pairing_obj& pairing,
                               const surface_obj& first, const surface_obj& second, const contact_node_obj& node,
                               int point,
                               std::span<const double> u) {
  const contact_discretisation_kind d = pairing.discretisation;
  if (d != contact_discretisation_kind::nts && d != contact_discretisation_kind::ntn) return true;
  if (&first == &second || second.nodes.empty()) return true;
  const contact_node_obj* begin = second.nodes.data();
  // Membership of the second surface is decided by address: `node` must be the element stored in
  // `second.nodes`, since a copy would fall outside the range and always be shown.
  if (&node < begin || &node >= begin + second.nodes.size()) return true;
  if (node.ghost != 0 || point < 0) return true;
  return contact_node_within_reach(ctx, first, node, point, u);
}

bool contact_node_shows_stress(const contact_reach_context& ctx, const contact_node_ref& found, int point,
                               std::span<const double> u) {
  if (found.surface == nullptr || found.node == nullptr || found.pairing == nullptr) return true;
  const std::vector<std::string>& names = found.pairing->surface_names;
  // Names are read two at a time, first surface then second: with A, B, C, D, a node on D is
  // judged against C. A surface listed only in first place matches nothing and falls through to
  // true.
  for (std::size_t k = 0; k + 1 < names.size(); k += 2) {
    if (names[k + 1] != found.surface->name) continue;
    const int a = contact_surface_index(names[k]);
    if (a < 0) return true;
    return contact_node_shows_stress(ctx, *found.pairing, ctx.records.surfaces[at(a)], *found.surface, *found.node,
                                     point, u);
  }
  return true;
}

}  // namespace radide
