// The application's plug-in manager with the kit of test plug-ins: every whole-set step reaches the
// plug-in listeners on the GUI thread, the plug-ins get their folders before they load and init,
// and a plug-in that fails to open is reported while the machine stays stopped.

#define KITLOG_CXX_HELPERS
#include "plugins/KitLog.h"

#include <algorithm>
#include <thread>

#include <wx/dir.h>
#include <wx/ffile.h>
#include <wx/filename.h>

#include "App/AppConfig.h"
#include "App/AppCorePlugins.h"
#include "App/AppCoreThread.h"
#include "core/gui/GuiTestHarness.h"
#include "core/System/CoreThreadTestSupport.h"

using namespace CoreThreadTest;
using GuiTest::app;
using GuiTest::pumpUntil;

namespace
{
const char* const kitNames[PluginId_Count] = {"kit_gs",  "kit_pad", "kit_spu2", "kit_cdvd",
                                              "kit_usb", "kit_fw",  "kit_dev9"};

wxString kitFile(const char* name)
{
    return wxString::Format(L"%s/%s.so", TAVRO_TEST_PLUGIN_DIR, name);
}

// Every plug-in status in arrival order.
class PluginStatusLog : public EventListener_Plugins
{
public:
    std::vector<int> codes;

protected:
    void DispatchEvent(const PluginEventType& status) override { codes.push_back(status); }
};

std::vector<std::string> callsStartingWith(const std::string& prefix)
{
    std::vector<std::string> found;
    for (const std::string& call : kitCalls())
        if (call.compare(0, prefix.size(), prefix) == 0)
            found.push_back(call);
    return found;
}

class AppCorePluginsTest : public ::testing::Test
{
protected:
    AppCorePlugins plugins;
    CoreThreadFakes fakes;
    CommandLineOverrides savedOverrides = commandLineOverrides;

    void SetUp() override
    {
        fakes.Install(plugins);
        kitReset();
        for (int pid = 0; pid < PluginId_Count; ++pid)
            commandLineOverrides.Filenames[pid + 1] = wxFileName(kitFile(kitNames[pid]));
        if (!app().SysExecutorThread.IsRunning())
            app().SysExecutorThread.Start();
    }
    void TearDown() override
    {
        plugins.SysCorePlugins::Unload();
        // Statuses still queued would reach the next test's listeners.
        app().ProcessPendingEvents();
        GuiTest::pumpOnce();
        commandLineOverrides = savedOverrides;
        fakes.Remove();
    }

    // Runs the step on a thread of its own while the GUI thread keeps pumping (the folder hand-over
    // and the single-plug-in steps wait for it), then dispatches what was posted.
    static void offGuiThread(const std::function<void()>& step)
    {
        std::atomic<bool> done{false};
        std::exception_ptr error;
        std::thread worker(
            [&]
            {
                try
                {
                    step();
                }
                catch (...)
                {
                    error = std::current_exception();
                }
                done = true;
            });
        EXPECT_TRUE(pumpUntil([&] { return done.load(); }));
        worker.join();
        GuiTest::pumpOnce();
        if (error)
            std::rethrow_exception(error);
    }

    void loadThroughTheExecutor(PluginStatusLog& log)
    {
        PostLoadCorePlugins();
        ASSERT_TRUE(pumpUntil([&] { return !log.codes.empty(); }));
        ASSERT_EQ(log.codes[0], CorePlugins_Loaded);
        ASSERT_TRUE(plugins.AreLoaded());
    }
};
} // namespace

TEST_F(AppCorePluginsTest, EveryStepOfTheWholeSetIsBroadcastInOrder)
{
    PluginStatusLog log;
    loadThroughTheExecutor(log);
    EXPECT_EQ(plugins.GetName(PluginId_DEV9), L"Kit DEV9");
    // The folders reach every plug-in before anything else is asked of it.
    EXPECT_EQ(callsStartingWith("GSsetLogDir").size(), 1u);
    EXPECT_EQ(callsStartingWith("GSsetSettingsDir").size(), 1u);

    offGuiThread(
        [&]
        {
            EXPECT_TRUE(plugins.Init());
            EXPECT_FALSE(plugins.Init()); // nothing left to initialise: no status
            plugins.Open();
            plugins.Open(); // all open already
            plugins.Close();
            plugins.Close();
            EXPECT_TRUE(plugins.Shutdown());
            plugins.Unload();
        });
    EXPECT_TRUE(pumpUntil([&] { return log.codes.size() >= 8; }));
    EXPECT_EQ(log.codes, (std::vector<int>{CorePlugins_Loaded, CorePlugins_Init, CorePlugins_Opening,
                                           CorePlugins_Opened, CorePlugins_Closing, CorePlugins_Closed,
                                           CorePlugins_Shutdown, CorePlugins_Unloaded}));
    EXPECT_EQ(callsStartingWith("GSinit").size(), 1u);
    EXPECT_EQ(callsStartingWith("DEV9open").size(), 1u);
    EXPECT_FALSE(plugins.AreAnyLoaded());
}

