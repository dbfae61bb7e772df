/*
 * Fits the core's plug-in steps to the application's threads: whole-set steps run on the calling
 * thread and post a status to the GUI, while single-plug-in steps travel in an event that the GUI
 * thread runs as the caller waits. The folders are handed over before the set is loaded or
 * initialised, and set again at opening. Executor requests carry the same steps for other threads
 * and cancel the emulation thread before an unload or shut-down. A swap of one plug-in freezes its
 * state, parks until the poster is done, then restores it.
 */
#include "AppCorePlugins.h"

#include <chrono>
#include <pthread.h>
#include <thread>

#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/intl.h>

#include "App.h"
#include "AppConfig.h"
#include "AppCoreThread.h"
#include "System/PluginEntryPoints.h"
#include "System/SaveState.h"
#include "System/SysCoreThread.h"
#include "Utilities/Console.h"
#include "Utilities/SafeArray.h"

wxIMPLEMENT_DYNAMIC_CLASS(LoadSinglePluginEvent, pxActionEvent);
wxIMPLEMENT_DYNAMIC_CLASS(SinglePluginMethodEvent, pxActionEvent);

namespace
{
// The folder setters belong to the GUI thread; elsewhere they are run there and waited for.
void runOnGuiThread(void (*method)())
{
    TavroApp* app = tavroApp();
    if (!app || !app->TryInvokeOnGuiThread(method))
        method();
}

void setLogFolder()
{
    corePlugins->SetLogFolder(GetDefaultLogsFolder().ToString());
}

void setSettingsFolder()
{
    corePlugins->SetSettingsFolder(GetSettingsFolder().ToString());
}

void handOverFolders()
{
    // Each folder is stored in the manager before it is sent on to the plug-ins. Only the storing
    // moves to the GUI thread; the sending stays on the caller's.
    runOnGuiThread(setLogFolder);
    corePlugins->SendLogFolder();
    runOnGuiThread(setSettingsFolder);
    corePlugins->SendSettingsFolder();
}

// Disables cancellation for its life: a wait for the GUI thread must not be cut short, or the
// action would run against a caller that is gone.
// True when the action was run on the GUI thread for this one; false on the GUI thread (or
// without an application), where the caller does the work.
bool invokedOnGuiThread(pxActionEvent& evt)
{
    TavroApp* app = tavroApp();
    if (!app || wxIsGuiThread())
        return false;
    {
        Threading::ScopedNoCancel noCancel;
        app->InvokeActionSync(evt);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return true;
}

void appendToExecutor(SysExecEvent* evt)
{
    // The queue takes ownership of the request; without a queue it is deleted here.
    if (pxEvtHandler* queue = appExecutorQueue())
        queue->AddPendingEvent(evt);
    else
        delete evt;
}
} // namespace

AppCorePlugins& appCorePlugins()
{
    // The cast is unchecked: corePlugins must already point to an AppCorePlugins.
    return static_cast<AppCorePlugins&>(*corePlugins);
}

void PostPluginStatus(PluginEventType status)
{
    if (TavroApp* app = tavroApp())
        app->AddPendingEvent(CorePluginsStatusEvent(status));
}

void CorePluginsStatusEvent::Invoke()
{
    TavroApp* app = tavroApp();
    if (app && wxIsGuiThread())
        app->m_evtsrc_CorePluginStatus.Dispatch(m_status);
}

void LoadSinglePluginEvent::Invoke()
{
    // A virtual call, so it enters AppCorePlugins::Load again. Now on the GUI thread,
    // invokedOnGuiThread returns false and the core's load runs, which ends the detour after one
    // round.
    corePlugins->Load(static_cast<PluginsEnum>(m_pid), m_filename);
}

void SinglePluginMethodEvent::Invoke()
{
    // A default-constructed event has no method and does nothing.
    if (m_method)
        (corePlugins->*m_method)(static_cast<PluginsEnum>(m_pid));
}

void AppCorePlugins::Load(const wxString (&files)[PluginId_Count])
{
    if (AreLoaded())
        return;
    handOverFolders();
    _parent::Load(files);
    PostPluginStatus(CorePlugins_Loaded);
}

void AppCorePlugins::Load(PluginsEnum pid, const wxString& srcfile)
{
    LoadSinglePluginEvent evt(pid, srcfile);
    if (!invokedOnGuiThread(evt))
        _parent::Load(pid, srcfile);
}

void AppCorePlugins::Unload(PluginsEnum pid)
{
    // The pointer names the core's method but calls through it are still virtual, so the GUI
    // thread comes back to this override and takes the direct branch. The event can live on the
    // stack because the call waits for it.
    SinglePluginMethodEvent evt(&SysCorePlugins::Unload, pid);
    if (!invokedOnGuiThread(evt))
        _parent::Unload(pid);
}

void AppCorePlugins::Unload()
{
    _parent::Unload();
    PostPluginStatus(CorePlugins_Unloaded);
}

void AppCorePlugins::Init(PluginsEnum pid)
{
    if (!tavroApp())
        return;
    SinglePluginMethodEvent evt(&SysCorePlugins::Init, pid);
    if (!invokedOnGuiThread(evt))
        _parent::Init(pid);
}

bool AppCorePlugins::Init()
{
    // AppCoreThread::Resume calls this at every resume; leaving early avoids sending the folders
    // and a status again when all is initialised.
    if (!NeedsInit())
        return false;
    handOverFolders();
    if (!_parent::Init())
        return false;
    PostPluginStatus(CorePlugins_Init);
    return true;
}

bool AppCorePlugins::Shutdown()
{
    if (!_parent::Shutdown())
        return false;
    PostPluginStatus(CorePlugins_Shutdown);
    return true;
}

void AppCorePlugins::Shutdown(PluginsEnum pid)
{
    SinglePluginMethodEvent evt(&SysCorePlugins::Shutdown, pid);
    if (!invokedOnGuiThread(evt))
        _parent::Shutdown(pid);
}

void AppCorePlugins::Open()
{
    // The emulation thread may not wait for the GUI thread here: set directly, nothing sent.
    SetLogFolder(GetDefaultLogsFolder().ToString());
    SetSettingsFolder(::GetSettingsFolder().ToString());
    if (!NeedsOpen())
        return;
    PostPluginStatus(CorePlugins_Opening);
    _parent::Open();
    PostPluginStatus(CorePlugins_Opened);
}

void AppCorePlugins::Close()
{
    if (!AreAnyOpen())
        return;
    PostPluginStatus(CorePlugins_Closing);
    _parent::Close();
    PostPluginStatus(CorePlugins_Closed);
}

bool AppCorePlugins::OpenGS()
{
    // The panel has to exist before the core's step opens the plug-in that draws into it. During a
    // single-plug-in swap this step is skipped.
    if (GSopen2 && !singlePluginRecovery)
        if (TavroApp* app = tavroApp())
            app->OpenGsPanel();
    _parent::OpenGS();
    // Done after the opening, so that it acts on the GS plug-in just opened.
    if (LimiterMode == Limit_Turbo && GSsetVsync)
        GSsetVsync(0);
    return true;
}

SysExecEvent_LoadCorePlugins::SysExecEvent_LoadCorePlugins()
{
    ResolvePluginFilenames(m_filenames);
}

wxString SysExecEvent_LoadCorePlugins::GetDescription() const
{
    return _("Loading PS2 system plugins...");
}

void SysExecEvent_LoadCorePlugins::Invoke()
{
    // Tested again here because several load requests can be queued before the first one runs; the
    // later ones then find the plug-ins loaded and do nothing.
    if (corePlugins->AreLoaded())
        return;
    handOverFolders();
    // The core's load: the names were resolved when the request was made.
    corePlugins->SysCorePlugins::Load(m_filenames);
    PostPluginStatus(CorePlugins_Loaded);
}

void SysExecEvent_UnloadPlugins::Invoke()
{
    // The emulation thread uses the plug-ins, so it is cancelled first. On the executor, Cancel
    // acts directly instead of passing the call on.
    appCoreThread().Cancel(true);
    // The qualified name bypasses the override in AppCorePlugins, which would post the same status
    // a second time.
    corePlugins->SysCorePlugins::Unload();
    PostPluginStatus(CorePlugins_Unloaded);
}

void SysExecEvent_ShutdownPlugins::Invoke()
{
    appCoreThread().Cancel(true);
    if (corePlugins->SysCorePlugins::Shutdown())
        PostPluginStatus(CorePlugins_Shutdown);
}

bool singlePluginRecovery = false;

void SysExecEvent_SaveSinglePlugin::Invoke()
{
    const PluginsEnum pid = static_cast<PluginsEnum>(m_pid);
    singlePluginRecovery = true;
    // Declared before the pause scope and so destroyed after it: the poster, waiting for this lock
    // as its own scope ends, continues only once the emulation thread has been told to resume.
    const ResumeLockRelease release(*this);
    CorePauseScope paused;
    if (corePlugins->AreLoaded())
    {
        std::unique_ptr<SafeArray<u8>> plugstore;
        // Without an active machine there is no state to keep: plugstore stays null, and the
        // restoring step below is skipped.
        if (coreThread->HasActiveMachine())
        {
            Console.WriteLine(1, "Suspending single plugin: %s", pluginShortName(pid));
            plugstore = std::make_unique<SafeArray<u8>>();
            plugstore->Name = L"StateCopy_SinglePlugin";
            SavestateSaver saver(*plugstore);
            corePlugins->Freeze(pid, saver);
        }
        // The state must be taken before this, while the plug-in still holds it.
        corePlugins->Close(pid);
        // Signals the poster that the machine is stopped and blocks until the poster's scope ends,
        // which is its time to exchange the plug-in.
        ParkUntilScopeEnds();
        if (plugstore)
        {
            Console.WriteLine(1, "Recovering single plugin: %s", pluginShortName(pid));
            SavestateLoader loader(*plugstore);
            corePlugins->Freeze(pid, loader);
            corePlugins->Close(pid); // opens again when the emulation thread resumes
        }
    }
    singlePluginRecovery = false;
    paused.AllowResume();
}

void SysExecEvent_SaveSinglePlugin::FinishEvent()
{
    // Invoke clears the flag only when it reaches its end; this also covers an exit by exception.
    // The signal frees a poster that is still waiting for the stop.
    singlePluginRecovery = false;
    SignalDone();
}

void ResolvePluginFilenames(wxString (&files)[PluginId_Count])
{
    for (int pid = 0; pid < PluginId_Count; ++pid)
    {
        // The override array keeps the BIOS at index 0, so plug-in type 0 reads entry 1. An
        // override naming a file that does not exist falls back to the configured path without an
        // error.
        const wxFileName& over = commandLineOverrides.Filenames[pid + 1];
        const wxString path = over.GetFullPath();
        if (!path.IsEmpty() && wxFileName::FileExists(path))
            files[pid] = path;
        else
            files[pid] = AppConfig::PluginFilePath(static_cast<PluginsEnum>(pid));
    }
}

void LoadPluginsImmediate()
{
    if (corePlugins->AreLoaded())
        return;
    wxString files[PluginId_Count];
    ResolvePluginFilenames(files);
    // The virtual load, so the folders are handed over and the status is posted as well.
    corePlugins->Load(files);
}

void PostLoadCorePlugins()
{
    if (corePlugins->AreLoaded())
        return;
    appendToExecutor(new SysExecEvent_LoadCorePlugins);
}

void PostUnloadPlugins()
{
    appendToExecutor(new SysExecEvent_UnloadPlugins);
}

void PostShutdownPlugins()
{
    appendToExecutor(new SysExecEvent_ShutdownPlugins);
}

int GetPluginFileList(const wxDirName& folder, wxArrayString* list)
{
    const wxString path = folder.ToString();
    if (!wxDir::Exists(path))
        return 0;
    wxArrayString local;
    wxArrayString& files = list ? *list : local;
    // Plug-ins here are shared objects, not the ".dll" files of the original host.
    wxDir::GetAllFiles(path, &files, L"*.so", wxDIR_FILES);
    for (wxString& file : files)
        file = Path::MakeAbsolute(file);
    // Entries already in the caller's list are kept, made absolute too, and counted: a list of two
    // and a folder with three matches give 5.
    return static_cast<int>(files.size());
}
