/*
 * Reserves ranges of host address space, commits pages inside them and gives them back. A reserve
 * starts without access; pages gain it through Commit, or block by block when the page-fault
 * listener passes a fault to CommitOnFault. BlockArrayReserve keeps a bitmap of committed blocks
 * beside the page count, and CommitBlocks brings both up to date. When CommitBlocks fails it
 * throws OutOfMemory, except inside the fault handler, where the failure is recorded for
 * pxRaisePendingPageFaultError.
 */
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "HostSys.h"
#include "PageFaultInternal.h"
#include "Utilities/Assertions.h"
#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/HostAddressMap.h"
#include "Utilities/HostMemory.h"

static uptr pagesFor(size_t bytes)
{
    // Rounds up: with 4096-byte pages, 1 and 4096 bytes both give 1 page, 4097 gives 2 and 0 gives
    // 0.
    return (bytes + HostPageSize - 1) >> HostPageShift;
}

static wxString hexAddress(uptr address)
{
    return wxString::Format(L"0x%08X", (u32)address);
}

static Exception::OutOfMemory commitFailure(const wxString& name, u32 blocks, uptr address)
{
    Exception::OutOfMemory ex(name);
    ex.SetDiagMsg(
        wxString::Format(L"An additional %u blocks @ 0x%08x were requested, but could not be committed!",
                         blocks, (u32)address));
    return ex;
}

wxString PageAccessRights::ToString() const
{
    wxString text;
    if (m_read)
        text += L"Read";
    if (m_write)
        text += L"Write";
    if (m_exec)
        text += L"Exec";
    if (text.IsEmpty())
        text = L"NoAccess";
    // A single right has at most five letters, so "Write" becomes "WriteOnly"; "ReadWrite" has
    // nine and "NoAccess" eight, and both stay as they are.
    if (text.Length() <= 5)
        text += L"Only";
    return text;
}

// --------------------------------------------------------------------------------------
//  HostAddressReserve
// --------------------------------------------------------------------------------------

HostAddressReserve::HostAddressReserve(const wxString& name, size_t defsize)
    : m_name(name), m_defsize(defsize)
{
}

HostAddressReserve::~HostAddressReserve()
{
    Release();
}

// On an existing reserve this returns the old base and ignores the arguments. On failure it
// returns null and leaves the members unchanged, so the caller may try again with other bounds.
void* HostAddressReserve::Reserve(size_t size, uptr base, uptr upper_bounds)
{
    if (m_baseptr)
        return m_baseptr;
    if (!size)
        size = m_defsize;
    if (!size)
        return nullptr;

    const uptr pages = pagesFor(size);
    const size_t bytes = pages * HostPageSize;
    const uptr searchCeiling = upper_bounds ? upper_bounds : HostAddressMap::DefaultUpperBound;
    // The sum is done in 64 bits so that it cannot wrap where uptr has 32. An end equal to the
    // bound is allowed: 0x1000000 bytes at 0x10000000 fit a bound of 0x11000000. A bound of zero
    // means no limit.
    auto endsAbove = [&](void* p) { return upper_bounds && (u64)(uptr)p + bytes > upper_bounds; };

    // An unbounded reserve without a preferred base is the only one that may go wherever mmap puts
    // it: here that is near the top of the address space, where no bounded reserve can live.
    void* got;
    if (base)
        got = HostSys::MmapReserveAt(base, bytes);
    else if (upper_bounds)
        got = HostSys::MmapReserveWithin(bytes, HostAddressMap::SearchFloor, upper_bounds, 0);
    else
        got = HostSys::MmapReserveAnywhere(bytes);

    if (!got || endsAbove(got))
    {
        if (DevConsoleEnabled)
            DevConsole.WriteWarning(
                L"%s: host memory @ %s -> %s is unavailable; attempting to map elsewhere...", m_name.wc_str(),
                hexAddress(base).wc_str(), hexAddress(base + size).wc_str());
        if (got)
            HostSys::MmapRelease(got, bytes);
        // Only a preferred base earns a second search, which starts at that base and then wraps
        // round to the floor. Without one, the first call already covered the whole permitted
        // range.
        got = base ? HostSys::MmapReserveWithin(bytes, HostAddressMap::SearchFloor, searchCeiling, base)
                   : nullptr;
    }
    if (got && endsAbove(got))
    {
        HostSys::MmapRelease(got, bytes);
        got = nullptr;
    }
    if (!got)
        return nullptr;

    m_baseptr = got;
    m_pages_reserved = pages;
    LogReserved();
    return m_baseptr;
}

