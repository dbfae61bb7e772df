// The hotkey commands reached through key events: a window whose key handler looks the key up in
// an accelerator map, the way the GS window and the plug-ins' forwarded keys reach the commands.
// The GS plug-in is the kit's, so its calls show what the commands asked of it.

#define KITLOG_CXX_HELPERS
#include "plugins/KitLog.h"

#include <wx/frame.h>

#include "App/App.h"
#include "App/AppConfig.h"
#include "App/AppCorePlugins.h"
#include "core/gui/GuiTestHarness.h"
#include "SaveData/SaveSlots.h"
#include "core/System/CoreThreadTestSupport.h"

using namespace CoreThreadTest;
using GuiTest::app;

namespace
{
typedef KeyAcceleratorCode AAC;

// At file level because recordWarning is a plain function with no object to write into.
// WarningCapture empties it when a capture begins, so the text of an earlier test does not count.
std::vector<std::string> warnings;

void recordWarning(const wxString& text)
{
    warnings.push_back(std::string(text.utf8_str()));
}

// Console output captured for the test's life.
class WarningCapture
{
    ConsoleWriter m_saved = Console;

public:
    // m_saved has copied the active writer before this body runs, so the destructor puts back
    // exactly what was there. The replacement is a copy with just WriteLn redirected; its other
    // functions stay those of the previous writer.
    WarningCapture()
    {
        warnings.clear();
        ConsoleWriter writer = Console;
        writer.WriteLn = recordWarning;
        SetActiveConsoleWriter(writer);
    }
    ~WarningCapture() { SetActiveConsoleWriter(m_saved); }
};

// Counts the suspend requests and then passes each one on, so the real behaviour of the base class
// still takes place.
class SuspendCountingThread : public AppCoreThread
{
public:
    int suspends = 0;
    // Declaring this override hides the base class's other Suspend overloads, which the
    // using-declaration below makes callable again.
    void Suspend(bool isBlocking) override
    {
        ++suspends;
        AppCoreThread::Suspend(isBlocking);
    }
    using AppCoreThread::Suspend;
};

class HotkeyTest : public ::testing::Test
{
protected:
    AppCorePlugins plugins;
    CoreThreadFakes fakes;
    SuspendCountingThread thread;
    // This and savedConfig are read while the fixture is constructed, before SetUp replaces the
    // globals, so TearDown can restore the previous values.
    SysCoreThread* savedThread = coreThread;
    AppConfig* savedConfig = appConfig;
    AcceleratorDictionary keys;
    wxFrame* window = nullptr;
    wxFrame* mainFrame = nullptr;

    // Puts the globals the commands read or change into a known state, since they outlive a single
    // test, then loads the kit plug-ins and creates the windows. The core thread and configuration
    // are replaced before the plug-ins load.
    void SetUp() override
    {
        fakes.Install(plugins);
        coreThread = &thread;
        appConfig = new AppConfig;
        kitReset();
        CurrentSaveSlot = 0;
        SavingLoadingFlag.exchange(0);
        LimiterMode = Limit_Nominal;
        renderSwitch = false;
        recordingFlag = 0;
        // The application object is shared by the tests and TearDown leaves its executor running,
        // so a later test may find it already started.
        if (!app().SysExecutorThread.IsRunning())
            app().SysExecutorThread.Start();

        wxString files[PluginId_Count];
        // The position in this list is the plug-in id that the loop below uses as its index, so
        // the order must match the PluginId values.
        const char* const names[] = {"kit_gs",  "kit_pad", "kit_spu2", "kit_cdvd",
                                     "kit_usb", "kit_fw",  "kit_dev9"};
        for (int pid = 0; pid < PluginId_Count; ++pid)
            files[pid] = wxString::Format(L"%s/%s.so", TAVRO_TEST_PLUGIN_DIR, names[pid]);
        // The qualified name calls the base class's Load directly, whatever AppCorePlugins
        // declares under that name. TearDown unloads in the same way.
        plugins.SysCorePlugins::Load(files);

        window = new wxFrame(nullptr, wxID_ANY, L"GS");
        // The key and its modifiers are packed into one number, which is the dictionary's key.
        // Using find leaves the dictionary unchanged for an unmapped key, which is then ignored.
        // The lambda holds the fixture's pointer, so the window must be gone before the fixture
        // is.
        window->Bind(wxEVT_KEY_DOWN,
                     [this](wxKeyEvent& evt)
                     {
                         auto found = keys.find(static_cast<int>(AAC(evt).val32));
                         if (found != keys.end())
                             found->second->Invoke();
                     });
        app().GsFrameId = window->GetId();
        mainFrame = new wxFrame(nullptr, wxID_ANY, L"Main");
        app().MainFrameId = mainFrame->GetId();
        // Drops the calls logged while the plug-ins loaded, so a test compares just the calls its
        // own key presses cause.
        kitReset();
    }
    // The window ids are cleared before the frames go, so a lookup by id cannot reach a dying
    // window. Destroy defers the deletion of a frame to the event loop, hence the pump. The
    // plug-ins are unloaded while this fixture's configuration and core thread are still in place.
    void TearDown() override
    {
        app().GsFrameId = -1;
        app().MainFrameId = -1;
        window->Destroy();
        mainFrame->Destroy();
        GuiTest::pumpOnce();
        plugins.SysCorePlugins::Unload();
        LimiterMode = Limit_Nominal;
        renderSwitch = false;
        recordingFlag = 0;
        delete appConfig;
        appConfig = savedConfig;
        coreThread = savedThread;
        fakes.Remove();
    }

