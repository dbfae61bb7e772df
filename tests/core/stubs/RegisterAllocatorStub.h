#pragma once

// The register allocator of the core tests: which XMM and MMX registers its free searches may hand
// out (bit n = register n), and the temporaries held at the moment.

#include "Utilities/Types.h"

namespace Stubs
{
struct RegisterSlots
{
    u8 freeXmm = 0xFF;
    u8 freeMmx = 0xFF;
    u8 tempXmm = 0; // taken by _takeTempXMMreg, not yet spilled
};

inline RegisterSlots registerSlots;

// Every slot free, no temporary held, MMX unused.
void resetRegisterSlots();
} // namespace Stubs
