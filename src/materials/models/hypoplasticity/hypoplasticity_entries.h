// The entries of the models in this folder (defined beside their code).
#pragma once
#include "materials/model_entry.h"

namespace radide {

extern const model_entry hypoplasticity_entry;  // HYPOPLASTICITY
extern const model_entry hypo_isa_entry;  // HYPO-ISA

}  // namespace radide
