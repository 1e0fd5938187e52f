// Run start block, step headers and closing blocks, and the increment lines of the status file.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <iostream>
#include <vector>

#include "database/calculation_database.h"
#include "database/database_completion.h"
#include "database/model_database.h"
#include "database/settings.h"
#include "report/report.h"
#include "run_report/run_report.h"
#include "run_report/report_lines.h"
#include "soe/convergence.h"
#include "soe/soe.h"
#include "tools/fformat.h"
#include "tools/strings.h"
#include "tools/timer.h"
#include "workload/workload.h"

namespace radide {

namespace report_lines {

void put(std::FILE* unit, std::string_view text) {
  if (!unit) return;
  // Written by length because a string_view need not end in a null character, which fputs would
  // rely on.
  std::fwrite(text.data(), 1, text.size(), unit);
  std::fputc('\n', unit);
}

void put_free(std::FILE* unit, std::string_view text) {
  // Tested here as well, since the blank is written before put makes its own test.
  if (!unit) return;
  std::fputc(' ', unit);
  put(unit, text);
}

// All six fields come from one reading of the clock, so they belong to the same second.
// localtime_r fills the local `tm` and not the static buffer of localtime, which threads would
// share.
date_time now() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  // Two digits with a leading zero, so 7 becomes "07". The month counts from 0 and the year from
  // 1900 in `tm`, hence the + 1 and + 1900 below.
  auto two = [](int v) { return ff::I(v, 2, 2); };
  return {two(tm.tm_mday), two(tm.tm_mon + 1), ff::I(tm.tm_year + 1900, 4, 4),
          two(tm.tm_hour), two(tm.tm_min),     two(tm.tm_sec)};
}

std::string date_text(const date_time& d) {
  return "  Date: " + d.dd + "." + d.mm + "." + d.yyyy + "   time: " + d.hh + ":" + d.mi + ":" + d.ss;
}

// clock() adds up the processor time of all threads, so this runs faster than the wall clock:
// eight busy threads use up 60 s in about 7.5 s. The 60 s limits of the explicit reports are
// measured with it.
double cpu_seconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

}  // namespace report_lines

using report_lines::put;
using report_lines::put_free;

namespace {

const std::string double_rule = "   " + std::string(73, '=');
const std::string dashed_rule = "   " + std::string(73, '-');

void flush(std::FILE* unit) {
  if (unit) std::fflush(unit);
}

// Heads the increment table: 3 + 5 characters for the increment, then 2 + 12 for each label, 64 in
// all. The rows in report_increment are spaced by hand, so a change of width here has to be made
// there too.
std::string column_line(std::string_view a, std::string_view b, std::string_view c, std::string_view d) {
  std::string s = "   " + ff::A("Inc", 5);
  for (const std::string_view label : {a, b, c, d}) s += "  " + ff::A(label, 12);
  return s;
}

// The mark of an increment line whose increment did not converge and is taken back: the row
// shows the attempt, not a state of the solution.
std::string cutback_mark() {
  // Empty also when a cutback was asked for but is being ignored, because the increment then
  // stands. The flags are read at the moment of printing, so the line must be written before they
  // are reset for the next attempt.
  if (convergence.cutback == 0 || convergence.ignore_cutback != 0) return "";
  return convergence.stop_material != 0 ? "  <- cutback (mat) !" : "  <- cutback !";
}

}  // namespace

namespace {

// Start of the run for the wall time of the progress lines (static initialisation, before main).
const std::chrono::steady_clock::time_point run_start = std::chrono::steady_clock::now();
// The value -1 means that no line has been printed yet. It is not reset between steps, so the
// one-second spacing carries over from one explicit step to the next.
double last_explicit_progress = -1.0;  // wall time of the last progress line of an explicit step

}  // namespace

