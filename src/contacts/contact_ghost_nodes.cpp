/*
 * Interpolates contact ghost nodes from the real nodes of an element face, and numbers the ghost
 * positions per element shape. The coordinate and displacement functions both start with prepare,
 * which settles the face, the ghost's position on it and the shape-function values there; they
 * then sum those weights times nodal data. Results go into the contact node's coords or into the
 * caller's outputs, while the solution vectors are only read. The numbering functions depend on
 * shape, interpolation and dimension alone and touch no model data.
 */
#include "contacts/contact_ghost_nodes.h"

#include <algorithm>
#include <array>

#include "contacts/contact_context.h"
#include "contacts/contact_faces.h"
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

std::size_t at(int i) { return static_cast<std::size_t>(i); }

// Ghost nodes of the faces of a linear hexahedron, 1-based element-local numbers.
constexpr int hexahedron_linear[6][5] = {{9, 10, 11, 12, 25},  {13, 14, 15, 16, 26}, {9, 18, 13, 17, 23},
                                         {10, 19, 14, 18, 22}, {11, 20, 15, 19, 24}, {12, 17, 16, 20, 21}};
// Numbered from 1 as in the linear table, whose fifth column holds the same six values, so a face
// centre has one number for both interpolations.
constexpr int hexahedron_centre[6] = {25, 26, 23, 22, 24, 21};

// The interpolation of one ghost node: the element's face, its real face nodes (element-local)
// and their shape-function values at the ghost's position.
struct ghost_interpolation {
  // Counts from 1; 0 means that no face has been found yet.
  int face = 0;
  std::span<const int> nodes;
  // Entry k belongs to nodes[k]. Eight entries cover the largest face, the 8-node quadrilateral;
  // smaller faces leave the rest at zero.
  std::array<double, 8> N{};
};

// Shared first step of both interpolations. It finds the ghost's reference position in the
// extended face, then evaluates the shape functions of the real face there, so the ghost follows
// exactly the geometry and displacement field that the real nodes describe. The routine name
// serves only the error messages.
ghost_interpolation prepare(const contact_context& ctx, int elem, int contact_node, int surface, const char* routine) {
  const surface_obj& s = ctx.records.surfaces[at(surface)];
  const contact_node_obj& node = s.nodes[at(contact_node)];
  const element_type_ty& type = element_type_of(ctx.elements.no[at(elem)].itype);
  ghost_interpolation g;
  // The ghost's own face; the element's first face on the surface for a node without one.
  g.face = node.ghost_face;
  if (g.face == 0) {
    const auto it = std::find(s.face_elements.begin(), s.face_elements.end(), elem);
    if (it != s.face_elements.end()) g.face = s.face_numbers[static_cast<std::size_t>(it - s.face_elements.begin())];
  }
  if (g.face == 0)
    report_error(std::string("Face was not found in current surface element. Submodule ") + routine + " Element " +
                 std::to_string(ctx.elements.no[at(elem)].label) + ", surface " + s.name + ".");
  const int ndim = ctx.model.ndim;
  using I = element_interpolation;
  // In 3D only linear and quadratic hexahedra pass, because the code below assumes quadrilateral
  // faces with at most eight real nodes.
  if (ndim == 3 && (type.interpolation == I::bi_quadratic || type.shape != element_shape::hexahedral))
    report_error(std::string("Element shape not defined: submodul ") + routine);
  face_counts counts;
  find_nlocalnodes_ngp_of_face(type.shape, type.interpolation, counts);
  int position = 8;  // the centre of a quadratic quadrilateral face
  if (!(ndim == 3 && type.interpolation == I::quadratic))
    position = find_igp_in_face(type.shape, type.interpolation, g.face, node.ghost_local_node);
  // The position is a 0-based index into xi, so a negative one must stop here, before it is used
  // as an offset.
  if (position < 0)
    report_error("The ghost node " + std::to_string(node.ghost_label) + " does not lie on face " +
                 std::to_string(g.face) + " of element " + std::to_string(ctx.elements.no[at(elem)].label) +
                 ". Submodule " + routine);
  const element_shape extended = ndim == 3 ? element_shape::rectangular : element_shape::beam;
  // Real nodes plus ghosts of the extended face. The largest case, 9 positions with 2 coordinates
  // each, fills the 18 entries of xi; the centre, position 8, reads entries 16 and 17.
  const int positions = ndim == 3 ? 9 : type.interpolation == I::quadratic ? 5 : 3;
  const int dim = ndim == 3 ? 2 : 1;
  std::array<double, 18> xi{};
  local_node_coords(xi, positions, extended, dim);
  // The node count is that of the real face, not of the extended one. At the centre of an 8-node
  // face the corners get -0.25 and the mid-side nodes 0.5, which sums to 1.
  fem::shape_function(std::span<double>(g.N.data(), at(counts.nnodes)), counts.nnodes,
                      std::span<const double>(xi.data() + position * dim, at(dim)), extended);
  g.nodes = fem::face_extraction_nodes(type.shape, type.interpolation, g.face);
  return g;
}

}  // namespace

