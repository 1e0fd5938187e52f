#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <numbers>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "database/element_library.h"
#include "database/element_records.h"
#include "database/material.h"
#include "database/step.h"
#include "elements/element_master.h"
#include "elements/element_test_util.h"
#include "elements/stop_regex.h"
#include "fem/shape_functions.h"
#include "database/user_libraries.h"
#include "materials/model_entry.h"

using namespace radide;

namespace {

using vec3d = std::array<double, 3>;
using mat3d = std::array<vec3d, 3>;

// E = 100, nu = 0.25: lambda = 40, G = 40.
constexpr double E = 100.0, nu = 0.25, lam = 40.0, G = 40.0, rho = 2.0;
// Element size: box [0, a] x [0, b] (x [0, c]), right simplices with legs a, b (, c); the
// axisymmetric elements start at radius r0.
constexpr double a = 2.0, b = 3.0, c = 1.5, r0 = 1.0;

using element_test::type_named;

// One element of a type with a linear-elastic material, set up as database completion does.
struct single_element {
  const element_type_ty& type;
  material_ty mat;
  step_ty step;
  element_base_ty el;
  std::vector<vec3d> x;  // node coordinates

  explicit single_element(const std::string& name, int label = 1) : type(type_named(name)) {
    element_test::linear_elasticity(mat, E, nu);
    mat.density = {rho};
    step.calculation.is_static = 1;
    step.time.dt = 1.0;
    step.time.t = 1.0;
    step.dynamic.mass_scaling = 1.0;

    element_test::set_up_element(el, type, step.calculation, label);

    // Node coordinates from the natural ones: boxes and right simplices.
    std::vector<double> xi(static_cast<std::size_t>(3 * type.nnodes), 0.0);
    fem::local_coords_nodes(xi, 3, type.nnodes, type.shape);
    const bool simplex = type.shape == element_shape::triangular || type.shape == element_shape::tetrahedral;
    const std::array<double, 3> size{a, b, c};
    for (int k = 0; k < type.nnodes; ++k) {
      vec3d p{};
      for (int i = 0; i < type.ndim; ++i) {
        const double s = xi[static_cast<std::size_t>(3 * k + i)];
        p[i] = simplex ? size[i] * s : size[i] * (s + 1.0) / 2.0;
      }
      if (type.axisymmetric) p[0] += r0;
      x.push_back(p);
      for (int i = 0; i < type.ndim; ++i) el.coord(i, k) = p[i];
    }
  }

  // Nodal displacements u = H x (the increment of the first increment from rest).
  void displace(const mat3d& H) {
    for (int k = 0; k < type.nnodes; ++k)
      for (int i = 0; i < type.ndim; ++i) {
        double u = 0.0;
        for (int j = 0; j < type.ndim; ++j) u += H[i][j] * x[k][j];
        el.u[static_cast<std::size_t>(k * type.ndim + i)] = u;
        el.du[static_cast<std::size_t>(k * type.ndim + i)] = u;
      }
  }

