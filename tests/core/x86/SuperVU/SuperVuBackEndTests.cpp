/*
 * Runs the two SuperVU back ends against a fake code generator, so that reserving, caching,
 * clearing and resetting can be checked without compiling real VU programs. The fixture gives both
 * units their own micro memory, and a test reserves and resets the back ends, writes programs, and
 * calls Execute or Clear. The results are read from the shared unit state in svuUnits, from the VU
 * registers and from the fake's counters. Hooks called by the emitted stub let a test act while a
 * program is running.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <vector>

#include "EE/R5900.h"
#include "FakeSuperVuEmitter.h"
#include "System/CodeCacheReserve.h"
#include "System/Config.h"
#include "System/CpuProviderPack.h"
#include "Utilities/Exceptions.h"
#include "VU/VuRegisters.h"
#include "cpudetect.h"
#include "x86/SuperVU/SuperVu.h"
#include "x86/SuperVU/SuperVuState.h"

namespace
{
// Both bits live in VU0's status register, so VU1's running state is also read and changed there.
constexpr u32 Vu0Running = 0x1, Vu1Running = 0x100;
constexpr u32 UpperNop = 0x2FF;
constexpr u32 UpperE = 1u << 30;
constexpr u32 LowerNop = 0x40u << 25 | 12 << 6 | 0x3C; // MOVE of nothing

// Maps every free MiB of [lo, hi) so nothing more fits there; unmaps it when it goes.
struct FilledRange
{
    // Holds only the mappings made by this object, so the destructor never unmaps memory that
    // somebody else owns.
    std::vector<void*> pieces;

    FilledRange(uptr lo, uptr hi)
    {
        for (uptr at = lo; at < hi; at += HostAddressMap::MiB)
        {
            // MAP_FIXED_NOREPLACE fails where something is already mapped instead of replacing it,
            // and PROT_NONE claims the addresses without making them usable.
            void* p = mmap(reinterpret_cast<void*>(at), HostAddressMap::MiB, PROT_NONE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
            if (p != MAP_FAILED)
                pieces.push_back(p);
        }
    }
    ~FilledRange()
    {
        for (void* p : pieces)
            munmap(p, HostAddressMap::MiB);
    }
};

// The units, the EE cycle counter and the speed hack setting are globals, so their values are
// copied when the fixture is constructed, before SetUp changes them, and put back in TearDown.
class SuperVuBackEndTest : public ::testing::Test
{
protected:
    std::vector<u8> m_micro0 = std::vector<u8>(0x1000), m_micro1 = std::vector<u8>(0x4000);
    u8* m_saved0 = VU0.microMemory;
    u8* m_saved1 = VU1.microMemory;
    VURegisters m_savedRegs0 = VU0, m_savedRegs1 = VU1;
    u32 m_savedEeCycle = cpuRegs.cycle;
    u8 m_savedSteal = emuConfig.Speedhacks.VUCycleSteal;
    SuperVU0Recompiler vu0;
    SuperVU1Recompiler vu1;

    void SetUp() override
    {
        createPageFaultEvents();
        VU0.microMemory = m_micro0.data();
        VU1.microMemory = m_micro1.data();
        svuCodeGenBuilt = true;
        fakeSuperVuEmitter = {};
        // Every start address holds a one-pair program ending with the E bit.
        for (std::vector<u8>* m : {&m_micro0, &m_micro1})
            for (size_t at = 0; at < m->size(); at += 16)
                writePair(*m, u32(at), UpperNop | UpperE, LowerNop);
    }
    void TearDown() override
    {
        // The back ends are shut down first, while the micro memory they were used with is still
        // in place.
        vu0.Shutdown();
        vu1.Shutdown();
        svuCodeGenBuilt = false;
        fakeSuperVuEmitter = {};
        VU0 = m_savedRegs0;
        VU1 = m_savedRegs1;
        VU0.microMemory = m_saved0;
        VU1.microMemory = m_saved1;
        cpuRegs.cycle = m_savedEeCycle;
        emuConfig.Speedhacks.VUCycleSteal = m_savedSteal;
    }

    // A pair takes 8 bytes with the lower instruction word first, so the upper word, which carries
    // the E bit, goes to offset 4.
    static void writePair(std::vector<u8>& micro, u32 at, u32 upper, u32 lower)
    {
        std::memcpy(&micro[at], &lower, 4);
        std::memcpy(&micro[at + 4], &upper, 4);
    }

    // The cast gives both arms of the conditional a common base type, without which it would not
    // compile.
    SuperVuRecompiler& rec(u32 unit) { return unit ? static_cast<SuperVuRecompiler&>(vu1) : vu0; }

    void reserveAndReset()
    {
        for (u32 unit : {0u, 1u})
        {
            rec(unit).Reserve();
            rec(unit).Reset();
        }
    }

    void run(u32 unit, u32 tpc, u32 cycles = 1024)
    {
        (unit ? VU1 : VU0).VI[VuRegTpc].UL[0] = tpc;
        // The running bit must be set before Execute, since a VU0 that is not running returns
        // without doing anything.
        VU0.VI[VuRegVpuStat].UL[0] |= unit ? Vu1Running : Vu0Running;
        rec(unit).Execute(cycles);
    }

    // Counts the programs in use only; cleared ones that are kept for reuse are in
    // cachedFunctions.
    static size_t programsInUse(u32 unit) { return svuUnits[unit].programList.size(); }
};

// Hooks run from inside the programs' code.
int runsBeforeEnd = 0;
// The stub leaves the running bit alone in the test that uses this, so the hook decides when VU1's
// loop ends.
void endOnThirdRun()
{
    if (++runsBeforeEnd == 3)
        VU0.VI[VuRegVpuStat].UL[0] &= ~Vu1Running;
}

// The hook runs inside emitted code and takes no arguments, so it leaves what it saw here for the
// test to check afterwards.
struct RunningCompile
{
    void* result = nullptr;
    u8* ownCode = nullptr;
    u8 ownFirstByte = 0, ownFirstByteAfter = 0;
    bool pendingInside = false;
} runningCompile;

// A running program asks for a new one while the cache is nearly full, as a JR does.
void compileWhileCacheIsFull()
{
    SvuUnitState& u = svuUnits[1];
    // Moving the write position to 0x100 bytes before the end makes the next compile ask for a
    // cache reset.
    u.codePtr = static_cast<u8*>(u.codeReserve->GetPtr()) + SvuCacheBytes - 0x100;
    runningCompile.result = sVUfindOrCompile(0x80, 1);
    runningCompile.pendingInside = svuResetPending();
    // Reading the byte again during the run tells whether the refused compile wrote over the code
    // that is still executing.
    runningCompile.ownFirstByteAfter = *runningCompile.ownCode;
}
} // namespace

TEST_F(SuperVuBackEndTest, WithoutTheCodeGeneratorTheBackEndsRefuseAndThePackRunsTheInterpreters)
{
    svuCodeGenBuilt = false;
    EXPECT_THROW(vu0.Reserve(), Exception::RuntimeError);
    // The pack must survive a failing back end: it keeps the error, leaves that provider null and
    // still offers the interpreters.
    CpuProviderSet set;
    EXPECT_EQ(set.superVU0.Provider, nullptr);
    EXPECT_EQ(set.superVU1.Provider, nullptr);
    ASSERT_NE(set.superVU1.Error, nullptr);
    EXPECT_NE(set.interpVU1.Provider, nullptr);
}

TEST_F(SuperVuBackEndTest, ThePackReservesResetsClearsAndShutsDownBothUnits)
{
    {
        // The inner scope ends the pack's life before the last loop, which then checks that its
        // destruction freed both units.
        CpuProviderSet set;
        for (u32 unit : {0u, 1u})
        {
            BaseVuCpuProvider* cpu = (unit ? set.superVU1 : set.superVU0).Provider.get();
            ASSERT_NE(cpu, nullptr) << unit;
            EXPECT_EQ(cpu->GetCacheReserve(), 8u);
            cpu->SetCacheReserve(12);
            EXPECT_EQ(cpu->GetCacheReserve(), 8u) << "the size is fixed";
            const auto* reserve = static_cast<SuperVuRecompiler*>(cpu)->GetCodeCache();
            ASSERT_NE(reserve, nullptr);
            const uptr base = reinterpret_cast<uptr>(reserve->GetPtr());
            EXPECT_EQ(base, HostAddressMap::entry(unit ? HostAddressMap::SuperVu1Cache
                                                       : HostAddressMap::SuperVu0Cache)
                                .base);
            // 0x10000000 is 256 MiB, the limit below which the whole cache must lie, its last byte
            // included.
            EXPECT_LE(base + reserve->GetReserveSizeInBytes(), 0x10000000u);
            EXPECT_TRUE(isNamedRegionRegistered(wxString::Format(L"sVU%urec", unit)));

            cpu->Reset();
            EXPECT_EQ(svuUnits[unit].codePtr, reserve->GetPtr());
            ASSERT_NE(svuUnits[unit].functionByPc, nullptr);
            (unit ? VU1 : VU0).VI[VuRegTpc].UL[0] = 0x10;
            VU0.VI[VuRegVpuStat].UL[0] |= unit ? Vu1Running : Vu0Running;
            cpu->Execute(100);
            EXPECT_EQ(programsInUse(unit), 1u);
            cpu->Clear(0x10, 1);
            EXPECT_EQ(programsInUse(unit), 0u);
            // Clearing moves the program to the list of its start address. The tables have one
            // entry per 8-byte pair, so address 0x10 is entry 2.
            EXPECT_EQ(svuUnits[unit].cachedFunctions[0x10 / 8].size(), 1u);
        }
    }
    for (u32 unit : {0u, 1u})
    {
        EXPECT_EQ(svuUnits[unit].codeReserve, nullptr);
        EXPECT_EQ(svuUnits[unit].functionByPc, nullptr);
        EXPECT_FALSE(isNamedRegionRegistered(wxString::Format(L"sVU%urec", unit)));
    }
}

TEST_F(SuperVuBackEndTest, ACacheWhosePlaceIsTakenMovesBelow256MiBOrFailsAsAMapConflict)
{
    const HostAddressMap::Entry& e = HostAddressMap::entry(HostAddressMap::SuperVu0Cache);
    {
        // With the preferred place filled, the reservation has to search for another one under the
        // same limit.
        FilledRange taken(e.base, e.base + SvuCacheBytes);
        vu0.Reserve();
        const uptr base = reinterpret_cast<uptr>(vu0.GetCodeCache()->GetPtr());
        EXPECT_NE(base, e.base);
        EXPECT_LE(base + SvuCacheBytes, 0x10000000u);
        // The cache is given back before the second range is filled, so the next Reserve starts
        // with nothing of its own.
        vu0.Shutdown();
    }
    FilledRange everything(HostAddressMap::SearchFloor, 0x10000000);
    try
    {
        vu0.Reserve();
        FAIL() << "reserved with nothing free below 256 MiB";
    }
    catch (const Exception::VirtualMemoryMapConflict& ex)
    {
        EXPECT_EQ(ex.AllocDescription, L"SuperVU0 Recompiler Cache");
        EXPECT_NE(ex.DiagMsg().Find(L"SuperVU failed to allocate virtual memory below 256MB."), wxNOT_FOUND);
        EXPECT_NE(ex.UserText().Find(L"you should use microVU instead"), wxNOT_FOUND);
    }
    // A failed reservation must leave no half-made cache behind, neither in the object nor in the
    // shared state.
    EXPECT_EQ(vu0.GetCodeCache(), nullptr);
    EXPECT_EQ(svuUnits[0].codeReserve, nullptr);
    vu0.Reset(); // tables only: no cache to empty
    EXPECT_EQ(svuUnits[0].codePtr, nullptr);
}

TEST_F(SuperVuBackEndTest, Vu0RunsOnlyWhenRunningAndVu1UntilItsRunningBitClears)
{
    reserveAndReset();
    VU0.VI[VuRegTpc].UL[0] = 0x20;
    VU0.VI[VuRegVpuStat].UL[0] = 0;
    // The whole register block is copied, so the comparison catches any change an idle Execute
    // might make.
    const VURegisters before = VU0;
    vu0.Execute(1000);
    EXPECT_EQ(std::memcmp(&before, &VU0, sizeof(VU0)), 0);
    EXPECT_EQ(fakeSuperVuEmitter.programsEmitted, 0u);

    run(0, 0x20, 77);
    EXPECT_EQ(svuVu0CycleBudget, 77u);
    // The program is the E pair at 0x20 and its delay slot at 0x28, so it ends at 0x30.
    EXPECT_EQ(VU0.VI[VuRegTpc].UL[0], 0x30u) << "the fake ends at the first block's end";
    EXPECT_FALSE(VU0.VI[VuRegVpuStat].UL[0] & Vu0Running);

    fakeSuperVuEmitter.endProgram = false;
    fakeSuperVuEmitter.hook = endOnThirdRun;
    runsBeforeEnd = 0;
    // A budget of one cycle does not stop VU1: it is run again and again until the hook clears its
    // running bit.
    run(1, 0x40, 1);
    EXPECT_EQ(runsBeforeEnd, 3);
    // One program was emitted for VU0 and one for VU1.
    EXPECT_EQ(fakeSuperVuEmitter.programsEmitted, 2u) << "the second and third run reuse the program";
}

TEST_F(SuperVuBackEndTest, ARunChargesTheUnitAndAtMost3000StolenCyclesToTheEe)
{
    reserveAndReset();
    emuConfig.Speedhacks.VUCycleSteal = 2;
    for (u32 cycles : {100u, 5000u})
    {
        fakeSuperVuEmitter.cycles = cycles;
        VU1.cycle = 10;
        cpuRegs.cycle = 1000;
        // The two Q values differ, so a copy of the pending one into the visible register would be
        // noticed.
        VU1.VI[VuRegQ].UL[0] = 0x1234;
        VU1.pendingQ.UL[0] = 0x5678;
        run(1, cycles == 100 ? 0x80 : 0xA0); // the cycles are compiled into each program
        EXPECT_EQ(VU1.cycle, 10 + cycles);
        // With a steal setting of 2, a run of 100 cycles brings the EE to 1200. One of 5000 is
        // capped at 3000 and brings it to 7000, while the unit itself is charged in full.
        EXPECT_EQ(cpuRegs.cycle, 1000 + 2 * std::min(cycles, 3000u));
        EXPECT_EQ(VU1.VI[VuRegQ].UL[0], 0x1234u) << "no Q landed: VI[22] stays";
    }
}

TEST_F(SuperVuBackEndTest, ClearedProgramsAreKeptAndReusedWhenTheirMemoryComesBack)
{
    reserveAndReset();
    run(0, 0x100);
    ASSERT_EQ(fakeSuperVuEmitter.programsEmitted, 1u);
    // The program's check data is its block: the E pair and its delay slot, [0x100, 0x110).
    vu0.Clear(0x110, 1);
    EXPECT_EQ(programsInUse(0), 1u) << "[0x110, 0x118) lies past the program";
    // This range starts inside the delay slot, so even a partial overlap has to retire the
    // program.
    vu0.Clear(0x10C, 1);
    EXPECT_EQ(programsInUse(0), 0u) << "one word at 0x10C covers [0x10C, 0x114)";

    // The start address stays the same but the bytes differ, so the kept program must not be taken
    // for a match.
    writePair(m_micro0, 0x100, UpperNop | UpperE, LowerNop | 1); // other code
    run(0, 0x100);
    EXPECT_EQ(fakeSuperVuEmitter.programsEmitted, 2u);
    vu0.Clear(0x100, 4);
    writePair(m_micro0, 0x100, UpperNop | UpperE, LowerNop); // the first program's bytes again
    run(0, 0x100);
    EXPECT_EQ(fakeSuperVuEmitter.programsEmitted, 2u) << "the kept program is reused";
    // The first program has left the list to be used again, and the second is the one still kept.
    EXPECT_EQ(svuUnits[0].cachedFunctions[0x100 / 8].size(), 1u);
}

TEST_F(SuperVuBackEndTest, TheThirtyFirstClearedProgramOfAStartDestroysTheOldest)
{
    reserveAndReset();
    const VuRecFunction* first = nullptr;
    for (u32 i = 0; i < 31; ++i)
    {
        // The loop number goes into the delay slot's lower word, so each round gives a different
        // program with the same start.
        writePair(m_micro0, 0x208, UpperNop, LowerNop | i << 11);
        run(0, 0x200);
        if (i == 0)
            first = svuUnits[0].functionByPc[0x200 / 8];
        vu0.Clear(0x200, 2);
    }
    const VuRecFunctionList& kept = svuUnits[0].cachedFunctions[0x200 / 8];
    EXPECT_EQ(kept.size(), 30u);
    // The remembered pointer is only compared and never followed, since its program should no
    // longer exist.
    for (const auto& f : kept)
        EXPECT_NE(f.get(), first);
}

TEST_F(SuperVuBackEndTest, ACacheResetAskedForByARunningProgramWaitsUntilItHasLeft)
{
    reserveAndReset();
    run(1, 0x40);
    ASSERT_EQ(programsInUse(1), 1u);

    // A second program calls for a compile from inside its code.
    fakeSuperVuEmitter.hook = compileWhileCacheIsFull;
    // If the stub ended the program it would overwrite TPC, and the address left by the refused
    // compile could not be checked.
    fakeSuperVuEmitter.endProgram = false;
    runningCompile = {};
    VU1.VI[VuRegTpc].UL[0] = 0x60;
    VU0.VI[VuRegVpuStat].UL[0] |= Vu1Running;
    // The program is compiled before it is entered, so that the address and first byte of its code
    // are known when the hook runs.
    void* code = sVUfindOrCompile(0x60, 1);
    runningCompile.ownCode = static_cast<u8*>(code);
    runningCompile.ownFirstByte = *runningCompile.ownCode;
    VU0.VI[VuRegVpuStat].UL[0] &= ~Vu1Running;
    svuEnterCode(0x60, 1);

    EXPECT_EQ(runningCompile.result, reinterpret_cast<void*>(&svuLeaveCode)) << "the compile is refused";
    EXPECT_TRUE(runningCompile.pendingInside);
    EXPECT_EQ(runningCompile.ownFirstByteAfter, runningCompile.ownFirstByte)
        << "the running program's code stayed in place";
    // The refused compile leaves its target in TPC, so the next run can continue there once the
    // cache is empty.
    EXPECT_EQ(VU1.VI[VuRegTpc].UL[0], 0x80u) << "the program goes on at the requested address";
    // Once the program has left, both units are reset.
    EXPECT_FALSE(svuResetPending());
    EXPECT_EQ(programsInUse(1), 0u);
    // The write position is back at the start of the cache, so the reset really took place and was
    // not just forgotten.
    EXPECT_EQ(svuUnits[1].codePtr, vu1.GetCodeCache()->GetPtr());
    EXPECT_EQ(svuUnits[1].functionByPc[0x40 / 8], nullptr);
}
