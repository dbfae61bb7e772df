// SuperVU's lower instructions against the interpreter: directed cases of every family, the
// results the interpreter and SuperVU are known to give apart from each other, and random
// programs over the lower classes of the rig.

#include <xmmintrin.h>

#include <cmath>
#include <utility>

#include "DMA/GifDma.h"
#include "SuperVuLowerFixture.h"
#include "GS/GifPath.h"
#include "Hw/Hw.h"
#include "VIF/Vif.h"
#include "common/src/emitter/ExecutableBuffer.h"
#include "core/GS/GifPath1TestState.h"
#include "core/GS/GsRingProbe.h"
#include "core/GS/thread/GifPackets.h"
#include "core/x86/microVU/MicroVuLowerFixture.h"
#include "x86/SuperVU/SuperVu.h"
#include "x86/SuperVU/SuperVuLower.h"

namespace
{
constexpr u32 PosMax = 0x7F7FFFFF, NegMax = 0xFF7FFFFF, NegZero = 0x80000000;
// Each value pairs a divide flag with its sticky copy six bits higher: 0x410 is bits 4 and 10,
// 0x820 is bits 5 and 11. DivideBits is the two together, 0x410 | 0x820 = 0xC30, and masks the
// rest of the status flag out of a comparison.
constexpr u32 StatusInvalid = 0x410, StatusDivide = 0x820, DivideBits = 0xC30;
} // namespace

using SuperVuLowerCases = SuperVuLowerTest;

// Each list mixes plain forms with a destination that is also a source, and with VI0 as a source,
// where an emitter may take a shortcut. The last IADD of the first program targets VI0, which has
// to read as zero afterwards on both back ends.
TEST_P(SuperVuLowerCases, IntegerOpsAgreeWithTheInterpreter)
{
    using namespace Enc;
    runAll({
        {"IADD of two, one and no sources, into a source and elsewhere",
         lowerProgram({iadd(1, 2, 3), iadd(4, 5, 5), iadd(6, 0, 7), iadd(8, 9, 0), iadd(10, 0, 0),
                       iadd(11, 11, 12), iadd(13, 14, 13), iadd(0, 1, 2)})},
        {"ISUB with every source VI0 or not, into either source",
         lowerProgram({isub(1, 2, 3), isub(4, 6, 6), isub(5, 0, 7), isub(8, 9, 0), isub(10, 0, 0),
                       isub(11, 12, 11), isub(13, 13, 14)})},
        {"IAND and IOR with VI0 and into a source",
         lowerProgram({iand(1, 2, 3), ior(4, 5, 6), iand(7, 8, 8), ior(9, 9, 9), iand(10, 0, 3),
                       ior(11, 0, 3), ior(12, 4, 0), iand(13, 13, 2), ior(14, 5, 14), ior(15, 0, 0)})},
        {"IADDI, IADDIU and ISUBIU from VI0, from themselves and with zero",
         lowerProgram({iaddi(1, 2, 0x1F), iaddi(3, 0, 0x0F), iaddi(4, 4, 0x10), iaddi(5, 6, 0),
                       iaddiu(7, 7, 0x7FFF), iaddiu(8, 9, 0), isubiu(10, 11, 0x1234), isubiu(12, 12, 1),
                       isubiu(13, 0, 1)})},
    });
}

TEST_P(SuperVuLowerCases, IntegerEdgeValuesComeOutAsSixteenBitValues)
{
    using namespace Enc;
    // Agreement alone would also pass if both back ends were wrong in the same way, so the outcome
    // is checked against fixed numbers below.
    const VuRunOutcome got =
        agree("edges", lowerProgram({iadd(1, 0, 0), iaddi(2, 0, 0x1F), iaddiu(3, 0, 5), isub(4, 0, 3),
                                     iaddiu(5, 0, 3), isubiu(5, 5, 0x7FFF), iaddiu(6, 0, 0x7FFF),
                                     iaddiu(6, 6, 0x7FFF), iaddiu(6, 6, 0x7FFF)}));
    EXPECT_EQ(got.regs.VI[1].UL[0], 0u) << "IADD of VI0 and VI0 clears id";
    EXPECT_EQ(got.regs.VI[2].UL[0], 0xFFFFu) << "IADDI -1 from VI0";
    EXPECT_EQ(got.regs.VI[4].UL[0], 0xFFFBu) << "ISUB id, VI0, it is -it";
    // 3 - 0x7FFF = -32764, which is 0x8004 in 16 bits.
    EXPECT_EQ(got.regs.VI[5].UL[0], 0x8004u) << "ISUBIU wraps modulo 65536";
    // Three additions of 0x7FFF give 0x17FFD, and the carry out of bit 15 is dropped.
    EXPECT_EQ(got.regs.VI[6].UL[0], 0x7FFDu);
}

TEST_P(SuperVuLowerCases, MovesAndTransfersAgreeWithTheInterpreter)
{
    using namespace Enc;
    std::vector<Pair> everyMask;
    // Starts at 1 because mask 0 would write nothing. For each mask the MOVE writes VF[mask] from
    // VF[16 + mask], and the MR32 in the next pair overwrites that source, so a move put off until
    // later would pick up the wrong value.
    for (u32 mask = 1; mask < 16; ++mask)
    {
        everyMask.push_back({nop, move(mask, mask, 16 + mask)});
        // mask % 15 + 1 keeps the source within VF1 to VF15 and off VF0: mask 1 reads VF2, mask 14
        // reads VF15, mask 15 comes round to VF1, which the first MOVE wrote.
        everyMask.push_back({nop, mr32(mask, 16 + mask, mask % 15 + 1)});
    }
    // The E bit ends the program only after one more pair, so an empty pair has to follow it.
    everyMask.push_back({E | nop, lnop});
    everyMask.push_back({nop, lnop});
    // The MFIR program builds the most negative 16-bit value in two steps, because ISUBIU's
    // immediate has only 15 bits: 0 - 0x7FFF = 0x8001, then minus 1 = 0x8000. Sign-extended, this
    // is 0xFFFF8000, which a zero-extending move would miss. The last MFIR and the last MTIR
    // target VF0 and VI0, which must keep their constants.
    runAll({
        {"MOVE and MR32 with every mask", everyMask},
        {"MOVE from VF0, to itself, to VF0", lowerProgram({move(15, 1, 0), move(5, 2, 0), move(15, 3, 3),
                                                           move(15, 0, 4), mr32(15, 5, 5), mr32(9, 6, 0)})},
        {"MFIR sign-extends into every mask",
         lowerProgram({iaddiu(1, 0, 0), isubiu(1, 1, 0x7FFF), isubiu(1, 1, 1), mfir(15, 2, 1), mfir(4, 3, 1),
                       mfir(9, 4, 1), mfir(1, 5, 2), mfir(15, 6, 0), mfir(15, 0, 1)})},
        {"MTIR takes the low 16 bits of each field",
         lowerProgram(
             {mtir(1, 2, 0), mtir(3, 4, 1), mtir(5, 6, 2), mtir(7, 8, 3), mtir(9, 0, 3), mtir(0, 1, 0)})},
    });
}

