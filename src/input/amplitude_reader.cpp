// *AMPLITUDE block: one named time function per block, its numbers from the deck or from a data
// file in the working directory.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "database/amplitude.h"
#include "database/model_database.h"
#include "input/reader_tools.h"
#include "input/readers.h"
#include "input/user_hook.h"
#include "report/report.h"
#include "tools/strings.h"

namespace radide {

namespace {

namespace fs = std::filesystem;

// A fixed data line of the block with exactly `n` fields; `message` otherwise.
std::vector<double> read_amplitude_line(deck_cursor& deck, int n, const std::string& message) {
  // The fields are counted before any number is parsed, so a missing line and a line of the wrong
  // length both give the caller's message.
  const deck_line* line = deck.next();
  if (!line || count_fields(line->text) != n) report_error(message);
  std::vector<double> v(static_cast<std::size_t>(n));
  read_reals(deck, v);
  return v;
}

// Data files are looked for in the working directory under the lower-cased name (the deck
// itself is upper case).
fs::path data_file_path(std::string_view name) {
  return fs::current_path() / convert_to_lowercase(trim(name));
}

// All numbers of a data file, line by line; values are separated by commas or blanks. Blank
// lines are skipped. `per_line` receives the count of every line. `where` is the deck line that
// names the file: a name that is no readable file of numbers (missing, a directory, empty) stops
// the run naming both.
std::vector<double> read_data_file(const fs::path& path, const std::string& amplitude, std::vector<int>* per_line,
                                   const std::string& where) {
  const std::string file = "The data file \"" + path.string() + "\" of amplitude " + amplitude;
  std::error_code ec;
  // The overload with an error code reports a missing file through the status instead of throwing,
  // which lets the messages below name the amplitude and the deck line.
  const fs::file_status status = fs::status(path, ec);
  if (!fs::exists(status))
    deck_error(where, "Could not find file \"" + path.string() + "\" defined in amplitude \"" + amplitude +
                          ". Note that only lower case filenames are accepted.");
  // This is tested before opening because on some platforms a directory can be opened as a stream
  // and fails only when it is read.
  if (!fs::is_regular_file(status))
    deck_error(where, "The data line of amplitude " + amplitude + " names the " +
                          (fs::is_directory(status) ? "directory" : "special file") + " \"" + path.string() +
                          "\", not a data file: a line of data starts with a number, anything else is taken for the "
                          "name of a data file.");
  std::ifstream in(path);
  if (!in) deck_error(where, file + " cannot be opened.");
  std::vector<double> values;
  std::string line;
  int number = 0;
  while (read_text_line(in, line)) {
    // Blank lines are counted too, so the number in an error message matches the line in the file.
    ++number;
    if (trim(line).empty()) continue;
    int count = 0;
    for (const auto& item : free_format_items(line)) {
      double v = 0.0;
      // An item without a value stops the run just as text that is no number does, so values
      // cannot shift out of their pairs unnoticed.
      if (!item || !parse_real(*item, v))
        report_error("Read error in line " + std::to_string(number) + " of the data file " + path.string() +
                     " of amplitude " + amplitude + ": " + line);
      values.push_back(v);
      ++count;
    }
    // Blank lines add no entry, so positions in per_line count lines with data only.
    if (per_line) per_line->push_back(count);
  }
  // The loop ends in the same way at the end of the file and on a read failure; this test tells
  // them apart, so a partly read file is not taken as complete.
  if (in.bad()) deck_error(where, file + " could not be read.");
  if (values.empty())
    deck_error(where, "The data file " + path.string() + " of amplitude " + amplitude + " holds no values.");
  return values;
}

// The single member of the element set of a LAB- amplitude.
int control_element(const std::string& set, const std::string& amplitude) {
  const int index = set_index(mdb.elsets, set);
  if (index < 0)
    report_error("The element set " + set + " in the " + "*AMPLITUDE, NAME = " + amplitude + " statement is not defined");
  const std::vector<int>& members = mdb.elsets[static_cast<std::size_t>(index)].members;
  // The amplitude stores a single element, so an empty set and a set of several members both stop
  // the run, each with its own wording.
  if (members.size() != 1)
    report_error("The element set " + set + " in the " + "*AMPLITUDE, NAME = " + amplitude + " statement " +
                 (members.empty() ? std::string("has no member. Only element sets with one element are allowed")
                                  : std::string("has more than one member. Only element sets with one element are allowed")));
  return members.front();
}

// Reads x-y pairs either from the deck or from a data file, decided by whether the first data line
// starts with a number. Both ways collect one flat list of values, which is then split into pairs
// and checked for order.
void read_tabular(deck_cursor& deck, amplitude_ty& a) {
  const std::string pairs_message = "Amplitude " + a.name + " is from type TABULAR and requires the data defining the amplitude to be inserted " +
                                    "as pairs of x-y data (e.g. x1, y1, x2, y2, ...). Thus the the number of entries for " +
                                    "each line has to be a multiple of 2. See line ";
  const deck_line* first = deck.next();
  if (!first) report_error("Amplitude " + a.name + " is from type TABULAR and needs its data lines or a data file.");
  const auto items = free_format_items(first->text);
  const std::string first_item = items.empty() || !items[0] ? std::string() : std::string(*items[0]);
  std::vector<double> values;
  if (first_item_is_number(first->text)) {
    // The first line was only looked at to choose the source; stepping back lets the loop read it
    // like the others.
    deck.back();
    int k = 0;
    while (const deck_line* line = deck.next()) {
      if (!first_item_is_number(line->text)) {
        // The line that ends the data belongs to whatever follows this block, so it is handed back
        // to the deck.
        deck.back();
        break;
      }
      ++k;
      // The count must be even on each line, not just in total: lines of 3 and 5 numbers are
      // refused although they add up to 8.
      if (count_fields(line->text) % 2 != 0) report_error(pairs_message + integer4_to_string(k) + "of the amplitude data.");
      const std::vector<double> v = read_all_reals(deck);
      values.insert(values.end(), v.begin(), v.end());
    }
  } else {
    std::vector<int> per_line;
    values = read_data_file(data_file_path(first_item), a.name, &per_line, deck.where());
    // The file is checked after it has been read whole; the number reported counts its lines with
    // data, leaving out blank ones.
    for (std::size_t k = 0; k < per_line.size(); ++k)
      if (per_line[k] % 2 != 0)
        report_error(pairs_message + integer4_to_string(static_cast<int>(k + 1)) + "of the amplitude data.");
  }
  if (values.empty()) report_error("Amplitude " + a.name + " is from type TABULAR and holds no x-y data.");
  // The values 0, 0, 1, 5 give x = {0, 1} and y = {0, 5}. The even count per line ensures that no
  // last value is left over.
  for (std::size_t i = 0; i + 1 < values.size(); i += 2) {
    a.x.push_back(values[i]);
    a.y.push_back(values[i + 1]);
  }
  // Equal neighbours are refused as well as falling ones, so a jump cannot be given by repeating
  // an x value. A single pair passes.
  for (std::size_t j = 1; j < a.x.size(); ++j)
    if (a.x[j - 1] >= a.x[j])
      report_error("Amplitude " + a.name + " is from type TABULAR and requires monotonic increasing x-data");
}

// Takes the spacing from the first data line and the y values from the file named on the second; x
// is computed, not read.
void read_equally_spaced(deck_cursor& deck, amplitude_ty& a) {
  a.dx = read_amplitude_line(deck, 1,
                             "Amplitude " + a.name + " is from type EQUALLY SPACED and requires 1 parameter in the first line following the " +
                                 "*Amplitude command: time increment")[0];
  const deck_line* file = deck.next();
  if (!file) report_error("Amplitude " + a.name + " is from type EQUALLY SPACED and needs a data file in its second line.");
  a.y = read_data_file(data_file_path(file->text), a.name, nullptr, deck.where());
  // The first value belongs to dx, not to 0: with dx = 0.5, three values lie at 0.5, 1.0 and 1.5,
  // and time2 is 1.5. Multiplying by j instead of adding dx each time keeps rounding errors from
  // piling up.
  for (std::size_t j = 1; j <= a.y.size(); ++j) a.x.push_back(static_cast<double>(j) * a.dx);
  a.time1 = 0.0;
  // x has an entry here because read_data_file stops the run when the file holds no values.
  a.time2 = a.x.back();
}

}  // namespace

// Fills the record of the current block, whose number is st.n_amplitudes counted from 1. The
// header options are taken and checked first, then the type decides how many data lines are read
// and which members they fill.
void read_amplitude(deck_cursor& deck, keyword_line& kw, input_state& st) {
  const int number = st.n_amplitudes;
  // The record must already exist, since the list is not enlarged here.
  if (number < 1 || number > static_cast<int>(amplitudes.size()))
    deck_error(deck.where(), "Amplitude " + std::to_string(number) + " was not counted before the deck was read.");
  amplitude_ty& a = amplitudes[static_cast<std::size_t>(number - 1)];

  // Header: NAME= and TYPE= as independent options, SMOOTHING as a further flag.
  const std::optional<std::string> name = kw.take("NAME");
  // Each option read here is marked as taken, and the loop below reports whatever is left; a new
  // option therefore has to be taken before that loop.
  const std::optional<std::string> type = kw.take("TYPE");
  const bool smoothing = kw.take_flag("SMOOTHING");
  for (const deck_option& o : kw.list)
    if (!o.taken) report_error("Unknown option used after *AMPLITUDE command. Expected: NAME, TYPE or SMOOTHING");
  if (!name || !type || name->empty()) report_error("*AMPLITUDE commands require two arguments. Expected: NAME, TYPE");
  // Members that a type does not use are left at 0 instead of holding old values.
  a.time1 = a.time2 = a.value1 = a.value2 = a.omega = a.a0 = 0.0;
  a.smoothing = smoothing ? 1 : 0;
  // Only the blocks before this one are compared: block 3 is checked against records 0 and 1.
  for (int i = 0; i + 1 < number; ++i)
    if (amplitudes[static_cast<std::size_t>(i)].name == *name)
      report_error("Amplitude name " + *name + " has already been used");
  a.name = *name;
  // The cut at 40 characters does not touch any accepted type name, the longest of which has 32.
  a.kind = type->substr(0, std::min<std::size_t>(type->size(), 40));
  const std::string& k = a.kind;

  if (k == "RAMP") {
    if (a.name == "DEFAULT") return;  // the ramp over the step, evaluated by the loads themselves
    const std::vector<double> v =
        read_amplitude_line(deck, 4, "Amplitude " + a.name + " is from type RAMP and requires 4 parameters");
    a.time1 = v[0];
    a.value1 = v[1];
    a.time2 = v[2];
    a.value2 = v[3];
  } else if (k == "RISING_SINE" || k == "RISING_COSINE") {
    const std::vector<double> v =
        read_amplitude_line(deck, 3, "Amplitude " + a.name + " is from type RISING_COSINE/RISING_SINE and requires " +
                                         "3 parameters in the first line following the *Amplitude command.");
    a.time1 = v[0];
    a.omega = v[1];
    a.a0 = v[2];
  } else if (k == "PERIODIC") {
    const std::vector<double> v =
        read_amplitude_line(deck, 4, "Amplitude " + a.name + " is from type PERIODIC and requires 4 parameters in the first line following the *Amplitude command");
    a.nterms = static_cast<int>(v[0]);  // N is written as a real and truncated
    a.a0 = v[1];
    a.time1 = v[2];
    a.omega = v[3];
    // A negative count is treated as no terms, which keeps the conversion to an unsigned size from
    // giving a huge number. A count of 2 makes the loop read two more lines of two numbers each.
    const std::size_t n = static_cast<std::size_t>(std::max(a.nterms, 0));
    a.a.assign(n, 0.0);
    a.b.assign(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
      const std::vector<double> t = read_amplitude_line(
          deck, 2, "Amplitude " + a.name + " is from type PERIODIC and requires 2 parameters for the lines defining each term of the Fourier series.");
      a.a[i] = t[0];
      a.b[i] = t[1];
    }
  } else if (k == "EQUALLY_SPACED") {
    read_equally_spaced(deck, a);
  } else if (k == "TABULAR") {
    read_tabular(deck, a);
  } else if (k == "LAB-TRIAXIAL-CONSTANT-PRESSURE") {
    const deck_line* line = deck.next();
    if (!line || count_fields(line->text) != 2)
      report_error("Amplitude " + a.name + " is from type " + "LAB-TRIAXIAL-CONSTANT-PRESSURE and requires 2 parameters: " +
                   "<elset>, <target pressure>");
    const std::vector<std::string> f = line_fields(line->text);
    // Field 0 is the element set and field 1 the target pressure, which is stored in stress1.
    a.stress1 = real_field(deck, f, 1);
    a.element = control_element(f[0], a.name);
  } else if (k == "LAB-CYCLIC-STRESS-STRAIN-CONTROL") {
    const deck_line* line = deck.next();
    if (!line || count_fields(line->text) != 6)
      report_error("Amplitude " + a.name + " is from type LAB-CYCLIC-STRESS-STRAIN-CONTROL and requires 6 parameters: " +
                   "<elset>, <stress component>, <stress1>, <stress2>, <displacement rate>, <ncycles>");
    const std::vector<std::string> f = line_fields(line->text);
    // The six fields are set, component, two stresses, displacement rate and number of cycles, in
    // that order; the component is compared with the valid names after the numbers have been read.
    a.component = f[1].substr(0, std::min<std::size_t>(f[1].size(), 40));
    a.stress1 = real_field(deck, f, 2);
    a.stress2 = real_field(deck, f, 3);
    a.displacement_rate = real_field(deck, f, 4);
    a.ncycles = integer_field(deck, f, 5);
    const std::string& c = a.component;
    if (c != "S11" && c != "S12" && c != "S22" && c != "S33" && c != "S11-S22")
      report_error("The stress component " + c + " in the " + "*AMPLITUDE, NAME = " + a.name + " statement " +
                   "is not known. Valid components are: S11, S12, S22, S33, S11-S22");
    a.element = control_element(f[0], a.name);
  } else if (k == "USER") {
    a.user = 1;
    // The hook is checked before the data line is read, whether or not the block gives properties.
    user_hook_check("user_amplitude", "*AMPLITUDE, USER");
    const deck_line* line = deck.next();
    // The properties are optional: a line that does not start with a number belongs to the next
    // block and is handed back below. At the end of the deck there is no line to hand back.
    if (line && first_item_is_number(line->text)) {
      if (count_fields(line->text) > 8)
        report_error("Amplitude " + a.name + " is of type USER and can have a maximum number of eight properties");
      a.properties = read_all_reals(deck);
    } else {
      if (line) deck.back();
      // Without a data line the amplitude gets one property of 0, so the list is not empty and
      // nproperties is 1.
      a.properties = {0.0};
    }
    a.nproperties = static_cast<int>(a.properties.size());
  } else {
    // An empty TYPE also ends here, because the header test asks only that the option is present.
    report_error("No valid amplitude type was given for amplitude NAME = " + a.name);
  }
}

}  // namespace radide
