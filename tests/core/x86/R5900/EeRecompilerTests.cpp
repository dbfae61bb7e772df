/*
 * Exercises the EE recompiler in two ways: some tests call its block table, compile steps,
 * constants buffer and cycle scaling directly, others run guest code and look at the registers,
 * block records, page states and log lines left behind. Guest code is picked by label from a
 * loaded program; a test puts the start in cpuRegs.pc and then runs to a stop label. The
 * recompiler, the configuration and the VU0 provider are globals, so a test that changes a setting
 * or provider puts it back, and one that needs code compiled afresh calls Reset first.
 */
#include <algorithm>
#include <cstdlib>
#include <cwchar>

#include "EeBackEndRig.h"
#include "EE/COP0.h"
#include "EeGuestSource.h"
#include "core/x86/HostFeatureScope.h"
#include "EE/R5900Exceptions.h"
#include "core/EeProgramRun.h"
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
    // An empty map is the case that answers -1.
    EXPECT_EQ(map.FindIndex(0x100), -1);
    // Inserted in descending order on purpose: the indices below hold only if the map sorts by
    // start address, not by order of arrival.
    map.Insert(0x200, 0x2000);
    map.Insert(0x100, 0x1000);
    const struct
    {
        u32 address;
        // 0x50 lies below both records and still gives index 0, so a caller can't take an index as
        // proof that the record starts at or below its address. 0x1FF, one short of the second
        // record, stays with the first.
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
    // A site holds a 32-bit displacement counted from the end of its own four bytes, as in an x86
    // near jump, so the target is site address + 4 + displacement. The targets here lie below the
    // array, so the sum must wrap around, which needs a 32-bit uptr.
    auto aim = [&sites](int i) { return reinterpret_cast<uptr>(&sites[i]) + 4 + sites[i]; };
    // Three sites on one key show that a later Insert must patch the whole group, not just the
    // first or last site linked.
    for (int i = 0; i < 3; ++i)
        map.Link(0x100, reinterpret_cast<uptr>(&sites[i]));
    map.Link(0x200, reinterpret_cast<uptr>(&sites[3]));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(aim(i), 0x7000u) << "no block yet: the default target";

    // The sites were linked before their block existed; inserting the block is what re-aims them,
    // with no second Link call.
    map.Insert(0x100, 0x5000);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(aim(i), 0x5000u);
    // The site waiting for 0x200 must keep the default target, since only the block at 0x100 has
    // arrived.
    EXPECT_EQ(aim(3), 0x7000u);

    // Unlinking sends the sites of the key back to the default target while the block's record is
    // still in the map.
    map.UnlinkSites(0x100);
    EXPECT_EQ(aim(0), 0x7000u);
}

TEST(RecBlockMapTest, RecordsWithEqualKeysKeepTheirOrder)
{
    RecBlockMap map;
    map.Insert(0x100, 1);
    map.Insert(0x100, 2);
    // The lower key goes in last and takes index 0, which moves the two equal records to 1 and 2.
    // They must still be in the order they were inserted.
    map.Insert(0x80, 3);
    ASSERT_EQ(map.Count(), 3);
    EXPECT_EQ(map[1].hostCode, 1u);
    EXPECT_EQ(map[2].hostCode, 2u);
}

// The recompiler on guest code -------------------------------------------------------------------

class EeRecompilerTest : public EeBackEndTest
{
protected:
    // Holds an empty program until SetUp can load the real one, which it does after the base
    // fixture's own set-up.
    GuestProgram prog = GuestProgram("");

    void SetUp() override
    {
        EeBackEndTest::SetUp();
        prog = load("rec_blocks");
    }

    // The table is keyed by eeRecKey, not by the raw guest address, so the pc has to be converted
    // before the lookup. Tests read a null result as "no block here"; one that cares where the
    // block starts compares startPc as well.
    const RecBlockRecord* blockAt(u32 pc) { return eeRecBlockTable.Find(eeRecKey(pc)); }

    // Searches for a part of the text in everything recorded so far, including lines from earlier
    // runs. A test that needs a line to come from its latest run clears calls() before that run.
    bool logged(const std::wstring& text)
    {
        for (const RecordedCall& c : calls())
            if (c.text.find(text) != std::wstring::npos)
                return true;
        return false;
    }