  int evaluate() {
    int status = 1;  // reset by the dispatcher
    element_master(el, type, step, mat, {0, 1, 1, 0}, status);
    return status;
  }
};

// Constant stress of a constant displacement gradient (plane strain in 2D; in axisymmetric
// elements u_r = H[0][0] r gives the hoop strain H[0][0]).
mat3d hooke(const mat3d& H, bool axisym) {
  mat3d eps{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) eps[i][j] = 0.5 * (H[i][j] + H[j][i]);
  if (axisym) eps[2][2] = H[0][0];
  const double tr = eps[0][0] + eps[1][1] + eps[2][2];
  mat3d s{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) s[i][j] = 2.0 * G * eps[i][j] + (i == j ? lam * tr : 0.0);
  return s;
}

// One face of the element (an edge in 2D): its corner points, in order.
struct face_ty {
  std::vector<vec3d> corners;
};

// Faces of the test geometries.
std::vector<face_ty> faces_of(const element_type_ty& t) {
  const double x0 = t.axisymmetric ? r0 : 0.0, x1 = x0 + a;
  if (t.ndim == 2) {
    if (t.shape == element_shape::triangular)
      return {{{{x0, 0, 0}, {x1, 0, 0}}}, {{{x1, 0, 0}, {x0, b, 0}}}, {{{x0, b, 0}, {x0, 0, 0}}}};
    return {{{{x0, 0, 0}, {x1, 0, 0}}}, {{{x1, 0, 0}, {x1, b, 0}}}, {{{x1, b, 0}, {x0, b, 0}}},
            {{{x0, b, 0}, {x0, 0, 0}}}};
  }
  const vec3d o{0, 0, 0}, ex{a, 0, 0}, ey{0, b, 0}, ez{0, 0, c};
  if (t.shape == element_shape::tetrahedral) return {{{o, ey, ex}}, {{o, ex, ez}}, {{o, ez, ey}}, {{ex, ey, ez}}};
  auto box = [](double xa, double ya, double za, double xb, double yb, double zb, double xc, double yc, double zc,
                double xd, double yd, double zd) { return face_ty{{{xa, ya, za}, {xb, yb, zb}, {xc, yc, zc}, {xd, yd, zd}}}; };
  return {box(0, 0, 0, 0, b, 0, a, b, 0, a, 0, 0), box(0, 0, c, a, 0, c, a, b, c, 0, b, c),
          box(0, 0, 0, a, 0, 0, a, 0, c, 0, 0, c), box(0, b, 0, 0, b, c, a, b, c, a, b, 0),
          box(0, 0, 0, 0, 0, c, 0, b, c, 0, b, 0), box(a, 0, 0, a, b, 0, a, b, c, a, 0, c)};
}

vec3d sub(const vec3d& p, const vec3d& q) { return {p[0] - q[0], p[1] - q[1], p[2] - q[2]}; }
double dot(const vec3d& p, const vec3d& q) { return p[0] * q[0] + p[1] * q[1] + p[2] * q[2]; }
vec3d cross(const vec3d& p, const vec3d& q) {
  return {p[1] * q[2] - p[2] * q[1], p[2] * q[0] - p[0] * q[2], p[0] * q[1] - p[1] * q[0]};
}
bool same(const vec3d& p, const vec3d& q) { return std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) < 1e-12; }

// Expected internal force of every node under a constant stress s: the boundary integral
// F_a = sum over faces of (s n A_f) times the face integral of N_a (times 2 pi r in axisymmetric
// elements, where the hoop stress equals the radial one), from the closed-form face weights of
// the face's interpolation.
std::vector<double> expected_forces(const single_element& e, const mat3d& s) {
  const element_type_ty& t = e.type;
  std::vector<double> F(static_cast<std::size_t>(t.ndof), 0.0);
  for (const face_ty& f : faces_of(t)) {
    // Outward area vector (A n) and the nodes on the face.
    vec3d an{};
    if (t.ndim == 2) {
      const vec3d d = sub(f.corners[1], f.corners[0]);
      an = {d[1], -d[0], 0.0};  // corners run counter-clockwise
    } else if (f.corners.size() == 3) {
      an = cross(sub(f.corners[1], f.corners[0]), sub(f.corners[2], f.corners[0]));
      for (double& v : an) v *= 0.5;
    } else {
      an = cross(sub(f.corners[1], f.corners[0]), sub(f.corners[3], f.corners[0]));
    }
    const double area = std::sqrt(dot(an, an));
    std::vector<int> on;
    for (int k = 0; k < t.nnodes; ++k)
      if (std::abs(dot(sub(e.x[k], f.corners[0]), an)) < 1e-9 * area) on.push_back(k);
    const std::size_t m = on.size();
    for (int k : on) {
      const bool corner = std::any_of(f.corners.begin(), f.corners.end(), [&](const vec3d& q) { return same(q, e.x[k]); });
      double w = 0.0;  // face integral of N_k
      if (t.ndim == 2) {
        const double len = area;
        const double ra = f.corners[0][0], rb = f.corners[1][0];
        if (!t.axisymmetric) {
          w = m == 2 ? len / 2 : (corner ? len / 6 : 2 * len / 3);
        } else {
          const double r = e.x[k][0], other = same(e.x[k], f.corners[0]) ? rb : ra;
          w = 2 * std::numbers::pi * (m == 2 ? len * (2 * r + other) / 6 : (corner ? len * r / 6 : 2 * len * r / 3));
        }
      } else if (f.corners.size() == 3) {
        w = m == 3 ? area / 3 : (corner ? 0.0 : area / 3);
      } else {
        // In-plane extremes of a box face: 2 at a corner, 1 at a mid-edge node, 0 at the centre.
        int extremes = 0;
        for (int i = 0; i < 3; ++i) {
          if (std::abs(an[i]) > 1e-12) continue;
          const double v = e.x[k][i], hi = (i == 0 ? a : i == 1 ? b : c);
          if (std::abs(v) < 1e-12 || std::abs(v - hi) < 1e-12) ++extremes;
        }
        if (m == 4) w = area / 4;
        else if (m == 8) w = extremes == 2 ? -area / 12 : area / 3;
        else w = extremes == 2 ? area / 36 : extremes == 1 ? area / 9 : 4 * area / 9;
      }
      for (int i = 0; i < t.ndim; ++i) {
        double tn = 0.0;  // (s n)_i per unit area
        for (int j = 0; j < t.ndim; ++j) tn += s[i][j] * an[j] / area;
        F[static_cast<std::size_t>(k * t.ndim + i)] += w * tn;
      }
    }
  }
  return F;
}

