// The application after start-up: handler errors mapped to dialogs and recoveries, the boot request,
// the GUI side of each vsync, windows that go away, pending saves and the exit sequence.

#include <atomic>
#include <chrono>
#include <thread>

#include <wx/apptrait.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/intl.h>

#include "App.h"
#include "AppCommandLine.h"
#include "AppCoreThread.h"
#include "AppCorePlugins.h"
#include "Dialogs/AppDialogs.h"
#include "AppLanguage.h"
#include "Boot/BiosImage.h"
#include "CDVD/DiscSource.h"
#include "Windows/ConsoleLogger.h"
#include "Windows/GSFrame.h"
#include "Dialogs/MessageBoxes.h"
#include "System/PluginEntryPoints.h"
#include "System/PluginErrors.h"
#include "StdRedirect.h"
#include "Utilities/Timer.h"
#include "Utilities/Translation.h"
#include "WindowsServices.h"
#include "Widgets/pxStaticText.h"
#include "Widgets/wxDialogWithHelpers.h"
#include "Widgets/wxGuiTools.h"

// --------------------------------------------------------------------------------------
//  Plug-in failure dialogs
// --------------------------------------------------------------------------------------

namespace
{
// Asks to open the plug-in settings; true unless the user cancelled.
bool ShowPluginSettingsForError(const Exception::BaseException& ex)
{
    if (!wxWindow::FindWindowByName(L"CoreSettings") &&
        !Popup::OkCancel(_("TAVRO Message"),
                         ex.UserText() + L"\n\n" + _("Press Ok to go to the Plugin Configuration Panel.")))
        return false;
    appConfig->AppSettingsTabName = L"Plugins";
    return OpenAppSettingsDialog() != wxID_CANCEL;
}

// Holds a copy of the plug-in error and hands it to the plug-in settings once.
class PluginFailureDialogEventBase : public pxExceptionRelayEvent
{
public:
    explicit PluginFailureDialogEventBase(const Exception::BaseException& ex) : pxExceptionRelayEvent(ex) {}

protected:
    void Invoke() override
    {
        std::unique_ptr<Exception::BaseException> ex(m_except);
        m_except = nullptr;
        const TavroApp* app = tavroApp();
        if (!ex || (app && app->Exiting) || ShowPluginSettingsForError(*ex))
            return;
        Console.WriteError(L"%s", CanceledText());
        if (!tavroApp() || !tavroApp()->Exiting)
            Popup::Alert(_("Warning!  System plugins have not been loaded.  TAVRO may be inoperable."),
                         _("TAVRO Message"));
    }
    virtual const wxChar* CanceledText() const = 0;
};

class PluginFailureDialogEvent : public PluginFailureDialogEventBase
{
public:
    using PluginFailureDialogEventBase::PluginFailureDialogEventBase;
    wxEvent* Clone() const override { return new PluginFailureDialogEvent(*this); }

protected:
    const wxChar* CanceledText() const override
    {
        return L"User-canceled plugin configuration; Plugins not loaded!";
    }
};

class PluginInitFailureDialogEvent : public PluginFailureDialogEventBase
{
public:
    using PluginFailureDialogEventBase::PluginFailureDialogEventBase;
    wxEvent* Clone() const override { return new PluginInitFailureDialogEvent(*this); }

protected:
    const wxChar* CanceledText() const override
    {
        return L"User-canceled plugin configuration after plugin initialization failure.  Plugins unloaded.";
    }
};

void ShowBiosLoadFailed(const Exception::BaseException& ex)
{
    wxDialogWithHelpers dialog(nullptr, _("PS2 BIOS Error"));
    dialog.GetSizer()->Add(&dialog.Heading(ex.UserText()), wxSizerFlags().Expand().Border(wxALL, 4));
    dialog.GetSizer()->Add(
        &dialog.Text(wxString(TranslateMessageKey(
                         L".Popup:BiosDumpRequired",
                         L"\n\nTAVRO requires a PS2 BIOS in order to run.  For legal reasons, you *must* "
                         L"obtain \na BIOS from an actual PS2 unit that you own (borrowing doesn't count).\n"
                         L"Please consult the FAQs and Guides for further instructions.\n")) +
                     _("\nPress Ok to go to the BIOS Configuration Panel.")),
        wxSizerFlags().Expand().Border(wxALL, 4));
    if (pxAskConfirmation_Show(PopupButtons().Set(PopupButtons::OK | PopupButtons::Cancel), dialog) ==
        wxID_CANCEL)
    {
        Console.WriteWarning(L"User denied option to re-configure BIOS.");
        return;
    }
    if (OpenBiosSelectorDialog() == wxID_CANCEL)
        Console.WriteWarning(L"User canceled BIOS configuration.");
    else if (TavroApp* app = tavroApp())
        app->SysExecute();
}
} // namespace