    // runUntil, ended after a bounded number of event tests where the stop is never reached.
    bool runBounded(EeBackEnd b, u32 stop)
    {
        // The limit stands in as the VU0 provider because the event test gives VU0 a turn, which
        // lets it count event tests and throw RanOn once the bound is passed.
        EeProgramRun::EventTestLimit limit(&eventTestCounter, 10000);
        vu0Cpu = &limit;
        bool reached = true;
        try
        {
            runUntil(b, stop);
        }
        catch (const EeProgramRun::RanOn&)
        {
            reached = false;
        }
        // Reached after both outcomes. The global must stop pointing at limit before that local
        // object is destroyed on return.
        vu0Cpu = &eventTestCounter;
        return reached;
    }

    // Runs slices until execution reaches the stop label; a slice may end early (a page reset).
    void runSlicesUntil(const std::string& stop)
    {
        eeCpu = &eeRecompiler;
        // The stop is detected through the entry-point hook: the stop label is declared the ELF
        // entry, and arriving there shows up as a game start. Clearing the two marks below arms
        // the hook again.
        elfEntryPoint = prog[stop];
        elfEntryReached = 0;
        machineThread.gameStarts = 0;
        // A slice that ends early leaves gameStarts at 0 and the next Execute carries on from the
        // current pc. The bound of 100 slices turns a stop that is not reached into a failed check
        // instead of a hang.
        for (int slice = 0; slice < 100 && machineThread.gameStarts == 0; ++slice)
            eeRecompiler.Execute();
        EXPECT_EQ(machineThread.gameStarts, 1) << stop;
        machineThread.mayRun = true;
    }
};

TEST_F(EeRecompilerTest, ABackwardBranchIntoTheBlockSplitsOffTheCodeBeforeTheLoop)
{
    // runUntil takes only the stop, so the start must be put in cpuRegs.pc before each run.
    cpuRegs.pc = prog["back"];
    runUntil(EeBackEnd::Recompiler, prog["back_done"]);
    EXPECT_EQ(cpuRegs.GPR[2].UD[0], 5u);
    const RecBlockRecord* head = blockAt(prog["back"]);
    ASSERT_NE(head, nullptr);
    // The first pass compiles straight through from "back"; once the branch goes back to the loop
    // head, the code before it must be a block of its own, two instructions long.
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
    // The key drops the segment bits: 0xBFC00100 without its top three bits is 0x1FC00100.
    EXPECT_EQ(eeRecKey(0xBFC00100), 0x1FC00100u);
    EXPECT_FALSE(eeRecPageMapped(0x40000000));
}

TEST_F(EeRecompilerTest, AWaitForMemoryIsAnIdleLoopAndACountIsNot)
{
    // Compiles without running anything. recIdleLoop describes the block compiled last, so it must
    // be read before the next recCompileBlock.
    recCompileBlock(prog["idle"]);
    EXPECT_TRUE(recIdleLoop);
    recCompileBlock(prog["busy"]);
    EXPECT_FALSE(recIdleLoop);
}

TEST_F(EeRecompilerTest, ABranchInADelaySlotIsReportedAndSkipped)
{
    recCompileBlock(prog["slot_branch"]);
    // After an ordinary compile the compiler's globals are moved by hand to the second word alone:
    // the pc is the label + 4 and the block ends 4 bytes later. The argument 1 below then compiles
    // that word as a delay slot.
    recBranchState = 0;
    recCompilePc = prog["slot_branch"] + 4;
    recBlockEndPc = recCompilePc + 4;
    recCompileNextInst(1);
    EXPECT_TRUE(logged(L"in delay slot!"));
}