// Only builds the text; whether and when it is shown is decided in report_progress. `istep` counts
// from 0 and is shown from 1.
std::string progress_line(int istep, std::string_view step_name, int inc, int iterations, double step_time, double dt,
                          double wall_seconds, bool cutback) {
  return " Step " + ff::I(istep + 1, 0) + " " + std::string(step_name) + "  increment " + ff::I(inc, 5) + "  time " +
         ff::G(step_time, 11, 4) + "  dt " + ff::G(dt, 11, 4) + "  iterations " + ff::I(iterations, 3) + "  wall " +
         ff::F(wall_seconds, 9, 1) + " s" + (cutback ? "  cutback" : "");
}

void report_progress(int istep, int inc, int iterations, double step_time, double dt, bool cutback) {
  // Asked once, at the first call, and kept for the rest of the run. Output sent to a file or a
  // pipe gets no progress lines.
  static const bool terminal = isatty(STDOUT_FILENO) != 0;
  if (!terminal) return;
  const step_ty& step = cdb.steps[static_cast<std::size_t>(istep)];
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - run_start).count();
  // Explicit steps print at most one line per second of wall time: after a line at 12.4 s, a call
  // at 13.1 s is dropped and one at 13.5 s is shown. Other steps print at every call.
  if (step.calculation.is_explicit) {
    if (last_explicit_progress >= 0.0 && wall - last_explicit_progress < 1.0) return;
    last_explicit_progress = wall;
  }
  std::cout << progress_line(istep, trim_right(step.name), inc, iterations, step_time, dt, wall, cutback) << std::endl;
}

void report_start_program(report_obj& r, int ncpus) {
  // Kept for report_step, which describes the parallel assembly only for more than one thread;
  // this function therefore has to run before the first step header.
  r.threads = ncpus;
  const report_lines::date_time d = report_lines::now();
  for (std::FILE* u : {r.log_unit, r.sta_unit, r.msg_unit}) {
    put(u, " ");
    put(u, "-> RADIDE *START*");
    put_free(u, report_lines::date_text(d));
    put_free(u, "  Number of CPUs: " + ff::list(static_cast<std::int32_t>(ncpus)));
    put(u, " ");
    if (u != r.log_unit) put(u, " ");
  }
  // The flags only add a notice here, so the reader of a short file knows why the report is
  // absent.
  if (settings.no_msg != 0) {
    put(r.msg_unit, "  !! Convergence report in the message (msg) file was deactivated !! ");
    put(r.msg_unit, " ");
    put(r.msg_unit, " ");
  }
  if (settings.no_sta != 0) {
    put(r.sta_unit, "  !! Convergence report in the statistic (sta) file was deactivated !! ");
    put(r.sta_unit, " ");
    put(r.sta_unit, " ");
  }
  flush(r.msg_unit);
  flush(r.log_unit);
  flush(r.sta_unit);
}

