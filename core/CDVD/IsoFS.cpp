/*
 * Finds and reads files on an ISO-9660 volume, fetching sectors through a SectorSource. Mounting
 * scans the volume descriptors, takes the root record out of the primary one and loads the root
 * listing; FindFile then loads one directory after another along a path. Directories are
 * themselves read with IsoFsFileReader, which streams the bytes from an entry's first sector on.
 * Directories and readers keep a bare pointer to the source, so it must outlive them. Damaged
 * directories and failed file reads end in exceptions.
 */
#include "IsoFS.h"

#include <algorithm>
#include <cstring>

#include <wx/filename.h>

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"

namespace
{
const u32 FirstDescriptorSector = 16;
// Real volumes carry a handful of descriptors; a scan that finds no terminator stops here.
const u32 MaxDescriptors = 256;
// No disc directory comes near this; larger sizes are damage and would only exhaust memory.
const u32 MaxDirectorySize = 16 * 1024 * 1024;
// Length byte up to the identifier length, and one identifier byte.
const u32 MinRecordLength = 34;
const u32 RootRecordOffset = 156;

u32 readLE32(const u8* p)
{
    return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24);
}

// A record of length bytes (length >= MinRecordLength, including the length byte).
IsoDirEntry parseRecord(const u8* rec, u32 length)
{
    // Block number and size are stored twice in a record, little-endian first; the big-endian
    // copies at 6 and 14 are skipped. The length - 33 below cannot wrap, because callers pass at
    // least 34.
    IsoDirEntry entry;
    entry.lba = readLE32(rec + 2);
    entry.size = readLE32(rec + 10);
    entry.date.year = rec[18] + 1900;
    entry.date.month = rec[19];
    entry.date.day = rec[20];
    entry.date.hour = rec[21];
    entry.date.minute = rec[22];
    entry.date.second = rec[23];
    entry.date.gmtOffset = rec[24];
    entry.flags = rec[25];

    // An identifier that claims more than the record holds is cut at the record's end.
    const u32 idLength = std::min<u32>(rec[32], length - 33);
    const u8* id = rec + 33;
    if (idLength == 1 && id[0] == 0)
        entry.name = L".";
    else if (idLength == 1 && id[0] == 1)
        entry.name = L"..";
    else
    {
        entry.name.reserve(idLength);
        for (u32 i = 0; i < idLength; ++i)
            entry.name += wxUniChar(u32(id[i]));
    }
    return entry;
}

[[noreturn]] void throwBadDirectory(const IsoDirEntry& dir, const wchar_t* what)
{
    throw Exception::BadStream(dir.name).SetDiagMsg(
        wxString::Format(L"(IsoFS) Directory at block 0x%x: %s", dir.lba, what));
}
} // namespace

// --------------------------------------------------------------------------------------
//  IsoFsDirectory
// --------------------------------------------------------------------------------------

IsoFsDirectory::IsoFsDirectory(SectorSource& source) : m_source(&source) {}

IsoFsDirectory::IsoFsDirectory(SectorSource& source, const IsoDirEntry& entry) : m_source(&source)
{
    Init(entry);
}

IsoFsDirectory::~IsoFsDirectory() = default;

void IsoFsDirectory::Init(const IsoDirEntry& entry)
{
    m_entries.clear();
    if (entry.size > MaxDirectorySize)
        throwBadDirectory(entry, L"its size is out of range.");
    const u32 sectors = u32((u64(entry.size) + SectorSource::SectorSize - 1) / SectorSource::SectorSize);
    const u32 discSectors = m_source->GetSectorCount();
    // The 64-bit sum keeps an lba near the top of the 32-bit range from wrapping round and
    // passing. A source that cannot tell its size skips this check.
    if (discSectors != 0 && u64(entry.lba) + sectors > discSectors)
        throwBadDirectory(entry, L"it runs past the end of the disc.");

    // Comes after the checks because the constructor already reads the first sector.
    IsoFsFileReader reader(entry, *m_source);
    u8 record[256];
    u8 skip[SectorSource::SectorSize];
    u32 pos = 0;
    // pos is the start of the next record and never exceeds the size, so the subtraction cannot
    // wrap.
    while (entry.size - pos > 3)
    {
        const u32 length = reader.ReadByte();
        if (length == 0)
        {
            // Records never cross a sector; the rest of this one is padding.
            const u32 next = (pos / SectorSource::SectorSize + 1) * SectorSource::SectorSize;
            // With pos 2000, next is 2048 and 47 bytes are skipped, since the zero length byte is
            // already consumed. When no further sector follows, the listing is complete.
            if (next >= entry.size)
                break;
            reader.Read(skip, s32(next - pos - 1));
            pos = next;
            continue;
        }
        // parseRecord reads up to byte 33, so a shorter record would have it use bytes that do not
        // belong to the record.
        if (length < MinRecordLength)
            throwBadDirectory(entry, L"a record is too short.");
        if (length > entry.size - pos)
            throwBadDirectory(entry, L"a record runs past the end of the directory.");
        // The field offsets in parseRecord count from the length byte, so it goes back in front. A
        // length is 255 at most and fits the 256-byte array.
        record[0] = u8(length);
        if (reader.Read(record + 1, s32(length - 1)) != s32(length - 1))
            throwBadDirectory(entry, L"a record runs past the end of the directory.");
        m_entries.push_back(parseRecord(record, length));
        pos += length;
    }
}

