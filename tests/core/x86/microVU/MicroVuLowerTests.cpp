/*
 * Runs short hand-written programs of lower instructions and checks the registers they leave.
 * Cases handed to agree are compared between the interpreter and microVU. Where the two are meant
 * to differ, or where a result is known bit for bit, the test prepares the program itself and
 * checks literal values. That second path has a fixed order: prepare, then adjustStart where start
 * values matter, then Clear, then runOn. The suite parameter is the VU, read back through index(),
 * and programs or expected values that differ between the units branch on it.
 */
#include "MicroVuLowerFixture.h"
#include "TestMicroOps.h"
#include "VIF/Vif.h"
#include "core/x86/HostFeatureScope.h"

class MicroVuLowerCases : public MicroVuLowerTest
{
public:
    // Sends the cases through agree in order, each under its own instrClass. One adjust function
    // serves the whole call, so cases that need another start state belong in another call; null
    // leaves the start state as it is.
    void runAll(const std::vector<LowerCase>& cases, void (*adjust)(VURegisters&) = nullptr)
    {
        for (const LowerCase& c : cases)
            agree(c.name, c.program, c.instrClass, 1, adjust);
    }
};

TEST_P(MicroVuLowerCases, IntegerOpsAndTransfersAgreeWithTheInterpreter)
{
    using namespace Enc;
    // The IADDIU chain gives 0x7FFF, 0xFFFE and then 0x17FFD, kept as 0x7FFD. For MFIR, 0 - 0x7FFF
    // - 1 leaves 0x8000, whose sign extension is 0xFFFF8000, so a zero-extending transfer would
    // show. MR32 of VF7 into itself must read its source fields before it overwrites them, and the
    // IADD into VI0 must leave VI0 at 0.
    runAll({
        {"IADD, also with It = Is", lowerProgram({iadd(1, 2, 3), iadd(4, 5, 5), iadd(0, 1, 2)})},
        {"ISUB with It = Is gives 0", lowerProgram({isub(1, 2, 3), isub(4, 6, 6)})},
        {"IAND and IOR", lowerProgram({iand(1, 2, 3), ior(4, 5, 6), iand(7, 8, 8), ior(9, 9, 9)})},
        {"IADDI with imm5 0x1F subtracts 1", lowerProgram({iaddi(1, 2, 0x1F), iaddi(3, 0, 0x0F)})},
        {"IADDIU 0x7FFF wraps at 16 bits",
         lowerProgram({iaddiu(1, 0, 0x7FFF), iaddiu(1, 1, 0x7FFF), iaddiu(1, 1, 0x7FFF)})},
        {"ISUBIU", lowerProgram({isubiu(1, 2, 0x1234), isubiu(3, 0, 1)})},
        {"MFIR sign-extends", lowerProgram({iaddiu(1, 0, 0), isubiu(1, 1, 0x7FFF), isubiu(1, 1, 1), lnop,
                                            mfir(15, 2, 1), mfir(4, 3, 1), mfir(15, 4, 0)})},
        {"MTIR takes the low 16 bits", lowerProgram({mtir(1, 2, 0), mtir(3, 4, 3), mtir(5, 0, 3)})},
        {"MR32 xyzw rotates, x alone takes y",
         lowerProgram({mr32(15, 1, 2), mr32(8, 3, 4), mr32(1, 5, 6), mr32(6, 7, 7)})},
        {"MOVE by dest", lowerProgram({move(15, 1, 2), move(5, 3, 4), move(8, 5, 0)})},
    });
}

