// Pieces shared by the coupled elements with solid displacements and pore pressures (u-p and
// its variants): the map from the element record's node order to the block order of the
// formulation, the tie of the mid-side pressures of the types whose pressure is interpolated on
// the corner nodes only (Taylor-Hood types), the assembly of the element's field blocks into
// the stiffness, damping and mass matrices by the kind of the step, the previous right-hand
// side that the solution procedure reads and the scatter of the block results back into node
// order.
//
// Node order: every node carries its ndim displacements and then pw (dof c of node k at
// (ndim + 1) k + c, 0-based). Block order: all displacements node by node (ndim nnodes
// entries), then the pressures of the pressure nodes, then the unused pressures of the mid-side
// nodes of the lower-order types. Those mid-side entries have no equation in the global system
// (the node carries no pressure, its place in the element's local-to-global map is -1): they
// read 0, and the tie below only keeps the element's own rows regular.
#pragma once
#include <cstddef>
#include <span>
#include <vector>

namespace radide {

struct element_base_ty;
struct calculation_ty;
struct element_call;

// map[i] = block position of node-order position i (3 nnodes entries). Accepted (nnodes,
// np_nodes): (3, 3), (6, 3), (6, 6), (8, 4), (8, 8); any other pair writes
// " ERROR: create mapping vector, UP" on standard output and stops the run.
void up_mapping_vector(int nnodes, int np_nodes, std::span<int> map);

// Ties the pressure of each mid-side node m to the mean of the corner pressures a, b of its side:
// f_int(m) = -(u(m) - (u(a) + u(b)) / 2), f_dyn(m) = 0, lhs(m, m) = 1 (the rest of that row and
// column is zero already). np = 3 (six-node triangles) or 4 (eight-node quadrilaterals); another
// count writes " ERROR: modify_dofs_Taylor_Hood ..." and stops the run.
void modify_dofs_taylor_hood(element_base_ty& el, int nnodes, int np);

// The same rule in two and three dimensions ((ndim + 1) dofs per node, the pressure last): the
// tie of tie_pressure_nodes below; an unknown layout writes
// " ERROR: modify_dofs_Taylor_Hood, UPP" and stops the run.
void modify_dofs_taylor_hood(element_base_ty& el, int nnodes, int np, int ndim);

// The general map of the rule above: node k's displacement c at block ndim k + c, its pressure
// at ndim nnodes + k ((ndim + 1) nnodes entries).
void coupled_block_map(int ndim, int nnodes, std::span<int> map);

// One field block of an element: rows x cols values (row-major) placed with its first entry at
// block position (row, col), multiplied by sign.
struct coupled_block {
  std::span<const double> values;
  int row = 0;
  int col = 0;
  int rows = 0;
  int cols = 0;
  double sign = 1.0;
};

// Which matrix a block belongs to.
enum class coupled_matrix : unsigned char { stiffness, damping, mass };

// The element's K, C and M (n x n row-major, zeroed first) from its blocks by the kind of the
// step: stiffness blocks always, damping blocks in transient and dynamic steps, mass blocks in
// dynamic (and explicit) steps. In the second preliminary pass of a dynamic step (the
// initial-acceleration pass) the rows [unit_first, unit_last) without inertia get M(j, j) = -1,
// so that the pass's system M a = r stays regular.
struct coupled_system {
  std::span<double> K, C, M;
};
void create_coupled_system(const calculation_ty& kind, std::span<const coupled_block> blocks,
                           std::span<const coupled_matrix> matrix_of, int n, int unit_first, int unit_last,
                           const coupled_system& out);

// The history the solution procedure reads (its HHT term): the forces under 1 + alpha of the
// converged state at the start of the increment. An element that has none of n entries yet (its
// first evaluation, or a formulation of another length) gets n zeros.
std::span<const double> coupled_previous_rhs(element_base_ty& el, std::size_t n);

// Where the solution procedure writes the history of this evaluation (n entries): the element's
// latest one, which the driver accepts with the increment.
std::span<double> latest_history(element_base_ty& el, std::size_t n);

// Zeroes the element's f_int, f_dyn, f_body and lhs and fills them from the block results of
// block size nb (lhs_b nb x nb) through map; node-order positions whose block position lies at
// or beyond nb keep zero. f_body_b may be longer than nb (its further entries are read too).
void scatter_block_results(element_base_ty& el, std::span<const int> map, std::size_t nb,
                           std::span<const double> f_int_b, std::span<const double> f_dyn_b,
                           std::span<const double> f_body_b, std::span<const double> lhs_b);

// The same tie for any node layout: every node carries `dofs_per_node` dofs with the pressure at
// `pressure_slot` (0-based), and each node from np on is tied to the mean of its masters' total
// pressures: the 3-node line (np 2: node 3 between 1 and 2), six-node triangles (np 3) and
// eight-node quadrilaterals (np 4) to the corners of their side; 10-node tetrahedra (np 4: 5: 1-2,
// 6: 2-3, 7: 3-1, 8: 4-1, 9: 2-4, 10: 4-3); 20- and 27-node hexahedra (np 8) to the corners of
// their edge, and on 27 nodes the face centres to the four mid-side nodes of their face and the
// body centre to the eight corners (read at the start of the iteration). f_int(m) = -(u(m) -
// mean), lhs(m, m) = 1; f_dyn(m) is set to 0. Another np (or a node count the masters do not
// cover) writes " ERROR: modify_dofs_Taylor_Hood, <kind>" and stops.
void tie_pressure_nodes(element_base_ty& el, int nnodes, int np, int dofs_per_node, int pressure_slot,
                        const char* kind);

// Reads an entry of a material's per-phase list, 0 when the list is shorter.
double phase_value(std::span<const double> v, std::size_t k);

// The constants of the grains and the pore water every coupled formulation reads from the
// material (densities of the first two phases, the water's bulk modulus and dynamic viscosity)
// and the magnitude of the element's body force.
struct phase_constants {
  double rho_s = 0.0, rho_w = 0.0, K_w = 0.0, mu_w = 0.0;
  double g = 0.0;
};
phase_constants phase_constants_of(const element_call& c);

}  // namespace radide
