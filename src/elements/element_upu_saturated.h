// Saturated porous medium with three fields (the u-p-U types U4P4U4-SAT, U6P3U6-SAT, U8P4U8-SAT,
// U8P8U8-SAT, U20P8U20-SAT, U27P8U27-SAT and their -AX and -RED variants): the displacement u of
// the solid skeleton, the pore-water pressure p (interpolated on the first np_nodes nodes) and the
// displacement U of the pore water, which gives the water its own inertia and its own drag
// against the skeleton. Three balances: momentum of the mixture (effective stress, pore pressure,
// weight, inertia), mass of the pore water ((n / Kw)(p' + (v_w - v_s) . grad p) + div v_s
// + n (div v_w - div v_s) = 0) and momentum of the water (pressure, weight, inertia, Darcy drag
// n c_i (v_w - v_s)_i with c_i = mu_w / k_ii, and a small fixed stiffness of the water field with
// Lame constants 6 and 3). No retention law: the pores are always full. DARCY_Wi holds the
// Darcy velocity n (v_w - v_s), SAT_EFF is 1. The equal-order types (U4P4U4-SAT, U8P8U8-SAT)
// add the fluid-pressure Laplacian of the stabilised u-p elements to the water balance, with the
// storage n / Kw: their pressures would otherwise alternate from node to node after a sudden
// undrained loading.
//
// Node order: U1, U2, (U3), PW, W1, W2, (W3) at every node. Block order: solid displacements node
// by node, one pressure slot per node (only the first np used), water displacements node by node.
#pragma once
#include <span>

namespace radide {

struct element_call;

// The stiffness factor of a penalty that holds the pore water's normal displacement to the
// skeleton's at a face (contact seals, flux faces): k = seal_penalty_factor Kw / h, h the
// element's depth normal to the face; the pore pressure's relative error is about its inverse.
constexpr double seal_penalty_factor = 1.0e4;

// map[i] = block position (0-based) of node-order position i ((2 ndim + 1) nnodes entries).
// Accepted (nnodes, np_nodes): (4, 4), (6, 3), (6, 6), (8, 4), (8, 8), (20, 8), (27, 8); any other
// pair writes " ERROR: create mapping vector, UPU" and stops the run.
void upu_mapping_vector(int nnodes, int np_nodes, int ndim, std::span<int> map);

// Evaluates one element (call record as the element dispatcher fills it). A material's cutback
// request returns status 1 at once; a negative point volume or a NaN output writes
// ERROR_Element_elem_<label>.sta and stops the run.
void element_upu_saturated(const element_call& c);

}  // namespace radide
