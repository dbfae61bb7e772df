#pragma once

// The EE floating-point coprocessor's number model, shared with whatever else must treat FPU
// register patterns the way the FPU does.

#include "Utilities/Types.h"

// An FPU operand as the arithmetic sees it: zeros and denormals become a zero of their sign,
// infinities and NaNs the largest finite single of their sign.
float fpuClampOperand(u32 pattern);
