// The entries of the models in this folder (defined beside their code).
#pragma once
#include "materials/model_entry.h"

namespace radide {

extern const model_entry mohr_coulomb_entry;  // MOHR-COULOMB
extern const model_entry drucker_prager_entry;  // DRUCKER-PRAGER
extern const model_entry lade_duncan_entry;  // LADE-DUNCAN
extern const model_entry matsuoka_nakai_entry;  // MATSUOKA-NAKAI

}  // namespace radide
