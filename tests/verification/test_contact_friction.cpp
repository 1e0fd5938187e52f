// Coulomb friction through the program: an elastic block (E = 1e4, nu = 0) pressed by 100 onto a
// fixed base through a penalty contact (1e6) with Coulomb friction (mu = 0.5, tangential penalty
// kt = 1e4, adhesion c) over the contact area A = 1, in 2D (four-node quadrilaterals) and 3D
// (hexahedra), with node-to-segment (nodal and perturbation tangent) and node-to-node contact,
// and in 2D with segment-to-segment contact of 8-node quadrilaterals; the pushes and the slide
// also on twenty-node hexahedra, whose faces are quadratic, and the pushes on ten-node
// tetrahedra, whose slave nodes have points on triangles of different orientation.
//
// - Pushed by F below the limit (mu 100 + c) A, at its contact nodes with the shares of a uniform
//   traction (no tilting moment), the block creeps on the tangential penalty: every contact node
//   slips by F / (kt A) along the push.
// - Pushed beyond the limit it slides away: the loads it carried stay below the limit and come
//   within 1 % of it.
// - Slid along x by a prescribed displacement, the block pulls back with (mu 100 + c) A: the
//   reactions of its nodes (internal forces, so of the sign of the friction on the block) sum to
//   -(mu 100 + c) A.
// - With pore water (a fluid interaction on blocks with pore-water displacements) the slide is
//   resisted in the same way.
// - A run restarted in the middle of a slide that has carried the block past nodes of the base
//   ends with the state of the uninterrupted run.
// - A stiff strip footing pressed onto a soft layer through segment-to-segment friction carries
//   its load to the settlement that node-to-segment contact gives.
//
// The block starts overlapping the base by the penetration of the pressed state, 100 / 1e6, so
// that the contact carries it from the first iteration on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "verification/mesh_builder.h"
#include "verification/run_support.h"

