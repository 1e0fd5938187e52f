// The entries of the models in this folder (defined beside their code).
#pragma once
#include "materials/model_entry.h"

namespace radide {

extern const model_entry avisa_entry;  // AVISA
extern const model_entry avisa_2022_entry;  // AVISA-2022

}  // namespace radide
