// The constitutive models a deck may name: one line per model in RADIDE_MODEL_ENTRIES, sorted by
// the model's keyword (the tests check the order and that every catalogue and manual name
// resolves). A model's entry is defined in its own folder, beside its code.
#include <algorithm>
#include <array>

#include "database/contact_records.h"
#include "materials/model_entry.h"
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

#define RADIDE_DECLARE_ENTRY(entry) extern const model_entry entry;
RADIDE_MODEL_ENTRIES(RADIDE_DECLARE_ENTRY)
#undef RADIDE_DECLARE_ENTRY

namespace {

#define RADIDE_ENTRY_ADDRESS(entry) &entry,
const auto entries = std::to_array<const model_entry*>({RADIDE_MODEL_ENTRIES(RADIDE_ENTRY_ADDRESS)});
#undef RADIDE_ENTRY_ADDRESS

}  // namespace

std::span<const model_entry* const> model_entries() { return entries; }

const model_entry* model_entry_of(std::string_view name) {
  name = trim_right(name);
  const auto it = std::lower_bound(entries.begin(), entries.end(), name,
                                   [](const model_entry* e, std::string_view n) { return e->name < n; });
  if (it == entries.end() || (*it)->name != name) return nullptr;
  return *it;
}

void assign_model(mechanical_ty& mech, std::string_view keyword) {
  mech.keyword = keyword;
  mech.model = model_entry_of(keyword);
  mech.traits = mech.model != nullptr ? mech.model->traits : model_traits{};
}

const model_entry* interface_soil_entry(contact_law_kind law) {
  for (const model_entry* e : entries)
    if (std::find(e->interface_soil.laws.begin(), e->interface_soil.laws.end(), law) != e->interface_soil.laws.end())
      return e;
  return nullptr;
}

void check_nothing(material_ty&, const std::string&, std::FILE*) {}

}  // namespace radide
