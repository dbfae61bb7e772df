#pragma once

#include <atomic>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "VU/BaseVuCpuProvider.h"
#include "EeMemoryFixture.h"
#include "Boot/ElfLoader.h"
#include "EE/R5900.h"
#include "EE/R5900CpuProvider.h"
#include "EE/R5900Events.h"
#include "System/SysCoreThread.h"
#include "core/guest/GuestProgram.h"

// The emulation thread as the EE sees it while a test runs the EE on its own thread: never
// started, with the machine active while mayRun is set.
class EeTestCoreThread : public SysCoreThread
{
public:
    std::atomic<bool> mayRun{true};
    int gameStarts = 0;
    std::function<void()> onGameStart;
    int vsyncStarts = 0;
    std::function<void()> onVsyncStart;

    explicit EeTestCoreThread(const FrameLimiterClock& clock = hostFrameLimiterClock) : SysCoreThread(clock)
    {
    }
    ~EeTestCoreThread() override { Cancel(); }
    bool IsExecuting() const override { return mayRun; }
    void OnGameStartInThread() override
    {
        ++gameStarts;
        if (onGameStart)
            onGameStart();
    }
    // Counted, and the hook runs in place of the patches.
    void OnVsyncStart() override
    {
        ++vsyncStarts;
        if (onVsyncStart)
            onVsyncStart();
    }
    void SetExecutionMode(ExecMode mode) { m_ExecMode.store(mode); }
};

// Zeroes the EE side and its back end, and gives the other units their start-up state.
inline void resetEeState()
{
    resetMachineUnits();
    cpuClear();
    eeInterpreter.Reset();
}

// Puts a test's emulation thread in place of the application's for the scope.
class CoreThreadScope
{
    SysCoreThread* m_saved;

public:
    explicit CoreThreadScope(SysCoreThread& thread) : m_saved(coreThread) { coreThread = &thread; }
    ~CoreThreadScope() { coreThread = m_saved; }
    CoreThreadScope(const CoreThreadScope&) = delete;
    CoreThreadScope& operator=(const CoreThreadScope&) = delete;
};

// Counts the event tests: every one gives VU0 its turn.
class EventTestCounter : public BaseVuCpuProvider
{
public:
    int count = 0;
    const char* GetShortName() const override { return "countVU0"; }
    const wchar_t* GetLongName() const override { return L"VU0 event-test counter"; }
    void Reserve() override {}
    void Shutdown() override {}
    void Reset() override {}
    void Execute(u32) override {}
    void ExecuteBlock(bool) override { ++count; }
    void Clear(u32, u32) override {}
    u32 GetCacheReserve() const override { return 0; }
    void SetCacheReserve(u32) override {}
};

// The EE memory map with a zeroed EE side and a test emulation thread, counting event tests
// through VU0's turn in them.
class EeCpuTest : public EeMemoryTest
{
protected:
    EeTestCoreThread machineThread;
    CoreThreadScope machineThreadScope{machineThread};
    EventTestCounter eventTestCounter;
    BaseVuCpuProvider* savedVu0 = nullptr;

    int& eventTests() { return eventTestCounter.count; }

    void SetUp() override
    {
        EeMemoryTest::SetUp();
        resetEeState();
        savedVu0 = vu0Cpu;
        vu0Cpu = &eventTestCounter;
    }

    void TearDown() override
    {
        vu0Cpu = savedVu0;
        resetEeState();
        EeMemoryTest::TearDown();
    }

    // The host bytes behind a guest virtual address that maps to memory.
    static u8* host(u32 vaddr)
    {
        const u32 sum = vaddr + static_cast<u32>(vtlbVirtualMap->entries[vaddr >> VTLB_PAGE_BITS]);
        EXPECT_GE(static_cast<s32>(sum), 0) << std::hex << vaddr << " is not memory";
        return reinterpret_cast<u8*>(static_cast<uptr>(sum));
    }

    static GuestProgram load(const std::string& name)
    {
        GuestProgram program(name);
        EXPECT_FALSE(program.image.empty()) << name;
        std::memcpy(host(program["start"]), program.image.data(), program.image.size());
        return program;
    }
};
