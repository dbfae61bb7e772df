#pragma once

// The EE's main processor state: the register file with COP0, the FPU registers, the TLB, the
// event scheduling of the EE side, reset and the exception entries. One EE per process; only the
// emulation thread touches any of it.

#include <cstddef>

#include "Utilities/Types.h"

// A 128-bit general register by lanes, counted from the least significant end. No 16-byte
// alignment of its own: the register file's layout is a savestate format of 984 bytes.
union GprRegister
{
    u64 UD[2];
    s64 SD[2];
    u32 UL[4];
    s32 SL[4];
    u16 US[8];
    s16 SS[8];
    u8 UC[16];
    s8 SC[16];
};
static_assert(sizeof(GprRegister) == 16, "GPR layout");

union Cop0Registers
{
    u32 r[32];
    struct
    {
        u32 Index, Random, EntryLo0, EntryLo1, Context, PageMask, Wired, Reserved7;
        u32 BadVAddr, Count, EntryHi, Compare, Status, Cause, EPC, PRid;
        u32 Config, Reserved17[6], BadPAddr, Debug, Perf, Reserved26[2], TagLo, TagHi, ErrorEPC, Reserved31;
    };
};
static_assert(sizeof(Cop0Registers) == 128, "COP0 layout");
static_assert(offsetof(Cop0Registers, Status) == 12 * 4 && offsetof(Cop0Registers, Config) == 16 * 4 &&
                  offsetof(Cop0Registers, BadPAddr) == 23 * 4 && offsetof(Cop0Registers, TagLo) == 28 * 4 &&
                  offsetof(Cop0Registers, ErrorEPC) == 30 * 4,
              "COP0 numbering");

// Stored raw in savestates and addressed by generated code: every offset is fixed.
struct R5900Registers
{
    GprRegister GPR[32];
    GprRegister HI; // upper doubleword: HI1 of the second pipeline
    GprRegister LO; // upper doubleword: LO1
    Cop0Registers CP0;
    u32 SA;
    u32 reserved0;
    u32 pc;   // the next instruction to fetch
    u32 code; // the instruction being executed
    u32 PCCR;
    u32 PCR0;
    u32 PCR1;
    u32 reserved1;
    u32 eventDelay[32]; // cycles after eventStart at which event n falls due
    u32 eventStart[32];
    u32 cycle;         // wraps; compare two cycles by their signed difference
    u32 pendingEvents; // bit n: event n is scheduled
    u32 branchFlag;    // nonzero while a taken branch runs its delay slot
    u32 reserved2[3];
};
static_assert(sizeof(R5900Registers) == 984, "cpuRegs layout");
static_assert(offsetof(R5900Registers, HI) == 512 && offsetof(R5900Registers, LO) == 528 &&
                  offsetof(R5900Registers, CP0) == 544 && offsetof(R5900Registers, SA) == 672 &&
                  offsetof(R5900Registers, reserved0) == 676 && offsetof(R5900Registers, pc) == 680 &&
                  offsetof(R5900Registers, code) == 684 && offsetof(R5900Registers, PCCR) == 688 &&
                  offsetof(R5900Registers, PCR0) == 692 && offsetof(R5900Registers, PCR1) == 696 &&
                  offsetof(R5900Registers, eventDelay) == 704 &&
                  offsetof(R5900Registers, eventStart) == 832 && offsetof(R5900Registers, cycle) == 960 &&
                  offsetof(R5900Registers, pendingEvents) == 964 &&
                  offsetof(R5900Registers, branchFlag) == 968,
              "cpuRegs layout");

union FpuRegister
{
    float f;
    u32 UL;
    s32 SL;
};

struct FpuRegisters
{
    FpuRegister fpr[32];
    u32 fprc[32]; // FCR0 is element 0, FCR31 element 31
    FpuRegister ACC;
    u32 ACCflag;
};
static_assert(sizeof(FpuRegisters) == 264 && offsetof(FpuRegisters, fprc) == 128 &&
                  offsetof(FpuRegisters, ACC) == 256 && offsetof(FpuRegisters, ACCflag) == 260,
              "fpuRegs layout");

struct TlbEntry
{
    u32 PageMask, EntryHi, EntryLo0, EntryLo1;
    u32 Mask, nMask, G, ASID, VPN2, PFN0, PFN1, isSPR;
};
static_assert(sizeof(TlbEntry) == 48, "TLB entry layout");

constexpr int EeTlbEntries = 48;

// Status bits.
constexpr u32 COP0_STATUS_IE = 1u << 0;
constexpr u32 COP0_STATUS_EXL = 1u << 1;
constexpr u32 COP0_STATUS_ERL = 1u << 2;
constexpr u32 COP0_STATUS_IM_INTC = 1u << 10;
constexpr u32 COP0_STATUS_IM_DMAC = 1u << 11;
constexpr u32 COP0_STATUS_IM_TIMER = 1u << 15;
constexpr u32 COP0_STATUS_EIE = 1u << 16;
constexpr u32 COP0_STATUS_BEV = 1u << 22;
// Cause bit 31: the exception was taken in a branch delay slot.
constexpr u32 COP0_CAUSE_BD = 1u << 31;

extern R5900Registers cpuRegs;
extern FpuRegisters fpuRegs;
extern TlbEntry eeTlb[EeTlbEntries];

// Scheduling and IOP pacing (savestate section "Cycles").
extern u32 eeNextEventCycle;
extern s32 eeToIopCycles;
extern s32 eeToIopStamp;
extern u32 cop0CountStamp;

extern u8 eeFastBootPending;
extern u8 elfEntryReached;

// Set by cpuTlbMiss. An access that finds it set after its read must not complete: the guest's
// refill handler returns to the instruction, so neither its destination nor its base register may
// change. Whoever tests it clears it before the access.
extern u8 cpuTlbMissTaken;

// The signed distance from b to a, safe across the counter's wrap.
inline s32 cycleDiff(u32 a, u32 b)
{
    return static_cast<s32>(a - b);
}

// Resets the whole EE side; only the emulation thread's CPU reset calls it.
void cpuReset();
// Clears every EE-side global to zero (the DECI2 state and the boot flags with them) and forgets
// the loaded ELF: the part of cpuReset that touches no other unit.
void cpuClear();
// Enters the exception handler with the Cause value; bd: the instruction sits in a delay slot.
void cpuException(u32 code, u32 bd);
// Enters the TLB-refill handler (code 8 for loads and fetches, 12 for stores).
void cpuTlbMiss(u32 addr, u32 code, u32 bd);
// IE and EIE set, EXL and ERL clear; the per-line masks are not consulted.
bool isEeInterruptEnabled();
