/*
 * Loads the PS2 BIOS image and its optional modules into emulated ROM memory and derives the
 * version from the image's own directory. Both directory walks find the RESET record, then add up
 * the rounded sizes of the records they pass to learn where the ROMVER data lies, because the
 * records hold sizes but no offsets. One walk reads the ROM through eeMemoryBase, which must be
 * mapped by then; the other reads a file through BiosFileReader, so an image can be described
 * without touching emulated memory. An unusable main image throws BiosLoadFailed, while an absent
 * module only logs a warning.
 */
#include "BiosImage.h"

#include <cstdlib>
#include <cstring>

#include <wx/file.h>
#include <wx/filename.h>

#include "Memory/Memory.h"
#include "System/AppConfigPaths.h"
#include "Utilities/Console.h"
#include "Utilities/Path.h"

s32 BiosVersion = -1;

Exception::BiosLoadFailed::BiosLoadFailed(const wxString& streamName) : FileNotFound(streamName)
{
    // These are the default texts; a throw site that knows the exact cause replaces them by
    // chaining setters, as LoadBiosImage does.
    SetBothMessages(L"BIOS has not been configured, or the configuration has been corrupted.");
    m_message_user =
        wxGetTranslation(L"The PS2 BIOS could not be loaded.  The BIOS has not been configured, or "
                         L"the configuration has been corrupted.  Please re-configure.");
}

namespace
{
constexpr s64 BiosImageSize = 0x400000;
// How far into the image the "RESET" record is looked for.
constexpr u32 ResetSearchLimit = 0x80000;
constexpr size_t RomVerLength = 14;

// One record of the ROM directory, as the image stores it.
struct RomDirEntry
{
    // A name that fills all ten bytes has no terminator, so compare it through nameIs.
    char name[10];
    u16 extInfoSize;
    u32 fileSize;
};
static_assert(sizeof(RomDirEntry) == 16, "ROM directory records are 16 bytes");

RomDirEntry readEntry(const u8* at)
{
    RomDirEntry e;
    // Copied rather than cast, because the byte-wise search for RESET can leave the records at an
    // unaligned address.
    std::memcpy(&e, at, sizeof(e));
    return e;
}

bool nameIs(const RomDirEntry& e, const char* name)
{
    // The length test refuses a longer name that merely shares its first ten characters with the
    // record.
    return std::strncmp(e.name, name, sizeof(e.name)) == 0 && std::strlen(name) <= sizeof(e.name);
}

// Files follow one another on 16-byte boundaries.
u64 roundedSize(u32 fileSize)
{
    // Widened before adding, so a size close to 4 GiB cannot wrap to a small one. A 14-byte file
    // takes 16 bytes, a 17-byte file 32.
    return (u64(fileSize) + 15) & ~u64(15);
}

// Each pair of version digits reads with C's automatic base, so "08" and "09" give 0.
s32 versionPart(const char* digits)
{
    const char text[3] = {digits[0], digits[1], 0};
    return s32(std::strtol(text, nullptr, 0));
}

const wxChar* regionName(char letter)
{
    switch (letter)
    {
        case 'A':
            return L"USA";
        case 'C':
            return L"China";
        case 'E':
            return L"Europe";
        case 'H':
            return L"HK";
        case 'J':
            return L"Japan";
        case 'P':
            return L"Free";
        case 'T':
            return L"T10K";
        case 'X':
            return L"Test";
        default:
            return nullptr;
    }
}

// The text holds four version digits, a region letter, a type letter and the date as year, month,
// day. For example, 0160EC20010704 gives "Europe  v01.60(04/07/2001)  Console"; an unknown region
// shows as its own letter.
wxString describeRomVer(const char (&v)[RomVerLength])
{
    const wxChar* region = regionName(v[4]);
    const wxString regionText = region ? wxString(region) : wxString(wxUniChar(u8(v[4])));
    const wxChar* type = v[5] == 'C' ? L"Console" : v[5] == 'D' ? L"Devel" : L"";
    return wxString::Format(L"%-7s v%c%c.%c%c(%c%c/%c%c/%c%c%c%c)  %s", regionText, v[0], v[1], v[2], v[3],
                            v[12], v[13], v[10], v[11], v[6], v[7], v[8], v[9], type);
}

// Reads through wxFile so that its open, read and seek failures reach the log as the file layer
// reports them.
class WxBiosFile final : public BiosFileReader
{
public:
    explicit WxBiosFile(wxFile& file) : m_file(file) {}
    s64 ReadAt(s64 offset, void* dst, s64 count) override
    {
        if (m_file.Seek(offset) == wxInvalidOffset)
            return 0;
        const ssize_t got = m_file.Read(dst, size_t(count));
        // Failures become 0, so callers see them as a read that returned nothing.
        return got == wxInvalidOffset ? 0 : got;
    }
    s64 Length() override { return m_file.Length(); }

private:
    // Borrowed, so the wxFile must outlive this reader.
    wxFile& m_file;
};

// Reads at most maxSize bytes of the file to dest; how many is not checked (a short file leaves
// the rest as the reset left it).
void readFileInto(const wxString& path, s64 fileSize, void* dest, s64 maxSize)
{
    wxFile file;
    if (!file.Open(path, wxFile::read))
        return;
    // The smaller of the two sizes keeps an oversized file from running past the destination.
    file.Read(dest, size_t(std::min(fileSize, maxSize)));
}
} // namespace

