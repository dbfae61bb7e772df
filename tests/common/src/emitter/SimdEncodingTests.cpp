// Exact bytes of the SIMD forms whose choice objdump cannot show (prefix order, aligned or
// unaligned moves, dropped moves), and the forms that do not exist.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "Utilities/Assertions.h"
#include "Utilities/Exceptions.h"
#include "x86emitter.h"

namespace
{
using Bytes = std::vector<u8>;

// Shared target for the emitter: each emission starts at its beginning and overwrites the last
// one. The code placed here is compared, not run.
u8 scratch[256];

// Rewinds the emitter to the start of scratch, runs the callback and copies the bytes up to where
// the write pointer ended, so scratch can be reused at once. A callback that writes nothing gives
// an empty vector, which is how a dropped move is recognised. The emission has to fit in the 256
// bytes.
Bytes EmitBytes(const std::function<void()>& emit)
{
    xSetPtr(scratch);
    emit();
    return Bytes(scratch, xGetPtr());
}

// Opcode bytes and ModRM, then an absolute address.
Bytes Abs(Bytes head, uptr address)
{
    // The address is stored low byte first, so 0x1008 is appended as 08 10 00 00.
    for (int i = 0; i < 4; ++i)
        head.push_back(u8(address >> (8 * i)));
    return head;
}

const xRegXmm xmm0(0), xmm1(1), xmm2(2), xmm3(3);
const xRegMmx mm0(0), mm1(1);

TEST(SimdEncoding, ExactBytes)
{
    // Known only at run time, so the two save-area rows build their expected bytes from it.
    const uptr slot2 = reinterpret_cast<uptr>(xmmSaveArea[2]);
    // 0x1000 is a multiple of 16, so movups is expected to become the aligned movaps (0F 28).
    // 0x1008 is not, and [eax] is unknown while emitting, so both keep 0F 10. The movdqu and
    // movupd rows expect the unprefixed float encodings 0F 29 and 0F 11, which move the same 128
    // bits in one byte less.
    const struct
    {
        const char* name;
        std::function<void()> emit;
        // In register forms ModRM is 0xC0 | reg << 3 | rm, usually with the destination in reg:
        // xmm1,xmm2 gives 0xCA. pextrd keeps its XMM source in reg, so xmm2 to ecx gives 0xD1.
        // Absolute addresses use mod 0 and rm 5, hence 0x0D for xmm1 and 0x15 for xmm2.
        Bytes bytes;
    } cases[] = {
        {"prefix, three-byte map", [] { xWriteSimdOpcode(0x66, 0x3938); }, {0x66, 0x0F, 0x38, 0x39}},
        {"prefix, 0F map", [] { xWriteSimdOpcode(0xF2, 0x7C); }, {0xF2, 0x0F, 0x7C}},
        {"no prefix, three-byte map", [] { xWriteSimdOpcode(0, 0x003A); }, {0x0F, 0x3A, 0x00}},
        {"no prefix, 0F map", [] { xWriteSimdOpcode(0, 0x58); }, {0x0F, 0x58}},
        {"addss xmm1,xmm2", [] { xADD.SS.EmitRegReg(xmm1, xmm2); }, {0xF3, 0x0F, 0x58, 0xCA}},
        {"addps xmm1,xmm2", [] { xADD.PS.EmitRegReg(xmm1, xmm2); }, {0x0F, 0x58, 0xCA}},
        {"pminsd xmm0,xmm1", [] { xPMIN.SD.EmitRegReg(xmm0, xmm1); }, {0x66, 0x0F, 0x38, 0x39, 0xC1}},
        {"pshufb xmm0,xmm1", [] { xPSHUF.B.EmitRegReg(xmm0, xmm1); }, {0x66, 0x0F, 0x38, 0x00, 0xC1}},
        {"pshufb mm0,mm1", [] { xPSHUF.B.EmitMmxRegReg(xRegMmx(0), xRegMmx(1)); }, {0x0F, 0x38, 0x00, 0xC1}},
        {"pslld xmm3,5", [] { xPSLL.D.EmitXmmImm(xmm3, 5); }, {0x66, 0x0F, 0x72, 0xF3, 0x05}},
        {"pslldq xmm3,4", [] { xPSLL.Q.EmitByteShiftImm(xmm3, 4); }, {0x66, 0x0F, 0x73, 0xFB, 0x04}},
        {"psrldq xmm3,4", [] { xPSRL.Q.EmitByteShiftImm(xmm3, 4); }, {0x66, 0x0F, 0x73, 0xDB, 0x04}},
        {"movaps xmm1,xmm1", [] { xMOVAPS.EmitRegReg(xmm1, xmm1); }, {}},
        {"movss xmm1,xmm1", [] { xMOVSS_Xmm_Xmm_Impl(xmm1, xmm1); }, {}},
        {"movsd xmm1,xmm1", [] { xMOVSD_Xmm_Xmm_Impl(xmm1, xmm1); }, {}},
        {"movq mm1,mm1", [] { xMOVQ_Mm_Mm_Impl(xRegMmx(1), xRegMmx(1)); }, {}},
        {"movq xmm1,xmm1 clears the high half",
         [] { xMOVQ_Xmm_Xmm_Impl(xmm1, xmm1); },
         {0xF3, 0x0F, 0x7E, 0xC9}},
        {"movups load from 0x1000", [] { xMOVUPS.EmitLoad(xmm1, xPtr[0x1000u]); },
         Abs({0x0F, 0x28, 0x0D}, 0x1000)},
        {"movups load from 0x1008", [] { xMOVUPS.EmitLoad(xmm1, xPtr[0x1008u]); },
         Abs({0x0F, 0x10, 0x0D}, 0x1008)},
        {"movups load from [eax]", [] { xMOVUPS.EmitLoad(xmm1, xPtr[eax]); }, {0x0F, 0x10, 0x08}},
        {"movaps load from [eax]", [] { xMOVAPS.EmitLoad(xmm1, xPtr[eax]); }, {0x0F, 0x28, 0x08}},
        {"movdqu store to 0x2010", [] { xMOVDQU.EmitStore(xPtr[0x2010u], xmm0); },
         Abs({0x0F, 0x29, 0x05}, 0x2010)},
        {"movupd store to [ecx+16]",
         [] { xMOVUPD.EmitStore(xPtr[ecx.AddDisp(16)], xmm0); },
         {0x0F, 0x11, 0x41, 0x10}},
        {"movhps store to 0x3000", [] { xMOVH.EmitStore(xPtr[0x3000u], xmm0); },
         Abs({0x0F, 0x17, 0x05}, 0x3000)},
        {"cmpnltss xmm1,xmm2", [] { xCMPNLT.EmitSsRegReg(xmm1, xmm2); }, {0xF3, 0x0F, 0xC2, 0xCA, 0x05}},
        {"pmovzxdq xmm1,xmm2", [] { xPMOVZX.EmitDQ(xmm1, xmm2); }, {0x66, 0x0F, 0x38, 0x35, 0xCA}},
        {"pextrd ecx,xmm2,1",
         [] { xPEXTR.EmitRegReg32Imm8(xmm2, ecx, 1, true); },
         {0x66, 0x0F, 0x3A, 0x16, 0xD1, 0x01}},
        {"store to the save area", [] { xStoreXmmToSaveArea(xmm2); }, Abs({0x0F, 0x29, 0x15}, slot2)},
        {"load from the save area", [] { xLoadXmmFromSaveArea(xmm2); }, Abs({0x0F, 0x28, 0x15}, slot2)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EmitBytes(c.emit), c.bytes) << c.name;
}

// Type 1 expects the float forms (orps, movss) and type 0 the integer ones (por, movd). Both kinds
// produce the same bits, so only the encoding tells them apart.
TEST(SimdEncoding, TypedFormsFollowTheSourceRegister)
{
    for (s32 type : {0, 1})
    {
        xmmRegTypes[2] = type;
        // The destination gets the opposite type, so a choice based on xmm1 instead of xmm2 would
        // give the other encoding and fail.
        xmmRegTypes[1] = !type;
        EXPECT_EQ(EmitBytes([] { xTypedForm(xOR.PS, xPOR, xmm2).EmitRegReg(xmm1, xmm2); }),
                  type ? Bytes({0x0F, 0x56, 0xCA}) : Bytes({0x66, 0x0F, 0xEB, 0xCA}));
        EXPECT_EQ(EmitBytes([] { xEmitTypedStore32(xPtr[eax], xmm2); }),
                  type ? Bytes({0xF3, 0x0F, 0x11, 0x10}) : Bytes({0x66, 0x0F, 0x7E, 0x10}));
    }
    // The type table is global and outlives the test, so both entries go back to 0 for whatever
    // emits next.
    xmmRegTypes[1] = xmmRegTypes[2] = 0;
}

// Forms that do not exist and operands of the wrong width are refused before a byte is written.
// (The float forms an integer object lacks do not even compile: see compile_checks.)
TEST(SimdEncoding, RefusedFormsThrowAndWriteNothing)
{
    // The handler is global, so it is kept here and put back after the loop; otherwise later tests
    // would run with the replacement.
    AssertHandlerFn* const saved = AssertHandler;
    AssertHandler = [](const AssertionSite&, const wxChar*) { return false; };
    const struct
    {
        const char* name;
        // No bytes are listed, since the loop demands the same of each row: a RuntimeError, an
        // unmoved write pointer and untouched memory.
        std::function<void()> emit;
    } cases[] = {
        {"byte shift beside a word shift", [] { xPSLL.W.EmitByteShiftImm(xmm0, 1); }},
        {"byte shift beside a dword shift", [] { xPSRL.D.EmitByteShiftImm(xmm0, 1); }},
        {"descriptor without an opcode", [] { xSimdOpcode{}.EmitRegReg(xmm0, xmm1); }},
        // MMX forms of XMM-only instructions would drop the prefix and mean another instruction.
        {"addps mm, mm", [] { xADD.PS.EmitMmxRegReg(mm0, mm1); }},
        {"pmulld mm, mm", [] { xPMUL.LD.EmitMmxRegReg(mm0, mm1); }},
        {"punpcklqdq mm, mm", [] { xPUNPCK.LQDQ.EmitMmxRegReg(mm0, mm1); }},
        {"pshufd mm, mm", [] { xPSHUF.D.EmitMmxRegRegImm8(mm0, mm1, 0x1B); }},
        {"pshufw xmm, xmm", [] { xPSHUF.W.EmitRegRegImm8(xmm0, xmm1, 0x1B); }},
        {"pslld by 256", [] { xPSLL.D.EmitXmmImm(xmm0, 256); }},
        {"psrlq mm by -1", [] { xPSRL.Q.EmitMmxImm(mm1, -1); }},
        {"pslldq by 256", [] { xPSLL.Q.EmitByteShiftImm(xmm0, 256); }},
        {"movaps xmm, m32", [] { xMOVAPS.EmitLoad(xmm1, xPtr32[eax]); }},
        {"movups m64, xmm", [] { xMOVUPS.EmitStore(xPtr64[eax], xmm1); }},
        {"movhps xmm, m128", [] { xMOVH.EmitLoad(xmm0, xPtr128[eax]); }},
        {"movlps m32, xmm", [] { xMOVL.EmitStore(xPtr32[eax], xmm0); }},
        {"pmovsxbd xmm, m64", [] { xPMOVSX.EmitBD(xmm0, xPtr64[eax]); }},
        {"pmovzxwd xmm, m32", [] { xPMOVZX.EmitWD(xmm0, xPtr32[eax]); }},
        {"addps xmm, m32", [] { xADD.PS.EmitRegMem(xmm0, xPtr32[eax]); }},
        {"addss xmm, m64", [] { xADD.SS.EmitRegMem(xmm0, xPtr64[eax]); }},
        {"comisd xmm, m32", [] { xCOMI.SD.EmitRegMem(xmm0, xPtr32[eax]); }},
        {"paddd xmm, m64", [] { xPackedAdd.D.EmitRegMem(xmm0, xPtr64[eax]); }},
        {"movd xmm, m16", [] { xMOVD_Xmm_M32_Impl(xmm0, xPtr16[eax]); }},
        {"movq m32, mm", [] { xMOVQ_M64_Mm_Impl(xPtr32[eax], mm0); }},
        {"movss m64, xmm", [] { xMOVSS_M32_Xmm_Impl(xPtr64[eax], xmm0); }},
        {"shufps xmm, m64", [] { xSHUFPS_Mem_Impl(xmm0, xPtr64[eax], 0); }},
        {"extractps m8, xmm", [] { xEXTRACTPS_Impl(xPtr8[eax], xmm0, 1); }},
        {"ldmxcsr m16", [] { xLDMXCSR_Impl(xPtr16[eax]); }},
    };
    for (const auto& c : cases)
    {
        // The filler makes a stray write visible even if the write pointer has not moved.
        // EmitBytes is not used because it returns nothing to inspect once the callback throws.
        memset(scratch, 0xCC, 32);
        xSetPtr(scratch);
        EXPECT_THROW(c.emit(), Exception::RuntimeError) << c.name;
        EXPECT_EQ(xGetPtr(), scratch) << c.name;
        EXPECT_EQ(Bytes(scratch, scratch + 16), Bytes(16, 0xCC)) << c.name;
    }
    AssertHandler = saved;

    // Widths that agree are taken as the untyped operand is.
    EXPECT_EQ(EmitBytes([] { xMOVAPS.EmitLoad(xmm1, xPtr128[eax]); }), Bytes({0x0F, 0x28, 0x08}));
    EXPECT_EQ(EmitBytes([] { xADD.SS.EmitRegMem(xmm1, xPtr32[eax]); }), Bytes({0xF3, 0x0F, 0x58, 0x08}));
    EXPECT_EQ(EmitBytes([] { xADD.SD.EmitRegMem(xmm1, xPtr64[eax]); }), Bytes({0xF2, 0x0F, 0x58, 0x08}));
    EXPECT_EQ(EmitBytes([] { xMOVH.EmitStore(xPtr64[eax], xmm1); }), Bytes({0x0F, 0x17, 0x08}));
    // pmovzxbd widens four bytes to four dwords, so its memory operand is 32 bits wide although
    // the result fills the register.
    EXPECT_EQ(EmitBytes([] { xPMOVZX.EmitBD(xmm1, xPtr32[eax]); }), Bytes({0x66, 0x0F, 0x38, 0x31, 0x08}));
}
} // namespace
