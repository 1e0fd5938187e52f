// A low folder that reaches up: the fault the layering test finds.
#pragma once
#include "high/high.h"