const std::vector<std::string> solid_types{
    "U3-SOLID", "U3-SOLID-AX", "U4-SOLID",  "U4-SOLID-3D",     "U4-SOLID-AX",   "U4-SOLID-AX-RED", "U4-SOLID-RED",
    "U6-SOLID", "U6-SOLID-AX", "U8-SOLID",  "U8-SOLID-3D",     "U8-SOLID-3D-RED", "U8-SOLID-AX",   "U8-SOLID-AX-RED",
    "U8-SOLID-RED", "U10-SOLID-3D", "U20-SOLID", "U20-SOLID-RED", "U27-SOLID",   "U27-SOLID-RED"};

// Element volume (area in plane strain, 2 pi r_centroid A in axisymmetry).
double volume_of(const element_type_ty& t) {
  const bool simplex = t.shape == element_shape::triangular || t.shape == element_shape::tetrahedral;
  if (t.ndim == 3) return simplex ? a * b * c / 6 : a * b * c;
  const double area = simplex ? a * b / 2 : a * b;
  if (!t.axisymmetric) return area;
  const double rc = r0 + (simplex ? a / 3 : a / 2);
  return 2 * std::numbers::pi * rc * area;
}

void to_stderr() { dup2(2, 1); }

}  // namespace

TEST(SolidElement, UniaxialStrainGivesStressTimesFaceAreaAtTheNodes) {
  const double eps = 1e-3;
  for (const std::string& name : solid_types) {
    SCOPED_TRACE(name);
    single_element e(name);
    // Uniaxial strain along the last axis (axial in axisymmetric elements); single-point
    // reduced types get hourglass control, which a linear field does not excite.
    e.mat.anti_hourglass.scaling = true;
    e.mat.anti_hourglass.props = {0.01};
    mat3d H{};
    H[e.type.ndim - 1][e.type.ndim - 1] = eps;
    e.displace(H);
    ASSERT_EQ(e.evaluate(), 0);
    const mat3d s = hooke(H, e.type.axisymmetric);
    // Node by node where the rule integrates the derivatives exactly: not the one-point
    // axisymmetric rectangle (r dN/dz is quadratic in r) and not the 15-point rule of the reduced
    // 27-node hexahedron (no quadratic term is exact); their node groups below still are.
    if (name != "U4-SOLID-AX-RED" && name != "U27-SOLID-RED") {
      const std::vector<double> F = expected_forces(e, s);
      for (int k = 0; k < e.el.ndof; ++k)
        EXPECT_NEAR(-e.el.f_int[k], F[k], 1e-12 + 1e-10 * std::abs(F[k])) << "dof " << k;
    }
    // Node groups: the nodes of the face at the far end carry sigma_nn times its area in total.
    double sum = 0.0, expect = 0.0;
    const int dir = e.type.ndim - 1;
    const double far = e.type.ndim == 3 ? c : b;
    for (int k = 0; k < e.type.nnodes; ++k)
      if (std::abs(e.x[k][dir] - far) < 1e-12) sum -= e.el.f_int[static_cast<std::size_t>(k * e.type.ndim + dir)];
    const bool simplex = e.type.shape == element_shape::triangular || e.type.shape == element_shape::tetrahedral;
    if (!simplex) {
      const double area = e.type.ndim == 3 ? a * b : e.type.axisymmetric ? std::numbers::pi * ((r0 + a) * (r0 + a) - r0 * r0) : a;
      expect = s[dir][dir] * area;
      EXPECT_NEAR(sum, expect, 1e-12 * std::abs(expect));
    }
    // Integration points: stress, strain, void ratio and the element's stiffness outputs.
    for (const integration_point_obj& p : e.el.ip) {
      EXPECT_NEAR(p.stress[0], s[0][0], 1e-12);
      EXPECT_NEAR(p.stress[dir], s[dir][dir], 1e-12);
      EXPECT_NEAR(p.strain[dir], eps, 1e-15);
      EXPECT_NEAR(p.void_ratio, eps, 1e-15);
    }
    EXPECT_EQ(e.el.dt_crit, 1.0e8);
    // Static step: lhs = K, symmetric, and K u reproduces the internal force of the linear field.
    const auto n = static_cast<std::size_t>(e.el.ndof);
    for (std::size_t i = 0; i < n; ++i) {
      double ku = 0.0;
      for (std::size_t j = 0; j < n; ++j) {
        ku += e.el.lhs[i * n + j] * e.el.u[j];
        EXPECT_NEAR(e.el.lhs[i * n + j], e.el.lhs[j * n + i], 1e-9);
      }
      EXPECT_NEAR(ku, -e.el.f_int[i], 1e-10);
      EXPECT_NEAR(e.el.f_static[i], e.el.f_int[i], 1e-15);  // g = -f = f_int in a static step
      EXPECT_EQ(e.el.f_dyn[i], 0.0);
    }
  }
}

