#include "contacts/contact_gather_scatter.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <span>
#include <string>
#include <utility>

#include "contacts/contact_context.h"
#include "contacts/contact_faces.h"
#include "contacts/contact_nodes.h"
#include "database/contact_records.h"
#include "database/database_completion.h"
#include "database/element_records.h"
#include "database/model_database.h"
#include "database/step.h"
#include "fem/face_geometry.h"
#include "fem/faces.h"
#include "fem/integration_rules.h"
#include "fem/shape_functions.h"
#include "math/tensor_ops.h"
#include "report/report.h"
#include "soe/soe.h"

namespace radide {

namespace {

std::size_t at(int i) { return static_cast<std::size_t>(i); }

constexpr double two_pi = 6.283185307179586;
constexpr int max_face_points = 9;

// The linear triangle and quadrilateral of a face's subdivision, each at one point.
constexpr fem::face_kind sub_triangle{element_shape::tetrahedral, element_interpolation::linear, 3, 2, 1, 3};
constexpr fem::face_kind sub_quadrilateral{element_shape::hexahedral, element_interpolation::linear, 3, 2, 1, 4};

// Length with a running scale, safe from overflow.
double safe_norm(const double* v, int n) {
  double scale = 0.0, ssq = 1.0;
  for (int i = 0; i < n; ++i) {
    if (v[i] == 0.0) continue;
    const double a = std::abs(v[i]);
    if (scale < a) {
      ssq = 1.0 + ssq * (scale / a) * (scale / a);
      scale = a;
    } else {
      ssq += (a / scale) * (a / scale);
    }
  }
  return scale * std::sqrt(ssq);
}

void add_dyad(std::array<std::array<double, 3>, 3>& B, double f, const double* a, const double* b) {
  for (int r = 0; r < 3; ++r)
    for (int s = 0; s < 3; ++s) B[at(r)][at(s)] += f * a[r] * b[s];
}

double G(std::span<const double> t, int ndof, int r, int c) { return t[at(r * ndof + c)]; }

// Line face set-up: node count, rule, face node coordinates and normals.
struct line_face {
  int nloc = 0;
  int ngp = 0;
  std::array<double, max_face_points> xi{};
  std::array<double, max_face_points> w{};
  std::array<double, 3 * 2> xf{};  // 2 coordinates per face node
  std::array<double, max_face_points * 2> n{};
  bool axisymmetric = false;
};

line_face set_up_line(const contact_context& ctx, const contact_face_element& f) {
  line_face L;
  face_counts c;
  find_nlocalnodes_ngp_of_face(f.shape, f.interpolation, c);
  L.nloc = c.nnodes;
  L.ngp = c.ngp;
  fem::gaussian_interpolation(L.xi, L.w, 1, L.ngp, element_shape::beam);
  fem::transform_face_to_beam(f.iface, f.shape, f.interpolation, f.coords, 2, L.xf);
  fem::get_normal_vector_of_face({f.shape, f.interpolation, 2, 1, L.ngp, L.nloc}, L.xf, L.xi, L.n);
  L.axisymmetric = !ctx.elements.no.empty() && element_type_of(ctx.elements.no[0].itype).axisymmetric;
  return L;
}

// Per point of a line face: shape functions, integration factor (without the radius check) and
// unit tangent.
struct line_point {
  std::array<double, 3> N{};
  double f = 0.0;
  double radius_factor = 1.0;
  std::array<double, 2> t{};
};

line_point line_point_at(const line_face& L, int ip) {
  line_point P;
  const std::span<const double> x(&L.xi[at(ip)], 1);
  fem::shape_function(P.N, L.nloc, x, element_shape::beam);
  std::array<double, 3> dN{};
  fem::shape_function_derivative(dN, x, 1, L.nloc, element_shape::beam);
  double a[2] = {};
  for (int k = 0; k < L.nloc; ++k)
    for (int i = 0; i < 2; ++i) a[i] += dN[at(k)] * L.xf[at(k * 2 + i)];
  const double J = safe_norm(a, 2);
  if (L.axisymmetric) {
    double r = 0.0;
    for (int k = 0; k < L.nloc; ++k) r += P.N[at(k)] * L.xf[at(k * 2)];
    P.radius_factor = two_pi * r;
  }
  P.f = L.w[at(ip)] * J;
  get_tangential(P.t, std::span<const double>(L.xf.data(), at(L.nloc * 2)), 2, L.nloc, L.xi[at(ip)]);
  return P;
}

// 3D face set-up.
struct solid_face {
  int nloc = 0;
  int ngp = 0;
  element_shape face_shape{};
  std::array<double, 2 * max_face_points> xi{};
  std::array<double, max_face_points> w{};
  std::array<double, 3 * max_face_points> xf{};
  std::array<double, 3 * max_face_points> n{};
};

solid_face set_up_solid(const contact_face_element& f) {
  solid_face S;
  face_counts c;
  if (!find_nlocalnodes_ngp_of_face(f.shape, f.interpolation, c))
    report_error("find_nlocalnodes_ngp_of_face got a face without integration rule");
  S.nloc = c.nnodes;
  S.ngp = c.ngp;
  S.face_shape = c.face_shape;
  fem::gaussian_interpolation(S.xi, S.w, 2, S.ngp, S.face_shape);
  fem::transform_brick_to_face(f.iface, f.shape, f.interpolation, f.coords, 3, S.xf);
  fem::get_normal_vector_of_face({f.shape, f.interpolation, 3, 2, S.ngp, S.nloc}, S.xf, S.xi, S.n);
  return S;
}

// Area measure |a1 x a2| of a face of n nodes of shape `shape` at xi.
double area_measure(std::span<const double> xf, int n, std::span<const double> xi, element_shape shape) {
  std::array<double, 2 * max_face_points> dN{};
  fem::shape_function_derivative(dN, xi, 2, n, shape);
  vec3 a1{}, a2{};
  for (int k = 0; k < n; ++k)
    for (int i = 0; i < 3; ++i) {
      a1[at(i)] += dN[at(k * 2)] * xf[at(k * 3 + i)];
      a2[at(i)] += dN[at(k * 2 + 1)] * xf[at(k * 3 + i)];
    }
  const vec3 c = cross_r8(a1, a2);
  return safe_norm(c.data(), 3);
}

// Per point of a 3D face: shape functions, integration factor (halved on the faces of
// tetrahedra, whose rule weights add up to 1) and the two unit tangents t1 = T[0..2], t2 = T[3..5].
struct solid_point {
  std::array<double, max_face_points> N{};
  double f = 0.0;
  double T[6] = {};
};

solid_point solid_point_at(const solid_face& S, element_shape shape, int i) {
  solid_point P;
  const std::span<const double> xi(&S.xi[at(i * 2)], 2);
  fem::shape_function(P.N, S.nloc, xi, S.face_shape);
  P.f = area_measure(S.xf, S.nloc, xi, S.face_shape) * S.w[at(i)];
  if (shape == element_shape::tetrahedral) P.f *= 0.5;
  get_tangential_3d(P.T, std::span<const double>(S.xf.data(), at(S.nloc * 3)), S.nloc, xi, shape);
  return P;
}

// B += w G(q,q) n(x)n, unless mode == 1 the whole block w sum_ab G(q+a,q+b) e_a(x)e_b with
// e_0 = n, e_1 = t1, e_2 = t2: the block of the node whose tangent starts at entry q, T holding
// t1 and t2. The shear rows' normal column carries the shear of a slipping node that follows
// its pressure (zero where the law leaves the limit out); the t1-t2 entries the turn of a
// slipping node's shear with its slip across the sliding direction.
void add_node_block(std::array<std::array<double, 3>, 3>& B, double w, std::span<const double> node_tangent, int nd,
                    int q, const double* n, const double* T, int mode) {
  add_dyad(B, w * G(node_tangent, nd, q, q), n, n);
  if (mode == 1) return;
  const double* e[3] = {n, T, T + 3};
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b)
      if (a != 0 || b != 0) add_dyad(B, w * G(node_tangent, nd, q + a, q + b), e[a], e[b]);
}

// Face loads of the nodal stresses on a 3D face: face node k receives the integral of N_k times
// its own stresses, or, interpolated, times the stresses interpolated from all face nodes.
void integrate_face_stresses(const contact_face_element& f, std::span<const double> node_stress,
                             std::span<double> face_rhs, bool interpolated) {
  const solid_face S = set_up_solid(f);
  face_node_vectors F{};
  for (int i = 0; i < S.ngp; ++i) {
    const solid_point P = solid_point_at(S, f.shape, i);
    const double* n = &S.n[at(i * 3)];
    double mean[3] = {};
    for (int k = 0; k < S.nloc && interpolated; ++k)
      for (int c = 0; c < 3; ++c) mean[c] += P.N[at(k)] * node_stress[at(f.indices[at(k)] + c)];
    for (int k = 0; k < S.nloc; ++k) {
      const double* v = interpolated ? mean : &node_stress[at(f.indices[at(k)])];
      for (int c = 0; c < 3; ++c)
        F[at(k)][at(c)] -= P.f * P.N[at(k)] * (v[0] * n[c] + v[1] * P.T[c] + v[2] * P.T[3 + c]);
    }
  }
  std::fill(face_rhs.begin(), face_rhs.end(), 0.0);
  transform_traction(*f.type, f.iface, f.phase, F, face_rhs);
}

[[noreturn]] void wrong_shape() {
  std::fputs("-------- ERROR --------\nget_pressure_3D got wrong string for el_shape\n"
             "expected: \"beam\", \"rectangular\", \"triangular\"\ntetrahedral or hexahedral\n"
             "The calculation has been terminated\n",
             stdout);
  report_error("-----------------------");
}

// Coordinates of the 8 face nodes of the face of a 20-node hexahedron, the only face that is
// clipped.
std::array<double, 24> clipped_face_coords(const contact_face_element& f) {
  if (f.shape != element_shape::hexahedral && f.shape != element_shape::tetrahedral) wrong_shape();
  if (f.shape != element_shape::hexahedral || f.interpolation != element_interpolation::quadratic)
    report_error("The clipped face integrals serve the 8-node faces of 20-node hexahedra only.");
  std::array<double, 24> xf{};
  fem::transform_brick_to_face(f.iface, f.shape, f.interpolation, f.coords, 3, xf);
  return xf;
}

// Clipped sub-faces of the 8-node face (face nodes 0-based).
constexpr int corner_triangles[4][3] = {{0, 4, 7}, {1, 5, 4}, {2, 6, 5}, {3, 7, 6}};
constexpr int central_quad[4] = {4, 5, 6, 7};

// Calls point(sub-face nodes, number of them, M (shares), n (unit normal), dA, X) for every
// point of the clipped face, X the 3x3 point (0..7; 8 the centre, which carries the mean of the
// mid-side nodes).
template <class Point>
void for_clipped_points(std::span<const double> xf, Point point) {
  const fem::quadrature_rule& r9 = fem::integration_rule(element_shape::rectangular, 9);
  const fem::quadrature_rule& r4 = fem::integration_rule(element_shape::rectangular, 4);
  const fem::quadrature_rule& r1 = fem::integration_rule(element_shape::triangular, 1);
  double sub[12];
  double n[12];
  const auto dA = [&](int X) { return area_measure(xf, 8, r9.xi.subspan(at(X * 2), 2), element_shape::rectangular) * r9.weights[at(X)]; };
  for (int s = 0; s < 4; ++s) {
    for (int r = 0; r < 3; ++r)
      for (int i = 0; i < 3; ++i) sub[r * 3 + i] = xf[at(corner_triangles[s][r] * 3 + i)];
    fem::get_normal_vector_of_face(sub_triangle, sub, r1.xi, n);
    double M[4];
    fem::shape_function(std::span<double>(M, 3), 3, r1.xi.subspan(0, 2), element_shape::triangular);
    point(corner_triangles[s], 3, M, n, dA(s), s);
  }
  for (int r = 0; r < 4; ++r)
    for (int i = 0; i < 3; ++i) sub[r * 3 + i] = xf[at(central_quad[r] * 3 + i)];
  for (int j = 0; j < 5; ++j) {
    const double centre[2] = {0.0, 0.0};
    const std::span<const double> x = j < 4 ? r4.xi.subspan(at(j * 2), 2) : std::span<const double>(centre, 2);
    fem::get_normal_vector_of_face(sub_quadrilateral, sub, x, n);
    double M[4];
    fem::shape_function(std::span<double>(M, 4), 4, x, element_shape::rectangular);
    point(central_quad, 4, M, n, dA(4 + j), 4 + j);
  }
}

// Contact node of surface `surface` that stands for the centre of face iface of element ielem.
const contact_node_obj& ghost_node(const contact_context& ctx, int surface, int ielem, int iface) {
  const surface_obj& s = ctx.records.surfaces[at(surface)];
  for (const contact_node_obj& node : s.nodes)
    if (node.ghost != 0 && node.ghost_element == ielem && (node.ghost_face == 0 || node.ghost_face == iface))
      return node;
  report_error("No contact node of surface " + s.name + " stands for the centre of face " + std::to_string(iface) +
               " of element " + std::to_string(ctx.elements.no[at(ielem)].label) + ".");
}

bool node_has(const node_ty& node, dof_kind d) {
  return std::find(node.dof_names.begin(), node.dof_names.end(), d) != node.dof_names.end();
}

bool prescribed(const contact_context& ctx, int g) {
  return std::binary_search(ctx.system.prescribed_dofs.begin(), ctx.system.prescribed_dofs.end(), g);
}

void atomic_add(double& target, double v) { std::atomic_ref<double>(target).fetch_add(v, std::memory_order_relaxed); }

// Whether equation g advances explicitly: its row of the system holds its lumped mass, and the
// contact acts on it through its force alone.
bool explicit_row(const contact_context& ctx, int g) {
  if (ctx.step.calculation.is_explicit == 0) return false;
  const soe_ty& s = ctx.system;
  return s.explicit_first <= 0 || (g + 1 >= s.explicit_first && g + 1 <= s.explicit_last);
}

}  // namespace