s32 romDirBiosVersion(const u8* rom, size_t size)
{
    // Stopping four bytes short of the end keeps the five-byte compare inside the buffer; below
    // five bytes there is nothing to search.
    const size_t searchEnd = std::min<size_t>(ResetSearchLimit, size < 5 ? 0 : size - 4);
    size_t reset = 0;
    while (reset < searchEnd && std::memcmp(rom + reset, "RESET", 5) != 0)
        reset++;
    if (reset >= searchEnd)
        return -1;

    // Counts from the start of the image, not from the RESET record, since the first file the
    // directory lists lies at offset 0.
    u64 fileOffset = 0;
    for (size_t at = reset; at + sizeof(RomDirEntry) <= size; at += sizeof(RomDirEntry))
    {
        const RomDirEntry e = readEntry(rom + at);
        if (e.name[0] == 0)
            return -1;
        if (nameIs(e, "ROMVER"))
        {
            const u64 verAt = fileOffset % u64(BiosImageSize);
            // The wrapped offset can still lie beyond a buffer smaller than 4 MiB, and four digits
            // are read from it.
            if (verAt + 4 > size)
                return -1;
            const char* v = reinterpret_cast<const char*>(rom + verAt);
            // Major goes in the high part and minor in the low byte: "0160" gives 1 << 8 | 60, or
            // 0x13C.
            return s32((u32(versionPart(v)) << 8) | u32(versionPart(v + 2)));
        }
        fileOffset += roundedSize(e.fileSize);
    }
    return -1;
}

s32 GetBiosVersion()
{
    return romDirBiosVersion(eeMemoryBase + EeBlock::RomOffset, EeBlock::RomSize);
}

