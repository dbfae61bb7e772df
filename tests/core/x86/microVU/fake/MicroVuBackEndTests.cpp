/*
 * Tests the two microVU back ends from reservation to shutdown, with a fake block compiler in
 * place of the real one. A unit has to be reserved, then reset, which generates the entry and exit
 * stubs, before it can run. Execute goes through the entry stub, which looks up or builds a block,
 * and the block leaves through the exit stub. The tests watch the global unit states, the cycle
 * counters and the builder's count of builds, all of which the fixture saves or resets around each
 * test.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <vector>

#include "EE/R5900.h"
#include "FakeBlockBuilder.h"
#include "System/SysCoreThread.h"
#include "System/Config.h"
#include "System/CpuProviderPack.h"
#include "System/CodeCacheReserve.h"
#include "Utilities/Exceptions.h"
#include "VU/VuRegisters.h"
#include "cpudetect.h"
#include "x86/microVU/MicroVu.h"
#include "core/x86/Disassembly.h"
#include "core/x86/HostFeatureScope.h"
#include "x86/microVU/MicroVuCompiler.h"

namespace
{
// Both running bits sit in one status register, kept among VU0's registers, so VU1's bit is set
// there too.
constexpr u32 Vu0Running = 0x1, Vu1Running = 0x100;

// Both back ends over micro memories of the test's own, with a block builder whose blocks consume
// the given cycles and end the program.
class MicroVuBackEndTest : public ::testing::Test
{
protected:
    std::vector<u8> m_micro0 = std::vector<u8>(0x1000), m_micro1 = std::vector<u8>(0x4000);
    u8* m_saved0 = VU0.microMemory;
    u8* m_saved1 = VU1.microMemory;
    // Saved when the fixture is constructed, before SetUp swaps the memories. Tests also use the
    // saved cycle as the baseline for what a run added.
    VURegisters m_savedRegs0 = VU0, m_savedRegs1 = VU1;
    u32 m_savedEeCycle = cpuRegs.cycle;
    u8 m_savedSteal = emuConfig.Speedhacks.VUCycleSteal;
    MicroVU0Recompiler vu0;
    MicroVU1Recompiler vu1;

    void SetUp() override
    {
        createPageFaultEvents();
        hostCpuInfo.Identify();
        VU0.microMemory = m_micro0.data();
        VU1.microMemory = m_micro1.data();
        fakeBlockBuilder = {};
    }
    void TearDown() override
    {
        // Runs for both units after each test, so Shutdown has to cope with a unit that was never
        // reserved or is already shut down.
        vu0.Shutdown();
        vu1.Shutdown();
        fakeBlockBuilder = {};
        VU0 = m_savedRegs0;
        VU1 = m_savedRegs1;
        VU0.microMemory = m_saved0;
        VU1.microMemory = m_saved1;
        cpuRegs.cycle = m_savedEeCycle;
        emuConfig.Speedhacks.VUCycleSteal = m_savedSteal;
    }

    void run(MicroVuRecompiler& rec, u32 cycles)
    {
        // The assignment also drops the other unit's running bit, so just the unit under test
        // counts as started.
        VU0.VI[VuRegVpuStat].UL[0] = rec.vuIndex ? Vu1Running : Vu0Running;
        rec.Execute(cycles);
    }
};
} // namespace

TEST_F(MicroVuBackEndTest, ReserveCountsOnceAndShutdownReleasesEverything)
{
    vu1.Reserve();
    vu1.Reserve();
    EXPECT_EQ(vu1.usageCount.load(), 1u);
    ASSERT_NE(microVU1.dispatcherPage, nullptr);
    EXPECT_EQ(microVU1.cacheBase, reinterpret_cast<u8*>(0x40000000));
    EXPECT_EQ(microVU1.cacheEnd - microVU1.cacheBase, 61 * 0x100000);
    // Counted in 32-bit words: 0x4000 bytes of micro memory are 0x1000 words.
    EXPECT_EQ(microVU1.progWords, 0x1000u);
    EXPECT_EQ(microVU1.entryStub, nullptr) << "setup generates no code";

    // One Shutdown is enough after two Reserves, because the second did not raise the count.
    vu1.Shutdown();
    EXPECT_EQ(vu1.usageCount.load(), 0u);
    EXPECT_EQ(vu1.GetCodeCache(), nullptr);
    EXPECT_EQ(microVU1.dispatcherPage, nullptr);
    EXPECT_EQ(microVU1.progLists[0], nullptr);
}

TEST_F(MicroVuBackEndTest, ResetBeforeReserveGeneratesNothing)
{
    // Without a reservation there is no dispatcher page to write the stubs to, so the reset has to
    // leave the pointers null.
    vu0.Reset();
    EXPECT_EQ(microVU0.entryStub, nullptr);
    vu0.Reserve();
    vu0.Reset();
    EXPECT_EQ(microVU0.entryStub, microVU0.dispatcherPage);
    EXPECT_GT(microVU0.exitStub, microVU0.entryStub);
    EXPECT_EQ(microVU0.cleared, 1u);
    // One list per 8-byte pair: 0x1000 / 8 = 512, so index 511 is the last one in use.
    EXPECT_TRUE(microVU0.progLists[511] && !microVU0.progLists[512]) << "VU0 has 512 start addresses";
}

TEST_F(MicroVuBackEndTest, AFailedSetupLeavesNothingReservedAndAResetHarmless)
{
    {
        // The mask lasts as long as this scope, so the second Reserve below sees the host's real
        // features again.
        const HostFeatureScope features;
        features.mask(HostSse2Bit);
        EXPECT_THROW(vu1.Reserve(), Exception::HardwareDeficiency);
    }
    // The failed attempt must not leave its count behind, since the next Reserve has to do the
    // whole setup.
    EXPECT_EQ(vu1.usageCount.load(), 0u);
    vu1.Reset();
    EXPECT_EQ(microVU1.entryStub, nullptr);

    vu1.Reserve(); // tried again, and set up this time
    vu1.Reset();
    EXPECT_NE(microVU1.entryStub, nullptr);
}

TEST_F(MicroVuBackEndTest, TheHostCheckNamesTheFirstMissingExtension)
{
    struct Case
    {
        u32 bits;
        const char* missing;
    };
    // Bit 20 stands for MMX, 22 for SSE and 23 for SSE2, checked in that order. The last case has
    // both SSE bits but no MMX, so MMX is the one named.
    const Case cases[] = {
        {0, "MMX"}, {1u << 20, "SSE"}, {1u << 20 | 1u << 22, "SSE2"}, {1u << 22 | 1u << 23, "MMX"}};
    for (const Case& c : cases)
    {
        // The feature bits are written by hand, so the result does not depend on the machine
        // running the test.
        HostCpuInfo host(nullptr, nullptr);
        host.HostCpuFeatureBits = c.bits;
        try
        {
            mVUcheckHost(1, host);
            ADD_FAILURE() << c.missing;
        }
        catch (const Exception::HardwareDeficiency& ex)
        {
            EXPECT_EQ(ex.DiagMsg(),
                      wxString::Format(L"microVU1 recompiler init failed: %s is not available.", c.missing));
            EXPECT_TRUE(ex.UserMsg().StartsWith(wxString::Format(L"%s Extensions not found.", c.missing)));
        }
    }
    HostCpuInfo full(nullptr, nullptr);
    full.HostCpuFeatureBits = 1u << 20 | 1u << 22 | 1u << 23;
    EXPECT_NO_THROW(mVUcheckHost(0, full));
}

TEST_F(MicroVuBackEndTest, ATakenPreferredBaseMovesTheCacheWithinTheAllowedRange)
{
    // One inaccessible page is enough to occupy VU0's preferred base. MAP_FIXED_NOREPLACE fails
    // rather than replacing an existing mapping, so the assertion below notices when the address
    // was already in use.
    void* squat = mmap(reinterpret_cast<void*>(0x3C000000), 0x1000, PROT_NONE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    ASSERT_EQ(squat, reinterpret_cast<void*>(0x3C000000));
    try
    {
        vu0.Reserve();
        EXPECT_NE(microVU0.cacheBase, reinterpret_cast<u8*>(0x3C000000));
        // The 64 MB from the chosen base have to end at or below the 2 GB mark.
        EXPECT_LE(uptr(microVU0.cacheBase) + 64 * 0x100000, 0x80000000u);
        vu0.Reset();
        // A real run shows that code generated at the moved address executes.
        fakeBlockBuilder.emitCycles = 1;
        run(vu0, 100);
        EXPECT_EQ(fakeBlockBuilder.builds, 1u);
    }
    catch (const Exception::OutOfMemory&)
    {
        // No room below the ceiling: the pack falls back to the interpreter.
        EXPECT_EQ(vu0.usageCount.load(), 0u);
    }
    munmap(squat, 0x1000);
}

TEST_F(MicroVuBackEndTest, StatusFlagLayoutsConvertBothWays)
{
    for (u32 vu = 0; vu < 0x1000; ++vu)
        ASSERT_EQ(mVUstatusToVu(mVUstatusToMicro(vu)), vu) << std::hex << vu;
    // Bits 0 and 6 each become the top bit of a nibble, bits 3 and 11 in some order.
    EXPECT_EQ(mVUstatusToMicro(0x41), 0x808u);
    // Any bit of a per-field nibble sets the VU bit.
    EXPECT_EQ(mVUstatusToVu(0x00000402 | 0x00002000 | 0x00000020), 0xC3u);
    // The other eight bits move as a group: 0x03CF0000 shifted right by 14 is 0xF3C.
    EXPECT_EQ(mVUstatusToVu(0x03CF0000), 0xF3Cu);
}

TEST_F(MicroVuBackEndTest, ARunChargesItsCyclesToTheUnitAndStealsFromTheEe)
{
    struct Case
    {
        const char* name;
        bool vu1;
        u32 budget, blockCycles, steal, vuCycles, eeCycles;
    };
    // The EE is charged the unit's cycles times the steal setting, up to a cap. In the first case
    // 5000 * 2 would be 10000 but 6000 is charged, which is 3000 * 2; below the cap, 1000 * 3
    // gives the full 3000.
    const Case cases[] = {
        {"VU1 ignores the budget", true, 10, 5000, 2, 5000, 6000},
        {"VU0 overshoots its budget", false, 100, 150, 1, 150, 150},
        {"below the cap", true, 0, 1000, 3, 1000, 3000},
        {"no stealing", false, 8000, 4000, 0, 4000, 0},
    };
    vu0.Reserve();
    vu1.Reserve();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MicroVuRecompiler& rec = c.vu1 ? static_cast<MicroVuRecompiler&>(vu1) : vu0;
        MicroVUState& mVU = c.vu1 ? microVU1 : microVU0;
        // Drops the blocks of earlier cases. Otherwise the third case would find the first one's
        // VU1 block again and charge its 5000 cycles.
        rec.Reset();
        emuConfig.Speedhacks.VUCycleSteal = u8(c.steal);
        fakeBlockBuilder.emitCycles = s32(c.blockCycles);
        // Earlier cases have already moved both counters, so each case measures from here; the
        // unsigned subtraction also holds across a wrap.
        const u32 vuCycle = (c.vu1 ? VU1 : VU0).cycle, eeCycle = cpuRegs.cycle;
        run(rec, c.budget);
        EXPECT_EQ(mVU.runBudget, c.vu1 ? 3000000u : c.budget);
        // The block subtracts its cost from this field, and the end of the run turns the rest into
        // cycles used. With a budget of 100 and a block of 150, -50 is left, and 100 - (-50) =
        // 150.
        EXPECT_EQ(mVU.cyclesLeft, s32(c.vuCycles)) << "holds the executed cycles";
        EXPECT_EQ((c.vu1 ? VU1 : VU0).cycle - vuCycle, c.vuCycles);
        EXPECT_EQ(cpuRegs.cycle - eeCycle, c.eeCycles);
    }
}

TEST_F(MicroVuBackEndTest, TheEntryStubLoadsTheFlagInstancesAndQAndP)
{
    vu1.Reserve();
    vu1.Reset();
    fakeBlockBuilder.emitCycles = 1;
    // Has to be set before the run, because the storing instructions are emitted when the block is
    // built.
    fakeBlockBuilder.probe = true;
    VU1.VI[VuRegStatusFlag].UL[0] = 0x41;
    VU1.VI[VuRegMacFlag].UL[0] = 0x1234;
    VU1.VI[VuRegClipFlag].UL[0] = 0xABCDEF;
    VU1.VI[VuRegQ].UL[0] = 0x3F800000;
    VU1.VI[VuRegP].UL[0] = 0x40000000;
    run(vu1, 0);
    EXPECT_EQ(fakeBlockBuilder.probedStatus[0], 0x808u) << "microVU's layout inside the run";
    for (u32 i = 0; i < 4; ++i)
    {
        EXPECT_EQ(fakeBlockBuilder.probedStatus[i], fakeBlockBuilder.probedStatus[0]);
        EXPECT_EQ(microVU1.macFlagInst[i], 0x1234u);
        EXPECT_EQ(microVU1.clipFlagInst[i], 0xABCDEFu);
    }
    // Q fills the two low lanes of xmm7 and P the two high ones.
    const u32 qp[4] = {0x3F800000, 0x3F800000, 0x40000000, 0x40000000};
    EXPECT_EQ(std::memcmp(fakeBlockBuilder.probedXmm7, qp, 16), 0);
    EXPECT_EQ(VU1.VI[VuRegStatusFlag].UL[0], 0x41u) << "the VU layout again after the run";
}

TEST_F(MicroVuBackEndTest, AStoppedUnitDoesNotRun)
{
    vu0.Reserve();
    vu0.Reset();
    // Written directly, since run() would set VU0's own bit. VU1 being busy must not start VU0.
    VU0.VI[VuRegVpuStat].UL[0] = Vu1Running;
    vu0.Execute(100);
    EXPECT_EQ(fakeBlockBuilder.builds, 0u);
}

TEST_F(MicroVuBackEndTest, ProgramsAreFoundAgainAcrossRunsAndAfterClear)
{
    vu1.Reserve();
    vu1.Reset();
    fakeBlockBuilder.emitCycles = 4;
    run(vu1, 0);
    run(vu1, 0);
    EXPECT_EQ(fakeBlockBuilder.builds, 1u);

    vu1.Clear(0, 0x4000);
    EXPECT_EQ(microVU1.cleared, 1u);
    // A marker: it is still there after the next Clear only if that call leaves the state alone.
    microVU1.lastState.qStall = 3;
    vu1.Clear(0, 0x4000); // nothing searched since: nothing to do
    EXPECT_EQ(microVU1.lastState.qStall, 3);
    // Put back so that the marker plays no part in the next search.
    microVU1.lastState.qStall = 0;
    run(vu1, 0);
    // Clear forces a new comparison but does not drop programs. The memory is unchanged, so the
    // old program matches and nothing is built.
    EXPECT_EQ(fakeBlockBuilder.builds, 1u);
    EXPECT_EQ(microVU1.progCount, 1u);

    vu1.Clear(0, 0x4000);
    // With the first byte changed the comparison fails, and a second program is added beside the
    // first.
    m_micro1[0] = 1;
    run(vu1, 0);
    EXPECT_EQ(microVU1.progCount, 2u);
}

TEST_F(MicroVuBackEndTest, TheCacheLimitRestartsTheUnitAndKeepsItsStubs)
{
    vu0.Reserve();
    vu0.Reset();
    u8* const entry = microVU0.entryStub;
    fakeBlockBuilder.emitCycles = 2;
    // Padding by the whole cache size pushes the emit position past the limit with a single block.
    // The block's code lies before the padding, so it can still run.
    fakeBlockBuilder.padBytes = u32(microVU0.cacheEnd - microVU0.cacheBase);
    run(vu0, 100);
    // The restart waits for the end of the run, because the running block lies in the cache being
    // emptied. The stubs live in the dispatcher page and keep their addresses.
    EXPECT_EQ(microVU0.cacheCur, microVU0.cacheBase) << "restarted at the end of the run";
    EXPECT_EQ(microVU0.progCount, 0u);
    EXPECT_EQ(microVU0.entryStub, entry);
    // The cycles of the run that caused the restart still count.
    EXPECT_EQ(VU0.cycle - m_savedRegs0.cycle, 2u);

    fakeBlockBuilder.padBytes = 0;
    run(vu0, 100);
    EXPECT_EQ(fakeBlockBuilder.builds, 2u) << "compiled anew";
    EXPECT_EQ(VU0.cycle - m_savedRegs0.cycle, 4u);
}

TEST_F(MicroVuBackEndTest, ACompileThatThrowsLeavesTheRunWithTheEeSettingsRestored)
{
    vu1.Reserve();
    vu1.Reset();
    // The exception leaves through the call inside the entry stub, after its four pushes and
    // before any block code has run.
    fakeBlockBuilder.throwOnBuild = true;
    VU1.VI[VuRegStatusFlag].UL[0] = 0x41;
    EXPECT_THROW(run(vu1, 0), Exception::RuntimeError);
    // The entry stub loads the status from memory already in microVU's layout, so it was converted
    // before the stub was entered. The way out through an exception has to convert it back as
    // well.
    EXPECT_EQ(VU1.VI[VuRegStatusFlag].UL[0], 0x41u);
    fakeBlockBuilder.throwOnBuild = false;
    fakeBlockBuilder.emitCycles = 1;
    run(vu1, 0);
    EXPECT_EQ(microVU1.cyclesLeft, 1);
}

TEST_F(MicroVuBackEndTest, TheStubsAreTheEntryAndExitSequences)
{
    vu1.Reserve();
    vu1.Reset();
    auto mem = [](const char* size, const void* p) { return std::string(size) + " PTR ds:" + hexAddress(p); };
    auto dword = [&](const void* p) { return mem("DWORD", p); };
    auto xmm = [&](const void* p) { return mem("XMMWORD", p); };
    // The exit stub follows directly, so the distance between the two is the length of the entry
    // stub.
    std::vector<std::string> entry = disassemble(microVU1.entryStub, microVU1.exitStub - microVU1.entryStub);
    ASSERT_EQ(entry.size(), 22u);
    entry[6] = entry[6].substr(0, 4); // the call's target
    // The call receives the start address in ecx and the budget in edx, and returns the block's
    // address in eax. Nothing between the call and the final jump may write eax. The VU's MXCSR is
    // loaded after the call, so the search and the compiler run under the caller's setting.
    EXPECT_EQ(entry, (std::vector<std::string>{"push ebp",
                                               "push ebx",
                                               "push esi",
                                               "push edi",
                                               "mov ecx," + dword(&VU1.VI[VuRegTpc]),
                                               "mov edx," + dword(&microVU1.runBudget),
                                               "call",
                                               "ldmxcsr " + dword(&vuMxcsr.bitmask),
                                               "mov ebx," + dword(&VU1.VI[VuRegStatusFlag]),
                                               "mov ebp,ebx",
                                               "mov esi,ebx",
                                               "mov edi,ebx",
                                               "movaps xmm0," + xmm(&VU1.VI[VuRegMacFlag]),
                                               "shufps xmm0,xmm0,0x0",
                                               "movaps " + xmm(microVU1.macFlagInst) + ",xmm0",
                                               "movaps xmm0," + xmm(&VU1.VI[VuRegClipFlag]),
                                               "shufps xmm0,xmm0,0x0",
                                               "movaps " + xmm(microVU1.clipFlagInst) + ",xmm0",
                                               "movaps xmm0," + xmm(&VU1.VI[VuRegP]),
                                               "movaps xmm7," + xmm(&VU1.VI[VuRegQ]),
                                               "shufps xmm7,xmm0,0x0",
                                               "jmp eax"}));

    // The eight instructions take 18 bytes; whatever the last two decode to is cut off by the
    // resize.
    std::vector<std::string> exit = disassemble(microVU1.exitStub, 20);
    exit.resize(8);
    exit[1] = exit[1].substr(0, 4);
    // The EE's MXCSR comes back before the C++ call, and the pops mirror the entry's pushes in
    // reverse.
    EXPECT_EQ(exit, (std::vector<std::string>{"ldmxcsr " + dword(&fpuMxcsr.bitmask), "call", "pop edi",
                                              "pop esi", "pop ebx", "pop ebp", "ret", "int3"}));
}

TEST_F(MicroVuBackEndTest, TheBackEndPackHoldsBothUnitsAndShutsThemDown)
{
    {
        // The inner scope destroys the set before the last check, which relies on its destructor
        // shutting the units down.
        CpuProviderSet set;
        ASSERT_TRUE(set.microVU0.Provider && set.microVU1.Provider);
        EXPECT_FALSE(set.microVU0.Error || set.microVU1.Error);
        BaseVuCpuProvider& unit1 = *set.microVU1.Provider;
        unit1.Reset();
        fakeBlockBuilder.emitCycles = 7;
        VU0.VI[VuRegVpuStat].UL[0] = Vu1Running;
        unit1.Execute(1);
        EXPECT_EQ(VU1.cycle - m_savedRegs1.cycle, 7u);
        unit1.Clear(0, 16);
        EXPECT_EQ(microVU1.cleared, 1u);
    }
    EXPECT_EQ(microVU1.dispatcherPage, nullptr) << "the pack shuts them down";
}