void* HostAddressReserve::Reserve(uptr base, uptr upper_bounds)
{
    return Reserve(m_defsize, base, upper_bounds);
}

void HostAddressReserve::LogReserved() const
{
    if (!DevConsoleEnabled)
        return;
    const uptr bytes = GetReserveSizeInBytes();
    const wxString size = bytes >= 0x100000 ? wxString::Format(L"[%umb]", (u32)(bytes / 0x100000))
                                            : wxString::Format(L"[%ukb]", (u32)(bytes / 1024));
    DevConsole.WriteLine(6, L"%-32s @ %s -> %s %s", m_name.wc_str(), hexAddress((uptr)m_baseptr).wc_str(),
                         hexAddress((uptr)GetPtrEnd()).wc_str(), size.wc_str());
}

void HostAddressReserve::Reset()
{
    if (!m_pages_commited)
        return;
    // Commit-on-fault reserves commit wherever they were touched, not only from the base up, so
    // the whole range goes back.
    ProtectMemory(m_baseptr, GetReserveSizeInBytes(), PageAccess_None());
    HostSys::MmapDecommit(m_baseptr, GetReserveSizeInBytes());
    m_pages_commited = 0;
}

void HostAddressReserve::Release()
{
    // The size comes from m_pages_reserved, so the unmapping has to precede the clearing below.
    // With m_baseptr null, a second Release, such as the destructor's, asks nothing of the host.
    if (m_baseptr)
        HostSys::MmapRelease(m_baseptr, GetReserveSizeInBytes());
    m_baseptr = nullptr;
    // A stale page count would let the fault listener claim addresses near zero.
    m_pages_reserved = 0;
    m_pages_commited = 0;
}

// Resizes in place, since the base does not move: growing needs the pages right after the end to
// be free. On failure the reserve keeps its old size.
bool HostAddressReserve::TryResize(u32 newsize)
{
    if (!m_baseptr)
        return false;
    const uptr newPages = pagesFor(newsize);
    if (newPages > m_pages_reserved)
    {
        const uptr addPages = newPages - m_pages_reserved;
        u8* tail = static_cast<u8*>(GetPtrEnd());
        if (DevConsoleEnabled)
            DevConsole.WriteLine(L"%-32s is being expanded by %u pages.", m_name.wc_str(), (u32)addPages);
        if (!HostSys::MmapReserveAt((uptr)tail, addPages * HostPageSize))
        {
            Console.WriteWarning(L"%-32s could not be passively resized due to virtual memory conflict!",
                                 m_name.wc_str());
            Console.Indent().WriteWarning(L"(attempted to map memory @ %08p -> %08p)", tail,
                                          tail + addPages * HostPageSize);
            return false;
        }
    }
    else if (newPages < m_pages_reserved)
    {
        const uptr dropPages = m_pages_reserved - newPages;
        if (DevConsoleEnabled)
            DevConsole.WriteLine(L"%-32s is being shrunk by %u pages.", m_name.wc_str(), (u32)dropPages);
        HostSys::MmapRelease(static_cast<u8*>(m_baseptr) + newPages * HostPageSize, dropPages * HostPageSize);
        // Keeps the count within the reserve: with 12 pages committed, a cut to 8 lowers it to 8.
        if (m_pages_commited > newPages)
            m_pages_commited = newPages;
    }
    m_pages_reserved = newPages;
    if (DevConsoleEnabled)
        DevConsole.Indent().WriteLine(L"%-32s @ %08p -> %08p [%umb]", m_name.wc_str(), m_baseptr, GetPtrEnd(),
                                      (u32)(GetReserveSizeInBytes() / 0x100000));
    return true;
}

bool HostAddressReserve::Commit()
{
    if (!m_pages_reserved)
        return false;
    if (m_pages_commited)
        return true;
    if (!MmapCommit(m_prot_mode, GetReserveSizeInBytes(), m_baseptr))
        return false;
    m_pages_commited = m_pages_reserved;
    return true;
}

// --------------------------------------------------------------------------------------
//  HostMemoryReserve
// --------------------------------------------------------------------------------------