TEST_P(SuperVuLowerCases, LoadsAndStoresOfEveryMaskAgreeWithTheInterpreter)
{
    using namespace Enc;
    std::vector<LowerCase> cases;
    static std::vector<std::string> names;
    // The test runs once for each unit and the list is static, so the names of the run before are
    // dropped first.
    names.clear();
    // All names are in place before the next loop takes c_str() pointers into them: a push_back
    // that moved the vector's storage would invalidate pointers taken earlier.
    for (u32 mask = 1; mask < 16; ++mask)
        names.push_back("mask " + std::to_string(mask));
    // One program per mask covers LQ, SQ and the four stepping forms, where stepMem's first
    // argument picks LQI, SQI, LQD or SQD for 0 to 3. The stepping ops use VI3 to VI6, one each,
    // so that a wrong step shows up in a register of its own. The last SQ stores VF0, whose value
    // is constant.
    for (u32 mask = 1; mask < 16; ++mask)
        cases.push_back({names[mask - 1].c_str(),
                         lowerProgram({lq(mask, 1, 0, 3), lq(mask, 2, 1, 0x10), sq(mask, 3, 0, 7),
                                       sq(mask, 4, 2, -2), stepMem(0, mask, 5, 3), stepMem(1, mask, 6, 4),
                                       stepMem(2, mask, 7, 5), stepMem(3, mask, 8, 6), sq(mask, 0, 7, 1)})});
    runAll(cases, fillDataMemory);
}

TEST_P(SuperVuLowerCases, AddressesWrapAsTheUnitWrapsThem)
{
    using namespace Enc;
    const bool vu1 = index() == 1;
    // The first program sets its base to the unit's size in quadwords, 0x400 or 0x100, one past
    // the last. Immediates 0, 1 and 2 then have to reach quadwords 0, 1 and 2. The LQD program
    // starts from VI1 = 0 and steps down before it loads, so its address is 0xFFFF before
    // wrapping.
    runAll(
        {
            {"LQ wraps at the end of data memory",
             lowerProgram(
                 {iaddiu(1, 0, vu1 ? 0x400 : 0x100), lq(15, 1, 1, 0), lq(15, 2, 1, 1), sq(15, 3, 1, 2)})},
            {"VI0 with negative immediates",
             lowerProgram({lq(15, 1, 0, -0x400), lq(15, 2, 0, -1), sq(15, 3, 0, -0x3FF)})},
            {"LQD and LQI from VI = 0 and with VF0",
             lowerProgram({iaddiu(1, 0, 0), stepMem(2, 15, 2, 1), stepMem(0, 15, 0, 3), stepMem(2, 15, 0, 4),
                           stepMem(0, 15, 0, 0)})},
            {"SQD and SQI with VI0 store at 0",
             lowerProgram({stepMem(3, 15, 1, 0), stepMem(1, 6, 2, 0), stepMem(3, 15, 0, 0)})},
            // One field per integer load: with several the interpreter takes the last, SuperVU the first.
            {"ILW and ILWR of one field, ISW and ISWR of several",
             lowerProgram({ilw(4, 1, 2, 3), ilw(1, 3, 0, 9), ilw(2, 4, 4, -1), isw(9, 4, 5, 1),
                           isw(15, 6, 0, 4), isw(7, 0, 6, 2), ilwr(2, 7, 8), ilwr(4, 9, 0), iswr(3, 9, 10),
                           iswr(15, 11, 0)})},
        },
        fillDataMemory);
}

TEST_P(SuperVuLowerCases, StepsAndFixedAddressesReachTheRightWords)
{
    using namespace Enc;
    const bool vu1 = index() == 1;
    // Runs on SuperVU alone, so the checks below stand on their own values. The LQI into VF0 has
    // no vector result, yet its step from 7 to 8 must survive. The SQD through VI0 leaves VF2 in
    // quadword 0, and the LQ past the end reads it back into VF3.
    const VuRunOutcome got =
        runSvu(lowerProgram({iaddiu(1, 0, 7), stepMem(0, 15, 0, 1), stepMem(3, 15, 2, 0), sq(15, 0, 0, 9),
                             iaddiu(2, 0, vu1 ? 0x400 : 0x100), lq(15, 3, 2, 0)}),
               fillDataMemory);
    EXPECT_EQ(got.regs.VI[1].UL[0], 8u) << "LQI with ft = VF0 still steps is";
    const u32* data = reinterpret_cast<const u32*>(got.data.data());
    EXPECT_EQ(std::memcmp(data, &got.regs.VF[2], 16), 0) << "SQD with VI0 stores at address 0";
    EXPECT_EQ(got.regs.VI[0].UL[0], 0u);
    const u32 vf0[4] = {0, 0, 0, One};
    // data counts 32-bit words, so quadword 9 begins at word 9 * 4 = 36.
    EXPECT_EQ(std::memcmp(data + 9 * 4, vf0, 16), 0) << "SQ of VF0 stores its constants";
    EXPECT_EQ(std::memcmp(&got.regs.VF[3], data, 16), 0) << "the end of data memory wraps to quadword 0";
}

namespace
{
void vu1Registers(VURegisters& u)
{
    fillDataMemory(u);
    // The data memory pointer tells which unit's state was passed in. Only VU1's registers get the
    // marks, so a VU0 load that returns them must have come through the window.
    if (u.dataMemory == VU1.dataMemory)
    {
        u.VI[1].UL[0] = 0x1234;
        // Four different raw words, so that a load that swaps lanes or picks the wrong one is
        // noticed.
        u.VF[5] = {{1, 2, 3, 4}};
    }
}
} // namespace

TEST_P(SuperVuLowerCases, Vu0ReachesVu1RegistersAboveItsDataMemory)
{
    if (index() != 0)
        GTEST_SKIP() << "VU0 only";
    using namespace Enc;
    // Quadwords 0x400 to 0x41F of the window are VU1's VF registers and the VI registers start at
    // 0x420, so 0x421 is VI1. The window repeats, which makes 0x500 VF0 again. An 11-bit signed
    // immediate cannot hold 0x421, so the ILW uses 0x421 - 0x800 = -0x3DF, which from VI0 gives
    // address 0xFC21 and the same register.
    const VuRunOutcome got = agree("the window",
                                   lowerProgram({iaddiu(1, 0, 0x421), lq(15, 2, 1, 0), iaddiu(1, 0, 0x500),
                                                 lq(15, 3, 1, 0), lq(15, 4, 0, 0x100), iaddiu(1, 0, 0x405),
                                                 lq(15, 5, 1, 0), ilw(8, 6, 0, 0x421 - 0x800)}),
                                   "lower", vu1Registers);
    EXPECT_EQ(got.regs.VF[2].UL[0], 0x1234u) << "0x421 is VU1's VI1";
    EXPECT_EQ(got.regs.VF[3].UL[3], One) << "0x500 is VU1's VF0";
    EXPECT_EQ(std::memcmp(&got.regs.VF[4], got.data.data(), 16), 0) << "0x100 wraps to quadword 0";
    EXPECT_EQ(got.regs.VF[5].UL[2], 3u) << "0x405 is VU1's VF5";
    EXPECT_EQ(got.regs.VI[6].UL[0], 0x1234u) << "ILW through the window";
}

TEST_P(SuperVuLowerCases, Vu0StoresThroughTheWindowLeaveVu1sConstantRegistersAlone)
{
    if (index() != 0)
        GTEST_SKIP() << "VU0 only";
    using namespace Enc;
    // The same protected registers are aimed at in two ways: the first program puts the address in
    // VI1, the second uses VI0 with a negative immediate. 0x400 is VU1's VF0 and 0x420 its VI0.
    for (const std::vector<Pair>& program :
         {lowerProgram({iaddiu(1, 0, 0x400), sq(15, 2, 1, 0), iaddiu(1, 0, 0x420), isw(15, 3, 1, 0)}),
          lowerProgram(
              {sq(15, 2, 0, 0x400 - 0x800), isw(15, 3, 0, 0x420 - 0x800), sq(15, 4, 0, 0x401 - 0x800)})})
    {
        runSvu(program);
        // The checks read the live VU1 and not the returned outcome, since the stores of a VU0
        // program land in the other unit's registers.
        EXPECT_EQ(VU1.VF[0].UL[0], 0u);
        EXPECT_EQ(VU1.VF[0].UL[3], One);
        EXPECT_EQ(VU1.VI[0].UL[0], 0u);
    }
    // Only the second program stores to 0x401, VU1's VF1, so this relies on that program being
    // last in the list. It shows that the stores do arrive, and that VF0 and VI0 are kept by a
    // rule of their own.
    EXPECT_EQ(std::memcmp(&VU1.VF[1], &VU0.VF[4], 16), 0) << "other VU1 registers take the store";
}

