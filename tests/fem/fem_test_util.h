// Helpers of the finite-element kernel tests.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <span>
#include <vector>

// The error stop writes its message to standard output when no report files are open; the
// death-test child sends standard output to standard error so that the regex can see it.
#define EXPECT_KERNEL_STOP(statement, regex)                                               \
  EXPECT_EXIT(                                                                             \
      {                                                                                    \
        std::fflush(stdout);                                                               \
        dup2(2, 1);                                                                        \
        statement;                                                                         \
      },                                                                                   \
      testing::ExitedWithCode(1), regex)

namespace fem_test {

inline std::span<const double> cs(const std::vector<double>& v) { return {v.data(), v.size()}; }

}  // namespace fem_test
