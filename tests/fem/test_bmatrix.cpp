/*
 * Checks the strain chain at a single integration point: nodal coordinates and displacements go
 * in, and shape derivatives, the strain-displacement matrix, strain increment, rotated stress,
 * deformation gradient, volume and volume change come out. A fixture evaluates the shape functions
 * once when it is built and then passes its arrays to strain_increment as often as a test asks.
 * Stress and deformation gradient are updated in place, so a second call continues from the first
 * unless the test resets them. Expected values come from closed forms for homogeneous displacement
 * fields, from central differences or from a second route to the same numbers. The death tests
 * cover input that ends the program, in contrast to the status that requests a cutback.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "fem/bmatrix.h"
#include "fem/point_data.h"
#include "fem/shape_functions.h"
#include "fem_test_util.h"
#include "math/determinants_inverse.h"
#include "math/tensor_ops.h"

using namespace radide;
using namespace radide::fem;
using fem_test::cs;

namespace {

constexpr mat33 identity{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};

// One point of one element with everything the strain chain needs, its shape values and natural
// derivatives evaluated at the natural coordinates xi (in ndim coordinates: a line may lie in the
// plane).
struct point_fixture {
  element_type_ty type;
  int nnodes, ndim, ntens, ndof;
  // Nodal arrays hold ndim consecutive values per node, so component i of node a sits at a * ndim
  // + i. B has ntens rows of ndof columns; the hoop row of a four-node plane element therefore
  // starts at 2 * 8. u is the total displacement at the end of the increment and already contains
  // du, which makes coords + u - du the start configuration. A test that sets du for a finite
  // increment must keep the two consistent.
  std::vector<double> coords, xi, N, dN, pos, u, du, stress, dndx, B, dstrain, row;
  double dvol = 0.0, volume_change = 0.0;
  // Finite deformation multiplies the increment onto this value, while small deformation
  // overwrites it. A test that calls run more than once has to decide whether the gradient carries
  // over or goes back to the identity.
  mat33 F = identity;

  // A positive dim overrides the dimension of the shape. The beam in the plane needs this: it has
  // one natural coordinate but two coordinates per node. xi may be longer than ndim; some tests
  // pass three values for plane elements too.
  point_fixture(element_shape shape, int n, std::vector<double> x, std::vector<double> natural, int dim = 0)
      : nnodes(n), ndim(dim > 0 ? dim : shape_dim(shape)), coords(std::move(x)), xi(std::move(natural)) {
    type.shape = shape;
    // Plane and axisymmetric points keep four components (11, 22, 33, 12), since the 33 direction
    // carries stress, and in axisymmetry hoop strain, although the nodes have only two
    // displacement components.
    ntens = ndim == 3 ? 6 : 4;
    type.ntens = ntens;
    ndof = ndim * nnodes;
    N.resize(nnodes);
    shape_function(N, nnodes, xi, shape);
    dN.resize(ndof);
    shape_function_derivative(dN, xi, ndim, nnodes, shape);
    pos.assign(ndim, 0.0);
    for (int a = 0; a < nnodes; ++a)
      for (int i = 0; i < ndim; ++i) pos[i] += N[a] * coords[a * ndim + i];
    // With both displacement vectors zero, a fresh fixture run under small deformation yields the
    // derivatives and volume of coords alone. Tests use such a second fixture, built on moved
    // nodes, as the reference for a deformed one.
    u.assign(ndof, 0.0);
    du.assign(ndof, 0.0);
    stress.assign(ntens, 0.0);
    dndx.assign(ndof, 0.0);
    B.assign(ntens * ndof, 0.0);
    dstrain.assign(ntens, 0.0);
    row.assign(ndof, 0.0);
  }
  // Nodal vector of the field x -> M x (reference or given coordinates).
  std::vector<double> field(const mat33& M, const std::vector<double>& x) const {
    // Only the leading ndim x ndim block of M enters, so the same 3x3 matrix serves 2D and 3D; in
    // 2D its third row and column drop out and expected values must leave them out too.
    std::vector<double> v(ndof, 0.0);
    for (int a = 0; a < nnodes; ++a)
      for (int i = 0; i < ndim; ++i)
        for (int j = 0; j < ndim; ++j) v[a * ndim + i] += M[i][j] * x[a * ndim + j];
    return v;
  }
  // The point with weight 1.
  element_point point() const {
    element_point pt;
    pt.ndim = ndim;
    pt.xi = xi;
    pt.n = N;
    pt.dn_dxi = dN;
    // A unit weight keeps dvol free of any rule's weight, so volumes of different fixtures, and of
    // table points whose weight is reset to 1, can be compared directly.
    pt.weight = 1.0;
    for (int i = 0; i < ndim; ++i) pt.x[i] = pos[i];
    return pt;
  }
  int run(int nlgeom, int ie = 1) {
    // The derivatives, B and the volume-change row are written straight into the fixture's arrays.
    // The volume, volume change and strain live in `out` and are copied back after the call,
    // whatever status it returned.
    point_strain out{0.0, dndx, B, {}, 0.0, row};
    const int status = strain_increment({type, nlgeom, ie, 0.1}, point(), {coords, u, du}, stress, F, out);
    dvol = out.dvol;
    volume_change = out.volume_change;
    for (int r = 0; r < ntens; ++r) dstrain[r] = out.dstrain[r];
    return status;
  }
};

point_fixture unit_hex() {
  return point_fixture(element_shape::hexahedral, 8, fem_test::distorted_nodes(element_shape::hexahedral, 8, 3),
                       {0.1, -0.3, 0.2});
}

}  // namespace

// The shear strains are engineering strains: du1 = 0.01 x3 must give 0.01 in entry 4, not the
// tensor value 0.005. Setting one displacement gradient at a time shows which row picks it up, so
// swapping rows 4 and 5 fails both halves.
TEST(StrainDisplacement, ShearRowsFollowTheVoigtOrder13Then23) {
  point_fixture f = unit_hex();
  const double c = 0.01;
  mat33 H{};
  H[0][2] = c;  // du1 = c x3
  f.du = f.field(H, f.coords);
  ASSERT_EQ(f.run(0), strain_ok);
  EXPECT_NEAR(f.dstrain[4], c, 1e-15);
  EXPECT_NEAR(f.dstrain[5], 0.0, 1e-15);
  H = {};
  H[1][2] = c;  // du2 = c x3
  f.du = f.field(H, f.coords);
  ASSERT_EQ(f.run(0), strain_ok);
  EXPECT_NEAR(f.dstrain[4], 0.0, 1e-15);
  EXPECT_NEAR(f.dstrain[5], c, 1e-15);
}

TEST(StrainDisplacement, SmallDeformationGradientIsIPlusGradU) {
  for (element_shape s : {element_shape::rectangular, element_shape::hexahedral}) {
    const int n = s == element_shape::rectangular ? 8 : 20;
    point_fixture f(s, n, fem_test::distorted_nodes(s, n, shape_dim(s)), {0.3, 0.2, -0.1});
    const mat33 H{{{0.01, 0.02, 0.03}, {-0.02, 0.005, 0.01}, {0.004, -0.03, 0.02}}};
    f.u = f.field(H, f.coords);
    // Deliberate garbage: small deformation must build F afresh from the total displacement u,
    // here with du left at zero. Any use of the old value would show up as a multiple of 5.
    f.F = {{{5, 5, 5}, {5, 5, 5}, {5, 5, 5}}};
    ASSERT_EQ(f.run(0), strain_ok);
    // In 2D the out-of-plane terms of H never reach the nodes, so the third row and column must
    // stay those of the identity, with F33 = 1.
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        EXPECT_NEAR(f.F[i][j], identity[i][j] + (i < f.ndim && j < f.ndim ? H[i][j] : 0.0), 1e-14);
    EXPECT_EQ(f.stress, std::vector<double>(f.ntens, 0.0));
  }
}

TEST(StrainDisplacement, FiniteDeformationWithoutIncrementKeepsTheState) {
  point_fixture f = unit_hex();
  const mat33 H{{{0.1, 0.02, 0.0}, {-0.05, 0.0, 0.1}, {0.0, 0.03, -0.2}}};
  f.u = f.field(H, f.coords);
  f.stress = {1, 2, 3, 4, 5, 6};
  // This is I + H written out, the gradient that belongs to the displacement u set above, so the
  // state is consistent before the empty increment.
  const mat33 F0 = matmul33(identity, {{{1.1, 0.02, 0}, {-0.05, 1, 0.1}, {0, 0.03, 0.8}}});
  f.F = F0;
  ASSERT_EQ(f.run(1), strain_ok);
  // Exact comparison is intended: with du = 0 neither the strain nor the stress may pick up even
  // rounding noise, whereas F is allowed a last-digit difference.
  for (double e : f.dstrain) EXPECT_EQ(e, 0.0);
  EXPECT_EQ(f.stress, (std::vector<double>{1, 2, 3, 4, 5, 6}));
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(f.F[i][j], F0[i][j], 1e-15);
  // The derivatives belong to coords + u.
  std::vector<double> x(f.coords);
  for (int m = 0; m < f.ndof; ++m) x[m] += f.u[m];
  // The reference element has the displaced nodes as its own coordinates and no displacement, so
  // its small-deformation derivatives are by construction those of the deformed shape at the same
  // natural point.
  point_fixture g(element_shape::hexahedral, 8, x, f.xi);
  ASSERT_EQ(g.run(0), strain_ok);
  for (int m = 0; m < f.ndof; ++m) EXPECT_NEAR(f.dndx[m], g.dndx[m], 1e-14);
  EXPECT_NEAR(f.dvol, g.dvol, 1e-14);
}

TEST(StrainDisplacement, FiniteIncrementTakesTheDerivativesOfTheEndConfiguration) {
  // The first increment from the reference state: the derivatives and the volume are those of the
  // configuration X + u the stress is balanced on; the deformation gradient is updated by the
  // gradient on the start configuration.
  point_fixture f = unit_hex();
  const mat33 H{{{0.1, 0.02, 0.0}, {-0.05, 0.0, 0.1}, {0.0, 0.03, -0.2}}};
  // Setting u equal to du puts the start configuration at the undeformed coordinates.
  f.u = f.du = f.field(H, f.coords);
  std::vector<double> x1(f.coords);
  for (int m = 0; m < f.ndof; ++m) x1[m] += f.u[m];
  point_fixture g(element_shape::hexahedral, 8, x1, {0.1, -0.3, 0.2});
  std::fill(g.u.begin(), g.u.end(), 0.0);
  std::fill(g.du.begin(), g.du.end(), 0.0);
  const mat33 F0{{{1.0, 0.1, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}}};
  f.F = F0;
  ASSERT_EQ(f.run(1), strain_ok);
  ASSERT_EQ(g.run(0), strain_ok);
  for (int m = 0; m < f.ndof; ++m) EXPECT_NEAR(f.dndx[m], g.dndx[m], 1e-15);
  EXPECT_NEAR(f.dvol, g.dvol, 1e-15);
  mat33 IH = identity;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) IH[i][j] += H[i][j];
  // The increment multiplies from the left, and F0 is a shear so that the order matters: entry
  // (0,1) is 1.1 * 0.1 + 0.02 * 1 = 0.13 here, but would be 0.02 + 0.1 * 1 = 0.12 with the factors
  // swapped.
  const mat33 expected = matmul33(IH, F0);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(f.F[i][j], expected[i][j], 1e-14);
}

TEST(StrainDisplacement, RigidRotationGivesNoStrainAndRotatesTheStressExactly) {
  // Start configuration x0 = X + u0 (a stretched, sheared block), then a rotation of 40
  // degrees about an oblique axis: du = (R - I) x0.
  for (element_shape s : {element_shape::hexahedral, element_shape::rectangular}) {
    const int n = s == element_shape::hexahedral ? 20 : 8;
    const int d = shape_dim(s);
    point_fixture f(s, n, fem_test::distorted_nodes(s, n, d), {0.2, -0.4, 0.1});
    const mat33 H0{{{0.2, 0.1, 0.0}, {0.0, -0.1, 0.05}, {0.02, 0.0, 0.1}}};
    const std::vector<double> u0 = f.field(H0, f.coords);
    std::vector<double> x0(f.coords);
    for (int m = 0; m < f.ndof; ++m) x0[m] += u0[m];
    const double th = 40.0 * std::acos(-1.0) / 180.0, c = std::cos(th), sn = std::sin(th);
    mat33 R;
    if (d == 3) {
      const double k[3] = {1 / std::sqrt(3.0), 1 / std::sqrt(3.0), 1 / std::sqrt(3.0)};
      // Rodrigues' formula for a unit axis k: the loop adds the symmetric part c I + (1 - c) k
      // k^T, and the two lines after it add sin(th) times the cross-product matrix of k. The axis
      // must have length 1 or R is no rotation.
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) R[i][j] = c * identity[i][j] + (1 - c) * k[i] * k[j];
      R[0][1] -= sn * k[2], R[1][0] += sn * k[2], R[0][2] += sn * k[1], R[2][0] -= sn * k[1];
      R[1][2] -= sn * k[0], R[2][1] += sn * k[0];
    } else {
      R = {{{c, -sn, 0}, {sn, c, 0}, {0, 0, 1}}};
    }
    mat33 RmI = R;
    for (int i = 0; i < 3; ++i) RmI[i][i] -= 1.0;
    f.du = f.field(RmI, x0);
    // The total must include the earlier displacement u0, so that taking du off again leads back
    // to x0 and not to the undeformed block.
    for (int m = 0; m < f.ndof; ++m) f.u[m] = u0[m] + f.du[m];
    const mat33 F0{{{1.2, 0.1, 0.0}, {0.0, 0.9, 0.05}, {0.02, 0.0, 1.1}}};
    f.F = F0;
    const std::vector<double> sigma = d == 3 ? std::vector<double>{1, -2, 3, 0.5, -0.7, 0.9}
                                             : std::vector<double>{1, -2, 3, 0.5};
    f.stress = sigma;
    ASSERT_EQ(f.run(1), strain_ok);
    // A linear strain measure would fail clearly: in the plane case it would give a 11 strain of
    // cos(40 deg) - 1, about -0.234, for this pure rotation.
    for (double e : f.dstrain) EXPECT_NEAR(e, 0.0, 1e-14);
    // R sigma R^T, Voigt 11, 22, 33, 12, 13, 23.
    mat33 S{};
    S[0][0] = sigma[0], S[1][1] = sigma[1], S[2][2] = sigma[2], S[0][1] = S[1][0] = sigma[3];
    // Plane elements have no 13 and 23 stress. Their rotation is about the third axis, so the 33
    // stress must come through unchanged.
    if (d == 3) S[0][2] = S[2][0] = sigma[4], S[1][2] = S[2][1] = sigma[5];
    mat33 Rt;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) Rt[i][j] = R[j][i];
    const mat33 rs = matmul33(matmul33(R, S), Rt);
    const double expected[6] = {rs[0][0], rs[1][1], rs[2][2], rs[0][1], rs[0][2], rs[1][2]};
    for (int r = 0; r < f.ntens; ++r) EXPECT_NEAR(f.stress[r], expected[r], 1e-13) << r;
    const mat33 RF = matmul33(R, F0);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(f.F[i][j], RF[i][j], 1e-14);
  }
}

// field_derivatives is called on the same point and displacements as the full chain and must
// return identical derivatives and volume. The comparison is exact, so a change of arithmetic in
// only one of the two routes can break it, under small as well as finite deformation.
TEST(StrainDisplacement, UpdatedDerivativesEqualThoseOfTheStrainChain) {
  for (int nlgeom : {0, 1}) {
    point_fixture f = unit_hex();
    const mat33 H{{{0.1, 0.02, 0.0}, {-0.05, 0.0, 0.1}, {0.0, 0.03, -0.2}}};
    f.u = f.field(H, f.coords);
    f.du = f.field({{{0.01, 0, 0}, {0, 0.02, 0}, {0, 0, -0.01}}}, f.coords);
    ASSERT_EQ(f.run(nlgeom), strain_ok);
    std::vector<double> dndx(f.ndof);
    point_derivatives out{0.0, dndx};
    ASSERT_EQ(field_derivatives({f.type, nlgeom, 1, 0.1}, f.point(), f.point(), {f.coords, f.u, f.du}, out), strain_ok);
    for (int m = 0; m < f.ndof; ++m) EXPECT_EQ(dndx[m], f.dndx[m]);
    EXPECT_EQ(out.dvol, f.dvol);
  }
}

TEST(StrainDisplacement, AxisymmetricHoopStrainNeedsAPositiveRadius) {
  // The left side lies at r = 1e-12 and the point at its middle (-1, 0), where N is 0.5 for the
  // first and last node. The hoop entry of B is N / r = 5e11, and a uniform u_r = 1 gives the
  // strain 1 / r = 1e12. A tiny positive radius is thus accepted; the death test below shows that
  // zero is not.
  point_fixture f(element_shape::rectangular, 4, {1e-12, 0, 1, 0, 1, 1, 1e-12, 1}, {-1, 0});
  f.type.axisymmetric = true;
  f.pos[0] = 1e-12;
  f.du = {1, 0, 1, 0, 1, 0, 1, 0};  // u_r = 1
  ASSERT_EQ(f.run(0), strain_ok);
  EXPECT_NEAR(f.B[2 * 8 + 0] * 1e-12, f.N[0], 1e-15);
  EXPECT_NEAR(f.dstrain[2], 1e12, 1e-3);
}

TEST(StrainDisplacement, VolumeChangeOfAnIncrementIsThatOfTheDeformationWithItsDerivative) {
  // From a deformed converged state: a rigid rotation of the start configuration changes no
  // volume under finite deformation; a homogeneous increment du = K x0 changes it by
  // 1 - 1 / det(I + K) of the end volume (by tr K without); the row is the derivative of the change
  // times the point's volume by du, over the volume (central differences), in 3D, plane strain and
  // axisymmetry.
  const mat33 H{{{0.1, 0.02, 0.0}, {-0.05, 0.03, 0.1}, {0.0, 0.03, -0.2}}};
  const mat33 K{{{0.04, 0.03, 0.01}, {-0.02, -0.05, 0.02}, {0.01, 0.02, 0.03}}};
  const double t = 0.4, c = std::cos(t), sn = std::sin(t);
  const mat33 R_minus_I{{{c - 1.0, -sn, 0.0}, {sn, c - 1.0, 0.0}, {0.0, 0.0, 0.0}}};
  for (const bool axisymmetric : {false, true})
    for (const int dim : {2, 3}) {
      if (axisymmetric && dim == 3) continue;
      for (const int nlgeom : {0, 1}) {
        SCOPED_TRACE(std::to_string(dim) + "D" + (axisymmetric ? " axisymmetric" : "") + " nlgeom " +
                     std::to_string(nlgeom));
        point_fixture f = dim == 3 ? unit_hex()
                                   : point_fixture(element_shape::rectangular, 4, {1, 0, 2, 0.1, 2.2, 1, 0.9, 1.1},
                                                   {0.3, -0.2});
        f.type.axisymmetric = axisymmetric;
        const std::vector<double> u0 = f.field(H, f.coords);
        std::vector<double> x0(f.ndof);
        for (int m = 0; m < f.ndof; ++m) x0[m] = f.coords[m] + u0[m];
        // Every trial starts from the same converged state: u is rebuilt as u0 + du and F goes
        // back to the identity. Without this, the many calls of the difference loop would
        // accumulate.
        const auto increment = [&](const std::vector<double>& du) {
          f.du = du;
          for (int m = 0; m < f.ndof; ++m) f.u[m] = u0[m] + du[m];
          f.F = identity;
          EXPECT_EQ(f.run(nlgeom), strain_ok);
          return f.volume_change;
        };
        // Under finite deformation the differentiated quantity is the change times the end volume,
        // and both factors move with du. Under small deformation the row is the derivative of the
        // change itself, hence the factor 1.
        const auto change = [&](const std::vector<double>& du) { return increment(du) * (nlgeom ? f.dvol : 1.0); };
        // Axisymmetry is left out because turning the section in its plane moves points to other
        // radii, which changes the volume of the ring. For the same reason the closed form below,
        // which has no hoop stretch, skips it.
        if (nlgeom && !axisymmetric) {
          EXPECT_NEAR(increment(f.field(R_minus_I, x0)), 0.0, 1e-14);
        }
        if (!axisymmetric) {
          mat33 A = identity;
          double trace = 0.0;
          for (int i = 0; i < dim; ++i) {
            trace += K[i][i];
            for (int j = 0; j < dim; ++j) A[i][j] += K[i][j];
          }
          // The increment is applied to the configuration its gradient refers to: x0 under finite,
          // coords under small deformation. In 2D, det(I + K) = 1.04 * 0.95 + 0.03 * 0.02 =
          // 0.9886, so the finite change is 1 - 1 / 0.9886, about -0.0115, against a trace of
          // -0.01.
          EXPECT_NEAR(increment(f.field(K, nlgeom ? x0 : f.coords)), nlgeom ? 1.0 - 1.0 / det3x3_r8(A) : trace, 1e-13);
        }
        std::vector<double> du = f.field(K, x0);
        increment(du);
        // Row and volume have to be saved before the loop, since each call of change overwrites
        // them in the fixture with those of the perturbed displacement.
        const std::vector<double> row = f.row;
        const double volume = nlgeom ? f.dvol : 1.0;
        constexpr double h = 1e-6;
        for (int m = 0; m < f.ndof; ++m) {
          std::vector<double> plus = du, minus = du;
          plus[m] += h, minus[m] -= h;
          EXPECT_NEAR(row[m] * volume, (change(plus) - change(minus)) / (2.0 * h), 1e-7 * volume) << "dof " << m;
        }
      }
    }
}

TEST(StrainDisplacement, AxisymmetricDeformationGradientCarriesTheHoopStretch) {
  // A uniform radial displacement u_r = c r: F33 = 1 + c without finite deformation; under it
  // each increment multiplies F33 by r_end / r_start.
  point_fixture f(element_shape::rectangular, 4, {1, 0, 2, 0, 2, 1, 1, 1}, {0.2, -0.4});
  f.type.axisymmetric = true;
  const mat33 radial{{{0.1, 0, 0}, {0, 0, 0}, {0, 0, 0}}};
  f.u = f.field(radial, f.coords);
  f.du = f.u;
  ASSERT_EQ(f.run(0), strain_ok);
  EXPECT_NEAR(f.F[2][2], 1.1, 1e-14);
  // Two increments of 10 % each under finite deformation: 1.1 * 1.1.
  f.F = identity;
  ASSERT_EQ(f.run(1), strain_ok);
  EXPECT_NEAR(f.F[2][2], 1.1, 1e-14);
  std::vector<double> x1(f.ndof);
  // The second increment stretches the current radius, not the original one: du_r = 0.1 * 1.1 r,
  // so u_r reaches 0.21 r. The point at r = 1.6 moves to 1.76 and then to 1.936. F is left as the
  // first increment made it, because the product of the two steps is what is tested.
  for (int m = 0; m < f.ndof; ++m) x1[m] = f.coords[m] + f.u[m];
  f.du = f.field(radial, x1);
  for (int m = 0; m < f.ndof; ++m) f.u[m] += f.du[m];
  ASSERT_EQ(f.run(1), strain_ok);
  EXPECT_NEAR(f.F[2][2], 1.21, 1e-14);
  EXPECT_NEAR(f.F[0][0], 1.21, 1e-14);
}

TEST(StrainDisplacementDeathTest, BadInputStops) {
  // The arrays are sized for the largest case, an eight-node 3D element with 6 rows and 24
  // columns. The first call uses only part of them.
  std::vector<double> B(6 * 24), dndx(24, 0.1), N(8, 0.125);
  EXPECT_KERNEL_STOP(b_to_voigt(stress_state::of(2, true), 4, 12, cs(dndx), cs(N), 0.0, B),
                     "For element 12 an integration point lies either directly on the symmetry axis");
  EXPECT_KERNEL_STOP(stress_state::of(4, false), "B_to_voigt got wrong number for ndim: 4");
  // Planted only after the radius check has run, so that the first stop cannot be caused by it.
  dndx[5] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_KERNEL_STOP(b_to_voigt(stress_state::of(3, false), 8, 12, cs(dndx), cs(N), 1.0, B),
                     "BtoVoight reurns NaN for Bvoigt Element= 12");
}

TEST(StrainDisplacementDeathTest, InvertedElementStopsNamingIt) {
  // Clockwise node order.
  point_fixture f(element_shape::rectangular, 4, {0, 0, 0, 1, 1, 1, 1, 0}, {0.1, 0.2});
  // The unit square has area 1 and the natural square area 4, so the determinant has size 1/4; the
  // clockwise order makes it negative.
  EXPECT_KERNEL_STOP((void)f.run(0, 17), "Element 17 is inverted or degenerate: its Jacobian determinant at an "
                                          "integration point is -0.25");
  // With zero displacements the start configuration itself is inverted, so finite deformation
  // stops as well. A smaller increment could not help, unlike in the next test.
  EXPECT_KERNEL_STOP((void)f.run(1, 17), "Element 17 is inverted or degenerate");
}

TEST(StrainDisplacement, ElementInvertingDuringAFiniteIncrementRequestsACutback) {
  point_fixture f(element_shape::rectangular, 4, {0, 0, 1, 0, 1, 1, 0, 1}, {0.1, 0.2});
  // Converged state slightly stretched, then node 3 pushed through the opposite corner.
  f.u = {0, 0, 0.1, 0, 0.1, 0, 0, 0};
  f.du.assign(8, 0.0);
  f.du[4] = -2.5, f.du[5] = -2.5;
  // Adding du to the stretched state keeps the start configuration valid; only the end is
  // inverted. Node 3 goes from (1.1, 1) to (-1.4, -1.5), and the determinant at the point becomes
  // about -0.48. The result must be a returned status, not a stop.
  for (int m = 0; m < 8; ++m) f.u[m] += f.du[m];
  EXPECT_EQ(f.run(1), strain_cutback);
}

// The strain chain with the natural derivatives read from a shape table equals the chain that
// evaluates them at the point's coordinates, bit for bit, for every solid kind (two- and
// three-dimensional, linear and quadratic, a curved quadratic line in the plane) under small and
// finite deformation.
TEST(StrainDisplacement, TabulatedDerivativesGiveTheSameChainBitForBit) {
  struct kind {
    element_shape shape;
    int nnodes, ngp, dim;
  };
  for (const kind k : {kind{element_shape::rectangular, 4, 4, 2}, kind{element_shape::rectangular, 8, 9, 2},
                       kind{element_shape::triangular, 6, 3, 2}, kind{element_shape::tetrahedral, 10, 4, 3},
                       kind{element_shape::hexahedral, 8, 8, 3}, kind{element_shape::hexahedral, 20, 27, 3},
                       kind{element_shape::beam, 3, 3, 2}}) {
    const shape_function_table* table = find_shape_table(k.shape, k.nnodes, k.ngp, k.dim);
    ASSERT_NE(table, nullptr) << shape_name(k.shape) << " " << k.nnodes;
    const int dim = table->dim, rule_dim = table->rule->dim;
    for (int nlgeom : {0, 1})
      for (int p = 0; p < k.ngp; ++p) {
        std::vector<double> xi(table->rule->xi.begin() + p * rule_dim, table->rule->xi.begin() + (p + 1) * rule_dim);
        // The rule of a beam has one coordinate per point while the table works in two dimensions;
        // the missing one is filled with zero.
        xi.resize(dim, 0.0);
        point_fixture a(k.shape, k.nnodes, fem_test::distorted_nodes(k.shape, k.nnodes, dim), xi, dim);
        const mat33 H{{{0.1, 0.02, 0.0}, {-0.05, 0.0, 0.1}, {0.0, 0.03, -0.2}}};
        a.u = a.field(H, a.coords);
        a.du = a.field({{{0.01, 0, 0}, {0.004, 0.02, 0}, {0, 0, -0.01}}}, a.coords);
        a.stress.assign(a.ntens, 1.0);
        // The copy is taken before a runs, so both chains start from the same displacements,
        // stress and F. The nonzero stress makes a difference in its rotation visible.
        point_fixture b = a;
        const std::span<const double> values = table->values(p);
        ASSERT_EQ(std::vector<double>(values.begin(), values.end()), a.N);
        ASSERT_EQ(a.run(nlgeom), strain_ok);
        element_point pt = point_at(*table, p, b.coords);
        // The fixture uses weight 1, so the rule's own weight has to go before the volumes can
        // agree.
        pt.weight = 1.0;
        EXPECT_EQ(std::vector<double>(pt.x.begin(), pt.x.begin() + dim), a.pos);
        point_strain out{0.0, b.dndx, b.B, {}};
        ASSERT_EQ(strain_increment({b.type, nlgeom, 1, 0.1}, pt, {b.coords, b.u, b.du}, b.stress, b.F, out), strain_ok);
        EXPECT_EQ(out.dvol, a.dvol);
        EXPECT_EQ(b.dndx, a.dndx);
        EXPECT_EQ(b.B, a.B);
        EXPECT_EQ(std::vector<double>(out.dstrain.begin(), out.dstrain.begin() + a.ntens), a.dstrain);
        EXPECT_EQ(b.stress, a.stress);
        for (int i = 0; i < 3; ++i)
          for (int j = 0; j < 3; ++j) EXPECT_EQ(b.F[i][j], a.F[i][j]);
      }
  }
}