int IsoFsDirectory::GetIndexOf(const wxString& name) const
{
    for (size_t i = 0; i < m_entries.size(); ++i)
    {
        if (m_entries[i].name == name)
            return int(i);
    }
    throw Exception::FileNotFound(name);
}

IsoDirEntry IsoFsDirectory::GetEntry(const wxString& name) const
{
    return m_entries[GetIndexOf(name)];
}

IsoDirEntry IsoFsDirectory::FindFile(const wxString& path) const
{
    // DOS rules on any host: "cdrom0:\DATA\A.BIN;1" splits into the directory DATA and the file
    // name A.BIN;1.
    const wxFileName parts(path, wxPATH_DOS);
    const wxArrayString& dirs = parts.GetDirs();

    // Each level is listed in turn; the path has finitely many names, so a directory that
    // points back at one of its parents cannot make the walk go round.
    const IsoFsDirectory* current = this;
    IsoFsDirectory sub(*m_source);
    for (const wxString& name : dirs)
    {
        // A copy, not a reference: from the second level on, current points at sub, and sub.Init
        // clears the list the entry came from.
        const IsoDirEntry entry = current->GetEntry(name);
        if (!entry.IsDirectory())
            throw Exception::FileNotFound(path);
        sub.Init(entry);
        current = &sub;
    }

    const wxString fileName = parts.GetFullName();
    if (fileName.empty())
        return IsoDirEntry();
    return current->GetEntry(fileName);
}

// --------------------------------------------------------------------------------------
//  IsoFileSystem
// --------------------------------------------------------------------------------------

IsoFileSystem::IsoFileSystem(SectorSource& source) : IsoFsDirectory(source)
{
    u8 sector[SectorSource::SectorSize];
    IsoDirEntry root;
    bool foundPrimary = false;

    const u32 discSectors = source.GetSectorCount();
    u32 lsn = FirstDescriptorSector;
    // A scan that ends early is logged but not fatal in itself: a primary descriptor seen before
    // that point is still used.
    for (u32 scanned = 0;; ++scanned, ++lsn)
    {
        if (scanned == MaxDescriptors || (discSectors != 0 && lsn >= discSectors))
        {
            Console.WriteError(L"(IsoFS) No descriptor set terminator found up to block 0x%x; scan stopped.",
                               lsn);
            break;
        }
        if (!source.ReadSector(sector, lsn))
        {
            Console.WriteError(L"(IsoFS) Cannot read the partition descriptor at block 0x%x.", lsn);
            break;
        }
        if (memcmp(sector + 1, "CD001", 5) != 0)
        {
            // Bytes of an unknown file, not text: only printable ASCII goes into the log as is.
            wxString text;
            // At most 12 bytes are shown, up to the first zero. A byte 0x1B appears as \x1b, and a
            // backslash in the data is escaped too, so the two cannot be confused.
            for (u32 i = 1; i <= 12 && sector[i] != 0; ++i)
            {
                const u8 c = sector[i];
                if (c >= 0x20 && c < 0x7f && c != '\\')
                    text += wxUniChar(u32(c));
                else
                    text += wxString::Format(L"\\x%02x", c);
            }
            Console.WriteError(L"(IsoFS) Invalid partition descriptor encountered at block 0x%x: '%s'", lsn,
                               text.wc_str());
            break;
        }

        const u8 type = sector[0];
        if (type == 0)
            Console.WriteLine(1, L"(IsoFS) Block 0x%x: Boot partition info.", lsn);
        else if (type == 1)
        {
            Console.WriteLine(L"(IsoFS) Block 0x%x: Primary partition info.", lsn);
            // Given as 34 bytes, the record has room for one identifier byte; a root's is 0, so
            // its name becomes a dot. With several primary descriptors the last one counts.
            root = parseRecord(sector + RootRecordOffset, MinRecordLength);
            foundPrimary = true;
        }
        else if (type == 2)
        {
            Console.WriteLine(1, L"(IsoFS) Block 0x%x: Extended partition info.", lsn);
            m_kind = IsoFsKind_Joliet;
        }
        else if (type == 255)
            break;
        else
            Console.WriteError(L"(IsoFS) Unknown partition type ID=%d, encountered at block 0x%x", type, lsn);
    }

    if (!foundPrimary)
        throw Exception::FileNotFound(L"IsoFileSystem")
            .SetDiagMsg(L"IsoFS could not find the root directory on the ISO image.");

    if (DevConsoleEnabled)
        DevConsole.WriteLine(L"(IsoFS) Filesystem is %s", GetKindText().wc_str());
    Init(root);
}

