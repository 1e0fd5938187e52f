// *OUTPUT blocks of a step (FIELD: VTK files, PRINT: history tables, USER: user-routine export)
// and the take-over of the previous step's field output by a step that defines none.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "database/calculation_database.h"
#include "database/model_database.h"
#include "input/reader_tools.h"
#include "input/step_keywords.h"
#include "report/report.h"
#include "tools/strings.h"

namespace radide {

namespace {

// Picked once per *OUTPUT line from its FIELD, PRINT or USER flag. The kind then decides which
// output block of the step is filled, which request keywords are accepted and how the error texts
// are worded.
enum class output_kind { field, print, user };
// What a request inside the block refers to: node requests name a node set, while element and ip
// requests both name an element set.
enum class request_kind { node, element, ip };

// The messages of one request kind of one output kind.
struct request_messages {
  // The order matters: messages() fills these by position, and since all four are strings, a
  // swapped pair would still compile and report the wrong error.
  std::string too_many, no_set, unknown_set, variables;
};

// Builds all four texts up front, whether or not an error follows; read_request then picks the one
// it needs. s is the step name, n the set name as read (empty if none was found) and l the trimmed
// keyword line. Some texts use neither n nor l.
request_messages messages(output_kind o, request_kind r, const std::string& s, const std::string& n,
                          const std::string& l) {
  const std::string vars_tail =
      " has to be followed by ONE line containing the variables to be printed in the output file";
  switch (o) {
    case output_kind::print:
      switch (r) {
        case request_kind::node:
          return {"The \"*Node\" statement in step " + s +
                      " of the \"*Output, print\" keyword is followed by more than 1 specification. " +
                      "Valid are: \",NSET=..\" (mandatory). The error was detected in line: " + l,
                  "The \"*Node\" (*Output, print) statement in step " + s +
                      " requires a node set assignment. Add \",NSET = your_nodeset_name\"",
                  "The specified node set \"" + n + "\" in the \"*Output, print (node)\" keyword in step " + s +
                      " was not defined. Make sure to define this node set",
                  "The \"*Node (*Output, print)\" statement in step " + s + vars_tail};
        case request_kind::element:
          return {"The \"*Element\" statement in step " + s +
                      " of the \"*Output, print\" keyword is followed by more than 1 specification. " +
                      "Valid are: \",ELSET=..\" (mandatory). The error was detected in line: " + l,
                  "The \"*Element\" (*Output, print) statement in step " + s +
                      " requires a element set assignment. Add \",ELSET = your_elementset_name\"",
                  "The specified element set \"" + n + "\" in the \"*Output print (element)\" keyword in step " + s +
                      " was not defined. Make sure to define this element set",
                  "The \"*Element\" (*Output, print) statement in step " + s + vars_tail};
        case request_kind::ip:
          return {"The \"*Integration point\" statement in step " + s +
                      " of the \"*Output, print\" keyword is followed by more than 1 " +
                      "specification. Valid are: \",ELSET=..\" (mandatory).",
                  "The \"*Integration point\" (*Output, print) statement in step " + s +
                      " requires a element set assignment. Add \",ELSET = your_elementset_name\"",
                  "The specified element set \"" + n + "\" in the \"*Output print (integration point)\" keyword in step " +
                      s + " was not defined. Make sure to define this element set",
                  "The \"*Integration point\" (*Output, print) statement in step " + s + vars_tail};
      }
      break;
    case output_kind::field:
      // Only node and element need telling apart here and under USER, because request_of returns
      // ip for PRINT alone. A new request kind for these outputs would silently get the element
      // texts.
      if (r == request_kind::node)
        return {"The \"*Node\" statement in step " + s +
                    " of the \"*Output, field\" keyword is followed by more than 1 specification. " +
                    "Valid are: \",NSET=..\" (mandatory)",
                "The \"*Node\" (*Output, field) statement in step " + s +
                    " requires a node set assignment. Add \",NSET = your_nodeset_name\"",
                "The specified node set \"" + n + "\" in the \"*Output, field (node)\" keyword in step " + s +
                    " was not defined. Make sure to define this node set",
                "The \"*Node (*Output, field)\" statement in step " + s + vars_tail};
      return {"The \"*Element\" statement in step " + s + " of the \"*Output, field\" keyword is followed by more than 1 " +
                  "specification. Valid are: \",ELSET=..\" (mandatory). " + "The error was detected in line: " + l,
              "The \"*Element\" (*Output, field) statement in step " + s +
                  " requires a element set assignment. Add \",ELSET = your_elementset_name\"",
              "The specified element set \"" + n + "\" in the \"*Output, field (element)\" keyword in step " + s +
                  " was not defined. Make sure to define this element set",
              "The \"*Element\" (*Output, field) statement in step " + s + vars_tail};
    case output_kind::user:
      if (r == request_kind::node)
        return {"The *NODE OUTPUT statement in step " + s + " is followed by more than 1 specification. " +
                    "Valid are: \",NSET=..\" (mandatory)",
                "The *NODE OUTPUT statement in step " + s + " requires a node set assignment. Add \",NSET = your_nodeset_name\"",
                "The specified node set in the *OUTPUT USER command in step " + s +
                    " was not defined. Make sure to define this node set",
                "The *NODE OUTPUT statement in step " + s + vars_tail};
      return {"The *ELEMENT OUTPUT statement in step " + s + " is followed by more than 1 specification. " +
                  "Valid are: \",ELSET=..\" (mandatory).",
              "The *ELEMENT OUTPUT statement in step " + s +
                  " requires a element set assignment. Add \",ELSET = your_nodeset_name\"",
              "The specified element set in the *OUTPUT USER command in step " + s +
                  " was not defined. Make sure to define this element set",
              "The *ELEMENT OUTPUT statement in step " + s + vars_tail};
  }
  // Not reached for the listed enumerators, since each combination returns above; it gives the
  // function a value on every path.
  return {};
}

// The GiD format is not available: the program stops with these lines on the screen.
[[noreturn]] void stop_gid() {
  for (const char* l : {" ", "** radide ERROR **", " ", "  The GiD output option is deactivated", "  Use Paraview instead or",
                        "  contact the developers for a version with GiD", " ", "** radide ERROR **"})
    std::printf(" %s\n", l);
  std::fflush(stdout);
  std::exit(1);
}

// Request keyword of a line for the output kind; nullopt ends the block.
std::optional<request_kind> request_of(const std::string& keyword, output_kind o) {
  // Keywords are matched without inner blanks, so *NODE OUTPUT has to arrive as *NODEOUTPUT. The
  // short and the long spelling are accepted for every output kind.
  if (keyword == "*NODE" || keyword == "*NODEOUTPUT") return request_kind::node;
  if (keyword == "*ELEMENT" || keyword == "*ELEMENTOUTPUT") return request_kind::element;
  // Under FIELD or USER this keyword falls through to nullopt and so ends the block instead of
  // being read as a request.
  if (keyword == "*INTEGRATIONPOINT" && o == output_kind::print) return request_kind::ip;
  return std::nullopt;
}

// Stands for the frequency of the PRINT block being read in its requests' lists until the block's
// end, where a *FREQUENCY= line may still come.
constexpr int block_frequency_pending = -2147483647;

// A history table belongs to a set member, not to a request: a second request of the step on
// a set already requested adds its variables to the first one, so that each member's file gets
// one row per written increment holding the union of both lists.
void merge_history_request(std::vector<output_set_ty>& list) {
  // The request just read is the last entry, so a list of one has nothing to be merged with.
  if (list.size() < 2) return;
  output_set_ty& last = list.back();
  // The search leaves out the last entry, which would otherwise match itself. Sets are compared by
  // index, and end() - 1 is therefore the "not found" result.
  const auto first = std::find_if(list.begin(), list.end() - 1, [&](const output_set_ty& r) { return r.set == last.set; });
  if (first == list.end() - 1) return;
  // Names are compared without trailing blanks. As the list grows while it is searched, a name
  // repeated within the new request is also added once only: {U} merged with {U, V, V} gives {U,
  // V}.
  for (std::string& v : last.variables)
    if (std::none_of(first->variables.begin(), first->variables.end(),
                     [&](const std::string& w) { return trim_right(w) == trim_right(v); }))
      first->variables.push_back(std::move(v));
  // Rows at the increments of either request.
  for (const int f : last.frequencies)
    if (std::find(first->frequencies.begin(), first->frequencies.end(), f) == first->frequencies.end())
      first->frequencies.push_back(f);
  // Dropped last, because the loops above still read from this entry. Afterwards any reference to
  // it is invalid.
  list.pop_back();
}

// Reads one request: the keyword line the cursor stands on and the single variable line after it.
// The entry is appended to the block first and filled in while the checks run, so the order of the
// checks decides which error is reported.
void read_request(deck_cursor& deck, const keyword_line& kw, output_field_ty& block, output_kind o, request_kind r,
                  const std::string& step_name) {
  std::vector<output_set_ty>* list = nullptr;
  switch (r) {
    case request_kind::node:
      if (block.nset.empty()) block.create_output_nset(); else block.append_output_nset();
      block.nodes = 1;
      list = &block.nset;
      break;
    case request_kind::element:
      if (block.elset.empty()) block.create_output_elset(); else block.append_output_elset();
      block.elements = 1;
      list = &block.elset;
      break;
    case request_kind::ip:
      if (block.ip.empty()) block.create_output_ip(); else block.append_output_ip();
      block.integration_points = 1;
      list = &block.ip;
      break;
  }
  // Refers to the entry added just above. It must be completely filled before
  // merge_history_request, which may remove it from the list.
  output_set_ty& e = list->back();
  const std::string line(trim(deck.current().text));
  const std::vector<std::string> opts = line_fields(kw.options);
  const std::string set_option = r == request_kind::node ? "NSET" : "ELSET";
  std::string set_name;
  // The name is taken only from a single option of the form NSET=name, or ELSET=name for element
  // and ip. Anything else, such as ELSET=A on a *NODE line, leaves it empty and is reported as a
  // missing set.
  if (opts.size() == 1) {
    const std::size_t eq = opts[0].find('=');
    if (eq != std::string::npos && trim(std::string_view(opts[0]).substr(0, eq)) == set_option)
      set_name = std::string(trim(std::string_view(opts[0]).substr(eq + 1)));
  }
  const request_messages m = messages(o, r, step_name, set_name, line);
  if (opts.size() > 1) report_error(m.too_many);
  if (kw.options.empty() || set_name.empty()) report_error(m.no_set);
  e.name = set_name;
  e.set = set_index(r == request_kind::node ? mdb.nsets : mdb.elsets, set_name);
  // Unknown sets stop the run for every kind: the writers would have no set to write.
  if (e.set < 0) report_error(m.unknown_set);
  // Indexes the set list directly, so it has to come after the check for a negative index.
  warn_empty_set(r == request_kind::node ? mdb.nsets[static_cast<std::size_t>(e.set)]
                                         : mdb.elsets[static_cast<std::size_t>(e.set)],
                 r == request_kind::node ? "node" : "element", deck.place(), "the request writes nothing");
  // A request has exactly one variable line. The end of the input or a line with a star means it
  // is absent. The cursor stays on this line, so the next deck.next() in read_output moves on to
  // what follows the request.
  const deck_line* vars = deck.next();
  if (!vars || has_star(vars->text)) report_error(m.variables);
  e.variables = line_fields(vars->text);
  if (o == output_kind::print) {
    // The block's frequency, known once the block is read, is filled in by read_output.
    e.frequencies = {block_frequency_pending};
    merge_history_request(*list);
  }
}

}  // namespace

// Reads one *OUTPUT block up to the first line that is not part of it. Several blocks of the same
// kind in a step share one output block: their requests accumulate, while active and frequency are
// set anew each time.
bool read_output(deck_cursor& deck, keyword_line& kw, step_ty& step) {
  const bool field = kw.take_flag("FIELD");
  const bool print = kw.take_flag("PRINT");
  const bool user = kw.take_flag("USER");
  if (!field && !print && !user)
    report_error("The *OUTPUT statement in step " + step.name +
                 " is not followed by a specifier. Add either \",FIELD\" \",PRINT\" or \",USER\".");
  // FIELD is tested before PRINT, and PRINT before USER; the block reference below follows the
  // same order.
  const output_kind kind = field ? output_kind::field : print ? output_kind::print : output_kind::user;
  output_field_ty& block = field ? step.output.field : print ? step.output.print : step.output.user;
  block.active = 1;
  block.frequency = 1;
  if (kind == output_kind::field) {
    // VTK has to be named explicitly: a FIELD line without it ends in stop_gid just as one with
    // GID does.
    if (kw.take_flag("GID") || !kw.take_flag("VTK")) {
      block.format = "GID";
      stop_gid();
    }
    block.format = "VTK";
    const bool ascii = kw.take_flag("ASCII");
    const bool binary = kw.take_flag("BINARY");
    // ASCII applies when it is given or when neither type is; only the second case warns. Both
    // stored values are six characters long, the trailing blank of "ASCII " included.
    if (ascii || !binary) {
      if (!ascii)
        report_warning("No data type specification was given in the *OUTPUT, FIELD definition of step " + step.name +
                       ". The default value (ASCII) will be applied.");
      block.data_type = "ASCII ";
    } else {
      block.data_type = "BINARY";
    }
    block.flush = kw.take_flag("FLUSH") ? 1 : 0;
  }
  // Has to follow all take_flag calls, because whatever is still left on the line at this point
  // counts as not taken.
  kw.require_all_taken();

  bool frequency_given = false;
  while (const deck_line* line = deck.next()) {
    // May stand before, between or after the requests. The value applies to the whole block, and
    // with several such lines the last one holds.
    if (line->text.find("*FREQUENCY") != std::string::npos) {
      const std::size_t eq = line->text.find('=');
      int f = 0;
      if (eq == std::string::npos || !parse_integer(trim(std::string_view(line->text).substr(eq + 1)), f))
        deck_read_error(deck, "the *FREQUENCY line needs an integer after \"=\"");
      block.frequency = f;
      frequency_given = true;
      // Moves on to the line after the frequency, which is then handled as a keyword line below;
      // at the end of the input the block is complete.
      if (!deck.next()) break;
    }
    keyword_line r = parse_keyword_line(deck);
    const std::optional<request_kind> rk = request_of(r.keyword, kind);
    if (!rk) {
      // The line belongs to whatever comes after this block, so it is handed back for the caller
      // to read again.
      deck.back();
      break;
    }
    read_request(deck, r, block, kind, *rk, step.name);
  }

  // Explicit steps write every 500th increment unless the block gives its own frequency.
  if (step.calculation.is_explicit && !frequency_given) {
    report_warning("No output frequency was given for step " + step.name +
                   ". However, this is an explicit step, writing is therefore performed with a frequency of 500.");
    block.frequency = 500;
  }
  // Each history request keeps the frequency of its own block.
  for (std::vector<output_set_ty>* list : {&block.nset, &block.elset, &block.ip})
    for (output_set_ty& r : *list) {
      auto& f = r.frequencies;
      // Requests of earlier blocks no longer hold the placeholder and are skipped, so their
      // frequencies stay as they were. FIELD and USER requests are never given it.
      if (std::find(f.begin(), f.end(), block_frequency_pending) == f.end()) continue;
      f.erase(std::remove(f.begin(), f.end(), block_frequency_pending), f.end());
      // Example: a set requested with frequency 5 in one block and 10 in a later one goes from {5,
      // pending} to {5, 10}. If the later block also has 5, the list stays {5}.
      if (std::find(f.begin(), f.end(), block.frequency) == f.end()) f.push_back(block.frequency);
    }
  // True only for a FIELD block, which lets the caller tell whether the step has defined its own
  // field output.
  return kind == output_kind::field;
}

// number counts steps from 1, so step 3 is steps[2] and its predecessor steps[1]. To pass a
// definition on over several steps without field output, the steps have to be completed in
// ascending order, since each looks only one step back.
void complete_field_output(int number) {
  // The first step has no predecessor; going on would index the step list with -1.
  if (number == 1) {
    report_warning("No field output was defined for the first step.");
    return;
  }
  step_ty& step = cdb.steps[static_cast<std::size_t>(number - 1)];
  const step_ty& previous = cdb.steps[static_cast<std::size_t>(number - 2)];
  // Copies the whole field block, requests, format and frequency included. The frequency is taken
  // as it is, even if this step is explicit and the previous one is not. With an inactive
  // predecessor nothing is copied, but the warning still appears.
  if (previous.output.field.active) step.output.field = previous.output.field;
  report_warning("No field output was defined for the step no. " + integer4_to_string(number) +
                 ". The field output definition of the previous step is used (if active).");
}

}  // namespace radide
