// The hotkey commands, their table and the default key bindings.

#include <wx/toplevel.h>
#include <wx/utils.h>

#include "App.h"
#include "AppConfig.h"
#include "AppCorePlugins.h"
#include "AppCoreThread.h"
#include "GS/MTGS.h"
#include "SaveData/SaveSlots.h"
#include "System/PluginEntryPoints.h"
#include "Utilities/Console.h"

// Tells the turbo and slow-motion toggles which scalar was applied last, and so whether a press
// enters their mode or returns to nominal. It must change together with LimitScalar.
LimiterModeType LimiterMode = Limit_Nominal;
bool renderSwitch = false;
u32 recordingFlag = 0;

namespace
{
// Returns a reference into appConfig, so a change made through it alters the application's
// settings themselves. appConfig must exist before a command that uses this runs.
GSConfig& appGs()
{
    return appConfig->EmuOptions.GS;
}

// Plug-in entries that a library may leave out are called only when bound.
void setVsync(int enabled)
{
    if (GSsetVsync)
        GSsetVsync(enabled);
}

void Frameskip_Toggle()
{
    GSConfig& gs = appGs();
    gs.FrameSkipEnable = !gs.FrameSkipEnable;
    // The flag is copied from the value just flipped, not flipped separately, so the two
    // configurations agree after each press even if they differed before.
    emuConfig.GS.FrameSkipEnable = gs.FrameSkipEnable;
    if (gs.FrameSkipEnable)
        Console.WriteLine("(FrameSkipping) Enabled : FrameDraws=%d, FrameSkips=%d", gs.FramesToDraw,
                          gs.FramesToSkip);
    else
        Console.WriteLine("(FrameSkipping) Disabled.");
}

// Has three cases. With the limiter off, a press turns it on at the turbo scalar; in turbo mode it
// returns to nominal; otherwise, slow motion included, it enters turbo. Starting from a limiter
// that is off, two presses therefore end with it on at the nominal scalar, not off again.
void Framelimiter_TurboToggle()
{
    CorePauseScope paused;
    GSConfig& gs = appGs();
    const AppConfig::FramerateOptions& rates = appConfig->Framerate;
    if (!gs.FrameLimitEnable)
    {
        gs.FrameLimitEnable = true;
        gs.LimitScalar = rates.TurboScalar;
        LimiterMode = Limit_Turbo;
        Console.WriteLine("(FrameLimiter) Turbo + FrameLimit ENABLED.");
    }
    else if (LimiterMode == Limit_Turbo)
    {
        // Entering turbo passes 0 to the plug-in but leaves gs.VsyncEnable alone, so the user's
        // choice is still there to be put back.
        setVsync(gs.VsyncEnable);
        gs.LimitScalar = rates.NominalScalar;
        LimiterMode = Limit_Nominal;
        Console.WriteLine("(FrameLimiter) Turbo DISABLED.");
    }
    else
    {
        // Vsync would hold the output to the display's refresh rate and defeat turbo, so it is off
        // in the plug-in while this mode lasts.
        setVsync(0);
        gs.LimitScalar = rates.TurboScalar;
        LimiterMode = Limit_Turbo;
        Console.WriteLine("(FrameLimiter) Turbo ENABLED.");
    }
    paused.AllowResume();
}

void Framelimiter_SlomoToggle()
{
    CorePauseScope paused;
    GSConfig& gs = appGs();
    // Done before the branch because turbo may have switched vsync off. Going straight from turbo
    // to slow motion takes the else branch below, and without this line vsync would stay off.
    setVsync(gs.VsyncEnable);
    if (LimiterMode == Limit_Slomo)
    {
        gs.LimitScalar = appConfig->Framerate.NominalScalar;
        LimiterMode = Limit_Nominal;
        Console.WriteLine("(FrameLimiter) SlowMotion DISABLED.");
    }
    else
    {
        LimiterMode = Limit_Slomo;
        gs.LimitScalar = appConfig->Framerate.SlomoScalar;
        Console.WriteLine("(FrameLimiter) SlowMotion ENABLED.");
        // Slow motion forces the limiter on, and leaving it does not undo that: from a limiter
        // that was off, two presses end with it on at the nominal scalar.
        gs.FrameLimitEnable = true;
    }
    paused.AllowResume();
}

void Framelimiter_MasterToggle()
{
    CorePauseScope paused;
    GSConfig& gs = appGs();
    // LimitScalar and LimiterMode are left as they are, so switching the limiter off and on again
    // keeps the chosen speed.
    gs.FrameLimitEnable = !gs.FrameLimitEnable;
    // Vsync needs both flags: with the limiter off the plug-in gets 0 whatever the user's setting,
    // which itself is not changed.
    setVsync(gs.FrameLimitEnable && gs.VsyncEnable);
    Console.WriteLine("(FrameLimiter) %s.", gs.FrameLimitEnable ? "ENABLED" : "DISABLED");
    paused.AllowResume();
}

// After the suspend call, keyboard focus moves to the main window. The window is looked up by id,
// so one that no longer exists is simply skipped.
void Sys_Suspend()
{
    appCoreThread().Suspend(true);
    if (TavroApp* app = tavroApp())
        if (wxWindow* mainFrame = wxWindow::FindWindowById(app->MainFrameId))
            mainFrame->SetFocus();
}

void Sys_TakeSnapshot()
{
    // The UTF-8 buffer is a temporary that lives until the end of this statement, so the pointer
    // is valid only during the call.
    if (GSmakeSnapshot)
        GSmakeSnapshot(appConfig->Folders.Snapshots.ToString().utf8_str().data());
}

void Sys_RenderswitchToggle()
{
    CorePauseScope paused(new SysExecEvent_SaveSinglePlugin(PluginId_GS));
    // Flipped after the pause scope is built and before it may resume, so whatever runs after the
    // resume sees the new value.
    renderSwitch = !renderSwitch;
    paused.AllowResume();
}

void Sys_LoggingToggle()
{
    emuConfig.Trace.Enabled = !emuConfig.Trace.Enabled;
    // The entry takes a non-const char pointer, hence the cast; the texts are string literals and
    // must not be written to.
    if (GSprintf)
        GSprintf(10, const_cast<char*>(emuConfig.Trace.Enabled ? "Logging Enabled." : "Logging Disabled."));
}

void Sys_FreezeGS() {}

void Sys_RecordingToggle()
{
    CorePauseScope paused;
    // XOR with 1 keeps the flag at 0 or 1, and both plug-ins below are given the same value.
    recordingFlag ^= 1;
    paused.AllowResume();
    // The wait comes before GSsetupRecording, so the GS thread has gone idle once before its
    // plug-in is told to start or stop.
    mtgsThread.WaitUntilIdle();
    if (GSsetupRecording)
        GSsetupRecording(recordingFlag, nullptr);
    if (SPU2setupRecording)
        SPU2setupRecording(recordingFlag, nullptr);
}

void FullscreenToggle()
{
    TavroApp* app = tavroApp();
    if (!app)
        return;
    // The cast gives null both for a missing window and for one that is not top-level, and the
    // command then does nothing.
    if (auto* gsFrame = wxDynamicCast(wxWindow::FindWindowById(app->GsFrameId), wxTopLevelWindow))
        gsFrame->ShowFullScreen(!gsFrame->IsFullScreen(), wxFULLSCREEN_ALL);
}
} // namespace