TEST_P(MicroVuLowerCases, LoadsAndStoresAgreeWithTheInterpreter)
{
    using namespace Enc;
    // Data memory has 0x400 quadwords on VU1 and 0x100 on VU0, so the base chosen in the wrap case
    // is the first address past the end: offsets 0, 1 and 2 must land on quadwords 0, 1 and 2.
    const bool vu1 = index() == 1;
    // fillDataMemory gives the fields different values, so a load from a wrong quadword or field
    // changes a register. LQI and SQI use the base and then add 1; LQD and SQD subtract 1 first,
    // which turns a base of 0 into 0xFFFF. The LQI and LQD into VF0 must drop the loaded value and
    // still move VI9 and VI10.
    runAll(
        {
            {"LQ and SQ at fixed and register addresses",
             lowerProgram({lq(15, 1, 0, 3), lq(6, 2, 1, 0x10), sq(15, 3, 0, 7), sq(9, 4, 2, -2),
                           lq(1, 5, 3, 5), sq(2, 6, 0, 0x20)})},
            {"LQ wraps at the end of data memory",
             lowerProgram(
                 {iaddiu(1, 0, vu1 ? 0x400 : 0x100), lq(15, 1, 1, 0), lq(15, 2, 1, 1), sq(15, 3, 1, 2)})},
            {"LQ with VI0 and a negative immediate",
             lowerProgram({lq(15, 1, 0, -0x400), lq(15, 2, 0, -1), sq(15, 3, 0, -0x3FF)})},
            {"LQI, SQI, LQD and SQD move their base",
             lowerProgram({stepMem(0, 15, 1, 2), stepMem(1, 12, 3, 4), stepMem(2, 3, 5, 6),
                           stepMem(3, 15, 7, 8), stepMem(0, 15, 0, 9), stepMem(2, 15, 0, 10)})},
            {"LQD from VI = 0", lowerProgram({iaddiu(1, 0, 0), stepMem(2, 15, 2, 1)})},
            // Of several dest fields the back ends load different ones: see the microVU-alone case.
            {"ILW and ILWR of one field, ISW and ISWR of several",
             lowerProgram({ilw(4, 1, 2, 3), ilw(1, 3, 0, 9), isw(9, 4, 5, 1), isw(15, 6, 0, 4), ilwr(2, 7, 8),
                           iswr(3, 9, 10)})},
        },
        fillDataMemory);
}

TEST_P(MicroVuLowerCases, Vu0ReachesVu1RegistersAboveItsDataMemory)
{
    // Only VU0 maps VU1's registers into its data addresses, at quadword 0x400 and up; on VU1 the
    // same address wraps to quadword 0.
    if (index() != 0)
        GTEST_SKIP() << "VU0 only";
    using namespace Enc;
    // The VF registers come first in the window, so 0x400 + 0x21 = 0x421 lies beyond the 32 of
    // them, among the VI registers. Decrementing 0 gives 0xFFFF, which falls into the window as
    // well.
    runAll({{"LQ 0x400 reads VU1's VF0, LQD from 0 reads VU1's VI15",
             lowerProgram({iaddiu(1, 0, 0x400), lq(15, 2, 1, 0), lq(15, 3, 1, 0x21), iaddiu(4, 0, 0),
                           stepMem(2, 15, 5, 4)})}},
           fillDataMemory);
}

TEST_P(MicroVuLowerCases, FlagOpsAgreeWithTheInterpreter)
{
    using namespace Enc;
    // A flag set by FSSET or FCSET reaches its readers four pairs later, hence the three empty
    // pairs before FSAND and FCGET; with fewer, the reader could still see the old flags. FCAND,
    // FCOR and FCEQ leave their result in VI1, so IADDIU copies it to VI3, VI4 and VI5 before the
    // next of them overwrites it.
    runAll(
        {
            {"FSAND, FSOR and FSEQ",
             lowerProgram({fsOp(0x16, 1, 0xFFF), fsOp(0x16, 2, 0x041), fsOp(0x17, 3, 0x800), fsOp(0x14, 4, 0),
                           fsOp(0x14, 5, 0x0C3)})},
            {"FSSET keeps the non-sticky bits",
             lowerProgram({fsOp(0x15, 0, 0xFC0), lnop, lnop, lnop, fsOp(0x16, 1, 0xFFF)})},
            {"FMAND, FMOR and FMEQ",
             lowerProgram({fmOp(0x1A, 1, 2), fmOp(0x1B, 3, 4), fmOp(0x18, 5, 6), fmOp(0x1A, 7, 0)})},
            {"FCAND, FCOR, FCEQ and FCGET",
             lowerProgram({fcOp(0x12, 0x000010), fcget(2), fcOp(0x12, 0), iaddiu(3, 1, 0),
                           fcOp(0x13, 0xFF5A0F), iaddiu(4, 1, 0), fcOp(0x13, 0xFFFFFF), iaddiu(5, 1, 0),
                           fcOp(0x10, 0x00A5F0)})},
            {"FCSET then FCGET", lowerProgram({fcOp(0x11, 0x123456), lnop, lnop, lnop, fcget(6)})},
        },
        setFlagsAndR);
}

