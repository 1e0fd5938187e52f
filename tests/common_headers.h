// The headers nearly every test reads, compiled once for all test programs (a precompiled header):
// GoogleTest alone takes longer to parse than most test files take to compile.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "test_program.h"