    // Hands a hand-made event straight to the window, so neither focus nor a real keyboard is
    // needed. ProcessEvent returns after the handler has run; work a command passes to another
    // thread must still be waited for.
    void press(int code, bool ctrl = false, bool alt = false, bool shift = false)
    {
        wxKeyEvent evt(wxEVT_KEY_DOWN);
        evt.m_keyCode = code;
        evt.SetControlDown(ctrl);
        evt.SetAltDown(alt);
        evt.SetShiftDown(shift);
        evt.SetEventObject(window);
        window->GetEventHandler()->ProcessEvent(evt);
    }

    GSConfig& gs() { return appConfig->EmuOptions.GS; }
};
} // namespace

TEST(HotkeyCommands, TheTableHoldsTheFifteenCommandsInOrderAndTheDictionaryFindsThem)
{
    const char* const ids[] = {"States_FreezeCurrentSlot",
                               "States_DefrostCurrentSlot",
                               "States_CycleSlotForward",
                               "States_CycleSlotBackward",
                               "Frameskip_Toggle",
                               "Framelimiter_TurboToggle",
                               "Framelimiter_SlomoToggle",
                               "Framelimiter_MasterToggle",
                               "Sys_Suspend",
                               "Sys_TakeSnapshot",
                               "Sys_RenderswitchToggle",
                               "Sys_LoggingToggle",
                               "Sys_FreezeGS",
                               "Sys_RecordingToggle",
                               "FullscreenToggle"};
    for (size_t i = 0; i < std::size(ids); ++i)
    {
        EXPECT_STREQ(HotkeyCommandTable[i].Id, ids[i]);
        // Compares addresses: the dictionary must point at the table's own entries, not at copies.
        EXPECT_EQ(app().GlobalCommands->find(ids[i])->second, &HotkeyCommandTable[i]);
    }
    // A null Id marks the end of the table. The size check after it shows that the dictionary
    // holds no names beyond those looked up above.
    EXPECT_EQ(HotkeyCommandTable[std::size(ids)].Id, nullptr);
    EXPECT_EQ(app().GlobalCommands->size(), std::size(ids));
    EXPECT_STREQ(HotkeyCommandTable[2].Fullname, L"Cycle to next slot");
    EXPECT_EQ(HotkeyCommandTable[4].Fullname, nullptr);
}