TEST_P(MicroVuLowerCases, RandomRegisterOpsAgreeWithTheInterpreter)
{
    using namespace Enc;
    // R is not a VF register, so an RGET after each change brings it into one. RNEXT into VF0 or
    // with an empty dest writes no field and must advance R all the same. RXOR with VF0.x, which
    // is 0, must leave R as it was.
    runAll(
        {
            {"RNEXT and RGET", lowerProgram({rnext(15, 1), rget(8, 2), rnext(6, 3), rget(1, 4)}), "random"},
            {"RNEXT into VF0 advances R", lowerProgram({rnext(15, 0), rget(15, 1), rnext(0, 0), rget(15, 2)}),
             "random"},
            {"RINIT from a field and from VF0.w",
             lowerProgram({rinit(1, 2), rget(15, 2), rinit(0, 3), rget(15, 3)}), "random"},
            {"RXOR", lowerProgram({rxor(4, 1), rget(15, 5), rxor(0, 0), rget(15, 6)}), "random"},
        },
        setFlagsAndR);
}

TEST_P(MicroVuLowerCases, ALowerHalfWritingTheUpperHalfsRegisterStillStepsItsBaseAndR)
{
    // In these pairs the upper op's write to the shared VF register wins. The lower op's own write
    // is dropped, but its side effects on VI9 or R have to stay, and the checks below look at
    // those.
    for (const LowerCase& c : sameRegisterWriteCases())
    {
        // The sticky status bits follow the mixed class's rule.
        const VuRunOutcome got = agree(c.name, c.program, "mixed", 1, setFlagsAndR);
        const u32 base = startVi(9), r = got.regs.VI[VuRegR].UL[0];
        const u32 step = c.name[1] != 'Q' ? 0 : c.name[2] == 'I' ? 1 : 0xFFFF;
        EXPECT_EQ(got.regs.VI[9].UL[0], (base + step) & 0xFFFF) << c.name;
        // The start value of R is 0x3F800010. The comparison works both ways: a name starting with
        // R requires a new value, and every other case requires the old one.
        EXPECT_EQ(r != 0x3F800010, c.name[0] == 'R') << c.name << ": R advances with RNEXT alone";
    }
}

TEST_P(MicroVuLowerCases, DividerResultsAgreeWithTheInterpreter)
{
    using namespace Enc;
    // WAITQ holds the program until the running division has delivered Q, so the second DIV starts
    // with the first finished and the program ends with the result in place.
    runAll({
        {"DIV by fields and WAITQ", lowerProgram({div(1, 0, 2, 0), waitq, div(3, 2, 4, 3), waitq}), "fdiv"},
        {"SQRT", lowerProgram({sqrt(5, 1), waitq}), "fdiv"},
        {"RSQRT", lowerProgram({rsqrt(6, 3, 7, 2), waitq}), "fdiv"},
    });
}

// GoogleTest expands the suite at start-up, so the tests of MicroVuLowerCases further down get
// both units too.
INSTANTIATE_TEST_SUITE_P(Units, MicroVuLowerCases, ::testing::Values(0, 1));

