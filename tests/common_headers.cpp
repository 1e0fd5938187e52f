// The owner of the precompiled header every test target shares (see cmake/radide.cmake).
#include "common_headers.h"
