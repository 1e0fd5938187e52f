// Release of the model and calculation data at the end of the run.
#pragma once

namespace radide {

// Releases, in this order, mdb's nodes, node sets, element sets, materials, user elements and
// label map, the element list, cdb's steps, and contact's surfaces, interactions, pairings and
// options. Counts, parts, instances, sections, the dof lists, the initial state, amplitudes,
// the element library and the settings stay. A second call finds everything released.
void destruct_database();

}  // namespace radide
