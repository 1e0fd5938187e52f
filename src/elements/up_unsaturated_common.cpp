#include "elements/up_unsaturated_common.h"

#include "database/element_records.h"
#include "database/material.h"
#include "elements/point_state.h"
#include "elements/up_saturated_common.h"
#include "materials/material_master.h"
#include "materials/permeability.h"
#include "materials/relative_permeability.h"
#include "materials/saturation.h"
#include "materials/soil_water_retention_curve.h"

namespace radide {

double unsat_start_of_increment(const unsat_start& a, const material_ty& mat, saturation_ty& sat,
                                rel_perm_water_ty& krw) {
  if (!a.very_first_inc) {
    sat.initialize(a.Se_conv, mat.hydraulic);
    krw.t0 = a.krw_conv;
    return a.chi_conv;
  }
  sat.initialize(0.0, mat.hydraulic);
  soil_water_retention_curve(sat, a.label, a.point, a.istep, a.inc, a.pc_n, 0.0, a.e, 0.0);
  sat.Se0 = sat.Se;
  sat.Sw0 = sat.Sw;
  sat.dSe = sat.dSw = sat.dSe_ds = sat.dSw_ds = sat.dSe_de = sat.dSw_de = 0.0;
  sat.Se_aux = sat.Sw_aux = 0.0;
  double chi_n = 0.0, dchi_n = 0.0;
  bishop_effective_stress(sat.Se0, a.pc_n, 0.0, mat.hydraulic.s_res, mat.bishop, chi_n, dchi_n);
  // The relative permeability of the start saturation is the start of its chord.
  krw.t0 = 0.0;
  krw.relative_permeability_water(mat.relative_permeability, a.label, a.point, a.istep, a.inc, sat.Se0, 0.0);
  krw.t0 = krw.t;
  return chi_n;
}

void unsat_material_master(umat_io& io, const double& chi, const double& chi_n, saturation_ty& sat, const double& pc,
                           const double& dpc, voigt6& dsig_ds) {
  static constexpr double zero = 0.0;
  io.rho = &zero;
  io.length = &zero;
  io.wave_speed = &zero;
  io.chi = &chi;
  io.unsat2 = &chi_n;
  io.sat = &sat;
  io.suction = &pc;
  io.dsuction = &dpc;
  io.dsig_ds = &dsig_ds;
  material_master(io);
  io.rho = io.length = io.wave_speed = io.chi = io.unsat2 = io.suction = io.dsuction = nullptr;
  io.sat = nullptr;
  io.dsig_ds = nullptr;
}

void add_relative_permeability_tangent(up_work& w, std::span<const double> perm, std::span<const double> grad_p,
                                       double rho_w, double g, std::span<const double> d, double dk_dp, double dVf) {
  const auto dim = static_cast<std::size_t>(w.n.ndim), np = static_cast<std::size_t>(w.n.np);
  for (std::size_t i = 0; i < np; ++i) {
    double flux = 0.0;  // grad N_i . k (grad p - rho_w g d)
    for (std::size_t c = 0; c < dim; ++c)
      for (std::size_t m = 0; m < dim; ++m) flux += w.dNp[i * dim + c] * perm[c * dim + m] * (grad_p[m] - rho_w * g * d[m]);
    for (std::size_t j = 0; j < np; ++j) w.Kww[i * np + j] += dk_dp * flux * w.Np[j] * dVf;
  }
}

void unsat_point_view::set(const saturation_ty& sat, const rel_perm_water_ty& kr, std::span<const double> q) {
  Se = sat.Se;
  dSe_ds = sat.dSe_ds;
  krw = kr.t;
  dkrw = kr.dk_dSe;
  for (std::size_t c = 0; c < q.size() && c < darcy.size(); ++c) darcy[c] = q[c];
}

void write_point_output(integration_point_obj& cur, std::size_t i, double x) {
  if (i < cur.svars.size()) cur.svars[i] = x;
}

double read_point_output(const integration_point_obj& p, std::size_t i) { return i < p.svars.size() ? p.svars[i] : 0.0; }

void store_unsaturated_point(integration_point_obj& cur, const umat_io& io, const material_ty& mat, int ntens, double e,
                             std::span<const double> q, double Se, double Sw, double chi) {
  store_point_state(cur, io, mat, ntens);
  cur.void_ratio = e;
  for (std::size_t c = 0; c < q.size(); ++c) write_point_output(cur, c, q[c]);
  write_point_output(cur, q.size(), Se);
  write_point_output(cur, q.size() + 1, Sw);
  write_point_output(cur, q.size() + 2, chi);
}

}  // namespace radide
