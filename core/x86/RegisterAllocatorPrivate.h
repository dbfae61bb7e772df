#pragma once

// What the allocator's files share; not for its users.

#include "x86/RegisterAllocator.h"

// Clears every table and abandons the compile with Exception::RegisterAllocationFailure.
[[noreturn]] void regAllocFail(const wxChar* what);

// The usage record the free searches consult: curRegUsage, or the all-live state without one.
const RegUsageRecord& regUsage();

// The first slot holding the code or the (kind, register), or -1.
int findMmxSlot(int code);
int findXmmSlot(int kind, int reg);
