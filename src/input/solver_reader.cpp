// *SOLVER inside a step: the linear solver and its settings.
#include <string>
#include <vector>

#include "input/reader_tools.h"
#include "input/step_keywords.h"
#include "report/report.h"
#include "tools/strings.h"

namespace radide {

namespace {

// Text handed to another program: "$" signs removed, lower case, trimmed.
std::string program_text(std::string_view text) {
  std::string t(text);
  remove_character(t, "$");
  return std::string(trim(convert_to_lowercase(t)));
}

// The option fields after the solver word, each split into name and value at its first "=".
struct solver_option {
  // For "EXE=a=b" the name is "EXE" and the value "a=b", as only the first "=" separates.
  std::string name, value;
  // Tells "TOL=" with an empty value from a bare "TOL"; the readers accept some options only with
  // a value and others only without.
  bool has_value = false;
};

std::vector<solver_option> sub_options(const std::vector<std::string>& fields, std::size_t word) {
  std::vector<solver_option> out;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // The solver word is left out by its position, and empty fields from doubled commas are
    // dropped, so "PARDISO,,ITERATIVE" leaves the single option ITERATIVE.
    if (i == word || fields[i].empty()) continue;
    solver_option o;
    const std::size_t eq = fields[i].find('=');
    // Without "=", eq is npos and substr returns the whole field as the name.
    o.name = std::string(trim(std::string_view(fields[i]).substr(0, eq)));
    if (eq != std::string::npos) {
      o.value = std::string(trim(std::string_view(fields[i]).substr(eq + 1)));
      o.has_value = true;
    }
    out.push_back(std::move(o));
  }
  return out;
}

// MAX_ITER= and TOL= of the iterative solvers, with their checks; false for any other option.
// `label` names the solver in the messages.
bool read_iteration_limits(const keyword_line& kw, const solver_option& o, solver_ty& s, const std::string& label,
                           const std::string& n) {
  // A bare MAX_ITER without "=" is not taken here; it returns false and ends in the caller's
  // message about unsupported subcommands.
  if (o.name == "MAX_ITER" && o.has_value) {
    s.iterative.max_iter = option_integer(kw, o.name, o.value);
    if (s.iterative.max_iter < 1)
      report_error("The " + label + " solver command got a wrong prescribed value for max_iter. See step " + n +
                   ". Only max_iter values >= 1 are allowed.");
    return true;
  }
  if (o.name == "TOL" && o.has_value) {
    s.iterative.tol = option_real(kw, o.name, o.value);
    // Zero is rejected as well as negative values.
    if (s.iterative.tol <= 0.0)
      report_error("The " + label + " solver command got a wrong prescribed value for the tolerance TOL. See step " +
                   n + ". Only tolerance values TOL > 0.0 are allowed.");
    return true;
  }
  return false;
}

// Writes every default before looking at the options, so settings left by an earlier *SOLVER line
// of the step do not carry over. Options are then applied in the order written, and a repeated one
// replaces the earlier value.
void read_bicgstab(const keyword_line& kw, step_ty& step, const std::vector<solver_option>& opts) {
  solver_ty& s = step.solver;
  const std::string& n = step.name;
  s.name = "BICGSTAB";
  s.kind = "ITERATIVE";
  s.iterative.max_iter = 1000;
  s.iterative.check = "CHECK_REL_RESIDUUM";
  s.iterative.tol = 0.001;
  s.iterative.preconditioner = "LS-DIAGONAL";
  for (const solver_option& o : opts) {
    // The shared limits are tried first; only options they do not claim reach the checks below.
    if (read_iteration_limits(kw, o, s, "Bi-CGStab", n)) continue;
    if (o.name == "PC" && o.has_value) {
      if (o.value != "DIAGONAL" && o.value != "ILU0" && o.value != "LS-DIAGONAL" && o.value != "MILU" && o.value != "NONE")
        report_error("The Bi-CGStab solver command got a wrong input for the preconditioner (PC=). See step " + n + ".");
      s.iterative.preconditioner = o.value;
    } else if (!o.has_value && (o.name == "CHECK_SOLUTION" || o.name == "CHECK_REL_SOLUTION" ||
                                o.name == "CHECK_RESIDUUM" || o.name == "CHECK_REL_RESIDUUM")) {
      s.iterative.check = o.name;
    } else {
      report_error("The type of subcommand specified in *Solver, BiCGStab, xxx is not supported. See step " + n + ".");
    }
  }
}

// Follows the same pattern as read_bicgstab but differs in what it accepts: the check stays at the
// relative residuum, MILU is not among the preconditioners, and the default preconditioner is
// NONE.
void read_bicgstab_l(const keyword_line& kw, step_ty& step, const std::vector<solver_option>& opts) {
  solver_ty& s = step.solver;
  const std::string& n = step.name;
  // The polynomial degree is stored only as part of the name; without L= it is 2.
  s.name = "BICGSTAB(2)";
  s.kind = "ITERATIVE";
  s.iterative.max_iter = 1000;
  s.iterative.check = "CHECK_REL_RESIDUUM";
  s.iterative.tol = 0.001;
  s.iterative.preconditioner = "NONE";
  for (const solver_option& o : opts) {
    if (read_iteration_limits(kw, o, s, "BiCGStab(l)", n)) continue;
    if (o.name == "L" && o.has_value) {
      const int l = option_integer(kw, o.name, o.value);
      if (l < 2 || l > 8)
        report_error("The BiCGStab(l) solver command got a wrong prescribed value for the polynomial degree \"l\". See step " +
                     n + ". Only values 2 <= l <= 8 are allowed, default is l=2.");
      // L=4 gives the name "BICGSTAB(4)".
      s.name = "BICGSTAB(" + integer4_to_string(l) + ")";
    } else if (o.name == "PC" && o.has_value) {
      if (o.value != "DIAGONAL" && o.value != "ILU0" && o.value != "LS-DIAGONAL" && o.value != "NONE")
        report_error("The BiCGStab(l) solver command got a wrong input for the preconditioner (PC=). See step " + n + ".");
      s.iterative.preconditioner = o.value;
    } else {
      report_error("The type of subcommand specified in *Solver, BiCGStab(l), xxx is not supported. See step " + n + ".");
    }
  }
}

void read_external(const keyword_line& kw, step_ty& step, const std::vector<solver_option>& opts) {
  solver_ty& s = step.solver;
  s.name = "EXTERNAL";
  // With no kind stored, a later *SOLVER, PARDISO line of the same step finds no earlier strategy
  // to warn about.
  s.kind.clear();
  // Both process counts are set together here and under MPI=, so they stay equal.
  s.mpi = s.processes = 1;
  s.threads = 1;
  for (const solver_option& o : opts) {
    if (o.name == "EXE" && o.has_value) {
      s.external.program = program_text(o.value);
    } else if (o.name == "MPI" && o.has_value) {
      s.mpi = s.processes = option_integer(kw, o.name, o.value);
      // One process is the default and is asked for by leaving MPI= out, so MPI=1 is refused;
      // OMP=1 is accepted.
      if (s.mpi < 2)
        report_error("To few mpi processors were defined for the external solver in step " + step.name +
                     ". Either omit the mpi keyword " + "or prescribe more than one processors.");
    } else if (o.name == "OMP" && o.has_value) {
      s.threads = option_integer(kw, o.name, o.value);
      if (s.threads < 1)
        report_error("To few omp processors were defined for the external solver in step " + step.name +
                     ". Either omit the omp keyword " + "or prescribe at least one processors.");
    } else {
      deck_error(kw.where, "Unknown option " + o.name + " of *SOLVER, EXTERNAL in step " + step.name +
                               ". Valid are EXE=, MPI= and OMP=.");
    }
  }
}

}  // namespace

