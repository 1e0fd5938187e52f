// Every soil model on one hexahedron whose eight nodes follow a homogeneous strain path (loading,
// a reversal, shear): the same path with the axes turned must give the turned stress, and the
// path in increments of half the size must give nearly the same stress. A model whose answer
// depends on the axes or on the increment size fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "math/tensor_ops.h"
#include "math/tensor_types.h"
#include "verification/mesh_builder.h"
#include "verification/run_support.h"

namespace radide::verify {
namespace {

using tensor = mat33;

// Turns about all three axes, so that every stress component of the turned run is non-zero.
tensor turning() {
  const double a = 0.4, b = -0.7, c = 1.1;
  const tensor rx{{{1, 0, 0}, {0, std::cos(a), -std::sin(a)}, {0, std::sin(a), std::cos(a)}}};
  const tensor ry{{{std::cos(b), 0, std::sin(b)}, {0, 1, 0}, {-std::sin(b), 0, std::cos(b)}}};
  const tensor rz{{{std::cos(c), -std::sin(c), 0}, {std::sin(c), std::cos(c), 0}, {0, 0, 1}}};
  return matmul33(rz, matmul33(ry, rx));
}

const tensor identity{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};

// The path in strain tensors (tension positive, tensor shears), one per step, for a size a:
// compression with lateral expansion, half of it back, then shear in two planes.
std::vector<tensor> strain_path(double a) {
  return {tensor{{{0.2 * a, 0, 0}, {0, 0.2 * a, 0}, {0, 0, -a}}},
          tensor{{{-0.1 * a, 0, 0}, {0, -0.1 * a, 0}, {0, 0, 0.5 * a}}},
          tensor{{{0, 0.5 * a, 0.25 * a}, {0.5 * a, 0, 0}, {0.25 * a, 0, -0.25 * a}}}};
}

const char* const step_names[] = {"LOAD", "REVERSE", "SHEAR"};

struct model_case {
  const char* job;
  std::string material;  // *MECHANICAL block and the model's further material keywords
  std::string state;     // data lines of *INITIAL CONDITIONS, TYPE=STATEVARIABLES ("" for none)
  double size;           // strain size a of the path
  int increments;        // increments per step of the coarse run
  double bound;          // largest relative change of the stress from halving the increments
  double turned = 1e-6;  // largest relative difference of the turned run from the turned stress
};

void PrintTo(const model_case& c, std::ostream* os) { *os << c.job; }

// The deck of one run: the unit cube turned by `turn`, each node moved by the strain increment
// of its step in every increment (the node's displacement increment is turn dE turn^T x').
std::string deck(const model_case& c, const tensor& turn, int increments, const std::vector<tensor>& path) {
  const tensor back = transpose33(turn);
  constexpr double corners[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  std::string d = "** Homogeneous strain path of " + std::string(c.job) + "\n*NODE\n";
  std::vector<std::array<double, 3>> x(8);
  for (std::size_t k = 0; k < x.size(); ++k) {
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) x[k][i] += turn[i][j] * corners[k][j];
    d += " " + std::to_string(k + 1) + ", " + num(x[k][0]) + ", " + num(x[k][1]) + ", " + num(x[k][2]) + "\n";
  }
  d += "*ELEMENT, TYPE=U8-SOLID-3D\n 1, 1, 2, 3, 4, 5, 6, 7, 8\n*ELSET, ELSET=SOIL\n 1\n"
       "*NSET, NSET=ALL\n 1, 2, 3, 4, 5, 6, 7, 8\n";
  for (std::size_t k = 0; k < x.size(); ++k) d += "*NSET, NSET=N" + std::to_string(k + 1) + "\n " + std::to_string(k + 1) + "\n";
  d += "*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n*MATERIAL, NAME=SOIL\n" + c.material + "*DENSITY\n 2.0\n";
  d += "*IMPLICIT HCA STEPS\n LOAD\n REVERSE\n SHEAR\n";
  d += "*INITIAL CONDITIONS, TYPE=STRESS, HOMOGENEOUS\n SOIL, -100., -100., -100.\n";
  if (!c.state.empty()) d += "*INITIAL CONDITIONS, TYPE=STATEVARIABLES\n" + c.state;
  const double dt = 1.0 / increments;
  for (std::size_t s = 0; s < path.size(); ++s) {
    const tensor e = matmul33(turn, matmul33(path[s], back));
    d += "*STEP, NAME=" + std::string(step_names[s]) + ", INC=1000\n*STATIC\n " + num(dt) + ", 1.0, " + num(dt) + ", " +
         num(dt) + "\n*BOUNDARY, INCREMENT\n";
    for (std::size_t k = 0; k < x.size(); ++k)
      for (int i = 0; i < 3; ++i) {
        double u = 0.0;
        for (int j = 0; j < 3; ++j) u += e[i][j] * x[k][j];
        d += " N" + std::to_string(k + 1) + ", U" + std::to_string(i + 1) + ", " + num(u / increments) + "\n";
      }
    d += "*OUTPUT, FIELD, VTK, BINARY\n*FREQUENCY=100000\n*NODE OUTPUT, NSET=ALL\n S\n*END STEP\n";
  }
  return d;
}

// The stress of node 1 at the end of each step (time 1, 2, ...), as tensors.
std::vector<tensor> step_end_stresses(const model_case& c, const std::string& job, const tensor& turn, int increments,
                                      const std::vector<tensor>& path) {
  const fs::path dir = run_deck_or_throw(job, deck(c, turn, increments, path));
  std::vector<tensor> out;
  for (std::size_t s = 1; s <= path.size(); ++s) {
    const vtu_file v = result_at(dir, job, static_cast<double>(s));
    const auto S = [&](const char* name) { return v.point(std::string("Stress ") + name).at(0); };
    tensor t{};
    t[0][0] = S("11");
    t[1][1] = S("22");
    t[2][2] = S("33");
    t[0][1] = t[1][0] = S("12");
    t[0][2] = t[2][0] = S("13");
    t[1][2] = t[2][1] = S("23");
    out.push_back(t);
  }
  return out;
}

double size_of(const tensor& a) { return scaled_frobenius_norm(a); }

double distance(const tensor& a, const tensor& b) {
  tensor d{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) d[i][j] = a[i][j] - b[i][j];
  return size_of(d);
}

class ModelInvariance : public ::testing::TestWithParam<model_case> {};

TEST_P(ModelInvariance, TurnedAxesAndHalvedIncrements) {
  const model_case& c = GetParam();
  const tensor turn = turning();
  const std::vector<tensor> path = strain_path(c.size);
  const std::vector<tensor> plain = step_end_stresses(c, std::string(c.job) + "_plain", identity, c.increments, path);
  const std::vector<tensor> turned = step_end_stresses(c, std::string(c.job) + "_turned", turn, c.increments, path);
  const std::vector<tensor> halved =
      step_end_stresses(c, std::string(c.job) + "_halved", identity, 2 * c.increments, path);
  for (std::size_t s = 0; s < plain.size(); ++s) {
    SCOPED_TRACE(step_names[s]);
    const double scale = size_of(plain[s]);
    ASSERT_GT(scale, 0.0);
    const tensor back = matmul33(transpose33(turn), matmul33(turned[s], turn));
    EXPECT_LE(distance(back, plain[s]) / scale, c.turned) << "turned axes";
    EXPECT_LE(distance(halved[s], plain[s]) / scale, c.bound) << "halved increments";
  }
}

// Each model with the typical values of its parameter table and the start state its manual section
// names, at an isotropic 100 kPa. The perfectly plastic models take a longer path, so that they
// yield. The models with an error-controlled integration take a tolerance far below the bound of
// the turned run: a sub-step accepted in one run and rejected in the other (by rounding) moves the
// stress by up to that tolerance. BARODESY-CLAY has a fixed tolerance, whose error measure weighs
// each stress component by its own size: its turned run may differ by 1e-5. MODIFIED-CAM-CLAY
// measures the error of a sub-step in stress units, so its sub-steps shrink to the smallest size,
// where they are accepted whatever the error (5e-5). The return mappings of MOHR-COULOMB,
// LADE-DUNCAN and MATSUOKA-NAKAI iterate to a tolerance (1e-5). The bound of the
// halved increments reflects the order of each integration (AVISA-2022 is first order in the
// increment and coarse at four of them).
const model_case models[] = {
      {"linear_elasticity",
       "*MECHANICAL=LINEAR_ELASTICITY\n"
       " 50000, 0.3\n",
       "", 2e-3, 4, 1e-9},
      {"barotropic_elasticity",
       "*MECHANICAL=BAROTROPIC_ELASTICITY\n"
       " 1000, 0.25, 0.5, 100\n",
       " SOIL, VOID_RATIO, 0.7\n", 2e-3, 4, 1e-4},
      {"unsaturated_elasticity",
       "*MECHANICAL=UNSATURATED_ELASTICITY\n"
       " 10000, 0.3, 0.5, 100\n",
       "", 2e-3, 4, 1e-9},
      {"mohr_coulomb",
       "*MECHANICAL=MOHR-COULOMB\n"
       " 50000, 0.3, 10, 0.5236, 0.0, 25\n",
       "", 1e-2, 4, 1e-4, 1e-5},
      {"drucker_prager",
       "*MECHANICAL=DRUCKER-PRAGER\n"
       " 50000, 0.3, 10, 0.5236, 0.0\n",
       "", 1e-2, 4, 1e-4},
      {"lade_duncan",
       "*MECHANICAL=LADE-DUNCAN\n"
       " 50000, 0.3, 10, 0.5236, 0.0\n",
       "", 1e-2, 4, 1e-4, 1e-5},
      {"matsuoka_nakai",
       "*MECHANICAL=MATSUOKA-NAKAI\n"
       " 50000, 0.3, 10, 0.5236, 0.0\n",
       "", 1e-2, 4, 1e-4, 1e-5},
      {"matsuoka_nakai_2",
       "*MECHANICAL=MATSUOKA-NAKAI-2\n"
       " 10000, 0.3, 0.577, 5, 0, 0.0\n",
       "", 1e-2, 4, 1e-4},
      {"neo_hooke",
       "*MECHANICAL=NEO_HOOKE\n"
       " 500, 0.001\n",
       "", 2e-3, 4, 1e-9},
      {"hypoplasticity",
       "*MECHANICAL=HYPOPLASTICITY\n"
       " 0.576, 0.0, 4.0e6, 0.27, 0.677, 1.054, 1.15, 0.14\n"
       " 2.5, 2.0, 5.0, 1e-4, 0.5, 6.0, 0.0\n",
       " SOIL, VOID_RATIO, 0.8\n", 2e-3, 4, 0.01},
      {"isa_sand",
       "*MECHANICAL=ISA-SAND\n"
       " 5e-4, 0.5, 0.0, 1.15, 0.005, 0.5, 0.95, 0.2\n"
       " 1.25, 1.5, 1.6, 1e-4, 5.0, 0.1, 1.0, 0.0\n"
       " 0.0, 0.0, 1e-4, 0.0, 1.0, 0.0\n",
       " SOIL, VOID_RATIO, 0.8\n", 2e-3, 4, 0.005},
      {"sanisand",
       "*MECHANICAL=SANISAND\n"
       " 100, 0.934, 0.019, 0.7, 1.25, 0.89, 0.01, 125\n"
       " 0.05, 7.05, 0.968, 1.1, 0.704, 3.5, 4.0, 600\n",
       " SOIL, VOID_RATIO, 0.8\n", 2e-3, 4, 1e-4},
      {"sanisand_2",
       "*MECHANICAL=SANISAND-2\n"
       " 100, 0.934, 0.019, 0.7, 1.25, 0.89, 0.01, 125\n"
       " 0.05, 7.05, 0.968, 1.1, 0.704, 3.5, 4.0, 600\n"
       "*OPTIONAL MECHANICAL PARAMETER\n TOL_STRESS, 1e-7\n",
       " SOIL, VOID_RATIO, 0.8\n", 2e-3, 4, 0.01},
      {"sanisand_f",
       "*MECHANICAL=SANISAND-F\n"
       " 100, 0.934, 0.019, 0.7, 1.25, 0.89, 0.01, 125\n"
       " 0.05, 0.5, 1.1, 0.704, 3.5, 7.05, 0.5, 1.0\n"
       " 0.1, 1.0\n",
       " SOIL, VOID_RATIO, 0.8\n SOIL, FNORM_11, 1.0\n SOIL, FNORM_22, 1.0\n SOIL, FNORM_33, 1.0\n SOIL, F_IN, 0.1\n", 2e-3, 4, 0.05},
      {"sanisand_f_zyl",
       "*MECHANICAL=SANISAND-F-ZYL\n"
       " 100, 0.934, 0.019, 0.7, 1.25, 0.89, 0.01, 125\n"
       " 0.05, 0.5, 1.1, 0.704, 3.5, 7.05, 0.5, 1.0\n"
       " 0.1, 1.0, 0.1, 1.0, 1.0, 1.0\n",
       " SOIL, VOID_RATIO, 0.8\n", 2e-3, 4, 0.05},
      {"sanisand_msf",
       "*MECHANICAL=SANISAND-MSF\n"
       " 100, 0.934, 0.019, 0.7, 1.25, 0.89, 0.01, 125\n"
       " 0.05, 7.05, 0.968, 1.1, 0.704, 3.5, 4.0, 600\n"
       " 0.5, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 0.1\n"
       " 1.0, 1.0, 1.0, 50, 0.1\n"
       "*OPTIONAL MECHANICAL PARAMETER\n TOL_STRESS, 1e-7\n",
       " SOIL, VOID_RATIO, 0.8\n", 2e-3, 4, 0.01},
      {"hypo_isa",
       "*MECHANICAL=HYPO-ISA\n"
       " 0.576, 4.0e6, 0.27, 0.677, 1.054, 1.212, 0.14, 2.5\n"
       " 5.0, 1e-4, 0.5, 4.6, 11.0, 0.5, 100, 0.1\n"
       " 0.0, 0.3, 0.5, 0.0, 1\n",
       " SOIL, VOID_RATIO, 0.8\n", 2e-3, 4, 0.002},
      {"mcc",
       "*MECHANICAL=MCC\n"
       " 0.3, 0.035, 0.093, 0.40, 0.0\n",
       " SOIL, VOID_RATIO, 1.0\n SOIL, PRE_STRESS, 100\n", 2e-3, 4, 0.001},
      {"modified_cam_clay",
       "*MECHANICAL=MODIFIED-CAM-CLAY\n"
       " 0.3, 0.035, 0.093, 23, 1.5, 1.0, 0.9, 0.0\n"
       " 0, 2.0, 0.0\n",
       " SOIL, VOID_RATIO, 1.0\n SOIL, OCR, 1.0\n", 2e-3, 4, 1e-4, 5e-5},
      {"avisa",
       "*MECHANICAL=AVISA\n"
       " 0.1, 0.02, 1.6, 0.3, 1.0, 1.0, 2.0, 0.02\n"
       " 1e-3, 5.0, 0.1, 1.0, 5.0, 0.5, 2.0, 1\n"
       " 0.0\n",
       " SOIL, OCR, 1.0\n", 2e-3, 4, 0.001},
      {"avisa_2022",
       "*MECHANICAL=AVISA-2022\n"
       " 0.1, 0.02, 1.6, 0.3, 1.0, 1.0, 2.0, 0.02\n"
       " 1e-3, 5.0, 0.1, 1.0, 5.0, 0.5, 2.0, 1\n",
       " SOIL, OCR, 1.0\n SOIL, SEDIMENTATION1, 1.0\n", 2e-3, 4, 0.1},
      {"avhp",
       "*MECHANICAL=AVHP\n"
       " 1.2, 0.1, 0.02, 0.02, 1e-6, 0.4363, 0.0, 2.0\n"
       " 0.5, 0.0\n",
       " SOIL, OCR, 1.0\n", 2e-3, 4, 0.001},
      {"hypoplasticity_clay",
       "*MECHANICAL=HYPOPLASTICITY-CLAY\n"
       " 25, 0.0, 0.1, 0.02, 1.3, 0.3, 1.0, 0.0\n"
       " 0.1, 1.0, 1e-4, 0.2, 6.0, 0.0, 0.75, 0.5\n"
       " 0.0, 3, 0.0, 0.0, 0.0, 11.0\n",
       " SOIL, VOID_RATIO, 1.2\n", 2e-3, 4, 1e-6},
      {"barodesy",
       "*MECHANICAL=BARODESY\n"
       " 30, 1.3, 0.1, 0.02, 1.0, 0.0, 0.0, 0.0\n"
       " 0.0, 2.0, 5.0, 1e-4, 0.5, 6.0, 6.0, 0.5\n"
       " 1\n",
       " SOIL, VOID_RATIO, 0.7\n", 2e-3, 4, 2e-4},
      {"barodesy_back_strain",
       "*MECHANICAL=BARODESY\n"
       " 30, 1.3, 0.1, 0.02, 1.0, 0.0, 0.0, 0.0\n"
       " 0.0, 2.0, 5.0, 1e-4, 0.5, 6.0, 6.0, 0.5\n"
       " 0\n",
       " SOIL, VOID_RATIO, 0.7\n", 2e-3, 4, 2e-4},
      {"barodesy_clay",
       "*MECHANICAL=BARODESY-CLAY\n"
       " 25, 1.2, 0.1, 0.02, 1.0, 5.0, 2.0, 1e-4\n"
       " 0.5, 6.0\n",
       " SOIL, VOID_RATIO, 101.0\n", 2e-3, 4, 1e-5, 1e-5},
      {"hypoplasticity_swelling",
       "*MECHANICAL=HYPOPLASTICITY-SWELLING\n"
       " 1.2, 2000, 0.4, 0.02, 0.05, 0.5, 1.0, 30\n"
       " 2.0, 1.0, 0.3, 0.5\n",
       " SOIL, VOID_RATIO, 0.6\n SOIL, PD, 100\n SOIL, ED, 0.6\n", 2e-3, 4, 1e-4},
      {"hypoplasticity_unsat",
       "*MECHANICAL=HYPOPLASTICITY-UNSAT\n"
       " 0.01, 0.25, 0.1, 0.9, 0.5236, 100, 2.0, 0.5\n"
       " 0.0, 0.0\n",
       " SOIL, VOID_RATIO, 0.8995\n", 2e-3, 4, 1e-4},
      {"hca_hypoplasticity",
       "*MECHANICAL=HCA_HYPOPLASTICITY\n"
       " 0.576, 0.0, 4.0e6, 0.27, 0.677, 1.054, 1.15, 0.14\n"
       " 2.5, 2.0, 5.0, 1e-4, 0.5, 6.0, 0.0, 3.4e-4\n"
       " 0.55, 6e-5, 1.6, 0.44, 0.0, 0.43, 0.0, 2.0\n"
       " 0.0, 0.0, 0.0, 100, 0.87, 1e-4, 467, 2.2\n"
       " 0.46, 0.32, 0.56\n",
       " SOIL, VOID_RATIO, 0.8\n", 2e-3, 4, 0.01},
      {"hca_sanisand",
       "*MECHANICAL=HCA_SANISAND\n"
       " 100, 0.934, 0.019, 0.7, 1.25, 0.89, 0.01, 125\n"
       " 0.05, 7.05, 0.968, 1.1, 0.704, 3.5, 4.0, 600\n"
       " 3.4e-4, 0.55, 6e-5, 1.6, 0.44, 0.0, 0.43, 0.0\n"
       " 2.0, 0.0, 0.0, 0.0, 100, 0.87, 1e-4, 467\n"
       " 2.2, 0.46, 0.32, 0.56\n",
       " SOIL, VOID_RATIO, 0.8\n", 2e-3, 4, 1e-4},
      {"hca_sanisand_2",
       "*MECHANICAL=HCA-SANISAND-2\n"
       " 100, 0.934, 0.019, 0.7, 1.25, 0.89, 0.01, 125\n"
       " 0.05, 7.05, 0.968, 1.1, 0.704, 3.5, 4.0, 600\n"
       " 3.4e-4, 0.55, 6e-5, 1.6, 0.44, 0.0, 0.43, 0.0\n"
       " 2.0, 0.0, 0.0, 0.0, 100, 0.87, 1e-4, 467\n"
       " 2.2, 0.46, 0.32, 0.56\n"
       "*OPTIONAL MECHANICAL PARAMETER\n TOL_STRESS, 1e-7\n",
       " SOIL, VOID_RATIO, 0.8\n", 2e-3, 4, 0.01},
      {"hca_linear_elasticity",
       "*MECHANICAL=HCA_LINEAR_ELASTICITY\n"
       " 50000, 0.3, 3.4e-4, 0.55, 6e-5, 1.6, 0.44, 0.0\n"
       " 0.43, 0.0, 2.0, 0.0, 0.0, 0.0, 100, 0.87\n"
       " 1e-4, 467, 2.2, 0.46, 0.32, 0.56\n",
       " SOIL, VOID_RATIO, 0.8\n", 2e-3, 4, 1e-9},
      {"hca_clay_avhp",
       "*MECHANICAL=HCA_CLAY_AVHP\n"
       " 1.2, 0.1, 0.02, 0.02, 1e-6, 0.4363, 0.0, 2.0\n"
       " 0.5, 0.0, 3.4e-4, 0.55, 6e-5, 1.6, 0.5, 0.5\n"
       " 0.7, 100, 1.5, 1e-4, 0.3, 0.5, 0.02, 0.1\n",
       " SOIL, OCR, 1.0\n", 2e-3, 4, 0.001},
      {"hca_clay_avisa",
       "*MECHANICAL=HCA_CLAY_AVISA\n"
       " 0.1, 0.02, 1.6, 0.3, 1.0, 1.0, 2.0, 0.02\n"
       " 1e-3, 5.0, 0.1, 1.0, 5.0, 0.5, 2.0, 1\n"
       " 0.0, 3.4e-4, 0.55, 6e-5, 1.6, 0.5, 0.5, 0.7\n"
       " 100, 1.5, 1e-4, 0.3, 0.5, 0.02, 0.1\n",
       " SOIL, OCR, 1.0\n", 2e-3, 4, 0.001},
      {"hca_clay_mcc",
       "*MECHANICAL=HCA_CLAY_MCC\n"
       " 0.3, 0.035, 0.093, 0.40, 0.0, 3.4e-4, 0.55, 6e-5\n"
       " 1.6, 0.5, 0.5, 0.7, 100, 1.5, 1e-4, 0.3\n"
       " 0.5, 0.02, 0.1\n",
       " SOIL, VOID_RATIO, 1.0\n SOIL, PRE_STRESS, 100\n", 2e-3, 4, 0.001},
};

INSTANTIATE_TEST_SUITE_P(EverySoilModel, ModelInvariance, ::testing::ValuesIn(models),
                         [](const ::testing::TestParamInfo<model_case>& i) { return std::string(i.param.job); });

// Undrained triaxial compression to 0.1 % and back to zero strain, in 8 increments a step
// against 80: the back-stress ratio at the reversal must be that of the reversal whether the
// increment that reverses is elastic (fine) or crosses the yield surface (coarse). (SANISAND-2
// registers it in its sub-steps as well; the table above runs it along a longer path.)
// A small mesh of every stabilised equal-order u-p type under gravity and a pressure on part of
// its top, of a hypoplastic sand (its tangent is anisotropic from the first increment), base
// held, the pores closed: the same model turned about the out-of-plane axis (about (1, 2, 3) in
// 3D) or mirrored gives the turned or mirrored displacements and the same pore pressures to
// round-off, as the unstabilised types do. The axisymmetric types are mirrored across a plane
// normal to the axis. The stabilisation's element size, modulus and mobility are built from
// invariants; a modulus taken from single Voigt entries of a plastic tangent made the pressures of
// mirrored runs differ by 1.8 %.
struct stabilised_case {
  const char* type;
  topology topo;
  bool unsaturated;  // served by the unsaturated formulation (a retention curve)
};

std::string stabilised_deck(const stabilised_case& c, const tensor& T, bool mirror) {
  const int ndim = topology_dimension(c.topo);
  const bool axisymmetric = std::string(c.type).find("-AX") != std::string::npos;
  const lattice3 n = ndim == 3 ? lattice3{2, 2, 2} : lattice3{4, 3, 0};
  mesh_ty m = build_block(c.topo, c.type, n, box_placement(n, ndim == 3 ? point3{2.0, 2.0, 2.0} : point3{4.0, 3.0, 0.0}));
  for (point3& x : m.nodes) {
    point3 y{};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) y[static_cast<std::size_t>(i)] += T[i][j] * x[static_cast<std::size_t>(j)];
    x = y;
  }
  // A mirror turns the elements inside out: their nodes in the opposite order.
  if (mirror)
    for (std::vector<int>& e : m.elements) {
      if (e.size() == 8) e = {e[0], e[3], e[2], e[1], e[4], e[7], e[6], e[5]};
      else if (e.size() == 4) e = {e[0], e[3], e[2], e[1]};
      else e = {e[0], e[2], e[1]};
    }
  // The initial stress balanced by a confining pressure on every free side, and the load on the
  // top's half at x <= L / 2.
  const side base = ndim == 3 ? side::zmin : side::ymin, top = ndim == 3 ? side::zmax : side::ymax;
  std::string sets, loads;
  for (int k = 0; k < 2 * ndim; ++k) {
    const auto sd = static_cast<side>(k);
    if (sd == base || (axisymmetric && sd == side::xmin)) continue;
    const face_load_text t = face_pressure(m, sd, "CONFINED" + std::to_string(k), 100.0, "INSTANT");
    sets += t.sets;
    loads += t.loads;
  }
  const face_load_text load = face_pressure(m, top, "LOADED", 45.0, "RAMP", [&m](int e) {
    for (const int p : m.elements[static_cast<std::size_t>(e)])
      if (2 * m.lattice[static_cast<std::size_t>(p)][0] > m.last[0]) return false;
    return true;
  });
  const std::string base_set = ndim == 3 ? "ZMIN" : "YMIN";
  std::string held = "*BOUNDARY\n " + base_set + ", U1, 0.\n " + base_set + ", U2, 0.\n";
  if (ndim == 3) held += " " + base_set + ", U3, 0.\n";
  if (axisymmetric) held += " XMIN, U1, 0.\n";
  point3 down{};
  for (int i = 0; i < 3; ++i) down[static_cast<std::size_t>(i)] = -T[i][ndim - 1];
  std::string d = "** Stabilised u-p mesh\n" + m.deck_text() + sets + load.sets +
                  "*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n*MATERIAL, NAME=SOIL, PHASES=2\n*MECHANICAL=HYPOPLASTICITY\n"
                  " 0.576, 0.0, 4.0e6, 0.27, 0.677, 1.054, 1.15, 0.14\n 2.5, 2.0, 5.0, 1e-4, 0.5, 6.0, 0.0\n"
                  "*DENSITY\n 2.65, 1.\n*BULKMODULUS\n 2.2e6\n*DYNAMICVISCOSITY\n 1.0e-3\n"
                  "*PERMEABILITY=ISOTROPIC\n 1.0e-10\n*HOURGLASS, SCALING=0.05, 0.111\n";
  if (c.unsaturated) d += "*HYDRAULIC=VANGENUCHTEN\n 0.1, 1.5\n*JACOBIAN=ANALYTICAL\n";
  d += "*INITIAL CONDITIONS, TYPE=VOIDRATIO\n SOIL, 0.8\n*INITIAL CONDITIONS, TYPE=STATEVARIABLES\n SOIL, VOID_RATIO, 0.8\n"
       "*INITIAL CONDITIONS, TYPE=STRESS, HOMOGENEOUS\n SOIL, -100., -100., -100.\n"
       "*STEP, NAME=LOAD, INC=100\n*TRANSIENT\n 0.25, 1., 0.01, 0.25\n" +
       held + "*BODYFORCE, RAMP\n SOIL, GRAV, 10., " + num(down[0]) + ", " + num(down[1]) + ", " + num(down[2]) + "\n" +
       loads + load.loads + "*OUTPUT, FIELD, VTK, ASCII\n*NODE OUTPUT, NSET=ALL\n U, PW\n*END STEP\n";
  return d;
}

TEST(ModelInvariance, StabilisedCoupledTypesOnTurnedAndMirroredMeshes) {
  const stabilised_case cases[] = {{"U4P4-SAT-STAB-RED", topology::quad4, false},
                                   {"U4P4-SAT-STAB-AX-RED", topology::quad4, false},
                                   {"U3P3-SAT-STAB", topology::tri3, false},
                                   {"U3P3-SAT-STAB-AX", topology::tri3, false},
                                   {"U8P8-SAT-3D-STAB-RED", topology::hex8, false},
                                   {"U4P4-STAB", topology::quad4, true},
                                   {"U4P4-STAB-AX", topology::quad4, true},
                                   {"U3P3-STAB", topology::tri3, true},
                                   {"U4P4U4-SAT", topology::quad4, false}};
  const double a = 0.6;
  const tensor plane_turn{{{std::cos(a), -std::sin(a), 0}, {std::sin(a), std::cos(a), 0}, {0, 0, 1}}};
  const double b = 37.0 * std::numbers::pi / 180.0, c = std::cos(b), s = std::sin(b), r = 1.0 / std::sqrt(14.0);
  const double ux = r, uy = 2.0 * r, uz = 3.0 * r;
  const tensor space_turn{{{c + ux * ux * (1 - c), ux * uy * (1 - c) - uz * s, ux * uz * (1 - c) + uy * s},
                           {uy * ux * (1 - c) + uz * s, c + uy * uy * (1 - c), uy * uz * (1 - c) - ux * s},
                           {uz * ux * (1 - c) - uy * s, uz * uy * (1 - c) + ux * s, c + uz * uz * (1 - c)}}};
  const tensor mirror_x{{{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, mirror_y{{{1, 0, 0}, {0, -1, 0}, {0, 0, 1}}};
  for (const stabilised_case& k : cases) {
    SCOPED_TRACE(k.type);
    const int ndim = topology_dimension(k.topo);
    const bool axisymmetric = std::string(k.type).find("-AX") != std::string::npos;
    std::string job = std::string("stabilised_") + k.type;
    std::replace(job.begin(), job.end(), '-', '_');
    const fs::path plain_dir = run_deck_or_throw(job, stabilised_deck(k, identity, false));
    const vtu_file plain = last_result(plain_dir, job);
    const std::vector<double>& p0 = plain.point("Pore water pressure").values;
    double p_scale = 0.0, u_scale = 0.0;
    for (const double p : p0) p_scale = std::max(p_scale, std::abs(p));
    for (int q = 0; q < plain.n_points; ++q)
      for (int i = 0; i < ndim; ++i)
        u_scale = std::max(u_scale, std::abs(plain.point("Displacement").at(static_cast<std::size_t>(q), i)));
    ASSERT_GT(p_scale, 0.0);
    ASSERT_GT(u_scale, 0.0);
    std::vector<std::pair<std::string, tensor>> variants;
    if (!axisymmetric) variants.emplace_back("turned", ndim == 3 ? space_turn : plane_turn);
    variants.emplace_back("mirrored", axisymmetric ? mirror_y : mirror_x);
    for (const auto& [name, T] : variants) {
      SCOPED_TRACE(name);
      const std::string other_job = job + "_" + name;
      const fs::path dir = run_deck_or_throw(other_job, stabilised_deck(k, T, name == "mirrored"));
      const vtu_file other = last_result(dir, other_job);
      double dp = 0.0, du = 0.0;
      for (int q = 0; q < plain.n_points; ++q) {
        const auto pq = static_cast<std::size_t>(q);
        dp = std::max(dp, std::abs(other.point("Pore water pressure").at(pq) - p0[pq]));
        for (int i = 0; i < ndim; ++i) {
          double turned = 0.0;
          for (int j = 0; j < ndim; ++j) turned += T[i][j] * plain.point("Displacement").at(pq, j);
          du = std::max(du, std::abs(other.point("Displacement").at(pq, i) - turned));
        }
      }
      EXPECT_LE(dp / p_scale, 1e-9) << "pore pressure";
      EXPECT_LE(du / u_scale, 1e-9) << "displacement";
    }
  }
}

TEST(ModelInvariance, SanisandReversalInsideAPlasticIncrement) {
  const tensor load{{{0.5e-3, 0, 0}, {0, 0.5e-3, 0}, {0, 0, -1e-3}}};
  const tensor back{{{-0.5e-3, 0, 0}, {0, -0.5e-3, 0}, {0, 0, 1e-3}}};
  for (const char* keyword : {"sanisand_msf", "sanisand_f"}) {
    SCOPED_TRACE(keyword);
    const model_case& c = *std::find_if(std::begin(models), std::end(models),
                                        [&](const model_case& m) { return std::string(m.job) == keyword; });
    const tensor coarse = step_end_stresses(c, c.job + std::string("_coarse"), identity, 8, {load, back}).back();
    const tensor fine = step_end_stresses(c, c.job + std::string("_fine"), identity, 80, {load, back}).back();
    EXPECT_LE(distance(coarse, fine) / size_of(fine), 5e-3);
  }
}

}  // namespace
}  // namespace radide::verify