// --------------------------------------------------------------------------------------
//  Handler errors
// --------------------------------------------------------------------------------------

void TavroApp::HandleEvent(wxEvtHandler* handler, wxEventFunction func, wxEvent& event) const
{
    try
    {
        wxAppWithHelpers::HandleEvent(handler, func, event);
    }
    catch (const Exception::StartupAborted& ex)
    {
        Console.WriteWarning(L"%s", ex.DiagnosticText().wc_str());
        const_cast<TavroApp*>(this)->ExitMainLoop();
    }
    catch (const Exception::BiosLoadFailed& ex)
    {
        ShowBiosLoadFailed(ex);
    }
    catch (const Exception::SaveStateLoadError& ex)
    {
        // The user's words (file and reason) in the log; the internal names only for developers.
        Console.WriteWarning(L"%s", ex.UserText().wc_str());
        if (DevConsoleEnabled)
            DevConsole.WriteWarning(L"%s", ex.DiagnosticText().wc_str());
        // The load left the machine as it was; without one, a resume would boot a new one.
        if (coreThread->HasActiveMachine())
            appCoreThread().Resume();
    }
    catch (const Exception::PluginOpenError& ex)
    {
        Console.WriteError(L"%s", ex.DiagnosticText().wc_str());
        const_cast<TavroApp*>(this)->QueueIdleEvent(PluginInitFailureDialogEvent(ex));
    }
    catch (const Exception::PluginInitError& ex)
    {
        PostShutdownPlugins();
        Console.WriteError(L"%s", ex.DiagnosticText().wc_str());
        const_cast<TavroApp*>(this)->QueueIdleEvent(PluginInitFailureDialogEvent(ex));
    }
    catch (const Exception::PluginError& ex)
    {
        PostUnloadPlugins();
        Console.WriteError(L"%s", ex.DiagnosticText().wc_str());
        const_cast<TavroApp*>(this)->QueueIdleEvent(PluginFailureDialogEvent(ex));
    }
    catch (const Exception::CancelEvent& ex)
    {
        Console.WriteWarning(L"%s", ex.DiagnosticText().wc_str());
    }
    catch (const Exception::RuntimeError& ex)
    {
        Console.WriteError(L"%s", ex.DiagnosticText().wc_str());
        Popup::Alert(ex.UserText(), _("TAVRO Message"));
    }
}

void TavroApp::OnUnhandledException()
{
    throw;
}

namespace
{
// The library's GUI traits, with the command line's usage text shown by the application's own
// message output.
class TavroAppTraits : public wxGUIAppTraits
{
public:
    wxMessageOutput* CreateMessageOutput() override { return new UsageMessageOutput; }
};
} // namespace

wxAppTraits* TavroApp::CreateTraits()
{
    return new TavroAppTraits;
}

// --------------------------------------------------------------------------------------
//  Settings dialogs
// --------------------------------------------------------------------------------------

namespace
{
template <typename DialogType>
int openNamedDialog()
{
    if (wxWindow* window = wxWindow::FindWindowByName(L"Dialog:" + DialogType::GetNameStatic()))
    {
        window->SetFocus();
        auto* dialog = wxDynamicCast(window, wxDialog);
        if (!dialog || dialog->IsModal())
            return wxID_CANCEL;
        const int result = dialog->ShowModal();
        dialog->Destroy();
        return result;
    }
    DialogType dialog(nullptr);
    return dialog.ShowModal();
}
} // namespace

int OpenAppSettingsDialog()
{
    return openNamedDialog<Dialogs::AppSettingsDialog>();
}

int OpenBiosSelectorDialog()
{
    return openNamedDialog<Dialogs::BiosSelectorDialog>();
}

// --------------------------------------------------------------------------------------
//  The boot request
// --------------------------------------------------------------------------------------

