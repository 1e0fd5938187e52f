// The command line: run settings from the process arguments, or from four answers on standard
// input when the program is started without arguments.
#pragma once
#include <iosfwd>
#include <span>
#include <string>

#include "database/settings.h"

namespace radide {

// Fills `settings` from the arguments (argv[1] …) or, without arguments, from standard input;
// prints the start banner; stops the run when the deck <input_name>.inp does not exist. An
// argument --help (or -h) prints the banner and the list of arguments and ends the program.
void read_command_prompt(int argc, char** argv);

// The argument loop: each argument is tested for the words out=, inp=, ncpus=, oldjob=,
// check-sets, check-material, check-memory, no-msg, no-sta, partitioning, coloring, in this
// order, written all in lower or all in upper case anywhere in the argument; the first match
// decides. A deck name ending in ".inp" loses that ending (inp=deck.inp reads deck.inp). An unknown argument writes its notice to `out` and the loop goes on. After the loop
// an output name that no argument set becomes the input name. A thread count that is no integer
// or below 1 stops the run.
void parse_command_line(std::span<const std::string> args, settings_obj& s, std::ostream& out);

// A warning in the log when the run's thread count exceeds the processors this process may use
// (its CPU affinity): the threads then share cores and the run is slower than with fewer.
void warn_threads_beyond_processors(int ncpus);

// The list of arguments and switches, shown for --help and after an unknown argument.
void write_usage(std::ostream& out);

// The start banner: an empty line, the framed title and version block, an empty line.
std::string start_banner();

}  // namespace radide