void get_none_constant_pressure_2d(const contact_context& ctx, const contact_face_element& f,
                                   std::span<const double> node_stress, std::span<double> face_rhs) {
  const line_face L = set_up_line(ctx, f);
  face_node_vectors F{};
  for (int ip = 0; ip < L.ngp; ++ip) {
    const line_point P = line_point_at(L, ip);
    const double fac = P.f * P.radius_factor;
    const double* n = &L.n[at(ip * 2)];
    for (int k = 0; k < L.nloc; ++k) {
      const double p = P.N[at(k)] * node_stress[at(f.indices[at(k)])];
      const double s = P.N[at(k)] * node_stress[at(f.indices[at(k)] + 1)];
      for (int c = 0; c < 2; ++c) F[at(k)][at(c)] -= fac * (n[c] * p + P.t[at(c)] * s);
    }
  }
  std::fill(face_rhs.begin(), face_rhs.end(), 0.0);
  transform_traction(*f.type, f.iface, f.phase, F, face_rhs);
}

void get_integrated_lhs_2d(const contact_context& ctx, const contact_face_element& f,
                           std::span<const double> node_tangent, std::span<double> face_lhs, int mode) {
  const line_face L = set_up_line(ctx, f);
  face_node_blocks Kf{};
  for (int ip = 0; ip < L.ngp; ++ip) {
    const line_point P = line_point_at(L, ip);
    double R = P.radius_factor;
    if (R < 0.0) {
      std::string line = "Radius in get_integrated_LHS_2D, contact_gather_and_scatter is less than zero. Coords:";
      for (double c : f.coords) line += " " + std::to_string(c);
      line += "\n";
      std::fputs(line.c_str(), stdout);
      R = -R;
    }
    const double fac = P.f * R;
    const double n[3] = {L.n[at(ip * 2)], L.n[at(ip * 2 + 1)], 0.0};
    const double t[3] = {P.t[0], P.t[1], 0.0};
    for (int k = 0; k < L.nloc; ++k) {
      const int q = f.indices[at(k)];
      add_dyad(Kf[at(k)], fac * P.N[at(k)] * G(node_tangent, f.ndof_el, q, q), n, n);
      if (mode == 1) continue;
      add_dyad(Kf[at(k)], fac * P.N[at(k)] * G(node_tangent, f.ndof_el, q + 1, q + 1), t, t);
      // The shear of a slipping node that follows its pressure; the normal-tangential terms of a
      // node whose contact normal is not its face's.
      add_dyad(Kf[at(k)], fac * P.N[at(k)] * G(node_tangent, f.ndof_el, q + 1, q), t, n);
      add_dyad(Kf[at(k)], fac * P.N[at(k)] * G(node_tangent, f.ndof_el, q, q + 1), n, t);
    }
  }
  transform_traction_stiffness(*f.type, f.iface, f.phase, Kf, face_lhs);
}

