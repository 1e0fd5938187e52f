#include "input/user_hook.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "report/report.h"

extern char** environ;

namespace radide {

namespace fs = std::filesystem;

void run_user_script(std::string_view script) {
  const std::string name(script);
  const std::string path = "./" + name;
  std::error_code ec;
  fs::permissions(path, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                  fs::perm_options::add, ec);
  if (ec) report_error("The user script " + name + " could not be made executable: " + ec.message());
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ);
  if (rc != 0) report_error("The user script " + name + " could not be started: " + std::strerror(rc));
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) report_error("The user script " + name + " could not be waited for.");
  }
  if (WIFSIGNALED(status))
    report_error("The user script " + name + " was ended by signal " + std::to_string(WTERMSIG(status)) + ".");
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
    report_error("The user script " + name + " failed with exit status " +
                 std::to_string(WEXITSTATUS(status)) + ".");
}

void user_hook_check(std::string_view base, std::string_view missing_message) {
  const std::string b(base);
  std::error_code ec;
  if (fs::exists(b + ".sh", ec)) {
    run_user_script(b + ".sh");
    return;
  }
  if (!fs::exists(b + ".so", ec)) report_error(missing_message);
}

}  // namespace radide
