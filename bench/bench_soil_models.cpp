// Time per integration-point call of each soil model through the material dispatcher, at a
// representative state: the plasticity models at a stress on their yield surface loaded further
// by a strain increment of 1e-5 (ten subincrements of the cone models), the Cam clay models
// normally consolidated at p' = 100 under a deviatoric increment, the SANISAND sand models at
// p' = 100 on the cone axis under the same increment (plastic: the cone is narrow; the classic
// model takes 24 sub-steps of strain 1e-6 there), the two sand hypoplasticity models at p' = 100
// and e = 0.7 under the same increment with the options the database completion gives them, ISA
// sand and clay hypoplasticity at p' = 100, and the barodesy models at p' = 100 under the same
// increment (BARODESY: eight substeps of its ISA layer; BARODESY-CLAY: normally consolidated,
// adaptive substeps with the tangent's sensitivities), and the unsaturated and swelling
// hypoplasticity without retention data (dry). Each case is registered under its keyword.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "database/material.h"
#include "database/step.h"
#include "materials/material_master.h"

using namespace radide;

namespace {

struct model_case {
  const char* keyword;
  std::vector<double> props;
  std::vector<std::string> control_names;
  std::vector<double> controls;
  voigt6 stress;
  std::vector<double> statev;
  voigt6 dstrain;
  bool hypoplastic_options = false;  // the completion's options of HYPOPLASTICITY
  const char* label = nullptr;       // registered name when not the keyword's
};

constexpr double deg = 3.141592653589793 / 180.0;

const std::vector<std::string> cone_controls{"TOL_YIELD", "MIN_PRESSURE", "RETURN_MAPPING"};
const std::vector<std::string> camclay_controls{"INTEGRATION", "TOL_STRESS", "TOL_PC",      "JACOBI",     "NUM_DIFF",
                                                "PERTURBATION", "MIN_PRESSURE", "ALLOW_CUTBACK", "MIN_SUBSIZE"};

const std::vector<std::string> sanisand2_controls{
    "TOL_YIELD",  "MIN_PRESSURE",  "JACOBI",         "FORCE_ELASTIC",     "INTEGRATION",       "TOL_STRESS",
    "DRIFT_CORRECTION", "UPDATE_ALPHA", "MINIMUM_DH", "DRIFT_MAXITER", "TANGENT_STIFFNESS", "BULK_WATER",
    "MAXIMUM_STRAIN", "MAXIMUM_VOIDRATIO", "MINIMUM_VOIDRATIO", "MB_FORMULATION"};
const std::vector<std::string> fabric_controls{
    "TOL_YIELD",  "MIN_PRESSURE", "JACOBI",        "FORCE_ELASTIC", "PERTURBATION",      "INTEGRATION",
    "TOL_STRESS", "DRIFT_CORRECTION", "UPDATE_ALPHA", "MINIMUM_DH", "DRIFT_MAXITER", "TANGENT_STIFFNESS",
    "BULK_WATER", "MAXIMUM_STRAIN", "MAXIMUM_VOIDRATIO", "MINIMUM_VOIDRATIO"};
const std::vector<std::string> msf_controls{"TOL_YIELD",     "MIN_PRESSURE",  "JACOBI",       "FORCE_ELASTIC",
                                            "TOL_STRESS",    "UPDATE_ALPHA",  "MINIMUM_DH",   "DRIFT_MAXITER",
                                            "TANGENT_STIFFNESS", "BULK_WATER", "MAXIMUM_VOIDRATIO",
                                            "MINIMUM_VOIDRATIO", "INTEGRATOR"};

// Triaxial compression at p = 100 with q near the Mohr-Coulomb strength of phi = 30, c = 0.
const voigt6 near_failure{-75.0, -75.0, -150.0, 1.0, -0.5, 0.7};
const voigt6 loading{1e-5, 1e-5, -2e-5, 0.0, 0.0, 0.0};
const voigt6 isotropic{-100, -100, -100, 0, 0, 0};

std::vector<double> statev_with(std::vector<std::pair<int, double>> values, std::size_t n = 20) {
  std::vector<double> s(n, 0.0);
  for (auto [i, v] : values) s[static_cast<std::size_t>(i)] = v;
  return s;
}

void BM_model(benchmark::State& st, const model_case& c) {
  material_ty mat;
  mat.mechanical.keyword = c.keyword;
  mat.mechanical.props = c.props;
  mat.mechanical.nprops = static_cast<int>(c.props.size());
  mat.mechanical.control_names = c.control_names;
  mat.mechanical.controls = c.controls;
  mat.mechanical.nstatev = static_cast<int>(c.statev.size());
  mat.mechanical.p_min = -1e-8;
  mat.mechanical.options.correct_p_min = true;
  if (c.hypoplastic_options) {
    mat.mechanical.options.project_mn = true;
    mat.mechanical.options.mn_factor = 1.3;
    mat.mechanical.options.positive_tangent = true;
    mat.mechanical.options.tolerance = 1e-4;
  }
  step_ty step;
  step.calculation.is_static = 1;
  std::vector<double> statev = c.statev;
  mat33 F{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  umat_io io;
  io.mech = &mat.mechanical;
  io.pvisc = &mat.phantom_viscosity;
  io.pelas = &mat.phantom_elasticity;
  io.step = &step;
  io.kstep = 2;
  io.kinc = 2;
  io.ncomp = 6;
  io.nstate = static_cast<int>(statev.size());
  io.statev = statev;
  io.dstrain = c.dstrain;
  io.dtime = 1.0;
  io.defgrad = F;
  for (auto _ : st) {
    io.stress = c.stress;
    std::copy(c.statev.begin(), c.statev.end(), statev.begin());
    material_master(io);
    benchmark::DoNotOptimize(io.tangent);
  }
}

const model_case cases[] = {
    {"LINEAR_ELASTICITY", {1e4, 0.3}, {}, {}, isotropic, statev_with({}, 1), loading},
    {"BAROTROPIC_ELASTICITY", {1e4, 0.3, 0.5, 100}, {}, {}, isotropic, statev_with({{0, 0.7}}, 3), loading},
    {"NEO_HOOKE", {3e3, 1e-4}, {}, {}, isotropic, statev_with({}, 1), loading},
    {"UNSATURATED_ELASTICITY", {1e4, 0.3, 1.0, 1.0}, {}, {}, isotropic, statev_with({}, 1), loading},
    {"MOHR-COULOMB", {1e4, 0.3, 0.0, 30 * deg, 0.0, 25}, cone_controls, {1e-4, 0.5, 1}, near_failure,
     statev_with({{0, 0.7}}), loading},
    // The soil of the Mohr-Coulomb footing benchmark (Tresca, c = 10) on its surface in simple
    // shear, sheared further by 1e-3: a thousand plastic subincrements.
    {"MOHR-COULOMB", {1e5, 0.3, 10.0, 0.0, 0.0, 25}, cone_controls, {1e-4, 0.5, 1}, {-50, -50, -50, 10, 0, 0},
     statev_with({{0, 0.7}}), {0, 0, 0, 1e-3, 0, 0}, false, "MOHR_COULOMB_PLASTIC"},
    {"DRUCKER-PRAGER", {1e4, 0.3, 0.0, 30 * deg, 0.0}, cone_controls, {1e-4, 0.5, 1}, near_failure,
     statev_with({{0, 0.7}}), loading},
    {"LADE-DUNCAN", {1e4, 0.3, 0.0, 30 * deg, 0.0}, cone_controls, {1e-4, 0.5, 1}, near_failure,
     statev_with({{0, 0.7}}), loading},
    {"MATSUOKA-NAKAI", {1e4, 0.3, 0.0, 30 * deg, 0.0}, cone_controls, {1e-4, 0.5, 1}, near_failure,
     statev_with({{0, 0.7}}), loading},
    {"MATSUOKA-NAKAI-2", {1e4, 0.3, std::tan(30 * deg), 1.0, 1.0, 0.5}, {}, {}, near_failure,
     statev_with({{0, 0.7}}), loading},
    {"MCC", {0.3, 0.02, 0.1, 0.5236, 0.0}, {}, {}, isotropic, statev_with({{0, 1.0}, {1, 100.0}}), loading},
    {"MODIFIED-CAM-CLAY", {0.3, 0.02, 0.1, 30.0, 2.0, 1.0, 1.0, 0.0, 0.0, 2.0, 0.0}, camclay_controls,
     {1, 1e-6, 1, 1, 2, 1e-6, 0.01, 0, 1e-5}, isotropic, statev_with({{0, 2.0 - 0.1 * std::log(100.0)}}, 13),
     loading},
    {"SANISAND", {100, 0.934, 0.019, 0.7, 1.25, 0.89, 0.01, 125, 0.05, 7.05, 0.968, 1.1, 0.704, 3.5, 4, 600}, {}, {},
     isotropic, statev_with({{0, 0.8}}, 30), loading},
    {"SANISAND-2", {100, 0.934, 0.019, 0.7, 1.25, 0.89, 0.01, 125, 0.05, 7.05, 0.968, 1.1, 0.704, 3.5, 4, 600},
     sanisand2_controls, {1e-7, 0.5, 1, 0, 1, 1e-4, 2, 3, 1e-6, 50, 2, 0, 5e-7, 0, 0, 0}, isotropic,
     statev_with({{0, 0.8}}, 25), loading},
    {"SANISAND-F", {100, 0.934, 0.019, 0.7, 1.25, 0.89, 0.01, 125, 0.05, 0.5, 1.1, 0.704, 3.5, 7.05, 0.5, 1.0, 0.1, 1.0},
     fabric_controls, {1e-9, 0.01, 1, 0, 1e-7, 1, 1e-4, 0, 1, 1e-6, 50, 2, 0, 5e-7, 0, 0}, isotropic,
     statev_with({{0, 0.8}}, 29), loading},
    {"SANISAND-F-ZYL",
     {100, 0.934, 0.019, 0.7, 1.25, 0.89, 0.01, 125, 0.05, 0.5, 1.1, 0.704, 3.5, 7.05, 0.5, 1.0, 0.1, 1.0, 0.1, 1, 1, 1},
     fabric_controls, {1e-9, 0.01, 1, 0, 1e-7, 1, 1e-4, 0, 1, 1e-6, 50, 2, 0, 5e-7, 0, 0}, isotropic,
     statev_with({{0, 0.8}}, 25), loading},
    {"SANISAND-MSF",
     {100, 0.934, 0.019, 0.7, 1.25, 0.89, 0.01, 125, 0.05, 7.05, 0.968, 1.1, 0.704, 3.5, 4,
      600, 0.5, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 0.1, 1.0, 1.0, 1.0, 50, 0.1},
     msf_controls, {1e-7, 0.5, 2, 0, 1e-4, 3, 1e-6, 50, 1, 0, 0, 0, 1}, isotropic, statev_with({{0, 0.8}}, 33),
     loading},
    {"BARODESY", {30, 1.3, 0.1, 0.02, 1, 0, 0, 0, 0, 2, 5, 1e-4, 0.5, 6, 6, 0.5, 1}, {}, {}, isotropic,
     statev_with({{0, 0.9}, {2, -3e-5}}, 40), loading},
    {"BARODESY-CLAY", {25, 1.2, 0.1, 0.02, 1, 5, 2, 1e-4, 0.5, 6}, {}, {}, isotropic,
     statev_with({{0, 101.0}}, 27), loading},
    {"HYPOPLASTICITY", {0.576, 0.0, 4.0e6, 0.27, 0.677, 1.054, 1.15, 0.14, 2.5, 2.0, 5.0, 1e-4, 0.5, 6.0, 0.0}, {}, {},
     isotropic, statev_with({{0, 0.7}}, 21), loading, true},
    {"HYPO-ISA",
     {0.576, 4.0e6, 0.27, 0.677, 1.054, 1.212, 0.14, 2.5, 5.0, 1e-4, 0.5, 4.6, 11.0, 0.5, 100.0, 0.1, 0.0, 0.3, 1.0,
      0.0, 1.0},
     {}, {}, isotropic, statev_with({{0, 0.7}}, 120), loading},
};

// ISA sand at p = 100 with its intergranular strain on the elastic range, loaded along it
// (plastic substeps); clay hypoplasticity normally consolidated at p = 100.
constexpr double isa_n = 1e-4 / 2.449489742783178;  // R / sqrt(6)
const model_case isa_clay_cases[] = {
    {"ISA-SAND",
     {5e-4, 0.5, 0.0, 1.15, 0.005, 0.5, 0.95, 0.2, 1.25, 1.5, 1.6, 1e-4, 5.0, 0.1, 1.0, 1.0, 0.5, 0.2, 1e-4, 50.0,
      1.0, 0.0},
     {}, {}, isotropic,
     statev_with({{0, 0.8}, {2, 0.8 * isa_n}, {3, 0.8 * isa_n}, {4, -1.6 * isa_n}, {8, 0.3 * isa_n},
                  {9, 0.3 * isa_n}, {10, -0.6 * isa_n}},
                 50),
     loading},
    {"HYPOPLASTICITY-CLAY",
     {25.0, 0.0, 0.1, 0.02, 1.3, 0.3, 1.0, 0.0, 0.1, 1.0, 1e-4, 0.2, 6.0, 0.0, 0.75, 0.5, 0.0, 3.0, 0.0, 0.0},
     {}, {}, isotropic, statev_with({{6, std::exp(1.3 - 0.1 * std::log(100.0)) - 1.0}}, 40), loading},
};

// Unsaturated hypoplasticity dry at p = 100 just below its compression line; swelling
// hypoplasticity normally consolidated at p = pd = 100 (both without retention data).
const model_case unsat_cases[] = {
    {"HYPOPLASTICITY-UNSAT", {0.01, 0.25, 0.1, 0.9, 0.5236, 100.0, 2.0, 0.5, 0.0, 0.0}, {}, {1, 1e-4, 0, 1, 2, 0},
     isotropic, statev_with({{0, 0.8995}}, 9), loading},
    {"HYPOPLASTICITY-SWELLING", {1.2, 2000, 0.4, 0.02, 0.05, 0.5, 1.0, 30, 2.0, 1.0, 0.3, 0.5}, {},
     {0, 1e-4, 0.005, 0.005, 0.005, 0, 1, 2, 1, 1e-7, 0, 1e-10, 0}, isotropic,
     statev_with({{0, 0.6}, {1, 100.0}, {2, 0.6}}, 31), loading},
};

}  // namespace

int main(int argc, char** argv) {
  auto add = [](const model_case& c) {
    std::string name = c.label != nullptr ? c.label : c.keyword;
    std::replace(name.begin(), name.end(), '-', '_');
    benchmark::RegisterBenchmark(("BM_model/" + name).c_str(), BM_model, c);
  };
  for (const model_case& c : cases) add(c);
  for (const model_case& c : isa_clay_cases) add(c);
  for (const model_case& c : unsat_cases) add(c);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
