// Model database `mdb`: counts, nodes, node and element sets, parts, instances, solid sections,
// user element types, materials and the degree-of-freedom bookkeeping.
//
// Labels and positions: files and messages show node and element labels; everything inside the
// database holds 0-based positions (a node's index in mdb.nodes, an element's index in
// element.no). The readers map a label to its position once, at input, through the label maps
// (mdb.label_map for nodes, element.label_map for elements); labels need not be 1..n or in order.
// Every owned array is a std::vector: copying a record copies it deeply.
#pragma once
#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "database/deck_place.h"
#include "database/element_library.h"
#include "database/material.h"

namespace radide {

// Label-to-position map of nodes or elements, built at input: an open-addressing table in one
// array (no allocation per entry), at most half full.
struct label_table {
  // Enters `label` at `position` (>= 0); false (and no change) when the label is already taken.
  bool insert(int label, int position);
  // Position of `label`, -1 when no entry carries it.
  int find(int label) const;
  int size() const { return count_; }
  // Room for n entries without growing.
  void reserve(int n);
  // Removes every entry; the room stays.
  void clear();

 private:
  struct slot {
    int label = 0;
    int position = -1;  // -1: the slot is free
  };
  std::size_t home(int label) const;
  void rehash(std::size_t n_slots);

  std::vector<slot> slots_;  // a power of two of them, or none
  int count_ = 0;
  int shift_ = 64;           // 64 - log2(slots_.size())
};

// Presence flags and equation lists by degree-of-freedom kind. Equation numbers are 0-based.
struct degrees_of_freedom {
  int has_u1 = 0, has_u2 = 0, has_u3 = 0, has_pw = 0, has_pa = 0, has_w1 = 0, has_w2 = 0,
      has_w3 = 0;
  std::vector<int> u1, u2, u3;  // equation numbers of every U1, U2, U3, in node order
  std::vector<int> pw, pa;      // the same for PW and PA
  std::vector<int> u1_nodes;    // node position of each entry of u1
  std::vector<int> pw_nodes;    // node position of each entry of pw
  std::vector<int> w1, w2, w3;  // the same for W1, W2, W3
  std::vector<int> w1_nodes;    // node position of each entry of w1
};

// One node.
struct node_ty {
  int label = 0;
  int first_dof = 0;                 // 0-based equation number of the node's first dof
  std::array<double, 3> coords{};    // ndim coordinates; the third is 0 in 2D models
  std::vector<int> elements;         // positions of the elements using the node, ascending
  std::vector<dof_kind> dof_names;   // the node's dofs, in the order of their equation numbers
};

// A node set or an element set.
struct set_ty {
  std::string name;          // NSET= / ELSET=
  std::vector<int> members;  // node or element positions, in the order given
  int internal = 0;          // option INTERNAL
  std::string instance;      // INSTANCE=; empty when not given
  deck_place place;          // its keyword line, for members found missing once the deck is read
};

// One *SOLID SECTION.
struct section_ty {
  std::string material_name;  // MATERIAL=
  int material = -1;          // index in mdb.materials, resolved once the deck is read
  int elset = -1;             // index in mdb.elsets (ELSET=)
  deck_place place;           // its keyword line, for a material found missing once the deck is read
};

// One *PART: the objects it defines, so that each instance can get its own shifted copy.
struct part_ty {
  std::string name;
  int n_nodes = 0;
  int n_elements = 0;
  int n_nsets = 0;
  int n_elsets = 0;
  int n_surfaces = 0;
  int n_sections = 0;
  std::vector<int> node_labels;     // labels of the part's nodes, in reading order
  std::vector<int> element_labels;  // labels of the part's elements
  std::vector<set_ty> nsets;
  std::vector<set_ty> elsets;
  std::vector<std::string> surface_names;
  std::vector<int> sections;  // indices in mdb.sections of the part's solid sections
};

// One *INSTANCE.
struct instance_ty {
  std::string name;
  std::string part;          // PART=
  int objects_in_part = 0;   // 1: mesh objects inside *PART blocks, 0: inside *INSTANCE blocks
  std::vector<double> shift;     // ndim values added to the coordinates (zeros when none)
  std::vector<double> rotation;  // point 1 (3), point 2 (3) on the axis, angle; zeros when none
  int implicit_integration = 0;  // *TIMEINTEGRATION, INSTANCE=: implicit inside explicit steps
};

// One *USER ELEMENT type: an element type with properties and variables.
struct user_element_ty : element_type_ty {
  int nprops = 0;  // properties every element of the type must get (*UEL PROPERTY)
  int nvars = 0;   // variables of the type (*VARIABLES=)
};

// The model database.
struct model_database {
  int n_instances = 0;
  int n_parts = 0;
  int n_nodes = 0;          // node records in use
  int n_nodes_input = 0;    // nodes defined by *NODE data lines
  int n_nsets = 0;          // *NSET blocks plus one set per rigid-body reference node
  int n_elsets = 0;
  int n_elements = 0;
  int n_sections = 0;
  int n_surfaces = 0;
  int n_interactions = 0;
  int n_fluid_interactions = 0;
  int n_contact_pairs = 0;
  int n_user_elements = 0;
  int n_amplitudes = 0;     // the DEFAULT ramp included
  int ndim = 2;             // 2, or 3 once an element type of dimension 3 is met
  int n_materials = 0;
  int n_swrc = 0;
  int n_statev_conditions = 0;
  int n_converted_elements = 0;  // elements turned into 27-node types
  int n_added_nodes = 0;         // nodes created for them
  int n_added_per_element = 0;   // 7 for a 20-node, 19 for an 8-node hexahedron
  int n_rigid_nodes = 0;         // rigid-body reference nodes, at the end of `nodes`
  label_table label_map;         // node label -> position; reference nodes are not entered
  degrees_of_freedom dof;
  std::vector<instance_ty> instances;
  std::vector<part_ty> parts;
  std::vector<node_ty> nodes;  // deck nodes in reading order, created nodes, reference nodes
  std::vector<set_ty> nsets;
  std::vector<set_ty> elsets;
  std::vector<material_ty> materials;
  std::vector<section_ty> sections;
  std::vector<user_element_ty> user_elements;
};

extern model_database mdb;

// Position of the first node whose equations contain the 0-based equation i; -1 when none does.
int node_of_equation(int i);
// The node label and degree of freedom of the 0-based equation i, as "node 17, U1"; "equation 18"
// (counted from 1) when no node holds it.
std::string equation_text(int i);
// The label `above` (1 or more) past `largest` for a node the program makes itself (the reference
// node of a rigid body, an extra node of a 27-node element, a contact ghost node): `what` names
// the node in the stop that a label past 2147483647, the largest a label can be, brings.
int label_above(int largest, long long above, std::string_view what);

}  // namespace radide
