// The entry of a constitutive model: everything the program knows about one model a deck may name
// with *MECHANICAL. Each model folder defines the entries of its models (next to the model code);
// model_entries.cpp lists them, one line per model, sorted by name. The deck's name is resolved
// to its entry once, when the material is read; the integration-point loop calls through it.
//
// Conventions as in material_master.h: Voigt order 11, 22, 33, 12, 13, 23 (2D: the first four),
// stress tension-positive; parameter numbers and catalogue positions counted from 1.
#pragma once
#include <array>
#include <cstdio>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "database/material.h"
#include "math/tensor_types.h"

namespace radide {

struct umat_io;
struct material_ty;
struct mechanical_ty;
enum class contact_law_kind;

// How one integration of a model ended. A cutback asks the step for a smaller increment; an
// error stops the run with the entry's stop_reason.
enum class model_outcome : unsigned char { success, cutback, error };

constexpr model_outcome cutback_if(bool cutback) { return cutback ? model_outcome::cutback : model_outcome::success; }

// The one call shape of every model: the point's arguments, the constitutive stress (total
// stress without the phantom and viscous parts, updated in place), the tangent (out, zero on
// entry) and a scratch vector that takes d stress / d suction when the element hands none over.
using model_integrate_fn = model_outcome (*)(umat_io& io, voigt6& stress, mat66& tangent, voigt6& scratch);

// Model-specific checks of a material once the deck is complete (stops the run on a value the
// model cannot take; may write notes to the log unit, which may be null).
using model_check_fn = void (*)(material_ty& m, const std::string& name, std::FILE* unit);

// The state variables a model derives on its first call from the start state alone (the stress
// of the model, tension-positive, and the state variables as the initial conditions set them),
// derived in place without a strain increment; nothing else of the point changes.
using model_start_state_fn = void (*)(const mechanical_ty& mech, std::span<double> statev, const voigt6& stress,
                                      int ncomp);

// What the material checks know of a parameter: a positive elastic constant, a Poisson's ratio,
// an angle in radians or in degrees.
enum class quantity : unsigned char { none, positive, poisson, radians, degrees };

// What an angle means to the checks: a degree value of a friction or dilatancy angle that looks
// like radians warns, and so does a dilatancy angle above the friction angle.
enum class angle_role : unsigned char { none, friction, dilatancy };

struct checked_field {
  int index = 0;  // parameter number, counted from 1
  quantity kind = quantity::none;
  // What the parameter is, its symbol last ("Young's modulus E", "friction angle phi").
  std::string_view name;
  // A parameter that switches this one on above 1e-12 (0: always on).
  int switched_by = 0;
  angle_role role = angle_role::none;
  // A friction angle of zero is a model of its own where the model allows it (the Tresca and von
  // Mises limits of the perfectly plastic cones); a critical-state friction angle must exceed it.
  bool zero_allowed = false;
};

inline constexpr checked_field young{1, quantity::positive, "Young's modulus E"};
constexpr checked_field poisson(int i) { return {i, quantity::poisson, "Poisson's ratio nu"}; }
constexpr checked_field friction_rad(int i) {
  return {i, quantity::radians, "friction angle phi", 0, angle_role::friction};
}
constexpr checked_field friction_rad_from_zero(int i) {
  return {i, quantity::radians, "friction angle phi", 0, angle_role::friction, true};
}
constexpr checked_field dilatancy_rad(int i) {
  return {i, quantity::radians, "dilatancy angle psi", 0, angle_role::dilatancy};
}
constexpr checked_field friction_deg(int i) {
  return {i, quantity::degrees, "friction angle phi", 0, angle_role::friction};
}

// The numerical settings a family of soil models shares (minimum pressure, projection onto the
// Matsuoka-Nakai surface, tolerances), set by the material checks.
enum class model_family : unsigned char { none, clay, hypoplastic, sanisand };

// The model as the catalogue (lib.materials) and the manual list it. position is its place in the
// catalogue, counted from 1 (0: no catalogue row, USER and USER_UNSAT); state-variable positions
// are counted from 1; `unplaced` names state variables that have no position (a lookup of them
// finds nothing); a control list ending in a comma yields a last, blank control name, which is
// kept with its default but not counted in ncontrols.
struct catalogue_row {
  int position = 0;
  int nstatev = 0;
  int nprops = 0;
  int ncontrols = 0;
  const char* statev_names = "";
  std::initializer_list<int> positions;
  const char* unplaced = "";
  const char* control_names = "";
  std::initializer_list<double> defaults;
};

// One end of a parameter's valid range: open (none), a number, or another parameter of the model
// (counted from 1), the end itself included or excluded.
struct range_end {
  enum class kind : unsigned char { none, number, parameter };
  kind what = kind::none;
  double value = 0.0;
  int parameter = 0;
  bool included = false;
};

// The valid range of a parameter: the one datum the material checks test a deck's value against
// and the manual's "Valid range" column is written from (range_text). A parameter read but not
// used takes any value and prints "-"; a list of choices admits those values alone.
struct value_range {
  range_end low{};
  range_end high{};
  std::array<double, 3> choices{};
  int nchoices = 0;
  bool unused = false;
};

constexpr double half_pi_rad = 1.5707963267948966;

constexpr range_end number_end(double v, bool included) { return {range_end::kind::number, v, 0, included}; }
constexpr range_end parameter_end(int i, bool included) { return {range_end::kind::parameter, 0.0, i, included}; }
inline constexpr value_range any_value{};
inline constexpr value_range unused_value{.unused = true};
constexpr value_range above(double v) { return {.low = number_end(v, false)}; }
constexpr value_range at_least(double v) { return {.low = number_end(v, true)}; }
// Above (at least) the value of parameter i of the same model.
constexpr value_range above_parameter(int i) { return {.low = parameter_end(i, false)}; }
constexpr value_range at_least_parameter(int i) { return {.low = parameter_end(i, true)}; }
// Above v and below the value of parameter i.
constexpr value_range above_and_below_parameter(double v, int i) {
  return {.low = number_end(v, false), .high = parameter_end(i, false)};
}
// [a, b], [a, b) and (a, b).
constexpr value_range closed(double a, double b) { return {.low = number_end(a, true), .high = number_end(b, true)}; }
constexpr value_range closed_open(double a, double b) {
  return {.low = number_end(a, true), .high = number_end(b, false)};
}
constexpr value_range open_interval(double a, double b) { return {.low = number_end(a, false), .high = number_end(b, false)}; }
constexpr value_range open_closed(double a, double b) {
  return {.low = number_end(a, false), .high = number_end(b, true)};
}
constexpr value_range one_of(double a, double b) { return {.choices = {a, b, 0.0}, .nchoices = 2}; }
constexpr value_range one_of(double a, double b, double c) { return {.choices = {a, b, c}, .nchoices = 3}; }
// The ranges of the checked quantities: a Poisson's ratio keeps the elastic stiffness positive
// definite; friction angles in radians lie in (0, pi/2) (from zero where the model takes zero),
// dilatancy angles in (-pi/2, pi/2), friction angles in degrees in (0, 90).
inline constexpr value_range positive_value = above(0.0);
inline constexpr value_range nu_range = open_interval(-1.0, 0.5);
inline constexpr value_range friction_rad_range = open_interval(0.0, half_pi_rad);
inline constexpr value_range friction_rad_from_zero_range = closed_open(0.0, half_pi_rad);
inline constexpr value_range dilatancy_rad_range = open_interval(-half_pi_rad, half_pi_rad);
inline constexpr value_range friction_deg_range = open_interval(0.0, 90.0);

// The physical range of a state variable that an initial condition may give: its catalogue name,
// the range, and what it is ("void ratio"); a value outside stops the reading of the condition.
struct statev_range {
  std::string_view name;
  value_range range;
  std::string_view meaning;
};
// A void ratio whose porosity e / (1 + e) lies above 0 and at most 0.99: no soil is looser, and
// the stiffnesses that grow with 1 + e leave every scale a model can integrate beyond it.
inline constexpr value_range void_ratio_range = open_closed(0.0, 99.0);

// One parameter of a model in deck order, as the manual's table lists it (Markdown text: symbol,
// meaning, unit, typical value with its source), its valid range, and what the material checks
// say of it beyond the range (check.index is its position, counted from 1; kind none: a value
// outside the range is named by its symbol).
struct model_parameter {
  std::string_view symbol;
  std::string_view meaning;
  std::string_view unit;
  value_range range;
  std::string_view typical;
  checked_field check{};
};

// A model that integrates the soil layer of soil-interface contact laws: the laws, and whether the
// layer takes the model's remaining settings (those the law does not hand over) from the first
// material of the deck with this model.
struct interface_soil_role {
  std::initializer_list<contact_law_kind> laws;
  bool settings_from_material = false;
};

struct model_entry {
  std::string_view name;                  // the *MECHANICAL keyword
  catalogue_row catalogue;                // its row in lib.materials
  model_integrate_fn integrate = nullptr;
  model_check_fn check = nullptr;
  std::initializer_list<model_parameter> parameters;  // the catalogue's nprops (and optional) parameters
  model_family family = model_family::none;
  int optional_props = 0;       // parameters a deck may add after the catalogue's nprops
  bool receives_error = false;  // a soil model: may ask for a cutback
  bool skip_on_zero = false;    // not run when phantom elasticity is on and the model stress is zero
  std::string_view stop_reason;  // what an error outcome says after "The material <name> (<model>) "
  model_start_state_fn start_state = nullptr;  // null: the first call derives nothing
  // State variables (positions from 1) that the first call derives from the suction and saturation
  // an unsaturated element hands over: such an element sets them in its first increment, so they
  // are not known before it there, and start_state runs only in elements without suction data.
  std::initializer_list<int> start_state_from_suction{};
  model_traits traits{};  // what it allows beyond its integration (database/material.h)
  interface_soil_role interface_soil{};
  // State variables (positions from 1) that are output only: the model overwrites them at every
  // call (from its constants or its result) and never reads them. An initial condition on them
  // would be lost unseen, so the reader refuses it.
  std::initializer_list<int> output_only_statev{};
  // State variables with a physical range that an initial condition is checked against.
  std::initializer_list<statev_range> initial_statev_ranges{};
};

// The range as the manual prints it ("> 0", "0 to < 1", "> κ", "0 or 1", "any", "-"); a bound that is
// another parameter is named by its symbol in `e`, and with `props` given also by its value there.
std::string range_text(const model_entry& e, const value_range& r, const std::vector<double>* props = nullptr);

// Whether `v` lies in the range; a bound of a parameter that `props` does not hold is no bound.
bool in_range(const value_range& r, double v, const std::vector<double>& props);

// Every entry, sorted by name.
std::span<const model_entry* const> model_entries();

// The entry named `name` (trailing blanks ignored, exact and case-sensitive); null when none.
const model_entry* model_entry_of(std::string_view name);

// Gives the mechanical record the model named `keyword`: the keyword, its entry and the entry's
// traits (a name of no entry leaves a null entry and the default traits).
void assign_model(mechanical_ty& mech, std::string_view keyword);

// The model that integrates the soil layer of the contact law `law`; null when the law has none.
const model_entry* interface_soil_entry(contact_law_kind law);

// A check for models that need none beyond their parameter ranges.
void check_nothing(material_ty& m, const std::string& name, std::FILE* unit);

// Stops the run when the point holds fewer than n state variables (a model writes up to n).
void require_state_variables(const umat_io& io, int n);

}  // namespace radide
