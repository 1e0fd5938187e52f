// Compiled for each variant of each test program, with the variant's flags and program.
#include "test_program.h"

const char* radide_test_binary() { return RADIDE_BINARY_FILE; }

bool radide_test_sanitized() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#else
  return false;
#endif
}
