// The entries of the models in this folder (defined beside their code).
#pragma once
#include "materials/model_entry.h"

namespace radide {

extern const model_entry sanisand_entry;  // SANISAND
extern const model_entry sanisand_2_entry;  // SANISAND-2
extern const model_entry sanisand_f_entry;  // SANISAND-F
extern const model_entry sanisand_f_zyl_entry;  // SANISAND-F-ZYL
extern const model_entry sanisand_msf_entry;  // SANISAND-MSF

}  // namespace radide
