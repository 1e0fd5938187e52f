/*
 * Builds the diagnostic file of one failed integration within the lifetime of one object. Each
 * constructor goes through frame, which enters the error section of the report before it opens the
 * stream; the destructor closes the stream and leaves that section. In between, the caller adds
 * its body, and the writers append to the one stream in call order. They don't test the stream, so
 * a failed open or write shows only at the close.
 */
#include "materials/material_error_file.h"

#include <array>

#include "report/report.h"
#include "tools/fformat.h"
#include "tools/strings.h"

namespace radide {

std::string material_error_file_name(int elem) { return "ERROR_Material_elem_" + integer4_to_string(elem) + ".sta"; }

material_error_file::material_error_file(int elem, int kstep, int kinc, int point, std::string_view title,
                                         std::string_view message) {
  frame(elem, kstep, kinc, point, title);
  if (!message.empty()) {
    text(message);
    blank();
    rule('=', 78);
  }
  blank();
}

// Unlike the single-text constructor, this one writes the closing rule even when `message` has no
// lines.
material_error_file::material_error_file(int elem, int kstep, int kinc, int point, std::string_view title,
                                         std::span<const std::string_view> message) {
  frame(elem, kstep, kinc, point, title);
  for (std::string_view line : message) line.empty() ? blank() : text(line);
  blank();
  rule('=', 78);
  blank();
}

material_error_file::material_error_file(int elem, int kstep, int kinc, int point, std::string_view title) {
  frame(elem, kstep, kinc, point, title);
}

void material_error_file::frame(int elem, int kstep, int kinc, int point, std::string_view title) {
  // Entered before the open, because opening truncates: two points of one element share a file
  // name and must not write into it together.
  report_error_enter();
  name_ = material_error_file_name(elem);
  out_.open(name_, std::ios::out | std::ios::trunc);
  rule('=', 78);
  text(title);
  rule('=', 78);
  blank();
  text("TIME: Step = " + integer4_to_string(kstep) + ", Increment = " + integer4_to_string(kinc));
  blank();
  text("LOCATION: Element = " + integer4_to_string(elem) + ", Integration point = " + integer4_to_string(point));
  blank();
}

material_error_file::~material_error_file() {
  // Closing flushes the buffer and can itself fail, so the state is read after it. A failed open
  // also ends up here, since the stream keeps its fail bit and drops later output.
  out_.close();
  const bool failed = out_.fail();
  report_error_leave();
  // A diagnostic that cannot be written leaves the run's state alone.
  if (failed) report_warning("The material error file " + name_ + " could not be written.");
}

void material_error_file::text(std::string_view t) { out_ << ' ' << t << '\n'; }

// Gives two spaces, one from text and one from the argument, where text("") would give one.
void material_error_file::blank() { text(" "); }

void material_error_file::rule(char c, int n) { out_ << ' ' << std::string(static_cast<std::size_t>(n), c) << '\n'; }

// A `per_line` below 1 counts as 1. Five values with `per_line` 2 give lines of 2, 2 and 1; four
// give two lines and no empty third. An empty span writes nothing.
void material_error_file::numbers(std::span<const double> values, int per_line) {
  const std::size_t n = static_cast<std::size_t>(per_line > 0 ? per_line : 1);
  for (std::size_t k = 0; k < values.size(); ++k) {
    out_ << ff::E(values[k], 15, 7);
    if ((k + 1) % n == 0 || k + 1 == values.size()) out_ << '\n';
  }
}

// `n` may be at most 6, the room in `cols`. With n = 4, m[1][2] goes to index 2 * 4 + 1 = 9, the
// second number of the third line.
void material_error_file::matrix(const mat66& m, int n) {
  std::array<double, 36> cols{};
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) cols[static_cast<std::size_t>(j * n + i)] = m[i][j];
  numbers(std::span<const double>(cols.data(), static_cast<std::size_t>(n * n)), n);
}

void material_error_file::free_number(double v) { out_ << ' ' << ff::list(v) << '\n'; }

void material_error_file::free_numbers(std::span<const double> values) {
  for (const double v : values) out_ << ' ' << ff::list(v);
  out_ << '\n';
}

void material_error_file::labelled_numbers(std::string_view label, std::span<const double> values, int per_line) {
  text(label);
  numbers(values, per_line);
}

void material_error_file::labelled_value(std::string_view label, double v) {
  text(std::string(label) + real8_to_string(v));
}

void material_error_file::subincrement_head(int maxnsub, int nsub, int isub, int k, std::span<const double> stress0,
                                            std::span<const double> dstrain) {
  const std::string dashes(21, '-');
  text(dashes);
  blank();
  text("Maximum number of subincrements (maxnsub) = " + integer4_to_string(maxnsub));
  text("Number of subincrements (nsub) = " + integer4_to_string(nsub));
  text("Current subincrement (isub) = " + integer4_to_string(isub));
  text("Current CPPM step (k) = " + integer4_to_string(k));
  blank();
  text(dashes);
  text("INITIAL STRESS AND STRAIN INCREMENT");
  blank();
  labelled_numbers("Stress0 = ", stress0, static_cast<int>(stress0.size()));
  blank();
  labelled_numbers("Strain increment (dstrain) = ", dstrain, static_cast<int>(dstrain.size()));
  blank();
}

// The first match wins. The returned view points at the table's text, which must outlive it.
std::string_view material_error_message(std::span<const material_error_code> known, std::string_view code) {
  for (const material_error_code& k : known)
    if (k.code == code) return k.message;
  return {};
}

}  // namespace radide
