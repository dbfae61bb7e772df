/*
 * Opens disc images of several layouts and reads them as numbered blocks. Opening runs in a fixed
 * order: open the first file, detect the layout by looking for a volume descriptor in block 16,
 * then, unless it is a block dump, count blocks, add further part files and compare the total with
 * the size the volume states. ReadBlock turns a block number into a file position from the layout
 * members that detection set, and readPart does the reading. Create and WriteBlock form a separate
 * path for writing.
 */
#include "IsoFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include <sys/stat.h>

#include <wx/filename.h>

#include "ImageStream.h"
#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"

namespace
{
const u32 DumpHeaderSize = 16;
// Far more than a disc has sectors; a header with a tiny block size over a large file would
// otherwise ask for an index larger than the address space.
const u64 MaxDumpRecords = 16 * 1024 * 1024;

// offset is where block 0 begins in the file, and blockofs is where a stored block goes in the
// caller's buffer. Blocks of 2048 bytes go to 24, blocks of 2336 to 16 and longer ones to 0, so in
// each case the user data land at byte 24: 24 + 0, 16 + 8 and 0 + 24.
struct ProbeLayout
{
    u32 blocksize;
    s32 offset;
    s32 blockofs;
};

// Tried in this order; the first whose block 16 holds "CD001" wins.
const ProbeLayout probeLayouts[] = {
    {2048, 0, 24},     {2336, 0, 16},     {2352, 0, 0},   {2448, 0, 0},  {2048, 307200, 24},
    {2352, 307200, 0}, {2448, 307200, 0}, {2048, -8, 24}, {2352, -8, 0}, {2448, -8, 0},
};

u32 readLE32(const u8* p)
{
    return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24);
}

u8 toBcd(u32 value)
{
    return u8(((value / 10) << 4) | (value % 10));
}

// Throws the exception by its own class; Rethrow always throws.
[[noreturn]] void raise(std::unique_ptr<Exception::BaseException> ex)
{
    ex->Rethrow();
    std::abort();
}

[[noreturn]] void throwOpenError(const wxString& filename, const wchar_t* mode)
{
    std::unique_ptr<Exception::BaseException> ex(Exception::FromErrno(filename, errno));
    ex->SetDiagMsg(wxString::Format(L"Unable to open the file for %s: %s", mode, filename.wc_str()));
    raise(std::move(ex));
}
} // namespace

const wxChar* isoMediaTypeName(s32 type)
{
    switch (type)
    {
        case IsoMedia_Cd:
            return L"CD";
        case IsoMedia_Dvd:
            return L"DVD";
        case IsoMedia_AudioCd:
            return L"Audio CD";
        case IsoMedia_DualLayerDvd:
            return L"DVD9 (dual-layer)";
        default:
            return L"illegal media";
    }
}

isoFile::isoFile() = default;

isoFile::~isoFile()
{
    Close();
}

bool isoFile::IsOpened() const
{
    if (m_flags == IsoFlag_WritingDump)
        return m_outstream && m_outstream->IsOk();
    return m_numparts > 0 && m_parts[0].Stream && m_parts[0].Stream->IsOk();
}

// Clears what the last image left, except m_filename. openFirstPart relies on this: detection sets
// m_flags just for a dump and m_offset just for the other layouts, so old values would otherwise
// stay in force.
void isoFile::Close()
{
    for (Part& part : m_parts)
    {
        part.Stream.reset();
        part.FirstBlock = part.LastBlock = 0;
        part.Filename.clear();
    }
    m_outstream.reset();
    m_dtable.clear();
    m_dtable.shrink_to_fit();
    m_dtableByBlock.clear();
    m_dtableByBlock.shrink_to_fit();
    m_numparts = 0;
    m_type = IsoMedia_Illegal;
    m_flags = 0;
    m_offset = 0;
    m_blockofs = 0;
    m_blocksize = 0;
    m_blocks = 0;
    m_volumeBlocks = 0;
}

void isoFile::openPart(Part& part, const wxString& filename)
{
    part.Filename = filename;
    part.Stream = std::make_unique<ImageStream>();
    if (!part.Stream->OpenRead(filename))
    {
        part.Stream.reset();
        throwOpenError(filename, L"reading");
    }
}

void isoFile::Open(const wxString& filename)
{
    // A failed open leaves nothing half open behind.
    try
    {
        openImage(filename);
    }
    catch (...)
    {
        Close();
        throw;
    }
}

