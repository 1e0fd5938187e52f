// Support of the reader tests: decks read from text or fixture files through the real deck
// preprocessing and keyword dispatch, report files in a scratch directory, and the error message
// of a deck that stops the run (read in a child process).
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace readers_test {

// A small 2D model: nodes 1-4, element 10 (U4), node sets BASE and TOP, element set SOIL with
// its solid section of material SAND (linear elastic, density 2.0).
std::string mesh();

// Reads the deck text as radide reads a deck file: each line normalised, the default ramp line
// first, then counting pass and keyword dispatch.
void read_deck(const std::string& text);
// The text of tests/input/fixtures/readers/<name>.
std::string fixture(const std::string& name);

// Every test runs with report files <scratch>/job.* and the scratch directory as the working
// directory (user scripts and data files are looked for there); the libraries are built once.
class ReaderTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The warnings written to the log so far, each unwrapped into one line.
  std::vector<std::string> warnings() const;
  // Reads the deck in a child process, expects exit status 1 and returns the error message,
  // unwrapped into one line.
  std::string error_of(const std::string& text) const;
  // Writes a file into the working directory.
  void write_file(const std::string& name, const std::string& text, bool executable = false) const;

  std::filesystem::path dir;
  std::filesystem::path previous;
};

}  // namespace readers_test
