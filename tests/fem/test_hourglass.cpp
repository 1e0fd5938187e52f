/*
 * Checks the stabilisation that removes the zero-energy hourglass modes of elements integrated at
 * a single point. The path starts with the hourglass shape vectors and the volume they belong to,
 * continues with a stiffness factor taken from the control parameters or from secant moduli, and
 * ends with contributions added to the element matrix and force vector. One test looks at the
 * overall effect by counting zero eigenvalues of a complete stiffness matrix. The others recompute
 * the individual factors from small examples with known geometry. Unsupported node counts and
 * missing parameters must stop the program.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "fem/bmatrix.h"
#include "fem/hourglass.h"
#include "fem/integration_rules.h"
#include "fem/point_data.h"
#include "fem/shape_functions.h"
#include "fem_test_util.h"
#include "materials/model_entry.h"
#include "math/lapack.h"

using namespace radide;
using namespace radide::fem;
using fem_test::cs;

namespace {

// Builds a material whose model keyword and two properties let the secant modulus functions derive
// elastic fallback values. Materials with another keyword fall back to 1.0, as the tests below
// show.
material_ty elastic_material(double E, double nu) {
  material_ty m;
  m.name = "SOIL";
  assign_model(m.mechanical, "LINEAR_ELASTICITY");
  m.mechanical.props = {E, nu};
  return m;
}

// Element stiffness of the one-point rule (plane strain or 3D elasticity), optionally with
// hourglass control of the SCALING= form.
std::vector<double> one_point_stiffness(element_shape shape, int nnodes, const std::vector<double>& x,
                                        bool hourglass) {
  // Plane strain uses four strain components, the three normal ones and one shear; 3D uses six.
  const int d = shape_dim(shape), ntens = d == 3 ? 6 : 4, ndof = d * nnodes;
  const material_ty mat = elastic_material(100.0, 0.3);
  // Repeats the values given to elastic_material one line above. The two must stay equal, or the
  // matrix and the hourglass term would describe different materials.
  const double E = 100.0, nu = 0.3, lam = E * nu / ((1 + nu) * (1 - 2 * nu)), mu = E / (2 * (1 + nu));
  const quadrature_rule& r = integration_rule(shape, 1);
  // Zero displacements and zero initial stress give the stiffness of the undeformed element.
  std::vector<double> zero(ndof, 0.0), stress(ntens, 0.0), dndx(ndof), B(ntens * ndof);
  const element_point pt = point_at(shape_table(shape, nnodes, 1), 0, x);
  const std::span<const double> N = pt.n, pos = pt.position();
  element_type_ty type;
  type.shape = shape;
  type.ntens = ntens;
  mat33 F{};
  // ps refers to dndx and B instead of owning them, so strain_increment fills the vectors declared
  // above. B is read from there in the loops below, and dvol from ps.
  point_strain ps{0.0, dndx, B, {}};
  EXPECT_EQ(strain_increment({type, 0, 1, 1.0}, pt, {cs(x), zero, zero}, stress, F, ps), strain_ok);
  const double dvol = ps.dvol;
  std::vector<double> D(ntens * ntens, 0.0), K(ndof * ndof, 0.0), rhs(ndof, 0.0);
  // Fills the normal block, with lam off the diagonal and lam + 2 mu on it. The shear diagonal
  // receives mu rather than 2 mu because the shear strains are engineering strains.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) D[i * ntens + j] = lam + (i == j ? 2 * mu : 0.0);
  for (int i = 3; i < ntens; ++i) D[i * ntens + i] = mu;
  // Accumulates B^T D B dvol, with B stored by rows: row p is a strain component and column a a
  // degree of freedom. With one point the rank cannot exceed the number of independent strains,
  // which is what leaves the hourglass modes without stiffness.
  for (int a = 0; a < ndof; ++a)
    for (int b = 0; b < ndof; ++b)
      for (int p = 0; p < ntens; ++p)
        for (int q = 0; q < ntens; ++q) K[a * ndof + b] += B[p * ndof + a] * D[p * ntens + q] * B[q * ndof + b] * dvol;
  // The control adds its part to the K already assembled, so both contributions end up in the
  // returned matrix. rhs is required by the interface and is not used afterwards.
  if (hourglass) {
    anti_hourglass_ty ah;
    ah.scaling = true;
    ah.props = {0.05};
    add_hourglass_stiffness(mat, ah, {stress_state::of(d, false), nnodes, r.xi, r.weights[0], cs(x), pos}, stress,
                            std::span<const double>(ps.dstrain.data(), static_cast<std::size_t>(ntens)),
                            {ndof, zero, K, rhs});
  }
  return K;
}

// Counts the eigenvalues that vanish relative to the largest one, which makes the result
// independent of the stiffness level. K is taken by value because dsyev overwrites its matrix.
int zero_eigenvalues(std::vector<double> K) {
  const int n = static_cast<int>(std::sqrt(static_cast<double>(K.size())));
  std::vector<double> w(n), work(10 * n);
  const int lwork = 10 * n;
  int info = 0;
  // Requests eigenvalues only, from one triangle; row or column storage makes no difference for a
  // symmetric matrix. The workspace of 10n exceeds the minimum of 3n - 1, and the two trailing
  // ones are the lengths of the character arguments in the Fortran calling convention.
  dsyev_("N", "U", &n, K.data(), &n, w.data(), work.data(), &lwork, &info, 1, 1);
  EXPECT_EQ(info, 0);
  const double largest = *std::max_element(w.begin(), w.end());
  return static_cast<int>(std::count_if(w.begin(), w.end(), [&](double v) { return std::abs(v) < 1e-10 * largest; }));
}

}  // namespace

TEST(Hourglass, OnePointElementsKeepOnlyRigidBodyModesWithControl) {
  // without and with are the expected numbers of zero eigenvalues before and after adding the
  // control.
  struct c {
    element_shape shape;
    int nnodes, without, with;
  };
  // Rectangle: 3 rigid-body modes + 2 hourglass modes; hexahedron: 6 + 12.
  for (const c& k : {c{element_shape::rectangular, 4, 5, 3}, c{element_shape::hexahedral, 8, 18, 6}}) {
    const std::vector<double> x = fem_test::distorted_nodes(k.shape, k.nnodes, shape_dim(k.shape));
    EXPECT_EQ(zero_eigenvalues(one_point_stiffness(k.shape, k.nnodes, x, false)), k.without) << k.nnodes;
    EXPECT_EQ(zero_eigenvalues(one_point_stiffness(k.shape, k.nnodes, x, true)), k.with) << k.nnodes;
  }
}

TEST(Hourglass, ShapeVectorsOfRectanglesAndCubes) {
  const std::vector<double> rect = {0, 0, 2, 0, 2, 1, 0, 1};
  const double c[2] = {0, 0};
  double dvol, bb, g[4];
  // For the 2 by 1 rectangle the Jacobian determinant is 0.5, so weight 4 gives the volume 2. bb
  // is the sum of the squared shape function gradients: 4 * 0.25^2 + 4 * 0.5^2 = 1.25.
  hourglass_shape_vectors({stress_state::of(2, false), 4, c, 4.0, cs(rect), {}}, dvol, bb, g);
  EXPECT_NEAR(dvol, 2.0, 1e-15);
  EXPECT_NEAR(bb, 1.25, 1e-15);
  for (int a = 0; a < 4; ++a) EXPECT_NEAR(g[a], a % 2 ? -0.25 : 0.25, 1e-15);
  const double r2[2] = {2.0, 0.0};
  // In the axisymmetric state the volume is multiplied by 2 pi r. The radius is the first entry of
  // the position passed in, so 2 pi * 2 * 2 = 8 pi; bb does not change.
  hourglass_shape_vectors({stress_state::of(2, true), 4, c, 4.0, cs(rect), r2}, dvol, bb, g);
  EXPECT_NEAR(dvol, 8 * std::numbers::pi, 1e-13);
  EXPECT_NEAR(bb, 1.25, 1e-15);
  const std::vector<double> distorted = {0, 0, 2, 0, 2.5, 1.2, 0.3, 1};
  hourglass_shape_vectors({stress_state::of(2, false), 4, c, 4.0, cs(distorted), {}}, dvol, bb, g);
  EXPECT_NEAR(dvol, 2.27, 1e-14);
  double sum = 0, sx = 0, sy = 0;
  // The shape vector must be orthogonal to constant and linear fields, also on a distorted
  // element. Otherwise the control would resist rigid motion and uniform strain.
  for (int a = 0; a < 4; ++a) sum += g[a], sx += g[a] * distorted[2 * a], sy += g[a] * distorted[2 * a + 1];
  EXPECT_NEAR(sum, 0.0, 1e-15);
  EXPECT_NEAR(sx, 0.0, 1e-15);
  EXPECT_NEAR(sy, 0.0, 1e-15);
  // Confirms that the distortion really alters the vector; the plain pattern of 0.25 would not
  // pass.
  EXPECT_GT(std::abs(std::abs(g[0]) - 0.25), 1e-3);
  // Unit cube at its centre with weight 8.
  std::vector<double> cube = fem_test::natural_nodes(element_shape::hexahedral, 8, 3);
  // Maps the natural coordinates from [-1, 1] to [0, 1].
  for (double& v : cube) v = 0.5 * (v + 1.0);
  const double c3[3] = {0, 0, 0};
  double gh[32];
  hourglass_shape_vectors({stress_state::of(3, false), 8, c3, 8.0, cs(cube), {}}, dvol, bb, gh);
  EXPECT_NEAR(dvol, 1.0, 1e-15);
  EXPECT_NEAR(bb, 1.5, 1e-15);
  // One row per mode, holding the signs at the eight nodes of eta zeta, xi zeta, xi eta and xi eta
  // zeta. The computed array is ordered the other way round, with the mode running fastest, hence
  // gh[a * 4 + m] against h[m][a].
  const double h[4][8] = {{1, 1, -1, -1, -1, -1, 1, 1},
                          {1, -1, -1, 1, -1, 1, 1, -1},
                          {1, -1, 1, -1, 1, -1, 1, -1},
                          {-1, 1, -1, 1, 1, -1, 1, -1}};
  for (int a = 0; a < 8; ++a)
    for (int m = 0; m < 4; ++m) EXPECT_NEAR(gh[a * 4 + m], h[m][a] / 8.0, 1e-15);
}

TEST(Hourglass, StiffnessFactorsAndLinearFields) {
  const std::vector<double> rect = {0, 0, 2, 0, 2.5, 1.2, 0.3, 1};
  const double c[2] = {0, 0};
  double dvol, bb, g[4];
  hourglass_shape_vectors({stress_state::of(2, false), 4, c, 4.0, cs(rect), {}}, dvol, bb, g);
  material_ty mat;
  mat.mechanical.keyword = "HYPOPLASTICITY";
  const std::vector<double> zero4(4, 0.0);
  // A pure hourglass displacement of node pattern (1, -1, 1, -1) in x.
  std::vector<double> u = {1, 0, -1, 0, 1, 0, -1, 0};
  // Clears both arrays before each call because contributions are added to them. u is captured by
  // reference, so a later call sees the values it holds at that moment.
  auto run = [&](const anti_hourglass_ty& ah, std::vector<double>& lhs, std::vector<double>& rhs) {
    lhs.assign(64, 0.0);
    rhs.assign(8, 0.0);
    add_hourglass_stiffness(mat, ah, {stress_state::of(2, false), 4, c, 4.0, cs(rect), {}}, cs(zero4), cs(zero4),
                            {8, cs(u), lhs, rhs});
  };
  std::vector<double> lhs, rhs;
  anti_hourglass_ty scaling;
  scaling.scaling = true;
  scaling.props = {0.01};
  run(scaling, lhs, rhs);
  // G falls back to 1.0: kappa = max(0.01, 500) bb dvol.
  EXPECT_NEAR(lhs[0], 500.0 * bb * dvol * g[0] * g[0], 1e-10);
  EXPECT_EQ(lhs[1], 0.0);  // no coupling of directions
  anti_hourglass_ty stiffness;
  stiffness.stiffness = true;
  stiffness.props = {3.0};
  run(stiffness, lhs, rhs);
  // Row 2 and column 4 are the x-directions of the second and third node, hence g[1] * g[2]. In
  // this form the given value 3.0 is the factor itself, without a modulus.
  EXPECT_NEAR(lhs[2 * 8 + 4], 3.0 * bb * dvol * g[1] * g[2], 1e-12);
  // The force is lhs u.
  for (int a = 0; a < 8; ++a) {
    double f = 0.0;
    for (int b = 0; b < 8; ++b) f += lhs[a * 8 + b] * u[b];
    EXPECT_NEAR(rhs[a], f, 1e-12);
  }
  // A linear field u = A x + c gives no force.
  for (int a = 0; a < 4; ++a) {
    u[2 * a] = 0.3 * rect[2 * a] - 0.7 * rect[2 * a + 1] + 1.0;
    u[2 * a + 1] = 0.2 * rect[2 * a] + 0.4 * rect[2 * a + 1] - 2.0;
  }
  run(stiffness, lhs, rhs);
  for (double f : rhs) EXPECT_NEAR(f, 0.0, 1e-12);
  // Neither form: nothing added.
  run(anti_hourglass_ty{}, lhs, rhs);
  EXPECT_EQ(lhs, std::vector<double>(64, 0.0));
  EXPECT_EQ(rhs, std::vector<double>(8, 0.0));
  // Fluid block: STIFFNESS= and SCALING= with the second value.
  anti_hourglass_ty two;
  two.stiffness = true;
  two.props = {3.0, 2.0};
  lhs.assign(64, 0.0);
  rhs.assign(8, 0.0);
  // The fluid block reads the second value, 2.0, and the STIFFNESS= form ignores the modulus 7.0.
  // The SCALING= form below multiplies the two, which gives 14.
  add_hourglass_stiffness_fluid(two, {stress_state::of(2, false), 4, c, 4.0, cs(rect), {}}, 7.0, {8, cs(u), lhs, rhs});
  EXPECT_NEAR(lhs[0], 2.0 * bb * dvol * g[0] * g[0], 1e-12);
  two.stiffness = false;
  two.scaling = true;
  lhs.assign(64, 0.0);
  add_hourglass_stiffness_fluid(two, {stress_state::of(2, false), 4, c, 4.0, cs(rect), {}}, 7.0, {8, cs(u), lhs, rhs});
  EXPECT_NEAR(lhs[0], 14.0 * bb * dvol * g[0] * g[0], 1e-12);
}

TEST(Hourglass, SecantModuli) {
  const double E = 200.0, nu = 0.25;
  const material_ty mat = elastic_material(E, nu);
  // The numbers are K = 133.33, G = 80 and lam = 80.
  const double K = E / (3 * (1 - 2 * nu)), G = E / (2 * (1 + nu)), lam = K - 2 * G / 3;
  // An elastic stress-strain pair (engineering shear strains, 3D).
  const std::vector<double> eps = {0.001, -0.0004, 0.0002, 0.0006, -0.0003, 0.0008};
  const double tr = eps[0] + eps[1] + eps[2];
  std::vector<double> sig(6);
  for (int i = 0; i < 3; ++i) sig[i] = lam * tr + 2 * G * eps[i];
  for (int i = 3; i < 6; ++i) sig[i] = G * eps[i];
  EXPECT_NEAR(equivalent_linear_bulk_modulus(mat, 6, sig, eps), K, 1e-9);
  EXPECT_NEAR(equivalent_linear_shear_modulus(mat, 6, sig, eps), G, 1e-9);
  // Purely volumetric: the shear modulus falls back; pure shear: the bulk modulus does.
  const std::vector<double> vol = {0.001, 0.001, 0.001, 0}, svol = {3 * K * 0.001, 3 * K * 0.001, 3 * K * 0.001, 0};
  EXPECT_NEAR(equivalent_linear_shear_modulus(mat, 4, svol, vol), G, 1e-12);
  const std::vector<double> shear = {0, 0, 0, 0.002}, sshear = {0, 0, 0, G * 0.002};
  EXPECT_NEAR(equivalent_linear_bulk_modulus(mat, 4, sshear, shear), K, 1e-12);
  material_ty other;
  other.mechanical.keyword = "HYPOPLASTICITY";
  EXPECT_EQ(equivalent_linear_bulk_modulus(other, 4, sshear, shear), 1.0);
  EXPECT_EQ(equivalent_linear_shear_modulus(other, 4, svol, vol), 1.0);
}

TEST(HourglassDeathTest, UnsupportedElementsAndMissingValuesStop) {
  // Sized for nine nodes with two unknowns each, matching the 18 passed below, so only the node
  // count is unsupported.
  std::vector<double> x(27, 0.0), lhs(18 * 18), rhs(18), s(4, 0.0);
  const double c[2] = {0, 0};
  anti_hourglass_ty ah;
  ah.stiffness = true;
  ah.props = {1.0};
  EXPECT_KERNEL_STOP(
      add_hourglass_stiffness(elastic_material(1, 0.3), ah, {stress_state::of(2, false), 9, c, 4.0, cs(x), {}}, cs(s),
                              cs(s), {18, cs(x), lhs, rhs}),
      "Subroutine add_hourglass_stiffness : Got wrong number of nodes (9). Only linear rectangles");
  const std::vector<double> rect = {0, 0, 2, 0, 2, 1, 0, 1};
  // props holds just the one value set above, which serves the solid block but not the fluid one.
  EXPECT_KERNEL_STOP(add_hourglass_stiffness_fluid(ah, {stress_state::of(2, false), 4, c, 4.0, cs(rect), {}}, 1.0,
                                                   {8, cs(rect), lhs, rhs}),
                     "needs a second value");
}
