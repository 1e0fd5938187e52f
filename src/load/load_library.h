// Placement of face quantities into element quantities.
//
// A face load, a face spring or a contact contribution is integrated by its caller over one
// face of one element, node by node of the face, giving a face vector f[k][j] (face node k,
// component j) or one small block per face node f[k][a][b]. transform_traction and
// transform_traction_stiffness copy such a face array into the element vector or matrix at the
// degrees of freedom that the phase ("SOLID": the solid displacements; "WATER": the pore-water
// pressure, or the pore-water displacements of two-field types), the element type's face-load
// rule group and placements (element_type_ty::face_group, face_tables, fixed by its row of the
// element library) and the face number select. They compute nothing: every rule is fixed data, a
// face table per element shape and a dof layout per rule group, and each rule only assigns
// (nothing is added or cleared).
//
// Face node k of face iface is the element node in the face table of the shape, in the order of
// fem::face_extraction_nodes (corners counter-clockwise seen from outside the element, then the
// mid-side nodes, then the face centre); face numbers are 1-based as in decks, face nodes,
// components and element entries 0-based. The element vector holds ndof_node entries per
// element node, node after node; the element matrix is row-major with the same numbering.
#pragma once
#include <array>
#include <span>
#include <string_view>

namespace radide {

struct element_type_ty;

inline constexpr int max_face_nodes = 9;

// Face vector: f[k][j], face node k, component j.
using face_node_vectors = std::array<std::array<double, 3>, max_face_nodes>;
// Face stiffness: one block per face node, f[k][a][b] (row component a, column component b).
using face_node_blocks = std::array<std::array<std::array<double, 3>, 3>, max_face_nodes>;

// Assigns f[k][j] to element entry (n_k * ndof_node + slot_j), n_k the element node of face
// node k, in the layout of the type's face-load rule group (element_type_ty::face_group). The
// phase is "SOLID" or "WATER" (trailing blanks ignored). A phase without a rule, or a type whose
// placements (element_type_ty::face_tables) lack the call's one, stops the run with the no-rule
// message naming the type; a face number that the shape lacks writes the wrong-face line to
// standard output and returns without writing. element_vector must hold exactly the element's
// dofs (element nodes of the shape times the rule's dofs per node); another size is a
// programming error and stops.
void transform_traction(const element_type_ty& type, int iface, std::string_view phase, const face_node_vectors& f,
                        std::span<double> element_vector);

// Assigns block f[k] to the rows and columns of face node k's element node in the phase's
// slots; no entry coupling two nodes, or the phase with other slots, is written. element_matrix
// is row-major, ndof x ndof with ndof the element's dofs; failures as transform_traction.
void transform_traction_stiffness(const element_type_ty& type, int iface, std::string_view phase,
                                  const face_node_blocks& f, std::span<double> element_matrix);

// What a rule of the tables is, for callers and tests that need its extents.
struct traction_rule_layout {
  int group = -1;         // rule group (0-based), -1 when the type has no such placement
  int element_nodes = 0;  // element nodes of the shape of its face table
  int nfaces = 0;
  int nnodes_face = 0;
  int ndof_node = 0;
  int ncomponents = 0;  // components of the phase (0 when the phase has no slots)
};

enum class traction_table { vector_solid, vector_water, stiffness_solid, stiffness_water };

// The rule of `type` for the placement `table` (group -1 when the type has none); nothing stops.
traction_rule_layout traction_rule(traction_table table, const element_type_ty& type);
// Element node (0-based) of face node k of face iface (1-based) of a rule group's face table.
int traction_face_node(int group, int iface, int k);

}  // namespace radide
