#pragma once

// The desktop application object: start-up, the windows it opens, the objects it owns for the
// machine, the mapping of handler errors to dialogs, and the orderly exit.

#include <memory>

#include <wx/event.h>
#include <wx/timer.h>

#include "AppAccelerators.h"
#include "AppConfig.h"
#include "AppEventListeners.h"
#include "AppResources.h"
#include "ExecutorThread.h"
#include "Utilities/Mutex.h"
#include "Widgets/wxAppWithHelpers.h"

class GameIndexDatabase;
class ProgramLogFrame;
class RecentIsoMenuSet;
class StdStreamPipe;
class SysCpuProviderPack;
class VmMemorySet;

namespace Exception
{
// The start-up was given up on purpose (a wizard was cancelled): the program ends quietly.
class StartupAborted : public CancelEvent
{
    TAVRO_EXCEPTION_CLASS(StartupAborted)

    explicit StartupAborted(const wxString& reason = L"Startup initialization was aborted by the user.")
        : CancelEvent(L"Startup aborted: " + reason)
    {
    }
    wxString DiagnosticText() const override { return m_message_diag; }
    wxString UserText() const override { return wxEmptyString; }
};
} // namespace Exception

// Frames per second of the emulated vsyncs, over the last 64 of them.
class FramerateManager
{
public:
    static constexpr int FramerateQueueDepth = 64;

    void Reset();
    void Tick();
    // 0 while fewer than 32 ticks have been recorded since the reset.
    double GetFramerate() const;

protected:
    s64 m_fpsqueue[FramerateQueueDepth] = {};
    int m_fpsqueue_writepos = 0;
    int m_initpause = FramerateQueueDepth;
    u32 m_ticks = 0;
};

class TavroApp;
typedef void (TavroApp::*FnPtr_TavroApp)();

// A member function of the application to run on the GUI thread.
class TavroAppMethodEvent : public pxActionEvent
{
protected:
    FnPtr_TavroApp m_Method;

public:
    explicit TavroAppMethodEvent(FnPtr_TavroApp method = nullptr, EventWaitState* sync = nullptr)
        : pxActionEvent(sync), m_Method(method)
    {
    }
    TavroAppMethodEvent(const TavroAppMethodEvent&) = default;
    wxEvent* Clone() const override { return new TavroAppMethodEvent(*this); }

protected:
    void Invoke() override;
};

class TavroApp : public wxAppWithHelpers
{
public:
    // In this order: plug-in status, core-thread status, application status.
    AppEventSource<IEventListener_Plugins> m_evtsrc_CorePluginStatus;
    AppEventSource<IEventListener_CoreThread> m_evtsrc_CoreThreadStatus;
    AppEventSource<IEventListener_AppStatus> m_evtsrc_AppStatus;

    // The "SysExecutor" thread and its request queue; the thread is started by the start-up.
    ExecutorThread SysExecutorThread{new pxEvtHandler};

    // GUI thread: hands the status to the core-thread listeners, then raises what ended the
    // emulation thread, if anything did.
    void OnCoreThreadStatus(CoreThreadStatus status);

    // The command line (AppCommandLine.cpp).
    void OnInitCmdLine(wxCmdLineParser& parser) override;
    bool OnCmdLineParsed(wxCmdLineParser& parser) override;

    // Hotkeys (GlobalCommands.cpp): the command dictionary is built by the constructor, the global
    // accelerators (keys the plug-ins forward) by the start-up.
    std::unique_ptr<CommandDictionary> GlobalCommands;
    std::unique_ptr<AcceleratorDictionary> GlobalAccelerators;
    // The main and GS windows, found by id only: -1 when they do not exist.
    wxWindowID MainFrameId = -1;
    wxWindowID GsFrameId = -1;
    // The recent disc images of the CD/DVD menu: made before the first settings load, kept for the
    // life of the process (the main window only borrows its submenu).
    std::unique_ptr<RecentIsoMenuSet> RecentIsoList;

    // Creates or shows the GS window (any thread; the work is the GUI thread's).
    void OpenGsPanel();

    // The pictures (AppResources.cpp): the cache is made on first request, from any thread; its
    // members on first request from the GUI thread.
    Threading::Mutex ResourcesMutex;
    std::unique_ptr<AppResources> Resources;
    AppResources& GetResourceCache();
    const wxIconBundle& GetIconBundle();
    const wxBitmap& GetLogoBitmap();
    wxImageList& GetConfigImageList();