void get_none_constant_pressure_3d(const contact_face_element& f, std::span<const double> node_stress,
                                   std::span<double> face_rhs) {
  // Each node's own stress over its share of the face, as on line faces: the force at a node
  // then depends on that node's gap alone, which is what the node's tangent block holds.
  integrate_face_stresses(f, node_stress, face_rhs, false);
}

void get_integrated_lhs_3d(const contact_face_element& f, std::span<const double> node_tangent,
                           std::span<double> face_lhs, int mode) {
  const solid_face S = set_up_solid(f);
  face_node_blocks Kf{};
  const int nd = f.ndof_el;
  for (int i = 0; i < S.ngp; ++i) {
    const solid_point P = solid_point_at(S, f.shape, i);
    const double* n = &S.n[at(i * 3)];
    for (int k = 0; k < S.nloc; ++k)
      add_node_block(Kf[at(k)], P.f * P.N[at(k)], node_tangent, nd, f.indices[at(k)], n, P.T, mode);
  }
  transform_traction_stiffness(*f.type, f.iface, f.phase, Kf, face_lhs);
}

void get_interpolated_pressure_3d(const contact_face_element& f, std::span<const double> node_stress,
                                  std::span<double> face_rhs) {
  integrate_face_stresses(f, node_stress, face_rhs, true);
}

void get_interpolated_lhs_3d(const contact_face_element& f, std::span<const double> node_tangent,
                             std::span<double> face_lhs, int mode) {
  const solid_face S = set_up_solid(f);
  const int nd = f.ndof_el;
  for (int i = 0; i < S.ngp; ++i) {
    const solid_point P = solid_point_at(S, f.shape, i);
    const double* n = &S.n[at(i * 3)];
    for (int l = 0; l < S.nloc; ++l) {
      // The block of node l's own stresses, spread over the rows of the face nodes k.
      const int ql = f.indices[at(l)];
      std::array<std::array<double, 3>, 3> B{};
      add_node_block(B, 1.0, node_tangent, nd, ql, n, P.T, mode);
      for (int k = 0; k < S.nloc; ++k) {
        const double w = P.f * P.N[at(k)] * P.N[at(l)];
        const int qk = f.indices[at(k)];
        for (int a = 0; a < 3; ++a)
          for (int b = 0; b < 3; ++b) face_lhs[at((qk + a) * nd + ql + b)] += w * B[at(a)][at(b)];
      }
    }
  }
}