// The code passes the entry's block first at its direct address, then at the entry's own.
TEST_F(EeRecompilerTest, TheEntryPointHookFiresAtTheAddressTheEntryIsGivenAs)
{
    for (const u32 segment : {0x00000000u, 0x80000000u, 0xA0000000u})
        for (EeBackEnd b : {EeBackEnd::Interpreter, EeBackEnd::Recompiler})
        {
            SCOPED_TRACE(testing::Message() << backEndName(b) << " " << std::hex << segment);
            // Drops the blocks of the previous case, so that the entry is compiled with this
            // case's address in force.
            eeRecompiler.Reset();
            cpuRegs.pc = prog["entry_twice"];
            cpuRegs.GPR[2].UD[0] = 0;
            cpuRegs.GPR[4].UD[0] = segment | prog["entry_target"];
            // A hook that never fires leaves the guest looping.
            EXPECT_TRUE(runBounded(b, segment | prog["entry_target"])) << "the hook did not fire";
            EXPECT_EQ(cpuRegs.pc, segment | prog["entry_target"]);
            // $2 counts what ran before the stop. With segment 0 the first pass is already at the
            // entry's address and $2 stays 0; with 0x80000000 the first pass goes by unnoticed,
            // adds 1, and the second one stops.
            EXPECT_EQ(cpuRegs.GPR[2].UD[0], segment ? 1u : 0u) << "not at the direct address";
        }
}

// The lookup tables run main RAM in these segments. The interpreter reaches RAM there through a TLB
// entry, as the BIOS maps 0x30000000; at 0xB0000000 it would reach the hardware registers' window.
TEST_F(EeRecompilerTest, CodeInTheSegmentsTheTablesMirrorRunsMainRam)
{
    constexpr int TlbIndex = 10;
    const struct
    {
        u32 segment;
        bool alsoOnTheInterpreter;
    } cases[] = {{0x30000000, true}, {0xD0000000, true}, {0xB0000000, false}};
    for (const auto& c : cases)
    {
        const u32 seg = c.segment | prog["seg"];
        cpuRegs.CP0.PageMask = 0;
        // A TLB entry maps an even and odd pair of 4 KiB pages, so the virtual address is cut to
        // an 8 KiB boundary.
        cpuRegs.CP0.EntryHi = seg & ~0x1FFFu;
        // The physical page number goes in from bit 6 up, and 6 sets the valid and writable bits.
        // Physical 0x00102000, for example, gives page 0x102, which becomes 0x4080 and then
        // 0x4086.
        cpuRegs.CP0.EntryLo0 = (((prog["seg"] & ~0x1FFFu) >> 12) << 6) | 6;
        // Adding 1 << 6 raises the page number by one, so the odd page maps the RAM right after
        // the even one.
        cpuRegs.CP0.EntryLo1 = cpuRegs.CP0.EntryLo0 + (1 << 6);
        writeTlbEntry(TlbIndex);
        for (EeBackEnd b : {EeBackEnd::Interpreter, EeBackEnd::Recompiler})
        {
            if (b == EeBackEnd::Interpreter && !c.alsoOnTheInterpreter)
                continue;
            SCOPED_TRACE(testing::Message() << backEndName(b) << " " << std::hex << c.segment);
            eeRecompiler.Reset();
            cpuRegs.pc = seg;
            cpuRegs.GPR[2].UD[0] = cpuRegs.GPR[31].UD[0] = 0;
            EXPECT_TRUE(runBounded(b, c.segment | prog["seg_done"]));
            EXPECT_EQ(cpuRegs.GPR[2].UD[0], 115u);
            // The link register must carry the segment the code ran in. A recompiler that linked
            // the key or the direct address would still reach 115 but fail here.
            EXPECT_EQ(cpuRegs.GPR[31].UD[0], c.segment | prog["seg_return"]);
        }
        // Removed before the next case, so that one segment's mapping can't help the following
        // one.
        unmapTlbEntry(TlbIndex);
    }
    // The code's RAM page is protected like any other block's, so a write there is seen.
    EXPECT_NE(ramPageProtectTable.entries[(prog["seg"] & 0x1FFFFFF) >> 12].state, RamPage_Unprotected);
}

