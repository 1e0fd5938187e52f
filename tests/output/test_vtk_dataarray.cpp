// Number layout of text arrays, DataArray elements and the appended-data store.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "output/vtk.h"
#include "output_fixture.h"

using namespace radide;
using radide::test::scratch_writer;

namespace {

// Six significant digits are kept. Zero and magnitudes from 0.1 to below 1e6 come in fixed
// notation with four trailing blanks where an exponent would stand; the others take a mantissa
// below 1, so 0.0025 becomes 0.250000E-02. Rounding decides the form: 999999.5 rounds to 1000000
// and so prints as 0.100000E+07.
TEST(VtkNumber, GeneralFormOfFourteenCharacters) {
  const struct {
    double v;
    const char* text;
  } cases[] = {
      {1.5, "   1.50000    "},       {0.25, "  0.250000    "},        {123456.0, "   123456.    "},
      {0.0, "   0.00000    "},       {1.0e-5, "  0.100000E-04"},      {-0.0025, " -0.250000E-02"},
      {999999.5, "  0.100000E+07"},  {0.1, "  0.100000    "},        {-7.25, "  -7.25000    "},
      // Three-digit exponents keep their E (the field stays 14 characters wide), so that no reader
      // splits the number.
      {1.0e-101, " 0.100000E-100"}, {-1.0e-101, " -.100000E-100"}, {1.0e100, " 0.100000E+101"},
      {-2.5e-300, " -.250000E-299"}, {4.9406564584124654e-324, " 0.494066E-323"},
  };
  // The comparison covers the whole field, blanks included. With a three-digit exponent a negative
  // value gives up the zero before its point to keep the width, as in -.100000E-100.
  for (const auto& c : cases) EXPECT_EQ(vtk_number(c.v), c.text) << c.v;
}

// Float64 arrays and points: 24 characters that read back as the same double, whatever the
// magnitude (site coordinates, three-digit exponents, the smallest subnormal, negative zero).
TEST(VtkNumber, ExactFormReadsBackAsTheSameDouble) {
  // The thirds have no short decimal form, so they need enough digits to come back unchanged; the
  // last value is the largest finite double.
  const double values[] = {452361.25, 5412345.5 + 1.0 / 3.0, 0.1, -1.0 / 3.0, 1.0e-101, -2.5e-300, 1.0e300,
                           4.9406564584124654e-324, -0.0, 0.0, 1.7976931348623157e308};
  for (const double v : values) {
    const std::string text = vtk_number_exact(v);
    EXPECT_EQ(text.size(), 24u) << text;
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), v) << text;
    // The comparison above treats -0.0 and 0.0 as equal, so a lost minus sign on zero would pass
    // without this check of the sign bits.
    EXPECT_EQ(std::signbit(std::strtod(text.c_str(), nullptr)), std::signbit(v)) << text;
  }
  // One digit before the point and sixteen after it make 17 significant digits, enough to identify
  // any double.
  EXPECT_EQ(vtk_number_exact(5412345.5), "  5.4123455000000000E+06");
}

TEST(VtkDataArray, FullLinesThenTheRestWithAnEmptyLastLine) {
  scratch_writer s("ASCII ");
  std::vector<double> twelve;
  for (int i = 1; i <= 12; ++i) twelve.push_back(i);
  // The third argument is the number of values per line, the last one the number of components.
  // Twelve values fill four lines of three and leave no rest, yet the line for the rest is still
  // written, empty.
  vtk_write_dataarray_ascii_r8(s.w, "Displacement", 3, twelve, 3);
  std::vector<double> seven(7, 0.5);
  // Seven values at six per line give one full line and one with a single value. Without a
  // component count the attribute is left out.
  vtk_write_dataarray_ascii_r8(s.w, "Pore water pressure", 6, seven);
  const std::string expected =
      "        <DataArray Name=\"Displacement\" type=\"Float64\" NumberOfComponents=\"3\" format=\"ascii\" "
      "RangeMin=\"1.0000000000000000\" RangeMax=\"12.000000000000000\" >\n"
      "            1.0000000000000000E+00    2.0000000000000000E+00    3.0000000000000000E+00\n"
      "            4.0000000000000000E+00    5.0000000000000000E+00    6.0000000000000000E+00\n"
      "            7.0000000000000000E+00    8.0000000000000000E+00    9.0000000000000000E+00\n"
      "            1.0000000000000000E+01    1.1000000000000000E+01    1.2000000000000000E+01\n"
      "\n"
      "        </DataArray>\n"
      "        <DataArray Name=\"Pore water pressure\" type=\"Float64\" format=\"ascii\" "
      "RangeMin=\"0.50000000000000000\" RangeMax=\"0.50000000000000000\" >\n"
      "            5.0000000000000000E-01    5.0000000000000000E-01    5.0000000000000000E-01    "
      "5.0000000000000000E-01    5.0000000000000000E-01    5.0000000000000000E-01\n"
      "            5.0000000000000000E-01\n"
      "        </DataArray>\n";
  EXPECT_EQ(s.text(), expected);
}

