// radide-manual: keeps the reference manual in docs/ in step with the program's own tables.
//
//   radide-manual update <docs>          rewrites every generated block of the manual from the
//                                        tables (a model's parameter table from its entry) and
//                                        appends a skeleton entry for every name that has none yet
//                                        (to be described by hand)
//   radide-manual check <docs>           exit status 1, with one line per fault, when a generated
//                                        block is out of date, a name has no described entry, or a
//                                        model's parameter table does not list its parameters in order
//   radide-manual decks <docs> <dir>     writes <dir>/<MODEL>.inp, a one-element deck per model
//                                        built from the typical values of its parameter table
//
// A generated block runs from the line "<!-- generated:ID -->" to "<!-- end generated:ID -->";
// everything else of the manual is written by hand.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "database/element_library.h"
#include "database/material.h"
#include "fem/faces.h"
#include "input/read_input.h"
#include "materials/hydraulic_catalogues.h"
#include "materials/material_library.h"
#include "materials/model_entry.h"
#include "output/vtk.h"
#include "tools/fformat.h"

namespace fs = std::filesystem;
using namespace radide;

namespace {

// Shared by append_skeletons, which writes it, and check_entries, which searches for it. If the
// wording changes, marks already standing in a manual are no longer found.
constexpr std::string_view undescribed = "**Not yet described.**";

// Binary mode keeps the line endings as they stand, so the text around a block goes back to disk
// unchanged. A file that cannot be opened reads as empty text, which the callers treat like a
// manual without headings or blocks.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces the whole file, so a caller has to pass the complete text and not just the part it
// changed.
void write_file(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

// A final newline adds no empty line at the end, and a last line without one is still returned.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string l;
  while (std::getline(in, l)) lines.push_back(l);
  return lines;
}

// The casts are needed because isspace is undefined for negative values, which the bytes of UTF-8
// text can be where char is signed. Text of blanks alone ends with b equal to e and gives an empty
// string.
std::string trimmed(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

// A keyword as the reader compares it: upper case, without blanks and backticks.
std::string normalised(std::string_view s) {
  // Names from the tables and headings from the manual both pass through here before they are
  // compared, so "`*End Step`" and "*END STEP" both become "*ENDSTEP".
  std::string out;
  for (char c : s)
    if (c != ' ' && c != '`' && c != '\t') out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Splits one Markdown table row into trimmed cells: "| 1 | E | |" gives "1", "E" and an empty
// cell. An empty result means that the line is no table row, and parameters_of relies on that to
// find the end of a table.
std::vector<std::string> cells_of(const std::string& row) {
  std::vector<std::string> cells;
  std::string t = trimmed(row);
  if (t.empty() || t.front() != '|') return cells;
  t = t.substr(1);
  // The closing bar goes first, otherwise the loop would add an empty cell after the last real
  // one.
  if (!t.empty() && t.back() == '|') t.pop_back();
  std::size_t b = 0;
  while (true) {
    const std::size_t c = t.find('|', b);
    // The last cell has no bar after it, so it takes the rest of the row and the loop ends.
    cells.push_back(trimmed(std::string_view(t).substr(b, c == std::string::npos ? std::string::npos : c - b)));
    if (c == std::string::npos) break;
    b = c + 1;
  }
  return cells;
}

// The backticks are also part of what the checks on outputs.md search for, so a change here alters
// which rows they recognise.
std::string code(std::string_view s) { return "`" + std::string(s) + "`"; }

// The link target of a heading "## NAME" as Markdown viewers form it (lower case).
std::string anchor(std::string_view name) {
  std::string a;
  for (char c : name) a += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return a;
}

// ---------------------------------------------------------------- the generated blocks

std::string list_block(std::span<const std::string_view> names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) out += (i ? ", " : "") + code(names[i]);
  return out + "\n";
}

std::string model_keyword_block() {
  std::string out = "| Keyword | Accepted forms |\n|---|---|\n";
  for (const model_keyword& k : model_keywords()) {
    // A keyword accepted both ways reads "`*X` and `*X, <options>`"; the joining word appears only
    // when the bare form was written first.
    std::string forms;
    if (k.bare) forms += code(k.keyword);
    if (k.comma) forms += std::string(forms.empty() ? "" : " and ") + code(std::string(k.keyword) + ", <options>");
    out += "| " + code(k.keyword) + " | " + forms + " |\n";
  }
  return out;
}

// Keeps the order in which the element type stores its degrees of freedom, separated by blanks
// because the list fills a single table cell.
std::string dof_list(const element_type_ty& t) {
  std::string out;
  for (std::size_t i = 0; i < t.dofs.size(); ++i) out += (i ? " " : "") + std::string(dof_name(t.dofs[i]));
  return out;
}

std::string element_table_block() {
  std::string out =
      "| Type | Shape | Interpolation | Dim | Nodes | Dofs per node | Integration points | Faces x nodes | "
      "Element variables |\n|---|---|---|---|---|---|---|---|---|\n";
  for (const element_type_ty& t : lib.element_types) {
    std::string points = std::to_string(t.ngp);
    // A type with a second, selective set of points shows both counts, for example "8 + 1
    // (selective)"; a count of zero leaves the plain number.
    if (t.ngp_selective > 0) points += " + " + std::to_string(t.ngp_selective) + " (selective)";
    // Slots named "EMPTY" are left out. If no other name remains, the cell shows "-".
    std::string svars;
    for (const std::string& n : t.svars_names)
      if (n != "EMPTY") svars += (svars.empty() ? "" : ", ") + code(n);
    out += "| " + code(t.name) + " | " + std::string(shape_name(t.shape)) + (t.axisymmetric ? ", axisymmetric" : "") +
           " | " + std::string(interpolation_name(t.interpolation)) + " | " + std::to_string(t.ndim) + " | " +
           std::to_string(t.nnodes) + " | " + dof_list(t) + " | " + points + " | " + std::to_string(t.nfaces) + " x " +
           std::to_string(t.nnodes_face) + " | " + (svars.empty() ? "-" : svars) + " |\n";
  }
  return out;
}

std::string element_faces_block() {
  std::string out = "| Shape | Interpolation | Face (Sn) | Element nodes of the face |\n|---|---|---|---|\n";
  // Several element types can share a shape and an interpolation. The pair is recorded here, so
  // its face rows are written once, for the first type that has it.
  std::set<std::pair<int, int>> done;
  for (const element_type_ty& t : lib.element_types) {
    if (t.shape == element_shape::beam) continue;
    if (!done.insert({static_cast<int>(t.shape), static_cast<int>(t.interpolation)}).second) continue;
    // Faces count from 1, to match the printed S1, S2 and so on, while the node indices returned
    // for a face count from 0 and get 1 added: indices 0 1 2 3 print as 1 2 3 4.
    for (int f = 1; f <= t.nfaces; ++f) {
      std::string nodes;
      for (const int n : fem::face_extraction_nodes(t.shape, t.interpolation, f))
        nodes += (nodes.empty() ? "" : " ") + std::to_string(n + 1);
      out += "| " + std::string(shape_name(t.shape)) + " | " + std::string(interpolation_name(t.interpolation)) +
             " | S" + std::to_string(f) + " | " + nodes + " |\n";
    }
  }
  return out;
}

std::string models_block() {
  // The link in the first column leads to the heading "## NAME" of the model, the same heading
  // that model_section looks for.
  std::string out = "| Model | Parameters | State variables | Optional parameters |\n|---|---|---|---|\n";
  for (const material_base_ty& m : lib.materials)
    out += "| [" + code(m.name) + "](#" + anchor(m.name) + ") | " + std::to_string(m.nprops) + " | " + std::to_string(m.nstatev) + " | " + std::to_string(m.ncontrols) +
           " |\n";
  return out;
}

// The model's parameters in deck order, from its entry.
std::string parameter_table_of(const model_entry& e) {
  // parameters_of reads this table back: it finds it by the first header cell "#" and takes the
  // values from the column whose title begins with "Typical". Both titles must stay in step with
  // that function.
  std::string out =
      "| # | Symbol | Meaning | Unit | Valid range | Typical value (source) |\n|---|---|---|---|---|---|\n";
  // Numbers the parameters from 1 in the order of the entry, the sequence that check_entries
  // expects when it reads the rows.
  int position = 0;
  for (const model_parameter& p : e.parameters)
    out += "| " + std::to_string(++position) + " | " + std::string(p.symbol) + " | " + std::string(p.meaning) + " | " +
           std::string(p.unit) + " | " + range_text(e, p.range) + " | " + std::string(p.typical) + " |\n";
  return out;
}

std::string model_block(const material_base_ty& m) {
  std::string out = "Parameters: " + std::to_string(m.nprops) + ". State variables: " + std::to_string(m.nstatev) + ".\n";
  std::string named;
  // Stops at the shorter of the two lists, so a position without a name, or a name without a
  // position, is left out. Stored positions count from 0 and are printed from 1: stored 6 appears
  // as (7).
  for (std::size_t i = 0; i < m.statev_positions.size() && i < m.statev_names.size(); ++i)
    named += (named.empty() ? "" : ", ") + code(m.statev_names[i]) + " (" + std::to_string(m.statev_positions[i] + 1) + ")";
  out += "Named state variables (position): " + (named.empty() ? std::string("none") : named) + ".\n";
  if (m.ncontrols > 0) {
    // This table may stand before the parameter table because parameters_of skips it: its header
    // does not begin with "#", and the rows before such a header are ignored.
    out += "\nOptional parameters (`*OPTIONAL MECHANICAL PARAMETER`), with their defaults:\n\n"
           "| Name | Default |\n|---|---|\n";
    for (int i = 0; i < m.ncontrols; ++i)
      out += "| " + code(m.control_names[static_cast<std::size_t>(i)]) + " | " +
             ff::shortest(m.control_defaults[static_cast<std::size_t>(i)]) + " |\n";
  }
  // A model without an entry gets no generated parameter table, so its section needs one written
  // by hand to pass check_entries.
  if (const model_entry* e = model_entry_of(m.name)) out += "\n" + parameter_table_of(*e);
  return out;
}

// Appends to the caller's text, so the three catalogues form one table under the single header of
// laws_block.
void add_catalogue_rows(std::string& out, std::string_view kind, const std::vector<material_base_ty>& catalogue) {
  for (const material_base_ty& m : catalogue)
    out += "| " + std::string(kind) + " | " + code(m.name) + " | " + std::to_string(m.nprops) + " |\n";
}

std::string laws_block() {
  std::string out = "| Kind | Name | Parameters |\n|---|---|---|\n";
  add_catalogue_rows(out, "`*HYDRAULIC=`", lib.swrc);
  add_catalogue_rows(out, "`*RELATIVE PERMEABILITY=`", lib.relative_permeability);
  add_catalogue_rows(out, "`*MECHANICAL VISCOSITY=`", lib.viscosity);
  return out;
}

std::string names_block(const std::vector<std::string_view>& names) {
  return list_block(std::span<const std::string_view>(names.data(), names.size()));
}

// A table of names and what carries each: "| `NAME` | `A`, `B` |".
std::string carrier_table(std::string_view title, const std::map<std::string, std::vector<std::string>>& carriers) {
  // The map puts the names in alphabetical order, while the carriers of each name keep the order
  // in which the caller collected them.
  std::string out = "| Name | " + std::string(title) + " |\n|---|---|\n";
  for (const auto& [name, list] : carriers) {
    std::string text;
    for (const std::string& c : list) text += (text.empty() ? "" : ", ") + code(c);
    out += "| " + code(name) + " | " + text + " |\n";
  }
  return out;
}

// Turns the library around: each element type lists its variables, and here each variable collects
// the types that have it. Unused slots named "EMPTY" are skipped, as in element_table_block.
std::string element_variables_block() {
  std::map<std::string, std::vector<std::string>> carriers;
  for (const element_type_ty& t : lib.element_types)
    for (const std::string& n : t.svars_names)
      if (n != "EMPTY") carriers[n].push_back(t.name);
  return carrier_table("Element types", carriers);
}

std::string state_variables_block() {
  std::map<std::string, std::vector<std::string>> models;
  // Uses the same bound on the two lists as model_block, so a variable listed here is also named
  // in the block of its model.
  for (const material_base_ty& m : lib.materials)
    for (std::size_t i = 0; i < m.statev_positions.size() && i < m.statev_names.size(); ++i)
      models[m.statev_names[i]].push_back(m.name);
  return carrier_table("Models", models);
}

// Every generated block: file, id, contents.
struct block {
  std::string file;
  // Becomes part of both marker lines, so renaming an id means changing the markers in the manual
  // too.
  std::string id;
  std::string text;
};

// The single source for update and check, which is why a manual just updated compares equal. The
// texts end with a newline, so the end marker stays at the start of its own line. The libraries
// must have been built before this is called.
std::vector<block> generated_blocks() {
  std::vector<block> b;
  b.push_back({"keywords.md", "model-keywords", model_keyword_block()});
  b.push_back({"keywords.md", "step-keywords", list_block(step_keyword_names())});
  b.push_back({"keywords.md", "material-keywords", list_block(material_keyword_names())});
  b.push_back({"elements.md", "element-types", element_table_block()});
  b.push_back({"elements.md", "element-faces", element_faces_block()});
  b.push_back({"materials.md", "models", models_block()});
  b.push_back({"materials.md", "laws", laws_block()});
  for (const material_base_ty& m : lib.materials) b.push_back({"materials.md", "model:" + m.name, model_block(m)});
  b.push_back({"outputs.md", "node-output", names_block(vtk_node_output_names())});
  b.push_back({"outputs.md", "element-output", names_block(vtk_element_output_names())});
  b.push_back({"outputs.md", "contact-output", names_block(vtk_contact_output_names())});
  b.push_back({"outputs.md", "element-variables", element_variables_block()});
  b.push_back({"outputs.md", "state-variables", state_variables_block()});
  return b;
}

std::string begin_marker(const std::string& id) { return "<!-- generated:" + id + " -->"; }
std::string end_marker(const std::string& id) { return "<!-- end generated:" + id + " -->"; }

// The text between the markers of `id`, or nothing when the file lacks them.
std::optional<std::pair<std::size_t, std::size_t>> block_range(const std::string& text, const std::string& id) {
  // The begin marker counts only with a newline right after it. The closing " -->" is part of the
  // search, so the id "model:A" does not match the marker of "model:AB".
  const std::string b = begin_marker(id) + "\n", e = end_marker(id);
  const std::size_t p = text.find(b);
  if (p == std::string::npos) return std::nullopt;
  // The search starts at the begin marker, so an end marker further up in the file is not taken.
  const std::size_t q = text.find(e, p);
  if (q == std::string::npos) return std::nullopt;
  // Offsets into this very text: the first lies after the newline of the begin marker, the second
  // at the end marker. They are equal for an empty block and no longer hold once the text changes.
  return std::make_pair(p + b.size(), q);
}

// ---------------------------------------------------------------- entries written by hand

// The headings of a file ("## X", "### X"), normalised, each alternative of a heading listing
// several keywords ("### `*DLOAD`, `*DSLOAD`") on its own; the part from "<" on is dropped.
std::set<std::string> heading_names(const std::string& text, std::string_view level) {
  std::set<std::string> names;
  for (const std::string& l : lines_of(text)) {
    // The blank after the level matters: with "##" it keeps "### X" from being taken for a heading
    // of the second level.
    if (l.rfind(std::string(level) + " ", 0) != 0) continue;
    std::string h = l.substr(level.size() + 1);
    std::size_t b = 0;
    while (b <= h.size()) {
      std::size_t c = h.find(',', b);
      // The last alternative has no comma after it; setting c to the length takes the rest and
      // lets the loop end after it.
      if (c == std::string::npos) c = h.size();
      std::string n = normalised(h.substr(b, c - b));
      // "`*X=<name>`" is reduced to "*X=". An alternative that is nothing but a placeholder, such
      // as "<options>", becomes empty and is not recorded.
      const std::size_t lt = n.find('<');
      if (lt != std::string::npos) n.resize(lt);
      if (!n.empty()) names.insert(n);
      b = c + 1;
    }
  }
  return names;
}

// The hand-written text of a model: from its heading "## NAME" to the next "## ".
std::string model_section(const std::string& text, const std::string& name) {
  // The newlines on both sides make the name match as a whole line, so a longer name that begins
  // the same way is not found instead.
  const std::string head = "\n## " + name + "\n";
  const std::size_t p = text.find(head);
  if (p == std::string::npos) return {};
  // "\n## " does not match a "### " heading, so subsections stay in the section. Without a further
  // heading of this level the section runs to the end of the file.
  const std::size_t q = text.find("\n## ", p + head.size());
  return text.substr(p + 1, q == std::string::npos ? std::string::npos : q - p - 1);
}

struct parameter_row {
  int position = 0;
  bool optional = false;
  // Kept as text, so the deck repeats the number just as the manual spells it.
  std::string typical;
};

struct parameter_table {
  std::vector<parameter_row> rows;
  bool has_typical = false;
};

// The parameter table of a model section: the table whose header starts with "| # |"; rows whose
// first cell is a number; a row whose text says "optional" is optional; the column "Typical"
// gives the typical value (its first word).
parameter_table parameters_of(const std::string& section) {
  parameter_table t;
  // Stays -1 until a header cell beginning with "Typical" is seen; the rows are then still read,
  // but with empty values.
  int typical = -1;
  bool inside = false;
  for (const std::string& l : lines_of(section)) {
    const std::vector<std::string> c = cells_of(l);
    if (c.empty()) {
      // The first line that is no table row ends the reading, so a later table in the section has
      // no effect. Before the header such lines are simply passed over.
      if (inside) break;
      continue;
    }
    if (c[0] == "#") {
      inside = true;
      for (std::size_t i = 0; i < c.size(); ++i)
        if (c[i].rfind("Typical", 0) == 0) typical = static_cast<int>(i);
      t.has_typical = typical >= 0;
      continue;
    }
    // Also skips the separator row under the header, whose first cell begins with a dash.
    if (!inside || c[0].empty() || !std::isdigit(static_cast<unsigned char>(c[0][0]))) continue;
    parameter_row r;
    r.position = std::stoi(c[0]);
    std::string lower;
    // The whole row is lowered, not one cell, so "Optional" in any column marks the parameter as
    // optional.
    for (char ch : l) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    r.optional = lower.find("optional") != std::string::npos;
    if (typical >= 0 && typical < static_cast<int>(c.size())) {
      // Reads up to the first blank and then strips separators from the end: "0.30; measured"
      // gives "0.30". An empty cell leaves the value empty, and decks then writes no deck for the
      // model.
      std::istringstream in(c[static_cast<std::size_t>(typical)]);
      in >> r.typical;
      while (!r.typical.empty() && (r.typical.back() == ',' || r.typical.back() == ';')) r.typical.pop_back();
    }
    t.rows.push_back(r);
  }
  return t;
}

// The initial state of a model section: the line "**Initial conditions**: `NAME` value, ...".
std::vector<std::pair<std::string, std::string>> initial_conditions_of(const std::string& section) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const std::string& l : lines_of(section)) {
    if (l.rfind("**Initial conditions**", 0) != 0) continue;
    std::size_t p = 0;
    // Walks from one pair of backticks to the next: "`a` 0.7, `b` 0." gives a with 0.7 and b with
    // 0, since a closing comma or full stop is removed from the value.
    while ((p = l.find('`', p)) != std::string::npos) {
      const std::size_t q = l.find('`', p + 1);
      if (q == std::string::npos) break;
      const std::string name = l.substr(p + 1, q - p - 1);
      std::istringstream in(l.substr(q + 1));
      std::string value;
      in >> value;
      while (!value.empty() && (value.back() == ',' || value.back() == ';' || value.back() == '.')) value.pop_back();
      // A name followed by a word instead of a number is left out, so the line may also quote
      // names in running text.
      if (!value.empty() && (std::isdigit(static_cast<unsigned char>(value[0])) || value[0] == '-'))
        out.emplace_back(name, value);
      p = q + 1;
    }
  }
  return out;
}

