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

}  // namespace radide

namespace radide {

// Step actions and their options: *EXECUTECOMMAND, *RESET, *READSTATE, *READSTRESS,
// *RESTARTWRITE, *PFEMWRITE, *TERMINATION, *TIMEINTEGRATION, *SUBMODEL and *NON-LOCAL. Returns
// false, reading nothing, for any other keyword.
bool read_step_action(deck_cursor& deck, keyword_line& kw, step_ty& step);

}  // namespace radide
