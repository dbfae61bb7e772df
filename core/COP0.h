#pragma once

// COP0 services that the rest of the EE calls.

#include "Utilities/Types.h"

// The cycles at which PCR0 and PCR1 were last brought up to date.
extern u32 cop0PerfStamp[2];

// Enters TLB entry index (0-47) into the address translation.
void mapTlbEntry(int index);

// Brings the performance counters up to date with the cycle counter.
void cop0UpdatePerfCounters();