namespace radide::verify {
namespace {

constexpr double overlap = 1.0e-4;  // 100 / 1e6
constexpr double pressure = 100.0;
constexpr double mu = 0.5;
constexpr double kt = 1.0e4;

// Base of nx x 2 (3D) cells of base_cell along x, 0.5 across and height 1 on nodes of labels from
// 1, the block of 2 x 2 cells of 0.5 on top of its first cells, starting `overlap` deep, of the
// given height. Node sets LOWER_NODES, UPPER_NODES, ALL, BASE_BOTTOM (the base's bottom face),
// TOP_NODES (the block's top face), the block's
// contact nodes by their share of a uniform traction (SHARE_1: the largest, 1/2 in 2D and 1/4 in
// 3D; SHARE_2: 1/4 and 1/8; SHARE_3: 1/16), element sets LOW, UP, SOIL; surfaces LOWER (top of
// the base) and UPPER (bottom of the block).
struct stacked {
  int ndim = 2;
  std::string text;
  std::vector<std::pair<std::string, double>> shares;
  // The surfaces LOWER and UPPER and the data lines of the pressure on the block's top; empty for
  // the faces S3 (S2 in 3D) of LOW, S1 of UP and the pressure P3 (P2) on UP.
  std::string surfaces, top_lines;
  double young = 1.0e4;
  // The nodes of the base held in place: the whole base, or BASE_BOTTOM, its bottom face only,
  // so that its top deforms under the block.
  std::string held = "LOWER_NODES";
};

stacked stacked_blocks(int ndim, int nx, double base_cell = 0.5, double height = 1.0) {
  stacked b;
  b.ndim = ndim;
  const int ny = ndim == 3 ? 2 : 0;  // cells across (3D only)
  std::string nodes = "*NODE\n";
  int label = 0;
  // Layer of (n + 1) x (ny + 1) nodes at height z; returns the label of (i, j).
  const auto layer = [&](int n, double z, double cell) {
    const int first = label + 1;
    for (int j = 0; j <= ny; ++j)
      for (int i = 0; i <= n; ++i) {
        nodes += " " + std::to_string(++label) + ", " + num(cell * i);
        if (ndim == 3) nodes += ", " + num(0.5 * j);
        nodes += ", " + num(z) + "\n";
      }
    return [first, n](int i, int j) { return first + i + (n + 1) * j; };
  };
  const auto l0 = layer(nx, 0.0, base_cell), l1 = layer(nx, 1.0, base_cell);
  const int lower_last = label;
  const auto u0 = layer(2, 1.0 - overlap, 0.5), u1 = layer(2, 1.0 + height, 0.5);
  std::string elements = ndim == 2 ? "*ELEMENT, TYPE=U4-SOLID\n" : "*ELEMENT, TYPE=U8-SOLID-3D\n";
  std::vector<int> low, up;
  int e = 0;
  const auto cells = [&](int n, const auto& b0, const auto& b1, std::vector<int>& set) {
    for (int j = 0; j < std::max(ny, 1); ++j)
      for (int i = 0; i < n; ++i) {
        std::vector<int> v;
        if (ndim == 2) v = {b0(i, 0), b0(i + 1, 0), b1(i + 1, 0), b1(i, 0)};
        else v = {b0(i, j), b0(i + 1, j), b0(i + 1, j + 1), b0(i, j + 1), b1(i, j), b1(i + 1, j), b1(i + 1, j + 1), b1(i, j + 1)};
        elements += " " + std::to_string(++e);
        for (int x : v) elements += ", " + std::to_string(x);
        elements += "\n";
        set.push_back(e - 1);
      }
  };
  cells(nx, l0, l1, low);
  cells(2, u0, u1, up);
  std::vector<int> lower_nodes, upper_nodes, all;
  for (int n = 1; n <= label; ++n) {
    (n <= lower_last ? lower_nodes : upper_nodes).push_back(n - 1);
    all.push_back(n - 1);
  }
  // Shares of a uniform traction on the block's 2 x 2 (3D) or 2 (2D) linear faces.
  std::vector<int> share[3];
  for (int j = 0; j <= ny; ++j)
    for (int i = 0; i <= 2; ++i) {
      const int ends = (i != 1 ? 1 : 0) + (ndim == 3 && j != 1 ? 1 : 0);
      share[ends].push_back(u0(i, j) - 1);
    }
  const double s2[3] = {0.5, 0.25, 0.0}, s3[3] = {0.25, 0.125, 0.0625};
  std::string sets;
  for (int k = 0; k < ndim; ++k) {
    const std::string name = "SHARE_" + std::to_string(k + 1);
    sets += set_text("NSET", name, share[k]);
    b.shares.emplace_back(name, ndim == 2 ? s2[k] : s3[k]);
  }
  std::vector<int> bottom, top;
  for (int j = 0; j <= ny; ++j) {
    for (int i = 0; i <= nx; ++i) bottom.push_back(l0(i, j) - 1);
    for (int i = 0; i <= 2; ++i) top.push_back(u1(i, j) - 1);
  }
  sets += set_text("NSET", "TOP_NODES", top) + set_text("NSET", "LOWER_NODES", lower_nodes) +
          set_text("NSET", "UPPER_NODES", upper_nodes) + set_text("NSET", "ALL", all) +
          set_text("NSET", "BASE_BOTTOM", bottom) + set_text("ELSET", "LOW", low) + set_text("ELSET", "UP", up);
  std::vector<int> soil = low;
  soil.insert(soil.end(), up.begin(), up.end());
  sets += set_text("ELSET", "SOIL", soil);
  b.text = nodes + elements + sets;
  return b;
}

// The same in one 8-node quadrilateral per block (1 x 1), for segment-to-segment contact: the
// block's contact nodes take 2/3 (middle, SHARE_1) and 1/6 (corners, SHARE_2) of a uniform
// traction. With r0 > 0 and an axisymmetric type the blocks are rings from r0 to r0 + 1. The
// block is `height` high; TOP_NODES are the nodes of its top.
stacked quadratic_blocks(double r0 = 0.0, const std::string& type = "U8-SOLID", double height = 1.0) {
  const double y = 1.0 - overlap, t = 1.0 + height, m = 1.0 + 0.5 * height;
  const double xy[16][2] = {{0.0, 0.0}, {1.0, 0.0}, {1.0, 1.0}, {0.0, 1.0}, {0.5, 0.0}, {1.0, 0.5}, {0.5, 1.0}, {0.0, 0.5},
                            {0.0, y},   {1.0, y},   {1.0, t},   {0.0, t},   {0.5, y},   {1.0, m},   {0.5, t},   {0.0, m}};
  stacked b;
  b.text = "*NODE\n";
  for (int n = 0; n < 16; ++n)
    b.text += " " + std::to_string(n + 1) + ", " + num(r0 + xy[n][0]) + ", " + num(xy[n][1]) + "\n";
  b.text += "*ELEMENT, TYPE=" + type + "\n 1, 1, 2, 3, 4, 5, 6, 7, 8\n 2, 9, 10, 11, 12, 13, 14, 15, 16\n" +
            set_text("NSET", "SHARE_1", {12}) + set_text("NSET", "SHARE_2", {8, 9}) +
            set_text("NSET", "LOWER_NODES", {0, 1, 2, 3, 4, 5, 6, 7}) +
            set_text("NSET", "UPPER_NODES", {8, 9, 10, 11, 12, 13, 14, 15}) +
            set_text("NSET", "TOP_NODES", {10, 11, 14}) +
            set_text("NSET", "ALL", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}) +
            set_text("ELSET", "LOW", {0}) + set_text("ELSET", "UP", {1}) + set_text("ELSET", "SOIL", {0, 1});
  b.shares = {{"SHARE_1", 2.0 / 3.0}, {"SHARE_2", 1.0 / 6.0}};
  return b;
}

// A base of nx 8-node quadrilaterals of 0.5 x 1 under a block of two, as stacked_blocks in 2D,
// for segment-to-segment contact over a longer base. The block's traction shares are those of
// its two quadratic faces: 1/3 at each middle node (SHARE_1), 1/6 at the shared corner
// (SHARE_2) and 1/12 at the outer corners (SHARE_3).
stacked quadratic_long_blocks(int nx) {
  stacked b;
  std::string nodes = "*NODE\n", elements = "*ELEMENT, TYPE=U8-SOLID\n";
  int label = 0, e = 0;
  std::vector<int> low, up, lower_nodes, upper_nodes, all, bottom;
  std::vector<int> share[3];
  // Nodes of n cells of 0.5 x 1 from y0 (the lattice of quarter cells without cell centres),
  // then the cells.
  const auto body = [&](int n, double y0, std::vector<int>& set, std::vector<int>& set_nodes, bool block) {
    std::vector<std::vector<int>> at_lattice(static_cast<std::size_t>(2 * n + 1), std::vector<int>(3, 0));
    for (int j = 0; j <= 2; ++j)
      for (int i = 0; i <= 2 * n; ++i) {
        if (j == 1 && i % 2 == 1) continue;
        at_lattice[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = ++label;
        nodes += " " + std::to_string(label) + ", " + num(0.25 * i) + ", " + num(y0 + 0.5 * j) + "\n";
        set_nodes.push_back(label - 1);
        all.push_back(label - 1);
        if (block && j == 0) share[i % 2 == 1 ? 0 : i == n ? 1 : 2].push_back(label - 1);
        if (!block && j == 0) bottom.push_back(label - 1);
      }
    const auto L = [&](int i, int j) { return at_lattice[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)]; };
    for (int c = 0; c < n; ++c) {
      const int i = 2 * c;
      const int v[8] = {L(i, 0), L(i + 2, 0), L(i + 2, 2), L(i, 2), L(i + 1, 0), L(i + 2, 1), L(i + 1, 2), L(i, 1)};
      elements += " " + std::to_string(++e);
      for (const int x : v) elements += ", " + std::to_string(x);
      elements += "\n";
      set.push_back(e - 1);
    }
  };
  body(nx, 0.0, low, lower_nodes, false);
  body(2, 1.0 - overlap, up, upper_nodes, true);
  std::vector<int> soil = low;
  soil.insert(soil.end(), up.begin(), up.end());
  const double shares[3] = {1.0 / 3.0, 1.0 / 6.0, 1.0 / 12.0};
  std::string sets;
  for (std::size_t k = 0; k < 3; ++k) {
    const std::string name = "SHARE_" + std::to_string(k + 1);
    sets += set_text("NSET", name, share[k]);
    b.shares.emplace_back(name, shares[k]);
  }
  b.text = nodes + elements + sets + set_text("NSET", "LOWER_NODES", lower_nodes) +
           set_text("NSET", "UPPER_NODES", upper_nodes) + set_text("NSET", "ALL", all) +
           set_text("NSET", "BASE_BOTTOM", bottom) + set_text("ELSET", "LOW", low) +
           set_text("ELSET", "UP", up) + set_text("ELSET", "SOIL", soil);
  return b;
}

// Blocks of 2 x 2 x 1 cells of a 3D element family whose faces are quadratic or triangular, as
// stacked_blocks in 3D with a base of 1 x 1 (or of `lower_cells` cells of 0.5 along x): the surfaces and the block's top by the faces' numbers
// (the faces of tetrahedra on one side carry several). The push goes to the block's contact nodes
// as the consistent nodal forces of a uniform shear traction over its bottom: per face of area a,
// a / 3 at the mid-side nodes and -a / 12 at the corners of 8-node faces, none at the corners of
// 6-node faces. These shares differ from the weights of the contact's slave points, so the block is
// made stiff (E = 1e8) and translates: every contact point slips alike, and the friction of the
// block is kt A times the slip whatever the points' weights. The block is `height` high, its top
// nodes TOP_NODES.
stacked solid_blocks(topology topo, const std::string& type, int lower_cells = 2, double height = 1.0) {
  const lattice3 cells{2, 2, 1};
  const placement box = box_placement(cells, {1.0, 1.0, height});
  const lattice3 base_cells{lower_cells, 2, 1};
  const mesh_ty lower = build_block(topo, type, base_cells, box_placement(base_cells, {0.5 * lower_cells, 1.0, 1.0}));
  const mesh_ty upper = build_block(topo, type, cells, [&](const lattice3& l) {
    point3 x = box(l);
    x[2] += 1.0 - overlap;
    return x;
  });
  const int n0 = static_cast<int>(lower.nodes.size());
  const int e0 = static_cast<int>(lower.elements.size());
  stacked b;
  b.ndim = 3;
  b.young = 1.0e8;
  b.text = two_meshes_text(lower, upper) + set_text("NSET", "LOWER_NODES", first_positions(lower.nodes.size())) +
           set_text("NSET", "UPPER_NODES", shifted(first_positions(upper.nodes.size()), n0)) +
           set_text("NSET", "ALL", first_positions(lower.nodes.size() + upper.nodes.size())) +
           set_text("ELSET", "LOW", first_positions(lower.elements.size())) +
           set_text("ELSET", "UP", shifted(first_positions(upper.elements.size()), e0)) +
           set_text("ELSET", "SOIL", first_positions(lower.elements.size() + upper.elements.size()));
  std::vector<int> bottom;
  for (std::size_t n = 0; n < lower.nodes.size(); ++n)
    if (lower.lattice[n][2] == 0) bottom.push_back(static_cast<int>(n));
  b.text += set_text("NSET", "BASE_BOTTOM", bottom) +
            set_text("NSET", "TOP_NODES", shifted(upper.nodes_on(side::zmax), n0));
  b.surfaces = face_surface(lower, side::zmax, "LOWER") + face_surface(upper, side::zmin, "UPPER", e0);
  for (const auto& [face, elements] : upper.faces_on(side::zmax)) {
    const std::string set = "TOP_F" + std::to_string(face);
    b.text += set_text("ELSET", set, shifted(elements, e0));
    b.top_lines += " " + set + ", P" + std::to_string(face) + ", " + num(pressure) + "\n";
  }
  // Each bottom node's share, summed over the faces it belongs to; corners lie on even lattice
  // points.
  std::map<int, double> share;
  for (const auto& [face, elements] : upper.faces_on(side::zmin))
    for (const int e : elements) {
      std::vector<int> on, corners;
      for (const int n : upper.elements[static_cast<std::size_t>(e)]) {
        const lattice3& l = upper.lattice[static_cast<std::size_t>(n)];
        if (l[2] != 0) continue;
        on.push_back(n);
        if (l[0] % 2 == 0 && l[1] % 2 == 0) corners.push_back(n);
      }
      const auto x = [&](std::size_t k, std::size_t d) { return upper.nodes[static_cast<std::size_t>(corners[k])][d]; };
      double area = 0.0;
      if (corners.size() == 3) {
        area = 0.5 * std::abs((x(1, 0) - x(0, 0)) * (x(2, 1) - x(0, 1)) - (x(2, 0) - x(0, 0)) * (x(1, 1) - x(0, 1)));
      } else {
        double lo[2] = {x(0, 0), x(0, 1)}, hi[2] = {x(0, 0), x(0, 1)};
        for (std::size_t k = 1; k < corners.size(); ++k)
          for (std::size_t d = 0; d < 2; ++d) {
            lo[d] = std::min(lo[d], x(k, d));
            hi[d] = std::max(hi[d], x(k, d));
          }
        area = (hi[0] - lo[0]) * (hi[1] - lo[1]);
      }
      const bool quadratic = on.size() > corners.size();
      const double corner = !quadratic ? 1.0 / static_cast<double>(corners.size()) : corners.size() == 4 ? -1.0 / 12.0 : 0.0;
      for (const int n : on) {
        const bool is_corner = std::find(corners.begin(), corners.end(), n) != corners.end();
        share[n + n0] += area * (is_corner ? corner : 1.0 / 3.0);
      }
    }
  // One node set per share (in 1e-12).
  std::map<long long, std::vector<int>> by_share;
  for (const auto& [n, v] : share)
    if (std::abs(v) > 1e-12) by_share[std::llround(v * 1e12)].push_back(n);
  for (const auto& [key, nodes] : by_share) {
    const std::string name = "SHARE_" + std::to_string(b.shares.size() + 1);
    b.text += set_text("NSET", name, nodes);
    b.shares.emplace_back(name, static_cast<double>(key) * 1e-12);
  }
  return b;
}

std::string model(const stacked& b, const std::string& discretisation, double adhesion) {
  const std::string surfaces = b.surfaces.empty() ? std::string("*SURFACE, NAME=LOWER\n LOW, ") +
                                                        (b.ndim == 2 ? "S3" : "S2") + "\n*SURFACE, NAME=UPPER\n UP, S1\n"
                                                  : b.surfaces;
  return b.text + elastic_soil(b.young, 0.0, 0.0) + surfaces + "*INTERACTION, NAME=I1, MECHANICAL=PENALTY\n 1.0E6\n"
         "*FRICTION, MODEL=MC\n " + num(kt) + ", " + num(mu) + ", 0.0, " + num(adhesion) + "\n"
         "*CONTACT PAIR, INTERACTION=I1, DISCRETISATION=" + discretisation + "\n UPPER, LOWER\n";
}

// Step lines shared by every case: the base held, the block pressed, output of displacements,
// stresses and contact values and the block's nodal displacements and reactions.
std::string step(const stacked& b, const std::string& name, const std::string& controls,
                 const std::string& loads) {
  std::string fixed = " " + b.held + ", U1, 0.0\n " + b.held + ", U2, 0.0\n";
  if (b.ndim == 3) fixed += " " + b.held + ", U3, 0.0\n";
  const std::string top =
      b.top_lines.empty() ? std::string(" UP, ") + (b.ndim == 2 ? "P3" : "P2") + ", " + num(pressure) + "\n" : b.top_lines;
  return "*STEP, NAME=" + name + "\n*STATIC\n" + controls + "*BOUNDARY\n" + fixed + loads + "*DLOAD, INSTANT\n" + top +
         "*OUTPUT, FIELD, VTK, ASCII\n*NODE OUTPUT, NSET=ALL\n U\n*ELEMENT OUTPUT, ELSET=SOIL\n S, CONTACT\n"
         "*OUTPUT, PRINT\n*NODE OUTPUT, NSET=UPPER_NODES\n U, RF\n";
}

// The push: F along x, ramped, spread over the contact nodes by their shares.
std::string push(const stacked& b, double force) {
  std::string t;
  for (const auto& [set, share] : b.shares) t += "*CLOAD, RAMP\n " + set + ", 1, " + num(force * share) + "\n";
  return t;
}

// A prescribed slide of the block along x to `to` (ramped); in 3D the block is held across.
std::string slide(const stacked& b, double to) {
  std::string t = "*BOUNDARY, AMPLITUDE=DEFAULT\n UPPER_NODES, U1, " + num(to) + "\n";
  if (b.ndim == 3) t += "*BOUNDARY\n UPPER_NODES, U2, 0.0\n";
  return t;
}

constexpr int u1_column = 1, rf1_column = 4;  // time, U1 U2 U3, RF1 RF2 RF3

struct discretisation_case {
  int ndim;
  const char* discretisation;
  const char* tag;
  topology topo = topology::quad4;  // with `type`: blocks of solid_blocks
  const char* type = nullptr;

