// The amplitude block: every kind, tables from the deck and from data files, the header forms.
#include <gtest/gtest.h>

#include "database/amplitude.h"
#include "readers_support.h"

using namespace radide;
using readers_test::ReaderTest;
using readers_test::read_deck;

namespace {

// Builds small decks as text, reads them with read_deck and compares the records left in the
// global list amplitudes with expected numbers. Decks that must stop go through error_of, which
// reads them in a child process and returns the last error message. The helpers supply the mesh,
// element set and step around a block. The fixture has already made the scratch directory the
// working directory, so data files, scripts and libraries must be written there before the deck is
// read.
class AmplitudeReader : public ReaderTest {};

// Searches the global list by name and returns a reference into it, good only until another read
// changes the list. A missing name throws, so the test fails with that name.
const amplitude_ty& amplitude(const std::string& name) {
  for (const amplitude_ty& a : amplitudes)
    if (a.name == name) return a;
  throw std::runtime_error("no amplitude " + name);
}

// Two elements 10 and 11 for the element sets of the LAB- kinds.
std::string elements() {
  // Two unit squares side by side that share nodes 2 and 3. The text is ten lines long, and the
  // line numbers in expected messages count on that.
  return "*NODE\n1,0.,0.\n2,1.,0.\n3,1.,1.\n4,0.,1.\n5,2.,0.\n6,2.,1.\n"
         "*ELEMENT, TYPE=U4\n10, 1, 2, 3, 4\n11, 2, 5, 6, 3\n";
}

std::string with_amplitude(const std::string& block) {
  return elements() + "*ELSET, ELSET=TWO\n10, 11\n" + block + "*STEP, NAME=S1\n*STATIC\n0.1,1.,0.1,0.1\n*END STEP\n";
}

}  // namespace

TEST_F(AmplitudeReader, FixtureGivesEveryKind) {
  write_file("series.txt", "1,2\n3\n");
  write_file("table.txt", "0.0 0.0\n1.0, 2.0, 2.0, 2.5\n");
  // An empty file is enough, so this covers finding the library, not running it.
  write_file("user_amplitude.so", "");
  read_deck(elements() + readers_test::fixture("amplitudes.inp"));
  ASSERT_EQ(amplitudes.size(), 11u);

  // read_deck adds the line for DEFAULT ahead of the deck, so it holds index 0. No data line
  // follows it, and the end time stays 0.
  const amplitude_ty& d = amplitudes[0];
  EXPECT_EQ(d.name, "DEFAULT");
  EXPECT_EQ(d.kind, "RAMP");
  EXPECT_EQ(d.time2, 0.0);

  const amplitude_ty& lift = amplitude("LIFT");
  EXPECT_EQ(lift.kind, "RAMP");
  EXPECT_EQ(lift.time1, 0.0);
  EXPECT_EQ(lift.time2, 2.0);
  EXPECT_EQ(lift.value1, 0.0);
  EXPECT_EQ(lift.value2, 1.0);

  const amplitude_ty& sine = amplitude("SINE");
  EXPECT_EQ(sine.time1, 0.5);
  EXPECT_EQ(sine.omega, 6.28);
  EXPECT_EQ(sine.a0, 2.0);

  const amplitude_ty& wave = amplitude("WAVE");
  EXPECT_EQ(wave.nterms, 2);  // 2.9 truncated
  EXPECT_EQ(wave.a0, 1.0);
  EXPECT_EQ(wave.time1, 0.5);
  EXPECT_EQ(wave.omega, 6.0);
  // A Fourier term is the pair at one index of the two vectors, here (0.1, 0.2) and (0.3, 0.4), so
  // both need nterms entries.
  EXPECT_EQ(wave.a, (std::vector<double>{0.1, 0.3}));
  EXPECT_EQ(wave.b, (std::vector<double>{0.2, 0.4}));

  const amplitude_ty& eq = amplitude("EQ");
  EXPECT_EQ(eq.dx, 0.5);
  EXPECT_EQ(eq.y, (std::vector<double>{1.0, 2.0, 3.0}));
  // The times are derived from the increment, with the first value at dx and not at zero: 1, 2 and
  // 3 times 0.5 give 0.5, 1.0 and 1.5. The last one is also time2, while time1 stays 0.
  EXPECT_EQ(eq.x, (std::vector<double>{0.5, 1.0, 1.5}));
  EXPECT_EQ(eq.time1, 0.0);
  EXPECT_EQ(eq.time2, 1.5);

  const amplitude_ty& tab = amplitude("TAB");
  EXPECT_EQ(tab.x, (std::vector<double>{0.0, 1.0, 2.0}));
  EXPECT_EQ(tab.y, (std::vector<double>{0.0, 1.0, 3.0}));
  EXPECT_EQ(tab.smoothing, 0);

  const amplitude_ty& tf = amplitude("TABFILE");
  EXPECT_EQ(tf.x, (std::vector<double>{0.0, 1.0, 2.0}));
  EXPECT_EQ(tf.y, (std::vector<double>{0.0, 2.0, 2.5}));
  EXPECT_EQ(tf.smoothing, 1);

  const amplitude_ty& tri = amplitude("TRI");
  EXPECT_EQ(tri.stress1, -100.0);
  EXPECT_EQ(tri.element, 0);  // element 10 is the first element record

  const amplitude_ty& cyc = amplitude("CYC");
  EXPECT_EQ(cyc.component, "S11-S22");
  EXPECT_EQ(cyc.stress1, 50.0);
  EXPECT_EQ(cyc.stress2, -50.0);
  EXPECT_EQ(cyc.displacement_rate, 0.01);
  EXPECT_EQ(cyc.ncycles, 10);
  EXPECT_EQ(cyc.element, 0);

  const amplitude_ty& u = amplitude("U");
  EXPECT_EQ(u.user, 1);
  EXPECT_EQ(u.properties, (std::vector<double>{1.0, 2.0, 3.0}));
  EXPECT_EQ(u.nproperties, 3);
  const amplitude_ty& u0 = amplitude("U0");
  EXPECT_EQ(u0.properties, (std::vector<double>{0.0}));
  EXPECT_EQ(u0.nproperties, 1);
}

