// Catalogue of the constitutive models a deck may name (lib.materials, lib.material_names) and of
// the artificial-viscosity kinds (lib.viscosity, lib.viscosity_names).
#pragma once

namespace radide {

// Number of constitutive models in lib.materials (USER and USER_UNSAT have no entry).
inline constexpr int n_material_models = 34;

// Fills lib.materials with the 34 models in their fixed order (keyword, state-vector length,
// parameter count, named state variables with 0-based positions, optional parameters with
// defaults), lib.material_names with their keywords, and lib.viscosity (LINEAR, BAGNOLD,
// BULK_EXPLICIT) with lib.viscosity_names (cut to 10 characters). Called once at start-up,
// before the deck is read; a second call stops the run.
void build_material_library();

}  // namespace radide