int find_local_ghost_node(element_shape shape, element_interpolation interpolation, int face, int k) {
  using I = element_interpolation;
  // Numbers are built from 1, so 0 stands for no such ghost and becomes -1 on return.
  int local = 0;
  switch (shape) {
    case element_shape::hexahedral:
      if (interpolation == I::linear) {
        if (face >= 1 && face <= 6 && k >= 1 && k <= 5) local = hexahedron_linear[face - 1][k - 1];
      } else if (interpolation == I::quadratic) {
        if (face >= 1 && face <= 6) local = hexahedron_centre[face - 1];
      } else {
        report_error("Element interpolation not defined: function find_local_ghost_node");
      }
      break;
    case element_shape::rectangular:
      if (interpolation == I::linear) {
        if (face >= 1 && face <= 4 && k == 1) local = 4 + face;
      } else if (interpolation == I::quadratic) {
        // Two consecutive numbers per face: face 1 gives 10 and 11, face 4 gives 16 and 17, each
        // returned less one.
        if (face >= 1 && face <= 4 && (k == 1 || k == 2)) local = 7 + 2 * face + k;
      } else {
        report_error("Element interpolation not defined: function find_local_ghost_node");
      }
      break;
    case element_shape::triangular:
      if (interpolation != I::linear) report_error("Element interpolation not defined: function find_local_ghost_node");
      if (face >= 1 && face <= 3 && k == 1) local = 3 + face;
      break;
    default:
      report_error("Element shape not defined: function find_local_ghost_node");
  }
  return local - 1;
}

// A plain query that returns false where find_local_ghost_node would stop the run. The shapes and
// interpolations accepted in the two must be kept in step.
bool ghost_nodes_offered(element_shape shape, element_interpolation interpolation, int ndim) {
  using I = element_interpolation;
  const bool linear_or_quadratic = interpolation == I::linear || interpolation == I::quadratic;
  if (ndim == 2)
    return (shape == element_shape::rectangular && linear_or_quadratic) ||
           (shape == element_shape::triangular && interpolation == I::linear);
  if (ndim == 3) return shape == element_shape::hexahedral && linear_or_quadratic;
  return false;
}

void get_coords_ghost_node(const contact_context& ctx, int elem, int contact_node, int surface) {
  const ghost_interpolation g = prepare(ctx, elem, contact_node, surface, "get_coords_ghost_node");
  contact_node_obj& node = ctx.records.surfaces[at(surface)].nodes[at(contact_node)];
  const int ndim = ctx.model.ndim;
  // Resetting to zero first lets a repeated call replace the coordinates instead of adding to
  // them.
  node.coords.assign(at(ndim), 0.0);
  const element_base_ty& el = ctx.elements.no[at(elem)];
  for (std::size_t k = 0; k < g.nodes.size(); ++k) {
    // Two lookups: g.nodes maps the face node to its element-local number, and el.nodes maps that
    // to the model node.
    const node_ty& real = ctx.model.nodes[at(el.nodes[at(g.nodes[k])])];
    for (int i = 0; i < ndim; ++i) node.coords[at(i)] += g.N[k] * real.coords[at(i)];
  }
}

void get_disp_ghost_node(const contact_context& ctx, int elem, int contact_node, int surface, std::span<double> disp,
                         std::span<double> disp_inc, double* pore_pressure) {
  const ghost_interpolation g = prepare(ctx, elem, contact_node, surface, "get_disp_ghost_node");
  const int ndim = ctx.model.ndim;
  const element_base_ty& el = ctx.elements.no[at(elem)];
  // The number of face nodes identifies a quadratic face: 8 for a quadrilateral, 3 for a line. The
  // test comes before any output is written.
  if (pore_pressure != nullptr && g.nodes.size() != 8 && g.nodes.size() != 3)
    report_error("Currently only hexahedral formed 3d elements with quadratic interpolation are accepted. See "
                 "submodul get_disp_ghost_node");
  for (double& v : disp) v = 0.0;
  for (double& v : disp_inc) v = 0.0;
  if (pore_pressure != nullptr) *pore_pressure = 0.0;
  for (std::size_t k = 0; k < g.nodes.size(); ++k) {
    const node_ty& real = ctx.model.nodes[at(el.nodes[at(g.nodes[k])])];
    // The displacement dofs of a node are taken as consecutive from U1, so direction i is at d +
    // i. A node without U1 has a negative d and adds nothing.
    const int d = node_get_global_dof(real, "U1");
    for (int i = 0; i < ndim && d >= 0; ++i) {
      // The size tests let an empty span switch off its output and skip equations beyond the end
      // of the solution vector.
      if (at(i) < disp.size() && at(d + i) < ctx.system.u.size()) disp[at(i)] += g.N[k] * ctx.system.u[at(d + i)];
      if (at(i) < disp_inc.size() && at(d + i) < ctx.system.du.size()) disp_inc[at(i)] += g.N[k] * ctx.system.du[at(d + i)];
    }
    if (pore_pressure != nullptr) {
      const int p = node_get_global_dof(real, "PW");
      if (p >= 0 && at(p) < ctx.system.u.size()) *pore_pressure += g.N[k] * ctx.system.u[at(p)];
    }
  }
}

}  // namespace radide
