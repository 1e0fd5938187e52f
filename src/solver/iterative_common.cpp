#include "solver/iterative_common.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "math/vector_kernels.h"
#include "report/report.h"
#include "tools/file_failure.h"
#include "tools/fformat.h"
#include "tools/strings.h"

namespace radide {

double euclidean_norm(std::span<const double> x, int n) { return std::sqrt(dot_product_omp(x, x, n)); }

void solver_screen(std::string_view text) {
  std::printf(" %.*s\n", static_cast<int>(text.size()), text.data());
}

void solver_screen_header(std::string_view title) {
  constexpr std::string_view separator = "- - - - - - - - - - - - - - - - - - - - - - - - - - - - - - ";
  solver_screen("");
  solver_screen(separator);
  solver_screen(title);
  solver_screen(separator);
}

void write_residual_history(int step, int increment, int iteration, std::span<const double> history, int count) {
  namespace fs = std::filesystem;
  // The directory is emptied at the run's first solve; it is made whenever it is missing, since
  // that first solve may have written nothing (a zero right-hand side returns at once).
  std::error_code ec;  // a failure here shows at the open below
  if (step == 1 && increment == 1 && iteration == 0) fs::remove_all("solver-out", ec);
  fs::create_directories("solver-out", ec);
  const std::string name = "./solver-out/bicgstabl_step" + integer4_to_string(step) + "_inc" +
                           integer4_to_string(increment) + "_iter" + integer4_to_string(iteration) + ".dat";
  errno = 0;
  std::FILE* f = std::fopen(name.c_str(), "w");
  if (!f) file_failure("The solver's residual file", name, "created", errno);
  for (int m = 0; m < count; ++m) std::fprintf(f, "%s\n", ff::E(history[static_cast<std::size_t>(m)], 9, 3).c_str());
  std::fclose(f);
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace radide
