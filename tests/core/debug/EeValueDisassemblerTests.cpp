// The EE disassembler with register values: the line layout, the operand pieces and their
// values, the computed targets and symbols, every table filled, and random words.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "DisasmNames.h"
#include "EeValueDisassembler.h"
#include "EE/R5900.h"
#include "VU/VuRegisters.h"

namespace
{
// Starts with old text in the string, so an exact match also proves that disEeWithValues replaces
// its output instead of appending.
std::string line(u32 code)
{
    std::string out = "stale text";
    disEeWithValues(out, code);
    return out;
}

// Copies the bytes because reading a float through a u32 pointer would break the aliasing rules;
// 1.0f gives 0x3F800000.
u32 bitsOf(float f)
{
    u32 u;
    std::memcpy(&u, &f, sizeof(u));
    return u;
}

// Gives each test the same register contents, chosen so that a value in a line shows which
// register, half or component it was read from.
class EeValueDisassembler : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The register files are globals shared with other tests, so they are zeroed before the
        // few values below are set.
        cpuRegs = {};
        fpuRegs = {};
        VU0 = {};
        // Serves as the address of the printed instruction: BEQ with offset -1 gives 0x00100000 +
        // 4 - 4 = 0x00100000.
        cpuRegs.pc = 0x00100000;
        cpuRegs.GPR[4].UD[0] = 0x1111222233334444ull; // a0
        // The upper half shows in quadword operands such as LQ's, where it is printed before the
        // lower half.
        cpuRegs.GPR[4].UD[1] = 0x5555666677778888ull;
        cpuRegs.GPR[29].UL[0] = 0x70003FF0; // sp
        cpuRegs.GPR[31].UL[0] = 0x00100100;
        cpuRegs.HI.UD[0] = 0x0123456789ABCDEFull;
        cpuRegs.SA = 0x18;
        cpuRegs.CP0.Status = 0x70400004;
        fpuRegs.fpr[2].f = 1.5f;
        fpuRegs.fpr[3].f = -2.0f;
        fpuRegs.fprc[31] = 0x01000001;
        fpuRegs.ACC.f = 0.25f;
        // Only x and z are non-zero, so VSQRT printing z=3.000000 proves that the component was
        // picked by the word's selector bits.
        VU0.VF[1].UL[0] = bitsOf(1.0f);
        VU0.VF[1].UL[2] = bitsOf(3.0f);
        VU0.VI[22].UL[0] = bitsOf(0.5f); // Q
    }
    void TearDown() override
    {
        // The symbol array is local to a test, so the global pointer must not outlive it.
        disSymbols = nullptr;
        disSymbolCount = 0;
    }
};
} // namespace