TEST_P(MicroVuLowerCases, BranchesAgreeWithTheInterpreter)
{
    using namespace Enc;
    const Pair n = {Enc::nop, Enc::lnop};
    // The E bit ends the program after one more pair, so e is followed by n wherever a program
    // stops.
    const Pair e = {Enc::E | Enc::nop, Enc::lnop};
    auto p = [](u32 l) { return Pair{Enc::nop, l}; };
    // Branch offsets count pairs from the one after the branch: b(1) in pair 0 goes to pair 2.
    // With b(0) in pair 1 the delay slot, pair 2, runs twice, so VI1 goes 1, 2, 3 and VI3 gets 3.
    // The JR target 0x803 wraps to pair 3 on both units, as micro memory holds 0x800 pairs on VU1
    // and 0x200 on VU0. JALR in pair 1 jumps to the old VI1, 4, and leaves the link 3 in VI1,
    // which pair 4 copies to VI6.
    runAll({
        {"B to the pair after its delay slot is no branch",
         {p(b(1)), p(iaddiu(1, 0, 5)), p(iaddiu(2, 0, 6)), e, n}},
        {"B to its delay slot", {p(iaddiu(1, 0, 1)), p(b(0)), p(iaddiu(1, 1, 1)), p(iaddiu(3, 1, 0)), e, n}},
        {"BAL to the pair after its delay slot links", {p(bal(7, 1)), n, p(iaddiu(2, 7, 0)), e, n}},
        {"IBEQ of a register with itself is taken", {p(ibeq(1, 1, 2)), n, p(iaddiu(2, 0, 9)), n, e, n}},
        {"IBGEZ of 0x8000 is not taken",
         {p(iaddiu(1, 0, 0x7FFF)), p(iaddiu(1, 1, 1)), n, p(ibz(0x2F, 1, 3)), n, p(iaddiu(2, 0, 7)), e, n, e,
          n}},
        {"IBLTZ, IBGTZ and IBLEZ",
         {p(isubiu(1, 0, 1)), p(ibz(0x2C, 1, 1)), n, p(ibz(0x2D, 0, 2)), n, p(iaddiu(3, 0, 3)),
          p(ibz(0x2E, 0, 1)), n, p(iaddiu(4, 0, 4)), e, n}},
        {"JR wraps its target to micro memory",
         {p(iaddiu(1, 0, 0x803)), p(jr(1)), n, p(iaddiu(5, 0, 1)), e, n}},
        {"JALR with Is = It jumps to the old value",
         {p(iaddiu(1, 0, 4)), p(jalr(1, 1)), n, n, p(iaddiu(6, 1, 0)), e, n}},
    });
}

// Where microVU follows the hardware and the interpreter does not, microVU alone.
TEST_P(MicroVuLowerCases, ABranchReadsTheValueARegisterHadBeforeThePairRightBeforeItWroteIt)
{
    using namespace Enc;
    const Pair n = {Enc::nop, Enc::lnop};
    const Pair e = {Enc::E | Enc::nop, Enc::lnop};
    auto p = [](u32 l) { return Pair{Enc::nop, l}; };
    VuProgramGenerator gen(1);
    // IBNE in pair 3 compares VI1 with VI0 right after pair 2 has written 5. It must still see the
    // 0 from pair 0, find both equal and fall through to pair 5, which sets VI3. With the new
    // value it would jump to pair 6 and VI3 would keep its start value. The empty pair 1 lets the
    // 0 settle first.
    prepare(gen, {p(iaddiu(1, 0, 0)), n, p(iaddiu(1, 0, 5)), p(ibne(0, 1, 2)), n, p(iaddiu(3, 0, 1)), e, n});
    // prepare has put another program into micro memory, so blocks compiled from the previous one
    // have to go before the run.
    rec().Clear(0, 0);
    const VuRunOutcome got = runOn(rec());
    EXPECT_EQ(got.regs.VI[3].UL[0], 1u) << "VI1 was still 0 for the branch: not taken";
    EXPECT_EQ(got.regs.VI[1].UL[0], 5u);
}

