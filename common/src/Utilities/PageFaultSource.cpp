/*
 * Delivers page faults to registered listeners and keeps the fault handler's per-thread state.
 * Each change to the listener list publishes a fresh copy of it; Dispatch reads that copy through
 * an atomic pointer and so needs no lock. A commit refused between enterHandler and leaveHandler
 * is recorded in fixed thread-local storage, from which it can be written to standard error or
 * taken later by the same thread.
 */
#include <unistd.h>

#include "PageFaultInternal.h"
#include "Utilities/Assertions.h"
#include "Utilities/PageFaultSource.h"

PageFaultSource* PageFaultEvents = nullptr;

// --------------------------------------------------------------------------------------
//  Listeners
// --------------------------------------------------------------------------------------

void IEventListener_PageFault::DispatchEvent(const PageFaultInfo& evt)
{
    (void)evt;
    pxFail(L"Don't call me, damnit.  Use DispatchException instead.");
}

EventListener_PageFault::EventListener_PageFault()
{
    pxAssertMsg(PageFaultEvents, L"The page-fault source must exist before its listeners.");
    // Tested again after the assertion, so that a missing source is not dereferenced if execution
    // continues.
    if (PageFaultEvents)
        PageFaultEvents->Add(*this);
}

EventListener_PageFault::~EventListener_PageFault()
{
    if (PageFaultEvents)
        PageFaultEvents->RemoveValue(*this);
}

// --------------------------------------------------------------------------------------
//  PageFaultSource
// --------------------------------------------------------------------------------------

// Initial-exec TLS: the handler reads it without calling into the dynamic loader.
#define FAULT_TLS static thread_local __attribute__((tls_model("initial-exec")))

FAULT_TLS bool t_handled;

PageFaultSource::PageFaultSource()
{
    // Publishing an empty copy at once means Dispatch never loads a null pointer.
    m_published.store(new ListenerCopy(), std::memory_order_release);
}

// No dispatch may be running by now: the copies are deleted without looking at m_dispatching.
PageFaultSource::~PageFaultSource()
{
    delete m_published.load();
    for (const ListenerCopy* copy : m_retired)
        delete copy;
}

void PageFaultSource::PublishUnlocked()
{
    const ListenerCopy* previous =
        m_published.exchange(new ListenerCopy(m_listeners.begin(), m_listeners.end()));
    // The replaced copy may still be in use by a dispatch on another thread, so it is parked here
    // and not deleted directly. If dispatches are running, it waits for a later publish or the
    // destructor.
    m_retired.push_back(previous);
    // A dispatch announces itself before it loads the copy; with none running, no one can still
    // hold a replaced one.
    if (m_dispatching.load() == 0)
    {
        for (const ListenerCopy* copy : m_retired)
            delete copy;
        m_retired.clear();
    }
}

PageFaultSource::ListenerHandle PageFaultSource::AddUnlocked(IEventListener_PageFault& listener)
{
    ListenerHandle handle = _parent::AddUnlocked(listener);
    PublishUnlocked();
    return handle;
}

void PageFaultSource::Remove(const ListenerHandle& handle)
{
    Threading::ScopedLock locker(m_listeners_lock);
    m_cache_valid = false;
    m_listeners.erase(handle);
    // Publishing comes after the erase and under the same lock, so the copy matches the list and
    // m_retired has one writer at a time.
    PublishUnlocked();
}

void PageFaultSource::RemoveValue(const IEventListener_PageFault& listener)
{
    Threading::ScopedLock locker(m_listeners_lock);
    m_cache_valid = false;
    // The list holds non-const pointers; the cast only lets the address be compared.
    m_listeners.remove(const_cast<IEventListener_PageFault*>(&listener));
    PublishUnlocked();
}

