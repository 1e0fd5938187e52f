/*
 * Meshes boxes with structured cells and writes them as deck text with sets, surfaces and loads.
 * Nodes live on an integer lattice in half cell steps: build_block lists the lattice points of
 * each element, block_builder turns every distinct point into one node, and a placement maps it to
 * coordinates. Sides and faces are later found by comparing lattice integers, so no tolerance is
 * needed and the placement may move the block freely. Positions are 0-based in memory and become
 * 1-based labels when the text is written.
 */
#include "verification/mesh_builder.h"

#include <cstdio>
#include <stdexcept>

namespace radide::verify {

namespace {

// Corner positions (0-based in the element's node list) of each face, in the program's face
// numbering: hexahedra bottom, top, y = min, x = max, y = max, x = min; tetrahedra 1-2-3,
// 1-2-4, 2-3-4, 3-1-4; quadrilaterals and triangles edge k from corner k to corner k + 1.
const std::vector<std::vector<int>>& face_corners(topology t) {
  static const std::vector<std::vector<int>> hex = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 5, 4},
                                                    {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
  static const std::vector<std::vector<int>> tet = {{0, 1, 2}, {0, 1, 3}, {1, 2, 3}, {2, 0, 3}};
  static const std::vector<std::vector<int>> quad = {{0, 1}, {1, 2}, {2, 3}, {3, 0}};
  static const std::vector<std::vector<int>> tri = {{0, 1}, {1, 2}, {2, 0}};
  // Corners are enough to tell a face, so linear and quadratic elements of one shape share a
  // table.
  switch (t) {
    case topology::hex8:
    case topology::hex20:
    case topology::hex27: return hex;
    case topology::tet4:
    case topology::tet10: return tet;
    case topology::quad4:
    case topology::quad8: return quad;
    case topology::tri3:
    case topology::tri6: return tri;
  }
  throw std::logic_error("topology");
}

// Unit-cell offsets (in half steps: 0, 1, 2) of the nodes of a hexahedron: corners counter-
// clockwise at the bottom then the top, mid-edges of the bottom, the top and the verticals,
// face centres x = min, x = max, y = min, y = max, z = min, z = max, centre.
const std::array<lattice3, 27> hex_offsets = {{{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {0, 0, 2}, {2, 0, 2},
                                               {2, 2, 2}, {0, 2, 2}, {1, 0, 0}, {2, 1, 0}, {1, 2, 0}, {0, 1, 0},
                                               {1, 0, 2}, {2, 1, 2}, {1, 2, 2}, {0, 1, 2}, {0, 0, 1}, {2, 0, 1},
                                               {2, 2, 1}, {0, 2, 1}, {0, 1, 1}, {2, 1, 1}, {1, 0, 1}, {1, 2, 1},
                                               {1, 1, 0}, {1, 1, 2}, {1, 1, 1}}};
// Corners counter-clockwise, then the mid-edges in the order of the edges; the first four alone
// make a quad4.
const std::array<lattice3, 8> quad_offsets = {
    {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {1, 0, 0}, {2, 1, 0}, {1, 2, 0}, {0, 1, 0}}};

lattice3 add(const lattice3& a, const lattice3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
// Exact in integers because cell corners have even coordinates: the middle of 2 and 4 is 3.
lattice3 mid(const lattice3& a, const lattice3& b) {
  return {(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2};
}

// Signed volume (times 6) of a tetrahedron of lattice points; signed area (times 2) of a triangle.
long tet_volume(const std::vector<lattice3>& c) {
  // The rows are the edges from the first corner to the other three; their determinant is positive
  // for the node order the elements must have.
  long d[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) d[i][j] = c[static_cast<std::size_t>(i + 1)][static_cast<std::size_t>(j)] - c[0][static_cast<std::size_t>(j)];
  return d[0][0] * (d[1][1] * d[2][2] - d[1][2] * d[2][1]) - d[0][1] * (d[1][0] * d[2][2] - d[1][2] * d[2][0]) +
         d[0][2] * (d[1][0] * d[2][1] - d[1][1] * d[2][0]);
}

// Adds elements to a mesh and gives each lattice point a single node, which is what connects
// neighbouring cells. It keeps references to the mesh and the placement, so both must outlive it.
class block_builder {
 public:
  block_builder(mesh_ty& m, const placement& place) : m_(m), place_(place) {}

  // Returns the node's position, creating the node on first use. Coordinates and lattice point are
  // appended together, so the two lists keep the same index.
  int node(const lattice3& l) {
    const auto it = index_.find(l);
    if (it != index_.end()) return it->second;
    const int p = static_cast<int>(m_.nodes.size());
    m_.nodes.push_back(place_(l));
    m_.lattice.push_back(l);
    index_.emplace(l, p);
    return p;
  }

  void element(const std::vector<lattice3>& points) {
    std::vector<int> nodes;
    for (const lattice3& l : points) nodes.push_back(node(l));
    m_.elements.push_back(std::move(nodes));
  }

 private:
  mesh_ty& m_;
  const placement& place_;
  std::map<lattice3, int> index_;
};

}  // namespace

int topology_dimension(topology t) {
  switch (t) {
    case topology::quad4:
    case topology::quad8:
    case topology::tri3:
    case topology::tri6: return 2;
    default: return 3;
  }
}

// 17 significant digits read back as the same double. A whole number gets a point, so 1 is written
// as "1." and 1e-05 stays as it is.
std::string num(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  std::string s = buf;
  if (s.find_first_of(".eE") == std::string::npos) s += ".";
  return s;
}

// Walks the cells with x fastest, then y, then z, and hands each cell's points to the builder;
// node and element numbering follow from this order.
mesh_ty build_block(topology topo, const std::string& type, lattice3 n, const placement& place) {
  mesh_ty m;
  m.topo = topo;
  m.type = type;
  m.ndim = topology_dimension(topo);
  // A 2D mesh ignores the z cells given: its lattice ends at 0 in z, and the loop below still
  // makes one layer.
  if (m.ndim == 2) n[2] = 0;
  // Two lattice steps per cell: 3 cells end at 6, with the cell corners at 0, 2, 4 and 6.
  m.last = {2 * n[0], 2 * n[1], 2 * n[2]};
  block_builder b(m, place);
  const int nz = m.ndim == 3 ? n[2] : 1;
  for (int k = 0; k < nz; ++k)
    for (int j = 0; j < n[1]; ++j)
      for (int i = 0; i < n[0]; ++i) {
        const lattice3 o{2 * i, 2 * j, 2 * k};
        std::vector<lattice3> pts;
        switch (topo) {
          case topology::quad4:
          case topology::quad8:
            for (int q = 0; q < (topo == topology::quad4 ? 4 : 8); ++q) pts.push_back(add(o, quad_offsets[static_cast<std::size_t>(q)]));
            b.element(pts);
            break;
          case topology::tri3:
          case topology::tri6: {
            // The square is cut along c0-c2 into two triangles, both counter-clockwise; the
            // mid-edge nodes follow edges 1-2, 2-3 and 3-1.
            const lattice3 c0 = o, c1 = add(o, {2, 0, 0}), c2 = add(o, {2, 2, 0}), c3 = add(o, {0, 2, 0});
            for (const auto& t : {std::array<lattice3, 3>{c0, c1, c2}, std::array<lattice3, 3>{c0, c2, c3}}) {
              pts = {t[0], t[1], t[2]};
              if (topo == topology::tri6) {
                pts.push_back(mid(t[0], t[1]));
                pts.push_back(mid(t[1], t[2]));
                pts.push_back(mid(t[2], t[0]));
              }
              b.element(pts);
            }
            break;
          }
          case topology::hex8:
          case topology::hex20:
          case topology::hex27: {
            const int count = topo == topology::hex8 ? 8 : (topo == topology::hex20 ? 20 : 27);
            for (int q = 0; q < count; ++q) pts.push_back(add(o, hex_offsets[static_cast<std::size_t>(q)]));
            b.element(pts);
            break;
          }
          case topology::tet4:
          case topology::tet10: {
            // Six tetrahedra around the diagonal from the cell's first to its opposite corner;
            // the split is the same in every cell, so neighbouring cells share their triangles.
            static const int perms[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
            // Each permutation is an order of walking along the three axes from corner to opposite
            // corner: {1, 0, 2} goes through +y, then +x, then +z.
            for (const auto& p : perms) {
              lattice3 a = o, e1 = o, e2;
              e1[static_cast<std::size_t>(p[0])] += 2;
              e2 = e1;
              e2[static_cast<std::size_t>(p[1])] += 2;
              const lattice3 d = add(o, {2, 2, 2});
              std::vector<lattice3> c = {a, e1, e2, d};
              // Odd permutations come out mirrored: {1, 0, 2} gives -8 where {0, 1, 2} gives 8.
              // Swapping the middle corners turns the sign, and must happen before the mid-edge
              // points are taken from c.
              if (tet_volume(c) < 0) std::swap(c[1], c[2]);
              pts = c;
              if (topo == topology::tet10) {
                pts.push_back(mid(c[0], c[1]));
                pts.push_back(mid(c[1], c[2]));
                pts.push_back(mid(c[0], c[2]));
                pts.push_back(mid(c[0], c[3]));
                pts.push_back(mid(c[1], c[3]));
                pts.push_back(mid(c[2], c[3]));
              }
              b.element(pts);
            }
            break;
          }
        }
      }
  return m;
}

mesh_ty unit_cube() {
  const lattice3 n{1, 1, 1};
  return build_block(topology::hex8, "U8-SOLID-3D", n, box_placement(n, {1.0, 1.0, 1.0}));
}

// Spreads the lattice evenly over a box with one corner at the origin: with 4 cells over length 1,
// lattice point 4 lies at 1 * 4 / 8 = 0.5. An axis without cells stays at 0, which avoids dividing
// by zero. The arguments are captured by value, so the result may outlive them.
placement box_placement(lattice3 n, point3 length) {
  return [n, length](const lattice3& l) {
    point3 x{};
    for (std::size_t a = 0; a < 3; ++a) x[a] = n[a] > 0 ? length[a] * l[a] / (2.0 * n[a]) : 0.0;
    return x;
  };
}

// Mean over all nodes of the element, mid-edge nodes included.
point3 mesh_ty::centroid(int e) const {
  point3 c{};
  const std::vector<int>& el = elements[static_cast<std::size_t>(e)];
  for (int n : el)
    for (std::size_t a = 0; a < 3; ++a) c[a] += nodes[static_cast<std::size_t>(n)][a] / static_cast<double>(el.size());
  return c;
}

std::vector<int> mesh_ty::nodes_on(side s) const {
  // Relies on the sides being numbered in pairs per axis with the minimum first: 3 is axis 1 at
  // its far end, so the target is last[1].
  const std::size_t axis = static_cast<std::size_t>(s) / 2;
  const int target = static_cast<int>(s) % 2 == 0 ? 0 : last[axis];
  std::vector<int> r;
  for (std::size_t p = 0; p < lattice.size(); ++p)
    if (lattice[p][axis] == target) r.push_back(static_cast<int>(p));
  return r;
}

// Maps each face number, from 1, to the 0-based positions of the elements that have this face on
// the side. Face numbers without such an element are absent, so callers loop over what is there.
std::map<int, std::vector<int>> mesh_ty::faces_on(side s) const {
  const std::size_t axis = static_cast<std::size_t>(s) / 2;
  const int target = static_cast<int>(s) % 2 == 0 ? 0 : last[axis];
  std::map<int, std::vector<int>> r;
  const auto& faces = face_corners(topo);
  for (std::size_t e = 0; e < elements.size(); ++e)
    for (std::size_t f = 0; f < faces.size(); ++f) {
      bool on = true;
      // A face lies on the side only if all its corners do; one corner or edge touching it is not
      // enough.
      for (int c : faces[f]) on = on && lattice[static_cast<std::size_t>(elements[e][static_cast<std::size_t>(c)])][axis] == target;
      if (on) r[static_cast<int>(f) + 1].push_back(static_cast<int>(e));
    }
  return r;
}

// Writes eight labels to a line, without a comma at the line end: ten positions give lines of
// eight and two. An empty list leaves the keyword line alone.
std::string set_text(const std::string& keyword, const std::string& name, const std::vector<int>& positions) {
  std::string s = "*" + keyword + ", " + keyword + "=" + name + "\n";
  for (std::size_t k = 0; k < positions.size(); ++k) {
    s += (k % 8 == 0 ? " " : ", ") + std::to_string(positions[k] + 1);
    if (k % 8 == 7 || k + 1 == positions.size()) s += "\n";
  }
  return s;
}

// Writes both meshes under one *NODE and one *ELEMENT keyword, the second numbered on from the
// first: after 8 nodes its first label is 9. The element type is taken from the first mesh, so
// both must have the same.
std::string two_meshes_text(const mesh_ty& first, const mesh_ty& second) {
  const int n0 = static_cast<int>(first.nodes.size()), e0 = static_cast<int>(first.elements.size());
  std::string s = "*NODE\n";
  for (const auto& [m, offset] : {std::pair{&first, 0}, std::pair{&second, n0}})
    for (std::size_t p = 0; p < m->nodes.size(); ++p) {
      s += " " + std::to_string(static_cast<int>(p) + offset + 1);
      for (int a = 0; a < m->ndim; ++a) s += ", " + num(m->nodes[p][static_cast<std::size_t>(a)]);
      s += "\n";
    }
  s += "*ELEMENT, TYPE=" + first.type + "\n";
  for (const auto& [m, offset] : {std::pair{&first, 0}, std::pair{&second, e0}})
    for (std::size_t e = 0; e < m->elements.size(); ++e) {
      s += " " + std::to_string(static_cast<int>(e) + offset + 1);
      // The offset of this loop counts elements, so the node labels need their own: n0 for the
      // second mesh, 0 for the first.
      for (const int n : m->elements[e]) s += ", " + std::to_string(n + (m == &first ? 0 : n0) + 1);
      s += "\n";
    }
  return s;
}

std::string face_surface(const mesh_ty& m, side s, const std::string& name, int element_offset) {
  // Gathered separately so that the element sets stand before the surface that names them; face 2
  // of LOWER gives the set LOWER_F2 and the line "LOWER_F2, S2".
  std::string sets, surface = "*SURFACE, NAME=" + name + "\n";
  for (const auto& [face, elements] : m.faces_on(s)) {
    const std::string set = name + "_F" + std::to_string(face);
    sets += set_text("ELSET", set, shifted(elements, element_offset));
    surface += " " + set + ", S" + std::to_string(face) + "\n";
  }
  return sets + surface;
}

// Works on its own copy, so the caller's positions stay unshifted.
std::vector<int> shifted(std::vector<int> positions, int offset) {
  for (int& p : positions) p += offset;
  return positions;
}

std::vector<int> first_positions(std::size_t n) {
  std::vector<int> v(n);
  for (std::size_t p = 0; p < n; ++p) v[p] = static_cast<int>(p);
  return v;
}

std::string mesh_ty::deck_text() const {
  std::string s = "*NODE\n";
  for (std::size_t p = 0; p < nodes.size(); ++p) {
    s += " " + std::to_string(p + 1);
    for (int a = 0; a < ndim; ++a) s += ", " + num(nodes[p][static_cast<std::size_t>(a)]);
    s += "\n";
  }
  s += "*ELEMENT, TYPE=" + type + "\n";
  for (std::size_t e = 0; e < elements.size(); ++e) {
    s += " " + std::to_string(e + 1);
    for (int n : elements[e]) s += ", " + std::to_string(n + 1);
    s += "\n";
  }
  // Must keep the order of the side values, as the loop index serves for both. Stopping at 2 *
  // ndim leaves out the z sides in 2D.
  static const char* names[] = {"XMIN", "XMAX", "YMIN", "YMAX", "ZMIN", "ZMAX"};
  for (int k = 0; k < 2 * ndim; ++k) s += set_text("NSET", names[k], nodes_on(static_cast<side>(k)));
  std::vector<int> all(nodes.size()), soil(elements.size());
  for (std::size_t p = 0; p < all.size(); ++p) all[p] = static_cast<int>(p);
  for (std::size_t e = 0; e < soil.size(); ++e) soil[e] = static_cast<int>(e);
  s += set_text("NSET", "ALL", all);
  s += set_text("ELSET", "SOIL", soil);
  return s;
}

// Writes one element set and one *DLOAD per face number, because a load line names a single face:
// prefix TOP and face 2 give the set TOP_F2 loaded on P2. Sets and loads are returned apart, so
// the caller can place them in different parts of the deck.
face_load_text face_pressure(const mesh_ty& m, side s, const std::string& prefix, double pressure,
                             const std::string& time_option, const std::function<bool(int)>& loaded) {
  face_load_text t;
  for (auto [face, elements] : m.faces_on(s)) {
    // An empty function means that every element on the side is loaded.
    if (loaded) std::erase_if(elements, [&loaded](int e) { return !loaded(e); });
    // A face number whose elements were all filtered out gets neither set nor load.
    if (elements.empty()) continue;
    const std::string set = prefix + "_F" + std::to_string(face);
    t.sets += set_text("ELSET", set, elements);
    t.loads += "*DLOAD, " + time_option + "\n " + set + ", P" + std::to_string(face) + ", " + num(pressure) + "\n";
  }
  return t;
}

// Refers to the element set SOIL, which the deck must define; deck_text does so for all its
// elements.
std::string elastic_soil(double young, double poisson, double density) {
  return "*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n*MATERIAL, NAME=SOIL\n*MECHANICAL=LINEAR_ELASTICITY\n " +
         num(young) + ", " + num(poisson) + "\n*DENSITY\n " + num(density) + "\n";
}

// Needs the node set ALL and the element set SOIL from the deck.
std::string field_output(const std::string& encoding) {
  return "*OUTPUT, FIELD, VTK, " + encoding + "\n*NODE OUTPUT, NSET=ALL\n U, S\n*ELEMENT OUTPUT, ELSET=SOIL\n S\n";
}

}  // namespace radide::verify
