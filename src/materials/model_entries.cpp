// The constitutive models a deck may name: one line per model in RADIDE_MODEL_ENTRIES, sorted by
// the model's keyword (the tests check the order and that every catalogue and manual name
// resolves). A model's entry is defined in its own folder, beside its code.
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "database/contact_records.h"
#include "materials/model_entry.h"
#include "tools/fformat.h"
#include "tools/strings.h"

#define RADIDE_MODEL_ENTRIES(model)    \
  model(avhp_entry)                    \
  model(avisa_entry)                   \
  model(avisa_2022_entry)              \
  model(barodesy_entry)                \
  model(barodesy_clay_entry)           \
  model(barotropic_elasticity_entry)   \
  model(drucker_prager_entry)          \
  model(hca_entry)                     \
  model(hca_sanisand_2_entry)          \
  model(hca_clay_avhp_entry)           \
  model(hca_clay_avisa_entry)          \
  model(hca_clay_mcc_entry)            \
  model(hca_hypoplasticity_entry)      \
  model(hca_linear_elasticity_entry)   \
  model(hca_sanisand_entry)            \
  model(hypo_isa_entry)                \
  model(hypoplasticity_entry)          \
  model(hypoplasticity_clay_entry)     \
  model(hypoplasticity_swelling_entry) \
  model(hypoplasticity_unsat_entry)    \
  model(isa_sand_entry)                \
  model(lade_duncan_entry)             \
  model(linear_elasticity_entry)       \
  model(matsuoka_nakai_entry)          \
  model(matsuoka_nakai_2_entry)        \
  model(mcc_entry)                     \
  model(modified_camclay_entry)        \
  model(mohr_coulomb_entry)            \
  model(neo_hooke_entry)               \
  model(sanisand_entry)                \
  model(sanisand_2_entry)              \
  model(sanisand_f_entry)              \
  model(sanisand_f_zyl_entry)          \
  model(sanisand_msf_entry)            \
  model(unsaturated_elasticity_entry)  \
  model(user_entry)                    \
  model(user_unsat_entry)

