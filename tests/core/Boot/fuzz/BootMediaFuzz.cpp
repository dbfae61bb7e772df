// Feeds mutated boot media to their parsers: ELF files to ElfImage, ROM images to the ROM directory
// walks (romDirBiosVersion, describeBiosFile) and SYSTEM.CNF texts, inside a disc image, to
// GetElfName. Every failure must be an exception of the project's tree; the sanitizers catch the
// rest.
//
//     boot_media_fuzz --target elf|romdir|cnf [--runs N] [--seed S] [--elf-dir DIR]

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "Boot/BiosImage.h"
#include "BiosRomFixture.h"
#include "CDVD/DiscSource.h"
#include "Boot/ElfImage.h"
#include "Boot/SystemCnf.h"
#include "System/AppConfigPaths.h"
#include "System/TraceLog.h"
#include "Utilities/Console.h"
#include "core/CDVD/IsoImageFixture.h"

// The machine names the parsers' files use, kept to what the driver needs: no EE block, no
// configured BIOS, the "ELF" log source on (so the header dump runs), and a disc that is the
// current input.
u8* eeMemoryBase = nullptr;
wxString AppConfigPaths::BiosFilePath()
{
    return wxString();
}
ConsoleLogSource logSourceELF(L"ELF", 0);

namespace
{
// The disc that the two sector functions below serve. fuzzCnf replaces it before each GetElfName
// call; for the other targets it stays empty, so the disc has zero sectors.
std::string g_disc;
}

u32 IsoFsSectorSource::GetSectorCount()
{
    // Rounds down: bytes behind the last full sector do not count as a sector.
    return u32(g_disc.size() / IsoFixture::IsoSector);
}

bool IsoFsSectorSource::ReadSector(u8* dst, u32 lsn)
{
    if (u64(lsn + 1) * IsoFixture::IsoSector > g_disc.size())
        return false;
    std::memcpy(dst, g_disc.data() + size_t(lsn) * IsoFixture::IsoSector, IsoFixture::IsoSector);
    return true;
}

