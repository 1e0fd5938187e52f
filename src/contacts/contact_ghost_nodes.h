// Ghost nodes of contact faces: extra contact points on element faces (the option REFINE of a
// contact pairing) that raise the order of the contact face. A ghost node has no degrees of
// freedom; its position, displacement, increment and pore-water pressure are interpolated from
// the real nodes of its face with that face's own shape functions. The extended faces: a linear
// line face gets its mid-point (3 positions), a quadratic line face two points at
// -+0.5384693101056831 (5 positions), a linear quadrilateral face its edge mid-points and centre,
// a quadratic one its centre (9 positions).
//
// Surfaces, elements and contact nodes are 0-based positions; face numbers and ghost positions
// count from 1.
#pragma once
#include <span>

#include "database/element_library.h"

namespace radide {

struct contact_context;

// Element-local node number (0-based) of ghost position k of face `face`, -1 when the face has
// no such ghost. Hexahedra: linear 5 per face (edge mid-points, centre), quadratic the centre;
// rectangles: linear 1, quadratic 2; triangles: linear 1. Another shape, or an interpolation the
// shape does not offer ghosts for, stops the run.
int find_local_ghost_node(element_shape shape, element_interpolation interpolation, int face, int k);

// Whether the faces of elements of this shape and interpolation carry ghost nodes in a model of
// `ndim` dimensions: line faces of linear and quadratic rectangles and of linear triangles (2D),
// quadrilateral faces of linear and quadratic hexahedra (3D).
bool ghost_nodes_offered(element_shape shape, element_interpolation interpolation, int ndim);

// Reference coordinates of ghost contact node `contact_node` of surface `surface` (element
// `element`, its ghost_element) into the node's coords.
void get_coords_ghost_node(const contact_context& ctx, int elem, int contact_node, int surface);

// Total displacement and displacement increment (ndim each) and pore-water pressure of the ghost
// node, interpolated from the real nodes of its face; empty outputs are not computed. The
// pressure is offered on quadratic faces (8-node quadrilaterals and 3-node lines) only.
void get_disp_ghost_node(const contact_context& ctx, int elem, int contact_node, int surface, std::span<double> disp,
                         std::span<double> disp_inc = {}, double* pore_pressure = nullptr);

}  // namespace radide
