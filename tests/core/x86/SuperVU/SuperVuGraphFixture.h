/*
 * Builds VU instruction words and writes them into a private 16 KB micro memory that stands in for
 * VU1's own, so that the graph builder and the liveness passes can run on a known program. A test
 * writes its pairs first, then calls build for the graph alone or analyse for the graph and the
 * passes, and looks at the records through the lookup helpers. The passes work on globals (VU1,
 * the block list, the pc entries), which SetUp prepares and TearDown puts back. Block and record
 * pointers are into svuBlockList and die at the next build.
 */
#pragma once

// Hand-built micro programs for the SuperVU graph and liveness tests: no code is generated, the
// passes run over the records the graph builder makes.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "VU/VuRegisters.h"
#include "x86/SuperVU/SuperVuState.h"

namespace SvuEnc
{
constexpr u32 E = 1u << 30;
constexpr u32 Nop = 0x2FF;
constexpr u32 upper(u32 op, u32 dest, u32 ft, u32 fs, u32 fd)
{
    return dest << 21 | ft << 16 | fs << 11 | fd << 6 | op;
}
constexpr u32 add(u32 dest, u32 fd, u32 fs, u32 ft)
{
    return upper(0x28, dest, ft, fs, fd);
}
// ADDA: ACC = fs + ft, on the dest fields.
constexpr u32 adda(u32 dest, u32 fs, u32 ft)
{
    return upper(0x3C, dest, ft, fs, 10);
}
constexpr u32 clip(u32 fs, u32 ft)
{
    return upper(0x3F, 14, ft, fs, 7);
}
constexpr u32 lower(u32 op, u32 dest, u32 ft, u32 fs, u32 low)
{
    return op << 25 | dest << 21 | ft << 16 | fs << 11 | (low & 0x7FF);
}
// The fixed 0x3C leaves the two low bits free for the table, 0 to 3; the row takes bits 6 to 10.
constexpr u32 ext(u32 table, u32 row, u32 fields, u32 ft, u32 fs)
{
    return 0x40u << 25 | fields << 21 | ft << 16 | fs << 11 | row << 6 | 0x3C | table;
}
// The lower NOP is a MOVE that selects no fields, the same word as move(0, 0, 0).
constexpr u32 lnop = ext(0, 12, 0, 0, 0);
constexpr u32 move(u32 dest, u32 ft, u32 fs)
{
    return ext(0, 12, dest, ft, fs);
}
constexpr u32 div(u32 fs, u32 ft)
{
    return ext(0, 14, 0, ft, fs);
}
constexpr u32 rsqrt(u32 fs, u32 ft)
{
    return ext(2, 14, 0, ft, fs);
}
constexpr u32 esin(u32 fs)
{
    return ext(0, 31, 0, 0, fs);
}
constexpr u32 iaddiu(u32 it, u32 is, u32 imm)
{
    // The immediate has 15 bits in two pieces: the low 11 stay in place and bits 11 to 14 move up
    // to bits 21 to 24, so 0x800 sets bit 21.
    return 0x08u << 25 | (imm & 0x7800) << 10 | it << 16 | is << 11 | (imm & 0x7FF);
}
// Branches by their pc and target.
constexpr u32 branchImm(u32 pc, u32 target)
{
    // The offset counts pairs from the delay slot, not from the branch: from 0x18 to 0x08 it is (8
    // - 24 - 8) / 8 = -3, stored as 0x7FD.
    return u32((s32(target) - s32(pc) - 8) / 8) & 0x7FF;
}
constexpr u32 b(u32 pc, u32 target)
{
    return lower(0x20, 0, 0, 0, branchImm(pc, target));
}
constexpr u32 ibne(u32 it, u32 is, u32 pc, u32 target)
{
    return lower(0x29, 0, it, is, branchImm(pc, target));
}
constexpr u32 jr(u32 is)
{
    return lower(0x24, 0, 0, is, 0);
}
} // namespace SvuEnc

class SuperVuGraphTest : public ::testing::Test
{
protected:
    static constexpr u32 Unit = 1;
    std::vector<u8> m_micro = std::vector<u8>(0x4000);
    // Both copies are taken when the fixture is constructed, so a test may call SetUp again
    // without losing the state to restore.
    u8* m_savedMicro = VU1.microMemory;
    VURegisters m_savedRegs = VU1;

    void SetUp() override
    {
        VU1.microMemory = m_micro.data();
        std::memset(VU1.fmacPipe, 0, sizeof(VU1.fmacPipe));
        std::memset(VU1.ialuPipe, 0, sizeof(VU1.ialuPipe));
        VU1.fdivPipe = {};
        VU1.efuPipe = {};
        svuCompilingVU = Unit;
        svuCurrentVU = &VU1;
        svuCurrentFunction = nullptr;
        sVUresetLists(Unit);
        // Every pair a NOP pair unless the test writes one.
        for (u32 at = 0; at < m_micro.size(); at += 8)
            pair(at, SvuEnc::Nop, SvuEnc::lnop);
    }
    void TearDown() override
    {
        svuBlockList.clear();
        sVUshutdown(Unit);
        VU1 = m_savedRegs;
        // VU1 must not keep pointing at m_micro, which is destroyed with the fixture.
        VU1.microMemory = m_savedMicro;
    }

    void pair(u32 at, u32 upper, u32 lower)
    {
        // The lower word comes first in memory and the upper word four bytes on.
        std::memcpy(&m_micro[at], &lower, 4);
        std::memcpy(&m_micro[at + 4], &upper, 4);
    }

    VuRecBaseBlock* build(u32 start)
    {
        svuBlockList.clear();
        // The entries still point at blocks that the clear above has destroyed, so they must be
        // emptied before the builder looks at them.
        std::fill_n(svuUnits[Unit].pcEntries.get(), 0x4000 / 8, VuRecPcEntry{nullptr});
        return sVUbuildBlockGraph(nullptr, start, svuEmptyPipelines());
    }

    // The graph with its parents and the liveness and flag passes, as a compile runs them.
    VuRecBaseBlock* analyse(u32 start)
    {
        VuRecBaseBlock* first = build(start);
        for (const auto& block : svuBlockList)
            sVUlocalLiveness(*block);
        // The solver joins what the local pass found in each block, so it runs after that loop;
        // dropping flags needs the solved masks.
        sVUsolveLiveness();
        sVUeliminateDeadFlags();
        return first;
    }

    VuRecBaseBlock* blockAt(u32 start)
    {
        // Matches block starts only: an address in the middle of a block gives null.
        for (const auto& b : svuBlockList)
            if (b->startPc == start)
                return b.get();
        return nullptr;
    }

    static std::vector<VuRecInstruction*> pairsOf(VuRecBaseBlock& block)
    {
        std::vector<VuRecInstruction*> out;
        // Write-back and flush records are skipped, so index n is the n-th pair issued in the
        // block.
        for (VuRecInstruction& rec : block.insts)
            if (!rec.isDummy())
                out.push_back(&rec);
        return out;
    }

    static std::vector<VuRecInstruction*> recordsOfType(VuRecBaseBlock& block, u16 type)
    {
        std::vector<VuRecInstruction*> out;
        for (VuRecInstruction& rec : block.insts)
            if (rec.type & type)
                out.push_back(&rec);
        return out;
    }

    // A record analysed from the pair at the address, outside any graph.
    VuRecInstruction analysed(u32 at)
    {
        VuRecInstruction rec;
        // The analyser takes the address from this global, so it is set before the call.
        svuCompilePc = at;
        svuAnalysePair(rec.info, rec.regs);
        return rec;
    }
};
