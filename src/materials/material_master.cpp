#include "materials/material_master.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "database/material.h"
#include "database/model_database.h"
#include "database/step.h"
#include "materials/artificial_viscosity.h"
#include "materials/material_library.h"
#include "materials/models/avhp/avhp.h"
#include "materials/models/avisa/avisa.h"
#include "materials/models/barodesy/barodesy.h"
#include "materials/models/barodesy/barodesy_clay.h"
#include "materials/models/cam_clay/mcc.h"
#include "materials/models/cam_clay/modified_camclay.h"
#include "materials/models/elastic/further_elastic.h"
#include "materials/models/hca/hca.h"
#include "materials/models/hypoplasticity/hypo_isa.h"
#include "materials/models/hypoplasticity/hypoplasticity.h"
#include "materials/models/hypoplasticity_clay/hypoplasticity_clay.h"
#include "materials/models/hypoplasticity_unsat/hypoplasticity_swelling.h"
#include "materials/models/hypoplasticity_unsat/hypoplasticity_unsat.h"
#include "materials/models/isa_sand/isa_sand.h"
#include "materials/models/linear_elasticity.h"
#include "materials/models/matsuoka_nakai/matsuoka_nakai.h"
#include "materials/models/perfect_plasticity/general_plasticity.h"
#include "materials/models/perfect_plasticity/mohr_coulomb.h"
#include "materials/models/sanisand/sanisand_classic.h"
#include "materials/models/sanisand/sanisand_entry.h"
#include "materials/models/strain_increment_bound.h"
#include "materials/saturation.h"
#include "report/report.h"
#include "tools/fformat.h"
#include "tools/strings.h"
#include "tools/user_libraries.h"

