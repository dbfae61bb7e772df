#include <cerrno>
#include <sys/mman.h>

#include "HostSys.h"
#include "PageFaultInternal.h"
#include "Utilities/Exceptions.h"
#include "Utilities/HostMemory.h"

void HostCommitFailureIgnored(size_t) {}

void (*HostCommitFailureHook)(size_t bytes) = HostCommitFailureIgnored;

// Anything without read is no access, as the reserves have always treated write-only.
static int hostProtection(const PageAccessRights& rights)
{
    if (!rights.CanRead())
        return PROT_NONE;
    int prot = PROT_READ;
    if (rights.CanWrite())
        prot |= PROT_WRITE;
    if (rights.CanExecute())
        prot |= PROT_EXEC;
    return prot;
}

static constexpr int reserveFlags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;

void* HostSys::MmapReserveAt(uptr base, size_t bytes)
{
    void* want = reinterpret_cast<void*>(base);
    void* got = mmap(want, bytes, PROT_NONE, reserveFlags | MAP_FIXED_NOREPLACE, -1, 0);
    if (got == MAP_FAILED)
        return nullptr;
    // A kernel that predates MAP_FIXED_NOREPLACE takes the address as a mere hint.
    if (got != want)
    {
        munmap(got, bytes);
        return nullptr;
    }
    return got;
}

void* HostSys::MmapReserveAnywhere(size_t bytes)
{
    void* got = mmap(nullptr, bytes, PROT_NONE, reserveFlags, -1, 0);
    return got == MAP_FAILED ? nullptr : got;
}

static void* reserveFirstFree(size_t bytes, u64 first, u64 last)
{
    // A failed fixed mapping does not say where the obstacle ends, so step through the candidates.
    constexpr u64 step = 0x10000;
    for (u64 base = first; base <= last; base += step)
    {
        if (void* got = HostSys::MmapReserveAt((uptr)base, bytes))
            return got;
    }
    return nullptr;
}

void* HostSys::MmapReserveWithin(size_t bytes, uptr lo, uptr hi, uptr from)
{
    constexpr u64 step = 0x10000;
    if (bytes == 0 || hi <= lo || bytes > hi - lo)
        return nullptr;
    const u64 first = (u64(lo) + step - 1) & ~(step - 1);
    const u64 last = u64(hi) - bytes;
    u64 pivot = u64(from) & ~(step - 1);
    if (pivot < first || pivot > last)
        pivot = first;
    if (void* got = reserveFirstFree(bytes, pivot, last))
        return got;
    return pivot > first ? reserveFirstFree(bytes, first, pivot - step) : nullptr;
}

void HostSys::MmapRelease(void* base, size_t bytes)
{
    munmap(base, bytes);
}

void HostSys::MmapDecommit(void* base, size_t bytes)
{
    mprotect(base, bytes, PROT_NONE);
    madvise(base, bytes, MADV_DONTNEED);
}

bool MmapCommit(const PageAccessRights& rights, size_t size, void* address)
{
    if (mprotect(address, size, hostProtection(rights)) == 0)
        return true;
    // ENOMEM is the host's "not enough memory". There is no counterpart here to a commit limit
    // that grows while one waits, so that case needs no branch of its own. The hook resets
    // recompilers and is no business of a signal handler.
    if (errno != ENOMEM || PageFaultInternal::inHandler())
        return false;
    HostCommitFailureHook(size);
    return mprotect(address, size, hostProtection(rights)) == 0;
}

void ProtectMemory(void* address, size_t size, const PageAccessRights& rights)
{
    if (mprotect(address, size, hostProtection(rights)) == 0)
        return;
    const int error = errno;
    const uptr start = reinterpret_cast<uptr>(address);
    Exception::WinApiError ex;
    ex.ErrorId = error;
    ex.SetDiagMsg(wxString::Format(L"VirtualProtect failed @ 0x%08X -> 0x%08X  (mode=%s)", (u32)start,
                                   (u32)(start + size), rights.ToString()));
    throw ex;
}
