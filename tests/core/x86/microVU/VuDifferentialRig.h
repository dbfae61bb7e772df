#pragma once

// The differential rig of the VU recompilers: one micro program run from the same state on the
// interpreter and on another back end, and everything the runs must agree on compared field by
// field. A seeded generator builds random programs per instruction class; the first seed is the
// test's own in the default run, fresh in the slow run, or TAVRO_VU_RANDOM_SEED, and a failure
// message prints the command that repeats it.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "System/Config.h"
#include "System/SysCoreThread.h"
#include "core/RandomTestSeed.h"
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

inline constexpr const char* vuDrainReason =
    "the interpreter charges the cycles its pipelines take to drain after the last pair; microVU's "
    "program end takes the cycles of that drain back off the block, so it counts the pairs and their "
    "stalls";

// One list for every VU recompiler.
inline constexpr VuAllowedDeviation vuAllowedDeviations[] = {
    {"P", "efu", "the elementary functions are approximated with SSE arithmetic"},
    {"VI", "vif", "XTOP on VU0 reads VIF0's TOP, where the interpreter leaves It alone"},
    {"status", "fdiv", "FDIV's invalid and divide flags reach the status flag at the issuing pair"},
    {"cycle", "block", vuDrainReason},
    {"status", "flag-hack", "the flag speed hack lets the program end skip the flags no later pair reads"},
    // Not by design: a fault still open. SuperVU drops a parent's write-back that reaches the ending
    // block behind that block's flush record, so after branches the flags left at the end can be an
    // older update's. The readers inside the program are still compared.
    {"status", "svu-end-after-branches", "SuperVU's final flags after branches (open fault)"},
    {"MAC", "svu-end-after-branches", "SuperVU's final flags after branches (open fault)"},
    {"MAC", "flag-hack", "the flag speed hack lets the program end skip the flags no later pair reads"},
    {"cycle", "upper", vuDrainReason},
    {"cycle", "upper-fused", vuDrainReason},
    // SuperVU's forms of the divider and the function unit, which differ from microVU's.
    {"P", "svu-efu",
     "SuperVU runs ESIN, EATAN, EATANxy, EATANxz and EEXP on the x87 unit in extended precision and the "
     "other functions in single precision, without the interpreter's special case of the arctangents of "
     "x = 0"},
    {"Q", "svu-fdiv",
     "SuperVU's RSQRT of 0 by 0 gives +-FLT_MAX with the sign of fs where the interpreter gives +-0, and "
     "takes the sign of a zero root's result from fs alone"},
    {"status", "svu-fdiv",
     "SuperVU's divider sets I for any operand whose sign bit is set, -0 included, and both I and D for "
     "RSQRT by the root of -0"},
    {"TPC", "svu-vi-capture",
     "a SuperVU branch reads a VI register that the integer pair right before it writes with its value from "
     "before that write, as the unit's pipeline does; the interpreter reads the new value"},
    // Named VI registers only: the readers of a flag in programs of the class.
    {"VI", "svu-clip-latency",
     "SuperVU's clip flag reaches FCGET and the clip tests four cycles after CLIP, as MAC and status do; "
     "the interpreter's CLIP writes the clip flag register at once"},
    {"VI", "svu-flag-block-end",
     "SuperVU copies the cells of a block's last flag writes into the flag registers at the block's end, "
     "so the next block's readers see them before the four cycles have passed"},
    {"VI", "svu-fdiv-status",
     "SuperVU's divider writes its invalid and divide flags into the status flag at the issuing pair; the "
     "interpreter's reach the status flag with Q"},
};

// Bits of a flag register (VU layout) a recompiler may leave otherwise than the interpreter in
// programs of a class; the other bits of the register are still compared.
struct VuAllowedFlagBits
{
    u32 reg;
    const char* instrClass;
    u32 bits;
    const char* reason;
};

inline constexpr const char* vuFmacRangeReason =
    "microVU derives only zero and sign from FMAC results: no underflow or overflow flags, nor their "
    "sticky bits";

inline constexpr VuAllowedFlagBits vuAllowedFlagBits[] = {
    {VuRegStatusFlag, "upper", 0x30C, vuFmacRangeReason},
    {VuRegMacFlag, "upper", 0xFF00, vuFmacRangeReason},
    {VuRegStatusFlag, "mixed", 0x003,
     "an FSSET in the last pairs, while the updates before it are still in flight, leaves Z and S of "
     "another update than the interpreter's"},
};

