/*
 * Drives the emulation thread over a fake back end and fake plug-ins and checks how it answers
 * requests such as resume, pause, suspend, reset, new settings, a loaded state and cancel. The
 * fakes add names such as open, commit and execute to a shared event list, which a test empties
 * with events.Take() to compare what happened and in which order. Through the hook
 * FakeBackEnd::onField a test runs code on the emulation thread, to throw, block or touch memory.
 * The hook outlives a test, so tests clear it once the thread is parked or ended.
 */
#include <algorithm>
#include <csetjmp>
#include <csignal>
#include <cstring>
#include <new>
#include <random>
#include <sys/mman.h>

#include "Boot/ElfLoader.h"
#include "Hw/Counters.h"
#include "CoreThreadTestSupport.h"
#include "core/GS/RunningGsThread.h"
#include "System/Patch.h"
#include "System/PluginEntryPoints.h"
#include "System/PluginErrors.h"
#include "Utilities/HostMemory.h"

using namespace CoreThreadTest;
using Strings = std::vector<std::string>;

namespace
{
class CoreThreadTest : public CoreThreadFixture
{
protected:
    TestCoreThread thread;

    void TearDown() override
    {
        // The thread has to end before the base class takes down what it runs on.
        thread.Cancel();
        CoreThreadFixture::TearDown();
    }

    SysSuspendableThread::ExecMode Mode() const { return thread.GetExecutionMode(); }

    // Resumes, waits for the back end to run, and forgets what happened on the way.
    void StartRunning()
    {
        thread.Resume();
        // A failed ASSERT leaves just this helper; the calling test goes on with its next line.
        ASSERT_TRUE(NextSlice());
    }

    static bool Contains(const Strings& list, const std::string& what)
    {
        return std::find(list.begin(), list.end(), what) != list.end();
    }
};

TEST_F(CoreThreadTest, FirstResumeResetsTheMachineOnceBeforeTheEeRuns)
{
    EXPECT_FALSE(thread.IsExecuting());
    StartRunning();
    EXPECT_TRUE(thread.IsExecuting());
    // 0xFFC0 & 0xFFBF is 0xFF80: the host mask clears bit 6 and leaves the others. The value was
    // captured on entry to the back end, so it shows what the slice really ran with.
    EXPECT_EQ(FakeBackEnd::mxcsrAtEntry.load(), 0xFFC0u & 0xFFBF)
        << "the FPU word, masked by the host's bits";
    EXPECT_EQ(fpuMxcsr.bitmask, 0xFFC0u & 0xFFBF);
    EXPECT_EQ(vuMxcsr.bitmask, 0xFFC0u & 0xFFBF);
    thread.Suspend(true);

    // The first park finds nothing open; the vsync timing comes with the CPU reset.
    const Strings expected = {"init",       "close",     "suspended", "open",  "commit",
                              "reset-cpus", "cpu-reset", "execute",   "close", "suspended"};
    // The list still holds the events of StartRunning, so this covers the whole life of the thread
    // so far: started, parked once, resumed, reset, run and suspended.
    EXPECT_EQ(events.Take(), expected);
    // The resume has used up all three requests; one left set would repeat its reset at the next
    // resume.
    EXPECT_FALSE(thread.ResetRequested());
    EXPECT_FALSE(thread.ResetRecompilers());
    EXPECT_FALSE(thread.ResetVsyncTimers());
}

TEST_F(CoreThreadTest, ParkAndResumeWithNothingChangedOnlyCommitsTheMemories)
{
    const struct
    {
        const char* name;
        // Suspend takes an argument and does not fit this pointer type, so a null pointer stands
        // for Suspend(true) in the table.
        void (SysSuspendableThread::*park)();
        Strings expected;
    } cases[] = {
        {"pause", &SysSuspendableThread::Pause, {"open", "commit", "execute", "paused"}},
        {"suspend", nullptr, {"open", "commit", "execute", "close", "suspended"}},
    };
    StartRunning();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto park = [&] { c.park ? (thread.*c.park)() : thread.Suspend(true); };
        park();
        // Drops what led up to this park, so the list compared below runs from one park to the
        // next.
        events.Take();
        thread.Resume();
        ASSERT_TRUE(NextSlice());
        park();
        EXPECT_EQ(events.Take(), c.expected);
        // Leaves the thread running, because the next row starts with a park.
        thread.Resume();
    }
}

