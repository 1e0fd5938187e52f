// Material definition checks run by the database completion, once per material: the checks every
// material passes, the parameter ranges and the model's own check its entry names, and the
// numerical settings of the model's family.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/model_database.h"
#include "materials/material_checks.h"
#include "materials/model_entry.h"
#include "report/report.h"
#include "tools/fformat.h"
#include "tools/strings.h"

namespace radide {

namespace {

// Exactly the text ("(A)" lines).
void line_a(std::FILE* unit, std::string_view text) {
  if (!unit) return;
  std::fwrite(text.data(), 1, text.size(), unit);
  std::fputc('\n', unit);
}

// List-directed text: one leading blank.
void line_l(std::FILE* unit, std::string_view text) {
  if (!unit) return;
  std::fputc(' ', unit);
  line_a(unit, text);
}

void blank(std::FILE* unit) { line_a(unit, " "); }

constexpr std::string_view dash_line = "   - - - - - - - - - - - - - - - - - - - - - - - - - ";

using family = model_family;

// props(i) of the model, counted from 1; 0 when the material gives fewer parameters.
double prop(const material_ty& m, int i) {
  const auto& p = m.mechanical.props;
  return i >= 1 && i <= static_cast<int>(p.size()) ? p[static_cast<std::size_t>(i - 1)] : 0.0;
}

// A valid minimum mean pressure is at most -1e-8 (tension positive); otherwise advise and
// replace it.
void check_p_min(material_ty& m, std::string_view first_line, std::string_view name, std::FILE* unit) {
  if (m.mechanical.p_min <= -1e-8) return;
  line_l(unit, first_line);
  line_l(unit, "   material in material " + std::string(name) + " is too small.");
  line_l(unit, "   Check that it is correctly defined using *MINPRESSURE. A value");
  line_l(unit, "   of -1e-8 has been assigned.");
  blank(unit);
  m.mechanical.p_min = -1e-8;
}

void viscosity_note(const material_ty& m, std::string_view without, std::string_view with, std::string_view name,
                    std::FILE* unit) {
  if (!m.phantom_viscosity.on) {
    line_l(unit, without);
    line_l(unit, "   " + std::string(name) + " is used. Note that for simulations with small");
    line_l(unit, "   mean effective pressure the usage of additional viscosity");
    line_l(unit, "   is strongly recommended.");
  } else {
    line_l(unit, with);
    line_l(unit, "   " + std::string(name) + " is used.");
  }
  blank(unit);
}

void check_hypoplastic(material_ty& m, std::string_view name, std::FILE* unit) {
  blank(unit);
  line_a(unit, "   The hypoplastic model with intergranular strain is used for material ");
  line_a(unit, "   " + std::string(name) + ". The settings used are given below");
  line_a(unit, dash_line);
  if (prop(m, 7) > 1.16 || prop(m, 7) < 1.14) {
    line_l(unit, "   Unusual choice of factor for parameter e_i0. Note that ei0 = ec0 * props(7),");
    line_l(unit, "   where props(7) is 1.15 in most cases. See hypoplastic material in material " + std::string(name) + " .");
    blank(unit);
  }
  if (prop(m, 15) > 0.1) {
    m.mechanical.options.undrained = true;
    line_l(unit, "   Ideally undrained conditionas are set for the");
    line_l(unit, "   hypoplastic material in material " + std::string(name) + " .");
    blank(unit);
  }
  if (prop(m, 1) > 0.8 || prop(m, 1) < 0.3) {
    line_l(unit, "   The friction angle defined for the hypoplastic material in material " + std::string(name));
    line_l(unit, "   appears to be out of bounds. Make sure that the friction angle");
    line_l(unit, "   (props(1)) is given in radians.");
    blank(unit);
  }
  if (prop(m, 2) >= 0.001) {
    line_l(unit, "   The poissons ratio (props(2)) for the hypoplastic material in material ");
    line_l(unit, "   " + std::string(name) + " is larger than 0.001. Note that the increased shear ");
    line_l(unit, "   stiffness as proposed by Korvath is used. It can be deactivated");
    line_l(unit, "   by setting the poissons ratio smaller than 0.001.");
    blank(unit);
  }
  check_p_min(m, "   The minimum allowed mean pressure defined for the hypoplastic ", name, unit);
  viscosity_note(m, "   No additional viscosity for the hypoplastic material in material ",
                 "   Additional viscosity for the hypoplastic material in material ", name, unit);
  const mechanical_options_ty& o = m.mechanical.options;
  line_l(unit, "   Projection on the Matsuoka-Nakai bounding surface for the");
  line_l(unit, "   hypoplastic material in material " + std::string(name) + " is ");
  line_l(unit, "   performed in case of stress states outside the surface. The ");
  line_l(unit, "   bounding surface is calculated using a coefficient for the ");
  line_l(unit, "   critical friction angle of " + real8_to_string(o.mn_factor) + ".");
  blank(unit);
  line_l(unit, "   The mean effective pressure for the hypoplastic material in material ");
  line_l(unit, "   " + std::string(name) + " is corrected in case of small mean effective pressures ");
  line_l(unit, "   below the specified value of " + real8_to_string(m.mechanical.p_min) + ".");
  blank(unit);
  line_l(unit, "   The relative error in stress change within one subincrement ");
  line_l(unit, "   in the hypoplastic material is " + real8_to_string(o.tolerance) + ".");
  line_a(unit, dash_line);
  blank(unit);
}

void check_sanisand(material_ty& m, std::string_view name, std::FILE* unit) {
  blank(unit);
  line_a(unit, "   The sanisand model is used for material ");
  line_a(unit, "   " + std::string(name) + ". The settings used are given below");
  line_a(unit, dash_line);
  check_p_min(m, "   The minimum allowed mean pressure defined for the sanisand ", name, unit);
  viscosity_note(m, "   No additional viscosity for the sanisand material in material ",
                 "   Additional viscosity for the sanisand material in material ", name, unit);
  line_a(unit, dash_line);
  blank(unit);
}

constexpr double half_pi = 1.5707963267948966;
// Below this a friction or dilatancy angle in degrees looks like radians (pi/2 and a margin).
constexpr double radians_like_degrees = 1.6;

// The model's angle of `role` in radians: its first field of that role that is switched on;
// nullopt when it has none, or the value is not a number.
std::optional<double> angle_of(const material_ty& m, const model_entry* model, angle_role role) {
  for (const model_parameter& p : model->parameters) {
    const checked_field& f = p.check;
    if (f.role != role || f.index < 1 || static_cast<std::size_t>(f.index) > m.mechanical.props.size()) continue;
    if (f.switched_by > 0 && !(prop(m, f.switched_by) > 1e-12)) continue;
    const double v = prop(m, f.index);
    if (!std::isfinite(v)) return std::nullopt;
    return f.kind == quantity::degrees ? v * half_pi / 90.0 : v;
  }
  return std::nullopt;
}

// A dilatancy angle above the friction angle dilates more than the friction can justify (more
// plastic work is done than dissipated): a deck that means it is rare, a swap of the two common.
void warn_dilatancy_above_friction(const material_ty& m, const model_entry* model, const std::string& name) {
  const std::optional<double> phi = angle_of(m, model, angle_role::friction);
  const std::optional<double> psi = angle_of(m, model, angle_role::dilatancy);
  if (!phi || !psi || !(*psi > *phi)) return;
  const auto value = [](double v) { return std::string(trim(ff::G(v, 14, 6))); };
  report_warning("The dilatancy angle psi = " + value(*psi) + " rad of material " + name +
                 " is larger than its friction angle phi = " + value(*phi) + " rad (" + std::string(model->name) +
                 " model): check the order of the two parameters.");
}

// Values that no soil has: a negative density of any phase; a negative permeability; a Young's
// modulus (or another elastic constant) that is not positive or a Poisson's ratio outside
// (-1, 0.5), where the elastic stiffness loses its positive definiteness (or divides by zero); a
// friction angle outside (0, pi/2) (or [0, pi/2) where the model takes zero) or a dilatancy angle
// outside (-pi/2, pi/2) in a parameter the model takes in radians, a value above pi/2 that is a
// usual angle in degrees being named as one; a friction angle outside (0, 90) in a parameter the
// model takes in degrees. Such a material would run to the end with meaningless results, or cut
// back until the time increment falls below its minimum, so it stops the run here, before the
// first increment.
void check_physical_range(const material_ty& m, const model_entry* model, const std::string& name) {
  const auto value = [](double v) {
    const std::string g = ff::G(v, 14, 6);
    return std::string(trim_right(std::string_view(g).substr(std::min(g.find_first_not_of(' '), g.size()))));
  };
  for (const double rho : m.density)
    if (!(rho >= 0.0) || !std::isfinite(rho))
      report_error("The density " + value(rho) + " of material " + name +
                   " is out of its physical range: a density must be zero or positive.");
  // A negative permeability turns the flow against the gradient: the pore pressures grow without
  // bound. Zero is an impermeable material. ISOTROPIC holds its one value three times.
  const permeablity_ty& k = m.permeability;
  const std::string_view permeability_kind = trim_right(k.kind);
  const bool isotropic = permeability_kind == "ISOTROPIC";
  if (isotropic || permeability_kind == "ANISOTROPIC") {
    constexpr std::array<std::string_view, 3> symbols{"K_xx", "K_yy", "K_zz"};
    for (std::size_t i = 0; i < std::min<std::size_t>(isotropic ? 1 : 3, k.props.size()); ++i)
      if (!(k.props[i] >= 0.0))
        report_error("The permeability " + std::string(isotropic ? "k" : symbols[i]) + " = " + value(k.props[i]) +
                     " of material " + name + " is out of its physical range: a permeability must be zero or positive.");
  }
  if (model == nullptr) return;
  const std::string_view keyword = model->name;
  const std::vector<double>& props = m.mechanical.props;
  // A model of Young's modulus and Poisson's ratio alone names no parameter: its two constants are
  // the whole material line.
  const auto parameter = [&](int i) {
    if (model->traits.elastic_constants) return std::string();
    return " The " + std::string(keyword) + " model takes it as parameter " + std::to_string(i) + ".";
  };
  // Every parameter the material gives is tested against its range; the checked quantities say
  // in their own words what the range means.
  int position = 0;
  for (const model_parameter& p : model->parameters) {
    ++position;
    if (static_cast<std::size_t>(position) > props.size()) break;
    const checked_field& f = p.check;
    if (f.switched_by > 0 && !(prop(m, f.switched_by) > 1e-12)) continue;
    const double v = prop(m, position);
    const bool inside = in_range(p.range, v, props);
    if (f.kind == quantity::none) {
      if (!inside)
        report_error("The parameter " + std::string(p.symbol) + " = " + value(v) + " of material " + name +
                     " is out of its valid range " + range_text(*model, p.range, &props) + ": the " +
                     std::string(keyword) + " model takes it as parameter " + std::to_string(position) + ".");
      continue;
    }
    const std::string_view symbol = f.name.substr(f.name.rfind(' ') + 1);
    const std::string what(f.name.substr(0, f.name.rfind(' ')));
    const std::string stated = std::string(symbol) + " = " + value(v);
    switch (f.kind) {
      case quantity::positive:
        if (!inside)
          report_error("The " + what + " " + stated + " of material " + name + " is out of its physical range: " +
                       std::string(symbol) + " must be positive." + parameter(f.index));
        break;
      case quantity::poisson:
        if (!inside)
          report_error("The " + what + " " + stated + " of material " + name +
                       " is out of its physical range: nu must lie between -1 and 0.5 (both excluded)." +
                       parameter(f.index));
        break;
      case quantity::radians: {
        // A friction angle lies in (0, pi/2), or [0, pi/2) where the model takes zero; a dilatancy
        // angle in (-pi/2, pi/2).
        if (inside) break;
        const bool friction = f.role == angle_role::friction;
        // A value above pi/2 that is a usual angle in degrees was typed in degrees.
        if (v >= radians_like_degrees && v < 90.0)
          report_error(stated + " rad: the model takes radians. The " + what + " of material " + name +
                       " lies above pi/2; the " + std::string(keyword) + " model takes it as parameter " +
                       std::to_string(f.index) + " in radians (" + value(v) + " degrees are " +
                       value(v * half_pi / 90.0) + " rad).");
        const std::string range = !friction       ? "between -pi/2 and pi/2 (-90 and 90 degrees), both excluded"
                                  : f.zero_allowed ? "from 0 to pi/2 (90 degrees), pi/2 excluded"
                                                   : "between 0 and pi/2 (90 degrees), both excluded";
        report_error("The " + what + " " + stated + " rad (" + value(v * 90.0 / half_pi) + " degrees) of material " +
                     name + " is out of its physical range: the " + std::string(keyword) +
                     " model takes it as parameter " + std::to_string(f.index) + " in radians, " + range + ".");
        break;
      }
      case quantity::degrees:
        if (!inside)
          report_error("The " + what + " " + stated + " of material " + name +
                       " is out of its physical range: the " + std::string(keyword) + " model takes it as parameter " +
                       std::to_string(f.index) + " in degrees, between 0 and 90 (both excluded).");
        // No soil has a friction or dilatancy angle of a degree or so; pi/2 and below is an
        // angle typed in radians.
        if (f.role != angle_role::none && v < radians_like_degrees)
          report_warning("The " + what + " " + stated + " of material " + name + " looks like an angle in radians: the " +
                         std::string(keyword) + " model takes it as parameter " + std::to_string(f.index) +
                         " in degrees (" + value(v) + " rad are " + value(v * 90.0 / half_pi) + " degrees).");
        break;
      case quantity::none:
        break;
    }
  }
  warn_dilatancy_above_friction(m, model, name);
}

}  // namespace

void check_mat_definition(int material, std::FILE* unit) {
  material_ty& m = mdb.materials[static_cast<std::size_t>(material)];
  const std::string name(trim_right(m.name));

  if (m.phases > 1) {
    if (m.dynamic_viscosity.empty()) {
      blank(unit);
      line_a(unit, "-> WARNING:");
      line_a(unit, "   No dynamic viscosity was defined for the material: " + name);
      line_a(unit, "   -> The default values have been applied by radide.");
      line_a(unit, "      See the Keyword Manual for more information.");
      blank(unit);
      if (m.phases == 2) m.dynamic_viscosity = {1e-6};
      if (m.phases == 3) m.dynamic_viscosity = {1e-6, 1.6e-9};
      if (unit) std::fflush(unit);
    }
    if (m.bulk_modulus.empty()) report_error("No bulk modulus was defined for the material: " + name);
  }
  if (m.density.empty()) report_error("No density was defined for the material: " + name);
  // A block built without the reader is resolved here, once.
  if (m.mechanical.model == nullptr) m.mechanical.model = model_entry_of(m.mechanical.keyword);
  const model_entry* model = m.mechanical.model;
  check_physical_range(m, model, name);
  if (model == nullptr) return;
  model->check(m, name, unit);

  const family f = model->family;
  if (f == family::none) return;

  m.phantom_viscosity.on = m.phantom_viscosity.kind.find_first_not_of(' ') != std::string::npos;
  mechanical_options_ty& o = m.mechanical.options;
  o.correct_p_min = true;
  o.project_mn = f == family::hypoplastic;
  o.mn_factor = 1.3;
  o.undrained = false;
  switch (f) {
    case family::clay:
      if (o.eps_ampl_max < 1e-12) o.eps_ampl_max = 0.01;
      check_p_min(m, "   The minimum allowed mean pressure defined for the ", name, unit);
      break;
    case family::hypoplastic:
      // PROJ_ANGLE, the fourth optional parameter of the high-cycle entry.
      if (m.mechanical.controls.size() >= 4) o.mn_factor = m.mechanical.controls[4 - 1];
      o.positive_tangent = true;
      o.tolerance = 1e-4;
      o.numerical_jacobian = false;
      if (o.eps_ampl_max < 1e-12) o.eps_ampl_max = 0.05;
      check_hypoplastic(m, name, unit);
      break;
    case family::sanisand:
      if (o.eps_ampl_max < 1e-12) o.eps_ampl_max = 0.001;
      check_sanisand(m, name, unit);
      break;
    case family::none:
      break;
  }
  if (unit) std::fflush(unit);
}

void check_materials(std::FILE* unit) {
  for (int i = 0; i < static_cast<int>(mdb.materials.size()); ++i) check_mat_definition(i, unit);
}

}  // namespace radide
