/*
 * Pins down how patch text becomes table entries and how those entries become memory writes. The
 * loading tests pass lines through the game database or a cheat file, then compare the entries and
 * the exact console output. The applying tests run the entries of one place and compare the write
 * log of the fake memories. Expected entries are written in the order enabled, type, cpu, place,
 * address, data.
 */
#include <string>

#include "PatchTestSupport.h"

namespace
{
struct LineCase
{
    const char* name;
    const wchar_t* line;
    // Both the value the load must return and the count it must leave in the table.
    int loaded;
    PatchEntry entry;                 // checked when loaded
    std::vector<std::wstring> output; // every console line the load writes
};

// A line holds place, cpu, address, size and data. Address and data are hexadecimal with or
// without 0x, and a number ends at the first character that is no digit: 12g4 gives 0x12 and 5q
// gives 5. An empty address counts as 0 and a sixth field is ignored. Case matters for the keyword
// and the cpu, but differently: "ee" is reported, while "Patch" is passed over without a message.
const LineCase lineCases[] = {
    {"word",
     L"patch=1,EE,00100000,word,12345678",
     1,
     {1, PatchType_Word, PatchCpu_EE, 1, 0x00100000, 0x12345678},
     {}},
    {"iop byte with 0x",
     L"patch=0,IOP,0x1f00,byte,0xff",
     1,
     {1, PatchType_Byte, PatchCpu_IOP, 0, 0x1f00, 0xff},
     {}},
    {"empty address field", L"patch=1,EE,,word,0", 1, {1, PatchType_Word, PatchCpu_EE, 1, 0, 0}, {}},
    {"blanks and extra field",
     L"patch = 0 , EE ,10, double ,FFFFFFFFFFFFFFFF ,x",
     1,
     {1, PatchType_Double, PatchCpu_EE, 0, 0x10, 0xFFFFFFFFFFFFFFFFull},
     {}},
    {"other place kept",
     L"patch=7,EE,2010000,extended,0000000A",
     1,
     {1, PatchType_Extended, PatchCpu_EE, 7, 0x2010000, 0xA},
     {}},
    {"digits stop at junk",
     L"patch=1z,EE,12g4,short,5q",
     1,
     {1, PatchType_Short, PatchCpu_EE, 1, 0x12, 5},
     {}},
    {"four fields",
     L"patch=1,EE,00100000,word",
     0,
     {},
     {L"(Patch) Error Parsing: patch=1,EE,00100000,word", L"\tExpected 5 data parameters; only found 4"}},
    {"bare keyword",
     L"patch",
     0,
     {},
     {L"(Patch) Error Parsing: patch=patch", L"\tExpected 5 data parameters; only found 1"}},
    {"cpu case",
     L"patch=1,ee,0,word,0",
     0,
     {},
     {L"(Patch) Error Parsing: patch=1,ee,0,word,0", L"\tUnrecognized CPU Target: 'ee'"}},
    {"cpu as written",
     L"patch=1, XX ,0,word,0",
     0,
     {},
     {L"(Patch) Error Parsing: patch=1, XX ,0,word,0", L"\tUnrecognized CPU Target: ' XX '"}},
    {"size",
     L"patch=1,EE,0,dword,0",
     0,
     {},
     {L"(Patch) Error Parsing: patch=1,EE,0,dword,0", L"\tUnrecognized Operand Size: 'dword'"}},
    {"keyword case", L"Patch=1,EE,0,word,0", 0, {}, {}},
    {"comment //", L"//patch=1,EE,0,word,0", 0, {}, {}},
    {"comment ;", L";patch=1,EE,0,word,0", 0, {}, {}},
    {"comment --", L"--patch=1,EE,0,word,0", 0, {}, {}},
    {"comment command", L"comment=Infinite lives", 0, {}, {L"comment: Infinite lives"}},
};

// Compares field by field, so a failure names the field that differs.
void expectEntry(const PatchEntry& actual, const PatchEntry& expected)
{
    EXPECT_EQ(actual.enabled, expected.enabled);
    EXPECT_EQ(actual.type, expected.type);
    EXPECT_EQ(actual.cpu, expected.cpu);
    EXPECT_EQ(actual.place, expected.place);
    EXPECT_EQ(actual.address, expected.address);
    EXPECT_EQ(actual.data, expected.data);
}

std::string repeatLine(const std::string& line, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += line + "\n";
    return text;
}
} // namespace

TEST_F(PatchTest, ParsesGoodAndMalformedLines)
{
    for (const LineCase& c : lineCases)
    {
        SCOPED_TRACE(c.name);
        // The recorder keeps adding calls, so without this each case would also see the output of
        // the cases before it.
        calls().clear();
        EXPECT_EQ(loadBlock(c.line), c.loaded);
        EXPECT_EQ(patchCount, c.loaded);
        // Each load starts from an empty table, so the entry of this case is in slot 0.
        if (c.loaded)
            expectEntry(patchTable[0], c.entry);
        EXPECT_EQ(lines(), c.output);
    }
}

