/*
 * Checks the drivers that look at an instruction's operands, choose a constant or run-time case,
 * and settle the cached register copies before calling it. Stub cases record in calledCase and
 * maskSeen which one was called and what it saw, and runCase also emits a small addition. A test
 * sets cpuRegs.code, marks constants or binds host registers, calls a driver and inspects the
 * allocator slots. Where values matter, run() then executes the emitted code and the results are
 * compared with the fill patterns of the fixture. Slot checks come before run() because they
 * describe the state at emission time, whereas register file checks are only meaningful after it.
 */
#include "x86/R5900/CodegenDrivers.h"

#include <cstring>
#include <string>

#include "core/x86/AllocatorFixture.h"

namespace
{
// The operand fields of an instruction word; the opcode bits do not matter to the drivers.
u32 fields(int rs, int rt, int rd, int sa = 0)
{
    return static_cast<u32>(rs) << 21 | static_cast<u32>(rt) << 16 | static_cast<u32>(rd) << 11 |
           static_cast<u32>(sa) << 6;
}

// Which case a driver called, and what it saw of the constants when it did.
std::string calledCase;
// A snapshot taken inside the case, because the driver may change recConstMask once the case
// returns and the final mask would hide what the case was shown.
u32 maskSeen;

// Emits no code and works only on recConstValues. It adds 1 to S and ignores T, so a source of
// 0x41 must leave 0x42 in the destination.
void constCase()
{
    calledCase = "const";
    maskSeen = recConstMask;
    // An ADDU: the destination's value is known.
    const int d = (cpuRegs.code >> 11) & 31;
    recConstValues[d].UD[0] = recConstValues[(cpuRegs.code >> 21) & 31].UD[0] + 1;
}
// The info word goes into the recorded string, so an expected "s-const 0" also checks that the
// driver passed no register information.
void sConstCase(u32 info)
{
    calledCase = "s-const " + std::to_string(info);
    maskSeen = recConstMask;
}
void tConstCase(u32 info)
{
    calledCase = "t-const " + std::to_string(info);
    maskSeen = recConstMask;
}
// D.low = S.low + T.low, read from and written to the register file.
void runCase(u32 info)
{
    calledCase = "run " + std::to_string(info);
    maskSeen = recConstMask;
    const u32 code = cpuRegs.code;
    // Reads its operands straight from cpuRegs, so the sum is right only if the driver has already
    // emitted stores for dirty cached copies. Only word 0 of D is written, which leaves words 1 to
    // 3 to show what the driver itself stored.
    xMOV_R32_M32(0, reinterpret_cast<uptr>(&cpuRegs.GPR[(code >> 21) & 31].UL[0]));
    xADD_R32_M32(0, reinterpret_cast<uptr>(&cpuRegs.GPR[(code >> 16) & 31].UL[0]));
    xMOV_M32_R32(reinterpret_cast<uptr>(&cpuRegs.GPR[(code >> 11) & 31].UL[0]), 0);
}

class CodegenDriversTest : public AllocatorTest
{
protected:
    void SetUp() override
    {
        AllocatorTest::SetUp();
        calledCase.clear();
        maskSeen = 0;
    }
};

TEST_F(CodegenDriversTest, RdRsRtPicksTheCaseByConstants)
{
    // Each row gives register numbers, the constants beforehand and the expected outcome. In the
    // fourth row GPR 1 is T and GPR 4 is D, both constant: the T-constant case runs and D is no
    // longer constant afterwards. In the last row D is only a bystander, so GPR 9 stays constant.
    const struct
    {
        const char* what;
        int rs, rt, rd;
        u32 consts; // recConstMask besides GPR 0
        u32 flags;
        const char* expected;
        bool destConstAfter;
    } cases[] = {
        {"both sources the same constant", 1, 1, 3, 1u << 1, 0xd0, "const", true},
        {"both sources the same non-constant", 1, 1, 3, 0, 0xd0, "run 0", false},
        {"destination is the constant source", 1, 2, 1, 1u << 1, 0xd0, "s-const 0", false},
        {"second source constant", 2, 1, 4, 1u << 1 | 1u << 4, 0xd0, "t-const 0", false},
        {"GPR 0 is a constant source", 0, 5, 6, 0, 0xd0, "s-const 0", false},
        {"a test without destination keeps D", 7, 8, 9, 1u << 9, 0xc0, "run 0", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The framework has already called SetUp once, so each pass tears down first and builds a
        // fresh state. The last pass is torn down by the framework, which keeps the calls paired.
        TearDown();
        SetUp();
        cpuRegs.code = fields(c.rs, c.rt, c.rd);
        // OR keeps the bit of GPR 0, which is constant from the start. The row with GPR 0 as S
        // depends on this, as its own consts value is 0.
        recConstMask |= c.consts;
        recConstFlushed |= c.consts;
        recConstValues[1].UD[0] = 0x41;
        recCodegenRdRsRt(constCase, sConstCase, tConstCase, runCase, c.flags);
        EXPECT_EQ(calledCase, c.expected);
        if (calledCase != "const")
        {
            // Only D's bit is compared. For the row with D = 4 the case must still see bit 4 set,
            // although recIsConst(4) is false once the driver returns.
            EXPECT_EQ(maskSeen & (1u << c.rd), c.consts & (1u << c.rd))
                << "the case still sees D's old constant state";
        }
        EXPECT_EQ(recIsConst(c.rd), c.destConstAfter);
        if (calledCase == "const")
        {
            EXPECT_FALSE(recIsConstFlushed(c.rd)) << "the constant is not in the register file yet";
            EXPECT_EQ(recConstValues[c.rd].UD[0], 0x42u);
        }
        EXPECT_TRUE(recIsConst(0));
    }
}

TEST_F(CodegenDriversTest, ADestinationOfGpr0EmitsNothing)
{
    cpuRegs.code = fields(1, 2, 0);
    // Comparing the emit pointer before and after three calls shows that none of them wrote a
    // byte, not even a write-back.
    u8* const start = xGetPtr();
    recCodegenRdRsRt(constCase, sConstCase, tConstCase, runCase, 0xd0);
    // For this driver the destination is rt, here 0. The 5 lands in the low 16 bits, which belong
    // to the immediate, and must not be mistaken for a destination.
    cpuRegs.code = fields(1, 0, 5);
    recCodegenRtRsImm(constCase, runCase);
    cpuRegs.code = fields(0, 3, 0, 4);
    recCodegenRdRtSa(constCase, runCase);
    EXPECT_EQ(calledCase, "");
    EXPECT_EQ(xGetPtr(), start);
    EXPECT_EQ(recConstMask, 1u);
    EXPECT_EQ(recConstFlushed, 1u);
}

// A constant covers only the low 64 bits of a 128-bit register, so the upper half of a dirty copy
// has to be stored before the copy is dropped. The first part does this after an MMX copy has
// taken over, the second with the XMM copy still bound.
TEST_F(CodegenDriversTest, AConstantDestinationKeepsTheUpperHalfOfItsXmmCopy)
{
    cpuRegs.code = fields(1, 2, 3);
    setConst(1, 5);
    setConst(2, 6);
    const int xmm = _bindGPRtoXMMreg(3, RM_WRITE);
    const int mmx = _bindMMXreg(3, RM_WRITE); // takes the XMM copy over
    EXPECT_EQ(xmmRegSlots[xmm].inUse, 0);
    _unmarkNeededMMXregs();
    recCodegenRdRsRt(constCase, sConstCase, tConstCase, runCase, 0xd0);
    EXPECT_EQ(calledCase, "const");
    EXPECT_EQ(mmxRegSlots[mmx].inUse, 0);
    run();
    EXPECT_EQ(cpuRegs.GPR[3].UL[2], hostXmmPattern(xmm, 2));
    EXPECT_EQ(cpuRegs.GPR[3].UL[3], hostXmmPattern(xmm, 3));
    EXPECT_EQ(cpuRegs.GPR[3].UL[0], gprWordPattern(3, 0)) << "the dropped MMX copy is not stored";

    TearDown();
    SetUp();
    cpuRegs.code = fields(1, 2, 3);
    setConst(1, 5);
    setConst(2, 6);
    const int dirty = _bindGPRtoXMMreg(3, RM_WRITE);
    recCodegenRdRsRt(constCase, sConstCase, tConstCase, runCase, 0xd0);
    EXPECT_EQ(xmmRegSlots[dirty].inUse, 0);
    run();
    // All four words come from the dirty copy. The new constant, 5 + 1 = 6, exists only in
    // recConstValues at this point, so word 0 does not show it.
    for (int w = 0; w < 4; ++w)
        EXPECT_EQ(cpuRegs.GPR[3].UL[w], hostXmmPattern(dirty, w));
}

TEST_F(CodegenDriversTest, RunTimeCasesFindTheirOperandsInTheRegisterFile)
{
    for (bool readsD : {false, true})
    {
        SCOPED_TRACE(readsD ? "D read too" : "D only written");
        TearDown();
        SetUp();
        cpuRegs.code = fields(4, 5, 6);
        const int s = _bindGPRtoXMMreg(4, RM_WRITE);
        const int t = _bindMMXreg(5, RM_WRITE);
        const int d = _bindMMXreg(6, RM_WRITE);
        // With the needed marks cleared, the three copies look like leftovers of earlier
        // instructions, not operands already claimed by this one.
        _unmarkNeededXMMregs();
        _unmarkNeededMMXregs();
        recCodegenRdRsRt(constCase, sConstCase, tConstCase, runCase, readsD ? 0xf0 : 0xd0);
        EXPECT_EQ(calledCase, "run 0");
        EXPECT_EQ(xmmRegSlots[s].inUse, 1);
        EXPECT_EQ(xmmRegSlots[s].mode, RM_READ) << "written back, kept";
        EXPECT_EQ(mmxRegSlots[t].inUse, 1);
        EXPECT_EQ(mmxRegSlots[t].mode, RM_READ);
        EXPECT_EQ(mmxRegSlots[d].inUse, 0);
        run();
        const u32 low = hostIn.xmm[s][0] + static_cast<u32>(hostIn.mm[t]);
        EXPECT_EQ(cpuRegs.GPR[6].UL[0], low);
        // Word 1 is the one that tells the two passes apart: runCase overwrites word 0 in both,
        // and an MMX copy holds only words 0 and 1.
        EXPECT_EQ(cpuRegs.GPR[6].UL[1], readsD ? static_cast<u32>(hostIn.mm[d] >> 32) : gprWordPattern(6, 1))
            << "a dirty MMX copy of D is stored only when D is read";
        EXPECT_EQ(cpuRegs.GPR[4].UL[3], hostXmmPattern(s, 3));
    }
}

TEST_F(CodegenDriversTest, OneSourceDrivers)
{
    // src and dest repeat the register numbers from the fields each driver uses, so the loop can
    // check both without knowing the encoding: rs to rt for the first, rt to rd for the second.
    const struct
    {
        const char* what;
        void (*driver)(RecConstCase, RecCodegenCase);
        int rs, rt, rd, src, dest;
    } drivers[] = {
        {"rt = rs op imm", recCodegenRtRsImm, 7, 8, 0, 7, 8},
        {"rd = rt op sa", recCodegenRdRtSa, 0, 7, 8, 7, 8},
    };
    for (const auto& dr : drivers)
        for (bool srcConst : {true, false})
        {
            SCOPED_TRACE(std::string(dr.what) + (srcConst ? ", constant source" : ", run time"));
            TearDown();
            SetUp();
            cpuRegs.code = fields(dr.rs, dr.rt, dr.rd, 3);
            if (srcConst)
                setConst(dr.src, 0x41);
            // With a constant source there is no host copy, and -1 is never used as an index
            // because the later uses of s are guarded by !srcConst.
            const int s = srcConst ? -1 : _bindGPRtoXMMreg(dr.src, RM_WRITE);
            const int d = _bindGPRtoXMMreg(dr.dest, RM_WRITE);
            _unmarkNeededXMMregs();
            // These cases emit nothing, so whatever run() stores was emitted by the driver. They
            // capture nothing, which lets them convert to the plain function pointers the driver
            // takes.
            dr.driver([] { calledCase = "const"; },
                      [](u32 info) { calledCase = "run " + std::to_string(info); });
            EXPECT_EQ(calledCase, srcConst ? "const" : "run 0");
            EXPECT_EQ(recIsConst(dr.dest), srcConst);
            EXPECT_EQ(xmmRegSlots[d].inUse, 0);
            if (!srcConst)
            {
                EXPECT_EQ(xmmRegSlots[s].mode, RM_READ);
            }
            run();
            EXPECT_EQ(cpuRegs.GPR[dr.dest].UL[3], hostXmmPattern(d, 3)) << "D's copy went home first";
            if (!srcConst)
            {
                EXPECT_EQ(cpuRegs.GPR[dr.src].UL[0], hostXmmPattern(s, 0));
            }
        }
}

TEST_F(CodegenDriversTest, MmiOperandsReachXmmRegistersWithTheirConstantsStored)
{
    cpuRegs.code = fields(9, 10, 11);
    // Word 0 is 2 and word 1 is 3. The upper 64 bits of GPR 9 exist only in the register file, so
    // the constant must be stored there before the full 128 bits can be loaded as S.
    setConst(9, 0x0000000300000002ull);
    const int tCopy = _bindGPRtoXMMreg(10, RM_WRITE);
    _unmarkNeededXMMregs();
    const u32 info = recPrepareMmiXmm(CG_READ_S | CG_READ_T | CG_WRITE_D);
    const int s = infoGetReg(info, INFO_S_REG), t = infoGetReg(info, INFO_T_REG),
              d = infoGetReg(info, INFO_D_REG);
    EXPECT_EQ(info & 0xFF, INFO_XMM | INFO_T_WRITTEN);
    EXPECT_EQ(t, tCopy);
    EXPECT_TRUE(recIsConstFlushed(9));
    EXPECT_FALSE(recIsConst(11));
    EXPECT_TRUE(xmmRegSlots[s].needed && xmmRegSlots[t].needed && xmmRegSlots[d].needed);
    // Copying S first is correct only while D and T are different registers; otherwise the copy
    // would destroy T before the addition.
    xMOVAPS_Xmm_Xmm(d, s);
    xPADDD_Xmm_Xmm(d, t);
    _unmarkNeededXMMregs();
    // D's sum is only in its XMM register until this emits the store, so it has to come before
    // run().
    _writeBackXMMregs();
    run();
    EXPECT_EQ(cpuRegs.GPR[9].UD[0], 0x0000000300000002ull);
    EXPECT_EQ(cpuRegs.GPR[11].UL[0], 2 + hostXmmPattern(tCopy, 0));
    EXPECT_EQ(cpuRegs.GPR[11].UL[1], 3 + hostXmmPattern(tCopy, 1));
    EXPECT_EQ(cpuRegs.GPR[11].UL[3], gprWordPattern(9, 3) + hostXmmPattern(tCopy, 3));
}

// GPR 0 has no value to preserve, so its zeroed register can simply be renamed to D. The slot then
// belongs to GPR 6 as write-only, and no slot for GPR 0 remains.
TEST_F(CodegenDriversTest, MmiDestinationTakesOverTheZeroedRegisterOfGpr0)
{
    for (bool zeroIsT : {true, false})
    {
        SCOPED_TRACE(zeroIsT ? "T is GPR 0" : "S is GPR 0");
        TearDown();
        SetUp();
        cpuRegs.code = zeroIsT ? fields(5, 0, 6) : fields(0, 5, 6);
        const u32 info = recPrepareMmiXmm(CG_READ_S | CG_READ_T | CG_WRITE_D);
        const int zero = infoGetReg(info, zeroIsT ? INFO_T_REG : INFO_S_REG);
        EXPECT_EQ(infoGetReg(info, INFO_D_REG), zero);
        EXPECT_EQ(xmmRegSlots[zero].reg, 6);
        EXPECT_EQ(xmmRegSlots[zero].mode, RM_WRITE);
        EXPECT_EQ(_findXMMreg(0, XMMK_EE_GPR, 0), -1);
        run();
        EXPECT_EQ(xmmLow(zero) | xmmHigh(zero), 0u);
    }
}

TEST_F(CodegenDriversTest, MmiLoAndHi)
{
    cpuRegs.code = fields(3, 4, 0);
    const u32 info = recPrepareMmiXmm(CG_READ_S | CG_READ_T | CG_READ_LO | CG_WRITE_LO | CG_WRITE_HI);
    // Stops the test here if either bit is missing, since the register numbers extracted next are
    // used to index xmmRegSlots.
    ASSERT_EQ(info & (INFO_LO_VALID | INFO_HI_VALID), INFO_LO_VALID | INFO_HI_VALID);
    const int lo = infoGetReg(info, INFO_LO_REG), hi = infoGetReg(info, INFO_HI_REG);
    EXPECT_EQ(xmmRegSlots[lo].reg, MMX_LO);
    // LO is both read and written, so its old value must be loaded and the register is dirty too.
    // HI is only written and needs no load.
    EXPECT_EQ(xmmRegSlots[lo].mode, RM_READ | RM_WRITE);
    EXPECT_EQ(xmmRegSlots[hi].reg, MMX_HI);
    EXPECT_EQ(xmmRegSlots[hi].mode, RM_WRITE);
    run();
    EXPECT_EQ(xmmHigh(lo), gprPattern64(33, 1));
}

TEST_F(CodegenDriversTest, FpuOperandsAndAccumulator)
{
    fpuRegs.fpr[1].f = 1.5f;
    fpuRegs.fpr[2].f = 2.25f;
    fpuRegs.ACC.f = 10.0f;
    // fd = fs + ft: fs in bits 11-15, ft in 16-20, fd in 6-10.
    cpuRegs.code = fields(0, 2, 1, 3);
    // Static, so that the captureless cases below can write to it.
    static u32 seen;
    recCodegenFpuXmm(
        [](u32 info)
        {
            seen = info;
            const int d = infoGetReg(info, INFO_D_REG);
            xMOVSS_Xmm_Xmm(d, infoGetReg(info, INFO_S_REG));
            xADDSS_Xmm_Xmm(d, infoGetReg(info, INFO_T_REG));
        },
        CG_READ_S | CG_READ_T | CG_WRITE_D);
    EXPECT_EQ(seen & 0xFF, INFO_XMM | INFO_S_VALID | INFO_T_VALID);
    // This driver releases its operands itself once the case returns, unlike recPrepareMmiXmm,
    // which leaves them marked as needed.
    for (const XMMRegSlot& s : xmmRegSlots)
        EXPECT_EQ(s.needed, 0);

    // ACC += fs * 1 through the accumulator's register.
    cpuRegs.code = fields(0, 2, 1, 0);
    recCodegenFpuXmm(
        [](u32 info)
        {
            seen = info;
            xADDSS_Xmm_Xmm(infoGetReg(info, INFO_LO_REG), infoGetReg(info, INFO_S_REG));
        },
        CG_READ_S | CG_READ_T | CG_READ_ACC | CG_WRITE_ACC);
    EXPECT_TRUE(seen & INFO_LO_VALID);
    // The accumulator arrives in the LO field of info, and that must be the same register the
    // allocator has bound to ACC.
    EXPECT_EQ(infoGetReg(seen, INFO_LO_REG), _findXMMreg(0, XMMK_FPU_ACC, 0));
    _writeBackXMMregs();
    // Both emitted sequences run in one go: 1.5 + 2.25 = 3.75 goes to register 3, and 10 + 1.5 =
    // 11.5 to ACC.
    run();
    EXPECT_EQ(fpuRegs.fpr[3].f, 3.75f);
    EXPECT_EQ(fpuRegs.ACC.f, 11.5f);
    EXPECT_EQ(fpuRegs.fpr[1].f, 1.5f);
}

TEST_F(CodegenDriversTest, FlushGprStoresTheCurrentValueAndKeepsCopies)
{
    setConst(1, 0x99);
    const int xmm = _bindGPRtoXMMreg(2, RM_WRITE);
    const int mmx = _bindMMXreg(3, RM_WRITE);
    _unmarkNeededXMMregs();
    _unmarkNeededMMXregs();
    u8* const start = xGetPtr();
    // GPR 0 never needs storing, so this call must not move the emit pointer.
    recFlushGpr(0);
    EXPECT_EQ(xGetPtr(), start);
    for (int g = 1; g <= 3; ++g)
        recFlushGpr(g);
    EXPECT_TRUE(recIsConst(1) && recIsConstFlushed(1));
    // RM_READ alone means the copy is now clean but still bound, so later instructions can go on
    // using it without a reload.
    EXPECT_EQ(xmmRegSlots[xmm].mode, RM_READ);
    EXPECT_EQ(mmxRegSlots[mmx].mode, RM_READ);
    run();
    EXPECT_EQ(cpuRegs.GPR[1].UD[0], 0x99u);
    EXPECT_EQ(cpuRegs.GPR[2].UL[3], hostXmmPattern(xmm, 3));
    EXPECT_EQ(cpuRegs.GPR[3].UD[0], hostIn.mm[mmx]);
}
} // namespace
