#include "fem/time_increment.h"

#include <algorithm>
#include <cstdio>

#include "database/step.h"
#include "report/report.h"
#include "run_report/run_report.h"
#include "soe/convergence.h"
#include "tools/strings.h"

namespace radide {

void estimate_current_dt(time_ty& time, int explicit_step, const std::function<std::string()>& stop_note) {
  const convergence_ty& cv = convergence;
  if (cv.cutback != 0) {
    time.dt *= 0.5;
    // NOCUTBACK keeps the increment at its minimum, except after a measure that was not a finite
    // number or a linear solve that missed its tolerance: repeating that increment would fail the
    // same way for ever.
    if (cv.ignore_cutback != 0 && !cv.unusable()) time.dt = std::max(time.dt, time.dt_min);
    if (time.dt < time.dt_min) {
      // What the increments before the stop say: why the last one was cut back when a measure
      // was not finite, and the caller's note. The status file shows it below its increment table.
      std::string note;
      if (cv.stop_non_finite != 0)
        note = "The increment was cut back because a convergence measure was not a finite number: " + cv.non_finite +
               ". The solution or the forces left the range of numbers; check the prescribed values, loads and "
               "material parameters of the step.";
      if (cv.stop_material != 0 && !cv.cutback_cause.empty())
        note = "The increment was cut back because a model could not go on: " + cv.cutback_cause;
      if (stop_note) {
        const std::string more = stop_note();
        if (!more.empty()) note += (note.empty() ? "" : " ") + more;
      }
      if (!note.empty() && report.sta_unit != nullptr) {
        std::fputs("\n", report.sta_unit);
        print_message(report.sta_unit, note, 70);
        std::fputs("\n", report.sta_unit);
      }
      report_end_program(report);
      report.msg = "The time increment needed is smaller than the minimum time increment specified. (Needed dt=" +
                   real8_to_string(time.dt) + ", specified dt=" + real8_to_string(time.dt_min) + ")";
      if (!note.empty()) report.msg += " " + note;
      report_error(report);
    }
    return;
  }

  time.dt_prev2 = time.dt_prev;
  time.dt_prev = time.dt;
  if (explicit_step != 0) {
    // The critical increment bounds every increment: dt_max may lower it, dt_min cannot
    // raise it.
    time.dt = time.dt_crit * time.crit_factor;
    if (time.dt_max > 1e-12) time.dt = std::min(time.dt, time.dt_max);
  } else if (cv.raise_dt != 0) {
    if (cv.max_dpw.active != 0) {
      time.dt *= std::max(cv.max_dpw.scaling, 1.0);
    } else {
      time.dt = std::min(time.dt * 1.25, time.dt_max);
    }
  } else if (cv.lower_dt != 0) {
    if (cv.max_dpw.active != 0) {
      time.dt *= std::min(cv.max_dpw.scaling, 1.0);
    } else {
      time.dt = std::max(time.dt * 0.75, time.dt_min);
    }
  }
  time.dt = std::min(time.dt, time.t_end - time.t);
}

}  // namespace radide