namespace
{
const u32 interesting[] = {0,        1,        15,         16,         17,         32,
                           40,       52,       0x7FFF,     0x8000,     0xFFFF,     0x10000,
                           0x3FFFF0, 0x400000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFF0, 0xFFFFFFFF};

u32 pick(std::mt19937& rng)
{
    return interesting[rng() % (sizeof(interesting) / sizeof(interesting[0]))];
}

// Byte, word and range edits, most of them inside [hotBegin, hotEnd).
std::string mutate(std::mt19937& rng, std::string out, size_t hotBegin, size_t hotEnd,
                   const std::vector<std::string>& tokens = {})
{
    const int edits = 1 + int(rng() % 6);
    for (int e = 0; e < edits; ++e)
    {
        // An earlier truncation can leave nothing, and one of the SYSTEM.CNF seeds is empty from
        // the start. The position below is drawn modulo the size, so there must be at least one
        // byte.
        if (out.empty())
            out.push_back(char(rng()));
        // Three draws in four aim at the hot range. Its end is clamped to the current size because
        // earlier edits may have shortened the input: with the range 0x2700 to 0x2780 and an input
        // cut to 0x1000 bytes, nothing of the range is left and the position comes from the whole
        // input.
        const bool hot = rng() % 4 != 0 && hotBegin < std::min(hotEnd, out.size());
        const size_t pos =
            hot ? hotBegin + rng() % (std::min(hotEnd, out.size()) - hotBegin) : rng() % out.size();
        switch (rng() % 7)
        {
            case 0:
                out[pos] = char(rng());
                break;
            case 1:
                // The cast keeps the low byte, so 0xFFFF writes 0xFF and 0x8000 writes 0.
                out[pos] = char(pick(rng));
                break;
            case 2:
            case 3:
                // Room for four bytes is asked for even when two are written, so a position in the
                // last three bytes leaves the input as it is.
                if (pos + 4 <= out.size())
                {
                    const u32 v = pick(rng);
                    std::memcpy(&out[pos], &v, rng() % 2 ? 4 : 2);
                }
                break;
            case 4:
                // The new size runs from 0 up to the present one, so this edit may empty the input
                // or change nothing.
                out.resize(rng() % (out.size() + 1));
                break; // truncation
            case 5:
                // Tokens are inserted, not written over, so the text behind them moves up. The ELF
                // and ROM targets pass no tokens, and for them this edit does nothing.
                if (!tokens.empty())
                    out.insert(pos, tokens[rng() % tokens.size()]);
                break;
            case 6:
                // Takes out 0 to 15 bytes; std::string::erase stops at the end by itself.
                out.erase(pos, rng() % 16);
                break;
        }
    }
    return out;
}

std::string readAll(const std::string& path)
{
    // A file that cannot be opened reads as an empty string, which main's size check on the ELF
    // seeds catches.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

unsigned long g_accepted = 0, g_refused = 0;

void fuzzElf(std::mt19937& rng, const std::vector<std::string>& seeds)
{
    // 52 bytes is the size of a 32-bit ELF file header, so the edits gather on the fields that say
    // where the other tables lie.
    const std::string input = mutate(rng, seeds[rng() % seeds.size()], 0, 52);
    // An exact-size heap copy, so a read past the end is caught.
    std::vector<u8> data(input.begin(), input.end());
    try
    {
        ElfImage image(L"fuzz.elf", data.data(), s64(data.size()));
        // The volatile store keeps the optimizer from dropping the result of GetCRC.
        volatile u32 crc = image.GetCRC();
        (void)crc;
        // A wrong length is a broken promise of the parser, not a refusal of the input, so it ends
        // the process instead of being counted.
        if (image.GetLength() != s32(data.size()))
            abort();
        g_accepted++;
    }
    catch (const Exception::BaseException&)
    {
        g_refused++;
    }
}

// A BIOS file in memory: the input, then zeros up to the length the file claims.
class MemoryBiosFile final : public BiosFileReader
{
public:
    // The data is held by reference, so the vector must outlive the reader; in fuzzRomDir both are
    // locals and the vector is declared first.
    MemoryBiosFile(const std::vector<u8>& data, s64 length) : m_data(data), m_length(length) {}
    s64 ReadAt(s64 offset, void* dst, s64 count) override
    {
        if (offset < 0 || count < 0 || offset >= m_length)
            return 0;
        // The count is cut at the claimed length, then the part beyond the real data stays zero.
        // With 0x3000 bytes of data and a length of 0x400000, a read of 0x20 bytes at 0x2FF0
        // returns 0x20: 16 bytes of data and 16 zeros.
        const s64 n = std::min(count, m_length - offset);
        std::memset(dst, 0, size_t(n));
        if (offset < s64(m_data.size()))
            std::memcpy(dst, m_data.data() + offset, size_t(std::min<s64>(n, s64(m_data.size()) - offset)));
        return n;
    }
    s64 Length() override { return m_length; }

private:
    const std::vector<u8>& m_data;
    s64 m_length;
};

void fuzzRomDir(std::mt19937& rng, const std::vector<std::string>& seeds)
{
    // The hot range covers the start of the directories that main's seeds place at 0x2700 and
    // 0x2701. The one at 0x2FF0 lies outside and is reached by the edits that range over the whole
    // input.
    const std::string input = mutate(rng, seeds[rng() % seeds.size()], 0x2700, 0x2780);
    const std::vector<u8> rom(input.begin(), input.end());
    // No exception is expected from either call, so none is caught here: one that escapes ends the
    // run.
    const s32 version = romDirBiosVersion(rom.data(), rom.size());
    // The claimed length is the true one, 4 MiB, 8 MiB or a random one below 16 MiB, which may
    // also be shorter than the data.
    const s64 lengths[] = {s64(rom.size()), 0x400000, 0x800000, s64(rng() % 0x1000000)};
    MemoryBiosFile file(rom, lengths[rng() % 4]);
    wxString description;
    const bool described = describeBiosFile(file, description);
    (version >= 0 || described ? g_accepted : g_refused)++;
}

// The whole image and the place of SYSTEM.CNF's contents in it. The image's directory goes on
// giving the file the size it was built with, so an input must fill exactly textSize bytes.
struct CnfDisc
{
    std::string image;
    size_t textAt = 0;
    size_t textSize = 0;
};

void fuzzCnf(std::mt19937& rng, const CnfDisc& disc, const std::vector<std::string>& seeds)
{
    static const std::vector<std::string> tokens = {"BOOT2",    "BOOT",
                                                    "VMODE",    "VER",
                                                    "=",        " = ",
                                                    "\r\n",     "\r",
                                                    "\n",       std::string(1, '\0'),
                                                    "\t",       " ",
                                                    ";",        "//",
                                                    "--",       "\xC3\xA9",
                                                    "\xFF\xFE", "cdrom0:\\SLUS_201.52;1"};
    std::string text = mutate(rng, seeds[rng() % seeds.size()], 0, 4096, tokens);
    // Cuts a long text and pads a short one with NULs, so that the copy below neither reads past
    // the text nor leaves bytes of the marker behind.
    text.resize(disc.textSize, '\0');
    // Starts from the unchanged image, so no run sees the text of an earlier one.
    g_disc = disc.image;
    std::memcpy(&g_disc[disc.textAt], text.data(), disc.textSize);
    // A recognizable value: when GetElfName returns 0 it must have left the path alone, and the
    // check below aborts if it did not.
    wxString path = L"kept";
    const int result = GetElfName(path);
    if (result < 0 || result > 2 || (result == 0 && path != L"kept"))
        abort();
    (result ? g_accepted : g_refused)++;
}

// A disc made by the real image tool whose SYSTEM.CNF is a fixed-size area the inputs fill.
CnfDisc makeCnfDisc()
{
    CnfDisc disc;
    TempFolder temp;
    IsoFixture::Tree tree;
    // 3000 bytes span two sectors, but ISO 9660 stores the file as one contiguous run. Finding the
    // marker therefore gives the offset of the whole area, and one memcpy can replace it.
    const std::string marker(3000, 'X');
    tree.files["SYSTEM.CNF"] = marker;
    disc.image = IsoFixture::makeIso(temp, tree, "", "cnf");
    disc.textAt = disc.image.find(marker);
    disc.textSize = marker.size();
    if (disc.image.empty() || disc.textAt == std::string::npos)
    {
        std::fprintf(stderr, "cannot build the SYSTEM.CNF disc (genisoimage)\n");
        std::exit(2);
    }
    return disc;
}

// Console output of millions of parses is not wanted; errors of the driver go to stderr.
void quietConsole()
{
    ConsoleWriter quiet = Console;
    quiet.Write = [](const wxString&) {};
    quiet.WriteLn = [](const wxString&) {};
    SetActiveConsoleWriter(quiet);
}
} // namespace

int main(int argc, char** argv)
{
    std::string target, elfDir = ".";
    unsigned long runs = 20000, seed = 46;
    // Arguments are taken in pairs; an unknown name is skipped with its value, and a last name
    // without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const std::string arg = argv[i];
        if (arg == "--target")
            target = argv[i + 1];
        else if (arg == "--runs")
            runs = std::stoul(argv[i + 1]);
        else if (arg == "--seed")
            seed = std::stoul(argv[i + 1]);
        else if (arg == "--elf-dir")
            elfDir = argv[i + 1];
    }
    // Each random choice comes from this one generator, so the same target, seed and seed files
    // repeat the same inputs. An input depends on the draws of the runs before it, so reaching it
    // again means repeating those too.
    std::mt19937 rng{u32(seed)};
    quietConsole();
    logSourceELF.Enabled = true;