void isoFile::openFirstPart(const wxString& filename)
{
    Close();
    m_filename = filename;
    openPart(m_parts[0], filename);
    m_numparts = 1;
    m_parts[0].FirstBlock = 0;
}

void isoFile::openImage(const wxString& filename)
{
    // The reasons a user can act on, each with the file's name.
    struct stat info;
    const bool known = ::stat(filename.utf8_str(), &info) == 0;
    if (!known && errno == ENOENT)
        throw Exception::FileNotFound(filename)
            .SetDiagMsg(wxString::Format(L"Unable to open the file for reading: %s", filename.wc_str()))
            .SetUserMsg(L"The disc image file does not exist.");
    if (known && S_ISDIR(info.st_mode))
        throw Exception::BadStream(filename).SetBothMessages(L"This is a folder, not a disc image file.");

    openFirstPart(filename);
    if (!DetectFormat(true))
    {
        Exception::BadStream ex(filename);
        ex.SetBothMessages(L"This file is not a disc image: it holds no valid volume descriptor.");
        if (m_flags == IsoFlag_BlockDump && !dumpHeaderInRange())
            ex.SetDiagMsg(
                wxString::Format(L"Block dump header out of range (block size %u, block offset %d): %s",
                                 m_blocksize, m_blockofs, filename.wc_str()));
        throw ex;
    }

    if (m_flags != IsoFlag_BlockDump)
    {
        const u64 blocks = u64(m_parts[0].Stream->Length()) / m_blocksize;
        if (blocks > 0xFFFFFFFFull)
            throw Exception::BadStream(filename).SetDiagMsg(L"The image holds more blocks than a disc can.");
        m_blocks = u32(blocks);
        // Cannot wrap: detection has read block 16, so the file is at least 16 blocks long.
        m_parts[0].LastBlock = m_blocks - 1;
        findParts();
        if (m_numparts > 1)
            Console.WriteLine(3, L"isoFile: multi-part ISO detected.  %u parts found.", m_numparts);
        // A cut copy (an interrupted download or transfer) would fail at its first read past the
        // end, somewhere in the middle of a game. Every part starts its blocks at the offset.
        const u64 held = m_numparts == 1
                             ? u64(std::max<s64>(m_parts[0].Stream->Length() - m_offset, 0)) / m_blocksize
                             : u64(m_blocks);
        // With offset 307200 and 2048-byte blocks, a single file of 2355200 bytes gives m_blocks
        // 1150, but 150 of those lie before the offset, so held is 1000.
        if (held < m_volumeBlocks)
            throw Exception::BadStream(filename).SetBothMessages(
                wxString::Format(L"The disc image is cut short at block %u: its volume holds %u blocks.",
                                 u32(held), m_volumeBlocks));
    }

    Console.WriteLine(13, L"isoFile open ok: %s", m_filename.wc_str());
    const ConsoleWriter inner = Console.Indent();
    inner.WriteLine(L"Image type  = %s", isoMediaTypeName(m_type));
    inner.WriteLine(L"Fileparts   = %u", m_numparts);
    if (DevConsoleEnabled)
    {
        const ConsoleWriter devInner = DevConsole.Indent();
        devInner.WriteLine(L"blocks      = %u", m_blocks);
        devInner.WriteLine(L"offset      = %d", m_offset);
        devInner.WriteLine(L"blocksize   = %u", m_blocksize);
        devInner.WriteLine(L"blockoffset = %d", m_blockofs);
    }
}

// Tells whether the file looks like an image without reading a dump's index or searching for
// parts. A file that cannot be opened still throws. Afterwards m_blocks is still the 16 used for
// probing, unless the file is a dump, so reading blocks calls for Open instead.
bool isoFile::Probe(const wxString& filename)
{
    openFirstPart(filename);
    return DetectFormat(false);
}

// The header is taken as it stands, but a block must fit the caller's sector buffer.
bool isoFile::dumpHeaderInRange() const
{
    // The 64-bit sum keeps two large header values from wrapping to a small one. A negative offset
    // would put data in front of the buffer.
    return m_blocksize > 0 && m_blockofs >= 0 && u64(m_blocksize) + u64(m_blockofs) <= SectorBufferSize;
}

