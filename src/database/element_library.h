// Element type library: the fixed table of element types (shape, interpolation, degrees of
// freedom, integration points, faces, element variables, VTK cell type, and the formulation that
// serves the type with its field counts and rules) and the library object `lib` that also holds
// the model catalogues. Adding an element type is one row here and, for a new formulation, its
// routine and one case of the element dispatcher.
//
// A type is identified by its 0-based index in lib.element_types, which is also its index in
// lib.element_names (user element types follow the library rows in element_names).
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "database/material.h"

namespace radide {

// Degree-of-freedom kinds, in the order of their two-character names U1 U2 U3 PW PA W1 W2 W3:
// solid displacement, pore-water pressure, pore-air pressure, pore-water displacement.
enum class dof_kind : std::uint8_t { u1, u2, u3, pw, pa, w1, w2, w3 };

// "U1", "U2", ... of a kind.
std::string_view dof_name(dof_kind d);
// Kind of a two-character name (exact, upper case); nullopt for any other text.
std::optional<dof_kind> dof_from_name(std::string_view name);
// The names dof_from_name knows, for messages: "U1, U2, U3, PW, PA, W1, W2 or W3".
std::string dof_names_listed();

enum class element_shape : std::uint8_t { rectangular, triangular, tetrahedral, hexahedral, beam };
enum class element_interpolation : std::uint8_t { linear, quadratic, bi_quadratic };

// "rectangular", ..., "beam" and "linear", "quadratic", "bi-quadratic".
std::string_view shape_name(element_shape s);
std::string_view interpolation_name(element_interpolation i);

// Element formulation that serves a type; the element dispatcher switches on it.
enum class element_routine : std::uint8_t {
  user,                      // user element types (*USER ELEMENT)
  u,                         // plain displacement types
  us,                        // "-SOLID" displacement types
  up_saturated,              // saturated u-p (Taylor-Hood and MINI)
  upu_saturated,             // saturated u-p-U
  up_sat_stab,               // stabilised equal-order saturated u-p
  uu_saturated,              // solid and pore-water displacements (U-U)
  up,                        // unsaturated u-p
  up_stab,                   // unsaturated equal-order u-p
  upp,                       // u-pw-pa
  up_occluded_air,           // unsaturated u-p with occluded air
  up_swelling,               // unsaturated mixed u-p for swelling soils
  up_stab_swelling,          // unsaturated equal-order u-p for swelling soils
  p                          // pressure-only flow
};

// Field counts a coupled formulation receives besides the element's dimension, dof and node
// counts: displacement dofs (bubble dofs included), pressure dofs (pore-water displacement dofs
// of the U-U types), condensed bubble dofs, pressure nodes, bubble nodes (0 or 1). All zero for
// the single-field and pressure-only types.
struct field_counts {
  int nu = 0;
  int np = 0;
  int nbubble_dof = 0;
  int np_nodes = 0;
  int nbubble_nodes = 0;
  bool operator==(const field_counts&) const = default;
};

// How the Darcy terms of the unsaturated u-p types enter: at the regular points, at the one
// selective point ("-STAB1"), upwinded at the regular points ("-STAB2").
enum class flux_variant : std::uint8_t { plain, selective, upwind };

// Points of the pressure terms of the U-U types: the full rule, or a reduced rule whose points
// sit at the first four points of the quadrilateral 3x3 rule (U8U8), at the first point
// (U3U3, U6U6, U8U8-3D) or at eight points of the hexahedral 3x3x3 rule (U20U20).
enum class pressure_rule_kind : std::uint8_t { full, quadrilateral, centre, hexahedron };

// Face-load rule groups: the face geometry (which element nodes make each face, in face-node
// order) and the dof layout (dofs per node, slots of the solid and water components) that face
// loads, face springs and contact faces of a type place into. none: no rule serves the type.
enum class face_load_group : std::uint8_t {
  none,
  u3, u3p3, u6, u6p3, u6p3u6, u6pp3,          // triangles
  u4, u4p4, u4p4u4, u4u4,                     // 4-node quadrilaterals
  u8, u8p4, u8p4u8, u8pp4, u8u8,              // 8-node quadrilaterals
  u4_3d, u4p4_3d, u10_3d, u10p4,              // tetrahedra
  u8_3d, u8p8_3d, u8u8_3d,                    // 8-node hexahedra
  u20, u20p8, u20u20, u20p8u20,               // 20-node hexahedra
  u27, u27p8, u27p8u27                        // 27-node hexahedra
};

// Which face-load placements serve a type: the face vector and the face stiffness of each
// phase. They follow no rule of the formulation (U4P4-STAB-AX places no water vector although
// U4P4-STAB does, U3P3 no solid stiffness), so each row states them.
struct face_load_tables {
  bool vector_solid = false;
  bool vector_water = false;
  bool stiffness_solid = false;
  bool stiffness_water = false;
  bool operator==(const face_load_tables&) const = default;
};

// One element type (one row of the table).
struct element_type_ty {
  std::string name;  // keyword exactly as the deck writes it, upper case ("U8P4-SAT-AX")
  element_shape shape = element_shape::rectangular;
  element_interpolation interpolation = element_interpolation::linear;
  bool axisymmetric = false;  // exactly the types whose name contains "-AX"
  int number = 0;             // 0-based index of the row in lib.element_types
  int nnodes = 0;
  int ndim = 0;               // 2 or 3
  int ndof_node = 0;          // dofs.size()
  int ndof = 0;               // nnodes * ndof_node
  int ngp = 0;                // integration points of the element's rule
  int ngp_selective = 0;      // points of the second (selective) rule of the "-STAB1" types
  int ntens = 0;              // stress components: 4 in 2D (11, 22, 33, 12), 6 in 3D
  int ndi = 0;                // direct stress components (3)
  int nshr = 0;               // shear stress components: 1 in 2D, 3 in 3D
  int nstrain = 0;            // strain components: 4 in 2D, 6 in 3D
  int nsvars = 0;             // element variables per integration point (named ones first); the
                              // "-SOLID" types keep at least one, for the wave velocity
  int nfaces = 0;             // faces (edges in 2D)
  int nnodes_face = 0;        // nodes per face, argument of the face-node rule
  int vtk_type = 0;           // VTK cell type
  element_routine routine = element_routine::user;
  field_counts counts;        // of the routine, resolved from the type's own counts
  bool reduced = false;       // exactly the types whose name contains "RED"
  bool stabilised = false;    // pressure-stabilised equal-order types ("STAB", not "STAB1"/"STAB2")
  flux_variant flux = flux_variant::plain;
  pressure_rule_kind pressure_rule = pressure_rule_kind::full;
  // Row number of the type to use in place of an equal-order u-p type without pressure
  // stabilisation (U4P4, U4P4-SAT, U8P8-SAT-3D, ...): its stabilised counterpart, or the
  // Taylor-Hood type where the library has none; -1 for every other type. The one-point MINI
  // types count among the unstabilised ones: the gradient of their bubble vanishes at the
  // element's centre, their only integration point, so the bubble adds nothing to the element.
  int stable_alternative = -1;
  // Row number of the 27-node hexahedron an 8- or 20-node hexahedron of this type becomes
  // (element options BI-QUADRATIC, P-REFINEMENT); -1 when the type does not convert.
  int hex27_counterpart = -1;
  // Whether the boundary spring rule (plane types) and the compliant-base rule serve the type.
  bool spring_load = false;
  bool compliant_base_load = false;
  // Face-load rule group and the placements that serve the type.
  face_load_group face_group = face_load_group::none;
  face_load_tables face_tables;
  std::vector<dof_kind> dofs;             // per node, in the order of numbering at the node
  std::vector<std::string> svars_names;   // named element variables; {"EMPTY"} when none
};

// The library: element types, their names, and the model catalogues filled by their builders.
struct library_obj {
  std::vector<element_type_ty> element_types;  // the library rows
  std::vector<material_base_ty> materials;              // constitutive models
  std::vector<material_base_ty> contact_models;         // contact laws
  std::vector<material_base_ty> swrc;                   // soil-water retention curves
  std::vector<material_base_ty> relative_permeability;  // relative-permeability laws
  std::vector<material_base_ty> viscosity;              // artificial-viscosity kinds
  std::vector<material_base_ty> bishop;                 // effective-stress laws
  std::vector<std::string> element_names;  // upper-case type names; user types appended behind
  std::vector<std::string> material_names;                 // model keywords, catalogue order
  std::vector<std::string> swrc_names;                     // cut to 10 characters
  std::vector<std::string> relative_permeability_names;    // cut to 10 characters
  std::vector<std::string> viscosity_names;                // cut to 10 characters
  std::vector<std::string> all_svars_names;  // "EMPTY", then every distinct element-variable name
  std::vector<std::string> bishop_names;
  int max_element_dofs = 0;  // largest ndof of the table (sizes per-thread element scratch)

