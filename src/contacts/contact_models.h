// Catalogue of the contact laws that the MODEL option of *FRICTION may name.
#pragma once

namespace radide {

struct library_obj;

// Fills library.contact_models with the 11 contact laws of the law table that *FRICTION may name,
// their state counts per contact point and their property counts (PENALTY, KRAGELSKY,
// AUGMENTED_LAGRANGE, SOFT, MC, the four hypoplastic and the SANISAND interface laws and the
// high-cycle interface law). Builds the catalogue once; a later call does nothing.
void build_contact_model_library(library_obj& library);

}  // namespace radide
