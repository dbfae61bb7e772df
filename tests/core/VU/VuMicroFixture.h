#pragma once

// Micro programs for the VU tests: an encoder of instruction words and a fixture that runs them on
// either unit through its interpreter back end, over memories of the fixture's own.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "EE/R5900.h"
#include "VU/VuInterp.h"
#include "VU/VuRegisters.h"
#include "VU/VuMemory.h"

constexpr u32 One = 0x3F800000;
constexpr u32 Two = 0x40000000;
constexpr u32 Three = 0x40400000;

// Upper words as the cross assembler's COP2 forms hold them in their low 25 bits, control bits
// above; lower words by their fields.
namespace Enc
{
constexpr u32 I = 1u << 31, E = 1u << 30, M = 1u << 29;
constexpr u32 upper(u32 op, u32 dest, u32 ft, u32 fs, u32 fd)
{
    return dest << 21 | ft << 16 | fs << 11 | fd << 6 | op;
}
constexpr u32 add(u32 dest, u32 fd, u32 fs, u32 ft)
{
    return upper(0x28, dest, ft, fs, fd);
}
constexpr u32 addi(u32 dest, u32 fd, u32 fs)
{
    return upper(0x22, dest, 0, fs, fd);
}
constexpr u32 addq(u32 dest, u32 fd, u32 fs)
{
    return upper(0x20, dest, 0, fs, fd);
}
constexpr u32 nop = 0x2FF;

// Lower-1 forms: opcode, dest, ft/it, fs/is and the low eleven bits (imm11, or imm12/imm24 parts).
constexpr u32 lower(u32 op, u32 dest, u32 ft, u32 fs, u32 low)
{
    return op << 25 | dest << 21 | ft << 16 | fs << 11 | (low & 0x7FF);
}
// Lower-2 forms by their index, with fd/id/imm5 in bits 6-10.
constexpr u32 special(u32 index, u32 ft, u32 fs, u32 fd)
{
    return 0x40u << 25 | ft << 16 | fs << 11 | (fd & 31) << 6 | index;
}
// Lower-3 forms by table and row; fields holds dest or fsf/ftf (bits 21-24).
constexpr u32 ext(u32 table, u32 row, u32 fields, u32 ft, u32 fs)
{
    return 0x40u << 25 | fields << 21 | ft << 16 | fs << 11 | row << 6 | 0x3C | table;
}
constexpr u32 lnop = ext(0, 12, 0, 0, 0); // MOVE of nothing
constexpr u32 iaddiu(u32 it, u32 is, u32 imm)
{
    return 0x08u << 25 | (imm & 0x7800) << 10 | it << 16 | is << 11 | (imm & 0x7FF);
}
constexpr u32 isubiu(u32 it, u32 is, u32 imm)
{
    return iaddiu(it, is, imm) | 1u << 25;
}
constexpr u32 b(s32 offset)
{
    return lower(0x20, 0, 0, 0, u32(offset));
}
constexpr u32 fmand(u32 it, u32 is)
{
    return lower(0x1A, 0, it, is, 0);
}
constexpr u32 move(u32 dest, u32 ft, u32 fs)
{
    return ext(0, 12, dest, ft, fs);
}
constexpr u32 div(u32 fs, u32 fsf, u32 ft, u32 ftf)
{
    return ext(0, 14, ftf << 2 | fsf, ft, fs);
}
constexpr u32 waitq = ext(3, 14, 0, 0, 0);
constexpr u32 waitp = ext(3, 30, 0, 0, 0);
} // namespace Enc

struct Pair
{
    u32 upper, lower;
};

class VuUnitTest : public ::testing::Test
{
protected:
    int m_unit = 0;
    alignas(16) u8 block[VuBlock::Size] = {};
    VURegisters saved0 = {}, saved1 = {};
    u32 savedCycle = 0, savedNext = 0;
    IntVU0Provider vu0;
    IntVU1Provider vu1;

    void SetUp() override
    {
        saved0 = VU0;
        saved1 = VU1;
        savedCycle = cpuRegs.cycle;
        savedNext = eeNextEventCycle;
        reset();
    }

    // Both units zeroed and reset over cleared memories, for each case of a table.
    void reset()
    {
        std::memset(block, 0, sizeof(block));
        std::memset(&VU0, 0, sizeof(VU0));
        std::memset(&VU1, 0, sizeof(VU1));
        vuPublishMemories(block + VuBlock::Vu0MicroOffset, block + VuBlock::Vu0DataOffset,
                          block + VuBlock::Vu1MicroOffset, block + VuBlock::Vu1DataOffset);
        vuResetRegisters();
    }

    void TearDown() override
    {
        VU0 = saved0;
        VU1 = saved1;
        cpuRegs.cycle = savedCycle;
        eeNextEventCycle = savedNext;
    }

    int index() const { return m_unit; }
    VURegisters& unit() { return index() == 0 ? VU0 : VU1; }
    IntVuProvider& cpu() { return index() == 0 ? static_cast<IntVuProvider&>(vu0) : vu1; }
    u32 runningBit() const { return index() == 0 ? 0x1 : 0x100; }
    bool running() const { return VU0.VI[VuRegVpuStat].UL[0] & runningBit(); }

    void load(const std::vector<Pair>& program, u32 at = 0)
    {
        u32* words = reinterpret_cast<u32*>(unit().microMemory + at);
        for (size_t i = 0; i < program.size(); ++i)
        {
            words[2 * i] = program[i].lower;
            words[2 * i + 1] = program[i].upper;
        }
    }

    void start(u32 tpc = 0)
    {
        unit().VI[VuRegTpc].UL[0] = tpc;
        VU0.VI[VuRegVpuStat].UL[0] |= runningBit();
    }

    // Loads the program at 0 and runs its first pairs.
    void run(const std::vector<Pair>& program, u32 pairs)
    {
        load(program);
        start();
        cpu().Execute(pairs);
    }

    void setVf(u32 r, u32 x, u32 y, u32 z, u32 w) { unit().VF[r] = {{x, y, z, w}}; }
    u32 vi(u32 r) { return unit().VI[r].UL[0]; }
};

// The fixture of a test run on VU0 and VU1 in turn: the parameter is the unit.
class VuBothUnitsTest : public VuUnitTest, public ::testing::WithParamInterface<int>
{
protected:
    void SetUp() override
    {
        m_unit = GetParam();
        VuUnitTest::SetUp();
    }
};
