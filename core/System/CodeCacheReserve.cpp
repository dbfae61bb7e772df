#include "System/CodeCacheReserve.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "Utilities/Exceptions.h"
#include "Utilities/FastFormatString.h"
#include "Utilities/PageFaultSource.h"
#include "Utilities/Translation.h"

namespace
{
struct NamedRegion
{
    wxString name;
    uptr base;
    uptr size;
};

struct NamedRegionList
{
    std::mutex lock;
    std::vector<NamedRegion> entries;
};

// Never destroyed: code caches owned by static objects unregister during static destruction,
// possibly after a static list would be gone.
NamedRegionList& namedRegions()
{
    static NamedRegionList* list = new NamedRegionList;
    return *list;
}

std::vector<NamedRegion>::iterator findRegion(std::vector<NamedRegion>& entries, const wxString& name)
{
    return std::find_if(entries.begin(), entries.end(), [&](const NamedRegion& r) { return r.name == name; });
}
} // namespace

void registerNamedRegion(const wxString& name, uptr base, uptr size)
{
    NamedRegionList& list = namedRegions();
    std::lock_guard<std::mutex> guard(list.lock);
    if (findRegion(list.entries, name) == list.entries.end())
        list.entries.push_back({name, base, size});
}

void unregisterNamedRegion(const wxString& name)
{
    NamedRegionList& list = namedRegions();
    std::lock_guard<std::mutex> guard(list.lock);
    auto it = findRegion(list.entries, name);
    if (it != list.entries.end())
        list.entries.erase(it);
}

bool isNamedRegionRegistered(const wxString& name)
{
    NamedRegionList& list = namedRegions();
    std::lock_guard<std::mutex> guard(list.lock);
    return findRegion(list.entries, name) != list.entries.end();
}

// ---------------------------------------------------------------------------------------------

CodeCacheReserve::CodeCacheReserve(const wxString& name, size_t defCommitBytes)
    : HostMemoryReserve(name), m_defCommitPages(defCommitBytes / HostPageSize)
{
    m_prot_mode = PageAccess_Any();
    m_blocksize = 32;
}

CodeCacheReserve::~CodeCacheReserve()
{
    // Removal is by name: a second cache of the same name takes the first one's entry with it.
    if (m_registered)
        unregisterNamedRegion(m_regionName);
}

void CodeCacheReserve::RegisterRegion()
{
    registerNamedRegion(m_regionName, (uptr)m_baseptr, GetReserveSizeInBytes());
    m_registered = true;
}

void* CodeCacheReserve::Reserve(size_t size, uptr base, uptr upper_bounds)
{
    void* result = _parent::Reserve(size, base, upper_bounds);
    if (result && !m_regionName.IsEmpty())
        RegisterRegion();
    if (result)
        CommitAllWhenUpFront();
    return result;
}

void CodeCacheReserve::Reset()
{
    _parent::Reset();
    CommitAllWhenUpFront();
}

void CodeCacheReserve::SetRegionName(const char* utf8)
{
    SetRegionName(fromUTF8(utf8));
}

void CodeCacheReserve::SetRegionName(const wxString& name)
{
    m_regionName = name;
    if (!m_regionName.IsEmpty() && m_baseptr)
        RegisterRegion();
}

bool CodeCacheReserve::CommitOnFault(uptr offset)
{
    // The first touch commits the whole default size, so a recompiler starting out does not fault
    // its way through it block by block.
    if (!m_pages_commited && m_defCommitPages)
        CommitBlocks(offset, (m_defCommitPages + m_blocksize - 1) / m_blocksize);
    else
        CommitBlocks(offset, 1);
    return true;
}

// ---------------------------------------------------------------------------------------------

CodeCacheReserve& reserveSlotCache(std::unique_ptr<CodeCacheReserve>& cache, HostAddressMap::Slot slot,
                                   u32 megs, const wxString& regionName, size_t defCommitBytes)
{
    // The cache commits on first touch and listens for faults from its construction: made before
    // the page-fault source exists, it would never be listened to, and the first block written
    // into it would be a host fault.
    createPageFaultEvents();
    const HostAddressMap::Entry& e = HostAddressMap::entry(slot);
    if (!cache)
    {
        cache = std::make_unique<CodeCacheReserve>(e.name, defCommitBytes);
        if (!regionName.IsEmpty())
            cache->SetRegionName(regionName);
    }
    cache->Reserve(size_t(megs) * HostAddressMap::MiB, e.base, e.upperBound);
    return *cache;
}

void recompilerReserveFailed(const HostAddressReserve& reserve)
{
    if (reserve.IsOk())
        return;
    Exception::OutOfMemory ex(reserve.GetName());
    ex.SetDiagMsg(L"Recompiled code cache could not be mapped.");
    ex.SetUserMsg(TranslateMessageKey(
        L".Error:Recompiler:VirtualMemoryAlloc",
        L"This recompiler was unable to reserve contiguous memory required for internal caches.  This error "
        L"can be caused by low virtual memory resources, such as a small or disabled swapfile, or by another "
        L"program that is hogging a lot of memory.  You can also try reducing the default cache sizes for "
        L"all "
        L"TAVRO recompilers, found under Host Settings."));
    throw ex;
}
