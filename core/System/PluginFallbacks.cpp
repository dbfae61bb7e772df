/*
 * Supplies the functions that get bound when a plug-in library does not export its own. Many do
 * nothing or report success; others build the operation from entry points of the same plug-in,
 * such as GSgifTransfer from GSgifTransfer1. Two pieces of state outlive a call: the staged part
 * of a GIF packet, and the sector size that CDVDreadSector sets and CDVDgetBuffer2 copies by.
 */
#include "System/PluginFallbacks.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "System/PluginEntryPoints.h"
#include "CDVD/DiscSource.h"
#include "GS/MTGS.h"
#include "Utilities/Console.h"
#include "Utilities/MemcpyFast.h"
#include "Utilities/ScopedAlloc.h"

namespace PluginFallback
{
void TAVRO_CALLBACK keyEvent(::keyEvent*) {}
void TAVRO_CALLBACK setDir(const char*) {}

s32 TAVRO_CALLBACK freeze(int mode, PluginFreezeData* data)
{
    // A size of 0 tells the caller there is no state; other modes succeed without touching data.
    if (mode == FREEZE_SIZE)
        data->size = 0;
    return 0;
}

s32 TAVRO_CALLBACK test()
{
    return 0;
}

void TAVRO_CALLBACK nothing() {}

// A packet that wraps around the GS ring's end arrives in two calls; GSgifTransfer1 wants it whole,
// so the first part waits here until the second one, which starts at the ring's start, joins it.
namespace
{
ScopedAlignedAlloc& gifStaging()
{
    static ScopedAlignedAlloc staging;
    return staging;
}
// Quadwords waiting in the staging buffer; 0 means no part is held.
u32 gifStagedQwc = 0;
} // namespace

void TAVRO_CALLBACK GSgifTransfer(const u32* data, u32 qwc)
{
    const u8* block = reinterpret_cast<const u8*>(data);
    const u8* ringStart = gsRingBuffer.data;
    const u8* ringEnd = ringStart + sizeof(gsRingBuffer.data);
    const bool inRing = block >= ringStart && block < ringEnd;
    ScopedAlignedAlloc& staging = gifStaging();
    if (inRing && block + qwc * 16 >= ringEnd)
    {
        if (staging.GetSizeInBytes() < qwc * 16)
            staging.Alloc(qwc * 16);
        copyQwords(staging.GetPtr(), data, qwc);
        gifStagedQwc = qwc;
        return;
    }
    if (gifStagedQwc == 0)
    {
        GSgifTransfer1(const_cast<u32*>(data), 0);
        return;
    }
    if (block == ringStart)
    {
        // With 3 quadwords held and 5 arriving, 8 * 16 = 128 bytes are needed. The held part must
        // survive the growth, hence Resize and not Alloc.
        const size_t joined = size_t(gifStagedQwc + qwc) * 16;
        if (staging.GetSizeInBytes() < joined)
            staging.Resize(joined);
        copyQwords(staging.GetPtrAs<u8>() + gifStagedQwc * 16, data, qwc);
        gifStagedQwc += qwc;
    }
    GSgifTransfer1(staging.GetPtrAs<u32>(), 0);
    gifStagedQwc = 0;
}

void discardGifStaging()
{
    // Clearing the count is enough; the buffer itself stays for reuse.
    gifStagedQwc = 0;
}

void TAVRO_CALLBACK GSmakeSnapshot(const char*) {}
void TAVRO_CALLBACK GSirqCallback(PluginIrqCallback) {}

void GSprintf(int, const char* fmt, ...)
{
    char text[512];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof(text), fmt, args); // longer texts are cut at the buffer's end
    va_end(args);
    Console.WriteLine("%s", text);
}

void TAVRO_CALLBACK GSsetGameCRC(int, int) {}
void TAVRO_CALLBACK GSsetFlag(int) {}
void TAVRO_CALLBACK GSchangeSaveState(int, const char*) {}

void TAVRO_CALLBACK GSgetTitleInfo(char* dest)
{
    dest[0] = 'G';
    dest[1] = 'S';
    dest[2] = 0;
}

s32 TAVRO_CALLBACK PADsetSlot(u8, u8)
{
    return 0;
}

s32 TAVRO_CALLBACK PADqueryMtap(u8)
{
    return 0;
}

void TAVRO_CALLBACK SPU2reset()
{
    // Goes through the library's own SPU2write, which must be bound before this runs.
    SPU2write(0x1F90019A, 0x8000);
    SPU2write(0x1F90059A, 0x8000);
}

void TAVRO_CALLBACK CDVDnewDiskCB(PluginIrqCallback) {}

// The sector fallbacks go through the active source, which is the plug-in's table while they run.
s32 TAVRO_CALLBACK CDVDreadSector(u8* buffer, u32 lsn, int mode)
{
    if (cdvdSource->readTrack(lsn, mode) < 0)
        return -1;
    static const u32 sectorBytes[4] = {2352, 2340, 2328, 2048};
    // Mode 0 selects 2352 bytes and mode 3 selects 2048; a mode outside the table keeps the size
    // set earlier.
    if (mode >= 0 && mode < 4)
        cdvdSectorBytes = sectorBytes[mode];
    cdvdSectorNumber = lsn;
    return cdvdSource->getBuffer2(buffer);
}

s32 TAVRO_CALLBACK CDVDgetBuffer2(u8* buffer)
{
    const u8* sector = cdvdSource->getBuffer();
    if (!sector)
        return -2;
    // The caller's buffer must hold the current sector size, up to 2352 bytes after
    // CDVDreadSector.
    memcpy(buffer, sector, cdvdSectorBytes);
    return 0;
}

s32 TAVRO_CALLBACK CDVDgetDualInfo(s32* dualType, u32* layer1Start)
{
    u8 toc[2064];
    if (cdvdSource->getTOC(toc) != 0)
        return -1;
    const u8 flags = toc[14];
    // Flags 0x20 give type 1 and flags 0x30 give type 2.
    const s32 type = (flags & 0x60) == 0 ? 0 : (flags & 0x10) ? 2 : 1;
    // Three bytes, highest first, hold a sector number. The bytes 03 10 00 are 0x031000, and
    // taking off 0x2FFFF gives 0x1001.
    const u8* start = toc + (type == 2 ? 25 : 21);
    *dualType = type;
    *layer1Start = ((u32(start[0]) << 16) | (u32(start[1]) << 8) | start[2]) - 0x2FFFF;
    return 0;
}
} // namespace PluginFallback
