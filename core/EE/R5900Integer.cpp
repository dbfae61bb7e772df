// The interpreter's integer instructions: arithmetic and logic on the low doubleword, shifts,
// conditional moves, both multiply/divide pipelines, the SA register, SYSCALL, BREAK and the traps.
#include "R5900.h"
#include "R5900BootHooks.h"
#include "R5900InstrFields.h"
#include "R5900OpcodeTables.h"
#include "Utilities/Console.h"

using namespace R5900Fields;

namespace
{
// Each value is the MIPS exception code shifted left by two, its place in the Cause register:
// overflow is code 12, so 12 * 4 = 0x30.
constexpr u32 CauseOverflow = 0x30;
constexpr u32 CauseSyscall = 0x20;
constexpr u32 CauseBreak = 0x24;
constexpr u32 CauseTrap = 0x34;

// pc already points past the instruction; the exception reports the instruction itself.
void raiseException(u32 cause)
{
    cpuRegs.pc -= 4;
    cpuException(cause, cpuRegs.branchFlag);
}

u64 rsUD()
{
    return gprRs().UD[0];
}
u64 rtUD()
{
    return gprRt().UD[0];
}
// Widened to 64 bits with its sign, so a sum, difference or product of two such words is exact.
s64 rsW()
{
    return gprRs().SL[0];
}
s64 rtW()
{
    return gprRt().SL[0];
}

// The 32-bit forms keep the exact sum of the sign-extended words: bits 31 and 32 differ on overflow.
void checkedWord(u32 dest, s64 result)
{
    // 0x7FFFFFFF + 1 gives 0x80000000, with bit 31 set and bit 32 clear: overflow. -1 + -1 gives
    // -2, with both bits set: no overflow.
    if (((static_cast<u64>(result) >> 31) ^ (static_cast<u64>(result) >> 32)) & 1)
        raiseException(CauseOverflow);
    writeUD0(dest, static_cast<u64>(result));
}

void checkedDouble(u32 dest, u64 result, bool overflow)
{
    if (overflow)
        raiseException(CauseOverflow);
    writeUD0(dest, result);
}

void addDouble(u32 dest, u64 a, u64 b)
{
    // The sum is unsigned so that it may wrap. Overflow means both operands have a sign the result
    // lacks, as in 0x7FFFFFFFFFFFFFFF + 1, where both XORs have bit 63 set.
    const u64 r = a + b;
    checkedDouble(dest, r, ((a ^ r) & (b ^ r)) >> 63);
}

// Both pipelines: 0 works on HI/LO, 1 on HI1/LO1 (the upper doublewords).
template <int pipe>
void setHiLo(u32 lo, u32 hi)
{
    // Each half is sign-extended to fill its doubleword, after unsigned operations too: 0x80000000
    // is stored as 0xFFFFFFFF80000000.
    cpuRegs.LO.UD[pipe] = signExtend32(lo);
    cpuRegs.HI.UD[pipe] = signExtend32(hi);
}

template <int pipe>
void writeProduct(u64 product)
{
    setHiLo<pipe>(static_cast<u32>(product), static_cast<u32>(product >> 32));
    writeUD0(rd(), cpuRegs.LO.UD[pipe]);
}

template <int pipe>
u64 accumulator()
{
    // Joins the low words of HI and LO, undoing setHiLo; pipe 1 finds them at word index 2. HI 1
    // and LO 2 give 0x100000002.
    return (static_cast<u64>(cpuRegs.HI.UL[pipe * 2]) << 32) | cpuRegs.LO.UL[pipe * 2];
}

template <int pipe>
void mult()
{
    writeProduct<pipe>(static_cast<u64>(rsW() * rtW()));
}

template <int pipe>
void multu()
{
    // The cast widens the first factor before the multiply; without it the product would be cut to
    // 32 bits.
    writeProduct<pipe>(static_cast<u64>(gprRs().UL[0]) * gprRt().UL[0]);
}

template <int pipe>
void madd()
{
    writeProduct<pipe>(accumulator<pipe>() + static_cast<u64>(rsW() * rtW()));
}

template <int pipe>
void maddu()
{
    writeProduct<pipe>(accumulator<pipe>() + static_cast<u64>(gprRs().UL[0]) * gprRt().UL[0]);
}

// Quotients round toward zero and the remainder takes the dividend's sign: -7 / 2 leaves -3 in LO
// and -1 in HI. INT32_MIN / -1 has its own case because the quotient does not fit and the C++
// division would be undefined.
template <int pipe>
void div()
{
    const s32 n = gprRs().SL[0];
    const s32 d = gprRt().SL[0];
    if (d == 0)
    {
        // A zero divisor raises nothing. The dividend goes to HI, and LO gets 1 for a negative
        // dividend, otherwise -1: 7 / 0 gives LO -1 and HI 7.
        cpuRegs.LO.UD[pipe] = n < 0 ? 1 : ~0ull;
        cpuRegs.HI.UD[pipe] = signExtend32(static_cast<u32>(n));
    }
    else if (n == INT32_MIN && d == -1)
        setHiLo<pipe>(0x80000000u, 0);
    else
        setHiLo<pipe>(static_cast<u32>(n / d), static_cast<u32>(n % d));
}

template <int pipe>
void divu()
{
    const u32 n = gprRs().UL[0];
    const u32 d = gprRt().UL[0];
    if (d == 0)
    {
        cpuRegs.LO.UD[pipe] = ~0ull;
        cpuRegs.HI.UD[pipe] = signExtend32(n);
    }
    else
        setHiLo<pipe>(n / d, n % d);
}

void trapIf(bool condition)
{
    if (!condition)
        return;
    // Moved back before the warning, so the log and the exception both give the trap's own
    // address.
    cpuRegs.pc -= 4;
    Console.WriteWarning("Trap exception at 0x%08x", cpuRegs.pc);
    cpuException(CauseTrap, cpuRegs.branchFlag);
}

// The sign-extended immediate seen as unsigned, not the same as zimm(): 0xFFFF becomes
// 0xFFFFFFFFFFFFFFFF, so SLTIU with it holds for all values but that one.
u64 uimm()
{
    return static_cast<u64>(simm());
}
} // namespace

