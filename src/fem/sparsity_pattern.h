// Sparsity pattern of the global matrix: every coupling that elements, linear equations,
// connector elements and mass points add, in compressed rows.
#pragma once

namespace radide {

// Builds soe.ia, soe.ja (1-based, columns ascending within a row), soe.nnz, a zeroed soe.lhs,
// soe.iacoo for the solvers MUMPS and EXTERNAL, and the scatter positions of every element
// matrix (soe.element_offsets, soe.element_positions); sets soe.storage to "crs".
// A prescribed equation gets only its diagonal from the elements, and free rows get no element
// column of a prescribed equation. istep is the 0-based step position; ncpus 1 runs serially.
void build_sparsity_pattern(int istep, int inc, int iter, int ncpus);

// Computes the scatter positions of every element matrix in the current pattern.
void build_element_scatter_positions(int ncpus);

}  // namespace radide