TEST_P(SuperVuLowerCases, FlagOpsAgreeWithTheInterpreter)
{
    using namespace Enc;
    // Flags written by FSSET or FCSET become visible four pairs later, hence the three empty pairs
    // before the reader. In the last program the FSAND comes only two pairs after the FSSET and so
    // still reads the older flags. FCAND, FCOR and FCEQ put their result in VI1, so IADDIU copies
    // it to another register before the next of them overwrites it.
    runAll(
        {
            {"FSAND, FSOR and FSEQ",
             lowerProgram({fsOp(0x16, 1, 0xFFF), fsOp(0x16, 2, 0x041), fsOp(0x17, 3, 0x800), fsOp(0x14, 4, 0),
                           fsOp(0x14, 5, 0x0C3), fsOp(0x16, 0, 0xFFF)})},
            {"FSSET keeps the non-sticky bits",
             lowerProgram({fsOp(0x15, 0, 0xFC0), lnop, lnop, lnop, fsOp(0x16, 1, 0xFFF)})},
            {"FMAND, FMOR and FMEQ, from VI0 and into their source",
             lowerProgram({fmOp(0x1A, 1, 2), fmOp(0x1B, 3, 4), fmOp(0x18, 5, 6), fmOp(0x1A, 7, 0),
                           fmOp(0x1B, 8, 0), fmOp(0x18, 9, 0), fmOp(0x1A, 10, 10), fmOp(0x1B, 11, 11),
                           fmOp(0x18, 12, 12), iaddiu(13, 0, 0x8421), fmOp(0x18, 14, 13),
                           fmOp(0x18, 13, 13)})},
            {"FCAND, FCOR, FCEQ and FCGET",
             lowerProgram({fcOp(0x12, 0x000010), fcget(2), fcOp(0x12, 0), iaddiu(3, 1, 0),
                           fcOp(0x13, 0xFF5A0F), iaddiu(4, 1, 0), fcOp(0x13, 0xFFFFFF), iaddiu(5, 1, 0),
                           fcOp(0x10, 0x00A5F0), iaddiu(6, 1, 0), fcOp(0x10, 0x00A5F1)})},
            {"FCSET then FCGET", lowerProgram({fcOp(0x11, 0x123456), lnop, lnop, lnop, fcget(6)})},
            {"An FSSET replaced before any pair reads it",
             lowerProgram({fsOp(0x15, 0, 0xF40), lnop, fsOp(0x16, 15, 0xFFF), lnop, lnop, lnop, lnop, lnop,
                           fsOp(0x15, 0, 0xDC0)})},
        },
        setFlagsAndR);
}

TEST_P(SuperVuLowerCases, FcorGivesOneExactlyWhenAllClipBitsEndUpSet)
{
    using namespace Enc;
    struct
    {
        u32 imm;
        u32 vi1;
    } cases[] = {{0xFF5A0F, 1}, {0xFF5A0E, 0}, {0xFFFFFF, 1}, {0, 0}};
    // FCOR gives 1 when the clip flags ORed with the immediate are 0xFFFFFF. 0xFF5A0F lacks
    // exactly the bits 0x00A5F0, which the starting flags supply. 0xFF5A0E also lacks bit 0, which
    // they do not, so the result is 0.
    for (const auto& c : cases)
    {
        const VuRunOutcome got = agree("FCOR", lowerProgram({fcOp(0x13, c.imm)}), "lower", setFlagsAndR);
        EXPECT_EQ(got.regs.VI[1].UL[0], c.vi1) << std::hex << c.imm;
    }
}

TEST_P(SuperVuLowerCases, RandomRegisterOpsAgreeWithTheInterpreter)
{
    using namespace Enc;
    // RINIT from VF0.w takes the bits of 1.0, whose low 23 bits are zero, and RXOR with VF0.x
    // changes nothing. In the last program the RNEXT results are thrown away, so the RGET after
    // each one shows whether R moved all the same.
    runAll(
        {
            {"RNEXT and RGET", lowerProgram({rnext(15, 1), rget(8, 2), rnext(6, 3), rget(1, 4), rnext(1, 5)}),
             "random"},
            {"RINIT from a field and from VF0.w",
             lowerProgram({rinit(1, 2), rget(15, 2), rinit(0, 3), rget(15, 3)}), "random"},
            {"RXOR",
             lowerProgram({rxor(4, 1), rget(15, 5), rxor(0, 0), rget(15, 6), rxor(7, 3), rnext(15, 8)}),
             "random"},
            {"RNEXT into VF0 advances R", lowerProgram({rnext(15, 0), rget(15, 1), rnext(0, 0), rget(15, 2)}),
             "random"},
        },
        setFlagsAndR);
}

namespace
{
// The adjust hook is a plain function pointer and cannot capture, so the value for setR travels
// through this variable and must be set before agree is called.
u32 startR;
void setR(VURegisters& u)
{
    u.VI[VuRegR].UL[0] = startR;
}
} // namespace

TEST_P(SuperVuLowerCases, RnextShiftsTheFractionWithBits4And22AsFeedback)
{
    struct
    {
        u32 r, next;
    } cases[] = {{0x3F800000, 0x3F800000},
                 {0x3F800010, 0x3F800021},
                 {0x3FC00000, 0x3F800001},
                 {0x3FC00010, 0x3F800020}};
    // The 23-bit fraction shifts left by one and bit 0 becomes bit 4 xor bit 22. From 0x3F800010
    // bit 4 alone is set: 0x10 becomes 0x20 | 1 = 0x21. From 0x3FC00000 bit 22 is shifted out and
    // leaves 1. With both set they cancel and 0x20 remains. A zero fraction stays zero.
    for (const auto& c : cases)
    {
        startR = c.r;
        const VuRunOutcome got = agree("RNEXT", lowerProgram({Enc::rnext(15, 1)}), "random", setR);
        EXPECT_EQ(got.regs.VI[VuRegR].UL[0], c.next) << std::hex << c.r;
        EXPECT_EQ(got.regs.VF[1].UL[2], c.next);
    }
}

TEST_P(SuperVuLowerCases, TopReadsAgreeWithTheInterpreter)
{
    using namespace Enc;
    // The four values differ, so reading the wrong unit's register or swapping the two ops shows.
    // VU0 is expected to see the first two, VU1 the last two. The XTOP into VI0 must leave it
    // zero.
    const VifTopValues tops(0x1A5, 0x3A5, 0x2C3, 0x3FF);
    const VuRunOutcome got = agree("XTOP and XITOP", lowerProgram({xtop(1), xitop(2), xtop(0)}), "vif");
    EXPECT_EQ(got.regs.VI[1].UL[0], index() ? 0x2C3u : 0x1A5u);
    EXPECT_EQ(got.regs.VI[2].UL[0], index() ? 0x3FFu : 0x3A5u);
}

