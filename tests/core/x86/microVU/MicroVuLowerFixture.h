#pragma once

// Programs of real lower instructions, with NOP in the upper half of every pair, run on the
// interpreter and on microVU from the same state.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "System/Config.h"
#include "System/SysCoreThread.h"
#include "Utilities/PageFaultSource.h"
#include "VIF/Vif.h"
#include "VuDifferentialRig.h"
#include "cpudetect.h"
#include "x86/microVU/MicroVu.h"
#include "x86/microVU/MicroVuCompiler.h"

constexpr u32 MxcsrRoundMask = 3u << 13;

// The emulation thread's VU values with the interpreter's rounding (to nearest), so that compiled
// code is compared under the same rounding, and no speed hack: the flag hack drops status updates
// the interpreter makes. The fixture restores what it changes.
inline void useInterpreterRounding()
{
    vuMxcsr.bitmask = emuConfig.Cpu.VuMxcsr.bitmask & ~MxcsrRoundMask;
    emuConfig.Speedhacks.vuFlagHack = false;
    emuConfig.Speedhacks.vuMinMax = false;
}

class MicroVuLowerTest : public VuDifferentialRig
{
protected:
    MicroVU0Recompiler m_rec0;
    MicroVU1Recompiler m_rec1;
    VuRecSettings m_saved;

    void SetUp() override
    {
        VuDifferentialRig::SetUp();
        createPageFaultEvents();
        hostCpuInfo.Identify();
        // The emulation thread's values, every exception masked as divisions by zero need; the
        // interpreter rounds to nearest, so the compiled code is compared with the same rounding.
        useInterpreterRounding();
        fpuMxcsr = emuConfig.Cpu.FpuMxcsr;
        rec().Reserve();
        rec().Reset();
    }
    void TearDown() override
    {
        m_rec0.Shutdown();
        m_rec1.Shutdown();
        m_saved.restore();
        VuDifferentialRig::TearDown();
    }

    MicroVuRecompiler& rec() { return index() ? static_cast<MicroVuRecompiler&>(m_rec1) : m_rec0; }

    // The program from the prepared state on both back ends; the differences outside the class's
    // allowed deviations fail the test. Returns the microVU outcome.
    VuRunOutcome agree(const std::string& name, const std::vector<Pair>& lowerProgram,
                       const std::string& instrClass = "lower", u32 seed = 1,
                       void (*adjust)(VURegisters&) = nullptr)
    {
        VuProgramGenerator gen(seed);
        prepare(gen, lowerProgram);
        if (adjust)
            adjustStart(adjust);
        rec().Clear(0, 0);
        const VuRunOutcome expected = runOn(cpu());
        const VuRunOutcome got = runOn(rec());
        const std::string fields = blockDifferences(expected, got, instrClass);
        EXPECT_TRUE(fields.empty()) << name << ": VU" << index() << " differs in" << fields;
        return got;
    }
};

// A pair of the lower instruction and an upper NOP; the program ends with an E-bit pair.
inline std::vector<Pair> lowerProgram(std::initializer_list<u32> lowers)
{
    std::vector<Pair> p;
    for (u32 l : lowers)
        p.push_back({Enc::nop, l});
    p.push_back({Enc::E | Enc::nop, Enc::lnop});
    p.push_back({Enc::nop, Enc::lnop});
    return p;
}

// A directed program and the class whose allowed deviations its comparison takes.
struct LowerCase
{
    const char* name;
    std::vector<Pair> program;
    const char* instrClass = "lower";
};

// Start states for the directed lower cases, applied to the copies of the units the rig runs
// from; the copies share the memories, so the unit is told by its data memory.

// Quadword q of data memory holds distinct float patterns in every field, over the whole of the
// unit's data memory.
inline void fillDataMemory(VURegisters& u)
{
    const u32 qwc = u.dataMemory == VU1.dataMemory ? 0x400 : 0x100;
    u32* words = reinterpret_cast<u32*>(u.dataMemory);
    for (u32 i = 0; i < qwc * 4; ++i)
        words[i] = 0x3F800000 + i * 0x1357;
}

// Current flags, the registers that show them, and R.
inline void setFlagsAndR(VURegisters& u)
{
    u.VI[VuRegStatusFlag].UL[0] = u.statusFlag = 0x0C3;
    u.VI[VuRegMacFlag].UL[0] = u.macFlag = 0x8421;
    u.VI[VuRegClipFlag].UL[0] = u.clipFlag = 0x00A5F0;
    u.VI[VuRegR].UL[0] = 0x3F800010;
}