TEST(VtkDataArray, RangesOfEmptyAndNotANumberArraysAndNamesWithBlanks) {
  scratch_writer s("ASCII ");
  // Without values the range comes out inverted, the largest double as minimum and its negative as
  // maximum, and the body is one empty line.
  vtk_write_dataarray_ascii_r8(s.w, "Strain 11     ", 6, std::vector<double>{});
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // NaN stays out of the range as long as a number is present, which gives -2 to 5. The next array
  // holds nothing else, so both its ends read NaN.
  vtk_write_dataarray_ascii_r8(s.w, "A", 6, std::vector<double>{-2.0, 5.0, nan});
  vtk_write_dataarray_ascii_r8(s.w, "B", 6, std::vector<double>{nan, nan});
  const std::string t = s.text();
  EXPECT_NE(t.find("        <DataArray Name=\"Strain 11     \" type=\"Float64\" format=\"ascii\" "
                   "RangeMin=\"1.7976931348623157E+308\" RangeMax=\"-1.7976931348623157E+308\" >\n\n"
                   "        </DataArray>\n"),
            std::string::npos)
      << t;
  EXPECT_NE(t.find("Name=\"A\" type=\"Float64\" format=\"ascii\" RangeMin=\"-2.0000000000000000\" "
                   "RangeMax=\"5.0000000000000000\" >"),
            std::string::npos);
  EXPECT_NE(t.find("Name=\"B\" type=\"Float64\" format=\"ascii\" RangeMin=\"NaN\" RangeMax=\"NaN\" >"), std::string::npos);
}

TEST(VtkDataArray, IntegerAndFloat32Arrays) {
  scratch_writer s("ASCII ");
  // Sixteen labels go on a line, so entry 16 opens the second one.
  std::vector<std::int32_t> labels(17, 0);
  labels[0] = 1;
  labels[16] = 1;
  vtk_write_dataarray_ascii_i4(s.w, "Set:N:TOP", 16, labels);
  vtk_write_dataarray_ascii_r4(s.w, "f", 6, std::vector<float>{0.25f});
  // Ten blanks, then fields of 14 characters with two blanks between them; the lone value of the
  // second line therefore stands after 23 blanks.
  std::string row = "          " + std::string(13, ' ') + "1";
  for (int i = 1; i < 16; ++i) row += "  " + std::string(13, ' ') + "0";
  EXPECT_EQ(s.text(), "        <DataArray Name=\"Set:N:TOP\" type=\"Int32\" format=\"ascii\" >\n" + row + "\n" +
                          std::string(23, ' ') + "1\n"
                          "        </DataArray>\n"
                          "        <DataArray Name=\"f\" type=\"Float32\" format=\"ascii\" >\n"
                          "            0.250000    \n"
                          "        </DataArray>\n");
}

