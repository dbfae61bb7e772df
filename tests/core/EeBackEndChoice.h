#pragma once

// The EE back end of a test run: TAVRO_EE_BACK_END=recompiler puts the EE fixtures of a test binary
// on the recompiler; unset, or any other value, keeps them on the interpreter.

#include <cstdlib>
#include <cstring>

#include "cpudetect.h"

inline bool eeTestsOnRecompiler()
{
    const char* backEnd = std::getenv("TAVRO_EE_BACK_END");
    return backEnd && std::strcmp(backEnd, "recompiler") == 0;
}

// The recompiler's reserve needs the host's features: a back-end pack built before the host is
// identified keeps the interpreter.
inline void identifyHostForTheRecompiler()
{
    if (eeTestsOnRecompiler() && !hostCpuInfo.identified)
        hostCpuInfo.Identify();
}
