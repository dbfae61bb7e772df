// The lower instructions on the integer registers, data memory, branches, flags and register moves,
// as micro programs through the pair step of both units.
#include "VuMicroFixture.h"

namespace
{
// Fills the register fields an instruction must leave alone. It differs from the words of
// fillData, which begin with 0xA, so an unwanted load cannot pass for an untouched field.
constexpr u32 Sentinel = 0xEEEEEEEE;

// The helpers keep a case down to one lower instruction and the registers around it. A test seeds
// registers and memory first and runs afterwards, since the program acts on whatever state it
// finds.
class VuLowerTest : public VuBothUnitsTest
{
protected:
    // The upper half is a NOP and the budget one pair, so the checks see the state directly after
    // the instruction, with anything it left in a pipeline still on its way.
    void runOne(u32 lower) { run({{Enc::nop, lower}}, 1); }
    // The size of the unit's data memory in quadwords of 16 bytes: 4 KB for VU0 and 16 KB for VU1.
    // Addresses wrap at this count.
    u32 dataQwc() const { return index() == 0 ? 256 : 1024; }
    // Does no wrapping of its own, so q has to stay below dataQwc().
    u32* quadword(u32 q) { return reinterpret_cast<u32*>(unit().dataMemory) + q * 4; }
    // Writes the first word of the register's slot with all its 32 bits, so a test can plant a
    // high half and see whether an instruction keeps it.
    void setVi(u32 r, u32 value) { unit().VI[r].UL[0] = value; }
    // Every data word tells its quadword and field.
    void fillData()
    {
        // Quadword 5, field y gives 0xA0000051. The largest quadword number, 1023, shifts to
        // 0x3FF0, so the low 16 bits that an integer load keeps still name the exact word.
        for (u32 q = 0; q < dataQwc(); ++q)
            for (u32 f = 0; f < 4; ++f)
                quadword(q)[f] = 0xA0000000 | q << 4 | f;
    }
};

INSTANTIATE_TEST_SUITE_P(BothUnits, VuLowerTest, ::testing::Values(0, 1));

// The cross assembler's words of the COP2 macro forms hold the same low 25 bits as the micro forms.
TEST(VuEncoderTest, LowerWordsMatchTheCrossAssembler)
{
    // Enc::ext takes table, row, field mask, ft and fs. For VMR32.xw that is 1, 12, 9, 3, 4: the
    // row goes to bit 6 and the table into the two lowest bits, 12 << 6 | 0x3C | 1 = 0x33D, the
    // tail of 0x4B23233D.
    const struct
    {
        u32 encoded, assembled;
    } cases[] = {
        {Enc::move(15, 2, 1), 0x4BE20B3C},       // vmove.xyzw $vf2, $vf1
        {Enc::ext(1, 12, 9, 3, 4), 0x4B23233D},  // vmr32.xw $vf3, $vf4
        {Enc::ext(1, 13, 15, 6, 5), 0x4BE62B7D}, // vsqi.xyzw $vf5, ($vi6++)
        {Enc::ext(2, 13, 4, 7, 8), 0x4A87437E},  // vlqd.y $vf7, (--$vi8)
        {Enc::div(1, 0, 2, 2), 0x4B020BBC},      // vdiv $Q, $vf1x, $vf2z
        {Enc::ext(1, 14, 13, 3, 0), 0x4BA303BD}, // vsqrt $Q, $vf3w (the unused fsf as the assembler fills it)
        {Enc::ext(2, 14, 1, 5, 4), 0x4A2523BE},  // vrsqrt $Q, $vf4y, $vf5x
        {Enc::waitq, 0x4A0003BF},                // vwaitq
        {Enc::ext(0, 15, 2, 3, 4), 0x4A4323FC},  // vmtir $vi3, $vf4z
        {Enc::ext(1, 15, 10, 5, 6), 0x4B4533FD}, // vmfir.xz $vf5, $vi6
        {Enc::ext(2, 15, 1, 7, 8), 0x4A2743FE},  // vilwr.w $vi7, ($vi8)
        {Enc::ext(3, 15, 8, 9, 10), 0x4B0953FF}, // viswr.x $vi9, ($vi10)
        {Enc::ext(0, 16, 15, 1, 0), 0x4BE1043C}, // vrnext.xyzw $vf1, $R
        {Enc::ext(2, 16, 3, 0, 3), 0x4A601C3E},  // vrinit $R, $vf3w
        {Enc::special(0x30, 3, 2, 1), 0x4A031070},    // viadd $vi1, $vi2, $vi3
        {Enc::special(0x32, 7, 8, 0x10), 0x4A074432}, // viaddi $vi7, $vi8, -16
        {Enc::special(0x35, 14, 13, 12), 0x4A0E6B35}, // vior $vi12, $vi13, $vi14
    };
    for (const auto& c : cases)
    {
        // The assembler's top seven bits are those of COP2 and cannot match, so they are masked
        // off here. The line below checks the micro form's own top bits, 0x40, separately.
        EXPECT_EQ(c.encoded & 0x1FFFFFF, c.assembled & 0x1FFFFFF) << std::hex << c.assembled;
        EXPECT_EQ(c.encoded >> 25, 0x40u);
    }
}

TEST_P(VuLowerTest, IntegerArithmeticWrapsInSixteenBitsAndNeverWritesVi0)
{
    // VI3 starts as 0xABCD0000, so the expected values show both the 16-bit result and the
    // untouched high half. 0xFFFF + 2 leaves 0x0001, and an imm5 of 0x10 counts as -16, making 20
    // into 4. Register fields 18, 17 and 19 act as 2, 1 and 3.
    const struct
    {
        const char* name;
        u32 lower, vi1, vi2, dest, expected;
    } cases[] = {
        {"IADD wraps", Enc::special(0x30, 2, 1, 3), 0xFFFF, 2, 3, 0xABCD0001},
        {"ISUB wraps", Enc::special(0x31, 2, 1, 3), 1, 2, 3, 0xABCDFFFF},
        {"IAND", Enc::special(0x34, 2, 1, 3), 0xF0F0, 0xFF00, 3, 0xABCDF000},
        {"IOR", Enc::special(0x35, 2, 1, 3), 0xF0F0, 0xFF00, 3, 0xABCDFFF0},
        {"IADDI imm5 0x10 subtracts 16", Enc::special(0x32, 3, 1, 0x10), 20, 0, 3, 0xABCD0004},
        {"IADDI imm5 15", Enc::special(0x32, 3, 1, 15), 20, 0, 3, 0xABCD0023},
        {"IADDIU imm15 0x7FFF", Enc::iaddiu(3, 1, 0x7FFF), 1, 0, 3, 0xABCD8000},
        {"ISUBIU 1 from 0", Enc::isubiu(3, 2, 1), 5, 0, 3, 0xABCDFFFF},
        {"the fifth bit of a VI field is ignored", Enc::special(0x30, 18, 17, 19), 3, 4, 3, 0xABCD0007},
        {"IADD to VI0", Enc::special(0x30, 2, 1, 0), 1, 2, 0, 0},
        {"IADDIU to VI0", Enc::iaddiu(16, 1, 9), 1, 0, 0, 0},
        {"operands are the low 16 bits", Enc::special(0x30, 2, 1, 3), 0x12340001, 0x00010001, 3, 0xABCD0002},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case needs a fresh unit, or the result in VI3 and the program position would carry
        // over from the case before.
        reset();
        setVi(1, c.vi1);
        setVi(2, c.vi2);
        setVi(3, 0xABCD0000); // the high half stays
        runOne(c.lower);
        EXPECT_EQ(vi(c.dest), c.expected);
    }
}

TEST_P(VuLowerTest, LoadsAndStoresWrapInDataMemoryAndStepTheirRegister)
{
    enum Kind
    {
        LoadsVf3,  // VF3 fields of mask from quadword q
        StoresVf2, // quadword q fields of mask from VF2
        StoresVi3, // quadword q fields of mask = 0xFFFF
        LoadsVi3,  // VI3 = the low half of the word expected
    };
    const u32 n = index() == 0 ? 256 : 1024;
    constexpr u32 xyzw = 15, x = 8, y = 4, z = 2, w = 1;
    // VI1 counts quadwords, so base 5 with offset 2 reaches quadword 7, and n + 3 wraps to 3. LQI
    // uses the base and then adds one; LQD subtracts one first, so base 4 reads quadword 3. In the
    // stores the base register comes before the source, the other way round from the loads.
    const struct
    {
        const char* name;
        u32 lower, vi1;
        Kind kind;
        u32 q, mask, vi1After, expected;
    } cases[] = {
        {"LQ with offset", Enc::lower(0x00, xyzw, 3, 1, 2), 5, LoadsVf3, 7, xyzw, 5, 0},
        {"LQ some fields", Enc::lower(0x00, x | z, 3, 1, 2), 5, LoadsVf3, 7, x | z, 5, 0},
        {"LQ negative offset", Enc::lower(0x00, xyzw, 3, 1, u32(-3)), 5, LoadsVf3, 2, xyzw, 5, 0},
        {"LQ past the end wraps", Enc::lower(0x00, xyzw, 3, 1, 0), n + 3, LoadsVf3, 3, xyzw, n + 3, 0},
        {"LQ address wraps at 65536", Enc::lower(0x00, xyzw, 3, 1, 1), 0xFFFF, LoadsVf3, 0, xyzw, 0xFFFF, 0},
        {"SQ at the end + 1 stores to 0", Enc::lower(0x01, xyzw, 1, 2, 1), n - 1, StoresVf2, 0, xyzw, n - 1,
         0},
        {"SQ some fields", Enc::lower(0x01, y | w, 1, 2, 0), 9, StoresVf2, 9, y | w, 9, 0},
        {"LQI", Enc::ext(0, 13, xyzw, 3, 1), 4, LoadsVf3, 4, xyzw, 5, 0},
        {"LQD", Enc::ext(2, 13, xyzw, 3, 1), 4, LoadsVf3, 3, xyzw, 3, 0},
        {"SQI", Enc::ext(1, 13, xyzw, 1, 2), 4, StoresVf2, 4, xyzw, 5, 0},
        {"SQD", Enc::ext(3, 13, x, 1, 2), 4, StoresVf2, 3, x, 3, 0},
        {"LQI to VF0 still steps", Enc::ext(0, 13, xyzw, 0, 1), 4, LoadsVf3, 0, 0, 5, 0},
        {"LQD to VF0 still steps", Enc::ext(2, 13, xyzw, 0, 1), 4, LoadsVf3, 0, 0, 3, 0},
        {"LQI on VI0 (field 16)", Enc::ext(0, 13, xyzw, 3, 16), 4, LoadsVf3, 0, xyzw, 4, 0},
        {"ILW: the last selected word wins", Enc::lower(0x04, xyzw, 3, 1, 1), 4, LoadsVi3, 5, 0, 4, 0x53},
        {"ILW one word", Enc::lower(0x04, y, 3, 1, 1), 4, LoadsVi3, 5, 0, 4, 0x51},
        {"ILWR", Enc::ext(2, 15, z, 3, 1), 4, LoadsVi3, 4, 0, 4, 0x42},
        {"ISW zero-extends", Enc::lower(0x05, x | z, 3, 1, 1), 4, StoresVi3, 5, x | z, 4, 0},
        {"ISWR", Enc::ext(3, 15, w, 3, 1), 4, StoresVi3, 4, w, 4, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        reset();
        fillData();
        setVi(1, c.vi1);
        // As the source of ISW and ISWR, 0xFFFF tells zero extension from sign extension: memory
        // must hold 0x0000FFFF and not 0xFFFFFFFF. For the integer loads its high half is zero, so
        // the whole register equals the half loaded.
        setVi(3, 0xFFFF);
        setVf(2, 0x11111111, 0x22222222, 0x33333333, 0x44444444);
        setVf(3, Sentinel, Sentinel, Sentinel, Sentinel);
        const VuVector vf0 = unit().VF[0];
        runOne(c.lower);
        EXPECT_EQ(vi(1), c.vi1After);
        EXPECT_EQ(vi(0), 0u);
        EXPECT_EQ(unit().VF[0].UL[3], vf0.UL[3]);
        for (u32 f = 0; f < 4; ++f)
        {
            // Field 0 is x and has the highest mask bit: 8 >> 0 is x and 8 >> 3 is w.
            const bool selected = c.mask & (8 >> f);
            // What fillData put into this word, which is the loaded value for a load and the value
            // to be kept for a store that does not select the field.
            const u32 original = 0xA0000000 | c.q << 4 | f;
            switch (c.kind)
            {
                case LoadsVf3:
                    // A mask of 0 marks the loads aimed at VF0. They have no field to compare in
                    // VF3; the checks before this loop cover their base step and VF0 itself.
                    if (c.mask)
                    {
                        EXPECT_EQ(unit().VF[3].UL[f], selected ? original : Sentinel) << f;
                    }
                    break;
                case StoresVf2:
                    EXPECT_EQ(quadword(c.q)[f], selected ? unit().VF[2].UL[f] : original) << f;
                    break;
                case StoresVi3:
                    EXPECT_EQ(quadword(c.q)[f], selected ? 0xFFFFu : original) << f;
                    break;
                case LoadsVi3:
                    break;
            }
        }
        // An integer load has one result whatever its mask selects, so it is checked once and not
        // per field. With all four fields selected that is the w word, 0x53 for quadword 5.
        if (c.kind == LoadsVi3)
        {
            EXPECT_EQ(vi(3), c.expected);
        }
    }
}

// Both halves writing VF3: the lower instruction does not run at all, its address step included.
TEST_P(VuLowerTest, AnLqiWhoseTargetTheUpperAlsoWritesStillStepsItsBase)
{
    setVi(1, 4);
    // VI1 goes from 4 to 5 in the first pair and to 6 in the second. A base left alone by the
    // first pair would end at 5.
    run({{Enc::add(15, 3, 0, 0), Enc::ext(0, 13, 15, 3, 1)}, {Enc::nop, Enc::ext(0, 13, 15, 4, 1)}}, 2);
    EXPECT_EQ(vi(1), 6u) << "both LQIs stepped";
    EXPECT_EQ(unit().VF[3].UL[3], Two) << "the upper's VF0 + VF0";
}

using Vu0WindowTest = VuUnitTest;

// VU0 addresses with bit 14 set reach VU1's registers; VU1's VF0 and VI0 keep their constants.
TEST_F(Vu0WindowTest, Vu0ReachesVu1RegistersThroughItsWindow)
{
    // Each register gets values of its own, so a load from the wrong slot cannot give the expected
    // four words by chance.
    VU1.VF[5] = {{1, 2, 3, 4}};
    VU1.VI[5] = {{0x1234, 5, 6, 7}};
    VU0.VF[2] = {{0x11111111, 0x22222222, 0x33333333, 0x44444444}};
    VU0.VI[3].UL[0] = 0xBEEF;
    reinterpret_cast<u32*>(VU0.dataMemory)[0] = 0xDA7A;
    // VI1 holds a quadword number, so 0x400 is byte address 0x4000, the first with bit 14 set.
    // From there VU1's VF registers follow, and its VI registers start at 0x420, one quadword
    // each. 0x3FF + 1 thus reaches VF0 and 0x425 reaches VI5.
    const struct
    {
        const char* name;
        u32 lower, vi1;
        const u32* from; // what VF3 receives
    } loads[] = {
        {"0x3FF + 1 is VU1's VF0", Enc::lower(0x00, 15, 3, 1, 1), 0x3FF, VU1.VF[0].UL},
        {"0x100 wraps to data quadword 0", Enc::lower(0x00, 15, 3, 1, 0), 0x100,
         reinterpret_cast<u32*>(VU0.dataMemory)},
        {"0x425 is VU1's VI5", Enc::lower(0x00, 15, 3, 1, 0), 0x425, VU1.VI[5].UL},
        {"0x805 (bit 14 of the address clear) is data quadword 5", Enc::lower(0x00, 15, 3, 1, 0), 0x805,
         reinterpret_cast<u32*>(VU0.dataMemory) + 20},
        {"0x4405 shows VU1's VF5 again", Enc::lower(0x00, 15, 3, 1, 0), 0x4405, VU1.VF[5].UL},
    };
    for (const auto& c : loads)
    {
        SCOPED_TRACE(c.name);
        VU0.VI[1].UL[0] = c.vi1;
        run({{Enc::nop, c.lower}}, 1);
        for (int f = 0; f < 4; ++f)
            EXPECT_EQ(VU0.VF[3].UL[f], c.from[f]) << f;
    }

    VU0.VI[1].UL[0] = 0x405;
    run({{Enc::nop, Enc::lower(0x01, 15, 1, 2, 0)}}, 1);
    EXPECT_EQ(VU1.VF[5].UL[2], 0x33333333u) << "SQ to VU1's VF5";
    // 0x42A is 0x420 + 10, the slot of VI10. With all four fields selected ISW fills the whole
    // slot and not just the word that holds the register's value.
    VU0.VI[1].UL[0] = 0x42A;
    run({{Enc::nop, Enc::lower(0x05, 15, 3, 1, 0)}}, 1);
    EXPECT_EQ(VU1.VI[10].UL[0], 0xBEEFu) << "ISW to VU1's VI10";
    EXPECT_EQ(VU1.VI[10].UL[3], 0xBEEFu) << "every selected word of the slot";

    // VF0 is kept as a copy so that all 16 bytes can be compared after the stores to 0x400 and
    // 0x420, the slots of VF0 and VI0.
    const VuVector vf0 = VU1.VF[0];
    VU0.VI[1].UL[0] = 0x400;
    run({{Enc::nop, Enc::lower(0x01, 15, 1, 2, 0)}}, 1);
    VU0.VI[1].UL[0] = 0x420;
    run({{Enc::nop, Enc::lower(0x05, 15, 3, 1, 0)}}, 1);
    EXPECT_EQ(std::memcmp(&VU1.VF[0], &vf0, sizeof(vf0)), 0) << "VU1's VF0 is never written";
    EXPECT_EQ(VU1.VI[0].UL[0], 0u) << "nor its VI0";
}

TEST_P(VuLowerTest, BranchesJumpAfterTheirDelaySlotAndLink)
{
    // The branch at 0x100, its delay slot, the fall-through pair, and the target at 0x128.
    constexpr u32 at = 0x100;
    // Branch offsets count pairs from the delay slot: 0x100 + 8 + 4 * 8 = 0x128. Registers hold
    // pair numbers, so JR takes 0x25 for 0x128 and a link is 0x110 / 8 = 0x22. The signed tests
    // look at 16 bits, which makes 0x8000 and 0xFFFF negative.
    const struct
    {
        const char* name;
        u32 lower, vi1, vi2;
        bool taken;
        u32 linkReg, link;
    } cases[] = {
        {"B", Enc::b(4), 0, 0, true, 0, 0},
        {"BAL links the pair after the delay slot", Enc::lower(0x21, 0, 15, 0, 4), 0, 0, true, 15, 0x22},
        {"JR", Enc::lower(0x24, 0, 0, 2, 0), 0, 0x25, true, 0, 0},
        {"JALR with it = is jumps to the old value", Enc::lower(0x25, 0, 2, 2, 0), 0, 0x25, true, 2, 0x22},
        {"IBEQ equal", Enc::lower(0x28, 0, 2, 1, 4), 7, 7, true, 0, 0},
        {"IBEQ on the low 16 bits", Enc::lower(0x28, 0, 2, 1, 4), 0x10007, 7, true, 0, 0},
        {"IBEQ different", Enc::lower(0x28, 0, 2, 1, 4), 7, 8, false, 0, 0},
        {"IBNE different", Enc::lower(0x29, 0, 2, 1, 4), 7, 8, true, 0, 0},
        {"IBNE equal", Enc::lower(0x29, 0, 2, 1, 4), 7, 7, false, 0, 0},
        {"IBLTZ 0x8000", Enc::lower(0x2C, 0, 0, 1, 4), 0x8000, 0, true, 0, 0},
        {"IBLTZ 0", Enc::lower(0x2C, 0, 0, 1, 4), 0, 0, false, 0, 0},
        {"IBGTZ 1", Enc::lower(0x2D, 0, 0, 1, 4), 1, 0, true, 0, 0},
        {"IBGTZ 0x8000", Enc::lower(0x2D, 0, 0, 1, 4), 0x8000, 0, false, 0, 0},
        {"IBLEZ 0", Enc::lower(0x2E, 0, 0, 1, 4), 0, 0, true, 0, 0},
        {"IBLEZ 1", Enc::lower(0x2E, 0, 0, 1, 4), 1, 0, false, 0, 0},
        {"IBGEZ 0x7FFF", Enc::lower(0x2F, 0, 0, 1, 4), 0x7FFF, 0, true, 0, 0},
        {"IBGEZ 0xFFFF", Enc::lower(0x2F, 0, 0, 1, 4), 0xFFFF, 0, false, 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        reset();
        // Each place a step can reach sets a register of its own: VI9 in the delay slot, VI8 in
        // the fall-through pair and VI7 at the target. They stay clear of the operands in VI1 and
        // VI2 and of the link registers.
        load({{Enc::nop, c.lower}, {Enc::nop, Enc::iaddiu(9, 0, 1)}, {Enc::nop, Enc::iaddiu(8, 0, 1)}}, at);
        load({{Enc::nop, Enc::iaddiu(7, 0, 1)}}, at + 0x28);
        setVi(1, c.vi1);
        setVi(2, c.vi2);
        start(at);
        // Three steps are the branch, its delay slot and one pair more, which is either the target
        // or the fall-through pair, so exactly one of VI7 and VI8 gets set.
        cpu().Execute(3);
        EXPECT_EQ(vi(9), 1u) << "the delay slot runs";
        EXPECT_EQ(vi(7), c.taken ? 1u : 0u);
        EXPECT_EQ(vi(8), c.taken ? 0u : 1u);
        // A linkReg of 0 means that the branch does not link.
        if (c.linkReg)
        {
            EXPECT_EQ(vi(c.linkReg), c.link);
        }
    }
}

// imm12 lives in bit 21 and bits 0-10, imm24 in bits 0-23.
constexpr u32 statusForm(u32 op, u32 it, u32 imm12)
{
    // The top bit of the immediate goes into the lowest bit of the field mask: 0x841 gives a mask
    // of 1, with 0x041 left for the low bits.
    return Enc::lower(op, (imm12 >> 11) & 1, it, 0, imm12);
}
constexpr u32 clipForm(u32 op, u32 imm24)
{
    // The immediate is not masked, so a value wider than 24 bits would spill into the opcode.
    return op << 25 | imm24;
}

TEST_P(VuLowerTest, FlagTestsReadTheFlagRegisters)
{
    // The status and MAC forms write their it register, the clip tests VI1. FCAND gives 1 if a
    // common bit is set, FCOR if flag and immediate together fill all 24 bits: 0xABCDEF | 0x543210
    // = 0xFFFFFF. VI1 starts at 5 there, so both a 0 and a 1 have to be written. FCGET returns the
    // low 12 bits.
    const struct
    {
        const char* name;
        u32 lower, vi1, dest, expected;
    } cases[] = {
        {"FSEQ equal", statusForm(0x14, 3, 0x0C5), 0, 3, 1},
        {"FSEQ different", statusForm(0x14, 3, 0x0C4), 0, 3, 0},
        {"FSAND", statusForm(0x16, 3, 0x841), 0, 3, 0x041},
        {"FSOR", statusForm(0x17, 3, 0x800), 0, 3, 0x8C5},
        {"FMEQ equal", Enc::lower(0x18, 0, 3, 1, 0), 0xF3, 3, 1},
        {"FMEQ different", Enc::lower(0x18, 0, 3, 1, 0), 0xF2, 3, 0},
        {"FMAND", Enc::fmand(3, 1), 0xFF0F, 3, 0x03},
        {"FMOR", Enc::lower(0x1B, 0, 3, 1, 0), 0x0100, 3, 0x1F3},
        {"FCEQ equal", clipForm(0x10, 0xABCDEF), 0, 1, 1},
        {"FCEQ different", clipForm(0x10, 0xABCDEE), 0, 1, 0},
        {"FCAND with 0", clipForm(0x12, 0), 5, 1, 0},
        {"FCAND", clipForm(0x12, 0x000001), 5, 1, 1},
        {"FCOR with all bits", clipForm(0x13, 0xFFFFFF), 5, 1, 1},
        {"FCOR completing the flag", clipForm(0x13, 0x543210), 5, 1, 1},
        {"FCOR", clipForm(0x13, 0), 5, 1, 0},
        {"FCGET", Enc::lower(0x1C, 0, 3, 0, 0), 0, 3, 0xDEF},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        reset();
        setVi(VuRegStatusFlag, 0x0C5);
        setVi(VuRegMacFlag, 0x00F3);
        setVi(VuRegClipFlag, 0xFFABCDEF); // only 24 bits are tested
        setVi(1, c.vi1);
        runOne(c.lower);
        EXPECT_EQ(vi(c.dest), c.expected);
    }
}

TEST_P(VuLowerTest, FlagSetsWriteTheWorkingFlags)
{
    setVi(VuRegStatusFlag, 0x0C5);
    // FSSET takes bits 6 to 11 from the immediate and keeps the low six of 0x0C5, so 0xFC0 | 0x005
    // = 0xFC5.
    run({{Enc::nop, statusForm(0x15, 0, 0xFFF)}, {Enc::nop, clipForm(0x11, 0x123456)}}, 2);
    EXPECT_EQ(unit().statusFlag, 0xFC5u) << "sticky bits from the immediate, the rest from VI16";
    EXPECT_EQ(vi(VuRegStatusFlag), 0x0C5u) << "VI16 waits for the instruction's entry";
    EXPECT_EQ(unit().clipFlag, 0x123456u);
    EXPECT_EQ(vi(VuRegClipFlag), 0x123456u) << "FCSET writes VI18 at once";
    // The first program took two pairs of 8 bytes, so the unit goes on at 16. These two NOP pairs
    // give the FSSET's entry the time to reach VI16.
    load({{Enc::nop, Enc::lnop}, {Enc::nop, Enc::lnop}}, 16);
    cpu().Execute(2);
    EXPECT_EQ(vi(VuRegStatusFlag), 0xFC5u);
}

TEST_P(VuLowerTest, MovesCopyRawPatterns)
{
    constexpr u32 a = 0x7F800001, b = 0x22222222, c3 = 0x33333333, d = 0x00000001; // a NaN, a denormal
    // MR32 gives each field its right-hand neighbour and w the old x, so in place it must read x
    // before overwriting it. MFIR widens 0x8000 to 0xFFFF8000 in the fields it selects. Writes to
    // VF0 must leave (0, 0, 0, 1).
    const struct
    {
        const char* name;
        u32 lower, vi1;
        u32 reg;
        u32 expected[4];
    } cases[] = {
        {"MOVE.xz", Enc::move(10, 3, 2), 0, 3, {a, Sentinel, c3, Sentinel}},
        {"MR32 in place rotates", Enc::ext(1, 12, 15, 2, 2), 0, 2, {b, c3, d, a}},
        {"MR32.y", Enc::ext(1, 12, 4, 3, 2), 0, 3, {Sentinel, c3, Sentinel, Sentinel}},
        {"MFIR sign-extends",
         Enc::ext(1, 15, 9, 3, 1),
         0x8000,
         3,
         {0xFFFF8000, Sentinel, Sentinel, 0xFFFF8000}},
        {"MOVE to VF0", Enc::move(15, 0, 2), 0, 0, {0, 0, 0, One}},
        {"MFIR to VF0", Enc::ext(1, 15, 15, 0, 1), 0x8000, 0, {0, 0, 0, One}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        reset();
        setVf(2, a, b, c3, d);
        setVf(3, Sentinel, Sentinel, Sentinel, Sentinel);
        setVi(1, c.vi1);
        runOne(c.lower);
        for (int f = 0; f < 4; ++f)
            EXPECT_EQ(unit().VF[c.reg].UL[f], c.expected[f]) << f;
    }

    // MTIR takes the low half of the z field, 0xABCD, and leaves the 0x7777 in the upper half of
    // VI3 as it was.
    setVf(2, a, b, 0x5555ABCD, d);
    setVi(3, 0x77770000);
    runOne(Enc::ext(0, 15, 2, 3, 2)); // MTIR VI3, VF2z
    EXPECT_EQ(vi(3), 0x7777ABCDu);
}

TEST_P(VuLowerTest, EmptyEntriesChangeNoRegister)
{
    for (u32 lower : {0x02u << 25, 0x7Fu << 25, Enc::special(0x33, 1, 2, 3), Enc::ext(3, 12, 15, 1, 2),
                      Enc::ext(1, 25, 15, 1, 2), Enc::ext(3, 31, 15, 1, 2)})
    {
        SCOPED_TRACE(lower);
        reset();
        for (u32 r = 1; r < 16; ++r)
        {
            setVf(r, r, r + 1, r + 2, r + 3);
            setVi(r, r * 3);
        }
        // The whole unit is copied after the registers have been given distinct values, so a write
        // to any of them makes a difference.
        const VURegisters before = unit();
        runOne(lower);
        EXPECT_EQ(std::memcmp(unit().VF, before.VF, sizeof(before.VF)), 0);
        // The loop stops short of TPC, which has to move on and is checked after it.
        for (u32 r = 0; r < 24; ++r)
            EXPECT_EQ(vi(r), before.VI[r].UL[0]) << r;
        EXPECT_EQ(vi(VuRegTpc), 8u) << "the pair runs on";
    }
}
} // namespace
