// STAND-IN for the EE hardware registers, interrupt lines, counters and GS privileged registers
// (issue 24, H1): the register images exist and the reset clears them; the counters' phases never
// fall due; the vsync rate is never re-timed; GS register writes are dropped. That issue defines
// these names in its own files and deletes this one.
#include <cstring>

#include "Counters.h"
#include "GS.h"
#include "Hw.h"

EeHwRegisterBlock eeHwRegs = {};
GsPrivRegs gsPrivRegs = {};

void eeHwReset()
{
    std::memset(&eeHwRegs, 0, sizeof(eeHwRegs));
    std::memset(&gsPrivRegs, 0, sizeof(gsPrivRegs));
}

// The longest phase there is: the counter update and the horizontal blank stay out of the way.
EeSyncCounter hsyncCounter = {0, 0, 0x7FFFFFFF};
EeSyncCounter vsyncCounter = {0, 0, 0x7FFFFFFF};
u32 counterUpdateCycle = 0;
s32 counterNextDelta = 0x7FFFFFFF;
u64 frameLimitStart = 0;

void eeCounterReset() {}

u32 UpdateVSyncRate()
{
    return 0;
}

// Empty members take the VTLB's defaults: the writes are ignored.
const GsWriteHandlers gsWriteHandlers = {};