// Finds the solver word, hands the remaining fields to the branch of that solver and writes the
// outcome into the step. For an explicit step the name is replaced at the very end, after the
// options have been read and checked, so a faulty *SOLVER line still stops the run there, and the
// other settings keep what the branch stored.
void read_solver(keyword_line& kw, step_ty& step) {
  solver_ty& s = step.solver;
  const std::string options(trim(kw.options));
  // LIS takes its whole option text, commas included, after the first "=".
  const std::size_t eq = options.find('=');
  // This test has to come before the split into fields, which would cut the LIS text at its
  // commas. A plain "LIS" without "=" passes too, since substr then covers the whole text.
  if (trim(std::string_view(options).substr(0, eq)) == "LIS") {
    s.name = "LIS";
    s.kind = "ITERATIVE";
    // The complete option text goes into the preconditioner field, in lower case and without "$"
    // signs; it is empty when nothing was given.
    s.iterative.preconditioner = eq == std::string::npos ? std::string() : program_text(options.substr(eq + 1));
  } else {
    const std::vector<std::string> fields = line_fields(options);
    static const char* const words[] = {"SIMPLE", "PARDISO", "MUMPS", "EXTERNAL", "BICGSTAB", "BICGSTAB(L)"};
    // The field count serves as "not found". The word may stand at any position, so
    // "TOL=0.01,BICGSTAB" works, and the search ends at the first field that matches.
    std::size_t word = fields.size();
    for (std::size_t i = 0; i < fields.size() && word == fields.size(); ++i)
      for (const char* w : words)
        if (fields[i] == w) word = i;
    if (word == fields.size())
      deck_error(kw.where, "The *SOLVER statement in step " + step.name +
                               " names no known solver. Valid are SIMPLE, PARDISO, MUMPS, EXTERNAL, LIS, BICGSTAB and "
                               "BICGSTAB(L).");
    const std::string& w = fields[word];
    const std::vector<solver_option> opts = sub_options(fields, word);
    if (w == "SIMPLE" || w == "MUMPS") {
      s.name = w;
      s.kind = "DIRECT";
      // These two solvers take no options; the first one found is named in the error.
      if (!opts.empty()) deck_error(kw.where, "Unknown option " + opts[0].name + " of *SOLVER, " + w + " in step " + step.name + ".");
    } else if (w == "PARDISO") {
      s.name = "PARDISO";
      std::string kind;
      // When both strategies are written on one line, the last one is used.
      for (const solver_option& o : opts) {
        if (!o.has_value && (o.name == "DIRECT" || o.name == "ITERATIVE")) kind = o.name;
        else deck_error(kw.where, "Unknown option " + o.name + " of *SOLVER, PARDISO in step " + step.name + ".");
      }
      // A strategy named against the one an earlier *SOLVER line of the step chose is reported.
      if (kind.empty()) kind = "DIRECT";
      else if ((kind == "DIRECT" && s.kind == "ITERATIVE") || (kind == "ITERATIVE" && s.kind == "DIRECT"))
        report_warning("Only one type of solving strategy is allowed in step " + step.name + "*Solver, " + kind +
                       " is chosen");
      // Stored only after the comparison above, which needs the kind of the earlier line.
      // ITERATIVE after an earlier DIRECT gives the warning, and ITERATIVE is then used.
      s.kind = kind;
    } else if (w == "EXTERNAL") {
      read_external(kw, step, opts);
    } else if (w == "BICGSTAB") {
      read_bicgstab(kw, step, opts);
    } else {
      // Only BICGSTAB(L) is left of the known words at this point.
      read_bicgstab_l(kw, step, opts);
    }
  }
  // An explicit step always solves with the lumped (diagonal) mass.
  if (step.calculation.is_explicit) s.name = "DIAGONAL";
}

}  // namespace radide
