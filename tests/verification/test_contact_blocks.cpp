// Contact through the program: two stacked plane-strain blocks (E = 1e4, nu = 0) pressed
// together by 100 kPa over a frictionless penalty contact (1e6) carry a contact pressure of 100
// and a normal distance of -100/1e6 at every slave node, for node-to-segment and node-to-node
// contact of 4-node quadrilaterals and segment-to-segment contact of 8-node ones; a block slid
// over a fixed base with Coulomb friction (mu = 0.5, kt = 1e4) carries kt times the slip up to
// mu times 100, then mu times 100; and runs with one and several threads agree. In 3D a stiff footing
// block pressed onto an elastic soil box whose contact surface reaches beyond the footing puts the
// load, and no more, on the soil's base.
//
// The upper block starts overlapping the lower one by the penetration of the converged state, so
// that the contact carries the load from the first iteration on (an open contact adds no
// stiffness and would leave the upper block unsupported).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "verification/contact_decks.h"
#include "verification/mesh_builder.h"
#include "verification/run_support.h"

namespace radide::verify {
namespace {

constexpr double overlap = 1.0e-4;  // 100 / 1e6

fs::path run_ok(const std::string& job, const std::string& deck, int ncpus) {
  const fs::path dir = scratch_directory(job);
  const run_result r = run_deck(dir, job, deck, ncpus);
  if (r.status != 0 || !fs::exists(dir / (job + ".pvd"))) {
    const std::string log = slurp(dir / (job + ".log"));
    throw std::runtime_error(job + " ended with status " + std::to_string(r.status) + "\n" +
                             log.substr(log.size() > 3000 ? log.size() - 3000 : 0) + r.screen);
  }
  return dir;
}

// Two blocks of 2 x 1 four-node quadrilaterals 0.5 x 1: the lower one on nodes 1-6, the upper
// one on nodes 7-12, whose bottom nodes 7, 8, 9 (the slave nodes) start `overlap` below the top
// of the lower block.
std::string quad4_blocks() {
  const double y = 1.0 - overlap;
  return "*NODE\n 1, 0.0, 0.0\n 2, 0.5, 0.0\n 3, 1.0, 0.0\n 4, 0.0, 1.0\n 5, 0.5, 1.0\n 6, 1.0, 1.0\n"
         " 7, 0.0, " + num(y) + "\n 8, 0.5, " + num(y) + "\n 9, 1.0, " + num(y) +
         "\n 10, 0.0, 2.0\n 11, 0.5, 2.0\n 12, 1.0, 2.0\n"
         "*ELEMENT, TYPE=U4-SOLID\n 1, 1, 2, 5, 4\n 2, 2, 3, 6, 5\n 3, 7, 8, 11, 10\n 4, 8, 9, 12, 11\n"
         "*NSET, NSET=YMIN\n 1, 2, 3\n*NSET, NSET=XMIN\n 1, 4, 7, 10\n"
         "*NSET, NSET=LOWER_NODES\n 1, 2, 3, 4, 5, 6\n*NSET, NSET=UPPER_NODES\n 7, 8, 9, 10, 11, 12\n"
         "*NSET, NSET=ALL\n 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12\n"
         "*ELSET, ELSET=LOW\n 1, 2\n*ELSET, ELSET=UP\n 3, 4\n*ELSET, ELSET=SOIL\n 1, 2, 3, 4\n";
}
const std::vector<int> quad4_slaves{6, 7, 8};

// One 8-node quadrilateral per block: lower nodes 1-8, upper nodes 9-16 with the slave nodes 9,
// 10, 13 on its bottom face.
std::string quad8_blocks() {
  const double y = 1.0 - overlap;
  return "*NODE\n 1, 0.0, 0.0\n 2, 1.0, 0.0\n 3, 1.0, 1.0\n 4, 0.0, 1.0\n 5, 0.5, 0.0\n 6, 1.0, 0.5\n"
         " 7, 0.5, 1.0\n 8, 0.0, 0.5\n 9, 0.0, " + num(y) + "\n 10, 1.0, " + num(y) +
         "\n 11, 1.0, 2.0\n 12, 0.0, 2.0\n 13, 0.5, " + num(y) + "\n 14, 1.0, 1.5\n 15, 0.5, 2.0\n 16, 0.0, 1.5\n"
         "*ELEMENT, TYPE=U8-SOLID\n 1, 1, 2, 3, 4, 5, 6, 7, 8\n 2, 9, 10, 11, 12, 13, 14, 15, 16\n"
         "*NSET, NSET=YMIN\n 1, 2, 5\n*NSET, NSET=XMIN\n 1, 4, 8, 9, 12, 16\n"
         "*NSET, NSET=ALL\n 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16\n"
         "*ELSET, ELSET=LOW\n 1\n*ELSET, ELSET=UP\n 2\n*ELSET, ELSET=SOIL\n 1, 2\n";
}
const std::vector<int> quad8_slaves{8, 9, 12};

std::string contact_model(const std::string& discretisation, const std::string& friction) {
  return "*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n*MATERIAL, NAME=SOIL\n*MECHANICAL=LINEAR_ELASTICITY\n"
         " 1.0E4, 0.0\n*DENSITY\n 0.0\n"
         "*SURFACE, NAME=LOWER\n LOW, S3\n*SURFACE, NAME=UPPER\n UP, S1\n"
         "*INTERACTION, NAME=I1, MECHANICAL=PENALTY\n 1.0E6\n" + friction +
         "*CONTACT PAIR, INTERACTION=I1, DISCRETISATION=" + discretisation + "\n UPPER, LOWER\n";
}

const std::string output = "*OUTPUT, FIELD, VTK, ASCII\n*NODE OUTPUT, NSET=ALL\n U\n*ELEMENT OUTPUT, ELSET=SOIL\n"
                           " S, CONTACT\n";

std::string pressed_deck(const std::string& mesh, const std::string& discretisation) {
  return mesh + contact_model(discretisation, "") +
         "*STEP, NAME=PRESS\n*STATIC\n 1.0, 1.0, 0.1, 1.0\n*BOUNDARY\n YMIN, U2, 0.0\n XMIN, U1, 0.0\n"
         "*DLOAD, INSTANT\n UP, P3, 100.0\n" + output + "*END STEP\n";
}

// The base is held; the upper block, pressed by 100, is moved along the ramp amplitude by 0.001
// per increment to 0.01.
std::string sliding_deck() {
  return quad4_blocks() + contact_model("ELEMENTMORTAR", "*FRICTION, MODEL=MC\n 1.0E4, 0.5, 0.0, 0.0\n") +
         "*STEP, NAME=SLIDE\n*STATIC\n 0.1, 1.0, 0.01, 0.1\n*BOUNDARY\n LOWER_NODES, U1, 0.0\n"
         " LOWER_NODES, U2, 0.0\n*BOUNDARY, AMPLITUDE=DEFAULT\n UPPER_NODES, U1, 0.01\n*DLOAD, INSTANT\n UP, P3, 100.0\n" + output + "*END STEP\n";
}

// The upper block, of density 2, under its own weight tilted by `tilt` degrees (a block on a
// slope of that inclination) on the held base, with Coulomb friction of friction angle 25
// degrees (mu = tan 25) and a stiff tangential penalty.
std::string slope_deck(double tilt) {
  constexpr double degree = 3.141592653589793 / 180.0;
  std::string model = contact_model("ELEMENTMORTAR", "*FRICTION, MODEL=MC\n 1.0E6, " + num(std::tan(25.0 * degree)) +
                                                         ", 0.0, 0.0\n");
  model.replace(model.find("*DENSITY\n 0.0"), 13, "*DENSITY\n 2.0");
  return quad4_blocks() + model +
         "*STEP, NAME=SLOPE\n*STATIC\n 0.25, 1.0, 0.01, 0.25\n*BOUNDARY\n LOWER_NODES, U1, 0.0\n"
         " LOWER_NODES, U2, 0.0\n*BODYFORCE, RAMP\n UP, GRAV, 10.0, " + num(std::sin(tilt * degree)) + ", " +
         num(-std::cos(tilt * degree)) + ", 0.0\n" + output + "*END STEP\n";
}

std::size_t restart_value_count(const fs::path& file) {
  std::ifstream in(file);
  std::size_t n = 0;
  std::string line;
  while (std::getline(in, line))
    if (line.find_first_not_of(' ') != std::string::npos) ++n;
  return n;
}

void expect_pressed(const vtu_file& f, const std::vector<int>& slaves, const std::string& what) {
  const vtk_array& p = f.point("contact-Normal stress");
  const vtk_array& d = f.point("contact-Normal distance");
  for (const int n : slaves) {
    EXPECT_NEAR(p.at(static_cast<std::size_t>(n)), 100.0, 1.0) << what << " node " << n + 1;
    EXPECT_NEAR(d.at(static_cast<std::size_t>(n)), -overlap, 0.01 * overlap) << what << " node " << n + 1;
  }
}

void expect_same_arrays(const vtu_file& a, const vtu_file& b, const std::string& what) {
  for (const auto& [name, array] : a.point_data) {
    const vtk_array& other = b.point(name);
    ASSERT_EQ(array.values.size(), other.values.size()) << what << " " << name;
    for (std::size_t i = 0; i < array.values.size(); ++i)
      EXPECT_NEAR(array.values[i], other.values[i], 1e-10 * std::max(1.0, std::abs(array.values[i])))
          << what << " " << name << " entry " << i;
  }
}

// Footing on soil in 3D, node-to-segment contact of hexahedra, meshes not matching in x: the soil
// box [0,2] x [0,1] x [-1,0] (4 x 2 x 1 cells, E = 2e4, nu = 0.3) whose contact surface is the
// top of the cells with x < 1.5; the footing [0,1] x [0,1] (3 x 2 x 1 cells, E = 3e7, nu = 0.2,
// 0.5 high) starts `overlap` deep and carries 100 on its top. The side faces slide (symmetry planes
// x = 0, y = 0 and y = 1; the soil also at x = 2), the soil's base is fixed. One increment, with
// convergence criteria of 1e-3 so that the reactions show the balance.
std::string footing_3d_deck() {
  std::string nodes = "*NODE\n", soil = "*ELEMENT, TYPE=U8-SOLID-3D\n", block = "*ELEMENT, TYPE=U8-SOLID-3D\n";
  std::string sets;
  std::vector<int> xmin, xmax, ymin, ymax, base, bxmin, bymin, bymax, under, bbase, soil_elements;
  int label = 0;
  // Nodes of an n0 x n1 x n2 box from `origin` with the given lengths; returns the label of (i, j, k).
  const auto box = [&](const int n[3], const double origin[3], const double length[3]) {
    const int first = label + 1;
    for (int k = 0; k <= n[2]; ++k)
      for (int j = 0; j <= n[1]; ++j)
        for (int i = 0; i <= n[0]; ++i)
          nodes += " " + std::to_string(++label) + ", " + num(origin[0] + length[0] * i / n[0]) + ", " +
                   num(origin[1] + length[1] * j / n[1]) + ", " + num(origin[2] + length[2] * k / n[2]) + "\n";
    return [first, n](int i, int j, int k) { return first + i + (n[0] + 1) * (j + (n[1] + 1) * k); };
  };
  const auto hexa = [](const auto& id, int i, int j, int k) {
    const int v[8] = {id(i, j, k),         id(i + 1, j, k),         id(i + 1, j + 1, k),     id(i, j + 1, k),
                      id(i, j, k + 1),     id(i + 1, j, k + 1),     id(i + 1, j + 1, k + 1), id(i, j + 1, k + 1)};
    std::string line;
    for (int x : v) line += ", " + std::to_string(x);
    return line + "\n";
  };
  const int ns[3] = {4, 2, 1}, nb[3] = {3, 2, 1};
  const double os[3] = {0.0, 0.0, -1.0}, ls[3] = {2.0, 1.0, 1.0};
  const double ob[3] = {0.0, 0.0, -overlap}, lb[3] = {1.0, 1.0, 0.5};
  const auto s = box(ns, os, ls);
  const auto b = box(nb, ob, lb);
  for (int k = 0; k <= ns[2]; ++k)
    for (int j = 0; j <= ns[1]; ++j)
      for (int i = 0; i <= ns[0]; ++i) {
        if (i == 0) xmin.push_back(s(i, j, k));
        if (i == ns[0]) xmax.push_back(s(i, j, k));
        if (j == 0) ymin.push_back(s(i, j, k));
        if (j == ns[1]) ymax.push_back(s(i, j, k));
        if (k == 0) base.push_back(s(i, j, k));
      }
  for (int k = 0; k <= nb[2]; ++k)
    for (int j = 0; j <= nb[1]; ++j)
      for (int i = 0; i <= nb[0]; ++i) {
        if (i == 0) bxmin.push_back(b(i, j, k));
        if (j == 0) bymin.push_back(b(i, j, k));
        if (j == nb[1]) bymax.push_back(b(i, j, k));
      }
  int e = 0;
  for (int j = 0; j < ns[1]; ++j)
    for (int i = 0; i < ns[0]; ++i) {
      soil += " " + std::to_string(++e) + hexa(s, i, j, 0);
      soil_elements.push_back(e);
      if (i < 3) under.push_back(e);
    }
  e = 100;
  for (int j = 0; j < nb[1]; ++j)
    for (int i = 0; i < nb[0]; ++i) {
      block += " " + std::to_string(++e) + hexa(b, i, j, 0);
      bbase.push_back(e);
    }
  std::vector<int> all(static_cast<std::size_t>(label)), every_element = soil_elements;
  for (int n = 0; n < label; ++n) all[static_cast<std::size_t>(n)] = n + 1;
  every_element.insert(every_element.end(), bbase.begin(), bbase.end());
  const auto list = [](const std::string& head, const std::vector<int>& v) {
    std::string t = head + "\n";
    for (std::size_t i = 0; i < v.size(); ++i) t += (i % 8 == 0 ? " " : ", ") + std::to_string(v[i]) + (i % 8 == 7 || i + 1 == v.size() ? "\n" : "");
    return t;
  };
  sets = list("*NSET, NSET=XMIN", xmin) + list("*NSET, NSET=XMAX", xmax) + list("*NSET, NSET=YMIN", ymin) +
         list("*NSET, NSET=YMAX", ymax) + list("*NSET, NSET=BASE", base) + list("*NSET, NSET=BXMIN", bxmin) +
         list("*NSET, NSET=BYMIN", bymin) + list("*NSET, NSET=BYMAX", bymax) +
         list("*NSET, NSET=ALL", all) + list("*ELSET, ELSET=SOIL", soil_elements) +
         list("*ELSET, ELSET=BLOCK", bbase) + list("*ELSET, ELSET=UNDER", under) +
         list("*ELSET, ELSET=ALLEL", every_element);
  return nodes + soil + block + sets +
         "*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n*SOLID SECTION, ELSET=BLOCK, MATERIAL=CONCRETE\n"
         "*MATERIAL, NAME=SOIL\n*MECHANICAL=LINEAR_ELASTICITY\n 2.0E4, 0.3\n*DENSITY\n 0.0\n"
         "*MATERIAL, NAME=CONCRETE\n*MECHANICAL=LINEAR_ELASTICITY\n 3.0E7, 0.2\n*DENSITY\n 0.0\n"
         "*SURFACE, NAME=BLOCKFACE\n BLOCK, S1\n*SURFACE, NAME=SOILFACE\n UNDER, S2\n"
         "*INTERACTION, NAME=I1, MECHANICAL=PENALTY\n 1.0E6\n"
         "*CONTACT PAIR, INTERACTION=I1, DISCRETISATION=ELEMENTMORTAR\n BLOCKFACE, SOILFACE\n"
         "*STEP, NAME=PRESS\n*STATIC\n 1.0, 1.0, 0.1, 1.0\n*CONTROLS, U, MODIFY\n 1.0E-3, 1.0E-3, 1.0E-3, 1.0E-8, 1.0E-10\n"
         "*BOUNDARY\n XMIN, U1, 0.0\n XMAX, U1, 0.0\n"
         " YMIN, U2, 0.0\n YMAX, U2, 0.0\n BASE, U1, 0.0\n BASE, U2, 0.0\n BASE, U3, 0.0\n BXMIN, U1, 0.0\n"
         " BYMIN, U2, 0.0\n BYMAX, U2, 0.0\n*DLOAD, INSTANT\n BLOCK, P2, 100.0\n"
         "*OUTPUT, FIELD, VTK, ASCII\n*NODE OUTPUT, NSET=ALL\n U\n*ELEMENT OUTPUT, ELSET=ALLEL\n S, CONTACT\n"
         "*OUTPUT, PRINT\n*NODE OUTPUT, NSET=BASE\n RF\n*END STEP\n";
}

TEST(ContactBlocks, PressedBlocksCarryThePressureWithEveryDiscretisation) {
  const struct {
    const char* job;
    std::string mesh;
    const char* discretisation;
    const std::vector<int>& slaves;
  } cases[] = {
      {"contact_nts", quad4_blocks(), "ELEMENTMORTAR", quad4_slaves},
      {"contact_ntn", quad4_blocks(), "NTN", quad4_slaves},
      {"contact_sts", quad8_blocks(), "SEGMENTMORTAR", quad8_slaves},
  };
  std::vector<fs::path> collections;
  for (const auto& c : cases) {
    const std::string deck = pressed_deck(c.mesh, c.discretisation);
    const fs::path dir = run_ok(c.job, deck, 1);
    collections.push_back(dir / (std::string(c.job) + ".pvd"));
    const vtu_file one = last_result(dir, c.job);
    expect_pressed(one, c.slaves, c.job);
    const std::string threaded = std::string(c.job) + "_threads";
    expect_same_arrays(one, last_result(run_ok(threaded, deck, test_threads()), threaded), threaded);
  }
  // VTK's own reader opens the files with their contact arrays (names with their blanks).
  const std::string python = "/usr/bin/python3";
  if (!fs::exists(python) || run_command({python, "-c", "import vtk"}) != 0)
    GTEST_SKIP() << python << " cannot import vtk (Debian: python3-vtk9)";
  const std::string script = std::string(RADIDE_SOURCE_DIR) + "/tests/verification/open_with_vtk.py";
  for (const fs::path& pvd : collections)
    EXPECT_EQ(run_command({python, script, pvd.string(), "contact-Status        ", "contact-Normal stress ",
                           "contact-Normal distance "}),
              0)
        << pvd;
}

// Segment-to-segment contact integrates over the quadratic line faces of 2D models: on the faces
// of four-node quadrilaterals, or on the faces of twenty-node hexahedra, the run stops before the
// step with a message naming the surface.
TEST(ContactBlocks, SegmentContactOnLinearOr3dFacesStopsNamingTheSurface) {
  const stacked_blocks hex20 = stack(topology::hex20, "U20-SOLID", {1, 1, 1}, 0.0);
  const std::string hex20_deck =
      hex20.deck +
      "*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n*MATERIAL, NAME=SOIL\n*MECHANICAL=LINEAR_ELASTICITY\n"
      " 1.0E4, 0.0\n*DENSITY\n 0.0\n*INTERACTION, NAME=I1, MECHANICAL=PENALTY\n 1.0E6\n"
      "*CONTACT PAIR, INTERACTION=I1, DISCRETISATION=SEGMENTMORTAR\n UPPER, LOWER\n"
      "*STEP, NAME=PRESS\n*STATIC\n 1.0, 1.0, 0.1, 1.0\n*BOUNDARY\n BASE, U1, 0.0\n BASE, U2, 0.0\n"
      " BASE, U3, 0.0\n*DLOAD, INSTANT\n TOP, P2, 100.0\n" + output + "*END STEP\n";
  const struct {
    const char* job;
    std::string deck;
    const char* message;
  } cases[] = {
      {"contact_sts_linear", pressed_deck(quad4_blocks(), "SEGMENTMORTAR"),
       "-> ERROR:\n   Segment-to-segment contact (SEGMENTMORTAR) needs quadratic faces (elements with mid-side "
       "nodes): surface UPPER has linear faces."},
      {"contact_sts_3d", hex20_deck,
       "-> ERROR:\n   Segment-to-segment contact (SEGMENTMORTAR) is built for 2D models only: surface UPPER lies "
       "in a 3D model."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.job);
    const fs::path dir = scratch_directory(c.job);
    const run_result r = run_deck(dir, c.job, c.deck, 1);
    EXPECT_EQ(r.status, 1) << r.screen;
    const std::string log = joined_log(dir / (std::string(c.job) + ".log"));
    EXPECT_NE(log.find(c.message), std::string::npos) << log;
    EXPECT_EQ(slurp(dir / (std::string(c.job) + ".msg")).find("Increment = 1"), std::string::npos);
  }
}

// Soil points beyond the footing's edge have no partner on the footing: they carry no contact
// stress, the soil's base carries the footing's load (not more), and the increment converges (a
// force without counterpart kept it from converging in 24 iterations). The contact tangent couples
// each slave point with all nodes of both faces, so Newton converges at once: 2 iterations (with
// the closest master node alone it took 8).
TEST(ContactBlocks, FootingOnAWiderSoilSurfaceIn3DPutsItsLoadOnTheSoil) {
  const fs::path dir = run_ok("contact_footing_3d", footing_3d_deck(), 1);
  EXPECT_NEAR(summed_print_column(dir / "contact_footing_3d-print-out", "BASE", 3), -100.0, 2.0);
  const vtu_file f = last_result(dir, "contact_footing_3d");
  const vtk_array& p = f.point("contact-Normal stress");
  int beyond = 0;
  for (int n = 0; n < f.n_points; ++n) {
    const double x = f.points.at(static_cast<std::size_t>(n), 0), z = f.points.at(static_cast<std::size_t>(n), 2);
    if (std::abs(x - 1.5) < 1e-9 && std::abs(z) < 1e-9) {
      EXPECT_EQ(p.at(static_cast<std::size_t>(n)), 0.0) << "soil node " << n + 1;
      ++beyond;
    }
  }
  EXPECT_EQ(beyond, 3);
  const std::string sta = slurp(dir / "contact_footing_3d.sta");
  const std::size_t at = sta.find("Total number of iterations");
  ASSERT_NE(at, std::string::npos);
  EXPECT_LE(std::stoi(sta.substr(sta.find('=', at) + 1)), 3) << sta.substr(at, 60);
}

TEST(ContactBlocks, CoulombFrictionSticksThenSlides) {
  const fs::path dir = run_ok("contact_slide", sliding_deck(), 1);
  const std::vector<std::pair<double, std::string>> frames = read_pvd(dir / "contact_slide.pvd");
  ASSERT_GE(frames.size(), 10u);
  int checked = 0;
  for (const auto& [time, file] : frames) {
    if (time <= 0.0) continue;
    const vtu_file f = read_vtu(dir / file);
    const double slip = 0.01 * time;
    const double expected = std::min(1.0e4 * slip, 50.0);
    const vtk_array& shear = f.point("contact-Shear stress x");
    for (const int n : quad4_slaves)
      EXPECT_NEAR(std::abs(shear.at(static_cast<std::size_t>(n))), expected, 0.01 * expected)
          << "time " << time << " node " << n + 1;
    ++checked;
  }
  EXPECT_GE(checked, 10);
  const std::string deck = sliding_deck();
  expect_same_arrays(last_result(dir, "contact_slide"),
                     last_result(run_ok("contact_slide_threads", deck, test_threads()), "contact_slide_threads"),
                     "sliding, several threads");
}

// History rows of a slave node: time, normal stress and the two shear stresses.
TEST(ContactBlocks, BlockOnASlopeSticksBelowItsFrictionAngleAndIsNamedSlidingAboveIt) {
  // 24 degrees: the block sticks, held by the friction alone.
  const fs::path dir = run_ok("slope_24", slope_deck(24.0), 1);
  // Its contact nodes move by the block's own shear and stretch (about 5e-4 under 8 kPa of
  // shear on E = 1e4) and the creep on the tangential penalty (8e-6), not by a slide.
  const vtk_array& u = last_result(dir, "slope_24").point("Displacement");
  for (const int n : quad4_slaves) EXPECT_LT(std::abs(u.at(static_cast<std::size_t>(n), 0)), 1e-3) << n + 1;
  // 26 degrees: no equilibrium. The matrix first factorised is regular, the block then slides:
  // the increments are cut back and the stop names the sliding contact, not a model free to
  // move nor a limit load.
  for (const int ncpus : {1, test_threads()}) {
    const std::string job = "slope_26_" + std::to_string(ncpus);
    const fs::path d = scratch_directory(job);
    const run_result r = run_deck(d, job, slope_deck(26.0), ncpus);
    EXPECT_EQ(r.status, 1);
    const std::string log = joined_log(d / (job + ".log"));
    EXPECT_EQ(log.find("not restrained"), std::string::npos) << log;
    EXPECT_EQ(log.find("limit load"), std::string::npos) << log;
    EXPECT_NE(log.find("The time increment needed is smaller than the minimum"), std::string::npos) << log;
    EXPECT_TRUE(std::regex_search(log, std::regex("The system matrix became singular at node (7|8|9|10|11|12), U1, "
                                                  "a node of contact surface UPPER: the body on that contact is "
                                                  "most likely sliding")))
        << log;
  }
}

TEST(ContactBlocks, HistoryRowsOfAContactNode) {
  const std::string deck = quad4_blocks() + "*NSET, NSET=SLAVES\n 8\n" + contact_model("ELEMENTMORTAR", "") +
                           "*STEP, NAME=PRESS\n*STATIC\n 1.0, 1.0, 0.1, 1.0\n*BOUNDARY\n YMIN, U2, 0.0\n"
                           " XMIN, U1, 0.0\n*DLOAD, INSTANT\n UP, P3, 100.0\n" + output +
                           "*OUTPUT, PRINT\n*NODE OUTPUT, NSET=SLAVES\n CONTACT\n*END STEP\n";
  const fs::path dir = run_ok("contact_history", deck, 1);
  std::ifstream in(dir / "contact_history-print-out" / "SLAVES_node_8.dat");
  std::string line, last;
  while (std::getline(in, line)) last = line;
  std::istringstream row(last);
  std::vector<double> values;
  for (double x = 0.0; row >> x;) values.push_back(x);
  ASSERT_EQ(values.size(), 4u) << last;
  EXPECT_NEAR(values[1], 100.0, 1.0);
  EXPECT_NEAR(values[2], 0.0, 1e-6);
}

// The contact state goes with the restart data: a run restarted after the pressing step starts
// the holding step from the saved contact pressures and keeps them.
TEST(ContactBlocks, RestartedRunKeepsTheContactPressures) {
  const std::string steps =
      "*STEP, NAME=PRESS\n*STATIC\n 1.0, 1.0, 0.1, 1.0\n*BOUNDARY\n YMIN, U2, 0.0\n XMIN, U1, 0.0\n"
      "*DLOAD, INSTANT\n UP, P3, 100.0\n" + output + "*RESTARTWRITE\n*END STEP\n"
      "*STEP, NAME=HOLD\n*STATIC\n 1.0, 1.0, 0.1, 1.0\n*BOUNDARY\n YMIN, U2, 0.0\n XMIN, U1, 0.0\n"
      "*DLOAD, INSTANT\n UP, P3, 100.0\n" + output + "*END STEP\n";
  const std::string model = quad4_blocks() + contact_model("ELEMENTMORTAR", "");
  const fs::path dir = scratch_directory("contact_restart");
  const run_result a = run_deck(dir, "whole", model + steps);
  ASSERT_EQ(a.status, 0) << a.screen;
  // Node 7 is a slave node: time, coordinates, two displacements, velocities and accelerations,
  // then its contact stress and gap, 20 penalty factors, 2 state variables, its converged
  // status (open or closed, which a point closed at zero gap does not show in its stress) and
  // its search state: the two closest nodes, the ten nearest and the displacements at the last
  // solid and water searches; then its shear stress in x and y, the length of its face, its
  // tangential penalty, the partner and normal a node-to-node pair keeps in explicit steps (none
  // here: 0 and a zero normal; no ADJUST offset, no water phase); last the number of its points
  // on the slave faces around it (one, at the end of the surface) and their element, normal
  // stress and shear in x, y and z.
  EXPECT_EQ(restart_value_count(dir / "whole_restart" / "_node_7_step_1.dat"),
            10u + 4u + 20u + 2u + 1u + 2u + 10u + 4u + 2u + 2u + 1u + 2u + 1u + 5u);
  std::ofstream(dir / "cont.inp") << model + "*RESTARTREAD, STEP=1\n" + steps;
  const run_result b = run_program(dir, {"inp=cont", "out=cont", "oldjob=whole", "ncpus=1"});
  ASSERT_EQ(b.status, 0) << b.screen;
  const std::vector<std::pair<double, std::string>> frames = read_pvd(dir / "cont.pvd");
  ASSERT_GE(frames.size(), 2u);
  expect_pressed(read_vtu(dir / frames.front().second), quad4_slaves, "restored state");
  expect_pressed(last_result(dir, "cont"), quad4_slaves, "restarted step");
  expect_same_arrays(last_result(dir, "whole"), last_result(dir, "cont"), "restarted run");
}

}  // namespace
}  // namespace radide::verify
