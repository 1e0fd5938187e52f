// The entries of the models in this folder (defined beside their code).
#pragma once
#include "materials/model_entry.h"

namespace radide {

extern const model_entry hca_entry;  // HCA
extern const model_entry hca_hypoplasticity_entry;  // HCA_HYPOPLASTICITY
extern const model_entry hca_sanisand_entry;  // HCA_SANISAND
extern const model_entry hca_sanisand_2_entry;  // HCA-SANISAND-2
extern const model_entry hca_linear_elasticity_entry;  // HCA_LINEAR_ELASTICITY
extern const model_entry hca_clay_avhp_entry;  // HCA_CLAY_AVHP
extern const model_entry hca_clay_avisa_entry;  // HCA_CLAY_AVISA
extern const model_entry hca_clay_mcc_entry;  // HCA_CLAY_MCC

}  // namespace radide
