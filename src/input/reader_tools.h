// Small pieces shared by the step, load, material, amplitude and initial-condition readers:
// fields of a data line, name lookups and numbers read from option values.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "database/model_database.h"
#include "input/deck_cursor.h"

namespace radide {

// True when the line holds a "*" anywhere: the readers of step blocks and of most model-level
// blocks end their data lines at such a line.
inline bool has_star(std::string_view line) { return line.find('*') != std::string_view::npos; }

// The comma-separated fields of a line, blanks around them dropped; empty fields are kept
// ("A,,B" gives three fields, the middle one empty).
std::vector<std::string> line_fields(std::string_view line);

// Field `k` (0-based) of the current line read as a real or an integer; stops with the read
// error of the line when it is missing or does not read.
double real_field(const deck_cursor& deck, const std::vector<std::string>& fields, std::size_t k);
int integer_field(const deck_cursor& deck, const std::vector<std::string>& fields, std::size_t k);

// A number given as the value of a keyword option (INC=500, L=4): stops with a read error that
// names the option and the line when the value does not read.
int option_integer(const keyword_line& kw, std::string_view option, std::string_view value);
double option_real(const keyword_line& kw, std::string_view option, std::string_view value);

// Positions (0-based) of a name among the sets, the amplitudes, the contact surfaces and the
// materials: the first entry of that name (exact comparison), -1 when none or when the name is
// empty (the lists are sized before the deck is read, and entries not read yet have no name).
int set_index(const std::vector<set_ty>& sets, std::string_view name);
int amplitude_index(std::string_view name);
int surface_index(std::string_view name);
int material_index(std::string_view name);

// One warning for the deck line at `place` whose node or element set (`kind` "node" or
// "element") has no members, naming the set, the line's keyword and the line: what the line asks
// for (`effect`, "the request writes nothing") acts on nothing. Nothing for a set with members.
void warn_empty_set(const set_ty& set, std::string_view kind, const deck_place& place, std::string_view effect);

}  // namespace radide
