#pragma once

// The instruction and register-usage analysis tables of the vector units, shared by both units:
// every routine works on the unit record it is given and decodes its operands from its code.

#include <array>

#include "VU/VuRegisters.h"

// What one instruction uses; filled by an analysis routine after the caller has cleared it.
struct VuRegUsage
{
    u8 pipe;
    u8 vfWrite;
    u8 vfWriteMask;
    u8 vfRead0Mask;
    u8 vfRead1Mask;
    u8 vfRead0;
    u8 vfRead1;
    u32 viWrite;
    u32 viRead;
    u32 latency;
};

enum VuPipe : u8
{
    VuPipeNone = 0,
    VuPipeFmac = 1,
    VuPipeFdiv = 2,
    VuPipeEfu = 3,
    VuPipeIalu = 4,
    VuPipeBranch = 5,
    VuPipeXgkick = 6,
};

// Bits of viWrite and viRead beyond VI0-VI15.
constexpr u32 VuUsesStatus = 1u << 16;
constexpr u32 VuUsesMac = 1u << 17;
constexpr u32 VuUsesClip = 1u << 18;
constexpr u32 VuUsesAcc = 1u << 19;
constexpr u32 VuUsesR = 1u << 20;
constexpr u32 VuUsesI = 1u << 21;
constexpr u32 VuUsesQ = 1u << 22;
constexpr u32 VuUsesP = 1u << 23;
constexpr u32 VuUsesVf0 = 1u << 24;

using VuInstruction = void (*)(VURegisters& unit);
using VuAnalysis = void (*)(VURegisters& unit, VuRegUsage& usage);

// Upper tables by bits 0-5 of the upper word, lower tables by bits 25-31 of the lower word.
extern const std::array<VuInstruction, 64> vuUpperTable;
extern const std::array<VuInstruction, 128> vuLowerTable;
extern const std::array<VuAnalysis, 64> vuUpperAnalysisTable;
extern const std::array<VuAnalysis, 128> vuLowerAnalysisTable;
// The tables behind upper entries 60-63 (by bits 0-1, then bits 6-10), lower entry 0x40 (by bits
// 0-5) and its entries 0x3C-0x3F (by bits 0-1, then bits 6-10); COP2 macro mode indexes them directly.
extern const std::array<std::array<VuInstruction, 32>, 4> vuUpperSecondTables;
extern const std::array<VuInstruction, 64> vuLower2Table;
extern const std::array<std::array<VuInstruction, 32>, 4> vuLower3Tables;

// A table whose every entry is the routine given: the start of a table with few instructions.
template <typename Routine, size_t N>
constexpr std::array<Routine, N> vuFilledTable(Routine routine)
{
    std::array<Routine, N> table = {};
    for (Routine& entry : table)
        entry = routine;
    return table;
}
