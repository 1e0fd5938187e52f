// The constitutive models a deck may name: one line per model, sorted by name (the tests check
// the order and that every catalogue and manual name resolves). A model's entry is defined in
// its own folder, beside its code.
#include <algorithm>
#include <array>

#include "database/contact_records.h"
#include "materials/model_entry.h"
#include "materials/models/avhp/avhp_entries.h"
#include "materials/models/avisa/avisa_entries.h"
#include "materials/models/barodesy/barodesy_entries.h"
#include "materials/models/cam_clay/cam_clay_entries.h"
#include "materials/models/elastic/elastic_entries.h"
#include "materials/models/hca/hca_entries.h"
#include "materials/models/hypoplasticity/hypoplasticity_entries.h"
#include "materials/models/hypoplasticity_clay/hypoplasticity_clay_entries.h"
#include "materials/models/hypoplasticity_unsat/hypoplasticity_unsat_entries.h"
#include "materials/models/isa_sand/isa_sand_entries.h"
#include "materials/models/linear_elasticity_entries.h"
#include "materials/models/matsuoka_nakai/matsuoka_nakai_entries.h"
#include "materials/models/perfect_plasticity/perfect_plasticity_entries.h"
#include "materials/models/sanisand/sanisand_entries.h"
#include "materials/models/user/user_entries.h"
#include "tools/strings.h"

namespace radide {

namespace {

const auto entries = std::to_array<const model_entry*>({
    &avhp_entry,
    &avisa_entry,
    &avisa_2022_entry,
    &barodesy_entry,
    &barodesy_clay_entry,
    &barotropic_elasticity_entry,
    &drucker_prager_entry,
    &hca_entry,
    &hca_sanisand_2_entry,
    &hca_clay_avhp_entry,
    &hca_clay_avisa_entry,
    &hca_clay_mcc_entry,
    &hca_hypoplasticity_entry,
    &hca_linear_elasticity_entry,
    &hca_sanisand_entry,
    &hypo_isa_entry,
    &hypoplasticity_entry,
    &hypoplasticity_clay_entry,
    &hypoplasticity_swelling_entry,
    &hypoplasticity_unsat_entry,
    &isa_sand_entry,
    &lade_duncan_entry,
    &linear_elasticity_entry,
    &matsuoka_nakai_entry,
    &matsuoka_nakai_2_entry,
    &mcc_entry,
    &modified_camclay_entry,
    &mohr_coulomb_entry,
    &neo_hooke_entry,
    &sanisand_entry,
    &sanisand_2_entry,
    &sanisand_f_entry,
    &sanisand_f_zyl_entry,
    &sanisand_msf_entry,
    &unsaturated_elasticity_entry,
    &user_entry,
    &user_unsat_entry,
});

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