// Id is the key under which a command is registered and the name the key bindings use, so renaming
// one means changing its bindings too. The row with a null Id ends the table; a row placed after
// it would not be registered.
const GlobalCommandDescriptor HotkeyCommandTable[] = {
    {.Id = "States_FreezeCurrentSlot",
     .Invoke = States_FreezeCurrentSlot,
     .Fullname = L"Save state",
     .Tooltip = L"Saves the virtual machine state to the current slot.",
     .Reserved = false},
    {.Id = "States_DefrostCurrentSlot",
     .Invoke = States_DefrostCurrentSlot,
     .Fullname = L"Load state",
     .Tooltip = L"Loads a virtual machine state from the current slot.",
     .Reserved = false},
    {.Id = "States_CycleSlotForward",
     .Invoke = States_CycleSlotForward,
     .Fullname = L"Cycle to next slot",
     .Tooltip = L"Cycles the current save slot in +1 fashion!",
     .Reserved = false},
    {.Id = "States_CycleSlotBackward",
     .Invoke = States_CycleSlotBackward,
     .Fullname = L"Cycle to prev slot",
     .Tooltip = L"Cycles the current save slot in -1 fashion!",
     .Reserved = false},
    {.Id = "Frameskip_Toggle",
     .Invoke = Frameskip_Toggle,
     .Fullname = nullptr,
     .Tooltip = nullptr,
     .Reserved = false},
    {.Id = "Framelimiter_TurboToggle",
     .Invoke = Framelimiter_TurboToggle,
     .Fullname = nullptr,
     .Tooltip = nullptr,
     .Reserved = false},
    {.Id = "Framelimiter_SlomoToggle",
     .Invoke = Framelimiter_SlomoToggle,
     .Fullname = nullptr,
     .Tooltip = nullptr,
     .Reserved = false},
    {.Id = "Framelimiter_MasterToggle",
     .Invoke = Framelimiter_MasterToggle,
     .Fullname = nullptr,
     .Tooltip = nullptr,
     .Reserved = false},
    {.Id = "Sys_Suspend", .Invoke = Sys_Suspend, .Fullname = nullptr, .Tooltip = nullptr, .Reserved = false},
    {.Id = "Sys_TakeSnapshot",
     .Invoke = Sys_TakeSnapshot,
     .Fullname = nullptr,
     .Tooltip = nullptr,
     .Reserved = false},
    {.Id = "Sys_RenderswitchToggle",
     .Invoke = Sys_RenderswitchToggle,
     .Fullname = nullptr,
     .Tooltip = nullptr,
     .Reserved = false},
    {.Id = "Sys_LoggingToggle",
     .Invoke = Sys_LoggingToggle,
     .Fullname = nullptr,
     .Tooltip = nullptr,
     .Reserved = false},
    {.Id = "Sys_FreezeGS",
     .Invoke = Sys_FreezeGS,
     .Fullname = nullptr,
     .Tooltip = nullptr,
     .Reserved = false},
    {.Id = "Sys_RecordingToggle",
     .Invoke = Sys_RecordingToggle,
     .Fullname = nullptr,
     .Tooltip = nullptr,
     .Reserved = false},
    {.Id = "FullscreenToggle",
     .Invoke = FullscreenToggle,
     .Fullname = nullptr,
     .Tooltip = nullptr,
     .Reserved = false},
    {.Id = nullptr, .Invoke = nullptr, .Fullname = nullptr, .Tooltip = nullptr, .Reserved = false},
};

