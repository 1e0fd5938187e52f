// Memory estimates: bits per node and element with their floors, megabytes truncated per line,
// and the table of a small model in the log.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "database/element_records.h"
#include "database/model_database.h"
#include "analysis/memory_estimate.h"
#include "workload/workload.h"

namespace radide {
namespace {

TEST(MemoryEstimate, BitsPerNodeAndElement) {
  EXPECT_EQ(node_memory_bits(0, 1, 0), 288);  // floors of 3 elements and 2 coordinates
  EXPECT_EQ(node_memory_bits(4, 3, 3), 32 * 6 + 64 * 3 + 16 * 3);
  EXPECT_EQ(element_memory_bits(4, 4, 4, 0, 8, 4), 8384);
  EXPECT_EQ(element_memory_bits(0, 0, 0, 0, 8, 4), 32 * 22 + 128 * 8);  // no points
  EXPECT_EQ(bits_to_mb(5999999), 0);
  EXPECT_EQ(bits_to_mb(8000000), 1);
}

std::string table_of_model(memory_obj& memory, const workload_obj& workload) {
  std::FILE* f = std::tmpfile();
  estimate_memory_requirements_database(memory, f, workload);
  std::rewind(f);
  std::string text;
  for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
  std::fclose(f);
  return text;
}

TEST(MemoryEstimate, TheDatabaseTableListsItsItems) {
  mdb = model_database{};
  element = element_ty{};
  workload_obj workload;
  memory_obj memory;
  memory.database_total_mb = -1;
  mdb.nodes.resize(3);
  mdb.nsets.resize(1);
  workload.coloring = 1;
  workload.partitioning = 1;
  const std::string t = table_of_model(memory, workload);
  EXPECT_NE(t.find("   Estimated storage size of the model database\n"), std::string::npos);
  for (const char* line : {"      ... nodes: 0 [MB]\n", "      ... elements: 0 [MB]\n", "      ... node sets: 0 [MB]\n",
                           "      ... element sets: 0 [MB]\n", "      ... coloring (ncpus > 1): 0 [MB]\n",
                           "      ... others: 0 [MB]\n", "   Total estimate: 0 [MB]\n"})
    EXPECT_NE(t.find(line), std::string::npos) << line;
  EXPECT_EQ(t.find("parts"), std::string::npos);         // a model without parts
  EXPECT_EQ(t.find("partitioning"), std::string::npos);  // only the colouring line
  EXPECT_EQ(memory.database_total_mb, 0);
  mdb = model_database{};
}

}  // namespace
}  // namespace radide
