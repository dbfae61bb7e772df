#include "Hw/Counters.h"
#include "core/EeCpuFixture.h"
#include "core/EeProgramRun.h"
#include "core/GS/RunningGsThread.h"
#include "System/Config.h"
#include "VIF/Vif.h"
#include "Hw/Hw.h"
#include "EE/R5900Exceptions.h"
#include "Utilities/Exceptions.h"

namespace
{
constexpr u64 Sentinel = 0x5555555555555555ull;

// The cases that run a slice through eeCpu run on the back end the test run chooses; the cases
// that step observe the state after exactly one instruction (or its delay slot), which only the
// interpreter has: the recompiler stops only at block starts, charges cycles and tests events at
// block ends, and does not compile a branch in a delay slot.
class R5900InterpTest : public EeCpuTest
{
protected:
    GuestProgram prog = GuestProgram("branches");

    void SetUp() override
    {
        EeCpuTest::SetUp();
        prog = load("branches");
        if (eeTestsOnRecompiler())
        {
            prepareEeRecompiler();
            eeCpu = &eeRecompiler;
        }
    }

    void TearDown() override
    {
        if (eeTestsOnRecompiler())
            leaveEeRecompiler();
        EeCpuTest::TearDown();
    }

    void runFrom(const std::string& label, int steps = 1)
    {
        cpuRegs.pc = prog[label];
        for (int i = 0; i < steps; ++i)
            eeInterpreter.Step();
    }
};
} // namespace

TEST_F(R5900InterpTest, CostsReachTheCycleCounterOnlyAtTakenBranches)
{
    runFrom("cycles", 10);
    EXPECT_EQ(cpuRegs.cycle, 0u);
    EXPECT_EQ(eeCycleRemainder, 90u);
    eeInterpreter.Step();
    EXPECT_EQ(cpuRegs.pc, prog["cycles_end"]);
    EXPECT_EQ(cpuRegs.cycle, 13u) << "(90 + 11 + 9) >> 3";
    EXPECT_EQ(eeCycleRemainder, 6u);
    EXPECT_EQ(eventTests(), 1);
}

// Each conditional branch taken and not taken, after one step from the branch: where pc is, whether
// its delay slot ran (the marker: $31 from its own link, or $6 = 1 after a link form), whether it
// linked, and whether the event test ran.
TEST_F(R5900InterpTest, ConditionalBranchesTakeTheirPathsWithTheirDelaySlots)
{
    enum Outcome
    {
        Taken,    // delay slot ran, pc at the target
        Falls,    // pc at the delay slot, which runs as the next instruction
        SkipsSlot // likely form: pc past the delay slot
    };
    const struct
    {
        const char* label;
        u64 rs, rt;
        Outcome outcome;
        bool links;
        bool eventTest;
    } cases[] = {
        // 64-bit compares: values that agree in their low 32 bits, or differ only in sign there.
        {"t_beq", 0x100000000ull, 0x100000000ull, Taken, false, true},
        {"t_beq", 0x100000000ull, 0, Falls, false, true},
        {"t_bne", 0x100000000ull, 0, Taken, false, true},
        {"t_bne", 7, 7, Falls, false, true},
        {"t_blez", 0, 0, Taken, false, true},
        {"t_blez", 0x80000000ull, 0, Falls, false, false},
        {"t_bgtz", 0x80000000ull, 0, Taken, false, true},
        {"t_bgtz", 0, 0, Falls, false, false},
        {"t_bltz", ~0ull, 0, Taken, false, true},
        {"t_bltz", 0x80000000ull, 0, Falls, false, false},
        {"t_bgez", 0, 0, Taken, false, true},
        {"t_bgez", 0x8000000000000000ull, 0, Falls, false, false},
        {"t_bltzal", ~0ull, 0, Taken, true, true},
        {"t_bltzal", 1, 0, Falls, true, false},
        {"t_bgezal", 5, 0, Taken, true, true},
        {"t_bgezal", ~0ull, 0, Falls, true, false},
        {"t_beql", 3, 3, Taken, false, true},
        {"t_beql", 3, 4, SkipsSlot, false, true},
        {"t_bnel", 3, 4, Taken, false, true},
        {"t_bnel", 3, 3, SkipsSlot, false, true},
        {"t_blezl", ~0ull, 0, Taken, false, true},
        {"t_blezl", 1, 0, SkipsSlot, false, true},
        {"t_bgtzl", 1, 0, Taken, false, true},
        {"t_bgtzl", 0, 0, SkipsSlot, false, true},
        {"t_bltzl", ~0ull, 0, Taken, false, true},
        {"t_bltzl", 0, 0, SkipsSlot, false, true},
        {"t_bgezl", 0, 0, Taken, false, true},
        {"t_bgezl", ~0ull, 0, SkipsSlot, false, true},
        {"t_bltzall", ~0ull, 0, Taken, true, true},
        {"t_bltzall", 0, 0, SkipsSlot, true, true},
        {"t_bgezall", 0, 0, Taken, true, true},
        {"t_bgezall", ~0ull, 0, SkipsSlot, true, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.label << " rs=" << std::hex << c.rs << " rt=" << c.rt);
        const u32 branch = prog[c.label];
        cpuRegs = {};
        cpuRegs.GPR[4].UD[0] = c.rs;
        cpuRegs.GPR[5].UD[0] = c.rt;
        cpuRegs.GPR[31].UD[0] = Sentinel;
        cpuRegs.GPR[31].UD[1] = Sentinel;
        eventTests() = 0;
        eeCycleRemainder = 0;

        runFrom(c.label);

        const u32 expectedPc = c.outcome == Taken   ? prog["taken"]
                               : c.outcome == Falls ? branch + 4
                                                    : branch + 8;
        EXPECT_EQ(cpuRegs.pc, expectedPc);
        const u64 expectedLink = c.links ? branch + 8 : c.outcome == Taken ? branch + 12 : Sentinel;
        EXPECT_EQ(cpuRegs.GPR[31].UD[0], expectedLink);
        EXPECT_EQ(cpuRegs.GPR[6].UD[0], c.links && c.outcome == Taken ? 1u : 0u);
        EXPECT_EQ(cpuRegs.GPR[31].UD[1], Sentinel) << "a link leaves the upper doubleword";
        EXPECT_EQ(eventTests(), c.eventTest ? 1 : 0);
        EXPECT_EQ(cpuRegs.cycle, c.outcome == Taken ? 2u : 0u)
            << "11 + 9 eighths reach the counter when taken";
        EXPECT_EQ(cpuRegs.branchFlag, 0u);
    }
}

