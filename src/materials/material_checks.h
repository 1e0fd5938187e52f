// Material definition checks, run once per material before the database completion.
#pragma once
#include <cstdio>

namespace radide {

// Checks material `material` (index in mdb.materials): pore-fluid data of multi-phase
// materials, density, and the numerical options of the hypoplastic, sanisand and
// clay/high-cycle families, with advice written to `unit`. A missing density or bulk modulus
// stops the run.
void check_mat_definition(int material, std::FILE* unit);

// Checks every material of mdb in order (check_mat_definition), advice written to `unit`.
void check_materials(std::FILE* unit);

}  // namespace radide