TEST_F(AppCorePluginsTest, LoadingWhenAllAreLoadedDoesNothing)
{
    PluginStatusLog log;
    loadThroughTheExecutor(log);
    // Posted by hand: PostLoadCorePlugins would not even post it.
    app().SysExecutorThread.GetEvtHandler()->AddPendingEvent(new SysExecEvent_LoadCorePlugins);
    PostShutdownPlugins(); // a marker behind it: nothing initialised, so no status either
    PostUnloadPlugins();
    ASSERT_TRUE(pumpUntil([&] { return log.codes.size() >= 2; }));
    EXPECT_EQ(log.codes, (std::vector<int>{CorePlugins_Loaded, CorePlugins_Unloaded}));
    EXPECT_EQ(callsStartingWith("GSsetLogDir").size(), 1u); // no second hand-over
}

TEST_F(AppCorePluginsTest, SinglePluginStepsOfOtherThreadsRunOnTheGuiThread)
{
    PluginStatusLog log;
    loadThroughTheExecutor(log);
    offGuiThread(
        [&]
        {
            plugins.Init(PluginId_PAD);
            EXPECT_TRUE(plugins.IsInitialized(PluginId_PAD));
            plugins.Shutdown(PluginId_PAD);
            EXPECT_FALSE(plugins.IsInitialized(PluginId_PAD));
            plugins.Unload(PluginId_USB);
            EXPECT_FALSE(plugins.IsLoaded(PluginId_USB));
            plugins.Load(PluginId_USB, kitFile("kit_usb_bare"));
            EXPECT_TRUE(plugins.IsLoaded(PluginId_USB));
            // The core's errors come back to the caller.
            EXPECT_THROW(plugins.Load(PluginId_FW, kitFile("no_such_plugin")), Exception::PluginLoadError);
        });
    EXPECT_EQ(callsStartingWith("PADinit").size(), 1u);
    EXPECT_EQ(callsStartingWith("PADshutdown").size(), 1u);
    EXPECT_TRUE(plugins.IsLoaded(PluginId_FW)); // the previous library stays
}

TEST_F(AppCorePluginsTest, OverridesThatAreNotFilesFallBackToTheConfiguredFiles)
{
    commandLineOverrides.Filenames[PluginId_GS + 1] = wxFileName(wxString(TAVRO_TEST_PLUGIN_DIR));
    commandLineOverrides.Filenames[PluginId_PAD + 1] = wxFileName(kitFile("no_such_plugin"));
    commandLineOverrides.Filenames[PluginId_SPU2 + 1] = wxFileName();
    wxString files[PluginId_Count];
    ResolvePluginFilenames(files);
    EXPECT_EQ(files[PluginId_GS], AppConfig::PluginFilePath(PluginId_GS));
    EXPECT_EQ(files[PluginId_PAD], AppConfig::PluginFilePath(PluginId_PAD));
    EXPECT_EQ(files[PluginId_SPU2], AppConfig::PluginFilePath(PluginId_SPU2));
    EXPECT_EQ(files[PluginId_CDVD], kitFile("kit_cdvd"));
}

TEST(PluginFileList, ListsTheLibrariesOfTheFolderItselfAsAbsolutePaths)
{
    const wxString root = wxFileName::CreateTempFileName(L"pluginlist");
    wxRemoveFile(root);
    ASSERT_TRUE(wxFileName::Mkdir(root + L"/sub", wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL));
    for (const wchar_t* name : {L"/a.so", L"/b.so", L"/notes.txt", L"/sub/c.so", L"/.hidden.so"})
        wxFFile(root + name, L"w").Write(L"x");

    EXPECT_EQ(GetPluginFileList(wxDirName(root + L"/missing")), 0);
    EXPECT_FALSE(wxDir::Exists(root + L"/missing"));

    wxArrayString list;
    EXPECT_EQ(GetPluginFileList(wxDirName(root), &list), 2);
    list.Sort();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], root + L"/a.so");
    EXPECT_EQ(list[1], root + L"/b.so");
    EXPECT_EQ(GetPluginFileList(wxDirName(root)), 2);
    wxFileName::Rmdir(root, wxPATH_RMDIR_RECURSIVE);
}

namespace
{
class KitCoreThread : public AppCoreThread
{
public:
    KitCoreThread() { FakeBackEnd::thread = this; }
    ~KitCoreThread() override { SysCoreThread::Cancel(true); }

protected:
    void DoCpuReset() override {}
};
} // namespace