TEST_F(EeRecompilerTest, TheMpegFixReturnsOneFromTheEndOfStreamTestOnly)
{
    // The fix is one bit of this set, so saving the whole set is enough to restore it at the end.
    const u32 saved = emuConfig.Gamefixes.bitset;
    const struct
    {
        const char* routine;
        bool fix;
        u64 result;
    } cases[] = {
        {"mpeg_is_end", true, 1},        {"mpeg_is_end", false, 0},       {"mpeg_other_base", true, 0},
        {"mpeg_other_offset", true, 0}, {"mpeg_longer", true, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.routine << (c.fix ? " with" : " without") << " the fix");
        emuConfig.Gamefixes.SkipMPEGHack = c.fix;
        // The pattern is looked for while compiling, so a block left from the previous case would
        // ignore the new setting.
        eeRecompiler.Reset();
        calls().clear();
        cpuRegs.pc = prog["mpeg_call"];
        // The upper half is filled with ones and the result is compared as 64 bits, so a routine
        // or fix that wrote only the low word would be caught.
        cpuRegs.GPR[2].UD[0] = 0xFFFFFFFF00000005ull;
        cpuRegs.GPR[4].UD[0] = prog["mpeg_stream"];
        cpuRegs.GPR[6].UD[0] = prog["mpeg_flag"];
        cpuRegs.GPR[9].UD[0] = prog[c.routine];
        runUntil(EeBackEnd::Recompiler, prog["mpeg_done"]);
        EXPECT_EQ(cpuRegs.GPR[2].UD[0], c.result);
        const RecordedCall line = writeLnCall(L"sceMpegIsEnd pattern found! Recompiling skip video fix...");
        const auto found = std::find(calls().begin(), calls().end(), line);
        EXPECT_EQ(found != calls().end(), c.result == 1);
        // The colour must be set by the call directly before the line, hence found[-1]; the
        // comparison with begin() keeps that index inside the list.
        if (found != calls().end())
        {
            EXPECT_TRUE(found != calls().begin() && found[-1] == setColorCall(12)) << "in colour 12";
        }
    }
    emuConfig.Gamefixes.bitset = saved;
}

// $4 = 0 takes the outer branch; the slot's jump or branch takes over from it when it commits a
// target, and runs as an ordinary instruction on the side where the outer branch is not taken.
TEST_F(EeRecompilerTest, RegisterJumpsAndCoprocessorBranchesInADelaySlotRunAsOnTheInterpreter)
{
    constexpr u32 C = 0x00800000; // FCR31's condition bit
    const struct
    {
        const char* label;
        u32 fcr31;
        // 1001 means the jump in the slot won, and 100 that the outer branch did. With its
        // condition false and the outer branch not taken, BC1T still runs its own slot and ends at
        // 11, while BC1TL annuls it and ends at 10.
        u64 taken, notTaken; // $2 after each side of the outer branch
    } cases[] = {
        {"slot_jr", 0, 1001, 1001},    {"slot_jalr", 0, 1001, 1001},  {"slot_bc1t", C, 1001, 1001},
        {"slot_bc1t", 0, 100, 11},     {"slot_bc1tl", C, 1001, 1001}, {"slot_bc1tl", 0, 100, 10},
        {"slot_bc0t", 0, 1001, 1001}, {"slot_bc2fl", 0, 1001, 1001},
    };
    for (const auto& c : cases)
        for (const u64 r4 : {0ull, 1ull})
        {
            SCOPED_TRACE(testing::Message() << c.label << " FCR31=" << std::hex << c.fcr31 << " $4=" << r4);
            calls().clear();
            // Starts from the registers the previous case left behind; only those this case
            // depends on are set below.
            EeObservableState start{cpuRegs, fpuRegs, {}};
            start.regs.pc = prog[c.label];
            start.regs.GPR[2].UD[0] = 0;
            start.regs.GPR[4].UD[0] = r4;
            start.regs.GPR[5].UD[0] = prog["slot_inner"];
            start.fpu.fprc[31] = eeFpuResetFcr31 | c.fcr31;
            // An empty string means both back ends ended in the same state. The recompiler's run
            // is the one left in cpuRegs, so the checks that follow look at its results.
            EXPECT_EQ(compareBackEnds(prog, start, prog["slot_done"]), "");
            EXPECT_EQ(cpuRegs.GPR[2].UD[0], r4 ? c.notTaken : c.taken);
            EXPECT_EQ(cpuRegs.branchFlag, 0u);
            EXPECT_FALSE(logged(L"in delay slot!"));
        }
    // $6 still holds the link from the slot_jalr case, since each later case starts from a copy of
    // cpuRegs. The JALR sits at label + 4, so it links to label + 4 + 8 = label + 12.
    EXPECT_EQ(cpuRegs.GPR[6].UD[0], prog["slot_jalr"] + 12u) << "JALR links past its own slot";
}

