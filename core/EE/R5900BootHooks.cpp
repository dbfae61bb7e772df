/*
 * Serves the places where the guest's boot and debug output meet the host. On fast boot it loads
 * the ELF, finds the BIOS's OSDSYS argument in guest memory and redirects it to the game's path;
 * reaching the entry point then starts the game once. The debugger system call prints guest text
 * directly or goes through the DECI2 calls, where an open stores the block address that later
 * sends use. Guest memory is reached mostly through physicalHost and its wrappers, which refuse
 * pages that are not plain memory.
 */
#include "R5900BootHooks.h"

#include <cstring>
#include <string>

#include "DMA/Dmac.h"
#include "Boot/ElfLoader.h"
#include "Hw/HwHandlers.h"
#include "Memory/Memory.h"
#include "R5900.h"
#include "R5900CpuProvider.h"
#include "System/SysCoreThread.h"
#include "System/TraceLog.h"
#include "Utilities/Console.h"
#include "Memory/vtlb.h"

Deci2State deci2State = {};
u32 osdsysStringAddr = 0;
u32 osdsysArgSlot = 0;

namespace
{
constexpr u32 NoEntryPoint = 0xFFFFFFFF;
constexpr u32 OsdsysSearchStart = 0x00082000;
constexpr u32 OsdsysSearchEnd = 0x000A2000;
constexpr u32 BootPathAddr = 0x01100000;
// Including the NUL in the comparison keeps a longer name with the same beginning from matching.
constexpr char OsdsysName[] = "rom0:OSDSYS"; // compared with its NUL
constexpr u32 PhysicalMask = 0x1FFFFFFF;
constexpr u32 PhysicalEnd = 0x20000000;

// The host bytes behind a physical address, and how many of the wanted ones follow it in plain
// memory that lies contiguously on the host (at most want). Null when its page is not plain memory.
u8* physicalHost(u32 paddr, u32 want, u32& available)
{
    available = 0;
    // Drops the top three address bits, so 0x80012340 is looked up as 0x00012340.
    paddr &= PhysicalMask;
    u32 page = paddr >> VTLB_PAGE_BITS;
    const s32* entries = vtlbPhysicalMap.entries;
    // A negative entry marks a page without plain host memory behind it.
    if (entries[page] < 0)
        return nullptr;
    available = VTLB_PAGE_SIZE - (paddr & VTLB_PAGE_MASK);
    // Guest neighbours need not be host neighbours, so the run grows only while the next page's
    // host address is exactly one page further on. It also stops at the end of the map.
    while (available < want && page + 1 < VTLB_PMAP_ITEMS &&
           entries[page + 1] == entries[page] + static_cast<s32>(VTLB_PAGE_SIZE))
    {
        ++page;
        available += VTLB_PAGE_SIZE;
    }
    if (available > want)
        available = want;
    // Looks the entry up again from paddr, because page may have moved on in the loop.
    return reinterpret_cast<u8*>(static_cast<uptr>(entries[paddr >> VTLB_PAGE_BITS])) +
           (paddr & VTLB_PAGE_MASK);
}

// The whole object in plain memory, or null.
u8* physicalObject(u32 paddr, u32 size)
{
    u32 available;
    u8* host = physicalHost(paddr, size, available);
    // A run that is cut short counts as a failure, so callers never touch bytes beyond contiguous
    // memory.
    return host && available == size ? host : nullptr;
}

// A NUL-terminated guest text; a text that runs into memory other than plain memory ends there.
std::string physicalText(u32 paddr)
{
    std::string text;
    paddr &= PhysicalMask;
    while (paddr < PhysicalEnd)
    {
        u32 available;
        // A non-null result comes with at least one byte, so each pass either ends the text or
        // moves paddr forward.
        const u8* host = physicalHost(paddr, VTLB_PAGE_SIZE, available);
        if (!host)
            break;
        if (const void* nul = std::memchr(host, 0, available))
        {
            text.append(reinterpret_cast<const char*>(host), static_cast<const u8*>(nul) - host);
            break;
        }
        text.append(reinterpret_cast<const char*>(host), available);
        paddr += available;
    }
    return text;
}

// Bytes from p to the end of the EE block region that holds it.
u32 regionBytesLeft(const u8* p)
{
    const u32 offset = static_cast<u32>(p - eeMemoryBase);
    const struct
    {
        u32 start, size;
    } regions[] = {{EeBlock::RamOffset, EeBlock::RamSize},
                   {EeBlock::ScratchOffset, EeBlock::ScratchSize},
                   {EeBlock::ZeroReadOffset, EeBlock::ZeroPageSize}};
    for (const auto& r : regions)
        if (offset - r.start < r.size)
            return r.start + r.size - offset;
    // Zero for a pointer outside the three regions makes copyDeci2Text copy nothing.
    return 0;
}

// The DECI2 message text by the DMA address rules, with the physical map for the rest; the count
// is cut at the end of the memory that holds it. Returns the bytes copied.
u32 copyDeci2Text(u32 addr, u32 count, char* dest)
{
    u32 available = 0;
    const u8* src = nullptr;
    if (u8* base = dmaGetAddr(addr))
    {
        src = base + (addr & 0xF);
        available = regionBytesLeft(src);
    }
    else
        src = physicalHost(addr, count, available);
    const u32 n = src ? (count < available ? count : available) : 0;
    if (n)
        std::memcpy(dest, src, n);
    return n;
}

// Handles a send on the block given at open; without an open block, or when its five words are not
// in contiguous plain memory, nothing happens. Word 1 is a length that includes 12 leading bytes,
// and word 4 points at the message, whose text follows those bytes.
void deci2Send()
{
    Deci2State& d = deci2State;
    if (!d.deci2Addr)
        return;
    u32* block = reinterpret_cast<u32*>(physicalObject(d.deci2Addr, 5 * sizeof(u32)));
    if (!block)
        return;
    const u32 length = block[1];
    if (length > 12)
    {
        // Leaves one of the 256 buffer bytes for the NUL: length 20 copies 8 bytes, length 272
        // would give 260 and is cut to 255.
        const u32 count = length - 12 < 255 ? length - 12 : 255;
        const u32 copied = copyDeci2Text(block[4] + 12, count, d.deci2Buffer);
        if (copied)
        {
            d.deci2Buffer[copied] = 0;
            if (logSourceEEout.Enabled)
                eeConsoleWriteLn(wxString::From8BitData(d.deci2Buffer));
        }
    }
    // Cleared for a message without text as well, and whether or not logging is enabled.
    block[3] = 0;
}

// The narrow form of a path, by the host's default multibyte conversion.
std::string narrow(const wxString& text)
{
    const wxCharBuffer buffer = text.mb_str();
    // A failed conversion yields a null pointer, from which std::string must not be built.
    return buffer.data() ? std::string(buffer.data()) : std::string();
}

// Finds the name first, then the pointer to it, and succeeds only with both. The name is looked
// for at multiples of 8 only. osdsysStringAddr is updated even when no pointer turns up.
bool findOsdsysArgument()
{
    u32 found = 0;
    for (u32 addr = OsdsysSearchStart; addr < OsdsysSearchEnd && !found; addr += 8)
    {
        const u8* host = physicalObject(addr, sizeof(OsdsysName));
        if (host && std::memcmp(host, OsdsysName, sizeof(OsdsysName)) == 0)
            found = addr;
    }
    if (!found)
        return false;
    osdsysStringAddr = found;
    // Walks down from the word just below the string, so the nearest pointer wins. A string at
    // 0x82010 has the words at 0x8200C, 0x82008, 0x82004 and 0x82000 checked.
    for (u32 addr = osdsysStringAddr - 4; addr >= OsdsysSearchStart; addr -= 4)
        if (vtlbRead32(addr) == osdsysStringAddr)
        {
            osdsysArgSlot = addr;
            return true;
        }
    return false;
}
} // namespace

