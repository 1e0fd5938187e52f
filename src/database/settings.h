// Run settings and the unit table of the program's files.
#pragma once
#include <string>

namespace radide {

// Run settings filled from the command line before anything else is written.
struct settings_obj {
  std::string input_name;   // deck base name (inp=)
  std::string output_name;  // job name (out=), defaults to the input name
  std::string old_job;      // oldjob=
  int ncpus = 1;            // thread count (ncpus=)
  int check_sets = 0;       // switch check-sets
  int check_material = 0;   // switch check-material
  int check_memory = 0;     // switch check-memory
  int no_msg = 0;           // switch no-msg: skip convergence reports in the message file
  int no_sta = 0;           // switch no-sta: skip increment lines in the status file
  int partitioning = 0;     // switch partitioning
  int coloring = 0;         // switch coloring
  int pid = 0;              // process id of the running program
};

extern settings_obj settings;

// Fixed unit numbers of the program's files.
struct channel {
  static constexpr int unit1 = 100;
  static constexpr int unit2 = 101;
  static constexpr int unit3 = 102;
};

}  // namespace radide
