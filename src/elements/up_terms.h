// The contributions of one integration point shared by the u-p family, each on the point's own
// data: the B matrix (ntens x nu, row-major, Voigt order 11, 22, 33, 12, 13, 23), the volumetric
// row mB = B^T m, the displacement shape functions N_u, the pressure shape functions N_p and their
// gradients dN_p (np x ndim, row-major), and the point's volume dV. Blocks are row-major and are
// added to; the kernels compose the terms in a fixed order, each entry summed as written here.
#pragma once
#include <span>

#include "materials/material_master.h"

namespace radide {

// Internal force: f_j += (sum_r B_rj sigma_r) dV (nu = f.size(), ntens = stress.size()).
void add_internal_force(std::span<double> f, std::span<const double> B, std::span<const double> stress, double dV);

// Stiffness: K += B^T D B dV, D the first ntens rows and columns of the tangent.
void add_stiffness(std::span<double> K, std::span<const double> B, const mat66& D, int ntens, double dV);

// The finite-deformation terms of a stress sigma (ntens entries, a total stress with the pore
// pressures in it) balanced on the configuration at the end of the increment, where B and dV
// belong: the change of the point's volume and derivatives with the configuration,
// B^T (sigma (x) I - C'(sigma)) B dV (fem::current_configuration_tangent), and the stress
// stiffness (grad N_a . sigma . grad N_b) dV on the diagonal of every node block, in axisymmetry
// with the hoop term sigma_33 (N_a / r)(N_b / r) dV on the radial one. The derivatives are read
// from B (its rows 11, 22, 33 of the node's columns).
void add_current_configuration_stiffness(std::span<double> K, std::span<const double> B,
                                         std::span<const double> sigma, int ntens, double dV);

// Coupling of the momentum by a pressure: K_sw(i, j) += ((c mB_i) N_p,j) dV (nu x np, np = Np.size()).
void add_coupling(std::span<double> K_sw, std::span<const double> mB, std::span<const double> Np, double c,
                  double dV);

// The transposed coupling of a fluid's mass by the volume change: C_ws(i, j) += ((N_p,i mB_j) c) dV.
void add_coupling_transposed(std::span<double> C_ws, std::span<const double> Np, std::span<const double> mB,
                             double c, double dV);

// Storage (compressibility): S(i, j) += ((N_p,i N_p,j) c) dV.
void add_storage(std::span<double> S, std::span<const double> Np, double c, double dV);

// Permeability: H(i, j) += (grad N_i . kappa . grad N_j) dV, kappa ndim x ndim.
void add_permeability(std::span<double> H, std::span<const double> dNp, std::span<const double> kappa, int ndim,
                      double dV);

// Darcy flux of the mass balance: f_i -= (grad N_i . q) dV with the point's Darcy velocity q.
void add_darcy_flux(std::span<double> f, std::span<const double> dNp, std::span<const double> q, int ndim,
                    double dV);

// Inertia of the relative flow: M_ws(i, ndim l + c) += (grad N_i . kappa)_c rho_w N_u,l dV for the
// first nnodes displacement nodes (nu = M_ws.size() / np).
void add_flow_inertia(std::span<double> M_ws, std::span<const double> dNp, std::span<const double> kappa,
                      std::span<const double> Nu, int nnodes, int ndim, double rho_w, double dV);

// Mass of the displacement field, component by component: M(ndim k + c, ndim l + c) +=
// ((N_k rho) N_l) dV over the nodes of Nu; M has rows of nu entries.
void add_mass(std::span<double> M, int nu, std::span<const double> Nu, double rho, int ndim, double dV);

// Body force of a density in the direction d (magnitude g): f(ndim k + c) -= d_c N_k rho g dV, and
// the same amount into f_body (the external-load share of the right-hand side).
void add_body_force(std::span<double> f, std::span<double> f_body, std::span<const double> Nu,
                    std::span<const double> d, double rho, double g, double dV);

// The body force of an explicit evaluation, shared as the solution procedure lumps the mass: the
// total of each direction of f_body (node-wise, nnodes x ndim) in equal shares on the nodes, so
// that a body whose nodes move together falls rigidly. f, which holds -f_body among its terms,
// follows the change; an empty f is left out.
void lump_body_force(std::span<double> f, std::span<double> f_body, int nnodes, int ndim);

// The weight's change with the volume: K(ndim k + c, j) += (d_c N_k slope) mB_j, slope the
// derivative of the weight per volume by the volumetric strain, times g dV.
void add_weight_volume_stiffness(std::span<double> K, std::span<const double> Nu, std::span<const double> d,
                                 std::span<const double> mB, double slope);

}  // namespace radide
