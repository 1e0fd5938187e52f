// Wall time of the parallel element assembly (sparsity pattern once, then repeated assemblies)
// on an n x n x n cube of unit hex8 elements, linear elastic, bottom fixed, at 1, 2, 4 and 8
// threads. Prints a table; never run by ctest.
//
//   build/bench/bench_assembly [n ...]     (default: 20 30)
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "../tests/fem/assembly_fixture.h"
#include "fem/sparsity_pattern.h"

using namespace radide;

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {20, 30};
  std::printf("%6s %9s %12s %8s %14s %14s\n", "n", "elements", "equations", "threads", "pattern [s]",
              "assembly [s]");
  for (const int n : sizes) {
    test::build_grid(n, n, n, 1.0, 1.0, 1.0);
    step_ty& s = test::add_static_step(1.0, 1.0, 1.0, 1.0);
    for (const char* d : {"U1", "U2", "U3"}) test::add_bc(s, "BOTTOM", d, 0.0);
    for (const int threads : {1, 2, 4, 8}) {
      test::prepare_system(0, threads);
      for (std::size_t i = 0; i < soe.u.size(); ++i) soe.u[i] = 1e-4 * static_cast<double>(i % 7);
      auto t0 = std::chrono::steady_clock::now();
      build_sparsity_pattern(0, 1, 0, threads);
      soe.rebuild_pattern = 0;
      const double pattern = seconds_since(t0);
      double best = 1e30;
      for (int rep = 0; rep < 3; ++rep) {
        soe.initialize("iteration");
        int status = 0;
        t0 = std::chrono::steady_clock::now();
        assemble_elements_crs(test::context(0, threads), 2, 1, status);
        best = std::min(best, seconds_since(t0));
      }
      std::printf("%6d %9zu %12d %8d %14.4f %14.4f\n", n, element.no.size(), soe.ndof, threads, pattern, best);
      std::fflush(stdout);
    }
  }
  return 0;
}