// The back ends take different fields of a multi-field ILW or ILWR, each as it is built to.
TEST_P(MicroVuLowerCases, IlwOfSeveralFieldsLoadsTheFirstWhereTheInterpreterLoadsTheLast)
{
    using namespace Enc;
    // ILW reads this quadword, as its base is VI0 and q is the immediate. ILWR has no immediate
    // and reads quadword 0.
    constexpr u32 q = 0x59;
    // The low half of a field as fillDataMemory leaves it.
    auto lowHalf = [](u32 quad, u32 field) { return (0x3F800000 + (quad * 4 + field) * 0x1357) & 0xFFFF; };
    // In quadword 0 the low halves of y and z are 0x1357 and 0x26AE, so the value loaded tells
    // which field was taken.
    const struct
    {
        const char* name;
        // dest is a mask with x = 8, y = 4, z = 2 and w = 1, while first and last are field
        // numbers: 9 is x and w, hence 0 and 3.
        u32 dest, first, last;
    } cases[] = {{"yz", 6, 1, 2}, {"xw", 9, 0, 3}, {"xyzw", 15, 0, 3}};
    for (const auto& c : cases)
    {
        VuProgramGenerator gen(1);
        prepare(gen, lowerProgram({ilw(c.dest, 1, 0, q), ilwr(c.dest, 2, 0)}));
        adjustStart(fillDataMemory);
        rec().Clear(0, 0);
        const VuRunOutcome interpreted = runOn(cpu());
        const VuRunOutcome compiled = runOn(rec());
        EXPECT_EQ(compiled.regs.VI[1].UL[0], lowHalf(q, c.first)) << c.name;
        EXPECT_EQ(interpreted.regs.VI[1].UL[0], lowHalf(q, c.last)) << c.name;
        EXPECT_EQ(compiled.regs.VI[2].UL[0], lowHalf(0, c.first)) << c.name << ", ILWR";
        EXPECT_EQ(interpreted.regs.VI[2].UL[0], lowHalf(0, c.last)) << c.name << ", ILWR";
    }
}

TEST_P(MicroVuLowerCases, ABranchInABranchDelaySlotRunsOnePairAtTheFirstTarget)
{
    using namespace Enc;
    const Pair n = {Enc::nop, Enc::lnop};
    const Pair e = {Enc::E | Enc::nop, Enc::lnop};
    auto p = [](u32 l) { return Pair{Enc::nop, l}; };
    VuProgramGenerator gen(1);
    // The pairs run in the order 0, 1, 3, 6, 7, 8. The branch in pair 0 goes to pair 3 and the one
    // in its delay slot to pair 6, so pair 3 takes the place of the second branch's delay slot.
    // Pairs 2 and 4 are passed over, which the checks on VI4 and VI5 show.
    prepare(gen, {p(b(2)), p(b(4)), p(iaddiu(4, 0, 4)), p(iaddiu(1, 0, 1)), p(iaddiu(5, 0, 5)), n,
                  p(iaddiu(2, 0, 2)), e, n});
    rec().Clear(0, 0);
    const VuRunOutcome got = runOn(rec());
    EXPECT_EQ(got.regs.VI[1].UL[0], 1u) << "the first branch's target runs";
    EXPECT_EQ(got.regs.VI[2].UL[0], 2u) << "then the second branch's";
    EXPECT_EQ(got.regs.VI[4].UL[0], startVi(4)) << "the pair after the second branch does not run";
    EXPECT_EQ(got.regs.VI[5].UL[0], startVi(5));
}

namespace
{
// setOperands receives nothing but the registers, so runWith leaves the operands here for it. They
// must be assigned before adjustStart is called.
VuVector operandA, operandB;
void setOperands(VURegisters& u)
{
    u.VF[1] = operandA;
    u.VF[2] = operandB;
}
} // namespace

class MicroVuLowerResults : public MicroVuLowerTest
{
protected:
    // The program over VF1 = a and VF2 = b on microVU alone.
    VuRunOutcome runWith(const std::vector<Pair>& program, VuVector a, VuVector b)
    {
        operandA = a;
        operandB = b;
        VuProgramGenerator gen(1);
        prepare(gen, program);
        adjustStart(setOperands);
        rec().Clear(0, 0);
        return runOn(rec());
    }
    // Reads the division flags from microVU's own record of the unit, so it tells about the latest
    // run on rec(), not about one on the interpreter.
    u32 divStatus() const { return (index() ? microVU1 : microVU0).divStatusBits; }
};