HostMemoryReserve::HostMemoryReserve(const wxString& name, size_t defsize)
    : HostAddressReserve(name, defsize), m_listener(*this)
{
}

// Runs inside the fault handler. With 4096-byte pages and a base of 0x10000000, a fault at
// 0x10003010 is page offset 3. A claimed page whose commit failed also sets handled; the recorded
// failure then makes the signal code turn the fault down.
void HostMemoryReserve::PageFaultListener::OnPageFault(const PageFaultInfo& info, bool& handled)
{
    // Unsigned: an address below the base gives a huge offset.
    const uptr offset = (info.addr - (uptr)m_owner.m_baseptr) >> HostPageShift;
    if (offset >= m_owner.m_pages_reserved)
        return;
    // A fault in a committed page is not ours (another access right, or protection set by other
    // code): claiming it would retry the access for ever.
    if (m_owner.CommitOnFault(offset))
        handled = true;
}

void HostMemoryReserve::SetBlockSize(u32 pages)
{
    pxAssertMsg(!m_pages_commited,
                L"The block size of a reserve cannot change while it has committed pages.");
    // The byte count of a block must fit an address: commits and resets step by it.
    const bool fits = pages && pages <= ~uptr(0) / HostPageSize;
    pxAssertMsg(fits, L"The block size of a reserve must be at least one page and below 4 GiB.");
    // Tests both conditions again, so a refused size leaves the old one in place even if the
    // asserts let execution go on.
    if (!m_pages_commited && fits)
        m_blocksize = pages;
}

bool HostMemoryReserve::CommitsUpFront()
{
    // The environment is read once, at the first call, so later changes to the variable have no
    // effect.
    static const bool upFront = []
    {
        const char* value = std::getenv("TAVRO_COMMIT_RESERVES");
        return value && std::strcmp(value, "1") == 0;
    }();
    return upFront;
}

void HostMemoryReserve::CommitAllWhenUpFront()
{
    // Rounds the block count up: 10 pages in blocks of 4 make 3 blocks, and CommitBlocks cuts the
    // last to 2 pages. The block size is tested first because it is the divisor.
    if (CommitsUpFront() && m_baseptr && !m_pages_commited && m_blocksize)
        CommitBlocks(0, u32((m_pages_reserved + m_blocksize - 1) / m_blocksize));
}

// The page index must be the start of a block, because OnCommittedBlock derives the block number
// from the address. The pages must not be committed yet, or the total at the end would count them
// twice.
void HostMemoryReserve::CommitBlocks(uptr page, u32 blocks)
{
    if (page >= m_pages_reserved)
        return;
    // Past the end lie another reserve's pages: never change their protection.
    const uptr pages = std::min<uptr>(uptr(blocks) * m_blocksize, m_pages_reserved - page);
    u8* start = static_cast<u8*>(m_baseptr) + page * HostPageSize;

    if (!MmapCommit(m_prot_mode, pages * HostPageSize, start))
    {
        // An exception must not leave a signal handler, so the failure is only noted here; no bit
        // is set and no page counted.
        if (PageFaultInternal::inHandler())
        {
            PageFaultInternal::recordCommitFailure(m_name, blocks, (uptr)start);
            return;
        }
        throw commitFailure(m_name, blocks, (uptr)start);
    }
    const uptr blockBytes = uptr(m_blocksize) * HostPageSize;
    for (uptr done = 0; done < pages * HostPageSize; done += blockBytes)
        OnCommittedBlock(start + done);
    m_pages_commited += pages;
}

// --------------------------------------------------------------------------------------
//  BlockArrayReserve
// --------------------------------------------------------------------------------------

BlockArrayReserve::BlockArrayReserve(const wxString& name, size_t defsize) : HostMemoryReserve(name, defsize)
{
    m_prot_mode = PageAccess_ReadWrite();
}

void BlockArrayReserve::AllocBlockBits()
{
    m_numblocks = (m_pages_reserved + m_blocksize - 1) / m_blocksize;
    // One bit per block in whole bytes, rounded up to a multiple of 16: 100 blocks need 13 bytes
    // and get 16, 130 need 17 and get 32.
    m_blockbits.Alloc(((m_numblocks + 7) / 8 + 15) & ~15u);
    if (m_blockbits.GetPtr())
        memset(m_blockbits.GetPtr(), 0, m_blockbits.GetSizeInBytes());
}

