/*
 * Fills the global run settings from the process arguments, or from four typed answers when there
 * are none, and checks that the deck exists. Control enters at read_command_prompt, which sets
 * defaults, looks for a help request, lets parse_command_line work through the arguments, then
 * caps the thread count before it reaches OpenMP. The argument loop writes to the settings object
 * and stream it is handed, while the entry function uses the global settings and the screen. Bad
 * input ends the process from within, so a caller gets no status to check.
 */
#include "input/command_line.h"

#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <ostream>
#include <string>
#include <vector>

#include "input/deck_cursor.h"
#include "report/report.h"
#include "tools/strings.h"

namespace radide {

namespace {

// True when the word occurs in the argument written all in lower or all in upper case.
bool contains_word(std::string_view arg, std::string_view lower_word) {
  // Mixed case such as "Inp=" matches neither form and ends up as an unknown parameter.
  return arg.find(lower_word) != std::string_view::npos ||
         arg.find(convert_to_uppercase(lower_word)) != std::string_view::npos;
}

// The text after the first "=", without surrounding blanks.
std::string value_after_equals(std::string_view arg) {
  // The first "=" splits the argument, so a later one stays in the value: "inp=a=b" gives "a=b".
  const std::size_t eq = arg.find('=');
  if (eq == std::string_view::npos) return {};
  return std::string(trim(arg.substr(eq + 1)));
}

// The thread count: one integer in free format, at least 1.
int read_thread_count(std::string_view text) {
  // The empty test has to come first, because items[0] is read right after it. Items behind the
  // first are not looked at.
  const auto items = free_format_items(text);
  int n = 0;
  if (items.empty() || !items[0] || !parse_integer(*items[0], n))
    report_error("The number of cpus must be given as an integer (ncpus=<integer>), not \"" +
                 std::string(trim(text)) + "\"");
  if (n < 1)
    report_error("The number of cpus must be at least 1, but " + std::to_string(n) +
                 " was given (ncpus=<integer>)");
  return n;
}

void unknown_parameter(std::ostream& out, std::string_view arg) {
  out << " Unknown input parameter: " << arg << "\n";
  write_usage(out);
}

// A deck name given with its extension names the same deck: "deck.inp" is the deck "deck".
std::string deck_base_name(std::string name) {
  // One ending is removed because the deck lookup appends ".inp" again: "deck.inp" becomes "deck"
  // and is opened as "deck.inp". The size test keeps a bare ".inp" from turning into an empty
  // name, and the comparison is case-sensitive.
  constexpr std::string_view extension = ".inp";
  if (name.size() > extension.size() && name.ends_with(extension)) name.resize(name.size() - extension.size());
  return name;
}

// Compares the whole argument, unlike contains_word, so a deck called "plate-h" does not bring up
// the help text.
bool asks_for_help(std::string_view arg) { return arg == "--help" || arg == "-h" || arg == "-help"; }

}  // namespace

// The words listed here are the ones parse_command_line tests for; a switch added there needs its
// line here too.
void write_usage(std::ostream& out) {
  out << " Use the following keywords to define your calculation:\n"
      << "  ...to define the input file: inp=<filename> or INP=<filename> (with or without .inp)\n"
      << "  ...to define the output file: out=<filename> or OUT=<filename> (default: the input name)\n"
      << "  ...to define the number of cpus: ncpus=<integer> or NCPUS=<integer>\n"
      << "  ...to restart from an earlier job: oldjob=<job name> or OLDJOB=<job name>\n"
      << " Or one of the following debugging keywords\n"
      << "  ...check members of element and node sets: check-sets or CHECK-SETS\n"
      << "  ...check material assignment to elements: check-material or CHECK-MATERIAL\n"
      << "  ...check memory requirements of selected variables: check-memory or CHECK-MEMORY\n"
      << "  ...leave the iteration blocks out of the convergence file <job>.msg (it keeps its\n"
      << "     start lines and a notice): no-msg or NO-MSG\n"
      << "  ...leave the increment lines out of the status file <job>.sta (it keeps its start\n"
      << "     lines, a notice and the step blocks): no-sta or NO-STA\n"
      << "  ...assemble in parallel over mesh partitions: partitioning or PARTITIONING\n"
      << "  ...assemble in parallel over mesh colours: coloring or COLORING\n"
      << " The internal copy of the deck, <output name>_internal.inp, is written beside the\n"
      << " output files.\n";
}

namespace {

}  // namespace

std::string start_banner() { return "\n" + report_banner() + "\n"; }

void parse_command_line(std::span<const std::string> args, settings_obj& s, std::ostream& out) {
  bool output_given = false;
  for (const std::string& arg : args) {
    // The words that carry a value are tested before the bare switches, so "oldjob=coloring" names
    // an earlier job and does not turn on colouring. When a word is given twice, the later
    // argument overwrites the earlier one.
    if (contains_word(arg, "out=")) {
      s.output_name = value_after_equals(arg);
      output_given = true;
    } else if (contains_word(arg, "inp=")) {
      s.input_name = deck_base_name(value_after_equals(arg));
    } else if (contains_word(arg, "ncpus=")) {
      s.ncpus = read_thread_count(value_after_equals(arg));
    } else if (contains_word(arg, "oldjob=")) {
      s.old_job = value_after_equals(arg);
    } else if (contains_word(arg, "check-sets")) {
      s.check_sets = 1;
    } else if (contains_word(arg, "check-material")) {
      s.check_material = 1;
    } else if (contains_word(arg, "check-memory")) {
      s.check_memory = 1;
    } else if (contains_word(arg, "no-msg")) {
      s.no_msg = 1;
    } else if (contains_word(arg, "no-sta")) {
      s.no_sta = 1;
    } else if (contains_word(arg, "partitioning")) {
      s.partitioning = 1;
    } else if (contains_word(arg, "coloring")) {
      s.coloring = 1;
    } else {
      unknown_parameter(out, arg);
    }
  }
  // Waits until the loop is done, because out= and inp= may come in either order and the input
  // name is not final before then.
  if (!output_given) s.output_name = s.input_name;
}

void warn_threads_beyond_processors(int ncpus) {
  // With 8 processors, ncpus=8 passes silently and ncpus=9 warns. This is a lower threshold than
  // the cap in read_command_prompt, which changes the count only above 32 on the same machine.
  const int processors = std::max(1, omp_get_num_procs());
  if (ncpus <= processors) return;
  report_warning("ncpus=" + std::to_string(ncpus) + " asks for more threads than the " + std::to_string(processors) +
                 " processors this run may use: the threads share processors and wait for each other, which makes "
                 "the run slower than with ncpus=" + std::to_string(processors) + ".");
}

void read_command_prompt(int argc, char** argv) {
  settings.pid = static_cast<int>(getpid());
  // The OpenMP default stands when arguments are given without ncpus=; the typed dialogue replaces
  // it with its own answer.
  settings.ncpus = omp_get_max_threads();
  if (settings.ncpus < 1) settings.ncpus = 1;

  if (argc > 1) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // Help is searched for among all arguments before any is parsed, so a bad thread count beside
    // --help cannot stop the run first.
    if (std::any_of(args.begin(), args.end(), asks_for_help)) {
      std::cout << start_banner() << " Usage: radide inp=<deck> out=<job> ncpus=<threads> [oldjob=<job>] [switches]\n";
      write_usage(std::cout);
      std::cout << std::flush;
      std::exit(0);
    }
    parse_command_line(args, settings, std::cout);
    std::cout << start_banner() << std::flush;
  } else {
    std::cout << start_banner();
    std::string answer;
    std::cout << " Please enter the base name of your input file:" << std::endl;
    // A failed read, such as the end of standard input, counts as an empty answer. The clear keeps
    // the text of the previous question from being used for this one.
    if (!read_text_line(std::cin, answer)) answer.clear();
    settings.input_name = trim_right(answer);
    std::cout << " Please enter the base name of your ouput file:" << std::endl;
    if (!read_text_line(std::cin, answer)) answer.clear();
    settings.output_name = trim_right(answer);
    std::cout << " Number of CPUs:" << std::endl;
    if (!read_text_line(std::cin, answer)) answer.clear();
    settings.ncpus = read_thread_count(answer);
    std::cout << " Want to do a restart analysis? Give potential oldjob name here:" << std::endl;
    if (!read_text_line(std::cin, answer)) answer.clear();
    settings.old_job = trim_right(answer);
  }

