// *SOLIDSECTION lines: an element set and the name of its material.
#include "database/model_database.h"
#include "input/readers.h"
#include "report/report.h"

namespace radide {

void read_solid_section(deck_cursor& deck, keyword_line& kw, input_state& st) {
  const auto elset = kw.take("ELSET");
  const auto material = kw.take("MATERIAL");
  kw.require_all_taken();
  if (!elset || !material)
    deck_error(deck.where(), "Unknown option in solid section definition nr. " + std::to_string(st.n_sections));
  // Inside a part the set of that name defined last so far, elsewhere the first of that name.
  int index = -1;
  for (int i = 0; i < st.n_elsets; ++i) {
    if (mdb.elsets[static_cast<std::size_t>(i)].name != *elset) continue;
    index = i;
    if (st.inside_part == 0) break;
  }
  if (index < 0) deck_error(deck.where(), "The following elset is not defined " + *elset);
  section_ty& section = mdb.sections[static_cast<std::size_t>(st.n_sections - 1)];
  section.elset = index;
  section.material_name = *material;
  section.material = -1;
  section.place = deck.place();
}

}  // namespace radide