// Collects the faults without printing, so that check can add those of the generated blocks and
// report them together.
std::vector<std::string> check_entries(const fs::path& docs) {
  std::vector<std::string> faults;
  const std::string keywords = read_file(docs / "keywords.md");
  const std::set<std::string> headings = heading_names(keywords, "###");
  // Both sides are compared in normalised form, so the case and spacing of a heading do not
  // matter.
  auto need = [&](std::span<const std::string_view> names, std::string_view kind) {
    for (const std::string_view n : names)
      if (!headings.contains(normalised(n)))
        faults.push_back("keywords.md: the " + std::string(kind) + " " + std::string(n) + " has no entry (### heading)");
  };
  std::vector<std::string_view> model_names;
  for (const model_keyword& k : model_keywords()) model_names.push_back(k.keyword);
  need(model_names, "keyword");
  need(step_keyword_names(), "step keyword");
  need(material_keyword_names(), "material keyword");

  const std::string materials = read_file(docs / "materials.md");
  for (const material_base_ty& m : lib.materials) {
    const std::string section = model_section(materials, m.name);
    if (section.empty()) {
      faults.push_back("materials.md: the model " + m.name + " has no section (## " + m.name + ")");
      // Without a section there is no table to examine, and going on would add further messages
      // for the same gap.
      continue;
    }
    const parameter_table t = parameters_of(section);
    // The position the next row must have. With five parameters and rows numbered 1, 2, 4, the
    // third row is reported because 3 belongs there, the loop stops, and the count below reports 2
    // of 5.
    int expected = 1;
    for (const parameter_row& r : t.rows) {
      if (r.position != expected) {
        faults.push_back("materials.md: " + m.name + " lists parameter " + std::to_string(r.position) + " where " +
                         std::to_string(expected) + " belongs");
        break;
      }
      // Rows beyond the required number are allowed as long as they say that they are optional.
      if (r.position > m.nprops && !r.optional)
        faults.push_back("materials.md: " + m.name + " takes " + std::to_string(m.nprops) + " parameters; row " +
                         std::to_string(r.position) + " is not marked optional");
      ++expected;
    }
    if (expected - 1 < m.nprops)
      faults.push_back("materials.md: " + m.name + " describes " + std::to_string(expected - 1) + " of its " +
                       std::to_string(m.nprops) + " parameters");
    if (!t.has_typical) faults.push_back("materials.md: the parameter table of " + m.name + " has no Typical column");
  }

  const std::string outputs = read_file(docs / "outputs.md");
  auto row_of = [&](std::string_view n) {
    // The bars and blanks around the name make it match a whole table cell, not a mention in a
    // sentence.
    return outputs.find("| " + code(n) + " |") != std::string::npos;
  };
  for (const auto& names : {vtk_node_output_names(), vtk_element_output_names(), vtk_contact_output_names()})
    for (const std::string_view n : names)
      if (!row_of(n)) faults.push_back("outputs.md: the output name " + std::string(n) + " has no row (| `" + std::string(n) + "` |)");

  for (const char* f : {"keywords.md", "elements.md", "materials.md", "outputs.md"})
    if (read_file(docs / f).find(undescribed) != std::string::npos)
      faults.push_back(std::string(f) + ": an entry is still marked " + std::string(undescribed));
  return faults;
}