namespace radide {

namespace {

using mm = material_model;

// Sorted by keyword (binary search).
constexpr std::array<material_model_row, n_material_keywords> model_rows{{
    {"AVHP", mm::avhp, true, false},
    {"AVISA", mm::avisa, true, true},
    {"AVISA-2022", mm::avisa_2022, true, true},
    {"BARODESY", mm::barodesy, true, false},
    {"BARODESY-CLAY", mm::barodesy_clay, true, false},
    {"BAROTROPIC_ELASTICITY", mm::barotropic_elasticity, false, false},
    {"DRUCKER-PRAGER", mm::drucker_prager, true, true},
    {"HCA", mm::hca, true, true},
    {"HCA-SANISAND-2", mm::hca_sanisand_2, true, true},
    {"HCA_CLAY_AVHP", mm::hca_clay_avhp, true, true},
    {"HCA_CLAY_AVISA", mm::hca_clay_avisa, true, true},
    {"HCA_CLAY_MCC", mm::hca_clay_mcc, true, true},
    {"HCA_HYPOPLASTICITY", mm::hca_hypoplasticity, true, true},
    {"HCA_LINEAR_ELASTICITY", mm::hca_linear_elasticity, true, true},
    {"HCA_SANISAND", mm::hca_sanisand, true, true},
    {"HYPO-ISA", mm::hypo_isa, true, false},
    {"HYPOPLASTICITY", mm::hypoplasticity, true, true},
    {"HYPOPLASTICITY-CLAY", mm::hypoplasticity_clay, true, false},
    {"HYPOPLASTICITY-SWELLING", mm::hypoplasticity_swelling, true, false},
    {"HYPOPLASTICITY-UNSAT", mm::hypoplasticity_unsat, true, false},
    {"ISA-SAND", mm::isa_sand, true, true},
    {"LADE-DUNCAN", mm::lade_duncan, true, true},
    {"LINEAR_ELASTICITY", mm::linear_elasticity, false, false},
    {"MATSUOKA-NAKAI", mm::matsuoka_nakai, true, true},
    {"MATSUOKA-NAKAI-2", mm::matsuoka_nakai_2, true, true},
    {"MCC", mm::mcc, true, true},
    {"MODIFIED-CAM-CLAY", mm::modified_camclay, true, false},
    {"MOHR-COULOMB", mm::mohr_coulomb, true, true},
    {"NEO_HOOKE", mm::neo_hooke, false, false},
    {"SANISAND", mm::sanisand, true, true},
    {"SANISAND-2", mm::sanisand_2, true, true},
    {"SANISAND-F", mm::sanisand_f, true, true},
    {"SANISAND-F-ZYL", mm::sanisand_f_zyl, true, true},
    {"SANISAND-MSF", mm::sanisand_msf, true, true},
    {"UNSATURATED_ELASTICITY", mm::unsaturated_elasticity, false, false},
    {"USER", mm::user, false, false},
    {"USER_UNSAT", mm::user_unsat, false, false},
}};

static_assert(std::is_sorted(model_rows.begin(), model_rows.end(),
                             [](const material_model_row& a, const material_model_row& b) {
                               return a.keyword < b.keyword;
                             }));

// The model of each material catalogue entry, in catalogue order (lib.materials[i] is the model
// catalogue_models[i]); the tests check it against the catalogue's names.
constexpr std::array<mm, n_material_models> catalogue_models{
    mm::linear_elasticity,  mm::barotropic_elasticity, mm::unsaturated_elasticity,
    mm::mohr_coulomb,       mm::drucker_prager,        mm::lade_duncan,
    mm::matsuoka_nakai,     mm::matsuoka_nakai_2,      mm::neo_hooke,
    mm::hypoplasticity,     mm::isa_sand,              mm::sanisand,
    mm::sanisand_2,         mm::sanisand_f,            mm::sanisand_f_zyl,
    mm::sanisand_msf,       mm::hypo_isa,              mm::mcc,
    mm::modified_camclay,   mm::avisa,                 mm::avisa_2022,
    mm::avhp,               mm::hypoplasticity_clay,   mm::barodesy,
    mm::barodesy_clay,      mm::hypoplasticity_swelling, mm::hypoplasticity_unsat,
    mm::hca_hypoplasticity, mm::hca_sanisand,          mm::hca_sanisand_2,
    mm::hca_linear_elasticity, mm::hca_clay_avhp,      mm::hca_clay_avisa,
    mm::hca_clay_mcc};

// The rows follow the enumeration's order, so a model's row is found by its value.
constexpr bool rows_in_model_order() {
  for (std::size_t i = 0; i < model_rows.size(); ++i)
    if (static_cast<std::size_t>(model_rows[i].model) != i) return false;
  return true;
}
static_assert(rows_in_model_order());

const material_model_row& row_of_model(mm model) { return model_rows[static_cast<std::size_t>(model)]; }

// A model of the dispatch table that this build does not contain yet.
[[noreturn]] void model_not_available(const material_model_row& row, int elem) {
  report_error("Material model " + std::string(row.keyword) +
               " is not yet available in this version of the program (material_master). The problem occured "
               "in element no. " +
               integer4_to_string(elem) + ".");
}

// Name handed to the user routines: the trimmed block name and a NUL, in a fixed buffer.
struct user_name {
  std::array<char, 258> text{};
  int length = 0;
  explicit user_name(std::string_view name) {
    name = trim_right(name);
    length = static_cast<int>(std::min<std::size_t>(name.size(), 256));
    if (length > 0) std::memcpy(text.data(), name.data(), static_cast<std::size_t>(length));
    text[static_cast<std::size_t>(length)] = '\0';
  }
};

// Column-major ncomp x ncomp copy of a tangent for the user routines, and back.
void to_column_major(const mat66& d, int n, std::array<double, 36>& t) {
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) t[static_cast<std::size_t>(i + j * n)] = d[i][j];
}
void from_column_major(const std::array<double, 36>& t, int n, mat66& d) {
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) d[i][j] = t[static_cast<std::size_t>(i + j * n)];
}

// A model that writes state variables up to position n needs that many.
void check_state_count(const umat_io& io, int n) {
  if (static_cast<int>(io.statev.size()) < n)
    report_error("The material model " + std::string(trim_right(io.mech->keyword)) + " needs " +
                 integer4_to_string(n) + " state variables, but element no. " + integer4_to_string(io.elem) +
                 " holds only " + integer4_to_string(static_cast<std::int32_t>(io.statev.size())) + ".");
}

void* user_routine(int slot, const umat_io& io, std::string_view what) {
  void* routine = user_::user.slots[static_cast<std::size_t>(slot)].routine;
  if (routine == nullptr)
    report_error("The user material routine " + std::string(what) + " is not loaded, but the material " +
                 std::string(trim_right(io.mech->name)) + " uses the model " +
                 std::string(trim_right(io.mech->keyword)) + " (element no. " + integer4_to_string(io.elem) +
                 ").");
  return routine;
}