// SuperVU's flag update counts a -0 result as zero and not negative: the field's MAC sign bit
// and, where no other field is negative, the status S bit stay clear, and so does the sticky SS
// where no update was negative otherwise (which only SuperVU's own SS tells). Applied to the
// interpreter's outcome before it is compared with SuperVU's.
inline void svuCountNegativeZeroAsZero(VuRunOutcome& o, const VuRunOutcome& svu)
{
    u32& mac = o.regs.VI[VuRegMacFlag].UL[0];
    u32& status = o.regs.VI[VuRegStatusFlag].UL[0];
    mac &= ~((mac & 0xF) << 4);
    if (!(mac & 0xF0))
        status &= ~2u;
    status &= svu.regs.VI[VuRegStatusFlag].UL[0] | ~0x80u;
}

inline u32 vuComparedFlagBits(u32 reg, const std::string& instrClass)
{
    u32 bits = ~0u;
    for (const VuAllowedFlagBits& a : vuAllowedFlagBits)
        if (a.reg == reg && instrClass == a.instrClass)
            bits &= ~a.bits;
    return bits;
}

inline bool vuDeviationAllowed(const std::string& field, const std::string& instrClass)
{
    for (const VuAllowedDeviation& d : vuAllowedDeviations)
        if (field.rfind(d.field, 0) == 0 && instrClass == d.instrClass)
            return true;
    return false;
}

// The clamp settings the recompilers' upper tests run each family under.
struct VuClampSetting
{
    const char* name;
    bool overflow, extra, sign;
};
inline constexpr VuClampSetting vuClampSettings[] = {
    {"no clamps", false, false, false},
    {"vuOverflow", true, false, false},
    {"vuOverflow + vuSignOverflow", true, false, true},
    {"vuExtraOverflow", true, true, false},
    {"vuExtraOverflow + vuSignOverflow", true, true, true},
};

// The settings a recompiler test may change, as they were when it was made; restore puts them back.
struct VuRecSettings
{
    RecompilerConfig rec = emuConfig.Cpu.Recompiler;
    SpeedhackConfig speed = emuConfig.Speedhacks;
    GamefixConfig fix = emuConfig.Gamefixes;
    SseMxcsr vu = vuMxcsr, fpu = fpuMxcsr;

    void restore() const
    {
        emuConfig.Cpu.Recompiler = rec;
        emuConfig.Speedhacks = speed;
        emuConfig.Gamefixes = fix;
        vuMxcsr = vu;
        fpuMxcsr = fpu;
    }
};

// The recompiler options of the setting; the fixture restores them.
inline void setVuClamps(const VuClampSetting& c)
{
    emuConfig.Cpu.Recompiler.vuOverflow = c.overflow;
    emuConfig.Cpu.Recompiler.vuExtraOverflow = c.extra;
    emuConfig.Cpu.Recompiler.vuSignOverflow = c.sign;
}

class VuProgramGenerator;
using VuPairMaker = Pair (*)(VuProgramGenerator&);

// Instruction classes defined beside their tests, by name; a static VuClassRegistration adds one.
inline std::map<std::string, VuPairMaker>& vuExtraClasses()
{
    static std::map<std::string, VuPairMaker> classes;
    return classes;
}
struct VuClassRegistration
{
    VuClassRegistration(const char* name, VuPairMaker make) { vuExtraClasses()[name] = make; }
};

// Classes whose programs are built whole (branches need to know where they are), by name.
using VuProgramMaker = std::vector<Pair> (*)(VuProgramGenerator&, u32 pairs);
inline std::map<std::string, VuProgramMaker>& vuProgramClasses()
{
    static std::map<std::string, VuProgramMaker> classes;
    return classes;
}
struct VuProgramClassRegistration
{
    VuProgramClassRegistration(const char* name, VuProgramMaker make) { vuProgramClasses()[name] = make; }
};

// Random programs of one instruction class, each ending with an E-bit pair and its delay slot.
class VuProgramGenerator
{
public:
    explicit VuProgramGenerator(u32 seed) : m_rng(seed) {}