void* BlockArrayReserve::Reserve(size_t size, uptr base, uptr upper_bounds)
{
    void* result = _parent::Reserve(size, base, upper_bounds);
    if (result && m_blocksize && !m_pages_commited)
    {
        // The bitmap must exist before the up-front commit, which sets bits in it through
        // OnCommittedBlock.
        AllocBlockBits();
        CommitAllWhenUpFront();
    }
    return result;
}

// Before Reserve only the size is stored and Reserve builds the bitmap; afterwards the bitmap is
// rebuilt here.
void BlockArrayReserve::SetBlockSize(u32 pages)
{
    _parent::SetBlockSize(pages);
    // The bitmap counts blocks of the new size; with nothing committed it holds no bits to keep.
    if (m_baseptr && !m_pages_commited)
        AllocBlockBits();
}

bool BlockArrayReserve::IsBlockCommitted(u32 block) const
{
    // Block 13 is bit 5 of byte 1. The range test comes first, so a block past the end reads as
    // uncommitted without touching the bitmap.
    return block < m_numblocks && (m_blockbits.GetPtrAs<u8>()[block / 8] & (1u << (block % 8)));
}

// The offset counts pages from the base. With 16-page blocks, offset 37 lies in block 2, so the
// commit starts at page 32.
bool BlockArrayReserve::CommitOnFault(uptr offset)
{
    if (IsBlockCommitted(offset / m_blocksize))
        return false;
    CommitBlocks(m_blocksize * (offset / m_blocksize), 1);
    return true;
}

void BlockArrayReserve::OnCommittedBlock(void* block)
{
    const uptr index = ((uptr)block - (uptr)m_baseptr) / (uptr(m_blocksize) * HostPageSize);
    m_blockbits.GetPtrAs<u8>()[index / 8] |= 1u << (index % 8);
}

void BlockArrayReserve::Reset()
{
    if (!m_pages_commited)
        return;
    const uptr blockBytes = uptr(m_blocksize) * HostPageSize;
    for (u32 block = 0; block < m_numblocks; ++block)
    {
        if (!IsBlockCommitted(block))
            continue;
        u8* start = static_cast<u8*>(m_baseptr) + block * blockBytes;
        // The last block may be shorter than the rest, and the bytes after it do not belong to
        // this reserve.
        const uptr bytes = std::min<uptr>(blockBytes, (u8*)GetPtrEnd() - start);
        ProtectMemory(start, bytes, PageAccess_None());
        HostSys::MmapDecommit(start, bytes);
    }
    if (m_blockbits.GetPtr())
        memset(m_blockbits.GetPtr(), 0, m_blockbits.GetSizeInBytes());
    // Nothing is committed any more; a stale count would make Commit report success untried.
    m_pages_commited = 0;
    // Comes after the bitmap and the count are cleared: with a nonzero count it would do nothing.
    CommitAllWhenUpFront();
}

bool BlockArrayReserve::TryResize(u32 newsize)
{
    if (!m_blocksize || !_parent::TryResize(newsize))
        return false;
    // The bitmap must cover every block a fault can now reach; committed bits survive.
    const u32 oldBytes = m_blockbits.GetSizeInBytes();
    m_numblocks = (m_pages_reserved + m_blocksize - 1) / m_blocksize;
    const u32 newBytes = ((m_numblocks + 7) / 8 + 15) & ~15u;
    // Going from 100 to 130 blocks grows the bitmap from 16 to 32 bytes. Only the added 16 are
    // zeroed, since the first 16 hold live bits.
    if (newBytes > oldBytes)
    {
        m_blockbits.Resize(newBytes);
        memset(m_blockbits.GetPtrAs<u8>() + oldBytes, 0, newBytes - oldBytes);
    }
    return true;
}

// --------------------------------------------------------------------------------------
//  Deferred commit failures
// --------------------------------------------------------------------------------------

void pxRaisePendingPageFaultError()
{
    wxString name;
    u32 blocks;
    uptr address;
    // Throws in ordinary code the error that CommitBlocks could only record inside the fault
    // handler; with none recorded it simply returns.
    if (PageFaultInternal::takePendingFailure(name, blocks, address))
        throw commitFailure(name, blocks, address);
}
