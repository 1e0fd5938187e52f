// Handlers of the keywords inside a *STEP block. The step reader (read_step) calls them with the
// keyword line it has just read; each reads its own data lines and returns with the deck on the
// first line that is not its own (stepped back onto it), so the step reader reads that line next.
// `number` is the 1-based number of the step, used in messages that say "step no.".
#pragma once
#include "database/step.h"
#include "input/deck_cursor.h"

namespace radide {

// Reads the next line of the step block; the end of the deck inside a step stops the run.
const deck_line& next_step_line(deck_cursor& deck, const step_ty& s);

// *BOUNDARY and *UBOUNDARY inside a step: one more block at the end of the step's list.
void read_step_boundary(deck_cursor& deck, keyword_line& kw, step_ty& step);

// *CONTROLS, *LINESEARCH and *EXTRAPOLATION.
void read_controls(deck_cursor& deck, keyword_line& kw, step_ty& step);
void read_line_search(deck_cursor& deck, keyword_line& kw, step_ty& step);
void read_extrapolation(keyword_line& kw, step_ty& step);

// *OUTPUT: returns true for a block of kind FIELD.
bool read_output(deck_cursor& deck, keyword_line& kw, step_ty& step);
// At *ENDSTEP of a step without *OUTPUT,FIELD: warns, and from step 2 on takes over the field
// output of the step before when that one is active.
void complete_field_output(int number);

// *SOLVER (no data lines).
void read_solver(keyword_line& kw, step_ty& step);

// *DLOAD and *DSLOAD, *CLOAD, *MASSPOINT, *BODYFORCE: one more entry of the step's list each.
void read_dload(deck_cursor& deck, keyword_line& kw, step_ty& step, int number);
void read_cload(deck_cursor& deck, keyword_line& kw, step_ty& step, int number);
void read_mass_point(deck_cursor& deck, keyword_line& kw, step_ty& step, int number);
void read_bodyforce(deck_cursor& deck, keyword_line& kw, step_ty& step, int number);

// *REACTIONFORCE (save false) and *SAVEREACTIONFORCE (save true): one more entry of the step's
// reaction-force list.
void read_reaction_force(deck_cursor& deck, keyword_line& kw, step_ty& step, int number, bool save);

// *EQUATION and *RIGIDBODY with an optional *PENALTY line: fills the step's equation entries
// from `next_equation` (0-based) on and advances it (by 2 ndim for a rigid body);
// `rigid_bodies` counts the step's *RIGIDBODY blocks (ghost rotation node numbers). Reads
// exactly its own lines.
void read_equation(deck_cursor& deck, keyword_line& kw, step_ty& step, int& next_equation, int& rigid_bodies);
// After every step block of a model with rigid bodies: an R3 condition on a rigid body's
// reference node set becomes U1 and U2 conditions on its ghost rotation node set.
void add_boundary_conditions_rigid_body();
// *CONNECTORELEMENT: one data line, one more connector of the step.
void read_connector_element(deck_cursor& deck, step_ty& step);
// *NODALDYNAMICFORCE: valid only in a restarted analysis; one data line naming a node set.
void read_dynforce(deck_cursor& deck, step_ty& step, int number);

}  // namespace radide

namespace radide {

// Step actions and their options: *EXECUTECOMMAND, *RESET, *READSTATE, *READSTRESS,
// *RESTARTWRITE, *PFEMWRITE, *TERMINATION, *TIMEINTEGRATION, *SUBMODEL and *NON-LOCAL. Returns
// false, reading nothing, for any other keyword.
bool read_step_action(deck_cursor& deck, keyword_line& kw, step_ty& step);

}  // namespace radide