void get_none_constant_pressure_3d_tri_quad_clipping(const contact_face_element& f,
                                                     std::span<const double> node_stress,
                                                     std::span<double> face_rhs) {
  const std::array<double, 24> xf = clipped_face_coords(f);
  const fem::quadrature_rule& r9 = fem::integration_rule(element_shape::rectangular, 9);
  face_node_vectors F{};
  // Values carried by 3x3 point X: those of face node X, the centre the mean of the mid-sides.
  const auto value = [&](int X, int c) {
    if (X < 8) return node_stress[at(f.indices[at(X)] + c)];
    double sum = 0.0;
    for (int m : central_quad) sum += node_stress[at(f.indices[at(m)] + c)];
    return sum / 4.0;
  };
  for_clipped_points(xf, [&](const int* nodes, int nn, const double* M, const double* n, double dA, int X) {
    double T[6];
    get_tangential_3d(T, xf, 8, r9.xi.subspan(at(X * 2), 2), element_shape::hexahedral);
    const double p = value(X, 0), s1 = value(X, 1), s2 = value(X, 2);
    for (int r = 0; r < nn; ++r)
      for (int c = 0; c < 3; ++c) F[at(nodes[r])][at(c)] -= M[r] * dA * (p * n[c] + s1 * T[c] + s2 * T[3 + c]);
  });
  std::fill(face_rhs.begin(), face_rhs.end(), 0.0);
  transform_traction(*f.type, f.iface, f.phase, F, face_rhs);
}

void get_integrated_lhs_3d_tri_quad_clipping(const contact_face_element& f, std::span<const double> node_tangent,
                                             std::span<double> face_lhs) {
  const std::array<double, 24> xf = clipped_face_coords(f);
  face_node_blocks Kf{};
  const int nd = f.ndof_el;
  const auto kappa = [&](int X) {
    if (X < 8) return G(node_tangent, nd, f.indices[at(X)], f.indices[at(X)]);
    double sum = 0.0;
    for (int m : central_quad) sum += G(node_tangent, nd, f.indices[at(m)], f.indices[at(m)]);
    return sum / 4.0;
  };
  for_clipped_points(xf, [&](const int* nodes, int nn, const double* M, const double* n, double dA, int X) {
    const double k = kappa(X);
    for (int r = 0; r < nn; ++r) add_dyad(Kf[at(nodes[r])], k * M[r] * dA, n, n);
  });
  transform_traction_stiffness(*f.type, f.iface, f.phase, Kf, face_lhs);
}

namespace {

// Sub-face shares that fall on the face centre (sub-face node 8) go to the four mid-side nodes.
void add_share(face_node_vectors& F, int b, int c, double v) {
  if (b < 8) {
    F[at(b)][at(c)] += v;
    return;
  }
  for (int m : central_quad) F[at(m)][at(c)] += v / 4.0;
}

constexpr int six_triangles[6][3] = {{0, 4, 7}, {1, 5, 4}, {2, 6, 5}, {3, 7, 6}, {4, 5, 7}, {6, 7, 5}};
constexpr int four_quads[4][4] = {{0, 4, 8, 7}, {4, 1, 5, 8}, {8, 5, 2, 6}, {7, 8, 6, 3}};

// Calls point(sub-face nodes, count, M, n, dA, t1, t2, j) over the four quadrilaterals around
// the centre `centre` (coordinates of the ghost node).
template <class Point>
void for_quad_points(std::span<const double> xf, const double* centre, Point point) {
  const fem::quadrature_rule& r4 = fem::integration_rule(element_shape::rectangular, 4);
  double sub[12];
  for (const auto& q : four_quads) {
    for (int r = 0; r < 4; ++r)
      for (int i = 0; i < 3; ++i) sub[r * 3 + i] = q[r] == 8 ? centre[i] : xf[at(q[r] * 3 + i)];
    for (int j = 0; j < 4; ++j) {
      const std::span<const double> x = r4.xi.subspan(at(j * 2), 2);
      double n[3], M[4], T[6];
      fem::get_normal_vector_of_face(sub_quadrilateral, sub, x, n);
      fem::shape_function(std::span<double>(M, 4), 4, x, element_shape::rectangular);
      const double dA = area_measure(sub, 4, x, element_shape::rectangular) * r4.weights[at(j)];
      get_tangential_3d(T, sub, 4, x, element_shape::hexahedral);
      point(q, M, n, dA, T, j);
    }
  }
}

}  // namespace

void get_none_constant_pressure_3d_tri_clipping(const contact_face_element& f, std::span<const double> node_stress,
                                                std::span<double> face_rhs) {
  const std::array<double, 24> xf = clipped_face_coords(f);
  const fem::quadrature_rule& r1 = fem::integration_rule(element_shape::triangular, 1);
  face_node_vectors F{};
  for (int s = 0; s < 6; ++s) {
    double sub[9], n[3], M[3], T[6];
    for (int r = 0; r < 3; ++r)
      for (int i = 0; i < 3; ++i) sub[r * 3 + i] = xf[at(six_triangles[s][r] * 3 + i)];
    fem::get_normal_vector_of_face(sub_triangle, sub, r1.xi, n);
    fem::shape_function(std::span<double>(M, 3), 3, r1.xi, element_shape::triangular);
    const double dA = area_measure(sub, 3, r1.xi, element_shape::triangular) * r1.weights[0] * 0.5;
    get_tangential_3d(T, sub, 3, r1.xi, element_shape::tetrahedral);
    const int q = f.indices[at(s)];
    const double p = node_stress[at(q)], s1 = node_stress[at(q + 1)], s2 = node_stress[at(q + 2)];
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c)
        F[at(six_triangles[s][r])][at(c)] -=
            M[r] * dA * (p * n[c] + s1 * std::abs(T[c]) + s2 * std::abs(T[3 + c]));
  }
  std::fill(face_rhs.begin(), face_rhs.end(), 0.0);
  transform_traction(*f.type, f.iface, "SOLID", F, face_rhs);
}

void get_none_constant_pressure_3d_quad_clipping(const contact_context& ctx, const contact_face_element& f,
                                                 int surface, int ielem, std::span<const double> node_stress,
                                                 std::span<double> face_rhs) {
  const std::array<double, 24> xf = clipped_face_coords(f);
  const contact_node_obj& ghost = ghost_node(ctx, surface, ielem, f.iface);
  double centre[3] = {};
  for (std::size_t i = 0; i < 3 && i < ghost.coords.size(); ++i) centre[i] = ghost.coords[i];
  double ghost_values[3] = {};
  for (std::size_t i = 0; i < 3 && i < ghost.stress.size(); ++i) ghost_values[i] = -ghost.stress[i];
  face_node_vectors F{};
  for_quad_points(xf, centre, [&](const int* q, const double* M, const double* n, double dA, const double* T, int j) {
    double v[3];
    for (int c = 0; c < 3; ++c) v[c] = q[j] == 8 ? ghost_values[c] : node_stress[at(f.indices[at(q[j])] + c)];
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 3; ++c) add_share(F, q[r], c, -M[r] * dA * (v[0] * n[c] + v[1] * T[c] + v[2] * T[3 + c]));
  });
  std::fill(face_rhs.begin(), face_rhs.end(), 0.0);
  transform_traction(*f.type, f.iface, f.phase, F, face_rhs);
}

