// The entries of the models in this folder (defined beside their code).
#pragma once
#include "materials/model_entry.h"

namespace radide {

extern const model_entry isa_sand_entry;  // ISA-SAND

}  // namespace radide
