// The entries of the models in this folder (defined beside their code).
#pragma once
#include "materials/model_entry.h"

namespace radide {

extern const model_entry barodesy_entry;  // BARODESY
extern const model_entry barodesy_clay_entry;  // BARODESY-CLAY

}  // namespace radide