void get_integrated_lhs_3d_quad_clipping(const contact_context& ctx, const contact_face_element& f, int surface,
                                         int ielem, std::span<const double> node_tangent, std::span<double> face_lhs) {
  const std::array<double, 24> xf = clipped_face_coords(f);
  const contact_node_obj& ghost = ghost_node(ctx, surface, ielem, f.iface);
  double centre[3] = {};
  for (std::size_t i = 0; i < 3 && i < ghost.coords.size(); ++i) centre[i] = ghost.coords[i];
  // The ghost node's own tangent block, row-major 3 x 3 (zero when it has none).
  double g[9] = {};
  for (std::size_t i = 0; i < 9 && i < ghost.tangent.size(); ++i) g[i] = ghost.tangent[i];
  const int nd = f.ndof_el;
  face_node_blocks Kf{};
  for_quad_points(xf, centre, [&](const int* q, const double* M, const double* n, double dA, const double* T, int j) {
    double e[3][3];
    if (q[j] == 8) {
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) e[r][c] = g[r * 3 + c];
    } else {
      const int b = f.indices[at(q[j])];
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) e[r][c] = G(node_tangent, nd, b + r, b + c);
    }
    std::array<std::array<double, 3>, 3> B{};
    add_dyad(B, e[0][0], n, n);
    add_dyad(B, e[0][1], n, T);
    add_dyad(B, e[0][2], n, T + 3);
    add_dyad(B, e[1][1], T, T);
    add_dyad(B, e[2][2], T + 3, T + 3);
    for (int r = 0; r < 4; ++r) {
      const double w = M[r] * dA;
      const int targets[4] = {central_quad[0], central_quad[1], central_quad[2], central_quad[3]};
      const int nt = q[r] < 8 ? 1 : 4;
      for (int t = 0; t < nt; ++t) {
        const int b = q[r] < 8 ? q[r] : targets[t];
        const double share = q[r] < 8 ? w : w / 4.0;
        for (int a = 0; a < 3; ++a)
          for (int c = 0; c < 3; ++c) Kf[at(b)][at(a)][at(c)] += share * B[at(a)][at(c)];
      }
    }
  });
  transform_traction_stiffness(*f.type, f.iface, f.phase, Kf, face_lhs);
}

namespace {

// The face integrals take a node's components along the normal and tangents of the node's own
// face; the contact law measured them along the contact's normal and tangents. Q = frame (the
// face's directions dotted with the contact's) turns the stress into Q s and the tangent into
// Q G Q^T, so that the node's force acts along the contact's directions.
void to_own_face_frame(const std::vector<double>& frame, int ndim, std::array<double, 3>& s, std::array<double, 9>& G) {
  if (frame.size() != at(ndim * ndim)) return;
  double Q[3][3] = {};
  for (int a = 0; a < ndim; ++a)
    for (int b = 0; b < ndim; ++b) Q[a][b] = frame[at(a * ndim + b)];
  std::array<double, 3> qs{};
  std::array<double, 9> qg{}, qgq{};
  for (int a = 0; a < ndim; ++a)
    for (int b = 0; b < ndim; ++b) {
      qs[at(a)] += Q[a][b] * s[at(b)];
      for (int c = 0; c < ndim; ++c) qg[at(a * ndim + c)] += Q[a][b] * G[at(b * ndim + c)];
    }
  for (int a = 0; a < ndim; ++a)
    for (int c = 0; c < ndim; ++c)
      for (int b = 0; b < ndim; ++b) qgq[at(a * ndim + c)] += qg[at(a * ndim + b)] * Q[c][b];
  s = qs;
  G = qgq;
}

// A node holds its components along the contact's directions (contact_frame: its normal, then
// its tangents); the face integrals apply them along the face's own normal and tangents. On this
// face they are turned into the face's directions at the node, Q = [n, T_1 (, T_2)] . contact
// frame, as to_own_face_frame does: every face around the node then applies the one force vector
// the law gave, whatever its own normal and tangents (a corner node of two faces pushes along the
// contact's normal on both, not along each face's normal).
void to_face_frame(const contact_context& ctx, const contact_face_element& f,
                   std::span<const std::pair<int, const contact_node_obj*>> nodes, std::span<double> node_stress,
                   std::span<double> node_tangent) {
  if (nodes.empty()) return;
  const int nd = ctx.model.ndim;
  const int ndof = f.ndof_el;
  line_face L;
  solid_face S;
  std::array<double, 2 * max_face_points> node_xi{};
  int nloc = 0;
  if (nd == 2) {
    L = set_up_line(ctx, f);
    nloc = L.nloc;
    local_node_coords(node_xi, L.nloc, element_shape::beam, 1);
  } else {
    S = set_up_solid(f);
    nloc = S.nloc;
    local_node_coords(node_xi, S.nloc, S.face_shape, 2);
  }
  for (const auto& [Z, cn] : nodes) {
    const auto it = std::find(f.indices.begin(), f.indices.begin() + nloc, Z);
    if (it == f.indices.begin() + nloc || cn->contact_frame.size() != at(nd * nd)) continue;
    const auto k = static_cast<std::size_t>(it - f.indices.begin());
    // The face's normal (oriented as the face integrals' normals) and tangents at the node.
    double own[3][3] = {};
    if (nd == 2) {
      double t[2] = {};
      get_tangential(t, std::span<const double>(L.xf.data(), at(L.nloc * 2)), 2, L.nloc, node_xi[k]);
      const double side = -t[1] * L.n[0] + t[0] * L.n[1] < 0.0 ? -1.0 : 1.0;
      own[0][0] = -side * t[1];
      own[0][1] = side * t[0];
      own[1][0] = t[0];
      own[1][1] = t[1];
    } else {
      double T[6];
      get_tangential_3d(T, std::span<const double>(S.xf.data(), at(S.nloc * 3)), S.nloc,
                        std::span<const double>(&node_xi[2 * k], 2), f.shape);
      vec3 n = cross_r8({T[0], T[1], T[2]}, {T[3], T[4], T[5]});
      const double length = safe_norm(n.data(), 3);
      if (length <= 0.0) continue;
      const double side = n[0] * S.n[0] + n[1] * S.n[1] + n[2] * S.n[2] < 0.0 ? -1.0 : 1.0;
      for (int c = 0; c < 3; ++c) {
        own[0][c] = n[at(c)] * side / length;
        own[1][c] = T[c];
        own[2][c] = T[3 + c];
      }
    }
    std::vector<double> turn(at(nd * nd), 0.0);
    for (int a = 0; a < nd; ++a)
      for (int b = 0; b < nd; ++b)
        for (int c = 0; c < nd; ++c) turn[at(nd * a + b)] += own[a][c] * cn->contact_frame[at(nd * b + c)];
    // A zero normal row: the pressure acts along the face's own normal (node to node), only the
    // shear is turned.
    bool own_normal = true;
    for (int c = 0; c < nd; ++c) own_normal = own_normal && cn->contact_frame[at(c)] == 0.0;
    if (own_normal)
      for (int a = 0; a < nd; ++a) {
        turn[at(nd * a)] = a == 0 ? 1.0 : 0.0;
        turn[at(a)] = a == 0 ? 1.0 : 0.0;
      }
    std::array<double, 3> s{};
    std::array<double, 9> G{};
    for (int a = 0; a < nd; ++a) {
      s[at(a)] = node_stress[at(Z + a)];
      for (int b = 0; b < nd; ++b) G[at(nd * a + b)] = node_tangent[at((Z + a) * ndof + Z + b)];
    }
    to_own_face_frame(turn, nd, s, G);
    for (int a = 0; a < nd; ++a) {
      node_stress[at(Z + a)] = s[at(a)];
      for (int b = 0; b < nd; ++b) node_tangent[at((Z + a) * ndof + Z + b)] = G[at(nd * a + b)];
    }
  }
}

}  // namespace

