#pragma once

#include <atomic>
#include <vector>

#include "Utilities/EventSource.h"

// A memory access the host refused: offered to the page-fault listeners by the SIGSEGV/SIGBUS
// handler on the faulting thread.
struct PageFaultInfo
{
    uptr addr;  // faulting data address
    bool write; // the access was a write
};

class IEventListener_PageFault : public EventListenerBase<PageFaultInfo>
{
public:
    ~IEventListener_PageFault() override = default;

    // Page faults go through DispatchException only.
    void DispatchEvent(const PageFaultInfo& evt) override;

    virtual void DispatchException(const PageFaultInfo& evt, bool& handled) { OnPageFault(evt, handled); }

protected:
    // Runs inside the signal handler: allocate nothing, take no lock, throw nothing.
    virtual void OnPageFault(const PageFaultInfo& evt, bool& handled)
    {
        (void)evt;
        (void)handled;
    }
};

// The process-wide page-fault source. Dispatch runs inside the signal handler, so it never touches
// the mutex: every change of the listener list publishes a fresh immutable copy, and dispatch walks
// whichever copy is current. A replaced copy is freed by a later change once no dispatch is running.
class PageFaultSource : public EventSource<IEventListener_PageFault>
{
    typedef EventSource<IEventListener_PageFault> _parent;

protected:
    std::atomic<const ListenerCopy*> m_published{nullptr};
    std::atomic<int> m_dispatching{0};
    std::vector<const ListenerCopy*> m_retired; // guarded by the listener mutex

public:
    PageFaultSource();
    ~PageFaultSource() override;

    ListenerHandle AddUnlocked(IEventListener_PageFault& listener) override;
    void Remove(const ListenerHandle& handle) override;
    void RemoveValue(const IEventListener_PageFault& listener) override;

    // Stops after the first listener that handles the fault; listener exceptions pass through.
    void DispatchRaw(ConstIterator begin, ConstIterator end, const PageFaultInfo& evt) override;

    // Offers the fault to the listeners; true when one handled it. Lock-free and allocation-free.
    virtual bool Dispatch(const PageFaultInfo& evt);

protected:
    // Caller holds the listener mutex.
    void PublishUnlocked();
};

// Null until createPageFaultEvents; its owner may delete it (and clear the pointer) at shut-down.
extern PageFaultSource* PageFaultEvents;

// Creates the source when PageFaultEvents is null and installs the process's SIGSEGV/SIGBUS handler
// once. Faults that no listener handles go to the handler installed before it.
void createPageFaultEvents();

// Registers itself with PageFaultEvents for its lifetime.
class EventListener_PageFault : public IEventListener_PageFault
{
public:
    EventListener_PageFault();
    ~EventListener_PageFault() override;
    EventListener_PageFault(const EventListener_PageFault&) = delete;
    EventListener_PageFault& operator=(const EventListener_PageFault&) = delete;
};
