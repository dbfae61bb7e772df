#pragma once

// The EE counters: the four timers, the horizontal and vertical sync phases, the video timing of
// the region and the frame limiter. Counting is lazy: a timer's value is derived from the EE cycle
// when read, and the EE event test runs the counter update and the horizontal-blank step when their
// phases are due.

#include <cstddef>

#include "Utilities/Types.h"

class SavestateStream;

// Stored raw in savestates: seven words in this order.
struct EeCounter
{
    u32 count;  // at startCycle; above 0x10000 an overflow is due
    u32 mode;   // Tn_MODE, bits 0-11
    u32 target; // Tn_COMP in bits 0-15; TargetBehind when the target lies behind the count
    u32 hold;   // Tn_HOLD (timers 0 and 1)
    u32 rate;   // EE cycles per count
    u32 interruptLine;
    u32 startCycle;
};
static_assert(sizeof(EeCounter) == 28 && offsetof(EeCounter, rate) == 16 &&
                  offsetof(EeCounter, startCycle) == 24,
              "EeCounter layout");

// Mode bits.
constexpr u32 EeCounterClockMask = 3; // 0 bus clock, 1 /16, 2 /256, 3 hblank
constexpr u32 EeCounterClockHblank = 3;
constexpr u32 EeCounterGateEnable = 1u << 2;
constexpr u32 EeCounterGateVblank = 1u << 3; // gate source: vblank, else hblank
constexpr u32 EeCounterZeroReturn = 1u << 6;
constexpr u32 EeCounterCounting = 1u << 7;
constexpr u32 EeCounterTargetIrq = 1u << 8;
constexpr u32 EeCounterOverflowIrq = 1u << 9;
constexpr u32 EeCounterTargetReached = 1u << 10;
constexpr u32 EeCounterOverflowReached = 1u << 11;
// Target bit: the target may fire only after the next overflow.
constexpr u32 EeCounterTargetBehind = 1u << 28;

// A sync phase: due once cycle - startCycle >= length (signed). Stored raw in savestates.
struct EeSyncCounter
{
    u32 mode; // vsync: 0 render, 3 blank
    u32 startCycle;
    u32 length;
};
static_assert(sizeof(EeSyncCounter) == 12, "EeSyncCounter layout");

// The video timing of the current rate, in EE cycles.
struct VSyncInfo
{
    u32 Framerate; // half the field rate, hundredths
    u32 Render;
    u32 Blank;
    u32 hSyncError; // added to hsync's start cycle every field
    u32 hRender;
    u32 hBlank;
    u32 hScanlinesPerFrame;
};

extern EeCounter eeCounters[4];
extern EeSyncCounter hsyncCounter;
extern EeSyncCounter vsyncCounter;
// The counter update is due once cycle - counterUpdateCycle >= counterNextDelta (signed).
extern u32 counterUpdateCycle;
extern s32 counterNextDelta;
// Bit n: timer n's gate is active.
extern u32 counterGates;
// Incremented at every vsync end.
extern u32 frameNumber;
extern VSyncInfo vSyncInfo;
// Host timer ticks per field, and the host timer value at which the current period began.
extern u64 frameLimitTicks;
extern u64 frameLimitStart;

// The video region (set by the GS SMODE1 register) and the interlace flag (SMODE2).
extern u32 gsRegionMode; // 0 NTSC, 1 PAL
extern u8 gsIsInterlaced;

// Every machine reset.
void eeCounterReset();
// Re-times the vsync from the region and the settings; returns the frame-limit period (low word).
u32 UpdateVSyncRate();
// Base cycle now; the next counter look at the nearest vsync, overflow or target.
void rcntSchedule();

// The timer registers as the hardware page handlers see them (low 16 bits on read).
u32 rcntReadCount(int index);
u32 rcntReadMode(int index);
u32 rcntReadTarget(int index);
u32 rcntReadHold(int index);
void rcntWriteCount(int index, u32 value);
void rcntWriteMode(int index, u32 value);
void rcntWriteTarget(int index, u32 value);
void rcntWriteHold(int index, u32 value);

void eeCounterFreeze(SavestateStream& state);

// The event test's steps: the counter update (vertical timing included), the horizontal-blank step,
// and counters 0 and 1 latching their count into their hold registers (SBUS interrupt). The vsync
// start runs the EE's execution-state check: when it asks to leave, the vsync start still runs
// to its end and the event test ends the slice once it has run its course.
void eeCountersUpdate();
void eeCountersHblank();
void eeCountersLatchHold();

// Run at every vsync end while the frame limit is on: moves frameLimitStart on by one field and
// sleeps for what is left of it on the emulation thread's clock; a machine more than eight fields
// late drops the schedule instead of catching up.
void frameLimit();
