// *NODE blocks: node labels and coordinates.
#include <array>

#include "database/model_database.h"
#include "input/readers.h"
#include "report/report.h"

namespace radide {

// Fills mdb.nodes from the data lines of one block, one record per line, at the running index
// st.n_nodes that carries on from block to block. Labels are stored as read; relabel_parts may
// shift them, and map_labels_to_positions later maps them to positions.
void read_nodes(deck_cursor& deck, keyword_line& kw, input_state& st) {
  kw.require_all_taken();
  // In a model of parts, nodes stand inside the *PART blocks (or inside the *INSTANCE blocks when
  // the meshes are given there); they fill the node records in deck order.
  if (mdb.n_parts >= 1) {
    // allocate_model gives every instance the same objects_in_part, so the first one answers for
    // all.
    const bool in_part = mdb.instances.empty() || mdb.instances[0].objects_in_part != 0;
    if ((in_part && st.inside_part == 0) || (!in_part && st.inside_instance == 0))
      deck_error(deck.where(),
                 "Currently a *NODE definition outside the *PART or *INSTANCE level is not allowed. Check "
                 " that no nodes are defined outside these levels (e.g. in the *ASSEMBLY)");
  }
  const int ndim = mdb.ndim;
  while (deck.next()) {
    const std::string_view text = deck.current().text;
    if (!first_item_is_number(text)) break;
    const int n = count_fields(text);
    if (ndim == 2 && n != 3 && st.warned_node_fields == 0) {
      report_warning(std::to_string(n) + " arguments have been given in the *NODE definition. " +
                     "For a 2D simulation 3 arguments are expected: " +
                     "nodelabel (1), x1-coordinate (2) and x2-coordinate (3). The last entry is ignored.");
      st.warned_node_fields = 1;
    }
    if (ndim == 3 && n != 4)
      deck_error(deck.where(), std::to_string(n) + " arguments have been given in the *NODE definition. " +
                                   "For a 3D simulation 4 arguments are expected: " +
                                   "nodelabel (1), x1-coordinate (2), x2-coordinate (3) and x3-coordinate (4)");
    // Checked before the write below, since allocate_model sized the records from the counting
    // pass.
    if (st.n_nodes >= mdb.n_nodes_input)
      deck_error(deck.where(), "More nodes are read than the deck was counted to hold");
    int label = 0;
    read_integers(deck, std::span<int>(&label, 1));
    std::array<double, 4> v{};
    // The line is read again from its start, label included: in 2D three values fill v[0] to v[2],
    // so the coordinates begin at v[1].
    read_reals(deck, std::span<double>(v.data(), static_cast<std::size_t>(ndim + 1)));
    node_ty& node = mdb.nodes[static_cast<std::size_t>(st.n_nodes)];
    node.label = label;
    node.coords = {v[1], v[2], ndim == 3 ? v[3] : 0.0};
    ++st.n_nodes;
  }
  // The line that ended the loop is handed back, so that the next deck.next() in
  // read_model_keywords dispatches it.
  deck.back();
}

}  // namespace radide
