/*
 * Turns status codes of the core thread, the plug-ins and the application into calls of the
 * listeners' virtual callbacks, and finds the source that carries each stream. A source passes an
 * event to a listener's DispatchEvent, whose switch picks one callback; the base callbacks are
 * empty, so a listener overrides just what it needs. The sources are members of the application
 * object and live no longer than it does.
 */
#include "AppEventListeners.h"

#include "App.h"
#include "Utilities/IniInterface.h"

void IEventListener_CoreThread::DispatchEvent(const CoreThreadStatus& status)
{
    switch (status)
    {
        // A CoreThreadStatusEvent built without a status carries this code, which runs no
        // callback.
        case CoreThread_Indeterminate:
            break;
        case CoreThread_Started:
            CoreThread_OnStarted();
            break;
        case CoreThread_Resumed:
            CoreThread_OnResumed();
            break;
        case CoreThread_Suspended:
            CoreThread_OnSuspended();
            break;
        case CoreThread_Reset:
            CoreThread_OnReset();
            break;
        case CoreThread_Stopped:
            CoreThread_OnStopped();
            break;
    }
}

void IEventListener_Plugins::DispatchEvent(const PluginEventType& pevt)
{
    switch (pevt)
    {
        case CorePlugins_Loaded:
            CorePlugins_OnLoaded();
            break;
        case CorePlugins_Init:
            CorePlugins_OnInit();
            break;
        case CorePlugins_Opening:
            CorePlugins_OnOpening();
            break;
        case CorePlugins_Opened:
            CorePlugins_OnOpened();
            break;
        case CorePlugins_Closing:
            CorePlugins_OnClosing();
            break;
        case CorePlugins_Closed:
            CorePlugins_OnClosed();
            break;
        case CorePlugins_Shutdown:
            CorePlugins_OnShutdown();
            break;
        case CorePlugins_Unloaded:
            CorePlugins_OnUnloaded();
            break;
    }
}

void IEventListener_AppStatus::DispatchEvent(const AppSettingsEventInfo& evtinfo)
{
    switch (evtinfo.evt_type)
    {
        // Both codes share one callback, so a listener reads evt_type to tell a load from a save.
        case AppStatus_SettingsLoaded:
        case AppStatus_SettingsSaved:
            AppStatusEvent_OnSettingsLoadSave(evtinfo);
            break;
        case AppStatus_SettingsApplied:
            AppStatusEvent_OnSettingsApplied();
            break;
        case AppStatus_Exiting:
            AppStatusEvent_OnExit();
            break;
    }
}

template <>
AppEventSource<IEventListener_CoreThread>* appStatusSource<IEventListener_CoreThread>()
{
    // Looked up afresh on each call: a listener destroyed after the application gets null here and
    // skips its removal.
    TavroApp* app = tavroApp();
    return app ? &app->m_evtsrc_CoreThreadStatus : nullptr;
}

template <>
AppEventSource<IEventListener_Plugins>* appStatusSource<IEventListener_Plugins>()
{
    TavroApp* app = tavroApp();
    return app ? &app->m_evtsrc_CorePluginStatus : nullptr;
}

template <>
AppEventSource<IEventListener_AppStatus>* appStatusSource<IEventListener_AppStatus>()
{
    TavroApp* app = tavroApp();
    return app ? &app->m_evtsrc_AppStatus : nullptr;
}

void DispatchSettingsLoadSave(IniAccess& ini)
{
    AppEventSource<IEventListener_AppStatus>* source = appStatusSource<IEventListener_AppStatus>();
    if (!source || !wxIsGuiThread())
        return;
    // The event borrows the caller's ini by address, so a listener must not keep the pointer for
    // later use.
    const AppEventType code = ini.IsLoading() ? AppStatus_SettingsLoaded : AppStatus_SettingsSaved;
    source->Dispatch(AppSettingsEventInfo{code, &ini});
}
