// Constant-strain patch tests: a patch of 2 x 2 (x 2) cells meshed with one element kind, every
// node moved by a linear displacement field. The strain at every integration point must be the
// field's constant strain and the internal forces at the interior nodes (those of no boundary)
// must vanish; for fully integrated kinds the interior displacements solved from the boundary
// displacements must reproduce the field.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <numbers>
#include <vector>

#include "database/element_library.h"
#include "fem/bmatrix.h"
#include "fem/integration_rules.h"
#include "fem/point_data.h"
#include "fem/shape_functions.h"
#include "fem_test_util.h"

using namespace radide;
using namespace radide::fem;

namespace {

struct patch_mesh {
  int ndim = 0;
  int nnodes_el = 0;
  std::vector<double> x;             // node coordinates, ndim per node
  std::vector<bool> interior;        // node lies inside the patch
  std::vector<std::vector<int>> el;  // element nodes
};

// Vertices of the linear kind that carries the geometry of an element.
int vertex_count(element_shape s) {
  switch (s) {
    case element_shape::rectangular: return 4;
    case element_shape::triangular: return 3;
    case element_shape::tetrahedral: return 4;
    default: return 8;
  }
}

// Patch on [0,1]^d with grid lines at 0, 0.45, 1; `distort` moves every node by a smooth map
// that vanishes on the patch boundary (curved edges of quadratic elements).
patch_mesh make_patch(element_shape shape, int nnodes, bool distort) {
  patch_mesh m;
  m.ndim = shape_dim(shape);
  m.nnodes_el = nnodes;
  const int d = m.ndim;
  const double g[3] = {0.0, 0.45, 1.0};
  std::map<std::array<long long, 3>, int> index;
  std::vector<std::vector<std::array<double, 3>>> vertex_sets;
  for (int cz = 0; cz < (d == 3 ? 2 : 1); ++cz)
    for (int cy = 0; cy < 2; ++cy)
      for (int cx = 0; cx < 2; ++cx) {
        auto corner = [&](int i, int j, int k) {
          return std::array<double, 3>{g[cx + i], g[cy + j], d == 3 ? g[cz + k] : 0.0};
        };
        switch (shape) {
          case element_shape::rectangular:
            vertex_sets.push_back({corner(0, 0, 0), corner(1, 0, 0), corner(1, 1, 0), corner(0, 1, 0)});
            break;
          case element_shape::triangular:
            vertex_sets.push_back({corner(0, 0, 0), corner(1, 0, 0), corner(1, 1, 0)});
            vertex_sets.push_back({corner(0, 0, 0), corner(1, 1, 0), corner(0, 1, 0)});
            break;
          case element_shape::hexahedral:
            vertex_sets.push_back({corner(0, 0, 0), corner(1, 0, 0), corner(1, 1, 0), corner(0, 1, 0), corner(0, 0, 1),
                                   corner(1, 0, 1), corner(1, 1, 1), corner(0, 1, 1)});
            break;
          default: {  // six tetrahedra along the cell diagonal
            const int perms[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
            for (const auto& p : perms) {
              int o[3] = {0, 0, 0};
              std::vector<std::array<double, 3>> v = {corner(0, 0, 0)};
              for (int s = 0; s < 3; ++s) {
                o[p[s]] = 1;
                v.push_back(corner(o[0], o[1], o[2]));
              }
              // Positive orientation.
              double a[3][3];
              for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) a[r][c] = v[r + 1][c] - v[0][c];
              const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                                 a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                                 a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
              if (det < 0) std::swap(v[2], v[3]);
              vertex_sets.push_back(v);
            }
          }
        }
      }
  const int nv = vertex_count(shape);
  const element_shape vshape = shape;
  std::vector<double> xi(3 * nnodes, 0.0);
  local_coords_nodes(xi, 3, nnodes, shape);
  for (const auto& v : vertex_sets) {
    std::vector<int> nodes;
    for (int k = 0; k < nnodes; ++k) {
      std::vector<double> n(nv);
      shape_function(n, nv, std::span<const double>(xi.data() + 3 * k, 3), vshape);
      std::array<double, 3> p{0, 0, 0};
      for (int a = 0; a < nv; ++a)
        for (int i = 0; i < 3; ++i) p[i] += n[a] * v[a][i];
      std::array<long long, 3> key;
      for (int i = 0; i < 3; ++i) key[i] = std::llround(p[i] * 1e9);
      auto it = index.find(key);
      if (it == index.end()) {
        it = index.emplace(key, static_cast<int>(m.interior.size())).first;
        bool inside = true;
        for (int i = 0; i < d; ++i) inside = inside && p[i] > 1e-12 && p[i] < 1 - 1e-12;
        m.interior.push_back(inside);
        double s = distort ? 0.06 : 0.0;
        for (int i = 0; i < d; ++i) s *= std::sin(std::numbers::pi * p[i]);
        for (int i = 0; i < d; ++i) m.x.push_back(p[i] + s * (i == 0 ? 1.0 : -0.7 + 0.3 * i));
      }
      nodes.push_back(it->second);
    }
    m.el.push_back(nodes);
  }
  return m;
}

// Isotropic elasticity (E = 1, nu = 0.3) in the Voigt order 11, 22, 33, 12, 13, 23 with
// engineering shear.
std::vector<double> elasticity(int ntens) {
  const double E = 1.0, nu = 0.3;
  const double lam = E * nu / ((1 + nu) * (1 - 2 * nu)), mu = E / (2 * (1 + nu));
  std::vector<double> D(ntens * ntens, 0.0);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) D[i * ntens + j] = lam + (i == j ? 2 * mu : 0.0);
  for (int i = 3; i < ntens; ++i) D[i * ntens + i] = mu;
  return D;
}