TEST(SolidElement, ShearStrainsInTheSystemVoigtOrder) {
  // 3D simple shears u1 = g13 x3 and u2 = g23 x3: the point stresses hold sigma13 in component
  // 5 and sigma23 in component 6, and the nodal forces follow.
  for (const std::string name : {"U8-SOLID-3D", "U10-SOLID-3D", "U20-SOLID"}) {
    SCOPED_TRACE(name);
    single_element e(name);
    mat3d H{};
    H[0][2] = 2e-3;
    H[1][2] = -1e-3;
    H[0][1] = 4e-3;
    e.displace(H);
    ASSERT_EQ(e.evaluate(), 0);
    const mat3d s = hooke(H, false);
    for (const integration_point_obj& p : e.el.ip) {
      EXPECT_NEAR(p.stress[3], s[0][1], 1e-12);
      EXPECT_NEAR(p.stress[4], s[0][2], 1e-12);
      EXPECT_NEAR(p.stress[5], s[1][2], 1e-12);
      EXPECT_NEAR(p.strain[4], 2e-3, 1e-15);
      EXPECT_NEAR(p.strain[5], -1e-3, 1e-15);
    }
    const std::vector<double> F = expected_forces(e, s);
    for (int k = 0; k < e.el.ndof; ++k) EXPECT_NEAR(-e.el.f_int[k], F[k], 1e-12) << "dof " << k;
  }
}

namespace {

// Largest eigenvalue of a symmetric positive semi-definite n x n matrix (power iteration).
double largest_eigenvalue(std::span<const double> A, int n) {
  const auto nn = static_cast<std::size_t>(n);
  std::vector<double> x(nn), y(nn);
  for (std::size_t i = 0; i < nn; ++i) x[i] = 1.0 + 0.37 * static_cast<double>(i % 5) - 0.21 * static_cast<double>(i % 3);
  double lambda = 0.0;
  for (int it = 0; it < 5000; ++it) {
    double norm = 0.0, xx = 0.0;
    for (std::size_t i = 0; i < nn; ++i) {
      y[i] = 0.0;
      for (std::size_t j = 0; j < nn; ++j) y[i] += A[i * nn + j] * x[j];
      norm += y[i] * y[i];
      xx += x[i] * x[i];
    }
    norm = std::sqrt(norm);
    lambda = norm / std::sqrt(xx);
    for (std::size_t i = 0; i < nn; ++i) x[i] = y[i] / norm;
  }
  return lambda;
}

}  // namespace

TEST(SolidElement, ExplicitCriticalTimeAndLumpedMass) {
  const double eps = 1e-3, s = 4.0;
  const double wave = std::sqrt((lam + 2 * G) / rho / s);
  for (const std::string& name : solid_types) {
    SCOPED_TRACE(name);
    single_element e(name);
    e.step.calculation = {};
    e.step.calculation.is_explicit = 1;
    e.step.dynamic.mass_scaling = s;
    e.el.calculation = e.step.calculation;
    mat3d H{};
    H[0][0] = eps;
    e.displace(H);
    ASSERT_EQ(e.evaluate(), 0);
    const element_type_ty& t = e.type;
    const bool simplex = t.shape == element_shape::triangular || t.shape == element_shape::tetrahedral;
    double a_max;
    if (t.ndim == 2) a_max = simplex ? std::hypot(a, b) : std::max(a, b);
    else a_max = simplex ? 0.5 * std::sqrt(b * c * b * c + a * c * a * c + a * b * a * b) : std::max({a * b, b * c, a * c});
    const double V = volume_of(t);
    // The critical time is the volume over the largest face and the wave speed where that is a
    // stability bound; otherwise 2 / omega_max of the element with its lumped mass, omega_max^2
    // = lambda_max(K) / m: never above either, and not far below omega_max's bound.
    single_element k(name);
    k.displace(H);
    ASSERT_EQ(k.evaluate(), 0);
    const double stable = 2.0 / std::sqrt(largest_eigenvalue(k.el.lhs, k.el.ndof) * t.nnodes / (s * rho * V));
    EXPECT_LE(e.el.dt_crit, V / a_max / wave * (1.0 + 1e-12));
    EXPECT_LE(e.el.dt_crit, stable * (1.0 + 1e-9));
    EXPECT_GE(e.el.dt_crit * 1.5, std::min(stable, V / a_max / wave));
    for (const integration_point_obj& p : e.el.ip) EXPECT_NEAR(p.svars[0], wave, 1e-12 * wave);
    // Lumped mass: every diagonal entry s rho V / nnodes, nothing off the diagonal (no stiffness).
    const auto n = static_cast<std::size_t>(e.el.ndof);
    double mass = 0.0;
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j) {
        if (i != j) EXPECT_EQ(e.el.lhs[i * n + j], 0.0);
        else mass += e.el.lhs[i * n + j];
      }
    EXPECT_NEAR(mass, s * rho * V * t.ndim, 1e-12 * s * rho * V);
    EXPECT_NEAR(e.el.lhs[0], s * rho * V / t.nnodes, 1e-12 * s * rho * V);
  }
}

