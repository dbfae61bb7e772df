// Exact bytes of the SIMD forms whose choice objdump cannot show (prefix order, aligned or
// unaligned moves, dropped moves), and the forms that do not exist.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "Utilities/Assertions.h"
#include "x86emitter.h"

namespace
{
using Bytes = std::vector<u8>;

u8 scratch[256];

Bytes EmitBytes(const std::function<void()>& emit)
{
    xSetPtr(scratch);
    emit();
    return Bytes(scratch, xGetPtr());
}

// Opcode bytes and ModRM, then an absolute address.
Bytes Abs(Bytes head, uptr address)
{
    for (int i = 0; i < 4; ++i)
        head.push_back(u8(address >> (8 * i)));
    return head;
}

const xRegXmm xmm0(0), xmm1(1), xmm2(2), xmm3(3);

TEST(SimdEncoding, ExactBytes)
{
    const uptr slot2 = reinterpret_cast<uptr>(xmmSaveArea[2]);
    const struct
    {
        const char* name;
        std::function<void()> emit;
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

TEST(SimdEncoding, TypedFormsFollowTheSourceRegister)
{
    for (s32 type : {0, 1})
    {
        xmmRegTypes[2] = type;
        xmmRegTypes[1] = !type;
        EXPECT_EQ(EmitBytes([] { xTypedForm(xOR.PS, xPOR, xmm2).EmitRegReg(xmm1, xmm2); }),
                  type ? Bytes({0x0F, 0x56, 0xCA}) : Bytes({0x66, 0x0F, 0xEB, 0xCA}));
        EXPECT_EQ(EmitBytes([] { xEmitTypedStore32(xPtr[eax], xmm2); }),
                  type ? Bytes({0xF3, 0x0F, 0x11, 0x10}) : Bytes({0x66, 0x0F, 0x7E, 0x10}));
    }
    xmmRegTypes[1] = xmmRegTypes[2] = 0;
}

// The float forms an integer object lacks, and byte shifts beside a word shift, are reported.
TEST(SimdEncoding, MissingFormsAssert)
{
    static int asserts;
    AssertHandlerFn* const saved = AssertHandler;
    AssertHandler = [](const AssertionSite&, const wxChar*)
    {
        ++asserts;
        return false;
    };
    const std::function<void()> cases[] = {
        [] { xADC.PS.EmitRegReg(xmm0, xmm1); },    [] { xSBB.SD.EmitRegMem(xmm0, xPtr[eax]); },
        [] { xAND.SS.EmitRegReg(xmm0, xmm1); },    [] { xXOR.SD.EmitRegReg(xmm0, xmm1); },
        [] { xPSLL.W.EmitByteShiftImm(xmm0, 1); },
    };
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        asserts = 0;
        EmitBytes(cases[i]);
        EXPECT_EQ(asserts, 1) << i;
    }
    AssertHandler = saved;
}
} // namespace