// "start" writes the step's header and "end" its closing block; any other mode writes nothing.
// `split` may be null, in which case the assembly method is named without its list of partitions
// or colors.
void report_step(report_obj& r, int istep, std::string_view mode, const workload_obj* split) {
  std::FILE* u = r.sta_unit;
  const step_ty& step = cdb.steps[static_cast<std::size_t>(istep)];
  if (mode == "start") {
    const calculation_ty& k = step.calculation;
    // The first flag that is set decides, so the order matters if a step carries several. With
    // none set, `type` stays null and the header is skipped, but the assembly and solver lines
    // below are still written.
    const char* type = k.is_geostatic ? "GEOSTATIC"
                       : k.is_static  ? "STATIC"
                       : k.is_transient ? "TRANSIENT"
                       : k.is_dynamic ? "DYNAMIC"
                       : k.is_explicit ? "EXPLICIT DYNAMIC"
                       // A strength reduction step heads its table as every other step does.
                       : k.is_reduction ? "REDUCTION"
                                       : nullptr;
    if (type) {
      put(u, double_rule);
      put(u, "-> Step = " + std::string(trim_right(step.name)));
      put(u, double_rule);
      put(u, std::string("   Type = ") + type);
      if (!k.is_geostatic) {
        const time_ty& t = step.time;
        // Ten characters each, the decimals giving way to the whole digits of long times.
        put(u, "   dt0 = " + ff::F_fit(t.dt_prev, 10, 6) + ", t_end = " + ff::F_fit(t.t_end, 10, 6) +
                   ", dtmin = " + ff::F_fit(t.dt_min, 10, 6) + ", dtmax = " + ff::F_fit(t.dt_max, 10, 6));
        // The first type flag decides; a transient step carries the tolerance label alone.
        if (!k.is_static && k.is_transient) put(u, "   utol = ");
        if (!k.is_static && !k.is_transient && k.is_dynamic)
          put(u, "   alpha = " + ff::F(step.dynamic.alpha, 6, 4) + ", beta = " + ff::F(step.dynamic.beta, 6, 4) +
                     ", gamma = " + ff::F(step.dynamic.gamma, 6, 4));
      }
    }
    if (r.threads > 1) {
      put(u, "   -");
      // Partitioning takes precedence when both methods are switched on; with neither, the default
      // text is printed.
      if (settings.partitioning != 0) {
        put(u, "   Multithreaded assembly using the \"partitioning\" method:");
        // Bounded by the stated number of partitions and by the size of the list, so a count
        // larger than the list does not read past its end. The color loop below works the same
        // way.
        for (int i = 0; split && i < split->npartitions && i < static_cast<int>(split->partitions.size()); ++i)
          put(u, "     Partition " + integer4_to_string(i + 1) + ": " +
                     integer4_to_string(split->partitions[static_cast<std::size_t>(i)].nelements) + " elements");
      } else if (settings.coloring != 0) {
        put(u, "   Multithreaded assembly using the \"coloring\" method:");
        for (int i = 0; split && i < split->ncolors && i < static_cast<int>(split->colors.size()); ++i)
          put(u, "     Color " + integer4_to_string(i + 1) + ": " +
                     integer4_to_string(split->colors[static_cast<std::size_t>(i)].nelements) + " elements");
      } else {
        put(u, "   Multithreaded assembly using the default method:");
        put(u, "      a parallel call to the elements but protected (atomic) ");
        put(u, "      assembly to the global system is performed. " + integer4_to_string(r.threads) +
                   " threads are used.");
      }
    }
    put(u, "   -");
    put(u, "   Solver = " + std::string(trim_right(step.solver.name)));
  } else if (mode == "end") {
    // Built from the single fields because this line separates date and time differently from
    // date_text.
    const report_lines::date_time d = report_lines::now();
    put(u, dashed_rule);
    put(u, "   Step sucessfully terminated, Date: " + d.dd + "." + d.mm + "." + d.yyyy + ", Time: " + d.hh + ":" +
               d.mi + ":" + d.ss);
    put_free(u, "  Total number of iterations  = " + integer4_to_string(step.n_iterations));
    put(u, " ");
    put(u, " ");
  }
  flush(u);
}

namespace {

// A count of an increment line in `width` characters, widened for a count that needs more (an
// increment past 9999, 100 iterations and more) rather than hidden behind asterisks.
std::string count_field(int count, int width) {
  // The width grows with the digits: 12345 asked for in 4 characters gets 5, while 7 keeps the
  // full 4.
  return ff::I(count, std::max(width, static_cast<int>(integer4_to_string(count).size())));
}

}  // namespace

