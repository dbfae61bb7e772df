/*
 * Checks how the application's three status streams reach their listeners: which callback a code
 * selects, who hears first, and what happens when a listener throws, appears or goes away during a
 * broadcast. A Recorder listens from its construction to its destruction and adds its name and the
 * callback's to one shared journal. The fixture empties the journal before a test, and tests with
 * several rounds clear it between them. The journal has no lock, so the broadcasts that fill it
 * have to run on the test's own thread.
 */
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/gui/GuiTestHarness.h"
#include "Utilities/IniInterface.h"
#include "common/src/Utilities/ThreadTestSupport.h"

using GuiTest::app;
using GuiTest::pumpUntil;

namespace
{
std::vector<std::string> journal;

// Writes "<name>:<callback>" for every callback of the three streams.
class Recorder : public EventListener_CoreThread, public EventListener_Plugins, public EventListener_AppStatus
{
public:
    std::string name;
    // Lets a test act from inside a broadcast: throw, or create and delete listeners. Empty means
    // that the callback only notes.
    std::function<void()> onStarted;
    const IniAccess* lastIni = nullptr;

    explicit Recorder(std::string n) : name(std::move(n)) {}

protected:
    void note(const char* what) { journal.push_back(name + ":" + what); }

    void CoreThread_OnStarted() override
    {
        // Noted before onStarted runs, so a listener that throws still leaves its entry.
        note("started");
        if (onStarted)
            onStarted();
    }
    void CoreThread_OnResumed() override { note("resumed"); }
    void CoreThread_OnSuspended() override { note("suspended"); }
    void CoreThread_OnReset() override { note("reset"); }
    void CoreThread_OnStopped() override { note("stopped"); }

    void CorePlugins_OnLoaded() override { note("loaded"); }
    void CorePlugins_OnInit() override { note("init"); }
    void CorePlugins_OnOpening() override { note("opening"); }
    void CorePlugins_OnOpened() override { note("opened"); }
    void CorePlugins_OnClosing() override { note("closing"); }
    void CorePlugins_OnClosed() override { note("closed"); }
    void CorePlugins_OnShutdown() override { note("shutdown"); }
    void CorePlugins_OnUnloaded() override { note("unloaded"); }

    void AppStatusEvent_OnSettingsLoadSave(const AppSettingsEventInfo& info) override
    {
        // Anything other than AppStatus_SettingsLoaded is written as "loadsave 1".
        note(info.evt_type == AppStatus_SettingsLoaded ? "loadsave 0" : "loadsave 1");
        // Kept only to compare addresses; it is not used to read or write settings.
        lastIni = info.ini;
    }
    void AppStatusEvent_OnSettingsApplied() override { note("applied"); }
    void AppStatusEvent_OnExit() override { note("exit"); }
};

void dispatchCore(CoreThreadStatus status)
{
    app().m_evtsrc_CoreThreadStatus.Dispatch(status);
}

// Takes no argument, so that it can be handed to PostMethodToGuiThread as a plain function.
void dispatchStarted()
{
    dispatchCore(CoreThread_Started);
}

class StatusListeners : public ::testing::Test
{
protected:
    void SetUp() override { journal.clear(); }
};
} // namespace

