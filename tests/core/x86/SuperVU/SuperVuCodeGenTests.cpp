#include <gtest/gtest.h>
#include <xmmintrin.h>

#include "FakeSuperVuEmitter.h"
#include "SuperVuRigFixture.h"
#include "common/src/Utilities/RecordingWriter.h"
#include "GS/GifPath.h"
#include "GS/MTGS.h"
#include "VU/BaseVuCpuProvider.h"
#include "VU/Cop2.h"
#include "core/GS/GsRingProbe.h"
#include "core/GS/RunningGsThread.h"
#include "Utilities/PageFaultSource.h"
#include "core/x86/microVU/VuDifferentialRig.h"
#include "x86/SuperVU/SuperVu.h"
#include "x86/SuperVU/SuperVuCodeGen.h"
#include "System/SysCoreThread.h"

namespace
{
constexpr u32 Nop = Enc::nop, ENop = Enc::E | Enc::nop, Lnop = Enc::lnop;

constexpr u32 branch(u32 op, u32 it, u32 is, s32 offset)
{
    return Enc::lower(op, 0, it, is, u32(offset));
}
constexpr u32 B = 0x20, BAL = 0x21, JR = 0x24, JALR = 0x25, IBEQ = 0x28, IBNE = 0x29, IBLTZ = 0x2C,
              IBGTZ = 0x2D, IBLEZ = 0x2E, IBGEZ = 0x2F;

// The rig with SuperVU's real code generator as the other back end.
class SuperVuCodeGenTest : public SuperVuRig
{
protected:
    void SetUp() override
    {
        SuperVuRig::SetUp();
        svu().Reserve();
    }
    void TearDown() override
    {
        svuVu1CycleBudget = SvuVu1DefaultBudget;
        SuperVuRig::TearDown();
    }

