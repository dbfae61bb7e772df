/*
 * Runs instructions of the guest program "integer" one at a time and compares the registers, Cause
 * and EPC with tables. A case presets $4 and $5 and starts at its label. It ends either at the
 * closing break four bytes further on or in the exception the instruction raised, so Cause and EPC
 * together tell which of the two happened. Many operands differ between their 32-bit and 64-bit
 * readings, so an instruction that looks at the wrong width gives a different result.
 */
#include <cstdio>
#include <string>

#include "core/EeSnippetFixture.h"
#include "System/TraceLog.h"

namespace
{
// These are Cause values, with the exception code starting at bit 2: break is 9 << 2 = 0x24,
// overflow 12 << 2 = 0x30, system call 8 << 2 = 0x20 and trap 13 << 2 = 0x34.
constexpr u32 Ok = 0x24; // ran to the closing break
constexpr u32 Ovf = 0x30;
constexpr u32 CauseSyscall = 0x20;
constexpr u32 CauseTrap = 0x34;
// Expected wherever an instruction must leave $2 alone, since the registers are preset with it.
constexpr u64 S = SnippetSentinel;
// All ones: -1 as a signed doubleword and the largest unsigned one.
constexpr u64 M = ~0ull;

class R5900IntegerTest : public EeSnippetTest
{
protected:
    void SetUp() override
    {
        EeSnippetTest::SetUp();
        loadProgram("integer");
    }
};
} // namespace