  bool segments() const { return std::string_view(discretisation).starts_with("SEGMENTMORTAR"); }
  stacked blocks() const {
    if (type != nullptr) return solid_blocks(topo, type);
    return segments() ? quadratic_blocks() : stacked_blocks(ndim, 2);
  }
};
const discretisation_case every_discretisation[] = {
    {2, "ELEMENTMORTAR", "nts2"}, {2, "ELEMENTMORTAR, PERTURBATION", "pert2"}, {2, "NTN", "ntn2"},
    {2, "SEGMENTMORTAR", "sts2"}, {2, "SEGMENTMORTAR, PERTURBATION", "stspert2"},
    {3, "ELEMENTMORTAR", "nts3"},  {3, "NTN", "ntn3"},
    {3, "ELEMENTMORTAR, PERTURBATION", "pert3"},
};
// Twenty-node hexahedra (quadratic faces) and ten-node tetrahedra (the triangles around a node
// have tangents of their own).
const discretisation_case hex20_cases[] = {
    {3, "NTS", "nts_hex20", topology::hex20, "U20-SOLID"},
    {3, "NTN", "ntn_hex20", topology::hex20, "U20-SOLID"},
    {3, "NTS, PERTURBATION", "pert_hex20", topology::hex20, "U20-SOLID"},
};
const discretisation_case tet10_cases[] = {
    {3, "NTS", "nts_tet10", topology::tet10, "U10-SOLID-3D"},
    {3, "NTN", "ntn_tet10", topology::tet10, "U10-SOLID-3D"},
    {3, "NTS, PERTURBATION", "pert_tet10", topology::tet10, "U10-SOLID-3D"},
};

// The cases of the given tables, one after the other.
template <std::size_t... N>
std::vector<discretisation_case> cases_of(const discretisation_case (&... tables)[N]) {
  std::vector<discretisation_case> all;
  (all.insert(all.end(), std::begin(tables), std::end(tables)), ...);
  return all;
}

TEST(ContactFriction, PushBelowTheLimitSlipsOnTheTangentialPenalty) {
  constexpr double force = 20.0;
  for (const auto& c : cases_of(every_discretisation, hex20_cases, tet10_cases)) {
    const stacked b = c.blocks();
    const std::string deck = model(b, c.discretisation, 0.0) +
                             step(b, "PUSH", " 0.25, 1.0, 0.01, 0.25\n", push(b, force)) + "*END STEP\n";
    for (const int ncpus : {1, test_threads()}) {
      const std::string job = std::string("push_") + c.tag + "_" + std::to_string(ncpus);
      const fs::path dir = run_deck_or_throw(job, deck, ncpus);
      const double expected = force / kt;
      int checked = 0;
      for (const auto& entry : fs::directory_iterator(dir / (job + "-print-out"))) {
        const std::vector<double> row = last_print_row(entry.path());
        ASSERT_GT(row.size(), static_cast<std::size_t>(rf1_column)) << entry.path();
        EXPECT_NEAR(row[0], 1.0, 1e-9) << job;
        // The block translates: every node of it moves by F / (kt A) along the push.
        EXPECT_NEAR(row[u1_column], expected, 0.01 * expected) << job << " " << entry.path().filename();
        ++checked;
      }
      EXPECT_GT(checked, 0) << job;
    }
  }
}

// Reactions of the nodes of `set` (column `column` of their print files) summed per printed time.
std::vector<std::pair<double, double>> summed_print_rows(const fs::path& dir, const std::string& set, int column) {
  std::vector<std::pair<double, double>> sums;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().filename().string().rfind(set + "_node_", 0) != 0) continue;
    std::size_t r = 0;
    for (const std::vector<double>& v : print_rows(entry.path())) {
      if (v.size() <= static_cast<std::size_t>(column)) continue;
      if (r == sums.size()) sums.emplace_back(v[0], 0.0);
      sums[r++].second += v[static_cast<std::size_t>(column)];
    }
  }
  return sums;
}

// The last reduction of the residual in each increment of the run's message file that reached
// its last iteration from a residual within 1e-3 of the force norm (the neighbourhood of the
// solution where Newton's rate shows), leaving out the step `skip` and residuals at round-off
// (below 1e-8 of the force norm).
std::vector<double> final_residual_ratios(const fs::path& msg, std::string_view skip) {
  std::vector<double> ratios;
  std::istringstream in(slurp(msg));
  std::string line, step_name;
  std::vector<std::pair<double, double>> increment;  // residual, force norm
  const auto close = [&] {
    const std::size_t n = increment.size();
    if (n >= 2 && step_name != skip) {
      const auto [previous, force] = increment[n - 2];
      if (previous > 1e-8 * force && previous < 1e-3 * force) ratios.push_back(increment[n - 1].first / previous);
    }
    increment.clear();
  };
  while (std::getline(in, line)) {
    if (const std::size_t at_step = line.find("-> Step = "); at_step != std::string::npos) {
      close();
      step_name = line.substr(at_step + 10);
      step_name.erase(step_name.find_last_not_of(" \r") + 1);
    } else if (line.find("Increment = ") != std::string::npos) {
      close();
    } else if (const std::size_t r = line.find("L2norm residual"); r != std::string::npos) {
      const std::size_t f = line.find("L2norm force");
      if (f == std::string::npos) continue;
      increment.emplace_back(std::stod(line.substr(r + 15)), std::stod(line.substr(f + 12)));
    }
  }
  close();
  return ratios;
}

