// Timings of one element evaluation through the element dispatcher (linear elasticity, static
// step) for the common solid types, and of one material-point evaluation.
#include <benchmark/benchmark.h>

#include <span>
#include <string>
#include <vector>

#include "database/element_library.h"
#include "database/element_records.h"
#include "database/material.h"
#include "database/step.h"
#include "elements/element_master.h"
#include "fem/shape_functions.h"
#include "database/calculation_database.h"
#include "materials/material_library.h"
#include "materials/material_master.h"
#include "materials/models/hca/hca.h"

using namespace radide;

namespace {

// Bundles the arguments of one element_master call. The constructor fills them completely, so a
// benchmark can build the case once and time nothing but the call. `type` points into the global
// library's vector and is not owned, so that vector must not be rebuilt while a case is alive.
struct element_case {
  const element_type_ty* type = nullptr;
  material_ty mat;
  step_ty step;
  element_base_ty el;

  explicit element_case(const std::string& name) {
    // The first case fills the global library. Later ones find it non-empty and leave it alone, so
    // type pointers stay valid.
    if (lib.element_types.empty()) lib.build_element_library();
    type = &lib.element_types[static_cast<std::size_t>(lib.element_type_index(name))];
    mat.mechanical.keyword = "LINEAR_ELASTICITY";
    mat.mechanical.library_index = 0;
    mat.mechanical.nprops = 2;
    mat.mechanical.props = {1.0e5, 0.3};
    mat.mechanical.nstatev = 1;
    mat.density = {2.0};
    step.calculation.is_static = 1;
    step.time.dt = 1.0;
    el.calculation = step.calculation;
    el.ndim = type->ndim;
    el.ndof = type->ndof;
    el.nnodes = type->nnodes;
    el.nsvars = type->nsvars;
    el.f_static.assign(static_cast<std::size_t>(el.ndof), 0.0);
    // One zeroed point serves as the template for all ngp integration points. ip_conv is then
    // copied from ip, so both sets start with equal sizes and values.
    integration_point_obj p;
    p.stress.assign(static_cast<std::size_t>(type->ntens), 0.0);
    p.strain.assign(static_cast<std::size_t>(type->nstrain), 0.0);
    p.statev.assign(1, 0.0);
    p.svars.assign(static_cast<std::size_t>(type->nsvars), 0.0);
    el.ip.assign(static_cast<std::size_t>(type->ngp), p);
    el.ip_conv = el.ip;
    // Must come after the sizes above are set and before the loop below, which writes into coord,
    // u and du without sizing them itself.
    element_base_construct_contribution(el);
    // Three coordinates are reserved per node even for plane elements, so xi has stride 3 while u
    // and du have stride ndim. For node 2, direction 1 of a plane element, that is xi[7] but u[5].
    std::vector<double> xi(static_cast<std::size_t>(3 * el.nnodes), 0.0);
    fem::local_coords_nodes(xi, 3, el.nnodes, type->shape);
    for (int k = 0; k < el.nnodes; ++k)
      for (int i = 0; i < el.ndim; ++i) {
        // Shifts a node equally in each direction by 0, 0.05 or 0.10 according to k % 3, so the
        // element is not the regular reference shape.
        el.coord(i, k) = xi[static_cast<std::size_t>(3 * k + i)] + 0.05 * (k % 3);
        // u and du get the same value, which means the whole displacement arises in this
        // increment. Node 2 in direction 1 gets 3e-4.
        el.u[static_cast<std::size_t>(k * el.ndim + i)] = el.du[static_cast<std::size_t>(k * el.ndim + i)] =
            1e-4 * (k + i);
      }
  }
};

// The case is built before the timed loop, so library lookup and allocation do not enter the
// result.
void BM_element(benchmark::State& st, const char* name) {
  element_case c(name);
  int status = 0;
  for (auto _ : st) {
    element_master(c.el, *c.type, c.step, c.mat, {0, 1, 1, 0}, status);
    benchmark::DoNotOptimize(c.el.lhs.data());
  }
}

// The dispatcher's arguments for one 3D point of `mat` in a static step.
umat_io point_io(material_ty& mat, step_ty& step, std::span<double> statev) {
  step.calculation.is_static = 1;
  umat_io io;
  // io keeps the addresses of mat and step and a view of statev. The caller must keep all three
  // alive, and must not reallocate the state vector, for as long as io is used.
  io.mech = &mat.mechanical;
  io.pvisc = &mat.phantom_viscosity;
  io.pelas = &mat.phantom_elasticity;
  io.step = &step;
  io.ncomp = 6;
  io.nstate = static_cast<int>(statev.size());
  io.statev = statev;
  return io;
}

void BM_material_point(benchmark::State& st) {
  material_ty mat;
  mat.mechanical.keyword = "LINEAR_ELASTICITY";
  mat.mechanical.library_index = 0;
  mat.mechanical.nprops = 2;
  mat.mechanical.props = {1.0e5, 0.3};
  step_ty step;
  std::vector<double> statev(1, 0.0);
  umat_io io = point_io(mat, step, statev);
  io.dstrain = {1e-4, -2e-4, 0.5e-4, 1e-5, 0, 2e-5};
  for (auto _ : st) {
    // Clears the stress so that every call starts from the same stress instead of continuing from
    // the last result.
    io.stress = {};
    material_master(io);
    benchmark::DoNotOptimize(io.tangent);
  }
}

// One call of a clay model at a normally consolidated point: isotropic p = 100 with a strain
// increment of norm about 1e-4 (AVISA: 10 sub-increments; AVISA-2022 and AVHP: one).
void BM_clay_point(benchmark::State& st, const char* keyword) {
  material_ty mat;
  mat.mechanical.keyword = keyword;
  mat.mechanical.library_index = -1;
  const bool avhp = std::string(keyword) == "AVHP";
  // The 17 values suit AVISA. AVISA-2022 drops the last one, leaving 16, and AVHP replaces the
  // list with its own 10. nprops is therefore taken from the size only after these edits.
  mat.mechanical.props = {0.1, 0.02, 1.6, 0.3, 0.7, 1.0, 2.0, 0.02, 1e-4, 5.0, 0.1, 1.0, 5.0, 0.5, 2.0, 1.0, 0.0};
  if (std::string(keyword) == "AVISA-2022") mat.mechanical.props.pop_back();
  if (avhp) mat.mechanical.props = {1.2, 0.1, 0.02, 0.05, 1e-6, 0.4363, 0.3, 2.0, 0.5, 0.0};
  mat.mechanical.nprops = static_cast<int>(mat.mechanical.props.size());
  step_ty step;
  std::vector<double> start(50, 0.0), statev(50, 0.0);
  // 4.605 is ln(100), so the entry becomes 1.6 - 0.4605 = 1.1395, using the 0.1 and 1.6 that also
  // stand in props.
  start[0] = 1.6 - 0.1 * 4.605170185988091;  // on the normal compression line at p = 100
  start[16] = 1.0;                            // AVISA-2022's sedimentation axis (1, 0, 0)
  // The comma puts both assignments under the if. AVHP thus starts from a fresh zero array,
  // without the axis entry set above.
  if (avhp) start = std::vector<double>(50, 0.0), start[0] = 1.2;  // pB = 100
  umat_io io = point_io(mat, step, statev);
  io.kstep = 1;
  io.kinc = 2;
  io.dtime = 1.0;
  // Compression is negative here, as in the stress below. The normal components sum to -1.4e-4, a
  // volume decrease.
  io.dstrain = {-6e-5, -2e-5, -6e-5, 1e-5, 0, 2e-5};
  for (auto _ : st) {
    // Restores the start state before each call, otherwise successive calls would move along a
    // loading path and time different states. Both vectors have 50 entries, so the copy reuses the
    // storage that io.statev views.
    statev = start;
    io.stress = {-100, -100, -100, 0, 0, 0};
    material_master(io);
    benchmark::DoNotOptimize(io.tangent);
  }
}

// One explicit increment of the sand high-cycle accumulation model (HCA_LINEAR_ELASTICITY): ten
// cycles at an anisotropic stress with the accumulation acting.
void BM_hca_explicit(benchmark::State& st) {
  if (lib.materials.empty()) build_material_library();
  mechanical_ty mech;
  mech.keyword = "HCA_LINEAR_ELASTICITY";
  mech.props = {1e4, 0.3, 3.4e-4, 0.55, 6e-5, 1.6, 0.44, 0.0, 0.43, 0.0, 2.0,
                0.0, 0.0, 0.0, 100.0, 0.87, 1e-4, 467.0, 2.2, 0.46, 0.32, 0.56};
  mech.nprops = static_cast<int>(mech.props.size());
  mech.controls = {1, 8e-06, 0.83969, 1.3, 1, 1, 0};
  mech.options.eps_ampl_max = 0.01;
  // The single step name listed here is the one given to `step` below, and it pairs with the
  // single cycle time of 1.0.
  mech.hca_explicit_steps = {"CYCLES"};
  mech.hca_cycle_time = {1.0};
  step_ty step;
  step.name = "CYCLES";
  step.time.t_end = 1000.0;
  // cdb is global, so this value remains set for benchmarks that run afterwards.
  cdb.n_steps = 1;
  std::vector<double> start(382, 0.0), statev(382, 0.0);
  start[0] = 0.7;     // void ratio
  start[99] = 5e-4;   // strain amplitude
  // The call record holds pointers to mech and step, so both must outlive the loop.
  const hca::hca_call c{hca::implicit_model::linear_elasticity, 1, 2, 4, 1, 6, 40.0, 10.0, &mech, &step, {}};
  const voigt6 dstran{-2e-4, 1e-4, 5e-5, 3e-4, -1e-4, 2e-4};
  for (auto _ : st) {
    statev = start;
    voigt6 stress{-120, -80, -90, 10, -5, 4};
    mat66 d{};
    bool cutback = false;
    // Calls the model directly rather than through material_master, so no dispatch time is
    // included, unlike in the clay benchmarks.
    hca::hca(c, statev, voigt6{}, dstran, stress, d, cutback);
    benchmark::DoNotOptimize(d);
  }
}

}  // namespace

// The second argument becomes the case name in the report, as in BM_element/U4_SOLID. The string
// is the key looked up in the element library and must match it exactly.
BENCHMARK_CAPTURE(BM_element, U4_SOLID, "U4-SOLID");
BENCHMARK_CAPTURE(BM_element, U8_SOLID, "U8-SOLID");
BENCHMARK_CAPTURE(BM_element, U8_SOLID_3D, "U8-SOLID-3D");
BENCHMARK_CAPTURE(BM_element, U10_SOLID_3D, "U10-SOLID-3D");
BENCHMARK_CAPTURE(BM_element, U20_SOLID, "U20-SOLID");
BENCHMARK_CAPTURE(BM_element, U27_SOLID, "U27-SOLID");
BENCHMARK(BM_material_point);
BENCHMARK_CAPTURE(BM_clay_point, AVISA, "AVISA");
BENCHMARK_CAPTURE(BM_clay_point, AVISA_2022, "AVISA-2022");
BENCHMARK_CAPTURE(BM_clay_point, AVHP, "AVHP");
BENCHMARK(BM_hca_explicit);

BENCHMARK_MAIN();
