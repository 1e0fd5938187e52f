// Preconditioners of the BiCGStab solvers: an approximate inverse M^-1 of the system matrix A,
// built once per solve and applied to vectors. Method words: "DIAGONAL" (guarded inverse
// diagonal), "LS-DIAGONAL" (reciprocal Euclidean norms of the columns), "ILU0" (incomplete LU
// without fill-in in modified sparse rows). Error blocks go to standard output and do not stop.
#pragma once
#include <cstdint>
#include <span>
#include <string_view>

#include "math/matrix_crs.h"

namespace radide {

// The preconditioners a method word selects. The solvers resolve their word once per solve
// and pass the kind to the construction and to every application.
enum class preconditioner_kind : std::uint8_t {
  none,         // NONE: nothing is built
  diagonal,     // DIAGONAL
  ls_diagonal,  // LS-DIAGONAL
  ilu0,         // ILU0
  milu,         // MILU: applied as ILU0, never built
  unknown,      // any other word
};

// The kind of a method word, blanks around it ignored.
preconditioner_kind preconditioner_kind_of(std::string_view method);

// Whether construct_preconditioner builds the method word (compared after trimming).
bool preconditioner_is_built(std::string_view method);
// P = M^-1 of A (A in compressed rows). A method that is not built (unknown word, NONE, MILU)
// prints an error block naming the word and leaves P empty.
void construct_preconditioner(const matrix_crs_obj& A, matrix_crs_obj& P, std::string_view method);
void construct_preconditioner(const matrix_crs_obj& A, matrix_crs_obj& P, preconditioner_kind kind);
// x = M^-1 b with the P built for `method`; an unknown word (NONE included) prints an error block
// and leaves x.
void apply_preconditioner(const matrix_crs_obj& P, std::span<const double> b, std::span<double> x, int n,
                          std::string_view method);
void apply_preconditioner(const matrix_crs_obj& P, std::span<const double> b, std::span<double> x, int n,
                          preconditioner_kind kind);
// Forward and backward substitution with an ILU0 factor in modified sparse rows. A P of another
// form prints an error block and leaves x unchanged.
void ilu_solve(const matrix_crs_obj& P, std::span<const double> b, std::span<double> x, int n);

}  // namespace radide