TEST_F(R5900InterpTest, JumpsLinkAndReadTheirTargetFirst)
{
    const u32 taken = prog["taken"];
    const struct
    {
        const char* label;
        int linkReg; // -1: nothing written
    } cases[] = {
        {"t_j", -1}, {"t_jal", 31}, {"t_jr", -1}, {"t_jalr", 6}, {"t_jalr0", -1}, {"t_jalrsame", 4},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        cpuRegs = {};
        for (GprRegister& r : cpuRegs.GPR)
            r.UD[0] = r.UD[1] = Sentinel;
        cpuRegs.GPR[0] = {};
        cpuRegs.GPR[4].UD[0] = 0xFFFFFFFF00000000ull | taken;
        const R5900Registers before = cpuRegs;

        cpuRegs.pc = prog[c.label];
        runProgramTo(machineThread, taken, 1);

        const u32 jump = prog[c.label];
        // "t_j" and "t_jr" carry a marker in the delay slot, a branch that links $31; the recompiler
        // compiles a branch in a delay slot to nothing.
        const bool marker =
            !eeTestsOnRecompiler() && (c.label == std::string("t_j") || c.label == std::string("t_jr"));
        EXPECT_EQ(cpuRegs.pc, taken);
        for (int r = 0; r < 32; ++r)
        {
            u64 expected = before.GPR[r].UD[0];
            if (r == c.linkReg)
                expected = jump + 8;
            if (marker && r == 31)
                expected = jump + 12;
            EXPECT_EQ(cpuRegs.GPR[r].UD[0], expected) << "GPR " << r;
            EXPECT_EQ(cpuRegs.GPR[r].UD[1], before.GPR[r].UD[1]) << "GPR " << r;
        }
    }
}

TEST_F(R5900InterpTest, JumpTakesItsSegmentFromTheDelaySlotAddress)
{
    const GuestProgram segment = load("segment_jump");
    cpuRegs.pc = segment["start"];
    eeInterpreter.Step();
    EXPECT_EQ(cpuRegs.pc, 0x90000000u);
}

