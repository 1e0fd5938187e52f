// Includes that keep to the folder: a system header, a header beside this one written either
// way, and a name that resolves to no file of the tree.
#pragma once
#include <vector>
#include "low.h"
#include <low/low.h>
#include "../low/low.h"
#include "high.h"
