#pragma once

// The application's plug-in manager: around the core's steps it hands the plug-ins their log and
// settings folders, broadcasts a plug-in status to the GUI after every whole-set step, and runs
// the single-plug-in load, unload, init and shut-down on the GUI thread. Whole-set steps run where
// they are called (the executor, or the emulation thread for open and close).

#include "AppCoreThread.h"
#include "AppEventListeners.h"
#include "ExecutorThread.h"
#include "System/PluginManager.h"
#include "Utilities/Path.h"
#include "Widgets/pxEvents.h"

class AppCorePlugins : public SysCorePlugins
{
    typedef SysCorePlugins _parent;

public:
    // Nothing when all seven are loaded; else folders, the core's load, status "loaded".
    void Load(const wxString (&files)[PluginId_Count]) override;
    void Load(PluginsEnum pid, const wxString& srcfile) override;
    void Unload(PluginsEnum pid) override;
    void Unload() override;

    void Init(PluginsEnum pid) override;
    // False when nothing needed initialising or the core's init said so; true after status "init".
    bool Init() override;
    bool Shutdown() override;
    void Shutdown(PluginsEnum pid) override;

    using _parent::Close;
    using _parent::Open;
    // Emulation thread: statuses "opening"/"opened" and "closing"/"closed" around the core's steps,
    // only when something is to be opened or closed.
    void Open() override;
    void Close() override;

protected:
    // Emulation thread: shows the GS window first when the GS plug-in draws into it (outside a
    // single-plug-in swap), and keeps vertical sync off in turbo mode.
    bool OpenGS() override;
};

// The application's manager: corePlugins seen as what the application builds.
AppCorePlugins& appCorePlugins();

// Posts the status to the application's plug-in listeners (dispatched on the GUI thread); nothing
// without an application object. Any thread; never waits.
void PostPluginStatus(PluginEventType status);

class CorePluginsStatusEvent : public pxActionEvent
{
protected:
    PluginEventType m_status;

public:
    explicit CorePluginsStatusEvent(PluginEventType status = CorePlugins_Loaded) : m_status(status) {}
    CorePluginsStatusEvent(const CorePluginsStatusEvent&) = default;
    wxEvent* Clone() const override { return new CorePluginsStatusEvent(*this); }
    PluginEventType GetStatus() const { return m_status; }

protected:
    void Invoke() override;
};

// Runs the core's single load on the GUI thread for another thread.
class LoadSinglePluginEvent : public pxActionEvent
{
    wxDECLARE_DYNAMIC_CLASS_NO_ASSIGN(LoadSinglePluginEvent);

protected:
    wxString m_filename;
    s32 m_pid;

public:
    LoadSinglePluginEvent() : m_pid(PluginId_GS) {}
    LoadSinglePluginEvent(PluginsEnum pid, const wxString& filename) : m_filename(filename), m_pid(pid) {}
    LoadSinglePluginEvent(const LoadSinglePluginEvent&) = default;
    wxEvent* Clone() const override { return new LoadSinglePluginEvent(*this); }

protected:
    void Invoke() override;
};

// Runs one of the manager's single-plug-in operations on the GUI thread for another thread.
class SinglePluginMethodEvent : public pxActionEvent
{
    wxDECLARE_DYNAMIC_CLASS_NO_ASSIGN(SinglePluginMethodEvent);

public:
    typedef void (SysCorePlugins::*Method)(PluginsEnum);

protected:
    s32 m_pid;
    Method m_method;

public:
    SinglePluginMethodEvent() : m_pid(PluginId_GS), m_method(nullptr) {}
    SinglePluginMethodEvent(Method method, PluginsEnum pid) : m_pid(pid), m_method(method) {}
    SinglePluginMethodEvent(const SinglePluginMethodEvent&) = default;
    wxEvent* Clone() const override { return new SinglePluginMethodEvent(*this); }

protected:
    void Invoke() override;
};

// The executor's requests over the whole set.
class SysExecEvent_LoadCorePlugins : public SysExecEvent
{
protected:
    wxString m_filenames[PluginId_Count]; // resolved on the posting thread

public:
    SysExecEvent_LoadCorePlugins();
    SysExecEvent_LoadCorePlugins(const SysExecEvent_LoadCorePlugins&) = default;
    SysExecEvent_LoadCorePlugins* Clone() const override { return new SysExecEvent_LoadCorePlugins(*this); }
    wxString GetTitle() const override { return L"LoadCorePlugins"; }
    wxString GetDescription() const override;

protected:
    void Invoke() override;
};

class SysExecEvent_UnloadPlugins : public SysExecEvent
{
public:
    SysExecEvent_UnloadPlugins* Clone() const override { return new SysExecEvent_UnloadPlugins(*this); }
    wxString GetTitle() const override { return L"UnloadPlugins"; }
    bool RunsWhileQuitting() const override { return true; }
    bool CancelOnExit() const override { return false; }

protected:
    void Invoke() override;
};

class SysExecEvent_ShutdownPlugins : public SysExecEvent
{
public:
    SysExecEvent_ShutdownPlugins* Clone() const override { return new SysExecEvent_ShutdownPlugins(*this); }
    wxString GetTitle() const override { return L"ShutdownPlugins"; }
    bool RunsWhileQuitting() const override { return true; }
    bool CancelOnExit() const override { return false; }

protected:
    void Invoke() override;
};

// Swaps one plug-in while the emulation keeps its state: the plug-in's state is saved and it is
// closed while the poster's pause scope lasts, then the state is put back and the resumed emulation
// thread reopens it.
class SysExecEvent_SaveSinglePlugin : public SysExecEvent_CoreScope
{
protected:
    s32 m_pid;

public:
    explicit SysExecEvent_SaveSinglePlugin(PluginsEnum pid = PluginId_GS) : m_pid(pid) {}
    SysExecEvent_SaveSinglePlugin(const SysExecEvent_SaveSinglePlugin&) = default;
    SysExecEvent_SaveSinglePlugin* Clone() const override { return new SysExecEvent_SaveSinglePlugin(*this); }
    wxString GetTitle() const override { return L"SaveSinglePlugin"; }

protected:
    void Invoke() override;
    void FinishEvent() override;
};

// Set for the length of a "SaveSinglePlugin" request; read by the emulation thread as it opens
// the GS plug-in.
extern bool singlePluginRecovery;

// Per type in the core's order: the command line's file when it names an existing file, else the
// configured one.
void ResolvePluginFilenames(wxString (&files)[PluginId_Count]);
// Loads on the calling thread unless all are loaded.
void LoadPluginsImmediate();
// Append the requests to the application's queue (dropped without one). The load is not posted
// when all plug-ins are loaded.
void PostLoadCorePlugins();
void PostUnloadPlugins();
void PostShutdownPlugins();

// The plug-in libraries directly in the folder (not in sub-folders, hidden ones left out), added to
// the list as absolute paths; the number of entries of the list, 0 for a missing folder.
int GetPluginFileList(const wxDirName& folder, wxArrayString* list = nullptr);