// Solves A x = b (dense, partial pivoting); A is n x n row-major and destroyed.
std::vector<double> solve(std::vector<double> A, std::vector<double> b) {
  const int n = static_cast<int>(b.size());
  for (int c = 0; c < n; ++c) {
    int p = c;
    for (int r = c + 1; r < n; ++r)
      if (std::abs(A[r * n + c]) > std::abs(A[p * n + c])) p = r;
    for (int k = 0; k < n; ++k) std::swap(A[c * n + k], A[p * n + k]);
    std::swap(b[c], b[p]);
    for (int r = c + 1; r < n; ++r) {
      const double f = A[r * n + c] / A[c * n + c];
      for (int k = c; k < n; ++k) A[r * n + k] -= f * A[c * n + k];
      b[r] -= f * b[c];
    }
  }
  std::vector<double> x(n);
  for (int r = n - 1; r >= 0; --r) {
    double s = b[r];
    for (int k = r + 1; k < n; ++k) s -= A[r * n + k] * x[k];
    x[r] = s / A[r * n + r];
  }
  return x;
}

struct patch_case {
  element_shape shape;
  int nnodes;
  int ngp;
  bool distort;  // the rule integrates the patch-test terms of curved elements exactly
  bool solve;    // the interior stiffness is regular (no zero-energy modes)
};