TEST_F(AppCorePluginsTest, APluginThatFailsToOpenIsReportedAndTheMachineDoesNotRun)
{
    commandLineOverrides.Filenames[PluginId_DEV9 + 1] = wxFileName(kitFile("kit_dev9_failopen"));
    PluginStatusLog log;
    loadThroughTheExecutor(log);
    app().TakeEscapedExceptions();

    KitCoreThread thread;
    SysCoreThread* savedThread = coreThread;
    coreThread = &thread;
    thread.Resume(); // posted to the executor, which initialises the plug-ins and starts the thread
    EXPECT_TRUE(pumpUntil([&] { return !thread.IsRunning() && log.codes.size() >= 3; }));
    std::vector<wxString> escaped;
    EXPECT_TRUE(pumpUntil(
        [&]
        {
            for (const wxString& text : app().TakeEscapedExceptions())
                escaped.push_back(text);
            return !escaped.empty();
        }));
    coreThread = savedThread;

    ASSERT_EQ(escaped.size(), 1u);
    EXPECT_NE(escaped[0].Find(L"DEV9"), wxNOT_FOUND) << escaped[0];
    EXPECT_EQ(FakeBackEnd::slices.load(), 0); // not one slice of the machine ran
    EXPECT_FALSE(plugins.AreAnyOpen());       // what opened before the failure is closed again
    ASSERT_GE(log.codes.size(), 3u);
    EXPECT_EQ(log.codes[1], CorePlugins_Init);
    EXPECT_EQ(log.codes[2], CorePlugins_Opening);
    EXPECT_EQ(std::count(log.codes.begin(), log.codes.end(), int(CorePlugins_Opened)), 0);
}

TEST_F(AppCorePluginsTest, OpeningInTurboModeTurnsVerticalSyncOff)
{
    PluginStatusLog log;
    loadThroughTheExecutor(log);
    LimiterMode = Limit_Turbo;
    offGuiThread(
        [&]
        {
            plugins.Init();
            kitReset();
            plugins.Open();
            plugins.Close();
        });
    LimiterMode = Limit_Nominal;
    EXPECT_EQ(callsStartingWith("GSsetVsync"), (std::vector<std::string>{"GSsetVsync 0"}));
}

TEST_F(AppCorePluginsTest, SwappingOnePluginWithoutAMachineClosesItAndSavesNoState)
{
    PluginStatusLog log;
    loadThroughTheExecutor(log);
    offGuiThread(
        [&]
        {
            plugins.Init();
            plugins.Open();
        });
    ASSERT_TRUE(plugins.IsOpen(PluginId_PAD));
    kitReset();
    {
        CorePauseScope paused(new SysExecEvent_SaveSinglePlugin(PluginId_GS));
        EXPECT_TRUE(singlePluginRecovery);
        EXPECT_FALSE(plugins.IsOpen(PluginId_GS));
        EXPECT_TRUE(plugins.IsOpen(PluginId_SPU2)); // the core closes the PAD with the GS, nothing else
        paused.AllowResume();
    }
    EXPECT_TRUE(pumpUntil([] { return !singlePluginRecovery; }));
    EXPECT_EQ(callsStartingWith("GSclose").size(), 1u);
    EXPECT_TRUE(callsStartingWith("GSfreeze").empty());
    offGuiThread([&] { plugins.Close(); });
}

TEST_F(AppCorePluginsTest, TheRenderSwitchKeepsTheGsStateOfARunningMachine)
{
    PluginStatusLog log;
    loadThroughTheExecutor(log);
    KitCoreThread thread;
    SysCoreThread* savedThread = coreThread;
    coreThread = &thread;
    thread.Resume(); // the executor's init hands the folders over through the GUI thread
    ASSERT_TRUE(pumpUntil([&] { return thread.GetExecutionMode() == SysSuspendableThread::Running; }));
    ASSERT_TRUE(NextSlice());
    ASSERT_TRUE(thread.HasActiveMachine());

    kitReset();
    renderSwitch = false;
    app().GlobalCommands->find("Sys_RenderswitchToggle")->second->Invoke();
    EXPECT_TRUE(renderSwitch);
    EXPECT_TRUE(pumpUntil([&] { return plugins.IsOpen(PluginId_GS); })); // reopened by the resumed thread
    // Saved, then loaded back (size queries aside).
    std::vector<std::string> freezes = callsStartingWith("GSfreeze");
    freezes.erase(std::remove(freezes.begin(), freezes.end(), "GSfreeze 2"), freezes.end());
    EXPECT_EQ(freezes, (std::vector<std::string>{"GSfreeze 1", "GSfreeze 0"}));
    // The state put back is the state that was saved.
    EXPECT_EQ(kitLastData("GSfreeze 0"), kitLastData("GSfreeze 1"));
    EXPECT_FALSE(kitLastData("GSfreeze 1").empty());
    EXPECT_FALSE(singlePluginRecovery);
    renderSwitch = false;

    thread.Cancel();
    coreThread = savedThread;
}
