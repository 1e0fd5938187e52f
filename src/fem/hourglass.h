// Secant moduli of an integration point and the hourglass control of reduced-integration
// 4-node rectangles and 8-node hexahedra (Flanagan-Belytschko hourglass shape vectors).
//
// Element blocks are ordered node by node: entry ndim*a + i is direction i of node a; lhs is a
// row-major ndof x ndof matrix. Stress and strain are Voigt vectors (11, 22, 33, 12, 13, 23;
// strain with doubled shear).
#pragma once
#include <span>

#include "database/material.h"
#include "fem/kernel_common.h"
#include "fem/stress_state.h"

namespace radide::fem {

// Secant bulk modulus tr(sigma)/(3 tr(eps)) of the point; when the volumetric strain is at most
// 1e-12 in size or the ratio not above 1e-12: E/(3(1 - 2 nu)) for LINEAR_ELASTICITY, else 1.0.
double equivalent_linear_bulk_modulus(const material_ty& material, int ntens, std::span<const double> stress,
                                      std::span<const double> strain);
// Secant shear modulus 1/2 sqrt(s:s / e:e) of the deviators; fall-back E/(2(1 + nu)) for
// LINEAR_ELASTICITY, else 1.0.
double equivalent_linear_shear_modulus(const material_ty& material, int ntens, std::span<const double> stress,
                                       std::span<const double> strain);

// The one point of a reduced-integration element where its hourglass modes are measured: the
// stress state, the node count, the point's natural coordinates, weight and position (read by
// axisymmetric states), and the node coordinates (ndim per node).
struct hourglass_point {
  stress_state state;
  int nnodes = 0;
  std::span<const double> xi;
  double weight = 0.0;
  std::span<const double> coords;
  std::span<const double> coords_ip;
};

// The element block the hourglass stiffness goes into: its degrees of freedom (the row length of
// lhs), the nodal values u of the block's field, lhs and rhs.
struct hourglass_block {
  int ndof = 0;
  std::span<const double> u;
  std::span<double> lhs, rhs;
};

// Hourglass shape vectors gamma_tilde[a*nhg + alpha] (nhg = 1 for the 4-node rectangle, 4 for
// the 8-node hexahedron), orthogonal to every linear field, with the volume factor dvol and
// bb = sum of the squared global derivatives at the point. Other node counts stop.
void hourglass_shape_vectors(const hourglass_point& p, double& dvol, double& bb, std::span<double> gamma_tilde);

// Adds the hourglass stiffness kappa * sum_alpha gamma_alpha gamma_alpha^T (per direction) of the
// solid block to lhs and its internal force (that matrix times u) to rhs. kappa = bb dvol h1
// for STIFFNESS=, bb dvol max(G h1, 500) for SCALING= with G the secant shear modulus of the
// point's stress and strain, 0 when neither form is set (h1 = first hourglass value). Only 4- and
// 8-node elements; others stop.
void add_hourglass_stiffness(const material_ty& material, const anti_hourglass_ty& anti_hourglass,
                             const hourglass_point& p, std::span<const double> stress, std::span<const double> strain,
                             const hourglass_block& b);

// The same for the pore-fluid displacement block with the second hourglass value h2:
// kappa = bb dvol h2 (STIFFNESS=) or k_fluid bb dvol h2 (SCALING=). A record without a second
// value stops the run.
void add_hourglass_stiffness_fluid(const anti_hourglass_ty& anti_hourglass, const hourglass_point& p, double k_fluid,
                                   const hourglass_block& b);

}  // namespace radide::fem
