#pragma once

#include "Utilities/Types.h"

// The high-resolution tick counter used for timing and frame pacing.

// Current value of the counter; read anew on every call.
u64 GetCpuTicks();
// Reads the counter's frequency once into the process-wide value GetTickFrequency returns.
void initTickFrequency();
// Ticks per second, as stored by initTickFrequency (0 before it ran).
u64 GetTickFrequency();
