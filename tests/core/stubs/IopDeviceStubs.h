#pragma once

// What the IOP device stubs answer (IopDeviceStubs.cpp).

#include "Utilities/Types.h"

namespace Stubs
{
// Every device read answers this.
inline u32 iopDeviceValue = 0;
inline int cdrResets = 0;
} // namespace Stubs
