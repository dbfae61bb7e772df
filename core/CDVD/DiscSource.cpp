#include "CDVD/DiscSource.h"

#include <atomic>
#include <cstring>
#include <ctime>
#include <xmmintrin.h>

#include <wx/datetime.h>

#include "CDVD/CdvdDrive.h"
#include "CDVD/IsoDiscSource.h"
#include "CDVD/IsoFile.h"
#include "Boot/ElfLoader.h"
#include "System/Config.h"
#include "System/PluginEntryPoints.h"
#include "System/PluginManager.h"
#include "System/SysCoreThread.h"
#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/Path.h"

CdvdSourceKind CdvdSourceType = CdvdSrc_NoDisc;
const wxChar* const CdvdSourceNames[CdvdSrc_Count + 1] = {L"Iso", L"Plugin", L"NoDisc", nullptr};

CdvdSourceApi* cdvdSource = nullptr;
wxString cdvdSourceFileName[CdvdSrc_Count];
u32 cdvdSectorBytes = 2048;
u32 cdvdSectorNumber = 0;
s32 cdvdCachedDiscType = -1;
isoFile cdvdBlockDump;
Threading::RecursiveMutex cdvdDiscMutex;

namespace
{
// The first selection after start-up finds the tray closed with nothing to eject.
bool skipTrayOpen = true;
// A change reported by a source from a thread of its own, waiting for the emulation thread.
std::atomic<bool> discChangePending{false};
u8 detectBuffer[2048];

// Bytes delivered per read mode; other modes keep the previous count.
void rememberModeBytes(int mode)
{
    static const u32 table[4] = {2352, 2340, 2328, 2048};
    if (mode >= 0 && mode <= 3)
        cdvdSectorBytes = table[mode];
}

// Appends one delivered sector to the dump. The dump's blocks may be larger than what the read
// mode delivered (2448-byte CD blocks, 2048-byte reads): the rest of the block is zero rather than
// whatever lies past the caller's buffer.
void dumpSector(const u8* data, u32 bytes, u32 lsn)
{
    if (!cdvdBlockDump.IsOpened())
        return;
    const u32 blockSize = cdvdBlockDump.GetBlockSize();
    if (bytes >= blockSize)
    {
        cdvdBlockDump.WriteBlock(data, lsn);
        return;
    }
    u8 block[isoFile::SectorBufferSize] = {};
    std::memcpy(block, data, bytes);
    cdvdBlockDump.WriteBlock(block, lsn);
}

void pollPause(u32 poll)
{
    // The first polls only give the host thread away; after that a plug-in's reader thread gets
    // a millisecond each, so that the bound covers a couple of seconds.
    _mm_pause();
    const timespec span = {0, poll < 100 ? 0 : 1000000};
    nanosleep(&span, nullptr);
}

u32 discSize()
{
    CdvdTrackDescriptor td = {};
    cdvdSource->getTD(0, &td);
    return td.lsn;
}

void logTracks(s32 type, const CdvdTrackNumbers& tn)
{
    if (type == CdvdDisc_DetectCd)
        Console.WriteLine(L" * CDVD Disk Open: CD, %d tracks (%d to %d):", tn.etrack - tn.strack + 1,
                          tn.strack, tn.etrack);
    else if (type == CdvdDisc_DetectDvdSingle)
        Console.WriteLine(L" * CDVD Disk Open: DVD, Single layer or unknown:");
    else if (type == CdvdDisc_DetectDvdDual)
        Console.WriteLine(L" * CDVD Disk Open: DVD, Double layer:");
}

// Type detection and the boot file's identity, on the emulation thread.
void applyDiscChange()
{
    Threading::ScopedLock lock(cdvdDiscMutex);
    cdvdCachedDiscType = -1;
    cdvdGetDiscType();
    LoadELF(wxString());
}

// A disc whose game cannot be identified is reported; the machine goes on with it.
void applyDiscChangeLogged()
{
    try
    {
        applyDiscChange();
    }
    catch (const Exception::BaseException& ex)
    {
        Console.WriteError(L"%s", ex.DiagnosticText().wc_str());
    }
}

namespace NoDisc
{
void TAVRO_CALLBACK close() {}
s32 TAVRO_CALLBACK open(const char*)
{
    return 0;
}
s32 TAVRO_CALLBACK readTrack(u32, int)
{
    return -1;
}
u8* TAVRO_CALLBACK getBuffer()
{
    return nullptr;
}
s32 TAVRO_CALLBACK readSubQ(u32, CdvdSubQ*)
{
    return -1;
}
s32 TAVRO_CALLBACK getTN(CdvdTrackNumbers*)
{
    return -1;
}
s32 TAVRO_CALLBACK getTD(u8, CdvdTrackDescriptor*)
{
    return -1;
}
s32 TAVRO_CALLBACK getTOC(void*)
{
    return -1;
}
s32 TAVRO_CALLBACK answerZero()
{
    return 0;
}
void TAVRO_CALLBACK newDiskCB(PluginIrqCallback) {}
s32 TAVRO_CALLBACK readSector(u8*, u32, int)
{
    return -1;
}
s32 TAVRO_CALLBACK getBuffer2(u8*)
{
    return -1;
}
s32 TAVRO_CALLBACK getDualInfo(s32*, u32*)
{
    return -1;
}
} // namespace NoDisc
} // namespace

