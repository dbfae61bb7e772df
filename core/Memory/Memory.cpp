/*
 * Gives guest memory its host backing and moves it through its life: reserve an address range,
 * commit its pages, clear them on reset, then decommit or release. A refused reserve or commit
 * ends in a thrown out-of-memory exception, so callers need not test results. The EE block also
 * keeps eeMemoryBase in step with its pages: set after a successful commit, null again on decommit
 * or release. Other code tests that pointer to learn whether main RAM is there.
 */
#include "Memory.h"

#include <emmintrin.h>

#include "PageProtect.h"
#include "Utilities/Exceptions.h"
#include "Utilities/Translation.h"

u8* eeMemoryBase = nullptr;

void* memzero_sse(size_t size, void* dest)
{
    __m128i* out = static_cast<__m128i*>(dest);
    const __m128i zero = _mm_setzero_si128();
    // Single 16-byte stores take the remainder first, so the loop below can run in whole 128-byte
    // strides: 0x90 bytes make one store here and one stride there.
    for (size_t lead = (size % 128) / 16; lead; --lead)
        _mm_store_si128(out++, zero);
    for (size_t strides = size / 128; strides; --strides, out += 8)
    {
        _mm_store_si128(out + 0, zero);
        _mm_store_si128(out + 1, zero);
        _mm_store_si128(out + 2, zero);
        _mm_store_si128(out + 3, zero);
        _mm_store_si128(out + 4, zero);
        _mm_store_si128(out + 5, zero);
        _mm_store_si128(out + 6, zero);
        _mm_store_si128(out + 7, zero);
    }
    return out;
}

// ---------------------------------------------------------------------------------------------

[[noreturn]] static void throwGuestMemoryError(const wxString& name, const wxChar* diag)
{
    Exception::OutOfMemory ex(name);
    ex.SetDiagMsg(diag);
    ex.SetUserMsg(TranslateMessageKey(
        L".Error:HostVmReserve", L"Your system is too low on virtual resources for TAVRO to run.  This can "
                                 L"be caused by having a small "
                                 L"or disabled swapfile, or by other programs that are hogging resources."));
    throw ex;
}

GuestMemoryReserve::GuestMemoryReserve(const wxString& name, size_t size) : m_reserve(name, size)
{
    m_reserve.SetPageAccessOnCommit(PageAccess_ReadWrite());
}

GuestMemoryReserve::~GuestMemoryReserve()
{
    m_reserve.Release();
}

void* GuestMemoryReserve::Reserve(uptr preferredBase)
{
    if (preferredBase)
        SetBaseAddr(preferredBase);
    // Bounded even without a preferred base: the VTLB tells host memory from handler pages by the
    // sign of the host address, so no guest block may lie at or above 2 GiB.
    void* base = m_reserve.Reserve(0, m_preferredBase, HostAddressMap::DefaultUpperBound);
    if (!base)
        throwGuestMemoryError(m_reserve.GetName(), L"Vtlb memory could not be reserved.");
    return base;
}

void GuestMemoryReserve::Release()
{
    m_reserve.Release();
}

void GuestMemoryReserve::Commit()
{
    if (IsCommitted())
        return;
    if (!m_reserve.Commit())
        throwGuestMemoryError(m_reserve.GetName(), L"Vtlb memory could not be committed.");
}

void GuestMemoryReserve::Reset()
{
    // Commit is virtual, so a derived class finishes its own commit work before the clear.
    Commit();
    memzero_sse(m_reserve.GetCommittedPageCount() * HostPageSize, m_reserve.GetPtr());
}

void GuestMemoryReserve::Decommit()
{
    m_reserve.Reset();
}

void GuestMemoryReserve::SetBaseAddr(uptr addr)
{
    if (!m_reserve.IsOk())
        m_preferredBase = addr;
}

// ---------------------------------------------------------------------------------------------

EeMainMemory::EeMainMemory() : GuestMemoryReserve(L"EE Main Memory", EeBlock::Size) {}

EeMainMemory::~EeMainMemory()
{
    // Inside this destructor the call still reaches the EE version; the base destructor could no
    // longer drop the listener or null the pointer.
    Release();
}

void EeMainMemory::Release()
{
    m_ramListener.reset();
    m_reserve.Release();
    eeMemoryBase = nullptr;
}

void EeMainMemory::Commit()
{
    // This throws on failure, so the pointer below is not published for memory that was never
    // committed.
    GuestMemoryReserve::Commit();
    eeMemoryBase = GetPtr();
}

void EeMainMemory::Decommit()
{
    m_reserve.Reset();
    eeMemoryBase = nullptr;
}