bool isoFile::DetectFormat(bool readIndex)
{
    m_type = IsoMedia_Illegal;
    m_volumeBlocks = 0;
    ImageStream& stream = *m_parts[0].Stream;
    const s64 length = stream.Length();

    if (length < 4)
        return false;
    u8 header[DumpHeaderSize] = {};
    readPart(m_parts[0], 0, header, u32(std::min<s64>(length, DumpHeaderSize)));

    if (memcmp(header, "BDV2", 4) == 0)
    {
        // Set before the checks, so openImage can tell a dump with a bad header from a file that
        // is no image.
        m_flags = IsoFlag_BlockDump;
        if (length < s64(DumpHeaderSize))
            return false;
        m_blocksize = readLE32(header + 4);
        m_blocks = readLE32(header + 8);
        m_blockofs = s32(readLE32(header + 12));
        if (!dumpHeaderInRange())
            return false;
        if (!readIndex)
            return true;
        // Comes before the probe, which finds block 16 through the index.
        readDumpIndex();
        return probeCd001();
    }

    // This is 16 * 2048: a smaller file ends before block 16 even in the layouts with the shortest
    // blocks.
    if (length < 32768)
        return false;

    // ReadBlock returns zeros for a block above m_blocks, so 16 is the least that lets the probe
    // read block 16. The loop sets the layout members because ReadBlock works from them, and those
    // that match stay in force.
    m_blocks = 16;
    for (const ProbeLayout& layout : probeLayouts)
    {
        m_blocksize = layout.blocksize;
        m_offset = layout.offset;
        m_blockofs = layout.blockofs;
        if (probeCd001())
            return true;
    }

    // Without a volume descriptor the file is no disc image: random bytes must not boot as a
    // disc.
    return false;
}

bool isoFile::probeCd001()
{
    u8 buf[2460] = {};
    try
    {
        ReadBlock(buf, 16);
    }
    catch (const Exception::EndOfStream&)
    {
        return false; // block 16 of this layout lies beyond the file
    }
    if (memcmp(buf + 25, "CD001", 5) != 0)
        return false;
    // The root record lies at byte 156 of the descriptor and its size field 10 bytes further, so
    // 24 + 156 + 10 = 190. Just the low 16 bits are compared: a root directory of one 2048-byte
    // sector marks a CD, another size a DVD.
    const u16 rootLength = u16(buf[190] | (buf[191] << 8));
    m_type = rootLength == 2048 ? IsoMedia_Cd : IsoMedia_Dvd;
    // The volume space size, little-endian at byte 80 of the descriptor's user data.
    m_volumeBlocks = readLE32(buf + 24 + 80);
    return true;
}

void isoFile::readDumpIndex()
{
    const ImageStream& stream = *m_parts[0].Stream;
    const u64 recordSize = u64(m_blocksize) + 4;
    // A record is a 4-byte block number and the block itself. DetectFormat has checked that the
    // header is there, so the subtraction cannot wrap, and an incomplete record at the end is not
    // counted.
    const u64 records = (u64(stream.Length()) - DumpHeaderSize) / recordSize;

    m_dtable.clear();
    m_dtableByBlock.clear();
    if (records > MaxDumpRecords)
        throw Exception::BadStream(m_filename)
            .SetDiagMsg(wxString::Format(L"Block dump holds too many records (%llu, block size %u).",
                                         (unsigned long long)records, m_blocksize));
    try
    {
        m_dtable.resize(size_t(records));
        m_dtableByBlock.resize(size_t(records));
    }
    catch (const std::bad_alloc&)
    {
        m_dtable.clear();
        m_dtableByBlock.clear();
        throw Exception::OutOfMemory(L"isoFile dump index")
            .SetDiagMsg(
                wxString::Format(L"%llu records in %s", (unsigned long long)records, m_filename.wc_str()));
    }

    // The index is read a run of records at a time: one read per record would take millions of
    // system calls on a full disc.
    constexpr size_t RunBytes = 1 << 20;
    // A block size of 2048 makes records of 2052 bytes, 511 to a run. The minimum of 1 keeps the
    // loop moving should a record be larger than a run.
    const size_t runRecords = std::max<size_t>(1, RunBytes / recordSize);
    std::vector<u8> run(runRecords * recordSize);
    for (size_t first = 0; first < m_dtable.size(); first += runRecords)
    {
        const size_t count = std::min(runRecords, m_dtable.size() - first);
        readPart(m_parts[0], s64(DumpHeaderSize + u64(first) * recordSize), run.data(),
                 u32(count * recordSize));
        for (size_t i = 0; i < count; ++i)
        {
            m_dtable[first + i] = readLE32(&run[i * recordSize]);
            m_dtableByBlock[first + i] = u32(first + i);
        }
    }
    // Sorts record numbers, not records, for the binary search in findDumpRecord. Being stable, it
    // keeps file order among equal blocks: block numbers 16, 5, 16 give 1, 0, 2, so block 16 is
    // read from record 0.
    std::stable_sort(m_dtableByBlock.begin(), m_dtableByBlock.end(),
                     [this](u32 a, u32 b) { return m_dtable[a] < m_dtable[b]; });
}

