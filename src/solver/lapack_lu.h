// LAPACK's dense LU factorisation and solution (Fortran calling convention: arguments by
// address, column-major matrices, the hidden length of the character argument last).
#pragma once
#include <cstddef>

extern "C" {
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);
void dgetrs_(const char* trans, const int* n, const int* nrhs, const double* a, const int* lda, const int* ipiv,
             double* b, const int* ldb, int* info, std::size_t trans_len);
}
