// Projection of contact points onto the opposite surface, the segment check, the gathering of a
// segment side from the mesh and the per-iteration driver of segment-to-segment contact.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "contacts/contact_context.h"
#include "contacts/contact_face_geometry.h"
#include "contacts/contact_faces.h"
#include "contacts/contact_nodes.h"
#include "contacts/contact_segment_mortar.h"
#include "contacts/contact_segments.h"
#include "database/contact_records.h"
#include "database/element_library.h"
#include "database/element_records.h"
#include "database/model_database.h"
#include "fem/faces.h"
#include "fem/integration_rules.h"
#include "fem/shape_functions.h"
#include "report/report.h"
#include "soe/soe.h"

namespace radide {

namespace {

// A negative i wraps to a huge index instead of failing, which is why element_label tests e >= 0
// before it converts.
std::size_t at(int i) { return static_cast<std::size_t>(i); }
std::string text(int v) { return std::to_string(v); }

// Serves the error messages, so an element position out of range gives label 0 rather than a
// second failure while the first is being reported.
int element_label(const contact_context& ctx, int e) {
  return e >= 0 && at(e) < ctx.elements.no.size() ? ctx.elements.no[at(e)].label : 0;
}

// Turns a node label into its index in model.nodes. Contact records and segments name nodes by
// label, while element node lists hold these positions, so the two must not be mixed.
int mesh_position(const contact_context& ctx, int label) {
  const int p = ctx.model.label_map.find(label);
  if (p < 0) report_error("Node " + text(label) + " was not found.");
  return p;
}

// Element-local number of a mesh node, -1 when the element lacks it.
int local_of(const contact_context& ctx, int e, int position) {
  // The list holds mesh positions, so `position` must be a position and not a label. With nodes
  // {7, 12, 9}, position 9 gives local number 2.
  const std::vector<int>& nodes = ctx.elements.no[at(e)].nodes;
  const auto it = std::find(nodes.begin(), nodes.end(), position);
  return it == nodes.end() ? -1 : static_cast<int>(it - nodes.begin());
}

// A negative e, meaning no element was found, counts as not on the surface and never reaches the
// face lookup.
bool on_surface(const contact_context& ctx, int e, int surface) {
  return e >= 0 && first_face_entry(ctx.records.surfaces[at(surface)], e) >= 0;
}

double dot(const double* a, const double* b, int n) {
  double s = 0.0;
  for (int i = 0; i < n; ++i) s += a[i] * b[i];
  return s;
}

// Coordinate on element `to` of a point at coordinate xi of element `from`, the two faces of
// `surface` meeting at the node (mesh position `position`) where the point's face runs into
// `to`: the point lies beyond the node's end of `to`'s face by its length from the node along
// `from`'s face. A node that is not an end node of both faces leaves xi as it is.
double coordinate_across_node(const contact_context& ctx, double xi, int from, int to, int surface, int position) {
  // Both buffers are refilled on each call; thread_local only spares the allocations and keeps
  // threads apart.
  thread_local contact_face_kinematics a, b;
  get_element_variables(ctx, a, local_of(ctx, from, position), surface, from, position, 0, contact_phase::solid);
  get_element_variables(ctx, b, local_of(ctx, to, position), surface, to, position, 0, contact_phase::solid);
  const int ndim = ctx.model.ndim;
  // Straight distance between the first two face nodes, which are the end nodes; a middle node, if
  // there is one, comes third and is ignored.
  const auto chord = [ndim](const contact_face_kinematics& k) {
    double c = 0.0;
    for (int i = 0; i < ndim; ++i) c += std::pow(k.face.coords[at(i)] - k.face.coords[at(ndim + i)], 2);
    return std::sqrt(c);
  };
  const int pa = a.face.point_position, pb = b.face.point_position;
  // Positions 0 and 1 are the end nodes. The chord test also guards the division below against a
  // face of zero length.
  if (pa < 0 || pa > 1 || pb < 0 || pb > 1 || chord(b) <= 0.0) return xi;
  const double end_a = pa == 0 ? -1.0 : 1.0, end_b = pb == 0 ? -1.0 : 1.0;
  // The coordinate distance from the node is scaled by the ratio of the chords; the factors of one
  // half from the range -1 to 1 cancel. With xi = 0.5, the node at end +1 of `from` and end -1 of
  // `to`, and chords 2 and 4, the result is -(1 + 0.5 * 2 / 4) = -1.25, outside `to` by a quarter
  // of a half-length.
  return end_b * (1.0 + std::abs(xi - end_a) * chord(a) / chord(b));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Projection of one point

void sts_projection_slave(const contact_context& ctx, double& xi, int& clamped, int& switched, double& residual,
                          std::span<const double> point_coords, std::span<const double> point_disp, int ref_element,
                          int& own_element, int own_node, int ref_surface, int own_surface, int ref_local_node,
                          int& own_local_node, int own_label, int ref_label, int pairing, int step, int side,
                          int no_store) {
  (void)pairing, (void)step;
  // A coordinate that reaches this value counts as having arrived at the face end: the search then
  // crosses to a neighbour or is held here, just inside the face.
  constexpr double band = 0.99999;
  const int ndim = ctx.model.ndim;
  surface_obj& own = ctx.records.surfaces[at(own_surface)];
  contact_node_obj& record = own.nodes[at(own_node)];
  // Checked first because the face data gathered below are looked up for this element on this
  // surface.
  if (!on_surface(ctx, own_element, own_surface))
    report_error("Element " + text(element_label(ctx, own_element)) + " was not found in surface " + own.name +
                 ". Submodule contact_discretisation_SBM.");
  const auto nan_stop = [&] {
    report_error("STS Newton has NaN in element " + text(element_label(ctx, own_element)) +
                 ". Check Submodule STS_projection_slave.");
  };
  const int own_position = mesh_position(ctx, own_label);
  // k describes the face being searched. switch_element overwrites it, so position_at and the
  // chord at the end follow the new element without further steps.
  thread_local contact_face_kinematics k, kr;
  get_element_variables(ctx, k, own_local_node, own_surface, own_element, own_position, 0, contact_phase::solid);
  // Place of the own node in its face: 0 first end, 1 second end, 2 middle. It decides across
  // which end the search may leave the element.
  int p = k.face.point_position;
  double t[3] = {k.tangent[0], k.tangent[1], k.tangent[2]};
  // The search ends when the vector from the face point to the given point has no component along
  // d. For side 1, d is the own face's tangent and is renewed as xi moves, which gives the foot of
  // the perpendicular on the own face. For side 2, d is the reference face's tangent and stays
  // fixed, so the point travels along the normal of the reference face until it meets the own
  // face.
  double d[3] = {t[0], t[1], t[2]};
  // The search starts at the own node. With any other position value the caller's xi is kept as
  // the start.
  xi = p == 0 ? -1.0 : p == 1 ? 1.0 : p == 2 ? 0.0 : xi;
  double xp[3] = {}, xs[3] = {};
  for (int i = 0; i < ndim; ++i) xp[i] = point_coords[at(i)] + point_disp[at(i)];
  // Sets xs to the point of the current own face at coordinate x. It reads k when called, so it
  // must run again after a change of xi or of element.
  const auto position_at = [&](double x) {
    const int n = static_cast<int>(k.face.coords.size()) / ndim;
    // A linear element whose face data carry three nodes is still interpolated between its two end
    // nodes, which come first in the list.
    const int m = n == 3 && element_type_of(ctx.elements.no[at(own_element)].itype).interpolation ==
                                element_interpolation::linear
                      ? 2
                      : n;
    double N[3] = {};
    fem::shape_function(std::span<double>(N, at(m)), m, std::span<const double>(&x, 1), element_shape::beam);
    for (int i = 0; i < ndim; ++i) {
      xs[i] = 0.0;
      for (int c = 0; c < m; ++c) xs[i] += N[c] * k.face.coords[at(c * ndim + i)];
    }
  };
  position_at(xi);
  // Replaces the own tangent set above by the one of the reference face, and must do so before the
  // first residual is formed.
  if (side == 2) {
    get_element_variables(ctx, kr, ref_local_node, ref_surface, ref_element, mesh_position(ctx, ref_label), 0,
                          contact_phase::solid);
    for (int i = 0; i < 3; ++i) d[i] = kr.tangent[i];
  }
  const auto residual_now = [&] {
    double r[3] = {};
    for (int i = 0; i < ndim; ++i) r[i] = xp[i] - xs[i];
    return dot(r, d, ndim);
  };
  double g = residual_now();
  residual = g;
  // A NaN makes the loop condition false, so without this test the loop would be skipped and the
  // bad value taken as converged.
  if (std::isnan(g)) nan_stop();
  clamped = 0, switched = 0;
  // With no_store set to 1, as in check_segment, the stored coordinate, element and failure flag
  // of the node are left alone.
  if (no_store == 0) record.projection_failed = 0;
  int iterations = 0;
  bool converged = true;
  // Moves the search into the neighbouring element across the own node; false when there is none.
  const auto switch_element = [&] {
    // Collects the elements that share the own node and have a face on the own surface. Fewer than
    // two means the surface ends at this node, and the caller then clamps.
    std::vector<int> L;
    for (int e : ctx.model.nodes[at(own_position)].elements)
      if (on_surface(ctx, e, own_surface)) L.push_back(e);
    if (L.size() < 2) return false;
    const std::vector<int> F = check_if_node_in_element_face(ctx, L, own_label, own_surface);
    if (F.size() < 2) return false;
    // Takes the candidate that is not the current element. own_element and own_local_node are
    // reference parameters, so the caller sees the switch too.
    own_element = F[0] == own_element ? F[1] : F[0];
    own_local_node = local_of(ctx, own_element, own_position);
    get_second_element_variables(ctx, k, own_position, own_surface, 0, own_element, contact_phase::solid);
    // The own node may sit at the other end of its new face, so p is renewed; the clamps after the
    // loop depend on it.
    p = k.face.point_position;
    xi = k.xi[0];
    for (int i = 0; i < 3; ++i) xs[i] = k.x[i], t[i] = k.tangent[i];
    // For side 1 the direction follows the tangent of the new face, while for side 2 it stays that
    // of the reference face.
    if (side == 1)
      for (int i = 0; i < 3; ++i) d[i] = t[i];
    g = residual_now();
    residual = g;
    // One Newton step is taken at once on the new face, because the loop goes straight on to
    // evaluate the position at xi.
    xi += g / dot(d, t, ndim);
    // Turns off the end tests in the loop, so a projection crosses at most one node and cannot
    // bounce between two elements.
    switched = 1;
    return true;
  };
  // The tolerance applies to the residual itself, which is a distance multiplied by the length of
  // d, not to the change of xi.
  while (std::abs(g) > 1e-11) {
    ++iterations;
    // Newton step: the derivative of the residual with respect to xi is -(d . t), so the
    // correction is added. On a straight face from x = 0 to x = 2 with t = d = (1, 0), a point at
    // x = 1.5 and xi = -1 give g = 1.5 and xi = 0.5, and the next residual is zero.
    xi += g / dot(d, t, ndim);
    if (switched == 0) {
      if (xi >= band) {
        // Neighbours are searched across the own node only, so crossing the end at +1 needs the
        // own node to be there (p = 1). With p = 0 and a step to xi = 1.3, xi becomes 0.99999 and
        // clamped is set.
        if (p != 1 || !switch_element()) xi = band, clamped = 1;
      } else if (xi <= -band) {
        // The same rule for the first end, where the own node must have p = 0.
        if (p != 0 || !switch_element()) xi = -band, clamped = 1;
      }
    }
    position_at(xi);
    double tn[3] = {};
    // On a curved face the tangent changes with xi, so it is renewed at the new position before
    // the next step divides by it.
    get_updated_dx_dxi(ctx, std::span<double>(tn, at(ndim)), own_local_node, 0, own_surface, own_element, own_position,
                       xi, contact_phase::solid);
    for (int i = 0; i < 3; ++i) t[i] = tn[i];
    if (side == 1)
      for (int i = 0; i < 3; ++i) d[i] = t[i];
    g = residual_now();
    residual = g;
    // Ends a search that does not settle after 151 steps; xi and residual keep their last values
    // and the node is marked as failed if results are stored.
    if (iterations == 151) {
      converged = false;
      break;
    }
    if (std::isnan(g)) nan_stop();
    // A clamped point can move no further, so iterating on would be pointless. The residual at the
    // clamped position has already been passed out, and check_segment judges from it how far the
    // point misses the face.
    if (clamped == 1) {
      converged = false;
      break;
    }
  }
  if (!converged && no_store == 0) record.projection_failed = 1;
  // Needed after a switch, when the loop no longer tests the ends: a solution past the far end of
  // the new element is held there. With p = 1, xi = -1.2 becomes -0.99999. A coordinate beyond the
  // own node's end is not touched.
  if (p == 1 && xi < -band) xi = -band, clamped = 1;
  if (p == 0 && xi > band) xi = band, clamped = 1;
  if (no_store == 0) {
    // The coordinate and the element belong together: xi only has a meaning on the face of the
    // element stored next to it, which after a switch is the neighbour.
    std::fill(record.xi.begin(), record.xi.end(), xi);
    record.master_element = own_element;
  }
  // End-to-end length of the face on which the search finished, since k was refilled if the
  // element changed.
  double chord = 0.0;
  for (int i = 0; i < ndim; ++i) {
    const double c = k.face.coords[at(i)] - k.face.coords[at(ndim + i)];
    chord += c * c;
  }
  // Written whatever no_store says, so after a trial projection the record holds the length of the
  // face just searched; check_segment uses it for its limit.
  record.length = record.jacobian = std::sqrt(chord);
  // Gap vector from the face point to the projected point, written only as far as the record has
  // room.
  for (int i = 0; i < ndim && at(i) < record.gap.size(); ++i) record.gap[at(i)] = xp[i] - xs[i];
}

// ---------------------------------------------------------------------------------------------
// Segment check

void check_segment(const contact_context& ctx, int& reject, int surface_a, int surface_b, int pairing, int step,
                   int iseg) {
  // Places the ends of side a on side b and decides whether the segment is kept. It needs the
  // labels and contact nodes set by extract_segment_information and must run before
  // get_segment_variables, which reads the coordinates and projection_result left here.
  segment_base_obj& s = ctx.work.segment.seg[at(iseg)];
  const int ndim = ctx.model.ndim;
  contact_node_obj& B = ctx.records.surfaces[at(surface_b)].nodes[at(s.ref_node_b)];
  const int A1 = s.node_labels_a[at(s.ref_node_a)];
  const int A2 = s.node_labels_a[at(s.other_node_a)];
  int projections = 0, switched = 0, clamped = 0;
  int landed = B.master_element;  // the element of side b the last projection ended on
  double xi = 0.0, residual = 0.0;
  // Projects side a's node (label A, contact node a) onto side b along its own face.
  const auto project = [&](int A, int a) {
    // The element stored for A by its own projection supplies the face whose tangent gives the
    // projection direction.
    const contact_node_obj& rec = ctx.records.surfaces[at(surface_a)].nodes[at(a)];
    if (!on_surface(ctx, rec.master_element, surface_a))
      report_error("Element " + text(element_label(ctx, rec.master_element)) + " was not found in surface " +
                   ctx.records.surfaces[at(surface_a)].name + ". Submodule check_segment.");
    const int pa = mesh_position(ctx, A);
    const node_ty& node = ctx.model.nodes[at(pa)];
    double coords[3] = {}, disp[3] = {};
    for (int i = 0; i < ndim; ++i) {
      coords[i] = node.coords[at(i)];
      // A degree of freedom outside the solution vector counts as zero displacement, so the point
      // stays at its mesh coordinates.
      const std::size_t dof = at(node.first_dof + i);
      disp[i] = dof < ctx.system.u.size() ? ctx.system.u[dof] : 0.0;
    }
    // A copy, because the projection changes it on a switch. B.master_element must stay as it is:
    // the second projection starts from it again and the frames below compare against it.
    int own_element = B.master_element;
    const int pb = mesh_position(ctx, s.ref_label_b);
    int own_local = local_of(ctx, own_element, pb);
    // Side 2 keeps A's face tangent as the direction, and no_store = 1 makes this a trial that
    // leaves B's stored coordinate and element alone.
    sts_projection_slave(ctx, xi, clamped, switched, residual, std::span<const double>(coords, at(ndim)),
                         std::span<const double>(disp, at(ndim)), rec.master_element, own_element, s.ref_node_b,
                         surface_a, surface_b, local_of(ctx, rec.master_element,
                                                        pa), own_local, s.ref_label_b, A, pairing,
                         step, 2, 1);
    landed = own_element;
    ++projections;
  };
  // The element of side b each coordinate belongs to: B's own element for those taken from the
  // contact nodes' projections, the element a projection here ended on for its result.
  int frame_ref = B.master_element, frame_end = B.master_element;
  bool done = false;
  // When A1 is the node B is connected to, the driver has already projected exactly this node for
  // B, so no new projection is made and the coordinate at hand is kept.
  if (B.connected_node != A1) {
    project(A1, s.ref_node_a);
    std::fill(s.xi_ref_b.begin(), s.xi_ref_b.end(), xi);
    frame_ref = landed;
    // For these kinds the projection of A1 also fixes the second point on side b, so both
    // coordinates are equal here and come from the same element.
    if (s.seg_type >= 2 && s.seg_type <= 5) {
      std::fill(s.xi_end_b.begin(), s.xi_end_b.end(), xi);
      frame_end = landed;
      done = true;
    }
  }
  // Kind 1 covers a whole face of side a, so its other end needs a place on side b as well, again
  // unless B is already connected to that node.
  if (!done && s.seg_type == 1 && B.connected_node != A2) {
    project(A2, s.other_node_a);
    std::fill(s.xi_end_b.begin(), s.xi_end_b.end(), xi);
    frame_end = landed;
  }
  // The segment lies on the element of the last projection (the neighbour across B when it
  // switched). A whole slave face whose ends were placed on different elements (one end B's own
  // partner, the other projected across B) takes both ends on that element: a coordinate read on
  // the other one would map the slave face onto the wrong stretch of the master face.
  if (s.seg_type == 1 && !s.xi_ref_b.empty() && !s.xi_end_b.empty()) {
    const int B_position = mesh_position(ctx, s.ref_label_b);
    if (frame_ref != landed)
      std::fill(s.xi_ref_b.begin(), s.xi_ref_b.end(),
                coordinate_across_node(ctx, s.xi_ref_b[0], frame_ref, landed, surface_b, B_position));
    // If no projection was made, or both coordinates already belong to the landing element,
    // neither conversion takes place.
    if (frame_end != landed)
      std::fill(s.xi_end_b.begin(), s.xi_end_b.end(),
                coordinate_across_node(ctx, s.xi_end_b[0], frame_end, landed, surface_b, B_position));
  }
  // Tells get_segment_variables that the segment lies on the neighbour across B; the element
  // stored on B still names the old one.
  s.projection_result = projections > 0 ? switched : 0;
  // A clamped projection is tolerated while the point misses the face only slightly. With B.length
  // = 2 the limit is 0.1: a residual of 0.08 keeps the segment and 0.12 drops it. Residual and
  // clamped are those of the last projection.
  reject = projections > 0 && clamped == 1 && std::abs(residual) > 0.05 * B.length ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Gathering of one side of a segment from the mesh

void get_segment_variables(const contact_context& ctx, int iseg, const segment_row& row, int is_slave, int step) {
  segment_base_obj& s = ctx.work.segment.seg[at(iseg)];
  // is_slave selects side a of the segment, not the slave surface: with side_flag 2, side a lies
  // on the master surface.
  const bool slave = is_slave != 0;
  const int ndim = ctx.model.ndim;
  const int surface = slave ? s.surface_a : s.surface_b;
  const surface_obj& surf = ctx.records.surfaces[at(surface)];
  const int c = row[seg_col_kind];
  const int own_label = slave ? s.ref_label_a : s.ref_label_b;
  const int own_position = ctx.model.label_map.find(own_label);
  if (own_position < 0) report_error("Node " + text(own_label) + " of segment " + text(iseg + 1) + " was not found.");
  // A reference into the segment, so the element chosen below is stored at once.
  int& el = slave ? s.element_a : s.element_b;

  // The element of the face.
  if (slave) {
    // The table counts faces from 1, the surface's face list from 0; a row value of 1 is entry 0.
    const int face_position = row[seg_col_face] - 1;
    if (face_position < 0 || at(face_position) >= surf.face_elements.size())
      report_error("Face was not found in current surface element, subroutine get_segment_variables");
    el = surf.face_elements[at(face_position)];
  } else {
    // Starts from the element on which the stored projection of B ended.
    el = ctx.records.surfaces[at(surface)].nodes[at(s.ref_node_b)].master_element;
    const node_ty& node = ctx.model.nodes[at(own_position)];
    // If check_segment crossed B, or for kind 6, the segment belongs to the other element at this
    // node. A node with a single element has no neighbour to change to.
    if ((s.projection_result == 1 || c == 6) && node.elements.size() > 1) {
      std::vector<int> C;
      for (int e : node.elements)
        if (first_face_entry(surf, e) >= 0) C.push_back(e);
      // With just one element of the node on this surface there is no choice to make.
      if (C.size() == 1) {
        el = C[0];
      } else if (C.size() > 1) {
        const std::vector<int> F = check_if_node_in_element_face(ctx, C, own_label, surface);
        // Prefers the element that differs from the one stored on B, and otherwise takes the first
        // in the list.
        el = F.size() > 1 && F[0] == el ? F[1] : F[0];
      }
    }
  }
  // Its face on the surface: the slave face of the table row; on the master side the first face
  // of the element on the surface that holds the node (an element may have two faces on it).
  int entry = slave ? row[seg_col_face] - 1 : -1;
  const element_type_ty& el_type = element_type_of(ctx.elements.no[at(el)].itype);
  const int own_local = local_of(ctx, el, own_position);
  if (entry < 0 && el >= 0) {
    thread_local std::vector<int> entries;
    face_entries_of(surf, el, entries);
    for (const int p : entries)
      if (find_local_node_in_face(el_type.shape, el_type.interpolation, surf.face_numbers[at(p)], own_local) >= 0) {
        entry = p;
        break;
      }
  }
  // Confirms that element and face entry belong together before the face number is used, since the
  // two were found in separate steps.
  if (el < 0 || entry < 0 || surf.face_elements[at(entry)] != el)
    report_error("Face was not found in current surface element, subroutine get_segment_variables");
  const int face = surf.face_numbers[at(entry)];
  (slave ? s.face_a : s.face_b) = face;
  // The face node count.
  const element_base_ty& element_rec = ctx.elements.no[at(el)];
  const element_type_ty& type = element_type_of(element_rec.itype);
  // The face is handled as a line with two or three nodes; this count sets how much is copied and
  // which shape functions are used.
  const int nn = type.interpolation == element_interpolation::linear      ? 2
                 : type.interpolation == element_interpolation::quadratic ? 3
                                                                          : 0;
  // Face node positions, displacements and increments; q the node's place in the face.
  thread_local contact_face_data fd;
  get_coords_beam(ctx, fd, local_of(ctx, el, own_position), surface, el, own_position, face, contact_phase::solid,
                  gather_disp | gather_inc);
  std::array<double, 9> F{}, U{}, dU{};
  // Limits the copy to what was gathered and to the face's nodes; the rest of the arrays stays
  // zero.
  const std::size_t cells = std::min(fd.coords.size(), at(ndim * nn));
  std::copy_n(fd.coords.begin(), cells, F.begin());
  std::copy_n(fd.disp.begin(), std::min(cells, fd.disp.size()), U.begin());
  std::copy_n(fd.disp_inc.begin(), std::min(cells, fd.disp_inc.size()), dU.begin());
  const int q = fd.point_position;  // 0 first end node, 1 second, 2 middle
  // Orientation: the normal is turned for a face whose defining node is its second.
  int reversed = q == 1 ? 1 : 0;
  // Except for kinds 1 and 6, side b uses the opposite rule to side a: with kind 2 and the node at
  // the first end, reversed is 1.
  if (!slave && c != 1 && c != 6) reversed = q != 1 ? 1 : 0;
  (slave ? s.ref_is_second_a : s.ref_is_second_b) = reversed;
  // The defining node's coordinate.
  std::vector<double>& xi_ref = slave ? s.xi_ref_a : s.xi_ref_b;
  std::vector<double>& xi_end = slave ? s.xi_end_a : s.xi_end_b;
  std::vector<double>& xi_node = slave ? s.xi_start_a : s.xi_start_b;
  // Coordinate of the defining node on its own face: -1 or +1 at the ends, 0 in the middle.
  const double node_xi = q == 0 ? -1.0 : q == 1 ? 1.0 : 0.0;
  std::fill(xi_node.begin(), xi_node.end(), node_xi);
  // For these kinds, a side b face whose defining node is its second has the segment run to the
  // opposite end, so the second coordinate is set before the end point is interpolated.
  if (!slave && q == 1 && (c == 2 || c == 6)) std::fill(xi_end.begin(), xi_end.end(), -1.0);
  // Interpolates a nodal table at xi. Coordinates, displacements and increments go through the
  // same shape functions, so the three stay consistent at a point inside the face.
  const auto interpolate = [&](std::span<double> out, const std::array<double, 9>& T, double xi) {
    double N[3] = {0.0, 0.0, 0.0};
    fem::shape_function(std::span<double>(N, at(nn)), nn, std::span<const double>(&xi, 1), element_shape::beam);
    for (int i = 0; i < ndim; ++i) {
      out[at(i)] = 0.0;
      for (int k = 0; k < nn; ++k) out[at(i)] += N[k] * T[at(k * ndim + i)];
    }
  };
  // The second point.
  std::array<double, 3> x_end{}, d_end{}, dinc_end{}, x_start{}, d_start{}, dinc_start{}, x_mid{}, d_mid{},
      dinc_mid{};
  interpolate(x_end, F, xi_end[0]);
  interpolate(d_end, U, xi_end[0]);
  interpolate(dinc_end, dU, xi_end[0]);
  (slave ? s.end_position_a : s.end_position_b).assign(x_end.begin(), x_end.begin() + ndim);
  (slave ? s.ndof_a : s.ndof_b) = type.ndof;
  // The first point.
  const int start_inside = (slave && c == 6) || (!slave && c == 1) ? 1 : 0;
  // The first point may lie inside the face only for kind 6 on side a and kind 1 on side b. A
  // coordinate of 0.3 is then interpolated, while 0.995 is taken as the defining node itself.
  if (start_inside != 0 && std::abs(xi_ref[0]) < 0.99) {
    xi_node = xi_ref;
    interpolate(x_start, F, xi_ref[0]);
    interpolate(d_start, U, xi_ref[0]);
    interpolate(dinc_start, dU, xi_ref[0]);
  } else {
    // Whichever branch runs, xi_ref and the start coordinate end up equal, so later steps may read
    // either.
    xi_ref = xi_node;
    const node_ty& node = ctx.model.nodes[at(own_position)];
    // The point is a real node here, so its values come straight from the mesh and the solution
    // vectors without interpolation.
    for (int i = 0; i < ndim; ++i) {
      const std::size_t dof = at(node.first_dof + i);
      d_start[at(i)] = dof < ctx.system.u.size() ? ctx.system.u[dof] : 0.0;
      dinc_start[at(i)] = dof < ctx.system.du.size() ? ctx.system.du[dof] : 0.0;
      x_start[at(i)] = node.coords[at(i)] + d_start[at(i)];
    }
  }
  (slave ? s.ref_position_a : s.ref_position_b).assign(x_start.begin(), x_start.begin() + ndim);
  // The middle point and the middle node.
  double xi_mid = 0.0;
  int mid_position = -1;
  int& third_label = slave ? s.third_label_a : s.third_label_b;
  // Label 0 means the segment has no middle node, which is what linear faces keep.
  third_label = 0;
  if (nn == 3) {
    // Halfway between the first and second points of the segment, not the middle of the face. With
    // the first point at -1 and the second at 0.5, xi_mid is -0.25.
    if (start_inside != 0) xi_mid = 0.5 * (xi_ref[0] + xi_end[0]);
    else xi_mid = q == 0 ? 0.5 * (xi_end[0] - 1.0) : q == 1 ? 0.5 * (xi_end[0] + 1.0) : 0.0;
    // These two cases take the middle of the face itself, whatever the ends of the segment are. It
    // must come before the interpolation below.
    if ((slave && c == 1) || (!slave && c == 6)) xi_mid = 0.0;
    interpolate(x_mid, F, xi_mid);
    interpolate(d_mid, U, xi_mid);
    interpolate(dinc_mid, dU, xi_mid);
    std::vector<double>& eta_mid = slave ? s.xi_third_a : s.xi_third_b;
    double eta = 0.0;
    // Both sides share this one field, so a quadratic side sets it afresh and hands it to
    // assign_segment_beam within the same call.
    s.third_side = 0;
    get_local_coord_third_node(xi_node[0], xi_end[0], start_inside, reversed, is_slave, c, eta, s.third_side);
    std::fill(eta_mid.begin(), eta_mid.end(), eta);
    // The lookup of the middle node below is written for faces that are lines in two dimensions.
    if (ndim != 2) report_error("get_segment_coords: 3D Face node selection missing " + text(element_rec.label));
    const fem::face_table table = fem::element_face_nodes(type.shape, 3);
    third_label = ctx.model.nodes[at(element_rec.nodes[at(table.node(face, 2))])].label;
    mid_position = segment_node_position(ctx, slave ? s.node_labels_a : s.node_labels_b, third_label, iseg, surface);
    // Drops the middle node when it lies outside the segment; the margin of 0.001 keeps one that
    // sits on the border despite rounding.
    if (eta > 1.001 || eta < -1.001) third_label = 0;
  }
  // The point tables.
  const int with_statev = !surf.nodes.empty() && !surf.nodes[0].statev_conv.empty() ? 1 : 0;
  // The spans in p point into the local arrays above, so p is usable only until this function
  // returns.
  segment_beam_points p;
  p.xi_start = xi_ref[0];
  p.xi_end = xi_end[0];
  p.xi_mid = xi_mid;
  const auto n = at(ndim);
  p.x_start = std::span<const double>(x_start.data(), n), p.x_mid = std::span<const double>(x_mid.data(), n);
  p.x_end = std::span<const double>(x_end.data(), n);
  p.d_start = std::span<const double>(d_start.data(), n), p.d_mid = std::span<const double>(d_mid.data(), n);
  p.d_end = std::span<const double>(d_end.data(), n);
  p.dinc_start = std::span<const double>(dinc_start.data(), n);
  p.dinc_mid = std::span<const double>(dinc_mid.data(), n);
  p.dinc_end = std::span<const double>(dinc_end.data(), n);
  (slave ? s.face_coords_a : s.face_coords_b).assign(F.begin(), F.begin() + at(ndim * nn));
  // The order is fixed as side a then side b, whichever side is being gathered.
  const std::array<int, 4> end_nodes{s.ref_node_a, s.other_node_a, s.ref_node_b, s.other_node_b};
  // Undoes the exchange of sides: with side_flag 2 the slave surface is the one on side b.
  const int slave_surface = s.side_flag == 2 ? s.surface_b : s.surface_a;
  const int master_surface = s.side_flag == 2 ? s.surface_a : s.surface_b;
  if (slave)
    assign_segment_beam(ctx, s.coords_a, s.disp_a, s.disp_inc_a, s.gap_a, s.stress_a, s.statev_nodes_a, 1, with_statev,
                        p, end_nodes, nn, row, slave_surface, master_surface, mid_position, s.third_side);
  else
    assign_segment_beam(ctx, s.coords_b, s.disp_b, s.disp_inc_b, s.gap_b, s.stress_b, s.statev_nodes_b, 0, with_statev,
                        p, end_nodes, nn, row, slave_surface, master_surface, mid_position, s.third_side);
  (void)step;
}


// ---------------------------------------------------------------------------------------------
// Integration of the segments of a pair

void sts_integration(const contact_context& ctx, int istep, int iinc, int iter, std::span<const segment_row> segments,
                     std::span<const int> slave_nodes, std::span<const int> master_nodes, int islave, int imaster,
                     int ipair, int contact_iteration) {
  (void)contact_iteration;
  // Works in two passes: the first builds the segments, drops rejected ones and places the
  // integration points; the second sizes the arrays that integrate_segments fills. The segment
  // list in ctx.work is scratch for this call and is empty again at the end.
  const int ndim = ctx.model.ndim;
  const int ngp = segment_ngp;
  const int perturbation = ctx.records.pairings[at(ipair)].perturbation;

  // The notice on numerical tangents, once per step, and the check of the slave surface for
  // ghost nodes in every pairing that differentiates numerically.
  if (perturbation != 0) {
    if (ctx.records.warned_perturbation == 0) {
      ctx.records.warned_perturbation = 1;
      report_warning(
          "A numerical differentiation scheme (perturbation) is used to evaluate the contact stiffness. Note that "
          "this is only recommended for shear dominated problems.");
    }
    // Extra contact points (REFINE, or the mid-face points of 20-node faces) have no degrees of
    // freedom to perturb. The stop names what the deck asked for.
    const surface_pairing_obj& pairing = ctx.records.pairings[at(ipair)];
    const std::string pair = pairing.surface_names.size() >= 2
                                 ? " of the contact pair " + pairing.surface_names[0] + ", " + pairing.surface_names[1]
                                 : "";
    for (const contact_node_obj& n : ctx.records.surfaces[at(islave)].nodes)
      if (n.ghost != 0)
        report_error(pairing.refine != 0
                         ? "The options PERTURBATION and REFINE" + pair +
                               " cannot be combined: the numerical tangent (perturbation) has no degrees of freedom at "
                               "the contact points that REFINE adds. Leave out one of them."
                         : "A numerical differentiation scheme (perturbation)" + pair +
                               " should not be used for quadratically interpolated 3D elements (serendipity "
                               "elements): their faces carry contact points without degrees of freedom.");
  }

  for (int s : {islave, imaster})
    for (contact_node_obj& n : ctx.records.surfaces[at(s)].nodes) {
      // Must be cleared even when there are no segments, so it stands before the early return: the
      // driver later reads segment_written to find nodes that no segment reached.
      n.segment_flag = 0, n.segment_written = 0;
      n.stress_output.assign(at(ndim + 1), 0.0);
    }
  // Entry 0 holds the pairing's index, so values that other pairings left on the same slave
  // surface survive.
  std::erase_if(ctx.records.surfaces[at(islave)].point_shear,
                [ipair](const std::array<double, 5>& x) { return x[0] == static_cast<double>(ipair); });
  for (int s : {islave, imaster})
    for (contact_node_obj& n : ctx.records.surfaces[at(s)].nodes) {
      std::fill(n.segment_nodes.begin(), n.segment_nodes.end(), 0);
      n.segment_points.fill(0.0);
    }

  // Cleared before the early return, so no segments of an earlier pair remain in the work list.
  ctx.work.segment.seg.clear();
  // A zero anywhere in the first row marks the table as holding no segments.
  if (segments.empty() || std::any_of(segments[0].begin(), segments[0].end(), [](int v) { return v == 0; })) return;
  const int nseg = static_cast<int>(segments.size());
  // Sized once before the loop, so segment i always matches table row i and the helpers can
  // address it by that number.
  ctx.work.segment.seg.resize(at(nseg));


  for (int i = 0; i < nseg; ++i) {
    segment_base_obj& s = ctx.work.segment.seg[at(i)];
    const segment_row& row = segments[at(i)];
    s.seg_type = row[seg_col_kind];
    s.side_flag = row[seg_col_side];
    s.eta_gp.assign(at(ngp), 0.0);
    s.xi_gp_a.assign(at(ngp), 0.0);
    s.xi_gp_b.assign(at(ngp), 0.0);
    s.weight_gp.assign(at(ngp), 0.0);
    // check_segment and get_segment_variables fill these in place, which writes nothing into an
    // empty vector, so they need their size first. A point on a face takes ndim - 1 coordinates,
    // one in two dimensions.
    for (std::vector<double>* v : {&s.xi_ref_a, &s.xi_end_a, &s.xi_start_a, &s.xi_third_a, &s.xi_ref_b, &s.xi_end_b,
                                   &s.xi_start_b, &s.xi_third_b})
      v->assign(at(ndim - 1), 0.0);
    for (std::vector<double>* v : {&s.end_position_a, &s.ref_position_a, &s.end_position_b, &s.ref_position_b})
      v->assign(at(ndim), 0.0);
    // side_flag decides which surface plays side a. Labels and surfaces are exchanged together, so
    // that contact node numbers keep pointing into the right surface.
    if (s.side_flag == 1 || s.side_flag == 2) {
      const bool slave_a = s.side_flag == 1;
      s.node_labels_a = slave_a ? slave_nodes : master_nodes;
      s.node_labels_b = slave_a ? master_nodes : slave_nodes;
      s.surface_a = slave_a ? islave : imaster;
      s.surface_b = slave_a ? imaster : islave;
    }
    extract_segment_information(ctx, row, s.surface_a, i, 1);
    // Cleared before side b is read, so that no switch is assumed until check_segment has run.
    s.projection_result = 0;
    extract_segment_information(ctx, row, s.surface_b, i, 0);
    s.skip = 0;
    int reject = 0;
    check_segment(ctx, reject, s.surface_a, s.surface_b, ipair, istep, i);
    if (reject == 1) {
      // A rejected segment keeps its place in the list so the numbering stays intact; the second
      // pass passes over it.
      s.skip = 1;
      continue;
    }
    get_segment_variables(ctx, i, row, 1, istep);
    get_segment_variables(ctx, i, row, 0, istep);
    save_segment_type_for_output(ctx, i);
    // Both sides share the same integration coordinates eta, so point g on side a is paired with
    // point g on side b.
    fem::gaussian_interpolation(s.eta_gp, s.weight_gp, 1, ngp, element_shape::beam);
    const auto points = [&](const std::vector<double>& face_coords, std::string& interp, int& nnodes,
                            double xi_first, double xi_second, std::vector<double>& xi_gp) {
      // The node count is recovered from the stored coordinates: in two dimensions 4 values mean a
      // linear face and 6 a quadratic one.
      const bool linear = face_coords.size() == at(2 * ndim);
      interp = linear ? "linear" : "quadratic";
      nnodes = linear ? 2 : 3;
      for (int g = 0; g < ngp; ++g) {
        const double eta = s.eta_gp[at(g)];
        // Maps eta from -1 to 1 onto the part of the face the segment covers. For ends -1 and 0.2,
        // eta = 0 gives 0.5 * (-1) + 0.5 * 0.2 = -0.4.
        xi_gp[at(g)] = 0.5 * (1.0 - eta) * xi_first + 0.5 * (1.0 + eta) * xi_second;
      }
    };
    const std::array<double, 2> span_a = segment_face_span(s, true), span_b = segment_face_span(s, false);
    points(s.face_coords_a, s.interp_a, s.nnodes_a, span_a[0], span_a[1], s.xi_gp_a);
    points(s.face_coords_b, s.interp_b, s.nnodes_b, span_b[0], span_b[1], s.xi_gp_b);
    const contact_node_obj& ra = ctx.records.surfaces[at(s.surface_a)].nodes[at(s.ref_node_a)];
    const contact_node_obj& rb = ctx.records.surfaces[at(s.surface_b)].nodes[at(s.ref_node_b)];
    // Both sides must carry the same number of state variables, since one nstatev sizes the tables
    // of both. Without any, a count of 1 keeps the tables from being empty.
    if (!ra.statev_conv.empty()) {
      const int na = static_cast<int>(ra.statev_conv.size()), nb = static_cast<int>(rb.statev_conv.size());
      if (na != nb)
        report_error("Different number in statevs between slave and master element for slave element " +
                     text(ctx.elements.no[at(s.element_a)].label));
      s.nstatev = na;
    } else {
      s.nstatev = 1;
    }
    s.statev_gp_a.assign(at(ngp * s.nstatev), 0.0);
    s.statev_gp_b.assign(at(ngp * s.nstatev), 0.0);
  }

  for (segment_base_obj& s : ctx.work.segment.seg) {
    // Rejected segments never had nnodes and nstatev set in the first pass, so they must not be
    // sized here.
    if (s.skip == 1) continue;
    for (std::vector<double>* v : {&s.gp_value1_a, &s.gp_value1_b, &s.gp_value2_a, &s.gp_value2_b})
      v->assign(at(ngp), 0.0);
    for (std::vector<double>* v : {&s.gp_vector1_a, &s.gp_vector1_b, &s.gp_vector2_a, &s.gp_vector2_b})
      v->assign(at(ngp * ndim), 0.0);
    s.rhs_a.assign(at(s.nnodes_a * ndim), 0.0);
    s.rhs_b.assign(at(s.nnodes_b * ndim), 0.0);
    // One ndim by ndim block per face node: a linear side in two dimensions has 4 right-hand side
    // entries and 8 stiffness entries.
    s.stiff_a.assign(at(s.nnodes_a * ndim * ndim), 0.0);
    s.stiff_b.assign(at(s.nnodes_b * ndim * ndim), 0.0);
  }

  integrate_segments(ctx, ipair, istep, iinc, iter, perturbation);
  ctx.work.segment.seg.clear();
}

// ---------------------------------------------------------------------------------------------
// The pair driver

void contact_discretisation_sbm(const contact_context& ctx, int step, int increment, int iteration,
                                std::span<const int> slave_nodes, std::span<const int> master_nodes,
                                std::span<const int> slave_corner_nodes,
                                std::span<const int> master_corner_nodes, int slave_surface, int master_surface,
                                int pairing, int contact_iteration) {
  (void)slave_corner_nodes, (void)master_corner_nodes;
  // Order matters: connections first, then the projection of each point on both surfaces, then
  // segments from those results, then integration, and last the stresses shared back to the nodes.
  const int ndim = ctx.model.ndim;
  const int ns = static_cast<int>(ctx.records.surfaces[at(slave_surface)].nodes.size());
  const int n = ns + static_cast<int>(ctx.records.surfaces[at(master_surface)].nodes.size());
  // Every point's closest node is up to date before any point is projected.
  contact_index_surface(ctx.records.surfaces[at(slave_surface)]);
  contact_index_surface(ctx.records.surfaces[at(master_surface)]);
  contact_search_scope search_scope;
  for (int i = 0; i < n; ++i)
    calculate_contact_connectivity(ctx, i, slave_surface, master_surface, pairing, contact_phase::solid);
  thread_local contact_pairing_data d;
  for (int i = 0; i < n; ++i) {
    // The query also records the connected node's element on the connected node; a slave node
    // projected before keeps the element of its own projection point.
    const bool slave_point = i < ns;
    const int own_s = slave_point ? slave_surface : master_surface;
    const int other_s = slave_point ? master_surface : slave_surface;
    // The loop counts slave nodes first and then master nodes: with 3 slave nodes, i = 4 is master
    // node 1.
    const int own_k = slave_point ? i : i - ns;
    const int other_k = surface_node_of_label(ctx, other_s,
                                              ctx.records.surfaces[at(own_s)].nodes[at(own_k)].connected_node);
    const int kept = other_k >= 0 ? ctx.records.surfaces[at(other_s)].nodes[at(other_k)].master_element : -1;
    get_contact_pairing_data(ctx, d, i, slave_surface, master_surface, pairing, contact_phase::solid);
    if (other_k >= 0) ctx.records.surfaces[at(other_s)].nodes[at(other_k)].master_element = kept;
    // The pairing data name the point's own node "slave" on either side.
    const int own_surface = d.slave_surface, other_surface = d.master_surface;
    contact_node_obj& own = ctx.records.surfaces[at(own_surface)].nodes[at(d.node)];
    std::fill(own.segment_nodes.begin(), own.segment_nodes.end(), 0);
    // The projected point is the closest node on the other surface.
    const int closest = mesh_position(ctx, d.connected_label);
    const node_ty& cn = ctx.model.nodes[at(closest)];
    // The contact record's own first degree of freedom is used for the displacement, while the
    // coordinates come from the mesh node.
    const int first_dof = ctx.records.surfaces[at(other_surface)].nodes[at(d.connected)].first_dof;
    double coords[3] = {}, disp[3] = {};
    for (int k = 0; k < ndim; ++k) {
      coords[k] = cn.coords[at(k)];
      const std::size_t dof = at(first_dof + k);
      disp[k] = dof < ctx.system.u.size() ? ctx.system.u[dof] : 0.0;
    }
    double xi = 0.0, residual = 0.0;
    int clamped = 0, switched = 0;
    // Copies, because a switch to a neighbour changes them and d should keep the pairing as it was
    // queried.
    int own_element = d.slave_element, own_local = d.slave_local;
    // Side 1 passes its own face as the reference too, so the direction follows that face; side 2
    // passes the connected element on the other surface. The last argument 0 stores the result on
    // the node, where check_segment later finds it.
    if (d.side == 1)
      sts_projection_slave(ctx, xi, clamped, switched, residual, std::span<const double>(coords, at(ndim)),
                           std::span<const double>(disp, at(ndim)), d.slave_element, own_element, d.node, own_surface,
                           own_surface, d.slave_local, own_local, d.slave_label, d.slave_label, pairing, step, 1, 0);
    else
      sts_projection_slave(ctx, xi, clamped, switched, residual, std::span<const double>(coords, at(ndim)),
                           std::span<const double>(disp, at(ndim)), d.master_element, own_element, d.node,
                           other_surface, own_surface, d.master_local, own_local, d.slave_label, d.connected_label,
                           pairing, step, 2, 0);
    // Also covers the clamps made after the Newton loop, which set clamped but not the failure
    // flag.
    if (clamped == 1) own.projection_failed = 1;
    std::fill(own.xi.begin(), own.xi.end(), xi);
  }
  // Built afresh on each call, after the last projection, since points may have moved to other
  // faces since the previous iteration.
  std::vector<segment_row> segments;
  sts_segmentation(ctx, slave_nodes, master_nodes, slave_surface, master_surface, pairing, segments);
  sts_integration(ctx, step, increment, iteration, segments, slave_nodes, master_nodes, slave_surface, master_surface,
                  pairing, contact_iteration);
  // The contact stresses the results show, shared out from the segments' points.
  for (int s : {slave_surface, master_surface}) project_segment_stresses(ctx, s);
  // A node that no segment reaches any more (beyond the edge of the other surface after a slide)
  // carries no contact stress: it would otherwise keep the stresses of the last segment that
  // wrote it, increments ago (its status is left as it was).
  for (int s : {slave_surface, master_surface})
    for (contact_node_obj& node : ctx.records.surfaces[at(s)].nodes) {
      // Relies on the flags that sts_integration cleared at its start. Ghost points are passed
      // over and keep their stresses.
      if (node.segment_written != 0 || node.ghost != 0) continue;
      std::fill(node.stress.begin(), node.stress.end(), 0.0);
      std::fill(node.shear_stress.begin(), node.shear_stress.end(), 0.0);
    }
}

}  // namespace radide