    // The program from the prepared state on both back ends; the outcomes must agree (cycles aside:
    // the interpreter also counts the drain of its pipelines).
    void expectAgreement(const std::vector<Pair>& program, void (*setUp)(VURegisters&) = nullptr)
    {
        VuProgramGenerator gen(7);
        prepare(gen, program);
        if (setUp)
        {
            setUp(unit());
            keepAsStart();
        }
        const VuRunOutcome expected = runOn(cpu());
        svu().Reset();
        const VuRunOutcome got = runOn(svu());
        std::string fields;
        for (const std::string& f : differences(expected, got, "block"))
            fields += " " + f;
        EXPECT_TRUE(fields.empty()) << "VU" << index() << " differs in" << fields << " (TPC " << std::hex
                                    << expected.regs.VI[VuRegTpc].UL[0] << " / "
                                    << got.regs.VI[VuRegTpc].UL[0] << ")";
    }
};

TEST_P(SuperVuCodeGenTest, AProgramEndsAtItsEBitPairWithTheUnitStopped)
{
    expectAgreement({{Nop, Lnop}, {ENop, Lnop}, {Nop, Lnop}});
    EXPECT_EQ(unit().VI[VuRegTpc].UL[0], 0x18u);
    EXPECT_FALSE(running());
}

// Taken ends at 0x20 (TPC 0x30), not taken at 0x10 (TPC 0x20).
std::vector<Pair> conditionalProgram(u32 lower)
{
    return {{Nop, lower}, {Nop, Lnop}, {ENop, Lnop}, {Nop, Lnop}, {ENop, Lnop}, {Nop, Lnop}};
}

TEST_P(SuperVuCodeGenTest, ConditionalBranchesCompareSixteenBitViValuesAsTheInterpreterDoes)
{
    struct Case
    {
        u32 op, it, is, viIt, viIs;
    };
    static constexpr Case cases[] = {
        {IBEQ, 0, 0, 0, 0},           {IBEQ, 1, 2, 0x1234, 0x1234}, {IBEQ, 1, 2, 0x1234, 0x1235},
        {IBEQ, 1, 0, 0, 0},           {IBEQ, 0, 2, 0, 0x8000},      {IBNE, 1, 2, 0x1234, 0x1234},
        {IBNE, 1, 2, 0x0001, 0x8001}, {IBNE, 0, 2, 0, 0},           {IBLTZ, 0, 2, 0, 0x8000},
        {IBLTZ, 0, 2, 0, 0x7FFF},     {IBLTZ, 0, 2, 0, 0},          {IBGTZ, 0, 2, 0, 0},
        {IBGTZ, 0, 2, 0, 1},          {IBGTZ, 0, 2, 0, 0xFFFF},     {IBLEZ, 0, 2, 0, 0},
        {IBLEZ, 0, 2, 0, 0xFFFF},     {IBLEZ, 0, 2, 0, 0x7FFF},     {IBGEZ, 0, 2, 0, 0},
        {IBGEZ, 0, 2, 0, 0x8000},     {IBGEZ, 0, 2, 0, 0x0100},
    };
    for (const Case& c : cases)
    {
        static Case current;
        current = c;
        SCOPED_TRACE(testing::Message() << "op " << std::hex << c.op << " vi" << c.it << "=" << c.viIt
                                        << " vi" << c.is << "=" << c.viIs);
        expectAgreement(conditionalProgram(branch(c.op, c.it, c.is, 3)),
                        [](VURegisters& vu)
                        {
                            if (current.it)
                                vu.VI[current.it].UL[0] = current.viIt;
                            if (current.is)
                                vu.VI[current.is].UL[0] = current.viIs;
                        });
    }
}

TEST_P(SuperVuCodeGenTest, IbeqOfVi0WithItselfIsAlwaysTaken)
{
    expectAgreement(conditionalProgram(branch(IBEQ, 0, 0, 3)));
    EXPECT_EQ(unit().VI[VuRegTpc].UL[0], 0x30u);
}

TEST_P(SuperVuCodeGenTest, BalLinksThePairAfterItsDelaySlot)
{
    std::vector<Pair> program(8, Pair{Nop, Lnop});
    // BAL at 0x40, delay slot at 0x48, skipped end at 0x50, target 0x58.
    program.insert(program.end(),
                   {{Nop, branch(BAL, 5, 0, 2)}, {Nop, Lnop}, {ENop, Lnop}, {ENop, Lnop}, {Nop, Lnop}});
    expectAgreement(program);
    EXPECT_EQ(unit().VI[5].UL[0], 0x0Au);
    EXPECT_EQ(unit().VI[VuRegTpc].UL[0], 0x68u);
}

TEST_P(SuperVuCodeGenTest, BForwardAndBackwardReachesItsTarget)
{
    // 0x00 B to 0x20; 0x18 B back to 0x10; 0x10 ends.
    expectAgreement({{Nop, Enc::b(3)},
                     {Nop, Lnop},
                     {ENop, Lnop},
                     {Nop, Lnop},
                     {Nop, Enc::b(-3)},
                     {Nop, Lnop},
                     {ENop, Lnop},
                     {Nop, Lnop}});
}

TEST_P(SuperVuCodeGenTest, JrScalesTheViValueByEightAndMasksItWithTheMemorySize)
{
    // 0x0A01 x 8 is 0x5008: 0x008 on VU0, 0x1008 on VU1.
    expectAgreement({{Nop, branch(JR, 0, 1, 0)}, {Nop, Lnop}, {ENop, Lnop}, {Nop, Lnop}},
                    [](VURegisters& vu)
                    {
                        vu.VI[1].UL[0] = 0x0A01;
                        if (&vu == &VU1)
                        {
                            u32* at = reinterpret_cast<u32*>(vu.microMemory + 0x1008);
                            at[0] = Lnop, at[1] = ENop, at[2] = Lnop, at[3] = Nop;
                        }
                    });
    EXPECT_EQ(unit().VI[VuRegTpc].UL[0], index() ? 0x1018u : 0x20u);
}

TEST_P(SuperVuCodeGenTest, JalrLinksAndJumps)
{
    // JALR vi5, vi1 to 0x20.
    expectAgreement(
        {{Nop, branch(JALR, 5, 1, 0)}, {Nop, Lnop}, {ENop, Lnop}, {Nop, Lnop}, {ENop, Lnop}, {Nop, Lnop}},
        [](VURegisters& vu) { vu.VI[1].UL[0] = 4; });
    EXPECT_EQ(unit().VI[5].UL[0], 2u);
    EXPECT_EQ(unit().VI[VuRegTpc].UL[0], 0x30u);
}

// 0x08: IBNE vi1, vi0 back to 0 while vi1 is not zero; 0x18 ends (TPC 0x28).
const std::vector<Pair> loopWhileVi1 = {
    {Nop, Lnop}, {Nop, branch(IBNE, 0, 1, -2)}, {Nop, Lnop}, {ENop, Lnop}, {Nop, Lnop}};

TEST_P(SuperVuCodeGenTest, ALoopingProgramGivesUpItsTurnAndResumesAtItsBranchTarget)
{
    load(loopWhileVi1);
    unit().VI[1].UL[0] = 1;
    svuVu1CycleBudget = 5000;
    svu().Reset();
    start();
    svu().Execute(5000);
    ASSERT_TRUE(running()) << "the program has not ended";
    EXPECT_EQ(unit().VI[VuRegTpc].UL[0], 0u) << "TPC is the loop's branch target";
    EXPECT_GE(unit().cycle, 5000u);

    svu().Execute(5000);
    EXPECT_TRUE(running()) << "a resumed program loops on";
    unit().VI[1].UL[0] = 0;
    svu().Execute(5000);
    EXPECT_FALSE(running());
    EXPECT_EQ(unit().VI[VuRegTpc].UL[0], 0x28u);
}

using SuperVuVu1Test = SuperVuCodeGenTest;

// The start of a VU1 program for the EE returns even when the program never ends, so the emulation
// thread reaches its safe points; the program goes on at the next start or wait.
TEST_P(SuperVuVu1Test, ALoopingProgramStartedForTheEeReturnsAndResumesLater)
{
    BaseVuCpuProvider* const savedCpu = vu1Cpu;
    vu1Cpu = &m_svu1;
    load(loopWhileVi1);
    unit().VI[1].UL[0] = 1;
    svuVu1CycleBudget = 5000;
    svu().Reset();
    vu1ExecMicro(0);
    EXPECT_TRUE(running()) << "the EE has its turn back";
    EXPECT_EQ(unit().VI[VuRegTpc].UL[0], 0u);
    unit().VI[1].UL[0] = 0;
    vu1Finish();
    EXPECT_FALSE(running());
    EXPECT_EQ(unit().VI[VuRegTpc].UL[0], 0x28u);
    vu1Cpu = savedCpu;
}

// 1400 CLIP/FSSET pairs in a block that reads flags each take a MAC, a status and a clip cell: 4200,
// more than the area's 4096 (only VU1 has room for such a program). The compile fails, and the
// stub in its place ends the unit at the program's start with the error line, running nothing.
TEST_P(SuperVuVu1Test, AProgramNeedingMoreFlagCellsThanTheAreaHoldsStopsTheUnitWithItsError)
{
    constexpr u32 Clip = Enc::upper(0x3F, 14, 2, 1, 7), Fsset0 = Enc::lower(0x15, 0, 0, 0, 0);
    std::vector<Pair> program(1400, Pair{Clip, Fsset0});
    program.insert(program.end(), {{Nop, Enc::fmand(2, 2)}, {ENop, Lnop}, {Nop, Lnop}});
    load(program);
    unit().VF[1] = {{1, 2, 3, 4}};
    const VuVector vf1 = unit().VF[1];
    svu().Reset();
    start();
    SetActiveConsoleWriter(makeRecordingWriter());
    recordedCalls().clear();
    svu().Execute(100000);
    SetActiveConsoleWriter(DebuggerConsoleWriter);
    EXPECT_FALSE(running());
    EXPECT_EQ(unit().VI[VuRegTpc].UL[0], 0u);
    EXPECT_EQ(std::memcmp(&unit().VF[1], &vf1, sizeof(vf1)), 0) << "nothing ran";
    bool reported = false;
    for (const RecordedCall& call : recordedCalls())
        reported |=
            call.text.find(L"SuperVU1: program at 0x0 needs more than 4096 flag cells") != std::wstring::npos;
    recordedCalls().clear();
    EXPECT_TRUE(reported);

    // The stub is the program: it stops the unit again at the next start.
    start();
    svu().Execute(100000);
    EXPECT_FALSE(running());
    EXPECT_EQ(std::memcmp(&unit().VF[1], &vf1, sizeof(vf1)), 0);
}

INSTANTIATE_TEST_SUITE_P(Vu1, SuperVuVu1Test, ::testing::Values(1));

TEST_P(SuperVuCodeGenTest, ABToItsOwnBlockEndsTheTurnOnceTheBudgetIsSpent)
{
    load({{Nop, Enc::b(-1)}, {Nop, Lnop}});
    svuVu1CycleBudget = 500;
    svu().Reset();
    start();
    svu().Execute(500);
    EXPECT_TRUE(running());
    EXPECT_EQ(unit().VI[VuRegTpc].UL[0], 0u);
    EXPECT_GE(unit().cycle, 500u);
    EXPECT_LT(unit().cycle, 600u) << "the turn ends at the first test past the budget";
}

TEST_P(SuperVuCodeGenTest, ABranchStateWithNoExitEndsTheProgram)
{
    // A JR in the delay slot of a conditional branch.
    load({{Nop, branch(IBEQ, 0, 0, 3)},
          {Nop, branch(JR, 0, 1, 0)},
          {ENop, Lnop},
          {Nop, Lnop},
          {ENop, Lnop},
          {Nop, Lnop}});
    unit().VI[1].UL[0] = 2;
    svu().Reset();
    start();
    svu().Execute(1000);
    EXPECT_FALSE(running());
    const u32 tpc = unit().VI[VuRegTpc].UL[0];
    EXPECT_TRUE(tpc == 0x10 || tpc == 0x20) << std::hex << tpc;
}

// The compile a JR or JALR asks for at run time fails: the error leaves the generated code through
// the boundary and reaches Execute's caller with the EE's MXCSR back, no half-built program kept
// and the unit where the jump left it; the next run compiles the target and ends.
TEST_P(SuperVuCodeGenTest, ACompileErrorAtAJumpTargetReachesTheCallerOfExecute)
{
    for (u32 op : {JR, JALR})
    {
        SCOPED_TRACE(op == JR ? "JR" : "JALR");
        // 0x00 jumps to vi1 x 8 = 0x20, which ends (TPC 0x30).
        load({{Nop, branch(op, 5, 1, 0)}, {Nop, Lnop}, {ENop, Lnop}, {Nop, Lnop}, {ENop, Lnop}, {Nop, Lnop}});
        unit().VI[1].UL[0] = 4;
        svu().Reset();
        start();
        fakeSuperVuEmitter.refuseStart = 0x20;
        _mm_setcsr(fpuMxcsr.bitmask);
        EXPECT_THROW(svu().Execute(1000), SvuCompileRefused);
        EXPECT_EQ(_mm_getcsr(), fpuMxcsr.bitmask);
        EXPECT_TRUE(running());
        EXPECT_EQ(unit().VI[VuRegTpc].UL[0], 0x20u);
        for (const auto& f : svuUnits[index()].programList)
            EXPECT_NE(f->code, nullptr) << "program at 0x" << std::hex << f->startPc;

        fakeSuperVuEmitter.refuseStart = ~0u;
        svu().Execute(1000);
        EXPECT_FALSE(running());
        EXPECT_EQ(unit().VI[VuRegTpc].UL[0], 0x30u);
    }
}

TEST_P(SuperVuCodeGenTest, AnIBitPairLeavesItsImmediateInTheIRegister)
{
    expectAgreement({{Enc::I | Nop, One}, {Nop, Lnop}, {Enc::I | Nop, Two}, {ENop, Lnop}, {Nop, Lnop}});
    EXPECT_EQ(unit().VI[VuRegI].UL[0], Two);
}

TEST_P(SuperVuCodeGenTest, DAndTBitsStopTheUnitOnlyWhenFbrstEnablesThem)
{
    constexpr u32 D = 1u << 28, T = 1u << 27;
    for (u32 bit : {D, T})
        for (bool enabled : {false, true})
        {
            static u32 fbrst;
            fbrst = enabled ? (bit == D ? 0x404 : 0x808) : 0;
            SCOPED_TRACE(testing::Message()
                         << (bit == D ? "D" : "T") << (enabled ? " enabled" : " disabled"));
            expectAgreement({{bit | Nop, Lnop}, {ENop, Lnop}, {Nop, Lnop}},
                            [](VURegisters&) { VU0.VI[VuRegFbrst].UL[0] = fbrst; });
        }
}

TEST_P(SuperVuCodeGenTest, TheMBitOfVu0IsRecorded)
{
    VuProgramGenerator gen(3);
    prepare(gen, {{Enc::M | Nop, Lnop}, {ENop, Lnop}, {Nop, Lnop}});
    svu().Reset();
    runOn(svu());
    EXPECT_EQ((VU0.stateFlags & 2) != 0, index() == 0);
}

TEST_P(SuperVuCodeGenTest, TheFlagAreaRefusesACellBeyondItsEnd)
{
    svu().Reset();
    SvuUnitState& u = svuUnits[index()];
    svuCompilingVU = index();
    u.flagAreaPtr = u.flagArea.get() + SvuFlagAreaBytes - 4;
    u32* last = svuTakeFlagCell();
    EXPECT_EQ(reinterpret_cast<u8*>(last), u.flagArea.get() + SvuFlagAreaBytes - 4);
    EXPECT_THROW(svuTakeFlagCell(), SvuFlagAreaFull);
    u.flagAreaPtr = u.flagArea.get();
}

constexpr u32 xgkick(u32 is)
{
    return Enc::ext(0, 27, 0, 0, is);
}

// The GS packets a VU1 program's kicks post, on the interpreter and on SuperVU.
class SuperVuXgkickTest : public SuperVuCodeGenTest
{
protected:
    std::vector<GsRingProbe::Packet> kicked(BaseVuCpuProvider& cpu, const std::vector<Pair>& program)
    {
        VuProgramGenerator gen(11);
        prepare(gen, program);
        unit().VI[1].UL[0] = 0x10;
        unit().VI[2].UL[0] = 0x0402; // 0x4020 & 0x3fff
        const u32 tags[2][4] = {{0x8000, 0, 0, 0}, {0x8000, 0x20000000, 5, 0}};
        std::memcpy(unit().dataMemory + 0x100, tags[0], 16);
        std::memcpy(unit().dataMemory + 0x20, tags[1], 16);
        keepAsStart();
        u8* const savedData = vuDataMem[1];
        vuDataMem[1] = VU1.dataMemory;
        GsRingProbe::clear();
        svu().Reset();
        runOn(cpu);
        vuDataMem[1] = savedData;
        std::vector<GsRingProbe::Packet> posted = GsRingProbe::packets();
        gifPathReset();
        return posted;
    }

