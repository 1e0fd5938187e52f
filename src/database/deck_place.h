// Where a deck line came from. Records that refer to other records by name keep the place of
// the line that names them, so that a reference resolved once the whole deck is read can still
// name its line and keyword.
#pragma once
#include <string>

namespace radide {

struct deck_place {
  std::string file;     // deck or include file; empty: no place known
  int line = 0;         // 1-based line in that file
  std::string keyword;  // keyword of the block the line belongs to ("*SOLIDSECTION")
  bool data = false;    // a data line of that block, not its keyword line
  std::string text;     // the line as written in the deck
};

// "Line 30 of deck.inp: *Solid Section, elset=SOIL, material=CLAY" for a keyword line;
// "Line 12 of deck.inp (*BOUNDARY data line): bottom, 2" for a data line; empty without a file.
std::string describe(const deck_place& place);

}  // namespace radide