TEST(SolidElement, BodyForceDynamicMassAndCutbackStatus) {
  single_element e("U4-SOLID");
  e.step.calculation = {};
  e.step.calculation.is_dynamic = 1;
  e.el.calculation = e.step.calculation;
  e.step.dynamic.alpha = 0.0;
  e.step.dynamic.beta = e.step.dynamic.gamma = 1.0;
  e.step.time.dt = 0.5;
  e.el.bf_direction[1] = -1.0;
  e.el.bf_magnitude = 10.0;
  ASSERT_EQ(e.evaluate(), 0);
  // Gravity: every node carries rho g A / 4 downwards; no strain, so f = -body force.
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(e.el.f_body[static_cast<std::size_t>(2 * k + 1)], -rho * 10.0 * a * b / 4, 1e-12);
    EXPECT_NEAR(e.el.f_int[static_cast<std::size_t>(2 * k + 1)], -rho * 10.0 * a * b / 4, 1e-12);
    EXPECT_EQ(e.el.f_body[static_cast<std::size_t>(2 * k)], 0.0);
  }
  // BWE: lhs = M/dt^2 + K; the consistent mass of a rectangle sums to rho A per direction.
  double msum = 0.0;
  for (int i = 0; i < 8; i += 2)
    for (int j = 0; j < 8; j += 2) msum += e.el.lhs[static_cast<std::size_t>(i * 8 + j)];
  EXPECT_NEAR(msum, rho * a * b / 0.25, 1e-9);
  EXPECT_EQ(e.el.dt_crit, 1.0e8);
}

TEST(SolidElement, ImplicitElementInAnExplicitStep) {
  // Flag 2 on, 3 off in an explicit step: K and M are formed, no wave speed is stored and the
  // critical time is 1e8.
  single_element e("U4-SOLID");
  e.step.calculation = {};
  e.step.calculation.is_explicit = 1;
  e.el.calculation = {};
  e.el.calculation.is_dynamic = 1;
  e.step.dynamic.alpha = 0.0;
  e.step.dynamic.beta = e.step.dynamic.gamma = 1.0;
  mat3d H{};
  H[0][0] = 1e-3;
  e.displace(H);
  ASSERT_EQ(e.evaluate(), 0);
  EXPECT_EQ(e.el.dt_crit, 1.0e8);
  for (const auto& p : e.el.ip) EXPECT_EQ(p.svars[0], 0.0);
  EXPECT_NE(e.el.lhs[1], 0.0);  // the stiffness couples the two directions of node 1
}

