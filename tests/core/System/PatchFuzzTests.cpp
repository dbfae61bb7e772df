/*
 * Feeds thousands of damaged patch lines to the game database loader and the cheat file loader,
 * and checks that whatever reaches their tables is still in range. The generator has a fixed seed,
 * so a failure comes back on the next run with the same lines. The database loader gets them in
 * blocks of 30, and the cheat loader then gets the same text as one file.
 */
#include <random>
#include <string>

#include "PatchTestSupport.h"

namespace
{
const char* const seedLines[] = {
    "patch=1,EE,00100000,word,12345678",
    "patch=0,IOP,1f801070,short,ffff",
    "patch=1,EE,2010abcd,extended,0000FFFF",
    "patch=0,EE,0x100,double,0xFFFFFFFFFFFFFFFF",
    "comment=fuzz",
};

// Pieces that steer mutations towards the parser's edges: separators, keywords, overlong and
// signed numbers, comment openers and bytes that are not valid UTF-8.
// clang-format off
const char* const tokens[] = {
    ",", "=", "patch", "comment", "EE", "IOP", "byte", "extended", "double", "0x", "-1", "+",
    "//", "--", ";", " ", "\t", "\r", "\xff", "\xc3", "\xe2\x82",
    "99999999999999999999999", "ffffffffffffffffffff",
};
// clang-format on

std::string mutate(std::mt19937& rng, std::string line)
{
    const int edits = 1 + int(rng() % 4);
    for (int e = 0; e < edits; ++e)
    {
        // One past the last character is a valid position, so the inserting edits can append; the
        // erasing and overwriting edits have to skip it.
        const size_t pos = line.empty() ? 0 : rng() % (line.size() + 1);
        switch (rng() % 4)
        {
            case 0:
                line.insert(pos, tokens[rng() % (sizeof(tokens) / sizeof(tokens[0]))]);
                break;
            case 1:
                if (pos < line.size())
                    line.erase(pos, 1 + rng() % 8);
                break;
            case 2:
                if (pos < line.size())
                    line[pos] = char(rng() % 256);
                break;
            default:
                line.insert(pos, 1, char(32 + rng() % 95));
                break;
        }
    }
    return line;
}

std::string randomLine(std::mt19937& rng)
{
    std::string line;
    const int length = int(rng() % 64);
    // Values run from 1 to 255, so a random line has no NUL but may hold a line break and reach
    // the loader as two lines.
    for (int i = 0; i < length; ++i)
        line += char(1 + rng() % 255);
    return line;
}

std::vector<std::string> fuzzLines(unsigned seed, int count)
{
    std::mt19937 rng(seed);
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i)
    {
        // About one line in four is pure noise; the others start from a seed line and stay close
        // enough to valid to get deeper into the parser.
        if (rng() % 4 == 0)
            lines.push_back(randomLine(rng));
        else
            lines.push_back(mutate(rng, seedLines[rng() % (sizeof(seedLines) / sizeof(seedLines[0]))]));
    }
    return lines;
}

// Every loaded entry must be one the applier understands.
void expectSaneTable(const PatchEntry* table, int count, int limit)
{
    // A failed ASSERT leaves only this helper, which is enough to keep the loop from reading
    // outside the table.
    ASSERT_GE(count, 0);
    ASSERT_LE(count, limit);
    for (int i = 0; i < count; ++i)
    {
        EXPECT_EQ(table[i].enabled, 1u);
        EXPECT_TRUE(table[i].cpu == PatchCpu_EE || table[i].cpu == PatchCpu_IOP);
        EXPECT_GE(table[i].type, u32(PatchType_Byte));
        EXPECT_LE(table[i].type, u32(PatchType_Extended));
    }
}
} // namespace

TEST_F(CheatFileTest, FuzzedLinesNeverBreakTheParsers)
{
    const std::vector<std::string> lines = fuzzLines(20240613u, 3000);

    std::string file;
    for (size_t i = 0; i < lines.size(); i += 30)
    {
        std::string block;
        for (size_t j = i; j < i + 30 && j < lines.size(); ++j)
            block += lines[j] + "\n";
        file += block;
        // Passing the size keeps any NUL that a mutation wrote, and From8BitData maps each byte to
        // one character, so bytes that are invalid as UTF-8 reach the parser too.
        loadBlock(wxString::From8BitData(block.data(), block.size()));
        expectSaneTable(patchTable, patchCount, MaxPatches);
    }

    ASSERT_TRUE(writeCheats(L"0badf00d", file));
    loadCheatsFromFile(L"0badf00d");
    expectSaneTable(cheatTable, cheatCount, MaxCheats);
    EXPECT_GT(cheatCount, 0); // the mutations leave some lines valid
}
