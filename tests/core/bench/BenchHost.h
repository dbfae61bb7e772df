#pragma once

// The host set up as the program sets it up at start-up: the processor identified, its cores
// counted and the MXCSR bits it accepts probed. Without it the recompilers refuse to reserve and a
// benchmark's machine would run on the interpreters alone.

#include "cpudetect.h"

inline void setUpBenchHost()
{
    hostCpuInfo.Identify();
    hostCpuInfo.CountCores();
    hostCpuInfo.SetupSimd();
}
