#pragma once

// The IOP root counters: three 16-bit (0-2) and three 32-bit (3-5) counters on the IOP clock, a
// divided clock or horizontal blanks, and two pseudo-counters (6 SPU2, 7 USB) that call their
// plug-ins periodically. Counts are brought up to date lazily: on access and at the counter event.

#include <cstddef>

#include "Utilities/Types.h"

class SavestateStream;

// Stored byte for byte in savestates: the layout is a file format.
struct IopCounter
{
    // The count at sCycleT.
    u64 count;
    // The target in the low word; IopCounterTargetPassed means it must not fire again before the
    // next overflow or write.
    u64 target;
    u32 mode;
    // IOP cycles per count; IopCounterHblankRate counts horizontal blanks instead.
    u32 rate;
    // The I_STAT bit this counter raises.
    u32 interrupt;
    u32 sCycleT;
    // Pseudo-counters only: cycles left until the next plug-in call.
    s32 deltaCycles;
    u32 reserved;
};

static_assert(sizeof(IopCounter) == 40, "saved raw in the savestate");
static_assert(offsetof(IopCounter, target) == 8 && offsetof(IopCounter, mode) == 16 &&
                  offsetof(IopCounter, rate) == 20 && offsetof(IopCounter, interrupt) == 24 &&
                  offsetof(IopCounter, sCycleT) == 28 && offsetof(IopCounter, deltaCycles) == 32 &&
                  offsetof(IopCounter, reserved) == 36,
              "saved raw in the savestate");

constexpr u64 IopCounterTargetPassed = 1ull << 36;
constexpr u32 IopCounterHblankRate = 0x2001;
// Internal mode bit: the counter does not count cycles.
constexpr u32 IopCounterStopped = 1u << 28;

extern IopCounter iopCounters[8];

// The IOP cycle of the last full update, and the distance from it to the next counter event.
// The distance stays at most IopCounterMaxDelta, so that it still fits an s32 in EE cycles.
extern u32 iopCounterBaseCycle;
extern s32 iopCounterNextDelta;
constexpr s32 IopCounterMaxDelta = 0x0FFFFFFF;

// Gate bits the EE's video timing reads: bit 0 of the first for counter 0; bits 1 and 3 of the
// second for counters 1 and 3.
extern u8 iopHblankGate;
extern u8 iopVblankGate;

u16 iopCounterRead16(int n);
u32 iopCounterRead32(int n);
u64 iopCounterCount64(int n);
void iopCounterWriteCount16(int n, u32 value);
void iopCounterWriteCount32(int n, u32 value);
void iopCounterWriteTarget16(int n, u32 value);
void iopCounterWriteTarget32(int n, u32 value);
// Mode writes of counters 0-2 and 3-5.
void iopCounterWriteMode16(int n, u32 value);
void iopCounterWriteMode32(int n, u32 value);
// Returns the mode, then clears the reached bits and raises the interrupt-request bit.
u32 iopCounterReadMode(int n);

// The full update, run by the IOP event test when the counter event is due.
void iopCountersUpdate();

// Video timing events from the EE: horizontal-blank start is iopCounterStartGate16(0), its end
// iopCounterGateOff(0) while iopHblankGate is set; vertical-blank start is
// iopCounterStartGate16(1) / iopCounterGateOn(3), its end iopCounterGateOff(1) / (3), each under
// its iopVblankGate bit.
void iopCounterStartGate16(int n);
void iopCounterGateOn(int n);
void iopCounterGateOff(int n);

// Called by the IOP hardware reset.
void iopCountersInit();
// The "iopCounters" savestate section; a load ends with iopCountersAfterLoad.
void iopCountersFreeze(SavestateStream& stream);
void iopCountersAfterLoad();