// No disc: the tray is closed on nothing, and every read fails.
CdvdSourceApi cdvdNoDiscSource = {
    .close = NoDisc::close,
    .open = NoDisc::open,
    .readTrack = NoDisc::readTrack,
    .getBuffer = NoDisc::getBuffer,
    .readSubQ = NoDisc::readSubQ,
    .getTN = NoDisc::getTN,
    .getTD = NoDisc::getTD,
    .getTOC = NoDisc::getTOC,
    .getDiskType = NoDisc::answerZero, // CdvdDisc_None
    .getTrayStatus = NoDisc::answerZero,
    .ctrlTrayOpen = NoDisc::answerZero,
    .ctrlTrayClose = NoDisc::answerZero,
    .newDiskCB = NoDisc::newDiskCB,
    .readSector = NoDisc::readSector,
    .getBuffer2 = NoDisc::getBuffer2,
    .getDualInfo = NoDisc::getDualInfo,
};

void cdvdSetSource(CdvdSourceKind kind)
{
    corePlugins->Close(PluginId_CDVD);
    if (!skipTrayOpen)
        cdvdVirtualTrayOpen();
    skipTrayOpen = false;
    discChangePending.store(false, std::memory_order_relaxed);
    CdvdSourceType = kind;
    switch (kind)
    {
        case CdvdSrc_Iso:
            cdvdSource = &cdvdIsoSource;
            break;
        case CdvdSrc_Plugin:
            cdvdSource = &cdvdPluginSource;
            break;
        default:
            CdvdSourceType = CdvdSrc_NoDisc;
            cdvdSource = &cdvdNoDiscSource;
            break;
    }
}

void cdvdCloseBlockDump()
{
    cdvdBlockDump.Close();
}

