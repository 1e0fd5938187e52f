// The written contact stresses against the force the contact transmits: a block [1, 2] x [0, 0.5]
// of three cells (E = 1e4, nu = 0.2) on a base [0, 3] x [0, 1] of six cells (E = 1e4, nu = 0.3)
// through a penalty contact (1e6) with Coulomb friction (mu = 0.5, kt = 1e4). The block is pressed
// by 100 on its top, whose nodes are held along x (a symmetric load), then pushed along x by 0.01
// at its top. The nodal contact stresses integrated over the contact faces (trapezoid rule on
// linear faces, Simpson's rule on quadratic ones) match the base's reactions within 1 %: the
// normal stress after the press, the shear after the push; after the press the nodal stresses
// are symmetric about x = 1.5. The block's corners press into the base, so the pressure is far
// from uniform: nodal values that are extrapolated from the points of one face instead of shared
// between the faces around a node sum to 20 to 30 % more than the load.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "verification/mesh_builder.h"
#include "verification/run_support.h"

namespace radide::verify {
namespace {

constexpr double overlap = 1.0e-4;
constexpr double pressure = 100.0;

struct block_on_base {
  std::string deck;
  std::vector<int> slave, master, base_bottom;  // node positions; slave and master by increasing x
};

block_on_base block_deck(topology topo, const std::string& type, const std::string& discretisation) {
  const mesh_ty base = build_block(topo, type, {6, 1, 0}, box_placement({6, 1, 0}, {3.0, 1.0, 0.0}));
  const placement unit = box_placement({3, 1, 0}, {1.0, 0.5, 0.0});
  const mesh_ty block = build_block(topo, type, {3, 1, 0}, [&](const lattice3& l) {
    point3 x = unit(l);
    x[0] += 1.0;
    x[1] += 1.0 - overlap;
    return x;
  });
  const int n0 = static_cast<int>(base.nodes.size()), e0 = static_cast<int>(base.elements.size());
  block_on_base b;
  const auto by_x = [](const mesh_ty& m, std::vector<int> nodes, int offset) {
    std::sort(nodes.begin(), nodes.end(), [&](int i, int j) {
      return m.nodes[static_cast<std::size_t>(i)][0] < m.nodes[static_cast<std::size_t>(j)][0];
    });
    return shifted(nodes, offset);
  };
  b.slave = by_x(block, block.nodes_on(side::ymin), n0);
  b.master = by_x(base, base.nodes_on(side::ymax), 0);
  b.base_bottom = base.nodes_on(side::ymin);
  std::string& d = b.deck;
  d = two_meshes_text(base, block);
  d += set_text("NSET", "BASEBOT", b.base_bottom) + set_text("NSET", "BLKTOP", shifted(block.nodes_on(side::ymax), n0)) +
       set_text("NSET", "ALL", first_positions(base.nodes.size() + block.nodes.size())) +
       set_text("ELSET", "BASE", first_positions(base.elements.size())) +
       set_text("ELSET", "BLOCK", shifted(first_positions(block.elements.size()), e0)) +
       set_text("ELSET", "ALLEL", first_positions(base.elements.size() + block.elements.size()));
  std::string load;
  for (const auto& [face, elements] : block.faces_on(side::ymax)) {
    d += set_text("ELSET", "KTOP", shifted(elements, e0));
    load = " KTOP, P" + std::to_string(face) + ", " + num(pressure) + "\n";
  }
  d += face_surface(base, side::ymax, "GROUND") + face_surface(block, side::ymin, "BLKFACE", e0) +
       "*SOLID SECTION, ELSET=BASE, MATERIAL=SOIL\n*SOLID SECTION, ELSET=BLOCK, MATERIAL=BLK\n"
       "*MATERIAL, NAME=SOIL\n*MECHANICAL=LINEAR_ELASTICITY\n 1.0E4, 0.3\n*DENSITY\n 0.0\n"
       "*MATERIAL, NAME=BLK\n*MECHANICAL=LINEAR_ELASTICITY\n 1.0E4, 0.2\n*DENSITY\n 0.0\n"
       "*INTERACTION, NAME=I1, MECHANICAL=PENALTY\n 1.0E6\n*FRICTION, MODEL=MC\n 1.0E4, 0.5, 0.0, 0.0\n"
       "*CONTACT PAIR, INTERACTION=I1, DISCRETISATION=" + discretisation + "\n BLKFACE, GROUND\n";
  const std::string output = "*OUTPUT, FIELD, VTK, ASCII\n*NODE OUTPUT, NSET=ALL\n U, RF\n*ELEMENT OUTPUT, ELSET=ALLEL\n"
                             " S, CONTACT\n";
  d += "*STEP, NAME=PRESS\n*STATIC\n 0.25, 1.0, 0.001, 0.25\n*BOUNDARY\n BASEBOT, U1, 0.0\n BASEBOT, U2, 0.0\n"
       " BLKTOP, U1, 0.0\n*DLOAD, RAMP\n" + load + output + "*END STEP\n"
       "*STEP, NAME=PUSH\n*STATIC\n 0.1, 1.0, 0.001, 0.1\n*BOUNDARY\n BASEBOT, U1, 0.0\n BASEBOT, U2, 0.0\n"
       "*BOUNDARY, AMPLITUDE=DEFAULT\n BLKTOP, U1, 0.01\n*DLOAD, INSTANT\n" + load + output + "*END STEP\n";
  return b;
}

// The integral over the faces along x of the nodal values of `array` at `nodes` (by increasing
// x): Simpson's rule on quadratic faces (corner, mid-side, corner), the trapezoid rule on linear
// ones.
double integrated(const vtu_file& f, const std::string& array, const std::vector<int>& nodes, bool quadratic) {
  const vtk_array& v = f.point(array);
  const auto x = [&](std::size_t k) { return f.points.at(static_cast<std::size_t>(nodes[k]), 0); };
  const auto y = [&](std::size_t k) { return v.at(static_cast<std::size_t>(nodes[k])); };
  double sum = 0.0;
  if (quadratic)
    for (std::size_t k = 0; k + 2 < nodes.size(); k += 2) sum += (x(k + 2) - x(k)) / 6.0 * (y(k) + 4.0 * y(k + 1) + y(k + 2));
  else
    for (std::size_t k = 0; k + 1 < nodes.size(); ++k) sum += (x(k + 1) - x(k)) * 0.5 * (y(k) + y(k + 1));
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
  };
  for (const auto& c : cases)
    for (const int ncpus : {1, test_threads()}) {
      const std::string job = c.job + std::string("_") + std::to_string(ncpus);
      SCOPED_TRACE(job);
      const block_on_base b = block_deck(c.topo, c.type, c.discretisation);
      const fs::path dir = run_deck_or_throw(job, b.deck, ncpus);
      const bool quadratic = c.topo == topology::quad8;
      const vtu_file pressed = result_at(dir, job, 1.0), pushed = result_at(dir, job, 2.0);
      const double load = -summed_reaction(pressed, b.base_bottom, 1);
      EXPECT_NEAR(load, pressure, 1e-3 * pressure);
      const double friction = summed_reaction(pushed, b.base_bottom, 0);
      ASSERT_GT(std::abs(friction), 0.1 * pressure);
      std::vector<std::vector<int>> faces{b.slave};
      if (c.master_too) faces.push_back(b.master);
      for (const std::vector<int>& nodes : faces) {
        EXPECT_NEAR(integrated(pressed, "contact-Normal stress", nodes, quadratic), load, 0.01 * load);
        EXPECT_NEAR(integrated(pushed, "contact-Normal stress", nodes, quadratic), load, 0.01 * load);
        // The shear on the block acts against the push; on the base along it.
        const double shear = integrated(pushed, "contact-Shear stress x", nodes, quadratic);
        EXPECT_NEAR(std::abs(shear), std::abs(friction), 0.01 * std::abs(friction));
        // Symmetric about the block's middle under the symmetric press: every node against its
        // mirror image (the nodes under the block, on the base).
        const vtk_array& p = pressed.point("contact-Normal stress");
        for (std::size_t k = 0; k < nodes.size(); ++k) {
          const std::size_t m = nodes.size() - 1 - k;
          const auto n = static_cast<std::size_t>(nodes[k]);
          ASSERT_NEAR(pressed.points.at(n, 0) + pressed.points.at(static_cast<std::size_t>(nodes[m]), 0), 3.0, 1e-9);
          EXPECT_NEAR(p.at(n), p.at(static_cast<std::size_t>(nodes[m])), 0.005 * pressure) << "node " << nodes[k] + 1;
        }
      }
    }
}

}  // namespace
}  // namespace radide::verify
