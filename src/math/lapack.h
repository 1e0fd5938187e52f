// LAPACK entry points used by the program (Fortran calling convention: every argument by
// address, column-major matrices, hidden lengths of character arguments last). Their
// signatures are LAPACK's own.
#pragma once
#include <cstddef>

extern "C" {
// General eigenproblem: eigenvalues (wr + i wi) and optionally left/right eigenvectors.
void dgeev_(const char* jobvl, const char* jobvr, const int* n, double* a, const int* lda, double* wr, double* wi,
            double* vl, const int* ldvl, double* vr, const int* ldvr, double* work, const int* lwork, int* info,
            std::size_t jobvl_len, std::size_t jobvr_len);
// Eigenvalues (and optionally eigenvectors) of a symmetric matrix.
void dsyev_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* w, double* work,
            const int* lwork, int* info, std::size_t jobz_len, std::size_t uplo_len);
// LU factorisation with partial pivoting.
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);
// Solution of A x = b (or A^T x = b) from the LU factorisation of dgetrf_.
void dgetrs_(const char* trans, const int* n, const int* nrhs, const double* a, const int* lda, const int* ipiv,
             double* b, const int* ldb, int* info, std::size_t trans_len);
// Inverse from the LU factorisation of dgetrf_.
void dgetri_(const int* n, double* a, const int* lda, const int* ipiv, double* work, const int* lwork, int* info);
}