namespace radide {

// The same list is expanded twice. Here it becomes extern declarations directly in namespace
// radide, so each listed entry must be defined there with external linkage, or the link fails.
#define RADIDE_DECLARE_ENTRY(entry) extern const model_entry entry;
RADIDE_MODEL_ENTRIES(RADIDE_DECLARE_ENTRY)
#undef RADIDE_DECLARE_ENTRY

namespace {

#define RADIDE_ENTRY_ADDRESS(entry) &entry,
// The second expansion stores addresses, and to_array takes the length from the list, so there is
// no count to maintain. The order of the list becomes the order of the table, on which the binary
// search in model_entry_of depends: an entry out of order could be missed.
const auto entries = std::to_array<const model_entry*>({RADIDE_MODEL_ENTRIES(RADIDE_ENTRY_ADDRESS)});
#undef RADIDE_ENTRY_ADDRESS

}  // namespace

std::span<const model_entry* const> model_entries() { return entries; }

const model_entry* model_entry_of(std::string_view name) {
  name = trim_right(name);
  const auto it = std::lower_bound(entries.begin(), entries.end(), name,
                                   [](const model_entry* e, std::string_view n) { return e->name < n; });
  // lower_bound stops at the first entry not less than the name, which for an unknown name is its
  // successor in the list or the end. The equality test turns both into null.
  if (it == entries.end() || (*it)->name != name) return nullptr;
  return *it;
}

void assign_model(mechanical_ty& mech, std::string_view keyword) {
  mech.keyword = keyword;
  mech.model = model_entry_of(keyword);
  // The traits are reset as well when no entry is found, so a record assigned a second time does
  // not keep those of its former model.
  mech.traits = mech.model != nullptr ? mech.model->traits : model_traits{};
}

// Scans in list order, so if two entries claimed the same law, the one sorted first would win.
const model_entry* interface_soil_entry(contact_law_kind law) {
  for (const model_entry* e : entries)
    if (std::find(e->interface_soil.laws.begin(), e->interface_soil.laws.end(), law) != e->interface_soil.laws.end())
      return e;
  return nullptr;
}

void check_nothing(material_ty&, const std::string&, std::FILE*) {}

namespace {

// The value of parameter i (counted from 1), when `props` holds it.
const double* parameter_value(const std::vector<double>& props, int i) {
  // The lower test must stay: number 0, the default of an end that names no parameter, would pass
  // the size test and index before the first value. The pointer refers into props and lasts as
  // long as its storage.
  return i >= 1 && static_cast<std::size_t>(i) <= props.size() ? &props[static_cast<std::size_t>(i - 1)] : nullptr;
}

// A bound as the manual prints it: pi/2 by name, a parameter by its symbol (and its value).
std::string end_text(const model_entry& e, const range_end& end, const std::vector<double>* props) {
  if (end.what == range_end::kind::parameter) {
    const int i = end.parameter;
    std::string text = i >= 1 && static_cast<std::size_t>(i) <= e.parameters.size()
                           ? std::string(e.parameters.begin()[i - 1].symbol)
                           : "parameter " + std::to_string(i);
    if (props != nullptr)
      if (const double* v = parameter_value(*props, i)) text += " = " + ff::shortest(*v);
    return text;
  }
  // Exact comparison works because the angle ranges are built from this same constant; another
  // number close to it prints as digits.
  if (std::abs(end.value) == half_pi_rad) return end.value < 0.0 ? "-π/2" : "π/2";
  return ff::shortest(end.value);
}

// The number a bound stands for; nullopt where `props` does not hold its parameter.
std::optional<double> end_value(const range_end& end, const std::vector<double>& props) {
  if (end.what == range_end::kind::number) return end.value;
  if (const double* v = parameter_value(props, end.parameter)) return *v;
  return std::nullopt;
}

}  // namespace

std::string range_text(const model_entry& e, const value_range& r, const std::vector<double>* props) {
  if (r.unused) return "-";
  if (r.nchoices > 0) {
    std::string text;
    // The separator depends on the position: choices 0, 1 and 2 give "0, 1 or 2", and two choices
    // give "0 or 1".
    for (int i = 0; i < r.nchoices; ++i)
      text += (i == 0 ? "" : i + 1 == r.nchoices ? " or " : ", ") + ff::shortest(r.choices[static_cast<std::size_t>(i)]);
    return text;
  }
  const bool low = r.low.what != range_end::kind::none;
  const bool high = r.high.what != range_end::kind::none;
  if (!low && !high) return "any";
  if (!high) return (r.low.included ? ">= " : "> ") + end_text(e, r.low, props);
  if (!low) return (r.high.included ? "<= " : "< ") + end_text(e, r.high, props);
  // An included end carries no sign in a two-sided range, so [0, 1) prints "0 to < 1" and (0, 1)
  // prints "> 0 to < 1".
  return (r.low.included ? "" : "> ") + end_text(e, r.low, props) + " to " + (r.high.included ? "" : "< ") +
         end_text(e, r.high, props);
}

bool in_range(const value_range& r, double v, const std::vector<double>& props) {
  if (r.unused) return true;
  // Stands after the unused test and before the others, so NaN and infinity are refused even by a
  // range open at both ends, but pass for an unused parameter.
  if (!std::isfinite(v)) return false;
  // The search stops at nchoices because the remaining slots hold 0.0 and would otherwise admit
  // zero. Values must match exactly.
  if (r.nchoices > 0)
    return std::find(r.choices.begin(), r.choices.begin() + r.nchoices, v) != r.choices.begin() + r.nchoices;
  // The comparisons are negated so that a bound taken from a parameter that is itself NaN makes
  // the value fail instead of slipping through.
  if (r.low.what != range_end::kind::none)
    if (const std::optional<double> lo = end_value(r.low, props))
      if (r.low.included ? !(v >= *lo) : !(v > *lo)) return false;
  if (r.high.what != range_end::kind::none)
    if (const std::optional<double> hi = end_value(r.high, props))
      if (r.high.included ? !(v <= *hi) : !(v < *hi)) return false;
  return true;
}

}  // namespace radide
