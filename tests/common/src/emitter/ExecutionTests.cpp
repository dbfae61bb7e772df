// Generated functions run in place and their results are checked against C++.
#include <gtest/gtest.h>

#include <iterator>
#include <vector>

#include "ExecutableBuffer.h"

namespace
{
// Every generated function takes its two arguments in ECX and EDX and returns EAX; it may change
// EAX, ECX and EDX only.
using GeneratedFn = s32(TAVRO_FASTCALL*)(s32, s32);

// RunPrograms aligns the start of each program and appends the RET, so emit writes only the body.
// That body must leave ESP where it found it, because the RET takes its return address from there.
// expect computes the same result in C++ from the same pair, a being what arrives in ECX and b in
// EDX.
struct Program
{
    const char* name;
    void (*emit)();
    s32 (*expect)(s32 a, s32 b);
};

// The pairs aim at edges: -1 and 1 carry out of an unsigned sum, 0x80000000 minus 1 overflows as
// signed, and equal pairs set the zero flag. The pair 37, 0x1234 gives a shift count above 31,
// which the CPU masks to 5, so SHL by CL yields 0x24680.
const s32 inputs[][2] = {
    {0, 0},
    {1, 2},
    {2, 1},
    {-1, 1},
    {1, -1},
    {5, 5},
    {-7, 3},
    {0x7FFFFFFF, 1},
    {s32(0x80000000), 1},
    {s32(0x80000000), 0x7FFFFFFF},
    {0x12345678, s32(0x9ABCDEF0)},
    {-100, -100},
    {0x7F, 0x80},
    {3, -5},
    {37, 0x1234},
};

// Wrapping arithmetic in the expectations goes through unsigned values, since signed overflow is
// undefined in C++. It also matters for widening: u64(U(-1)) is 0xFFFFFFFF, while u64(-1) would be
// sign-extended to 64 bits and spoil the carry and high-word checks.
u32 U(s32 v)
{
    return static_cast<u32>(v);
}

// Works in two passes: all programs are emitted back to back into one buffer while their entry
// points are recorded, and then each one runs on each input pair. The entry at index i in fns
// belongs to programs[i].
void RunPrograms(const Program* programs, size_t count)
{
    // Constructing the buffer also points the emitter at its first byte, so it has to come before
    // any emit call. Its destructor unmaps the pages, so it must outlive the last call through
    // fns.
    ExecutableBuffer code;
    std::vector<GeneratedFn> fns;
    for (size_t i = 0; i < count; ++i)
    {
        // Alignment comes before the pointer is recorded. In the other order the entry point would
        // lie in the gap that alignment skips instead of at the first instruction.
        xAlignPtrTo(16);
        fns.push_back(reinterpret_cast<GeneratedFn>(xGetPtr()));
        programs[i].emit();
        xEmitRet();
    }
    // A fatal assertion returns from this function, so nothing generated is run once the write
    // position has reached the end of the 65536-byte buffer.
    ASSERT_LT(xGetPtr(), code.base() + code.size());
    for (size_t i = 0; i < count; ++i)
        for (const auto& in : inputs)
            EXPECT_EQ(fns[i](in[0], in[1]), programs[i].expect(in[0], in[1]))
                << programs[i].name << " (" << in[0] << ", " << in[1] << ")";
}

// Carry out of the unsigned sum, read through ADC after a flag-preserving zero load.
void EmitCarryOfSum()
{
    xEmitMovRegReg(eax, ecx);
    xADD.EmitRegReg(eax, edx);
    // The third argument asks for a load that keeps the flags. Zeroing with XOR would clear the
    // carry that ADD has just set. For -1 and 1 the sum wraps to 0 with carry 1, and ADC then
    // gives 0 + 0 + 1 = 1.
    xEmitMovRegImm(eax, 0, true);
    xADC.EmitRegImm(eax, 0);
}

const Program arithmetic[] = {
    {"add reg,reg",
     []
     {
         xEmitMovRegReg(eax, ecx);
         xADD.EmitRegReg(eax, edx);
     },
     [](s32 a, s32 b) { return a + b; }},
    {"sub reg,[esp]",
     []
     {
         xEmitPushReg(edx);
         xEmitMovRegReg(eax, ecx);
         xSUB.EmitRegMem(eax, xPtr32[esp]);
         xEmitPopReg(edx);
     },
     [](s32 a, s32 b) { return a - b; }},
    {"xor [esp],reg; or byte [esp],imm; and [esp],imm32",
     []
     {
         xEmitPushReg(ecx);
         xXOR.EmitMemReg(xPtr32[esp], edx);
         // Byte 1 of the slot covers bits 8 to 15 of the dword, so OR with 0x81 there equals OR
         // with 0x8100 on the whole value. For the inputs 0, 0 the slot goes from 0 to 0x8100, and
         // the AND leaves that unchanged.
         xOR.EmitMemImm(xPtr8[esp.AddDisp(1)], 0x81);
         xAND.EmitMemImm(xPtr32[esp], 0x7FFFFF0F);
         xEmitPopReg(eax);
     },
     [](s32 a, s32 b) { return s32(((U(a) ^ U(b)) | 0x8100) & 0x7FFFFF0F); }},
    {"adc after a flag-preserving zero load", EmitCarryOfSum,
     [](s32 a, s32 b) { return s32((u64(U(a)) + U(b)) >> 32); }},
    {"sbb eax,eax",
     []
     {
         xCMP.EmitRegReg(ecx, edx);
         // Subtracting a register from itself with borrow leaves minus the carry, whatever EAX
         // held before. Inputs 1, 2 borrow and give -1; inputs -1, 1 do not, because 0xFFFFFFFF is
         // the larger unsigned value.
         xSBB.EmitRegReg(eax, eax);
     },
     [](s32 a, s32 b) { return U(a) < U(b) ? -1 : 0; }},
    {"16-bit add, sub of an imm8-sized imm16",
     []
     {
         xEmitMovRegReg(eax, ecx);
         xADD.EmitRegReg(ax, dx);
         // As a 16-bit value 0xFFF0 is -16, which fits a sign-extended imm8, so this subtraction
         // adds 0x10. Inputs 1, 2 give 3 and then 0x13. The MOVZX afterwards drops the upper half
         // of a, which 16-bit operations leave in EAX.
         xSUB.EmitRegImm(ax, 0xFFF0);
         xMOVZX.EmitRegReg16(eax, ax);
     },
     [](s32 a, s32 b) { return s32((U(a) + U(b) + 0x10) & 0xFFFF); }},
    {"8-bit add imm, movsx",
     []
     {
         xEmitMovRegReg(eax, ecx);
         xADD.EmitRegImm(al, 0x85);
         xMOVSX.EmitRegReg8(eax, al);
     },
     [](s32 a, s32) { return s32(s8(U(a) + 0x85)); }},
    {"neg inc not dec",
     []
     {
         xEmitMovRegReg(eax, ecx);
         // The four steps turn a into -a, then 1 - a, then a - 2, then a - 3, because NOT x equals
         // -x - 1. For a = 5 the values are -5, -4, 3 and 2.
         xNEG.EmitReg(eax);
         xINC.EmitReg(eax);
         xNOT.EmitReg(eax);
         xDEC.EmitReg(eax);
     },
     [](s32 a, s32) { return s32(U(a) - 3); }},
    {"8- and 16-bit inc/dec stay in their width",
     []
     {
         xEmitMovRegReg(eax, ecx);
         // The narrow steps must not carry into the bits above them. For a = -1, INC wraps AL to 0
         // and leaves 0xFFFFFF00; the two 16-bit DECs then give 0xFFFFFEFE with the upper half
         // intact.
         xINC.EmitReg(al);
         xDEC.EmitReg(ax);
         xDEC.EmitReg(ax);
     },
     [](s32 a, s32)
     {
         u32 v = (U(a) & 0xFFFFFF00) | ((U(a) + 1) & 0xFF);
         return s32((v & 0xFFFF0000) | ((v - 2) & 0xFFFF));
     }},
    {"mul [esp] high word",
     []
     {
         xEmitPushReg(edx);
         xEmitMovRegReg(eax, ecx);
         xMUL.EmitMem(xPtr32[esp]);
         // The one-operand multiply leaves its high word in EDX, so the pushed value is popped
         // into ECX. Popping it back into EDX would overwrite the result before it is copied to
         // EAX.
         xEmitPopReg(ecx);
         xEmitMovRegReg(eax, edx);
     },
     [](s32 a, s32 b) { return s32((u64(U(a)) * U(b)) >> 32); }},
    {"imul [esp] high word",
     []
     {
         xEmitPushReg(edx);
         xEmitMovRegReg(eax, ecx);
         // The signed form differs from MUL in the high word only. For -7 and 3 the product is -21
         // and the high word is -1, where the unsigned multiply gives 2.
         xIMUL.EmitMem(xPtr32[esp]);
         xEmitPopReg(ecx);
         xEmitMovRegReg(eax, edx);
     },
     [](s32 a, s32 b) { return s32((s64(a) * b) >> 32); }},
    {"div",
     []
     {
         xEmitMovRegReg(eax, ecx);
         xEmitMovRegReg(ecx, edx);
         xOR.EmitRegImm(ecx, 1);
         // DIV takes EDX:EAX as its dividend, so EDX must be zero to divide a alone. The divisor
         // has been moved to ECX first, since EDX held b, and the OR with 1 keeps it from being
         // zero. With EDX zero the quotient also fits 32 bits, so DIV cannot fault.
         xEmitMovRegImm(edx, 0, false);
         xDIV.EmitReg(ecx);
     },
     [](s32 a, s32 b) { return s32(U(a) / (U(b) | 1)); }},
    {"cdq idiv remainder",
     []
     {
         xEmitMovRegReg(eax, ecx);
         xEmitMovRegReg(ecx, edx);
         // The mask and the OR keep the divisor between 1 and 0x7FFF. That rules out zero and also
         // -1, with which 0x80000000 would overflow the quotient and fault. CDQ has to follow the
         // copy of b to ECX, because it overwrites EDX.
         xAND.EmitRegImm(ecx, 0x7FFF);
         xOR.EmitRegImm(ecx, 1);
         xEmitCdq();
         xIDIV.EmitReg(ecx);
         xEmitMovRegReg(eax, edx);
     },
     [](s32 a, s32 b) { return a % ((b & 0x7FFF) | 1); }},
    {"cwde",
     []
     {
         xEmitMovRegReg(eax, ecx);
         xEmitCwde();
     },
     [](s32 a, s32) { return s32(s16(a)); }},
    {"lahf after cmp",
     []
     {
         xCMP.EmitRegReg(ecx, edx);
         xEmitLahf();
         xMOVZX.EmitRegReg8(eax, ah);
         // LAHF puts the zero flag in bit 6 and the carry in bit 0 of AH. The mask keeps just
         // these two, so the sign, parity and adjust flags do not have to be modelled in the
         // expectation.
         xAND.EmitRegImm(eax, 0x41);
     },
     [](s32 a, s32 b) { return (a == b ? 0x40 : 0) | (U(a) < U(b) ? 1 : 0); }},
};

TEST(EmitterExecution, Arithmetic)
{
    RunPrograms(arithmetic, std::size(arithmetic));
}

u32 Rol(u32 v, int n)
{
    n &= 31;
    // A count of 0 is handled apart because v >> 32 is undefined for a 32-bit value.
    return n ? (v << n) | (v >> (32 - n)) : v;
}

const Program shifts[] = {
    {"shl sar shr rol ror by immediates",
     []
     {
         xEmitMovRegReg(eax, ecx);
         xSHL.EmitRegImm(eax, 3);
         xSAR.EmitRegImm(eax, 1);
         xSHR.EmitRegImm(eax, 1);
         xROL.EmitRegImm(eax, 4);
         xROR.EmitRegImm(eax, 8);
         // A count of 0 must leave the value alone. The expectation has no step for it, and it
         // writes the rotate right by 8 as a rotate left by 24. For a = 1 the value goes 8, 4, 2,
         // 0x20, 0x20000000.
         xSHL.EmitRegImm(eax, 0);
     },
     [](s32 a, s32)
     {
         u32 v = U(a) << 3;
         v = U(s32(v) >> 1) >> 1;
         return s32(Rol(Rol(v, 4), 24));
     }},
    {"shl by cl",
     []
     {
         xEmitMovRegReg(eax, edx);
         xSHL.EmitRegCl(eax);
     },
     [](s32 a, s32 b) { return s32(U(b) << (a & 31)); }},
    {"sar 16-bit by cl",
     []
     {
         xEmitMovRegReg(eax, edx);
         xSAR.EmitRegCl(ax);
         xMOVSX.EmitRegReg16(eax, ax);
     },
     [](s32 a, s32 b)
     {
         const int n = a & 31; // the count is masked to 5 bits, also for 16-bit operands
         // An arithmetic shift of a 16-bit value by 15 or more leaves only copies of the sign bit,
         // so clamping to 15 gives the same result as the larger counts. For 37, 0x1234 the count
         // is 5 and the result 0x91.
         return s32(s16(b) >> (n > 15 ? 15 : n));
     }},
    {"rcl takes the carry",
     []
     {
         xEmitMovRegReg(eax, ecx);
         // The operands are reversed, so the carry means b < a unsigned. RCL by 1 moves it into
         // bit 0: inputs 2, 1 give 5. The RCR program below uses the same compare and gets the
         // carry in bit 31, giving 0x80000001.
         xCMP.EmitRegReg(edx, ecx);
         xRCL.EmitRegImm(eax, 1);
     },
     [](s32 a, s32 b) { return s32((U(a) << 1) | (U(b) < U(a) ? 1 : 0)); }},
    {"rcr takes the carry",
     []
     {
         xEmitMovRegReg(eax, ecx);
         xCMP.EmitRegReg(edx, ecx);
         xRCR.EmitRegImm(eax, 1);
     },
     [](s32 a, s32 b) { return s32((U(a) >> 1) | (U(b) < U(a) ? 0x80000000u : 0)); }},
    {"shl/shr on memory",
     []
     {
         xEmitPushReg(ecx);
         xSHL.EmitMemImm(xPtr32[esp], 1);
         // Offset 2 selects the upper half of the slot, so the low half keeps the outcome of the
         // first shift. For 0x12345678 the slot becomes 0x2468ACF0, then 0x048DACF0.
         xSHR.EmitMemImm(xPtr16[esp.AddDisp(2)], 3);
         xEmitPopReg(eax);
     },
     [](s32 a, s32) { return s32(((U(a) << 1) & 0xFFFF) | ((((U(a) << 1) >> 16) >> 3) << 16)); }},
    {"shld [esp],edx,8",
     []
     {
         xEmitPushReg(ecx);
         xSHLD.EmitMemRegImm(xPtr32[esp], edx, 8);
         xEmitPopReg(eax);
     },
     [](s32 a, s32 b) { return s32((U(a) << 8) | (U(b) >> 24)); }},
    {"shrd [esp],edx,4",
     []
     {
         xEmitPushReg(ecx);
         xSHRD.EmitMemRegImm(xPtr32[esp], edx, 4);
         xEmitPopReg(eax);
     },
     [](s32 a, s32 b) { return s32((U(a) >> 4) | (U(b) << 28)); }},
    {"bsf + bsr",
     []
     {
         // BSF and BSR leave no defined result for a zero source, so bit 8 is forced on. For a = 0
         // both find bit 8 and the packed result is 0x808.
         xOR.EmitRegImm(ecx, 0x100);
         xBSF.EmitRegReg(eax, ecx);
         xBSR.EmitRegReg(edx, ecx);
         xSHL.EmitRegImm(edx, 8);
         xOR.EmitRegReg(eax, edx);
     },
     [](s32 a, s32) { return s32(__builtin_ctz(U(a) | 0x100) | (31 - __builtin_clz(U(a) | 0x100)) << 8); }},
    {"movzx/movsx from memory and 16-bit registers",
     []
     {
         xEmitPushReg(ecx);
         xMOVZX.EmitRegMem8(eax, xPtr8[esp.AddDisp(1)]);
         xMOVSX.EmitRegMem16(ecx, xPtr16[esp.AddDisp(2)]);
         xADD.EmitRegReg(eax, ecx);
         // This writes CX only, so the next line clears the upper half of ECX, which still holds
         // bits from the earlier load. With b = -5 the term added is 0xFFFB, not -5.
         xMOVSX.EmitRegReg8(cx, dl);
         xMOVZX.EmitRegReg16(ecx, cx);
         xADD.EmitRegReg(eax, ecx);
         xEmitPopReg(ecx);
     },
     [](s32 a, s32 b) { return s32(((U(a) >> 8) & 0xFF) + s16(U(a) >> 16) + u16(s8(b))); }},
};

TEST(EmitterExecution, ShiftsAndExtensions)
{
    RunPrograms(shifts, std::size(shifts));
}

// SETcc and CMOVcc after CMP a, b, for every spelling of both tables.
struct ConditionCase
{
    const char* name;
    bool (*holds)(s32 a, s32 b);
};

bool Overflow(s32 a, s32 b)
{
    // A subtraction overflows when the operands differ in sign and the result differs in sign from
    // a. Both XORs then have bit 31 set, which makes their AND negative. For 0x80000000 and 1 the
    // result is 0x7FFFFFFF, so this holds.
    return ((a ^ b) & (a ^ s32(U(a) - U(b)))) < 0;
}

// The test uses a row's position as an index from xSET.A and xCMOV.A, so the rows must stay in the
// order of those members. Aliases such as Z and E need a row each. The parity rows look at the low
// byte of the difference only, as the CPU flag does.
const ConditionCase conditions[] = {
    {"A", [](s32 a, s32 b) { return U(a) > U(b); }},
    {"AE", [](s32 a, s32 b) { return U(a) >= U(b); }},
    {"B", [](s32 a, s32 b) { return U(a) < U(b); }},
    {"BE", [](s32 a, s32 b) { return U(a) <= U(b); }},
    {"G", [](s32 a, s32 b) { return a > b; }},
    {"GE", [](s32 a, s32 b) { return a >= b; }},
    {"L", [](s32 a, s32 b) { return a < b; }},
    {"LE", [](s32 a, s32 b) { return a <= b; }},
    {"Z", [](s32 a, s32 b) { return a == b; }},
    {"E", [](s32 a, s32 b) { return a == b; }},
    {"NZ", [](s32 a, s32 b) { return a != b; }},
    {"NE", [](s32 a, s32 b) { return a != b; }},
    {"O", [](s32 a, s32 b) { return Overflow(a, b); }},
    {"NO", [](s32 a, s32 b) { return !Overflow(a, b); }},
    {"C", [](s32 a, s32 b) { return U(a) < U(b); }},
    {"NC", [](s32 a, s32 b) { return U(a) >= U(b); }},
    {"S", [](s32 a, s32 b) { return s32(U(a) - U(b)) < 0; }},
    {"NS", [](s32 a, s32 b) { return s32(U(a) - U(b)) >= 0; }},
    {"PE", [](s32 a, s32 b) { return __builtin_parity((U(a) - U(b)) & 0xFF) == 0; }},
    {"PO", [](s32 a, s32 b) { return __builtin_parity((U(a) - U(b)) & 0xFF) != 0; }},
};

TEST(EmitterExecution, SetccAndCmovFollowTheFlags)
{
    const xSetccInstr* set = &xSET.A;
    const xCmovInstr* cmov = &xCMOV.A;
    ExecutableBuffer code;
    struct Fns
    {
        GeneratedFn set, cmovReg, cmovMem;
    };
    std::vector<Fns> fns;
    for (size_t i = 0; i < std::size(conditions); ++i)
    {
        Fns f;
        f.set = reinterpret_cast<GeneratedFn>(xGetPtr());
        // SETcc writes AL alone, so the rest of EAX must already be zero for the result to be 0 or
        // 1. The load comes before CMP because this form, with its last argument false, need not
        // keep the flags.
        xEmitMovRegImm(eax, 0, false);
        xCMP.EmitRegReg(ecx, edx);
        set[i].EmitReg(al);
        xEmitRet();

        f.cmovReg = reinterpret_cast<GeneratedFn>(xGetPtr());
        xEmitMovRegReg(eax, edx);
        xCMP.EmitRegReg(ecx, edx);
        cmov[i].EmitRegReg(eax, ecx);
        xEmitRet();

        // Compare with memory; a memory source into a 16-bit destination replaces only the low half.
        f.cmovMem = reinterpret_cast<GeneratedFn>(xGetPtr());
        xEmitPushReg(ecx);
        xEmitPushReg(edx);
        xEmitMovRegReg(eax, edx);
        xCMP.EmitRegMem(ecx, xPtr32[esp]);
        // After the two pushes b is at [esp] and a at [esp+4], so this loads the low half of a
        // into AX. With 0x12345678 and 0x9ABCDEF0 a condition that holds gives 0x9ABC5678;
        // otherwise EAX stays b.
        cmov[i].EmitRegMem(ax, xPtr16[esp.AddDisp(4)]);
        xEmitPopReg(edx);
        xEmitPopReg(ecx);
        xEmitRet();
        fns.push_back(f);
    }
    for (size_t i = 0; i < std::size(conditions); ++i)
    {
        const ConditionCase& c = conditions[i];
        for (const auto& in : inputs)
        {
            const s32 a = in[0], b = in[1];
            const bool holds = c.holds(a, b);
            EXPECT_EQ(fns[i].set(a, b), holds ? 1 : 0) << "SET" << c.name << " " << a << "," << b;
            EXPECT_EQ(fns[i].cmovReg(a, b), holds ? a : b) << "CMOV" << c.name << " " << a << "," << b;
            EXPECT_EQ(fns[i].cmovMem(a, b), holds ? s32((U(b) & 0xFFFF0000) | (U(a) & 0xFFFF)) : b)
                << "CMOV mem " << c.name << " " << a << "," << b;
        }
    }
}

// Every LEA is emitted with the flags free (shortcuts allowed) and kept (true LEA); both must
// compute the same value.
struct LeaCase
{
    const char* name;
    xMemOperand (*mem)();
    s32 (*expect)(s32 a, s32 b);
    xReg32 dst;
    void (*after)(); // makes a stack- or frame-relative result comparable
};

void SubEsp()
{
    // The stack address differs from run to run, so the result is turned into a distance from ESP:
    // 0 for [esp] and 4 for [esp+4]. The subtraction works on EAX and relies on ESP not having
    // moved since the LEA.
    xSUB.EmitRegReg(eax, esp);
}
void SubEbp()
{
    xSUB.EmitRegReg(eax, ebp);
}

// Some rows write to their own base or index. A shortcut that first copies ECX into EDX, for
// example, would lose b in [ecx+edx]. Destinations stay within EAX, ECX and EDX, which a generated
// function may change.
const LeaCase leas[] = {
    {"[ecx]", [] { return xPtr[ecx]; }, [](s32 a, s32) { return a; }, eax, nullptr},
    {"[ecx+8]", [] { return xPtr[ecx.AddDisp(8)]; }, [](s32 a, s32) { return s32(U(a) + 8); }, eax, nullptr},
    {"[ecx-0x200]", [] { return xPtr[ecx.SubDisp(0x200)]; }, [](s32 a, s32) { return s32(U(a) - 0x200); },
     eax, nullptr},
    {"[ecx*4]", [] { return xPtr[ecx.MulFactor(4)]; }, [](s32 a, s32) { return s32(U(a) * 4); }, eax,
     nullptr},
    {"[ecx*4] into ecx", [] { return xPtr[ecx.MulFactor(4)]; }, [](s32 a, s32) { return s32(U(a) * 4); }, ecx,
     nullptr},
    {"[ecx*4+0x10]", [] { return xMemOperand::FromParts(xReg32(), ecx, 4, 0x10); },
     [](s32 a, s32) { return s32(U(a) * 4 + 0x10); }, eax, nullptr},
    {"[ecx*3]", [] { return xPtr[ecx.MulFactor(3)]; }, [](s32 a, s32) { return s32(U(a) * 3); }, eax,
     nullptr},
    {"[ecx*9-4]", [] { return xPtr[ecx.MulFactor(9)].AddDisp(-4); },
     [](s32 a, s32) { return s32(U(a) * 9 - 4); }, eax, nullptr},
    {"[ecx+edx]", [] { return xPtr[ecx.AddReg(edx)]; }, [](s32 a, s32 b) { return s32(U(a) + U(b)); }, eax,
     nullptr},
    {"[ecx+edx] into the index", [] { return xPtr[ecx.AddReg(edx)]; },
     [](s32 a, s32 b) { return s32(U(a) + U(b)); }, edx, nullptr},
    {"[ecx+edx] into the base", [] { return xPtr[ecx.AddReg(edx)]; },
     [](s32 a, s32 b) { return s32(U(a) + U(b)); }, ecx, nullptr},
    {"[edx+ecx*2+0x100]", [] { return xMemOperand::FromParts(edx, ecx, 2, 0x100); },
     [](s32 a, s32 b) { return s32(U(b) + U(a) * 2 + 0x100); }, eax, nullptr},
    {"absolute", [] { return xMemOperand::FromDisp(0x1234); }, [](s32, s32) { return 0x1234; }, eax, nullptr},
    {"absolute zero", [] { return xMemOperand::FromDisp(0); }, [](s32, s32) { return 0; }, eax, nullptr},
    {"[esp]", [] { return xPtr[esp]; }, [](s32, s32) { return 0; }, eax, SubEsp},
    {"[esp+4]", [] { return xPtr[esp.AddDisp(4)]; }, [](s32, s32) { return 4; }, eax, SubEsp},
    {"[ebp+ecx]", [] { return xPtr[ebp.AddReg(ecx)]; }, [](s32 a, s32) { return a; }, eax, SubEbp},
};

TEST(EmitterExecution, LeaShortcutsComputeTheAddress)
{
    ExecutableBuffer code;
    std::vector<GeneratedFn> fns;
    for (const LeaCase& c : leas)
        for (bool preserveFlags : {false, true})
        {
            fns.push_back(reinterpret_cast<GeneratedFn>(xGetPtr()));
            xLEA.Emit(c.dst, c.mem(), preserveFlags);
            xEmitMovRegReg(eax, c.dst);
            if (c.after)
                c.after();
            xEmitRet();
        }
    // The second pass takes the functions in emission order, so both pairs of loops must nest and
    // iterate alike, or results would be checked against the wrong case.
    size_t n = 0;
    for (const LeaCase& c : leas)
        for (bool preserveFlags : {false, true})
        {
            GeneratedFn fn = fns[n++];
            for (const auto& in : inputs)
                EXPECT_EQ(fn(in[0], in[1]), c.expect(in[0], in[1]))
                    << c.name << (preserveFlags ? " flags kept" : " flags free") << " (" << in[0] << ", "
                    << in[1] << ")";
        }
}

// LEA with the flags kept must not touch them: CMP before, SETL after.
TEST(EmitterExecution, LeaKeepsFlagsWhenAsked)
{
    ExecutableBuffer code;
    auto fn = reinterpret_cast<GeneratedFn>(xGetPtr());
    xCMP.EmitRegReg(ecx, edx);
    xLEA.Emit(eax, xPtr[ecx.AddDisp(4)], true);
    xLEA.Emit(eax, xPtr[eax.MulFactor(2)], true);
    // Besides checking the absolute form, this zeroes EAX. SETL then writes only AL, and the
    // function returns exactly 0 or 1 from the flags of the CMP.
    xLEA.Emit(eax, xMemOperand::FromDisp(0), true);
    xSET.L.EmitReg(al);
    xEmitRet();
    for (const auto& in : inputs)
        EXPECT_EQ(fn(in[0], in[1]), in[0] < in[1] ? 1 : 0);
}

s32 TAVRO_FASTCALL Callee(s32 a, s32 b)
{
    return a * 3 - b;
}
// The address is kept in a variable so that CALL and JMP can also read it from memory. The
// register forms load the same value as a 32-bit immediate.
const void* calleePtr = reinterpret_cast<const void*>(&Callee);

s32 Abs(s32 a)
{
    // Negating in unsigned arithmetic is defined for 0x80000000 and returns it unchanged, as NEG
    // does.
    return a < 0 ? s32(0 - U(a)) : a;
}

s32 SumTo(s32 a)
{
    s32 sum = 0;
    for (s32 i = a & 15; i > 0; --i)
        sum += i;
    return sum;
}

// sum = n + (n-1) + ... + 1 for n = a & 15, with a forward skip for n = 0 and a loop back.
void EmitSumLoop(bool nearForm)
{
    xAND.EmitRegImm(ecx, 15);
    xEmitMovRegImm(eax, 0, false);
    xTEST.EmitReg32Reg32(ecx, ecx);
    // One of the two slots stays null, depending on the form, and the matching patch call below
    // fills in the other. The skip is needed because with n = 0 the DEC would wrap to -1 and the
    // loop would run on.
    u8* skip8 = nearForm ? nullptr : xJE_Rel8(0);
    u32* skip32 = nearForm ? xJE_Rel32(0) : nullptr;
    u8* top = xGetPtr();
    xADD.EmitRegReg(eax, ecx);
    // The 140 extra bytes put the loop top 149 bytes behind the end of the jump, beyond the 128
    // that a short jump reaches backwards. Without them the distance is 5 and the two-byte form
    // fits, as the size check below confirms.
    if (nearForm)
        for (int i = 0; i < 140; ++i)
            xWrite8(0x90);
    xDEC.EmitReg(ecx);
    u8* end = xEmitJumpToShort(xCC_NE, top);
    EXPECT_EQ(end - top, nearForm ? 140 + 2 + 1 + 6 : 2 + 1 + 2);
    if (nearForm)
        xPatchRel32(skip32);
    else
        xPatchRel8(skip8);
}

const Program control[] = {
    {"abs by a short forward jump",
     []
     {
         xEmitMovRegReg(eax, ecx);
         xTEST.EmitReg32Reg32(eax, eax);
         xForwardJump positive(1, xCC_NS);
         xNEG.EmitReg(eax);
         positive.SetTarget();
     },
     [](s32 a, s32) { return Abs(a); }},
    {"max by a near forward jump",
     []
     {
         xEmitMovRegReg(eax, ecx);
         xCMP.EmitRegReg(eax, edx);
         xForwardJump done(4, xCC_GE);
         xEmitMovRegReg(eax, edx);
         done.SetTarget();
     },
     [](s32 a, s32 b) { return a >= b ? a : b; }},
    {"min by an unconditional forward jump",
     []
     {
         xCMP.EmitRegReg(ecx, edx);
         // The inverse of L is GE, so this jumps to the copy of b when a >= b. Both forward jumps
         // are open at once here, and each is bound by its own SetTarget.
         xForwardJump takeB(1, xInvertCond(xCC_L));
         xEmitMovRegReg(eax, ecx);
         xForwardJump done(4, xCC_Always);
         takeB.SetTarget();
         xEmitMovRegReg(eax, edx);
         done.SetTarget();
     },
     [](s32 a, s32 b) { return a < b ? a : b; }},
    {"short backward loop", [] { EmitSumLoop(false); }, [](s32 a, s32) { return SumTo(a); }},
    {"near backward loop", [] { EmitSumLoop(true); }, [](s32 a, s32) { return SumTo(a); }},
    {"jump to an aligned target",
     []
     {
         xEmitMovRegReg(eax, ecx);
         u32* slot = xJMP_Rel32(0);
         // The jump must pass over this NOT. Were it executed, a = 5 would end as -5 instead of 6.
         xNOT.EmitReg(eax);
         xPatchRel32Aligned(slot);
         xINC.EmitReg(eax);
     },
     [](s32 a, s32) { return s32(U(a) + 1); }},
    {"direct call into C++", [] { xCALL_Func(calleePtr); }, [](s32 a, s32 b) { return Callee(a, b); }},
    {"direct call keeping ebx",
     []
     {
         xEmitPushReg(ebx);
         // The callee may change ECX, so a is kept in EBX across the call. EBX belongs to the
         // caller of the generated function, which is why it is pushed first and popped last.
         xEmitMovRegReg(ebx, ecx);
         xCALL_Func(calleePtr);
         xADD.EmitRegReg(eax, ebx);
         xEmitPopReg(ebx);
     },
     [](s32 a, s32 b) { return s32(U(Callee(a, b)) + U(a)); }},
    {"indirect call through a register",
     []
     {
         xEmitMovRegImm(eax, s32(reinterpret_cast<uptr>(calleePtr)), false);
         xCALL.EmitReg(eax);
     },
     [](s32 a, s32 b) { return Callee(a, b); }},
    {"indirect call through memory", [] { xCALL.EmitMem(xPtr32[&calleePtr]); },
     [](s32 a, s32 b) { return Callee(a, b); }},
    {"tail jump through a register",
     []
     {
         xEmitMovRegImm(eax, s32(reinterpret_cast<uptr>(calleePtr)), false);
         // Jumping leaves the return address of the test on the stack, so the RET in Callee goes
         // straight back to it and the RET appended by RunPrograms is not reached.
         xJMP.EmitReg(eax);
     },
     [](s32 a, s32 b) { return Callee(a, b); }},
    {"tail jump through memory", [] { xJMP.EmitMem(xPtr32[&calleePtr]); },
     [](s32 a, s32 b) { return Callee(a, b); }},
    {"ebp frame with pushes and leave",
     []
     {
         xEmitPushReg(ebp);
         xEmitMovRegReg(ebp, esp);
         xEmitPushReg(ecx);
         xEmitPushReg(edx);
         xEmitPushImm32(7);
         xMOV.EmitRegMem(eax, xPtr32[ebp.SubDisp(4)]);
         xSUB.EmitRegMem(eax, xPtr32[ebp.SubDisp(8)]);
         xADD.EmitRegMem(eax, xPtr32[esp]);
         // LEAVE sets ESP back to EBP and pops EBP, which drops the three pushed values without
         // popping them. Before it, a is at [ebp-4], b at [ebp-8] and 7 at [esp].
         xEmitLeave();
     },
     [](s32 a, s32 b) { return s32(U(a) - U(b) + 7); }},
};

TEST(EmitterExecution, JumpsAndCalls)
{
    RunPrograms(control, std::size(control));
}

u32 cells[5];

// Stores and loads through absolute addresses (the accumulator takes the moffs forms) and the
// typed immediate stores, which must write exactly their width.
TEST(EmitterExecution, MovesThroughMemory)
{
    ExecutableBuffer code;
    auto fn = reinterpret_cast<GeneratedFn>(xGetPtr());
    xEmitMovRegReg(eax, ecx);
    xMOV.EmitMemReg(xPtr[&cells[0]], eax);
    xMOV.EmitMemReg(xPtr[&cells[1]], edx);
    xMOV.EmitMemImm(xPtr16[&cells[2]], 0x1234);
    xMOV.EmitMemImm(xPtr8[&cells[3]], 0x56);
    xEmitMovRegImm(ecx, s32(reinterpret_cast<uptr>(&cells[0])), false);
    xMOV.EmitMemImm(xPtr32[ecx.AddDisp(16)], -2);
    // The displacements add up to 10, the upper half of cells[2], whose lower half already holds
    // 0x1234. The store must come before EDX is reloaded from cells[0] below.
    xMOV.EmitMemReg(xPtr16[ecx.AddDisp(8)].AddDisp(2), dx);
    xMOV.EmitRegMem(eax, xPtr[&cells[1]]);
    xMOV.EmitRegMem(edx, xPtr32[ecx]);
    xADD.EmitRegReg(eax, edx);
    xMOV.EmitRegMem(al, xPtr8[&cells[3]]);
    xEmitRet();

    for (const auto& in : inputs)
    {
        // Filling the cells with ones shows any store that is too wide or too narrow: the byte
        // store into cells[3] must leave 0xFFFFFF56.
        for (u32& c : cells)
            c = 0xFFFFFFFF;
        const s32 a = in[0], b = in[1];
        const u32 sum = U(a) + U(b);
        EXPECT_EQ(U(fn(a, b)), (sum & 0xFFFFFF00) | 0x56);
        EXPECT_EQ(cells[0], U(a));
        EXPECT_EQ(cells[1], U(b));
        EXPECT_EQ(cells[2], (U(b) << 16) | 0x1234);
        EXPECT_EQ(cells[3], 0xFFFFFF56u);
        EXPECT_EQ(cells[4], 0xFFFFFFFEu);
    }
}

} // namespace