TEST(HotkeyCommands, GlobalAcceleratorsHoldTheSixDefaults)
{
    app().InitDefaultGlobalAccelerators();
    AcceleratorDictionary& global = *app().GlobalAccelerators;
    EXPECT_EQ(global.size(), 6u);
    EXPECT_STREQ(global[AAC(WXK_F2).Shift().val32]->Id, "States_CycleSlotBackward");
    EXPECT_STREQ(global[AAC(WXK_F4).Shift().val32]->Id, "Frameskip_Toggle");
    EXPECT_EQ(global.count(AAC(WXK_F8).val32), 0u);
    EXPECT_EQ(AAC(WXK_F2).Shift().val32, 8u << 16 | 341u); // Shift is bit 3 of the high half
    // Shift is 8 and Cmd is 2, together 0xA in the high half; Tab is key code 9 in the low half.
    EXPECT_EQ(AAC(WXK_TAB).Shift().Cmd().val32, 0xA0009u);
    EXPECT_EQ(AAC(WXK_RETURN).Alt().ToString(), L"Alt+Enter");
}

TEST(HotkeyCommands, UnknownCommandsAndKeysMappedTwiceAreReported)
{
    WarningCapture capture;
    AcceleratorDictionary dict;
    dict.Map(AAC(WXK_F5), "No_Such_Command");
    EXPECT_EQ(dict.count(AAC(WXK_F5).val32), 0u);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("Kbd Accelerator 'F5' is mapped to unknown command 'No_Such_Command'"),
              std::string::npos)
        << warnings[0];

    // F5 is still free because the unknown command was not stored, so this mapping is silent. The
    // next one replaces it and adds the second warning.
    dict.Map(AAC(WXK_F5), "Sys_Suspend");
    dict.Map(AAC(WXK_F5), "Sys_FreezeGS");
    EXPECT_STREQ(dict[AAC(WXK_F5).val32]->Id, "Sys_FreezeGS");
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_NE(
        warnings[1].find("Kbd Accelerator 'F5' is mapped multiple times.\n\t'Command Sys_Suspend' is being "
                         "replaced by 'Sys_FreezeGS'"),
        std::string::npos)
        << warnings[1];
}