TEST_P(MicroVuLowerResults, TheDividerGivesTheLargestValueAndItsFlagsForZeroAndNegativeOperands)
{
    using namespace Enc;
    // PosMax and NegMax are the largest finite floats: the divider has no infinity or NaN to give
    // back, so these stand in the quotient's place.
    constexpr u32 PosMax = 0x7F7FFFFF, NegMax = 0xFF7FFFFF, NegZero = 0x80000000, Invalid = 0x1040000,
                  ByZero = 0x2080000;
    // The sign of a DIV result comes from both operands, also when it is the largest value: -0 / 0
    // and 1 / -0 both give NegMax. SQRT and RSQRT take the root of the magnitude, so -4 gives 2
    // with the invalid flag. RSQRT of -0 gives PosMax and counts as a division by zero, while SQRT
    // of -0 is invalid. SQRT uses b alone.
    struct Case
    {
        const char* name;
        u32 lower, a, b; // a in VF1.x, b in VF2.x
        u32 q, status;
    } cases[] = {
        {"DIV 0 / 0", div(1, 0, 2, 0), 0, 0, PosMax, Invalid},
        {"DIV -0 / 0", div(1, 0, 2, 0), NegZero, 0, NegMax, Invalid},
        {"DIV 1 / -0", div(1, 0, 2, 0), One, NegZero, NegMax, ByZero},
        {"DIV 3 / 1.5", div(1, 0, 2, 0), Three, 0x3FC00000, Two, 0},
        {"SQRT -4", sqrt(2, 0), 0, 0xC0800000, Two, Invalid},
        {"SQRT -0", sqrt(2, 0), 0, NegZero, 0, Invalid},
        {"RSQRT 2 / sqrt(-4)", rsqrt(1, 0, 2, 0), Two, 0xC0800000, One, Invalid},
        {"RSQRT 1 / sqrt(-0)", rsqrt(1, 0, 2, 0), One, NegZero, PosMax, ByZero},
    };
    for (const Case& c : cases)
    {
        const VuRunOutcome got = runWith(lowerProgram({c.lower, waitq}), {{c.a, 0, 0, 0}}, {{c.b, 0, 0, 0}});
        EXPECT_EQ(got.regs.VI[VuRegQ].UL[0], c.q) << c.name;
        EXPECT_EQ(divStatus(), c.status) << c.name;
    }
}

TEST_P(MicroVuLowerResults, DivWithAnotherFieldThanXLeavesTheRegisterAlone)
{
    // The division is w by w, 3 / 1.5 = 2. The divisor's other fields hold 1, 2 and 3, so code
    // that moved w into x of the register itself would be caught by the checks on VF2.
    const VuRunOutcome got = runWith(lowerProgram({Enc::div(1, 3, 2, 3), Enc::waitq}), {{0, 0, 0, Three}},
                                     {{1, 2, 3, 0x3FC00000}});
    EXPECT_EQ(got.regs.VI[VuRegQ].UL[0], Two);
    EXPECT_EQ(got.regs.VF[2].UL[0], 1u);
    EXPECT_EQ(got.regs.VF[2].UL[3], 0x3FC00000u);
}

INSTANTIATE_TEST_SUITE_P(Units, MicroVuLowerResults, ::testing::Values(0, 1));

// A suite of its own, since the function unit exists on VU1 alone. It takes runWith from its base
// but not the base's tests, which belong to the other suite name.
class MicroVuEfuResults : public MicroVuLowerResults
{
};

TEST_P(MicroVuEfuResults, TheFunctionsGiveTheirKnownValues)
{
    using namespace Enc;
    // The operands have results that can be compared bit for bit, which the random programs do not
    // do for P. The third argument of efu is a dest mask for rows 0x1C and 0x1D and a field number
    // for 0x1E and 0x1F. ESADD of (1, 2, 0) is 1 + 4 + 0 = 5, and the 4 in w must not count.
    constexpr u32 Four = 0x40800000, Ten = 0x41200000, QuarterPi = 0x3F490FDB;
    struct Case
    {
        const char* name;
        u32 lower;
        VuVector a;
        u32 p;
    } cases[] = {
        {"EEXP 0", efu(2, 0x1F, 0, 1), {{0, 0, 0, 0}}, One},
        {"ESIN 0", efu(0, 0x1F, 0, 1), {{0, 0, 0, 0}}, 0},
        {"EATAN 1", efu(1, 0x1F, 0, 1), {{One, 0, 0, 0}}, QuarterPi},
        {"ESUM (1, 2, 3, 4)", efu(2, 0x1D, 15, 1), {{One, Two, Three, Four}}, Ten},
        {"ESADD ignores w", efu(0, 0x1C, 15, 1), {{One, Two, 0, Four}}, 0x40A00000},
        {"ELENG (0, 3, 4) ignores w", efu(2, 0x1C, 15, 1), {{0, Three, Four, Ten}}, 0x40A00000},
        {"ERLENG of (2, 0, 0)", efu(3, 0x1C, 15, 1), {{Two, 0, 0, Four}}, 0x3F000000},
        {"ESQRT |-4|", efu(0, 0x1E, 1, 1), {{0, 0xC0800000, 0, 0}}, Two},
        {"ERCPR 4", efu(2, 0x1E, 3, 1), {{0, 0, 0, Four}}, 0x3E800000},
    };
    for (const Case& c : cases)
    {
        const VuRunOutcome got = runWith(lowerProgram({c.lower, waitp}), c.a, {});
        EXPECT_EQ(got.regs.VI[VuRegP].UL[0], c.p) << c.name;
    }
}

