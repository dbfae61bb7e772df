/*
 * Checks the text that the disassembler gives for addresses, symbols, destination letters and
 * register names. The symbol list is global state: a test installs its own array through a scoped
 * object, and the lookups, target texts and whole-word texts then read it. The destination test
 * goes through another global, the current instruction word, and puts it back afterwards.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "DisasmNames.h"
#include "EeDisassembler.h"
#include "EE/R5900.h"

namespace
{
// Installs a symbol array for one test and takes it away again.
class SymbolTable
{
public:
    // Keeps the caller's pointer without copying, so the array must outlive this object; the tests
    // declare it first.
    SymbolTable(DisSymbol* symbols, s32 count)
    {
        disSymbols = symbols;
        disSymbolCount = count;
    }
    // Resets to no symbols rather than to the previous table, so these objects must not be nested.
    ~SymbolTable()
    {
        disSymbols = nullptr;
        disSymbolCount = 0;
    }
};

DisSymbol symbol(u32 address, const char* name)
{
    DisSymbol s{address, {}};
    // The zeroed name keeps its last byte as terminator, so a longer name is cut short.
    std::strncpy(s.name, name, sizeof(s.name) - 1);
    return s;
}

std::string target(u32 address)
{
    // The bracket shows that the formatter appends and keeps existing text.
    std::string out = "[";
    disFormatTarget(address, out);
    return out;
}

std::string textOf(u32 pc, u32 word)
{
    std::string out;
    disR5900Word(pc, word, out);
    return out;
}
} // namespace

TEST(DisasmSymbols, TargetWithoutSymbolsIsTheBareAddressAppended)
{
    EXPECT_EQ(target(0xBFC00000), "[0xBFC00000");
    EXPECT_EQ(target(0x82000), "[0x00082000");
    EXPECT_EQ(disLookupSymbol(0), nullptr);
}

TEST(DisasmSymbols, LookupTakesTheFirstRecordAndHonoursTheCount)
{
    DisSymbol symbols[] = {symbol(0x1000, "first"), symbol(0x2000, "twin_a"), symbol(0x2000, "twin_b"),
                           symbol(0x3000, "beyond_count")};
    SymbolTable table(symbols, 3);
    EXPECT_STREQ(disLookupSymbol(0x2000), "twin_a");
    EXPECT_EQ(disLookupSymbol(0x3000), nullptr);
    EXPECT_EQ(target(0x1000), "[first 0x00001000");

    // A negative count must behave as an empty table, even with the array still installed.
    disSymbolCount = -1;
    EXPECT_EQ(disLookupSymbol(0x1000), nullptr);
}

TEST(DisasmSymbols, BranchAndJumpTargetsAreNamed)
{
    DisSymbol symbols[] = {symbol(0x00100000, "entry"), symbol(0x00100010, "loop_top"),
                           symbol(0x0FFFFFFC, "region_end")};
    SymbolTable table(symbols, 3);
    // beq zero, zero back by 4 words from 0x100020; bne forward; jal into the same region.
    EXPECT_EQ(textOf(0x00100020, 0x1000FFFB), "beq\tzero, zero, loop_top 0x00100010");
    // Offsets count words from the instruction after the branch: 0x100004 + 3 * 4 = 0x100010.
    EXPECT_EQ(textOf(0x00100000, 0x14850003), "bne\ta0, a1, loop_top 0x00100010");
    EXPECT_EQ(textOf(0x00100008, 0x0C040000), "jal\tentry 0x00100000");
    // Offset -1 therefore leads back to the branch itself.
    EXPECT_EQ(textOf(0x00100000, 0x4100FFFF), "bc0f\tentry 0x00100000");
    EXPECT_EQ(textOf(0x00100010, 0x4900FFFF), "bc2f\tloop_top 0x00100010");
    // J keeps the top four bits of its own address, even from the region's last word.
    EXPECT_EQ(textOf(0x0FFFFFFC, 0x0BFFFFFF), "j\tregion_end 0x0FFFFFFC");
}

TEST(DisasmNames, DestinationLetters)
{
    const u32 saved = cpuRegs.code;
    const struct
    {
        u32 bits;
        const char* letters;
    } cases[] = {{0, ""}, {0xF, "xyzw"}, {0x9, "xw"}, {0x4, "y"}, {0x2, "z"}};
    for (const auto& c : cases)
    {
        // x is the field's high bit and w its low one, so 0x9 (1001) gives "xw".
        cpuRegs.code = (c.bits << 21) | ~(0xFu << 21); // every other bit set
        EXPECT_STREQ(disDestField(), c.letters) << c.bits;
    }
    cpuRegs.code = saved;
}

TEST(DisasmNames, NumberedTablesNameEveryIndexOnce)
{
    for (const char* const* table : {disFprNames, disFcrNames, disVfNames, disVuVfNames})
    {
        // A repeated name would leave the set smaller than 32.
        std::set<std::string> seen(table, table + 32);
        EXPECT_EQ(seen.size(), 32u);
    }
    EXPECT_STREQ(disFprNames[7], "f07");
    EXPECT_STREQ(disFcrNames[31], "fcr31");
    EXPECT_STREQ(disVfNames[0], "vf00");
    EXPECT_STREQ(disViNames[17], "MACflag");
    EXPECT_STREQ(disEeGprNames[33], "lo");
    EXPECT_STREQ(disIopGprNames[0], "r0");
    EXPECT_STREQ(disIopCop0Names[25], "*RES* ");
    EXPECT_STREQ(disEeCop1Names[31], "FPR31");
}