// Both VIFs' TOP and ITOP as a test of XTOP and XITOP sets them, and back as they were after it.
class VifTopValues
{
public:
    VifTopValues(u32 top0, u32 itop0, u32 top1, u32 itop1)
    {
        vif0Regs.set(VifTopReg, top0);
        vif0Regs.set(VifItop, itop0);
        vif1Regs.set(VifTopReg, top1);
        vif1Regs.set(VifItop, itop1);
    }
    ~VifTopValues()
    {
        vif0Regs.set(VifTopReg, m_saved[0]);
        vif0Regs.set(VifItop, m_saved[1]);
        vif1Regs.set(VifTopReg, m_saved[2]);
        vif1Regs.set(VifItop, m_saved[3]);
    }
    VifTopValues(const VifTopValues&) = delete;
    VifTopValues& operator=(const VifTopValues&) = delete;

private:
    const u32 m_saved[4] = {vif0Regs[VifTopReg], vif0Regs[VifItop], vif1Regs[VifTopReg], vif1Regs[VifItop]};
};

// Lower encodings beyond those of the VU fixture and the test translators.
namespace Enc
{
constexpr u32 iadd(u32 id, u32 is, u32 it)
{
    return special(0x30, it, is, id);
}
constexpr u32 isub(u32 id, u32 is, u32 it)
{
    return special(0x31, it, is, id);
}
constexpr u32 iaddi(u32 it, u32 is, u32 imm5)
{
    return special(0x32, it, is, imm5);
}
constexpr u32 iand(u32 id, u32 is, u32 it)
{
    return special(0x34, it, is, id);
}
constexpr u32 ior(u32 id, u32 is, u32 it)
{
    return special(0x35, it, is, id);
}
constexpr u32 mr32(u32 dest, u32 ft, u32 fs)
{
    return ext(1, 0x0C, dest, ft, fs);
}
constexpr u32 mtir(u32 it, u32 fs, u32 fsf)
{
    return ext(0, 0x0F, fsf, it, fs);
}
constexpr u32 mfir(u32 dest, u32 ft, u32 is)
{
    return ext(1, 0x0F, dest, ft, is);
}
constexpr u32 lq(u32 dest, u32 ft, u32 is, s32 imm)
{
    return lower(0x00, dest, ft, is, u32(imm));
}
constexpr u32 sq(u32 dest, u32 fs, u32 it, s32 imm)
{
    return lower(0x01, dest, it, fs, u32(imm));
}
constexpr u32 ilw(u32 dest, u32 it, u32 is, s32 imm)
{
    return lower(0x04, dest, it, is, u32(imm));
}
constexpr u32 isw(u32 dest, u32 it, u32 is, s32 imm)
{
    return lower(0x05, dest, it, is, u32(imm));
}
// LQI, SQI, LQD, SQD by their extension table (0-3): the base register is Is for the loads and It
// for the stores.
constexpr u32 stepMem(u32 table, u32 dest, u32 vf, u32 vi)
{
    return table & 1 ? ext(table, 0x0D, dest, vi, vf) : ext(table, 0x0D, dest, vf, vi);
}
constexpr u32 ilwr(u32 dest, u32 it, u32 is)
{
    return ext(2, 0x0F, dest, it, is);
}
constexpr u32 iswr(u32 dest, u32 it, u32 is)
{
    return ext(3, 0x0F, dest, it, is);
}
// Status readers (0x14 FSEQ, 0x16 FSAND, 0x17 FSOR) and FSSET (0x15) with their 12-bit immediate.
constexpr u32 fsOp(u32 op, u32 it, u32 imm12)
{
    return lower(op, (imm12 >> 11) & 1, it, 0, imm12);
}
constexpr u32 fmOp(u32 op, u32 it, u32 is)
{
    return lower(op, 0, it, is, 0);
}
// Clip ops with a 24-bit immediate: 0x10 FCEQ, 0x11 FCSET, 0x12 FCAND, 0x13 FCOR.
constexpr u32 fcOp(u32 op, u32 imm24)
{
    return op << 25 | (imm24 & 0xFFFFFF);
}
constexpr u32 fcget(u32 it)
{
    return lower(0x1C, 0, it, 0, 0);
}
// Random-number ops by their extension table: 0 RNEXT, 1 RGET (dest, ft), 2 RINIT, 3 RXOR (fs, fsf).
constexpr u32 rnext(u32 dest, u32 ft)
{
    return ext(0, 0x10, dest, ft, 0);
}
constexpr u32 rget(u32 dest, u32 ft)
{
    return ext(1, 0x10, dest, ft, 0);
}
constexpr u32 rinit(u32 fs, u32 fsf)
{
    return ext(2, 0x10, fsf, 0, fs);
}
constexpr u32 rxor(u32 fs, u32 fsf)
{
    return ext(3, 0x10, fsf, 0, fs);
}
constexpr u32 xtop(u32 it)
{
    return ext(0, 0x1A, 0, it, 0);
}
constexpr u32 xitop(u32 it)
{
    return ext(1, 0x1A, 0, it, 0);
}
constexpr u32 sqrt(u32 ft, u32 ftf)
{
    return ext(1, 0x0E, ftf << 2, ft, 0);
}
constexpr u32 rsqrt(u32 fs, u32 fsf, u32 ft, u32 ftf)
{
    return ext(2, 0x0E, ftf << 2 | fsf, ft, fs);
}
// Function-unit ops by table and row (0x1C-0x1F); fields is dest or fsf.
constexpr u32 efu(u32 table, u32 row, u32 fields, u32 fs)
{
    return ext(table, row, fields, 0, fs);
}
constexpr u32 mfp(u32 dest, u32 ft)
{
    return ext(0, 0x19, dest, ft, 0);
}
// IBLTZ 0x2C, IBGTZ 0x2D, IBLEZ 0x2E, IBGEZ 0x2F.
constexpr u32 ibz(u32 op, u32 is, s32 offset)
{
    return lower(op, 0, 0, is, u32(offset));
}
constexpr u32 xgkick(u32 is)
{
    return ext(0, 0x1B, 0, 0, is);
}
} // namespace Enc