    if (target == "elf")
    {
        const std::vector<std::string> seeds = {readAll(elfDir + "/game.elf"),
                                                readAll(elfDir + "/game-stripped.elf")};
        // A missing seed file arrives here as an empty string. Both seeds must hold at least the
        // header that fuzzElf aims its edits at.
        if (seeds[0].size() < 52 || seeds[1].size() < 52)
        {
            std::fprintf(stderr, "no seed ELFs in %s\n", elfDir.c_str());
            return 2;
        }
        for (unsigned long r = 0; r < runs; ++r)
            fuzzElf(rng, seeds);
    }
    else if (target == "romdir")
    {
        std::vector<std::string> seeds;
        // An aligned directory, one at an odd offset, and one that starts 16 bytes before the
        // image size asked for.
        for (size_t at : {size_t(0x2700), size_t(0x2701), size_t(0x2FF0)})
        {
            BiosFixture::RomSpec spec;
            spec.imageSize = 0x3000;
            spec.directoryAt = at;
            seeds.push_back(BiosFixture::asString(BiosFixture::buildRom(spec)));
        }
        for (unsigned long r = 0; r < runs; ++r)
            fuzzRomDir(rng, seeds);
    }
    else if (target == "cnf")
    {
        const CnfDisc disc = makeCnfDisc();
        const std::vector<std::string> seeds = {
            "BOOT2 = cdrom0:\\SLUS_201.52;1\r\nVER = 1.00\r\nVMODE = NTSC\r\n",
            "BOOT = cdrom:\\SCUS_944.55;1\n", "; c\nBOOT2\n--\n//x=y\n", ""};
        for (unsigned long r = 0; r < runs; ++r)
            fuzzCnf(rng, disc, seeds);
    }
    else
    {
        std::fprintf(stderr, "usage: boot_media_fuzz --target elf|romdir|cnf [--runs N] [--seed S]\n");
        return 2;
    }
    std::fprintf(stderr, "%s: %lu runs, %lu accepted, %lu refused\n", target.c_str(), runs, g_accepted,
                 g_refused);
    return 0;
}