// The interpreter runs these too; the recompiler leaves them out, on either side.
TEST_F(EeRecompilerTest, OtherBranchesInADelaySlotAreReportedAndLeftOut)
{
    for (const char* label : {"slot_j", "slot_bgezal", "slot_beql"})
        for (const u64 r4 : {0ull, 1ull})
        {
            SCOPED_TRACE(testing::Message() << label << " $4=" << r4);
            // The report is written at compile time; without a reset the second value of $4 would
            // reuse the block and log nothing.
            eeRecompiler.Reset();
            calls().clear();
            cpuRegs.pc = prog[label];
            cpuRegs.GPR[2].UD[0] = cpuRegs.GPR[31].UD[0] = 0;
            cpuRegs.GPR[4].UD[0] = r4;
            runUntil(EeBackEnd::Recompiler, prog["slot_done"]);
            // With the slot's branch left out, the outer branch alone decides: 100 where it is
            // taken, 11 where it is not.
            EXPECT_EQ(cpuRegs.GPR[2].UD[0], r4 ? 11u : 100u);
            EXPECT_EQ(cpuRegs.GPR[31].UD[0], 0u) << "nothing linked";
            wchar_t line[40];
            // The message names the instruction word itself, so it is read from guest memory at
            // the slot. At eight digits the text takes 30 characters and a terminator, within the
            // 40 allowed.
            std::swprintf(line, 40, L"branch %x in delay slot!", *reinterpret_cast<const u32*>(host(prog[label] + 4)));
            EXPECT_TRUE(logged(line));
        }
}

TEST_F(EeRecompilerTest, AGuestWriteIntoCompiledCodeRecompilesIt)
{
    cpuRegs.pc = prog["smc"];
    runUntil(EeBackEnd::Recompiler, prog["smc_done"]);
    EXPECT_EQ(cpuRegs.GPR[5].UD[0], 1u) << "the first run";
    EXPECT_EQ(cpuRegs.GPR[2].UD[0], 2u) << "the patched run";
    // Masking keeps the offset within 32 MiB of main RAM, and the shift turns it into a 4 KiB page
    // index.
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
    // Discarding the block ends the slice before the stop, so a single run would not get there.
    runSlicesUntil("smc_done");
    logSourceEErecPerf.Enabled = false;
    EXPECT_TRUE(logged(L"Clearing Manual Block"));
    EXPECT_EQ(cpuRegs.GPR[2].UD[0], 2u) << "patched again by the guest";
}

TEST_F(EeRecompilerTest, CountedSelfCheckingRunsResetThePageFourTimesThenStay)
{
    const u32 page = (prog["counted"] & 0x1FFFFFF) >> 12;
    // The count belongs to the page, not to a block, so it is cleared before and after to keep
    // other tests' resets apart from these.
    recPageResetCount[page] = 0;
    cpuRegs.GPR[4].UD[0] = 6;     // passes
    cpuRegs.GPR[5].UD[0] = 40000; // two instructions a turn: one reset per pass while counted
    cpuRegs.pc = prog["counted"];
    runSlicesUntil("counted_done");
    EXPECT_EQ(cpuRegs.GPR[4].UD[0], 0u);
    // Six passes offer six chances to reset the page, but the count stops at 4; the last two
    // passes run with the page left self-checking.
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
    // End is exclusive: it equals the key of the first instruction after the block.
    EXPECT_EQ(RecBlockMap::End(*first), eeRecKey(split["split_second"]));
}

TEST_F(EeRecompilerTest, ClearingOneWordDropsTheWholeBlockAndItsEntries)
{
    cpuRegs.pc = prog["back"];
    runUntil(EeBackEnd::Recompiler, prog["back_done"]);
    const u32 loop = prog["back_loop"];
    ASSERT_NE(blockAt(loop), nullptr);
    // The size is in words, and the address is the loop's second instruction, so the block has to
    // be found from its middle.
    eeRecClear(loop + 4, 1);
    EXPECT_EQ(blockAt(loop), nullptr);
    // A cleared entry points back at the compile routine, so the next jump there compiles the code
    // again instead of running the dropped block.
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
        // Execute is called directly here, without runUntil, so the test selects the provider
        // itself.
        eeCpu = &eeRecompiler;
        EXPECT_THROW(eeRecompiler.Execute(), BaseR5900Exception);
        // A flag left set by the exception would make later Reset calls only leave a request.
        EXPECT_EQ(eeRecExecuting, 0);

        cpuRegs.pc = prog["back"];
        runUntil(EeBackEnd::Recompiler, prog["back_done"]);
        EXPECT_EQ(cpuRegs.GPR[2].UD[0], 5u) << "runs on";
    }
}

