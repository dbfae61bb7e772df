/*
 * Tracks which main-RAM pages are write-protected on the host, so that a guest store into
 * recompiled code is noticed. ramProtectPage makes a page read-only and records its guest address;
 * the first store then faults into the listener, which lifts the protection, marks the page
 * written and has the CPU back end clear the code at the recorded address. Both sides share
 * ramPageProtectTable, indexed by page offset from eeMemoryBase.
 */
#include "PageProtect.h"

#include "EE/R5900CpuProvider.h"
#include "Memory.h"
#include "PageProtectHost.h"
#include "vtlb.h"
#include "System/TraceLog.h"
#include "Utilities/Assertions.h"
#include "Utilities/LogSource.h"

RamPageProtectTable ramPageProtectTable;
ConsoleLogSource* eeRecPerfLogSource = &logSourceEErecPerf;

static void logRecPerf(const char* fmt, ...)
{
    if (!eeRecPerfLogSource || !eeRecPerfLogSource->IsActive())
        return;
    va_list args;
    va_start(args, fmt);
    eeRecPerfLogSource->WriteV(eeRecPerfLogSource->DefaultColor, fmt, args);
    va_end(args);
}

void ramProtectPage(u32 addr)
{
    const s32 entry = vtlbPhysicalMap.entries[(addr & 0x1FFFF000) >> VTLB_PAGE_BITS];
    // A handler page becomes host 0; subtracting the base then wraps to a huge page number, which
    // the range test rejects.
    const uptr host = entry < 0 ? 0 : static_cast<uptr>(entry);
    const uptr page = (host - reinterpret_cast<uptr>(eeMemoryBase)) / VTLB_PAGE_SIZE;
    // A handler page or ROM would index far outside the table.
    if (!eeMemoryBase || page >= 0x2000)
    {
        pxFail(L"ramProtectPage: the address does not reach main RAM");
        return;
    }

    RamPageProtectEntry& e = ramPageProtectTable.entries[page];
    // Refreshed even for a page already protected, since the fault clears code at the address
    // recorded last.
    e.guestAddr = addr & ~VTLB_PAGE_MASK;
    if (e.state == RamPage_Protected)
        return;
    if (e.state == RamPage_Written)
        logRecPerf("Re-protecting page @ 0x%05x", addr >> 12);
    else
        logRecPerf("Protected page @ 0x%05x", addr >> 12);
    e.state = RamPage_Protected;
    ProtectMemory(reinterpret_cast<void*>(host), VTLB_PAGE_SIZE, PageAccess_ReadOnly());
}

void ramClearPageProtection()
{
    ramPageProtectTable = {};
    if (eeMemoryBase)
        ProtectMemory(eeMemoryBase + EeBlock::RamOffset, EeBlock::RamSize, PageAccess_ReadWrite());
}

void RamPageFaultListener::OnPageFault(const PageFaultInfo& info, bool& handled)
{
    if (!eeMemoryBase)
        return;
    // Unsigned, so an address below RAM wraps to a large offset and fails the same test.
    const uptr offset = info.addr - reinterpret_cast<uptr>(eeMemoryBase + EeBlock::RamOffset);
    if (offset >= EeBlock::RamSize)
        return;
    const uptr page = offset / VTLB_PAGE_SIZE;
    // A refusal leaves the fault unhandled, so it ends as a crash instead of a silent loop.
    if (!ramUnprotectPageInFault(eeMemoryBase + EeBlock::RamOffset + page * VTLB_PAGE_SIZE))
        return;
    RamPageProtectEntry& e = ramPageProtectTable.entries[page];
    e.state = RamPage_Written;
    eeCpu->Clear(e.guestAddr, 1024);
    handled = true;
}
