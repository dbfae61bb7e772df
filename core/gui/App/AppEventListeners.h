#pragma once

#include <algorithm>

#include "Utilities/EventSource.h"
#include "Utilities/Types.h"

class IniAccess;

enum CoreThreadStatus : s32
{
    CoreThread_Indeterminate = 0,
    CoreThread_Started,
    CoreThread_Resumed,
    CoreThread_Suspended,
    CoreThread_Reset,
    CoreThread_Stopped,
};

enum PluginEventType : s32
{
    CorePlugins_Loaded = 0,
    CorePlugins_Init,
    CorePlugins_Opening,
    CorePlugins_Opened,
    CorePlugins_Closing,
    CorePlugins_Closed,
    CorePlugins_Shutdown,
    CorePlugins_Unloaded,
};

enum AppEventType : s32
{
    AppStatus_SettingsLoaded = 0,
    AppStatus_SettingsSaved,
    AppStatus_SettingsApplied,
    AppStatus_Exiting,
};

// An application status event; the ini interface is set for settings loaded and saved.
struct AppSettingsEventInfo
{
    AppEventType evt_type;
    IniAccess* ini;
};

// A status source of the application: the most recently registered listener is called first, and
// a listener removed while an event is being dispatched is not called for the rest of it (it may
// have been destroyed by an earlier listener). One added meanwhile waits for the next event.
template <typename ListenerType>
class AppEventSource : public EventSource<ListenerType>
{
    typedef EventSource<ListenerType> Base;

public:
    typename Base::ListenerHandle AddUnlocked(ListenerType& listener) override
    {
        this->m_cache_valid = false;
        return this->m_listeners.insert(this->m_listeners.begin(), &listener);
    }

    void DispatchRaw(typename Base::ConstIterator begin, typename Base::ConstIterator end,
                     const typename Base::EvtParams& evt) override
    {
        for (auto it = begin; it != end; ++it)
            if (isRegistered(*it))
                Base::DispatchRaw(it, it + 1, evt);
    }

private:
    bool isRegistered(ListenerType* listener)
    {
        Threading::ScopedLock locker(this->m_listeners_lock);
        return std::find(this->m_listeners.begin(), this->m_listeners.end(), listener) !=
               this->m_listeners.end();
    }
};

// The listener interfaces of the three status streams. DispatchEvent maps a code to its callback;
// a listener that wants every code overrides DispatchEvent itself.
class IEventListener_CoreThread : public EventListenerBase<CoreThreadStatus>
{
public:
    void DispatchEvent(const CoreThreadStatus& status) override;

protected:
    virtual void CoreThread_OnStarted() {}
    virtual void CoreThread_OnResumed() {}
    virtual void CoreThread_OnSuspended() {}
    virtual void CoreThread_OnReset() {}
    virtual void CoreThread_OnStopped() {}
};

class IEventListener_Plugins : public EventListenerBase<PluginEventType>
{
public:
    void DispatchEvent(const PluginEventType& pevt) override;

protected:
    virtual void CorePlugins_OnLoaded() {}
    virtual void CorePlugins_OnInit() {}
    virtual void CorePlugins_OnOpening() {}
    virtual void CorePlugins_OnOpened() {}
    virtual void CorePlugins_OnClosing() {}
    virtual void CorePlugins_OnClosed() {}
    virtual void CorePlugins_OnShutdown() {}
    virtual void CorePlugins_OnUnloaded() {}
};

class IEventListener_AppStatus : public EventListenerBase<AppSettingsEventInfo>
{
public:
    void DispatchEvent(const AppSettingsEventInfo& evtinfo) override;

protected:
    virtual void AppStatusEvent_OnSettingsLoadSave(const AppSettingsEventInfo&) {}
    virtual void AppStatusEvent_OnSettingsApplied() {}
    virtual void AppStatusEvent_OnExit() {}
};

// The application's source of a stream; null while there is no application object.
template <typename Interface>
AppEventSource<Interface>* appStatusSource();
template <>
AppEventSource<IEventListener_CoreThread>* appStatusSource<IEventListener_CoreThread>();
template <>
AppEventSource<IEventListener_Plugins>* appStatusSource<IEventListener_Plugins>();
template <>
AppEventSource<IEventListener_AppStatus>* appStatusSource<IEventListener_AppStatus>();

// A listener registered with the application's source of its stream for its lifetime. Build it
// after the application object and destroy it before that.
template <typename Interface>
class RegisteredAppListener : public Interface
{
public:
    RegisteredAppListener()
    {
        if (AppEventSource<Interface>* source = appStatusSource<Interface>())
            source->Add(*this);
    }
    ~RegisteredAppListener() override
    {
        if (AppEventSource<Interface>* source = appStatusSource<Interface>())
            source->RemoveValue(*this);
    }
    RegisteredAppListener(const RegisteredAppListener&) = delete;
    RegisteredAppListener& operator=(const RegisteredAppListener&) = delete;
};

class EventListener_CoreThread : public RegisteredAppListener<IEventListener_CoreThread>
{
};
class EventListener_Plugins : public RegisteredAppListener<IEventListener_Plugins>
{
};
class EventListener_AppStatus : public RegisteredAppListener<IEventListener_AppStatus>
{
};

// Tells the application status listeners that settings were loaded (a reader) or saved (a
// writer). Only on the GUI thread; elsewhere nothing happens.
void DispatchSettingsLoadSave(IniAccess& ini);