TEST(VtkDataArray, AppendedElementNamesItsOffset) {
  scratch_writer s("BINARY");
  vtk_write_dataarray_raw(s.w, "Float64", "Displacement", 0, 3);
  // 5000000000 does not fit into 32 bits, so a shortened offset would show in the text.
  vtk_write_dataarray_raw(s.w, "Int32", "types", 5000000000LL);
  EXPECT_EQ(s.text(),
            "        <DataArray type=\"Float64\" Name=\"Displacement\" NumberOfComponents=\"3\" format=\"appended\" "
            "offset=\"0\" />\n"
            "        <DataArray type=\"Int32\" Name=\"types\" format=\"appended\" offset=\"5000000000\" />\n");
}

TEST(VtkDataArray, NamesAreEscapedForXml) {
  scratch_writer s("ASCII ");
  // A plain quote would end the Name attribute early, and < and & may not stand in it unescaped.
  vtk_write_dataarray_ascii_i4(s.w, "Set:N:A<B&\"C\"", 16, std::vector<std::int32_t>{1});
  EXPECT_NE(s.text().find("Name=\"Set:N:A&lt;B&amp;&quot;C&quot;\""), std::string::npos);
}

TEST(VtkDataArrayDeathTest, AppendedElementInAsciiFileStops) {
  // The block runs in a child process, so its exit with code 1 does not end the test run.
  EXPECT_EXIT(
      {
        scratch_writer s("ASCII ");
        vtk_write_dataarray_raw(s.w, "Float64", "Displacement", 0, 3);
      },
      testing::ExitedWithCode(1), "");
}

TEST(VtkAppendedData, BlocksFollowTheirOffsetsWithEightByteHeaders) {
  vtk_appendeddata_type store;
  // A block takes an 8-byte header plus its data, doubles at 8 bytes and integers at 4. The blocks
  // start at 0, 32, 48 and 56, and the next free offset is 72.
  const std::int64_t o1 = store.stage_real({1.0, 2.0, 3.0});
  const std::int64_t o2 = store.stage_integer({7, 8});
  const std::int64_t o3 = store.stage_real({});
  const std::int64_t o4 = store.stage_real({-1.5});
  EXPECT_EQ(o1, 0);
  EXPECT_EQ(o2, 8 + 24);
  EXPECT_EQ(o3, o2 + 8 + 8);
  EXPECT_EQ(o4, o3 + 8);
  EXPECT_EQ(store.next_offset, o4 + 8 + 8);

  std::FILE* f = std::tmpfile();
  write_appendeddata(store, f);
  std::rewind(f);
  // The buffer is larger than the 73 bytes expected, so surplus output would show in the size.
  std::vector<unsigned char> bytes(200);
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
  std::fclose(f);
  ASSERT_EQ(static_cast<std::int64_t>(bytes.size()), 1 + store.next_offset);
  // Offsets count from the byte after the underscore, hence the 1 + at in the two readers below.
  EXPECT_EQ(bytes[0], '_');
  const auto u64 = [&](std::int64_t at) {
    std::uint64_t v;
    std::memcpy(&v, &bytes[static_cast<std::size_t>(1 + at)], 8);
    return v;
  };
  const auto f64 = [&](std::int64_t at) {
    double v;
    std::memcpy(&v, &bytes[static_cast<std::size_t>(1 + at)], 8);
    return v;
  };
  // The header counts the data bytes without itself.
  EXPECT_EQ(u64(o1), 24u);
  EXPECT_EQ(f64(o1 + 8 + 16), 3.0);
  EXPECT_EQ(u64(o2), 8u);
  std::int32_t second;
  std::memcpy(&second, &bytes[static_cast<std::size_t>(1 + o2 + 8 + 4)], 4);
  EXPECT_EQ(second, 8);
  // An empty array still gets its header, with the count 0, which is why the last block starts
  // just 8 bytes later.
  EXPECT_EQ(u64(o3), 0u);
  EXPECT_EQ(u64(o4), 8u);
  EXPECT_EQ(f64(o4 + 8), -1.5);

  // A name other than RESULTS leaves the four staged blocks in place.
  appendeddata_destruct(store, "OTHER");
  EXPECT_EQ(store.staged.size(), 4u);
  appendeddata_destruct(store, "RESULTS");
  EXPECT_TRUE(store.staged.empty());
}

}  // namespace
