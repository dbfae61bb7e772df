// Feeds mutated disc images to the image probe and open (isoFile) and to the ISO-9660 directory
// parser (IsoFileSystem, IsoFsDirectory, IsoFsFileReader). Every failure must be an exception of
// the project's tree; the sanitizers catch the rest. The seeds are real images made by
// genisoimage, wrapped in the block layouts the probe knows and as a "BDV2" dump.
//
//     cdvd_image_fuzz [--runs N] [--seed S]

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "CDVD/IsoFS.h"
#include "CDVD/IsoFile.h"
#include "IsoImageFixture.h"
#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"

using namespace IsoFixture;

namespace
{
// Work per input stays small whatever the sizes and links inside it claim.
const int MaxDirectories = 48;
const int MaxDepth = 6;
const u32 MaxFileBytes = 64 * 1024;

// The input lives in memory and is opened by its /proc name, like any image file.
int g_inputFd = -1;
wxString g_inputPath;
// How far the inputs got, for the summary.
unsigned long g_opened = 0, g_mounted = 0, g_directories = 0;

struct Budget
{
    int directories = MaxDirectories;
    u32 fileBytes = MaxFileBytes;
};

void readFile(SectorSource& source, const IsoDirEntry& entry, Budget& budget)
{
    IsoFsFileReader reader(entry, source);
    char buffer[4096];
    reader.ReadLine();
    while (budget.fileBytes > 0 && !reader.IsEof())
    {
        const s32 want = s32(std::min<u32>(budget.fileBytes, sizeof(buffer)));
        const s32 got = reader.Read(buffer, want);
        if (got <= 0 || got > want)
            abort(); // Read must make progress and stay within the count
        budget.fileBytes -= u32(got);
    }
}

void walk(SectorSource& source, const IsoFsDirectory& dir, int depth, Budget& budget)
{
    for (const IsoDirEntry& entry : dir.GetEntries())
    {
        if (entry.name == L"." || entry.name == L"..")
            continue;
        try
        {
            if (entry.IsDirectory())
            {
                if (depth >= MaxDepth || budget.directories <= 0)
                    continue;
                budget.directories--;
                const IsoFsDirectory sub(source, entry);
                g_directories++;
                walk(source, sub, depth + 1, budget);
            }
            else if (budget.fileBytes > 0)
                readFile(source, entry, budget);
        }
        catch (const Exception::BaseException&)
        {
        }
    }
}

void mountAndWalk(SectorSource& source)
{
    try
    {
        const IsoFileSystem volume(source);
        g_mounted++;
        volume.GetKindText();
        Budget budget;
        walk(source, volume, 0, budget);
        for (const wchar_t* path : {L"SYSTEM.CNF;1", L"cdrom0:\\DATA\\SUB\\NOTE.TXT;1", L"DATA/MANY/F1.TXT;1",
                                    L"VIDEO_TS/VIDEO_TS.IFO;1", L"DATA/../DATA/./BIG.BIN;1"})
        {
            try
            {
                IsoFsFileReader reader(volume, path);
                reader.ReadLine();
            }
            catch (const Exception::BaseException&)
            {
            }
        }
    }
    catch (const Exception::BaseException&)
    {
    }
}

void probeAndOpen(u32 pick)
{
    try
    {
        isoFile probe;
        probe.Probe(g_inputPath);
    }
    catch (const Exception::BaseException&)
    {
    }

    isoFile file;
    try
    {
        file.Open(g_inputPath);
    }
    catch (const Exception::BaseException&)
    {
        if (file.IsOpened())
            abort(); // a failed open must leave the instance closed
        return;
    }
    g_opened++;
    u8 block[isoFile::SectorBufferSize];
    const u32 count = file.GetBlockCount();
    for (u32 lsn : {0u, 16u, count - 1, count, count + 1, pick % (count + 1), 0xFFFFFFFFu})
    {
        try
        {
            file.ReadBlock(block, lsn);
        }
        catch (const Exception::BaseException&)
        {
        }
    }
    IsoFileSectorSource source(file);
    mountAndWalk(source);
}
} // namespace

// One input: the bytes of an image file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    if (ftruncate(g_inputFd, 0) != 0 || pwrite(g_inputFd, data, size, 0) != ssize_t(size))
        abort();
    probeAndOpen(u32(size));

    // The same bytes as a plain 2048-byte image straight into the directory parser.
    MemorySectorSource memory(bytes);
    mountAndWalk(memory);
    return 0;
}