s64 isoFile::findDumpRecord(u32 lsn) const
{
    const auto it = std::lower_bound(m_dtableByBlock.begin(), m_dtableByBlock.end(), lsn,
                                     [this](u32 record, u32 block) { return m_dtable[record] < block; });
    if (it == m_dtableByBlock.end() || m_dtable[*it] != lsn)
        return -1;
    return *it;
}

void isoFile::findParts()
{
    wxFileName name(m_filename);
    const wxString ext = name.GetExt();
    // Without an extension there is no first letter to name further parts by.
    if (ext.empty())
        return;

    const wxString lead = wxString(ext[0]).Lower();
    // For game.iso the further parts are game.i00, game.i01 and so on; when the first file is
    // itself game.i00, the search starts at i01, so that file is not added twice.
    u32 k = (ext.length() == 3 && ext.Mid(1) == L"00") ? 1 : 0;
    auto partName = [&](u32 index)
    {
        wxFileName part(name);
        part.SetExt(lead + wxString::Format(L"%02u", index));
        return part.GetFullPath();
    };

    if (!imageFileExists(partName(k)))
        return;
    if (DevConsoleEnabled)
        DevConsole.WriteLine(3, L"isoFile: multi-part %s detected...", partName(k).wc_str());

    // Eight records at most, whatever number the first further part has.
    while (k < MaxParts && m_numparts < MaxParts && imageFileExists(partName(k)))
    {
        Part& part = m_parts[m_numparts];
        openPart(part, partName(k));
        const u64 count = u64(part.Stream->Length()) / m_blocksize;
        if (u64(m_blocks) + count > 0xFFFFFFFFull)
            throw Exception::BadStream(partName(k))
                .SetDiagMsg(L"The image holds more blocks than a disc can.");
        part.FirstBlock = m_blocks;
        // After a first part of 1000 blocks, a second one of 500 covers 1000 to 1499.
        part.LastBlock = part.FirstBlock + u32(count) - 1;
        m_blocks += u32(count);
        if (DevConsoleEnabled)
            DevConsole.WriteLine(3, L"\tblocks %u - %u in: %s", part.FirstBlock, part.LastBlock,
                                 part.Filename.wc_str());
        m_numparts++;
        k++;
    }
}

// Reads count bytes at pos; bytes before the start of the file (negative offsets) read as
// zeros. A short read zeroes what is missing before it throws.
void isoFile::readPart(const Part& part, s64 pos, u8* dst, u32 count)
{
    // At pos -8 a read of 2048 bytes gives 8 zeros and then 2040 bytes from the start of the file.
    if (pos < 0)
    {
        const u32 before = u32(std::min<s64>(-pos, count));
        memset(dst, 0, before);
        dst += before;
        count -= before;
        pos = 0;
    }
    if (count == 0)
        return;

    // Cleared so that a value left by an earlier call is not taken for the reason of this failure.
    errno = 0;
    const s64 got = part.Stream->ReadAt(pos, dst, count);
    if (got < 0)
    {
        const int err = errno;
        memset(dst, 0, count);
        if (err == 0)
            throw Exception::BadStream(part.Filename).SetDiagMsg(L"Cannot read from file (bad file handle?)");
        std::unique_ptr<Exception::BaseException> ex(Exception::FromErrno(part.Filename, err));
        ex->SetDiagMsg(L"cannot read from file: " + ex->DiagnosticText());
        raise(std::move(ex));
    }
    if (u64(got) < count)
    {
        memset(dst + got, 0, size_t(count - got));
        // probeCd001 depends on this type to tell a layout that does not fit the file from a real
        // read error.
        throw Exception::EndOfStream(part.Filename);
    }
}