void PageFaultSource::DispatchRaw(ConstIterator begin, ConstIterator end, const PageFaultInfo& evt)
{
    // Listeners are asked in list order, and the first to set the flag ends the search.
    for (ConstIterator it = begin; it != end && !t_handled; ++it)
        (*it)->DispatchException(evt, t_handled);
}

bool PageFaultSource::Dispatch(const PageFaultInfo& evt)
{
    // The flag is per thread: two threads may fault at once.
    t_handled = false;
    // The count must rise before the copy is loaded. In the other order, PublishUnlocked could see
    // 0 and delete the copy between the load and its use.
    m_dispatching.fetch_add(1);
    const ListenerCopy* copy = m_published.load();
    if (!copy->empty())
        DispatchRaw(copy->begin(), copy->end(), evt);
    m_dispatching.fetch_sub(1);
    return t_handled;
}

// --------------------------------------------------------------------------------------
//  Per-thread handler state
// --------------------------------------------------------------------------------------

namespace
{
// Plain data with a fixed-size name, so the thread-local instance needs no constructor and
// recording needs no heap.
struct PendingCommitFailure
{
    bool pending;
    u32 blocks;
    uptr address;
    wchar_t name[96];
};
} // namespace

FAULT_TLS bool t_inHandler;
FAULT_TLS bool t_commitFailed;
FAULT_TLS PendingCommitFailure t_failure;

void PageFaultInternal::enterHandler()
{
    t_inHandler = true;
    // Only entering clears this flag, so leaveHandler reports failures of the current visit alone.
    // The record in t_failure is untouched and survives until it is taken or overwritten.
    t_commitFailed = false;
}

bool PageFaultInternal::leaveHandler()
{
    t_inHandler = false;
    return t_commitFailed;
}

bool PageFaultInternal::inHandler()
{
    return t_inHandler;
}

void PageFaultInternal::recordCommitFailure(const wxString& reserveName, u32 blocks, uptr address)
{
    // wx_str() is the string's own buffer: reading it allocates nothing.
    const wchar_t* name = reserveName.wx_str();
    size_t i = 0;
    // The bound keeps one slot for the terminator: i stops at 95 at the latest, the last index of
    // name.
    for (; i + 1 < sizeof(t_failure.name) / sizeof(wchar_t) && name[i]; ++i)
        t_failure.name[i] = name[i];
    t_failure.name[i] = 0;
    t_failure.blocks = blocks;
    t_failure.address = address;
    t_failure.pending = true;
    t_commitFailed = true;
}

bool PageFaultInternal::takePendingFailure(wxString& reserveName, u32& blocks, uptr& address)
{
    if (!t_failure.pending)
        return false;
    // Cleared before the string assignment, which may allocate, so each record is handed out at
    // most once.
    t_failure.pending = false;
    reserveName = t_failure.name;
    blocks = t_failure.blocks;
    address = t_failure.address;
    return true;
}

// Neither tests nor clears the pending flag, so takePendingFailure can still return the same
// record afterwards.
void PageFaultInternal::writePendingFailure()
{
    // Built by hand: printf-style formatting is not async-signal-safe.
    char line[200];
    size_t n = 0;
    auto put = [&](const char* text)
    {
        while (*text && n < sizeof(line) - 1)
            line[n++] = *text++;
    };
    put("Page fault could not be committed (out of memory): ");
    // Keeps 24 bytes free for the address text and newline, which need 14. Characters outside
    // printable ASCII become question marks.
    for (const wchar_t* c = t_failure.name; *c && n < sizeof(line) - 24; ++c)
        line[n++] = (*c >= 0x20 && *c < 0x7F) ? (char)*c : '?';
    put(" @ 0x");
    // Eight hex digits, highest first: shift 28 yields the top four of the low 32 bits.
    for (int shift = 28; shift >= 0; shift -= 4)
        line[n++] = "0123456789ABCDEF"[(t_failure.address >> shift) & 0xF];
    line[n++] = '\n';
    ssize_t written = write(STDERR_FILENO, line, n);
    (void)written;
}