// Every instruction with a result in $2 (rd, or rt for the immediate forms): the value, and which
// exception ended the snippet. Overflow still writes the exact 64-bit sum or difference.
TEST_F(R5900IntegerTest, ArithmeticLogicShiftsAndMovesGiveTheirTableResults)
{
    const struct
    {
        const char* label;
        // Word forms must ignore the upper halves: t_add of 0x1234567800000001 and
        // 0xABCD000000000002 gives 3. Variable shifts use the low bits of the amount, so 33 shifts
        // by 1 in t_sllv and 65 by 1 in t_dsllv.
        u64 a, b; // $4, $5
        // On overflow t_add leaves the exact sum of 0x7FFFFFFF and 1, 0x80000000, whereas t_addu
        // sign-extends the same sum to 0xFFFFFFFF80000000. S marks a $2 that must not be written,
        // as in a t_movz whose $5 is not zero.
        u64 result;
        u32 cause;
    } cases[] = {
        {"t_add", 1, 2, 3, Ok},
        {"t_add", 0x1234567800000001ull, 0xABCD000000000002ull, 3, Ok},
        {"t_add", 0x7FFFFFFF, 1, 0x0000000080000000ull, Ovf},
        {"t_add", 0xFFFFFFFF80000000ull, M, 0xFFFFFFFF7FFFFFFFull, Ovf},
        {"t_add0", 0x7FFFFFFF, 1, S, Ovf},
        {"t_addi", 5, 0, 6, Ok},
        {"t_addi", 0x7FFFFFFF, 0, 0x0000000080000000ull, Ovf},
        {"t_sub", 0, 0x80000000, 0x0000000080000000ull, Ovf},
        {"t_sub", M, 0x80000000, 0x7FFFFFFF, Ok},
        {"t_dadd", M, 2, 1, Ok},
        {"t_dadd", 0x7FFFFFFFFFFFFFFFull, 1, 0x8000000000000000ull, Ovf},
        {"t_dadd", 0x8000000000000000ull, 0x8000000000000000ull, 0, Ovf},
        {"t_daddi", 0, 0, M, Ok},
        {"t_daddi", 0x8000000000000000ull, 0, 0x7FFFFFFFFFFFFFFFull, Ovf},
        {"t_dsub", 5, 7, 0xFFFFFFFFFFFFFFFEull, Ok},
        {"t_dsub", 0x8000000000000000ull, 1, 0x7FFFFFFFFFFFFFFFull, Ovf},
        {"t_dsub", 0x7FFFFFFFFFFFFFFFull, M, 0x8000000000000000ull, Ovf},
        {"t_addu", 0x7FFFFFFF, 1, 0xFFFFFFFF80000000ull, Ok},
        {"t_addiu", 0x100000001ull, 0, M, Ok},
        {"t_subu", 0, 1, M, Ok},
        {"t_daddu", 0xFFFFFFFF, 1, 0x100000000ull, Ok},
        {"t_daddu", 0x7FFFFFFFFFFFFFFFull, 1, 0x8000000000000000ull, Ok},
        {"t_daddiu", 0x100000000ull, 0, 0xFFFFFFFE, Ok},
        {"t_dsubu", 0x100000000ull, 1, 0xFFFFFFFF, Ok},
        {"t_and", 0xFF00FF00FF00FF00ull, 0x0FF00FF00FF00FF0ull, 0x0F000F000F000F00ull, Ok},
        {"t_or", 0xFF00FF00FF00FF00ull, 0x0FF00FF00FF00FF0ull, 0xFFF0FFF0FFF0FFF0ull, Ok},
        {"t_xor", 0xFF00FF00FF00FF00ull, 0x0FF00FF00FF00FF0ull, 0xF0F0F0F0F0F0F0F0ull, Ok},
        {"t_nor", 0xFF00FF00FF00FF00ull, 0x0FF00FF00FF00FF0ull, 0x000F000F000F000Full, Ok},
        {"t_andi", M, 0, 0xF0F0, Ok},
        {"t_ori", 0x1234567800000000ull, 0, 0x123456780000F0F0ull, Ok},
        {"t_xori", 0xFFFFFFFFFFFF0F0Full, 0, M, Ok},
        {"t_lui", 0, 0, 0xFFFFFFFF80010000ull, Ok},
        {"t_slt", M, 0, 1, Ok},
        {"t_slt", 0, 0xFFFFFFFF, 1, Ok}, // 64-bit compare: the word view would say 0 < -1 is false
        {"t_slt", 0x100000000ull, 0xFFFFFFFF, 0, Ok},
        {"t_sltu", M, 0, 0, Ok},
        {"t_sltu", 0xFFFFFFFF, 0x100000000ull, 1, Ok},
        {"t_slti", 0xFFFFFFFFFFFFFFFEull, 0, 1, Ok},
        {"t_slti", 0xFFFFFFFF, 0, 0, Ok},
        {"t_slti", 0xFFFFFFFE, 0, 0, Ok}, // the low word alone is -2
        {"t_slti", 0xFFFFFFFF00000000ull, 0, 1, Ok},
        {"t_sltiu", 0xFFFFFFFFFFFFFFFEull, 0, 1, Ok},
        {"t_sltiu", 0xFFFFFFFF, 0, 1, Ok},
        {"t_sltiu", M, 0, 0, Ok},
        {"t_sll", 0, 0x18000001, 0xFFFFFFFF80000010ull, Ok},
        {"t_srl0", 0, 0x80000000, 0xFFFFFFFF80000000ull, Ok},
        {"t_srl", 0, 0x80000000, 0x40000000, Ok},
        {"t_srl", 0, 0xFFFFFFFF00000002ull, 1, Ok},
        {"t_sra", 0, 0x80000000, 0xFFFFFFFFF8000000ull, Ok},
        {"t_sllv", 33, 0xC0000000, 0xFFFFFFFF80000000ull, Ok},
        {"t_srlv", 31, 0x80000000, 1, Ok},
        {"t_srav", 0x24, 0x80000000, 0xFFFFFFFFF8000000ull, Ok},
        {"t_dsll", 0, 0x1800000000000001ull, 0x8000000000000010ull, Ok},
        {"t_dsrl", 0, 0x8000000000000000ull, 0x0800000000000000ull, Ok},
        {"t_dsra", 0, 0x8000000000000000ull, 0xF800000000000000ull, Ok},
        {"t_dsll32", 0, 1, 0x0000001000000000ull, Ok},
        {"t_dsrl32", 0, 0x8000000000000000ull, 0x08000000, Ok},
        {"t_dsra32", 0, 0x8000000000000000ull, M, Ok},
        {"t_dsra32", 0, 0x7FFFFFFFFFFFFFFFull, 0, Ok},
        {"t_dsllv", 65, 0x4000000000000001ull, 0x8000000000000002ull, Ok},
        {"t_dsllv", 40, 0x0000000001000001ull, 0x0000010000000000ull, Ok}, // bit 5 of the amount counts
        {"t_dsrlv", 63, 0x8000000000000000ull, 1, Ok},
        {"t_dsrav", 0x7C, 0x8000000000000000ull, 0xFFFFFFFFFFFFFFF8ull, Ok},
        {"t_movz", 0x1234, 0x100000000ull, S, Ok},
        {"t_movz", 0x1234, 0, 0x1234, Ok},
        {"t_movn", 0x1234, 0x100000000ull, 0x1234, Ok},
        {"t_movn", 0x1234, 0, S, Ok},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.label << " a=" << std::hex << c.a << " b=" << c.b);
        u32 cause = c.cause;
        u64 result = c.result;
        if (cause == Ovf && onRecompiler())
        {
            // The recompiler raises no overflow trap: the sum or difference wraps, and the
            // 32-bit forms store it sign-extended.
            const std::string label = c.label;
            cause = Ok;
            // Turns the table's 0x80000000 into 0xFFFFFFFF80000000. The doubleword forms are left
            // out because their table values are already the wrapped 64-bit results, and t_add0
            // because it must still leave the sentinel in $2.
            if (label == "t_add" || label == "t_addi" || label == "t_sub")
                result = static_cast<u64>(static_cast<s64>(static_cast<s32>(result)));
        }
        presetRegisters(c.a, c.b);
        EXPECT_EQ(run(c.label), cause);
        EXPECT_EQ(cpuRegs.GPR[2].UD[0], result);
        EXPECT_EQ(cpuRegs.GPR[2].UD[1], S) << "only the low doubleword is written";
        // $0 must read as zero after every case, including t_add0, which leaves $2 untouched.
        EXPECT_EQ(cpuRegs.GPR[0].UD[0], 0u);
        // Uses the adjusted cause, so an overflow case on the recompiler is expected to run on to
        // the break.
        EXPECT_EQ(cpuRegs.CP0.EPC, cause == Ok ? prog[c.label] + 4 : prog[c.label]);
    }
}

