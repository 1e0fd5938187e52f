// DataArray elements of the result files (inline text or appended), the appended-data store and
// the number layout of text arrays.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "output/vtk.h"
#include "output/vtk_internal.h"
#include "report/report.h"
#include "tools/fformat.h"
#include "tools/strings.h"

namespace radide {

namespace {

// Appends the lines of values (10 blanks, then the fields with two blanks between them).
template <class T, class Format>
void write_value_lines(vtk_obj& w, std::span<const T> values, int per_line, Format format) {
  // A per_line of 0 or less is raised to 1. With k at 0 every count would be 0, count < k would
  // never hold, and the loop would write empty lines forever.
  const std::size_t k = static_cast<std::size_t>(std::max(per_line, 1));
  const std::size_t n = values.size();
  std::string line;
  std::size_t i = 0;
  // Full lines, then the rest; the last line is written even when empty.
  while (true) {
    const std::size_t count = std::min(k, n - i);
    line.clear();
    if (count > 0) line.append(indent10);
    for (std::size_t j = 0; j < count; ++j) {
      if (j > 0) line.append("  ");
      line.append(format(values[i + j]));
    }
    i += count;
    vtk_line(w, line);
    // A line shorter than k ends the loop. With k = 6, 8 values give lines of 6 and 2, while 12
    // values give two full lines and then an empty one, since the second full line does not yet
    // stop it.
    if (count < k) break;
  }
}

// Writes n values with the least significant byte first on any host, matching the LittleEndian
// byte order that vtk_result_file declares in the file heading.
template <class T>
void little_endian_write(std::FILE* unit, const T* data, std::size_t n) {
  if (n == 0) return;
  if constexpr (std::endian::native == std::endian::little || sizeof(T) == 1) {
    std::fwrite(data, sizeof(T), n, unit);
  } else {
    for (std::size_t i = 0; i < n; ++i) {
      unsigned char b[sizeof(T)];
      // The swap works on a copy, so the caller's array keeps its native byte order.
      std::memcpy(b, &data[i], sizeof(T));
      // Swaps mirrored bytes up to the middle: for an 8-byte value 0 with 7, 1 with 6, 2 with 5
      // and 3 with 4.
      for (std::size_t j = 0; j < sizeof(T) / 2; ++j) std::swap(b[j], b[sizeof(T) - 1 - j]);
      std::fwrite(b, 1, sizeof(T), unit);
    }
  }
}

}  // namespace

std::string vtk_number(double v) { return ff::G(v, 14, 6); }

// One digit before the point and 16 after it make 17 significant digits, enough for a double to be
// read back unchanged.
std::string vtk_number_exact(double v) { return ff::ES(v, 24, 16); }

void vtk_write_dataarray_ascii_r8(vtk_obj& w, std::string_view name, int per_line, std::span<const double> values,
                                  int n_components) {
  // Range over all values of all components; NaN ignored unless every value is one.
  double lo = std::numeric_limits<double>::max();
  // The start value is -max() because min() is the smallest positive normal double, which would
  // stay as the maximum of an all-negative array.
  double hi = -std::numeric_limits<double>::max();
  bool any_number = false;
  for (const double v : values) {
    if (std::isnan(v)) continue;
    any_number = true;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  // Without this, an array holding nothing but NaN would report the start limits, with the minimum
  // above the maximum.
  if (!values.empty() && !any_number) lo = hi = std::numeric_limits<double>::quiet_NaN();
  std::string head(indent8);
  head += "<DataArray Name=\"" + xml_escape(name) + "\" type=\"Float64\" ";
  // A count of 0 or less leaves the attribute out, and VTK then takes the array as having one
  // component.
  if (n_components > 0) head += "NumberOfComponents=\"" + integer4_to_string(n_components) + "\" ";
  head += "format=\"ascii\" RangeMin=\"" + real8_to_string(lo) + "\" RangeMax=\"" + real8_to_string(hi) + "\" >";
  vtk_line(w, head);
  write_value_lines(w, values, per_line, vtk_number_exact);
  vtk_line(w, std::string(indent8) + "</DataArray>");
}

void vtk_write_dataarray_ascii_i4(vtk_obj& w, std::string_view name, int per_line,
                                  std::span<const std::int32_t> values) {
  vtk_line(w, std::string(indent8) + "<DataArray Name=\"" + xml_escape(name) + "\" type=\"Int32\" format=\"ascii\" >");
  write_value_lines(w, values, per_line, [](std::int32_t v) { return ff::I(v, 14); });
  vtk_line(w, std::string(indent8) + "</DataArray>");
}

void vtk_write_dataarray_ascii_r4(vtk_obj& w, std::string_view name, int per_line, std::span<const float> values) {
  vtk_line(w, std::string(indent8) + "<DataArray Name=\"" + xml_escape(name) + "\" type=\"Float32\" format=\"ascii\" >");
  write_value_lines(w, values, per_line, [](float v) { return vtk_number(static_cast<double>(v)); });
  vtk_line(w, std::string(indent8) + "</DataArray>");
}

// Writes only the self-closing heading. The values follow in the appended block, so offset has to
// be the one returned when the array was staged.
void vtk_write_dataarray_raw(vtk_obj& w, std::string_view type, std::string_view name, std::int64_t offset,
                             int n_components) {
  if (vtk_is_ascii(w))
    report_error("VTK_write_DataArray_raw: Writing the output in raw (appended) format is not supported");
  std::string text(indent8);
  text += "<DataArray type=\"" + std::string(type) + "\" Name=\"" + xml_escape(name) + "\" ";
  if (n_components > 0) text += "NumberOfComponents=\"" + integer4_to_string(n_components) + "\" ";
  text += "format=\"appended\" offset=\"" + integer8_to_string(offset) + "\" />";
  vtk_line(w, text);
}

// ASCII writes the values in place. BINARY moves them into the store and writes just the heading,
// ignoring per_line. Any other encoding writes nothing.
void vtk_write_real_array(vtk_obj& w, std::string_view name, int per_line, std::vector<double>&& values,
                          int n_components) {
  if (vtk_is_ascii(w)) {
    vtk_write_dataarray_ascii_r8(w, name, per_line, values, n_components);
  } else if (vtk_is_binary(w)) {
    const std::int64_t offset = w.appended.stage_real(std::move(values));
    vtk_write_dataarray_raw(w, "Float64", name, offset, n_components);
  }
}

// ---------------------------------------------------------------- appended-data store

std::int64_t vtk_staged_array::byte_count() const {
  // The factors 4 and 8 are the element sizes that write_appendeddata puts out. Offsets are summed
  // from this count, so a different element type needs both changed together.
  return is_integer ? static_cast<std::int64_t>(integer.size()) * 4 : static_cast<std::int64_t>(real.size()) * 8;
}

// The array starts at the current next_offset, which then moves past its length header and data: 3
// doubles advance it by vtk_block_header_bytes + 24.
std::int64_t vtk_appendeddata_type::stage_real(std::vector<double>&& values) {
  vtk_staged_array a;
  a.real = std::move(values);
  a.offset = next_offset;
  next_offset += vtk_block_header_bytes + a.byte_count();
  staged.push_back(std::move(a));
  return staged.back().offset;
}

std::int64_t vtk_appendeddata_type::stage_integer(std::vector<std::int32_t>&& values) {
  vtk_staged_array a;
  // Has to be set before byte_count is called, which would otherwise measure the empty real vector
  // and leave next_offset short by the integer data.
  a.is_integer = true;
  a.integer = std::move(values);
  a.offset = next_offset;
  next_offset += vtk_block_header_bytes + a.byte_count();
  staged.push_back(std::move(a));
  return staged.back().offset;
}

// The underscore marks the start of the raw data, and offsets count from the byte after it. Blocks
// go out in staging order, as the offsets were assigned in that order.
void write_appendeddata(const vtk_appendeddata_type& store, std::FILE* unit) {
  std::fputc('_', unit);
  for (const vtk_staged_array& a : store.staged) {
    // The length prefix counts the data bytes without itself. Its 64 bits match the header_type
    // UInt64 declared for binary files.
    const std::uint64_t bytes = static_cast<std::uint64_t>(a.byte_count());
    little_endian_write(unit, &bytes, 1);
    if (a.is_integer)
      little_endian_write(unit, a.integer.data(), a.integer.size());
    else
      little_endian_write(unit, a.real.data(), a.real.size());
  }
}

void appendeddata_destruct(vtk_appendeddata_type& store, std::string_view mode) {
  if (mode == "RESULTS" || mode == "ALL") store.staged.clear();
}

}  // namespace radide