TEST(SolidElement, HourglassControlOnlyForSinglePointReducedTypes) {
  // An hourglass mode of the rectangle (u1 = +d, -d, +d, -d): the single-point types resist it
  // only with hourglass control; U8-SOLID-RED (4 points) and U3-SOLID (no RED) never call it.
  struct row {
    const char* name;
    bool controlled;
  };
  for (const row r : {row{"U4-SOLID-RED", true}, row{"U4-SOLID-AX-RED", true}, row{"U8-SOLID-3D-RED", true},
                      row{"U8-SOLID-RED", false}, row{"U3-SOLID", false}}) {
    SCOPED_TRACE(r.name);
    std::vector<double> f[2];
    for (int with = 0; with < 2; ++with) {
      single_element e(r.name);
      if (with) {
        e.mat.anti_hourglass.stiffness = true;
        e.mat.anti_hourglass.props = {50.0};
      }
      for (int k = 0; k < e.type.nnodes; ++k) {
        const double h = ((e.x[k][0] > 0.5 * a + (e.type.axisymmetric ? r0 : 0.0)) ==
                          (e.x[k][1] > 0.5 * b)) ? 1e-3 : -1e-3;
        e.el.u[static_cast<std::size_t>(k * e.type.ndim)] = e.el.du[static_cast<std::size_t>(k * e.type.ndim)] = h;
      }
      ASSERT_EQ(e.evaluate(), 0);
      f[with].assign(e.el.f_int.begin(), e.el.f_int.end());
    }
    double diff = 0.0;
    for (std::size_t i = 0; i < f[0].size(); ++i) diff += std::abs(f[1][i] - f[0][i]);
    if (r.controlled) EXPECT_GT(diff, 1e-6);
    else EXPECT_EQ(diff, 0.0);
  }
}

namespace {

// Skew part added to the tangent of integration point 1 only (the other points stay symmetric).
double skew = 0.0;

}  // namespace

extern "C" void skew_user_material(const char*, const int*, const int*, const int* point, const int*, const int*,
                                   const int* ncomp, const int*, const int*, const double*, const double*,
                                   const double*, const double*, const double*, const double*, double*, double*,
                                   double* tangent, std::size_t) {
  const int n = *ncomp;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i)
      tangent[i + j * n] = (i == j ? 50.0 : 10.0 / (1 + i + j)) + (*point == 1 ? skew * (i - j) : 0.0);
}

TEST(SolidElement, NonSymmetricTangentsGiveTheTransposedStiffness) {
  // K(D) = sum B^T D B dV, so K of the transposed tangents is the transpose of K; the points
  // after the first stay symmetric, so both kinds of contribution meet in one element.
  user_::user.slots[user_::slot_material].routine = reinterpret_cast<void*>(&skew_user_material);
  for (const std::string name : {"U8-SOLID-3D", "U10-SOLID-3D", "U8-SOLID", "U4-SOLID-AX"}) {
    SCOPED_TRACE(name);
    std::vector<double> k[2];
    std::size_t n = 0;
    for (int t = 0; t < 2; ++t) {
      single_element e(name);
      assign_model(e.mat.mechanical, "USER");
      e.mat.mechanical.library_index = -1;
      skew = t == 0 ? 3.0 : -3.0;
      ASSERT_EQ(e.evaluate(), 0);
      k[t].assign(e.el.lhs.begin(), e.el.lhs.end());
      n = static_cast<std::size_t>(e.el.ndof);
    }
    double asym = 0.0;
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j) {
        EXPECT_NEAR(k[0][i * n + j], k[1][j * n + i], 1e-12);
        asym = std::max(asym, std::abs(k[0][i * n + j] - k[0][j * n + i]));
      }
    EXPECT_GT(asym, 1e-3);
  }
  user_::user.slots[user_::slot_material].routine = nullptr;
}

TEST(SolidElement, StiffnessTimesAnyDisplacementGivesTheInternalForceOnDistortedElements) {
  // Linear elasticity from rest: f_int = -K u for every nodal displacement u, not only for
  // linear fields, on elements whose nodes are moved off the box so that every derivative of
  // the shape functions is in play (plane, axisymmetric and solid types alike).
  for (const std::string& name : solid_types) {
    SCOPED_TRACE(name);
    single_element e(name);
    if (e.type.ngp == 1 && name.find("RED") != std::string::npos) continue;  // hourglass term
    for (int k = 0; k < e.type.nnodes; ++k)
      for (int i = 0; i < e.type.ndim; ++i) {
        e.x[static_cast<std::size_t>(k)][static_cast<std::size_t>(i)] += 0.08 * std::sin(1.7 * k + 2.3 * i);
        e.el.coord(i, k) = e.x[static_cast<std::size_t>(k)][static_cast<std::size_t>(i)];
      }
    const auto n = static_cast<std::size_t>(e.el.ndof);
    for (std::size_t m = 0; m < n; ++m) e.el.u[m] = e.el.du[m] = 1e-3 * std::cos(0.9 * static_cast<double>(m) + 0.4);
    ASSERT_EQ(e.evaluate(), 0);
    double scale = 0.0;
    for (std::size_t m = 0; m < n; ++m) scale = std::max(scale, std::abs(e.el.f_int[m]));
    ASSERT_GT(scale, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
      double ku = 0.0;
      for (std::size_t j = 0; j < n; ++j) {
        ku += e.el.lhs[i * n + j] * e.el.u[j];
        EXPECT_NEAR(e.el.lhs[i * n + j], e.el.lhs[j * n + i], 1e-12 * scale / 1e-3);
      }
      EXPECT_NEAR(ku, -e.el.f_int[i], 1e-11 * scale) << "dof " << i;
    }
  }
}