namespace
{
// Whether a boot has chosen a disc source since the program started.
std::atomic<bool> discSourceChosen{false};

class SysExecEvent_Execute : public SysExecEvent
{
protected:
    bool m_UseCDVDsrc = false;
    bool m_UseELFOverride = false;
    CDVD_SourceType m_cdvdsrc_type = CDVDsrc_Iso;
    wxString m_elf_override;

public:
    SysExecEvent_Execute() = default;
    SysExecEvent_Execute(CDVD_SourceType srctype, const wxString& elf_override)
        : m_UseCDVDsrc(true), m_UseELFOverride(true), m_cdvdsrc_type(srctype), m_elf_override(elf_override)
    {
    }
    SysExecEvent_Execute(const SysExecEvent_Execute&) = default;
    SysExecEvent_Execute* Clone() const override { return new SysExecEvent_Execute(*this); }

    wxString GetTitle() const override { return L"SysExecute"; }
    wxString GetDescription() const override { return _("Executing PS2 Virtual Machine..."); }

protected:
    void Invoke() override
    {
        // Taken first: the save drops a disc image that does not exist from the settings, and the
        // open must still name it in its error.
        const wxString iso = appConfig->CurrentIso;
        SaveAppSettingsSync();
        if (!corePlugins->AreLoaded())
            return;
        appCoreThread().RequestReset();
        // The choice of boot is a request for this reset: it reaches the parked machine directly.
        emuConfig.EnableFastBoot = appConfig->EmuOptions.EnableFastBoot;
        cdvdSourceFileName[CdvdSrc_Iso] = iso;
        if (m_UseCDVDsrc)
            cdvdSetSource(static_cast<CdvdSourceKind>(m_cdvdsrc_type));
        else if (!discSourceChosen.load())
            cdvdSetSource(CdvdSrc_NoDisc);
        discSourceChosen = true;
        if (m_UseELFOverride && !coreThread->HasActiveMachine())
            coreThread->SetElfOverride(m_elf_override);
        appCoreThread().Resume();
    }
};
} // namespace

void TavroApp::SysExecute()
{
    if (pxEvtHandler* queue = SysExecutorThread.GetEvtHandler())
        queue->PostEvent(SysExecEvent_Execute());
}

void TavroApp::SysExecute(CDVD_SourceType cdvdsrc, const wxString& elf_override)
{
    if (pxEvtHandler* queue = SysExecutorThread.GetEvtHandler())
        queue->PostEvent(SysExecEvent_Execute(cdvdsrc, elf_override));
}

// --------------------------------------------------------------------------------------
//  Vsyncs and keys
// --------------------------------------------------------------------------------------

void FramerateManager::Reset()
{
    m_initpause = FramerateQueueDepth;
    m_fpsqueue_writepos = 0;
    const s64 now = static_cast<s64>(GetCpuTicks());
    for (s64& sample : m_fpsqueue)
        sample = now;
}

void FramerateManager::Tick()
{
    ++m_ticks;
    m_fpsqueue_writepos = (m_fpsqueue_writepos + 1) % FramerateQueueDepth;
    m_fpsqueue[m_fpsqueue_writepos] = static_cast<s64>(GetCpuTicks());
    if (m_initpause > 1)
        --m_initpause;
}

double FramerateManager::GetFramerate() const
{
    if (m_initpause > FramerateQueueDepth / 2)
        return 0.0;
    const u32 frames = FramerateQueueDepth - m_initpause;
    const u64 span = static_cast<u64>(m_fpsqueue[m_fpsqueue_writepos] -
                                      m_fpsqueue[(m_fpsqueue_writepos + 1) % FramerateQueueDepth]);
    const u64 ticksPerFrame = span / frames;
    return ticksPerFrame ? static_cast<double>(GetTickFrequency()) / static_cast<double>(ticksPerFrame) : 0.0;
}

void TavroApp::OnGuestVsync()
{
    if (PostAppMethod(&TavroApp::OnGuestVsync))
        return;
    if (!coreThread->HasActiveMachine())
        return;
    FpsManager.Tick();
    if (PADupdate && GSopen2 && wxWindow::FindWindowById(GsFrameId))
        PADupdate(0);
    while (PADkeyEvent)
    {
        const keyEvent* ev = PADkeyEvent();
        if (!ev || ev->key == 0)
            break;
        const keyEvent copy = *ev;
        corePlugins->KeyEvent(copy);
        DispatchPadKey(copy.key, copy.evt);
    }
}

