#pragma once

// The plug-in manager: loads the seven device libraries, binds their entry points, initialises,
// opens, closes and shuts them down in the order of pluginTypeTable (closing and shutting down in
// reverse), passes them the settings and log folders, and freezes and thaws their state. It also
// owns the built-in memory-card component's instance.

#include <atomic>
#include <memory>
#include <vector>

#include "System/PluginEntryPoints.h"
#include "System/PluginErrors.h"
#include "System/McdComponent.h"
#include "Utilities/Mutex.h"

// The GS output window the plug-ins are opened with (they receive its address). The application
// rewrites it whenever the panel's native window is made anew, so a plug-in that kept the address
// finds the current window there.
extern GsWindowHandle gsWindowHandle;

// The memory-card component's instance: created by Init (all), destroyed by Shutdown (all).
extern McdComponentApi* memcardPlugin;

// The GS thread as the manager sees it: the GS plug-in opens, closes and freezes on the "MTGS"
// thread, which installs itself with SysCorePlugins::SetGsThread. Without it the manager opens the
// GS directly on the calling thread when it waits for the GS open, and freezes it there.
class GsThreadLink
{
public:
    virtual ~GsThreadLink() = default;
    // Wakes the thread; its wake-up opens the GS plug-in.
    virtual void Resume() = 0;
    // Returns once the GS plug-in is open; Exception::PluginOpenError when it failed, or with "The
    // MTGS thread has become unresponsive while waiting for the GS plugin to open." when the thread
    // did not answer in time.
    virtual void WaitForGsOpen() = 0;
    // Blocking: the thread closes the GS plug-in and parks.
    virtual void Suspend() = 0;
    // Blocking: ends the thread.
    virtual void Cancel() = 0;
    virtual bool IsSelf() const = 0;
    // Freezes the GS plug-in on the thread and waits until the thread is idle; false when the
    // plug-in reported a failure.
    virtual bool Freeze(int mode, PluginFreezeData* data) = 0;
};

class SavestateStream;

// The first entry point of the kind that the library lacks, as a load binds them (one with a
// fallback or an optional one counts as there); empty when none is missing. Runs none of the
// library's code.
wxString MissingPluginExport(PluginsEnum pid, void* lib);

// One loaded library.
class LoadedPlugin
{
    struct LibraryCloser
    {
        void operator()(void* handle) const;
    };

public:
    PluginsEnum id;
    bool isInitialized = false;
    bool isOpened = false;
    wxString Filename;
    wxString Name;
    wxString Version; // "%d.%d.%d" of the version word's bytes 1, 0 and 3
    PluginCommonApi CommonBindings;
    std::unique_ptr<void, LibraryCloser> Lib;

    // Loads, checks and binds the library; throws Exception::PluginLoadError or
    // Exception::PluginInitError. The kind's process-wide entry points are not touched here.
    LoadedPlugin(PluginsEnum pid, const wxString& srcfile);
    virtual ~LoadedPlugin() = default;

    LoadedPlugin(const LoadedPlugin&) = delete;
    LoadedPlugin& operator=(const LoadedPlugin&) = delete;

    // Points the kind's process-wide entry points at this library.
    void BindEntryPoints() const;
    // Clears the kind's process-wide entry points and what its fallbacks keep of the library.
    static void UnbindEntryPoints(PluginsEnum pid);

private:
    // The kind's entries resolved at load (export or fallback; null for a missing optional one),
    // one per row of the kind in pluginEntryPoints.
    std::vector<void*> m_kindEntries;

    void* Symbol(const char* name) const;
    void BindCommon();
    void BindKind();
};

class SysCorePlugins
{
protected:
    const McdComponentLibraryApi* m_mcdPlugin = nullptr;
    wxString m_SettingsFolder;
    wxString m_LogFolder;
    mutable Threading::RecursiveMutex m_mtx_PluginStatus;
    std::atomic<u32> m_mcdOpen{0};
    std::unique_ptr<LoadedPlugin> m_info[PluginId_Count];

