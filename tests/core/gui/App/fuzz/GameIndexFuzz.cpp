// Feeds mutated "GameIndex.dbf" files to the loader: line endings, brackets, equals signs, comment
// markers, bytes above 0x7F and NULs cut and spliced into a valid file. The loader must finish
// every input; the sanitizers catch the rest.
//
//     game_index_fuzz [--runs N] [--seed S]

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>

#include <unistd.h>

#include "Boot/ElfLoader.h"
#include "App/GameIndexDatabase.h"
#include "Utilities/Console.h"

// The game identity the store's lookup key reads; the driver has no machine.
u32 gameCrc = 0;
wxString discSerial;

namespace
{
const char* const baseFile = "-- header\n// more\n\nSerial = SLUS-20001\nName = First\nRegion = NTSC-U\n"
                             "[patches = 0badf00d]\npatch=1,EE,00100000,word,0\n[/patches]\n"
                             "Serial = SLES-50002\nName = Second \xc3\xa9\n[unclosed\nCompat = 5\n";
const char* const pieces[] = {"\n", "\r", "\r\n", "[", "]", "=", "--", "//", ";", "[/patches]",
                              "Serial", "serial = ", "\xc3", "\xe2\x82", "\xff", " ", "\t"};

void noText(const wxString&) {}
} // namespace

int main(int argc, char** argv)
{
    long runs = 2000;
    unsigned seed = 59;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        if (!strcmp(argv[i], "--runs"))
            runs = strtol(argv[i + 1], nullptr, 10);
        else if (!strcmp(argv[i], "--seed"))
            seed = static_cast<unsigned>(strtoul(argv[i + 1], nullptr, 10));
    }
    // The loader's lines go nowhere: thousands of bad-data lines would only slow the run.
    ConsoleWriter quiet = DebuggerConsoleWriter;
    quiet.Write = quiet.WriteLn = noText;
    SetActiveConsoleWriter(quiet);

    char path[] = "/tmp/game-index-fuzz-XXXXXX";
    const int fd = mkstemp(path);
    if (fd == -1)
        return 2;
    close(fd);
    std::mt19937 rng(seed);
    for (long run = 0; run < runs; ++run)
    {
        std::string text = baseFile;
        const int edits = 1 + static_cast<int>(rng() % 12);
        for (int e = 0; e < edits; ++e)
        {
            const size_t at = text.empty() ? 0 : rng() % (text.size() + 1);
            switch (rng() % 4)
            {
                case 0: text.insert(at, pieces[rng() % (sizeof pieces / sizeof *pieces)]); break;
                case 1: text.erase(at, rng() % 16); break;
                case 2: text.insert(at, 1, static_cast<char>(rng() % 256)); break;
                default:
                    if (!text.empty())
                        text.insert(at, text.substr(rng() % text.size(), rng() % 64));
                    break;
            }
        }
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        GameIndexDatabase db;
        db.LoadFromFile(wxString::FromUTF8(path));
    }
    unlink(path);
    printf("%ld inputs loaded\n", runs);
    return 0;
}
