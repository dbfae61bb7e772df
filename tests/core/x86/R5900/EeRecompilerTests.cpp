#include <cstdlib>

#include "EeBackEndRig.h"
#include "EeGuestSource.h"
#include "core/x86/HostFeatureScope.h"
#include "EE/R5900Exceptions.h"
#include "Memory/vtlb.h"
#include "System/Config.h"
#include "System/TraceLog.h"
#include "cpudetect.h"
#include "x86/RecBlockMap.h"

namespace
{
// Block table ---------------------------------------------------------------------------------

TEST(RecBlockMapTest, FindIndexTakesTheLastRecordStartingAtOrBelowTheAddress)
{
    RecBlockMap map;
    EXPECT_EQ(map.FindIndex(0x100), -1);
    map.Insert(0x200, 0x2000);
    map.Insert(0x100, 0x1000);
    const struct
    {
        u32 address;
        int index;
    } cases[] = {{0x50, 0}, {0x100, 0}, {0x1FF, 0}, {0x200, 1}, {0x5000, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(map.FindIndex(c.address), c.index) << std::hex << c.address;
}

TEST(RecBlockMapTest, SitesFollowTheBlocksOfTheirKey)
{
    RecBlockMap map;
    map.defaultTarget = 0x7000;
    u32 sites[4] = {};
    auto aim = [&sites](int i) { return reinterpret_cast<uptr>(&sites[i]) + 4 + sites[i]; };
    for (int i = 0; i < 3; ++i)
        map.Link(0x100, reinterpret_cast<uptr>(&sites[i]));
    map.Link(0x200, reinterpret_cast<uptr>(&sites[3]));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(aim(i), 0x7000u) << "no block yet: the default target";

    map.Insert(0x100, 0x5000);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(aim(i), 0x5000u);
    EXPECT_EQ(aim(3), 0x7000u);

    map.UnlinkSites(0x100);
    EXPECT_EQ(aim(0), 0x7000u);
}

TEST(RecBlockMapTest, RecordsWithEqualKeysKeepTheirOrder)
{
    RecBlockMap map;
    map.Insert(0x100, 1);
    map.Insert(0x100, 2);
    map.Insert(0x80, 3);
    ASSERT_EQ(map.Count(), 3);
    EXPECT_EQ(map[1].hostCode, 1u);
    EXPECT_EQ(map[2].hostCode, 2u);
}

// The recompiler on guest code -------------------------------------------------------------------

class EeRecompilerTest : public EeBackEndTest
{
protected:
    GuestProgram prog = GuestProgram("");

    void SetUp() override
    {
        EeBackEndTest::SetUp();
        prog = load("rec_blocks");
    }

    const RecBlockRecord* blockAt(u32 pc) { return eeRecBlockTable.Find(eeRecKey(pc)); }

    bool logged(const std::wstring& text)
    {
        for (const RecordedCall& c : calls())
            if (c.text.find(text) != std::wstring::npos)
                return true;
        return false;
    }

    // Runs slices until execution reaches the stop label; a slice may end early (a page reset).
    void runSlicesUntil(const std::string& stop)
    {
        eeCpu = &eeRecompiler;
        elfEntryPoint = prog[stop];
        elfEntryReached = 0;
        machineThread.gameStarts = 0;
        for (int slice = 0; slice < 100 && machineThread.gameStarts == 0; ++slice)
            eeRecompiler.Execute();
        EXPECT_EQ(machineThread.gameStarts, 1) << stop;
        machineThread.mayRun = true;
    }
};

TEST_F(EeRecompilerTest, ABackwardBranchIntoTheBlockSplitsOffTheCodeBeforeTheLoop)
{
    cpuRegs.pc = prog["back"];
    runUntil(EeBackEnd::Recompiler, prog["back_done"]);
    EXPECT_EQ(cpuRegs.GPR[2].UD[0], 5u);
    const RecBlockRecord* head = blockAt(prog["back"]);
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->guestInstrCount, 2) << "ends at the loop head";
    const RecBlockRecord* loop = blockAt(prog["back_loop"]);
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(loop->startPc, eeRecKey(prog["back_loop"]));
}

TEST_F(EeRecompilerTest, AMirrorOfRamSharesTheEntryAndTheKey)
{
    const u32 pc = prog["back"];
    EXPECT_EQ(eeRecEntry(pc), eeRecEntry(pc | 0x80000000));
    EXPECT_EQ(eeRecKey(pc), eeRecKey(pc | 0x80000000));
    EXPECT_EQ(eeRecKey(0xBFC00100), 0x1FC00100u);
    EXPECT_FALSE(eeRecPageMapped(0x40000000));
}

TEST_F(EeRecompilerTest, AWaitForMemoryIsAnIdleLoopAndACountIsNot)
{
    recCompileBlock(prog["idle"]);
    EXPECT_TRUE(recIdleLoop);
    recCompileBlock(prog["busy"]);
    EXPECT_FALSE(recIdleLoop);
}

TEST_F(EeRecompilerTest, ABranchInADelaySlotIsReportedAndSkipped)
{
    recCompileBlock(prog["slot_branch"]);
    recBranchState = 0;
    recCompilePc = prog["slot_branch"] + 4;
    recBlockEndPc = recCompilePc + 4;
    recCompileNextInst(1);
    EXPECT_TRUE(logged(L"in delay slot!"));
}

TEST_F(EeRecompilerTest, AGuestWriteIntoCompiledCodeRecompilesIt)
{
    cpuRegs.pc = prog["smc"];
    runUntil(EeBackEnd::Recompiler, prog["smc_done"]);
    EXPECT_EQ(cpuRegs.GPR[5].UD[0], 1u) << "the first run";
    EXPECT_EQ(cpuRegs.GPR[2].UD[0], 2u) << "the patched run";
    const u32 page = (prog["smc_target"] & 0x1FFFFFF) >> 12;
    EXPECT_EQ(ramPageProtectTable.entries[page].state, RamPage_Written);
}

TEST_F(EeRecompilerTest, ASelfCheckingBlockNoticesAChangedWord)
{
    cpuRegs.pc = prog["smc"];
    runUntil(EeBackEnd::Recompiler, prog["smc_done"]);
    // smc_target now checks itself; a host-side change (no page fault: the page is writable)
    // makes its next run discard it and leave the slice.
    logSourceEErecPerf.Enabled = true;
    *reinterpret_cast<u32*>(host(prog["smc_target"])) =
        *reinterpret_cast<const u32*>(host(prog["back_loop"]));
    cpuRegs.GPR[2].UD[0] = 0;
    cpuRegs.pc = prog["smc"];
    runSlicesUntil("smc_done");
    logSourceEErecPerf.Enabled = false;
    EXPECT_TRUE(logged(L"Clearing Manual Block"));
    EXPECT_EQ(cpuRegs.GPR[2].UD[0], 2u) << "patched again by the guest";
}

TEST_F(EeRecompilerTest, CountedSelfCheckingRunsResetThePageFourTimesThenStay)
{
    const u32 page = (prog["counted"] & 0x1FFFFFF) >> 12;
    recPageResetCount[page] = 0;
    cpuRegs.GPR[4].UD[0] = 6;     // passes
    cpuRegs.GPR[5].UD[0] = 40000; // two instructions a turn: one reset per pass while counted
    cpuRegs.pc = prog["counted"];
    runSlicesUntil("counted_done");
    EXPECT_EQ(cpuRegs.GPR[4].UD[0], 0u);
    EXPECT_EQ(recPageResetCount[page], 4);
    EXPECT_EQ(ramPageProtectTable.entries[page].state, RamPage_Written) << "stays self-checking";
    recPageResetCount[page] = 0;
}

TEST_F(EeRecompilerTest, ABlockEndsAtAPageBoundaryAndJumpsOn)
{
    const GuestProgram split = load("rec_split");
    logSourceEErecPerf.Enabled = true;
    cpuRegs.pc = split["start"];
    runUntil(EeBackEnd::Recompiler, split["split_done"]);
    logSourceEErecPerf.Enabled = false;
    EXPECT_EQ(cpuRegs.GPR[2].UD[0], 21u);
    EXPECT_TRUE(logged(L"Pagesplit"));
    const RecBlockRecord* first = blockAt(split["start"]);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(RecBlockMap::End(*first), eeRecKey(split["split_second"]));
}

TEST_F(EeRecompilerTest, ClearingOneWordDropsTheWholeBlockAndItsEntries)
{
    cpuRegs.pc = prog["back"];
    runUntil(EeBackEnd::Recompiler, prog["back_done"]);
    const u32 loop = prog["back_loop"];
    ASSERT_NE(blockAt(loop), nullptr);
    eeRecClear(loop + 4, 1);
    EXPECT_EQ(blockAt(loop), nullptr);
    EXPECT_EQ(*eeRecEntry(loop), reinterpret_cast<uptr>(eeRecJitCompile));
    EXPECT_EQ(*eeRecEntry(loop + 4), reinterpret_cast<uptr>(eeRecJitCompile));
    EXPECT_NE(blockAt(prog["back"]), nullptr) << "the block before stays";

    const int blocks = eeRecBlockTable.Count();
    eeRecClear(0x01F00000, 1);
    eeRecClear(0x40000000, 1);
    EXPECT_EQ(eeRecBlockTable.Count(), blocks) << "above the highest compiled address, or unmapped";
}

// Exceptions from the routines generated code calls reach Execute, and the machine runs on.
TEST_F(EeRecompilerTest, FaultsOfRoutinesCalledFromCodeReachExecute)
{
    const struct
    {
        const char* what;
        const char* label;
        u32 reg4;
    } cases[] = {
        {"interpreter fall-back (misaligned load)", "misaligned_load", 0},
        {"dispatch to an unmapped page", "jump_to_reg", 0x40000000},
        {"dispatch to a misaligned address", "jump_to_reg", 0x00100002},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        cpuRegs.pc = prog[c.label];
        cpuRegs.GPR[4].UD[0] = c.reg4;
        eeCpu = &eeRecompiler;
        EXPECT_THROW(eeRecompiler.Execute(), BaseR5900Exception);
        EXPECT_EQ(eeRecExecuting, 0);

        cpuRegs.pc = prog["back"];
        runUntil(EeBackEnd::Recompiler, prog["back_done"]);
        EXPECT_EQ(cpuRegs.GPR[2].UD[0], 5u) << "runs on";
    }
}

TEST_F(EeRecompilerTest, CompilingInAPageServedByHandlersIsAGuestError)
{
    const u32 pc = prog["back"];
    s32& entry = vtlbPhysicalMap.entries[pc >> VTLB_PAGE_BITS];
    const s32 saved = entry;
    entry = static_cast<s32>(VTLB_HANDLER_FLAG | 1);
    cpuRegs.pc = pc;
    eeCpu = &eeRecompiler;
    EXPECT_THROW(eeRecompiler.Execute(), EeRecCodeFault);
    entry = saved;

    cpuRegs.pc = pc;
    runUntil(EeBackEnd::Recompiler, prog["back_done"]);
    EXPECT_EQ(cpuRegs.GPR[2].UD[0], 5u);
}

// A throw inside the event test (here from VU0's turn) crosses generated code to Execute.
TEST_F(EeRecompilerTest, AnExceptionFromTheEventTestReachesExecute)
{
    struct Thrower : EventTestCounter
    {
        void ExecuteBlock(bool) override { throw Exception::RuntimeError(); }
    } thrower;
    vu0Cpu = &thrower;
    cpuRegs.pc = prog["back"];
    eeCpu = &eeRecompiler;
    EXPECT_THROW(eeRecompiler.Execute(), Exception::RuntimeError);
    vu0Cpu = &eventTestCounter;
    cpuRegs.pc = prog["back"];
    runUntil(EeBackEnd::Recompiler, prog["back_done"]);
    EXPECT_EQ(cpuRegs.GPR[2].UD[0], 5u);
}

TEST_F(EeRecompilerTest, AResetDuringExecuteWaitsForTheNextCompile)
{
    cpuRegs.pc = prog["back"];
    runUntil(EeBackEnd::Recompiler, prog["back_done"]);
    eeRecExecuting = 1;
    eeRecompiler.Reset();
    eeRecExecuting = 0;
    EXPECT_NE(blockAt(prog["back"]), nullptr) << "only requested";
    calls().clear();
    cpuRegs.pc = prog["smc"];
    runUntil(EeBackEnd::Recompiler, prog["smc_done"]);
    EXPECT_TRUE(logged(L"EE/iR5900-32 Recompiler Reset"));
}

TEST_F(EeRecompilerTest, TheConstantsBufferSharesBucketsAndEndsTheSliceWhenFull)
{
    const u32* a = recConstPoolGet(5, 1);
    EXPECT_EQ(recConstPoolGet(5, 1), a);
    const u32* b = recConstPoolGet(5 + 509, 2);
    EXPECT_NE(b, a);
    const u32* again = recConstPoolGet(5, 1);
    EXPECT_NE(again, a) << "the bucket was taken over";
    EXPECT_EQ(again[0], 5u);
    EXPECT_EQ(again[1], 1u);
    EXPECT_THROW(for (u32 i = 0; i < 0x10000; ++i) recConstPoolGet(i, ~i), Exception::ExitCpuExecute);
    cpuRegs.pc = prog["back"];
    runUntil(EeBackEnd::Recompiler, prog["back_done"]);
    EXPECT_TRUE(logged(L"EE recompiler stack reset"));
}

// Words without an instruction compile to a console line that names them, once per compilation,
// and the block goes on with the next instruction.
TEST_F(EeRecompilerTest, UnknownWordsAreNamedOnceWhenCompiledAndSkipped)
{
    const struct
    {
        const char* word; // primary opcode 0x13, MMI function 2, COP0's C0 function 0x3F, COP1 rs 1
        const wchar_t* line;
    } cases[] = {
        {"0x4C000000", L"EE: Unrecognized op 4c000000"},
        {"0x70000002", L"EE: Unrecognized MMI op 70000002"},
        {"0x4200003F", L"EE: Unrecognized COP0 op 4200003f"},
        {"0x44200000", L"EE: Unrecognized FPU/COP1 op 44200000"},
    };
    for (const auto& c : cases)
    {
        const GuestProgram p = EeGuestSource::assembleProgram(
            std::string("start:\n    daddiu $5, $0, 1\n    .word ") + c.word +
                "\n    daddiu $6, $0, 2\n    j done\n    nop\ndone:\n    j done\n    nop\n",
            0x00200000);
        ASSERT_FALSE(p.image.empty());
        std::memcpy(host(p["start"]), p.image.data(), p.image.size());
        eeRecompiler.Reset();
        auto count = [&]
        {
            int n = 0;
            for (const RecordedCall& call : calls())
                n += call.text.find(c.line) != std::wstring::npos;
            return n;
        };
        const int before = count();
        for (int run = 0; run < 2; ++run)
        {
            cpuRegs.GPR[5].UD[0] = cpuRegs.GPR[6].UD[0] = 0;
            cpuRegs.pc = p["start"];
            runUntil(EeBackEnd::Recompiler, p["done"]);
            EXPECT_EQ(cpuRegs.GPR[5].UD[0], 1u) << c.word;
            EXPECT_EQ(cpuRegs.GPR[6].UD[0], 2u) << c.word << ": the block goes on";
            EXPECT_EQ(count() - before, 1) << c.word << (run ? ": the compiled block runs silently" : "");
        }
    }
}

TEST_F(EeRecompilerTest, AHostWithoutSse2KeepsTheInterpreter)
{
    const HostFeatureScope features;
    features.mask(HostSse2Bit);
    try
    {
        eeRecompiler.Reserve();
        ADD_FAILURE() << "reserved without SSE2";
    }
    catch (const Exception::HardwareDeficiency& ex)
    {
        EXPECT_EQ(ex.DiagnosticText(), L"R5900-32 recompiler init failed: SSE2 is not available.");
        EXPECT_NE(ex.UserText().Find(L"SSE2 Extensions not found."), wxNOT_FOUND);
    }
}

TEST_F(EeRecompilerTest, CyclesScaleWithTheRate)
{
    const u8 saved = emuConfig.Speedhacks.EECycleRate;
    const struct
    {
        u8 rate;
        u32 eighths, cycles;
    } cases[] = {{1, 100, 21}, {0, 40, 5}, {1, 40, 5}, {2, 40, 5}, {0, 0, 0}, {2, 100, 28}, {1, 200, 31}};
    for (const auto& c : cases)
    {
        emuConfig.Speedhacks.EECycleRate = c.rate;
        recBlockCycles = c.eighths;
        EXPECT_EQ(recScaleBlockCycles(), c.cycles) << int(c.rate) << " " << c.eighths;
    }
    emuConfig.Speedhacks.EECycleRate = saved;
}
} // namespace