TEST_F(R5900InterpTest, JumpInADelaySlotRunsItsOwnSlotAndWins)
{
    runFrom("nested");
    EXPECT_EQ(cpuRegs.pc, prog["nested_inner"]);
    EXPECT_EQ(cpuRegs.GPR[31].UD[0], prog["nested"] + 16) << "the inner delay slot ran";
    EXPECT_EQ(cpuRegs.branchFlag, 0u);
    EXPECT_EQ(eventTests(), 2);
}

// The interpreter's own slice end: it returns at the entry point whatever the state check says,
// where the recompiler runs on until the check ends the slice.
TEST_F(R5900InterpTest, ExecuteEndsAtTheEntryPointOrWhenTheStateCheckThrows)
{
    elfEntryPoint = prog["taken"];
    cpuRegs.pc = prog["t_j"];
    eeCpu->Execute();
    EXPECT_EQ(cpuRegs.pc, prog["taken"]);
    EXPECT_EQ(machineThread.gameStarts, 1) << "the entry-point hook started the game";

    // Without an entry point only the execution-state check ends the slice: the counters' vsync
    // start runs it once a field, and the third check finds a pause requested.
    elfEntryPoint = 0xFFFFFFFF;
    machineThread.onVsyncStart = [this] { machineThread.mayRun = machineThread.vsyncStarts < 3; };
    vsyncCounter = {0, 0, 2000};
    counterNextDelta = 0;
    cpuRegs.pc = prog["spin"];
    eeCpu->Execute();
    EXPECT_EQ(machineThread.vsyncStarts, 3);
    EXPECT_EQ(eeEventTestActive, 0) << "cleared on the way out";
    EXPECT_EQ(machineThread.gameStarts, 1);
}

namespace
{
// Short fields (render and blank of 4000 cycles, lines of 500) and no frame limit, so that a guest
// loop runs through several fields in little time; the previous timing comes back afterwards.
class ShortFieldsScope
{
    VSyncInfo m_timing = vSyncInfo;
    bool m_limit = emuConfig.GS.FrameLimitEnable;

public:
    ShortFieldsScope()
    {
        vSyncInfo = {};
        vSyncInfo.Render = vSyncInfo.Blank = 4000;
        vSyncInfo.hRender = vSyncInfo.hBlank = 250;
        vsyncCounter = {0, cpuRegs.cycle, 4000};
        hsyncCounter = {0, cpuRegs.cycle, 250};
        counterUpdateCycle = cpuRegs.cycle;
        counterNextDelta = 0;
        frameNumber = 0;
        emuConfig.GS.FrameLimitEnable = false;
    }
    ~ShortFieldsScope()
    {
        vSyncInfo = m_timing;
        emuConfig.GS.FrameLimitEnable = m_limit;
    }
};
} // namespace

TEST_F(R5900InterpTest, AGuestLoopEndsEveryFieldWithOneVsync)
{
    constexpr int Fields = 5;
    ShortFieldsScope fields;
    elfEntryPoint = 0xFFFFFFFF;
    // The vsync start after the last field finds a pause requested.
    machineThread.onVsyncStart = [this] { machineThread.mayRun = machineThread.vsyncStarts <= Fields; };
    cpuRegs.pc = prog["spin"];
    eeCpu->Execute();
    EXPECT_EQ(machineThread.vsyncStarts, Fields + 1);
    EXPECT_EQ(frameNumber, u32(Fields));
    EXPECT_EQ(GsRingProbe::packets(GsRingVsync).size(), size_t(Fields))
        << "one vsync packet for the GS thread per field";
}

// VIF0 stalled with an interrupt pending loops on its event with no delay until the EE clears the
// stall; the guest keeps running meanwhile, so the vsync's state check still ends the slice.
TEST_F(R5900InterpTest, ASuspendTakesEffectWhileAStalledVifLoopsOnItsEvent)
{
    ShortFieldsScope fields;
    elfEntryPoint = 0xFFFFFFFF;
    setEeHwWord(D_CTRL, 1);
    setEeHwWord(0x10008000, 0x100); // VIF0 CHCR: running
    vif0State.dmaDone = 1;
    vif0State.stalled = 1;
    vif0State.irqPending = 1;
    vif0State.dataWordsLeft = 4;
    eeScheduleEvent(EeEvent_Vif0, 0);
    DevConsoleEnabled = true;
    machineThread.onVsyncStart = [this]
    {
        if (machineThread.vsyncStarts == 2)
            machineThread.SetExecutionMode(SysSuspendableThread::SuspendRequested);
    };
    cpuRegs.pc = prog["spin"];
    eeCpu->Execute();
    DevConsoleEnabled = false;
    machineThread.SetExecutionMode(SysSuspendableThread::NoThread);

    EXPECT_EQ(machineThread.vsyncStarts, 2);
    EXPECT_EQ(cpuRegs.pendingEvents, 1u << EeEvent_Vif0) << "still looping";
    int loops = 0;
    for (const RecordedCall& c : calls())
        loops += c.text == L"VIF0 looping on stall\n";
    EXPECT_GT(loops, 100) << "the event ran at every event test";
    EXPECT_EQ(eeHwWord(0x10008000), 0x100u) << "the channel never finished";
}

