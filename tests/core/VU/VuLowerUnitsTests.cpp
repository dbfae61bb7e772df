// The divider, the elementary-function unit, the random register, the VIF TOP reads and VU0's
// XGKICK, as micro programs through the pair step of both units. (VU1's XGKICK reaches the GS
// plug-in in the GS thread tests.)
#include "VuMicroFixture.h"

#include "GS/GifPath.h"
#include "Hw/Hw.h"
#include "GS/MTGS.h"
#include "core/GS/GsRingProbe.h"
#include "core/MachineUnitsReset.h"

namespace
{
constexpr u32 Sentinel = 0xEEEEEEEE;
// The largest finite single, where the divider and the elementary functions saturate in the
// overflow cases below.
constexpr u32 Max = 0x7F7FFFFF;
// The sign bit alone: minus zero by itself, and the negative of a positive pattern when ORed with
// it.
constexpr u32 Neg = 0x80000000;
constexpr u32 Four = 0x40800000;
// A sticky bit sits six places above its flag: 0x10 << 6 = 0x400 and 0x20 << 6 = 0x800.
constexpr u32 StatusI = 0x10, StatusD = 0x20, StatusIS = 0x400, StatusDS = 0x800;

namespace Op
{
// DIV Q, VF1y / VF2w; SQRT Q, VF2w; RSQRT Q, VF1y / sqrt(VF2w).
constexpr u32 div = Enc::div(1, 1, 2, 3);
// The divider has no field mask, so that slot of Enc::ext carries two field selectors, the one for
// ft in the upper two bits and the one for fs in the lower two. 3 << 2 picks w of VF2, and the | 1
// in the next line adds y of VF1.
constexpr u32 sqrt = Enc::ext(1, 14, 3 << 2, 2, 0);
constexpr u32 rsqrt = Enc::ext(2, 14, 3 << 2 | 1, 2, 1);
// The elementary functions on VF1: single-field forms on its y field.
constexpr u32 efu(u32 table, u32 row)
{
    // Rows 28 and 29 work on several fields of the vector and leave the selector at 0. The other
    // rows take one field, and a selector of 1 picks y.
    return Enc::ext(table, row, row == 28 || row == 29 ? 0 : 1, 0, 1);
}
constexpr u32 esadd = efu(0, 28), ersadd = efu(1, 28), eleng = efu(2, 28), erleng = efu(3, 28);
constexpr u32 eatanxy = efu(0, 29), eatanxz = efu(1, 29), esum = efu(2, 29);
constexpr u32 esqrt = efu(0, 30), ersqrt = efu(1, 30), ercpr = efu(2, 30);
constexpr u32 esin = efu(0, 31), eatan = efu(1, 31), eexp = efu(2, 31);
constexpr u32 mfp(u32 dest, u32 ft)
{
    return Enc::ext(0, 25, dest, ft, 0);
}
} // namespace Op

class VuLowerUnitsTest : public VuBothUnitsTest
{
};

INSTANTIATE_TEST_SUITE_P(BothUnits, VuLowerUnitsTest, ::testing::Values(0, 1));

TEST_P(VuLowerUnitsTest, DividerResultsAndFlags)
{
    const struct
    {
        const char* name;
        u32 lower, s, t, q, flags;
    } cases[] = {
        {"DIV 3 / 2", Op::div, Three, Two, 0x3FC00000, 0},
        {"DIV rounds once to single", Op::div, One, Three, 0x3EAAAAAB, 0},
        {"DIV 1 / 0", Op::div, One, 0, Max, StatusD},
        {"DIV 1 / -0", Op::div, One, Neg, Neg | Max, StatusD},
        {"DIV 0 / 0", Op::div, 0, 0, Max, StatusI},
        {"DIV -0 / 0 carries the sign", Op::div, Neg, 0, Neg | Max, StatusI},
        {"DIV by a denormal is by zero", Op::div, One, 0x00000001, Max, StatusD},
        {"DIV overflow", Op::div, Max, 0x00800000, Max, 0},
        {"DIV underflow", Op::div, 0x00800000, Max, 0, 0},
        {"DIV clamps an infinite operand", Op::div, 0x7F800000, One, Max, 0},
        {"SQRT of a negative", Op::sqrt, 0, Neg | Four, Two, StatusI},
        {"SQRT of -0", Op::sqrt, 0, Neg, 0, 0},
        {"SQRT 2", Op::sqrt, 0, Two, 0x3FB504F3, 0},
        {"RSQRT 1 / sqrt 4", Op::rsqrt, One, Four, 0x3F000000, 0},
        {"RSQRT of a negative", Op::rsqrt, One, Neg | Four, 0x3F000000, StatusI},
        {"RSQRT 1 / 0", Op::rsqrt, One, 0, Max, StatusD},
        {"RSQRT -0 / 0", Op::rsqrt, Neg, 0, Neg, StatusD | StatusI},
        {"RSQRT 0 / 0", Op::rsqrt, 0, 0, 0, StatusD | StatusI},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        reset();
        // The fields around the operands hold the sentinel, so picking the wrong one changes the
        // result.
        setVf(1, Sentinel, c.s, Sentinel, Sentinel);
        setVf(2, Sentinel, Sentinel, Sentinel, c.t);
        // WAITQ waits as long as the divide needs, so the same two pairs serve the short latency
        // of DIV and the longer one of RSQRT.
        run({{Enc::nop, c.lower}, {Enc::nop, Enc::waitq}}, 2);
        // After a reset no sticky bit is set, so the expected ones come from this divide alone: D
        // 0x20 gives 0x820.
        const u32 withSticky = c.flags | c.flags << 6;
        EXPECT_EQ(vi(VuRegQ), c.q);
        EXPECT_EQ(unit().statusFlag, withSticky);
        EXPECT_EQ(vi(VuRegStatusFlag), withSticky) << "the entry carries the status";
    }
}

// A divide's I and D are its own; IS and DS gather them as it issues, as the recompilers have it.
TEST_P(VuLowerUnitsTest, EachDivideSetsItsOwnFlagsAndGathersThemInTheStickyBits)
{
    setVf(1, 0, One, 0, 0);
    setVf(2, 0, 0, 0, 0);
    setVf(3, 0, 0, 0, One);
    unit().statusFlag = 0x3C5;              // sticky bits 6-9 and the MAC summary stay
    run({{Enc::nop, Op::div},               // 1 / 0: D and DS
         {Enc::nop, Enc::div(1, 1, 3, 3)},  // 1 / 1: D clear, DS kept
         {Enc::nop, Enc::div(1, 0, 2, 3)},  // 0 / 0: I and IS
         {Enc::nop, Enc::div(1, 1, 3, 3)}}, // I clear
        1);
    // The first run stops right after the first DIV has issued, with Q still to come, so the flags
    // are seen to change at issue. The single steps below do the same for the divides that follow.
    EXPECT_EQ(unit().statusFlag, 0x3C5u | StatusD | StatusDS);
    cpu().Execute(1);
    EXPECT_EQ(unit().statusFlag, 0x3C5u | StatusDS);
    cpu().Execute(1);
    EXPECT_EQ(unit().statusFlag, 0x3C5u | StatusDS | StatusI | StatusIS);
    cpu().Execute(1);
    EXPECT_EQ(unit().statusFlag, 0x3C5u | StatusDS | StatusIS);
}

TEST_P(VuLowerUnitsTest, ElementaryFunctionResults)
{
    constexpr u32 Pi = 0x40490FDB, QuarterPi = 0x3F490FDB, Ten = 0x41200000;
    // ESADD sums squares, 1 + 4 + 9 = 14, and ELENG takes the root, 5 for (3, 4, 0). A reciprocal
    // of zero gives 0x7FFFFFFF here and not the divider's Max. EEXP computes e to the minus y:
    // -100 overflows to Max, and 1 gives about 0.368. Fields an instruction does not read hold the
    // sentinel in some cases.
    const struct
    {
        const char* name;
        u32 lower;
        u32 vf1[4];
        u32 p;
    } cases[] = {
        {"ESADD", Op::esadd, {One, Two, Three, Sentinel}, 0x41600000},
        {"ESADD of an overflowing sum is the largest magnitude", Op::esadd, {Max, 0, 0, 0}, Max},
        {"ERSADD", Op::ersadd, {One, Two, Three, Sentinel}, 0x3D924925},
        {"ERSADD of an infinite sum", Op::ersadd, {Max, 0, 0, 0}, 0},
        {"ERSADD of 0", Op::ersadd, {0, Neg, 0, One}, 0x7FFFFFFF},
        {"ELENG", Op::eleng, {Three, Four, 0, Sentinel}, 0x40A00000},
        {"ELENG of an overflowing sum is the largest magnitude", Op::eleng, {0x7FFFFFFF, 0, 0, 0}, Max},
        {"ERLENG", Op::erleng, {Three, Four, 0, Sentinel}, 0x3E4CCCCD},
        {"ERLENG of 0", Op::erleng, {0, 0, 0, One}, 0x7FFFFFFF},
        {"ERLENG of an overflowing sum", Op::erleng, {Max, Max, 0, 0}, 0},
        {"EATANxy over the full circle", Op::eatanxy, {Neg | One, 0, Sentinel, Sentinel}, Pi},
        {"EATANxy with x = 0", Op::eatanxy, {Neg, One, Sentinel, Sentinel}, 0},
        {"EATANxz", Op::eatanxz, {One, Sentinel, One, Sentinel}, QuarterPi},
        {"ESUM", Op::esum, {One, Two, Three, Four}, Ten},
        {"ESQRT", Op::esqrt, {Sentinel, Four, Sentinel, Sentinel}, Two},
        {"ESQRT of a negative takes its magnitude", Op::esqrt, {0, Neg | Four, 0, 0}, Two},
        {"ESQRT of -0", Op::esqrt, {0, Neg, 0, 0}, 0},
        {"ERSQRT", Op::ersqrt, {0, Four, 0, 0}, 0x3F000000},
        {"ERSQRT of a negative takes its magnitude", Op::ersqrt, {0, Neg | One, 0, 0}, One},
        {"ERSQRT of 0", Op::ersqrt, {0, 0, 0, 0}, 0x7FFFFFFF},
        {"ERSQRT of -0", Op::ersqrt, {0, Neg, 0, 0}, 0x7FFFFFFF},
        {"ERCPR", Op::ercpr, {0, Four, 0, 0}, 0x3E800000},
        {"ERCPR of 0", Op::ercpr, {0, 0, 0, 0}, 0x7FFFFFFF},
        {"ERCPR of -0 keeps the sign", Op::ercpr, {0, Neg, 0, 0}, 0xFFFFFFFF},
        {"ERCPR of a denormal reads it as 0", Op::ercpr, {0, 0x00000001, 0, 0}, 0x7FFFFFFF},
        {"ERCPR clamps, the denormal result becomes 0", Op::ercpr, {0, 0x7F800000, 0, 0}, 0},
        {"EEXP of an overflow is the largest magnitude", Op::eexp, {0, 0xC2C80000, 0, 0}, Max},
        {"ESIN", Op::esin, {0, 0x3FC90FDB, 0, 0}, One},
        {"ESIN 1", Op::esin, {0, One, 0, 0}, 0x3F576AA4},
        {"EATAN", Op::eatan, {0, One, 0, 0}, QuarterPi},
        {"EEXP 0", Op::eexp, {0, 0, 0, 0}, One},
        {"EEXP 1 is e^-1", Op::eexp, {0, One, 0, 0}, 0x3EBC5AB2},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        reset();
        setVf(1, c.vf1[0], c.vf1[1], c.vf1[2], c.vf1[3]);
        // Starting with bits set shows a cleared flag as well as a newly set one.
        unit().statusFlag = 0x0C0;
        run({{Enc::nop, c.lower}, {Enc::nop, Enc::waitp}}, 2);
        EXPECT_EQ(vi(VuRegP), c.p);
        EXPECT_EQ(unit().statusFlag, 0x0C0u) << "no flag changes";
    }
}

// Q and P reach their registers after the instruction's latency.
TEST_P(VuLowerUnitsTest, DividerAndElementaryLatencies)
{
    const struct
    {
        u32 lower, reg, latency;
    } cases[] = {
        {Op::div, VuRegQ, 6},     {Op::sqrt, VuRegQ, 6},     {Op::rsqrt, VuRegQ, 12},
        {Op::esadd, VuRegP, 10},  {Op::ersadd, VuRegP, 17},  {Op::eleng, VuRegP, 17},
        {Op::erleng, VuRegP, 23}, {Op::eatanxy, VuRegP, 53}, {Op::eatanxz, VuRegP, 53},
        {Op::esum, VuRegP, 11},   {Op::esqrt, VuRegP, 11},   {Op::ersqrt, VuRegP, 17},
        {Op::ercpr, VuRegP, 11},  {Op::esin, VuRegP, 28},    {Op::eatan, VuRegP, 53},
        {Op::eexp, VuRegP, 43},
    };
    // The longest latency is 53 and its case takes 54 steps, so 64 pairs keep the unit inside the
    // NOPs.
    std::vector<Pair> program(64, {Enc::nop, Enc::lnop});
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.lower);
        reset();
        // With all operands 1.0 no function yields the sentinel, so a change in Q or P can only be
        // the result arriving.
        setVf(1, One, One, One, One);
        setVf(2, One, One, One, One);
        unit().VI[c.reg].UL[0] = Sentinel;
        program[0].lower = c.lower;
        // The instruction starts at cycle 0 and is due at cycle latency. For DIV the six pairs at
        // cycles 0 to 5 leave Q alone, and the seventh finds the quotient in.
        run(program, c.latency);
        EXPECT_EQ(vi(c.reg), Sentinel) << "still in its pipe";
        cpu().Execute(1);
        EXPECT_NE(vi(c.reg), Sentinel);
    }
}