void eeEntryPointHook()
{
    if (elfEntryReached)
    {
        Console.WriteLine(1, "(R5900) Re-executed ELF Entry point (ignored) [addr=0x%08X]", elfEntryPoint);
        return;
    }
    // Set before the calls below, because the state check may leave by an exception and a later
    // arrival must not start the game again.
    elfEntryReached = 1;
    coreThread->OnGameStartInThread();
    eeCpu->CheckExecutionState();
}

void eeOsdsysHook()
{
    // Cleared ahead of the early returns, so the request is used up even when the argument cannot
    // be patched.
    eeFastBootPending = 0;
    const wxString override = coreThread->GetElfOverride();
    LoadELF(override.empty() ? wxString() : L"host:" + override);
    // Without an entry address there is no later arrival to wait for, so the game-start processing
    // runs now.
    if (elfEntryPoint == NoEntryPoint)
    {
        eeEntryPointHook();
        return;
    }
    if (!findOsdsysArgument())
        return;

    std::string bootPath;
    wxString discPath;
    if (!override.empty())
        bootPath = "host:" + narrow(override);
    else if (GetElfName(discPath) == 2)
        bootPath = narrow(discPath);
    // With neither an override nor a result of 2 from GetElfName, the BIOS keeps its own argument.
    if (bootPath.empty())
        return;
    u8* dest = physicalObject(BootPathAddr, static_cast<u32>(bootPath.size() + 1));
    if (!dest)
        return;
    std::memcpy(dest, bootPath.c_str(), bootPath.size() + 1);
    // Comes after the copy, so the argument is redirected only once the whole path and its NUL are
    // in place.
    vtlbWrite32(osdsysArgSlot, BootPathAddr);
}