namespace
{
struct Seed
{
    std::string bytes;
    size_t hot;                 // descriptors and directories lie below this byte
    std::vector<size_t> fields; // bytes of descriptor and record fields worth hitting
};

u32 le32At(const std::string& iso, size_t pos)
{
    const u8* p = reinterpret_cast<const u8*>(iso.data()) + pos;
    return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24);
}

// Byte positions in a valid 2048-byte image of the fields the parsers read: descriptor types and
// identifiers, and the length, extent, size, flags and identifier length of every record.
std::vector<size_t> isoFields(const std::string& iso)
{
    std::vector<size_t> fields;
    const size_t recordFields[] = {0, 2, 5, 6, 10, 13, 14, 25, 32, 33};
    for (u32 lsn = 16; lsn < 19; ++lsn)
        for (size_t at : {size_t(0), size_t(1), size_t(5)})
            fields.push_back(lsn * IsoSector + at);
    for (size_t at : recordFields)
        fields.push_back(16 * IsoSector + 156 + at);

    std::vector<std::pair<u32, u32>> pending = {
        {le32At(iso, 16 * IsoSector + 158), le32At(iso, 16 * IsoSector + 166)}};
    for (size_t done = 0; done < pending.size() && done < 64; ++done)
    {
        const size_t start = size_t(pending[done].first) * IsoSector;
        const size_t end = start + pending[done].second;
        for (size_t pos = start; pos + 34 <= end && end <= iso.size();)
        {
            const u8 length = u8(iso[pos]);
            if (length == 0)
            {
                pos = (pos / IsoSector + 1) * IsoSector;
                continue;
            }
            for (size_t at : recordFields)
                fields.push_back(pos + at);
            const u8 idLength = u8(iso[pos + 32]);
            const bool dot = idLength == 1 && u8(iso[pos + 33]) <= 1;
            if ((u8(iso[pos + 25]) & 2) && !dot)
                pending.push_back({le32At(iso, pos + 2), le32At(iso, pos + 10)});
            pos += length;
        }
    }
    return fields;
}

// The same fields in an image of blockSize-byte blocks with user data at dataAt and lead bytes
// in front (negative: cut from the start).
std::vector<size_t> wrappedFields(const std::vector<size_t>& fields, u32 blockSize, size_t dataAt, s64 lead)
{
    std::vector<size_t> out;
    for (size_t field : fields)
    {
        const s64 pos = lead + s64(field / IsoSector) * blockSize + s64(dataAt + field % IsoSector);
        if (pos >= 0)
            out.push_back(size_t(pos));
    }
    return out;
}

const u32 interesting[] = {0,     1,      2,       16,         33,         34,         0xFF,      0x800,
                           0x801, 0xFFFF, 0x10000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFF0, 0xFFFFFFFF};

std::string mutate(std::mt19937& rng, const Seed& seed)
{
    std::string out = seed.bytes;
    const int edits = 1 + int(rng() % 8);
    for (int e = 0; e < edits && !out.empty(); ++e)
    {
        const size_t range = (rng() % 4 == 0) ? out.size() : std::min(out.size(), seed.hot);
        size_t pos = rng() % range;
        if (!seed.fields.empty() && rng() % 2 == 0)
            pos = std::min(out.size() - 1, seed.fields[rng() % seed.fields.size()]);
        switch (rng() % 6)
        {
            case 0:
                out[pos] = char(rng());
                break;
            case 1:
                out[pos] = char(interesting[rng() % (sizeof(interesting) / sizeof(interesting[0]))]);
                break;
            case 2:
            case 3:
                if (pos + 4 <= out.size())
                {
                    const u32 value = interesting[rng() % (sizeof(interesting) / sizeof(interesting[0]))];
                    if (rng() % 2)
                        putLE32(reinterpret_cast<u8*>(&out[pos]), value);
                    else
                        putBE32(reinterpret_cast<u8*>(&out[pos]), value);
                }
                break;
            case 4:
                out[pos] ^= char(1u << (rng() % 8));
                break;
            default:
                if (rng() % 3 == 0)
                    out.resize(rng() % out.size());
                break;
        }
    }
    return out;
}