// The lower half reads VF registers as they were before the pair, also the one its upper half
// writes; where both halves write one register the upper half's result stands.
TEST_P(SuperVuLowerCases, ALowerHalfBesideAnUpperWriteOfItsRegisterAgreesWithTheInterpreter)
{
    using namespace Enc;
    const auto beside = [](u32 upper, u32 lower)
    {
        // One pair under test, four empty pairs in which its results land, then the E pair and the
        // pair that still runs after it.
        return std::vector<Pair>{{upper, lower}, {nop, lnop},     {nop, lnop}, {nop, lnop},
                                 {nop, lnop},    {E | nop, lnop}, {nop, lnop}};
    };
    // The upper half is an ADD into VF3 throughout, and the lower half reads VF3, writes it, or
    // does both. In the last case the masks do not overlap: ADD writes y (4) while MR32 writes x,
    // z and w (11) from the old VF3.
    runAll({
        {"MOVE of the whole register", beside(add(15, 3, 1, 2), move(15, 4, 3)), "upper"},
        {"MR32 of a register the upper half writes in x only", beside(add(8, 3, 1, 2), mr32(15, 4, 3)),
         "upper"},
        {"MTIR of a field", beside(add(15, 3, 1, 2), mtir(5, 3, 2)), "upper"},
        {"SQ of the register", beside(add(15, 3, 1, 2), sq(15, 3, 0, 4)), "upper"},
        {"DIV of two fields of the register", beside(add(15, 3, 1, 2), div(3, 0, 3, 1)), "upper"},
        {"RINIT from the register", beside(add(15, 3, 1, 2), rinit(3, 2)), "upper"},
        {"MOVE of the register the upper half reads and writes", beside(add(15, 3, 3, 2), move(15, 4, 3)),
         "upper"},
        {"MOVE into the register the upper half writes", beside(add(15, 3, 1, 2), move(15, 3, 5)), "upper"},
        {"MR32 into the register, of itself", beside(add(4, 3, 1, 2), mr32(11, 3, 3)), "upper"},
    });
    for (const LowerCase& c : sameRegisterWriteCases())
    {
        const VuRunOutcome got = agree(c.name, c.program, c.instrClass, setFlagsAndR);
        const u32 base = startVi(9);
        // The checks go by the letters of the case name. A Q in second place marks a stepping load
        // on VI9: its loaded value loses to the upper half, but its step up (I) or down must still
        // happen. A case for a plain LQ would be taken for a decrement here, so new names have to
        // fit this scheme.
        if (c.name[1] == 'Q')
        {
            EXPECT_EQ(got.regs.VI[9].UL[0], (c.name[2] == 'I' ? base + 1 : base - 1) & 0xFFFF) << c.name;
        }
        // 0x3F800010 is the R that setFlagsAndR starts from. Names that begin with R must be ops
        // that change R even though their vector result is dropped, and the other cases must leave
        // it as it was.
        EXPECT_EQ(got.regs.VI[VuRegR].UL[0] != 0x3F800010, c.name[0] == 'R') << c.name;
    }
}

TEST_P(SuperVuLowerCases, DividerOpsAgreeWithTheInterpreter)
{
    using namespace Enc;
    // Some ops follow another without a WAITQ, as SQRT of z after SQRT of y, so the second has to
    // wait for the divider. The last program has no WAITQ at all: the seven empty pairs cover
    // DIV's latency, and Q must have changed by itself.
    runAll({
        {"DIV by fields and WAITQ",
         lowerProgram({div(1, 0, 2, 0), waitq, div(3, 2, 4, 3), waitq, div(5, 1, 5, 3)}), "fdiv"},
        {"SQRT of every field", lowerProgram({sqrt(5, 0), waitq, sqrt(6, 1), sqrt(7, 2), waitq, sqrt(8, 3)}),
         "fdiv"},
        {"RSQRT", lowerProgram({rsqrt(6, 3, 7, 2), waitq, rsqrt(8, 0, 8, 1), waitq}), "fdiv"},
        {"DIV landing after its latency",
         lowerProgram({div(1, 0, 2, 0), lnop, lnop, lnop, lnop, lnop, lnop, lnop}), "fdiv"},
    });
}

INSTANTIATE_TEST_SUITE_P(Units, SuperVuLowerCases, ::testing::Values(0, 1));

namespace
{
// Held at file scope because setOperands is passed as a plain function pointer. They keep their
// values between runs, so each run has to set both.
VuVector operandA, operandB;
void setOperands(VURegisters& u)
{
    u.VF[1] = operandA;
    u.VF[2] = operandB;
    // The sticky bits only gather, so a bit left from the starting state would look like one
    // raised by the op under test.
    u.VI[VuRegStatusFlag].UL[0] = 0;
}

u32 bitsOf(float f)
{
    // Copies the bits, as a cast would convert the number.
    u32 u;
    std::memcpy(&u, &f, 4);
    return u;
}
} // namespace

class SuperVuLowerResults : public SuperVuLowerTest
{
protected:
    VuRunOutcome runWith(const std::vector<Pair>& program, VuVector a, VuVector b)
    {
        // Both operands are stored before runSvu, which calls setOperands while it builds the
        // start state.
        operandA = a;
        operandB = b;
        return runSvu(program, setOperands);
    }
};

// A zero divisor gives the largest finite value in place of infinity. DIV takes the sign from both
// operands, so 1 / -0 is NegMax, while RSQRT takes it from the numerator alone, so 1 / sqrt(-0) is
// PosMax. Zero over zero raises invalid and not divide. A negative root operand raises invalid and
// the root is taken of its magnitude: SQRT of -4 is 2.
TEST_P(SuperVuLowerResults, TheDividerGivesTheLargestValueAndItsFlagsForZeroAndNegativeOperands)
{
    using namespace Enc;
    struct
    {
        const char* name;
        u32 lower, a, b; // a in VF1.x, b in VF2.x
        u32 q, status;
    } cases[] = {
        {"DIV 0 / 0", div(1, 0, 2, 0), 0, 0, PosMax, StatusInvalid},
        {"DIV -0 / 0", div(1, 0, 2, 0), NegZero, 0, NegMax, StatusInvalid},
        {"DIV 1 / -0", div(1, 0, 2, 0), One, NegZero, NegMax, StatusDivide},
        {"DIV -1 / 0", div(1, 0, 2, 0), 0xBF800000, 0, NegMax, StatusDivide},
        {"DIV 3 / 1.5", div(1, 0, 2, 0), Three, 0x3FC00000, Two, 0},
        {"SQRT 4", sqrt(2, 0), 0, 0x40800000, Two, 0},
        {"SQRT -4", sqrt(2, 0), 0, 0xC0800000, Two, StatusInvalid},
        {"SQRT -0", sqrt(2, 0), 0, NegZero, 0, StatusInvalid},
        {"RSQRT 2 / sqrt(-4)", rsqrt(1, 0, 2, 0), Two, 0xC0800000, One, StatusInvalid},
        {"RSQRT 0 / sqrt(0)", rsqrt(1, 0, 2, 0), 0, 0, PosMax, StatusInvalid},
        {"RSQRT -1 / sqrt(0)", rsqrt(1, 0, 2, 0), 0xBF800000, 0, NegMax, StatusDivide},
        {"RSQRT 1 / sqrt(-0)", rsqrt(1, 0, 2, 0), One, NegZero, PosMax, StatusInvalid | StatusDivide},
    };
    for (const auto& c : cases)
    {
        // WAITQ holds the program until the result is in Q, otherwise the run could end with the
        // old Q and flags.
        const VuRunOutcome got = runWith(lowerProgram({c.lower, waitq}), {{c.a, 0, 0, 0}}, {{c.b, 0, 0, 0}});
        EXPECT_EQ(got.regs.VI[VuRegQ].UL[0], c.q) << c.name;
        EXPECT_EQ(got.regs.VI[VuRegStatusFlag].UL[0] & DivideBits, c.status) << c.name;
    }
}