// A VIF1 chain whose tag address cannot be translated tries the tag again at every event test with
// no delay; the guest keeps running, so a suspend still ends the slice.
TEST_F(R5900InterpTest, ASuspendTakesEffectWhileVif1RetriesAnUntranslatableTag)
{
    ShortFieldsScope fields;
    elfEntryPoint = 0xFFFFFFFF;
    setEeHwWord(D_CTRL, 1);
    setEeHwWord(0x10009030, 0x40000000); // TADR
    setEeHwWord(0x10009000, 0x105);      // CHCR: running chain to VIF1
    vif1State.dmaMode = 2;
    eeScheduleEvent(EeEvent_Vif1, 0);
    machineThread.onVsyncStart = [this]
    {
        if (machineThread.vsyncStarts == 2)
            machineThread.SetExecutionMode(SysSuspendableThread::SuspendRequested);
    };
    cpuRegs.pc = prog["spin"];
    eeCpu->Execute();
    machineThread.SetExecutionMode(SysSuspendableThread::NoThread);

    EXPECT_EQ(machineThread.vsyncStarts, 2);
    EXPECT_TRUE(cpuRegs.pendingEvents & (1u << EeEvent_Vif1)) << "still retrying";
    int retries = 0;
    for (const RecordedCall& c : calls())
        retries += c.text == L"Vif1 Tag BUSERR";
    EXPECT_GT(retries, 100) << "the tag was tried at every event test";
    EXPECT_TRUE(eeHwWord(D_STAT) & (1u << 15)) << "BEIS";
}

TEST_F(R5900InterpTest, FastBootStopsAtOsdsysThenRunsToTheEntryPoint)
{
    // The game's ELF: the program entered at its label "entry".
    const GuestProgram boot = load("boot");
    const wxString game = wxString::FromUTF8(TAVRO_GUEST_DIR "/boot_game.elf");
    machineThread.SetElfOverride(game);
    static std::vector<std::pair<u32, int>> starts; // where the game started, and the fast boot still pending
    starts.clear();
    // The game start also ends the slice, as the recompiler needs it to.
    machineThread.onGameStart = [this]
    {
        starts.push_back({cpuRegs.pc, eeFastBootPending});
        machineThread.mayRun = false;
    };
    eeFastBootPending = 1;
    cpuRegs.pc = boot["start"];
    eeCpu->Execute();
    EXPECT_EQ(lastElfName, L"host:" + game) << "the OSDSYS hook identified the game";
    EXPECT_EQ(elfEntryPoint, boot["entry"]);
    EXPECT_EQ(starts, (std::vector<std::pair<u32, int>>{{boot["entry"], 0}}));
}

TEST_F(R5900InterpTest, ExecutionStateCheckPassesOnlyWhileTheMachineMayRun)
{
    using Mode = SysSuspendableThread::ExecMode;
    const struct
    {
        bool mayRun, gsFault;
        Mode mode;
        bool exits;
    } cases[] = {
        {true, false, Mode::Running, false},       {false, false, Mode::Running, true},
        {true, true, Mode::Running, true},         {true, false, Mode::SuspendRequested, true},
        {true, false, Mode::PauseRequested, true},
    };
    for (const auto& c : cases)
    {
        machineThread.mayRun = c.mayRun;
        std::unique_ptr<FailingGsThread> gsThread;
        if (c.gsFault)
        {
            gsThread = std::make_unique<FailingGsThread>();
            ASSERT_TRUE(gsThread->Fail());
        }
        machineThread.SetExecutionMode(c.mode);
        bool exited = false;
        try
        {
            eeInterpreter.CheckExecutionState();
        }
        catch (const Exception::ExitCpuExecute&)
        {
            exited = true;
        }
        EXPECT_EQ(exited, c.exits) << c.mayRun << c.gsFault << c.mode;
    }
    machineThread.SetExecutionMode(Mode::NoThread);
}

