// STAND-INS: see EeHwStandIns.h.
#include "EeHwStandIns.h"

#include "Memory.h"
#include "Utilities/Console.h"

u8* dmaGetAddr(u32 addr)
{
    // Bit 31 goes first, so the ascending range checks below see only addresses under 0x80000000;
    // 0x80004010 wraps to scratchpad offset 0x10.
    if (addr & 0x80000000)
        return eeMemoryBase + EeBlock::ScratchOffset + (addr & 0x3FF0);
    if (addr < EeBlock::RamSize)
        return eeMemoryBase + EeBlock::RamOffset + (addr & 0x1FFFFF0);
    // The address is not added in: this whole gap shares one pointer.
    if (addr < 0x10000000)
        return eeMemoryBase + EeBlock::ZeroReadOffset;
    if (addr < 0x10004000)
        return eeMemoryBase + EeBlock::ScratchOffset + (addr & 0x3FF0);
    Console.WriteError("*TAVRO*: DMA error: %8.8x", addr);
    return nullptr;
}

void eeConsoleWriteLn(const wxString& text)
{
    Console.WriteLine(7, L"%s", text.wc_str());
}