TEST_P(SuperVuLowerResults, ADividerOpWithOtherFieldsLeavesItsRegistersAlone)
{
    using namespace Enc;
    // DIV takes VF1.w / VF2.z = 3 / 1.5, then RSQRT takes VF1.y / sqrt(VF2.w) = 8 / 2 = 4. Both
    // read the same two registers in different fields, so an emitter that swaps a field into x and
    // does not swap it back would spoil the second op or the registers checked below.
    const VuRunOutcome got = runWith(lowerProgram({div(1, 3, 2, 2), waitq, rsqrt(1, 1, 2, 3), waitq}),
                                     {{0, 0x41000000, 0, Three}}, {{1, 2, 0x3FC00000, 0x40800000}});
    EXPECT_EQ(got.regs.VI[VuRegQ].UL[0], 0x40800000u) << "8 / sqrt(4)";
    EXPECT_EQ(got.regs.VF[1].UL[3], Three);
    EXPECT_EQ(got.regs.VF[2].UL[0], 1u);
    EXPECT_EQ(got.regs.VF[2].UL[2], 0x3FC00000u);
}

TEST_P(SuperVuLowerResults, TheFunctionUnitGivesItsKnownValues)
{
    using namespace Enc;
    constexpr u32 Four = 0x40800000, Ten = 0x41200000, QuarterPi = 0x3F490FDB;
    struct
    {
        const char* name;
        u32 lower;
        VuVector a;
        u32 p;
        // Defaults to an exact comparison; just the two EEXP cases whose result is not a round
        // number set it.
        bool approximate = false; // the x87 exponential may be an ulp away from the rounded value
    } cases[] = {
        {"ESADD ignores w", efu(0, 0x1C, 15, 1), {{One, Two, 0, Four}}, 0x40A00000},
        {"ERSADD", efu(1, 0x1C, 15, 1), {{One, Two, 0, Four}}, bitsOf(1.0f / 5.0f)},
        {"ELENG (0, 3, 4) ignores w", efu(2, 0x1C, 15, 1), {{0, Three, Four, Ten}}, 0x40A00000},
        {"ERLENG of (2, 0, 0)", efu(3, 0x1C, 15, 1), {{Two, 0, 0, Four}}, 0x3F000000},
        {"ESUM (1, 2, 3, 4)", efu(2, 0x1D, 15, 1), {{One, Two, Three, Four}}, Ten},
        {"ESQRT |-4|", efu(0, 0x1E, 1, 1), {{0, 0xC0800000, 0, 0}}, Two},
        {"ERSQRT 4", efu(1, 0x1E, 2, 1), {{0, 0, Four, 0}}, 0x3F000000},
        {"ERCPR 4", efu(2, 0x1E, 3, 1), {{0, 0, 0, Four}}, 0x3E800000},
        {"ESIN 0", efu(0, 0x1F, 0, 1), {{0, 0, 0, 0}}, 0},
        {"EATAN 1", efu(1, 0x1F, 1, 1), {{0, One, 0, 0}}, QuarterPi},
        {"EATANxy (1, 1)", efu(0, 0x1D, 15, 1), {{One, One, 0, 0}}, QuarterPi},
        {"EATANxz (1, 0, 1)", efu(1, 0x1D, 15, 1), {{One, 0, One, 0}}, QuarterPi},
        {"EEXP 0", efu(2, 0x1F, 0, 1), {{0, 0, 0, 0}}, One},
        {"EEXP 1 is e to the minus 1", efu(2, 0x1F, 2, 1), {{0, 0, One, 0}}, bitsOf(std::exp(-1.0f)), true},
        {"EEXP -2", efu(2, 0x1F, 3, 1), {{0, 0, 0, 0xC0000000}}, bitsOf(std::exp(2.0f)), true},
    };
    // The sums take SSE4.1's dot product, SSE3's horizontal adds or plain SSE: each form the host has.
    for (const u32 masked : {0u, HostSse41Bit, HostSse41Bit | HostSse3Bit})
    {
        // Masked before runWith, so that the program is compiled with the reduced feature set in
        // force. A host that lacks a feature anyway merely repeats the same form.
        m_features.mask(masked);
        for (const auto& c : cases)
        {
            const VuRunOutcome got = runWith(lowerProgram({c.lower, waitp}), c.a, {});
            const u32 p = got.regs.VI[VuRegP].UL[0];
            if (c.approximate)
                EXPECT_LE(std::abs(s32(p - c.p)), 1)
                    << c.name << std::hex << " P " << p << " want " << c.p << " masked " << masked;
            else
                EXPECT_EQ(p, c.p) << c.name << std::hex << " masked " << masked;
        }
    }
}

TEST_P(SuperVuLowerResults, MfpSpreadsPIntoTheMaskedFields)
{
    using namespace Enc;
    // ESUM of (1, 2, 3, 1) makes P = 7, and WAITP is needed before the first MFP can see it. VF2
    // starts as 5, 6, 7, 8 in raw words, so the fields outside mask 4 can be told from the new y.
    // The MFP with mask 0 and the one into VF0 must have no effect.
    const VuRunOutcome got = runWith(
        lowerProgram({efu(2, 0x1D, 15, 1), waitp, mfp(4, 2), mfp(15, 3), mfp(9, 4), mfp(0, 5), mfp(15, 0)}),
        {{One, Two, Three, One}}, {{5, 6, 7, 8}});
    constexpr u32 Seven = 0x40E00000;
    EXPECT_EQ(got.regs.VF[2].UL[1], Seven) << "y gets P";
    EXPECT_EQ(got.regs.VF[2].UL[0], 5u);
    EXPECT_EQ(got.regs.VF[2].UL[2], 7u);
    for (int f = 0; f < 4; ++f)
        EXPECT_EQ(got.regs.VF[3].UL[f], Seven);
    EXPECT_EQ(got.regs.VF[4].UL[0], Seven);
    EXPECT_EQ(got.regs.VF[4].UL[3], Seven);
    EXPECT_EQ(got.regs.VF[0].UL[3], One);
}

// The ops that read their operand from memory see a register written by the pair before.
TEST_P(SuperVuLowerResults, OpsReadingMemorySeeTheValueAnEarlierPairLeftInARegister)
{
    using namespace Enc;
    // Pattern already has the bits of 1.0 above its fraction, so RINIT must give it back
    // unchanged. RXOR with the fraction 0x10 turns 0x3FABCDEF into 0x3FABCDFF.
    constexpr u32 QuarterPi = 0x3F490FDB, Pattern = 0x3FABCDEF;
    struct
    {
        const char* name;
        u32 lower;
        u32 vi, value; // VI register and its expected value
    } cases[] = {
        {"EATAN", efu(1, 0x1F, 1, 3), VuRegP, QuarterPi},
        {"EATANxy", efu(0, 0x1D, 15, 3), VuRegP, QuarterPi},
        {"RINIT", rinit(3, 2), VuRegR, Pattern},
        {"RXOR", rxor(3, 2), VuRegR, 0x3F800000 | ((Pattern ^ 0x10) & 0x7FFFFF)},
    };
    for (const auto& c : cases)
    {
        // R = 0x3F800010 from VF2.x; VF3 = VF1 held in a register.
        const VuRunOutcome got = runWith(lowerProgram({rinit(2, 0), move(15, 3, 1), c.lower, waitp}),
                                         {{One, One, Pattern, One}}, {{0x10, 0, 0, 0}});
        EXPECT_EQ(got.regs.VI[c.vi].UL[0], c.value) << c.name;
    }
}