TEST_F(EeValueDisassembler, LinesOfTheOperandKinds)
{
    // Operand width follows the instruction: SLL shows a 64-bit destination but a 32-bit source.
    // Immediates appear as raw hex and unsigned decimal, so 0xFFF0 reads 65520, not -16. DSLL32
    // prints its shift with 32 added, so a zero field becomes 20 (32).
    const struct
    {
        u32 word;
        const char* text;
    } cases[] = {
        {0x00000000, "(00000000) NOP    \t"},
        {0x00000040, "(00000040) SLL    \t00000000_00000000 (r0),00000000 (r0),01 (1),"},
        {0x27BDFFF0, "(27bdfff0) ADDIU  \t00000000_70003ff0 (sp),70003ff0 (sp),fff0 (65520),"},
        {0x3484FFF0, "(3484fff0) ORI    \t11112222_33334444 (a0),11112222_33334444 (a0),fff0 (65520),"},
        {0x0004203C, "(0004203c) DSLL32 \t11112222_33334444 (a0),11112222_33334444 (a0),20 (32),"},
        {0x00004010, "(00004010) MFHI   \t00000000_00000000 (t0),01234567_89abcdef (hi),"},
        {0x00004028, "(00004028) MFSA   \t00000000_00000000 (t0),00000018,"},
        {0x7804FFF0, "(7804fff0) LQ     \t55556666_77778888_11112222_33334444 (a0),fff0 (00000000 (r0)),"},
        {0x1080FFFF, "(1080ffff) BEQ    \t11112222_33334444 (a0),00000000_00000000 (r0),00100000,"},
        {0x0C000040, "(0c000040) JAL    \t00000100,00100100 (ra),"},
        {0x40086000, "(40086000) MFC0   \t00000000 (t0),70400004 (Status),"},
        {0x44C4F800, "(44c4f800) CTC1   \t01000001 (FStatus),11112222_33334444 (a0),"},
        {0x460310C0 | 0x28, "(460310e8) MAXs   \t-2.000000 (FPR3),1.500000 (FPR2),-2.000000 (FPR3),"},
        {0x460310C0 | 0x29, "(460310e9) MINs   \t-2.000000 (FPR3),1.500000 (FPR2),-2.000000 (FPR3),"},
        {0x4603109C, "(4603109c) MADDs  \t1.500000 (FPR2),0.250000 (ACC),1.500000 (FPR2),-2.000000 (FPR3),"},
        {0x70000000, "(70000000) *** Bad OP ***\t"},
        {0x4A0001FD, "(4a0001fd) *** Bad OP ***\t"}, // COP2 special-2 index 29
        {0xBC870000, "(bc870000) CACHE  , 7,0000 (33334444 (a0)),"},
        {0x4B0103BD, "(4b0103bd) VSQRT  \tQ z=3.000000 (VF01),"},
        {0x4A011020, "(4a011020) VADDq  \tw=0.000000 z=0.000000 y=0.000000 x=0.000000 (VF00),"
                     "w=0.000000 z=0.000000 y=0.000000 x=0.000000 (VF02),0.500000 (Q),"},
        {0x0000000C | 0xABCDEu << 6, "(02af378c) SYSCALL\t000abcde,"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(line(c.word), c.text) << std::hex << c.word;
}

TEST_F(EeValueDisassembler, TargetsFollowThePcAndNameTheirSymbols)
{
    // The target is pc + 4 + 3 * 4, which is 0x00200010 once pc is 0x00200000.
    const u32 beq = 0x10000003; // beq r0, r0, +3
    const std::string first = line(beq);
    cpuRegs.pc = 0x00200000;
    EXPECT_NE(line(beq), first);
    EXPECT_EQ(line(beq), "(10000003) BEQ    \t00000000_00000000 (r0),00000000_00000000 (r0),00200010,");

    // The first address is a jump target and the second is the value SetUp puts in sp, one for
    // each way of finding a symbol.
    DisSymbol symbols[2] = {{0x00200040, "start"}, {0x70003FF0, "stack"}};
    EXPECT_EQ(line(0x03A00008), "(03a00008) JR     \t70003ff0 (sp),"); // no symbols yet
    disSymbols = symbols;
    disSymbolCount = 2;
    // The target field 0x10 times 4 gives 0x40, which matches no symbol, so nothing follows the
    // last comma.
    EXPECT_EQ(line(0x08000010), "(08000010) J      \t00000040,");
    cpuRegs.pc = 0x00200000;
    // The field 0x80010 times 4 is 0x00200040, the address of "start".
    EXPECT_EQ(line(0x08080010), "(08080010) J      \t00200040,start");
    // JR looks up the register's value, not a target of the word.
    EXPECT_EQ(line(0x03A00008), "(03a00008) JR     \t70003ff0 (sp),stack");
}

TEST(EeValueDisassemblerTables, EveryEntryIsFilled)
{
    // A pointer carries no length, so each size must match its table; a larger one would read past
    // the end. The sizes follow the index width: 32 for five bits, 64 for six. The 128 entries of
    // the last table take bits 10..6 and 1..0 together, so 0x4A0001FD has index 7 * 4 + 1 = 29.
    const struct
    {
        const DisEeValuePrinter* table;
        int size;
    } tables[] = {{disEeValueTable, 64},
                  {disEeValueSpecialTable, 64},
                  {disEeValueRegimmTable, 32},
                  {disEeValueMmiTable, 64},
                  {disEeValueMmi0Table, 32},
                  {disEeValueMmi1Table, 32},
                  {disEeValueMmi2Table, 32},
                  {disEeValueMmi3Table, 32},
                  {disEeValueCop0Table, 32},
                  {disEeValueBc0Table, 32},
                  {disEeValueC0Table, 64},
                  {disEeValueCop1Table, 32},
                  {disEeValueBc1Table, 32},
                  {disEeValueCop1STable, 64},
                  {disEeValueCop1WTable, 64},
                  {disEeValueCop2Table, 32},
                  {disEeValueBc2Table, 32},
                  {disEeValueCop2Special1Table, 64},
                  {disEeValueCop2Special2Table, 128}};
    for (const auto& t : tables)
        for (int i = 0; i < t.size; ++i)
            EXPECT_NE(t.table[i], nullptr) << i;
}

TEST(EeValueDisassemblerTables, RandomWordsPrintOneLine)
{
    // The fixed seed makes a failing word come up again on the next run.
    std::mt19937 random(0xEE);
    for (int i = 0; i < 32; ++i)
    {
        // The generator yields 32 bits, so the upper half of the doubleword is set to zero.
        cpuRegs.GPR[i].UD[0] = random();
        fpuRegs.fpr[i].UL = random(); // NaNs and infinities among them
        for (u32 c = 0; c < 4; ++c)
            VU0.VF[i].UL[c] = random();
    }
    std::string out;
    // One string serves all the words without a clear, since each call replaces its contents.
    for (int i = 0; i < 500000; ++i)
    {
        const u32 word = random();
        disEeWithValues(out, word);
        // Searching backwards from position 0 can match only there, so this asks whether the line
        // begins with the bracket. ASSERT ends the test at the first bad word instead of reporting
        // up to 500000.
        ASSERT_EQ(out.rfind("(", 0), 0u) << std::hex << word;
        ASSERT_EQ(out.find('\n'), std::string::npos) << std::hex << word;
    }
    // This test does not use the fixture, so it clears the random registers itself for the tests
    // that follow.
    cpuRegs = {};
    fpuRegs = {};
    VU0 = {};
}
