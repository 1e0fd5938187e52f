/*
 * Computes secant moduli from stress and strain, and adds a stiffness against the hourglass modes
 * of reduced-integration elements. Both add functions first call hourglass_shape_vectors for the
 * mode vectors, the volume factor and bb, then choose a factor kappa, and finally pass both to
 * add_block, which updates matrix and internal force together. The solid block may scale with the
 * secant shear modulus, the fluid block with the k_fluid it is given. Contributions are added to
 * lhs and rhs, so existing entries are kept.
 */
#include "fem/hourglass.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "fem/jacobian.h"
#include "fem/kernel_stop.h"
#include "math/tensor_ops.h"
#include "math/voigt.h"

namespace radide::fem {

namespace {

// Values of xi * eta at the corners, in the element's node order. They sum to zero, so a rigid
// translation does not excite the mode.
constexpr double rect_base[4] = {1, -1, 1, -1};
// The rows are eta * zeta, xi * zeta, xi * eta and xi * eta * zeta at the eight corners. The signs
// depend on the node order and must change with it.
constexpr double hex_base[4][8] = {{1, 1, -1, -1, -1, -1, 1, 1},
                                   {1, -1, -1, 1, -1, 1, 1, -1},
                                   {1, -1, 1, -1, 1, -1, 1, -1},
                                   {-1, 1, -1, 1, 1, -1, 1, -1}};

bool linear_elastic(const material_ty& m) { return m.mechanical.traits.elastic_constants; }

// Young's modulus and Poisson's ratio of a material whose model takes only these two.
void elastic_constants(const material_ty& m, double& E, double& nu) {
  if (m.mechanical.props.size() < 2)
    kernel_stop({"The", m.mechanical.keyword, "material", m.name, "needs Young's modulus and Poisson's ratio"});
  E = m.mechanical.props[0];
  nu = m.mechanical.props[1];
}

// Number of hourglass modes of an element, or the stop for other node counts.
int hourglass_modes(int nnodes) {
  if (nnodes == 4) return 1;
  if (nnodes == 8) return 4;
  kernel_stop({"Subroutine add_hourglass_stiffness : Got wrong number of nodes (" + std::to_string(nnodes) + "). " +
               "Only linear rectangles (4 nodes) and linear hexahedrons (8 nodes) are supported."});
}

// lhs += kappa K and rhs += kappa K u with K = sum_alpha gamma_alpha gamma_alpha^T per direction.
void add_block(double kappa, const hourglass_point& p, const double* gamma, const hourglass_block& blk) {
  if (kappa == 0.0) return;
  const int nnodes = p.nnodes, nhg = hourglass_modes(nnodes), ndim = p.state.ndim(), ndof = blk.ndof;
  const std::span<const double> u = blk.u;
  const std::span<double> lhs = blk.lhs, rhs = blk.rhs;
  for (int a = 0; a < nnodes; ++a)
    for (int b = 0; b < nnodes; ++b) {
      // For a square element the mode vector entries are +0.25 or -0.25, so g is +0.0625 or
      // -0.0625 and kappa = 16 gives matrix entries of size 1.
      double g = 0.0;
      for (int m = 0; m < nhg; ++m) g += gamma[a * nhg + m] * gamma[b * nhg + m];
      const double k = kappa * g;
      for (int i = 0; i < ndim; ++i) {
        // Only equal directions are coupled. The force uses the same k as the matrix, which keeps
        // rhs consistent with lhs.
        lhs[(ndim * a + i) * ndof + ndim * b + i] += k;
        rhs[ndim * a + i] += k * u[ndim * b + i];
      }
    }
}

}  // namespace

double equivalent_linear_bulk_modulus(const material_ty& material, int ntens, std::span<const double> stress,
                                      std::span<const double> strain) {
  const mat33 s = stress_voigt_to_tensor_r8_assumed(stress.first(ntens));
  const mat33 e = strain_voigt_to_tensor_r8_assumed(strain.first(ntens));
  const double ts = trace_r8(s), te = trace_r8(e);
  // The first test guards the division; the second also rejects traces of opposite sign, which
  // would give a negative modulus. Compression passes, since both traces are then negative. A
  // stress trace of 300 with a strain trace of 0.001 gives 100000.
  if (std::abs(te) > 1e-12 && ts / te > 1e-12) return ts / te / 3.0;
  if (linear_elastic(material)) {
    double E, nu;
    elastic_constants(material, E, nu);
    return E / 3.0 / (1.0 - 2.0 * nu);
  }
  return 1.0;
}

double equivalent_linear_shear_modulus(const material_ty& material, int ntens, std::span<const double> stress,
                                       std::span<const double> strain) {
  mat33 s = stress_voigt_to_tensor_r8_assumed(stress.first(ntens));
  mat33 e = strain_voigt_to_tensor_r8_assumed(strain.first(ntens));
  const double ms = trace_r8(s) / 3.0, me = trace_r8(e) / 3.0;
  double ss = 0.0, ee = 0.0;
  for (int i = 0; i < 3; ++i) {
    s[i][i] -= ms;
    e[i][i] -= me;
  }
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) ss += s[i][j] * s[i][j], ee += e[i][j] * e[i][j];
  // The deviators obey s = 2 G e, hence the half. ee is a squared norm, so its limit of 1e-12
  // corresponds to a strain norm of 1e-6. Norms of 200 and 0.001 give G = 100000.
  if (std::abs(ee) > 1e-12 && ss / ee > 1e-12) return 0.5 * std::sqrt(ss / ee);
  if (linear_elastic(material)) {
    double E, nu;
    elastic_constants(material, E, nu);
    return 0.5 * E / (1.0 + nu);
  }
  return 1.0;
}