// The cases where SuperVU's divider and function unit give other results than the interpreter
// differ only in the fields the allow-list names for them.
TEST_P(SuperVuLowerResults, ZeroAndNegativeOperandsDifferFromTheInterpreterOnlyAsAllowed)
{
    using namespace Enc;
    struct
    {
        const char* name;
        u32 lower, a, b;
        const char* instrClass;
    } cases[] = {
        {"RSQRT 0 / sqrt(0)", rsqrt(1, 0, 2, 0), 0, 0, "svu-fdiv"},
        {"RSQRT 1 / sqrt(-0)", rsqrt(1, 0, 2, 0), One, NegZero, "svu-fdiv"},
        {"SQRT -0", sqrt(2, 0), 0, NegZero, "svu-fdiv"},
        {"EATANxy of x = 0", efu(0, 0x1D, 15, 1), 0, 0, "svu-efu"},
    };
    for (const auto& c : cases)
    {
        // y is 1 so that the EATANxy case with x = 0 has a nonzero y over a zero x. The divider
        // cases use field x alone.
        operandA = {{c.a, One, 0, 0}};
        operandB = {{c.b, 0, 0, 0}};
        // With both waits one program shape serves the divider and the function unit: Q and P have
        // both settled by the end, and a difference in either is down to its value and not to
        // timing.
        agree(c.name, lowerProgram({c.lower, waitq, waitp}), c.instrClass, setOperands);
    }
}

// Under every clamp setting and with the host's SSE3 and SSE4.1 forms or without them.
TEST_P(SuperVuLowerResults, TheFunctionsGiveTheConsolesValuesAtTheEdgesOfTheRange)
{
    for (const u32 masked : {0u, u32(HostSse41Bit), u32(HostSse41Bit | HostSse3Bit)})
        for (const VuClampSetting& clamps : vuClampSettings)
        {
            m_features.mask(masked);
            setVuClamps(clamps);
            for (const EfuEdgeCase& c : efuEdgeCases())
            {
                const VuRunOutcome got = runWith(lowerProgram({c.lower, Enc::waitp}), c.fs, {});
                // Uses the program and start state that runWith has just prepared, so the
                // interpreter sees the same operand under the same clamp setting.
                const VuRunOutcome interpreted = runOn(cpu());
                EXPECT_EQ(got.regs.VI[VuRegP].UL[0], c.p) << c.name << " with " << clamps.name << masked;
                EXPECT_EQ(interpreted.regs.VI[VuRegP].UL[0], c.p) << c.name << " on the interpreter";
            }
        }
}

INSTANTIATE_TEST_SUITE_P(Units, SuperVuLowerResults, ::testing::Values(0, 1));

// Lower ops emitted alone for VU1 over register slots set up by the test, run at once.
class SuperVuLowerSnippetTest : public ::testing::Test
{
protected:
    ExecutableBuffer m_buffer;
    // The emitters work on global state, so everything the tests alter is kept here and put back
    // in TearDown; otherwise later tests in the same process would see these slots and this VU1.
    VURegisters* m_savedVu = svuCurrentVU;
    u32 m_savedCompiling = svuCompilingVU;
    XMMRegSlot m_savedSlots[8];
    X86RegSlot m_savedX86[8];
    VURegisters m_savedVu1 = VU1;

    void SetUp() override
    {
        // Both slot tables are copied before they are cleared, in this order, or the saved copies
        // would hold the cleared state.
        std::memcpy(m_savedSlots, xmmRegSlots, sizeof(xmmRegSlots));
        std::memcpy(m_savedX86, x86RegSlots, sizeof(x86RegSlots));
        std::memset(xmmRegSlots, 0, sizeof(xmmRegSlots));
        regAllocResetX86();
        svuCurrentVU = &VU1;
        svuCompilingVU = 1;
    }
    void TearDown() override
    {
        std::memcpy(xmmRegSlots, m_savedSlots, sizeof(xmmRegSlots));
        std::memcpy(x86RegSlots, m_savedX86, sizeof(x86RegSlots));
        svuCurrentVU = m_savedVu;
        svuCompilingVU = m_savedCompiling;
        VU1 = m_savedVu1;
    }

    // Emits body between loading xmm registers from load (register, address) and storing them to
    // store, and runs it rounding to nearest with every exception masked.
    template <typename Body>
    void run(std::initializer_list<std::pair<int, const void*>> load, Body body,
             std::initializer_list<std::pair<int, void*>> store)
    {
        // The body only emits code here. Registers and memory of VU1 are read later, when the
        // buffer is called, but VU1.code and the slot tables are used while emitting and must be
        // set before run.
        xSetPtr(m_buffer.base());
        // MOVAPS faults on an address that is not a multiple of 16, so whatever is loaded or
        // stored here has to be aligned.
        for (const auto& l : load)
            xMOVAPS_Xmm_M128(l.first, svuAddr(l.second));
        body();
        for (const auto& st : store)
            xMOVAPS_M128_Xmm(svuAddr(st.second), st.first);
        // The x86 near return, which ends the emitted function.
        xWrite8(0xC3);
        // The caller's rounding and exception settings are read before the call and restored after
        // it, so the emitted code does not run under what another test left.
        const unsigned csr = _mm_getcsr();
        _mm_setcsr(0x1F80);
        reinterpret_cast<void (*)()>(m_buffer.base())();
        _mm_setcsr(csr);
    }

    static void holdVf(int xmm, int vf, int mode)
    {
        // Changes the slot table alone. The register itself gets its contents from run's load
        // list, so the two have to be kept in step by the test.
        xmmRegSlots[xmm] = {1, u8(vf), XMMK_VF, u8(mode), 1, 1, 0};
    }
};

// Four different lanes, so a register brought back with its lanes shuffled also fails. Aligned for
// MOVAPS.
alignas(16) u32 canaryIn[4] = {0x11111111, 0x22222222, 0x33333333, 0x44444444}, canaryOut[4];

// With an info word whose TEMP and D name the same register, as the register assignment may hand
// them out.
TEST_F(SuperVuLowerSnippetTest, ASumWhoseTempIsItsSecondRegisterStillGivesTheSum)
{
    using namespace Enc;
    constexpr u32 Four = 0x40800000;
    constexpr int S = 1, Temp = 2;
    // For (1, 2, 3, 4) the squares of x, y and z add up to 1 + 4 + 9 = 14, giving 14, 1 / 14 and
    // the root of 14. ESUM adds all four lanes to 10.
    struct
    {
        const char* name;
        SvuOpEmitter emit;
        u32 lower;
        u32 p;
    } ops[] = {{"ESADD", svuOpESADD, efu(0, 0x1C, 15, S), 0x41600000},
               {"ERSADD", svuOpERSADD, efu(1, 0x1C, 15, S), bitsOf(1.0f / 14.0f)},
               {"ELENG", svuOpELENG, efu(2, 0x1C, 15, S), bitsOf(std::sqrt(14.0f))},
               {"ESUM", svuOpESUM, efu(2, 0x1D, 15, S), 0x41200000}};
    for (const auto& op : ops)
        for (bool registersFree : {true, false})
        {
            VU1.VF[S] = {{One, Two, Three, Four}};
            // Cleared for every op, so a result left by the op before cannot pass for this one.
            // The ops leave their result here and not in P itself, as it is still due after the
            // latency.
            VU1.pendingP = {};
            VU1.code = op.lower;
            std::memset(xmmRegSlots, 0, sizeof(xmmRegSlots));
            // xmm0 holds a canary: taken, never free.
            for (int r = 0; r < 8; ++r)
                if (!registersFree || r == S || r == 0)
                    holdVf(r, r == S ? S : 8 + r, RM_READ);
            // The source register goes in at bit 8, and the number 2 is placed at both bit 16 and
            // bit 24, which makes the two scratch roles share one register.
            const u32 info = 0x40 | u32(S) << 8 | u32(Temp) << 16 | u32(Temp) << 24;
            run({{S, &VU1.VF[S]}, {0, canaryIn}}, [&] { op.emit(VU1, info); }, {{0, canaryOut}});
            EXPECT_EQ(VU1.pendingP.UL[0], op.p) << op.name << (registersFree ? "" : ", no register free");
            EXPECT_EQ(std::memcmp(canaryIn, canaryOut, 16), 0)
                << op.name << ": a borrowed register is restored";
        }
}

alignas(16) u32 newValue[4], heldOut[4];

