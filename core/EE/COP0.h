#pragma once

// COP0 services that the rest of the EE calls: the Status write, the TLB and the performance
// counters. The interpreter's COP0 instructions are in the opcode tables.

#include "Utilities/Types.h"

// The cycles at which PCR0 and PCR1 were last brought up to date.
extern u32 cop0PerfStamp[2];

// Stores Status and brings the next event test to at most 4 cycles ahead, so that an interrupt
// the new value unmasks is taken at once.
void cop0WriteStatus(u32 value);

// Fills TLB entry index (0-47) from PageMask, EntryHi, EntryLo0 and EntryLo1 and maps it.
void writeTlbEntry(int index);
// Enters TLB entry index (0-47) into the address translation. What the entry mapped before is
// removed first, even when eeTlb was overwritten since (a savestate load maps every entry again).
void mapTlbEntry(int index);
// Computes entry index's other fields from its four registers again and maps it: a loaded table
// may hold anything there (a page mask past the 4096 pages an entry can span would make the
// mapping walk run for hours).
void rebuildTlbEntry(int index);
// Removes what entry index put into the address translation.
void unmapTlbEntry(int index);
// Forgets what the entries mapped, without touching the translation: the reset rebuilds it.
void cop0ForgetTlbMappings();

// Brings the performance counters up to date with the cycle counter.
void cop0UpdatePerfCounters();
// Warns about the counter events that are not emulated.
void cop0CheckPerfModes();