void contact_gather_contribution(const contact_context& ctx, int isurf_slave, int isurf_master, int on_master,
                                 int position, int ielem, std::span<const double> coord_perturbation, int mode,
                                 int pass,
                                 std::string_view phase, std::vector<int>& gathered, std::span<double> rhs,
                                 std::span<double> lhs, int only) {
  const int own = on_master != 0 ? isurf_master : isurf_slave;
  const surface_obj& surf = ctx.records.surfaces[at(own)];
  const surface_obj& slave_surf = ctx.records.surfaces[at(isurf_slave)];
  const element_base_ty& el = ctx.elements.no[at(ielem)];
  const element_type_ty& type = element_type_of(el.itype);
  const int ndim = ctx.model.ndim;
  const int ndof = static_cast<int>(rhs.size());

  // Working phase: the element's water dofs when it has them, else its solid dofs.
  const node_ty& first = ctx.model.nodes[at(el.nodes[0])];
  const bool water_request = phase == "WATER";
  const bool water = water_request && node_has(first, dof_kind::w1);
  // The element's layout holds the type's pressures at every node, mid-side nodes included.
  const auto type_has = [&](dof_kind d) { return std::find(type.dofs.begin(), type.dofs.end(), d) != type.dofs.end(); };
  const bool has_pw = water && type_has(dof_kind::pw);
  const bool has_pa = water && type_has(dof_kind::pa);
  const contact_phase working = water ? contact_phase::water : contact_phase::solid;

  thread_local std::vector<double> face_rhs, face_lhs, node_stress, node_tangent, node_aux, coords;
  // Water phase: the element positions of the solid and the water dofs of the nodes whose
  // skeletons overlap (their water overclosure is measured beyond the skeletons').
  thread_local std::vector<std::pair<int, int>> overlapping;
  overlapping.clear();
  // Nodes whose components refer to the contact's directions (element position).
  thread_local std::vector<std::pair<int, const contact_node_obj*>> in_contact_frame;
  in_contact_frame.clear();
  face_rhs.assign(at(ndof), 0.0);
  face_lhs.assign(at(ndof * ndof), 0.0);
  node_stress.assign(at(ndof), 0.0);
  node_tangent.assign(at(ndof * ndof), 0.0);
  node_aux.assign(at(ndof), 0.0);
  coords.assign(at(ndim) * el.nodes.size(), 0.0);

  for (std::size_t i = 0; i < el.nodes.size(); ++i) {
    // The element node's one entry in the surface, if it has one.
    const int own_entry = contact_node_of_position(surf, el.nodes[i]);
    for (std::size_t U = own_entry < 0 ? 0 : at(own_entry); own_entry >= 0 && U == at(own_entry); ++U) {
      const contact_node_obj& cn = surf.nodes[U];
      if (cn.ghost != 0 || surf.node_labels[U] != el.nodes[i]) continue;
      const int Z = get_index_node_in_elem(ctx, static_cast<int>(i), ielem, working).first;
      gathered.push_back(Z);
      if (on_master != 0) {
        const int closest = ctx.model.label_map.find(cn.connected_node);
        const int closest_entry = closest < 0 ? -1 : contact_node_of_position(slave_surf, closest);
        if (closest_entry < 0)
          report_error("The closest node " + std::to_string(cn.connected_node) + " of contact node " +
                       std::to_string(ctx.model.nodes[at(surf.node_labels[U])].label) + " of surface " + surf.name +
                       " is not a node of the slave surface " + slave_surf.name + ".");
        // Only an opening partner withholds the node's values: one that has just closed (every
        // node of a body that starts resting on the other surface) must leave the node its
        // support, else the master body has no contact stiffness in the first solve.
        if (slave_surf.nodes[at(closest_entry)].state_change < 0)
          continue;
      }
      if (!water_request && phase != "SOLID") {
        std::fputs("Specified phase not available: Submodule contact_gather_contribution\n", stdout);
        continue;
      }
      const int m = ndim;
      const std::vector<double>& tangent_block = water_request ? cn.tangent_water : cn.tangent;
      std::array<double, 3> s{};
      std::array<double, 9> G{};
      for (int a = 0; a < m; ++a) {
        if (mode == 0 || (only >= 0 && Z != only)) s[at(a)] = water_request ? cn.stress_water[at(a)] : cn.stress[at(a)];
        else {
          const std::vector<double>& rows = water_request ? cn.perturbed_water : cn.perturbed;
          s[at(a)] = at((mode - 1) * m + a) < rows.size() ? rows[at((mode - 1) * m + a)] : 0.0;
        }
        if (mode == 0 && at(a) < cn.work.size()) node_aux[at(Z + a)] = cn.work[at(a)];
        for (int b = 0; b < m; ++b)
          if (at(a * m + b) < tangent_block.size()) G[at(a * m + b)] = tangent_block[at(a * m + b)];
      }
      if (water && (cn.status == 1 || (!cn.gap.empty() && cn.gap[0] < 0.0)))
        overlapping.emplace_back(get_index_node_in_elem(ctx, static_cast<int>(i), ielem,
                                                        contact_phase::solid).first, Z);
      if (cn.contact_frame.size() == at(m * m)) in_contact_frame.emplace_back(Z, &cn);
      for (int a = 0; a < m; ++a) {
        node_stress[at(Z + a)] = -s[at(a)];
        for (int b = 0; b < m; ++b) node_tangent[at((Z + a) * ndof + Z + b)] = G[at(a * m + b)];
      }
    }
  }

  const int iface = surf.face_numbers[at(position)];
  for (std::size_t i = 0; i < el.nodes.size(); ++i) {
    const node_ty& node = ctx.model.nodes[at(el.nodes[i])];
    for (int d = 0; d < ndim; ++d) {
      // The water's face is the skeleton's: both phases integrate over its current position.
      double x = node.coords[at(d)];
      const int g = node_get_global_dof(node, "U1");
      if (g >= 0) x += ctx.system.u[at(g + d)];
      if (water && pass <= ndim && at(d) < coord_perturbation.size()) x += coord_perturbation[at(d)];
      coords[i * at(ndim) + at(d)] = x;
    }
  }

  std::vector<int> indices = get_index_face_node(ctx, iface, ielem);
  if (water) {
    const int shift = has_pa ? ndim + 2 : has_pw ? ndim + 1 : ndim;
    for (int& v : indices) v += shift;
  }
  contact_face_element f;
  f.type = &type;
  f.shape = type.shape;
  f.interpolation = type.interpolation;
  f.iface = iface;
  f.ndof_el = ndof;
  f.phase = water ? "WATER" : "SOLID";
  f.indices = indices;
  f.coords = coords;
  to_face_frame(ctx, f, in_contact_frame, node_stress, node_tangent);
  const bool stiffness = mode == 0 || mode == 1;
  if (ndim == 2) {
    get_none_constant_pressure_2d(ctx, f, node_stress, face_rhs);
    if (stiffness) get_integrated_lhs_2d(ctx, f, node_tangent, face_lhs, mode);
  } else if (ndim == 3) {
    if (type.nnodes == 20) {
      get_interpolated_pressure_3d(f, node_stress, face_rhs);
      if (stiffness) get_interpolated_lhs_3d(f, node_tangent, face_lhs, mode);
    } else {
      get_none_constant_pressure_3d(f, node_stress, face_rhs);
      if (stiffness) get_integrated_lhs_3d(f, node_tangent, face_lhs, mode);
    }
  }
  for (int i = 0; i < ndof; ++i) rhs[at(i)] += face_rhs[at(i)];
  for (int i = 0; i < ndof * ndof; ++i) lhs[at(i)] += face_lhs[at(i)];
  // Where the skeletons overlap, the water's overclosure falls as theirs grows: the node's
  // displacements enter the water forces with the opposite sign of its water displacements.
  for (const auto& [Zs, Zw] : overlapping)
    for (int r = 0; r < ndof; ++r)
      for (int b = 0; b < ndim; ++b) lhs[at(r * ndof + Zs + b)] -= face_lhs[at(r * ndof + Zw + b)];
}