namespace
{
// The host's key codes (X11 key symbols) as the GUI library's.
int hostKeyToWx(u32 key)
{
    if (key >= 0x20 && key < 0x7F)
        return key >= 'a' && key <= 'z' ? static_cast<int>(key - 'a' + 'A') : static_cast<int>(key);
    if (key >= 0xFFBE && key <= 0xFFD5) // F1-F24
        return WXK_F1 + static_cast<int>(key - 0xFFBE);
    switch (key)
    {
        case 0xFFE1:
        case 0xFFE2:
            return WXK_SHIFT;
        case 0xFFE3:
        case 0xFFE4:
            return WXK_CONTROL;
        case 0xFFE9:
        case 0xFFEA:
            return WXK_ALT;
        case 0xFF67:
            return WXK_MENU;
        case 0xFF1B:
            return WXK_ESCAPE;
        case 0xFF09:
            return WXK_TAB;
        case 0xFF0D:
            return WXK_RETURN;
        case 0xFF08:
            return WXK_BACK;
        case 0xFFFF:
            return WXK_DELETE;
        case 0xFF63:
            return WXK_INSERT;
        case 0xFF50:
            return WXK_HOME;
        case 0xFF57:
            return WXK_END;
        case 0xFF55:
            return WXK_PAGEUP;
        case 0xFF56:
            return WXK_PAGEDOWN;
        case 0xFF51:
            return WXK_LEFT;
        case 0xFF52:
            return WXK_UP;
        case 0xFF53:
            return WXK_RIGHT;
        case 0xFF54:
            return WXK_DOWN;
        default:
            return WXK_NONE;
    }
}
} // namespace

void TavroApp::DispatchPadKey(u32 key, u32 evt)
{
    const bool press = evt == 1;
    PadKeyEvent.SetEventType(press ? wxEVT_KEY_DOWN : wxEVT_KEY_UP);
    const int code = hostKeyToWx(key);
    switch (code)
    {
        case WXK_SHIFT:
            PadKeyEvent.m_shiftDown = press;
            return;
        case WXK_ALT:
        case WXK_MENU:
            PadKeyEvent.m_altDown = press;
            return;
        case WXK_CONTROL:
            PadKeyEvent.m_controlDown = press;
            return;
    }
    PadKeyEvent.m_keyCode = code;
    if (!press)
        return;
    // With a GS window the keys are its own (Escape and Alt+Enter among them, so that a full-screen
    // window can be left); otherwise they go to the emulation hotkeys, bound under this id.
    if (auto* frame = dynamic_cast<GSFrame*>(wxWindow::FindWindowById(GsFrameId)))
        if (GSPanel* panel = frame->GetViewport())
        {
            panel->RunKeyCommand(PadKeyEvent);
            return;
        }
    PadKeyEvent.SetId(8030);
    ProcessEvent(PadKeyEvent);
}

void TavroApp::OnEmuKeyDown(wxKeyEvent& evt)
{
    if (GlobalAccelerators)
    {
        const auto found = GlobalAccelerators->find(KeyAcceleratorCode(evt).val32);
        if (found != GlobalAccelerators->end() && found->second && found->second->Invoke)
        {
            found->second->Invoke();
            return;
        }
    }
    evt.Skip();
}

// --------------------------------------------------------------------------------------
//  Windows that go away, pending saves
// --------------------------------------------------------------------------------------

void TavroApp::OnWindowDestroyed(wxWindowDestroyEvent& evt)
{
    const wxWindowID id = evt.GetId();
    if (ProgramLogId != -1 && id == ProgramLogId)
        OnProgramLogDestroyed(id);
    if (GsFrameId != -1 && id == GsFrameId)
    {
        appCoreThread().Suspend();
        GsFrameId = -1;
        if (!startupOptions.UseGui)
            BeginShutdown();
    }
    evt.Skip();
}

void TavroApp::StartPendingSave()
{
    if (PostAppMethod(&TavroApp::StartPendingSave))
        return;
    ++PendingSaves;
}

void TavroApp::ClearPendingSave()
{
    if (PostAppMethod(&TavroApp::ClearPendingSave))
        return;
    if (--PendingSaves == 0 && Exiting)
    {
        Console.WriteLine(L"App: All pending saves completed; exiting!");
        ExitMainLoop();
    }
}

// --------------------------------------------------------------------------------------
//  The exit
// --------------------------------------------------------------------------------------

namespace
{
int exitCountdown = 20;

// A question open when the exit begins (a signal arrived meanwhile) is answered with Cancel, so
// that whatever waits for it can end.
// Every life-state change of the emulation thread is the executor's: without a running executor
// the thread never started, and a cancel would wait for an executor that never comes.
void cancelCoreThread()
{
    if (TavroApp* app = tavroApp(); app && app->SysExecutorThread.IsRunning())
        appCoreThread().Cancel();
}

void cancelModalDialogs()
{
    for (wxWindow* window : wxTopLevelWindows)
        if (auto* dialog = wxDynamicCast(window, wxDialog); dialog && dialog->IsModal())
            dialog->EndModal(wxID_CANCEL);
}
} // namespace

