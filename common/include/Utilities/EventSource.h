#pragma once

#include <list>
#include <memory>
#include <vector>

#include "Utilities/Exceptions.h"
#include "Utilities/Mutex.h"

// The listener interface of one kind of event.
template <typename EvtParams>
class EventListenerBase
{
public:
    typedef EvtParams EventParams;

    virtual ~EventListenerBase() = default;
    virtual void DispatchEvent(const EvtParams& evt) = 0;
};

// Log lines of a listener exception that a dispatch swallows.
void EventSource_LogRuntimeError(const Exception::RuntimeError& ex);
void EventSource_LogBaseException(const Exception::BaseException& ex);

// A mutex-guarded list of listeners of one type, called in order by Dispatch. Listeners added or
// removed during a dispatch take effect at the next one.
template <typename ListenerType>
class EventSource
{
public:
    typedef typename ListenerType::EventParams EvtParams;
    typedef std::list<ListenerType*> ListenerList;
    // A position in the listener list: stays valid until that entry is removed.
    typedef typename ListenerList::iterator ListenerHandle;
    typedef std::vector<ListenerType*> ListenerCopy;
    typedef typename ListenerCopy::const_iterator ConstIterator;

protected:
    ListenerList m_listeners;
    // Shared with the dispatches walking it, so a refresh never frees a copy in use.
    std::shared_ptr<const ListenerCopy> m_cache;
    bool m_cache_valid = false;
    Threading::Mutex m_listeners_lock;

public:
    EventSource() = default;
    virtual ~EventSource() = default;
    EventSource(const EventSource&) = delete;
    EventSource& operator=(const EventSource&) = delete;

    virtual ListenerHandle Add(ListenerType& listener)
    {
        Threading::ScopedLock locker(m_listeners_lock);
        return AddUnlocked(listener);
    }

    virtual void Remove(const ListenerHandle& handle)
    {
        Threading::ScopedLock locker(m_listeners_lock);
        m_cache_valid = false;
        m_listeners.erase(handle);
    }

    // Removes every entry holding the listener.
    virtual void RemoveValue(const ListenerType& listener)
    {
        Threading::ScopedLock locker(m_listeners_lock);
        m_cache_valid = false;
        m_listeners.remove(const_cast<ListenerType*>(&listener));
    }

    // For callers that hold the source's lock already.
    virtual ListenerHandle AddUnlocked(ListenerType& listener)
    {
        m_cache_valid = false;
        return m_listeners.insert(m_listeners.end(), &listener);
    }

    // Calls the listeners in order; one that throws a BaseException is logged and skipped.
    virtual void DispatchRaw(ConstIterator begin, ConstIterator end, const EvtParams& evt)
    {
        for (ConstIterator it = begin; it != end; ++it)
        {
            try
            {
                (*it)->DispatchEvent(evt);
            }
            catch (const Exception::RuntimeError& ex)
            {
                EventSource_LogRuntimeError(ex);
            }
            catch (const Exception::BaseException& ex)
            {
                EventSource_LogBaseException(ex);
            }
        }
    }

    // Takes the source's lock only to refresh and take the cached copy, never while listeners run.
    void Dispatch(const EvtParams& evt)
    {
        std::shared_ptr<const ListenerCopy> copy;
        {
            Threading::ScopedLock locker(m_listeners_lock);
            if (!m_cache_valid)
            {
                m_cache = std::make_shared<const ListenerCopy>(m_listeners.begin(), m_listeners.end());
                m_cache_valid = true;
            }
            copy = m_cache;
        }
        if (copy->empty())
            return;
        DispatchRaw(copy->begin(), copy->end(), evt);
    }
};
