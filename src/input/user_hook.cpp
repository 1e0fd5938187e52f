/*
 * Prepares the user's script or library while the deck is read. The check looks for the script
 * first and passes it to the runner, which sets the execute bits, starts it and turns each kind of
 * failure into its own message. Both functions rely on report_error not returning.
 */
#include "input/user_hook.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include "report/report.h"
#include "tools/run_program.h"

namespace radide {

namespace fs = std::filesystem;

void run_user_script(std::string_view script) {
  const std::string name(script);
  const std::string path = "./" + name;
  std::error_code ec;
  // The add option keeps the file's other permission bits; with ec a failure is reported below
  // instead of thrown.
  fs::permissions(path, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                  fs::perm_options::add, ec);
  if (ec) report_error("The user script " + name + " could not be made executable: " + ec.message());
  const program_status st = run_program({path});
  if (st.start_error != 0)
    report_error("The user script " + name + " could not be started: " + std::strerror(st.start_error));
  if (st.signal != 0)
    report_error("The user script " + name + " was ended by signal " + std::to_string(st.signal) + ".");
  if (st.exit_code != 0)
    report_error("The user script " + name + " failed with exit status " + std::to_string(st.exit_code) + ".");
}

void user_hook_check(std::string_view base, std::string_view statement, std::string_view missing_message) {
  const std::string b(base);
  std::error_code ec;
  // With ec, a query that fails counts as a missing file.
  if (fs::exists(b + ".sh", ec)) {
    run_user_script(b + ".sh");
    return;
  }
  if (fs::exists(b + ".so", ec)) return;
  // A caller's own message replaces the general one below.
  if (!missing_message.empty()) report_error(std::string(missing_message));
  report_error("The " + std::string(statement) + " statement is used but neither a build script " + b +
               ".sh nor a library " + b + ".so exists in the working directory.");
}

}  // namespace radide
