#include "materials/material_library.h"

#include <algorithm>
#include <string>
#include <vector>

#include "database/element_library.h"
#include "database/material.h"
#include "materials/model_entry.h"
#include "report/report.h"

namespace radide {

namespace {

material_base_ty entry_of(const model_entry& m) {
  const catalogue_row& r = m.catalogue;
  std::vector<int> positions;
  for (int p : r.positions) positions.push_back(p - 1);
  material_base_ty e = make_catalogue_entry(m.name, r.statev_names, std::move(positions), r.nstatev, r.nprops,
                                            r.control_names, std::vector<double>(r.defaults));
  // Names without a position follow the placed ones (EMPTY of the elastic models without state,
  // TNET11..33 of HYPOPLASTICITY-UNSAT); statev_index never reads a position for them.
  const std::string unplaced = r.unplaced;
  std::size_t b = 0;
  while (b < unplaced.size()) {
    std::size_t c = unplaced.find(',', b);
    if (c == std::string::npos) c = unplaced.size();
    e.statev_names.push_back(unplaced.substr(b, c - b));
    b = c + 1;
  }
  e.ncontrols = r.ncontrols;
  return e;
}

}  // namespace

void build_material_library() {
  if (!lib.materials.empty() || !lib.viscosity.empty())
    report_error("The material library has already been built.");
  // The catalogue lists the models in the order of their positions, 1, 2, ... without a gap.
  std::vector<const model_entry*> rows;
  for (const model_entry* m : model_entries())
    if (m->catalogue.position > 0) rows.push_back(m);
  std::sort(rows.begin(), rows.end(), [](const model_entry* a, const model_entry* b) {
    return a->catalogue.position < b->catalogue.position;
  });
  lib.materials.reserve(rows.size());
  lib.material_names.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i]->catalogue.position != static_cast<int>(i) + 1)
      report_error("The material catalogue has no model at position " + std::to_string(i + 1) + ".");
    lib.materials.push_back(entry_of(*rows[i]));
    lib.material_names.push_back(lib.materials.back().name);
  }
  // Artificial-viscosity kinds: no state variables; nprops is the number of coefficients.
  lib.viscosity.push_back(make_catalogue_entry("LINEAR", "", {}, 0, 6));
  lib.viscosity.push_back(make_catalogue_entry("BAGNOLD", "", {}, 0, 6));
  lib.viscosity.push_back(make_catalogue_entry("BULK_EXPLICIT", "", {}, 0, 2));
  for (const material_base_ty& v : lib.viscosity) lib.viscosity_names.push_back(v.name.substr(0, 10));
}

}  // namespace radide