    GsThreadLink* m_gsThread = nullptr;
    bool m_gsOpenedDirectly = false; // only without a GS thread; reset with the GS record

public:
    SysCorePlugins() = default;
    virtual ~SysCorePlugins();

    SysCorePlugins(const SysCorePlugins&) = delete;
    SysCorePlugins& operator=(const SysCorePlugins&) = delete;

    // File names indexed by kind. Stops at the first kind that fails; those before it stay loaded.
    virtual void Load(const wxString (&files)[PluginId_Count]);
    // Replaces the kind's library; on failure the previous one stays bound.
    virtual void Load(PluginsEnum pid, const wxString& srcfile);
    virtual void Unload(PluginsEnum pid);
    virtual void Unload();

    virtual void Init(PluginsEnum pid);
    // Initialises every kind not yet initialised and creates the memory-card instance.
    virtual bool Init();
    virtual bool Shutdown();
    virtual void Shutdown(PluginsEnum pid);

    virtual void Open(PluginsEnum pid);
    virtual void Open();
    virtual void Close();
    virtual void Close(PluginsEnum pid);

    virtual bool IsOpen(PluginsEnum pid) const;
    virtual bool IsInitialized(PluginsEnum pid) const;
    virtual bool IsLoaded(PluginsEnum pid) const;

    // Saves or loads the kind's state section: a 32-bit size, then that many bytes of the plug-in.
    virtual void Freeze(PluginsEnum pid, SavestateStream& state);
    // Calls the kind's "freeze"; false only when it returned -1; true when the kind is not loaded.
    virtual bool DoFreeze(PluginsEnum pid, int mode, PluginFreezeData* data);

    // Passes the event to every loaded library but the PAD's; always false.
    virtual bool KeyEvent(const keyEvent& evt);
    virtual void Configure(PluginsEnum pid);

    // The application passes the folders from its settings here and the library file names to Load.
    virtual void SetSettingsFolder(const wxString& folder);
    virtual void SetLogFolder(const wxString& folder);
    virtual void SendSettingsFolder();
    virtual void SendLogFolder();
    // The settings folder given by the application (ending in "/"), empty when none was given.
    wxString GetSettingsFolder() const;

    virtual bool AreAnyOpen() const;
    virtual bool NeedsOpen() const;
    virtual bool AreAnyInitialized() const;
    virtual bool NeedsInit() const;
    virtual bool NeedsLoad() const;
    virtual bool AreAnyLoaded() const;

    virtual bool AreLoaded() const;
    // The library's name, or the translated "Unloaded Plugin".
    wxString GetName(PluginsEnum pid) const;
    // The library's version text, or "0.0".
    wxString GetVersion(PluginsEnum pid) const;

    // Installs the GS thread (null: open and freeze the GS directly).
    void SetGsThread(GsThreadLink* thread) { m_gsThread = thread; }

protected:
    virtual bool OpenGS();
    virtual bool OpenCDVD();
    virtual bool OpenPAD();
    virtual bool OpenSPU2();
    virtual bool OpenDEV9();
    virtual bool OpenUSB();
    virtual bool OpenFW();
    virtual bool OpenMemoryCards();

    virtual void CloseGS();
    virtual void CloseCDVD();
    virtual void ClosePAD();
    virtual void CloseSPU2();
    virtual void CloseDEV9();
    virtual void CloseUSB();
    virtual void CloseFW();
    virtual void CloseMemoryCards();

    // Calls the library's common "close" when the kind is loaded.
    void ClosePlugin_Generic(PluginsEnum pid);

private:
    bool OpenHook(PluginsEnum pid);
    void CloseHook(PluginsEnum pid);
    bool IsGsThread() const;
    void WaitForGsOpen();
    void OpenGsDirectly();
    // Clears what refers to the kind's library before the record goes or is replaced.
    void ForgetBindings(PluginsEnum pid);
};

// The application's plug-in manager, built at start-up; the emulation thread initialises, opens,
// closes and shuts down the plug-ins through it.
extern SysCorePlugins* corePlugins;