TEST(SolidElement, InitialStatePassesKeepThePointRecords) {
  single_element e("U8-SOLID-3D");
  e.step.calculation = {};
  e.step.calculation.is_dynamic = e.step.calculation.dynamic_initial = 1;
  e.el.calculation = e.step.calculation;
  for (auto& p : e.el.ip) p.stress.assign(6, 7.0);
  mat3d H{};
  H[0][0] = 1e-3;
  e.displace(H);
  ASSERT_EQ(e.evaluate(), 0);
  for (const auto& p : e.el.ip) EXPECT_EQ(p.stress, std::vector<double>(6, 7.0));
}

TEST(SolidElementDeathTest, NaNResultsWriteTheGoldenErrorFile) {
  std::remove("ERROR_Element_elem_12.sta");
  single_element e("U4-SOLID", 12);
  e.mat.mechanical.props = {std::nan(""), nu};
  mat3d H{};
  H[0][0] = 1e-3;
  H[1][0] = 2.5e-4;
  e.displace(H);
  for (int k = 0; k < 8; ++k) {
    e.el.v[static_cast<std::size_t>(k)] = 1.5 * (k - 3);
    e.el.a[static_cast<std::size_t>(k)] = k % 2 == 0 ? 2.5e6 : -0.0625;
  }
  EXPECT_EXIT((to_stderr(), [&] {
                int status = 0;
                element_master(e.el, e.type, e.step, e.mat, {11, 1, 2, 3}, status);
              }()),
              testing::ExitedWithCode(1),
              "An error occured. See the ERROR_Element file in the calculation folder(.|\n)*" +
                  stop_regex("The evaluation of element 12 failed"));
  std::ifstream got("ERROR_Element_elem_12.sta", std::ios::binary);
  ASSERT_TRUE(got) << "no error file";
  std::ifstream want(std::string(RADIDE_SOURCE_DIR) + "/tests/elements/golden/ERROR_Element_elem_12.sta",
                     std::ios::binary);
  ASSERT_TRUE(want) << "no golden file";
  std::stringstream g, w;
  g << got.rdbuf();
  w << want.rdbuf();
  EXPECT_EQ(g.str(), w.str());
}

TEST(PorousSolidElement, VoidRatioPorosityAndDensityFollowTheVolumetricStrain) {
  // e0 = 1 (n0 = 0.5) and a volumetric strain increment of 0.1 from the reference state: the
  // grains keep their volume, 1 - n = 0.5 / 1.1, so e1 = (1 + e0) 1.1 - 1 = 1.2; the weight is
  // that of the grains of the reference volume, rho (1 - n0) g V0, whatever the strain.
  single_element e("U4");
  for (auto& p : e.el.ip_conv) p.void_ratio = 1.0;
  e.el.bf_direction[1] = -1.0;
  e.el.bf_magnitude = 10.0;
  mat3d H{};
  H[0][0] = 0.04;
  H[1][1] = 0.06;
  e.displace(H);
  ASSERT_EQ(e.evaluate(), 0);
  for (const auto& p : e.el.ip) EXPECT_NEAR(p.void_ratio, 1.2, 1e-12);
  double weight = 0.0;
  for (int k = 0; k < 4; ++k) weight += e.el.f_body[static_cast<std::size_t>(2 * k + 1)];
  EXPECT_NEAR(weight, -rho * 0.5 * 10.0 * a * b, 1e-10);
  // Stress and stiffness as the solid element: the skeleton is the same material.
  single_element solid("U4-SOLID");
  solid.displace(H);
  ASSERT_EQ(solid.evaluate(), 0);
  for (std::size_t k = 0; k < e.el.lhs.size(); ++k) EXPECT_NEAR(e.el.lhs[k], solid.el.lhs[k], 1e-9);
  EXPECT_EQ(e.el.ip[0].stress, solid.el.ip[0].stress);

  // Without an initial void ratio (e0 = 0) the void ratio is the volume change itself.
  single_element z("U4");
  z.displace(H);
  ASSERT_EQ(z.evaluate(), 0);
  EXPECT_NEAR(z.el.ip[0].void_ratio, 0.1, 1e-12);
}

