// Estimates of the storage of the model database and of the system of equations, written as
// tables into the log file. Every entry is counted with a fixed number of bits (32 per integer,
// 64 per real, 16 per dof name, 2048 per name); a term's bits become megabytes (10^6 bytes) by
// integer division, and a table's total is the sum of its printed megabyte values.
#pragma once
#include <cstdint>
#include <cstdio>

namespace radide {

struct contact_obj;

struct workload_obj;

struct memory_obj {
  int database_total_mb = 0;
  int soe_total_mb = 0;
  std::int64_t program_image_bytes = 0;  // resident bytes before the deck is read (record_program_image)
};

// Bits of one node: c connected elements, x coordinates, d dof names (floors 3 and 2 apply).
std::int64_t node_memory_bits(std::int64_t c, std::int64_t x, std::int64_t d);
// Bits of one element: n integration points with s stresses, e strains and v state variables
// each, f dofs and k nodes.
std::int64_t element_memory_bits(std::int64_t n, std::int64_t s, std::int64_t e, std::int64_t v, std::int64_t f,
                                 std::int64_t k);
// Megabytes of a bit count (truncated).
int bits_to_mb(std::int64_t bits);

// Writes the model-database table (mdb, element, the work split w) to `unit`, sets
// database_total_mb.
void estimate_memory_requirements_database(memory_obj& m, std::FILE* unit, const workload_obj& w);
// Writes the system-of-equations table (soe) to `unit`, sets soe_total_mb.
void estimate_memory_requirements_soe(memory_obj& m, std::FILE* unit);

// Records the program's resident size before the deck is read (code, libraries, element and
// material libraries), for the run's table; 0 where the system does not tell it.
void record_program_image(memory_obj& m);
// After a solve, when the system of equations and the direct solver's analysis exist (the
// driver calls it after the first solve and whenever the solver's storage has grown since):
// writes the system-of-equations table, then the run's table: the program image,
// the stored totals with the element records as held, the assembly's scatter positions and
// pattern build, the contact surfaces' records (surfaces) and the direct solver's bytes
// (solver_bytes), with their sum.
void estimate_memory_requirements_run(memory_obj& m, std::FILE* unit, std::int64_t solver_bytes,
                                      const contact_obj& surfaces);

}  // namespace radide