TEST_F(AmplitudeReader, NamesAndTypesAreKeptApart) {
  // NAME=A,TYPE=NAMED names the amplitude A of the (unknown) type NAMED.
  EXPECT_EQ(error_of(with_amplitude("*AMPLITUDE, NAME=A, TYPE=NAMED\n")),
            "No valid amplitude type was given for amplitude NAME = A");
  // An amplitude named USERX is an ordinary amplitude, not a user routine.
  read_deck(with_amplitude("*AMPLITUDE, NAME=USERX, TYPE=RAMP\n0., 0., 1., 2.\n"));
  EXPECT_EQ(amplitude("USERX").user, 0);
  EXPECT_EQ(amplitude("USERX").value2, 2.0);
}

TEST_F(AmplitudeReader, UserScriptRunsAndBuildsTheLibrary) {
  // The script needs the execute bit, hence the last argument. It creates the library by a
  // relative name, which lands in dir because that is the working directory.
  write_file("user_amplitude.sh", "#!/bin/sh\ntouch user_amplitude.so\n", true);
  read_deck(with_amplitude("*AMPLITUDE, NAME=U, TYPE=USER\n"));
  EXPECT_EQ(amplitude("U").user, 1);
  // SetUp emptied the directory, so the file can only come from the script.
  EXPECT_TRUE(std::filesystem::exists(dir / "user_amplitude.so"));
}