// Both multiply/divide pipelines: HI/LO (UD0) and HI1/LO1 (UD1), and rd where the form has one.
TEST_F(R5900IntegerTest, MultiplyDivideAndMovesUseTheirPipeline)
{
    // Four different values, so a result written to the wrong register or the wrong pipeline shows
    // up, as does a half that should have been left alone.
    constexpr u64 H0 = 0x1111111111111111ull, H1 = 0x2222222222222222ull;
    constexpr u64 L0 = 0x3333333333333333ull, L1 = 0x4444444444444444ull;
    const struct
    {
        const char* label;
        u64 a, b;
        // Index 0 is the first pipeline and index 1 the second. The accumulator is built from the
        // low words alone: in the first t_madd, 0x00000000:FFFFFFFF plus 1 carries into HI, giving
        // HI 1 and LO 0, and the old upper words are replaced by sign extension.
        u64 hiIn[2], loIn[2];
        // Division rounds toward zero and the remainder takes the sign of the dividend: -7 / 2
        // gives LO -3 and HI -1. Division by zero raises nothing: HI gets the dividend, and LO
        // gets -1, or 1 when a signed dividend is negative. 0x80000000 / -1 gives 0x80000000 with
        // remainder 0.
        u64 hi[2], lo[2];
        // The forms that write $2 give it the same value as the LO they produce, or the register
        // they move; the divides and the moves to HI and LO leave the sentinel.
        u64 v0;
    } cases[] = {
        {"t_mult",
         0xFFFFFFFF,
         2,
         {H0, H1},
         {L0, L1},
         {M, H1},
         {0xFFFFFFFFFFFFFFFEull, L1},
         0xFFFFFFFFFFFFFFFEull},
        {"t_mult", 0x7FFFFFFF, 0x7FFFFFFF, {H0, H1}, {L0, L1}, {0x3FFFFFFF, H1}, {1, L1}, 1},
        {"t_multu", 0xFFFFFFFF, 0xFFFFFFFF, {H0, H1}, {L0, L1}, {0xFFFFFFFFFFFFFFFEull, H1}, {1, L1}, 1},
        {"t_mult1",
         0xFFFFFFFF,
         2,
         {H0, H1},
         {L0, L1},
         {H0, M},
         {L0, 0xFFFFFFFFFFFFFFFEull},
         0xFFFFFFFFFFFFFFFEull},
        {"t_multu1", 0xFFFFFFFF, 0xFFFFFFFF, {H0, H1}, {L0, L1}, {H0, 0xFFFFFFFFFFFFFFFEull}, {L0, 1}, 1},
        // The accumulator is HI.W0:LO.W0; a carry out of LO reaches HI.
        {"t_madd", 1, 1, {0x1111111100000000ull, H1}, {0x33333333FFFFFFFFull, L1}, {1, H1}, {0, L1}, 0},
        {"t_madd", 0xFFFFFFFF, 5, {0, H1}, {5, L1}, {0, H1}, {0, L1}, 0},
        {"t_maddu", 0xFFFFFFFF, 0xFFFFFFFF, {1, H1}, {0, L1}, {M, H1}, {1, L1}, 1},
        {"t_madd1", 1, 1, {H0, 0x2222222200000000ull}, {L0, 0x44444444FFFFFFFFull}, {H0, 1}, {L0, 0}, 0},
        {"t_maddu1", 0xFFFFFFFF, 0xFFFFFFFF, {H0, 1}, {L0, 0}, {H0, M}, {L0, 1}, 1},
        {"t_div", 7, 0xFFFFFFFE, {H0, H1}, {L0, L1}, {1, H1}, {0xFFFFFFFFFFFFFFFDull, L1}, S},
        {"t_div", 0xFFFFFFF9, 2, {H0, H1}, {L0, L1}, {M, H1}, {0xFFFFFFFFFFFFFFFDull, L1}, S},
        {"t_div", 5, 0, {H0, H1}, {L0, L1}, {5, H1}, {M, L1}, S},
        {"t_div", 0, 0, {H0, H1}, {L0, L1}, {0, H1}, {M, L1}, S},
        {"t_div", 0xFFFFFFFB, 0, {H0, H1}, {L0, L1}, {0xFFFFFFFFFFFFFFFBull, H1}, {1, L1}, S},
        {"t_div", 0x80000000, 0xFFFFFFFF, {H0, H1}, {L0, L1}, {0, H1}, {0xFFFFFFFF80000000ull, L1}, S},
        {"t_divu", 0xFFFFFFFF, 0x10, {H0, H1}, {L0, L1}, {0xF, H1}, {0x0FFFFFFF, L1}, S},
        {"t_divu", 0xFFFFFFFF, 1, {H0, H1}, {L0, L1}, {0, H1}, {M, L1}, S},
        {"t_divu", 0x80000000, 0, {H0, H1}, {L0, L1}, {0xFFFFFFFF80000000ull, H1}, {M, L1}, S},
        {"t_div1", 0x80000000, 0xFFFFFFFF, {H0, H1}, {L0, L1}, {H0, 0}, {L0, 0xFFFFFFFF80000000ull}, S},
        {"t_div1", 0xFFFFFFFB, 0, {H0, H1}, {L0, L1}, {H0, 0xFFFFFFFFFFFFFFFBull}, {L0, 1}, S},
        {"t_divu1", 0x80000000, 0, {H0, H1}, {L0, L1}, {H0, 0xFFFFFFFF80000000ull}, {L0, M}, S},
        {"t_divu1", 7, 2, {H0, H1}, {L0, L1}, {H0, 1}, {L0, 3}, S},
        {"t_mfhi", 0, 0, {H0, H1}, {L0, L1}, {H0, H1}, {L0, L1}, H0},
        {"t_mflo", 0, 0, {H0, H1}, {L0, L1}, {H0, H1}, {L0, L1}, L0},
        {"t_mfhi1", 0, 0, {H0, H1}, {L0, L1}, {H0, H1}, {L0, L1}, H1},
        {"t_mflo1", 0, 0, {H0, H1}, {L0, L1}, {H0, H1}, {L0, L1}, L1},
        {"t_mthi", 0x8000000000000001ull, 0, {H0, H1}, {L0, L1}, {0x8000000000000001ull, H1}, {L0, L1}, S},
        {"t_mtlo", 0x8000000000000001ull, 0, {H0, H1}, {L0, L1}, {H0, H1}, {0x8000000000000001ull, L1}, S},
        {"t_mthi1", 0x8000000000000001ull, 0, {H0, H1}, {L0, L1}, {H0, 0x8000000000000001ull}, {L0, L1}, S},
        {"t_mtlo1", 0x8000000000000001ull, 0, {H0, H1}, {L0, L1}, {H0, H1}, {L0, 0x8000000000000001ull}, S},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.label << " a=" << std::hex << c.a << " b=" << c.b);
        presetRegisters(c.a, c.b);
        cpuRegs.HI.UD[0] = c.hiIn[0];
        cpuRegs.HI.UD[1] = c.hiIn[1];
        cpuRegs.LO.UD[0] = c.loIn[0];
        cpuRegs.LO.UD[1] = c.loIn[1];
        EXPECT_EQ(run(c.label), Ok);
        EXPECT_EQ(cpuRegs.HI.UD[0], c.hi[0]);
        EXPECT_EQ(cpuRegs.HI.UD[1], c.hi[1]);
        EXPECT_EQ(cpuRegs.LO.UD[0], c.lo[0]);
        EXPECT_EQ(cpuRegs.LO.UD[1], c.lo[1]);
        EXPECT_EQ(cpuRegs.GPR[2].UD[0], c.v0);
        EXPECT_EQ(cpuRegs.GPR[2].UD[1], S);
    }
}