TEST_F(R5900InterpTest, BackEndSlotsOfTheInterpreter)
{
    cpuRegs.branchFlag = 1;
    eeInterpreter.Reset();
    EXPECT_EQ(cpuRegs.branchFlag, 0u);
    EXPECT_EQ(eeInterpreter.GetCacheReserve(), 0u);

    cpuRegs.pc = 0x00100010;
    cpuRegs.branchFlag = 1;
    const R5900Exception::AddressError error(0x00100003, false);
    EXPECT_TRUE(error.IsDelaySlot()) << "the snapshot's branch flag";
    EXPECT_THROW(eeInterpreter.RethrowCpuException(error), R5900Exception::AddressError);
    EXPECT_THROW(eeInterpreter.RethrowException(Exception::OutOfMemory(L"test")), Exception::OutOfMemory);
}

// ---------------------------------------------------------------------------------------------
// Fetches from a page whose accesses miss, as a TLB refill handler sees them.

namespace
{
u32 TAVRO_FASTCALL missingRead32(u32 addr)
{
    cpuTlbMiss(addr, 8, cpuRegs.branchFlag);
    return 0x0000000D; // BREAK: must never run
}

class R5900FetchMissTest : public EeCpuTest
{
protected:
    GuestProgram prog = GuestProgram("fetch_miss");
    u32 missingPage = 0;

    void SetUp() override
    {
        EeCpuTest::SetUp();
        prog = load("fetch_miss");
        missingPage = prog["start"] + 0x1000;
        const vtlbHandler id =
            vtlbRegisterHandler(nullptr, nullptr, genCodeBoundaryPtr<missingRead32>, nullptr, nullptr,
                                nullptr, nullptr, nullptr, nullptr, nullptr);
        vtlbMapHandler(id, 0x0F000000, VTLB_PAGE_SIZE);
        vtlbMapVirtual(missingPage, 0x0F000000, VTLB_PAGE_SIZE);
    }
};
} // namespace

TEST_F(R5900FetchMissTest, MissedFetchResumesAtTheVectorWithEpcAtTheWord)
{
    cpuRegs.GPR[4].UD[0] = missingPage + 8;
    cpuRegs.pc = prog["jump_miss"];
    eeInterpreter.Step(); // the jump
    EXPECT_EQ(cpuRegs.pc, missingPage + 8);
    const u32 remainder = eeCycleRemainder;
    eeInterpreter.Step(); // the fetch that misses

    EXPECT_EQ(cpuRegs.pc, 0x80000000u) << "the vector's first word is the next to run";
    EXPECT_EQ(cpuRegs.CP0.EPC, missingPage + 8);
    EXPECT_EQ(cpuRegs.CP0.Cause, 8u);
    EXPECT_EQ(cpuRegs.CP0.BadVAddr, 0x0F000008u);
    EXPECT_EQ(eeCycleRemainder, remainder) << "nothing was executed";
}

TEST_F(R5900FetchMissTest, MissInADelaySlotReturnsToTheBranchAndDropsItsTarget)
{
    cpuRegs.pc = prog["delay_miss"];
    eeInterpreter.Step();
    EXPECT_EQ(cpuRegs.pc, 0x80000000u);
    EXPECT_EQ(cpuRegs.CP0.EPC, prog["delay_miss"]);
    EXPECT_EQ(cpuRegs.CP0.Cause, COP0_CAUSE_BD | 8u);
    EXPECT_EQ(cpuRegs.branchFlag, 0u);
    EXPECT_TRUE(cpuRegs.CP0.Status & COP0_STATUS_EXL);
}

TEST_F(R5900FetchMissTest, MisalignedFetchIsAnAddressErrorAndReadsNothing)
{
    // The last half-word of VU1 data memory ends its host block: a fetch there must not read on.
    cpuRegs.pc = 0x1100FFFE;
    EXPECT_THROW(eeInterpreter.Step(), R5900Exception::AddressError);
    EXPECT_EQ(cpuRegs.pc, 0x1100FFFEu);
}