namespace R5900Interp
{
// --- overflow-checking add and subtract ---
void ADD()
{
    checkedWord(rd(), rsW() + rtW());
}
void ADDI()
{
    checkedWord(rt(), rsW() + simm());
}
void SUB()
{
    checkedWord(rd(), rsW() - rtW());
}
void DADD()
{
    addDouble(rd(), rsUD(), rtUD());
}
void DADDI()
{
    addDouble(rt(), rsUD(), uimm());
}
void DSUB()
{
    // A difference overflows when the operands differ in sign and the result's sign is not that of
    // a: 0x8000000000000000 - 1 gives 0x7FFFFFFFFFFFFFFF.
    const u64 a = rsUD(), b = rtUD(), r = a - b;
    checkedDouble(rd(), r, ((a ^ b) & (a ^ r)) >> 63);
}

// --- plain arithmetic, logic and compares ---
void ADDU()
{
    writeUD0(rd(), signExtend32(gprRs().UL[0] + gprRt().UL[0]));
}
void ADDIU()
{
    writeUD0(rt(), signExtend32(gprRs().UL[0] + static_cast<u32>(simm())));
}
void SUBU()
{
    writeUD0(rd(), signExtend32(gprRs().UL[0] - gprRt().UL[0]));
}
void DADDU()
{
    writeUD0(rd(), rsUD() + rtUD());
}
void DADDIU()
{
    writeUD0(rt(), rsUD() + uimm());
}
void DSUBU()
{
    writeUD0(rd(), rsUD() - rtUD());
}
void AND()
{
    writeUD0(rd(), rsUD() & rtUD());
}
void OR()
{
    writeUD0(rd(), rsUD() | rtUD());
}
void XOR()
{
    writeUD0(rd(), rsUD() ^ rtUD());
}
void NOR()
{
    writeUD0(rd(), ~(rsUD() | rtUD()));
}
void ANDI()
{
    writeUD0(rt(), rsUD() & zimm());
}
void ORI()
{
    writeUD0(rt(), rsUD() | zimm());
}
void XORI()
{
    writeUD0(rt(), rsUD() ^ zimm());
}
void LUI()
{
    // An immediate of 0x8000 loads 0xFFFFFFFF80000000.
    writeUD0(rt(), signExtend32(static_cast<u32>(zimm() << 16)));
}
void SLT()
{
    writeUD0(rd(), gprRs().SD[0] < gprRt().SD[0]);
}
void SLTU()
{
    writeUD0(rd(), rsUD() < rtUD());
}
void SLTI()
{
    writeUD0(rt(), gprRs().SD[0] < simm());
}
void SLTIU()
{
    writeUD0(rt(), rsUD() < uimm());
}

// --- shifts ---
void SLL()
{
    writeUD0(rd(), signExtend32(gprRt().UL[0] << sa()));
}
void SRL()
{
    // The sign extension matters only for a shift of 0, since any other count clears bit 31.
    writeUD0(rd(), signExtend32(gprRt().UL[0] >> sa()));
}
void SRA()
{
    writeUD0(rd(), static_cast<u64>(static_cast<s64>(gprRt().SL[0] >> sa())));
}
void SLLV()
{
    // Only the low five bits count, so 33 shifts by 1; an unmasked count of 32 or more would be
    // undefined in C++.
    writeUD0(rd(), signExtend32(gprRt().UL[0] << (gprRs().UL[0] & 31)));
}
void SRLV()
{
    writeUD0(rd(), signExtend32(gprRt().UL[0] >> (gprRs().UL[0] & 31)));
}
void SRAV()
{
    writeUD0(rd(), static_cast<u64>(static_cast<s64>(gprRt().SL[0] >> (gprRs().UL[0] & 31))));
}
void DSLL()
{
    writeUD0(rd(), rtUD() << sa());
}
void DSRL()
{
    writeUD0(rd(), rtUD() >> sa());
}
void DSRA()
{
    writeUD0(rd(), static_cast<u64>(gprRt().SD[0] >> sa()));
}
void DSLL32()
{
    // The field holds at most 31, so the added 32 reaches shifts of 32 to 63.
    writeUD0(rd(), rtUD() << (sa() + 32));
}
void DSRL32()
{
    writeUD0(rd(), rtUD() >> (sa() + 32));
}
void DSRA32()
{
    writeUD0(rd(), static_cast<u64>(gprRt().SD[0] >> (sa() + 32)));
}
void DSLLV()
{
    writeUD0(rd(), rtUD() << (gprRs().UL[0] & 63));
}
void DSRLV()
{
    writeUD0(rd(), rtUD() >> (gprRs().UL[0] & 63));
}
void DSRAV()
{
    writeUD0(rd(), static_cast<u64>(gprRt().SD[0] >> (gprRs().UL[0] & 63)));
}

// --- conditional moves ---
void MOVZ()
{
    // All 64 bits of rt are tested, and rd keeps its value when they are not zero.
    if (rtUD() == 0)
        writeUD0(rd(), rsUD());
}
void MOVN()
{
    if (rtUD() != 0)
        writeUD0(rd(), rsUD());
}

// --- HI and LO moves ---
void MFHI()
{
    writeUD0(rd(), cpuRegs.HI.UD[0]);
}
void MFLO()
{
    writeUD0(rd(), cpuRegs.LO.UD[0]);
}
void MTHI()
{
    cpuRegs.HI.UD[0] = rsUD();
}
void MTLO()
{
    cpuRegs.LO.UD[0] = rsUD();
}
void MFHI1()
{
    writeUD0(rd(), cpuRegs.HI.UD[1]);
}
void MFLO1()
{
    writeUD0(rd(), cpuRegs.LO.UD[1]);
}
void MTHI1()
{
    cpuRegs.HI.UD[1] = rsUD();
}
void MTLO1()
{
    cpuRegs.LO.UD[1] = rsUD();
}

// --- multiply, multiply-add and divide ---
void MULT()
{
    mult<0>();
}
void MULTU()
{
    multu<0>();
}
void MULT1()
{
    mult<1>();
}
void MULTU1()
{
    multu<1>();
}
void MADD()
{
    madd<0>();
}
void MADDU()
{
    maddu<0>();
}
void MADD1()
{
    madd<1>();
}
void MADDU1()
{
    maddu<1>();
}
void DIV()
{
    div<0>();
}
void DIVU()
{
    divu<0>();
}
void DIV1()
{
    div<1>();
}
void DIVU1()
{
    divu<1>();
}

// --- the SA register ---
void MFSA()
{
    writeUD0(rd(), cpuRegs.SA);
}
void MTSA()
{
    cpuRegs.SA = gprRs().UL[0] & 0xF;
}
void MTSAB()
{
    cpuRegs.SA = (gprRs().UL[0] ^ static_cast<u32>(zimm())) & 0xF;
}
void MTSAH()
{
    // Counts halfwords and doubles them to the 0 to 15 range the other SA writes use: rs 5 and
    // immediate 3 give 6, stored as 12.
    cpuRegs.SA = ((gprRs().UL[0] ^ static_cast<u32>(zimm())) & 7) * 2;
}

// --- system call, breakpoint and traps ---
void SYSCALL()
{
    // The debugger call may miss in the TLB; its refill handler then returns here.
    if (!eeSyscallDebugService())
        return;
    raiseException(CauseSyscall);
}
void BREAK()
{
    raiseException(CauseBreak);
}
void TGE()
{
    trapIf(gprRs().SD[0] >= gprRt().SD[0]);
}
void TGEU()
{
    // Differs from TGE when the top bit is set: with rs -1 and rt 1 this traps, as all ones is the
    // largest unsigned value, while TGE does not.
    trapIf(rsUD() >= rtUD());
}
void TLT()
{
    trapIf(gprRs().SD[0] < gprRt().SD[0]);
}
void TLTU()
{
    trapIf(rsUD() < rtUD());
}
void TEQ()
{
    trapIf(rsUD() == rtUD());
}
void TNE()
{
    trapIf(rsUD() != rtUD());
}
void TGEI()
{
    trapIf(gprRs().SD[0] >= simm());
}
void TGEIU()
{
    trapIf(rsUD() >= uimm());
}
void TLTI()
{
    trapIf(gprRs().SD[0] < simm());
}
void TLTIU()
{
    trapIf(rsUD() < uimm());
}
void TEQI()
{
    trapIf(rsUD() == uimm());
}
void TNEI()
{
    // The immediate is sign-extended first, so rs of -1 equals 0xFFFF and does not trap.
    trapIf(rsUD() != uimm());
}
} // namespace R5900Interp