void isoFile::ReadBlock(u8* dst, u32 lsn)
{
    // The number equal to m_blocks is let through, which the probe needs for block 16.
    if (lsn > m_blocks)
    {
        Console.WriteError(L"isoFile error: Block index is past the end of file! (%u > %u).", lsn, m_blocks);
        // Zeros rather than whatever the buffer held before.
        memset(dst, 0, std::min<u64>(u64(m_blockofs) + m_blocksize, SectorBufferSize));
        return;
    }
    if (m_numparts == 0)
        throw Exception::BadStream(m_filename).SetDiagMsg(L"isoFile: no image is open for reading.");

    if (m_flags == IsoFlag_BlockDump)
    {
        memset(dst, 0, m_blockofs);
        const s64 record = findDumpRecord(lsn);
        if (record < 0)
        {
            Console.WriteLine(L"Block %u not found in dump", lsn);
            memset(dst + m_blockofs, 0, m_blocksize); // a missing block reads as zeros
        }
        else
        {
            // 20 is the file header plus the record's own block number: with 2048-byte blocks,
            // record 2 has its data at 2 * 2052 + 20 = 4124.
            const s64 pos = record * (s64(m_blocksize) + 4) + 20;
            readPart(m_parts[0], pos, dst + m_blockofs, m_blocksize);
        }
    }
    else
    {
        u32 i = 0;
        while (i + 1 < m_numparts && m_parts[i].LastBlock < lsn)
            i++;
        const Part& part = m_parts[i];
        memset(dst, 0, m_blockofs);
        // The block number counts from the part's first block, and m_offset applies in each part.
        // Block 1005 in a part that starts at 1000 lies at 5 * 2048 = 10240 when the offset is 0.
        const s64 pos = (s64(lsn) - s64(part.FirstBlock)) * s64(m_blocksize) + m_offset;
        readPart(part, pos, dst + m_blockofs, m_blocksize);
    }

    // Fills in the sector header, whatever the image stored there. Block 16 gives sector 166: 0
    // minutes, 2 seconds and 16 frames, written as 00 02 16 and followed by mode 2.
    if (m_type == IsoMedia_Cd)
    {
        const u32 sector = lsn + 150;
        const u32 rest = sector % 4500;
        dst[12] = toBcd(u8(sector / 4500));
        dst[13] = toBcd(rest / 75);
        dst[14] = toBcd(rest % 75);
        dst[15] = 2;
    }
}

void isoFile::Create(const wxString& filename)
{
    Close();
    m_filename = filename;
    m_flags = IsoFlag_WritingDump;
    m_offset = 0;
    // WriteBlock takes the block from this place in src, where a sector buffer holds the user
    // data.
    m_blockofs = 24;
    m_blocksize = 2048;
    m_outstream = std::make_unique<ImageStream>();
    if (!m_outstream->OpenWrite(filename))
    {
        m_outstream.reset();
        throwOpenError(filename, L"writing");
    }
    Console.WriteLine(L"isoFile create ok: %s ", filename.wc_str());
}

// Changes the layout WriteBlock works by, so it must come before the first block: positions follow
// the new block size, and data are then taken from the first byte of src.
void isoFile::WriteDumpHeader(u32 blockSize, u32 blocks)
{
    m_blocksize = blockSize;
    m_blocks = blocks;
    m_blockofs = 0;
    Console.WriteLine(L"blockoffset = %d", m_blockofs);
    Console.WriteLine(L"blocksize   = %u", m_blocksize);
    Console.WriteLine(L"blocks\t     = %u", m_blocks);
}

void isoFile::WriteBlock(const u8* src, u32 lsn)
{
    if (!m_outstream)
        return;
    // The position depends on lsn and the layout, not on earlier writes, so blocks may come in any
    // order; with 2048-byte blocks and offset 0, block 10 goes to 20480.
    const s64 pos = s64(lsn) * s64(m_blocksize) + m_offset;
    errno = 0;
    if (m_outstream->WriteAt(pos, src + m_blockofs, m_blocksize))
        return;

    const int err = errno;
    if (err == 0)
        throw Exception::BadStream(m_filename)
            .SetDiagMsg(wxString::Format(L"An error occurred while writing %u bytes to file", m_blocksize));
    std::unique_ptr<Exception::BaseException> ex(Exception::FromErrno(m_filename, err));
    ex->SetDiagMsg(wxString::Format(L"An error occurred while writing %u bytes to file: %s", m_blocksize,
                                    ex->DiagnosticText().wc_str()));
    raise(std::move(ex));
}