// Runs the patch test; `field` gives the displacement of a position.
void run_patch(const patch_case& c, bool axisym, const std::function<void(const double*, double*)>& field,
               const std::vector<double>& expected_strain) {
  SCOPED_TRACE(std::string(shape_name(c.shape)) + " " + std::to_string(c.nnodes) + " nodes " +
               std::to_string(c.ngp) + " points" + (axisym ? " axisymmetric" : "") + (c.distort ? " distorted" : ""));
  patch_mesh m = make_patch(c.shape, c.nnodes, c.distort && !axisym);
  const int d = m.ndim, ntens = d == 3 ? 6 : 4, nn = c.nnodes, ndof = d * nn;
  if (axisym)
    for (std::size_t k = 0; k < m.x.size(); k += 2) m.x[k] += 1.0;  // radii 1 to 2
  const int n_nodes = static_cast<int>(m.interior.size()), n_dof = d * n_nodes;
  std::vector<double> U(n_dof);
  for (int k = 0; k < n_nodes; ++k) field(&m.x[d * k], &U[d * k]);
  element_type_ty type;
  type.shape = c.shape;
  type.axisymmetric = axisym;
  type.ntens = ntens;
  const std::vector<double> D = elasticity(ntens);
  const shape_function_table& table = shape_table(c.shape, nn, c.ngp);
  std::vector<double> K(static_cast<std::size_t>(n_dof) * n_dof, 0.0), F(n_dof, 0.0);
  std::vector<double> coords(ndof), ue(ndof), dndx(ndof), B(ntens * ndof), DB(ntens * ndof), sig(ntens),
      stress(ntens, 0.0);
  for (std::size_t e = 0; e < m.el.size(); ++e) {
    for (int a = 0; a < nn; ++a)
      for (int i = 0; i < d; ++i) {
        coords[a * d + i] = m.x[m.el[e][a] * d + i];
        ue[a * d + i] = U[m.el[e][a] * d + i];
      }
    for (int p = 0; p < c.ngp; ++p) {
      const element_point pt = point_at(table, p, coords);
      mat33 F0{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
      point_strain ps{0.0, dndx, B, {}};
      ASSERT_EQ(strain_increment({type, 0, static_cast<int>(e) + 1, 1.0}, pt, {coords, ue, ue}, stress, F0, ps),
                strain_ok);
      const double dvol = ps.dvol;
      const std::span<const double> eps(ps.dstrain.data(), static_cast<std::size_t>(ntens));
      for (int r = 0; r < ntens; ++r) EXPECT_NEAR(eps[r], expected_strain[r], 1e-12) << "component " << r;
      for (int r = 0; r < ntens; ++r) {
        sig[r] = 0.0;
        for (int s = 0; s < ntens; ++s) sig[r] += D[r * ntens + s] * eps[s];
      }
      for (int r = 0; r < ntens; ++r)
        for (int b = 0; b < ndof; ++b) {
          double s = 0.0;
          for (int q = 0; q < ntens; ++q) s += D[r * ntens + q] * B[q * ndof + b];
          DB[r * ndof + b] = s;
        }
      for (int a = 0; a < ndof; ++a) {
        const int ga = m.el[e][a / d] * d + a % d;
        double f = 0.0;
        for (int r = 0; r < ntens; ++r) f += B[r * ndof + a] * sig[r];
        F[ga] += f * dvol;
        for (int b = 0; b < ndof; ++b) {
          const int gb = m.el[e][b / d] * d + b % d;
          double k = 0.0;
          for (int r = 0; r < ntens; ++r) k += B[r * ndof + a] * DB[r * ndof + b];
          K[static_cast<std::size_t>(ga) * n_dof + gb] += k * dvol;
        }
      }
    }
  }
  std::vector<int> inner;
  for (int k = 0; k < n_nodes; ++k)
    if (m.interior[k])
      for (int i = 0; i < d; ++i) inner.push_back(d * k + i);
  ASSERT_FALSE(inner.empty());
  for (int g : inner) EXPECT_NEAR(F[g], 0.0, 1e-12) << "interior dof " << g;
  if (!c.solve) return;
  // Interior displacements from the boundary ones.
  const int ni = static_cast<int>(inner.size());
  std::vector<bool> is_inner(n_dof, false);
  for (int g : inner) is_inner[g] = true;
  std::vector<double> A(static_cast<std::size_t>(ni) * ni), rhs(ni, 0.0);
  for (int r = 0; r < ni; ++r) {
    for (int s = 0; s < ni; ++s) A[static_cast<std::size_t>(r) * ni + s] = K[static_cast<std::size_t>(inner[r]) * n_dof + inner[s]];
    for (int g = 0; g < n_dof; ++g)
      if (!is_inner[g]) rhs[r] -= K[static_cast<std::size_t>(inner[r]) * n_dof + g] * U[g];
  }
  const std::vector<double> ui = solve(A, rhs);
  for (int r = 0; r < ni; ++r) EXPECT_NEAR(ui[r], U[inner[r]], 1e-10) << "interior dof " << inner[r];
}

// What the patch test expects of an interpolation with its rule: whether the rule integrates the
// terms of the distorted (curved) patch exactly, and whether the interior stiffness is regular.
const patch_case properties[] = {
    {element_shape::rectangular, 4, 1, true, false},   {element_shape::rectangular, 4, 4, true, true},
    {element_shape::rectangular, 8, 4, true, false},   {element_shape::rectangular, 8, 9, true, true},
    {element_shape::triangular, 3, 1, true, true},     {element_shape::triangular, 3, 3, true, true},
    {element_shape::triangular, 6, 3, true, true},     {element_shape::triangular, 6, 7, true, true},
    {element_shape::tetrahedral, 4, 4, true, true},
    {element_shape::tetrahedral, 10, 4, false, true},  {element_shape::hexahedral, 8, 1, false, false},
    {element_shape::hexahedral, 8, 8, true, true},     {element_shape::hexahedral, 20, 8, false, false},
    {element_shape::hexahedral, 20, 27, true, true},   {element_shape::hexahedral, 27, 27, true, true},
    {element_shape::hexahedral, 27, 15, false, true},
};

// The displacement interpolations of the element table's continuum types of one dimension with
// their rules, once each, in the order of the table; then the other rows of `properties`. The
// bubble-enriched interpolations of the MINI types are left out: their bubble is not a nodal
// field the patch can prescribe.
std::vector<patch_case> library_cases(int ndim) {
  if (lib.element_types.empty()) lib.build_element_library();
  std::vector<patch_case> cases;
  auto add = [&cases](const patch_case& p) {
    for (const patch_case& c : cases)
      if (c.shape == p.shape && c.nnodes == p.nnodes && c.ngp == p.ngp) return;
    cases.push_back(p);
  };
  for (const element_type_ty& t : lib.element_types) {
    if (t.ndim != ndim || t.shape == element_shape::beam || t.routine == element_routine::p) continue;
    const patch_case* found = nullptr;
    for (const patch_case& p : properties)
      if (p.shape == t.shape && p.nnodes == t.nnodes && p.ngp == t.ngp) found = &p;
    if (found != nullptr)
      add(*found);
    else
      ADD_FAILURE() << t.name << ": no patch-test properties for " << shape_name(t.shape) << " " << t.nnodes
                    << " nodes " << t.ngp << " points";
  }
  for (const patch_case& p : properties)
    if (shape_dim(p.shape) == ndim) add(p);
  return cases;
}

}  // namespace

