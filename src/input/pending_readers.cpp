// Keyword readers that later versions build: each stops the run naming its keyword. A reader
// that is built moves to its own source file and its line here goes.
#include "input/readers.h"
#include "report/report.h"

namespace radide {

void keyword_not_yet_supported(const deck_cursor& deck, const keyword_line& kw) {
  deck_error(deck.where(), "The keyword " + kw.keyword + " is not yet supported by this version of radide");
}

void read_interaction(deck_cursor& d, keyword_line& kw, input_state&) { keyword_not_yet_supported(d, kw); }
void read_fluid_interaction(deck_cursor& d, keyword_line& kw, input_state&) { keyword_not_yet_supported(d, kw); }
void read_contact_pairing(deck_cursor& d, keyword_line& kw, input_state&) { keyword_not_yet_supported(d, kw); }
void read_contact_options(deck_cursor& d, keyword_line& kw, input_state&) { keyword_not_yet_supported(d, kw); }

}  // namespace radide