void call_user_material(umat_io& io, voigt6& sig, mat66& d) {
  auto fn = reinterpret_cast<user_material_fn>(user_routine(user_::slot_material, io, "user_material"));
  const mechanical_ty& m = *io.mech;
  const user_name name(m.name);
  std::array<double, 36> t{};
  to_column_major(d, io.ncomp, t);
  fn(name.text.data(), &name.length, &io.elem, &io.point, &io.kstep, &io.kinc, &io.ncomp, &m.nprops, &io.nstate,
     io.strain.data(), io.dstrain.data(), io.coords.data(), &io.time, &io.dtime, m.props.data(), io.statev.data(),
     sig.data(), t.data(), static_cast<std::size_t>(name.length) + 1);
  from_column_major(t, io.ncomp, d);
}

void call_user_material_unsat(umat_io& io, voigt6& sig, mat66& d, voigt6& scratch) {
  auto fn = reinterpret_cast<user_material_unsat_fn>(
      user_routine(user_::slot_material_unsat, io, "user_material_unsat"));
  const mechanical_ty& m = *io.mech;
  const user_name name(m.name);
  std::array<double, 36> t{};
  to_column_major(d, io.ncomp, t);
  const bool with_data = io.sat != nullptr && io.suction != nullptr && io.dsig_ds != nullptr;
  saturation_ty empty;  // owns nothing: no allocation
  const double zero = 0.0;
  const saturation_ty* sat = with_data ? io.sat : &empty;
  const double* suction = with_data ? io.suction : &zero;
  const double* dsuction = with_data && io.dsuction != nullptr ? io.dsuction : &zero;
  const double* dse_ds = with_data ? &io.sat->dSe_ds : &zero;
  const double* dse_de = with_data ? &io.sat->dSe_de : &zero;
  double* dsig_ds = with_data ? io.dsig_ds->data() : scratch.data();
  fn(name.text.data(), &name.length, &io.elem, &io.point, &io.kstep, &io.kinc, &io.ncomp, &m.nprops, &io.nstate,
     io.strain.data(), io.dstrain.data(), io.coords.data(), &io.time, &io.dtime, m.props.data(), io.statev.data(),
     sig.data(), t.data(), sat, suction, dsuction, dse_ds, dse_de, dsig_ds, static_cast<std::size_t>(name.length) + 1);
  from_column_major(t, io.ncomp, d);
}

// Name of the material that owns a mechanical block (for messages).
std::string material_name_of(const mechanical_ty& mech) {
  for (const material_ty& mat : mdb.materials)
    if (&mat.mechanical == &mech) return std::string(trim_right(mat.name));
  return std::string(trim_right(mech.keyword));
}

void run_avisa(avisa::version v, umat_io& io, voigt6& sig, mat66& d) {
  const avisa::call_args a{io.ncomp, io.nstate, io.dtime, io.elem, io.point, io.kstep, io.kinc};
  check_state_count(io, avisa::min_state_variables);
  avisa::umat_avisa(v, sig, io.statev, d, io.dstrain, io.mech->props, a, io.cutback);
}

// The two unsaturated hypoplastic models, with the element's unsaturated data when it hands them
// over, else at zero suction and factors with an erased retention record (the derivative by
// suction then goes to the scratch vector).
void run_unsat_hypoplasticity(mm model, umat_io& io, voigt6& sig, mat66& d, voigt6& scratch) {
  const mechanical_ty& m = *io.mech;
  const auto n = static_cast<std::size_t>(io.ncomp);
  const bool with_data = io.sat != nullptr && io.suction != nullptr && io.dsig_ds != nullptr;
  saturation_ty erased;  // owns nothing: no allocation
  erased.erase();
  const saturation_ty& sat = with_data ? *io.sat : erased;
  const double chi1 = with_data && io.chi != nullptr ? *io.chi : 0.0;
  const double chi0 = with_data && io.unsat2 != nullptr ? *io.unsat2 : chi1;
  const double s = with_data ? *io.suction : 0.0;
  const double ds = with_data && io.dsuction != nullptr ? *io.dsuction : 0.0;
  voigt6& dsds = with_data ? *io.dsig_ds : scratch;
  int error = 0;
  if (model == mm::hypoplasticity_swelling) {
    check_state_count(io, hypoplasticity_swelling::n_state_variables);
    hypoplasticity_swelling::hypoplasticity_swelling(
        std::span(sig).first(n), io.statev, d, std::span(io.strain).first(n), std::span(io.dstrain).first(n),
        io.dtime, io.ncomp, io.nstate, m, io.elem, io.point, io.kstep, io.kinc, chi1, chi0, sat, s, ds,
        std::span(dsds).first(n), error);
  } else {
    check_state_count(io, hypoplasticity_unsat::n_state_variables);
    hypoplasticity_unsat::hypoplasticity_unsat(std::span(sig).first(n), io.statev, d, std::span(io.strain).first(n),
                                               std::span(io.dstrain).first(n), io.dtime, io.ncomp, io.nstate, m,
                                               io.elem, io.point, io.kstep, io.kinc, sat, s, ds,
                                               std::span(dsds).first(n), error);
  }
  if (!with_data) scratch = voigt6{};
  io.cutback = error != 0;
}