  // Fills element_types, element_names, all_svars_names and max_element_dofs. Called once, at
  // start-up, before anything reads the library; a second call is a programming error and stops.
  void build_element_library();

  // Index of a type keyword in element_names (exact, case-sensitive, trailing blanks ignored);
  // -1 when the keyword names no library or user type.
  int element_type_index(std::string_view name) const;
};

extern library_obj lib;

// Whether an element of the type has the dof d at its node `local` (0-based, element order).
// The pressures (PW, PA) of the mixed-order types, whose pressure lives on the first np_nodes
// nodes only, are absent from the later nodes; every other dof is at every node.
bool type_node_has_dof(const element_type_ty& t, int local, dof_kind d);

// The dofs an element of the type has at its node `local`, in the type's order.
std::vector<dof_kind> type_node_dofs(const element_type_ty& t, int local);

// The masters (1-based, at most 8, a 0 ends the list) of node np + t (t 0-based) of a
// mixed-order element, whose pressure the element interpolates from them (the tie of its
// mid-side pressures, elements/coupled_frame.h): the 3-node line (np 2), six-node triangles (np
// 3) and eight-node quadrilaterals (np 4) the corners of their side, 10-node tetrahedra (np 4)
// and 20- and 27-node hexahedra (np 8) the corners of their edge, the 27-node face centres the
// four mid-side nodes of their face and the body centre the eight corners. nullptr for a layout
// or a node the tie does not cover.
const int* tied_pressure_masters(int nnodes, int np, int t);

// Values at the nodes from np on of a mixed-order element (one value per node, the first np
// given), which carry no pressure of their own: the means of their masters, in node order (so
// the 27-node face centres read their mid-side nodes' values). Stops at a node the tie does not
// cover.
void fill_tied_pressures(int nnodes, int np, std::span<double> values);

// The routine that serves an element type name: a library row's, or that of a name the
// formulations serve without a library row (U3U3, U3U3AX, U6U6, U6U6AX, U4P4-SW, U4P4-AX-SW,
// U10P4-SAT-RED); nullopt for any other name. Exact, case-sensitive, trailing blanks ignored.
std::optional<element_routine> routine_of_name(std::string_view name);

// Whether the formulation hands its material a suction and a retention record (the unsaturated,
// u-p-p, occluded-air and swelling u-p elements): their water content is the porosity of the
// element's void ratio times the saturation.
bool hands_suction(element_routine r);

// Gives a user element type named like one of the formulation names without a library row that
// formulation (routine, counts from the type's own node, dimension and dof counts, rules); any
// other user element type keeps the user routine. A user element type named like a type the
// boundary load rules serve without a library row (U3, U20, U20P8, U27, U27P8) takes those rules,
// and one named like a type the face-load placements serve without a library row (U3, U3-AX,
// U9P8-AX, U83D, U8P8-SAT-3D-RED, U10P4-SAT-RED, U20, U27, U27P8U27-SAT-RED) takes its rule group
// and placements; any other user element type has none.
void adopt_formulation_by_name(element_type_ty& type);

}  // namespace radide