    void expectSamePackets(const std::vector<Pair>& program, size_t count)
    {
        for (bool gameFix : {false, true})
        {
            emuConfig.Gamefixes.XgKickHack = gameFix;
            const auto expected = kicked(cpu(), program);
            const auto got = kicked(svu(), program);
            ASSERT_EQ(expected.size(), count);
            ASSERT_EQ(got.size(), count) << "game fix " << gameFix;
            for (size_t i = 0; i < count; ++i)
            {
                EXPECT_EQ(got[i].command, u32(GsRingPath1));
                EXPECT_EQ(got[i].data, expected[i].data) << "packet " << i << " game fix " << gameFix;
            }
        }
        emuConfig.Gamefixes.XgKickHack = false;
    }
};

TEST_P(SuperVuXgkickTest, AKickInTheLastPairOfABlockIsSentAtOnce)
{
    expectSamePackets({{Nop, Lnop}, {ENop, xgkick(1)}, {Nop, Lnop}}, 1);
}

TEST_P(SuperVuXgkickTest, ADeferredKickIsSentInsideItsBlock)
{
    expectSamePackets({{Nop, xgkick(2)}, {Nop, Lnop}, {Nop, Lnop}, {Nop, Lnop}, {ENop, Lnop}, {Nop, Lnop}},
                      1);
}

TEST_P(SuperVuXgkickTest, AKickStillScheduledGoesBeforeTheNextOne)
{
    expectSamePackets({{Nop, xgkick(1)}, {Nop, xgkick(2)}, {Nop, Lnop}, {ENop, Lnop}, {Nop, Lnop}}, 2);
}

// What the kit's GS is handed, in order: each GIF transfer's name and quadwords.
std::vector<std::pair<std::string, std::vector<u8>>> pluginTransfers()
{
    std::vector<std::pair<std::string, std::vector<u8>>> out;
    const std::vector<std::string> calls = kitCalls();
    for (size_t i = 0; i < calls.size(); ++i)
        if (calls[i].compare(0, 13, "GSgifTransfer") == 0)
        {
            size_t size = 0;
            const u8* data = static_cast<const u8*>(kitCallData(int(i), &size));
            out.push_back({calls[i].substr(0, calls[i].find(' ')), std::vector<u8>(data, data + size)});
        }
    return out;
}

// A deferred kick is posted before the program leaves: a PATH3 packet the EE sends once the VU1
// program has returned reaches the GS plug-in after every packet the program kicked, as on the
// interpreter, which kicks at once.
TEST_P(SuperVuXgkickTest, DeferredKicksReachTheGsPluginBeforeWhatTheEeSendsAfterTheProgram)
{
    const std::vector<std::vector<Pair>> programs = {
        {{Nop, xgkick(2)}, {Nop, Lnop}, {Nop, Lnop}, {Nop, Lnop}, {ENop, Lnop}, {Nop, Lnop}},
        // The E bit in the pair after the kick.
        {{Nop, xgkick(1)}, {ENop, Lnop}, {Nop, Lnop}},
        // A branch to a block with a second kick; the skipped pair would end the program.
        {{Nop, xgkick(1)},
         {Nop, Enc::b(2)},
         {Nop, Lnop},
         {ENop, Lnop},
         {Nop, xgkick(2)},
         {ENop, Lnop},
         {Nop, Lnop}},
    };
    constexpr u32 marker[4] = {0x8000, 0x10000000, 0, 0}; // EOP, NLOOP 0, IMAGE
    RunningGsThread gsThread;
    for (size_t p = 0; p < programs.size(); ++p)
        for (bool gameFix : {false, true})
        {
            SCOPED_TRACE(testing::Message() << "program " << p << " game fix " << gameFix);
            emuConfig.Gamefixes.XgKickHack = gameFix;
            std::vector<std::pair<std::string, std::vector<u8>>> seen[2];
            for (int k = 0; k < 2; ++k)
            {
                kicked(k ? static_cast<BaseVuCpuProvider&>(svu()) : cpu(), programs[p]);
                mtgsThread.PrepDataPacket(1, GsRingPath3);
                mtgsThread.WriteRingData(marker, 1);
                mtgsThread.CommitDataPacket();
                mtgsThread.WaitUntilIdle();
                seen[k] = pluginTransfers();
                kitReset();
            }
            ASSERT_GE(seen[0].size(), 2u);
            EXPECT_EQ(seen[0].back().second, std::vector<u8>(reinterpret_cast<const u8*>(marker),
                                                             reinterpret_cast<const u8*>(marker) + 16));
            EXPECT_EQ(seen[1], seen[0]);
        }
    emuConfig.Gamefixes.XgKickHack = false;
}

INSTANTIATE_TEST_SUITE_P(Vu1, SuperVuXgkickTest, ::testing::Values(1));

INSTANTIATE_TEST_SUITE_P(BothUnits, SuperVuCodeGenTest, ::testing::Values(0, 1));
} // namespace