TEST_F(R5900IntegerTest, ShiftAmountRegisterHoldsByteCounts)
{
    const struct
    {
        const char* label;
        u64 a;
        // t_mtsa keeps the low four bits: 0x1234567F gives 0xF. t_mtsab XORs the low four bits
        // with its immediate, 3 here: 5 ^ 3 is 6, and 0x13 gives 3 ^ 3 = 0. t_mtsah does this with
        // three bits and doubles the result to count bytes: (5 ^ 3) * 2 is 12, and 0xC gives (4 ^
        // 3) * 2 = 14.
        u32 sa;
        u64 v0;
    } cases[] = {
        {"t_mtsa", 0x1234567F, 0xF, S}, {"t_mtsab", 5, 6, S},    {"t_mtsab", 0x13, 0, S},
        {"t_mtsah", 5, 12, S},          {"t_mtsah", 0xC, 14, S}, {"t_mfsa", 0, 9, 9}, // preset SA
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        presetRegisters(c.a, 0);
        // The value t_mfsa has to read back. No other case expects 9, so an instruction that fails
        // to write SA is noticed.
        cpuRegs.SA = 9;
        EXPECT_EQ(run(c.label), Ok);
        EXPECT_EQ(cpuRegs.SA, c.sa);
        EXPECT_EQ(cpuRegs.GPR[2].UD[0], c.v0);
    }
}

