// The entries of the models in this folder (defined beside their code).
#pragma once
#include "materials/model_entry.h"

namespace radide {

extern const model_entry barotropic_elasticity_entry;  // BAROTROPIC_ELASTICITY
extern const model_entry unsaturated_elasticity_entry;  // UNSATURATED_ELASTICITY
extern const model_entry neo_hooke_entry;  // NEO_HOOKE

}  // namespace radide