TEST_F(PatchTest, FailedLineLeavesItsSlotForTheNext)
{
    // The middle line has an unknown size and must not use up a slot: the third line lands in slot
    // 1 with all its own values, address 0x30 and not 0x20. The text also mixes an empty line and
    // both kinds of line ending.
    EXPECT_EQ(loadBlock(L"patch=0,EE,10,byte,1\n\npatch=0,EE,20,dword,2\r\npatch=1,IOP,30,short,3\n"), 2);
    EXPECT_EQ(patchTable[0].address, 0x10u);
    expectEntry(patchTable[1], {1, PatchType_Short, PatchCpu_IOP, 1, 0x30, 3});
}

TEST_F(PatchTest, LoadChoosesTheCrcBlockThenTheGenericOne)
{
    struct Case
    {
        const char* name;
        const wchar_t* id;
        std::vector<KeyValuePair> pairs;
        const wchar_t* crc;
        u32 expectedAddress; // 0: nothing loads
    };
    // Each block loads its own address, so the address in slot 0 tells which block was chosen. The
    // block of the matching crc wins even when it comes second, and an unknown crc falls back to
    // the generic block. An empty crc does not match the key with an empty crc but takes the
    // generic block, address 5. A record with an empty id loads nothing although it holds a block.
    const Case cases[] = {
        {"crc block first",
         L"S",
         {{L"[patches]", L"patch=0,EE,1,byte,0"}, {L"[patches = 0badf00d]", L"patch=0,EE,2,byte,0"}},
         L"0badf00d",
         2},
        {"block key case ignored", L"S", {{L"[PATCHES = 0BADF00D]", L"patch=0,EE,3,byte,0"}}, L"0badf00d", 3},
        {"other crc falls back",
         L"S",
         {{L"[patches]", L"patch=0,EE,1,byte,0"}, {L"[patches = 0badf00d]", L"patch=0,EE,2,byte,0"}},
         L"12345678",
         1},
        {"empty crc",
         L"S",
         {{L"[patches = ]", L"patch=0,EE,4,byte,0"}, {L"[patches]", L"patch=0,EE,5,byte,0"}},
         L"",
         5},
        {"no block", L"S", {{L"Name", L"patch=0,EE,1,byte,0"}}, L"0badf00d", 0},
        {"no record", L"", {{L"[patches]", L"patch=0,EE,1,byte,0"}}, L"0badf00d", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        patchCount = 9; // a load always starts from an empty table
        GameRecord game(c.id);
        game.pairs = c.pairs;
        EXPECT_EQ(loadPatchesFromGameDatabase(game, c.crc), c.expectedAddress ? 1 : 0);
        if (c.expectedAddress)
        {
            EXPECT_EQ(patchTable[0].address, c.expectedAddress);
        }
    }
}

TEST_F(PatchTest, FullPatchTableRefusesTheNextLine)
{
    // One line more than the table holds. Good lines load silently, so the two lines about the
    // last one are the whole output.
    EXPECT_EQ(loadBlock(wxString::FromUTF8(repeatLine("patch=0,EE,0,byte,1", MaxPatches + 1))), MaxPatches);
    const std::vector<std::wstring> expected = {L"(Patch) Error Parsing: patch=0,EE,0,byte,1",
                                                L"\tMaximum number of patches reached"};
    EXPECT_EQ(lines(), expected);
}

TEST_F(PatchTest, AppliesEachSizeAtItsPlaceOnlyWhenTheValueDiffers)
{
    fakeEe().store(0x100, 1, 0x11);   // byte already holds: no write
    fakeEe().store(0x200, 2, 0x1234); // short differs in the high byte
    fakeEe().store(0x300, 4, 0xFFFFFFFF);
    // Data wider than the operand is cut to its low bytes before it is compared and written: FF11
    // as a byte is 0x11, which memory already holds, and 1122334455667788 as a word is 0x55667788.
    ASSERT_EQ(loadBlock(L"patch=0,EE,100,byte,FF11\n"
                        L"patch=0,EE,200,short,FF34\n"
                        L"patch=0,EE,300,word,1122334455667788\n"
                        L"patch=0,EE,400,double,1122334455667788\n"
                        L"patch=1,EE,500,word,AB\n"
                        L"patch=1,EE,600,double,0\n" // memory already 0
                        L"patch=2,EE,700,word,1\n"),
              7);

    using W = FakeGuestMemory::Write;
    applyPatches(0);
    const std::vector<W> place0 = {
        {16, 0x200, 0xFF34}, {32, 0x300, 0x55667788}, {64, 0x400, 0x1122334455667788ull}};
    EXPECT_EQ(fakeEe().writes, place0);

    fakeEe().writes.clear();
    // The second call finds 0xAB already in memory, so the log holds one write and not two.
    applyPatches(1);
    applyPatches(1);
    const std::vector<W> place1 = {{32, 0x500, 0xAB}};
    EXPECT_EQ(fakeEe().writes, place1);

    fakeEe().writes.clear();
    applyPatches(2); // other places are kept but the engine never calls them; any call still works
    EXPECT_EQ(fakeEe().writes, (std::vector<W>{{32, 0x700, 1}}));
    EXPECT_TRUE(fakeIop().writes.empty());
}

TEST_F(PatchTest, IopEntriesGoThroughTheIopAccessAndDoubleNeverWrites)
{
    ASSERT_EQ(loadBlock(L"patch=0,IOP,10,byte,1\n"
                        L"patch=0,IOP,20,short,2\n"
                        L"patch=0,IOP,30,word,3\n"
                        L"patch=0,IOP,40,double,4\n"
                        L"patch=0,IOP,50,extended,5\n"),
              5);
    // All five entries load, but the double and extended ones leave no write in either memory.
    applyPatches(0);
    using W = FakeGuestMemory::Write;
    EXPECT_EQ(fakeIop().writes, (std::vector<W>{{8, 0x10, 1}, {16, 0x20, 2}, {32, 0x30, 3}}));
    EXPECT_TRUE(fakeEe().writes.empty());
}

TEST_F(PatchTest, DisabledEntriesWriteNothing)
{
    // Built by hand because the loader sets enabled on the entries it makes. Memory reads 0 here
    // and the data is 1, so an enabled entry would have written.
    applyPatch(PatchEntry{0, PatchType_Word, PatchCpu_EE, 0, 0x10, 1});
    applyPatch(PatchEntry{0, PatchType_Word, PatchCpu_IOP, 0, 0x10, 1});
    EXPECT_TRUE(fakeEe().writes.empty());
    EXPECT_TRUE(fakeIop().writes.empty());
}

TEST_F(CheatFileTest, LoadsCleanedLinesFromTheCrcFile)
{
    // Only the fifth and the last line load: blanks, tabs and the carriage return around a line
    // are dropped, and the last line needs no line break. The bare "patch" is reported, while "x",
    // the commented lines and "Patch" leave no output.
    ASSERT_TRUE(writeCheats(L"0badf00d", "  x\n"
                                         "   // patch=1,EE,0,word,0\n"
                                         "patch\n"
                                         "Patch=1,EE,0,word,0\n"
                                         "\t patch=1,EE,00100000,word,12345678  \r\n"
                                         "comment=hi there\n"
                                         "; patch=1,EE,0,word,0\n"
                                         "patch=0,EE,20,byte,7"));
    EXPECT_EQ(loadCheatsFromFile(L"0badf00d"), 2);
    EXPECT_EQ(cheatCount, 2);
    expectEntry(cheatTable[0], {1, PatchType_Word, PatchCpu_EE, 1, 0x00100000, 0x12345678});
    expectEntry(cheatTable[1], {1, PatchType_Byte, PatchCpu_EE, 0, 0x20, 7});

    const std::vector<std::wstring> expected = {L"Cheats found!", L"(Patch) Error Parsing: patch=patch",
                                                L"\tExpected 5 data parameters; only found 1",
                                                L"comment: hi there", L"Cheats Loaded: 2"};
    EXPECT_EQ(lines(), expected);
    // The colour is set before any text is written, and it differs from the one used when no file
    // is found.
    EXPECT_EQ(calls().front(), setColorCall(1));

    // Only the place 1 entry may write; the byte entry at place 0 stays out of the log.
    applyCheats(1);
    EXPECT_EQ(fakeEe().writes, (std::vector<FakeGuestMemory::Write>{{32, 0x00100000, 0x12345678}}));
}

TEST_F(CheatFileTest, MissingFileLeavesAnEmptyTable)
{
    // A leftover count from an earlier game: a load that finds no file must clear it too, or the
    // old cheats would stay active.
    cheatCount = 5;
    EXPECT_EQ(loadCheatsFromFile(L"12345678"), 0);
    EXPECT_EQ(cheatCount, 0);
    EXPECT_EQ(lines(), (std::vector<std::wstring>{L"No cheats found. Resuming execution without cheats..."}));
    EXPECT_EQ(calls().front(), setColorCall(6));
}

TEST_F(CheatFileTest, FullCheatTableRefusesTheNextLine)
{
    ASSERT_TRUE(writeCheats(L"0badf00d", repeatLine("patch=1,EE,0,byte,1", MaxCheats + 1)));
    EXPECT_EQ(loadCheatsFromFile(L"0badf00d"), MaxCheats);
    // The refused line does not end the load, so the summary still follows it. The text spells out
    // 1024, so a change of MaxCheats needs a change here as well.
    const std::vector<std::wstring> expected = {
        L"Cheats found!", L"(Patch) Error Parsing: patch=1,EE,0,byte,1",
        L"\tMaximum number of cheats reached", L"Cheats Loaded: 1024"};
    EXPECT_EQ(lines(), expected);
}