// The ops that read fs from memory: a newer register value is written back first (with the lanes
// a partial write left out taken from memory), a held-back old value is read from a copy and never
// reaches the register file.
TEST_F(SuperVuLowerSnippetTest, OpsReadingMemoryTakeTheRegisterValueTheRegisterFileMayStore)
{
    using namespace Enc;
    constexpr int S = 1, Temp = 2, Fs = 3;
    // Memory and register differ in each lane, so every expected result tells which of the two it
    // came from.
    constexpr u32 Memory[4] = {0x3F811111, 0x3F822222, 0x3F833333, 0x3F844444};
    constexpr u32 Reg[4] = {0x3FA11111, 0x3FA22222, 0x3FA33333, One};
    struct
    {
        const char* name;
        int mode;
        u32 memoryAfter[4];
    } slots[] = {
        {"clean", RM_READ, {Memory[0], Memory[1], Memory[2], Memory[3]}},
        {"newer", RM_READ | RM_WRITE, {Reg[0], Reg[1], Reg[2], Reg[3]}},
        {"newer in x and y", RM_READ | RM_WRITE | RM_VU_XY, {Reg[0], Reg[1], Memory[2], Memory[3]}},
        {"newer in x, y and z", RM_READ | RM_WRITE | RM_VU_Z, {Reg[0], Reg[1], Reg[2], Memory[3]}},
        {"held back", RM_READ | RM_WRITE | RM_NO_WRITEBACK, {Memory[0], Memory[1], Memory[2], Memory[3]}},
    };
    struct
    {
        const char* name;
        SvuOpEmitter emit;
        // The three ops read different fields: z, y and x. With only x and y newer, RINIT must
        // therefore get its z from memory while RXOR and ESIN use the register.
        u32 lower;
    } ops[] = {{"RINIT", svuOpRINIT, rinit(Fs, 2)},
               {"RXOR", svuOpRXOR, rxor(Fs, 1)},
               {"ESIN", svuOpESIN, efu(0, 0x1F, 0, Fs)}};
    for (const auto& slot : slots)
        for (const auto& op : ops)
        {
            std::memcpy(&VU1.VF[Fs], Memory, 16);
            std::memcpy(newValue, Reg, 16);
            VU1.VI[VuRegR].UL[0] = 0x3F800005;
            VU1.pendingP = {};
            VU1.code = op.lower;
            std::memset(xmmRegSlots, 0, sizeof(xmmRegSlots));
            regAllocResetX86();
            holdVf(S, Fs, slot.mode);
            const bool held = slot.mode & RM_NO_WRITEBACK;
            // True when the register is marked newer than memory. A clean slot is loaded with a
            // different value here on purpose, so that a result made from Memory shows the operand
            // came from there.
            const bool read = slot.mode != RM_READ;
            // What the op reads: the register where it is newer, except the lanes a partial write
            // left out.
            const u32* seen = read ? slot.memoryAfter : Memory;
            // The held-back value is what the op must use although memoryAfter shows the old
            // contents, so the choice made above is replaced.
            if (held)
                seen = Reg;
            const u32 info = 0x40 | u32(S) << 8 | u32(Temp) << 24;
            run({{S, newValue}}, [&] { op.emit(VU1, info); }, {{S, heldOut}});
            const std::string what = std::string(op.name) + ", " + slot.name;
            EXPECT_EQ(std::memcmp(&VU1.VF[Fs], slot.memoryAfter, 16), 0) << what;
            // A partial register is made whole with the lanes from memory.
            const u32* regAfter = (slot.mode & (RM_VU_XY | RM_VU_Z)) ? slot.memoryAfter : Reg;
            EXPECT_EQ(std::memcmp(heldOut, regAfter, 16), 0) << what << ": the register's value";
            if (op.emit == svuOpRINIT)
                EXPECT_EQ(VU1.VI[VuRegR].UL[0], 0x3F800000 | (seen[2] & 0x7FFFFF)) << what;
            else if (op.emit == svuOpRXOR)
                EXPECT_EQ(VU1.VI[VuRegR].UL[0], 0x3F800000 | ((seen[1] ^ 5) & 0x7FFFFF)) << what;
            else
            {
                float x;
                std::memcpy(&x, &seen[0], 4);
                // The x87 result may round an ulp away, by the x87 precision an earlier test left.
                EXPECT_LE(std::abs(s32(VU1.pendingP.UL[0] - bitsOf(std::sin(x)))), 1) << what;
            }
        }
}

// XGKICK on SuperVU while PATH1 may not go: the packet waits in the PATH1 queue and the program
// goes on to its end, also while the GIF is paused with packets already held.
class SuperVuKickTest : public SuperVuLowerTest
{
protected:
    GifPath1TestState m_gif;
    u8* m_savedData = nullptr;

    void SetUp() override
    {
        SuperVuLowerTest::SetUp();
        // Kept because the tests point vuDataMem[1] at the rig's VU1 memory; TearDown puts the old
        // pointer back.
        m_savedData = vuDataMem[1];
        m_gif.begin();
    }
    void TearDown() override
    {
        vuDataMem[1] = m_savedData;
        m_gif.end();
        SuperVuLowerTest::TearDown();
    }

    static std::vector<u8> queued() { return GifPath1TestState::queued(); }
};

namespace
{
std::vector<Qw> kickedPacket;
void placeKickedPacket(VURegisters& u)
{
    // Acts on VU1's state only, recognised by its data memory, since that is the unit that kicks.
    if (u.dataMemory != VU1.dataMemory)
        return;
    kickedPacket = {gifTag(2, true, 0, 1, 0x1)};
    addData(kickedPacket, 2, 0x40);
    // Quadword 0x200 is byte 0x2000, and VI3 carries the quadword address that XGKICK takes. The
    // packet also stays in kickedPacket, for comparison with the queue.
    std::memcpy(u.dataMemory + 0x200 * 16, kickedPacket.data(), kickedPacket.size() * 16);
    u.VI[3].UL[0] = 0x200;
}
} // namespace

TEST_P(SuperVuKickTest, AKickWhilePath1MustWaitIsQueuedAndTheProgramEnds)
{
    struct
    {
        const char* name;
        u32 stat;
        u32 heldQwc;
    } cases[] = {{"PATH3 holds the GIF", GifStatApathPath3, 0},
                 {"the GIF is paused with a packet held", GifStatPse | GifStatP1q, 2}};
    for (const auto& c : cases)
    {
        gifPath1Queue.readPos = 0;
        // Positions count quadwords while data is filled in bytes, hence the factor 16. In the
        // second case two quadwords of 0x5A stand for a packet already waiting.
        gifPath1Queue.writePos = c.heldQwc;
        std::memset(gifPath1Queue.data, 0x5A, size_t(c.heldQwc) * 16);
        setEeHwWord(GIF_STAT, c.stat);
        VuProgramGenerator gen(1);
        prepare(gen, lowerProgram({Enc::xgkick(3), Enc::lnop, Enc::lnop}));
        adjustStart(placeKickedPacket);
        // The kick must find the packet in the memory where placeKickedPacket put it, so the table
        // is pointed there before the program runs.
        vuDataMem[1] = VU1.dataMemory;
        svu().Reset();
        runOn(svu());
        EXPECT_FALSE(running()) << c.name;
        // Nothing may have gone on to the GS while PATH1 has to wait.
        EXPECT_TRUE(GsRingProbe::packets().empty()) << c.name;
        std::vector<u8> want(size_t(c.heldQwc) * 16, 0x5A);
        const std::vector<u8> packet = bytesOf(kickedPacket.data(), kickedPacket.size());
        // The new packet has to follow the held bytes in order: 32 bytes of 0x5A first in the
        // second case, none in the first.
        want.insert(want.end(), packet.begin(), packet.end());
        EXPECT_EQ(queued(), want) << c.name;
        EXPECT_TRUE(eeHwWord(GIF_STAT) & GifStatP1q) << c.name;
    }
}