void hourglass_shape_vectors(const hourglass_point& p, double& dvol, double& bb, std::span<double> gamma_tilde) {
  const int nnodes = p.nnodes, nhg = hourglass_modes(nnodes), ndim = p.state.ndim();
  const std::span<const double> coords = p.coords;
  double dndx[3 * 8];
  const element_frame frame{nhg == 1 ? element_shape::rectangular : element_shape::hexahedral, p.state, nnodes};
  // Must run first: it supplies the derivatives dndx used for both gamma_tilde and bb.
  deformation_matrix(frame, p.xi, p.weight, coords, p.coords_ip, std::span<double>(dndx, ndim * nnodes), dvol);
  for (int m = 0; m < nhg; ++m) {
    const double* h = nhg == 1 ? rect_base : hex_base[m];
    double c[3] = {0, 0, 0};
    for (int b = 0; b < nnodes; ++b)
      for (int i = 0; i < ndim; ++i) c[i] += h[b] * coords[b * ndim + i];
    for (int a = 0; a < nnodes; ++a) {
      // Subtracting the part of h that follows the node coordinates makes the vector vanish on
      // linear fields even in a distorted element, so uniform strain meets no hourglass
      // resistance. In a parallelogram c is zero and h is only divided by nnodes.
      double g = h[a];
      for (int i = 0; i < ndim; ++i) g -= c[i] * dndx[a * ndim + i];
      gamma_tilde[a * nhg + m] = g / nnodes;
    }
  }
  bb = 0.0;
  for (int i = 0; i < nnodes * ndim; ++i) bb += dndx[i] * dndx[i];
}

void add_hourglass_stiffness(const material_ty& material, const anti_hourglass_ty& anti_hourglass,
                             const hourglass_point& p, std::span<const double> stress, std::span<const double> strain,
                             const hourglass_block& b) {
  double gamma[8 * 4], dvol, bb;
  // Runs even when no control is set, so an unsupported node count stops in that case too.
  hourglass_shape_vectors(p, dvol, bb, gamma);
  double kappa = 0.0;
  if (anti_hourglass.stiffness || anti_hourglass.scaling) {
    if (anti_hourglass.props.empty()) kernel_stop({"The hourglass control of material", material.name, "has no value"});
    const double h1 = anti_hourglass.props[0];
    // STIFFNESS= wins if both forms are set, and stress and strain are then not read.
    if (anti_hourglass.stiffness) {
      kappa = bb * dvol * h1;
    } else {
      const double G = equivalent_linear_shear_modulus(material, p.state.voigt_size(), stress, strain);
      // The product has a floor of 500: G = 80000 with h1 = 0.005 gives 400 and is raised, while
      // h1 = 0.01 gives 800 and is kept.
      kappa = bb * dvol * std::max(G * h1, 500.0);
    }
  }
  add_block(kappa, p, gamma, b);
}

void add_hourglass_stiffness_fluid(const anti_hourglass_ty& anti_hourglass, const hourglass_point& p, double k_fluid,
                                   const hourglass_block& b) {
  double gamma[8 * 4], dvol, bb;
  hourglass_shape_vectors(p, dvol, bb, gamma);
  double kappa = 0.0;
  if (anti_hourglass.stiffness || anti_hourglass.scaling) {
    if (anti_hourglass.props.size() < 2)
      kernel_stop({"The hourglass control of the pore-fluid displacements needs a second value (*HOURGLASS "
                   "with two values, solid and pore fluid)"});
    const double h2 = anti_hourglass.props[1];
    // Unlike the solid block there is no floor, so a k_fluid of zero under SCALING= adds nothing.
    kappa = anti_hourglass.stiffness ? bb * dvol * h2 : k_fluid * bb * dvol * h2;
  }
  add_block(kappa, p, gamma, b);
}

}  // namespace radide::fem