// Slid along x by a prescribed displacement: every node of the block, or only its top, as a
// plate drags it. Dragged by its top, the block shears, and its base sticks on the tangential
// penalty: early in the slide the friction on the block is kt times the slip of its base,
// weighted by the nodes' shares of the area. It then turns to sliding at the limit. The block is
// 0.25 high, so that the moment of the drag keeps the contact pressure's resultant within the
// middle third of its base: a block as high as wide would tip over its front edge as the
// friction reaches mu 100 (the drag's moment 50 x 1 equals that of the load about the edge).
// On a base held only at its bottom the base's top shears and turns under the block; the block
// is 0.125 high there, so that the faces turn by no more than about 0.004 (0.4 of the pressure
// along x), and only the limit is checked.
TEST(ContactFriction, PrescribedSlideIsResistedByTheFrictionLimit) {
  constexpr double adhesion = 10.0;
  enum class drag { whole_block, top, top_on_soft_base };
  struct slide_row {
    discretisation_case c;
    drag by;
  };
  std::vector<slide_row> rows;
  for (const auto& c : cases_of(every_discretisation, hex20_cases)) rows.push_back({c, drag::whole_block});
  for (const auto& c : every_discretisation) rows.push_back({c, drag::top});
  const discretisation_case nts_quad8{2, "NTS", "nts_quad8", topology::quad8, "U8-SOLID"},
      nts_tet4{3, "NTS", "nts_tet4", topology::tet4, "U4-SOLID-3D"},
      pert_tet4{3, "NTS, PERTURBATION", "pert_tet4", topology::tet4, "U4-SOLID-3D"},
      nts_hex20{3, "NTS", "nts_hex20", topology::hex20, "U20-SOLID"};
  for (const auto& c : {nts_quad8, nts_tet4, nts_hex20}) rows.push_back({c, drag::top});
  for (const auto& c : every_discretisation)
    if (!c.segments()) rows.push_back({c, drag::top_on_soft_base});
  for (const auto& c : {nts_tet4, pert_tet4, nts_hex20}) rows.push_back({c, drag::top_on_soft_base});
  const std::string tight = "*CONTROLS, U, MODIFY\n 1e-4, 1e-6, 1e-4, 1e-8, 1e-8\n";
  for (const auto& [c, by] : rows) {
    const bool soft = by == drag::top_on_soft_base;
    const double height = soft ? 0.125 : 0.25;
    const bool quadratic_2d = c.segments() || c.topo == topology::quad8;
    stacked b = by == drag::whole_block ? c.blocks()
                : quadratic_2d          ? quadratic_blocks(0.0, "U8-SOLID", height)
                : c.type != nullptr     ? solid_blocks(c.topo, c.type, soft ? 6 : 2, height)
                                        : stacked_blocks(c.ndim, soft ? 6 : 2, 0.5, height);
    // On the soft base, integrated at the points of the faces of four-node quadrilaterals and
    // eight-node hexahedra, the base sinks most at its own nodes and a straight face of the block
    // bridges the kink there: as the slide goes on, the points of one face at the block's middle
    // node line (a quarter of the area) first hover at about zero pressure, where with adhesion a
    // closed point is lifted off by its shear and an open one comes down again, and then open.
    // Adhesion acts over the closed area only: the friction lies between mu 100 + c (A - 1/4)
    // and the full limit.
    const std::string_view d = c.discretisation;
    const bool at_nodes = d == "NTN" || d.find("PERTURBATION") != std::string_view::npos;
    const bool face_lifts = soft && !at_nodes && c.type == nullptr;
    const double limit = mu * pressure + adhesion;  // times A = 1
    const double lowest = face_lifts ? limit - 0.25 * adhesion : limit;
    std::string deck = model(b, c.discretisation, adhesion), tag = std::string(c.tag);
    if (by == drag::whole_block) {
      // 0.01 is twice the slip at which the block starts to slide (limit / kt).
      deck += step(b, "SLIDE", " 0.25, 1.0, 0.01, 0.25\n", slide(b, 0.01)) + "*END STEP\n";
    } else {
      if (soft) {
        b.held = "BASE_BOTTOM";
        b.young = 1.0e4;  // the stiff blocks of the other families too
      }
      // The top moves 0.02 in twenty increments; in the first, by 0.001, the base sticks. The soft
      // base's top shears along: the top moves 0.05 there.
      std::string loads = "*BOUNDARY, AMPLITUDE=DEFAULT\n TOP_NODES, U1, " + std::string(soft ? "0.05" : "0.02") + "\n";
      if (b.ndim == 3) loads += "*BOUNDARY\n TOP_NODES, U2, 0.0\n";
      loads += "*OUTPUT, PRINT\n";
      for (const auto& [set, share] : b.shares) loads += "*NODE OUTPUT, NSET=" + set + "\n U\n";
      deck += step(b, "SLIDE", " 0.05, 1.0, 0.01, 0.05\n" + tight, loads) + "*END STEP\n";
      tag = (soft ? "soft_drag_" : "drag_") + tag;
    }
    for (const int ncpus : {1, test_threads()}) {
      const std::string job = "slide_" + tag + "_" + std::to_string(ncpus);
      const fs::path dir = run_deck_or_throw(job, deck, ncpus);
      const fs::path printed = dir / (job + "-print-out");
      const double rf1 = summed_print_column(printed, "UPPER_NODES", rf1_column);
      EXPECT_GE(rf1, -limit - 0.01 * limit) << job;
      EXPECT_LE(rf1, -lowest + 0.01 * lowest) << job;
      if (by != drag::top) continue;
      // The first increment (t = 0.05): the friction against the base's slip, weighted by the
      // nodes' shares.
      const auto first_increment = [](double time) { return std::abs(time - 0.05) < 1e-9; };
      double slip = 0.0;
      for (const auto& [set, share] : b.shares)
        for (const auto& entry : fs::directory_iterator(printed)) {
          if (entry.path().filename().string().rfind(set + "_node_", 0) != 0) continue;
          const std::vector<std::vector<double>> r = print_rows(entry.path());
          const auto row = std::find_if(r.begin(), r.end(), [&](const auto& v) { return first_increment(v[0]); });
          ASSERT_NE(row, r.end()) << job << " " << entry.path().filename();
          slip += share * (*row)[u1_column];
        }
      const std::vector<std::pair<double, double>> sums = summed_print_rows(printed, "UPPER_NODES", rf1_column);
      const auto first =
          std::find_if(sums.begin(), sums.end(), [&](const auto& t) { return first_increment(t.first); });
      ASSERT_NE(first, sums.end()) << job;
      EXPECT_GT(slip, 0.0) << job;
      EXPECT_LT(kt * slip, 0.9 * limit) << job;
      EXPECT_NEAR(first->second, -kt * slip, 0.01 * kt * slip) << job;
    }
  }
}

// In 3D the block slid along x and left free across (U2 not held): the sliding friction alone
// holds it across, so the slide is resisted by the limit as when it is held, and the block stays
// on its path.
TEST(ContactFriction, SlideFreeAcrossIsResistedByTheFrictionLimit) {
  constexpr double limit = mu * pressure;
  for (const auto& c : every_discretisation) {
    if (c.ndim != 3) continue;
    const stacked b = c.blocks();
    const std::string deck =
        model(b, c.discretisation, 0.0) +
        step(b, "SLIDE", " 0.25, 1.0, 0.01, 0.25\n", "*BOUNDARY, AMPLITUDE=DEFAULT\n UPPER_NODES, U1, 0.01\n") +
        "*END STEP\n";
    for (const int ncpus : {1, test_threads()}) {
      const std::string job = std::string("free_slide_") + c.tag + "_" + std::to_string(ncpus);
      const fs::path dir = run_deck_or_throw(job, deck, ncpus);
      EXPECT_NEAR(summed_print_column(dir / (job + "-print-out"), "UPPER_NODES", rf1_column), -limit, 0.01 * limit)
          << job;
      for (const auto& entry : fs::directory_iterator(dir / (job + "-print-out"))) {
        const std::vector<double> row = last_print_row(entry.path());
        ASSERT_GT(row.size(), static_cast<std::size_t>(u1_column + 1)) << entry.path();
        EXPECT_NEAR(row[u1_column + 1], 0.0, 1e-6) << job << " " << entry.path().filename();
      }
    }
  }
}

// In 3D the block slid along x and y at once, by 0.012 and 0.009 (a slip along (0.8, 0.6)) on
// the held base: the friction at its limit opposes the slip, -limit (0.8, 0.6), and the slide
// takes the given four increments (printed after the start), none cut or shortened.
TEST(ContactFriction, ObliqueSlideIsResistedAlongItsDirection) {
  constexpr double limit = mu * pressure;
  constexpr double along[2] = {0.8, 0.6};
  for (const auto& c : cases_of(every_discretisation, hex20_cases, tet10_cases)) {
    if (c.ndim != 3) continue;
    const stacked b = c.blocks();
    const std::string deck =
        model(b, c.discretisation, 0.0) +
        step(b, "SLIDE", " 0.25, 1.0, 0.01, 0.25\n",
             "*BOUNDARY, AMPLITUDE=DEFAULT\n UPPER_NODES, U1, 0.012\n UPPER_NODES, U2, 0.009\n") +
        "*END STEP\n";
    for (const int ncpus : {1, test_threads()}) {
      const std::string job = std::string("oblique_slide_") + c.tag + "_" + std::to_string(ncpus);
      const fs::path dir = run_deck_or_throw(job, deck, ncpus);
      for (int i = 0; i < 2; ++i)
        EXPECT_NEAR(summed_print_column(dir / (job + "-print-out"), "UPPER_NODES", rf1_column + i), -limit * along[i],
                    0.01 * limit)
            << job << " RF" << i + 1;
      const std::vector<std::pair<double, double>> sums =
          summed_print_rows(dir / (job + "-print-out"), "UPPER_NODES", rf1_column);
      EXPECT_EQ(sums.size(), 5u) << job;
    }
  }
}

