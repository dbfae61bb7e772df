#include "GS.h"

#include <cstring>

#include "Hw/Counters.h"
#include "DMA/Dmac.h"
#include "Hw/Hw.h"
#include "GifPath.h"
#include "MTGS.h"
#include "System/PluginEntryPoints.h"

GsPrivRegs gsPrivRegs = {};
u8 gsSignalPending = 0;
u64 gsPendingSignal = 0;

namespace
{
constexpr u32 CsrSignal = 1u << 0;
constexpr u32 CsrFinish = 1u << 1;
constexpr u32 CsrEventBits = 0x1F; // SIGNAL, FINISH, HSINT, VSINT, EDWINT
constexpr u32 CsrReset = 1u << 9;
constexpr u32 ImrSigMask = 1u << 8;
constexpr u32 ImrStoredBits = 0x1F00;
constexpr u32 ImrAlwaysSet = 0x6000;
constexpr u32 GifStatP1q = 1u << 8;
constexpr u32 GifStatDir = 1u << 12;

u32 word(u32 offset)
{
    u32 value;
    std::memcpy(&value, gsPrivRegs.image + offset, sizeof(value));
    return value;
}

void setWord(u32 offset, u32 value)
{
    std::memcpy(gsPrivRegs.image + offset, &value, sizeof(value));
}

void setDoubleword(u32 offset, u64 value)
{
    std::memcpy(gsPrivRegs.image + offset, &value, sizeof(value));
}

void raiseGsInterrupt()
{
    eeRaiseIntc(INTC_GS);
}

// SIGID or LBLID: the bits of the ID under the mask replace the register's.
void mergeMasked(u32 offset, u64 data)
{
    const u32 id = static_cast<u32>(data);
    const u32 mask = static_cast<u32>(data >> 32);
    setWord(offset, (id & mask) | (word(offset) & ~mask));
}

void resetCsrAndImr()
{
    setWord(GS_CSR, GsCsrResetValue);
    gsSignalPending = 0;
    setDoubleword(GS_IMR, GsImrResetValue);
}

// Stores at (address & 0x13FF), aligned down to the width as the registers decode it.
template <typename T>
void store(u32 addr, const void* value)
{
    std::memcpy(gsPrivRegs.image + (addr & 0x13FF & ~u32(sizeof(T) - 1)), value, sizeof(T));
}

// The register of a page-0 or page-1 address, -1 for the other pages.
int registerOf(u32 addr)
{
    return (addr & 0xE000) == 0 ? static_cast<int>(addr & 0x13FF) : -1;
}

// Page 0's rules on the low word of what was just stored.
void page0Rules(u32 addr, u32 low)
{
    switch (addr & 0x3FF & ~7u)
    {
        case GS_SMODE1:
            gsSmode1Write(low);
            break;
        case GS_SMODE2:
            gsSmode2Write(low);
            break;
        default:
            break;
    }
}

// Page 1's CSR and IMR rules; true when the address was one of them (the value is not stored).
bool page1Rules(u32 addr, u32 low)
{
    switch ((addr & 0x13FF) & ~7u)
    {
        case GS_CSR:
            gsCsrWrite(low);
            return true;
        case GS_IMR:
            gsImrWrite(low);
            return true;
        default:
            return false;
    }
}

// ---- 8-, 16- and 32-bit writes: one handler for every page ----------------------------------------

void TAVRO_FASTCALL gsWrite8(u32 addr, u8 value)
{
    switch (registerOf(addr))
    {
        case GS_CSR:
            gsCsrWrite(value & CsrEventBits);
            return;
        case GS_CSR + 1:
            gsCsrWrite((value & 2u) << 8); // the byte's bit 1 is the reset bit
            return;
        case GS_CSR + 2:
        case GS_CSR + 3:
            return;
        default:
            store<u8>(addr, &value);
    }
}

template <typename T>
void TAVRO_FASTCALL gsWriteWord(u32 addr, T value)
{
    switch (registerOf(addr) & ~int(sizeof(T) - 1))
    {
        case GS_SMODE1:
            store<T>(addr, &value);
            gsSmode1Write(value);
            return;
        case GS_SMODE2:
            store<T>(addr, &value);
            gsSmode2Write(value);
            return;
        case GS_CSR:
            gsCsrWrite(value);
            return;
        case GS_CSR + 2: // the upper half of a CSR word write
            return;
        case GS_IMR:
            gsImrWrite(value);
            return;
        default:
            store<T>(addr, &value);
    }
}

// ---- 64- and 128-bit writes: one handler per page kind ------------------------------------------

void TAVRO_FASTCALL gsWrite64Generic(u32 addr, const u64* value)
{
    store<u64>(addr, value);
}

void TAVRO_FASTCALL gsWrite64Page0(u32 addr, const u64* value)
{
    store<u64>(addr, value);
    page0Rules(addr, static_cast<u32>(*value));
}

void TAVRO_FASTCALL gsWrite64Page1(u32 addr, const u64* value)
{
    if (page1Rules(addr, static_cast<u32>(*value)))
        return;
    if (((addr & 0x13FF) & ~7u) == GS_BUSDIR)
    {
        const u32 gifStat = eeHwWord(GIF_STAT);
        setEeHwWord(GIF_STAT, (*value & 1) ? gifStat | GifStatDir : gifStat & ~GifStatDir);
        store<u64>(addr, value);
        // The GS thread must have consumed everything before the transfer direction changes.
        mtgsThread.WaitUntilIdle();
        return;
    }
    store<u64>(addr, value);
}

void TAVRO_FASTCALL gsWrite128Generic(u32 addr, const u128* value)
{
    store<u128>(addr, value);
}

void TAVRO_FASTCALL gsWrite128Page0(u32 addr, const u128* value)
{
    store<u128>(addr, value);
    page0Rules(addr, static_cast<u32>(value->lo));
}

void TAVRO_FASTCALL gsWrite128Page1(u32 addr, const u128* value)
{
    if (!page1Rules(addr, static_cast<u32>(value->lo)))
        store<u128>(addr, value);
}
} // namespace