void TavroApp::BuildCommandHash()
{
    if (!GlobalCommands)
        GlobalCommands = std::make_unique<CommandDictionary>();
    // Stores pointers to the rows, which stay valid because the table has static storage. If two
    // rows shared an Id, the later one would replace the earlier.
    for (const GlobalCommandDescriptor* row = HotkeyCommandTable; row->Id; ++row)
        (*GlobalCommands)[row->Id] = row;
}

// An existing dictionary is kept and the defaults are mapped into it; it is not emptied first.
void TavroApp::InitDefaultGlobalAccelerators()
{
    typedef KeyAcceleratorCode AAC;
    if (!GlobalAccelerators)
        GlobalAccelerators = std::make_unique<AcceleratorDictionary>();
    GlobalAccelerators->Map(AAC(WXK_F1), "States_FreezeCurrentSlot");
    GlobalAccelerators->Map(AAC(WXK_F3), "States_DefrostCurrentSlot");
    GlobalAccelerators->Map(AAC(WXK_F2), "States_CycleSlotForward");
    GlobalAccelerators->Map(AAC(WXK_F2).Shift(), "States_CycleSlotBackward");
    GlobalAccelerators->Map(AAC(WXK_F4), "Framelimiter_MasterToggle");
    GlobalAccelerators->Map(AAC(WXK_F4).Shift(), "Frameskip_Toggle");
}

// The first six bindings repeat those of InitDefaultGlobalAccelerators, so a changed default there
// has to be changed here as well. The limiter's master toggle has two keys, F4 and Shift+Tab.
void InitDefaultGsAccelerators(AcceleratorDictionary& dict)
{
    typedef KeyAcceleratorCode AAC;
    dict.Map(AAC(WXK_F1), "States_FreezeCurrentSlot");
    dict.Map(AAC(WXK_F3), "States_DefrostCurrentSlot");
    dict.Map(AAC(WXK_F2), "States_CycleSlotForward");
    dict.Map(AAC(WXK_F2).Shift(), "States_CycleSlotBackward");
    dict.Map(AAC(WXK_F4), "Framelimiter_MasterToggle");
    dict.Map(AAC(WXK_F4).Shift(), "Frameskip_Toggle");
    dict.Map(AAC(WXK_TAB), "Framelimiter_TurboToggle");
    dict.Map(AAC(WXK_TAB).Shift(), "Framelimiter_MasterToggle");
    dict.Map(AAC(WXK_ESCAPE), "Sys_Suspend");
    dict.Map(AAC(WXK_F8), "Sys_TakeSnapshot");
    // The modifiers make no difference to the command: Sys_TakeSnapshot takes no arguments, so all
    // three F8 combinations do the same.
    dict.Map(AAC(WXK_F8).Shift(), "Sys_TakeSnapshot");
    dict.Map(AAC(WXK_F8).Shift().Cmd(), "Sys_TakeSnapshot");
    dict.Map(AAC(WXK_F9), "Sys_RenderswitchToggle");
    dict.Map(AAC(WXK_F11), "Sys_FreezeGS");
    dict.Map(AAC(WXK_F12), "Sys_RecordingToggle");
    dict.Map(AAC(WXK_RETURN).Alt(), "FullscreenToggle");
}
