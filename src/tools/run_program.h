// Starting another program with an argument vector (never through a shell) and waiting for it.
#pragma once
#include <string>
#include <vector>

namespace radide {

struct program_status {
  int start_error = 0;  // errno-style code when the program could not be started, else 0
  int signal = 0;       // the signal that ended it, else 0
  int exit_code = 0;    // its exit status when it ended normally
  bool succeeded() const { return start_error == 0 && signal == 0 && exit_code == 0; }
  // "exit status N", "signal N" or the reason it could not be started.
  std::string describe() const;
};

// Runs argv[0] with the arguments argv (argv[0] without a '/' is searched in PATH), in this
// process's environment with the entries of `environment` ("NAME=value") added or replacing
// those of the same name, and waits until it ends.
program_status run_program(const std::vector<std::string>& argv, const std::vector<std::string>& environment = {});

}  // namespace radide
