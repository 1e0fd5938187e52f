// Catalogues of the hydraulic laws a deck may name: effective-stress laws (lib.bishop,
// lib.bishop_names), soil-water retention curves (lib.swrc, lib.swrc_names) and
// relative-permeability laws (lib.relative_permeability, lib.relative_permeability_names). The
// material reader looks names up in them and checks the parameter counts.
#pragma once

namespace radide {

// SATURATION (0 parameters), CRUDE-SWITCH (0), LU-LIKOS (2); names cut to 15 characters.
void build_bishop_effective_stress_library();
// VANGENUCHTEN (2), BROOKS_COREY (2), KARLSRUHE-MODEL (7), FREDLUND-XING (5), EXPONENTIAL (1);
// names cut to 10 characters.
void build_lib_soil_water_retention_curves();
// NGUYEN (3), VANGENUCHTEN (3), BROOKS_COREY (3), LOGISTIC-FIT (4); names cut to 10 characters.
void build_lib_relative_permeability();

// The three in the start-up order: effective-stress laws, retention curves, relative permeability.
// Each builder stops the run when its catalogue exists already.
void build_hydraulic_libraries();

}  // namespace radide
