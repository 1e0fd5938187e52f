// Templated messages: a template with value codes filled from lists of integers, reals and texts.
#include <algorithm>
#include <cstdlib>

#include "database/settings.h"
#include "report/report.h"
#include "run_report/report_lines.h"
#include "run_report/run_report.h"
#include "tools/fformat.h"
#include "tools/strings.h"

namespace radide {

namespace {

// Ends the run after an error message: no other thread may stop it in between.
[[noreturn]] void stop_run(std::string_view stop_message) {
  report_error_enter();
  // _Exit neither flushes stdio buffers nor runs exit handlers, so report lines still buffered in
  // any open output stream would be lost without this call.
  std::fflush(nullptr);
  std::fwrite(stop_message.data(), 1, stop_message.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(nullptr);
  std::_Exit(1);
}

}  // namespace

void reporting(int flag, std::string_view templ, std::span<const std::int32_t> ints,
               std::span<const double> reals, std::span<const std::string> texts, std::FILE* unit) {
  // The limit applies to the template before its values are filled in; characters past the 500th
  // are dropped without notice.
  std::string work(templ.substr(0, std::min<std::size_t>(templ.size(), 500)));
  std::string out;
  std::size_t ni = 0, nr = 0, ns = 0;
  // Appends after the last non-blank character and one blank.
  auto append = [&out](std::string_view piece) {
    // The message therefore starts with a blank, and blanks ending a piece collapse: "Step "
    // followed by the integer 3 gives " Step", one blank, then the 3 right-aligned in ten columns.
    out.resize(trim_right(out).size());
    out += ' ';
    out += piece;
  };
  std::string head;
  while (!trim_right(work).empty()) {
    split(work, "%", head);
    if (!work.empty() && !head.empty() && head.back() == '%') head.pop_back();
    append(head);
    const char c = work.empty() ? ' ' : work[0];
    // A code without a value left appends nothing.
    if (c == 'r') {
      append(nr < reals.size() ? ff::G(reals[nr], 10, 3) : std::string());
      ++nr;
    } else if (c == 'i' || c == 'I') {
      append(ni < ints.size() ? ff::I(ints[ni], 10) : std::string());
      ++ni;
    } else if (c == 's' || c == 'S') {
      append(ns < texts.size() ? texts[ns] : std::string());
      ++ns;
    } else {
      append(work);
    }
    if (!work.empty()) work.erase(0, 1);
  }
  const std::string text(trim_right(out));

  auto write_pieces = [&](std::string_view lead, std::size_t piece, std::size_t indent) {
    report_lines::put_free(unit, "");
    // The test on k lets an empty text still write its lead once. With pieces of 60, 130
    // characters give lines of 60, 60 and 10, while 120 give exactly two.
    for (std::size_t k = 0; k == 0 || k * piece < text.size(); ++k) {
      const std::string prefix = k == 0 ? std::string(lead) : std::string(indent, ' ');
      report_lines::put_free(unit, prefix + text.substr(std::min(text.size(), k * piece), piece));
    }
    std::fflush(unit);
  };

  switch (flag) {
    case 0:
      std::fputc(' ', unit);
      if (std::fprintf(unit, "  %s\n", text.c_str()) < 0) {
        report_lines::put_free(stdout, "Error while writing on unit " + integer4_to_string(channel::unit3));
        return;
      }
      std::fflush(unit);
      return;
    case -1:
      // The lead has 12 characters and the text begins with a blank, so an indent of 13 puts
      // continuation lines under the first word; the error case pairs 10 with 11 likewise.
      write_pieces("-> WARNING: ", 60, 13);
      return;
    case 1:
      write_pieces("-> ERROR: ", 63, 11);
      // Does not return, so control cannot fall through into the default case.
      stop_run("-> ERROR: Calculation stopped due to an error.");
    default:
      report_lines::put_free(stdout, "-> Error: report: unknown flag" + ff::list(static_cast<std::int32_t>(flag)));
      stop_run("-> Error: report: unknown flag");
  }
}

}  // namespace radide