TEST_P(VuLowerUnitsTest, MfpCopiesPAsItStands)
{
    setVf(1, One, Two, Three, Four);
    unit().VI[VuRegP].UL[0] = Sentinel;
    // The first MFP does not wait and copies the old P; the second, behind WAITP, gets 1 + 2 + 3 +
    // 4 = 10 or 0x41200000. The budget of 5 counts pairs and not cycles, so the wait does not keep
    // the last two from running.
    run({{Enc::nop, Op::esum},
         {Enc::nop, Op::mfp(15, 3)},
         {Enc::nop, Enc::waitp},
         {Enc::nop, Op::mfp(6, 4)},
         {Enc::nop, Op::mfp(15, 0)}},
        5);
    for (int f = 0; f < 4; ++f)
        EXPECT_EQ(unit().VF[3].UL[f], Sentinel) << "the old P";
    EXPECT_EQ(unit().VF[4].UL[0], 0u) << "fields not selected";
    EXPECT_EQ(unit().VF[4].UL[1], 0x41200000u);
    EXPECT_EQ(unit().VF[4].UL[2], 0x41200000u);
    EXPECT_EQ(unit().VF[0].UL[3], One);
}

TEST_P(VuLowerUnitsTest, RandomRegisterStaysInOneToTwo)
{
    // RINIT takes w of VF1 and RXOR takes y, and both go through the selector in the mask slot.
    // RNEXT and RGET use that slot as an ordinary field mask.
    constexpr u32 rinitW = Enc::ext(2, 16, 3, 0, 1), rxorY = Enc::ext(3, 16, 1, 0, 1);
    constexpr u32 rnext = Enc::ext(0, 16, 15, 3, 0), rnextX = Enc::ext(0, 16, 8, 3, 0);
    constexpr u32 rgetYz = Enc::ext(1, 16, 6, 3, 0);
    // R keeps 23 random bits under the exponent of 1.0. RNEXT shifts them left and feeds bit 4 xor
    // bit 22 into bit 0: 0x10 becomes 0x21, and bit 22 alone drops out and leaves 1. All zeros
    // stay zero, so 1.0 never changes. RXOR gives 0x0FF ^ 0xF0F = 0xFF0.
    const struct
    {
        const char* name;
        u32 lower, r, rAfter;
        u32 vf3[4];
    } cases[] = {
        {"RINIT forces sign and exponent", rinitW, 0, 0x3FFFFFFF, {Sentinel, Sentinel, Sentinel, Sentinel}},
        {"RXOR", rxorY, 0x3F8000FF, 0x3F800FF0, {Sentinel, Sentinel, Sentinel, Sentinel}},
        {"RNEXT of 1.0", rnext, One, One, {One, One, One, One}},
        {"RNEXT from bit 4", rnextX, 0x3F800010, 0x3F800021, {0x3F800021, Sentinel, Sentinel, Sentinel}},
        {"RNEXT from bit 22", rnextX, 0x3FC00000, 0x3F800001, {0x3F800001, Sentinel, Sentinel, Sentinel}},
        {"RNEXT to VF0 still advances",
         Enc::ext(0, 16, 15, 0, 0),
         0x3F800010,
         0x3F800021,
         {Sentinel, Sentinel, Sentinel, Sentinel}},
        {"RGET", rgetYz, 0x3F812345, 0x3F812345, {Sentinel, 0x3F812345, 0x3F812345, Sentinel}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        reset();
        setVf(1, 0, 0x00000F0F, 0, 0xFFFFFFFF);
        setVf(3, Sentinel, Sentinel, Sentinel, Sentinel);
        unit().VI[VuRegR].UL[0] = c.r;
        run({{Enc::nop, c.lower}}, 1);
        EXPECT_EQ(vi(VuRegR), c.rAfter);
        for (int f = 0; f < 4; ++f)
            EXPECT_EQ(unit().VF[3].UL[f], c.vf3[f]) << f;
        EXPECT_EQ(unit().VF[0].UL[0], 0u);
    }
}

TEST_P(VuLowerUnitsTest, TopReadsTakeTheUnitsVif)
{
    constexpr u32 vif0Itop = 0x100038D0, vif1Itop = 0x10003CD0, vif1Top = 0x10003CE0;
    // The three words differ and two are wider than 16 bits, so the checks show both which word
    // was read and that the register keeps the low half: 0x12345 gives 0x2345.
    setEeHwWord(vif0Itop, 0x12345);
    setEeHwWord(vif1Itop, 0xABCDE);
    setEeHwWord(vif1Top, 0x3FF);
    run({{Enc::nop, Enc::ext(1, 26, 0, 3, 0)},
         {Enc::nop, Enc::ext(0, 26, 0, 4, 0)},
         {Enc::nop, Enc::ext(1, 26, 0, 0, 0)}},
        3);
    // The hardware words outlive the test and are cleared once the program has taken its copies.
    setEeHwWord(vif0Itop, 0);
    setEeHwWord(vif1Itop, 0);
    setEeHwWord(vif1Top, 0);
    EXPECT_EQ(vi(3), index() == 0 ? 0x2345u : 0xBCDEu) << "XITOP";
    EXPECT_EQ(vi(4), index() == 0 ? 0u : 0x3FFu) << "XTOP, VU1 only";
    EXPECT_EQ(vi(0), 0u);
}

// The packet itself reaches the GS plug-in in the GS thread tests.
TEST_P(VuLowerUnitsTest, OnlyVu1XgkickPostsAPacket)
{
    GsRingProbe::clear();
    const GifPathState path1 = gifPathStates[GIF_PATH_1];
    // VI1 counts quadwords: 0x10 is byte 0x100, which is word 0x40 of data memory, where the tag
    // goes.
    unit().VI[1].UL[0] = 0x10;
    reinterpret_cast<u32*>(unit().dataMemory)[0x40] = 0x8000; // an empty end-of-packet tag
    u8* const savedData = vuDataMem[1];
    vuDataMem[1] = VU1.dataMemory; // where the parser wraps
    run({{Enc::nop, Enc::ext(0, 27, 0, 0, 1)}}, 1);
    // The pointer goes back before the first check, since both the VU0 branch and a failing ASSERT
    // leave the test early.
    vuDataMem[1] = savedData;
    // On VU0 the XGKICK must have no effect at all, so besides the empty ring the whole state of
    // path 1 is compared with the copy taken before the run.
    if (index() == 0)
    {
        EXPECT_TRUE(GsRingProbe::packets().empty());
        EXPECT_EQ(std::memcmp(&gifPathStates[GIF_PATH_1], &path1, sizeof(path1)), 0);
        return;
    }
    const std::vector<GsRingProbe::Packet> posted = GsRingProbe::packets();
    // A fatal check, because the lines below index the first packet.
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].command, u32(GsRingPath1));
    const u32 tag[4] = {0x8000, 0, 0, 0};
    EXPECT_EQ(posted[0].data,
              std::vector<u8>(reinterpret_cast<const u8*>(tag), reinterpret_cast<const u8*>(tag + 4)))
        << "the packet ends with its tag";
    // The kick went through the parser of path 1, so its state is reset for whatever uses the path
    // next.
    gifPathReset();
}
} // namespace
