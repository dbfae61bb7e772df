/*
 * Checks how the EE core resets, enters exceptions and TLB misses, and decides whether interrupts
 * are enabled. The tests plant values in the global registers and emulator state, call the core,
 * and compare what it leaves behind with literal expectations. Because that state outlives a test,
 * the fixture clears it before and after. It also swaps in a memory set that logs its reset and
 * can run a hook at that moment, which lets the reset test observe the order of the units.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Hw/Counters.h"
#include "Boot/ElfLoader.h"
#include "Hw/Hw.h"
#include "IOP/IopCore.h"
#include "EE/R5900.h"
#include "EE/R5900BootHooks.h"
#include "System/Config.h"
#include "System/VmMemorySet.h"
#include "common/src/Utilities/RecordingWriter.h"
#include "core/System/CoreThreadTestSupport.h"
#include "core/GS/RunningGsThread.h"
#include "core/MachineUnitsReset.h"

namespace
{
class R5900Test : public RecordingConsoleTest
{
protected:
    // Its reset is logged with the other units' resets.
    VmMemorySet* savedMemory = nullptr;

    void SetUp() override
    {
        RecordingConsoleTest::SetUp();
        resetMachineUnits();
        // Takes and drops events left by earlier work, so a test sees only its own.
        CoreThreadTest::events.Take();
        cpuClear();
        // Saved before the logged set takes its place, so that TearDown can put it back.
        savedMemory = appVmMemory;
        appVmMemory = &CoreThreadTest::LoggedMemorySet::Instance();
    }

    void TearDown() override
    {
        // The logged set is a shared instance, so a hook left installed would still be there for
        // later tests.
        CoreThreadTest::LoggedMemorySet::Instance().onReset = nullptr;
        appVmMemory = savedMemory;
        cpuClear();
        resetMachineUnits();
        // Global configuration that the reset test turns on; left set, it would carry over into
        // later tests.
        emuConfig.EnableFastBoot = 0;
        RecordingConsoleTest::TearDown();
    }

    // True when a recorded line contains the text; a partial match is enough.
    static bool logged(const wchar_t* text)
    {
        for (const RecordedCall& c : recordedCalls())
            if (c.op == L"WriteLn" && c.text.find(text) != std::wstring::npos)
                return true;
        return false;
    }
};
} // namespace

TEST_F(R5900Test, ResetRunsItsUnitsInOrderAndStartsAtTheBiosEntry)
{
    // Whether the GS thread had consumed what was queued when the memories were reset.
    static int drainedAtReset;
    // -1 stands for a hook that never ran, distinct from the 1 and 0 expected below. The variable
    // is static so that the lambda can write it without a capture.
    drainedAtReset = -1;
    CoreThreadTest::LoggedMemorySet::Instance().onReset = [] { drainedAtReset = GsRingProbe::drained(); };
    auto gsThread = std::make_unique<RunningGsThread>();
    // Gives the running GS thread something to consume, so that an empty ring cannot satisfy the
    // drained check.
    GsRingProbe::postPath2Packet();
    // A nonzero pattern in every byte makes a field that the reset misses fail the whole-structure
    // comparisons below.
    std::memset(&cpuRegs, 0xA5, sizeof(cpuRegs));
    std::memset(&fpuRegs, 0xA5, sizeof(fpuRegs));
    std::memset(eeTlb, 0xA5, sizeof(eeTlb));
    eeToIopCycles = 77;
    std::memset(&iopRegs, 0xA5, sizeof(iopRegs));
    elfEntryPoint = 0x00100000;
    elfEntryReached = 1;
    gameCrc = 0x1234;
    discSerial = L"SLUS-00000";
    lastElfName = L"cdrom0:\\GAME.ELF";
    deci2State.deci2Addr = 0x1000;
    deci2State.deci2Buffer[3] = 'x';
    emuConfig.EnableFastBoot = 1;

    cpuReset();

    EXPECT_EQ(CoreThreadTest::events.Take(), std::vector<std::string>{"memory"});
    EXPECT_EQ(drainedAtReset, 1) << "the GS ring was drained before the memories were reset";
    // The hardware, the counters and the IOP were reset after the memory.
    EXPECT_EQ(eeHwWord(D_ENABLER), 0x1201u);
    EXPECT_EQ(GsRingProbe::packets(GsRingReset).size(), 1u) << "the GS thread was reset";
    EXPECT_EQ(eeCounters[3].interruptLine, 12u);
    EXPECT_EQ(iopRegs.pc, 0xBFC00000u) << "the IOP is reset too";
    EXPECT_EQ(iopRegs.cycle, 0u);
    const Deci2State zeroDeci2 = {};
    EXPECT_EQ(std::memcmp(&deci2State, &zeroDeci2, sizeof(deci2State)), 0);
    EXPECT_EQ(gameCrc, 0u);
    EXPECT_TRUE(discSerial.empty());
    EXPECT_TRUE(lastElfName.empty());
    // Starts from zero and names only the fields that are nonzero after a reset; memcmp then
    // covers the rest of the structure.
    R5900Registers expected = {};
    expected.pc = 0xBFC00000;
    expected.CP0.Config = 0x440;
    expected.CP0.Status = 0x70400004;
    expected.CP0.PRid = 0x2E20;
    EXPECT_EQ(std::memcmp(&cpuRegs, &expected, sizeof(cpuRegs)), 0);
    FpuRegisters expectedFpu = {};
    expectedFpu.fprc[0] = 0x2E00;
    expectedFpu.fprc[31] = 0x01000001;
    EXPECT_EQ(std::memcmp(&fpuRegs, &expectedFpu, sizeof(fpuRegs)), 0);
    const TlbEntry zeroTlb[EeTlbEntries] = {};
    EXPECT_EQ(std::memcmp(eeTlb, zeroTlb, sizeof(eeTlb)), 0);
    EXPECT_EQ(eeNextEventCycle, 4u);
    EXPECT_EQ(eeToIopCycles, 0);
    EXPECT_EQ(eeToIopStamp, 0);
    // Follows EnableFastBoot, set to 1 above; the loop below clears it and expects 0.
    EXPECT_EQ(eeFastBootPending, 1);
    EXPECT_EQ(elfEntryReached, 0);
    EXPECT_EQ(elfEntryPoint, 0xFFFFFFFFu);

    // A GS thread that is suspended or does not run has no ring to drain: the reset goes on.
    for (SysSuspendableThread::ExecMode mode :
         {SysSuspendableThread::Suspended, SysSuspendableThread::NoThread})
    {
        // Suspending has to come first, because the other pass destroys the thread object.
        if (mode == SysSuspendableThread::Suspended)
            gsThread->Suspend();
        else
            gsThread.reset();
        ASSERT_EQ(mtgsThread.GetExecutionMode(), mode);
        GsRingProbe::postPath2Packet();
        emuConfig.EnableFastBoot = 0;
        cpuReset();
        EXPECT_EQ(eeFastBootPending, 0);
        EXPECT_EQ(CoreThreadTest::events.Take(), (std::vector<std::string>{"memory"}));
        // The packet just posted is still queued when the memories are reset, so the hook replaces
        // the earlier 1 with 0.
        EXPECT_EQ(drainedAtReset, 0);
    }
}

// The expected pc is a base plus an offset: 0x80000000, or 0xBFC00200 with BEV, plus 0 for a TLB
// refill, 0x180 for the general vector or 0x200 for an interrupt. The DMAC case thus gives
// 0xBFC00400. In the cases with EXL already set, the offset is 0x180 and EPC keeps its old value.
TEST_F(R5900Test, ExceptionEntryChoosesVectorEpcAndDelaySlotBit)
{
    constexpr u32 Pc = 0x00100010;
    constexpr u32 OldEpc = 0x12345678;
    const struct
    {
        const char* what;
        u32 status, code, bd;
        u32 pc, epc, cause;
    } cases[] = {
        {"INTC interrupt", 0, 0x400, 0, 0x80000200, Pc, 0x400},
        {"DMAC interrupt, bootstrap vectors", COP0_STATUS_BEV, 0x800, 0, 0xBFC00400, Pc, 0x800},
        {"overflow", 0, 0x30, 0, 0x80000180, Pc, 0x30},
        {"overflow at exception level", COP0_STATUS_EXL, 0x30, 0, 0x80000180, OldEpc, 0x30},
        {"interrupt at exception level", COP0_STATUS_EXL, 0x400, 1, 0x80000180, OldEpc, 0x400},
        {"TLB refill load", 0, 0x08, 0, 0x80000000, Pc, 0x08},
        {"TLB refill store", 0, 0x0C, 0, 0x80000000, Pc, 0x0C},
        {"in a delay slot", 0, 0x24, 1, 0x80000180, Pc - 4, COP0_CAUSE_BD | 0x24},
        {"upper code bits dropped", 0, 0x12340024, 0, 0x80000180, Pc, 0x24},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        cpuRegs = {};
        cpuRegs.pc = Pc;
        cpuRegs.branchFlag = 1;
        cpuRegs.CP0.Status = c.status;
        cpuRegs.CP0.EPC = OldEpc;
        // A stale BD bit, which has to vanish in every case but the delay slot one.
        cpuRegs.CP0.Cause = COP0_CAUSE_BD;

        cpuException(c.code, c.bd);

        EXPECT_EQ(cpuRegs.pc, c.pc);
        EXPECT_EQ(cpuRegs.CP0.EPC, c.epc);
        EXPECT_EQ(cpuRegs.CP0.Cause, c.cause);
        EXPECT_EQ(cpuRegs.CP0.Status, c.status | COP0_STATUS_EXL);
        EXPECT_EQ(cpuRegs.branchFlag, 0u) << "the branch must not jump after the slot's exception";
    }
}

// At error level no vector is taken: pc goes to the BIOS entry, and Status and EPC stay as they
// were. Status also tells this apart from cpuReset, which loads 0x70400004.
TEST_F(R5900Test, ExceptionAtErrorLevelRestartsTheBios)
{
    cpuRegs.pc = 0x00100010;
    cpuRegs.CP0.Status = COP0_STATUS_ERL;
    cpuRegs.CP0.EPC = 0x1234;
    cpuException(0x30, 0);
    EXPECT_EQ(cpuRegs.pc, 0xBFC00000u);
    EXPECT_EQ(cpuRegs.CP0.Status, COP0_STATUS_ERL) << "EXL stays clear";
    EXPECT_EQ(cpuRegs.CP0.EPC, 0x1234u);
    EXPECT_TRUE(logged(L"*TAVRO* FIX ME: Level 2 cpuException"));
    EXPECT_TRUE(logged(L"Reset request"));
}

// cpuException above saves pc as it stands, but here pc has moved on, so EPC is pc - 4, or pc - 8
// in a delay slot: 0x00100010 and 0x0010000C.
TEST_F(R5900Test, TlbMissEntersTheRefillVectorWithTheFaultingInstruction)
{
    constexpr u32 Pc = 0x00100014; // already past the access
    const struct
    {
        const char* what;
        u32 status, code, bd;
        u32 pc, epc, cause;
    } cases[] = {
        {"load", 0, 8, 0, 0x80000000, Pc - 4, 8},
        {"store, bootstrap vectors ignored", COP0_STATUS_BEV, 12, 0, 0x80000000, Pc - 4, 12},
        {"at exception level", COP0_STATUS_EXL, 8, 0, 0x80000180, 0x1234, 8},
        {"in a delay slot: EPC at the branch", 0, 8, 1, 0x80000000, Pc - 8, COP0_CAUSE_BD | 8},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        cpuRegs = {};
        cpuRegs.pc = Pc;
        cpuRegs.branchFlag = c.bd;
        cpuRegs.CP0.Status = c.status;
        cpuRegs.CP0.EPC = 0x1234;
        // Ones outside the field that the miss fills in, so that losing them would show. The
        // address contributes 0x00182410 and the result is 0xFF98241F.
        cpuRegs.CP0.Context = 0xFF80000F;
        // The page bits are all ones and must be replaced by 0x30482000, while the low byte 0xAB
        // must survive.
        cpuRegs.CP0.EntryHi = 0xFFFFE0AB;
        // Cleared for each case, so that finding 1 afterwards proves this call set it.
        cpuTlbMissTaken = 0;

        cpuTlbMiss(0x30482ABC, c.code, c.bd);

        EXPECT_EQ(cpuRegs.pc, c.pc);
        EXPECT_EQ(cpuRegs.CP0.EPC, c.epc);
        EXPECT_EQ(cpuRegs.CP0.Cause, c.cause);
        EXPECT_EQ(cpuRegs.CP0.Status, c.status | COP0_STATUS_EXL);
        EXPECT_EQ(cpuRegs.CP0.BadVAddr, 0x30482ABCu);
        EXPECT_EQ(cpuRegs.CP0.Context, 0xFF80000Fu | ((0x30482ABCu >> 9) & 0x007FFFF0));
        EXPECT_EQ(cpuRegs.CP0.EntryHi, 0x304820ABu) << "the ASID stays";
        EXPECT_EQ(cpuRegs.branchFlag, 0u);
        EXPECT_EQ(cpuTlbMissTaken, 1);
    }
}

// IE and EIE must both be set, with EXL and ERL both clear. The interrupt mask bits play no part:
// the first case is enabled without them and the last with them.
TEST_F(R5900Test, InterruptsAreEnabledOnlyOutsideExceptionLevels)
{
    const struct
    {
        u32 status;
        bool enabled;
    } cases[] = {
        {COP0_STATUS_IE | COP0_STATUS_EIE, true},
        {COP0_STATUS_IE | COP0_STATUS_EIE | COP0_STATUS_EXL, false},
        {COP0_STATUS_IE | COP0_STATUS_EIE | COP0_STATUS_ERL, false},
        {COP0_STATUS_IE, false},
        {COP0_STATUS_EIE, false},
        {COP0_STATUS_IE | COP0_STATUS_EIE | COP0_STATUS_IM_INTC | COP0_STATUS_IM_DMAC, true},
    };
    for (const auto& c : cases)
    {
        cpuRegs.CP0.Status = c.status;
        EXPECT_EQ(isEeInterruptEnabled(), c.enabled) << std::hex << c.status;
    }
}