TEST_F(CoreThreadTest, ResetRequestResetsTheMachineAtTheNextResume)
{
    const struct
    {
        const char* name;
        void (SysCoreThread::*request)();
        // What the call itself causes. RequestReset just suspends and leaves a request behind;
        // Reset also decommits the memories and resets the CPU providers before it returns.
        Strings atOnce;
    } cases[] = {
        {"RequestReset", &SysCoreThread::RequestReset, {"close", "suspended"}},
        {"Reset", &SysCoreThread::Reset, {"close", "suspended", "decommit", "reset-cpus"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        StartRunning();
        events.Take();
        (thread.*c.request)();
        EXPECT_EQ(Mode(), SysSuspendableThread::Suspended);
        EXPECT_FALSE(thread.IsExecuting());
        EXPECT_EQ(events.Take(), c.atOnce);

        // From here both rows expect the same list: whichever call was used, the next resume does
        // the full machine reset.
        StartRunning();
        thread.Suspend(true);
        const Strings expected = {"open",    "commit", "reset-cpus", "cpu-reset",
                                  "execute", "close",  "suspended"};
        EXPECT_EQ(events.Take(), expected);
    }
}

// Each row changes the settings in force one way, with the thread paused and no change pending.
TEST_F(CoreThreadTest, ApplySettingsSetsTheFlagsOfWhatChanged)
{
    const struct
    {
        const char* name;
        std::function<void(EmuCoreConfig&)> change;
        // The flags a row expects after ApplySettings. A row that assigns a fixed value needs one
        // that differs from the settings in force, or it would behave like the "equal" row.
        bool recompilers, profiler, vsync;
    } cases[] = {
        {"equal", [](EmuCoreConfig&) {}, false, false, false},
        {"GS frame limit", [](EmuCoreConfig& c) { c.GS.FrameLimitEnable = !c.GS.FrameLimitEnable; }, false,
         false, true},
        {"GS limit scalar", [](EmuCoreConfig& c) { c.GS.LimitScalar = FixedInt(150); }, false, false, true},
        {"recompiler", [](EmuCoreConfig& c) { c.Cpu.Recompiler.EnableEE = !c.Cpu.Recompiler.EnableEE; }, true,
         false, false},
        {"FPU word", [](EmuCoreConfig& c) { c.Cpu.FpuMxcsr.SetRoundMode(0); }, true, false, false},
        {"VU word", [](EmuCoreConfig& c) { c.Cpu.VuMxcsr.SetRoundMode(1); }, true, false, false},
        {"game fix", [](EmuCoreConfig& c) { c.Gamefixes.Set(3, !c.Gamefixes.Get(3)); }, true, false, false},
        {"speed-hack bit", [](EmuCoreConfig& c) { c.Speedhacks.WaitLoop = !c.Speedhacks.WaitLoop; }, true,
         false, false},
        {"EE cycle rate", [](EmuCoreConfig& c) { c.Speedhacks.EECycleRate = 2; }, true, false, false},
        {"VU cycle steal", [](EmuCoreConfig& c) { c.Speedhacks.VUCycleSteal = 1; }, true, false, false},
        {"profiler", [](EmuCoreConfig& c) { c.Profiler.Enabled = !c.Profiler.Enabled; }, false, true, false},
        {"trace log", [](EmuCoreConfig& c) { c.Trace.Enabled = !c.Trace.Enabled; }, false, false, false},
        {"BIOS file", [](EmuCoreConfig& c) { c.BiosFilename = wxFileName(L"/bios/other.bin"); }, false, false,
         false},
        {"flag bits", [](EmuCoreConfig& c) { c.EnablePatches = !c.EnablePatches; }, false, false, false},
        {"CPU and GS",
         [](EmuCoreConfig& c)
         {
             c.Cpu.FpuMxcsr.SetRoundMode(3);
             c.GS.FramesToSkip = 5;
         },
         true, false, true},
    };

    StartRunning();
    thread.Pause();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Starts from the settings the previous row left in force, so the two configurations
        // differ in this row's change alone.
        EmuCoreConfig next = emuConfig;
        c.change(next);
        EXPECT_TRUE(thread.ApplySettings(next));
        EXPECT_TRUE(emuConfig == next);
        EXPECT_EQ(thread.ResetRecompilers(), c.recompilers);
        EXPECT_EQ(thread.ResetProfilers(), c.profiler);
        EXPECT_EQ(thread.ResetVsyncTimers(), c.vsync);

        events.Take();
        // Zero serves as a marker: a value other than zero after the resume shows that the frame
        // limiter was started again.
        frameLimitStart = 0;
        thread.Resume();
        ASSERT_TRUE(NextSlice());
        thread.Pause();
        const Strings seen = events.Take();
        // A profiler change resets the CPU providers just as a recompiler change does; a GS change
        // alone does not.
        EXPECT_EQ(Contains(seen, "reset-cpus"), c.recompilers || c.profiler);
        EXPECT_EQ(frameLimitStart != 0, c.vsync) << "the frame limiter restarts now";
        // New settings must not reset the emulated machine: the game goes on where it was.
        EXPECT_FALSE(Contains(seen, "cpu-reset"));
        // The control words are checked in these rows only, after a resume that had to put them in
        // force, reduced to the bits the host supports.
        if (c.recompilers)
        {
            EXPECT_EQ(FakeBackEnd::mxcsrAtEntry.load(), next.Cpu.FpuMxcsr.bitmask & MxcsrMask);
            EXPECT_EQ(fpuMxcsr.bitmask, next.Cpu.FpuMxcsr.bitmask & MxcsrMask);
            EXPECT_EQ(vuMxcsr.bitmask, next.Cpu.VuMxcsr.bitmask & MxcsrMask);
        }
        // The resume has consumed the flags, so the next row starts with none pending.
        EXPECT_FALSE(thread.ResetRecompilers() || thread.ResetProfilers() || thread.ResetVsyncTimers());
    }
}

TEST_F(CoreThreadTest, ApplySettingsKeepsChangesNoResumeHasTakenYet)
{
    StartRunning();
    thread.Pause();
    EmuCoreConfig next = emuConfig;
    next.Cpu.Recompiler.EnableVU0 = !next.Cpu.Recompiler.EnableVU0;
    EXPECT_TRUE(thread.ApplySettings(next));
    // The first apply has already put the CPU change into emuConfig, so this second one finds a GS
    // difference only. The recompiler flag therefore has to be kept from before, not worked out
    // afresh.
    next.GS.VsyncQueueSize = 4;
    EXPECT_TRUE(thread.ApplySettings(next));
    EXPECT_TRUE(thread.ResetRecompilers()) << "the CPU change still wants its reset";
    EXPECT_TRUE(thread.ResetVsyncTimers());

    events.Take();
    frameLimitStart = 0;
    thread.Resume();
    ASSERT_TRUE(NextSlice());
    thread.Pause();
    const Strings seen = events.Take();
    EXPECT_TRUE(Contains(seen, "reset-cpus"));
    EXPECT_NE(frameLimitStart, 0u) << "the vsync timers were reset";
}

TEST_F(CoreThreadTest, SettingsAndStatesAreRefusedWhileTheThreadRuns)
{
    StartRunning();
    // A copy to compare with: a refused apply must leave every setting as it was.
    const EmuCoreConfig before = emuConfig;
    EmuCoreConfig next = emuConfig;
    next.GS.FramesToDraw = 7;
    EXPECT_FALSE(thread.ApplySettings(next)) << "a refused apply says so";
    EXPECT_TRUE(emuConfig == before);
    EXPECT_FALSE(thread.ResetVsyncTimers());

    SafeArray<u8> state;
    events.Take();
    // The buffer is empty, which a parked thread answers with an exception. Here the call returns
    // without one and without an event, so the buffer was not even read.
    thread.LoadStateFromBuffer(state);
    EXPECT_EQ(events.Take(), Strings{});
}

// Controllers that each suspend, apply settings of their own and resume: another's resume may come
// between one's suspend and its apply, which then finds the thread running. Each apply is looked
// at under the state lock, which keeps every resume out: it put its settings in force and said so,
// or left the settings in force as they were and said that.
TEST_F(CoreThreadTest, AnApplyThatFindsTheThreadResumedByAnotherSaysSo)
{
    StartRunning();
    constexpr int Controllers = 3, Rounds = 100;
    const EmuCoreConfig base = emuConfig;
    std::atomic<int> applied{0}, refused{0}, untrue{0};
    std::vector<std::thread> controllers;
    for (int c = 0; c < Controllers; ++c)
        controllers.emplace_back(
            [&, c]
            {
                for (int r = 0; r < Rounds; ++r)
                {
                    thread.Suspend(true);
                    EmuCoreConfig mine = base;
                    // Gives each apply a value of its own, 1000 to 1299: controller 2 in round 5
                    // uses 1205. One controller's settings can then not be mistaken for another's.
                    mine.GS.FramesToDraw = 1000 + c * Rounds + r;
                    {
                        Threading::ScopedLock lock(thread.StateLock());
                        // Read under the lock, so no other controller's apply can fall between
                        // this copy and the comparison.
                        const EmuCoreConfig before = emuConfig;
                        const bool taken = thread.ApplySettings(mine);
                        ++(taken ? applied : refused);
                        // Checks the return value against the settings: after true they must be
                        // this round's, after false the ones from before.
                        if (!(emuConfig == (taken ? mine : before)))
                            ++untrue;
                    }
                    thread.Resume();
                }
            });
    for (std::thread& c : controllers)
        c.join();
    EXPECT_EQ(untrue.load(), 0);
    EXPECT_EQ(applied + refused, Controllers * Rounds);
    EXPECT_GT(applied.load(), 0);
    // Recorded but not checked, because how often a resume gets in between depends on the
    // scheduler.
    RecordProperty("refused", refused.load());
}

TEST_F(CoreThreadTest, LoadedStateContinuesWithoutACpuReset)
{
    StartRunning();
    // Suspends the thread as well, which the load below needs, and leaves a reset pending for the
    // load to clear.
    thread.RequestReset();
    events.Take();

    // An empty buffer lacks even the first block id; a lone end id is a state holding nothing.
    SafeArray<u8> state;
    EXPECT_THROW(thread.LoadStateFromBuffer(state), Exception::SaveStateLoadError);
    EXPECT_TRUE(thread.ResetRequested()) << "a failed load leaves the reset pending";

    state.ExactAlloc(4);
    // Four 0xFF bytes read as -1, the end id.
    std::memset(state.GetPtr(), 0xFF, 4);
    events.Take();
    thread.LoadStateFromBuffer(state);
    // The load resets the CPU providers at once and drops the pending machine reset, which would
    // otherwise wipe the loaded state at the next resume.
    EXPECT_EQ(events.Take(), Strings{"reset-cpus"});
    EXPECT_FALSE(thread.ResetRequested());

    StartRunning();
    thread.Suspend(true);
    const Strings seen = events.Take();
    EXPECT_FALSE(Contains(seen, "cpu-reset"));
    EXPECT_TRUE(Contains(seen, "reset-cpus")) << "the back ends start afresh on the loaded machine";
}

TEST_F(CoreThreadTest, CancelEndsTheThreadWithThePluginsClosedAndShutDown)
{
    const struct
    {
        const char* name;
        // Brings the running thread into the state from which it is cancelled; the first row
        // leaves it running.
        std::function<void(SysCoreThread&)> park;
    } cases[] = {
        {"running", [](SysCoreThread&) {}},
        {"paused", [](SysCoreThread& t) { t.Pause(); }},
        {"suspended", [](SysCoreThread& t) { t.Suspend(true); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        StartRunning();
        c.park(thread);
        events.Take();
        thread.Cancel();
        EXPECT_FALSE(thread.RunningNow());
        EXPECT_EQ(Mode(), SysSuspendableThread::NoThread);
        EXPECT_FALSE(plugins.open);
        EXPECT_FALSE(plugins.initialised);
        EXPECT_FALSE(thread.IsExecuting());
        // Set again by the end of the thread, which is why the next start goes through a machine
        // reset.
        EXPECT_TRUE(thread.ResetRequested());
        // A running back end may start one more slice before the cancel reaches it.
        Strings ended = events.Take();
        ended.erase(std::remove(ended.begin(), ended.end(), "execute"), ended.end());
        // The same two events for all three rows, so a suspended thread, whose plug-ins are closed
        // already, goes through the close step again.
        EXPECT_EQ(ended, (Strings{"close", "shutdown"}));

        // The next machine starts from its reset again.
        StartRunning();
        thread.Suspend(true);
        const Strings seen = events.Take();
        EXPECT_TRUE(Contains(seen, "init"));
        EXPECT_TRUE(Contains(seen, "cpu-reset"));
        thread.Cancel();
    }
}

// A plug-in failing in the end-of-thread clean-up is logged, and the rest of the clean-up runs:
// otherwise the next request waits for a park of the ended thread.
TEST_F(CoreThreadTest, PluginFailureAtTheThreadEndIsLoggedAndTheEndCompletes)
{
    const ConsoleLines console;
    const struct
    {
        const char* name;
        // A reference into the fake plug-ins: setting it through the constant table switches on
        // the failure of that stage.
        std::atomic<bool>& fail;
        const wchar_t* logged;
    } cases[] = {
        {"close", plugins.failClose, L"close failed"},
        {"shutdown", plugins.failShutdown, L"shutdown failed"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        StartRunning();
        c.fail = true;
        // The failure happens on the emulation thread and must not come out of the caller's
        // cancel.
        EXPECT_NO_THROW(thread.Cancel());
        ASSERT_EQ(Mode(), SysSuspendableThread::NoThread);
        EXPECT_EQ(ConsoleLines::Count(c.logged), 1);
        EXPECT_FALSE(plugins.initialised) << "shut down after a failed close too";

        // A new start, run and suspend show that the failed clean-up left nothing behind that
        // blocks later requests.
        StartRunning();
        thread.Suspend(true);
        EXPECT_EQ(Mode(), SysSuspendableThread::Suspended);
        thread.Cancel();
    }
}

// The shell stops the machine with a 4-second limit: a thread that cooperates ends well within
// it, one stuck in the back end makes the cancel give up after it instead of hanging the caller.
TEST_F(CoreThreadTest, CancelWithATimeOut)
{
    const wxTimeSpan limit = wxTimeSpan::Seconds(4);
    StartRunning();
    EXPECT_TRUE(thread.Cancel(limit));
    EXPECT_FALSE(thread.RunningNow());

    std::atomic<bool> stuck{true};
    Semaphore entered;
    FakeBackEnd::onField = [&]
    {
        // Lets the slices pass once the test has released the thread, so that the pending cancel
        // can take effect.
        if (!stuck)
            return;
        entered.Post();
        while (stuck)
            sched_yield();
    };
    StartRunning();
    // Waits until the thread is inside the hook. A cancel sent earlier might still find it at a
    // safe point and succeed.
    ASSERT_TRUE(entered.TryTimedWait(wxTimeSpan::Seconds(patience.count())));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(thread.Cancel(limit));
    // Slightly under the 4 seconds, to allow for differences between the clocks.
    EXPECT_GE(secondsSince(start), 3.9);
    EXPECT_TRUE(thread.RunningNow());

    // The cancel gave up waiting but stays requested, so once the loop is released the thread ends
    // without a second one and Block returns.
    stuck = false;
    thread.Block();
    EXPECT_FALSE(thread.RunningNow());
    EXPECT_EQ(Mode(), SysSuspendableThread::NoThread);
    FakeBackEnd::onField = nullptr;
}

TEST_F(CoreThreadTest, SeventhExecutionErrorSuspendsTheMachine)
{
    const ConsoleLines console;
    const std::wstring tooMany = L"Too many execution errors.  VM execution has been suspended!";
    static std::atomic<int> faults{0};
    faults = 0;
    FakeBackEnd::onField = []
    {
        // Each call throws one fault until the counter is used up, so 6 gives six faults. The
        // first test keeps idle calls from counting below zero.
        if (faults > 0 && faults-- > 0)
            throw FakeCpuFault(L"fake EE fault");
    };
    auto faultsLogged = [] { return ConsoleLines::Count(L"fake EE fault"); };

    StartRunning();
    faults = 6;
    // Waits for the log and not for the counter, which drops before the exception has been
    // handled.
    ASSERT_TRUE(waitFor([&] { return faultsLogged() == 6; }));
    thread.Pause();
    EXPECT_EQ(Mode(), SysSuspendableThread::Paused) << "six faults are tolerated";
    EXPECT_EQ(ConsoleLines::Count(tooMany), 0);

    // A resume does not restart the count.
    thread.Resume();
    faults = 1;
    // Nobody asks for this suspend: the thread changes its own mode on the seventh fault.
    ASSERT_TRUE(waitFor([&] { return Mode() == SysSuspendableThread::Suspended; }));
    EXPECT_EQ(faultsLogged(), 7);
    EXPECT_EQ(ConsoleLines::Count(tooMany), 1);
    EXPECT_FALSE(plugins.open) << "a suspend, not a pause";

    // The seventh restarted it.
    thread.Resume();
    faults = 6;
    // Seven faults are logged so far, and six more make 13. They stay below the limit only because
    // the suspend restarted the count.
    ASSERT_TRUE(waitFor([&] { return faultsLogged() == 13; }));
    thread.Pause();
    EXPECT_EQ(ConsoleLines::Count(tooMany), 1);
    thread.Resume();
    faults = 1;
    ASSERT_TRUE(waitFor([&] { return Mode() == SysSuspendableThread::Suspended; }));
    EXPECT_EQ(ConsoleLines::Count(tooMany), 2);

    // A thread started again counts from zero: a slice after its first fault means no suspend.
    thread.Resume();
    // Leaves the old thread one fault short of a suspend, with 14 + 6 = 20 logged, before it is
    // cancelled.
    faults = 6;
    ASSERT_TRUE(waitFor([&] { return faultsLogged() == 20; }));
    thread.Cancel();
    // Drops slice signals of the cancelled thread, so that StartRunning waits for a slice of the
    // new one.
    FakeBackEnd::sliceStarted.Reset();
    StartRunning();
    faults = 1;
    ASSERT_TRUE(waitFor([&] { return faultsLogged() == 21; }));
    // The slice after the fault is the proof: a count carried over from the old thread would have
    // suspended here.
    ASSERT_TRUE(NextSlice());
    thread.Pause();
    EXPECT_EQ(ConsoleLines::Count(tooMany), 2);
    FakeBackEnd::onField = nullptr;
}

// What the thread cannot handle itself ends its task; the exception waits for whoever asks.
TEST_F(CoreThreadTest, ForeignExceptionsEndTheTask)
{
    // Armed once the thread runs, so the failure falls into an ordinary slice and not into the
    // start. The hooks take it with exchange and so throw a single time.
    static std::atomic<bool> armed{false};
    // Its GS open fails: the error waits on the GS thread for the emulation thread's safe point.
    static FailingGsThread* gsThread = nullptr;
    FailingGsThread failing;
    gsThread = &failing;
    const struct
    {
        const char* name;
        std::function<void()> arm;
    } cases[] = {
        {"captured by the GS thread",
         []
         {
             // Ends the slice: the GS check runs at the safe point after it.
             FakeBackEnd::onField = []
             {
                 if (!armed.exchange(false))
                     return;
                 // Leaves an exception waiting on the GS thread. The hook's own exception then
                 // just ends the slice, so the error that ends the task is the one from the GS
                 // thread.
                 if (!gsThread->Fail())
                     violation("the GS thread did not fail");
                 throw Exception::ExitCpuExecute();
             };
         }},
        {"left the back end",
         []
         {
             FakeBackEnd::onField = []
             {
                 if (armed.exchange(false))
                     throw Exception::OutOfMemory(L"test");
             };
         }},
        {"a standard-library error left the back end",
         []
         {
             FakeBackEnd::onField = []
             {
                 if (armed.exchange(false))
                     throw std::bad_alloc();
             };
         }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        c.arm();
        StartRunning();
        armed = true;
        ASSERT_TRUE(waitFor([&] { return !thread.RunningNow(); }));
        EXPECT_EQ(Mode(), SysSuspendableThread::NoThread);
        EXPECT_FALSE(plugins.initialised);
        // Holds for the std::bad_alloc row too, so a standard-library error has to reach the
        // caller as one of the emulator's own exception types.
        EXPECT_THROW(thread.RethrowException(), Exception::RuntimeError);
        // The GS thread's error has been taken over; one left there would come up again in the
        // next row.
        EXPECT_FALSE(mtgsThread.HasPendingException());
        FakeBackEnd::onField = nullptr;
    }
}

// Makes an inaccessible page readable and writable when the emulation thread touches it.
class UnprotectOnFault : public EventListener_PageFault
{
public:
    u8* page = nullptr;
    std::atomic<int> calls{0};

protected:
    void OnPageFault(const PageFaultInfo& info, bool& handled) override
    {
        // Faults elsewhere stay unhandled by this listener, with the flag left as it came in.
        if (info.addr < (uptr)page || info.addr >= (uptr)page + HostPageSize)
            return;
        ++calls;
        // The access has to be granted before the fault is reported as handled, because the
        // faulting write is then executed again and would fault a second time.
        ProtectMemory(page, HostPageSize, PageAccess_ReadWrite());
        handled = true;
    }
};

TEST_F(CoreThreadTest, PageFaultHandledInsideASliceLetsTheLoopGoOn)
{
    createPageFaultEvents();
    UnprotectOnFault listener;
    listener.page =
        static_cast<u8*>(mmap(nullptr, HostPageSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(listener.page, MAP_FAILED);
    static u8* target = nullptr;
    static std::atomic<bool> touch{false};
    target = listener.page;
    FakeBackEnd::onField = []
    {
        // One write only. The flag drops before the write, so a false value does not yet mean that
        // the byte is there.
        if (touch.exchange(false))
            *(volatile u8*)target = 0x5A;
    };

    StartRunning();
    touch = true;
    ASSERT_TRUE(waitFor([&] { return !touch; }));
    // Ends the slice in which the write was made, so the checks below see it completed.
    thread.Pause();
    thread.Resume();
    ASSERT_TRUE(NextSlice());
    EXPECT_EQ(Mode(), SysSuspendableThread::Running);
    // One fault for one write: the repeated instruction went through.
    EXPECT_EQ(listener.calls, 1);
    EXPECT_EQ(listener.page[0], 0x5A);
    // The thread ends before the hook is cleared and the page is unmapped.
    thread.Cancel();
    FakeBackEnd::onField = nullptr;
    munmap(listener.page, HostPageSize);
}

// A block the fault handler could not commit is raised on the emulation thread once the slice is
// over. The unhandled fault would kill the process, so a recovery handler wraps the page-fault
// source's: the source sees the fault first, then the recovery jumps back into the slice. The
// wrapping needs a process of its own.
static sigjmp_buf s_sliceRecovery;
// The handler that was installed before the recovery, kept so that the recovery can call it.
static struct sigaction s_pageFaultSource;

static void recoverAfterThePageFaultSource(int signo, siginfo_t* info, void* context)
{
    s_pageFaultSource.sa_sigaction(signo, info, context);
    // Goes back to the sigsetjmp in the hook, which then returns 1. The signal mask saved there is
    // restored too; without that SIGSEGV would stay blocked after leaving the handler this way.
    siglongjmp(s_sliceRecovery, 1);
}

class StarvedReserve : public BlockArrayReserve
{
public:
    StarvedReserve() : BlockArrayReserve(L"Starved") { SetBlockSize(1); }
};

TEST_F(CoreThreadTest, CommitFailureInsideASliceEndsTheTaskAfterIt)
{
    // Makes the child start the test program afresh and run up to this statement, instead of
    // forking a process that already has threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The exit code tells how the child ended: 0 for an OutOfMemory that names the Starved
    // reserve, 2 for one that names another, 3 if Block returned without an exception, 4 if the
    // handler in place does not take the three-argument form. The third page of the four reserved
    // is unmapped, so a commit there cannot succeed.
    EXPECT_EXIT(
        {
            // The fixture's recompilers may have brought the source up already; either way it is
            // the handler in place once it exists.
            createPageFaultEvents();
            struct sigaction recovery = {};
            recovery.sa_sigaction = recoverAfterThePageFaultSource;
            recovery.sa_flags = SA_SIGINFO;
            sigemptyset(&recovery.sa_mask);
            sigaction(SIGSEGV, &recovery, &s_pageFaultSource);
            if (!(s_pageFaultSource.sa_flags & SA_SIGINFO))
                _exit(4);
            static StarvedReserve* reserve = new StarvedReserve;
            const uptr base = 0x48000000;
            reserve->Reserve(4 * HostPageSize, base, 0);
            munmap((void*)(base + 2 * HostPageSize), HostPageSize);
            static std::atomic<bool> once{true};
            FakeBackEnd::onField = [base]
            {
                // The first pass gets 0 from sigsetjmp and writes into the hole. After the jump
                // back the result is 1, so the write is skipped and the slice goes on to its end.
                if (once.exchange(false) && sigsetjmp(s_sliceRecovery, 1) == 0)
                    *(volatile u8*)(base + 2 * HostPageSize + 8) = 1;
                throw Exception::ExitCpuExecute();
            };
            thread.Resume();
            try
            {
                thread.Block();
            }
            catch (const Exception::OutOfMemory& ex)
            {
                // The description shows that the error comes from this reserve and not from some
                // other failed allocation.
                _exit(ex.AllocDescription == L"Starved" ? 0 : 2);
            }
            _exit(3);
        },
        ::testing::ExitedWithCode(0), "");
}

// Several controllers issue requests at random; afterwards the thread still answers each request
// as it should. Bounded by time and by the fixture's watchdog.
TEST_F(CoreThreadTest, RandomRequestsFromSeveralThreadsEndConsistent)
{
    FakeBackEnd::onField = [this]
    {
        // Runs on the emulation thread in the middle of a slice, where it must find itself neither
        // parked nor without open plug-ins, whatever the workers ask for.
        const SysSuspendableThread::ExecMode mode = thread.GetExecutionMode();
        if (mode == SysSuspendableThread::Suspended || mode == SysSuspendableThread::Paused)
            violation("running while parked");
        if (!plugins.open)
            violation("running with the plug-ins closed");
    };
    StartRunning();

    constexpr int workerCount = 4;
    std::atomic<bool> stop{false};
    std::atomic<int> finished{0};
    std::atomic<int> requests{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < workerCount; ++w)
    {
        workers.emplace_back(
            [&, w]
            {
                // Each worker has a fixed seed of its own, 1 for the first and 7920 for the
                // second. The order in which their requests meet still varies from run to run.
                std::mt19937 rng(7919u * w + 1);
                while (!stop)
                {
                    switch (rng() % 5)
                    {
                        case 0:
                            thread.Suspend(true);
                            break;
                        case 1:
                            try
                            {
                                // This form may end in a CancelEvent, which is an accepted answer
                                // here and not a failure.
                                thread.Suspend(false);
                            }
                            catch (const Exception::CancelEvent&)
                            {
                            }
                            break;
                        case 2:
                            thread.Pause();
                            break;
                        default:
                            // Two of the five values resume, so the thread keeps being started
                            // again between the parks.
                            thread.Resume();
                            break;
                    }
                    ++requests;
                }
                // Counted after the last request, so the loop below knows when no worker can still
                // be waiting.
                ++finished;
            });
    }
    // The run lasts 1.5 s and at least 100 requests, however slowly a loaded machine serves them.
    const auto runEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    while (std::chrono::steady_clock::now() < runEnd || requests < 100)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    stop = true;
    // A request waits for the next park, which another worker's resume may have put off: keep
    // parking the thread until every worker is out.
    while (finished < workerCount)
    {
        try
        {
            thread.Suspend(false);
        }
        catch (const Exception::CancelEvent&)
        {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (std::thread& worker : workers)
        worker.join();

    // With the workers gone, one request at a time has to give exactly the state it asks for.
    thread.Suspend(true);
    EXPECT_EQ(Mode(), SysSuspendableThread::Suspended);
    EXPECT_FALSE(plugins.open);
    // Old slice signals from the random phase would let StartRunning pass without a new slice.
    FakeBackEnd::sliceStarted.Reset();
    StartRunning();
    EXPECT_EQ(Mode(), SysSuspendableThread::Running);
    EXPECT_TRUE(plugins.open);
    thread.Pause();
    EXPECT_EQ(Mode(), SysSuspendableThread::Paused);
    EXPECT_TRUE(plugins.open);
    thread.Cancel();
    EXPECT_EQ(Mode(), SysSuspendableThread::NoThread);
    EXPECT_FALSE(plugins.open);
    EXPECT_FALSE(plugins.initialised);
    FakeBackEnd::onField = nullptr;
}

TEST_F(CoreThreadTest, StartRefusesWithoutLoadedPlugins)
{
    plugins.loaded = false;
    try
    {
        // The refusal has to come as an exception in the caller, with no thread left behind and no
        // plug-in touched.
        thread.Resume();
        ADD_FAILURE() << "no thread can start without plug-ins";
    }
    catch (const Exception::ThreadCreationError& ex)
    {
        EXPECT_NE(ex.DiagnosticText().Find(L"EE Core"), wxNOT_FOUND) << ex.DiagnosticText();
    }
    EXPECT_EQ(Mode(), SysSuspendableThread::NoThread);
    EXPECT_FALSE(thread.RunningNow());
    EXPECT_EQ(events.Take(), Strings{});
}

void TAVRO_CALLBACK recordDev9Write32(u32 addr, u32 value)
{
    // Leaves a line such as "dev9 10000100=1", address and value in hex, in the same list as the
    // other events, so the order of the writes can be compared.
    events.Add(wxString::Format("dev9 %x=%x", addr, value).ToStdString());
}

// One IOP word per table and place, on the DEV9 page so that the plug-in's writes show which ones
// ran.
TEST_F(CoreThreadTest, VsyncAndGameStartHooksApplyWhatTheSettingsEnable)
{
    // The counts and the DEV9 entry are process-wide, so they are put back after the loop.
    const int savedPatches = patchCount, savedCheats = cheatCount;
    const _PS2Ewrite32 savedDev9Write32 = DEV9write32;
    DEV9write32 = recordDev9Write32;
    // The fourth field is the place: entries with 0 are applied at the game start, entries with 1
    // at a vsync. Each address occurs once, so a write tells which entry caused it.
    patchTable[0] = {1, PatchType_Word, PatchCpu_IOP, 0, 0x10000100, 1};
    patchTable[1] = {1, PatchType_Word, PatchCpu_IOP, 1, 0x10000104, 1};
    cheatTable[0] = {1, PatchType_Word, PatchCpu_IOP, 0, 0x10000200, 1};
    cheatTable[1] = {1, PatchType_Word, PatchCpu_IOP, 1, 0x10000204, 1};
    patchCount = cheatCount = 2;
    const std::string patches0 = "dev9 10000100=1", patches1 = "dev9 10000104=1";
    const std::string cheats0 = "dev9 10000200=1", cheats1 = "dev9 10000204=1";
    const struct
    {
        bool patches, cheats;
        // With both settings on, the patches are written before the cheats at either place.
        Strings vsync, gameStart;
    } cases[] = {
        {false, false, {}, {}},
        {true, false, {patches1}, {patches0}},
        {false, true, {cheats1}, {cheats0}},
        {true, true, {patches1, cheats1}, {patches0, cheats0}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "patches " << c.patches << ", cheats " << c.cheats);
        emuConfig.EnablePatches = c.patches;
        emuConfig.EnableCheats = c.cheats;
        events.Take();
        // Called directly on the test's own thread; no emulation thread is started in this test.
        thread.OnVsyncStart();
        EXPECT_EQ(events.Take(), c.vsync);
        gameCrc = 0x0BADF00D;
        // Cleared so that the ring holds just what the game start sends, a single packet with the
        // CRC.
        GsRingProbe::clear();
        thread.OnGameStartInThread();
        EXPECT_EQ(events.Take(), c.gameStart);
        EXPECT_EQ(GsRingProbe::headers(), (std::vector<std::array<u32, 3>>{{GsRingGameCrc, 0x0BADF00D, 0}}))
            << "the GS is told the game";
    }
    patchCount = savedPatches;
    cheatCount = savedCheats;
    DEV9write32 = savedDev9Write32;

    const ConsoleLines console;
    // The path is cut after its last slash: /games/demo.elf gives the root /games/.
    thread.SetElfOverride(L"/games/demo.elf");
    EXPECT_EQ(thread.GetElfOverride(), L"/games/demo.elf");
    EXPECT_EQ(ConsoleLines::Count(L"HLE Host: Set 'host:' root path to: /games/"), 1)
        << "the \"host:\" device serves the ELF's folder";
}
} // namespace
