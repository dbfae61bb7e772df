// "GameIndex.dbf" read into the game store: header, records, blocks, bad lines, line endings.

#include <fstream>
#include <memory>

#include <gtest/gtest.h>

#include "App/GameIndexDatabase.h"
#include "core/gui/GuiTestHarness.h"

namespace
{
// Loads the text as a file and keeps what the load logged.
class GameIndexTest : public ::testing::Test
{
protected:
    std::unique_ptr<GameIndexDatabase> db = std::make_unique<GameIndexDatabase>();
    wxString log;

    // Binary mode keeps the \r, \r\n and NUL bytes of the cases as they are. The stream is a
    // temporary that closes at the end of its statement, so the file is complete before it is
    // loaded.
    void load(const std::string& text)
    {
        const wxString path = wxGetCwd() + L"/GameIndex-test.dbf";
        std::ofstream(path.fn_str().data(), std::ios::binary) << text;
        GuiTest::ConsoleRecorder console;
        db->LoadFromFile(path);
        log = console.Text();
    }
    wxString field(const wxString& serial, const wxString& key)
    {
        GameRecord record;
        // A missing serial is reported as a failure but does not stop the test; the value is then
        // read from a record that was not filled.
        EXPECT_TRUE(db->Find(record, serial)) << serial;
        return record.GetString(key);
    }
};
} // namespace

TEST_F(GameIndexTest, RecordsBlocksAndTheHeader)
{
    load("-- GameIndex\n// made by hand\n\n; third\nSerial = SLUS-20001\nName   = First Game\n"
         "Region = NTSC-U\n[patches = 12345678]\n  comment=a patch line\n\tpatch=1,EE,0010,word,0\n"
         "[/PATCHES]\nCompat = 5\n\nSerial = SLES-50002\n-- a comment between records\nName = Second\n");
    // The header is the text before the first data line, kept verbatim with its comment lines, the
    // blank line and the line starting with a semicolon.
    EXPECT_EQ(db->GetHeader(), L"-- GameIndex\n// made by hand\n\n; third\n");
    EXPECT_EQ(db->GetRecordCount(), 2);
    EXPECT_EQ(field(L"SLUS-20001", L"Name"), L"First Game");
    // The whole opening line is the key and the lines up to the closing tag are the value, with
    // indentation and line ends kept. The tag matches although its case differs: [patches = ...]
    // is closed by [/PATCHES].
    EXPECT_EQ(field(L"SLUS-20001", L"[patches = 12345678]"), L"  comment=a patch line\n\tpatch=1,EE,0010,word,0\n");
    // The block does not end the record: a key after it still belongs to the same game.
    EXPECT_EQ(field(L"SLUS-20001", L"Compat"), L"5");
    EXPECT_EQ(field(L"SLES-50002", L"Name"), L"Second");
    EXPECT_TRUE(log.Contains(L"(GameDB) 2 games on record (loaded in ")) << log;
    EXPECT_FALSE(log.Contains(L"Bad file data"));
}

TEST_F(GameIndexTest, EdgeCasesOfTheFormat)
{
    struct Case
    {
        const char* text;
        int records;
        const wchar_t* lookup; // serial, key and value that must be found; null for none
        const wchar_t* key;
        const wchar_t* value;
        const wchar_t* logged; // a text the log holds
    };
    // Rules worth knowing here: a repeated serial adds no record and its later values win; a bad
    // line is logged and skipped while its record goes on; \n, \r\n, a lone \r and a NUL each end
    // a line; an unclosed block runs to the end of the file; a byte that is not valid UTF-8
    // becomes U+FFFD.
    const Case cases[] = {
        {"-- only\n// comments\n", 0, nullptr, nullptr, nullptr, L"(GameDB) 0 games on record"},
        // The first data line starts a record whatever its key.
        {"Name = Lonely\nRegion = PAL\n", 1, L"Lonely", L"Region", L"PAL", nullptr},
        {"Serial = A\nsingleword\nName = x\n", 1, L"A", L"Name", L"x",
         L"GameDatabase: Bad file data [singleword]"},
        {"Serial = A\nName =\n", 1, L"A", L"Serial", L"A", L"GameDatabase: Bad file data [Name =]"},
        {"Serial = A\nName = old\nSerial = A\nName = new\n", 1, L"A", L"Name", L"new", nullptr},
        {"Serial = A\r\nName = cr lf\r\nSerial = B\rName = cr\r", 2, L"B", L"Name", L"cr", nullptr},
        {"Serial = A\nName = nul\0Serial = B\n", 2, L"B", L"Serial", L"B", nullptr},
        {"Serial = A\n[open = 1\n", 1, L"A", L"[open", L"1", L"GameDatabase: Bad file data [[open = 1]"},
        {"Serial = A\n[patches]\nnever closed\n", 1, L"A", L"[patches]", L"never closed\n", nullptr},
        {"Serial = A\nName = caf\xc3\xa9\n", 1, L"A", L"Name", L"caf\u00e9", nullptr},
        {"Serial = A\nName = caf\xe9\n", 1, L"A", L"Name", L"caf\uFFFD", nullptr},
        {"serial = A\nSERIAL = B\n", 2, L"B", L"SERIAL", L"B", nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        // A new database for each case, since records left from the previous one would change the
        // count.
        db = std::make_unique<GameIndexDatabase>();
        // The NUL case needs its real length.
        const std::string text = std::string(c.text).find("nul") != std::string::npos
                                     ? std::string("Serial = A\nName = nul\0Serial = B\n", 33)
                                     : std::string(c.text);
        // Built from a plain char pointer, the NUL case would stop after "nul" and lose its second
        // record. Its length is 11 + 10 + 1 + 11 = 33 bytes.
        load(text);
        EXPECT_EQ(db->GetRecordCount(), c.records);
        if (c.lookup)
        {
            EXPECT_EQ(field(c.lookup, c.key), c.value);
        }
        if (c.logged)
        {
            EXPECT_TRUE(log.Contains(c.logged)) << log;
        }
        // A complaint about a line also has to say where it is, by file name and line number.
        if (c.logged && wxString(c.logged).Contains(L"Bad file data"))
        {
            EXPECT_TRUE(log.Contains(L"GameIndex-test.dbf, line ")) << log;
        }
    }
}

TEST_F(GameIndexTest, AMissingFileLeavesTheDatabaseEmpty)
{
    GuiTest::ConsoleRecorder console;
    db->LoadFromFile(wxGetCwd() + L"/no-such.dbf");
    // A folder exists but cannot be read as a database, and is expected to be treated like the
    // missing file.
    db->LoadFromFile(wxGetCwd());
    const wxString consoleText = console.Text();
    EXPECT_EQ(db->GetRecordCount(), 0);
    // One exclamation mark per "Database Not Found!" message: two failed loads, two messages.
    EXPECT_EQ(consoleText.Freq(L'!'), 2) << consoleText;
    EXPECT_TRUE(consoleText.Contains(L"(GameDB) Database Not Found! [")) << consoleText;
}
