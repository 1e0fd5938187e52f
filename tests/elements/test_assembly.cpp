// Parallel element assembly: the compressed-row system against a dense assembly of the same
// elements, one thread against four, and the cutback status of the serial and parallel loops.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "fem/assembly_fixture.h"
#include "fem/gather_scatter.h"

namespace radide {
namespace {

// A 3 x 3 x 3 hexahedron block with its bottom fixed, a random total solution and a non-zero
// correction at the prescribed equations (so that the lifting into f_bc shows).
void block_model(int ncpus) {
  test::build_grid(3, 3, 3, 1.0, 0.5, 2.0);
  step_ty& s = test::add_static_step(1.0, 1.0, 1.0, 1.0);
  for (const char* d : {"U1", "U2", "U3"}) test::add_bc(s, "BOTTOM", d, 0.0);
  test::prepare_system(0, ncpus);
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> uni(-1e-3, 1e-3);
  for (double& x : soe.u) x = uni(gen);
  for (const int g : soe.prescribed_dofs) soe.c[static_cast<std::size_t>(g)] = uni(gen);
}

struct assembled {
  std::vector<double> lhs, f_int, f_bc;
};

assembled assemble_with(int ncpus) {
  block_model(ncpus);
  int status = -1;
  soe.initialize("iteration");
  assemble_elements(test::context(0, ncpus), 1, 0, status);
  EXPECT_EQ(status, 0);
  return {soe.lhs, soe.f_int, soe.f_bc};
}

double relative_difference(const std::vector<double>& a, const std::vector<double>& b) {
  double d = 0.0, m = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    d = std::max(d, std::abs(a[i] - b[i]));
    m = std::max(m, std::abs(a[i]));
  }
  return m > 0.0 ? d / m : d;
}

TEST(ElementAssembly, OneAndFourThreadsGiveTheSameSystem) {
  const assembled one = assemble_with(1);
  const assembled four = assemble_with(4);
  ASSERT_EQ(one.lhs.size(), four.lhs.size());
  EXPECT_LT(relative_difference(one.lhs, four.lhs), 1e-12);
  EXPECT_LT(relative_difference(one.f_int, four.f_int), 1e-12);
  EXPECT_LT(relative_difference(one.f_bc, four.f_bc), 1e-12);
}

TEST(ElementAssembly, CompressedRowsHoldTheDenseMatrixOfTheFreeEquations) {
  const assembled crs = assemble_with(4);
  const std::vector<double> f_int = soe.f_int;
  const std::vector<double> c = soe.c;
  // Dense reference: the same elements scattered by node blocks.
  const auto n = static_cast<std::size_t>(soe.ndof);
  std::vector<double> K(n * n, 0.0), F1(n, 0.0), F2(n, 0.0), F3(n, 0.0);
  for (int e = 0; e < static_cast<int>(element.no.size()); ++e) {
    element_base_ty& el = element.no[static_cast<std::size_t>(e)];
    element_base_construct_contribution(el);
    gather_element(e, {soe.u}, {el.u}, el.coords);
    int st = 0;
    test::elastic_box_element(el, element_type_of(el.itype), cdb.steps[0], material_ty{}, {e, 1, 1, 0}, st);
    scatter_element(e, {soe.ndof, F1, F2, F3, K});
    element_base_destruct_contribution(el);
  }
  auto prescribed = [](std::size_t g) {
    return std::binary_search(soe.prescribed_dofs.begin(), soe.prescribed_dofs.end(), static_cast<int>(g));
  };
  double kmax = 0.0;
  for (const double v : K) kmax = std::max(kmax, std::abs(v));
  std::vector<double> f_bc(n, 0.0);
  for (std::size_t r = 0; r < n; ++r) {
    for (int p = soe.ia[r] - 1; p < soe.ia[r + 1] - 1; ++p) {
      const auto col = static_cast<std::size_t>(soe.ja[static_cast<std::size_t>(p)] - 1);
      if (prescribed(r) || prescribed(col)) {
        EXPECT_EQ(col, r) << "a prescribed equation couples only with itself";
      }
      EXPECT_NEAR(crs.lhs[static_cast<std::size_t>(p)], K[r * n + col], 1e-12 * kmax);
    }
    for (std::size_t col = 0; col < n; ++col)
      if (prescribed(col)) f_bc[r] -= K[r * n + col] * c[col];
  }
  EXPECT_LT(relative_difference(f_int, F1), 1e-12);
  EXPECT_LT(relative_difference(crs.f_bc, f_bc), 1e-12);
}

TEST(ElementAssembly, CutbackStatusSerialStopsParallelFinishes) {
  for (const int ncpus : {1, 4}) {
    block_model(ncpus);
    test::cutback_label = element.no[5].label;
    int status = 0;
    soe.initialize("iteration");
    assemble_elements(test::context(0, ncpus), 1, 0, status);
    EXPECT_EQ(status, 1);
    // The element after the failing one was assembled only by the parallel loop.
    const int probe = element.no[6].dof_map.back();
    if (ncpus == 1) {
      EXPECT_EQ(element.no[7].ip[0].stress[0], 0.0);
    } else {
      EXPECT_NE(soe.f_int[static_cast<std::size_t>(probe)], 0.0);
    }
    test::cutback_label = 0;
  }
}

TEST(ElementAssembly, StepFlagsAreCopiedAtTheStepStartOnly) {
  block_model(1);
  int status = 0;
  cdb.steps[0].calculation.is_transient = 1;
  assemble_elements(test::context(0, 1), 1, 0, status);
  EXPECT_EQ(element.no[0].calculation.is_transient, 1);
  cdb.steps[0].calculation.is_transient = 0;
  assemble_elements(test::context(0, 1), 2, 0, status);
  EXPECT_EQ(element.no[0].calculation.is_transient, 1);
}

// An elastic element whose matrix loses its symmetry in one off-diagonal entry (1e-9 of it,
// far above round-off) when it is the element of unsymmetric_label.
int unsymmetric_label = 0;
void unsymmetric_element(element_base_ty& el, const element_type_ty& type, const step_ty& step,
                         const material_ty& material, const evaluation_position& at, int& status) {
  test::elastic_box_element(el, type, step, material, at, status);
  if (el.label == unsymmetric_label) el.lhs_at(0, 1) *= 1.0 + 1e-9;
}

// The system is symmetric by construction when every element's matrix is, serially and in
// parallel; one unsymmetric element anywhere makes it not known.
TEST(ElementAssembly, SymmetryOfTheSystemFollowsEveryElement) {
  for (const int ncpus : {1, 4}) {
    for (const int position : {-1, 0, 13, 26}) {  // the unsymmetric element, -1 none
      SCOPED_TRACE("threads " + std::to_string(ncpus) + ", element " + std::to_string(position));
      block_model(ncpus);
      unsymmetric_label = position < 0 ? 0 : element.no[static_cast<std::size_t>(position)].label;
      int status = 0;
      soe.initialize("iteration");
      assemble_elements(test::context(0, ncpus, &unsymmetric_element), 1, 0, status);
      EXPECT_EQ(status, 0);
      EXPECT_EQ(soe.lhs_symmetric, position < 0);
      unsymmetric_label = 0;
    }
  }
}

}  // namespace
}  // namespace radide