  // More threads than the machine can run do not make a run faster, and tens of thousands of
  // them exhaust the thread runtime or never end: the count is kept at four per processor.
  const int processors = std::max(1, omp_get_num_procs());
  // With 8 processors a request for 32 threads is kept and one for 100 becomes 32. The cap has to
  // precede omp_set_num_threads, which takes over whatever count is left here.
  if (settings.ncpus > 4 * processors) {
    std::cout << " WARNING: ncpus=" << settings.ncpus << " asks for more threads than 4 per processor of this machine ("
              << processors << " processors): " << 4 * processors << " threads are used." << std::endl;
    settings.ncpus = 4 * processors;
  }
  // Every parallel region without its own thread count, the solver libraries' OpenMP loops
  // included, runs with the run's thread count, not with one thread per processor.
  omp_set_num_threads(settings.ncpus);

  // The error_code overload reports a failed lookup as false instead of throwing, so an unreadable
  // path and a directory with this name end in the same notice as a missing file.
  const std::string deck = settings.input_name + ".inp";
  std::error_code ec;
  if (!std::filesystem::is_regular_file(deck, ec)) {
    // The report files do not exist yet: the notice goes to the screen only.
    std::cout << " Data file not found: \n " << deck << "\n Please create file or check spelling."
              << std::endl;
    std::fflush(nullptr);
    std::exit(1);
  }
}

}  // namespace radide
