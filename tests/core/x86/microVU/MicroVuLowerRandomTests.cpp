// Random programs of the lower instruction classes, run on the interpreter and on microVU.

#include "MicroVuLowerFixture.h"

namespace
{
u32 vi(VuProgramGenerator& g)
{
    return g.below(16);
}
u32 vf(VuProgramGenerator& g)
{
    return g.below(32);
}
u32 dest(VuProgramGenerator& g)
{
    return 1 + g.below(15);
}
Pair lower(u32 l)
{
    return {Enc::nop, l};
}

Pair integerPair(VuProgramGenerator& g)
{
    using namespace Enc;
    switch (g.below(11))
    {
        case 0:
            return lower(iadd(vi(g), vi(g), vi(g)));
        case 1:
            return lower(isub(vi(g), vi(g), vi(g)));
        case 2:
            return lower(iand(vi(g), vi(g), vi(g)));
        case 3:
            return lower(ior(vi(g), vi(g), vi(g)));
        case 4:
            return lower(iaddi(vi(g), vi(g), g.below(32)));
        case 5:
            return lower(iaddiu(vi(g), vi(g), g.below(0x8000)));
        case 6:
            return lower(isubiu(vi(g), vi(g), g.below(0x8000)));
        case 7:
            return lower(mfir(dest(g), vf(g), vi(g)));
        case 8:
            return lower(mtir(vi(g), vf(g), g.below(4)));
        case 9:
            return lower(mr32(dest(g), vf(g), vf(g)));
        default:
            return lower(move(dest(g), vf(g), vf(g)));
    }
}

Pair memoryPair(VuProgramGenerator& g)
{
    using namespace Enc;
    const s32 imm = s32(g.below(0x800)) - 0x400;
    // One field for the integer loads: with several the interpreter takes the last, microVU the
    // first. The decrementing forms get a real base: VI0 - 1 addresses the last quadword on
    // microVU and quadword 0 on the interpreter.
    const u32 field = 8u >> g.below(4);
    const u32 table = g.below(4);
    switch (g.below(8))
    {
        case 0:
            return lower(lq(dest(g), vf(g), vi(g), imm));
        case 1:
            return lower(sq(dest(g), vf(g), vi(g), imm));
        case 2:
            return lower(stepMem(table, dest(g), vf(g), table >= 2 ? 1 + g.below(15) : vi(g)));
        case 3:
            return lower(ilw(field, vi(g), vi(g), imm));
        case 4:
            return lower(isw(dest(g), vi(g), vi(g), imm));
        case 5:
            return lower(ilwr(field, vi(g), vi(g)));
        case 6:
            return lower(iswr(dest(g), vi(g), vi(g)));
        default:
            return lower(iaddiu(1 + g.below(15), 0, g.below(0x500)));
    }
}

Pair flagPair(VuProgramGenerator& g)
{
    using namespace Enc;
    static constexpr u32 fsOps[] = {0x14, 0x15, 0x16, 0x17};
    static constexpr u32 fmOps[] = {0x18, 0x1A, 0x1B};
    // FCSET is left out: its value reaches the clip readers with the latency of a clip-flag update,
    // where the interpreter shows it at once (the directed tests read it after that latency).
    static constexpr u32 fcOps[] = {0x10, 0x12, 0x13};
    switch (g.below(4))
    {
        case 0:
            return lower(fsOp(fsOps[g.below(4)], vi(g), g.below(0x1000)));
        case 1:
            return lower(fmOp(fmOps[g.below(3)], vi(g), vi(g)));
        case 2:
            return lower(fcOp(fcOps[g.below(3)], g.below(0x1000000)));
        default:
            return lower(fcget(vi(g)));
    }
}

Pair randomPair(VuProgramGenerator& g)
{
    using namespace Enc;
    switch (g.below(4))
    {
        case 0:
            return lower(rnext(dest(g), vf(g)));
        case 1:
            return lower(rget(dest(g), vf(g)));
        case 2:
            return lower(rinit(vf(g), g.below(4)));
        default:
            return lower(rxor(vf(g), g.below(4)));
    }
}

Pair dividerPair(VuProgramGenerator& g)
{
    using namespace Enc;
    switch (g.below(4))
    {
        case 0:
            return lower(div(vf(g), g.below(4), vf(g), g.below(4)));
        case 1:
            return lower(sqrt(vf(g), g.below(4)));
        case 2:
            return lower(rsqrt(vf(g), g.below(4), vf(g), g.below(4)));
        default:
            return lower(waitq);
    }
}

// The function-unit ops (their results are approximations: P itself is not compared) and WAITP.
Pair efuPair(VuProgramGenerator& g)
{
    using namespace Enc;
    static constexpr struct
    {
        u32 table, row;
        bool byDest;
    } ops[] = {{0, 0x1C, true},  {1, 0x1C, true},  {2, 0x1C, true},  {3, 0x1C, true},  {0, 0x1D, true},
               {1, 0x1D, true},  {2, 0x1D, true},  {0, 0x1E, false}, {1, 0x1E, false}, {2, 0x1E, false},
               {0, 0x1F, false}, {1, 0x1F, false}, {2, 0x1F, false}, {3, 0x1E, false}};
    const auto& op = ops[g.below(sizeof(ops) / sizeof(ops[0]))];
    return lower(efu(op.table, op.row, op.byDest ? dest(g) : g.below(4), vf(g)));
}

// Lower ops beside FMAC ops, so that the flag readers see the flags real upper ops produce and the
// pair order (lower first, the VF backup) is exercised. The lower ops put only floats into VF
// registers and memory (no MFIR, no ISW): an integer bit pattern would be a NaN or denormal
// operand of the FMAC ops, whose clamps are the upper tests' subject.
Pair mixedLower(VuProgramGenerator& g)
{
    using namespace Enc;
    switch (g.below(6))
    {
        case 0:
            return lower(iadd(vi(g), vi(g), vi(g)));
        case 1:
            return lower(g.below(2) ? lq(dest(g), vf(g), vi(g), s32(g.below(0x40)))
                                    : sq(dest(g), vf(g), vi(g), 0));
        case 2:
            return lower(mr32(dest(g), vf(g), vf(g)));
        case 3:
            return randomPair(g);
        default:
        {
            // The status readers leave the sticky ZS, SS, US and OS bits out: the interpreter's
            // take the flags of the update before, microVU's OR every update in. FSEQ compares
            // them too, so it becomes FSAND here.
            constexpr u32 sticky = 0x3C0;
            const u32 l = flagPair(g).lower;
            const u32 op = l >> 25, it = (l >> 16) & 15, imm = ((l >> 21) & 1) << 11 | (l & 0x7FF);
            if (op == 0x14 || op == 0x16)
                return lower(fsOp(0x16, it, imm & ~sticky));
            if (op == 0x17)
                return lower(fsOp(0x17, it, imm | sticky));
            return lower(l);
        }
    }
}

Pair mixedPair(VuProgramGenerator& g)
{
    // ADD, MUL, SUB and NOP: the fused forms round their product apart only with exact operands.
    static constexpr u32 ops[] = {0x28, 0x2A, 0x2C, 0x3F};
    const u32 op = ops[g.below(sizeof(ops) / sizeof(ops[0]))];
    const u32 upper = op == 0x3F ? Enc::nop : Enc::upper(op, dest(g), vf(g), vf(g), vf(g));
    return {upper, mixedLower(g).lower};
}

const VuClassRegistration registrations[] = {
    {"mixed", mixedPair},   {"lower-integer", integerPair}, {"memory", memoryPair}, {"flags", flagPair},
    {"random", randomPair}, {"divider", dividerPair},       {"efu", efuPair},
};
} // namespace

class MicroVuLowerRandom : public MicroVuLowerTest
{
};

TEST_P(MicroVuLowerRandom, RandomLowerProgramsAgreeWithTheInterpreter)
{
    static constexpr struct
    {
        const char* instrClass;
        const char* alsoAllowed;
    } classes[] = {{"lower-integer", "block"}, {"memory", "block"}, {"flags", "block"},
                   {"random", "block"},        {"divider", "fdiv"}, {"efu", "block"}};
    for (const auto& c : classes)
    {
        compareRandomPrograms(cpu(), rec(), c.instrClass, 1, 60, 16, {"block", c.alsoAllowed});
    }
}

TEST_P(MicroVuLowerRandom, RandomPairsOfUpperAndLowerOpsAgreeWithTheInterpreter)
{
    compareRandomPrograms(cpu(), rec(), "mixed", 1, 60, 16, {"block"});
}

INSTANTIATE_TEST_SUITE_P(Units, MicroVuLowerRandom, ::testing::Values(0, 1));