// An upper and a lower half writing one VF register: the upper result stands, and what else the
// lower instruction does (a base register's step, R's advance) still happens.
inline std::vector<LowerCase> sameRegisterWriteCases()
{
    using namespace Enc;
    const auto beside = [](u32 upper, u32 lower)
    {
        return std::vector<Pair>{{upper, lower}, {nop, lnop},     {nop, lnop}, {nop, lnop},
                                 {nop, lnop},    {E | nop, lnop}, {nop, lnop}};
    };
    const u32 maddy = upper(0x09, 15, 2, 1, 6); // MADDy.xyzw VF6, VF1, VF2y
    return {
        {"LQI.zw VF6, (VI9++)", beside(maddy, stepMem(0, 3, 6, 9)), "upper"},
        {"LQD.x VF6, (--VI9)", beside(add(8, 6, 1, 2), stepMem(2, 8, 6, 9)), "upper"},
        {"RNEXT.xyzw VF6", beside(maddy, rnext(15, 6)), "upper"},
        {"MOVE.xyzw VF6, VF3", beside(maddy, move(15, 6, 3)), "upper"},
    };
}

// Function-unit results at the edges of the unit's range, as the console gives them: the roots take
// the operand's magnitude, the reciprocal of 0 is 0x7FFFFFFF with the sign of the 0, and a result
// beyond the largest magnitude is the largest magnitude (no host infinity or NaN reaches P). The
// operand is VF1.
struct EfuEdgeCase
{
    const char* name;
    u32 lower;
    VuVector fs;
    u32 p;
};

inline std::vector<EfuEdgeCase> efuEdgeCases()
{
    using Enc::efu;
    constexpr u32 Largest = 0x7F7FFFFF, ZeroReciprocal = 0x7FFFFFFF, NegOne = 0xBF800000;
    return {
        {"ERSQRT -1", efu(1, 0x1E, 0, 1), {{NegOne, 0, 0, 0}}, 0x3F800000},
        {"ESQRT -4", efu(0, 0x1E, 0, 1), {{0xC0800000, 0, 0, 0}}, 0x40000000},
        {"ERCPR 0", efu(2, 0x1E, 0, 1), {{0, 0, 0, 0}}, ZeroReciprocal},
        {"ERCPR -0", efu(2, 0x1E, 3, 1), {{0, 0, 0, 0x80000000}}, 0xFFFFFFFF},
        {"ERSQRT 0", efu(1, 0x1E, 1, 1), {{One, 0, 0, 0}}, ZeroReciprocal},
        {"ERLENG (0, 0, 0)", efu(3, 0x1C, 15, 1), {{0, 0, 0, One}}, ZeroReciprocal},
        {"ERSADD (0, 0, 0)", efu(1, 0x1C, 15, 1), {{0, 0, 0, One}}, ZeroReciprocal},
        {"ESADD (0x7FFFFFFF, 0, 0)", efu(0, 0x1C, 15, 1), {{0x7FFFFFFF, 0, 0, 0}}, Largest},
        {"ELENG (0x7FFFFFFF, 0, 0)", efu(2, 0x1C, 15, 1), {{0x7FFFFFFF, 0, 0, 0}}, Largest},
        {"ESADD (Largest, Largest, 0)", efu(0, 0x1C, 15, 1), {{Largest, Largest, 0, 0}}, Largest},
        {"ERSADD (Largest, 0, 0)", efu(1, 0x1C, 15, 1), {{Largest, 0, 0, 0}}, 0},
    };
}