// Runs the model of `row` on the local stress and tangent.
void run_model(const material_model_row& row, umat_io& io, voigt6& sig, mat66& d, voigt6& scratch) {
  const mechanical_ty& m = *io.mech;
  const auto n = static_cast<std::size_t>(io.ncomp);
  switch (row.model) {
    case mm::linear_elasticity:
      linear_elasticity(m.nprops, m.props, sig, d, io.dstrain, io.ncomp);
      return;
    case mm::avhp: {
      const avhp::call_args a{io.ncomp, io.nstate, io.dtime, io.elem, io.point, io.kstep, io.kinc};
      check_state_count(io, avhp::min_state_variables);
      avhp::umat_avhp(sig, io.statev, d, io.dstrain, m.props, a, io.cutback);
      return;
    }
    case mm::avisa:
    case mm::avisa_2022:
      run_avisa(row.model == mm::avisa ? avisa::version::avisa : avisa::version::avisa_2022, io, sig, d);
      return;
    case mm::isa_sand: {
      check_state_count(io, isa_sand::min_state_variables);
      voigt6 stran0{};  // total strain at the start of the increment
      for (int i = 0; i < io.ncomp; ++i) stran0[i] = io.strain[i] - io.dstrain[i];
      isa_sand::umat_isa(std::span(sig).first(n), io.statev, d, std::span(stran0).first(n),
                         std::span(io.dstrain).first(n), io.dtime, io.ncomp, m.props, io.kstep, io.kinc, io.cutback);
      return;
    }
    case mm::hypoplasticity_clay: {
      check_state_count(io, hypoplasticity_clay::min_state_variables);
      const auto r = hypoplasticity_clay::hypoplasticity_clay(std::span(sig).first(n), io.statev, d,
                                                               std::span(io.dstrain).first(n), io.dtime, io.ncomp,
                                                               m.props, io.coords, io.elem, io.kstep, io.kinc);
      if (r == hypoplasticity_clay::outcome::no_void_ratio)
        report_error("The material " + material_name_of(m) +
                     " (HYPOPLASTICITY-CLAY) needs an initial void ratio: give parameter 22 or an initial VOID_RATIO "
                     "(element no. " + integer4_to_string(io.elem) + ").");
      io.cutback = r == hypoplasticity_clay::outcome::cutback;
      return;
    }
    case mm::barodesy: {
      check_state_count(io, barodesy::min_state_variables);
      const barodesy::call_args a{io.ncomp, io.dtime, io.elem, io.point, io.kstep, io.kinc};
      barodesy::barodesy_igs_isa(sig, io.statev, d, io.strain, io.dstrain, m.props, a, io.cutback);
      return;
    }
    case mm::barodesy_clay:
      check_state_count(io, barodesy_clay::n_state_variables);
      barodesy_clay::barodesy_clay(sig, io.statev, d, io.strain, io.dstrain, m.props, {io.ncomp, io.dtime},
                                   io.cutback);
      return;
    case mm::barotropic_elasticity:
      barotropic_elasticity(io.ncomp, m.props, io.dstrain, io.statev, sig, d);
      return;
    case mm::neo_hooke:
      neo_hooke(m.props, sig, d, io.ncomp, io.defgrad);
      return;
    case mm::unsaturated_elasticity:
      unsaturated_elasticity(io.ncomp, m.props, io.dstrain, io.suction != nullptr ? *io.suction : 0.0, io.statev,
                             sig, d, io.dsig_ds != nullptr ? *io.dsig_ds : scratch);
      return;
    case mm::drucker_prager:
    case mm::lade_duncan:
    case mm::matsuoka_nakai:
      io.cutback = !general_plasticity(io.elem, io.kstep, io.kinc, io.point, io.ncomp, io.statev, m, io.dstrain, sig, d,
                                       row.model == mm::drucker_prager ? 0 : row.model == mm::lade_duncan ? 1 : 2,
                                       factor_of_safety(m, *io.step));
      return;
    case mm::mohr_coulomb:
      io.cutback = !mohr_coulomb(io.elem, io.kstep, io.kinc, io.point, io.ncomp, io.statev, m, io.dstrain, sig, d,
                                 factor_of_safety(m, *io.step));
      return;
    case mm::matsuoka_nakai_2:
      io.cutback = !matsuoka_nakai(io.elem, io.kstep, io.kinc, io.point, io.ncomp, io.statev, m.props, m.p_min,
                                   io.dstrain, sig, d, factor_of_safety(m, *io.step));
      return;
    case mm::mcc:
      io.cutback = !mcc(io.elem, io.kstep, io.kinc, io.point, io.ncomp, io.statev, m.props, m.options, m.p_min,
                        io.dstrain, sig, d);
      return;
    case mm::modified_camclay:
      io.cutback = !modified_camclay(sig, io.statev, d, io.dstrain, io.dtime, io.ncomp, m, io.kstep, io.kinc);
      return;
    case mm::sanisand:
      check_state_count(io, sanisand::classic_min_statev);
      io.cutback = !sanisand::sanisand(io.kstep, io.kinc, io.ncomp, io.statev, m.props, m.nprops, m.options, m.p_min,
                                       io.dstrain, sig, d);
      return;
    case mm::sanisand_2:
    case mm::sanisand_f:
    case mm::sanisand_f_zyl:
    case mm::sanisand_msf:
      io.cutback = !sanisand::modular_entry(*sanisand::traits_of(row.keyword), io.elem, io.kstep, io.kinc, io.ncomp,
                                            io.statev, m, io.dstrain, sig, d);
      return;
    case mm::hypoplasticity: {
      check_state_count(io, hypoplasticity_min_state_variables);
      int error = 0;
      hypoplasticity(io.elem, io.kstep, io.kinc, io.point, io.ncomp, m.nprops, io.nstate, io.dtime, io.statev, m.props,
                     m.options, m.p_min, io.dstrain, sig, d, error);
      io.cutback = error != 0;
      return;
    }
    case mm::hypo_isa:
      check_state_count(io, io.ncomp == 6 ? hypo_isa::min_state_variables : hypo_isa::min_state_variables - 2);
      hypo_isa::hypoplasticity_isa(sig, io.statev, d, io.dstrain, {io.time, 1.0}, io.dtime, io.ncomp, io.nstate,
                                   m.props, m.nprops, io.coords, io.elem, io.point, io.kstep, io.kinc, io.cutback);
      return;
    case mm::hca:
    case mm::hca_hypoplasticity:
    case mm::hca_sanisand:
    case mm::hca_sanisand_2:
    case mm::hca_linear_elasticity: {
      const hca::hca_call c{row.model == mm::hca_sanisand            ? hca::implicit_model::sanisand
                            : row.model == mm::hca_sanisand_2        ? hca::implicit_model::sanisand_2
                            : row.model == mm::hca_linear_elasticity ? hca::implicit_model::linear_elasticity
                                                                     : hca::implicit_model::hypoplasticity,
                            io.elem, io.kstep, io.kinc, io.point, io.ncomp, io.time, io.dtime, &m, io.step, io.coords};
      hca::hca(c, io.statev, io.strain, io.dstrain, sig, d, io.cutback);
      return;
    }
    case mm::hca_clay_avhp:
    case mm::hca_clay_avisa:
    case mm::hca_clay_mcc: {
      const hca::hca_call c{row.model == mm::hca_clay_avhp    ? hca::implicit_model::avhp
                            : row.model == mm::hca_clay_avisa ? hca::implicit_model::avisa
                                                              : hca::implicit_model::mcc,
                            io.elem, io.kstep, io.kinc, io.point, io.ncomp, io.time, io.dtime, &m, io.step, io.coords};
      hca::hca_clay(c, io.statev, io.strain, io.dstrain, sig, d, io.cutback);
      return;
    }
    case mm::hypoplasticity_swelling:
    case mm::hypoplasticity_unsat:
      run_unsat_hypoplasticity(row.model, io, sig, d, scratch);
      return;
    case mm::user:
      call_user_material(io, sig, d);
      return;
    case mm::user_unsat:
      call_user_material_unsat(io, sig, d, scratch);
      return;
    default:
      model_not_available(row, io.elem);
  }
}

