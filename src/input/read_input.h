// Reading the deck into the model: preprocessing, counting pass, allocation of the model lists,
// the model-level keyword dispatch and the work at the end of input.
#pragma once
#include <span>
#include <string>
#include <string_view>

#include "input/readers.h"

namespace radide {

// Reads <base>.inp into mdb, cdb, element, contact and amplitudes: writes the internal deck
// <base>_internal.inp, counts, allocates, dispatches every keyword line to its reader, maps
// node labels to positions, gives every element the material of its solid section and, with
// the switch check-material, stops on an element without material. Progress goes to the log.
// The internal deck goes to internal_deck_path(job); without a job, beside the deck.
// `threads` is the run's thread count.
void read_input_file(const std::string& base, const std::string& job = {}, int threads = 1);

// The same from an internal deck already built (deck preprocessing done): read_model_keywords,
// then complete_input. The model objects are reset first.
void read_internal_deck(deck_cursor& deck, int threads = 1);
// Counting pass, allocation of the model lists, summary in the log and the keyword loop up to
// the end of the deck or *ENDINPUT. st starts afresh; its thread count stays.
void read_model_keywords(deck_cursor& deck, input_state& st);
// The current line of `deck` is a data line that no reader took: stops the run naming its file,
// its line and the block it follows; after a list of names it is ignored with a warning.
void report_unread_line(const deck_cursor& deck);

// End of input: node labels become positions (unknown labels stop), element-based surfaces are
// expanded into element faces, every solid section gets its
// material by name and gives it to the elements of its set, and with check-material an element
// without material stops the run.
void complete_input(input_state& st);

// One model-level keyword: its name, the token forms it is accepted in ("*NODE" and/or
// "*NODE,") and what the dispatch does with it. Later readers plug in here.
struct model_keyword {
  const char* keyword;
  bool bare;   // accepted without options (no comma)
  bool comma;  // accepted with a comma
  keyword_reader action;
};

// The model-level keyword table.
std::span<const model_keyword> model_keywords();

// The keywords a *STEP block accepts: the procedures first, then the keywords of the block, in
// their upper-case form without blanks (the form the step reader compares).
std::span<const std::string_view> step_keyword_names();
// The sub-keywords of a *MATERIAL block in the same form ("*MECHANICAL=" with its "=").
std::span<const std::string_view> material_keyword_names();

}  // namespace radide
