#pragma once

// A record sized for VU1 as setup sizes it, over a micro memory of the test's own, for tests that
// drive its compile-time parts without reserving the back end.

#include "VU/VuRegisters.h"
#include "x86/microVU/MicroVuState.h"

inline void sizeForVu1(MicroVUState& mVU, u8* micro)
{
    VU1.microMemory = micro;
    mVU.index = 1;
    mVU.microMemBytes = mVU.dataMemBytes = 0x4000;
    mVU.progWords = 0x1000;
    mVU.progWordMask = 0xFFF;
}
