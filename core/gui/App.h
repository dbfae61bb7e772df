#pragma once

// The desktop application object. So far it holds what the GUI building blocks use of it: the
// status sources. Issue 59 (G7) gives it its start-up, shut-down and the rest of its members.

#include <memory>

#include "AppAccelerators.h"
#include "AppEventListeners.h"
#include "AppResources.h"
#include "ExecutorThread.h"
#include "Utilities/Mutex.h"
#include "wxAppWithHelpers.h"

class ProgramLogFrame;
class StdStreamPipe;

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

    TavroApp();
    ~TavroApp() override;
    void BuildCommandHash();
    void InitDefaultGlobalAccelerators();
};

// The application object through the library's application pointer: null before it exists and
// after it is gone.
inline TavroApp* tavroApp()
{
    return static_cast<TavroApp*>(wxTheApp);
}
