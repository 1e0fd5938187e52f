// The entries of the models in this folder (defined beside their code).
#pragma once
#include "materials/model_entry.h"

namespace radide {

extern const model_entry user_entry;  // USER
extern const model_entry user_unsat_entry;  // USER_UNSAT

}  // namespace radide
