/*
 * Emits short integer sequences that test the exponent bits of the float in EAX and replace
 * out-of-range patterns, without using a floating-point register.
 */
#include "x86/VuEfuRange.h"

#include "x86emitter.h"

namespace
{
constexpr int Eax = 0;
constexpr s32 SignBit = s32(0x80000000u);
constexpr s32 Exponent = 0x7F800000;
} // namespace

void emitVuEfuRangeOfEax()
{
    xTEST_R32_Imm32(Eax, Exponent);
    u8* zero = xJE_Rel8(0);
    // NOT leaves the flags alone: the test sees the exponent's bits inverted.
    xNOT_R32(Eax);
    xTEST_R32_Imm32(Eax, Exponent);
    xNOT_R32(Eax);
    u8* finite = xJNE_Rel8(0);
    xAND_R32_Imm(Eax, SignBit);
    // Only the sign is left by now, so negative infinity, 0xFF800000, ends as 0xFF7FFFFF.
    xOR_R32_Imm(Eax, 0x7F7FFFFF);
    u8* done = xJMP_Rel8(0);
    xPatchRel8(zero);
    xAND_R32_Imm(Eax, SignBit);
    xPatchRel8(finite);
    xPatchRel8(done);
}

u8* emitVuZeroReciprocalOfEax()
{
    xTEST_R32_Imm32(Eax, Exponent);
    u8* divide = xJNE_Rel8(0);
    xOR_R32_Imm(Eax, 0x7FFFFFFF);
    return divide;
}