void deci2Call(s32 function, const u32* params)
{
    Deci2State& d = deci2State;
    switch (function)
    {
        case 1: // open
            if (params)
            {
                d.deci2Addr = params[1];
                d.deci2Handler = params[2];
            }
            else
            {
                d.deci2Handler = 0;
                if (DevConsoleEnabled)
                    DevConsole.WriteWarning("Deci2Call.Open > NULL address ignored.");
            }
            break;
        case 2: // close
            // A zero address turns later sends into no-ops.
            d.deci2Addr = 0;
            d.deci2Handler = 0;
            break;
        case 3:
            deci2Send();
            break;
        default:
            break;
    }
}

void deci2Reset()
{
    deci2State = {};
}

bool eeSyscallDebugService()
{
    const s32 number = cpuRegs.GPR[3].SL[0];
    // Negating as unsigned avoids overflow for the lowest s32. Call number -124 (0xFFFFFF84) gives
    // 0x7C and is accepted.
    const u32 magnitude = number < 0 ? 0u - static_cast<u32>(number) : static_cast<u32>(number);
    if ((magnitude & 0xFF) != 0x7C)
        return true;
    const u32 a0 = cpuRegs.GPR[4].UL[0];
    const u32 a1 = cpuRegs.GPR[5].UL[0];
    if (a0 == 0x10)
    {
        if (!logSourceEEout.Enabled)
            return true;
        cpuTlbMissTaken = 0;
        const u32 textAddr = vtlbRead32(a1);
        // cpuTlbMiss has already moved pc to the handler, so the service stops before printing and
        // the caller must not raise another exception.
        if (cpuTlbMissTaken)
            return false;
        u32 available;
        // One byte is enough to tell whether the text starts in plain memory; physicalText finds
        // its length.
        if (physicalHost(textAddr, 1, available))
            eeConsoleWriteLn(wxString::From8BitData(physicalText(textAddr).c_str()));
        return true;
    }
    // The block must be contiguous for all three words; otherwise deci2Call receives null.
    deci2Call(static_cast<s32>(a0), reinterpret_cast<const u32*>(physicalObject(a1, 3 * sizeof(u32))));
    return true;
}
