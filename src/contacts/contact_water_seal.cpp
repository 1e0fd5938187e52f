/*
 * Ties the normal motion of the pore water to that of the solid on a contact surface by a penalty,
 * and decides whether a contact lets water through. Sealing goes face by face: a face is looked up
 * in its element, passed over if it drains, measured in its displaced position and turned into a
 * stiffness shared among its nodes. Forces and couplings are gathered over the whole surface and
 * scattered into the system once at the end. Skipped faces and nodes add nothing.
 */
#include "contacts/contact_water_seal.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <span>
#include <vector>

#include "contacts/contact_context.h"
#include "contacts/contact_faces.h"
#include "contacts/contact_gather_scatter.h"
#include "database/calculation_database.h"
#include "database/contact_records.h"
#include "database/database_completion.h"
#include "database/element_library.h"
#include "database/element_records.h"
#include "database/model_database.h"
#include "soe/soe.h"

namespace radide {

namespace {

std::size_t at(int i) { return static_cast<std::size_t>(i); }

using vec3 = std::array<double, 3>;

constexpr const char* solid_dofs[] = {"U1", "U2", "U3"};
constexpr const char* water_dofs[] = {"W1", "W2", "W3"};

// Outward unit normal, area and element depth of one face from the current positions of its
// element's nodes (x, 3 per node) and the element-local nodes of the face (corners first).
struct face_measure {
  vec3 normal{};
  double area = 0.0;
  double depth = 0.0;
};

// The normal and area use the corners alone, so a curved quadratic side counts as straight, while
// face_centre averages all the face nodes.
face_measure measure_face(std::span<const vec3> x, std::span<const int> face_nodes, int corners, int ndim,
                          bool axisymmetric) {
  face_measure m;
  vec3 centre{}, face_centre{};
  for (const vec3& p : x)
    for (std::size_t i = 0; i < 3; ++i) centre[i] += p[i] / static_cast<double>(x.size());
  for (const int k : face_nodes)
    for (std::size_t i = 0; i < 3; ++i) face_centre[i] += x[at(k)][i] / static_cast<double>(face_nodes.size());
  vec3 n{};
  if (ndim == 2) {
    const vec3& a = x[at(face_nodes[0])];
    const vec3& b = x[at(face_nodes[1])];
    // The edge turned by a right angle: from (0,0) to (2,0) it gives (0,-2), whose length 2 is the
    // area per unit thickness.
    n = {b[1] - a[1], a[0] - b[0], 0.0};
    m.area = std::hypot(n[0], n[1]);
    if (axisymmetric) m.area *= 2.0 * std::numbers::pi * std::abs(face_centre[0]);
  } else {
    // Newell's normal of the corner polygon: twice its area along its normal.
    for (int c = 0; c < corners; ++c) {
      const vec3& a = x[at(face_nodes[at(c)])];
      const vec3& b = x[at(face_nodes[at((c + 1) % corners)])];
      n[0] += (a[1] - b[1]) * (a[2] + b[2]);
      n[1] += (a[2] - b[2]) * (a[0] + b[0]);
      n[2] += (a[0] - b[0]) * (a[1] + b[1]);
    }
    m.area = 0.5 * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  }
  const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  // Coincident or collinear corners leave no direction to normalise. The zero area returned here
  // makes the caller skip the face.
  if (!(length > 0.0)) return face_measure{};
  double outward = 0.0;
  for (std::size_t i = 0; i < 3; ++i) outward += (face_centre[i] - centre[i]) * n[i];
  // The node order of a face need not run outward, so the normal is flipped when it points towards
  // the element centre.
  for (std::size_t i = 0; i < 3; ++i) m.normal[i] = (outward < 0.0 ? -n[i] : n[i]) / length;
  for (const vec3& p : x) {
    double d = 0.0;
    for (std::size_t i = 0; i < 3; ++i) d += (face_centre[i] - p[i]) * m.normal[i];
    // Keeps the farthest element node behind the face, 1 for a unit square. Nodes in front give a
    // negative d and cannot lower the starting 0.
    m.depth = std::max(m.depth, d);
  }
  return m;
}

int corner_count(element_shape face_shape, int ndim) {
  if (ndim == 2) return 2;
  return face_shape == element_shape::triangular ? 3 : 4;
}

// Whether the pore pressure of every corner of the face is prescribed: the face then drains at
// the prescribed pressure, as the faces of u-p elements do.
bool drained_face(const contact_context& ctx, const element_base_ty& el, std::span<const int> face_nodes,
                  int corners) {
  const std::vector<int>& held = ctx.system.prescribed_dofs;
  for (int c = 0; c < corners; ++c) {
    // A corner without a PW equation makes the face undrained. The binary search needs
    // prescribed_dofs in ascending order.
    const int g = node_get_global_dof(ctx.model.nodes[at(el.nodes[at(face_nodes[at(c)])])], "PW");
    if (g < 0 || !std::binary_search(held.begin(), held.end(), g)) return false;
  }
  return true;
}

}  // namespace

bool contact_surface_has_dof(const contact_context& ctx, int surface, const char* dof) {
  // Any node: a mid-side node of a mixed-order element has no pressure of its own.
  for (const int n : ctx.records.surfaces[at(surface)].node_labels)
    if (n >= 0 && node_get_global_dof(ctx.model.nodes[at(n)], dof) >= 0) return true;
  return false;
}

bool contact_passes_water(const contact_context& ctx, const surface_pairing_obj& pairing, int slave, int master) {
  if (pairing.discretisation == contact_discretisation_kind::sts) return false;
  if (!contact_surface_has_dof(ctx, slave, "W1") || !contact_surface_has_dof(ctx, master, "W1")) return false;
  const int ii = contact_interaction_index(ctx.records, pairing.interaction);
  return ii >= 0 && at(ii) < ctx.records.fluid_interactions.size();
}

void seal_contact_surface(const contact_context& ctx, int surface) {
  if (ctx.step.calculation.is_explicit != 0 || !contact_surface_has_dof(ctx, surface, "W1")) return;
  const surface_obj& surf = ctx.records.surfaces[at(surface)];
  const int ndim = ctx.model.ndim;
  const std::vector<double>& u = ctx.system.u;
  std::vector<contact_coupling> forces, couplings;
  std::vector<vec3> x;
  for (std::size_t f = 0; f < surf.face_elements.size() && f < surf.face_numbers.size(); ++f) {
    const element_base_ty& el = ctx.elements.no[at(surf.face_elements[f])];
    const element_type_ty& type = element_type_of(el.itype);
    face_counts counts;
    if (!find_nlocalnodes_ngp_of_face(type.shape, type.interpolation, counts)) continue;
    const std::span<const int> row = contact_face_row(type.shape, surf.face_numbers[f]);
    if (row.size() < at(counts.nnodes)) continue;
    const std::span<const int> face_nodes = row.first(at(counts.nnodes));
    const int corners = corner_count(counts.face_shape, ndim);
    if (drained_face(ctx, el, face_nodes, corners)) continue;
    // Current positions of the element's nodes: reference plus the skeleton's displacement.
    x.assign(el.nodes.size(), vec3{});
    for (std::size_t k = 0; k < el.nodes.size(); ++k) {
      const node_ty& node = ctx.model.nodes[at(el.nodes[k])];
      for (int d = 0; d < ndim; ++d) {
        const int g = node_get_global_dof(node, solid_dofs[d]);
        // A direction without an equation keeps its reference coordinate, and in 2D the third
        // coordinate stays 0.
        x[k][at(d)] = node.coords[at(d)] + (g >= 0 ? u[at(g)] : 0.0);
      }
    }
    const face_measure m = measure_face(x, face_nodes, corners, ndim, type.axisymmetric);
    const material_ty& mat = ctx.model.materials[at(el.material)];
    const double bulk_water = mat.bulk_modulus.empty() ? 0.0 : mat.bulk_modulus.front();
    // The depth is a divisor below, and a missing or zero bulk modulus would give no penalty at
    // all.
    if (!(m.area > 0.0) || !(m.depth > 0.0) || !(bulk_water > 0.0)) continue;
    // If the factor times the bulk modulus is 1000, a face of area 4, depth 2 and four nodes gives
    // 1000 / 2 * 4 / 4 = 500 per node.
    const double k = seal_penalty_factor * bulk_water / m.depth * m.area / static_cast<double>(face_nodes.size());
    for (const int local : face_nodes) {
      const node_ty& node = ctx.model.nodes[at(el.nodes[at(local)])];
      std::array<int, 3> gu{-1, -1, -1}, gw{-1, -1, -1};
      double gap = 0.0;  // (W - U) . n
      bool complete = true;
      for (int d = 0; d < ndim; ++d) {
        gu[at(d)] = node_get_global_dof(node, solid_dofs[d]);
        gw[at(d)] = node_get_global_dof(node, water_dofs[d]);
        // One missing equation drops the whole node, so a gap summed over only some directions is
        // never used.
        if (gu[at(d)] < 0 || gw[at(d)] < 0) complete = false;
        else gap += (u[at(gw[at(d)])] - u[at(gu[at(d)])]) * m.normal[at(d)];
      }
      if (!complete) continue;
      for (int i = 0; i < ndim; ++i) {
        const double ni = m.normal[at(i)];
        // With k = 500 and the water 0.01 ahead of the skeleton along the normal, the force is -5
        // n, pulling the water back. The column entry of a force is just 0.
        forces.push_back({gw[at(i)], 0, -k * gap * ni});
        for (int j = 0; j < ndim; ++j) {
          // This is minus the derivative of the force above by the water displacement j; by the
          // skeleton displacement it has the opposite sign. Changing the force means changing both
          // couplings with it.
          const double kij = k * ni * m.normal[at(j)];
          couplings.push_back({gw[at(i)], gw[at(j)], kij});
          couplings.push_back({gw[at(i)], gu[at(j)], -kij});
        }
      }
    }
  }
  contact_scatter_forces(ctx, forces);
  contact_scatter_couplings(ctx, couplings);
}

}  // namespace radide
