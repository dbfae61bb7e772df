#pragma once

// What the IOP device stubs answer (IopDeviceStubs.cpp).

#include "Utilities/Types.h"

namespace Stubs
{
// Every device read answers this; the SIO byte read adds one per byte read.
inline u32 iopDeviceValue = 0;
inline u32 iopDeviceSequence = 0;
inline int sioResets = 0;
inline int cdrResets = 0;
} // namespace Stubs
