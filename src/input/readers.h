// The model-level keyword readers and the state of the reading pass that the dispatch hands
// to them.
//
// Reader protocol: the dispatch has just read the keyword line (deck.current()), parsed it into
// `kw` and raised the reader's occurrence counter in `st`, so the counter is the 1-based number
// of this block among the blocks of its keyword (the element counter counts element records).
// A reader takes its options from `kw` (each exactly once; kw.require_all_taken() stops on any
// left over), reads its data lines with deck.next(), fills the entry of its number in the list
// that the dispatch sized from the counting pass, and returns with the deck positioned on the
// first line that is not its own (deck.back() after reading it). A reader without data lines
// leaves the deck untouched. Errors stop the run through report_error / deck_error.
//
// Labels while the deck is read: element node lists, node-set members and the node lists of
// node-based surfaces hold node LABELS (part-local until *ENDASSEMBLY); when the keyword loop
// ends, read_input_file maps them to node positions in one pass. Element-set members are
// element positions (0-based) from the moment the set is read. Readers of other keyword
// blocks that look at nodes during input work with labels.
#pragma once
#include <string_view>
#include <unordered_map>
#include <vector>

#include "input/deck_cursor.h"
#include "input/scanning_for_numbers.h"

namespace radide {

struct input_state {
  deck_counts counts;  // the counting pass
  int threads = 1;     // the run's thread count, for the parallel loops over members and elements
  // The deck being read, for the places of faults found at the end of input; set by
  // read_model_keywords and valid while that deck lives (up to complete_input).
  const deck_cursor* deck = nullptr;

  // Occurrence counters, raised by the dispatch just before the reader is called.
  int n_amplitudes = 0;
  int n_boundary_conditions = 0;
  int n_contact_options = 0;
  int n_contact_pairs = 0;
  int n_elements = 0;  // element records read so far (read_elements keeps it so)
  // 0-based internal-deck line of each element record's (first) line, by record position.
  std::vector<std::size_t> element_lines;
  int n_elsets = 0;
  int n_fluid_interactions = 0;
  int n_instances = 0;
  int n_interactions = 0;
  int n_materials = 0;
  int n_node_blocks = 0;
  int n_nodes = 0;  // node records read so far
  int n_nsets = 0;
  int n_parts = 0;
  int n_sections = 0;
  int n_statev_conditions = 0;
  int n_steps = 0;
  int n_surfaces = 0;
  int n_user_elements = 0;

  // Flags of the dispatch.
  int inside_part = 0;      // between *PART and *ENDPART
  int inside_instance = 0;  // between *INSTANCE and *ENDINSTANCE
  int relabel_done = 0;     // *ENDASSEMBLY has placed and relabelled the parts
  int element_missing_material = 0;
  int warned_node_fields = 0;  // the 2D field-count warning of *NODE was written

  // Label offsets that *ENDASSEMBLY gave each part (0-based part index); sets read afterwards
  // with INSTANCE= name the labels of their part and get the same offsets.
  std::vector<int> node_offsets;
  std::vector<int> element_offsets;

  // Element label -> position within the element records [begin, end), kept by the element-set
  // reader between sets of one part.
  struct label_cache {
    int begin = -1;
    int end = -1;
    std::unordered_map<int, int> positions;
  } element_labels_of_part;
};

// The signature every model-level reader has.
using keyword_reader = void (*)(deck_cursor& deck, keyword_line& kw, input_state& st);

// ---- Mesh definition -----------------------------------------------------------------------
// *PART: the part's name (NAME=).
void read_part_name(deck_cursor& deck, keyword_line& kw, input_state& st);
// *INSTANCE: name, part and the shift and rotation lines that follow.
void read_instance_name(deck_cursor& deck, keyword_line& kw, input_state& st);
// At *ENDPART (nodes inside the parts) or *ENDINSTANCE (nodes inside the instances): records in
// the part record which nodes, elements, sets, surfaces and sections the part defines.
// `position` is the part counter or the instance counter.
void read_part_objects(int position, const input_state& st, std::string_view where);
// *NODE block.
void read_nodes(deck_cursor& deck, keyword_line& kw, input_state& st);
// At *ENDASSEMBLY in a model with parts: places the parts by their instances, makes node and
// element labels unique over the model, shifts set members and qualifies set names.
void relabel_parts(input_state& st);
// *ELEMENT block.
void read_elements(deck_cursor& deck, keyword_line& kw, input_state& st);
// *NSET and *ELSET blocks.
void read_nset(deck_cursor& deck, keyword_line& kw, input_state& st);
void read_elset(deck_cursor& deck, keyword_line& kw, input_state& st);
// *SOLIDSECTION line.
void read_solid_section(deck_cursor& deck, keyword_line& kw, input_state& st);
// *SURFACE block.
void read_surface(deck_cursor& deck, keyword_line& kw, input_state& st);
// At the end of input (element sets and node lists hold positions): every face of an
// element-based surface, one per member of each of its element sets with that line's face, in
// line and member order, into the surface's face lists. Surfaces that already hold faces are
// left alone.
void expand_element_surfaces();

// ---- Readers of later issues -----------------------------------------------------------------
// Declared here with the reader signature; until a reader is built, its definition in
// pending_readers.cpp stops the run naming the keyword as not yet supported. A new reader
// replaces its line there with its own source file.
void read_amplitude(deck_cursor& deck, keyword_line& kw, input_state& st);
void read_material(deck_cursor& deck, keyword_line& kw, input_state& st);
void read_interaction(deck_cursor& deck, keyword_line& kw, input_state& st);
void read_fluid_interaction(deck_cursor& deck, keyword_line& kw, input_state& st);
void read_contact_pairing(deck_cursor& deck, keyword_line& kw, input_state& st);
void read_contact_options(deck_cursor& deck, keyword_line& kw, input_state& st);
// Stops when a pairing with REFINE has a surface whose faces cannot carry ghost nodes; needs the
// surfaces' faces expanded.
void check_refined_pairings();
// Once every material is read: each interaction whose soil model takes its remaining settings
// from a material gets the first material with that model.
void resolve_interface_soil_materials();
void read_initial_condition(deck_cursor& deck, keyword_line& kw, input_state& st);
// *BOUNDARY at model level: the first boundary conditions of step 1.
void read_boundary_condition(deck_cursor& deck, keyword_line& kw, input_state& st);
// *STEP: the whole step block up to and including *ENDSTEP.
void read_step(deck_cursor& deck, keyword_line& kw, input_state& st);
// *USERELEMENT and *UELPROPERTY.
void read_uel(deck_cursor& deck, keyword_line& kw, input_state& st);
void read_uel_property(deck_cursor& deck, keyword_line& kw, input_state& st);

// The stop of a keyword whose reader is not built yet.
[[noreturn]] void keyword_not_yet_supported(const deck_cursor& deck, const keyword_line& kw);

}  // namespace radide
