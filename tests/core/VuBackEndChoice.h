#pragma once

// The VU back end of a test run: TAVRO_VU_BACK_END=microvu or supervu puts both vector units of the
// machine fixtures on that recompiler; unset, "interpreter" or any other value keeps them on their
// interpreter, whatever the settings' defaults choose.

#include <cstdlib>
#include <cstring>

#include "System/Config.h"
#include "cpudetect.h"

enum class VuTestBackEnd
{
    Interpreter,
    MicroVu,
    SuperVu,
};

inline VuTestBackEnd vuTestsBackEnd()
{
    const char* backEnd = std::getenv("TAVRO_VU_BACK_END");
    if (backEnd && std::strcmp(backEnd, "microvu") == 0)
        return VuTestBackEnd::MicroVu;
    if (backEnd && std::strcmp(backEnd, "supervu") == 0)
        return VuTestBackEnd::SuperVu;
    return VuTestBackEnd::Interpreter;
}

// The run's choice for both units in the settings; the recompilers check the host's features when
// they reserve, so a pack built after this has them.
inline void chooseVuBackEndOfTheRun(RecompilerConfig& rec)
{
    const VuTestBackEnd backEnd = vuTestsBackEnd();
    rec.EnableVU0 = rec.EnableVU1 = backEnd != VuTestBackEnd::Interpreter;
    rec.UseMicroVU0 = rec.UseMicroVU1 = backEnd == VuTestBackEnd::MicroVu;
    if (backEnd != VuTestBackEnd::Interpreter && !hostCpuInfo.identified)
        hostCpuInfo.Identify();
}
