// Start state from the exchange files of a coupled particle-method program (*PFEMREAD), and the
// writing of the same set at the end of a step (*PFEMWRITE).
//
// Per part P of the model, in the reading directory D:
//   D/P_pfem_info.dat           lines "Key: value" (Total Time, NumNodes, NumDofs, NumStress,
//                               NumStrain, NumDefoGradient, NumStatevs, NumReactionForce)
//   D/P_pfem_dofs.dat           header line, then per node: identifier, ndim displacements,
//                               ndim velocities, ndim accelerations, pore-water and pore-air
//                               pressure
//   D/P_pfem_reaction_force.dat header line, then ndim reaction forces per node (read only when
//                               a step before the restart step saves reaction forces)
//   D/P_pfem_stress.dat, _strain.dat, _void_ratio.dat, _defo_gradient.dat (row by row),
//   _statevs.dat                header line, then the components of node after node
// A node's identifier plus the count of nodes of the parts before gives its 1-based position in
// the model's node list; the identifier names the node of each row in every table. The nodal
// fields are interpolated to the integration points of the part's elements with the element's
// shape functions. Every file the reading needs must exist.
#pragma once
#include <string>

namespace radide {

// Reads the exchange files of every part from `dir`, then the dynamic forces of the restart set
// of step `step`; clears the converged right-hand side.
void pfem_read_results(int step, const std::string& dir);

// Writes the exchange files of every part into `dir` at total time `time`, the state at the end
// of step `step` (1-based): what pfem_read_results reads back. Nodes are numbered within their
// part from 1. The point values (stress, strain, void ratio, deformation gradient, state
// variables) go to the nodes as the mean over the elements of the part at the node of each
// element's mean over its points, so a state that is uniform over each node's elements comes
// back exactly, a varying one smoothed. The reaction-force file is written when a step before
// `step` saves reaction forces (the only case in which it is read). A file that cannot be
// written stops the run, naming it.
void pfem_write_results(int step, const std::string& dir, double time);

}  // namespace radide
