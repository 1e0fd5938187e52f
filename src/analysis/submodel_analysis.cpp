// Submodel analysis: trigger, master-state write, submodel run and read-back.
#include "analysis/submodel_analysis.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "database/calculation_database.h"
#include "database/element_records.h"
#include "output/restart.h"
#include "report/report.h"
#include "soe/convergence.h"
#include "analysis/analysis_driver.h"
#include "tools/run_program.h"
#include "tools/strings.h"

namespace radide {

namespace {

namespace fs = std::filesystem;

// A name handed to the submodel program as part of an argument: not empty, no blanks.
bool plain_name(const std::string& name) {
  return !name.empty() && name.find_first_of(" \t\n") == std::string::npos;
}

// Gives "sub_12" for job "sub" at increment 12. The run's out= argument and the read-back
// directory both use this name, so they have to stay in agreement.
std::string submodel_job(const submodel_ty& m, int increment) {
  return std::string(trim(m.job)) + "_" + integer4_to_string(increment);
}

// A positive frequency takes precedence over the list of times, and makes increment 0 due because
// 0 % frequency is 0.
bool due(const step_ty& step, double t, int increment) {
  const submodel_ty& m = step.submodel;
  if (m.frequency > 0) return increment % m.frequency == 0;
  const double dt = step.time.dt;
  // Otherwise a listed time between t - dt and t triggers the run: t = 1.0 and dt = 0.1 make 0.95
  // due.
  return std::any_of(m.times.begin(), m.times.end(), [&](double tau) { return t - dt < tau && tau < t; });
}

void perform_submodel_analysis(const analysis& run, int istep, int increment) {
  const step_ty& step = run.calculation.steps[static_cast<std::size_t>(istep)];
  const submodel_ty& m = step.submodel;
  const std::string program = submodel_program_path(std::string(trim(m.program)));
  const std::vector<std::string> argv{program, "inp=" + std::string(trim(m.job)), "out=" + submodel_job(m, increment),
                                      "oldjob=" + std::string(trim(run.settings.output_name)),
                                      "ncpus=" + integer4_to_string(run.threads())};
  // The exit status is checked here, so a failed run is reported before read_submodel_analysis
  // looks for its results.
  const program_status st = run_program(argv);
  if (!st.succeeded())
    report_error("The submodel run of step " + std::string(trim(step.name)) + " at increment " + integer4_to_string(increment) +
                 " (" + program + " inp=" + std::string(trim(m.job)) + " out=" + submodel_job(m, increment) +
                 ") failed: " + st.describe() + ". See " + submodel_job(m, increment) + ".log.");
}

}  // namespace

std::string submodel_program_path(const std::string& program) {
  std::error_code ec;
  // The link resolves to the executable's own path, so the result depends neither on the working
  // directory nor on a search path.
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) report_error("The location of the running program could not be found for the submodel run: " + ec.message());
  return (self.parent_path() / program).string();
}

void read_submodel_analysis(int istep, int increment) {
  const submodel_ty& m = cdb.steps[static_cast<std::size_t>(istep)].submodel;
  const std::string dir = submodel_job(m, increment) + "_restart";
  for (std::size_t e = 0; e < element.no.size(); ++e) {
    element_base_ty& el = element.no[e];
    // Elements without points, or whose first point has fewer than 100 state variables, keep their
    // state and need no result file.
    if (el.ip.empty() || el.ip[0].statev.size() < static_cast<std::size_t>(statepsampl)) continue;
    // File numbers count from 1: index e becomes e + 1, and for istep 0 the master's step is 1 and
    // the file's step is 2. Elements are matched by position in the record array, not by label.
    const std::string name =
        restart_file_name(dir, "element", static_cast<int>(e) + 1, istep + 2, false);
    const std::vector<double> v = restart_read_values(name);
    const int nip = static_cast<int>(el.ip.size());
    const int ntens = element_type_of(el.itype).ntens;
    // Position of the last point's amplitude; a file too short to hold it stops the run before
    // this element is changed.
    const std::size_t last = restart_element_statev_position(nip, ntens, statepsampl - 1, nip - 1);
    if (last >= v.size())
      report_error("The submodel result file " + name + " holds " + std::to_string(v.size()) +
                   " values; the strain amplitude of element " + integer4_to_string(el.label) + " needs " +
                   std::to_string(last + 1) + ".");
    // Current and converged state alike: the increment starts from the converged one.
    for (int k = 0; k < nip; ++k) {
      // An amplitude of 0.004 is stored as 0.001, while 0.0004 passes unchanged.
      const double a = std::min(submodel_amplitude_cap, v[restart_element_statev_position(nip, ntens, statepsampl - 1, k)]);
      for (auto* points : {&el.ip, &el.ip_conv}) {
        // The sizes were tested on the current state's first point only, so each point list and
        // state vector is checked again before writing.
        if (static_cast<std::size_t>(k) >= points->size()) continue;
        std::vector<double>& sv = (*points)[static_cast<std::size_t>(k)].statev;
        if (sv.size() >= static_cast<std::size_t>(statepsampl)) sv[static_cast<std::size_t>(statepsampl - 1)] = a;
      }
    }
  }
}

void submodel_analysis(const analysis& run, int istep, int increment) {
  step_ty& step = run.calculation.steps[static_cast<std::size_t>(istep)];
  submodel_ty& m = step.submodel;
  const std::string deck(trim(m.job));
  const std::string program(trim(m.program));
  // Deck and program are checked on each pass, ahead of the due test, so a missing file stops the
  // run at the first pass and not at the first due increment.
  if (!plain_name(deck) || !fs::exists(deck + ".inp"))
    report_error("The file " + deck + " necessary to perform a submodel analysis in step " + std::string(trim(step.name)) +
                 " was not found.");
  // The program must be a bare file name: a "/" or ".." would lead out of the executable's
  // directory.
  if (!plain_name(program) || program.find('/') != std::string::npos || program == ".." ||
      !fs::is_regular_file(submodel_program_path(program)))
    report_error("The radide program " + program + " necessary to perform a submodel analysis in step " +
                 std::string(trim(step.name)) + " was not found next to the running program (" +
                 submodel_program_path(program) + ").");
  // With neither a frequency nor times there is nothing to trigger, and m.ran stays as it is.
  if (m.frequency <= 0 && m.times.empty()) return;
  if (!due(step, run.calculation.time, increment)) {
    m.ran = 0;
    return;
  }
  // The order matters: the submodel gets this job as oldjob, so the master state is written before
  // it starts, and the amplitudes exist only after it has ended.
  restart.initialize(std::string(trim(run.settings.output_name)), true);
  restart.write_results(istep + 1, run.calculation.time, true, false, run.acceptance.converged_constraint_force);
  perform_submodel_analysis(run, istep, increment);
  read_submodel_analysis(istep, increment);
  // Reached only after writing, running and reading back; a pass that is not due sets 0.
  m.ran = 1;
}

}  // namespace radide