const GsWriteHandlers gsWriteHandlers = {
    .write8 = genCodeBoundaryPtr<gsWrite8>,
    .write16 = genCodeBoundaryPtr<gsWriteWord<u16>>,
    .write32 = genCodeBoundaryPtr<gsWriteWord<u32>>,
    .write64 = {genCodeBoundaryPtr<gsWrite64Generic>, genCodeBoundaryPtr<gsWrite64Page0>,
                genCodeBoundaryPtr<gsWrite64Page1>},
    .write128 = {genCodeBoundaryPtr<gsWrite128Generic>, genCodeBoundaryPtr<gsWrite128Page0>,
                 genCodeBoundaryPtr<gsWrite128Page1>},
};

void gsResetRegs()
{
    mtgsThread.ResetGS();
    UpdateVSyncRate();
    std::memset(&gsPrivRegs, 0, sizeof(gsPrivRegs));
    resetCsrAndImr();
    gifArbitrationState = 0x555;
    gifRegsReset();
}

void gifRegsReset()
{
    setEeHwWord(GIF_STAT, 0);
    setEeHwWord(GIF_CTRL, 0);
    setEeHwWord(GIF_MODE, 0);
}

void gsCsrWrite(u32 value)
{
    if (value & CsrReset)
    {
        if (GSgifSoftReset)
        {
            for (u32 path : {GIF_PATH_1, GIF_PATH_2, GIF_PATH_3})
            {
                gifPathResetPath(path);
                mtgsThread.PostSimplePacket(GsRingSoftReset, 1u << path, 0, 0);
            }
        }
        else
            mtgsThread.PostSimplePacket(GsRingReset, 0, 0, 0);
        resetCsrAndImr();
    }

    if (value & CsrSignal)
    {
        if (gsSignalPending)
        {
            // The acknowledge lets the SIGNAL that waited take effect: CSR.SIGNAL stays set.
            mergeMasked(GS_SIGLBLID, gsPendingSignal);
            if (!(word(GS_IMR) & ImrSigMask))
                raiseGsInterrupt();
        }
        else
            setWord(GS_CSR, word(GS_CSR) & ~CsrSignal);
        gsSignalPending = 0;
        const u32 gifStat = eeHwWord(GIF_STAT);
        if ((gifStat & GifStatP1q) && ((gifStat >> 10) & 3) <= 1)
            gifFlushPath1Queue();
    }

    // FINISH, HSINT, VSINT and EDWINT: write 1 to clear. The value itself is never stored.
    setWord(GS_CSR, word(GS_CSR) & ~(value & (CsrEventBits & ~CsrSignal)));
}

void gsImrWrite(u32 value)
{
    setDoubleword(GS_IMR, (value & ImrStoredBits) | ImrAlwaysSet);
    const u32 unmasked = word(GS_CSR) & ~(value >> 8) & CsrEventBits;
    if (unmasked)
        raiseGsInterrupt();
    if (gsSignalPending && !(value & ImrSigMask))
    {
        setWord(GS_CSR, word(GS_CSR) | CsrSignal);
        raiseGsInterrupt();
    }
}

void gsSmode1Write(u32 value)
{
    const u32 region = ((value >> 13) & 3) == 3 ? 1 : 0;
    if (region != gsRegionMode)
    {
        gsRegionMode = region;
        UpdateVSyncRate();
    }
}

void gsSmode2Write(u32 value)
{
    gsIsInterlaced = value & 1;
}

void gsSignalEvent(const u64* data)
{
    if (word(GS_CSR) & CsrSignal)
    {
        // A second SIGNAL waits for the acknowledge; a third one before it is dropped.
        if (!gsSignalPending)
        {
            gsSignalPending = 1;
            gsPendingSignal = *data;
        }
        return;
    }
    mergeMasked(GS_SIGLBLID, *data);
    if (!(word(GS_IMR) & ImrSigMask))
        raiseGsInterrupt();
    setWord(GS_CSR, word(GS_CSR) | CsrSignal);
}

void gsFinishEvent(const u64*)
{
    setWord(GS_CSR, word(GS_CSR) | CsrFinish);
}

void gsLabelEvent(const u64* data)
{
    mergeMasked(GS_SIGLBLID + 4, *data);
}
