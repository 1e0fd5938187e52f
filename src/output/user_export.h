// User-routine export (*OUTPUT, USER): the current state written as Fortran sources of the user
// routines that a later run loads as user libraries, in the working directory:
//   user_boundary_conditions.f90      node-set requests (U, V, A, PW, PA per node)
//   user_initial_stress.f90           element-set requests naming S or S_IGP
//   user_initial_state_variables.f90  element-set requests naming STATEV<n>
// Each routine fills a table by literal assignments (reals with 17 significant digits and the
// kind suffix _c_double) and returns the row of the node or integration point it is asked
// about. Tables are indexed by node or element label and declared up to the largest label, point
// count, component count and state-variable number exported. The boundary-condition routine
// returns column k of the node's row for the degree of freedom character '1' ... '9' (columns:
// the displacements, velocities and accelerations asked for, then PW and PA), 0 for any other.
// Each export replaces the files it writes; a file of one of these names that the run did not
// write itself (a user's own routine) is replaced with a warning in the log naming it.
#pragma once

namespace radide {

// Writes the files of step `istep` (0-based) that its user-output requests ask for.
void user_write_results(int istep);

}  // namespace radide
