// *CONTROLS (convergence criteria per field, global criterion, MAX-DPW), *LINESEARCH and
// *EXTRAPOLATION inside a step.
#include <algorithm>
#include <string>
#include <vector>

#include "input/reader_tools.h"
#include "input/step_keywords.h"
#include "report/report.h"

namespace radide {

namespace {

// After DEACTIVATE or ACTIVATE the next line must be a keyword line, which is left for the step
// reader.
void expect_keyword_line(deck_cursor& deck, const std::string& message) {
  // The end of the deck is accepted like a keyword line. In both cases back() undoes the step, so
  // the step reader meets the keyword line, or the end, by itself.
  const deck_line* line = deck.next();
  if (line && !has_star(line->text)) report_error(message);
  deck.back();
}

}  // namespace

// Handles one *CONTROLS line with its data line, if the mode needs one. The first word selects the
// settings to change and the second says how; both are found by position, not by name.
void read_controls(deck_cursor& deck, keyword_line& kw, step_ty& step) {
  const std::vector<std::string> opts = line_fields(kw.options);
  if (kw.options.empty() || opts.size() != 2)
    report_error("The *CONTOLS statement has to be followed by two arguments: [degree of freedom, mode]");
  const std::string& field = opts[0];
  const std::string& mode = opts[1];
  const std::string head = "The *CONTROLS statement in step " + step.name;
  const std::string deactivate_line =
      "The *CONTROLS,...,DEACTIVATE statement in step " + step.name + " has no following line.";
  const std::string activate_line = "The *CONTROLS,...,ACTIVATE statement in step " + step.name + " has no following line.";

  // The four fields share one layout, so a pointer to the chosen settings lets one block serve
  // them all. It stays null for GLOBAL, MAX-DPW and unknown words, which are handled further down.
  control_field_ty* c = nullptr;
  bool pa = false;
  if (field == "U") c = &step.controls.u;
  else if (field == "PW") c = &step.controls.pw;
  else if (field == "PA") c = &step.controls.pa, pa = true;
  else if (field == "W") c = &step.controls.w;

  if (c) {
    if (mode == "MODIFY") {
      c->modified = 1;
      c->active = 1;
      const deck_line* line = deck.next();
      // A missing line or a keyword line counts as zero values and so fails the same test as a
      // wrong count.
      const int n = line && !has_star(line->text) ? count_fields(line->text) : 0;
      if (n != 5 && n != 6)
        report_error(head + " has to be followed by " +
                     "one line containing the 5 control variables. For more information consult the user manual.");
      std::vector<double> v(static_cast<std::size_t>(n));
      read_reals(deck, v);
      c->crit_inc = v[0];
      c->crit_energy = v[1];
      c->crit_flux = v[2];
      c->negl_inc = v[3];
      c->negl_energy = v[4];
      // The sixth value is optional. With five values the relaxation becomes 0.0 for PA and 2.0
      // for U, PW and W.
      c->relaxation = n == 6 ? v[5] : (pa ? 0.0 : 2.0);
    } else if (mode == "DEACTIVATE") {
      c->modified = 0;
      c->active = 0;
      expect_keyword_line(deck, deactivate_line);
    } else if (mode == "ACTIVATE") {
      // Activating clears the modified mark but leaves the numbers of an earlier MODIFY stored, so
      // code that reads them has to look at the mark.
      c->modified = 0;
      c->active = 1;
      // This branch and the next differ only in the wording of their message.
      expect_keyword_line(deck, activate_line);
    } else if (field == "U" || field == "PW") {
      report_error(head + " was followed by an " + "unknown mode: " + mode +
                   " The modes available are: \"modify\" and \"deactivate\".");
    } else {
      report_error(head + " was followed by the " + "unknown mode " + mode +
                   " The modes available are: \"modify\" and \"deactivate\".");
    }
  } else if (field == "GLOBAL") {
    control_global_ty& g = step.controls.global;
    if (mode == "MODIFY") {
      g.modified = 1;
      g.active = 1;
      const deck_line* line = deck.next();
      // Tested in this order because the text may be looked at only when there is a line.
      if (!line || has_star(line->text) || count_fields(line->text) != 3)
        report_error(head + " has to be followed by " +
                     "one line containing the 3 control variables. For more information consult the user manual.");
      double v[3];
      read_reals(deck, v);
      // The order differs from that of the fields: here the flux criterion comes first, then the
      // energy criterion and the negligible increment.
      g.crit_flux = v[0];
      g.crit_energy = v[1];
      g.negl_inc = v[2];
    } else if (mode == "DEACTIVATE") {
      g.active = 0;
      expect_keyword_line(deck, deactivate_line);
    } else if (mode == "ACTIVATE") {
      g.modified = 0;
      g.active = 1;
      expect_keyword_line(deck, activate_line);
    } else {
      // An unknown mode is an error here as for the fields: a silently ignored request would
      // leave the criterion as it was without telling.
      report_error(head + " was followed by an " + "unknown mode: " + mode +
                   " The modes available are: \"modify\", \"activate\" and \"deactivate\".");
    }
  } else if (field == "MAX-DPW") {
    // ACTIVATE is the only mode here, and unlike ACTIVATE for the other fields it needs a data
    // line, which gives the largest increment and the largest scale.
    if (mode != "ACTIVATE")
      report_error(head + " was followed by an " + "unknown mode: " + mode + " The modes available are: \"activate\".");
    control_max_increment_ty& m = step.controls.max_dpw;
    m.active = 1;
    const deck_line* line = deck.next();
    if (!line || has_star(line->text) || count_fields(line->text) != 2)
      report_error(head + " has to be followed by " +
                   "one line containing the 2 control variables. For more information consult the user manual.");
    double v[2];
    read_reals(deck, v);
    m.dpw_max = v[0];
    m.max_scale = v[1];
  } else {
    report_error(head + " was followed by the " + "degree of freedom " + field + "," +
                 " which is not recognized as a modifiable " + "degree of freedom.");
  }
}

// Reads the method from the options and then, unless DEFAULT is given, one data line whose length
// depends on the method.
void read_line_search(deck_cursor& deck, keyword_line& kw, step_ty& step) {
  line_search_ty& ls = step.line_search;
  ls.active = 1;
  if (kw.list.empty())
    report_error("The *LINE SEARCH statement has to be followed by at least one argument: [method, (default)]");
  std::string method;
  // The first method of this list that is present is taken. A second one stays unmarked and fails
  // the test below, so "LINEAR, INTERPOLATE" is refused instead of one being chosen silently.
  for (const char* m : {"REGULA-FALSI", "INTERPOLATE", "LINEAR"}) {
    if (method.empty() && kw.has(m)) {
      kw.take_flag(m);
      method = m;
    }
  }
  // Has to be taken before the test for unmarked options, or DEFAULT itself would be reported as
  // unknown.
  const bool use_defaults = kw.take_flag("DEFAULT");
  if (method.empty() || std::any_of(kw.list.begin(), kw.list.end(), [](const deck_option& o) { return !o.taken; }))
    report_error("The method defined in the *LINE SEARCH statement of step " + step.name +
                 " is not known to radide. See the Keyword Reference Manual for further information");
  ls.method = method;
  // With DEFAULT no data line is read, and the numbers already held by the step's line search stay
  // as they are.
  if (use_defaults) return;

  const bool linear = method == "LINEAR";
  const std::string wrong = "Wrong number of entries for the *Line search command given in step " + step.name +
                            (linear ? ". Two (2) parameters are needed: lmin, lmax. "
                                    : ". Five (5) parameters are needed: lmin, lmax, psi, max_iter. ") +
                            "See the Keyword Reference Manual for further information.";
  // The values are two numbers for LINEAR, lmin and lmax, and five for the other methods.
  const deck_line* line = deck.next();
  if (!line || count_fields(line->text) != (linear ? 2 : 5)) report_error(wrong);
  const std::vector<std::string> f = line_fields(line->text);
  ls.lmin = real_field(deck, f, 0);
  ls.lmax = real_field(deck, f, 1);
  if (linear) {
    // LINEAR has no values for these three, so they are set here and nothing from an earlier line
    // search remains: one iteration, with psi and tol at zero.
    ls.max_iter = 1;
    ls.psi = 0.0;
    ls.tol = 0.0;
  } else {
    // The last three entries are psi, tol and max_iter. For example "0.1, 1.5, 0.8, 0.01, 5" gives
    // psi = 0.8, tol = 0.01 and max_iter = 5; the last must be an integer.
    ls.psi = real_field(deck, f, 2);
    ls.tol = real_field(deck, f, 3);
    ls.max_iter = integer_field(deck, f, 4);
  }
}

// Takes one method word from the options and stores it in the step; no data line is read.
void read_extrapolation(keyword_line& kw, step_ty& step) {
  // Pairs the word of the deck with the name stored in the step, which lets two words lead to the
  // same method: COUPLED is stored as QUADRATIC.
  struct word_method {
    const char* word;
    const char* method;
  };
  static const word_method words[] = {{"LINEAR", "LINEAR"},
                                      {"QUADRATIC", "QUADRATIC"},
                                      {"COUPLED", "QUADRATIC"},
                                      {"CONSTANT", "CONSTANT"},
                                      {"NONE", "NONE"}};
  std::string method;
  for (const word_method& w : words) {
    // Only the first match is taken. With both QUADRATIC and COUPLED on the line, COUPLED stays
    // unmarked and is reported, although both mean the same method.
    if (method.empty() && kw.has(w.word)) {
      kw.take_flag(w.word);
      method = w.method;
    }
  }
  if (method.empty() || std::any_of(kw.list.begin(), kw.list.end(), [](const deck_option& o) { return !o.taken; }))
    report_error("The *EXTRAPOLATION statement in step " + step.name +
                 " needs one of the methods LINEAR, QUADRATIC, COUPLED, CONSTANT or NONE.");
  step.extrapolation = method;
}

}  // namespace radide
