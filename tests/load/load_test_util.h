// Helpers of the load tests: error stops with their message.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>

// Regular expression of the beginning of an error message as the error block shows it: broken
// every 70 characters, each full piece ending in "-" and the next one indented by three blanks.
inline std::string stop_text(std::string_view message_start) {
  std::string re;
  for (std::size_t i = 0; i < message_start.size(); ++i) {
    if (i > 0 && i % 70 == 0) re += "-\n   ";
    const char c = message_start[i];
    if (std::string_view(".[]{}()\\*+?^$|").find(c) != std::string_view::npos) re += '\\';
    re += c;
  }
  return re;
}

// Runs `stmt` in a death test with standard output sent to standard error and expects the
// error stop (exit status 1) with a message that begins with `message_start`.
#define EXPECT_STOP(stmt, message_start)            \
  EXPECT_EXIT(                                      \
      {                                             \
        std::fflush(stdout);                        \
        dup2(STDERR_FILENO, STDOUT_FILENO);         \
        stmt;                                       \
      },                                            \
      testing::ExitedWithCode(1), stop_text(message_start))
