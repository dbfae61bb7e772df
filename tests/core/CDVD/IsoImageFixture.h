#pragma once

// Disc images for the tests, made by the real ISO tool (genisoimage) from a folder tree, and the
// tool's own listing (isoinfo -l) to compare the reader against.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "CDVD/IsoFS.h"
#include "CDVD/IsoFile.h"
#include "common/src/Utilities/WxTestSupport.h"

namespace IsoFixture
{
const u32 IsoSector = 2048;

inline std::string readFile(const wxString& path)
{
    return readTextFile(path);
}

inline bool writeFile(const wxString& path, const std::string& bytes)
{
    return writeTextFile(path, bytes);
}

// Deterministic bytes that differ from sector to sector, so misplaced reads show.
inline std::string patternBytes(size_t size, u32 seed)
{
    std::string bytes(size, '\0');
    u32 x = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i)
    {
        x = x * 1103515245u + 12345u;
        bytes[i] = char(x >> 16);
    }
    return bytes;
}

// A folder tree to build an image from: path below the root -> content.
struct Tree
{
    std::map<std::string, std::string> files;
    std::vector<std::string> emptyFolders;

    bool WriteTo(const wxString& root) const
    {
        for (const std::string& dir : emptyFolders)
            wxFileName::Mkdir(root + L"/" + wxString::FromUTF8(dir), 0755, wxPATH_MKDIR_FULL);
        for (const auto& file : files)
        {
            const wxString path = root + L"/" + wxString::FromUTF8(file.first);
            wxFileName::Mkdir(wxFileName(path).GetPath(), 0755, wxPATH_MKDIR_FULL);
            if (!writeFile(path, file.second))
                return false;
        }
        return true;
    }
};

// The tree the reader tests share: nested folders, a file over several sectors, a folder whose
// records fill more than one sector, and a SYSTEM.CNF with CR LF line ends.
inline Tree standardTree()
{
    Tree tree;
    tree.files["SYSTEM.CNF"] = "BOOT2 = cdrom0:\\SLUS_123.45;1\r\nVER = 1.00\r\nVMODE = NTSC\r\n";
    tree.files["SLUS_123.45"] = patternBytes(3 * IsoSector + 777, 1);
    tree.files["DATA/BIG.BIN"] = patternBytes(9 * IsoSector + 5, 2);
    tree.files["DATA/SUB/DEEP/NOTE.TXT"] = "a note\n";
    tree.files["DATA/SUB/EXACT.BIN"] = patternBytes(2 * IsoSector, 3);
    tree.files["DATA/EMPTY.BIN"] = "";
    for (int i = 0; i < 70; ++i)
        tree.files["DATA/MANY/F" + std::to_string(i) + ".TXT"] = "file " + std::to_string(i) + "\n";
    tree.files["VIDEO_TS"] = "not a folder";
    tree.emptyFolders.push_back("DATA/HOLLOW");
    return tree;
}

// Runs genisoimage on a tree and returns the image, empty on failure.
inline std::string makeIso(const TempFolder& temp, const Tree& tree, const std::string& options,
                           const std::string& name = "tree")
{
    const wxString root = temp / wxString::FromUTF8(name);
    if (!tree.WriteTo(root))
        return std::string();
    const wxString iso = root + L".iso";
    const std::string command = "genisoimage -quiet " + options + " -o '" + std::string(iso.utf8_str()) +
                                "' '" + std::string(root.utf8_str()) + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0)
        return std::string();
    return readFile(iso);
}

// One entry of the tool's listing.
struct ListedEntry
{
    std::string name;
    u32 size = 0;
    u32 lba = 0;
    bool directory = false;
    std::string month; // "Jan" ...
    int day = 0;
    int year = 0;
};