std::vector<Seed> makeSeeds(const TempFolder& temp)
{
    Tree tree;
    tree.files["SYSTEM.CNF"] = "BOOT2 = cdrom0:\\SLUS_123.45;1\r\nVER = 1.00\r\n";
    tree.files["DATA/BIG.BIN"] = patternBytes(3 * IsoSector + 100, 1);
    tree.files["DATA/SUB/NOTE.TXT"] = "note\n";
    for (int i = 0; i < 40; ++i)
        tree.files["DATA/MANY/F" + std::to_string(i) + ".TXT"] = std::to_string(i);
    const std::string iso = makeIso(temp, tree, "-iso-level 1 -no-pad", "seed");
    const std::string joliet = makeIso(temp, tree, "-iso-level 2 -J -no-pad", "seedj");
    if (iso.empty() || joliet.empty())
        return {};

    // Metadata ends where the first file's data begins, before the big file.
    const size_t hotSectors = 48;
    const std::vector<size_t> fields = isoFields(iso);
    std::vector<Seed> seeds;
    seeds.push_back({iso, hotSectors * IsoSector, fields});
    seeds.push_back({joliet, hotSectors * IsoSector, isoFields(joliet)});
    seeds.push_back({rewrap(iso, 2352, 0), hotSectors * 2352, wrappedFields(fields, 2352, 24, 0)});
    seeds.push_back({rewrap(iso, 2336, 0), hotSectors * 2336, wrappedFields(fields, 2336, 8, 0)});
    seeds.push_back({rewrap(iso, 2448, -8), hotSectors * 2448, wrappedFields(fields, 2448, 24, -8)});
    std::string bdv2 = "BDV2";
    std::string field(4, '\0');
    for (u32 value : {2048u, u32(iso.size() / IsoSector), 24u})
    {
        putLE32(reinterpret_cast<u8*>(&field[0]), value);
        bdv2 += field;
    }
    for (u32 n = u32(iso.size() / IsoSector); n-- > 0;)
    {
        putLE32(reinterpret_cast<u8*>(&field[0]), n);
        bdv2 += field + iso.substr(size_t(n) * IsoSector, IsoSector);
    }
    // Records run backwards from the last sector; the header fields count too.
    std::vector<size_t> dumpFields = {4, 8, 12};
    const size_t sectors = iso.size() / IsoSector;
    for (size_t field : fields)
        dumpFields.push_back(16 + (sectors - 1 - field / IsoSector) * 2052 + 4 + field % IsoSector);
    seeds.push_back({bdv2, bdv2.size(), dumpFields});
    seeds.push_back({std::string(40000, '\0'), 40000, {}});
    return seeds;
}

// Console output of the code under test goes nowhere; the driver prints its own summary.
const ConsoleWriter silentWriter = {
    [](const wxString&) {},
    [](const wxString&) {},
    [](ConsoleColor) {},
    [](const wxString&) {},
    []() {},
    [](const wxString&) {},
    0,
};
} // namespace

int main(int argc, char** argv)
{
    unsigned long runs = 30000;
    unsigned long seedValue = 44;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        if (strcmp(argv[i], "--runs") == 0)
            runs = strtoul(argv[i + 1], nullptr, 10);
        else if (strcmp(argv[i], "--seed") == 0)
            seedValue = strtoul(argv[i + 1], nullptr, 10);
    }

    TempFolder temp;
    if (!temp.IsOk())
        return 1;
    g_inputFd = memfd_create("cdvd-fuzz-input", MFD_CLOEXEC);
    if (g_inputFd < 0)
        return 1;
    g_inputPath = wxString::Format(L"/proc/self/fd/%d", g_inputFd);
    const std::vector<Seed> seeds = makeSeeds(temp);
    if (seeds.empty())
    {
        fprintf(stderr, "genisoimage did not make the seed images\n");
        return 1;
    }
    SetActiveConsoleWriter(silentWriter);

    // Each seed unchanged first: they must open and list.
    for (const Seed& seed : seeds)
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(seed.bytes.data()), seed.bytes.size());

    std::mt19937 rng{static_cast<u32>(seedValue)};
    for (unsigned long run = 0; run < runs; ++run)
    {
        const std::string input = mutate(rng, seeds[rng() % seeds.size()]);
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
    }
    SetActiveConsoleWriter(DebuggerConsoleWriter);
    printf("%lu mutated images (seed %lu): %lu opened, %lu volumes mounted, %lu folders listed\n", runs,
           seedValue, g_opened, g_mounted, g_directories);
    return 0;
}