// Skeleton entries for the names that have none: keywords at the end of keywords.md, models at
// the end of materials.md, output names in a table at the end of outputs.md.
void append_skeletons(const fs::path& docs) {
  std::string keywords = read_file(docs / "keywords.md");
  const std::set<std::string> headings = heading_names(keywords, "###");
  std::string add;
  auto need = [&](std::span<const std::string_view> names) {
    for (const std::string_view n : names)
      if (!headings.contains(normalised(n))) add += "\n### " + code(n) + "\n\n" + std::string(undescribed) + "\n";
  };
  std::vector<std::string_view> model_names;
  for (const model_keyword& k : model_keywords()) model_names.push_back(k.keyword);
  need(model_names);
  need(step_keyword_names());
  need(material_keyword_names());
  // The file is written only if something is missing, which leaves a complete one untouched.
  if (!add.empty()) write_file(docs / "keywords.md", keywords + add);

  std::string materials = read_file(docs / "materials.md");
  add.clear();
  for (const material_base_ty& m : lib.materials) {
    if (!model_section(materials, m.name).empty()) continue;
    // The two markers stand directly under each other and enclose nothing yet; update fills the
    // space between them in its next pass.
    add += "\n## " + m.name + "\n\n" + std::string(undescribed) + "\n\n" + begin_marker("model:" + m.name) + "\n" +
           end_marker("model:" + m.name) + "\n";
  }
  if (!add.empty()) write_file(docs / "materials.md", materials + add);

  std::string outputs = read_file(docs / "outputs.md");
  add.clear();
  for (const auto& names : {vtk_node_output_names(), vtk_element_output_names(), vtk_contact_output_names()})
    for (const std::string_view n : names)
      if (outputs.find("| " + code(n) + " |") == std::string::npos)
        add += "| " + code(n) + " | " + std::string(undescribed) + " |\n";
  // The new rows get a header of their own, after a newline that sets them apart from the text
  // above, because the file may end with something other than a table.
  if (!add.empty()) write_file(docs / "outputs.md", outputs + "\n| Name | Meaning |\n|---|---|\n" + add);
}