TEST_F(HotkeyTest, EveryCommandRunsFromItsKey)
{
    InitDefaultGsAccelerators(keys);
    // There are more keys than commands reached: below, the master toggle answers to two keys and
    // the snapshot to three.
    EXPECT_EQ(keys.size(), 16u);
    // No default key reaches these two.
    keys.Map(AAC(WXK_F5), "Framelimiter_SlomoToggle");
    keys.Map(AAC(WXK_F6), "Sys_LoggingToggle");

    // The slot commands over the real slots: every one tells the GS of the slot it acts on; no
    // machine runs, so a save is refused in the user's words before any request, and slot 1 is
    // empty.
    {
        GuiTest::ConsoleRecorder console;
        press(WXK_F2, false, false, true); // backwards from slot 0
        EXPECT_EQ(CurrentSaveSlot, 9);
        press(WXK_F1);
        EXPECT_NE(console.Text().Find(L"Savestate slot 9 is not saved: no virtual machine is running"),
                  wxNOT_FOUND)
            << console.Text();
        // One save or load at a time: the executor lets the next one in once the command is done.
        ASSERT_TRUE(GuiTest::pumpUntil([] { return SavingLoadingFlag.load() == 0; }));
        // The refusal must arrive as console text, not as an exception that got out of the
        // command.
        EXPECT_EQ(app().TakeEscapedExceptions(), std::vector<wxString>{});
        // Forwards from slot 9 wraps to 0, and the second press goes on to 1.
        press(WXK_F2);
        press(WXK_F2);
        EXPECT_EQ(CurrentSaveSlot, 1);
        press(WXK_F3);
        EXPECT_NE(console.Text().Find(L"Savestate slot 1 is empty."), wxNOT_FOUND) << console.Text();
        ASSERT_TRUE(GuiTest::pumpUntil([] { return SavingLoadingFlag.load() == 0; }));
        std::vector<std::string> slotsTold;
        for (const std::string& call : kitCalls())
            if (call.compare(0, 18, "GSchangeSaveState ") == 0)
                slotsTold.push_back(call.substr(18, 1));
        // The prefix is 18 characters long, so the character after it is the slot digit. In order:
        // Shift+F2 gives 9, F1 saves 9, the two F2 presses give 0 and 1, and F3 loads 1.
        EXPECT_EQ(slotsTold, (std::vector<std::string>{"9", "9", "0", "1", "1"}));
        kitReset();
        CurrentSaveSlot = 0;
    }

    // Turbo from a limiter that is off, back to nominal, turbo again.
    gs().FrameLimitEnable = false;
    gs().VsyncEnable = true;
    press(WXK_TAB);
    EXPECT_TRUE(gs().FrameLimitEnable);
    EXPECT_EQ(LimiterMode, Limit_Turbo);
    EXPECT_EQ(gs().LimitScalar, appConfig->Framerate.TurboScalar);
    press(WXK_TAB);
    EXPECT_EQ(LimiterMode, Limit_Nominal);
    EXPECT_EQ(gs().LimitScalar, appConfig->Framerate.NominalScalar);
    press(WXK_TAB);
    EXPECT_EQ(LimiterMode, Limit_Turbo);
    // Three presses but two calls, so at least one press asks nothing of the GS.
    EXPECT_EQ(kitCalls(), (std::vector<std::string>{"GSsetVsync 1", "GSsetVsync 0"}));

    // Slow motion ends turbo and forces the limiter on.
    gs().FrameLimitEnable = false;
    press(WXK_F5);
    EXPECT_EQ(LimiterMode, Limit_Slomo);
    EXPECT_TRUE(gs().FrameLimitEnable);
    EXPECT_EQ(gs().LimitScalar, appConfig->Framerate.SlomoScalar);

    // The master toggle, by F4 and by Shift+Tab, leaves the mode alone.
    kitReset();
    press(WXK_F4);
    EXPECT_FALSE(gs().FrameLimitEnable);
    press(WXK_TAB, false, false, true);
    EXPECT_TRUE(gs().FrameLimitEnable);
    EXPECT_EQ(LimiterMode, Limit_Slomo);
    // Switching the limiter off sends 0 and switching it on sends 1, with VsyncEnable still true
    // from the turbo steps.
    EXPECT_EQ(kitCalls(), (std::vector<std::string>{"GSsetVsync 0", "GSsetVsync 1"}));

    // The starting value is read, not assumed, so the check holds whatever the default is.
    const bool skipping = gs().FrameSkipEnable;
    press(WXK_F4, false, false, true);
    EXPECT_NE(gs().FrameSkipEnable, skipping);
    // The setting exists twice, in the application's configuration and in the core's; the toggle
    // must leave both equal.
    EXPECT_EQ(emuConfig.GS.FrameSkipEnable, gs().FrameSkipEnable);

    press(WXK_ESCAPE);
    // The counter runs from the start of the test, so a value of 1 also shows that none of the
    // earlier commands suspended the thread through this override.
    EXPECT_EQ(thread.suspends, 1);

    kitReset();
    const std::string snapshot =
        "GSmakeSnapshot " + std::string(appConfig->Folders.Snapshots.ToString().utf8_str());
    press(WXK_F8);
    press(WXK_F8, false, false, true);
    press(WXK_F8, true, false, true);
    press(WXK_F11); // does nothing
    // Plain, Shift and Ctrl+Shift F8 each ask for one snapshot in the configured folder; a call
    // caused by F11 would appear here as a fourth entry.
    EXPECT_EQ(kitCalls(), (std::vector<std::string>{snapshot, snapshot, snapshot}));

    press(WXK_F9);
    EXPECT_TRUE(renderSwitch);

    const bool logging = emuConfig.Trace.Enabled;
    kitReset();
    press(WXK_F6);
    EXPECT_NE(emuConfig.Trace.Enabled, logging);
    EXPECT_EQ(kitCalls(), (std::vector<std::string>{logging ? "GSprintf 10 Logging Disabled."
                                                            : "GSprintf 10 Logging Enabled."}));

    kitReset();
    press(WXK_F12);
    EXPECT_EQ(recordingFlag, 1u);
    // The recording request goes to both the GS and the SPU2. "(nil)" is how glibc prints a null
    // pointer.
    EXPECT_EQ(kitCalls(),
              (std::vector<std::string>{"GSsetupRecording 1 (nil)", "SPU2setupRecording 1 (nil)"}));

    // The third argument is Alt. The second press must bring the window back, so the command reads
    // the window's current state.
    press(WXK_RETURN, false, true);
    EXPECT_TRUE(window->IsFullScreen());
    press(WXK_RETURN, false, true);
    EXPECT_FALSE(window->IsFullScreen());
}
