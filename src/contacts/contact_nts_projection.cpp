// Closest-point projection of node-to-segment slave points onto the master faces: line faces of
// 2D elements (one local coordinate) and the triangular and rectangular faces of 3D elements
// (two local coordinates), with the walk to the neighbouring master element across the closest
// master node and the clamping rules that flag a projection that left the master surface.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "contacts/contact_context.h"
#include "contacts/contact_face_geometry.h"
#include "contacts/contact_neighbour_walk.h"
#include "contacts/contact_node_to_segment.h"
#include "contacts/contact_nodes.h"
#include "database/contact_records.h"
#include "database/element_library.h"
#include "database/element_records.h"
#include "database/model_database.h"
#include "database/step.h"
#include "fem/integration_rules.h"
#include "fem/shape_functions.h"
#include "math/tensor_ops.h"
#include "report/report.h"

namespace radide {

namespace {

std::size_t at(int i) { return static_cast<std::size_t>(i); }

constexpr double tolerance = 1e-11;
constexpr int max_updates_2d = 201;
constexpr int max_updates_3d = 61;

double dot(const double* a, const double* b, int n) {
  double s = 0.0;
  for (int i = 0; i < n; ++i) s += a[i] * b[i];
  return s;
}

double cos_angle(const double* a, const double* b, int n) {
  return dot(a, b, n) / (std::sqrt(dot(a, a, n)) * std::sqrt(dot(b, b, n)));
}

std::string element_label(const contact_context& ctx, int e) { return std::to_string(ctx.elements.no[at(e)].label); }

int position_in_element(const contact_context& ctx, int element_index, int node) {
  const std::vector<int>& nodes = ctx.elements.no[at(element_index)].nodes;
  const auto it = std::find(nodes.begin(), nodes.end(), node);
  return it == nodes.end() ? -1 : static_cast<int>(it - nodes.begin());
}

// One face of the projection: the current geometry, displacements and increments of its nodes and
// the position of the node (or point) the face was gathered for.
struct nts_face {
  int element = 0;
  int face = 0;
  int nnodes = 0;
  int local_index = -1;
  element_shape face_shape = element_shape::beam;
  element_interpolation interpolation = element_interpolation::linear;
  std::vector<double> coords, disp, dinc;
};

nts_face take_face(const contact_context& ctx, contact_face_kinematics& k, int element_index,
                   element_shape face_shape) {
  nts_face f;
  f.element = element_index;
  f.face = k.face.face;
  f.nnodes = k.face.nnodes;
  f.local_index = k.face.point_position;
  f.face_shape = face_shape;
  f.interpolation = element_type_of(ctx.elements.no[at(element_index)].itype).interpolation;
  f.coords = std::move(k.face.coords);
  f.disp = std::move(k.face.disp);
  f.dinc = std::move(k.face.disp_inc);
  return f;
}

// Line face of `element_index` on `surface` holding element-local point `point` (node `node`).
nts_face line_face(const contact_context& ctx, int surface, int element_index, int point, int node, int preferred_face,
                   contact_phase phase) {
  contact_face_kinematics k;
  get_element_variables(ctx, k, point, surface, element_index, node, preferred_face, phase);
  return take_face(ctx, k, element_index, element_shape::beam);
}

// Face of a 3D element.
nts_face solid_face(const contact_context& ctx, int surface, int element_index, int point, int contact_node, int node,
                    contact_phase phase) {
  contact_face_kinematics k;
  get_element_variables_3d(ctx, k, point, surface, element_index, contact_node, node, phase, false);
  const element_type_ty& type = element_type_of(ctx.elements.no[at(element_index)].itype);
  face_counts c;
  find_nlocalnodes_ngp_of_face(type.shape, type.interpolation, c);
  return take_face(ctx, k, element_index, c.face_shape);
}

// Local coordinate of the node at position `local_index` (0-based) of a line face; the two extra
// points of an extended face stand at the end nodes.
double line_node_xi(int local_index) {
  static constexpr double xi[] = {-1.0, 1.0, 0.0, -1.0, 1.0};
  return local_index >= 0 && local_index < 5 ? xi[local_index] : 0.0;
}

// Water phase of one side: the other surface must carry pore-water displacements too, else the
// solid displacements stand in, with a warning once per run that names the surface `named`.
contact_phase working_phase(const contact_context& ctx, contact_phase phase, int surface, int named) {
  if (phase != contact_phase::water) return contact_phase::solid;
  if (ctx.records.surfaces[at(surface)].has_water_dofs != 0) return contact_phase::water;
  if (ctx.records.warned_water_dof == 0) {
    report_warning("Elements with water displacement DOF have been specified for elements in surface " +
                   ctx.records.surfaces[at(named)].name +
                   ". However, the elements of the paired surface dont have this dof. Note that the displacement of "
                   "the solid DOF of this surface is used for the contact.");
    ctx.records.warned_water_dof = 1;
  }
  return contact_phase::solid;
}

// One Newton update of the local coordinates of the master point towards the foot of the
// perpendicular, from the residual F_a = (x_s - x_m).t_a and the covariant tangents: d xi = m^-1 F
// with the metric m_ab = t_a.t_b. The coupling t1.t2 matters on triangles (and on skewed
// quadrilaterals): without it each coordinate overshoots the other's correction, and the
// iteration creeps towards the point or runs out of updates.
void newton_step(std::array<double, 2>& xi, const double* F, const double* t1, const double* t2) {
  const double m11 = dot(t1, t1, 3), m22 = dot(t2, t2, 3), m12 = dot(t1, t2, 3);
  const double det = m11 * m22 - m12 * m12;
  if (!(det > 1e-12 * m11 * m22)) {
    xi[0] += F[0] / m11;
    xi[1] += F[1] / m22;
    return;
  }
  xi[0] += (m22 * F[0] - m12 * F[1]) / det;
  xi[1] += (m11 * F[1] - m12 * F[0]) / det;
}

// Nodes that carry the geometry and the displacements of a face: a linear line face refined by
// its centre point gathers an empty third column for that point, which interpolates between the
// end nodes and adds nothing of its own.
int geometry_nodes(const contact_context& ctx, const nts_face& f) {
  return ctx.model.ndim == 2 && f.interpolation != element_interpolation::quadratic ? std::min(f.nnodes, 2) : f.nnodes;
}

// Position on a face (n nodes at coords, ndim per node) and its covariant tangents at xi.
void face_point(const contact_context& ctx, std::span<const double> coords, int n, element_shape shape,
                const double* xi, double* x, double* t1, double* t2) {
  const int ndim = ctx.model.ndim;
  std::array<double, 9> N{};
  std::array<double, 18> dN{};
  const int dim = ndim - 1;
  fem::shape_function(N, n, std::span<const double>(xi, at(dim)), shape);
  fem::shape_function_derivative(dN, std::span<const double>(xi, at(dim)), dim, n, shape);
  for (int i = 0; i < ndim; ++i) {
    x[i] = t1[i] = 0.0;
    if (t2 != nullptr) t2[i] = 0.0;
  }
  for (int k = 0; k < n; ++k)
    for (int i = 0; i < ndim; ++i) {
      const double X = coords[at(k * ndim + i)];
      x[i] += N[at(k)] * X;
      t1[i] += dN[at(k * dim)] * X;
      if (t2 != nullptr && dim == 2) t2[i] += dN[at(k * dim + 1)] * X;
    }
}

void face_point(const contact_context& ctx, const nts_face& f, const double* xi, double* x, double* t1, double* t2) {
  face_point(ctx, f.coords, geometry_nodes(ctx, f), f.face_shape, xi, x, t1, t2);
}

// Displacement and increment of the phase at xi.
void face_displacements(const contact_context& ctx, const nts_face& f, const double* xi, double* u, double* du) {
  const int ndim = ctx.model.ndim;
  const int n = geometry_nodes(ctx, f);
  std::array<double, 9> N{};
  fem::shape_function(N, n, std::span<const double>(xi, at(ndim - 1)), f.face_shape);
  for (int i = 0; i < ndim; ++i) {
    u[i] = du[i] = 0.0;
    for (int k = 0; k < n; ++k) {
      if (!f.disp.empty()) u[i] += N[at(k)] * f.disp[at(k * ndim + i)];
      if (!f.dinc.empty()) du[i] += N[at(k)] * f.dinc[at(k * ndim + i)];
    }
  }
}

void face_normal(const contact_context& ctx, const nts_face& f, const double* xi, double* n) {
  const int ndim = ctx.model.ndim;
  const element_type_ty& type = element_type_of(ctx.elements.no[at(f.element)].itype);
  get_normal_vector_of_point(type.shape, type.interpolation, ndim, f.nnodes, f.coords,
                             std::span<const double>(xi, at(ndim - 1)), std::span<double>(n, at(ndim)));
}

}  // namespace

double closest_point_on_face(const contact_context& ctx, std::span<const double> coords, int nnodes,
                             element_shape shape, const double* x, std::array<double, 2>& xi, bool hold_on_face,
                             bool& held) {
  const int ndim = ctx.model.ndim;
  const bool triangle = shape == element_shape::triangular;
  held = false;
  double y[3] = {}, t1[3] = {}, t2[3] = {};
  for (int it = 0; it < max_updates_3d; ++it) {
    face_point(ctx, coords, nnodes, shape, xi.data(), y, t1, t2);
    double d[3] = {}, F[2] = {};
    for (int i = 0; i < ndim; ++i) d[i] = x[i] - y[i];
    F[0] = dot(d, t1, 3);
    F[1] = dot(d, t2, 3);
    if (std::hypot(F[0], F[1]) <= tolerance) break;
    const std::array<double, 2> before = xi;
    if (ndim == 2) {
      const double m11 = dot(t1, t1, 3);
      if (!(m11 > 0.0)) break;
      xi[0] += F[0] / m11;
    } else {
      newton_step(xi, F, t1, t2);
    }
    if (hold_on_face) {
      const std::array<double, 2> free = xi;
      if (triangle) {
        xi[0] = std::max(xi[0], 0.0);
        xi[1] = std::max(xi[1], 0.0);
        const double sum = xi[0] + xi[1];
        if (sum > 1.0) xi[0] /= sum, xi[1] /= sum;
      } else {
        for (int a = 0; a < ndim - 1; ++a) xi[at(a)] = std::clamp(xi[at(a)], -1.0, 1.0);
      }
      held = xi != free;
    }
    // Held at an edge or a corner, the point no longer moves.
    if (xi == before) break;
  }
  face_point(ctx, coords, nnodes, shape, xi.data(), y, t1, t2);
  double distance = 0.0;
  for (int i = 0; i < ndim; ++i) distance += (x[i] - y[i]) * (x[i] - y[i]);
  return std::sqrt(distance);
}

namespace {

// Normal of the slave face at a contact point. Node-to-node contact measures the gap from the
// slave node to its master node, which are apart along the faces by the slip: it takes the
// normal of the face as it stood at the start of the increment, else the face's rotation within
// the increment, times that offset, would enter the gap without a term in the tangent and stall
// Newton while the bodies slide. An explicit step has no Newton iterations: it takes the normal
// of the face where it stands when the node takes its partner, and keeps it (keep_partner_normal).
void contact_normal(const contact_context& ctx, const surface_pairing_obj& pairing, const nts_face& s,
                    const double* xi, double* n) {
  if (pairing.discretisation != contact_discretisation_kind::ntn || s.dinc.size() != s.coords.size() ||
      ctx.step.calculation.is_explicit != 0) {
    face_normal(ctx, s, xi, n);
    return;
  }
  nts_face start = s;
  for (std::size_t i = 0; i < start.coords.size(); ++i) start.coords[i] -= start.dinc[i];
  face_normal(ctx, start, xi, n);
}

// Node to node in an explicit step: the normal a slave node took with its partner stays while
// the partner does (kept with the contact state, over explicit steps and restarts). The
// penalty's force k <(x_s - x_m) . n> n is then the gradient of its energy
// k <(x_s - x_m) . n>^2 / 2 and gives back what it took; a normal that turned with the slave face
// between increments tilted the offset between the nodes along the faces into the gap, and the
// penalty did work it never returned (a block dropped on a base rebounded above its release
// height).
void keep_partner_normal(const contact_context& ctx, const surface_pairing_obj& pairing, contact_node_obj& slave,
                         double* n, int ndim) {
  if (pairing.discretisation != contact_discretisation_kind::ntn) return;
  if (ctx.step.calculation.is_explicit == 0) {
    // An implicit step takes its own normal; a later explicit step takes a new one.
    slave.kept_partner = 0;
    slave.kept_normal.clear();
    return;
  }
  if (slave.kept_partner == slave.connected_node && slave.kept_normal.size() == at(ndim)) {
    std::copy_n(slave.kept_normal.begin(), ndim, n);
    return;
  }
  slave.kept_partner = slave.connected_node;
  slave.kept_normal.assign(n, n + ndim);
}

// The direction the contact acts in at a slave point: the master face's normal at the master
// point, reversed so that it points into the slave body as the slave face's own normal does. The
// gap is measured and the pressure pushes along it: a slave face that meets the master face at an
// angle (a tilted block on its corner) is pushed off the master face, not along its own normal,
// which would drive a frictionless contact sideways and make work out of nothing. Node to node
// pairs a slave node with a master node, where the master surface has no one normal (its faces
// meet there at a kink): on the matching meshes it serves the slave face's normal (at the start
// of the increment in implicit steps) is the contact's.
void master_contact_normal(const contact_context& ctx, const surface_pairing_obj& pairing, const nts_face& s,
                           const double* sxi, const nts_face& m, const double* xi, double* n) {
  if (pairing.discretisation == contact_discretisation_kind::ntn) {
    contact_normal(ctx, pairing, s, sxi, n);
    return;
  }
  const int ndim = ctx.model.ndim;
  face_normal(ctx, m, xi, n);
  for (int i = 0; i < ndim; ++i) n[i] = -n[i];
}

// Node to node: the contact normal at a slave node is the mean of the normals (as contact_normal
// takes them) of every slave face that holds the node, in an order of their own. The normal of
// one face alone, the first element listed at the node, would make the answer depend on the order
// of the element lines: the gap to the partner node, which stands off along the faces, tilts with
// the normal, and the faces on either side of a node of a deformed surface turn apart.
void node_contact_normal(const contact_context& ctx, const surface_pairing_obj& pairing, const nts_projection_args& a,
                         const nts_face& s, const double* sxi, double* n) {
  const int ndim = ctx.model.ndim;
  contact_normal(ctx, pairing, s, sxi, n);
  if (pairing.discretisation != contact_discretisation_kind::ntn || a.slave_node < 0 || a.slave_elements.size() < 2)
    return;
  std::vector<std::array<double, 3>> normals;
  normals.push_back({n[0], n[1], ndim == 3 ? n[2] : 0.0});
  const contact_phase phase = working_phase(ctx, a.phase, a.slave_surface, a.master_surface);
  for (const int e : a.slave_elements) {
    if (e == s.element) continue;
    const int position = position_in_element(ctx, e, a.slave_node);
    if (position < 0) continue;
    std::array<double, 3> ne{};
    if (ndim == 2) {
      const nts_face f = line_face(ctx, a.slave_surface, e, position, a.slave_node, 0, phase);
      if (f.local_index < 0) continue;
      const double xi = line_node_xi(f.local_index);
      contact_normal(ctx, pairing, f, &xi, ne.data());
    } else {
      const nts_face f = solid_face(ctx, a.slave_surface, e, position, a.slave_contact_node, a.slave_node, phase);
      if (f.local_index < 0) continue;
      std::array<double, 2 * 9> local{};
      local_node_coords(local, f.nnodes, f.face_shape, 2);
      contact_normal(ctx, pairing, f, &local[at(2 * f.local_index)], ne.data());
    }
    normals.push_back(ne);
  }
  std::sort(normals.begin(), normals.end());
  std::array<double, 3> sum{};
  for (const std::array<double, 3>& v : normals)
    for (int i = 0; i < 3; ++i) sum[at(i)] += v[at(i)];
  const double length = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
  if (!(length > 0.0)) return;
  for (int i = 0; i < ndim; ++i) n[i] = sum[at(i)] / length;
}

// Elements of the master surface around the master node (reduced to those holding it on a face
// of the surface when there are several).
// A ghost master node (no mesh node) belongs to one face only: nothing to walk to.
std::vector<int> elements_around(const contact_context& ctx, int master_node, int master_surface) {
  const surface_obj& surf = ctx.records.surfaces[at(master_surface)];
  std::vector<int> around;
  if (master_node < 0) return around;
  for (int e : ctx.model.nodes[at(master_node)].elements)
    if (first_face_entry(surf, e) >= 0 &&
        std::find(around.begin(), around.end(), e) == around.end())
      around.push_back(e);
  if (around.size() >= 2)
    around = check_if_node_in_element_face(ctx, around, ctx.model.nodes[at(master_node)].label, master_surface);
  return around;
}

// Mesh node at face position `position` of a face (line faces: 0 at xi = -1, 1 at xi = +1;
// quadrilaterals: the corners from 0 in the order of their local coordinates).
int face_end_node(const contact_context& ctx, const nts_face& f, int position) {
  const element_base_ty& el = ctx.elements.no[at(f.element)];
  const element_type_ty& type = element_type_of(el.itype);
  for (std::size_t l = 0; l < el.nodes.size(); ++l)
    if (find_local_node_in_face(type.shape, type.interpolation, f.face, static_cast<int>(l)) == position)
      return el.nodes[l];
  return -1;
}

// The slave contact node's range flags, cleared at the start of every projection.
contact_node_obj& slave_record(const contact_context& ctx, const nts_projection_args& a) {
  return ctx.records.surfaces[at(a.slave_surface)].nodes[at(a.slave_contact_node)];
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Line faces
// ---------------------------------------------------------------------------------------------

void nts_projection_2d(const contact_context& ctx, nts_projection_args& a, nts_kinematics& k) {
  const int ndim = 2;
  const bool solid = a.phase == contact_phase::solid;
  const surface_pairing_obj& pairing = ctx.records.pairings[at(a.pairing)];

  // Master face at the closest master node; the iteration starts at the node.
  const contact_phase master_phase = working_phase(ctx, a.phase, a.master_surface, a.slave_surface);
  const int first_face = a.master_faces.empty() ? 0 : a.master_faces[0];
  nts_face m = line_face(ctx, a.master_surface, a.master_element, a.master_node_position, a.master_node, first_face,
                         master_phase);
  double xi = line_node_xi(m.local_index);
  double xm[3] = {}, t[3] = {}, xm0[3] = {};
  face_point(ctx, m, &xi, xm, t, nullptr);
  std::copy_n(xm, ndim, xm0);

  // Slave face and slave point: the node itself (nodal integration) or the face's integration
  // point of the node's local index.
  const contact_phase slave_phase = working_phase(ctx, a.phase, a.slave_surface, a.master_surface);
  if (a.slave_node >= 0) a.slave_node_position = position_in_element(ctx, a.slave_element, a.slave_node);
  nts_face s = line_face(ctx, a.slave_surface, a.slave_element, a.slave_node_position, a.slave_node, a.slave_face,
                         slave_phase);
  k.slave_local_index = s.local_index;
  k.slave_node_count = s.nnodes;
  k.slave_face = s.face;
  double sxi = 0.0;
  const int li = s.local_index + 1;
  if (pairing.nodal_integration != 0) {
    if (li == 4)
      report_error("NTS_projection_2D number of integration points not defined for element " +
                   element_label(ctx, a.master_element));
    sxi = li == 1 ? -1.0 : li == 2 ? 1.0 : 0.0;
  } else {
    static constexpr double g2 = 0.5773502691896257, g3 = 0.7745966692414834, g5a = 0.906179845938664,
                            g5b = 0.5384693101056831;
    if (s.nnodes == 2 && li <= 2) sxi = li == 1 ? -g2 : g2;
    if (s.nnodes == 3 && li <= 2) sxi = li == 1 ? -g3 : g3;
    if (s.nnodes == 5) sxi = li == 1 ? -g5a : li == 2 ? g5a : li == 4 ? -g5b : li == 5 ? g5b : 0.0;
  }
  double xs[3] = {}, ts[3] = {};
  face_point(ctx, s, &sxi, xs, ts, nullptr);
  {
    double x_node[3] = {};
    const double node_xi = line_node_xi(s.local_index);
    face_point(ctx, s, &node_xi, x_node, ts, nullptr);  // tangent of the slave face at the node itself
  }
  const auto residual = [&] { return (xs[0] - xm[0]) * t[0] + (xs[1] - xm[1]) * t[1]; };
  double f = residual();

  // Facing test: a master node on a corner may face the slave point with its second face.
  double nm[3] = {}, ns[3] = {};
  face_normal(ctx, m, &xi, nm);
  face_normal(ctx, s, &sxi, ns);
  if (cos_angle(ns, nm, ndim) > -0.1 && a.master_faces.size() >= 2) {
    if (a.master_node >= 0) a.master_node_position = position_in_element(ctx, a.master_element, a.master_node);
    m = line_face(ctx, a.master_surface, a.master_element, a.master_node_position, a.master_node, a.master_faces[1],
                  master_phase);
    xi = line_node_xi(m.local_index);
    face_point(ctx, m, &xi, xm, t, nullptr);
    f = residual();
  }
  if (std::isnan(f)) report_error("NTS_projection_2D has NaN in element " + element_label(ctx, a.master_element));

  k.moved = 0;
  contact_node_obj& slave = slave_record(ctx, a);
  slave.projection_failed = slave.not_opposed = slave.too_far = 0;

  bool at_surface_end = false;  // the projection was held at a free end of the master surface
  if (std::abs(f) > tolerance) {
    int clamp = 0;
    int updates = 0;
    // The master surface is continuous: an iterate that leaves a face across either end node
    // carries on in the neighbouring face that shares that node, as often as the slave point
    // lies further along, and stops only at a free end of the surface or at a corner that sends
    // it back. Node-to-node contact keeps to the faces of the closest master node, which is its
    // contact point; its iterate walks once, across that node. An extended face (closest node
    // one of its extra points, local index 4 or 5) stays within its own nodes.
    const bool along_surface = pairing.discretisation != contact_discretisation_kind::ntn;
    int walks = 0;
    const int max_walks = static_cast<int>(ctx.records.surfaces[at(a.master_surface)].face_elements.size());
    int came_from = -1;  // master element the last walk left
    // Bounds of the master face after an update: node-to-node contact guards the far end at
    // 0.999, a small overshoot past a free end is tolerated.
    const auto inside_rules = [&] {
      const int e = m.local_index + 1;
      if (!along_surface && e == 2 && xi < -0.999) xi = -0.999, clamp = 1;
      if (!along_surface && e == 1 && xi > 0.999) xi = 0.999, clamp = 1;
      if (e >= 4 && xi > 0.999) xi = 0.999, clamp = 1;
      if (e >= 4 && xi < -0.999) xi = -0.999, clamp = 1;
      if (xi < -1.001) xi = -0.999;
      if (xi > 1.001) xi = 0.999;
    };
    // Walk to the neighbouring master element across the face's end node at `end` (-1 or +1).
    const auto walk = [&](double end) {
      const int across = along_surface ? face_end_node(ctx, m, end < 0.0 ? 0 : 1) : a.master_node;
      std::vector<int> around = elements_around(ctx, across, a.master_surface);
      std::erase(around, m.element);
      if (around.empty() || around[0] == came_from || walks == max_walks) {
        xi = end;
        clamp = 1;
        at_surface_end = around.empty();
        return;
      }
      came_from = m.element;
      ++walks;
      // The caller's master element stays one that holds the closest master node.
      const int closest_at = position_in_element(ctx, around[0], a.master_node);
      if (closest_at >= 0) a.master_element = around[0], a.master_node_position = closest_at;
      m = line_face(ctx, a.master_surface, around[0], position_in_element(ctx, around[0], across), across, first_face,
                    master_phase);
      xi = line_node_xi(m.local_index);
      face_point(ctx, m, &xi, xm, t, nullptr);
      f = residual();
      xi += f / dot(t, t, ndim);
      k.moved = 1;
      if (!along_surface) inside_rules();
    };
    do {
      ++updates;
      xi += f / dot(t, t, ndim);
      const int e = m.local_index + 1;
      if (along_surface) {
        // Across end nodes into the neighbours for as long as the iterate lies beyond the face.
        while (m.local_index + 1 <= 3 && std::abs(xi) > 1.0) {
          const int before = m.element;
          walk(xi > 1.0 ? 1.0 : -1.0);
          if (m.element == before) break;
        }
        inside_rules();
      } else if (xi > 1.0 && k.moved == 0) {
        if (e == 2) walk(1.0);
        else if (e == 1 || e >= 4) xi = 0.999, clamp = 1;
        else xi = 1.0, clamp = 1;
      } else if (xi < -1.0 && k.moved == 0) {
        if (e == 1) walk(-1.0);
        else if (e == 2 || e >= 4) xi = -0.999, clamp = 1;
        else xi = -1.0, clamp = 1;
      } else {
        inside_rules();
      }
      face_point(ctx, m, &xi, xm, t, nullptr);
      f = residual();
      if (updates == max_updates_2d) {
        if (solid) slave.projection_failed = 1;
        break;
      }
      if (std::isnan(f)) report_error("NTS Newton has NaN in element " + element_label(ctx, m.element));
      if (clamp == 1 && solid) {
        slave.projection_failed = 1;
        break;
      }
    } while (std::abs(f) > tolerance);
  }

  // Node-to-node: the projection decides only whether the node has a partner; the contact point
  // is the closest master node itself, the one node the contact couples the slave node to. A
  // point between master nodes would make the gap depend on nodes the coupling leaves out.
  if (pairing.discretisation == contact_discretisation_kind::ntn) {
    xi = line_node_xi(m.local_index);
    face_point(ctx, m, &xi, xm, t, nullptr);
  }

  // Results at the projection point.
  face_normal(ctx, m, &xi, nm);
  if (solid) std::fill(slave.xi.begin(), slave.xi.end(), xi);
  k.master_xi = {xi, 0.0};
  k.master_element = m.element;
  k.master_face = m.face;
  k.slave_xi = {sxi, 0.0};
  k.master_tangents.fill(0.0);
  k.slave_tangents.fill(0.0);
  get_tangential(std::span<double>(k.master_tangents.data(), 2), m.coords, ndim, geometry_nodes(ctx, m), xi);
  face_normal(ctx, s, &sxi, ns);
  get_tangential(std::span<double>(k.slave_tangents.data(), 2), s.coords, ndim, geometry_nodes(ctx, s), sxi);
  double nc[2] = {};
  if (pairing.discretisation == contact_discretisation_kind::ntn) node_contact_normal(ctx, pairing, a, s, &sxi, nc);
  else master_contact_normal(ctx, pairing, s, &sxi, m, &xi, nc);
  if (solid) keep_partner_normal(ctx, pairing, slave, nc, ndim);
  k.master_normal = {nm[0], nm[1], 0.0};
  k.slave_normal = {ns[0], ns[1], 0.0};
  k.normal = {nc[0], nc[1], 0.0};
  if (solid) slave.normal.assign(nc, nc + ndim);
  if (cos_angle(ns, nm, ndim) > -0.1) slave.not_opposed = 1;
  k.gap = {xs[0] - xm[0], xs[1] - xm[1], 0.0};
  const double L = s.nnodes >= 2 ? std::hypot(s.coords[2] - s.coords[0], s.coords[3] - s.coords[1]) : 0.0;
  slave.length = L;
  slave.jacobian = std::hypot(ts[0], ts[1]);
  slave.too_far = 0;
  if (slave.projection_failed == 1 && std::hypot(xs[0] - xm0[0], xs[1] - xm0[1]) > 0.2 * L) slave.too_far = 1;
  // An integration point of the slave face beyond the free end of the master surface (the local
  // coordinate one unclamped update would reach leaves the face) has no partner: out of range.
  // Its gap to the end's tangent line would otherwise press it with a force that no master point
  // takes up. A node (nodal integration) stands for the face around it and keeps the wider range.
  if (at_surface_end && pairing.nodal_integration == 0) {
    const double beyond = xi + ((xs[0] - xm[0]) * t[0] + (xs[1] - xm[1]) * t[1]) / dot(t, t, ndim);
    if (std::abs(beyond) > 1.02) slave.too_far = 1;
  }
  face_displacements(ctx, m, &xi, k.master_disp.data(), k.master_dinc.data());
  face_displacements(ctx, s, &sxi, k.slave_disp.data(), k.slave_dinc.data());
  k.slave_face_coords = s.coords;
}

// ---------------------------------------------------------------------------------------------
// Faces of 3D elements
// ---------------------------------------------------------------------------------------------

void nts_projection_3d(const contact_context& ctx, nts_projection_args& a, nts_kinematics& k) {
  const bool solid = a.phase == contact_phase::solid;
  const surface_pairing_obj& pairing = ctx.records.pairings[at(a.pairing)];
  const surface_obj& msurf = ctx.records.surfaces[at(a.master_surface)];

  // Master face and the local node e0 the neighbour search starts from.
  const int pos = first_face_entry(msurf, a.master_element);
  if (pos < 0)
    report_error("Element " + element_label(ctx, a.master_element) + " is not an element of contact surface " +
                 msurf.name + ".");
  const int face0 = msurf.face_numbers[at(pos)];
  const element_type_ty& mtype0 = element_type_of(ctx.elements.no[at(a.master_element)].itype);
  const int e0 = find_local_node_in_face(mtype0.shape, mtype0.interpolation, face0, a.master_node_position);
  const contact_phase master_phase = working_phase(ctx, a.phase, a.master_surface, a.slave_surface);
  nts_face m = solid_face(ctx, a.master_surface, a.master_element, a.master_node_position, a.closest_master_index,
                          a.master_node, master_phase);
  if (m.local_index < 0)
    report_error("Node " + std::to_string(contact_node_label(msurf, a.closest_master_index)) +
                 " is not a node of the face of element " + element_label(ctx, a.master_element) + " on surface " +
                 msurf.name + ".");
  face_counts mc;
  find_nlocalnodes_ngp_of_face(mtype0.shape, mtype0.interpolation, mc);
  std::array<double, 2 * 9> gp{};
  std::array<double, 9> gw{};
  fem::gaussian_interpolation(gp, gw, 2, mc.ngp, mc.face_shape);
  std::array<double, 2> xi{gp[at(2 * m.local_index)], gp[at(2 * m.local_index + 1)]};
  if (pairing.discretisation == contact_discretisation_kind::ntn) {
    // Node to node: the master point is the closest master node itself. An integration point
    // beside it would put an offset along the face into the gap, which a tilt of the normal
    // turns into penetration.
    std::array<double, 2 * 9> mn{};
    local_node_coords(mn, m.nnodes, m.face_shape, 2);
    xi = {mn[at(2 * m.local_index)], mn[at(2 * m.local_index + 1)]};
  }
  double xm[3], t1[3], t2[3];
  face_point(ctx, m, xi.data(), xm, t1, t2);

  // Slave face and slave point.
  const contact_phase slave_phase = working_phase(ctx, a.phase, a.slave_surface, a.master_surface);
  if (a.slave_node >= 0) a.slave_node_position = position_in_element(ctx, a.slave_element, a.slave_node);
  nts_face s = solid_face(ctx, a.slave_surface, a.slave_element, a.slave_node_position, a.slave_contact_node,
                          a.slave_node, slave_phase);
  if (s.local_index < 0)
    report_error("Node " +
                 std::to_string(contact_node_label(ctx.records.surfaces[at(a.slave_surface)], a.slave_contact_node)) +
                 " is not a node of the face of element " + element_label(ctx, a.slave_element) + " on surface " +
                 ctx.records.surfaces[at(a.slave_surface)].name + ".");
  k.slave_local_index = s.local_index;
  k.slave_node_count = s.nnodes;
  k.slave_face = s.face;
  const element_type_ty& stype = element_type_of(ctx.elements.no[at(a.slave_element)].itype);
  std::array<double, 2> sxi{};
  std::array<double, 2 * 9> snodes{};
  local_node_coords(snodes, s.nnodes, s.face_shape, 2);
  double xs[3], ts1[3], ts2[3];
  face_point(ctx, s, &snodes[at(2 * s.local_index)], xs, ts1, ts2);  // the slave face's tangents at the node
  if (pairing.nodal_integration != 0) {
    sxi = {snodes[at(2 * s.local_index)], snodes[at(2 * s.local_index + 1)]};
  } else {
    face_counts sc;
    find_nlocalnodes_ngp_of_face(stype.shape, stype.interpolation, sc);
    std::array<double, 2 * 9> sp{};
    std::array<double, 9> sw{};
    fem::gaussian_interpolation(sp, sw, 2, sc.ngp, sc.face_shape);
    sxi = {sp[at(2 * s.local_index)], sp[at(2 * s.local_index + 1)]};
  }
  double t_point[3];
  face_point(ctx, s, sxi.data(), xs, t_point, nullptr);  // the slave point

  double F[2] = {};
  std::array<int, 2> c{};  // clamped (frozen) coordinates
  const auto residual = [&] {
    double d[3];
    for (int i = 0; i < 3; ++i) d[i] = xs[i] - xm[i];
    F[0] = c[0] != 0 ? 0.0 : dot(d, t1, 3);
    F[1] = c[1] != 0 ? 0.0 : dot(d, t2, 3);
  };
  residual();
  if (std::isnan(F[0]) || std::isnan(F[1]))
    report_error("NTS_projection_3D has NaN in element " + element_label(ctx, a.master_element));

  k.moved = 0;
  std::array<int, 2> left{};
  int no_move = 0;
  contact_node_obj& slave = slave_record(ctx, a);
  slave.projection_failed = slave.not_opposed = slave.too_far = 0;

  const bool triangle = mtype0.shape == element_shape::tetrahedral;
  // Quadrilaterals: walks to the neighbour across the edge the coordinates left by, if there is one.
  const auto neighbour = [&](const std::vector<int>& around) {
    if (around.empty()) return false;
    const int next = get_next_element_label(ctx, xi, e0, a.master_element, around, face0);
    if (next == a.master_element) return false;
    for (int d = 0; d < 2; ++d)
      if (std::abs(xi[at(d)]) > 1.02) left[at(d)] = 1;
    a.master_element = next;
    a.master_node_position = position_in_element(ctx, next, a.master_node);
    m = solid_face(ctx, a.master_surface, next, a.master_node_position, a.closest_master_index, a.master_node,
                   master_phase);
    std::array<double, 2 * 9> mn{};
    local_node_coords(mn, m.nnodes, m.face_shape, 2);
    xi = {mn[at(2 * m.local_index)], mn[at(2 * m.local_index + 1)]};
    face_point(ctx, m, xi.data(), xm, t1, t2);
    c = {0, 0};
    residual();
    newton_step(xi, F, t1, t2);
    return true;
  };
  // Triangles: the face around the closest master node on which the foot of the perpendicular
  // from the slave point lies. The faces of a fan are narrow: the foot may lie two faces away,
  // beyond an edge that does not hold the closest master node, where the walk across edges finds
  // no neighbour.
  const auto fan_face = [&](const std::vector<int>& around) {
    for (const int next : around) {
      if (next == a.master_element) continue;
      const int position = position_in_element(ctx, next, a.master_node);
      nts_face f = solid_face(ctx, a.master_surface, next, position, a.closest_master_index, a.master_node,
                              master_phase);
      if (f.local_index < 0) continue;
      std::array<double, 2 * 9> mn{};
      local_node_coords(mn, f.nnodes, f.face_shape, 2);
      std::array<double, 2> x{mn[at(2 * f.local_index)], mn[at(2 * f.local_index + 1)]};
      bool held = false;
      closest_point_on_face(ctx, f.coords, geometry_nodes(ctx, f), f.face_shape, xs, x, false, held);
      if (x[0] < -0.02 || x[1] < -0.02 || x[0] + x[1] > 1.02) continue;
      a.master_element = next;
      a.master_node_position = position;
      m = std::move(f);
      xi = x;
      face_point(ctx, m, xi.data(), xm, t1, t2);
      c = {0, 0};
      return true;
    }
    return false;
  };
  // Quadrilaterals, node to segment: the neighbour across the edge the iterate left the face by
  // (the edge of the coordinate furthest out), found from the edge's two corner nodes.
  const bool along_surface = !triangle && pairing.discretisation != contact_discretisation_kind::ntn;
  int came_from = -1;  // master element the last walk left
  int walks = 0;
  const int max_walks = static_cast<int>(msurf.face_elements.size());
  const auto walk_across_edge = [&] {
    // Corner positions (from 0) of the edges xi1 = -1, xi1 = +1, xi2 = -1, xi2 = +1.
    static constexpr int edge_corners[2][2][2] = {{{0, 3}, {1, 2}}, {{0, 1}, {3, 2}}};
    const int d = std::abs(xi[0]) >= std::abs(xi[1]) ? 0 : 1;
    const int side = xi[at(d)] > 0.0 ? 1 : 0;
    const int from = face_end_node(ctx, m, edge_corners[d][side][0]);
    const int to = face_end_node(ctx, m, edge_corners[d][side][1]);
    if (from < 0 || to < 0 || walks == max_walks) return false;
    const std::vector<int> beside = elements_around(ctx, to, a.master_surface);
    int next = -1;
    for (const int candidate : elements_around(ctx, from, a.master_surface))
      if (candidate != m.element && candidate != came_from &&
          std::find(beside.begin(), beside.end(), candidate) != beside.end())
        next = candidate;
    if (next < 0) return false;
    nts_face f = solid_face(ctx, a.master_surface, next, position_in_element(ctx, next, from), -1, from, master_phase);
    if (f.local_index < 0) return false;
    came_from = m.element;
    ++walks;
    // The caller's master element stays one that holds the closest master node.
    const int closest_at = position_in_element(ctx, next, a.master_node);
    if (closest_at >= 0) a.master_element = next, a.master_node_position = closest_at;
    m = std::move(f);
    xi = {0.0, 0.0};
    face_point(ctx, m, xi.data(), xm, t1, t2);
    c = {0, 0};
    residual();
    newton_step(xi, F, t1, t2);
    return true;
  };
  const auto in = [](int e, std::initializer_list<int> set) { return std::find(set.begin(), set.end(), e) != set.end(); };

  int updates = 0;
  while (std::hypot(F[0], F[1]) > tolerance) {
    ++updates;
    newton_step(xi, F, t1, t2);
    // The bounds hold from the first update on: on a flat face that update lands on the foot of
    // the perpendicular at once, also where that foot lies on a neighbouring face.
    if (triangle) {
      if (xi[0] < -0.02 || xi[1] < -0.02 || xi[0] + xi[1] > 1.02) {
        if (!fan_face(elements_around(ctx, a.master_node, a.master_surface))) {
          for (int d = 0; d < 2; ++d)
            if (xi[at(d)] < -0.02) xi[at(d)] = 0.0, c[at(d)] = 1;
          if (xi[0] + xi[1] > 1.02) {
            const double sum = xi[0] + xi[1];
            xi[0] /= sum;
            xi[1] /= sum;
            c = {1, 1};
          }
        }
      }
      // The whole triangle is open to the point: a triangle is narrow, and a bound short of its
      // far edge would hold the master point away from a slave point inside the face (the
      // reactions then reach the wrong master nodes).
      for (int d = 0; d < 2; ++d) {
        if (xi[at(d)] > 1.02) xi[at(d)] = 1.0, c[at(d)] = 1;
        if (xi[at(d)] < 0.0) xi[at(d)] = 0.0, c[at(d)] = 1;
      }
    } else if (along_surface) {
      // The master surface is continuous: an iterate beyond an edge of the face carries on in
      // the neighbouring face across that edge, as in 2D, whichever face holds the closest master
      // node. It stops only at a free edge of the surface, where a small overshoot is tolerated.
      while ((std::abs(xi[0]) > 1.0 || std::abs(xi[1]) > 1.0) && walk_across_edge()) {
      }
      for (int d = 0; d < 2; ++d) {
        if (std::abs(xi[at(d)]) <= 1.0) continue;
        if (std::abs(xi[at(d)]) > 1.02) c[at(d)] = 1;
        xi[at(d)] = xi[at(d)] > 0.0 ? 1.0 : -1.0;
      }
    } else {
      int e = m.local_index + 1;
      if (std::abs(xi[0]) > 1.02 || std::abs(xi[1]) > 1.02) {
        if (e == 9) {
          for (int d = 0; d < 2; ++d)
            if (std::abs(xi[at(d)]) > 1.02) c[at(d)] = 1;
        } else {
          int blocked = 0;
          for (int d = 0; d < 2; ++d)
            if ((left[at(d)] == 1 && std::abs(xi[at(d)]) > 1.02) || c[at(d)] != 0) ++blocked;
          if (blocked == 2) no_move = 1;
          const std::vector<int> around = elements_around(ctx, a.master_node, a.master_surface);
          if (!(around.size() >= 2 && no_move == 1)) neighbour(around);
          for (int d = 0; d < 2; ++d) {
            if (xi[at(d)] > 1.02) xi[at(d)] = 1.0, c[at(d)] = 1;
            if (xi[at(d)] < -1.02) xi[at(d)] = -1.0, c[at(d)] = 1;
          }
        }
      }
      e = m.local_index + 1;
      // The far side of the face seen from the closest master node is not reached.
      if (in(e, {1, 4, 8, 9}) && xi[0] > 0.8) xi[0] = 0.8, c[0] = 1;
      if (in(e, {2, 3, 6, 9}) && xi[0] < -0.8) xi[0] = -0.8, c[0] = 1;
      if (in(e, {1, 2, 5, 9}) && xi[1] > 0.8) xi[1] = 0.8, c[1] = 1;
      if (in(e, {3, 4, 7, 9}) && xi[1] < -0.8) xi[1] = -0.8, c[1] = 1;
      if (in(e, {2, 3, 6, 9}) && xi[0] > 1.02) xi[0] = 0.999999, c[0] = 1;
      if (in(e, {1, 4, 8, 9}) && xi[0] < -1.02) xi[0] = -0.999999, c[0] = 1;
      if (in(e, {3, 4, 7, 9}) && xi[1] > 1.02) xi[1] = 0.999999, c[1] = 1;
      if (in(e, {1, 2, 5, 9}) && xi[1] < -1.02) xi[1] = -0.999999, c[1] = 1;
    }
    face_point(ctx, m, xi.data(), xm, t1, t2);
    residual();
    if (updates == max_updates_3d) {
      if (solid) slave.projection_failed = 1;
      k.moved = 1;
      break;
    }
    if (std::isnan(F[0]) || std::isnan(F[1]))
      report_error("NTS Newton has NaN in element " + element_label(ctx, a.master_element));
    if (c[0] != 0 || c[1] != 0) {
      if (solid) slave.projection_failed = 1;
      k.moved = 1;
    }
  }

  // A clamped projection whose slave point lies beyond the face (the local coordinates one
  // unclamped update would reach leave the face) has no partner on this face: out of range. A
  // slave point beyond the edge of the master surface would otherwise carry the normal gap to
  // the edge's plane, a force without counterpart on the master side.
  if (c[0] != 0 || c[1] != 0) {
    double d[3];
    for (int i = 0; i < 3; ++i) d[i] = xs[i] - xm[i];
    const double e1 = xi[0] + dot(d, t1, 3) / dot(t1, t1, 3);
    const double e2 = xi[1] + dot(d, t2, 3) / dot(t2, t2, 3);
    const bool beyond = triangle ? e1 < -0.02 || e2 < -0.02 || e1 + e2 > 1.02 : std::abs(e1) > 1.02 || std::abs(e2) > 1.02;
    // A node (nodal integration) stands for the face around it: as on line faces it keeps its
    // partner until it is a fifth of its face length away from the closest master node.
    bool far = true;
    if (beyond && pairing.nodal_integration != 0 && s.nnodes >= 2) {
      std::array<double, 2 * 9> mn{};
      local_node_coords(mn, m.nnodes, m.face_shape, 2);
      double xn[3], u1[3], u2[3];
      face_point(ctx, m, &mn[at(2 * m.local_index)], xn, u1, u2);
      const double L = std::sqrt((s.coords[0] - s.coords[3]) * (s.coords[0] - s.coords[3]) +
                                 (s.coords[1] - s.coords[4]) * (s.coords[1] - s.coords[4]) +
                                 (s.coords[2] - s.coords[5]) * (s.coords[2] - s.coords[5]));
      far = std::sqrt((xs[0] - xn[0]) * (xs[0] - xn[0]) + (xs[1] - xn[1]) * (xs[1] - xn[1]) +
                      (xs[2] - xn[2]) * (xs[2] - xn[2])) > 0.2 * L;
    }
    if (beyond && far) slave.too_far = 1;
  }

  // Node-to-node: as on line faces, the projection decides only whether the node has a partner;
  // the contact point is the closest master node itself.
  if (pairing.discretisation == contact_discretisation_kind::ntn) {
    std::array<double, 2 * 9> mn{};
    local_node_coords(mn, m.nnodes, m.face_shape, 2);
    xi = {mn[at(2 * m.local_index)], mn[at(2 * m.local_index + 1)]};
    face_point(ctx, m, xi.data(), xm, t1, t2);
  }

  // Results at the projection point.
  k.master_xi = xi;
  k.master_element = m.element;
  k.master_face = m.face;
  k.slave_xi = sxi;
  double nm[3] = {}, ns[3] = {};
  face_normal(ctx, m, xi.data(), nm);
  if (solid) {
    slave.xi.resize(2);
    slave.xi[0] = xi[0];
    slave.xi[1] = xi[1];
  }
  const element_type_ty& mtype = element_type_of(ctx.elements.no[at(m.element)].itype);
  get_tangential_3d(k.master_tangents, m.coords, m.nnodes, xi, mtype.shape);
  face_normal(ctx, s, sxi.data(), ns);
  double nc[3] = {};
  if (pairing.discretisation == contact_discretisation_kind::ntn) node_contact_normal(ctx, pairing, a, s, sxi.data(), nc);
  else master_contact_normal(ctx, pairing, s, sxi.data(), m, xi.data(), nc);
  if (solid) keep_partner_normal(ctx, pairing, slave, nc, 3);
  if (solid) slave.normal.assign(nc, nc + 3);
  if (cos_angle(ns, nm, 3) > 0.85) slave.not_opposed = 1;
  get_tangential_3d(k.slave_tangents, s.coords, s.nnodes, sxi, stype.shape);
  for (int i = 0; i < 3; ++i) {
    k.master_normal[at(i)] = nm[i];
    k.slave_normal[at(i)] = ns[i];
    k.normal[at(i)] = nc[i];
    k.gap[at(i)] = xs[i] - xm[i];
  }
  slave.length = s.nnodes >= 2 ? std::sqrt((s.coords[0] - s.coords[3]) * (s.coords[0] - s.coords[3]) +
                                           (s.coords[1] - s.coords[4]) * (s.coords[1] - s.coords[4]) +
                                           (s.coords[2] - s.coords[5]) * (s.coords[2] - s.coords[5]))
                               : 0.0;
  const vec3 j = cross_r8({ts1[0], ts1[1], ts1[2]}, {ts2[0], ts2[1], ts2[2]});
  slave.jacobian = std::sqrt(j[0] * j[0] + j[1] * j[1] + j[2] * j[2]);
  face_displacements(ctx, m, xi.data(), k.master_disp.data(), k.master_dinc.data());
  face_displacements(ctx, s, sxi.data(), k.slave_disp.data(), k.slave_dinc.data());
  k.slave_face_coords = s.coords;
}

}  // namespace radide