bool cdvdOpenDisc()
{
    if (!cdvdSource)
        cdvdSource = &cdvdNoDiscSource;
    cdvdSource->newDiskCB(cdvdNewDiscCallback);

    const wxString& fileName = cdvdSourceFileName[CdvdSourceType];
    const wxScopedCharBuffer name = fileName.utf8_str();
    const s32 result = cdvdSource->open(fileName.IsEmpty() ? nullptr : name.data());
    if (result == -1)
    {
        // The built-in source knows the reason, which names the file; a failing plug-in is
        // reported as such.
        if (cdvdSource == &cdvdIsoSource)
            isoRethrowOpenFailure();
        return false;
    }
    if (result == 1)
        throw Exception::CancelEvent(L"User canceled the CDVD plugin's open dialog.");

    const s32 type = cdvdGetDiscType();
    if (!emuConfig.CdvdDumpBlocks || type == CdvdDisc_None)
    {
        cdvdCloseBlockDump();
        return true;
    }

    wxString dumpName = fileName.IsEmpty() ? wxString(L"Untitled") : Path::GetFilenameWithoutExt(fileName);
    dumpName += wxDateTime::Now().Format(L" (%Y-%m-%d %H-%M-%S)") + L".dump";
    const u32 blocks = discSize();
    cdvdBlockDump.Create(dumpName);
    if (cdvdBlockDump.IsOpened())
    {
        const bool dvd = type == CdvdDisc_DetectDvdSingle || type == CdvdDisc_DetectDvdDual ||
                         type == CdvdDisc_Ps2Dvd || type == CdvdDisc_VideoDvd;
        cdvdBlockDump.WriteDumpHeader(dvd ? 2048 : 2448, blocks);
    }
    return true;
}

s32 cdvdGetDiscType()
{
    if (cdvdCachedDiscType >= 0)
        return cdvdCachedDiscType;
    if (cdvdSource->getTrayStatus() != 1 && cdvdSource->getDiskType() != CdvdDisc_None)
        cdvdCachedDiscType = cdvdDetectDisc();
    else
        cdvdCachedDiscType = CdvdDisc_None;
    return cdvdCachedDiscType;
}

s32 cdvdDetectDisc()
{
    s32 type = -1;
    CdvdTrackNumbers tn = {};
    cdvdSource->getTN(&tn);

    if (tn.strack != tn.etrack)
        type = CdvdDisc_DetectCd;
    else
    {
        bool dvd = discSize() > 452849;
        if (!dvd && cdvdReadSectorDirect(16, detectBuffer) >= 0)
        {
            // The low half of the root directory's data length in the primary volume descriptor.
            if ((detectBuffer[166] | (detectBuffer[167] << 8)) == 2048)
                type = CdvdDisc_DetectCd;
            else
                dvd = true;
        }
        if (dvd)
        {
            type = CdvdDisc_DetectDvdSingle;
            s32 dualType = 0;
            u32 layer1Start = 0;
            if (cdvdSource->getDualInfo(&dualType, &layer1Start) == 0 && dualType > 0)
                type = CdvdDisc_DetectDvdDual;
        }
    }
    logTracks(type, tn);

    int audioTracks = 0;
    int dataTracks = 0;
    for (int track = tn.strack; track <= tn.etrack; ++track)
    {
        CdvdTrackDescriptor start = {};
        CdvdTrackDescriptor end = {};
        cdvdSource->getTD(u8(track), &start);
        cdvdSource->getTD(track == tn.etrack ? 0 : u8(track + 1), &end);
        const int sectors = int(end.lsn - start.lsn);
        if (start.type == CdvdTrack_Audio)
        {
            audioTracks++;
            Console.WriteLine(L" * * Track %d: Audio (%d sectors)", track, sectors);
        }
        else
        {
            dataTracks++;
            Console.WriteLine(L" * * Track %d: Data (Mode %d) (%d sectors)", track,
                              start.type == CdvdTrack_Mode1 ? 1 : 2, sectors);
        }
    }

    if (dataTracks > 0)
        type = cdvdDetectDiscType(type);
    if (audioTracks > 0)
    {
        if (type == CdvdDisc_Ps1Cd)
            type = CdvdDisc_Ps1CdAudio;
        else if (type == CdvdDisc_Ps2Cd)
            type = CdvdDisc_Ps2CdAudio;
        else
            type = CdvdDisc_AudioCd;
    }
    return type;
}

