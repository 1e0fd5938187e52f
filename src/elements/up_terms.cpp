/*
 * Adds one integration point's share to element vectors and matrices held as flat row-major spans.
 * Most sizes come from the span lengths, so a span must cover exactly its block or the row strides
 * go wrong. The kernels keep no state and clear nothing: repeated calls sum over the points into
 * blocks the caller has zeroed. Body force is the exception in order, because its lumping
 * redistributes a finished f_body and so follows the last point's add_body_force.
 */
#include "elements/up_terms.h"

#include <array>
#include <cstddef>

#include "fem/kinematics.h"

namespace radide {

namespace {

// Capacity of the fixed gradient arrays; a larger space dimension would write past their end.
constexpr std::size_t max_dim = 3;

// A negative count becomes 0, since a plain cast would wrap it to a huge loop bound.
std::size_t z(int n) { return static_cast<std::size_t>(n > 0 ? n : 0); }

// grad N_i . kappa of pressure node i.
std::array<double, max_dim> gradient_times(std::span<const double> dNp, std::span<const double> kappa,
                                           std::size_t i, std::size_t dim) {
  std::array<double, max_dim> gk{};
  const double* gi = dNp.data() + i * dim;
  // The gradient contracts the first index of kappa, which matters if kappa is not symmetric. With
  // dim 2, gi = (1, 2) and kappa = diag(3, 5), gk is (3, 10) and its third entry stays 0.
  for (std::size_t c = 0; c < dim; ++c)
    for (std::size_t m = 0; m < dim; ++m) gk[c] += gi[m] * kappa[m * dim + c];
  return gk;
}

}  // namespace

void add_internal_force(std::span<double> f, std::span<const double> B, std::span<const double> stress, double dV) {
  // nu is also the row stride of B, so f must be the displacement block alone.
  const std::size_t nu = f.size();
  for (std::size_t j = 0; j < nu; ++j) {
    double s = 0.0;
    for (std::size_t r = 0; r < stress.size(); ++r) s += B[r * nu + j] * stress[r];
    f[j] += s * dV;
  }
}

void add_stiffness(std::span<double> K, std::span<const double> B, const mat66& D, int ntens, double dV) {
  // With no stress components the divisor 1 avoids a division by zero, and the loops below do not
  // run.
  const std::size_t nt = z(ntens), nu = B.size() / (nt > 0 ? nt : 1);
  for (std::size_t r = 0; r < nt; ++r)
    for (std::size_t c = 0; c < nt; ++c) {
      const double Dv = D[r][c] * dV;
      // Each skipped entry saves a whole nu x nu pass; an isotropic elastic tangent in 3D has only
      // 12 nonzero entries out of 36. A NaN compares unequal to zero and is still added.
      if (Dv == 0.0) continue;
      const double* Br = B.data() + r * nu;
      const double* Bc = B.data() + c * nu;
      for (std::size_t i = 0; i < nu; ++i) {
        const double a = Dv * Br[i];
        if (a == 0.0) continue;
        double* row = K.data() + i * nu;
        for (std::size_t j = 0; j < nu; ++j) row[j] += a * Bc[j];
      }
    }
}

void add_current_configuration_stiffness(std::span<double> K, std::span<const double> B,
                                         std::span<const double> sigma, int ntens, double dV) {
  // The zero material tangent leaves only the stress terms in the result; the material's own
  // stiffness has to be added separately.
  const mat66 geometric = fem::current_configuration_tangent(mat66{}, sigma, ntens);
  add_stiffness(K, B, geometric, ntens, dV);
  // Only ntens = 6 means 3D. With ntens = 4 and 64 entries in B, nu is 16, dim 2 and nn 8.
  const std::size_t nt = z(ntens), nu = B.size() / nt, dim = ntens == 6 ? 3 : 2, nn = nu / dim;
  // grad N_a from the rows 11, 22 (, 33) of B; in 2D the hoop entry N_a / r of row 33.
  const auto grad = [&](std::size_t a, std::size_t c) {
    // In 2D, a = 3 and c = 1 read row 1, column 7, while c = 2 reads row 2 in the radial column 6.
    return B[c * nu + dim * a + (dim == 3 || c < 2 ? c : 0)];
  };
  for (std::size_t a = 0; a < nn; ++a) {
    std::array<double, max_dim> t{};  // sigma . grad N_a (in-plane)
    if (dim == 3) {
      t = {sigma[0] * grad(a, 0) + sigma[3] * grad(a, 1) + sigma[4] * grad(a, 2),
           sigma[3] * grad(a, 0) + sigma[1] * grad(a, 1) + sigma[5] * grad(a, 2),
           sigma[4] * grad(a, 0) + sigma[5] * grad(a, 1) + sigma[2] * grad(a, 2)};
    } else {
      t = {sigma[0] * grad(a, 0) + sigma[3] * grad(a, 1), sigma[3] * grad(a, 0) + sigma[1] * grad(a, 1), 0.0};
    }
    for (std::size_t b = 0; b < nn; ++b) {
      double k = 0.0;
      for (std::size_t c = 0; c < dim; ++c) k += t[c] * grad(b, c);
      k *= dV;
      // The same scalar goes to each direction, so components i and j of two nodes are not coupled
      // by this term.
      for (std::size_t i = 0; i < dim; ++i) K[(dim * a + i) * nu + dim * b + i] += k;
      // Where row 33 of B is zero this adds nothing, so 2D cases without a hoop strain need no
      // switch.
      if (dim == 2) K[(dim * a) * nu + dim * b] += sigma[2] * grad(a, 2) * grad(b, 2) * dV;
    }
  }
}

void add_coupling(std::span<double> K_sw, std::span<const double> mB, std::span<const double> Np, double c,
                  double dV) {
  const std::size_t np = Np.size();
  for (std::size_t i = 0; i < mB.size(); ++i)
    for (std::size_t j = 0; j < np; ++j) K_sw[i * np + j] += c * mB[i] * Np[j] * dV;
}

void add_coupling_transposed(std::span<double> C_ws, std::span<const double> Np, std::span<const double> mB,
                             double c, double dV) {
  const std::size_t nu = mB.size();
  // Here N_p and mB are multiplied before c, whereas add_coupling starts with c, so the two blocks
  // may differ from exact transposes in the last digits.
  for (std::size_t i = 0; i < Np.size(); ++i)
    for (std::size_t j = 0; j < nu; ++j) C_ws[i * nu + j] += Np[i] * mB[j] * c * dV;
}

void add_storage(std::span<double> S, std::span<const double> Np, double c, double dV) {
  const std::size_t np = Np.size();
  for (std::size_t i = 0; i < np; ++i)
    for (std::size_t j = 0; j < np; ++j) S[i * np + j] += Np[i] * Np[j] * c * dV;
}

void add_permeability(std::span<double> H, std::span<const double> dNp, std::span<const double> kappa, int ndim,
                      double dV) {
  const std::size_t dim = z(ndim), np = dNp.size() / (dim > 0 ? dim : 1);
  for (std::size_t i = 0; i < np; ++i) {
    // Formed once per row and reused for all columns j.
    const std::array<double, max_dim> gk = gradient_times(dNp, kappa, i, dim);
    for (std::size_t j = 0; j < np; ++j) {
      double kij = 0.0;
      for (std::size_t c = 0; c < dim; ++c) kij += gk[c] * dNp[j * dim + c];
      H[i * np + j] += kij * dV;
    }
  }
}

void add_darcy_flux(std::span<double> f, std::span<const double> dNp, std::span<const double> q, int ndim,
                    double dV) {
  const std::size_t dim = z(ndim);
  for (std::size_t i = 0; i < f.size(); ++i) {
    double flux = 0.0;
    for (std::size_t c = 0; c < dim; ++c) flux += dNp[i * dim + c] * q[c];
    f[i] -= flux * dV;
  }
}

void add_flow_inertia(std::span<double> M_ws, std::span<const double> dNp, std::span<const double> kappa,
                      std::span<const double> Nu, int nnodes, int ndim, double rho_w, double dV) {
  const std::size_t dim = z(ndim), np = dNp.size() / (dim > 0 ? dim : 1);
  // Keeps the division by np below valid.
  if (np == 0) return;
  const std::size_t nu = M_ws.size() / np;
  for (std::size_t i = 0; i < np; ++i) {
    const std::array<double, max_dim> gk = gradient_times(dNp, kappa, i, dim);
    for (std::size_t l = 0; l < z(nnodes); ++l)
      for (std::size_t c = 0; c < dim; ++c) M_ws[i * nu + dim * l + c] += gk[c] * rho_w * Nu[l] * dV;
  }
}

void add_mass(std::span<double> M, int nu, std::span<const double> Nu, double rho, int ndim, double dV) {
  const std::size_t dim = z(ndim), n = z(nu), nmass = Nu.size();
  for (std::size_t k = 0; k < nmass; ++k)
    for (std::size_t l = 0; l < nmass; ++l) {
      // One value serves all directions of the node pair. The row length n is passed separately,
      // so M may be wider than dim * nmass and the remaining columns stay untouched.
      const double m = Nu[k] * rho * Nu[l] * dV;
      for (std::size_t c = 0; c < dim; ++c) M[(dim * k + c) * n + dim * l + c] += m;
    }
}

void add_body_force(std::span<double> f, std::span<double> f_body, std::span<const double> Nu,
                    std::span<const double> d, double rho, double g, double dV) {
  const std::size_t dim = d.size();
  for (std::size_t k = 0; k < Nu.size(); ++k)
    for (std::size_t c = 0; c < dim; ++c) {
      // With d = (0, -1), N = 0.25, rho = 2, g = 10 and dV = 0.4, the vertical t is -2: f gains 2
      // and f_body loses 2.
      const double t = d[c] * Nu[k] * rho * g * dV;
      f[dim * k + c] -= t;
      f_body[dim * k + c] += t;
    }
}

void lump_body_force(std::span<double> f, std::span<double> f_body, int nnodes, int ndim) {
  const auto nn = static_cast<std::size_t>(nnodes), dim = static_cast<std::size_t>(ndim);
  if (nn == 0) return;
  for (std::size_t c = 0; c < dim; ++c) {
    double total = 0.0;
    for (std::size_t k = 0; k < nn; ++k) total += f_body[dim * k + c];
    const double share = total / static_cast<double>(nn);
    for (std::size_t k = 0; k < nn; ++k) {
      double& b = f_body[dim * k + c];
      // f must be corrected while b still holds the old value. For nodal loads 1 and 3 the share
      // is 2, and f goes from (-1, -3) to (-2, -2), so its total is kept.
      if (!f.empty()) f[dim * k + c] += b - share;
      b = share;
    }
  }
}

void add_weight_volume_stiffness(std::span<double> K, std::span<const double> Nu, std::span<const double> d,
                                 std::span<const double> mB, double slope) {
  const std::size_t dim = d.size(), nu = mB.size();
  for (std::size_t k = 0; k < Nu.size(); ++k)
    for (std::size_t c = 0; c < dim; ++c) {
      const double row = d[c] * Nu[k] * slope;
      // Directions without a weight component have zero rows and are skipped.
      if (row == 0.0) continue;
      double* Ki = K.data() + (dim * k + c) * nu;
      for (std::size_t j = 0; j < nu; ++j) Ki[j] += row * mB[j];
    }
}

}  // namespace radide