    std::vector<Pair> program(const std::string& instrClass, u32 pairs)
    {
        const auto whole = vuProgramClasses().find(instrClass);
        if (whole != vuProgramClasses().end())
            return whole->second(*this, pairs);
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

    // Operands of the "upper" class: +-0, denormals, the largest finite values and exponent-255
    // patterns beside ordinary values. NaNs are positive: the plain clamp the class runs with reads
    // a negative NaN as +max where the VU reads -max (the signed clamp's case).
    u32 biasedValue()
    {
        const u32 sign = below(2) << 31;
        switch (below(10))
        {
            case 0:
                return sign;
            case 1:
                return sign | (1 + below(0x7FFFFF));
            case 2:
                return sign | 0x7F7FFFFF;
            case 3:
                return sign | 0x7F800000;
            case 4:
                return 0x7F800000 | (1 + below(0x7FFFFF));
            default:
                return value();
        }
    }

    // Operands of the "upper-fused" class: +-0 and values of twelve significant bits, so that the
    // product of two is exact in single precision and a fused and a rounded product agree.
    u32 shortValue() { return below(6) ? value() & 0xFFFFF000 : below(2) << 31; }

    // The start value of VF registers, I and Q for programs of the class.
    u32 startValue(const std::string& instrClass)
    {
        if (instrClass == "upper")
            return biasedValue();
        if (instrClass == "upper-fused")
            return shortValue();
        return value();
    }

private:
    std::mt19937 m_rng;

    u32 vf() { return 1 + below(31); }
    u32 dest() { return 1 + below(15); }

    // All four, single x, single y, or any mask.
    u32 upperDest()
    {
        static constexpr u32 masks[] = {15, 8, 4};
        const u32 k = below(4);
        return k < 3 ? masks[k] : dest();
    }

    struct UpperForm
    {
        u32 op;   // bits 0-5; a broadcast family or a scaled conversion takes its field at random
        s32 row;  // bits 6-10 of the FD forms, -1 for Fd
        bool any; // code bits 0-1 chosen at random
    };

    // Every upper instruction whose result the interpreter and microVU agree on for the class's
    // operands.
    Pair upperPair(const std::string& instrClass)
    {
        if (instrClass == "upper")
        {
            // ADD, SUB, MUL, MAX and MINI in every operand form, their ACC forms, and NOP.
            static constexpr UpperForm forms[] = {
                {0x00, -1, true},  {0x04, -1, true},  {0x10, -1, true},  {0x14, -1, true},  {0x18, -1, true},
                {0x1C, -1, false}, {0x1D, -1, false}, {0x1E, -1, false}, {0x1F, -1, false}, {0x20, -1, false},
                {0x22, -1, false}, {0x24, -1, false}, {0x26, -1, false}, {0x28, -1, false}, {0x2A, -1, false},
                {0x2B, -1, false}, {0x2C, -1, false}, {0x2F, -1, false}, {0x3C, 0, true},   {0x3C, 1, true},
                {0x3C, 6, true},   {0x3C, 7, false},  {0x3E, 7, false},  {0x3C, 8, false},  {0x3E, 8, false},
                {0x3C, 9, false},  {0x3E, 9, false},  {0x3C, 10, false}, {0x3E, 10, false}, {0x3C, 11, false},
                {0x3F, 11, false}};
            const UpperForm& f = forms[below(sizeof(forms) / sizeof(forms[0]))];
            const u32 op = f.any ? f.op | below(4) : f.op;
            return {Enc::upper(op, upperDest(), below(32), below(32), f.row < 0 ? below(32) : u32(f.row)),
                    Enc::lnop};
        }
        // "upper-fused": the multiply-adds, outer products, CLIP, ABS and the conversions. Sources
        // come from VF0-VF15 and results go to VF16-VF31, so every product has exact operands.
        static constexpr UpperForm forms[] = {
            {0x08, -1, true},  {0x0C, -1, true},  {0x21, -1, false}, {0x23, -1, false}, {0x25, -1, false},
            {0x27, -1, false}, {0x29, -1, false}, {0x2D, -1, false}, {0x2E, -1, false}, {0x3C, 2, true},
            {0x3C, 3, true},   {0x3C, 4, true},   {0x3C, 5, true},   {0x3D, 7, false},  {0x3F, 7, false},
            {0x3D, 8, false},  {0x3F, 8, false},  {0x3D, 9, false},  {0x3F, 9, false},  {0x3D, 10, false},
            {0x3D, 11, false}, {0x3E, 11, false}};
        const UpperForm& f = forms[below(sizeof(forms) / sizeof(forms[0]))];
        const u32 op = f.any ? f.op | below(4) : f.op;
        const u32 fs = below(16), ft = below(16), fd = 16 + below(16);
        // OPMSUB and OPMULA with their xyz mask; ABS and the conversions write Ft.
        const bool outer = op == 0x2E || (op == 0x3E && f.row == 11);
        const bool writesFt = f.row == 4 || f.row == 5 || (op == 0x3D && f.row == 7);
        const u32 dest = outer ? 14 : upperDest();
        return {Enc::upper(op, dest, writesFt ? fd : ft, fs, f.row < 0 ? fd : u32(f.row)), Enc::lnop};
    }

    Pair pair(const std::string& instrClass)
    {
        const auto extra = vuExtraClasses().find(instrClass);
        if (extra != vuExtraClasses().end())
            return extra->second(*this);
        if (instrClass == "upper" || instrClass == "upper-fused")
            return upperPair(instrClass);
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

// The seeds of a random test: the first as every random test takes it (fixed in the default run,
// fresh in the slow run, TAVRO_VU_RANDOM_SEED when given), the count from TAVRO_VU_RANDOM_COUNT.
struct VuRandomSeeds
{
    u32 first, count;

    explicit VuRandomSeeds(u32 defaultCount)
        : first(randomTestSeed("TAVRO_VU_RANDOM_SEED", 1)),
          count(envNumber("TAVRO_VU_RANDOM_COUNT", defaultCount))
    {
    }
};

// The upper families the recompilers' upper tests run under every mask and clamp setting.
struct VuUpperFamily
{
    const char* name;
    u32 op, row; // row: bits 6-10 for the FD forms, else Fd = 3
    bool outer;  // OPMULA and OPMSUB: xyz only
};
inline constexpr VuUpperFamily vuUpperFamilies[] = {
    {"ADDy", 0x01, 3, false},   {"SUBw", 0x07, 3, false},   {"MADDz", 0x0A, 3, false},
    {"MADDw", 0x0B, 3, false},  {"MSUBx", 0x0C, 3, false},  {"MAXy", 0x11, 3, false},
    {"MINIz", 0x16, 3, false},  {"MULw", 0x1B, 3, false},   {"MULq", 0x1C, 3, false},
    {"MAXi", 0x1D, 3, false},   {"MULi", 0x1E, 3, false},   {"MINIi", 0x1F, 3, false},
    {"ADDq", 0x20, 3, false},   {"MADDq", 0x21, 3, false},  {"ADDi", 0x22, 3, false},
    {"MADDi", 0x23, 3, false},  {"SUBq", 0x24, 3, false},   {"MSUBq", 0x25, 3, false},
    {"SUBi", 0x26, 3, false},   {"MSUBi", 0x27, 3, false},  {"ADD", 0x28, 3, false},
    {"MADD", 0x29, 3, false},   {"MUL", 0x2A, 3, false},    {"MAX", 0x2B, 3, false},
    {"SUB", 0x2C, 3, false},    {"MSUB", 0x2D, 3, false},   {"OPMSUB", 0x2E, 3, true},
    {"MINI", 0x2F, 3, false},   {"ADDAy", 0x3D, 0, false},  {"SUBAx", 0x3C, 1, false},
    {"MADDAw", 0x3F, 2, false}, {"MSUBAz", 0x3E, 3, false}, {"ITOF0", 0x3C, 4, false},
    {"ITOF4", 0x3D, 4, false},  {"ITOF12", 0x3E, 4, false}, {"ITOF15", 0x3F, 4, false},
    {"FTOI0", 0x3C, 5, false},  {"FTOI4", 0x3D, 5, false},  {"FTOI12", 0x3E, 5, false},
    {"FTOI15", 0x3F, 5, false}, {"MULAz", 0x3E, 6, false},  {"MULAq", 0x3C, 7, false},
    {"ABS", 0x3D, 7, false},    {"MULAi", 0x3E, 7, false},  {"CLIP", 0x3F, 7, false},
    {"ADDAq", 0x3C, 8, false},  {"MADDAq", 0x3D, 8, false}, {"ADDAi", 0x3E, 8, false},
    {"MADDAi", 0x3F, 8, false}, {"SUBAq", 0x3C, 9, false},  {"MSUBAq", 0x3D, 9, false},
    {"SUBAi", 0x3E, 9, false},  {"MSUBAi", 0x3F, 9, false}, {"ADDA", 0x3C, 10, false},
    {"MADDA", 0x3D, 10, false}, {"MULA", 0x3E, 10, false},  {"SUBA", 0x3C, 11, false},
    {"MSUBA", 0x3D, 11, false}, {"OPMULA", 0x3E, 11, true}, {"NOP", 0x3F, 11, false},
};

// ABS and the conversions write Ft.
inline bool vuUpperWritesFt(const VuUpperFamily& f)
{
    return f.op >= 0x3C && (f.row == 4 || f.row == 5 || (f.op == 0x3D && f.row == 7));
}

// A family's instruction under the mask (ABS and the conversions write VF3 from VF1, the others
// read VF1 and VF2), then its result and ACC read again from the registers the back end keeps them
// in (MAX reads the raw patterns the conversions leave); the program ends with the given pair.
inline std::vector<Pair> vuUpperFamilyProgram(const VuUpperFamily& f, u32 mask, const Pair& end)
{
    const Pair nop = {Enc::nop, Enc::lnop};
    const u32 upper = Enc::upper(f.op, mask, vuUpperWritesFt(f) ? 3 : 2, 1, f.row);
    return {{upper, Enc::lnop},
            {Enc::upper(0x2B, 15, 0, 3, 5), Enc::lnop},
            {Enc::upper(0x29, 15, 0, 0, 6), Enc::lnop},
            nop,
            nop,
            nop,
            nop,
            end,
            nop};
}

// The operands of the family runs: values of twelve significant bits, so that every product of two
// is exact and fused and rounded multiply-adds agree.
inline void vuUpperOperands(VURegisters& u)
{
    u.VF[1] = {{0x3FC00000, 0xC0100000, 0x40400000, 0xBF400000}}; // 1.5 -2.25 3 -0.75
    u.VF[2] = {{0x3F000000, 0x40800000, 0xBFA00000, 0x40000000}}; // 0.5 4 -1.25 2
    u.VF[3] = {{0x40A00000, 0x40C00000, 0x40E00000, 0x41000000}}; // 5 6 7 8
    u.ACC = {{0x41200000, 0xC1A00000, 0x3F000000, 0x40E00000}};   // 10 -20 0.5 7
    u.VI[VuRegI].UL[0] = 0x3FA00000;                              // 1.25
    u.VI[VuRegQ].UL[0] = 0x40400000;                              // 3
}

class VuDifferentialRig : public VuBothUnitsTest
{
protected:
    // The flags and cycle of both outcomes, for a failure message.
    static std::string flagsOf(const VuRunOutcome& a, const VuRunOutcome& b)
    {
        char text[160];
        std::snprintf(text, sizeof(text), " (status %x/%x, MAC %x/%x, clip %x/%x, cycle %u/%u)",
                      a.regs.VI[VuRegStatusFlag].UL[0], b.regs.VI[VuRegStatusFlag].UL[0],
                      a.regs.VI[VuRegMacFlag].UL[0], b.regs.VI[VuRegMacFlag].UL[0],
                      a.regs.VI[VuRegClipFlag].UL[0], b.regs.VI[VuRegClipFlag].UL[0], u32(a.regs.cycle),
                      u32(b.regs.cycle));
        return text;
    }

    static std::string listed(const std::vector<std::string>& fields)
    {
        std::string s;
        for (const std::string& f : fields)
            s += " " + f;
        return s;
    }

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

    // Changes the prepared state of both units (for a start value the generator does not give);
    // what it writes through the memory pointers becomes part of the prepared memories.
    void adjustStart(void (*adjust)(VURegisters&))
    {
        adjust(m_start0);
        adjust(m_start1);
        m_startBlock.assign(block, block + sizeof(block));
    }
    // The prepared state of the unit, for a test to adjust before the runs.
    VURegisters& startState() { return index() ? m_start1 : m_start0; }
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

    // The program from the state adjust leaves, on the interpreter and on the other back end, which
    // compiles afresh so that the settings of the moment apply; the interpreter's outcome first.
    std::pair<VuRunOutcome, VuRunOutcome> runBoth(BaseVuCpuProvider& other, const std::vector<Pair>& program,
                                                  const std::function<void(VURegisters&)>& adjust)
    {
        VuProgramGenerator gen(1);
        prepare(gen, program);
        adjust(startState());
        other.Reset();
        const VuRunOutcome expected = runOn(cpu());
        return {expected, runOn(other)};
    }

    // A write mask of the upper families' programs, by name.
    struct UpperMask
    {
        const char* name;
        u32 mask;
    };

    // Every upper family under every clamp setting and each mask (the outer products under xyz
    // alone) agrees on the interpreter and the other back end; hostForm names the host code form
    // in a failure.
    void compareUpperFamilies(BaseVuCpuProvider& other, std::initializer_list<UpperMask> masks,
                              const Pair& end, const char* hostForm = "")
    {
        for (const VuClampSetting& clamps : vuClampSettings)
            for (const VuUpperFamily& f : vuUpperFamilies)
                for (const UpperMask& m : masks)
                {
                    if (f.outer && m.mask != 14)
                        continue;
                    setVuClamps(clamps);
                    const auto [expected, got] =
                        runBoth(other, vuUpperFamilyProgram(f, m.mask, end), vuUpperOperands);
                    EXPECT_EQ(listed(differences(expected, got, "upper")), "")
                        << "VU" << index() << " " << f.name << "." << m.name << " with " << clamps.name
                        << hostForm << flagsOf(expected, got);
                }
    }

    // The fields in which the outcomes differ beyond the class's and the block shape's allowed
    // deviations, listed for a failure message.
    static std::string blockDifferences(const VuRunOutcome& a, const VuRunOutcome& b,
                                        const std::string& instrClass)
    {
        std::string fields;
        for (const std::string& f : differences(a, b, instrClass))
            if (!vuDeviationAllowed(f, "block"))
                fields += " " + f;
        return fields;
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
            check(s.name, ((a.regs.VI[s.reg].UL[0] ^ b.regs.VI[s.reg].UL[0]) &
                           vuComparedFlagBits(s.reg, instrClass)) == 0);
        check("ACC", std::memcmp(&a.regs.ACC, &b.regs.ACC, 16) == 0);
        check("cycle", a.regs.cycle == b.regs.cycle);
        check("micro memory", a.micro == b.micro);
        check("data memory", a.data == b.data);
        check("VPU-STAT", a.vpuStat == b.vpuStat);
        return found;
    }

    // Random programs of the class, run on both back ends from the test's seed (fixedSeed in the
    // default run); the command that repeats a failing program is printed. alsoAllowed names further
    // classes whose deviations the programs may show too.
    void compareRandomPrograms(BaseVuCpuProvider& reference, BaseVuCpuProvider& other,
                               const std::string& instrClass, u32 fixedSeed, u32 programs, u32 pairs,
                               std::initializer_list<const char*> alsoAllowed = {})
    {
        compareSeeds(reference, other, instrClass, randomTestSeed("TAVRO_VU_RANDOM_SEED", fixedSeed),
                     programs, pairs, alsoAllowed);
    }
    // The same over the seeds of the run (VuRandomSeeds: the count from the environment).
    void compareRandomPrograms(BaseVuCpuProvider& reference, BaseVuCpuProvider& other,
                               const std::string& instrClass, const VuRandomSeeds& seeds, u32 pairs,
                               std::initializer_list<const char*> alsoAllowed = {})
    {
        compareSeeds(reference, other, instrClass, seeds.first, seeds.count, pairs, alsoAllowed);
    }

    void compareSeeds(BaseVuCpuProvider& reference, BaseVuCpuProvider& other, const std::string& instrClass,
                      u32 firstSeed, u32 programs, u32 pairs, std::initializer_list<const char*> alsoAllowed)
    {
        for (u32 seed = firstSeed; seed - firstSeed < programs; ++seed)
        {
            VuProgramGenerator gen(seed);
            prepare(gen, gen.program(instrClass, pairs));
            // The program was written behind the back ends' backs: the whole micro memory (in
            // words) is told as changed, as the memory writers tell them of what they write.
            const u32 words = (index() ? 0x4000 : 0x1000) / 4;
            reference.Clear(0, words);
            other.Clear(0, words);
            const VuRunOutcome expected = runOn(reference);
            const VuRunOutcome got = runOn(other);
            const std::vector<std::string> diff = differences(expected, got, instrClass);
            std::string fields;
            for (const std::string& f : diff)
                if (std::none_of(alsoAllowed.begin(), alsoAllowed.end(),
                                 [&](const char* c) { return vuDeviationAllowed(f, c); }))
                    fields += " " + f;
            EXPECT_TRUE(fields.empty()) << "VU" << index() << " " << instrClass << " seed " << seed
                                        << " differs in" << fields << flagsOf(expected, got)
                                        << "; repeat it with\n"
                                        << repeatCommand("TAVRO_VU_RANDOM_SEED=" + std::to_string(seed) +
                                                         " TAVRO_VU_RANDOM_COUNT=1");
        }
    }

    VURegisters m_start0 = {}, m_start1 = {};
    std::vector<u8> m_startBlock;
};
