// *ELEMENT blocks: label, node labels and element type of every element.
#include <vector>

#include "database/element_records.h"
#include "database/model_database.h"
#include "input/readers.h"
#include "report/report.h"

namespace radide {

void read_elements(deck_cursor& deck, keyword_line& kw, input_state& st) {
  const std::string type_name = kw.take("TYPE").value_or("");
  kw.take("ELSET");              // not used: element sets are defined by *ELSET
  kw.take_flag("BI-QUADRATIC");  // the 27-node conversion is decided by the counting pass
  kw.take_flag("P-REFINEMENT");
  kw.require_all_taken();
  const int itype = lib.element_type_index(type_name);
  if (itype < 0)
    deck_error(deck.where(), "Element type " + type_name + " was not defined, " +
                                 "make sure the chosen element type is part of the internal element library " +
                                 "or the user element statement is placed before the element definition statement.");
  const int nnodes = element_type_of(itype).nnodes;
  std::vector<int> values(static_cast<std::size_t>(nnodes + 1));

  while (deck.next()) {
    const std::string_view text = deck.current().text;
    if (!first_item_is_number(text)) break;
    const int position = st.n_elements;
    if (position < static_cast<int>(element.no.size())) element_initialize(element, position);
    else element_append(element);
    element_base_ty& el = element.no[static_cast<std::size_t>(position)];
    el.itype = itype;
    if (st.element_lines.size() <= static_cast<std::size_t>(position))
      st.element_lines.resize(static_cast<std::size_t>(position) + 1);
    st.element_lines[static_cast<std::size_t>(position)] = deck.position() - 1;

    // One line of nnodes + 1 fields, or exactly two lines that hold them together.
    const int m = count_fields(text);
    if (m == nnodes + 1) {
      read_integers(deck, values);
    } else {
      int label = 0;
      read_integers(deck, std::span<int>(&label, 1));
      if (m > nnodes + 1 || !deck.next())
        deck_error(deck.where(), "Wrong number of nodes for element no. " + std::to_string(label));
      const int m2 = count_fields(deck.current().text);
      if (m + m2 != nnodes + 1)
        deck_error(deck.where(), "Wrong number of nodes for element no. " + std::to_string(label));
      deck.back();
      deck.back();
      deck.next();
      read_integers(deck, std::span<int>(values.data(), static_cast<std::size_t>(m)));
      deck.next();
      read_integers(deck, std::span<int>(values.data() + m, static_cast<std::size_t>(nnodes + 1 - m)));
    }
    el.label = values[0];
    el.nodes.assign(values.begin() + 1, values.end());  // node labels until the end of input
    // Without parts labels are final: each may be used once.
    if (mdb.n_parts == 0 && !element.label_map.insert(el.label, position))
      deck_error(deck.where(), "Element label no. " + std::to_string(el.label) + " has already been assigned");
    ++st.n_elements;
  }
  deck.back();
}

}  // namespace radide