TEST(PorousSolidElement, MassInDynamicStepsOfTheOnePointRing) {
  for (const bool explicit_step : {false, true}) {
    SCOPED_TRACE(explicit_step ? "explicit" : "implicit");
    single_element e("U4-AX-RED");
    for (auto& p : e.el.ip_conv) p.void_ratio = 1.0;  // n = 0.5
    e.step.calculation = {};
    (explicit_step ? e.step.calculation.is_explicit : e.step.calculation.is_dynamic) = 1;
    e.el.calculation = e.step.calculation;
    e.step.dynamic.beta = e.step.dynamic.gamma = 1.0;
    e.step.time.dt = 0.5;
    e.mat.anti_hourglass.stiffness = true;  // hourglass stiffness, orthogonal to a translation
    e.mat.anti_hourglass.props = {1e6};
    ASSERT_EQ(e.evaluate(), 0);
    // The mass of the one-point ring sums to rho (1 - n) times its volume in the axial direction.
    const double volume = 2.0 * std::numbers::pi * (r0 + a / 2) * a * b;
    double msum = 0.0;
    for (int i = 1; i < 8; i += 2)
      for (int j = 1; j < 8; j += 2) msum += e.el.lhs[static_cast<std::size_t>(i * 8 + j)];
    if (explicit_step) {
      EXPECT_NEAR(msum, rho * 0.5 * volume, 1e-9 * volume);  // lumped, mass scaling 1
      EXPECT_GT(e.el.dt_crit, 0.0);
    } else {
      // BWE: M / dt^2 + K, where the sum of K (its hourglass part included) over the axial
      // direction vanishes for a rigid translation.
      EXPECT_NEAR(msum, rho * 0.5 * volume / 0.25, 1e-9 * volume);
    }
  }
}

TEST(SolidElement, FiniteDeformationTangentAgreesWithCentralDifferences) {
  // Under finite deformation the point balances its stress on the configuration at the end of
  // the increment: the tangent holds, besides D, the stress stiffness and the change of volume
  // and derivatives with the configuration, terms of the size of the stress over the stiffness.
  // A pre-stress of a fifth of E, a deformed start configuration and a small increment: lhs is
  // the symmetric part of minus the derivative of f_int (the tangent takes sigma (x) I by its
  // symmetric part) to within the increment's size (D on the end configuration and the stress
  // rotation to first order: 1e-5 to 6e-5 of the largest entry), where a missing term is some
  // 10 % off.
  for (const std::string name : {"U3-SOLID", "U4-SOLID", "U8-SOLID", "U8-SOLID-AX", "U8-SOLID-3D", "U10-SOLID-3D"}) {
    SCOPED_TRACE(name);
    single_element e(name);
    e.step.nlgeom = 1;
    const auto n = static_cast<std::size_t>(e.el.ndof);
    const std::array<double, 6> prestress{20.0, -15.0, 10.0, 8.0, -6.0, 5.0};
    for (integration_point_obj& p : e.el.ip_conv)
      for (std::size_t r = 0; r < p.stress.size(); ++r) p.stress[r] = prestress[r];
    std::vector<double> u0(n), du(n);
    for (std::size_t m = 0; m < n; ++m) {
      u0[m] = 0.1 * std::sin(1.3 * static_cast<double>(m) + 0.4);
      du[m] = 1e-4 * std::cos(0.7 * static_cast<double>(m) + 0.1);
    }
    const auto force = [&](const std::vector<double>& d) {
      for (std::size_t m = 0; m < n; ++m) {
        e.el.u[m] = u0[m] + d[m];
        e.el.du[m] = d[m];
      }
      EXPECT_EQ(e.evaluate(), 0);
      return std::vector<double>(e.el.f_int.begin(), e.el.f_int.end());
    };
    force(du);
    const std::vector<double> lhs(e.el.lhs.begin(), e.el.lhs.end());
    double scale = 0.0;
    for (const double v : lhs) scale = std::max(scale, std::abs(v));
    // J = -d f_int / d du by central differences, column by column.
    constexpr double h = 1e-7;
    std::vector<double> J(n * n);
    for (std::size_t l = 0; l < n; ++l) {
      std::vector<double> plus = du, minus = du;
      plus[l] += h;
      minus[l] -= h;
      const std::vector<double> fp = force(plus), fm = force(minus);
      for (std::size_t k = 0; k < n; ++k) J[k * n + l] = -(fp[k] - fm[k]) / (2.0 * h);
    }
    double worst = 0.0;
    for (std::size_t k = 0; k < n; ++k)
      for (std::size_t l = 0; l < n; ++l)
        worst = std::max(worst, std::abs(lhs[k * n + l] - 0.5 * (J[k * n + l] + J[l * n + k])));
    EXPECT_LT(worst, 5e-4 * scale);
  }
}