int update(const fs::path& docs) {
  // Must run before the loop: a new model section gets its markers here, and without them the loop
  // would find no place for its block.
  append_skeletons(docs);
  for (const block& b : generated_blocks()) {
    const fs::path p = docs / b.file;
    // Read again for each block, because several blocks share a file and the previous turn may
    // have changed it. Text kept from an earlier turn would undo that change when written.
    std::string text = read_file(p);
    const auto r = block_range(text, b.id);
    if (!r) {
      std::cerr << b.file << ": no block " << begin_marker(b.id) << "; add the two marker lines where it belongs\n";
      // A missing marker pair stops only this block; the others are still brought up to date.
      continue;
    }
    // Replaces only what lies between the markers. The marker lines themselves stay, so the next
    // run finds the block again.
    text.replace(r->first, r->second - r->first, b.text);
    write_file(p, text);
  }
  return 0;
}

int check(const fs::path& docs) {
  // Check writes nothing to the manual: hand-written entries are examined first, then the blocks
  // are compared character by character, so even a changed blank inside a block counts as out of
  // date.
  std::vector<std::string> faults = check_entries(docs);
  for (const block& b : generated_blocks()) {
    const std::string text = read_file(docs / b.file);
    const auto r = block_range(text, b.id);
    if (!r)
      faults.push_back(b.file + ": the generated block " + b.id + " is missing");
    else if (text.substr(r->first, r->second - r->first) != b.text)
      faults.push_back(b.file + ": the generated block " + b.id + " is out of date");
  }
  for (const std::string& f : faults) std::cout << f << "\n";
  if (!faults.empty()) {
    std::cout << faults.size() << " faults. Run radide-manual update " << docs.string()
              << " and describe the new entries by hand.\n";
    return 1;
  }
  std::cout << "The manual describes every keyword, element type, model and output name.\n";
  return 0;
}

