/*
 * Appends one default entry, whose set index starts at -1.
 */
#include "database/boundary_conditions.h"

namespace radide {

void boundary_conditions_ty::append_boundary_condition_set() { sets.emplace_back(); }

}  // namespace radide
