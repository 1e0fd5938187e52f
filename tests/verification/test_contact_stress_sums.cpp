// The written contact stresses against the force the contact transmits: a block [1, 2] x [0, 0.5]
// of three cells (E = 1e4, nu = 0.2) on a base [0, 3] x [0, 1] of six cells (E = 1e4, nu = 0.3)
// through a penalty contact (1e6) with Coulomb friction (mu = 0.5, kt = 1e4); in 3D the block
// spans [1, 2] along z on a base [0, 3], three and six cells deep. The block is pressed by 100 on
// its top, whose nodes are held along x (and z: a symmetric load), then pushed along x by 0.01
// at its top. The nodal contact stresses integrated over the contact faces with the faces' shape
// functions (Simpson's rule on quadratic lines) match the base's reactions within 1 %: the
// normal stress after the press, the shear after the push; after the press the nodal stresses
// are symmetric about x = 1.5. The block's corners press into the base, so the pressure is far
// from uniform: nodal values that are extrapolated from the points of one face instead of shared
// between the faces around a node sum to 20 to 30 % more than the load, and the means of the
// points around a node of a 20-node brick to a quarter less.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "test_program.h"
#include "verification/mesh_builder.h"
#include "verification/run_support.h"

namespace radide::verify {
namespace {

constexpr double overlap = 1.0e-4;
constexpr double pressure = 100.0;

struct block_on_base {
  std::string deck;
  std::vector<int> slave, master, base_bottom;  // node positions of the block's and the base's contact sides
  // The contact faces of the block and of the base under it: node positions, corners first, then
  // the mid-side nodes from the first corner on, then the centre.
  std::vector<std::vector<int>> slave_faces, master_faces;
};

// The faces on side `s` of the elements of `m` whose corners lie on it, as node positions plus
// `offset`: corners first, then mid-side nodes (between corner k and k + 1), then the centre.
std::vector<std::vector<int>> contact_faces(const mesh_ty& m, side s, int offset) {
  const std::size_t axis = static_cast<std::size_t>(s) / 2;
  const int target = static_cast<int>(s) % 2 == 0 ? 0 : m.last[axis];
  std::vector<std::vector<int>> faces;
  for (const std::vector<int>& el : m.elements) {
    std::vector<int> on;
    for (const int n : el)
      if (m.lattice[static_cast<std::size_t>(n)][axis] == target) on.push_back(n);
    // The face's corners: the element's first nodes on the side, as many as a face has.
    const std::size_t corners = m.ndim == 2 ? 2 : (m.topo == topology::tet4 || m.topo == topology::tet10 ? 3 : 4);
    if (on.size() < corners) continue;
    const auto at_lattice = [&](const lattice3& l) {
      for (const int n : on)
        if (m.lattice[static_cast<std::size_t>(n)] == l) return n;
      return -1;
    };
    std::vector<int> face(on.begin(), on.begin() + static_cast<std::ptrdiff_t>(corners));
    const auto lat = [&](int n) { return m.lattice[static_cast<std::size_t>(n)]; };
    if (corners == 4) {  // around the face
      double c[3] = {};
      for (const int n : face)
        for (std::size_t a = 0; a < 3; ++a) c[a] += 0.25 * lat(n)[a];
      const std::size_t u = axis == 0 ? 1 : 0, v = axis == 2 ? 1 : 2;
      std::sort(face.begin(), face.end(), [&](int i, int j) {
        return std::atan2(lat(i)[v] - c[v], lat(i)[u] - c[u]) < std::atan2(lat(j)[v] - c[v], lat(j)[u] - c[u]);
      });
    }
    const std::size_t nc = m.ndim == 2 ? 1 : corners;
    for (std::size_t k = 0; k < nc; ++k) {
      const lattice3 a = lat(face[k]), b = lat(face[(k + 1) % corners]);
      const int mid = at_lattice({(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2});
      if (mid >= 0) face.push_back(mid);
    }
    if (corners == 4) {
      const lattice3 a = lat(face[0]), b = lat(face[2]);
      const int centre = at_lattice({(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2});
      if (centre >= 0) face.push_back(centre);
    }
    faces.push_back(shifted(face, offset));
  }
  return faces;
}

block_on_base block_deck(topology topo, const std::string& type, const std::string& discretisation) {
  const bool three_d = topology_dimension(topo) == 3;
  const lattice3 nb = three_d ? lattice3{6, 1, 6} : lattice3{6, 1, 0}, nk = three_d ? lattice3{3, 1, 3} : lattice3{3, 1, 0};
  const mesh_ty base = build_block(topo, type, nb, box_placement(nb, {3.0, 1.0, three_d ? 3.0 : 0.0}));
  const placement unit = box_placement(nk, {1.0, 0.5, three_d ? 1.0 : 0.0});
  const mesh_ty block = build_block(topo, type, nk, [&](const lattice3& l) {
    point3 x = unit(l);
    x[0] += 1.0;
    x[1] += 1.0 - overlap;
    if (three_d) x[2] += 1.0;
    return x;
  });
  const int n0 = static_cast<int>(base.nodes.size()), e0 = static_cast<int>(base.elements.size());
  block_on_base b;
  b.slave = shifted(block.nodes_on(side::ymin), n0);
  b.master = base.nodes_on(side::ymax);
  b.base_bottom = base.nodes_on(side::ymin);
  b.slave_faces = contact_faces(block, side::ymin, n0);
  b.master_faces = contact_faces(base, side::ymax, 0);
  std::string& d = b.deck;
  d = two_meshes_text(base, block);
  d += set_text("NSET", "BASEBOT", b.base_bottom) + set_text("NSET", "BLKTOP", shifted(block.nodes_on(side::ymax), n0)) +
       set_text("NSET", "ALL", first_positions(base.nodes.size() + block.nodes.size())) +
       set_text("ELSET", "BASE", first_positions(base.elements.size())) +
       set_text("ELSET", "BLOCK", shifted(first_positions(block.elements.size()), e0)) +
       set_text("ELSET", "ALLEL", first_positions(base.elements.size() + block.elements.size()));
  std::string load;
  for (const auto& [face, elements] : block.faces_on(side::ymax)) {
    const std::string set = "KTOP" + std::to_string(face);
    d += set_text("ELSET", set, shifted(elements, e0));
    load += " " + set + ", P" + std::to_string(face) + ", " + num(pressure) + "\n";
  }
  const std::string held = three_d ? " BLKTOP, U1, 0.0\n BLKTOP, U3, 0.0\n" : " BLKTOP, U1, 0.0\n";
  const std::string fixed = std::string(" BASEBOT, U1, 0.0\n BASEBOT, U2, 0.0\n") + (three_d ? " BASEBOT, U3, 0.0\n" : "");
  d += face_surface(base, side::ymax, "GROUND") + face_surface(block, side::ymin, "BLKFACE", e0) +
       "*SOLID SECTION, ELSET=BASE, MATERIAL=SOIL\n*SOLID SECTION, ELSET=BLOCK, MATERIAL=BLK\n"
       "*MATERIAL, NAME=SOIL\n*MECHANICAL=LINEAR_ELASTICITY\n 1.0E4, 0.3\n*DENSITY\n 0.0\n"
       "*MATERIAL, NAME=BLK\n*MECHANICAL=LINEAR_ELASTICITY\n 1.0E4, 0.2\n*DENSITY\n 0.0\n"
       "*INTERACTION, NAME=I1, MECHANICAL=PENALTY\n 1.0E6\n*FRICTION, MODEL=MC\n 1.0E4, 0.5, 0.0, 0.0\n"
       "*CONTACT PAIR, INTERACTION=I1, DISCRETISATION=" + discretisation + "\n BLKFACE, GROUND\n";
  const std::string output = "*OUTPUT, FIELD, VTK, ASCII\n*NODE OUTPUT, NSET=ALL\n U, RF\n*ELEMENT OUTPUT, ELSET=ALLEL\n"
                             " S, CONTACT\n";
  d += "*STEP, NAME=PRESS\n*STATIC\n 0.25, 1.0, 0.001, 0.25\n*BOUNDARY\n" + fixed + held + "*DLOAD, RAMP\n" + load +
       output + "*END STEP\n"
       "*STEP, NAME=PUSH\n*STATIC\n 0.1, 1.0, 0.001, 0.1\n*BOUNDARY\n" + fixed +
       (three_d ? " BLKTOP, U3, 0.0\n" : "") +
       "*BOUNDARY, AMPLITUDE=DEFAULT\n BLKTOP, U1, 0.01\n*DLOAD, INSTANT\n" + load + output + "*END STEP\n";
  return b;
}

// The integral of the nodal values of component `component` of `array` over `faces` (undeformed,
// unit thickness in 2D), each face by the integrals of its shape functions: Simpson's rule on
// quadratic lines (1/6, 1/6, 2/3 of the length) and on 9-node faces (1/36 of the area at a
// corner, 1/9 at a mid-side node, 4/9 at the centre), -1/12 at the corners and 1/3 at the
// mid-side nodes of an 8-node face, nothing at the corners and a third at the mid-side nodes of
// a 6-node triangle, equal shares on linear faces.
double face_integral(const vtu_file& f, const std::string& array, const std::vector<std::vector<int>>& faces, int ndim,
                     int component = 0) {
  const vtk_array& v = f.point(array);
  double sum = 0.0;
  for (const std::vector<int>& face : faces) {
    const auto x = [&](std::size_t k, std::size_t a) { return f.points.at(static_cast<std::size_t>(face[k]), a); };
    double d1[3], d2[3];
    const bool triangle = ndim == 3 && (face.size() == 3 || face.size() == 6);
    for (std::size_t a = 0; a < 3; ++a) {
      d1[a] = x(1, a) - x(0, a);
      d2[a] = ndim == 2 ? 0.0 : x(triangle ? 2 : 3, a) - x(0, a);
    }
    const double cr[3] = {d1[1] * d2[2] - d1[2] * d2[1], d1[2] * d2[0] - d1[0] * d2[2], d1[0] * d2[1] - d1[1] * d2[0]};
    const double size = ndim == 2 ? std::hypot(d1[0], d1[1])
                                  : std::sqrt(cr[0] * cr[0] + cr[1] * cr[1] + cr[2] * cr[2]) * (triangle ? 0.5 : 1.0);
    std::vector<double> w;
    if (ndim == 2) w = face.size() == 3 ? std::vector<double>{1.0 / 6, 1.0 / 6, 2.0 / 3} : std::vector<double>{0.5, 0.5};
    else if (face.size() == 6) w = {0.0, 0.0, 0.0, 1.0 / 3, 1.0 / 3, 1.0 / 3};
    else if (face.size() == 8) w = {-1.0 / 12, -1.0 / 12, -1.0 / 12, -1.0 / 12, 1.0 / 3, 1.0 / 3, 1.0 / 3, 1.0 / 3};
    else if (face.size() == 9) w = {1.0 / 36, 1.0 / 36, 1.0 / 36, 1.0 / 36, 1.0 / 9, 1.0 / 9, 1.0 / 9, 1.0 / 9, 4.0 / 9};
    else w.assign(face.size(), 1.0 / static_cast<double>(face.size()));
    for (std::size_t k = 0; k < face.size(); ++k) sum += size * w[k] * v.at(static_cast<std::size_t>(face[k]), component);
  }
  return sum;
}

double summed_reaction(const vtu_file& f, const std::vector<int>& nodes, int component) {
  double sum = 0.0;
  for (const int n : nodes) sum += f.point("Reaction force").at(static_cast<std::size_t>(n), component);
  return sum;
}

TEST(ContactStressSums, WrittenContactStressesIntegrateToTheReactions) {
  const struct {
    const char* job;
    topology topo;
    const char* type;
    const char* discretisation;
    bool master_too;  // the master surface's stresses are the slave's, shared onto its nodes
  } cases[] = {
      {"sums_sts_quad8", topology::quad8, "U8-SOLID", "SEGMENTMORTAR", true},
      {"sums_sts_quad8_perturbation", topology::quad8, "U8-SOLID", "SEGMENTMORTAR, PERTURBATION", true},
      {"sums_nts_quad4", topology::quad4, "U4-SOLID", "NTS", false},
      {"sums_nts_quad8", topology::quad8, "U8-SOLID", "NTS", false},
      {"sums_nts_quad8_perturbation", topology::quad8, "U8-SOLID", "NTS, PERTURBATION", false},
      // 3D: the block [1, 2] x [1, 2] on the base [0, 3] x [0, 3], pressed and pushed along x.
      {"sums_nts_hex8", topology::hex8, "U8-SOLID-3D", "NTS", false},
      {"sums_nts_hex20", topology::hex20, "U20-SOLID", "NTS", false},
      {"sums_nts_hex27", topology::hex27, "U27-SOLID", "NTS", false},
      {"sums_nts_tet10", topology::tet10, "U10-SOLID-3D", "NTS", false},
  };
  for (const auto& c : cases)
    for (const int ncpus : {1, test_threads()}) {
      // On several threads: the 2D cases and the 20-node bricks. The instrumented program runs the
      // 3D cases on one thread, on linear faces and 8-node faces only (the projection is the same
      // code for every face; its run of the 3D decks takes a minute).
      const bool three_d = topology_dimension(c.topo) == 3;
      if (ncpus > 1 && three_d && (c.topo != topology::hex20 || radide_test_sanitized())) continue;
      if (three_d && radide_test_sanitized() && c.topo != topology::hex20 && c.topo != topology::hex8) continue;
      const std::string job = c.job + std::string("_") + std::to_string(ncpus);
      SCOPED_TRACE(job);
      const block_on_base b = block_deck(c.topo, c.type, c.discretisation);
      const fs::path dir = run_deck_or_throw(job, b.deck, ncpus);
      const int ndim = topology_dimension(c.topo);
      const vtu_file pressed = result_at(dir, job, 1.0), pushed = result_at(dir, job, 2.0);
      const double load = -summed_reaction(pressed, b.base_bottom, 1);
      EXPECT_NEAR(load, pressure, 1e-3 * pressure);
      const double friction = summed_reaction(pushed, b.base_bottom, 0);
      ASSERT_GT(std::abs(friction), 0.1 * pressure);
      std::vector<std::pair<std::vector<int>, std::vector<std::vector<int>>>> sides{{b.slave, b.slave_faces}};
      if (c.master_too) sides.emplace_back(b.master, b.master_faces);
      for (const auto& [nodes, faces] : sides) {
        EXPECT_NEAR(face_integral(pressed, "contact-Normal stress", faces, ndim), load, 0.01 * load);
        EXPECT_NEAR(face_integral(pushed, "contact-Normal stress", faces, ndim), load, 0.01 * load);
        // The shear on the block acts against the push; on the base along it.
        const double shear = face_integral(pushed, "contact-Shear stress x", faces, ndim);
        EXPECT_NEAR(std::abs(shear), std::abs(friction), 0.01 * std::abs(friction));
        // Symmetric about the block's middle under the symmetric press: every node against its
        // mirror image across x = 1.5 (the nodes under the block, on the base). The tetrahedra
        // of a cell are not symmetric.
        if (c.topo == topology::tet10) continue;
        const vtk_array& p = pressed.point("contact-Normal stress");
        const auto coordinate = [&](int n, std::size_t a) { return pressed.points.at(static_cast<std::size_t>(n), a); };
        for (const int n : nodes) {
          const auto mirror = std::find_if(nodes.begin(), nodes.end(), [&](int m) {
            return std::abs(coordinate(n, 0) + coordinate(m, 0) - 3.0) < 1e-6 && std::abs(coordinate(n, 2) - coordinate(m, 2)) < 1e-6;
          });
          ASSERT_NE(mirror, nodes.end()) << "node " << n + 1;
          EXPECT_NEAR(p.at(static_cast<std::size_t>(n)), p.at(static_cast<std::size_t>(*mirror)), 0.005 * pressure)
              << "node " << n + 1;
        }
      }
    }
}

}  // namespace
}  // namespace radide::verify