TEST_F(StatusListeners, EachCodeReachesItsCallback)
{
    Recorder r("r");
    // The index is the code that is sent. Code 0 has an empty name and must reach no callback;
    // code 3 must give exactly "r:suspended".
    const std::vector<std::string> core = {"", "started", "resumed", "suspended", "reset", "stopped"};
    for (size_t code = 0; code < core.size(); code++)
    {
        journal.clear();
        dispatchCore(static_cast<CoreThreadStatus>(code));
        EXPECT_EQ(journal, core[code].empty() ? std::vector<std::string>{}
                                              : std::vector<std::string>{"r:" + core[code]})
            << "core-thread code " << code;
    }
    // These codes start at 0 with a real event, so unlike the core-thread list there is no empty
    // entry.
    const std::vector<std::string> plugins = {"loaded",  "init",   "opening",  "opened",
                                              "closing", "closed", "shutdown", "unloaded"};
    for (size_t code = 0; code < plugins.size(); code++)
    {
        journal.clear();
        app().m_evtsrc_CorePluginStatus.Dispatch(static_cast<PluginEventType>(code));
        EXPECT_EQ(journal, std::vector<std::string>{"r:" + plugins[code]}) << "plug-in code " << code;
    }
    // Codes 0 and 1 share one callback, which tells them apart by evt_type; the other two have
    // callbacks of their own.
    const std::vector<std::string> status = {"loadsave 0", "loadsave 1", "applied", "exit"};
    for (size_t code = 0; code < status.size(); code++)
    {
        journal.clear();
        app().m_evtsrc_AppStatus.Dispatch(AppSettingsEventInfo{static_cast<AppEventType>(code), nullptr});
        EXPECT_EQ(journal, std::vector<std::string>{"r:" + status[code]}) << "application code " << code;
    }
}

TEST_F(StatusListeners, TheLatestListenerHearsFirstAndAThrowingOneIsSkipped)
{
    ConsoleLines log;
    Recorder a("a"), b("b");
    // b stands between the other two in calling order, so a's entry proves that the broadcast went
    // on after the exception.
    b.onStarted = [] { throw Exception::RuntimeError(); };
    Recorder c("c");
    dispatchStarted();
    // Registered as a, b, c and called in reverse.
    EXPECT_EQ(journal, (std::vector<std::string>{"c:started", "b:started", "a:started"}));
    EXPECT_EQ(log.Count(L"Ignoring runtime error thrown from event listener: "), 1);
}

TEST_F(StatusListeners, ListenersAddedOrRemovedDuringABroadcastWaitForTheNextOne)
{
    // A raw pointer, because the listener is deleted from within the changer's callback, before
    // its own turn in the same broadcast.
    auto* removed = new Recorder("removed"); // registered first, so called after the changer
    std::unique_ptr<Recorder> added;
    Recorder changer("changer");
    changer.onStarted = [&]
    {
        if (!added)
            added = std::make_unique<Recorder>("added");
        delete removed;
        removed = nullptr;
    };
    dispatchStarted();
    // "removed" is gone and must not be called any more; "added" exists already but was not there
    // when the broadcast began.
    EXPECT_EQ(journal, (std::vector<std::string>{"changer:started"}));

    journal.clear();
    // The second broadcast should only show who is registered now, without changing the list
    // again.
    changer.onStarted = nullptr;
    dispatchStarted();
    EXPECT_EQ(journal, (std::vector<std::string>{"added:started", "changer:started"}));
}

TEST_F(StatusListeners, PostedEventsReachTheListenersPresentWhenTheyAreDispatched)
{
    auto early = std::make_unique<Recorder>("early");
    // Only queues the call. By the time pumpUntil runs it, early has been destroyed and late has
    // joined, so the list that counts is the one at dispatch, not at posting.
    app().PostMethodToGuiThread(dispatchStarted);
    Recorder late("late");
    early.reset();
    EXPECT_TRUE(pumpUntil([] { return !journal.empty(); }));
    EXPECT_EQ(journal, (std::vector<std::string>{"late:started"}));
}

TEST_F(StatusListeners, SettingsLoadAndSaveReachListenersOnlyFromTheGuiThread)
{
    Recorder r("r");
    // Neither has a configuration behind it: the test needs only their addresses and the
    // direction, loading or saving, that their types stand for.
    IniReader reader(nullptr);
    IniWriter writer(nullptr);
    DispatchSettingsLoadSave(reader);
    EXPECT_EQ(r.lastIni, &reader);
    DispatchSettingsLoadSave(writer);
    EXPECT_EQ(r.lastIni, &writer);
    EXPECT_EQ(journal, (std::vector<std::string>{"r:loadsave 0", "r:loadsave 1"}));

    journal.clear();
    // The same call that was heard above leaves no entry from another thread. The join comes
    // before the journal is read, so the check cannot run too early.
    std::thread worker([&] { DispatchSettingsLoadSave(reader); });
    worker.join();
    EXPECT_TRUE(journal.empty());
}