bool describeBiosFile(BiosFileReader& file, wxString& description)
{
    const s64 length = file.Length();
    if (length < BiosImageSize)
        return false;

    RomDirEntry e;
    s64 pos = 0;
    bool found = false;
    // Steps by whole 16-byte records, unlike the byte-wise search in romDirBiosVersion, so RESET
    // is found here only on a 16-byte boundary.
    while (pos < ResetSearchLimit)
    {
        if (file.ReadAt(pos, &e, sizeof(e)) != s64(sizeof(e)))
            return false;
        pos += sizeof(e);
        if (nameIs(e, "RESET"))
        {
            found = true;
            break;
        }
    }
    if (!found || e.fileSize == 0)
        return false;

    bool haveRomVer = false;
    u64 fileOffset = 0;
    while (e.name[0] != 0)
    {
        if (nameIs(e, "ROMVER"))
        {
            // Zeroed first, because a short read still counts as success and would otherwise leave
            // some characters undefined.
            char v[RomVerLength] = {};
            if (file.ReadAt(s64(fileOffset), v, sizeof(v)) <= 0)
                break;
            description = describeRomVer(v);
            haveRomVer = true;
        }
        // Added only after the ROMVER test, so that fileOffset is the start of the current
        // record's data during the test.
        fileOffset += roundedSize(e.fileSize);
        RomDirEntry next;
        if (file.ReadAt(pos, &next, sizeof(next)) != s64(sizeof(next)))
            break;
        pos += sizeof(next);
        e = next;
    }
    if (!haveRomVer)
        return false;

    // The directory says how long the image should be; a shorter file shows how much of it is
    // there.
    const s64 last = e.fileSize;
    const s64 expected = s64(fileOffset) + last - ((last + 16) & ~s64(15));
    // Since files under 4 MiB were refused above, a percentage appears only when the directory
    // implies a larger image.
    if (length < expected)
        description += wxString::Format(L" %d%%", int(length * 100 / expected));
    return true;
}

bool DescribeBiosImage(const wxString& fileName, wxString& description)
{
    wxFile file;
    if (!file.Open(fileName, wxFile::read))
        return false;
    WxBiosFile reader(file);
    return describeBiosFile(reader, description);
}

void LoadBiosModule(const wxString& module, void* dest, s64 maxSize)
{
    const wxString biosPath = AppConfigPaths::BiosFilePath();
    // For bios.bin and rom1 this tries bios.bin.rom1 first, then bios.rom1.
    wxString path = wxString::Format(L"%s.%s", biosPath, module);
    s64 size = Path::GetFileSize(path);
    if (size <= 0)
    {
        path = Path::ReplaceExtension(biosPath, module);
        size = Path::GetFileSize(path);
        if (size <= 0)
        {
            Console.WriteWarning(
                L"Load Bios Warning: %s module not found, skipping... (this is not an error)",
                module.wc_str());
            // The destination keeps its previous contents.
            return;
        }
    }
    readFileInto(path, size, dest, maxSize);
}

void LoadBiosImage()
{
    const wxString path = AppConfigPaths::BiosFilePath();
    const wxFileName name(path);
    if (!name.IsOk() || (!name.HasName() && !name.HasExt()))
        throw Exception::BiosLoadFailed(path);

    const s64 size = Path::GetFileSize(path);
    if (size <= 0)
        throw Exception::BiosLoadFailed(path)
            .SetBothMessages(L"Configured BIOS file does not exist.")
            .SetUserMsg(wxGetTranslation(L"The configured BIOS file does not exist.  Please re-configure."));

    u8* rom = eeMemoryBase + EeBlock::RomOffset;
    readFileInto(path, size, rom, EeBlock::RomSize);

    // Must follow the read, because the version is taken from emulated ROM and not from the file.
    BiosVersion = GetBiosVersion();
    if (BiosVersion == -1)
        throw Exception::BiosLoadFailed(path)
            .SetBothMessages(L"Configured BIOS file is not a valid PS2 BIOS.")
            .SetUserMsg(
                wxGetTranslation(L"The configured BIOS file is not a valid PS2 BIOS.  Please re-configure."));

    // 0x13C prints as 1.60.
    Console.WriteLine("Bios Version %d.%d", BiosVersion >> 8, BiosVersion & 0xFF);

    // Reached only once the main image has been accepted; each module is optional and limited to
    // the size of its own ROM block.
    LoadBiosModule(L"rom1", eeMemoryBase + EeBlock::Rom1Offset, EeBlock::Rom1Size);
    LoadBiosModule(L"rom2", eeMemoryBase + EeBlock::Rom2Offset, EeBlock::Rom2Size);
    LoadBiosModule(L"erom", eeMemoryBase + EeBlock::EromOffset, EeBlock::EromSize);
}
