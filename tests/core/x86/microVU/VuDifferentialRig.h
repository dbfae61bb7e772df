#pragma once

// The differential rig of the VU recompilers: one micro program run from the same state on the
// interpreter and on another back end, and everything the runs must agree on compared field by
// field. A seeded generator builds random programs per instruction class; its seed goes into every
// failure message.

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "core/VU/VuMicroFixture.h"

// What a run leaves that the back ends must agree on.
struct VuRunOutcome
{
    VURegisters regs;
    std::vector<u8> micro, data;
    u32 vpuStat;
};

// A documented way a recompiler may differ from the interpreter: the field it affects, the
// instruction class whose programs may show it, and why.
struct VuAllowedDeviation
{
    const char* field;
    const char* instrClass;
    const char* reason;
};

// One list for every VU recompiler.
inline constexpr VuAllowedDeviation vuAllowedDeviations[] = {
    {"P", "efu", "the elementary functions are approximated with SSE arithmetic"},
    {"R", "random", "RNEXT with ft = 0 still advances R"},
    {"VI", "vif", "XTOP on VU0 reads VIF1's TOP as VU1 does"},
    {"status", "fdiv", "FDIV's invalid and divide flags reach the status flag at the issuing pair"},
    {"cycle", "block",
     "the interpreter charges the cycles its pipelines take to drain after the last pair; microVU's "
     "program end takes the cycles of that drain back off the block, so it counts the pairs and their "
     "stalls"},
};

inline bool vuDeviationAllowed(const std::string& field, const std::string& instrClass)
{
    for (const VuAllowedDeviation& d : vuAllowedDeviations)
        if (field.rfind(d.field, 0) == 0 && instrClass == d.instrClass)
            return true;
    return false;
}

// Random programs of one instruction class, each ending with an E-bit pair and its delay slot.
class VuProgramGenerator
{
public:
    explicit VuProgramGenerator(u32 seed) : m_rng(seed) {}

    std::vector<Pair> program(const std::string& instrClass, u32 pairs)
    {
        std::vector<Pair> p;
        for (u32 i = 0; i < pairs; ++i)
            p.push_back(pair(instrClass));
        p.push_back({Enc::E | Enc::nop, Enc::lnop});
        p.push_back({Enc::nop, Enc::lnop});
        return p;
    }

    u32 below(u32 n) { return std::uniform_int_distribution<u32>(0, n - 1)(m_rng); }

    // A finite float of modest magnitude, either sign.
    u32 value()
    {
        const u32 exponent = 120 + below(16);
        return below(2) << 31 | exponent << 23 | below(1u << 23);
    }

private:
    std::mt19937 m_rng;

    u32 vf() { return 1 + below(31); }
    u32 dest() { return 1 + below(15); }

    Pair pair(const std::string& instrClass)
    {
        if (instrClass == "fmac")
        {
            // ADD, MADD, MUL, MAX, SUB, MSUB, MINI with a register operand, and ADDi, ADDq.
            static constexpr u32 ops[] = {0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2F, 0x22, 0x20};
            const u32 op = ops[below(sizeof(ops) / sizeof(ops[0]))];
            return {Enc::upper(op, dest(), op >= 0x28 ? vf() : 0, vf(), vf()), Enc::lnop};
        }
        if (instrClass == "integer")
        {
            const u32 it = 1 + below(15), is = below(16), imm = below(0x8000);
            return {Enc::nop, below(2) ? Enc::iaddiu(it, is, imm) : Enc::isubiu(it, is, imm)};
        }
        // "fdiv": a division and the wait for its result.
        if (below(2))
            return {Enc::nop, Enc::div(vf(), below(4), vf(), below(4))};
        return {Enc::nop, Enc::waitq};
    }
};

class VuDifferentialRig : public VuBothUnitsTest
{
protected:
    // Random VF and VI values and the program at 0; the state both runs start from.
    void prepare(VuProgramGenerator& gen, const std::vector<Pair>& program)
    {
        reset();
        for (u32 r = 1; r < 32; ++r)
            setVf(r, gen.value(), gen.value(), gen.value(), gen.value());
        for (u32 r = 1; r < 16; ++r)
            unit().VI[r].UL[0] = gen.below(0x10000);
        load(program);
        m_start0 = VU0;
        m_start1 = VU1;
        m_startBlock.assign(block, block + sizeof(block));
    }