    // The program log window (ConsoleLogger.cpp). ProgramLogLock guards its existence and the
    // writer switch made because of it; writers on other threads hold it while they use the window.
    Threading::RecursiveMutex ProgramLogLock;
    ProgramLogFrame* ProgramLog = nullptr;
    wxWindowID ProgramLogId = -1;
    // Made the first time the log window or the log file exists; they stay until the end.
    std::unique_ptr<StdStreamPipe> StdoutRedirect;
    std::unique_ptr<StdStreamPipe> StderrRedirect;

    // GUI thread (posts itself there from elsewhere): creates the log window unless it exists.
    void OpenProgramLog();
    // Installs the writer for what exists: log window and/or log file, else the debugger writer.
    void SelectConsoleWriter();
    // Redirects standard output and error into the console, each once; a failed one is tried again
    // at the next call. Test programs keep their own streams unless a test asks for this.
    virtual void EnsureStdRedirects();
    // Before the log file is closed: writes stop going to it.
    void DetachLogFileWriter();
    // The log window with this id is going away: the writers forget it.
    void OnProgramLogDestroyed(wxWindowID id);

    // Savestate writes in progress (GUI thread only).
    int PendingSaves = 0;
    bool Exiting = false;
    // Held while the game database is created and loaded.
    Threading::Mutex GameDatabaseMutex;
    FramerateManager FpsManager;
    std::unique_ptr<wxTimer> TerminationTimer;
    // The machine's memories and CPU back ends; appVmMemory and appCpuProviderPack point at them.
    std::unique_ptr<SysCpuProviderPack> CpuProviders;
    std::unique_ptr<VmMemorySet> VmMemory;
    // Reused to turn PAD plug-in key events into GUI key events.
    wxKeyEvent PadKeyEvent;

    TavroApp();
    ~TavroApp() override;

    // Start-up (AppMain.cpp).
    bool OnInit() override;
    void DetectCpuAndUserMode();
    void EstablishUserMode();
    void ReserveCoreResources();
    void OpenMainFrame();
    VmMemorySet& GetVmMemory();
    // The game database, loaded on first request; later callers wait for the load.
    GameIndexDatabase& GetGameDatabase();

    // False on the GUI thread (the caller does the work); elsewhere posts the method there.
    bool PostAppMethod(FnPtr_TavroApp method);
    // The same, waiting until the method has run there and rethrowing its exception.
    bool PostAppMethodSync(FnPtr_TavroApp method);
    void PostIdleAppMethod(FnPtr_TavroApp method);
    void PostMenuExit() const;

    // Events, errors and the exit (AppEvents.cpp).
    void HandleEvent(wxEvtHandler* handler, wxEventFunction func, wxEvent& event) const override;
    void OnUnhandledException() override;
    int OnExit() override;
    void CleanUp() override;
    wxAppTraits* CreateTraits() override;

    // The boot the command line asked for (StartupOptions): its source becomes the configured one.
    void BootFromCommandLine();
    void SysExecute();
    void SysExecute(CDVD_SourceType cdvdsrc, const wxString& elf_override = wxEmptyString);
    void OnGuestVsync();
    void DispatchPadKey(u32 key, u32 evt);
    void OnEmuKeyDown(wxKeyEvent& evt);
    void OnWindowDestroyed(wxWindowDestroyEvent& evt);
    void StartPendingSave();
    void ClearPendingSave();
    // Once: the listeners hear of the exit, the emulation and the executor end, and the main loop
    // ends when no savestate write holds it up. Virtual so that windows of units built apart from
    // the application library reach it.
    virtual void BeginShutdown();
    void OnTerminationTimer(wxTimerEvent& evt);
    void CleanupOnExit();
    void StopCoreForExit();
    void ReleaseResources();

private:
    // The clean-up runs once, also when both a failed start-up and the library's exit ask for it.
    bool m_cleanupDone = false;
    bool m_resourcesReleased = false;

public:
    void BuildCommandHash();
    void InitDefaultGlobalAccelerators();
};

// The application object through the library's application pointer: null before it exists and
// after it is gone.
inline TavroApp* tavroApp()
{
    return static_cast<TavroApp*>(wxTheApp);
}

// "%s" of the text replaced by the application name.
wxString FormatWithAppName(const wxString& text);

// The current ISO of the settings, and the main window's disc-source menu along with it.
void SetCurrentIsoFile(const wxString& file);

// Modal settings dialogs by name: an open one is raised and, unless it is already modal, shown;
// the result is the button that ended it (wxID_CANCEL when it could not be shown).
int OpenAppSettingsDialog();
int OpenBiosSelectorDialog();