TEST_F(AmplitudeReader, BrokenDecksStopWithTheirMessage) {
  // File names from the deck are looked up in lower case, so on a case-sensitive file system
  // DATA.TXT is not found as data.txt. The child process runs SetUp again, which empties the
  // directory, and then repeats this body, so these files must be made before the first error_of.
  write_file("DATA.TXT", "1, 2\n");
  write_file("empty.txt", "\n  \n");
  std::filesystem::create_directory(dir / "tables");
  struct broken {
    std::string deck;
    std::string message;
  };
  // Some cases turn on one detail: DEFAULT clashes with the amplitude read_deck adds, and the x
  // values 0, 1, 1 show that a repeated x is refused too.
  const broken cases[] = {
      {with_amplitude("*AMPLITUDE, NAME=A\n"), "*AMPLITUDE commands require two arguments. Expected: NAME, TYPE"},
      {with_amplitude("*AMPLITUDE, NAME=A, TYPE=RAMP, SHAPE=X\n"),
       "Unknown option used after *AMPLITUDE command. Expected: NAME, TYPE or SMOOTHING"},
      {with_amplitude("*AMPLITUDE, NAME=DEFAULT, TYPE=RAMP\n"), "Amplitude name DEFAULT has already been used"},
      {with_amplitude("*AMPLITUDE, NAME=A, TYPE=RAMP\n0,0,1,1\n*AMPLITUDE, NAME=A, TYPE=RAMP\n0,0,1,1\n"),
       "Amplitude name A has already been used"},
      {with_amplitude("*AMPLITUDE, NAME=A, TYPE=RAMP\n0.0, 0.0, 2.0\n"), "Amplitude A is from type RAMP and requires 4 parameters"},
      {with_amplitude("*AMPLITUDE, NAME=A, TYPE=RISING_COSINE\n1.0, 2.0\n"),
       "Amplitude A is from type RISING_COSINE/RISING_SINE and requires 3 parameters in the first line following the "
       "*Amplitude command."},
      {with_amplitude("*AMPLITUDE, NAME=A, TYPE=PERIODIC\n1, 1.0, 0.0, 6.0\n0.1\n"),
       "Amplitude A is from type PERIODIC and requires 2 parameters for the lines defining each term of the Fourier "
       "series."},
      {with_amplitude("*AMPLITUDE, NAME=A, TYPE=EQUALLY_SPACED\n0.5, 1.0\n"),
       "Amplitude A is from type EQUALLY SPACED and requires 1 parameter in the first line following the *Amplitude "
       "command: time increment"},
      {with_amplitude("*AMPLITUDE, NAME=A, TYPE=TABULAR\n0, 0, 1\n"),
       "Amplitude A is from type TABULAR and requires the data defining the amplitude to be inserted as pairs of x-y data "
       "(e.g. x1, y1, x2, y2, ...). Thus the the number of entries for each line has to be a multiple of 2. See line 1of "
       "the amplitude data."},
      {with_amplitude("*AMPLITUDE, NAME=A, TYPE=TABULAR\n0, 0, 1, 1\n1, 2\n"),
       "Amplitude A is from type TABULAR and requires monotonic increasing x-data"},
      {with_amplitude("*AMPLITUDE, NAME=A, TYPE=TABULAR\nDATA.TXT\n"),
       "Could not find file \"" + (dir / "data.txt").string() +
           "\" defined in amplitude \"A. Note that only lower case filenames are accepted. (line 15 of test_internal.inp; "
           "test.inp, line 14)"},
      // A data line that does not start with a number names a data file; the stop names the
      // deck line when the name is no file of numbers.
      {with_amplitude("*AMPLITUDE, NAME=A, TYPE=TABULAR\n., 0, 1, 1\n"),
       "The data line of amplitude A names the directory \"" + (dir / ".").string() +
           "\", not a data file: a line of data starts with a number, anything else is taken for the name of a data "
           "file. (line 15 of test_internal.inp; test.inp, line 14)"},
      {with_amplitude("*AMPLITUDE, NAME=A, TYPE=EQUALLY_SPACED\n0.5\nTABLES\n"),
       "The data line of amplitude A names the directory \"" + (dir / "tables").string() +
           "\", not a data file: a line of data starts with a number, anything else is taken for the name of a data "
           "file. (line 16 of test_internal.inp; test.inp, line 15)"},
      {with_amplitude("*AMPLITUDE, NAME=A, TYPE=TABULAR\nEMPTY.TXT\n"),
       "The data file " + (dir / "empty.txt").string() +
           " of amplitude A holds no values. (line 15 of test_internal.inp; test.inp, line 14)"},
      {with_amplitude("*AMPLITUDE, NAME=A, TYPE=LAB-CYCLIC-STRESS-STRAIN-CONTROL\nTWO, S13, 1., -1., 0.1, 2\n"),
       "The stress component S13 in the *AMPLITUDE, NAME = A statement is not known. Valid components are: S11, S12, "
       "S22, S33, S11-S22"},
      {with_amplitude("*AMPLITUDE, NAME=A, TYPE=LAB-TRIAXIAL-CONSTANT-PRESSURE\nTWO, -100.\n"),
       "The element set TWO in the *AMPLITUDE, NAME = A statement has more than one member. Only element sets with one "
       "element are allowed"},
      {with_amplitude("*AMPLITUDE, NAME=A, TYPE=LAB-TRIAXIAL-CONSTANT-PRESSURE\nNOPE, -100.\n"),
       "The element set NOPE in the *AMPLITUDE, NAME = A statement is not defined"},
      {with_amplitude("*AMPLITUDE, NAME=A, TYPE=USER\n"),
       "The *AMPLITUDE, USER statement is used but neither a build script user_amplitude.sh nor a library "
       "user_amplitude.so exists in the working directory."},
  };
  for (const broken& c : cases) {
    SCOPED_TRACE(c.deck);
    EXPECT_EQ(error_of(c.deck), c.message);
  }
  // Written after the loop because the last case above expects neither script nor library. With
  // the library in place, nine values go one over the limit of eight.
  write_file("user_amplitude.so", "");
  EXPECT_EQ(error_of(with_amplitude("*AMPLITUDE, NAME=A, TYPE=USER\n1,2,3,4,5,6,7,8,9\n")),
            "Amplitude A is of type USER and can have a maximum number of eight properties");
}
