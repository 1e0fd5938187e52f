// The entries of the models in this folder (defined beside their code).
#pragma once
#include "materials/model_entry.h"

namespace radide {

extern const model_entry mcc_entry;  // MCC
extern const model_entry modified_camclay_entry;  // MODIFIED-CAM-CLAY

}  // namespace radide
