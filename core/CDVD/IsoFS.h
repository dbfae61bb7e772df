#pragma once

#include <string>
#include <vector>

#include "Utilities/Types.h"

// Read-only access to the files of an ISO-9660 volume. Sectors come through a SectorSource, so
// the reader knows nothing of discs or images; it keeps no global state.

class SectorSource
{
public:
    static const u32 SectorSize = 2048;

    // Number of 2048-byte sectors on the disc; 0 when the source cannot tell.
    virtual u32 GetSectorCount() = 0;
    // Fills 2048 bytes with the user data of sector lsn; false when it cannot be read.
    virtual bool ReadSector(u8* dst, u32 lsn) = 0;
    virtual ~SectorSource() = default;
};

struct IsoFsDate
{
    s32 year = 0; // the record's year byte plus 1900
    u8 month = 0;
    u8 day = 0;
    u8 hour = 0;
    u8 minute = 0;
    u8 second = 0;
    u8 gmtOffset = 0;
};

struct IsoDirEntry
{
    static const s32 FlagDirectory = 0x02;

    IsoFsDate date;
    u32 lba = 0;
    u32 size = 0;
    s32 flags = 0;
    wxString name;

    bool IsDirectory() const { return (flags & FlagDirectory) != 0; }
};

// The listing of one directory, "." and ".." included, in on-disc order.
class IsoFsDirectory
{
public:
    IsoFsDirectory(SectorSource& source, const IsoDirEntry& entry);
    virtual ~IsoFsDirectory();

    // The first entry whose name equals the name exactly (version suffix included);
    // throws Exception::FileNotFound naming it when there is none.
    int GetIndexOf(const wxString& name) const;
    IsoDirEntry GetEntry(const wxString& name) const;
    const IsoDirEntry& GetEntry(int index) const { return m_entries[index]; }
    int GetCount() const { return int(m_entries.size()); }
    const std::vector<IsoDirEntry>& GetEntries() const { return m_entries; }

    // The entry of a path below this directory ("/" or "\" between names, a device prefix such
    // as "cdrom0:" ignored); an empty file name gives a default entry.
    IsoDirEntry FindFile(const wxString& path) const;

    SectorSource& GetSource() const { return *m_source; }

protected:
    SectorSource* m_source;
    std::vector<IsoDirEntry> m_entries;

    explicit IsoFsDirectory(SectorSource& source);
    void Init(const IsoDirEntry& entry);
};

enum IsoFsKind : s32
{
    IsoFsKind_Iso9660 = 1,
    IsoFsKind_Joliet = 2,
};

// A mounted volume: its root directory and the kind of file system found. Names always come from
// the primary tree, even on a Joliet volume.
class IsoFileSystem : public IsoFsDirectory
{
public:
    // Scans the volume descriptors from sector 16; throws Exception::FileNotFound when there is
    // no primary descriptor.
    explicit IsoFileSystem(SectorSource& source);

    s32 GetKind() const { return m_kind; }
    // "ISO9660", "Joliet" or "Unrecognized Code (0x%x)".
    wxString GetKindText() const;

protected:
    s32 m_kind = IsoFsKind_Iso9660;
};

// Reads one file from its start to its end. Copies share the sector source.
class IsoFsFileReader
{
public:
    // Mounts the volume on the source just for the look-up.
    IsoFsFileReader(SectorSource& source, const wxString& path);
    IsoFsFileReader(const IsoFsDirectory& dir, const wxString& path);
    IsoFsFileReader(const IsoDirEntry& entry, SectorSource& source);

    // Throws Exception::EndOfStream at the end of the file.
    u8 ReadByte();
    // Copies up to count bytes, never past the end of the file; returns how many.
    s32 Read(void* dst, s32 count);
    // Bytes up to the next NUL, LF or CR (consumed, not returned); stops quietly at the end.
    std::string ReadLine();

    u32 GetLength() const { return m_size; }
    u32 GetPosition() const { return m_offset; }
    bool IsEof() const { return m_offset >= m_size; }
    const IsoDirEntry& GetEntry() const { return m_entry; }

private:
    SectorSource* m_source;
    IsoDirEntry m_entry;
    u32 m_offset = 0;
    u32 m_size = 0;
    u32 m_sector = 0;
    u8 m_buffer[SectorSource::SectorSize];
    s32 m_bufpos = 0;

    void open();
    void readSector(u32 lsn);
    void nextSector();
};