void contact_scatter_contribution(const contact_context& ctx, int element_index, int own_surface, int other_surface,
                                  std::span<const double> F, std::span<const double> K1, std::span<const double> K2) {
  if (ctx.system.storage != "crs")
    report_error("contact_gather_and_scatter_: storage scheme \"" + ctx.system.storage + "\" not supported ");
  const element_base_ty& el = ctx.elements.no[at(element_index)];
  const int ndof = static_cast<int>(el.dof_map.size());
  for (int i = 0; i < ndof; ++i) {
    const int g = el.dof_map[at(i)];
    if (g < 0) continue;  // a dof without an equation
    atomic_add(ctx.system.f_ext[at(g)], F[at(i)]);
    if (el.calculation.is_explicit != 0) continue;
    for (int j = 0; j < ndof; ++j) {
      if (el.dof_map[at(j)] < 0) continue;
      const std::int64_t p = ctx.system.crs_position(g, el.dof_map[at(j)]);
      if (p >= 0) atomic_add(ctx.system.lhs[static_cast<std::size_t>(p)], K1[at(i * ndof + j)]);
    }
  }
  if (el.calculation.is_explicit != 0) return;

  const surface_obj& own = ctx.records.surfaces[at(own_surface)];
  const surface_obj& other = ctx.records.surfaces[at(other_surface)];
  const int ndim = ctx.model.ndim;
  const int dpn = element_type_of(el.itype).ndof_node;
  const auto dof_of = [&](const node_ty& node, int r, bool with_water) {
    if (r < ndim || !with_water) {
      const int g = node_get_global_dof(node, "U1");
      return g < 0 ? -1 : g + r;
    }
    const int g = node_get_global_dof(node, "W1");
    return g < 0 ? -1 : g + r - ndim;
  };
  // The element's nodes on the own surface with their closest node on the other surface and the
  // positions of their block rows or columns: the displacements, then the pore-water
  // displacements behind the node's pressure entries. Each phase couples through its own part of
  // the block, so the water contact stiffness links the water displacements of both sides and
  // nothing else.
  struct coupled_node {
    int o = 0;
    int water_first = -1;
    const node_ty* node = nullptr;
    const node_ty* closest = nullptr;
  };
  thread_local std::vector<coupled_node> coupled;
  coupled.clear();
  for (std::size_t n = 0; n < el.nodes.size() && dpn >= 1; ++n) {
    const int entry = contact_node_of_position(own, el.nodes[n]);
    if (entry < 0) continue;
    const contact_node_obj& cn = own.nodes[at(entry)];
    const int closest = ctx.model.label_map.find(cn.connected_node);
    if (closest < 0 || at(closest) >= ctx.model.nodes.size()) continue;
    const node_ty& node = ctx.model.nodes[at(el.nodes[n])];
    const int water_first =
        node_has(node, dof_kind::w1)
            ? get_index_node_in_elem(ctx, static_cast<int>(n), element_index, contact_phase::water).first
            : -1;
    coupled.push_back({static_cast<int>(n) * dpn, water_first, &node, &ctx.model.nodes[at(closest)]});
  }
  const int nr = own.has_water_dofs != 0 ? 2 * ndim : ndim;
  const int nc = other.has_water_dofs != 0 ? 2 * ndim : ndim;
  // Block (row node, column node) couples the row node with the column node's closest node: most
  // forms hold only the diagonal blocks; the interpolated stresses of 8-node faces couple every
  // two nodes of the face.
  for (const coupled_node& R : coupled)
    for (const coupled_node& C : coupled) {
      double norm = 0.0;
      for (int r = 0; r < dpn; ++r)
        for (int c = 0; c < dpn; ++c) norm += K2[at((R.o + r) * ndof + C.o + c)] * K2[at((R.o + r) * ndof + C.o + c)];
      if (std::sqrt(norm) < 1e-12) continue;
      const auto local = [&](const coupled_node& N, int r) {
        return r < ndim ? N.o + r : N.water_first < 0 ? -1 : N.water_first + r - ndim;
      };
      for (int r = 0; r < nr; ++r) {
        const int gr = dof_of(*R.node, r, own.has_water_dofs != 0);
        const int lr = local(R, r);
        if (gr < 0 || lr < 0 || prescribed(ctx, gr)) continue;
        for (int c = 0; c < nc; ++c) {
          const int gc = dof_of(*C.closest, c, other.has_water_dofs != 0);
          const int lc = local(C, c);
          if (gc < 0 || lc < 0 || prescribed(ctx, gc)) continue;
          const double k = K2[at(lr * ndof + lc)];
          if (k == 0.0 && (r < ndim) != (c < ndim)) continue;  // the phases do not couple
          const std::int64_t p = ctx.system.crs_position(gr, gc);
          if (p < 0) {
            std::atomic_ref<int>(ctx.records.missing_entry).store(1, std::memory_order_relaxed);
            continue;
          }
          atomic_add(ctx.system.lhs[static_cast<std::size_t>(p)], k);
        }
      }
    }
}