// Each trap on both sides of its 64-bit condition; a trap reports its own address.
TEST_F(R5900IntegerTest, TrapsCompareSixtyFourBitsAndReportTheirAddress)
{
    const struct
    {
        const char* label;
        // The immediate forms ignore b. Their immediate is -1 widened to 64 bits: t_teqi traps on
        // M but not on 0xFFFFFFFF, which equals it in the low word alone.
        u64 a, b;
        bool traps;
    } cases[] = {
        {"t_tge", M, 0, false},
        {"t_tge", 0, M, true},
        {"t_tge", 5, 5, true},
        {"t_tge", 0x100000000ull, 1, true}, // the low words alone compare the other way
        {"t_tge", 0xFFFFFFFF, 0, true},
        {"t_tgeu", M, 0, true},
        {"t_tgeu", 0, 1, false},
        {"t_tgeu", 0x100000000ull, 1, true},
        {"t_tlt", M, 0, true},
        {"t_tlt", 0x100000000ull, 0xFFFFFFFF, false},
        {"t_tltu", 0xFFFFFFFF, 0x100000000ull, true},
        {"t_tltu", M, 0, false},
        {"t_teq", 0x100000000ull, 0, false},
        {"t_teq", 7, 7, true},
        {"t_tne", 0x100000000ull, 0, true},
        {"t_tne", 7, 7, false},
        {"t_tgei", 0, 0, true},
        {"t_tgei", 0xFFFFFFFFFFFFFFFEull, 0, false},
        {"t_tgeiu", M, 0, true},
        {"t_tgeiu", 0xFFFFFFFF, 0, false},
        {"t_tlti", 0xFFFFFFFFFFFFFFFEull, 0, true},
        {"t_tlti", 0xFFFFFFFF, 0, false},
        {"t_tlti", 0xFFFFFFFE, 0, false},
        {"t_tlti", 0xFFFFFFFF00000000ull, 0, true},
        {"t_tltiu", 0xFFFFFFFF, 0, true},
        {"t_tltiu", M, 0, false},
        {"t_teqi", M, 0, true},
        {"t_teqi", 0xFFFFFFFF, 0, false},
        {"t_tnei", 0xFFFFFFFF, 0, true},
        {"t_tnei", M, 0, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.label << " a=" << std::hex << c.a << " b=" << c.b);
        presetRegisters(c.a, c.b);
        // The trap message is searched for in the whole console text, so a message left by the
        // previous case would count for this one.
        calls().clear();
        const u32 at = prog[c.label];
        EXPECT_EQ(run(c.label), c.traps ? CauseTrap : Ok);
        // A trap is reported at its own address; otherwise the closing break, one instruction
        // later, is what raised the exception.
        EXPECT_EQ(cpuRegs.CP0.EPC, c.traps ? at : at + 4);
        char text[40];
        std::snprintf(text, sizeof(text), "Trap exception at 0x%08x", at);
        // Checked in both directions: the message must be there for a trap and must be missing
        // when the condition does not hold.
        EXPECT_EQ(consoleText().find(wxString(text).ToStdWstring()) != std::wstring::npos, c.traps);
    }
}