// Blocks on a base of six cells of 0.5 along x held only at its bottom face, both of E = 1e4: the
// base's top sinks and shears under the block and moves on with it as it slides.
stacked deformable_blocks(const discretisation_case& c) {
  const bool quadratic_2d = c.segments() || c.topo == topology::quad8;
  stacked b = quadratic_2d        ? quadratic_long_blocks(6)
              : c.type != nullptr ? solid_blocks(c.topo, c.type, 6)
                                  : stacked_blocks(c.ndim, 6);
  b.young = 1.0e4;
  b.held = "BASE_BOTTOM";
  return b;
}
const discretisation_case deformable_base_cases[] = {
    {2, "ELEMENTMORTAR", "nts2"},
    {2, "ELEMENTMORTAR, PERTURBATION", "pert2"},
    {2, "NTN", "ntn2"},
    {2, "SEGMENTMORTAR", "sts2"},
    {3, "ELEMENTMORTAR", "nts3"},
    {3, "ELEMENTMORTAR, PERTURBATION", "pert3"},
    {3, "NTN", "ntn3"},
    {3, "NTS", "nts_tet4", topology::tet4, "U4-SOLID-3D"},
    {2, "NTS", "nts_quad8", topology::quad8, "U8-SOLID"},
    {3, "NTS", "nts_hex20", topology::hex20, "U20-SOLID"},
    {3, "NTS", "nts_tet10", topology::tet10, "U10-SOLID-3D"},
    {3, "NTS, PERTURBATION", "pert_tet10", topology::tet10, "U10-SOLID-3D"},
};

// Slope along x of the block's contact face at the printed time `time`: the mean vertical
// displacement of its nodes at the far end along x less that at the near end, over the length
// between them (the node coordinates from the *NODE lines of the mesh, the displacements from
// the print files of UPPER_NODES).
double contact_face_slope(const stacked& b, const fs::path& printed, double time) {
  std::map<int, std::vector<double>> coords;
  std::istringstream text(b.text);
  bool nodes = false;
  for (std::string line; std::getline(text, line);) {
    if (line.starts_with("*")) {
      nodes = line.starts_with("*NODE") && !line.starts_with("*NODE OUTPUT");
      continue;
    }
    if (!nodes) continue;
    std::replace(line.begin(), line.end(), ',', ' ');
    std::istringstream row(line);
    int label = 0;
    std::vector<double> x;
    row >> label;
    for (double v = 0.0; row >> v;) x.push_back(v);
    if (static_cast<int>(x.size()) >= b.ndim) coords[label] = x;
  }
  const auto vertical = static_cast<std::size_t>(b.ndim - 1);
  std::vector<std::pair<std::vector<double>, double>> face;  // coordinates, vertical displacement
  const std::string prefix = "UPPER_NODES_node_";
  for (const auto& entry : fs::directory_iterator(printed)) {
    const std::string name = entry.path().stem().string();
    if (!name.starts_with(prefix)) continue;
    const auto it = coords.find(std::stoi(name.substr(prefix.size())));
    if (it == coords.end()) continue;
    for (const std::vector<double>& v : print_rows(entry.path()))
      if (v.size() > u1_column + vertical && std::abs(v[0] - time) < 1e-9)
        face.emplace_back(it->second, v[u1_column + vertical]);
  }
  if (face.empty()) return 0.0;
  double bottom = face.front().first[vertical], near = face.front().first[0], far = near;
  for (const auto& [x, u] : face) {
    bottom = std::min(bottom, x[vertical]);
    near = std::min(near, x[0]);
    far = std::max(far, x[0]);
  }
  double sum[2] = {}, count[2] = {};
  for (const auto& [x, u] : face) {
    if (x[vertical] > bottom + 1e-9) continue;
    for (int end = 0; end < 2; ++end)
      if (std::abs(x[0] - (end == 0 ? near : far)) < 1e-9) sum[end] += u, count[end] += 1.0;
  }
  if (count[0] == 0.0 || count[1] == 0.0 || far <= near) return 0.0;
  return (sum[1] / count[1] - sum[0] / count[0]) / (far - near);
}

// A longer slide (0.3) over a finer base (cells of 0.2 along the slide) carries the slave points
// of the block's faces (lines in 2D, quadrilaterals in 3D) across nodes of the base, some of them
// beyond the master face of the node closest to their slave node: every increment of the slide
// is resisted by the full limit, adhesion included. On a base held only at its bottom (blocks of
// deformable_blocks) the block is slid by 0.6, past a node of the base, and then held still: the
// friction stays at the limit while it slides and after it has stopped, where the points of a
// slave face that stick keep the shear they carried.
TEST(ContactFriction, SlideAcrossBaseNodesKeepsTheFrictionLimit) {
  struct slide_row {
    discretisation_case c;
    bool deformable;
  };
  std::vector<slide_row> rows;
  for (const auto& c : every_discretisation)
    if (!c.segments()) rows.push_back({c, false});
  for (const auto& c : deformable_base_cases) rows.push_back({c, true});
  for (const auto& [c, deformable] : rows) {
    const stacked b = deformable ? deformable_blocks(c) : stacked_blocks(c.ndim, 10, 0.2);
    // Adhesion acts only at closed points. Integrated at the block's nodes (node to node, or the
    // perturbation tangent), the points stay pressed into the deformed base, and adhesion acts
    // over the whole area. Integrated at the points of the block's faces, the base sinks most at
    // its own nodes, which gather the loads of the points on both sides, and a straight face of
    // the block bridges the kink there: the point next to it is left open by a gap of the order
    // of its neighbours' penetration, and adhesion acts over the closed points only. Those rows
    // check the limit of friction alone.
    const std::string_view d = c.discretisation;
    const bool at_nodes = !c.segments() && (d == "NTN" || d.find("PERTURBATION") != std::string_view::npos);
    const double adhesion = deformable && !at_nodes ? 0.0 : 10.0;
    const double limit = mu * pressure + adhesion;
    // Node to segment (at the faces' points or at the nodes) and node to node: a third step ramps
    // the slide anew from zero, and its first increment takes the block back from 0.6 to 0.12 in
    // one move over the base it has deformed, where the friction turns against the move back
    // (+limit); the later ones slide it forward again (-limit). On tetrahedra the jump carries
    // the slave nodes beyond the faces around the master nodes they were paired with.
    const bool back = deformable && !c.segments();
    std::string steps;
    if (deformable) {
      std::string held = "*BOUNDARY\n UPPER_NODES, U1, 0.6\n";
      if (b.ndim == 3) held += " UPPER_NODES, U2, 0.0\n";
      // Converged tightly: the reactions of increments accepted by the default criteria scatter
      // by a few per cent about the converged ones.
      const std::string tight = "*CONTROLS, U, MODIFY\n 1e-4, 1e-6, 1e-4, 1e-8, 1e-8\n";
      steps = step(b, "SLIDE", " 0.1, 1.0, 0.01, 0.1\n" + tight, slide(b, 0.6)) + "*END STEP\n" +
              step(b, "HOLD", " 0.1, 0.5, 0.01, 0.1\n" + tight, held) + "*END STEP\n";
      if (back) steps += step(b, "BACK", " 0.1, 0.5, 0.01, 0.1\n" + tight, slide(b, 0.6)) + "*END STEP\n";
    } else {
      steps = step(b, "SLIDE", " 0.05, 1.0, 0.01, 0.05\n", slide(b, 0.3)) + "*END STEP\n";
    }
    const std::string deck = model(b, c.discretisation, adhesion) + steps;
    for (const int ncpus : {1, test_threads()}) {
      const std::string job =
          std::string(deformable ? "deformable_slide_" : "long_slide_") + c.tag + "_" + std::to_string(ncpus);
      const fs::path dir = run_deck_or_throw(job, deck, ncpus);
      // The block slides from a slip of limit / kt = 0.006 on (t = 0.02 on the finer base, within
      // the first increment of the deformable one).
      const std::vector<std::pair<double, double>> sums =
          summed_print_rows(dir / (job + "-print-out"), "UPPER_NODES", rf1_column);
      ASSERT_GE(sums.size(), deformable ? 15u : 10u) << job;
      EXPECT_NEAR(sums.back().first, back ? 2.0 : deformable ? 1.5 : 1.0, 1e-9) << job;
      bool moved_back = false;
      for (const auto& [time, rf1] : sums) {
        if (time < (deformable ? 0.1 : 0.04)) continue;
        const bool first_back = time > 1.5 + 1e-9 && !moved_back;
        moved_back = moved_back || first_back;
        double expected = -limit;
        if (first_back) {
          // Landed near the base's free end, the block rests on a face that rises along x by
          // a slope s of a few thousandths (the base's top dragged back by the friction): of
          // the shear T = mu N + c and the pressure N in that face, whose vertical parts carry
          // the load, T - N s acts along x.
          const double slope = contact_face_slope(b, dir / (job + "-print-out"), time);
          const double shear = limit / (1.0 + mu * slope);
          expected = shear - (pressure - shear * slope) * slope;
        }
        // Integrated at the nodes with the finite-difference tangent on the base held only at its
        // bottom, each slave node is pushed along the normal of the base's face under it, which
        // the dragged base tilts by a few thousandths (most near the block's ends): its pressure
        // adds that share of itself along x, up to about 1 % of the limit besides the 1 %.
        const bool tilted_faces = deformable && d.find("PERTURBATION") != std::string_view::npos;
        EXPECT_NEAR(rf1, expected, (tilted_faces ? 0.025 : 0.01) * limit) << job << " t = " << time;
      }
      EXPECT_EQ(moved_back, back) << job;
      // The finite-difference tangent holds every term of the forces' change on the soft base (the
      // turn of the faces, their frames, the reactions' shift along the base): near the solution
      // Newton converges quadratically, where without those terms it gains a factor of only
      // 0.01 to 0.05 per iteration.
      if (deformable && d.find("PERTURBATION") != std::string_view::npos) {
        const std::vector<double> ratios = final_residual_ratios(dir / (job + ".msg"), "HOLD");
        EXPECT_GE(ratios.size(), 5u) << job;
        for (const double ratio : ratios) EXPECT_LT(ratio, 1e-3) << job;
      }
    }
  }
}

