#pragma once

#include "Utilities/PageFaultSource.h"
#include "Utilities/ScopedAlloc.h"

// Host page size; reserves count in these pages.
constexpr uptr HostPageSize = 0x1000;
constexpr uptr HostPageShift = 12;

struct PageAccessRights
{
    bool m_read = false;
    bool m_write = false;
    bool m_exec = false;

    constexpr PageAccessRights() = default;
    constexpr PageAccessRights(bool read, bool write, bool exec) : m_read(read), m_write(write), m_exec(exec)
    {
    }

    bool CanRead() const { return m_read; }
    bool CanWrite() const { return m_write; }
    bool CanExecute() const { return m_exec; }
    bool IsNone() const { return !m_read && !m_write && !m_exec; }

    // "Read", "Write", "Exec" for the flags set, "NoAccess" for none; a single word gets "Only".
    wxString ToString() const;
};

constexpr PageAccessRights PageAccess_None()
{
    return {};
}
constexpr PageAccessRights PageAccess_ReadOnly()
{
    return {true, false, false};
}
constexpr PageAccessRights PageAccess_ReadWrite()
{
    return {true, true, false};
}
constexpr PageAccessRights PageAccess_Any()
{
    return {true, true, true};
}

// Called with the byte count when a commit found the host short of memory; the commit is then tried
// once more. The application installs its routine at start-up; until then HostCommitFailureIgnored
// makes no room. Never called from inside the page-fault handler.
extern void (*HostCommitFailureHook)(size_t bytes);
void HostCommitFailureIgnored(size_t bytes);

// Commits (makes accessible with the rights) pages of a reserve. False when the host refuses.
bool MmapCommit(const PageAccessRights& rights, size_t size, void* address);

// Throws Exception::WinApiError when the host refuses.
void ProtectMemory(void* address, size_t size, const PageAccessRights& rights);

// Throws the Exception::OutOfMemory of a commit that failed inside this thread's page-fault
// handler, if there is one pending, and forgets it. A fault that could not be committed is not
// handled (it goes to the previously installed handler), so the thread only gets here when that
// handler recovers; the emulation thread calls this after each execution slice.
void pxRaisePendingPageFaultError();

// One range of host address space: reserved once, committed, decommitted and released.
class HostAddressReserve
{
protected:
    wxString m_name;
    size_t m_defsize;
    void* m_baseptr = nullptr;
    uptr m_pages_reserved = 0;
    PageAccessRights m_prot_mode;
    uptr m_pages_commited = 0;

public:
    explicit HostAddressReserve(const wxString& name, size_t defsize = 0);
    virtual ~HostAddressReserve();
    HostAddressReserve(const HostAddressReserve&) = delete;
    HostAddressReserve& operator=(const HostAddressReserve&) = delete;

    // Base of the range, or null. A taken preferred base (or a range ending above upper_bounds,
    // when not 0) makes it search for room between HostAddressMap::SearchFloor and the bound
    // (HostAddressMap::DefaultUpperBound when 0). Without either it maps wherever the host likes.
    virtual void* Reserve(size_t size, uptr base, uptr upper_bounds);
    virtual void* Reserve(uptr base, uptr upper_bounds);
    // Decommits everything committed; the range stays reserved.
    virtual void Reset();
    virtual void Release();
    // Grows or shrinks the range in place; false when the pages beyond the end are taken.
    virtual bool TryResize(u32 newsize);
    // Commits the whole range with the reserve's rights.
    virtual bool Commit();

    void SetPageAccessOnCommit(const PageAccessRights& rights) { m_prot_mode = rights; }

    const wxString& GetName() const { return m_name; }
    void* GetPtr() const { return m_baseptr; }
    void* GetPtrEnd() const { return static_cast<u8*>(m_baseptr) + m_pages_reserved * HostPageSize; }
    uptr GetReserveSizeInPages() const { return m_pages_reserved; }
    uptr GetReserveSizeInBytes() const { return m_pages_reserved * HostPageSize; }
    uptr GetCommittedPageCount() const { return m_pages_commited; }
    bool IsOk() const { return m_baseptr != nullptr; }

protected:
    void LogReserved() const;
};

// A reserve committed block by block when its pages are first touched.
class HostMemoryReserve : public HostAddressReserve
{
    typedef HostAddressReserve _parent;

protected:
    class PageFaultListener : public EventListener_PageFault
    {
        HostMemoryReserve& m_owner;

    public:
        explicit PageFaultListener(HostMemoryReserve& owner) : m_owner(owner) {}

    protected:
        void OnPageFault(const PageFaultInfo& info, bool& handled) override;
    };

    PageFaultListener m_listener;
    u32 m_blocksize = 4096; // pages per commit block

public:
    explicit HostMemoryReserve(const wxString& name, size_t defsize = 0);
    ~HostMemoryReserve() override = default;

    // Allowed only while nothing is committed; 0 and sizes of 4 GiB or more are refused.
    virtual void SetBlockSize(u32 pages);
    u32 GetBlockSize() const { return m_blocksize; }

    // True when the environment variable TAVRO_COMMIT_RESERVES is 1: these reserves then commit
    // all their blocks as they are reserved and again after every reset, so that no page of theirs
    // is first touched while still reserved. A memory checker reports such a touch as an invalid
    // access before the fault that commits the page is taken.
    static bool CommitsUpFront();

protected:
    // Both run inside the page-fault handler when a page of the range is touched. CommitOnFault
    // returns false for a fault it does not claim (its page was committed already).
    virtual bool CommitOnFault(uptr offset) = 0;
    virtual void OnCommittedBlock(void* block) = 0;

    // Commits count blocks from the page offset (clipped to the range). A refusal throws
    // Exception::OutOfMemory, or inside the page-fault handler is recorded for
    // pxRaisePendingPageFaultError and leaves the fault unhandled.
    virtual void CommitBlocks(uptr page, u32 blocks);
    // With CommitsUpFront, commits every block of the range that is not committed yet.
    void CommitAllWhenUpFront();
};

// Remembers which blocks are committed in a bitmap, bit i of byte i / 8 for block i.
class BlockArrayReserve : public HostMemoryReserve
{
    typedef HostMemoryReserve _parent;

protected:
    u32 m_numblocks = 0;
    ScopedAlignedAlloc m_blockbits;

public:
    explicit BlockArrayReserve(const wxString& name, size_t defsize = 0);

    using _parent::Reserve;
    void* Reserve(size_t size, uptr base, uptr upper_bounds) override;
    void Reset() override;
    bool TryResize(u32 newsize) override;
    void SetBlockSize(u32 pages) override;

    u32 GetBlockCount() const { return m_numblocks; }
    bool IsBlockCommitted(u32 block) const;

protected:
    bool CommitOnFault(uptr offset) override;
    void OnCommittedBlock(void* block) override;
    void AllocBlockBits();
};