// Under every clamp setting and with the host's SSE4.1 forms or without them.
TEST_P(MicroVuEfuResults, TheFunctionsGiveTheConsolesValuesAtTheEdgesOfTheRange)
{
    const HostFeatureScope features;
    for (const u32 masked : {0u, u32(HostSse41Bit)})
        for (const VuClampSetting& clamps : vuClampSettings)
        {
            features.mask(masked);
            setVuClamps(clamps);
            // The skip below needs three things at once: SSE4.1 masked, the extra clamp on, and a
            // name that begins with ELENG, since rfind from position 0 can match only there.
            for (const EfuEdgeCase& c : efuEdgeCases())
            {
                // "vuExtraOverflow" clamps the products and sums of the SSE2 form: its overflowing
                // sum is the largest magnitude before the root is taken.
                if (masked && clamps.extra && std::string(c.name).rfind("ELENG", 0) == 0)
                    continue;
                // Host features and clamp settings shape the emitted code, so a full Reset comes
                // before each case; otherwise code from the previous setting could run.
                rec().Reset();
                const VuRunOutcome got = runWith(lowerProgram({c.lower, Enc::waitp}), c.fs, {});
                // Uses the program and operands that runWith has just prepared, so it has to
                // follow that call.
                const VuRunOutcome interpreted = runOn(cpu());
                EXPECT_EQ(got.regs.VI[VuRegP].UL[0], c.p) << c.name << " with " << clamps.name << masked;
                EXPECT_EQ(interpreted.regs.VI[VuRegP].UL[0], c.p) << c.name << " on the interpreter";
            }
        }
}

TEST_P(MicroVuEfuResults, MfpWithOneFieldStoresOnlyThatField)
{
    using namespace Enc;
    // ESUM gives 1 + 2 + 3 + 1 = 7, which is 0x40E00000. VF2 starts as zeros, so a store to more
    // than y would show in x or z. The second MFP has an empty dest and VF0 as its target.
    const VuRunOutcome got = runWith(lowerProgram({efu(2, 0x1D, 15, 1), waitp, mfp(4, 2), mfp(0, 0)}),
                                     {{One, Two, Three, One}}, {});
    EXPECT_EQ(got.regs.VF[2].UL[1], 0x40E00000u) << "y gets P";
    EXPECT_EQ(got.regs.VF[2].UL[0], 0u);
    EXPECT_EQ(got.regs.VF[2].UL[2], 0u);
}

INSTANTIATE_TEST_SUITE_P(Vu1, MicroVuEfuResults, ::testing::Values(1));

TEST_P(MicroVuLowerCases, TopReadsAgreeWithTheInterpreter)
{
    using namespace Enc;
    // The values are wider than VU0's range on purpose: 0x3A5 cut to 8 bits is 0xA5, and 0xFFFF
    // cut to VU1's 10 bits is 0x3FF. TOP comes back whole, 0x1A5 on VU0 and 0x2C3 on VU1.
    const VifTopValues tops(0x1A5, 0x3A5, 0x2C3, 0xFFFF);
    const VuRunOutcome got = agree("XTOP and XITOP", lowerProgram({xtop(1), xitop(2), xtop(0)}), "vif");
    EXPECT_EQ(got.regs.VI[2].UL[0], index() ? 0x3FFu : 0xA5u) << "ITOP is masked to the unit's range";
    EXPECT_EQ(got.regs.VI[1].UL[0], index() ? 0x2C3u : 0x1A5u);
}