// One hexahedron, a unit cube (one eighth of a triaxial sample): the cell pressure of 100 on the
// two far sides, an isotropic start stress of -100, the top pressed down by 0.1 % in one increment.
std::string one_element_deck(const material_base_ty& m, const parameter_table& t,
                             const std::vector<std::pair<std::string, std::string>>& initial) {
  // The sets XMIN, YMIN and ZMIN hold the nodes on the planes through the origin. The step fixes
  // each of them in its normal direction, which makes them planes of symmetry.
  std::string d =
      "*NODE\n 1, 0., 0., 0.\n 2, 1., 0., 0.\n 3, 1., 1., 0.\n 4, 0., 1., 0.\n 5, 0., 0., 1.\n 6, 1., 0., 1.\n"
      " 7, 1., 1., 1.\n 8, 0., 1., 1.\n*ELEMENT, TYPE=U8-SOLID-3D\n 1, 1, 2, 3, 4, 5, 6, 7, 8\n"
      "*NSET, NSET=XMIN\n 1, 4, 5, 8\n*NSET, NSET=YMIN\n 1, 2, 5, 6\n*NSET, NSET=ZMIN\n 1, 2, 3, 4\n"
      "*NSET, NSET=ZMAX\n 5, 6, 7, 8\n*ELSET, ELSET=SOIL\n 1\n*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n"
      "*MATERIAL, NAME=SOIL\n*MECHANICAL=" + m.name + "\n";
  // Puts at most eight values on a line. Ten parameters give a line of eight and one of two; with
  // exactly sixteen the count is back at 0, so no blank line follows.
  int on_line = 0;
  for (const parameter_row& r : t.rows) {
    d += (on_line == 0 ? " " : ", ") + r.typical;
    if (++on_line == 8) {
      d += "\n";
      on_line = 0;
    }
  }
  if (on_line != 0) d += "\n";
  d += "*DENSITY\n 2.0\n";
  // The high-cycle models run the step as an ordinary (implicit) step; the others ignore the list.
  d += "*IMPLICIT HCA STEPS\n COMPRESSION\n";
  // The start stress of -100 is in balance with the pressure of 100 on the sides, compression
  // being negative for stresses.
  d += "*INITIAL CONDITIONS, TYPE=STRESS, HOMOGENEOUS\n SOIL, -100., -100., -100.\n";
  // The keyword line is left out when the section names no initial values, so the deck never has
  // this keyword without data.
  if (!initial.empty()) {
    d += "*INITIAL CONDITIONS, TYPE=STATEVARIABLES\n";
    for (const auto& [name, value] : initial) d += " SOIL, " + name + ", " + value + "\n";
  }
  // The cube has a height of 1, so the prescribed -0.001 at the top is a strain of 0.1 %.
  d += "*STEP, NAME=COMPRESSION\n*STATIC\n 1.0, 1.0, 0.01, 1.0\n*BOUNDARY\n XMIN, U1, 0.\n YMIN, U2, 0.\n"
       " ZMIN, U3, 0.\n*BOUNDARY\n ZMAX, U3, -0.001\n*DLOAD, INSTANT\n SOIL, P4, 100.\n*DLOAD, INSTANT\n"
       " SOIL, P5, 100.\n*END STEP\n";
  return d;
}