// A long slide in one step over a base held only at its bottom (E = 1e6, so that its top nodes
// are unknowns the contact couples): the block is carried by 10 cells of the base (2.5 over cells
// of 0.25, 5 over cells of 0.5), one cell per increment, far beyond the master nodes each slave
// node saw closest when the step started, and in other rows past the base's end, until a fifth
// of the block overhangs it. Every slave point meets master faces the step's start never looked
// at: the couplings of the system matrix follow them, so no entry of the contact tangent is
// dropped (the run warns of none), the block is resisted by mu 100 at every increment, and it
// ends where it was slid to.
TEST(ContactFriction, LongSlideInOneStepKeepsTheFrictionLimit) {
  struct long_slide_row {
    discretisation_case c;
    double to;  // the slide
    const char* tag;
  };
  const discretisation_case nts2{2, "ELEMENTMORTAR", "nts2"}, nts3{3, "ELEMENTMORTAR", "nts3"};
  const long_slide_row rows[] = {
      {nts2, 2.5, "nts2"},
      {{2, "ELEMENTMORTAR, PERTURBATION", "pert2"}, 2.5, "pert2"},
      {{2, "NTN", "ntn2"}, 2.5, "ntn2"},
      {nts3, 2.5, "nts3"},
      {{3, "ELEMENTMORTAR, PERTURBATION", "pert3"}, 2.5, "pert3"},
      {{3, "NTN", "ntn3"}, 2.5, "ntn3"},
      {nts2, 4.2, "nts2_overhang"},  // from 4.2 to 5.2 over a base ending at 5
      {nts3, 4.2, "nts3_overhang"},
      {{2, "NTS", "nts_quad8", topology::quad8, "U8-SOLID"}, 5.0, "nts_quad8"},
      {{2, "SEGMENTMORTAR", "sts2"}, 5.0, "sts2"},
      {{3, "NTS", "nts_hex20", topology::hex20, "U20-SOLID"}, 5.0, "nts_hex20"},
  };
  constexpr double limit = mu * pressure;
  const std::string tight = "*CONTROLS, U, MODIFY\n 1e-4, 1e-6, 1e-4, 1e-8, 1e-8\n";
  for (const auto& [c, to, tag] : rows) {
    const bool quadratic_2d = c.segments() || c.topo == topology::quad8;
    stacked b = c.topo == topology::hex20 ? solid_blocks(c.topo, c.type, 14)
                : quadratic_2d            ? quadratic_long_blocks(14)
                                          : stacked_blocks(c.ndim, 20, 0.25);
    b.young = 1.0e6;
    b.held = "BASE_BOTTOM";
    // Node-to-node and segment-to-segment contact follow a slave point within an increment only
    // near the master node searched at its start: half a cell per increment there.
    const std::string dt = std::string_view(c.discretisation) == "NTN" || c.segments() ? "0.05" : "0.1";
    const std::string deck = model(b, c.discretisation, 0.0) +
                             step(b, "SLIDE", " " + dt + ", 1.0, 0.01, " + dt + "\n" + tight, slide(b, to)) +
                             "*END STEP\n";
    for (const int ncpus : {1, test_threads()}) {
      const std::string job = std::string("one_step_slide_") + tag + "_" + std::to_string(ncpus);
      const fs::path dir = run_deck_or_throw(job, deck, ncpus);
      for (const char* ext : {".msg", ".log"})
        EXPECT_EQ(joined_log(dir / (job + ext)).find("was not allocated"), std::string::npos) << job << ext;
      const std::vector<std::pair<double, double>> sums =
          summed_print_rows(dir / (job + "-print-out"), "UPPER_NODES", rf1_column);
      ASSERT_GE(sums.size(), 10u) << job;
      EXPECT_NEAR(sums.back().first, 1.0, 1e-9) << job;
      // The start state (t = 0) carries no friction yet; every increment of the slide the limit.
      for (const auto& [time, rf1] : sums)
        EXPECT_NEAR(rf1, time == 0.0 ? 0.0 : -limit, 0.01 * limit) << job << " t = " << time;
      for (const auto& entry : fs::directory_iterator(dir / (job + "-print-out"))) {
        const std::vector<double> row = last_print_row(entry.path());
        ASSERT_GT(row.size(), static_cast<std::size_t>(u1_column)) << entry.path();
        EXPECT_NEAR(row[u1_column], to, 1e-9) << job << " " << entry.path().filename();
      }
    }
  }
}

// Axisymmetric: a ring block from r = 1 to 2 on a held ring, pressed by 100 and slid outwards by
// 0.01 (all its nodes prescribed). The friction acts over the ring's area A = pi (2^2 - 1^2) at
// its limit (mu 100 + c), and the slide stretches the block along the hoop by 0.01 / r: with
// nu = 0 the hoop stress E 0.01 / r pulls the nodes back by 2 pi E 0.01 ln 2 (the block is 1
// high). The reactions of the block's nodes sum to minus both, with every discretisation.
TEST(ContactFriction, RadialSlideOfARingIsResistedByTheFrictionLimit) {
  constexpr double adhesion = 10.0, slip = 0.01, E = 1.0e4;
  const double area = std::numbers::pi * (4.0 - 1.0);
  const double friction = (mu * pressure + adhesion) * area;
  const double hoop = 2.0 * std::numbers::pi * E * slip * std::log(2.0);
  const stacked b = quadratic_blocks(1.0, "U8-SOLID-AX");
  const struct {
    const char* discretisation;
    const char* tag;
  } cases[] = {{"SEGMENTMORTAR", "SEGMENTMORTAR"},
               {"SEGMENTMORTAR, PERTURBATION", "SEGMENTMORTAR_PERTURBATION"},
               {"ELEMENTMORTAR", "ELEMENTMORTAR"},
               {"NTN", "NTN"}};
  for (const auto& [discretisation, tag] : cases) {
    const std::string deck = model(b, discretisation, adhesion) +
                             step(b, "SLIDE", " 0.25, 1.0, 0.01, 0.25\n", slide(b, slip)) + "*END STEP\n";
    for (const int ncpus : {1, test_threads()}) {
      const std::string job = std::string("ring_slide_") + tag + "_" + std::to_string(ncpus);
      const fs::path dir = run_deck_or_throw(job, deck, ncpus);
      EXPECT_NEAR(summed_print_column(dir / (job + "-print-out"), "UPPER_NODES", rf1_column), -(friction + hoop),
                  0.01 * friction)
          << job;
    }
  }
}

