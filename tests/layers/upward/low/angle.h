// The same upward include, written in angle brackets (found through -I on the source root).
#pragma once
#include <high/high.h>