    // What the units and memories hold now becomes the state both runs start from (a case that
    // needs particular values sets them after prepare).
    void keepAsStart()
    {
        m_start0 = VU0;
        m_start1 = VU1;
        m_startBlock.assign(block, block + sizeof(block));
    }

    // The value VI register r of the unit had in the prepared state.
    u32 startVi(u32 r) const { return (index() ? m_start1 : m_start0).VI[r].UL[0]; }
    u32 startCycle() const { return (index() ? m_start1 : m_start0).cycle; }

    // Runs the prepared program on the back end from the prepared state until it stops.
    VuRunOutcome runOn(BaseVuCpuProvider& cpu)
    {
        VU0 = m_start0;
        VU1 = m_start1;
        std::copy(m_startBlock.begin(), m_startBlock.end(), block);
        start();
        for (int slice = 0; slice < 64 && running(); ++slice)
            cpu.Execute(1024);
        const u32 size = index() ? 0x4000 : 0x1000;
        return {unit(),
                {unit().microMemory, unit().microMemory + size},
                {unit().dataMemory, unit().dataMemory + size},
                VU0.VI[VuRegVpuStat].UL[0]};
    }

    // The fields in which the outcomes differ, less the allowed deviations of the class.
    static std::vector<std::string> differences(const VuRunOutcome& a, const VuRunOutcome& b,
                                                const std::string& instrClass)
    {
        std::vector<std::string> found;
        auto check = [&](const std::string& field, bool equal)
        {
            if (!equal && !vuDeviationAllowed(field, instrClass))
                found.push_back(field);
        };
        for (int r = 0; r < 32; ++r)
            check("VF" + std::to_string(r), std::memcmp(&a.regs.VF[r], &b.regs.VF[r], 16) == 0);
        for (int r = 0; r < 16; ++r)
            check("VI" + std::to_string(r), a.regs.VI[r].UL[0] == b.regs.VI[r].UL[0]);
        static constexpr struct
        {
            u32 reg;
            const char* name;
        } specials[] = {{VuRegStatusFlag, "status"},
                        {VuRegMacFlag, "MAC"},
                        {VuRegClipFlag, "clip"},
                        {20, "R"},
                        {21, "I"},
                        {VuRegQ, "Q"},
                        {VuRegP, "P"},
                        {VuRegTpc, "TPC"}};
        for (const auto& s : specials)
            check(s.name, a.regs.VI[s.reg].UL[0] == b.regs.VI[s.reg].UL[0]);
        check("ACC", std::memcmp(&a.regs.ACC, &b.regs.ACC, 16) == 0);
        check("cycle", a.regs.cycle == b.regs.cycle);
        check("micro memory", a.micro == b.micro);
        check("data memory", a.data == b.data);
        check("VPU-STAT", a.vpuStat == b.vpuStat);
        return found;
    }

    // Random programs of the class, run on both back ends; the seed of a failing program is printed.
    void compareRandomPrograms(BaseVuCpuProvider& reference, BaseVuCpuProvider& other,
                               const std::string& instrClass, u32 firstSeed, u32 programs, u32 pairs)
    {
        for (u32 seed = firstSeed; seed < firstSeed + programs; ++seed)
        {
            VuProgramGenerator gen(seed);
            prepare(gen, gen.program(instrClass, pairs));
            const VuRunOutcome expected = runOn(reference);
            const VuRunOutcome got = runOn(other);
            const std::vector<std::string> diff = differences(expected, got, instrClass);
            std::string fields;
            for (const std::string& f : diff)
                fields += " " + f;
            EXPECT_TRUE(diff.empty())
                << "VU" << index() << " " << instrClass << " seed " << seed << " differs in" << fields;
        }
    }

private:
    VURegisters m_start0 = {}, m_start1 = {};
    std::vector<u8> m_startBlock;
};
