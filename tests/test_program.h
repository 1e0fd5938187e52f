// What a test program knows of the build it belongs to. The test code is compiled once and linked
// into the release and the sanitizer variant of its program; each variant defines these for
// itself (tests/test_program.cpp).
#pragma once

// The radide program of this variant (bin/radide or bin/radide-san).
const char* radide_test_binary();
// Whether this variant's program and libraries carry AddressSanitizer.
bool radide_test_sanitized();

#define RADIDE_BINARY radide_test_binary()
