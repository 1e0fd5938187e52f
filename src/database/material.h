// Material records: one *MATERIAL block with all its sub-keywords, and the catalogue entry that
// describes a model or law a material or an interaction may name.
//
// Conventions: every owned array is a std::vector (copies are deep, an empty vector stands for an
// array the deck did not give); names are upper-case keywords stored trimmed (no blank padding);
// every stored index is a 0-based C++ index, -1 meaning "none".
#pragma once
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace radide {

struct model_entry;

// One entry of a model catalogue of `lib`: constitutive models, contact laws, retention curves,
// relative-permeability laws, viscosity kinds and effective-stress laws. Written once by its
// builder, read-only afterwards.
struct material_base_ty {
  std::string name;                        // keyword, upper case
  std::vector<std::string> statev_names;   // state variables addressable by name, in order
  std::vector<std::string> control_names;  // optional parameters; empty when the model has none
  std::vector<int> statev_positions;       // 0-based index of each named state variable
  std::vector<double> control_defaults;    // default of each optional parameter
  int nstatev = 0;                         // length of the model's state vector
  int nprops = 0;                          // number of parameters
  int ncontrols = 0;                       // number of optional parameters
};

// Builds a catalogue entry the way every builder does: the name is upper-cased, the two name lists
// come from comma-separated texts (an empty text gives an empty list), the positions are given
// 0-based in the order of `statev_names`.
material_base_ty make_catalogue_entry(std::string_view name, std::string_view statev_names,
                                      std::vector<int> statev_positions, int nstatev, int nprops,
                                      std::string_view control_names = {},
                                      std::vector<double> control_defaults = {});

// Position of the entry named `name` in a catalogue (exact, case-sensitive, trailing blanks of
// `name` ignored), -1 when none.
int catalogue_index(const std::vector<material_base_ty>& catalogue, std::string_view name);

// 0-based state-vector index of the state variable `name` of an entry, -1 when the entry does not
// list it (output then skips the request).
int statev_index(const material_base_ty& entry, std::string_view name);

// Numerical options of a constitutive model, filled by the material checks per model family.
struct mechanical_options_ty {
  bool correct_p_min = false;       // correct a mean pressure below p_min before integrating
  bool project_mn = false;          // project back onto the Matsuoka-Nakai bounding surface
  double mn_factor = 0.0;           // factor on the critical friction angle of that surface
  bool positive_tangent = false;    // raise the tangent's diagonal until its determinant is > 0
  bool undrained = false;           // ideally undrained: pore pressure kept among the statev
  double tolerance = 0.0;           // relative error allowed per sub-increment
  bool numerical_jacobian = false;  // tangent by numerical perturbation
  bool adaptive_amplitude = false;  // high-cycle models: adaptive strain amplitude
  double eps_ampl_min = 0.0;        // minimum strain amplitude (high-cycle models)
  double eps_ampl_max = 0.0;        // maximum strain amplitude (high-cycle models)
  int adaptive_frequency = 0;       // update frequency of the adaptive amplitude
  std::vector<double> adaptive_times;  // times at which the adaptive amplitude is updated
  bool reducible_strength = false;  // strength reduced by the factor of safety of a reduction step
};

// What a constitutive model allows beyond its integration, as its entry states it; the reader
// copies it into the material, where the folders below the models read it.
struct model_traits {
  bool reducible_strength = false;  // a strength-reduction step may reduce its strength (*REDUCIBLE STRENGTH)
  // Its parameters are Young's modulus and Poisson's ratio alone: hourglass control takes its
  // stiffness from them, and a range message names no parameter number.
  bool elastic_constants = false;
  // A model whose routine a user library supplies: the library's slot (user_libraries.h; -1: a
  // built-in model). The deck gives such a model's parameter and state-variable counts (*USER
  // PROPERTIES), and its state variables are named SDV<n>.
  int user_library_slot = -1;
  // A contact's stiffness measure of an adjacent element runs the steps the material lists as
  // explicit high-cycle steps as explicit.
  bool explicit_high_cycle = false;
};

// Constitutive model of a material with its parameters and numerical options.
struct mechanical_ty {
  std::string name;     // name handed to user material routines: the *MATERIAL NAME=
  std::string keyword;  // "*MECHANICAL=" value: a name of lib.materials, USER or USER_UNSAT
  int nstatev = 0;
  int nprops = 0;
  int library_index = -1;               // index in lib.materials; -1 for USER and USER_UNSAT
  const model_entry* model = nullptr;   // the entry of the keyword, resolved by the reader
  model_traits traits;                  // what the model allows, copied from its entry by the reader
  std::vector<double> props;            // parameters in the model's order (props(1) is props[0])
  std::vector<double> controls;         // optional parameters, parallel to control_names
  std::vector<std::string> control_names;
  double p_min = 0.0;                   // minimum mean pressure, tension positive (valid < 0)
  mechanical_options_ty options;
  bool damping = false;                 // "*DAMPING" given
  double damping_alpha = 0.0;
  double damping_beta = 0.0;
  bool viscous_damping = false;         // "*VISCOUSDAMPING" given
  double viscous_damping_alpha = 0.0;
  std::vector<std::string> hca_implicit_steps;   // step names run as implicit high-cycle steps
  std::vector<std::string> hca_recording_steps;  // step names run as recording high-cycle steps
  std::vector<std::string> hca_explicit_steps;   // step names run as explicit high-cycle steps
  std::vector<double> hca_cycle_time;            // cycle times of the explicit high-cycle steps
  std::vector<std::array<double, 2>> hca_recording_time;  // (start, end) per recording interval
};

// Soil-water retention curve.
struct hydraulic_ty {
  std::string name;      // no reader fills it
  std::string curve;     // a name of lib.swrc
  std::string jacobian;  // ANALYTICAL, CHORD-SLOPE, SMOOTHED or TIME-STEP-CENTERED; empty if none
  int nstatev = 0;
  int nprops = 0;
  int library_index = -1;  // index in lib.swrc
  std::vector<double> props;
  double s_res = 0.0;  // residual saturation: S = s_res + S_eff (1 - s_res)
};

// Relative-permeability law (three-phase materials only); empty kind: no law.
struct relative_permeablity_ty {
  std::string kind;      // a name of lib.relative_permeability
  std::string jacobian;  // ANALYTICAL, CHORD-SLOPE or SMOOTHED
  int nprops = 0;
  int library_index = -1;  // index in lib.relative_permeability
  std::vector<double> props;
};

// Permeability: ANISOTROPIC (K_xx, K_yy, K_zz), ISOTROPIC (one value stored three times) or
// KOZENY-CARMAN (c, kw).
struct permeablity_ty {
  std::string kind;
  int nprops = 0;
  std::vector<double> props;
};

// Artificial viscosity added to the stress.
struct phantom_viscosity_ty {
  bool on = false;
  std::string kind;  // a name of lib.viscosity: LINEAR, BAGNOLD, BULK_EXPLICIT
  std::string name;  // the same text as kind
  int nstatev = 0;
  int nprops = 0;
  int library_index = -1;  // index in lib.viscosity
  std::vector<double> props;
};

// Linear-elastic stress added to the constitutive stress: props = (E, nu).
struct phantom_elasticity_ty {
  bool on = false;
  std::vector<double> props;
};

// Hourglass control of reduced-integration elements.
struct anti_hourglass_ty {
  bool stiffness = false;         // values are hourglass stiffnesses (STIFFNESS=)
  bool scaling = false;           // values are scaling factors (SCALING=)
  bool explicit_dynamic = false;  // set by the step reader for explicit-dynamics procedures
  std::vector<double> props;      // at most one value (one phase) or two (two phases)
};

// Effective-stress (Bishop) law of unsaturated soil. Every name other than CRUDE-SWITCH and
// LU-LIKOS, the lower-case default included, behaves as SATURATION.
struct bishop_effective_stress_ty {
  std::string kind = "saturation";
  int nprops = 0;
  std::vector<double> props;
  int library_index = -1;  // index in lib.bishop
};

// Swelling mass-transfer law ("*SWELLING").
struct swelling_mass_transfer_ty {
  double phi_max = 0.0;
  double c_transfer = 0.0;
  double n0 = 0.0;
};

// Residual-air mass-transfer law ("*RESIDUALAIRMASSTRANSFER").
struct residual_air_mass_transfer_ty {
  double coefficient = 0.0;
};

// One material of the model (mdb.materials, in deck order).
struct material_ty {
  std::string name;
  mechanical_ty mechanical;
  hydraulic_ty hydraulic;
  relative_permeablity_ty relative_permeability;
  permeablity_ty permeability;
  phantom_viscosity_ty phantom_viscosity;
  phantom_elasticity_ty phantom_elasticity;
  anti_hourglass_ty anti_hourglass;
  bishop_effective_stress_ty bishop;
  swelling_mass_transfer_ty swelling;
  residual_air_mass_transfer_ty residual_air;
  int phases = 1;                         // 1 solid, 2 + pore water, 3 + pore air
  std::vector<double> density;            // per phase: solid, pore water, pore air
  std::vector<double> bulk_modulus;       // per pore fluid: pore water, pore air
  std::vector<double> dynamic_viscosity;  // per pore fluid: pore water, pore air
  double fpl_alpha = 0.5;                 // stabilisation factor of equal-order u-p elements
  double grain_bulk_modulus = 1.5e7;      // Ks of the solid grains (storage of equal-order u-p elements)
  double bound_water_bulk_modulus = 2.2e6;  // Kws of the bound water (stabilisation of swelling u-p elements)
};

}  // namespace radide