// Pushed by 1.2 times its limit, the block slides off: the run stops, and the last load it
// carried, found by cutting the increments back, lies within 1 % below the limit.
TEST(ContactFriction, PushBeyondTheLimitSlidesAway) {
  constexpr double limit = mu * pressure;
  constexpr double force = 1.2 * limit;
  for (const auto& c : cases_of(every_discretisation, hex20_cases, tet10_cases)) {
    const stacked b = c.blocks();
    const std::string deck = model(b, c.discretisation, 0.0) +
                             step(b, "PUSH", " 0.05, 1.0, 0.01, 0.05\n", push(b, force)) + "*END STEP\n";
    const std::string job = std::string("beyond_") + c.tag;
    const fs::path dir = scratch_directory(job);
    const run_result r = run_deck(dir, job, deck);
    EXPECT_NE(r.status, 0) << job;
    double carried = 0.0;
    for (const auto& entry : fs::directory_iterator(dir / (job + "-print-out"))) {
      const std::vector<double> row = last_print_row(entry.path());
      ASSERT_FALSE(row.empty()) << entry.path();
      carried = force * row[0];
    }
    EXPECT_LE(carried, limit * (1.0 + 1e-9)) << job;
    EXPECT_GE(carried, 0.99 * limit) << job;
  }
}

// The contact arrays of two result files, every point (slave and master nodes), agree to the
// files' six digits (relative to the largest value of the array, at least 1).
void expect_same_contact_arrays(const vtu_file& a, const vtu_file& b, const std::string& what) {
  int arrays = 0;
  for (const auto& [name, array] : a.point_data) {
    if (name.rfind("contact-", 0) != 0) continue;
    const vtk_array& other = b.point(name);
    ASSERT_EQ(array.values.size(), other.values.size()) << what << " " << name;
    double scale = 1.0;
    for (const double v : array.values) scale = std::max(scale, std::abs(v));
    for (std::size_t i = 0; i < array.values.size(); ++i)
      EXPECT_NEAR(array.values[i], other.values[i], 1e-5 * scale) << what << " " << name << " entry " << i;
    ++arrays;
  }
  EXPECT_GT(arrays, 0) << what;
}

// A slide of 0.6 takes the block past two nodes of the base, and a restart continues it to 0.7:
// the restarted run ends with the values of the uninterrupted one, to the precision of the
// restart files (eight digits) and of the result files (six digits). Its first results (the
// restored state, written as increment 0 of the continued step) are the last ones of the first
// step: the contact stresses of every node, shear included, at the slave and the master nodes.
// Tetrahedra and hexahedra on a base held only at its bottom: the base's top moves a little
// under the block, and its nodes, which the sliding block passes, keep their search state. A
// node of the base that the block has left shows neither pressure nor shear.
TEST(ContactFriction, RestartMidSlideContinuesTheUninterruptedRun) {
  const discretisation_case deformable_base_cases[] = {
      {3, "NTS", "nts_tet4", topology::tet4, "U4-SOLID-3D"},
      {3, "NTS", "nts_hex8", topology::hex8, "U8-SOLID-3D"},
      {3, "NTS, PERTURBATION", "pert_tet4", topology::tet4, "U4-SOLID-3D"},
      {3, "NTS, PERTURBATION", "pert_hex8", topology::hex8, "U8-SOLID-3D"},
      // Quadratic faces, whose nodes show the stresses of the faces' points projected onto them.
      {2, "NTS", "nts_quad8", topology::quad8, "U8-SOLID"},
      {3, "NTS", "nts_hex20", topology::hex20, "U20-SOLID"},
  };
  for (const auto& c : cases_of(every_discretisation, deformable_base_cases)) {
    // Segment-to-segment contact takes quadratic faces.
    const bool quadratic_2d = c.segments() || (c.ndim == 2 && c.topo == topology::quad8);
    stacked b = quadratic_2d         ? quadratic_long_blocks(6)
                : c.type != nullptr ? solid_blocks(c.topo, c.type, 6)
                                    : stacked_blocks(c.ndim, 6);
    if (c.type != nullptr && c.ndim == 3) b.held = "BASE_BOTTOM";
    // Converged tightly, so that both runs are compared at converged states and not where an
    // iteration happened to stop.
    const std::string controls = " 0.1, 1.0, 0.01, 0.1\n*CONTROLS, U, MODIFY\n 1e-4, 1e-6, 1e-4, 1e-8, 1e-8\n";
    // The contact stresses of the base's nodes go to the print files as well.
    const std::string end = "*NODE OUTPUT, NSET=LOWER_NODES\n CONTACT\n*RESTARTWRITE\n*END STEP\n";
    const std::string steps = step(b, "SLIDE1", controls, slide(b, 0.6)) + end + step(b, "SLIDE2", controls, slide(b, 0.7)) + end;
    const std::string m = model(b, c.discretisation, 0.0);
    for (const int ncpus : {1, test_threads()}) {
      const std::string tag = std::string("restart_") + c.tag + "_" + std::to_string(ncpus);
      const fs::path dir = scratch_directory(tag);
      const run_result whole = run_deck(dir, "whole", m + steps, ncpus);
      ASSERT_EQ(whole.status, 0) << tag << whole.screen;
      std::ofstream(dir / "cont.inp") << m + "*RESTARTREAD, STEP=1\n" + steps;
      const run_result cont =
          run_program(dir, {"inp=cont", "out=cont", "oldjob=whole", "ncpus=" + std::to_string(ncpus)});
      ASSERT_EQ(cont.status, 0) << tag << cont.screen;
      // The block slides at the friction limit at the end.
      EXPECT_NEAR(summed_print_column(dir / "cont-print-out", "UPPER_NODES", rf1_column), -mu * pressure,
                  0.01 * mu * pressure) << tag;
      // Saved end states of step 2, nodes, elements and the shear of the segment-to-segment
      // slave points: every value agrees to the files' eight digits (relative to the largest
      // value of its file).
      int files = 0;
      for (const auto& entry : fs::directory_iterator(dir / "whole_restart")) {
        const std::string name = entry.path().filename().string();
        if (name.find("_step_2.dat") == std::string::npos ||
            (name.rfind("_node_", 0) != 0 && name.rfind("_element_", 0) != 0 && name.rfind("_contact_points_", 0) != 0))
          continue;
        std::istringstream a(slurp(entry.path())), o(slurp(dir / "cont_restart" / name));
        std::vector<double> x, y;
        for (double v = 0.0; a >> v;) x.push_back(v);
        for (double v = 0.0; o >> v;) y.push_back(v);
        ASSERT_EQ(x.size(), y.size()) << tag << " " << name;
        double scale = 0.0;
        for (double v : x) scale = std::max(scale, std::abs(v));
        for (std::size_t i = 0; i < x.size(); ++i)
          EXPECT_NEAR(x[i], y[i], 1e-7 * scale) << tag << " " << name << " value " << i;
        ++files;
      }
      EXPECT_GT(files, 0) << tag;
      // The result files: the restored state against the end of the first step, and the ends.
      expect_same_contact_arrays(result_at(dir, "whole", 1.0), result_at(dir, "cont", 1.0), tag + " start");
      expect_same_contact_arrays(last_result(dir, "whole"), last_result(dir, "cont"), tag + " end");
      // The print files of the base's nodes: the start row of the restarted run is the row of
      // the uninterrupted run at that time, and both end alike.
      int rows = 0;
      for (const auto& entry : fs::directory_iterator(dir / "cont-print-out")) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("LOWER_NODES_node_", 0) != 0) continue;
        const std::vector<std::vector<double>> cont_rows = print_rows(entry.path());
        const std::vector<std::vector<double>> whole_rows = print_rows(dir / "whole-print-out" / name);
        // Nodes of the base that no surface holds print no rows.
        if (cont_rows.empty() && whole_rows.empty()) continue;
        ASSERT_FALSE(cont_rows.empty()) << tag << " " << name;
        const auto start = std::find_if(whole_rows.begin(), whole_rows.end(), [&](const std::vector<double>& r) {
          return std::abs(r[0] - cont_rows.front()[0]) < 1e-9;
        });
        ASSERT_NE(start, whole_rows.end()) << tag << " " << name;
        const auto same_row = [&](const std::vector<double>& x, const std::vector<double>& y) {
          ASSERT_EQ(x.size(), y.size()) << tag << " " << name;
          for (std::size_t i = 0; i < x.size(); ++i)
            EXPECT_NEAR(x[i], y[i], 1e-5 * std::max(1.0, std::abs(x[i]))) << tag << " " << name << " time " << x[0];
        };
        same_row(*start, cont_rows.front());
        same_row(whole_rows.back(), cont_rows.back());
        // Time, normal stress, shear stresses: no shear without pressure (no adhesion here).
        for (const auto* printed : {&whole_rows, &cont_rows})
          for (const std::vector<double>& r : *printed) {
            if (r.size() < 3 || r[1] != 0.0) continue;
            for (std::size_t i = 2; i < r.size(); ++i)
              EXPECT_EQ(r[i], 0.0) << tag << " " << name << " time " << r[0] << " shear " << i - 1;
          }
        ++rows;
      }
      EXPECT_GT(rows, 0) << tag;
      // A restart set whose contact points do not match the model stops the run with a message.
      if (c.segments() && ncpus == 1) {
        const fs::path points = dir / "whole_restart" / "_contact_points_step_1.dat";
        std::ofstream(points, std::ios::app) << "    0.10000000E+01\n";
        const run_result bad = run_program(dir, {"inp=cont", "out=bad", "oldjob=whole", "ncpus=1"});
        EXPECT_NE(bad.status, 0) << tag;
        EXPECT_NE(joined_log(dir / "bad.log").find("_contact_points_step_1.dat holds 105 values"),
                  std::string::npos) << tag;
      }
    }
  }
}