// Writes the table head with increment 1 and then one row per call, except in explicit steps,
// where the rows are thinned out. The row branches below test the step type in the same order as
// the head, so the two always match.
void report_increment(report_obj& r, int istep, int inc, int iterations, double total_time, double step_time,
                      double dt) {
  std::FILE* u = r.sta_unit;
  const step_ty& step = cdb.steps[static_cast<std::size_t>(istep)];
  const calculation_ty& k = step.calculation;
  if (inc == 1) {
    if (!k.is_explicit) {
      put(u, "   The system of equations has " + integer4_to_string(soe.ndof) + " equations with " +
                 integer4_to_string(soe.nnz) + " non-zero entries. ");
      // Converted before squaring, since n * n would leave the range of a 32-bit integer at 100000
      // equations. The figure is the share of entries that are filled: 1000 equations with 5000
      // non-zeros give 0.005.
      const double n = static_cast<double>(soe.ndof);
      put(u, "   The sparsity is " + real8_to_string(static_cast<double>(soe.nnz) / (n * n)));
    }
    if (k.is_reduction) {
      put(u, dashed_rule);
      put(u, column_line("Equil. Iters", " Total time ", " FoS ", "Max. |u|"));
      put(u, dashed_rule);
    } else if (k.is_explicit) {
      put(u, dashed_rule);
      put(u, column_line("  CPU time ", "Total time ", " Step time ", " Inc of time"));
      put(u, "");
    } else {
      put(u, dashed_rule);
      put(u, column_line("Equil. Iters", " Total time ", " Step time ", "Inc of time"));
      put(u, dashed_rule);
    }
  }
  if (k.is_reduction) {
    // Largest displacement component over the nodes with displacement dofs.
    double umax = -1.7976931348623157e308;
    if (soe.ndof > 0) {
      // Filled with zeros and indexed by equation, so equations of other fields, such as pore
      // pressure, stay zero and cannot raise the maximum.
      std::vector<double> disp(static_cast<std::size_t>(soe.ndof), 0.0);
      for (const node_ty& node : mdb.nodes) {
        const int g = node_get_global_dof(node, "U1");
        // A node without displacement dofs gives a negative number here and is left out.
        if (g < 0) continue;
        // Takes a node's displacement components as consecutive equations starting at U1: in three
        // dimensions, 12 stands for 12, 13 and 14. The second bound keeps the last node inside the
        // vector.
        for (int d = 0; d < mdb.ndim && g + d < soe.ndof; ++d)
          disp[static_cast<std::size_t>(g + d)] = soe.u[static_cast<std::size_t>(g + d)];
      }
      // The largest single component by magnitude, not the length of the displacement vector:
      // components 3 and -4 give 4, not 5.
      for (const double x : disp) umax = std::max(umax, std::abs(x));
    }
    put(u, "    " + count_field(inc, 4) + "      " + count_field(iterations, 2) + "        " +
               ff::G(total_time, 11, 4) + "    " + ff::G(step.reduction.fos, 11, 4) + "    " + ff::G(umax, 11, 4) +
               cutback_mark());
  } else if (k.is_explicit) {
    // Uses the processor time that report_explicit stored for this increment, with the same 60 s
    // limit.
    if (inc == 1 || timer.cpu_elapsed - timer.cpu_last_report > 60.0) {
      // Starts the next 60 s for report_explicit as well; without it both would print in every
      // increment once the limit had passed.
      timer.cpu_last_report = timer.cpu_elapsed;
      // A fresh reading, so the row shows the time used up to this point and not the slightly
      // older stored value.
      const double c = report_lines::cpu_seconds();
      put(u, " " + count_field(inc, 7) + "     " + ff::G(c - timer.cpu_start, 11, 4) + "  " + ff::G(total_time, 11, 4) +
                 "  " + ff::G(step_time, 11, 4) + "   " + ff::G(dt, 11, 4));
    }
  } else {
    put(u, "    " + count_field(inc, 4) + "      " + count_field(iterations, 2) + "        " +
               ff::G(total_time, 11, 4) + "    " + ff::G(step_time, 11, 4) + "    " + ff::G(dt, 11, 4) +
               cutback_mark());
  }
  // Writes the row out at once, so the status file can be followed during the run and keeps its
  // last row if the process is killed.
  flush(u);
}

}  // namespace radide