// "isoinfo -l": folder path ("/", "/DATA/", ...) -> entries in the order the tool lists them.
inline std::map<std::string, std::vector<ListedEntry>> isoinfoListing(const wxString& image)
{
    std::map<std::string, std::vector<ListedEntry>> listing;
    const std::string command = "isoinfo -l -i '" + std::string(image.utf8_str()) + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return listing;
    char line[1024];
    std::string folder;
    while (fgets(line, sizeof(line), pipe))
    {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
            text.pop_back();
        const std::string lead = "Directory listing of ";
        if (text.compare(0, lead.size(), lead) == 0)
        {
            folder = text.substr(lead.size());
            listing[folder];
            continue;
        }
        const size_t open = text.find('[');
        const size_t close = text.find(']');
        if (text.size() < 10 || open == std::string::npos || close == std::string::npos || folder.empty())
            continue;
        // "d---------   0    0    0            2048 Dec 27 2026 [     23 02]  NAME"
        ListedEntry entry;
        entry.directory = text[0] == 'd';
        char month[8] = {};
        unsigned long long size = 0;
        if (sscanf(text.c_str() + 10, "%*u %*u %*u %llu %3s %d %d", &size, month, &entry.day, &entry.year) !=
            4)
            continue;
        entry.size = u32(size);
        entry.month = month;
        entry.lba = u32(strtoul(text.c_str() + open + 1, nullptr, 10));
        entry.name = text.substr(close + 3);
        listing[folder].push_back(entry);
    }
    pclose(pipe);
    return listing;
}

// The sectors of a 2048-byte image in memory; sectors past the end cannot be read.
class MemorySectorSource : public SectorSource
{
public:
    std::string image;
    u32 reads = 0;

    explicit MemorySectorSource(std::string bytes) : image(std::move(bytes)) {}

    u32 GetSectorCount() override { return u32(image.size() / IsoSector); }
    bool ReadSector(u8* dst, u32 lsn) override
    {
        reads++;
        if (u64(lsn) * IsoSector + IsoSector > image.size())
            return false;
        memcpy(dst, image.data() + size_t(lsn) * IsoSector, IsoSector);
        return true;
    }

    u8* Sector(u32 lsn) { return reinterpret_cast<u8*>(&image[size_t(lsn) * IsoSector]); }
};

// The image's blocks as 2048-byte sectors for the ISO-9660 reader: user data sits at byte 24.
class IsoFileSectorSource : public SectorSource
{
    isoFile& m_file;

public:
    explicit IsoFileSectorSource(isoFile& file) : m_file(file) {}
    u32 GetSectorCount() override { return m_file.GetBlockCount(); }
    bool ReadSector(u8* dst, u32 lsn) override
    {
        u8 block[isoFile::SectorBufferSize];
        m_file.ReadBlock(block, lsn);
        memcpy(dst, block + 24, IsoSector);
        return true;
    }
};

inline void putLE32(u8* p, u32 value)
{
    p[0] = u8(value);
    p[1] = u8(value >> 8);
    p[2] = u8(value >> 16);
    p[3] = u8(value >> 24);
}

inline void putBE32(u8* p, u32 value)
{
    p[0] = u8(value >> 24);
    p[1] = u8(value >> 16);
    p[2] = u8(value >> 8);
    p[3] = u8(value);
}

// Stores a block of the given size for each 2048-byte sector, with the user data where a drive
// puts it (byte 8 of a 2336-byte block, byte 24 of a raw 2352 or 2448-byte one), a sync pattern
// and header in raw blocks; lead bytes are put in front (positive) or cut from the start
// (negative).
inline std::string rewrap(const std::string& iso, u32 blockSize, s32 lead)
{
    std::string out;
    const size_t sectors = iso.size() / IsoSector;
    out.reserve(sectors * blockSize + (lead > 0 ? lead : 0));
    if (lead > 0)
        out.append(size_t(lead), '\xEE');
    for (size_t n = 0; n < sectors; ++n)
    {
        std::string block(blockSize, '\0');
        size_t dataAt = 0;
        if (blockSize == 2336)
            dataAt = 8;
        else if (blockSize >= 2352)
        {
            dataAt = 24;
            block[0] = 0;
            for (int i = 1; i <= 10; ++i)
                block[i] = '\xFF';
            block[15] = 2;
            for (size_t i = 2352; i < blockSize; ++i)
                block[i] = char(0xA0 + (i & 0xF)); // sub-channel bytes
        }
        memcpy(&block[dataAt], iso.data() + n * IsoSector, IsoSector);
        out += block;
    }
    if (lead < 0)
        out.erase(0, size_t(-lead));
    return out;
}
} // namespace IsoFixture