void contact_scatter_forces(const contact_context& ctx, std::span<const contact_coupling> forces) {
  for (const contact_coupling& e : forces) atomic_add(ctx.system.f_ext[at(e.row)], e.value);
}

void contact_scatter_reaction(const contact_context& ctx, int element_index, int own_surface, std::span<const double> F,
                              std::span<const double> K1, std::span<const double> K2,
                              std::span<const contact_coupling> shares) {
  const element_base_ty& el = ctx.elements.no[at(element_index)];
  const int ndof = static_cast<int>(el.dof_map.size());
  const int ndim = ctx.model.ndim;
  const surface_obj& own = ctx.records.surfaces[at(own_surface)];
  // The element's nodes on the own surface: their rows in the element vector, the first
  // displacement equation of their closest node, and the master nodes that take their force.
  struct reacting_node {
    int Z = 0;
    int gm = 0;
    std::vector<std::pair<int, double>> takers;  // first equation, share
  };
  thread_local std::vector<reacting_node> nodes;
  nodes.clear();
  for (std::size_t n = 0; n < el.nodes.size(); ++n) {
    const int entry = contact_node_of_position(own, el.nodes[n]);
    if (entry < 0) continue;
    const contact_node_obj& cn = own.nodes[at(entry)];
    if (cn.ghost != 0) continue;
    const int closest = ctx.model.label_map.find(cn.connected_node);
    if (closest < 0 || at(closest) >= ctx.model.nodes.size()) continue;
    const int gm = node_get_global_dof(ctx.model.nodes[at(closest)], "U1");
    if (gm < 0) continue;
    reacting_node r{get_index_node_in_elem(ctx, static_cast<int>(n), element_index,
                                           contact_phase::solid).first, gm, {}};
    const int gs = node_get_global_dof(ctx.model.nodes[at(el.nodes[n])], "U1");
    for (const contact_coupling& s : shares)
      if (s.row == gs) r.takers.emplace_back(s.col, s.value);
    if (r.takers.empty()) r.takers.emplace_back(gm, 1.0);
    nodes.push_back(std::move(r));
  }
  thread_local std::vector<contact_coupling> entries;
  entries.clear();
  for (const reacting_node& R : nodes)
    for (const auto& [g, w] : R.takers)
      for (int a = 0; a < ndim; ++a) {
        const int row = R.Z + a;
        atomic_add(ctx.system.f_ext[at(g + a)], -w * F[at(row)]);
        if (el.calculation.is_explicit != 0) continue;
        for (int j = 0; j < ndof; ++j)
          if (K1[at(row * ndof + j)] != 0.0 && el.dof_map[at(j)] >= 0) entries.push_back({g + a, el.dof_map[at(j)], -w * K1[at(row * ndof + j)]});
        // Block (row node, column node) of K2 couples with the column node's closest node.
        for (const reacting_node& C : nodes)
          for (int b = 0; b < ndim; ++b)
            if (K2[at(row * ndof + C.Z + b)] != 0.0)
              entries.push_back({g + a, C.gm + b, -w * K2[at(row * ndof + C.Z + b)]});
      }
  contact_scatter_couplings(ctx, entries);
}

void contact_scatter_couplings(const contact_context& ctx, std::span<const contact_coupling> couplings) {
  if (couplings.empty()) return;
  if (ctx.system.storage != "crs")
    report_error("contact_gather_and_scatter_: storage scheme \"" + ctx.system.storage + "\" not supported ");
  for (const contact_coupling& e : couplings) {
    if (prescribed(ctx, e.row) || prescribed(ctx, e.col) || explicit_row(ctx, e.row)) continue;
    const std::int64_t p = ctx.system.crs_position(e.row, e.col);
    if (p < 0) {
      std::atomic_ref<int>(ctx.records.missing_entry).store(1, std::memory_order_relaxed);
      continue;
    }
    atomic_add(ctx.system.lhs[static_cast<std::size_t>(p)], e.value);
  }
}

void build_element_contributions_from_face_and_scatter(const contact_context& ctx, int ielem, int own_surface,
                                                       int other_surface, int iface,
                                                       const face_node_vectors& face_vector,
                                                       const face_node_blocks& face_stiffness) {
  const element_base_ty& el = ctx.elements.no[at(ielem)];
  const element_type_ty& type = element_type_of(el.itype);
  if (type.interpolation == element_interpolation::linear)
    report_error("ERROR: Build_Element_RHS_from_Face, linear not yet available. Submodule contact_gather_and_scatter");
  const int ndof = type.ndof;
  const int ndim = ctx.model.ndim;
  thread_local std::vector<double> rhs, k, coupling;
  rhs.assign(at(ndof), 0.0);
  k.assign(at(ndof * ndof), 0.0);
  const std::vector<int> P = get_index_face_node(ctx, iface, ielem);
  for (std::size_t f = 0; f < 3 && f < P.size(); ++f)
    for (int a = 0; a < ndim; ++a) {
      rhs[at(P[f] + a)] = face_vector[f][at(a)];
      for (int b = 0; b < ndim; ++b) k[at((P[f] + a) * ndof + P[f] + b)] = face_stiffness[f][at(a)][at(b)];
    }
  coupling.resize(k.size());
  for (std::size_t i = 0; i < k.size(); ++i) coupling[i] = -k[i];
  contact_scatter_contribution(ctx, ielem, own_surface, other_surface, rhs, k, coupling);
}

}  // namespace radide