void write_zero_norm_line(int elem) {
  const std::string line =
      " The norm of constitutive stress is zero in element no  " + ff::list(static_cast<std::int32_t>(elem)) + "\n";
  std::fputs(line.c_str(), stdout);  // one call: lines of several threads do not mix
  std::fflush(stdout);
}

}  // namespace

const material_model_row* material_model_row_of(std::string_view keyword) {
  keyword = trim_right(keyword);
  const auto it = std::lower_bound(model_rows.begin(), model_rows.end(), keyword,
                                   [](const material_model_row& r, std::string_view k) { return r.keyword < k; });
  if (it == model_rows.end() || it->keyword != keyword) return nullptr;
  return &*it;
}

const material_model_row* material_model_row_of(const mechanical_ty& mech) {
  if (mech.library_index >= 0 && mech.library_index < n_material_models)
    return &row_of_model(catalogue_models[static_cast<std::size_t>(mech.library_index)]);
  return material_model_row_of(mech.keyword);
}

const double* factor_of_safety(const mechanical_ty& mech, const step_ty& step) {
  if (mech.options.reducible_strength && step.calculation.is_reduction != 0) return &step.reduction.fos;
  return nullptr;
}

void material_master(umat_io& io) {
  const mechanical_ty& mech = *io.mech;
  const phantom_elasticity_ty& pelas = *io.pelas;
  const phantom_viscosity_ty& pvisc = *io.pvisc;
  const int n = io.ncomp;

  io.cutback = false;
  io.tangent = mat66{};
  if (io.dsig_ds != nullptr) *io.dsig_ds = voigt6{};
  voigt6 scratch{};

  // Constitutive stress: the total stress without the phantom and viscous histories.
  voigt6 sig = io.stress;
  const bool phantom = pelas.on;
  const bool viscous = pvisc.on || io.step->calculation.is_explicit != 0;
  if (phantom)
    for (int i = 0; i < n; ++i) sig[i] -= io.stress_phantom[i];
  if (viscous)
    for (int i = 0; i < n; ++i) sig[i] -= io.stress_viscous[i];
  double norm = 0.0;
  if (phantom || viscous) {
    for (int i = 0; i < n; ++i) norm += sig[i] * sig[i];
    norm = std::sqrt(norm);
  }
  const bool zero_model_stress = norm == 0.0;  // a NaN norm is not zero

  const material_model_row* row = material_model_row_of(mech);
  if (row == nullptr)
    report_error("Material not defined in material_master. The problem occured in element no. " +
                 integer4_to_string(io.elem) + ".");

  // No model spends unbounded work on an absurd increment: it is cut back before any model
  // runs, stress and state variables as they came.
  if (row->receives_error && !strain_increment_integrable(io.dstrain, n)) {
    io.cutback = true;
    return;
  }

  mat66 d{};
  if (!(row->skip_on_zero && phantom && zero_model_stress)) run_model(*row, io, sig, d, scratch);
  if (!row->receives_error) io.cutback = false;

  for (int i = 0; i < n; ++i) io.stress[i] = sig[i];
  io.tangent = d;

  if (phantom) {
    mat66 dp{};
    phantom_linear_elasticity(pelas.props[0], pelas.props[1], io.stress_phantom, dp, io.dstrain, n);
    if (zero_model_stress) {
      write_zero_norm_line(io.elem);
      for (int i = 0; i < n; ++i) io.stress[i] = io.stress_phantom[i];
      io.tangent = dp;
    } else {
      for (int i = 0; i < n; ++i) {
        io.stress[i] += io.stress_phantom[i];
        for (int j = 0; j < n; ++j) io.tangent[i][j] += dp[i][j];
      }
    }
  }

  if (viscous) {
    mat66 dv{};
    get_artificial_viscosity(pvisc.kind, pvisc.props, n, io.dtime, io.dstrain, io.stress, io.stress_viscous, dv,
                             io.rho, io.length, io.wave_speed);
    for (int i = 0; i < n; ++i) {
      io.stress[i] += io.stress_viscous[i];
      for (int j = 0; j < n; ++j) io.tangent[i][j] += dv[i][j];
    }
  }
}

}  // namespace radide
