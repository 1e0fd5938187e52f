// The entries of the models in this folder (defined beside their code).
#pragma once
#include <cstddef>

#include "materials/model_entry.h"

namespace radide {

struct saturation_ty;

extern const model_entry user_entry;  // USER
extern const model_entry user_unsat_entry;  // USER_UNSAT

// Entry routines of user material libraries (all arguments by address, column-major tangent,
// the hidden length of the name last by value).
extern "C" {
using user_material_fn = void (*)(const char* name, const int* name_length, const int* elem, const int* point,
                                  const int* kstep, const int* kinc, const int* ncomp, const int* nprops,
                                  const int* nstate, const double* strain, const double* dstrain,
                                  const double* coords, const double* time, const double* dtime,
                                  const double* props, double* statev, double* stress, double* tangent,
                                  std::size_t name_len);
using user_material_unsat_fn = void (*)(const char* name, const int* name_length, const int* elem,
                                        const int* point, const int* kstep, const int* kinc, const int* ncomp,
                                        const int* nprops, const int* nstate, const double* strain,
                                        const double* dstrain, const double* coords, const double* time,
                                        const double* dtime, const double* props, double* statev, double* stress,
                                        double* tangent, const saturation_ty* sat, const double* suction,
                                        const double* dsuction, const double* dSe_ds, const double* dSe_de,
                                        double* dsig_ds, std::size_t name_len);
}

}  // namespace radide