void TavroApp::BeginShutdown()
{
    if (Exiting)
        return;
    Exiting = true;
    if (wxIsGuiThread())
        m_evtsrc_AppStatus.Dispatch(AppSettingsEventInfo{AppStatus_Exiting, nullptr});
    cancelModalDialogs();
    cancelCoreThread();
    SysExecutorThread.ShutdownQueue();
    if (TerminationTimer)
        TerminationTimer->Start(500);
    else
        ExitMainLoop();
}

void TavroApp::OnTerminationTimer(wxTimerEvent&)
{
    if (!Exiting)
    {
        TerminationTimer->Stop();
        return;
    }
    if (PendingSaves != 0)
    {
        if (--exitCountdown > 0)
        {
            Console.WriteLine(L"(App) %d saves are still pending; exit postponed...", PendingSaves);
            return;
        }
        Console.WriteError(L"(App) %d pending saves have exceeded OnExit threshold and are being prematurely "
                           L"terminated!",
                           PendingSaves);
    }
    TerminationTimer->Stop();
    // A question asked since the exit began would keep the main loop from ending.
    cancelModalDialogs();
    // The main loop can only end once the loops inside it have: the next tick tries again.
    if (wxEventLoopBase* active = wxEventLoopBase::GetActive(); active && active != m_mainLoop)
    {
        active->Exit(wxID_CANCEL);
        TerminationTimer->Start(500);
        return;
    }
    ExitMainLoop();
}

int TavroApp::OnExit()
{
    CleanupOnExit();
    delete wxConfigBase::Set(nullptr);
    return wxAppWithHelpers::OnExit();
}

void TavroApp::StopCoreForExit()
{
    cancelCoreThread();
    SysExecutorThread.ShutdownQueue();
    DispatchIdleQueue(L"Cleanup");
    // A worker waiting for a call it posted to the GUI thread is released, not left hanging.
    ProcessPendingEvents();
    if (appConfig)
        SaveAppSettings();
}

void TavroApp::CleanupOnExit()
{
    // Once, also when start-up failed and the library still calls OnExit.
    if (m_cleanupDone)
        return;
    m_cleanupDone = true;
    try
    {
        StopCoreForExit();
        ReleaseResources();
    }
    catch (const Exception::CancelEvent&)
    {
        throw;
    }
    catch (const Exception::RuntimeError& ex)
    {
        Console.WriteError(L"Runtime exception handled during CleanupOnExit:\n%s",
                           ConsoleWriter::AddIndentation(ex.DiagnosticText(), 1).wc_str());
    }
    AssertHandler = nullptr;
    SetActiveConsoleWriter(ProgramLog ? LogWindowWriter : DebuggerConsoleWriter);
}

void TavroApp::ReleaseResources()
{
    if (m_resourcesReleased)
        return;
    m_resourcesReleased = true;
    BusyCursorScope busy;
    delete wxConfigBase::Set(nullptr);
    releaseLanguages();
    {
        // Waits for a load of the game database in progress.
        Threading::ScopedLock wait(GameDatabaseMutex);
    }
    Threading::ScopedLock lock(ResourcesMutex);
    Resources.reset();
}

void TavroApp::CleanUp()
{
    ReleaseResources();
    {
        Threading::ScopedLock lock(ResourcesMutex);
        Resources.reset();
    }
    // The plug-ins are shut down before the library goes: nothing may call into a window or the
    // event system after this.
    SetActiveConsoleWriter(wxWindow::FindWindowById(ProgramLogId) ? LogWindowWriter : DebuggerConsoleWriter);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // No main loop runs any more: a thread waiting for the GUI thread (a writer held back by the
    // log window, a synchronous call) is released here, and the readers of the standard streams
    // write no more window text that would make them wait.
    SetActiveConsoleWriter(DebuggerConsoleWriter);
    ProcessPendingEvents();
    DispatchIdleQueue(L"Cleanup");
    StdoutRedirect.reset();
    StderrRedirect.reset();
    if (EmuLogFile)
    {
        FILE* file = EmuLogFile;
        SetActiveConsoleWriter(DebuggerConsoleWriter);
        EmuLogFile = nullptr;
        fclose(file);
    }
    wxAppWithHelpers::CleanUp();
}