wxString IsoFileSystem::GetKindText() const
{
    switch (m_kind)
    {
        case IsoFsKind_Iso9660:
            return L"ISO9660";
        case IsoFsKind_Joliet:
            return L"Joliet";
        default:
            return wxString::Format(L"Unrecognized Code (0x%x)", m_kind);
    }
}

// --------------------------------------------------------------------------------------
//  IsoFsFileReader
// --------------------------------------------------------------------------------------

IsoFsFileReader::IsoFsFileReader(SectorSource& source, const wxString& path) : m_source(&source)
{
    // The volume is dropped when the constructor ends; the copied entry and the source are enough
    // to read the file.
    const IsoFileSystem volume(source);
    m_entry = volume.FindFile(path);
    open();
}

IsoFsFileReader::IsoFsFileReader(const IsoFsDirectory& dir, const wxString& path)
    : m_source(&dir.GetSource()), m_entry(dir.FindFile(path))
{
    open();
}

IsoFsFileReader::IsoFsFileReader(const IsoDirEntry& entry, SectorSource& source)
    : m_source(&source), m_entry(entry)
{
    open();
}

// Brings the reader to the file's start with the first sector loaded. For an empty file nothing is
// read, so its lba need not be valid; this also covers the default entry FindFile gives for an
// empty file name.
void IsoFsFileReader::open()
{
    m_offset = 0;
    m_size = m_entry.size;
    m_sector = m_entry.lba;
    m_bufpos = 0;
    memset(m_buffer, 0, sizeof(m_buffer));
    if (m_size > 0)
        readSector(m_sector);
}

void IsoFsFileReader::readSector(u32 lsn)
{
    if (!m_source->ReadSector(m_buffer, lsn))
    {
        memset(m_buffer, 0, sizeof(m_buffer));
        throw Exception::BadStream(m_entry.name)
            .SetDiagMsg(wxString::Format(L"(IsoFS) Cannot read block 0x%x of the disc.", lsn));
    }
}

void IsoFsFileReader::nextSector()
{
    m_sector++;
    readSector(m_sector);
    // Called when m_bufpos has reached 2048, so the subtraction puts it at byte 0 of the new
    // sector.
    m_bufpos -= SectorSource::SectorSize;
}

u8 IsoFsFileReader::ReadByte()
{
    // Tested before the sector change, so a file of exactly 2048 bytes ends here without touching
    // the sector behind it.
    if (m_offset >= m_size)
        throw Exception::EndOfStream();
    if (m_bufpos >= s32(SectorSource::SectorSize))
        nextSector();
    m_offset++;
    return m_buffer[m_bufpos++];
}

s32 IsoFsFileReader::Read(void* dst, s32 count)
{
    if (count < 1)
        return 0;
    u8* out = static_cast<u8*>(dst);
    u32 wanted = u32(count);
    s32 total = 0;
    while (wanted > 0 && m_offset < m_size)
    {
        if (m_bufpos >= s32(SectorSource::SectorSize))
            nextSector();
        // The smallest of what is asked for, what the sector still holds and what the file still
        // has. A read of 100 bytes at m_bufpos 2000 takes 48 here and 52 from the next sector.
        const u32 chunk = std::min({wanted, u32(SectorSource::SectorSize - m_bufpos), m_size - m_offset});
        memcpy(out + total, m_buffer + m_bufpos, chunk);
        m_bufpos += s32(chunk);
        m_offset += chunk;
        total += s32(chunk);
        wanted -= chunk;
    }
    return total;
}

std::string IsoFsFileReader::ReadLine()
{
    std::string line;
    line.reserve(512);
    while (m_offset < m_size)
    {
        const u8 c = ReadByte();
        // A CR LF pair ends two lines: the next call finds the LF first and returns an empty
        // string. Use IsEof to tell a blank line from the end.
        if (c == 0 || c == '\n' || c == '\r')
            break;
        line += char(c);
    }
    return line;
}