s32 cdvdDetectDiscType(s32 type)
{
    IsoFsSectorSource sectors;
    std::unique_ptr<IsoFileSystem> volume;
    try
    {
        volume = std::make_unique<IsoFileSystem>(sectors);
    }
    catch (const Exception::FileNotFound&)
    {
        return CdvdDisc_Illegal; // no volume: none of the files can be there
    }

    try
    {
        IsoFsFileReader file(*volume, L"SYSTEM.CNF;1");
        std::vector<char> text(file.GetLength() + 1, '\0');
        file.Read(text.data(), s32(file.GetLength()));
        if (std::strstr(text.data(), "BOOT2"))
            return type == CdvdDisc_DetectCd ? CdvdDisc_Ps2Cd : CdvdDisc_Ps2Dvd;
        if (std::strstr(text.data(), "BOOT"))
            return CdvdDisc_Ps1Cd;
        return CdvdDisc_Illegal;
    }
    catch (const Exception::FileNotFound&)
    {
    }

    try
    {
        volume->FindFile(L"PSX.EXE;1");
        return CdvdDisc_Ps1Cd;
    }
    catch (const Exception::FileNotFound&)
    {
    }

    try
    {
        volume->FindFile(L"VIDEO_TS/VIDEO_TS.IFO;1");
        return CdvdDisc_VideoDvd;
    }
    catch (const Exception::FileNotFound&)
    {
        return CdvdDisc_Illegal;
    }
}

s32 cdvdStartRead(int mode, u32 lsn)
{
    cdvdSectorNumber = lsn;
    rememberModeBytes(mode);
    return cdvdSource->readTrack(lsn, mode);
}

s32 cdvdFetchSector(u8* buffer)
{
    s32 result = cdvdSource->getBuffer2(buffer);
    for (u32 poll = 0; result == -2; ++poll)
    {
        if (poll == CdvdNotReadyPolls)
        {
            Console.WriteError(
                L"CDVD: the disc source is still not ready with sector 0x%08x; the read failed.",
                cdvdSectorNumber);
            return -1;
        }
        pollPause(poll);
        result = cdvdSource->getBuffer2(buffer);
    }
    if (result == 0)
        dumpSector(buffer, cdvdSectorBytes, cdvdSectorNumber);
    return result;
}

s32 cdvdReadSectorDirect(u32 lsn, u8* buffer)
{
    const s32 result = cdvdSource->readSector(buffer, lsn, 3);
    if (result == 0)
        dumpSector(buffer, 2048, lsn);
    return result;
}

u32 IsoFsSectorSource::GetSectorCount()
{
    return discSize();
}

bool IsoFsSectorSource::ReadSector(u8* dst, u32 lsn)
{
    return cdvdReadSectorDirect(lsn, dst) >= 0;
}

void TAVRO_CALLBACK cdvdNewDiscCallback()
{
    // Only tried: the boot file's identification holds the mutex while it reads the disc, and a
    // change reported meanwhile is dropped.
    if (!cdvdDiscMutex.TryTimedLock(wxTimeSpan::Milliseconds(0)))
        return;
    if (!coreThread || !coreThread->IsSelf())
    {
        discChangePending.store(true, std::memory_order_release);
        cdvdDiscMutex.Release();
        return;
    }
    // Called from inside a source: nothing may unwind through the plug-in's frames.
    applyDiscChangeLogged();
    cdvdDiscMutex.Release();
}

void cdvdHandleDiscChange()
{
    if (discChangePending.exchange(false, std::memory_order_acquire))
        applyDiscChangeLogged();
}

void cdvdIdentifyDisc()
{
    if (!cdvdSource || CdvdSourceType == CdvdSrc_NoDisc || !corePlugins ||
        !corePlugins->IsOpen(PluginId_CDVD))
        return;
    Threading::ScopedLock lock(cdvdDiscMutex);
    cdvdCachedDiscType = -1;
    const s32 type = cdvdGetDiscType();
    if (type == CdvdDisc_Ps2Cd || type == CdvdDisc_Ps2CdAudio || type == CdvdDisc_Ps2Dvd)
        applyDiscChangeLogged();
}
