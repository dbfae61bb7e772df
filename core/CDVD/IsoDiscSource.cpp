/*
 * Serves a disc image as a disc drive through a table of callbacks that share one open image, one
 * sector buffer and a few variables. A successful open sets the disc type and forgets the layer
 * break; readTrack then fills the buffer and notes which part of it the chosen mode exposes, for
 * getBuffer and getBuffer2 to hand out. The layer break is searched for when the TOC or the
 * dual-layer query needs it. The shared state has no lock, so calls must not overlap.
 */
#include "CDVD/IsoDiscSource.h"

#include <cstring>

#include <memory>
#include <vector>

#include <wx/ffile.h>
#include <wx/filefn.h>
#include <wx/textfile.h>

#include "CDVD/DiscSource.h"
#include "CDVD/IsoFile.h"
#include "System/PluginManager.h"
#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/StringHelpers.h"

isoFile isoReadFile;

namespace
{
s32 discType = CdvdDisc_Ps2Cd;
s32 layer1Start = -1; // -1: not searched yet, or a single layer
// The path as open was given it: the layer-break cache's key is made from it.
wxString openedPath;
// Why the last open failed; the open's plug-in interface has only -1 to say it.
std::unique_ptr<Exception::BaseException> openFailure;

u8 sectorBuffer[isoFile::SectorBufferSize];
u8* lastData = sectorBuffer + 24;
u32 lastBytes = 2048;

const ConsoleColor colorLayerFound = 3;

u8 toBcd(u32 value)
{
    return u8(((value / 10) << 4) | (value % 10));
}

// Minutes, seconds and frames of a sector count (75 frames a second).
void putMsf(u8* dest, u32 sectors)
{
    dest[0] = toBcd(u8(sectors / 4500));
    dest[1] = toBcd((sectors / 75) % 60);
    dest[2] = toBcd(sectors % 75);
}

// The block of a read: a negative lsn counts back from the end, and the block just past the end
// is allowed (the file read fails there); false for anything else outside the image.
bool blockOf(u32 lsn, u32& block)
{
    // Signed 64-bit arithmetic keeps both bounds testable: in an image of 1000 blocks, lsn
    // 0xFFFFFFF0 is -16 and gives block 984, while -1001 stays negative and is refused.
    s64 n = s32(lsn);
    if (n < 0)
        n += isoReadFile.GetBlockCount();
    if (n < 0 || n > s64(isoReadFile.GetBlockCount()))
        return false;
    block = u32(n);
    return true;
}

// Reads into the sector buffer; bytes past the block read as zero.
void readBlock(u32 block)
{
    std::memset(sectorBuffer, 0, sizeof(sectorBuffer));
    isoReadFile.ReadBlock(sectorBuffer, block);
}

// Modes 0 to 3 differ in how much of the raw sector they leave out: mode 1 drops the 12 sync bytes
// (2352 - 12 = 2340), mode 2 also the 4 header and 8 subheader bytes (2352 - 24 = 2328), and mode
// 3 keeps just the 2048 bytes of user data.
void setLastRead(int mode)
{
    switch (mode)
    {
        case 0:
            lastData = sectorBuffer;
            lastBytes = 2352;
            break;
        case 1:
            lastData = sectorBuffer + 12;
            lastBytes = 2340;
            break;
        case 2:
            lastData = sectorBuffer + 24;
            lastBytes = 2328;
            break;
        case 3:
            lastData = sectorBuffer + 24;
            lastBytes = 2048;
            break;
        default:
            lastData = sectorBuffer;
            break;
    }
}

// The search reads beside the last read, which a caller may still fetch.
u8 probeBuffer[isoFile::SectorBufferSize];

// Whether the block holds a volume descriptor ("CD001" after its type byte).
bool holdsDescriptor(u32 block)
{
    // Tested here because ReadBlock lets the block just past the end through, and that read would
    // throw.
    if (block >= isoReadFile.GetBlockCount())
        return false;
    isoReadFile.ReadBlock(probeBuffer, block);
    return std::memcmp(probeBuffer + isoReadFile.GetBlockOffset() + 1, "CD001", 5) == 0;
}

// "LayerBreakCache.ini": lines of key=value, no section.
std::vector<wxString> cacheLines(const wxString& path)
{
    std::vector<wxString> lines;
    wxTextFile file;
    if (wxFileExists(path) && file.Open(path))
        for (size_t i = 0; i < file.GetLineCount(); ++i)
            lines.push_back(file.GetLine(i));
    return lines;
}

long readCachedBreak(const wxString& path, const wxString& key)
{
    for (const wxString& line : cacheLines(path))
    {
        long value;
        if (line.BeforeFirst(L'=').Trim().Trim(false) == key &&
            line.AfterFirst(L'=').Trim().Trim(false).ToLong(&value))
            return value;
    }
    return -1;
}

void storeCachedBreak(const wxString& path, const wxString& key, u32 sector)
{
    std::vector<wxString> lines = cacheLines(path);
    const wxString entry = key + L"=" + wxString::Format(L"%u", sector);
    bool replaced = false;
    for (wxString& line : lines)
        if (line.BeforeFirst(L'=').Trim().Trim(false) == key)
        {
            line = entry;
            replaced = true;
        }
    if (!replaced)
        lines.push_back(entry);
    wxString text;
    for (const wxString& line : lines)
        text += line + L"\n";
    wxFFile file(path, L"w");
    if (!file.IsOpened() || !file.Write(text, wxConvUTF8))
        Console.WriteWarning(L"isoFile: cannot write the layer-break cache %s", path.wc_str());
}

// Finds where layer 1 starts: from the cache file, else by scanning outwards from the middle of
// the image for its volume descriptor. True when known, or when the image has one layer.
bool findLayer1()
{
    const u32 blocks = isoReadFile.GetBlockCount();
    // An image with one layer also answers true and leaves layer1Start at -1, so callers must look
    // at layer1Start as well as the result.
    if (layer1Start >= 0 || blocks <= IsoSingleLayerMaxBlocks)
        return true;

    Console.WriteLine(L"isoFile: searching for layer1...");
    const wxString cacheFile = corePlugins->GetSettingsFolder() + L"LayerBreakCache.ini";
    const wxString key = wxString::Format(L"%X", hashString32(openedPath));
    const long cached = readCachedBreak(cacheFile, key);
    if (cached != -1)
    {
        // The key comes from the path, not from the image's content, so a different image may now
        // lie there; the cached sector counts only if it holds a descriptor. The INT32_MAX test is
        // needed because layer1Start has 32 bits, while long may have 64.
        if (cached >= 0 && cached <= long(INT32_MAX) && holdsDescriptor(u32(cached)))
        {
            layer1Start = s32(cached);
            Console.WriteLine(L"isoFile: loaded second layer from settings cache, sector=0x%08x",
                              u32(cached));
        }
        else
            Console.WriteWarning(L"isoFile: second layer info in the settings cache appears to be obsolete "
                                 L"or invalid.  Ignoring...");
    }
    else
        DevConsole.WriteLine(L"isoFile: no cached info for second layer found.");

    if (layer1Start >= 0)
        return true;

    // Only multiples of 16 are tried. With 3000010 blocks, half is 1500005, and clearing the low
    // four bits gives 1500000.
    const u32 middle = (blocks / 2) & ~15u;
    // The largest offset tried is middle - 32, so the lowest block tested is 32. One step further
    // would reach block 16, where the volume descriptor of layer 0 lies, and take it for layer 1.
    for (u32 off = 0; off < middle - 16; off += 16)
    {
        u32 found = middle - off;
        if (!holdsDescriptor(found))
        {
            found = middle + off;
            if (!holdsDescriptor(found))
                continue;
        }
        // probeBuffer still holds the block that matched. A type other than 1 is reported, but the
        // position is used all the same.
        const u8 descriptorType = probeBuffer[isoReadFile.GetBlockOffset()];
        if (descriptorType != 1)
            Console.WriteError(L"isoFile: Invalid partition type on layer 1!? (type=0x%x)", descriptorType);
        layer1Start = s32(found);
        Console.WriteLine(colorLayerFound, L"isoFile: second layer found at sector 0x%08x", found);
        storeCachedBreak(cacheFile, key, found);
        return true;
    }
    // layer1Start stays -1, so the next call searches the image again.
    Console.WriteError(L"isoFile: Couldn't find layer1... iso image is probably corrupt or incomplete.");
    return false;
}

namespace Iso
{
void TAVRO_CALLBACK close()
{
    isoReadFile.Close();
}

s32 TAVRO_CALLBACK open(const char* fileName)
{
    isoReadFile.Close();
    openFailure.reset();
    if (!fileName || !*fileName)
    {
        Console.WriteError(L"Disc image error: No filename specified.");
        openFailure = std::make_unique<Exception::BadStream>();
        openFailure->SetBothMessages(L"No disc image file was chosen.");
        return -1;
    }
    openedPath = wxString::FromUTF8(fileName);
    try
    {
        isoReadFile.Open(openedPath);
    }
    catch (const Exception::BaseException& ex)
    {
        Console.WriteError(L"%s", ex.DiagnosticText().wc_str());
        openFailure.reset(ex.Clone());
        return -1;
    }
    switch (isoReadFile.GetMediaType())
    {
        case IsoMedia_Dvd:
            discType = CdvdDisc_Ps2Dvd;
            break;
        case IsoMedia_AudioCd:
            discType = CdvdDisc_AudioCd;
            break;
        default:
            discType = CdvdDisc_Ps2Cd;
            break;
    }
    // The former image's break must not carry over. The search waits until getTOC or getDualInfo
    // asks, since it may read many blocks.
    layer1Start = -1;
    return 0;
}

s32 TAVRO_CALLBACK readTrack(u32 lsn, int mode)
{
    u32 block;
    if (!blockOf(lsn, block))
        return -1;
    readBlock(block);
    setLastRead(mode);
    return 0;
}

u8* TAVRO_CALLBACK getBuffer()
{
    return lastData;
}

s32 TAVRO_CALLBACK readSubQ(u32 lsn, CdvdSubQ* subq)
{
    subq->ctrl = 0x14;
    subq->trackNum = 1;
    subq->trackIndex = 1;
    // putMsf writes three bytes from the field given, so the minute, second and frame fields must
    // lie next to each other in CdvdSubQ.
    putMsf(&subq->trackM, lsn + 150);
    subq->pad = 0;
    putMsf(&subq->discM, lsn + 300);
    return 0;
}

s32 TAVRO_CALLBACK getTN(CdvdTrackNumbers* tn)
{
    tn->strack = 1;
    tn->etrack = 1;
    return 0;
}

s32 TAVRO_CALLBACK getTD(u8 track, CdvdTrackDescriptor* td)
{
    // Track 0 stands for the end of the disc, so its position is the block count; other numbers
    // get the one data track, which starts at 0.
    if (track == 0)
        td->lsn = isoReadFile.GetBlockCount();
    else
    {
        td->lsn = 0;
        td->type = CdvdTrack_Mode1;
    }
    return 0;
}

// The buffer must hold 1024 bytes for a CD type and 2048 for a DVD type, since that much is
// cleared. Other types get -1 and leave it untouched.
s32 TAVRO_CALLBACK getTOC(void* buffer)
{
    u8* toc = static_cast<u8*>(buffer);
    const u32 blocks = isoReadFile.GetBlockCount();
    if ((discType >= CdvdDisc_Ps1Cd && discType <= CdvdDisc_Ps2CdAudio) || discType == CdvdDisc_AudioCd)
    {
        std::memset(toc, 0, 1024);
        toc[0] = 0x41;
        toc[1] = 0;
        toc[2] = 0xA0; // first track
        toc[7] = 1;
        toc[12] = 0xA1; // last track
        toc[17] = 1;
        toc[22] = 0xA2; // lead-out
        // The 150 sectors are the two seconds before block 0. An image of 300000 blocks gives
        // 300150, so 66 minutes and 42 seconds, stored as 0x66 and 0x42.
        const u32 leadOut = blocks + 150;
        toc[27] = toBcd(u8(leadOut / 4500));
        toc[28] = toBcd((leadOut / 75) % 60);
        toc[40] = 0x41;
        toc[42] = 1;
        toc[47] = 0;
        toc[48] = 2;
        toc[49] = 0;
        return 0;
    }
    if (discType == CdvdDisc_Ps2Dvd || discType == CdvdDisc_VideoDvd)
    {
        std::memset(toc, 0, 2048);
        // The result is not needed: a failed search leaves layer1Start at -1, and the disc is then
        // described as single-layer.
        findLayer1();
        toc[1] = 2;
        toc[2] = 0xF2;
        toc[3] = 0;
        toc[16] = 0;
        toc[17] = 3;
        toc[18] = 0;
        toc[19] = 0;
        if (layer1Start < 0)
        {
            toc[0] = 4;
            toc[4] = 0x86;
            toc[5] = 0x72;
        }
        else
        {
            // DVD data begin at physical sector 0x30000, so this is the last sector of layer 0. A
            // break at 0x1F0000 gives 0x21FFFF, stored high byte first as 00 21 FF FF.
            const u32 start = u32(layer1Start) + 0x2FFFF;
            toc[0] = 0x24;
            toc[4] = 0x41;
            toc[5] = 0x95;
            toc[14] = 0x60;
            toc[20] = u8(start >> 24);
            toc[21] = u8(start >> 16);
            toc[22] = u8(start >> 8);
            toc[23] = u8(start);
        }
        return 0;
    }
    return -1;
}

s32 TAVRO_CALLBACK getDiskType()
{
    return discType;
}

s32 TAVRO_CALLBACK answerZero()
{
    return 0;
}

void TAVRO_CALLBACK newDiskCB(PluginIrqCallback) {}

s32 TAVRO_CALLBACK readSector(u8* buffer, u32 lsn, int mode)
{
    u32 block;
    if (!blockOf(lsn, block))
        return -1;
    readBlock(block);
    if (mode == 0)
    {
        // The raw sector's bytes only: a 2448-byte block's sub-channel would not fit the buffer.
        std::memcpy(buffer, sectorBuffer, 2352);
        return 0;
    }
    setLastRead(mode == 1 || mode == 2 ? mode : 3);
    std::memcpy(buffer, lastData, lastBytes);
    return 0;
}

s32 TAVRO_CALLBACK getBuffer2(u8* buffer)
{
    // Copies as much as the last setLastRead chose, up to 2352 bytes, so the caller's buffer must
    // fit the mode it read with.
    std::memcpy(buffer, lastData, lastBytes);
    return 0;
}

s32 TAVRO_CALLBACK getDualInfo(s32* dualType, u32* start)
{
    if (!findLayer1())
        return -1;
    if (layer1Start < 0)
    {
        *dualType = 0;
        *start = isoReadFile.GetBlockCount();
    }
    else
    {
        *dualType = 1;
        *start = u32(layer1Start);
    }
    return 0;
}
} // namespace Iso
} // namespace

CdvdSourceApi cdvdIsoSource = {
    .close = Iso::close,
    .open = Iso::open,
    .readTrack = Iso::readTrack,
    .getBuffer = Iso::getBuffer,
    .readSubQ = Iso::readSubQ,
    .getTN = Iso::getTN,
    .getTD = Iso::getTD,
    .getTOC = Iso::getTOC,
    .getDiskType = Iso::getDiskType,
    .getTrayStatus = Iso::answerZero,
    .ctrlTrayOpen = Iso::answerZero,
    .ctrlTrayClose = Iso::answerZero,
    .newDiskCB = Iso::newDiskCB,
    .readSector = Iso::readSector,
    .getBuffer2 = Iso::getBuffer2,
    .getDualInfo = Iso::getDualInfo,
};

void isoRethrowOpenFailure()
{
    // The stored exception is kept, so further calls throw it again until the next open clears it.
    if (openFailure)
        openFailure->Rethrow();
}
