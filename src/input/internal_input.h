// Deck preprocessing: the user's deck <base>.inp becomes the internal deck, written to
// <job>_internal.inp and held in memory for the counting pass and the keyword readers.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "input/deck_cursor.h"

namespace radide {

// Longest deck line in characters (comments not counted).
inline constexpr std::size_t deck_line_limit = 256;

// Normalises one deck line: upper case, the text from the first "**" on dropped, blanks deleted
// (except from the first to the last "$" of the line), a final comma dropped. Returns an empty
// text when nothing remains. *comma_dropped tells whether a final comma was dropped.
std::string normalise_deck_line(std::string_view raw, bool* comma_dropped = nullptr);

// Where the internal deck of the job <job> goes: <job>_internal.inp beside <job>.log, named after
// the job, so that running a deck of another directory leaves that directory as it was and two
// jobs of one deck never share the file.
std::string internal_deck_path(const std::string& job);

// Builds the internal deck from <base>.inp: first the line "*AMPLITUDE,NAME=DEFAULT,TYPE=RAMP",
// then every non-empty normalised line in deck order, an *INCLUDE,INPUT=<name> line replaced by
// the lines of <name>.inp (one level deep; the name keeps its case). Writes the file `internal`
// (<base>_internal.inp when empty), each line padded with blanks to 256 characters except a line
// whose final comma was dropped. Stops the run on a missing include file or a line longer than
// 256 characters; the internal file then holds the lines before the faulty one.
deck_text create_internal_input(const std::string& base, const std::string& internal = {});

}  // namespace radide
