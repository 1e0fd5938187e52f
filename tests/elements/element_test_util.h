// Helpers shared by the element tests.
#pragma once
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <cmath>
#include <string>
#include <vector>

#include "database/element_library.h"
#include "database/element_records.h"
#include "database/material.h"
#include "database/step.h"
#include "elements/element_master.h"
#include "elements/stop_regex.h"
#include "materials/model_entry.h"

namespace element_test {

// The library row of an element type name (the library is built on first use).
inline const radide::element_type_ty& type_named(const std::string& name) {
  if (radide::lib.element_types.empty()) radide::lib.build_element_library();
  const int i = radide::lib.element_type_index(name);
  EXPECT_GE(i, 0) << name;
  return radide::lib.element_types[static_cast<std::size_t>(i)];
}

// LINEAR_ELASTICITY with Young's modulus E and Poisson's ratio nu, one state variable.
inline void linear_elasticity(radide::material_ty& mat, double E, double nu) {
  radide::assign_model(mat.mechanical, "LINEAR_ELASTICITY");
  mat.mechanical.library_index = 0;
  mat.mechanical.nprops = 2;
  mat.mechanical.props = {E, nu};
  mat.mechanical.nstatev = 1;
}

// A linear-elastic porous material (E = 1e4, nu = 0.25) with water (and, for three phases,
// air): densities, bulk moduli, viscosities of the phases and an isotropic permeability k.
inline radide::material_ty porous_material(int phases, double rho_s, double rho_w, double K_w, double mu_w, double k) {
  radide::material_ty m;
  linear_elasticity(m, 1.0e4, 0.25);
  m.phases = phases;
  m.density = {rho_s, rho_w};
  m.bulk_modulus = {K_w};
  m.dynamic_viscosity = {mu_w};
  if (phases == 3) {
    m.density.push_back(0.0012);
    m.bulk_modulus.push_back(100.0);
    m.dynamic_viscosity.push_back(1.8e-5);
  }
  m.permeability.kind = "ISOTROPIC";
  m.permeability.nprops = phases == 3 ? 3 : 1;
  m.permeability.props = {k, k, k};
  return m;
}

// A transient step at its first increment dt.
inline radide::step_ty transient_step(double dt) {
  radide::step_ty s;
  s.calculation.is_transient = 1;
  s.time.dt = dt;
  s.time.t = dt;
  return s;
}

// The element record of one element of a type as database completion leaves it: counts, one
// state variable, zero point records with the void ratio e0, the step's analysis flags, work arrays.
inline void set_up_element(radide::element_base_ty& el, const radide::element_type_ty& type,
                           const radide::calculation_ty& flags, int label, double e0 = 0.0) {
  el.label = label;
  el.calculation = flags;  // the assembly copies the step's flags
  el.ndim = type.ndim;
  el.ndof = type.ndof;
  el.nnodes = type.nnodes;
  el.nsvars = type.nsvars;
  el.nstatev = 1;
  el.itype = type.number;
  el.f_static.assign(static_cast<std::size_t>(el.ndof), 0.0);
  radide::integration_point_obj p;
  p.void_ratio = e0;
  p.stress.assign(static_cast<std::size_t>(type.ntens), 0.0);
  p.strain.assign(static_cast<std::size_t>(type.nstrain), 0.0);
  p.statev.assign(1, 0.0);
  p.svars.assign(static_cast<std::size_t>(type.nsvars), 0.0);
  el.ip.assign(static_cast<std::size_t>(type.ngp), p);
  el.ip_conv = el.ip;
  radide::element_base_construct_contribution(el);
}

// A transient element's lhs = K + C / dt is minus the derivative of f_int by the dofs when a dof
// moves with its increment and its rate (v = du / dt): compares lhs (taken after `evaluate` at
// the present state) with central differences of step h(j) over every dof j that `tied` does
// not exclude.
template <class Evaluate, class Tied, class Step>
void expect_tangent_matches_central_differences(radide::element_base_ty& el, double dt, Evaluate evaluate, Tied tied,
                                                Step h_of) {
  const std::size_t n = static_cast<std::size_t>(el.ndof);
  evaluate();
  const std::vector<double> lhs(el.lhs.begin(), el.lhs.end());
  for (std::size_t j = 0; j < n; ++j) {
    if (tied(j)) continue;
    const double h = h_of(j);
    auto shifted = [&](double s) {
      el.u[j] += s, el.du[j] += s, el.v[j] += s / dt;
      evaluate();
      std::vector<double> r(el.f_int.begin(), el.f_int.end());
      el.u[j] -= s, el.du[j] -= s, el.v[j] -= s / dt;
      return r;
    };
    const std::vector<double> plus = shifted(h), minus = shifted(-h);
    for (std::size_t i = 0; i < n; ++i) {
      if (tied(i)) continue;
      double row = 0.0;
      for (std::size_t k = 0; k < n; ++k) row = std::max(row, std::abs(lhs[i * n + k]));
      const double fd = -(plus[i] - minus[i]) / (2.0 * h);
      EXPECT_NEAR(lhs[i * n + j], fd, 1e-6 * row + 1e-5 * std::abs(fd)) << "row " << i << " column " << j;
    }
  }
}

}  // namespace element_test

// Evaluates the element once where it must stop with its error file `name` (exit status 1, the
// message naming the file; an earlier file of that name is removed first) and returns the
// file's text, empty (with a failure) when it was not written.
inline std::string error_file_of_stopped_element(radide::element_base_ty& el, const radide::element_type_ty& type,
                                                 const radide::step_ty& step, const radide::material_ty& mat, int ie,
                                                 const std::string& name) {
  std::filesystem::remove(name);
  EXPECT_EXIT(
      {
        dup2(2, 1);
        int status = 0;
        radide::element_master(el, type, step, mat, {ie, 1, 1, 0}, status);
      },
      ::testing::ExitedWithCode(1), stop_regex("written to the file " + name));
  std::ifstream in(name);
  if (!in) {
    ADD_FAILURE() << "no error file " << name;
    return "";
  }
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}