TEST_P(SuperVuKickTest, APacketWithoutAnEndThatMustWaitIsCutAtTheSizeOfDataMemory)
{
    setEeHwWord(GIF_STAT, GifStatApathPath3);
    VuProgramGenerator gen(1);
    // Data memory is clear: every quadword is a tag of no loops and no EOP.
    prepare(gen, lowerProgram({Enc::xgkick(0), Enc::lnop, Enc::lnop}));
    vuDataMem[1] = VU1.dataMemory;
    svu().Reset();
    runOn(svu());
    EXPECT_FALSE(running());
    // Without an EOP the walk over the tags would never finish, so the copy stops at 0x400
    // quadwords, the whole of VU1's data memory.
    EXPECT_EQ(gifPath1Queue.writePos - gifPath1Queue.readPos, 0x400u);
    EXPECT_TRUE(eeHwWord(GIF_STAT) & GifStatP1q);
}

// VU1 only, as XGKICK belongs to that unit.
INSTANTIATE_TEST_SUITE_P(Vu1, SuperVuKickTest, ::testing::Values(1));

// Random programs of the lower classes (defined beside microVU's random tests).
using SuperVuLowerRandom = SuperVuLowerTest;

namespace
{
// A pair of any lower class whose results the interpreter and SuperVU agree on, so that one
// program hands values between the families through the registers SuperVU keeps them in.
Pair anyLowerPair(VuProgramGenerator& g)
{
    // The divider and function unit classes are left out, since their results may differ from the
    // interpreter's. The number passed to below has to match the length of this list.
    static const char* const classes[] = {"lower-integer", "memory", "flags", "random"};
    return vuExtraClasses().at(classes[g.below(4)])(g);
}
// Nothing refers to this object by name: constructing it registers the class that the tests ask
// for as "svu-lower".
const VuClassRegistration anyLower{"svu-lower", anyLowerPair};

// The mixed pairs less what SuperVU judges otherwise by design. No -0 result: SuperVU counts it
// as zero and not negative, so the upper ops read no VF0 and SUB no register from itself, and the
// runs start with data memory and R holding nonzero values. LQ takes VI0 as its base, so that its
// address stays in data memory: on VU0 a random base reaches the window on VU1's registers, whose
// zeros make -0 products.
Pair svuMixedPair(VuProgramGenerator& g)
{
    Pair p = vuExtraClasses().at("mixed")(g);
    const u32 op = p.upper & 0x3F;
    // Pairs whose low six bits match those of NOP keep their upper half as generated.
    if (op != (Enc::nop & 0x3F))
    {
        const u32 fs = (p.upper >> 11) & 31;
        u32 ft = (p.upper >> 16) & 31;
        const u32 newFs = fs ? fs : 1;
        // newFs % 31 + 1 gives the next register and wraps from 31 to 1, so ft can be neither 0
        // nor newFs. 0x2C is SUB: with VF5 as both sources, ft becomes VF6.
        if (!ft || (op == 0x2C && ft == newFs))
            ft = newFs % 31 + 1;
        // Clears the ten bits of both source fields, 11 to 20, before writing the new numbers;
        // destination, mask and opcode stay.
        p.upper = (p.upper & ~(0x3FFu << 11)) | ft << 16 | newFs << 11;
    }
    if (p.lower >> 25 == 0x00)
        p.lower &= ~(0x1Fu << 11);
    // Nor do MR32 and SQ copy VF0's zeros into a register or into memory, whence a product of them
    // with a negative operand is -0.
    constexpr u32 regFields = 0xFu << 21 | 0x1Fu << 16 | 0x1Fu << 11;
    // With mask and register fields removed, what is left of an MR32 is its opcode. SQ is known by
    // its top seven bits alone, since its low bits hold an immediate.
    const bool copiesFs = (p.lower & ~regFields) == Enc::mr32(0, 0, 0) || p.lower >> 25 == 0x01;
    // The field is zero here, so setting bit 11 turns VF0 into VF1.
    if (copiesFs && !((p.lower >> 11) & 31))
        p.lower |= 1u << 11;
    return p;
}
const VuClassRegistration svuMixed{"svu-mixed", svuMixedPair};
} // namespace

TEST_P(SuperVuLowerRandom, RandomLowerProgramsAgreeWithTheInterpreter)
{
    static constexpr struct
    {
        const char* instrClass;
        const char* alsoAllowed;
        // Deviations that belong to SuperVU itself, on top of those for the class. Where there are
        // none to add, "block" is simply repeated.
        const char* svuAllowed;
    } classes[] = {{"lower-integer", "block", "block"}, {"memory", "block", "block"},
                   {"flags", "block", "block"},         {"random", "block", "block"},
                   {"divider", "fdiv", "svu-fdiv"},     {"efu", "block", "svu-efu"}};
    for (const auto& c : classes)
    {
        ASSERT_TRUE(vuExtraClasses().count(c.instrClass)) << c.instrClass;
        compareRandomPrograms(cpu(), svu(), c.instrClass, 1, 60, 16, {"block", c.alsoAllowed, c.svuAllowed});
    }
}

TEST_P(SuperVuLowerRandom, RandomProgramsOfAllLowerClassesTogetherAgreeWithTheInterpreter)
{
    compareRandomPrograms(cpu(), svu(), "svu-lower", 1, 60, 24, {"block", "random"});
}

TEST_P(SuperVuLowerRandom, RandomPairsOfUpperAndLowerOpsAgreeWithTheInterpreter)
{
    // The size of the unit's program memory in 32-bit words: 0x1000 for VU1, 0x400 for VU0.
    const u32 words = (index() ? 0x4000 : 0x1000) / 4;
    const VuRandomSeeds seeds(60);
    // The unsigned difference counts the seeds done, so the loop runs its full count even if the
    // seed wraps past the largest u32.
    for (u32 seed = seeds.first; seed - seeds.first < seeds.count; ++seed)
    {
        VuProgramGenerator gen(seed);
        prepare(gen, gen.program("svu-mixed", 16));
        adjustStart(nonzeroDataMemoryAndR);
        // Each seed puts a new program in the same place, so both back ends are told that all of
        // program memory changed; code kept from the seed before must not run again.
        cpu().Clear(0, words);
        svu().Clear(0, words);
        const VuRunOutcome expected = runOn(cpu());
        const VuRunOutcome got = runOn(svu());
        const std::string fields = blockDifferences(expected, got, "mixed");
        EXPECT_TRUE(fields.empty()) << "VU" << index() << " seed " << seed << " differs in" << fields
                                    << "; repeat it with\n"
                                    << repeatCommand("TAVRO_VU_RANDOM_SEED=" + std::to_string(seed) +
                                                     " TAVRO_VU_RANDOM_COUNT=1");
    }
}

// Mixed programs in which a reader stalls on two pending writes of one register: the flags it
// sees are those of the entries the stall lets through.
TEST_P(SuperVuLowerRandom, MixedProgramsThatStallOnTwoPendingWritesAgreeWithTheInterpreter)
{
    // The seeds stand for particular programs. A change to the generator, to svuMixedPair or to
    // the length of 16 pairs makes them produce others, and the test would go on passing without
    // reaching these stalls, so the seeds would have to be searched for anew.
    for (u32 seed :
         {3691u, 4274u, 7210u, 10521u, 11240u, 11586u, 13991u, 25069u, 25848u, 30240u, 37740u, 39473u})
        agreeOnGenerated(seed, "svu-mixed", 16, nonzeroDataMemoryAndR);
}

INSTANTIATE_TEST_SUITE_P(Units, SuperVuLowerRandom, ::testing::Values(0, 1));
