// Structured meshes of one element kind for the verification decks, written as deck text.
//
// A block of n[0] x n[1] (x n[2]) cells is laid over a lattice of half-cell steps (2 n + 1
// points per direction), so that mid-side, face-centre and centre nodes of quadratic elements
// and the corners of simplex splits all sit on lattice points shared by neighbouring cells. A
// placement function turns lattice indices into coordinates; every element is numbered as the
// program's shape functions expect (positive Jacobian when the placement keeps the lattice
// orientation).
#pragma once
#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace radide::verify {

using point3 = std::array<double, 3>;
using lattice3 = std::array<int, 3>;

enum class topology { quad4, quad8, tri3, tri6, hex8, hex20, hex27, tet4, tet10 };

int topology_dimension(topology t);

// Sides of the block: lattice index 0 or the last one along an axis.
enum class side { xmin, xmax, ymin, ymax, zmin, zmax };

struct mesh_ty {
  int ndim = 3;
  std::string type;                 // element type name of every element
  std::vector<point3> nodes;        // node label = position + 1
  std::vector<lattice3> lattice;    // lattice indices of each node
  std::vector<std::vector<int>> elements;  // node positions; element label = position + 1
  topology topo = topology::hex8;
  lattice3 last{};                  // largest lattice index per axis (2 n)

  // Mean of the element's node coordinates.
  point3 centroid(int e) const;
  // Positions of the nodes on a side.
  std::vector<int> nodes_on(side s) const;
  // Elements with a face on the side, grouped by local face number (1-based).
  std::map<int, std::vector<int>> faces_on(side s) const;

  // *NODE and *ELEMENT blocks, a node set per side (XMIN, XMAX, YMIN, YMAX[, ZMIN, ZMAX]),
  // ALL (nodes) and SOIL (elements).
  std::string deck_text() const;
};

// The *NODE and *ELEMENT blocks of two meshes of one element type, the second's node and
// element labels following the first's (its positions shifted by the first's counts).
std::string two_meshes_text(const mesh_ty& first, const mesh_ty& second);

// One run of a contact deck: its job name, the element kind of both bodies and the contact
// discretisation (the *CONTACT PAIR option).
struct contact_mesh_case {
  const char* name;
  topology topo;
  const char* type;
  const char* discretisation;
};

// Element sets <name>_F<k> of the elements with a face on side s, by face number k (element
// positions shifted by `element_offset`), and the *SURFACE <name> of those faces.
std::string face_surface(const mesh_ty& m, side s, const std::string& name, int element_offset = 0);

// Positions shifted by `offset`.
std::vector<int> shifted(std::vector<int> positions, int offset);

// Positions 0 .. n - 1.
std::vector<int> first_positions(std::size_t n);

using placement = std::function<point3(const lattice3&)>;

// The block of n cells (n[2] ignored in 2D).
mesh_ty build_block(topology topo, const std::string& type, lattice3 n, const placement& place);

// Placement on a box [0, L0] x [0, L1] x [0, L2] with uniform spacing.
placement box_placement(lattice3 n, point3 length);

// One U8-SOLID-3D hexahedron, the unit cube, with the node sets of its sides (XMIN ... ZMAX, ALL)
// and the element set SOIL: the mesh of the one-element soil-model decks.
mesh_ty unit_cube();

// Deck lines of a node set or element set (labels = positions + 1), eight labels per line.
std::string set_text(const std::string& keyword, const std::string& name, const std::vector<int>& positions);

// One *DLOAD per face group of the elements on a side: element sets <prefix>_F<k> and pressure
// labels P<k> with the given value and time option (RAMP, INSTANT, AMPLITUDE=...); `loaded`, when
// given, picks the elements (by position) that carry the load. Returns the element sets (to go
// before the steps) and the loads (to go inside a step).
struct face_load_text {
  std::string sets, loads;
};
face_load_text face_pressure(const mesh_ty& m, side s, const std::string& prefix, double pressure,
                             const std::string& time_option = "RAMP",
                             const std::function<bool(int)>& loaded = {});

// Numbers as deck text, enough digits to round-trip.
std::string num(double v);

// Solid section of SOIL and the linear-elastic material SOIL with its density.
std::string elastic_soil(double young, double poisson, double density);

// Field output of every increment: displacements and stresses at the nodes (node set ALL) and
// stresses of the elements (element set SOIL) in the given encoding ("ASCII" or "BINARY"; the
// binary form carries no cell arrays).
std::string field_output(const std::string& encoding);

}  // namespace radide::verify
