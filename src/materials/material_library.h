// Catalogue of the constitutive models a deck may name (lib.materials, lib.material_names) and of
// the artificial-viscosity kinds (lib.viscosity, lib.viscosity_names).
#pragma once

namespace radide {

// Fills lib.materials with the catalogue rows of the model entries in the order of their
// positions (keyword, state-vector length, parameter count, named state variables with 0-based
// positions, optional parameters with defaults), lib.material_names with their keywords, and lib.viscosity (LINEAR, BAGNOLD,
// BULK_EXPLICIT) with lib.viscosity_names (cut to 10 characters). Called once at start-up,
// before the deck is read; a second call stops the run.
void build_material_library();

}  // namespace radide
