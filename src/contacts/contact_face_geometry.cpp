/*
 * Builds the current geometry of a contact face in three stages. A selection stage picks which of
 * the surface's face entries of an element applies, a gathering stage copies reference coordinates
 * plus the solution into face arrays, and an interpolation stage turns these into tangents,
 * curvature and position. Faces of 3D elements and line faces of 2D elements run through parallel
 * routines: the "second" variants call the element-variable ones, which call the coordinate ones.
 * The context is read and results go to the caller's structures; scratch buffers are thread-local,
 * so concurrent threads do not share them.
 */
#include "contacts/contact_face_geometry.h"

#include <algorithm>
#include <string>

#include "contacts/contact_context.h"
#include "contacts/contact_nodes.h"
#include "database/contact_records.h"
#include "database/database_completion.h"
#include "database/element_records.h"
#include "database/model_database.h"
#include "fem/faces.h"
#include "fem/shape_functions.h"
#include "report/report.h"
#include "soe/soe.h"

namespace radide {

namespace {

// A negative index turns into a huge unsigned value here, so code that may hold -1 has to test the
// sign before calling this.
std::size_t at(int i) { return static_cast<std::size_t>(i); }

bool has_water_displacement(const node_ty& node) {
  return std::find(node.dof_names.begin(), node.dof_names.end(), dof_kind::w1) != node.dof_names.end();
}

// " Element <label>, surface <name>." for the messages of failed look-ups.
std::string where(const element_base_ty& el, const surface_obj& s) {
  return " Element " + std::to_string(el.label) + ", surface " + s.name + ".";
}

// Element-local position of mesh node `node` in the element's node list, -1 when absent.
int local_of(const element_base_ty& el, int node) {
  // A ghost contact node arrives as -1 and gets -1 back, which the face look-ups below treat as
  // "held by no face".
  if (node < 0) return -1;
  const auto it = std::find(el.nodes.begin(), el.nodes.end(), node);
  return it == el.nodes.end() ? -1 : static_cast<int>(it - el.nodes.begin());
}

// Coordinates (and displacements) of the element's nodes of face `face` in face order into f.
void gather(const contact_context& ctx, contact_face_data& f, const element_base_ty& el, const element_type_ty& type,
            int face, contact_phase phase, unsigned what, const char* routine) {
  // Fills nnodes columns, starting from zero so that columns without a mesh node, such as the
  // third one of a linear line face on a surface with ghosts, stay zero. Displacement arrays whose
  // flag is missing are not touched: a reused f may still hold values of an earlier face there.
  const int ndim = ctx.model.ndim;
  const auto n = at(f.nnodes * ndim);
  f.coords.assign(n, 0.0);
  if ((what & gather_disp) != 0) f.disp.assign(n, 0.0);
  if ((what & gather_inc) != 0) f.disp_inc.assign(n, 0.0);
  if (phase == contact_phase::water && !has_water_displacement(ctx.model.nodes[at(el.nodes[0])]))
    report_error(std::string("ERROR: ") + routine + " , water displacement dof does not exist for element");
  // The pore water passes through the faces of the skeleton: its face is the skeleton's, and
  // what the water contact measures is the water's displacement relative to the skeleton (the
  // volume of water that has crossed the face), not a face of its own carried along by the
  // water's total displacement. Water flowing along the contact moves nothing.
  const bool water = phase == contact_phase::water;
  const std::span<const int> ext = fem::face_extraction_nodes(type.shape, type.interpolation, face);
  // nnodes can exceed the number of nodes the face really has when a ghost column is carried; the
  // smaller count keeps the loop from reading past the extraction list.
  const std::size_t count = std::min(ext.size(), at(f.nnodes));
  const auto value = [&](const std::vector<double>& v, int d, int i) {
    // The components of a node are read as consecutive equations from d on. A missing dof (d = -1)
    // or a vector too short for the whole block counts as zero displacement: with ndim 3 and d = 9
    // the vector needs at least 12 entries.
    return d >= 0 && at(d + ndim) <= v.size() ? v[at(d + i)] : 0.0;
  };
  for (std::size_t k = 0; k < count; ++k) {
    const node_ty& node = ctx.model.nodes[at(el.nodes[at(ext[k])])];
    const int d = node_get_global_dof(node, "U1");
    const int dw = water ? node_get_global_dof(node, "W1") : -1;
    for (int i = 0; i < ndim; ++i) {
      const std::size_t c = k * at(ndim) + at(i);
      // The skeleton displacement positions the face in the water phase too. With a skeleton value
      // of 0.2 and a water value of 0.5, the coordinate moves by 0.2 and the stored water
      // displacement is 0.3.
      const double u = value(ctx.system.u, d, i);
      f.coords[c] = node.coords[at(i)] + u;
      if ((what & gather_disp) != 0) f.disp[c] = water ? value(ctx.system.u, dw, i) - u : u;
      if ((what & gather_inc) != 0)
        f.disp_inc[c] = water ? value(ctx.system.du, dw, i) - value(ctx.system.du, d, i) : value(ctx.system.du, d, i);
    }
  }
}

// First entry of element `elem` in the surface's face list; an element off the surface stops.
int first_entry(const contact_context& ctx, const surface_obj& s, int elem, const char* routine) {
  const int entry = first_face_entry(s, elem);
  if (entry < 0)
    report_error(std::string("Element was not found in current surface element. Submodule ") + routine +
                 where(ctx.elements.no[at(elem)], s));
  return entry;
}

// The first face entry of `element` whose face holds element-local node `local`, else `fallback`.
int entry_holding(const contact_context& ctx, const surface_obj& s, int elem, const element_type_ty& type, int local,
                  int fallback, const char* routine) {
  // The buffer keeps its capacity between calls, and being per thread it can be refilled while
  // other threads run the same look-up.
  thread_local std::vector<int> entries;
  face_entries_of(s, elem, entries);
  for (const int p : entries) {
    // The test sits inside the scan, so a face number of 0 stops the run when it is reached before
    // a match; entries after the match are not looked at.
    if (s.face_numbers[at(p)] == 0)
      report_error(std::string("Face was not found in current surface element. Submodule ") + routine +
                   where(ctx.elements.no[at(elem)], s));
    // With local = -1 no entry can match and the fallback is returned after the scan.
    if (local >= 0 && find_local_node_in_face(type.shape, type.interpolation, s.face_numbers[at(p)], local) >= 0)
      return p;
  }
  return fallback;
}

int count_entries(const surface_obj& s, int elem) {
  thread_local std::vector<int> entries;
  face_entries_of(s, elem, entries);
  return static_cast<int>(entries.size());
}

// Real nodes of a line face: a linear face interpolates between its end nodes, also when it
// carries a ghost column.
int real_line_nodes(const element_type_ty& type) {
  // Sums over line faces use this count instead of nnodes: on a linear face with a ghost column
  // nnodes is 3, but the third column is zero and must carry no weight.
  return type.interpolation == element_interpolation::quadratic ? 3 : 2;
}

}  // namespace

void get_coords_face(const contact_context& ctx, contact_face_data& f, int point, int contact_node, int surface,
                     int elem, int node, contact_phase phase, unsigned what) {
  const surface_obj& s = ctx.records.surfaces[at(surface)];
  const element_base_ty& el = ctx.elements.no[at(elem)];
  const element_type_ty& type = element_type_of(el.itype);
  const int first = first_entry(ctx, s, elem, "get_coords_face");
  // A contact node of -1 or beyond the node list counts as not ghost, so the face is then still
  // chosen by the mesh node.
  const bool ghost = contact_node >= 0 && at(contact_node) < s.nodes.size() && s.nodes[at(contact_node)].ghost != 0;
  const int local = local_of(el, node);
  int entry = first;
  // The search by node is needed when the element has two or more faces on the surface, for
  // instance at an edge. With a single entry that face is taken even if it does not hold the node,
  // and node_position then becomes -1.
  if (count_entries(s, elem) >= 2 && !ghost) entry = entry_holding(ctx, s, elem, type, local, first, "get_coords_face");
  f.face = s.face_numbers[at(entry)];
  if (f.face == 0)
    report_error("Face was not found in current surface element. Submodule get_coords_face" + where(el, s));
  f.node_position = local >= 0 ? find_local_node_in_face(type.shape, type.interpolation, f.face, local) : -1;
  using I = element_interpolation;
  f.nnodes_ghost = type.shape == element_shape::tetrahedral  ? (type.interpolation == I::linear ? 3 : 6)
                   : type.shape == element_shape::hexahedral ? (type.interpolation == I::linear ? 4 : 9)
                                                             : 0;
  // A point that is not on the face leaves -1 here without stopping the run, unlike in
  // get_coords_beam; callers that use the position must check it.
  f.point_position = point >= 0 ? find_igp_in_face(type.shape, type.interpolation, f.face, point) : -1;
  face_counts counts;
  find_nlocalnodes_ngp_of_face(type.shape, type.interpolation, counts);
  f.nnodes = counts.nnodes;
  gather(ctx, f, el, type, f.face, phase, what, "get_coords_face");
}

void get_coords_beam(const contact_context& ctx, contact_face_data& f, int point, int surface, int elem, int node,
                     int preferred_face, contact_phase phase, unsigned what) {
  const surface_obj& s = ctx.records.surfaces[at(surface)];
  const element_base_ty& el = ctx.elements.no[at(elem)];
  const element_type_ty& type = element_type_of(el.itype);
  const int first = first_entry(ctx, s, elem, "get_coords_beam");
  const int local = local_of(el, node);
  int entry = first;
  bool preferred_listed = false;
  int listed = 0;
  const int k = node < 0 ? -1 : contact_node_of_position(s, node);
  // A node of -1, or one the surface does not list, is handled like a ghost: the element's first
  // entry is used and the preferred face has no influence.
  const bool ghost = k < 0 || s.nodes.size() <= at(k) || s.nodes[at(k)].ghost != 0;
  thread_local std::vector<int> entries;
  face_entries_of(s, elem, entries);
  if (entries.size() >= 2 && !ghost) {
    int chosen = -1;
    // Keeps the first entry whose face holds the node, counts how many do, and notes whether the
    // preferred face is one of them. Entries with face number 0 are skipped here instead of
    // stopping the run.
    for (const int p : entries) {
      const int face = s.face_numbers[at(p)];
      if (local < 0 || face == 0 || find_local_node_in_face(type.shape, type.interpolation, face, local) < 0) continue;
      if (chosen < 0) chosen = static_cast<int>(p);
      ++listed;
      if (face == preferred_face) preferred_listed = true;
    }
    if (chosen >= 0) entry = chosen;
  }
  // The preferred face decides only between several faces that hold the node. For a corner node on
  // listed faces 2 and 3 the first choice is 2; a preference for 3 switches to 3, while a
  // preference for 4 leaves 2.
  f.face = preferred_face > 0 && listed > 1 && preferred_listed ? preferred_face : s.face_numbers[at(entry)];
  if (f.face == 0)
    report_error("Face was not found in current surface element. Submodule get_coords_beam" + where(el, s));
  f.point_position = point >= 0 ? find_igp_in_face(type.shape, type.interpolation, f.face, point) : -1;
  if (f.point_position < 0 && preferred_face > 0 && point >= 0)
    f.point_position = find_igp_in_face(type.shape, type.interpolation, preferred_face, point);
  // A point of -1 ends here as well, so callers must pass a point that exists in the element.
  if (f.point_position < 0)
    report_error("Gausspoint was not found in current surface element. Submodule get_coords_beam" + where(el, s));
  f.node_position = local >= 0 ? find_local_node_in_face(type.shape, type.interpolation, f.face, local) : -1;
  // This is a property of the whole surface: one extra node anywhere widens the linear faces to 3
  // columns, whether or not this face borders a ghost. Quadratic faces keep 3 columns, and their
  // two ghosts show up in nnodes_ghost alone.
  const bool ghosts = s.n_extra_nodes > 0;
  if (type.interpolation == element_interpolation::linear) {
    f.nnodes = ghosts ? 3 : 2;
    f.nnodes_ghost = ghosts ? 3 : 2;
  } else if (type.interpolation == element_interpolation::quadratic) {
    f.nnodes = 3;
    f.nnodes_ghost = ghosts ? 5 : 3;
  } else {
    report_error("Interpolation was not found in current surface element. Submodule get_coords_beam");
  }
  gather(ctx, f, el, type, f.face, phase, what, "get_coords_beam");
}

void get_updated_dx_dxi_3d(const contact_context& ctx, std::span<double> tangents, int point, int contact_node,
                           int surface, int elem, int node, std::span<const double> xi, contact_phase phase) {
  // Reused from call to call to avoid allocation; the gathering overwrites the coordinates, and
  // displacements are not requested here.
  thread_local contact_face_data f;
  get_coords_face(ctx, f, point, contact_node, surface, elem, node, phase);
  const element_type_ty& type = element_type_of(ctx.elements.no[at(elem)].itype);
  if (type.shape != element_shape::hexahedral && type.shape != element_shape::tetrahedral)
    report_error("Element shape is not yet supported. Check get_element_variables_3D in contact_tools.");
  const element_shape face_shape =
      type.shape == element_shape::hexahedral ? element_shape::rectangular : element_shape::triangular;
  const int ndim = ctx.model.ndim;
  // Room for two derivatives at up to nine face nodes, so nnodes must not exceed 9.
  double dn[2 * 9] = {};
  fem::shape_function_derivative(dn, xi, 2, f.nnodes, face_shape);
  for (int j = 0; j < 2; ++j)
    for (int i = 0; i < ndim; ++i) {
      double t = 0.0;
      // The derivative table runs node first, then direction: node 2 in the second direction is
      // dn[5].
      for (int k = 0; k < f.nnodes; ++k) t += dn[k * 2 + j] * f.coords[at(k * ndim + i)];
      // In 3D the first tangent fills positions 0 to 2 and the second 3 to 5, so the caller's span
      // needs 2 * ndim values.
      tangents[at(j * ndim + i)] = t;
    }
}

void get_updated_dx_dxi(const contact_context& ctx, std::span<double> tangent, int point, int preferred_face,
                        int surface, int elem, int node, double xi, contact_phase phase) {
  thread_local contact_face_data f;
  get_coords_beam(ctx, f, point, surface, elem, node, preferred_face, phase);
  // Restricting the sum to real nodes keeps a zero ghost column from pulling the tangent towards
  // the origin. For a linear face with end coordinates 2 and 6 the derivatives -0.5 and 0.5 give a
  // tangent of 2.
  const int n = real_line_nodes(element_type_of(ctx.elements.no[at(elem)].itype));
  const int ndim = ctx.model.ndim;
  double dn[3] = {};
  const double x[1] = {xi};
  fem::shape_function_derivative(dn, x, 1, n, element_shape::beam);
  for (int i = 0; i < ndim; ++i) {
    double t = 0.0;
    for (int k = 0; k < n; ++k) t += dn[k] * f.coords[at(k * ndim + i)];
    tangent[at(i)] = t;
  }
}

void get_element_variables_3d(const contact_context& ctx, contact_face_kinematics& k, int point, int surface, int elem,
                              int contact_node, int node, contact_phase phase, bool local) {
  contact_face_data& f = k.face;
  get_coords_face(ctx, f, point, contact_node, surface, elem, node, phase, gather_disp | gather_inc);
  const int n = f.nnodes;
  k.dn_dxi.assign(at(2 * n), 0.0);
  // Second derivatives belong to line faces; clearing them removes leftovers when the same k was
  // used for one before.
  k.ddn_dxidxi.clear();
  // Without local data, node_xi, xi and the tangents keep whatever k held before the call, so a
  // caller passing false must not read them.
  if (!local) return;
  const element_type_ty& type = element_type_of(ctx.elements.no[at(elem)].itype);
  if (type.shape != element_shape::hexahedral && type.shape != element_shape::tetrahedral)
    report_error("Element shape is not yet supported. Check get_element_variables_3D in contact_tools.");
  const element_shape face_shape =
      type.shape == element_shape::hexahedral ? element_shape::rectangular : element_shape::triangular;
  k.node_xi.assign(at(2 * n), 0.0);
  local_node_coords(k.node_xi, n, face_shape, 2);
  // A point that is not on the face is evaluated at local coordinates (0, 0) rather than stopping
  // the run.
  k.xi[0] = k.xi[1] = 0.0;
  if (f.point_position >= 0 && f.point_position < n) {
    // Two coordinates are stored per node: position 2 reads entries 4 and 5.
    k.xi[0] = k.node_xi[at(2 * f.point_position)];
    k.xi[1] = k.node_xi[at(2 * f.point_position + 1)];
  }
  fem::shape_function_derivative(k.dn_dxi, k.xi, 2, n, face_shape);
  const int ndim = ctx.model.ndim;
  for (int j = 0; j < 2; ++j)
    for (int i = 0; i < ndim; ++i) {
      double t = 0.0;
      for (int c = 0; c < n; ++c) t += k.dn_dxi[at(c * 2 + j)] * f.coords[at(c * ndim + i)];
      k.tangent[j * ndim + i] = t;
    }
}

void get_second_element_variables_3d(const contact_context& ctx, contact_face_kinematics& k, int node, int surface,
                                     int contact_node, int elem, contact_phase phase) {
  // The node itself serves as the evaluation point, so its index in the element's node list is
  // passed on as `point`. A ghost node gives -1 and is therefore evaluated at (0, 0).
  const int point = local_of(ctx.elements.no[at(elem)], node);
  get_element_variables_3d(ctx, k, point, surface, elem, contact_node, node, phase, true);
  const element_type_ty& type = element_type_of(ctx.elements.no[at(elem)].itype);
  const element_shape face_shape =
      type.shape == element_shape::hexahedral ? element_shape::rectangular : element_shape::triangular;
  const int n = k.face.nnodes;
  const int ndim = ctx.model.ndim;
  double N[9] = {};
  fem::shape_function(std::span<double>(N, at(n)), n, k.xi, face_shape);
  for (int i = 0; i < ndim; ++i) {
    // The sum below accumulates into k, which callers may reuse, so the old position has to be
    // cleared first.
    k.x[i] = 0.0;
    for (int c = 0; c < n; ++c) k.x[i] += N[c] * k.face.coords[at(c * ndim + i)];
  }
}

namespace {

// Local coordinate of position p of a line face (positions 3 and 4, the ghost positions of an
// extended quadratic face, take the end nodes' coordinates).
double line_position_xi(int p) {
  // Follows the node order of a line face: first end, second end, then the middle node at 0, which
  // the default covers.
  switch (p) {
    case 0: case 3: return -1.0;
    case 1: case 4: return 1.0;
    default: return 0.0;
  }
}

}  // namespace

void get_element_variables(const contact_context& ctx, contact_face_kinematics& k, int point, int surface, int elem,
                           int node, int preferred_face, contact_phase phase) {
  contact_face_data& f = k.face;
  get_coords_beam(ctx, f, point, surface, elem, node, preferred_face, phase, gather_disp | gather_inc);
  const int n = f.nnodes;
  // n counts the columns stored, m the nodes that interpolate. They differ on a linear face
  // carrying a ghost column, where n = 3 and m = 2.
  const int m = real_line_nodes(element_type_of(ctx.elements.no[at(elem)].itype));
  k.node_xi.assign(at(n), 0.0);
  local_node_coords(k.node_xi, n, element_shape::beam, 1);
  // Ghost positions 3 and 4 lie beyond the three stored columns of a quadratic face, so their
  // coordinate comes from the fixed table instead of node_xi.
  k.xi[0] = f.point_position >= 0 && f.point_position < n ? k.node_xi[at(f.point_position)]
                                                          : line_position_xi(f.point_position);
  k.xi[1] = 0.0;
  k.dn_dxi.assign(at(n), 0.0);
  k.ddn_dxidxi.assign(at(n), 0.0);
  // The tables have n entries but just the first m are computed; the zero left for a ghost column
  // gives it no weight for callers that loop over nnodes. This relies on m not exceeding n.
  fem::shape_function_derivative(std::span<double>(k.dn_dxi).first(at(m)), std::span<const double>(k.xi, 1), 1, m,
                                 element_shape::beam);
  // No local coordinate is passed because the second derivatives of two- and three-node line
  // functions are constant along the face. With ends at 0 and 4 and the middle node at 1, the
  // weights 1, 1 and -2 give a second derivative of 2; a straight linear face gives 0.
  fem::shape_function_second_derivative(std::span<double>(k.ddn_dxidxi).first(at(m)), 1, m, element_shape::beam);
  const int ndim = ctx.model.ndim;
  for (int i = 0; i < ndim; ++i) {
    double t = 0.0, s = 0.0;
    for (int c = 0; c < m; ++c) {
      t += k.dn_dxi[at(c)] * f.coords[at(c * ndim + i)];
      s += k.ddn_dxidxi[at(c)] * f.coords[at(c * ndim + i)];
    }
    k.tangent[i] = t;
    k.second[i] = s;
  }
}

void get_second_element_variables(const contact_context& ctx, contact_face_kinematics& k, int node, int surface,
                                  int preferred_face, int elem, contact_phase phase) {
  // The node must belong to the element: otherwise the point is -1 and get_coords_beam stops the
  // run, where the 3D counterpart would carry on.
  const int point = local_of(ctx.elements.no[at(elem)], node);
  get_element_variables(ctx, k, point, surface, elem, node, preferred_face, phase);
  k.xi[0] = line_position_xi(k.face.point_position);
  const int m = real_line_nodes(element_type_of(ctx.elements.no[at(elem)].itype));
  const int ndim = ctx.model.ndim;
  double N[3] = {};
  // The position uses the same m real nodes as the tangent. On a linear face with ends at 2 and 6,
  // the node at position 1 has xi = 1, weights 0 and 1, and position 6.
  fem::shape_function(std::span<double>(N, at(m)), m, std::span<const double>(k.xi, 1), element_shape::beam);
  for (int i = 0; i < ndim; ++i) {
    k.x[i] = 0.0;
    for (int c = 0; c < m; ++c) k.x[i] += N[c] * k.face.coords[at(c * ndim + i)];
  }
}

}  // namespace radide