// In a delay slot the exception reports the branch with Cause bit 31, and the branch is dropped.
TEST_F(R5900IntegerTest, ExceptionsInADelaySlotReportTheBranch)
{
    const struct
    {
        const char* label;
        u32 cause;
    } cases[] = {{"s_add", Ovf}, {"s_syscall", CauseSyscall}, {"s_break", Ok}, {"s_teq", CauseTrap}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        // Equal operands that also overflow when added, so the same preset sets off both the add
        // and the trap-if-equal.
        presetRegisters(0x7FFFFFFF, 0x7FFFFFFF);
        cpuRegs.pc = prog[c.label];
        // One Step runs the branch together with its delay slot, so the exception has already been
        // taken when it returns.
        eeInterpreter.Step();
        EXPECT_EQ(cpuRegs.pc, GeneralVector) << "the branch target is not taken";
        EXPECT_EQ(cpuRegs.CP0.Cause, c.cause | COP0_CAUSE_BD);
        // The label is the branch, not the slot. Returning to the slot alone would lose the jump,
        // so the handler has to come back to the branch.
        EXPECT_EQ(cpuRegs.CP0.EPC, prog[c.label]);
        // If the flag stayed set, the first instruction of the handler would be treated as if it
        // sat in a delay slot.
        EXPECT_EQ(cpuRegs.branchFlag, 0u);
    }
}

TEST_F(R5900IntegerTest, SyscallWithoutTheDebuggerNumberOnlyRaisesItsException)
{
    presetRegisters(0x10, 0);
    // One below the debugger number 0x7C. $4 and the log source are set as for a console text, so
    // the number is what keeps the call silent.
    cpuRegs.GPR[3].UD[0] = 0x7B;
    logSourceEEout.Enabled = true;
    EXPECT_EQ(run("t_syscall"), CauseSyscall);
    // The switch is global and this fixture does not reset it, so the test turns it off again
    // itself.
    logSourceEEout.Enabled = false;
    EXPECT_EQ(cpuRegs.CP0.EPC, prog["t_syscall"]);
    EXPECT_TRUE(lines().empty());
}