int decks(const fs::path& docs, const fs::path& dir) {
  const std::string materials = read_file(docs / "materials.md");
  fs::create_directories(dir);
  int written = 0;
  for (const material_base_ty& m : lib.materials) {
    const std::string section = model_section(materials, m.name);
    const parameter_table t = parameters_of(section);
    // The test for empty rows is needed because all_of is true for an empty range, and a model
    // without a section or table would otherwise get a deck without parameters. A lone "-" counts
    // as no value, and optional rows need one too.
    const bool complete = !t.rows.empty() && std::all_of(t.rows.begin(), t.rows.end(), [](const parameter_row& r) {
      return !r.typical.empty() && r.typical != "-";
    });
    if (!complete) {
      std::cout << m.name << ": no typical value for every parameter, no deck\n";
      continue;
    }
    // An existing deck of the same name is overwritten, while decks of models that are skipped
    // stay in the directory as they were.
    write_file(dir / (m.name + ".inp"), one_element_deck(m, t, initial_conditions_of(section)));
    ++written;
  }
  std::cout << written << " decks written to " << dir.string() << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  // Checked before the libraries are built, so a call with too few arguments ends at once. Status
  // 2 stands for a wrong call and keeps it apart from the 1 that check returns for faults.
  if (args.size() < 2 || (args[0] == "decks" && args.size() < 3)) {
    std::cerr << "Usage: radide-manual update <docs> | check <docs> | decks <docs> <dir>\n";
    return 2;
  }
  // The commands loop over the tables in lib, so these calls have to come before them; with empty
  // tables check would find no models or element types to compare.
  lib.build_element_library();
  build_material_library();
  build_hydraulic_libraries();
  const fs::path docs = args[1];
  if (args[0] == "update") return update(docs);
  if (args[0] == "check") return check(docs);
  if (args[0] == "decks") return decks(docs, args[2]);
  std::cerr << "Unknown command " << args[0] << "\n";
  return 2;
}