// With pore water: blocks of solid and pore-water displacements (U4U4, saturated, void ratio 1)
// with a fluid interaction beside the mechanical one, slid like the dry block (both phases of
// the block moved, the base's held): the contact is integrated at the nodes for both phases, and
// the friction still pulls back with (mu 100 + c) A.
TEST(ContactFriction, SlideWithPoreWaterIsResistedByTheFrictionLimit) {
  constexpr double adhesion = 10.0;
  constexpr double limit = mu * pressure + adhesion;
  stacked b = stacked_blocks(2, 2);
  b.text.replace(b.text.find("TYPE=U4-SOLID"), 13, "TYPE=U4U4");
  const std::string material =
      "*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n*MATERIAL, NAME=SOIL, PHASES=2\n*MECHANICAL=LINEAR_ELASTICITY\n"
      " 1.0E4, 0.0\n*DENSITY\n 0.0, 0.0\n*BULKMODULUS\n 2.2E6\n*DYNAMICVISCOSITY\n 1.0E-3\n"
      "*PERMEABILITY=ISOTROPIC\n 1.0E-6\n*INITIAL CONDITIONS, TYPE=VOIDRATIO\n SOIL, 1.0\n";
  const std::string contact = "*SURFACE, NAME=LOWER\n LOW, S3\n*SURFACE, NAME=UPPER\n UP, S1\n"
                              "*INTERACTION, NAME=I1, MECHANICAL=PENALTY\n 1.0E6\n*FRICTION, MODEL=MC\n " +
                              num(kt) + ", " + num(mu) + ", 0.0, " + num(adhesion) +
                              "\n*FLUID INTERACTION, NAME=I1\n 1.0E6\n"
                              "*CONTACT PAIR, INTERACTION=I1, DISCRETISATION=ELEMENTMORTAR\n UPPER, LOWER\n";
  const std::string water = "*BOUNDARY\n LOWER_NODES, W1, 0.0\n LOWER_NODES, W2, 0.0\n"
                            "*BOUNDARY, AMPLITUDE=DEFAULT\n UPPER_NODES, W1, 0.01\n";
  std::string steps = step(b, "SLIDE", " 0.1, 1.0, 0.01, 0.1\n", slide(b, 0.01) + water) + "*END STEP\n";
  steps.replace(steps.find("*STATIC"), 7, "*TRANSIENT");
  steps.replace(steps.find("NAME=SLIDE"), 10, "NAME=SLIDE, INC=1000");
  const std::string deck = b.text + material + contact + steps;
  for (const int ncpus : {1, test_threads()}) {
    const std::string job = "slide_water_" + std::to_string(ncpus);
    const fs::path dir = run_deck_or_throw(job, deck, ncpus);
    EXPECT_NEAR(summed_print_column(dir / (job + "-print-out"), "UPPER_NODES", rf1_column), -limit, 0.01 * limit)
        << job;
  }
}

// A stiff strip footing (E = 3e7, half width 1 in four cells, 0.5 high) on a soft elastic layer
// (E = 1e4, nu = 0.3; 6 x 4 in cells of 0.5, its sides held along x) pressed by 100 on its top,
// half model (x = 0 the plane of symmetry), through Coulomb friction of mu = 0.5 or rough (mu =
// 10) with tangential penalties of 1e6 and 1e8. The footing's edge presses into the layer, whose
// surface moves under it: the soil node under the edge passes the footing's corner within an
// increment and back. Segment-to-segment contact carries the footing to the full load as
// node-to-segment contact does, to the same settlement.
std::string strip_footing_deck(const std::string& discretisation, double friction, double tangential) {
  const mesh_ty soil = build_block(topology::quad8, "U8-SOLID", {12, 8, 0}, box_placement({12, 8, 0}, {6.0, 4.0, 0.0}));
  const placement unit = box_placement({4, 1, 0}, {1.0, 0.5, 0.0});
  const mesh_ty footing = build_block(topology::quad8, "U8-SOLID", {4, 1, 0}, [&](const lattice3& l) {
    point3 x = unit(l);
    x[1] += 4.0;
    return x;
  });
  const int n0 = static_cast<int>(soil.nodes.size()), e0 = static_cast<int>(soil.elements.size());
  std::vector<int> sides = soil.nodes_on(side::xmin);
  for (const int n : soil.nodes_on(side::xmax)) sides.push_back(n);
  std::string d = two_meshes_text(soil, footing) + set_text("NSET", "SBOT", soil.nodes_on(side::ymin)) +
                  set_text("NSET", "SSIDE", sides) + set_text("NSET", "FAXIS", shifted(footing.nodes_on(side::xmin), n0)) +
                  set_text("NSET", "FTOP", shifted(footing.nodes_on(side::ymax), n0)) +
                  set_text("NSET", "ALL", first_positions(soil.nodes.size() + footing.nodes.size())) +
                  set_text("ELSET", "SOIL", first_positions(soil.elements.size())) +
                  set_text("ELSET", "FOOT", shifted(first_positions(footing.elements.size()), e0)) +
                  set_text("ELSET", "ALLEL", first_positions(soil.elements.size() + footing.elements.size()));
  std::string load;
  for (const auto& [face, elements] : footing.faces_on(side::ymax)) {
    d += set_text("ELSET", "FTOPE", shifted(elements, e0));
    load = " FTOPE, P" + std::to_string(face) + ", 100.0\n";
  }
  return d + face_surface(soil, side::ymax, "GROUND") + face_surface(footing, side::ymin, "FOOTFACE", e0) +
         "*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n*SOLID SECTION, ELSET=FOOT, MATERIAL=CONC\n"
         "*MATERIAL, NAME=SOIL\n*MECHANICAL=LINEAR_ELASTICITY\n 1.0E4, 0.3\n*DENSITY\n 0.0\n"
         "*MATERIAL, NAME=CONC\n*MECHANICAL=LINEAR_ELASTICITY\n 3.0E7, 0.2\n*DENSITY\n 0.0\n"
         "*INTERACTION, NAME=I1, MECHANICAL=PENALTY\n 1.0E6\n*FRICTION, MODEL=MC\n " + num(tangential) + ", " +
         num(friction) + ", 0.0, 0.0\n*CONTACT PAIR, INTERACTION=I1, DISCRETISATION=" + discretisation +
         "\n FOOTFACE, GROUND\n*STEP, NAME=LOAD, INC=1000\n*STATIC\n 0.1, 1.0, 1.0E-4, 0.1\n"
         "*BOUNDARY\n SBOT, U1, 0.0\n SBOT, U2, 0.0\n SSIDE, U1, 0.0\n FAXIS, U1, 0.0\n*DLOAD, RAMP\n" + load +
         "*OUTPUT, FIELD, VTK, ASCII\n*NODE OUTPUT, NSET=ALL\n U\n*ELEMENT OUTPUT, ELSET=ALLEL\n S, CONTACT\n"
         "*OUTPUT, PRINT\n*NODE OUTPUT, NSET=SBOT\n RF\n*END STEP\n";
}

TEST(ContactFriction, StripFootingThroughSegmentFrictionCarriesItsLoad) {
  const struct {
    double friction, tangential;
  } laws[] = {{0.5, 1.0e6}, {10.0, 1.0e8}};
  for (const auto& law : laws)
    for (const int ncpus : {1, test_threads()}) {
      double settlement[2] = {0.0, 0.0};
      for (int k = 0; k < 2; ++k) {
        const std::string job = std::string(k == 0 ? "footing_nts_" : "footing_sts_") + num(law.friction) + "_" +
                                num(law.tangential) + "_" + std::to_string(ncpus);
        SCOPED_TRACE(job);
        const std::string deck = strip_footing_deck(k == 0 ? "NTS" : "SEGMENTMORTAR", law.friction, law.tangential);
        const fs::path dir = run_deck_or_throw(job, deck, ncpus);
        EXPECT_NEAR(summed_print_column(dir / (job + "-print-out"), "SBOT", 2), -100.0, 1e-3);
        const vtu_file f = result_at(dir, job, 1.0);
        int n = 0;
        for (int p = 0; p < f.n_points; ++p)
          if (std::abs(f.points.at(static_cast<std::size_t>(p), 1) - 4.5) < 1e-9)
            settlement[k] += f.point("Displacement").at(static_cast<std::size_t>(p), 1), ++n;
        ASSERT_GT(n, 0);
        settlement[k] /= n;
      }
      EXPECT_LT(settlement[0], -0.01);
      EXPECT_NEAR(settlement[1], settlement[0], 1e-3 * std::abs(settlement[0]));
    }
}

}  // namespace
}  // namespace radide::verify