TEST(PatchTest, PlaneElementsReproduceAConstantStrain) {
  // u = H x + c: strain (H11, H22, 0, H12 + H21).
  const double H[2][2] = {{0.011, -0.004}, {0.007, -0.006}};
  auto field = [&](const double* x, double* u) {
    u[0] = H[0][0] * x[0] + H[0][1] * x[1] + 0.3;
    u[1] = H[1][0] * x[0] + H[1][1] * x[1] - 0.2;
  };
  const std::vector<double> strain = {H[0][0], H[1][1], 0.0, H[0][1] + H[1][0]};
  for (const patch_case& c : library_cases(2)) {
    run_patch(c, false, field, strain);
    if (c.distort) run_patch({c.shape, c.nnodes, c.ngp, false, c.solve}, false, field, strain);
  }
}

TEST(PatchTest, AxisymmetricElementsReproduceAConstantStrain) {
  // u_r = a r, u_z = b z + c: strain (a, b, a, 0), an equilibrium state with constant stress.
  const double a = 0.012, b = -0.005;
  auto field = [&](const double* x, double* u) {
    u[0] = a * x[0];
    u[1] = b * x[1] + 0.1;
  };
  for (const patch_case& c : library_cases(2)) run_patch(c, true, field, {a, b, a, 0.0});
}

TEST(PatchTest, SolidElementsReproduceAConstantStrain) {
  const double H[3][3] = {{0.011, -0.004, 0.002}, {0.007, -0.006, 0.003}, {-0.001, 0.005, 0.009}};
  auto field = [&](const double* x, double* u) {
    for (int i = 0; i < 3; ++i) u[i] = H[i][0] * x[0] + H[i][1] * x[1] + H[i][2] * x[2] + 0.1 * (i + 1);
  };
  // Voigt order 11, 22, 33, 12, 13, 23.
  const std::vector<double> strain = {H[0][0], H[1][1], H[2][2], H[0][1] + H[1][0], H[0][2] + H[2][0],
                                      H[1][2] + H[2][1]};
  for (const patch_case& c : library_cases(3)) {
    run_patch(c, false, field, strain);
    if (c.distort) run_patch({c.shape, c.nnodes, c.ngp, false, c.solve}, false, field, strain);
  }
}
