// The same upward include, written relative to the including file.
#pragma once
#include "../high/high.h"