TEST_F(EeRecompilerTest, CompilingInAPageServedByHandlersIsAGuestError)
{
    const u32 pc = prog["back"];
    // A reference into the live map, so the assignment below changes how the page is served at
    // once; the saved value must go back before the code can run again.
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
    // Restored before the next run, whose event test would otherwise throw again, and before the
    // local thrower is destroyed.
    vu0Cpu = &eventTestCounter;
    cpuRegs.pc = prog["back"];
    runUntil(EeBackEnd::Recompiler, prog["back_done"]);
    EXPECT_EQ(cpuRegs.GPR[2].UD[0], 5u);
}

TEST_F(EeRecompilerTest, AResetDuringExecuteWaitsForTheNextCompile)
{
    cpuRegs.pc = prog["back"];
    runUntil(EeBackEnd::Recompiler, prog["back_done"]);
    // Pretends that Execute is on the stack. Reset must then not throw away code that might be
    // running, and only leaves a request.
    eeRecExecuting = 1;
    eeRecompiler.Reset();
    eeRecExecuting = 0;
    EXPECT_NE(blockAt(prog["back"]), nullptr) << "only requested";
    calls().clear();
    // Must be code not compiled yet: running "back" again would use its existing block, and the
    // request is only served at a compile.
    cpuRegs.pc = prog["smc"];
    runUntil(EeBackEnd::Recompiler, prog["smc_done"]);
    EXPECT_TRUE(logged(L"EE/iR5900-32 Recompiler Reset"));
}

// A reset after Shutdown finds no cache to emit into: it reserves one again before a block is
// compiled, rather than emitting where the cache was.
TEST_F(EeRecompilerTest, AResetAfterShutdownReservesTheCacheAgain)
{
    eeRecompiler.Shutdown();
    eeRecompiler.Reset();
    cpuRegs.pc = prog["back"];
    runUntil(EeBackEnd::Recompiler, prog["back_done"]);
    EXPECT_EQ(cpuRegs.GPR[2].UD[0], 5u);
    EXPECT_NE(blockAt(prog["back"]), nullptr);
}

TEST_F(EeRecompilerTest, TheConstantsBufferSharesBucketsAndEndsTheSliceWhenFull)
{
    // Equal pairs share one stored copy, so asking twice gives the same pointer.
    const u32* a = recConstPoolGet(5, 1);
    EXPECT_EQ(recConstPoolGet(5, 1), a);
    // 5 and 514 fall in the same bucket, which remembers one pair. The second takes it over, so
    // the next request for (5, 1) misses and stores a new copy at another address.
    const u32* b = recConstPoolGet(5 + 509, 2);
    EXPECT_NE(b, a);
    const u32* again = recConstPoolGet(5, 1);
    EXPECT_NE(again, a) << "the bucket was taken over";
    EXPECT_EQ(again[0], 5u);
    EXPECT_EQ(again[1], 1u);
    // Each (i, ~i) is a different pair, so the lookups keep using up space until the buffer is
    // full. The exception ends the slice, and the next run makes room again.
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
        // Each case overwrites the same guest address from the host side, so the reset below is
        // needed to drop the block of the previous word.
        std::memcpy(host(p["start"]), p.image.data(), p.image.size());
        eeRecompiler.Reset();
        auto count = [&]
        {
            int n = 0;
            for (const RecordedCall& call : calls())
                n += call.text.find(c.line) != std::wstring::npos;
            return n;
        };
        // Calls pile up over the cases, so the check uses the difference. The first run compiles
        // and adds 1; the second finds the block and leaves the difference at 1.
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
        // Reached only if Reserve returns normally, which would mean the missing feature went
        // unnoticed.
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
