/*
 * Exercises the game database from single records up to its block pool, then the text that
 * identifies the running disc. Records are added or updated by id and read back through Find,
 * which hands out a copy, while AddRecord returns a reference to the stored record for filling in.
 * A small subclass exposes the pool counters, so the tests can tell a reused record from a new
 * one. The last test sets the global serial and CRC and clears them when done.
 */
#include <gtest/gtest.h>

#include "Boot/ElfLoader.h"
#include "System/GameDatabase.h"
#include "common/src/Utilities/RecordingWriter.h"

namespace
{
// Exposes the pool bookkeeping to the tests.
class InspectableDatabase : public GameDatabase
{
public:
    int currentBlock() const { return m_curBlock; }
    int usedInBlock() const { return m_curCount; }
    size_t blockSlots() const { return m_blocks.size(); }
};

// Fills the pairs directly instead of through SetString, which would replace an existing key; this
// is how a record gets both Name and name.
GameRecord makeRecord(const wxString& id, std::vector<KeyValuePair> pairs)
{
    GameRecord record(id);
    record.pairs = std::move(pairs);
    return record;
}

// Converts to standard strings so that whole records compare with ==, which checks the order of
// the pairs as well as their content.
std::vector<std::pair<std::wstring, std::wstring>> pairsOf(const GameRecord& record)
{
    std::vector<std::pair<std::wstring, std::wstring>> out;
    for (const KeyValuePair& pair : record.pairs)
        out.emplace_back(pair.key.ToStdWstring(), pair.value.ToStdWstring());
    return out;
}
} // namespace

TEST(GameDatabaseTest, FindCopiesRecordAndComparesKeysCaseSensitively)
{
    GameDatabase db;
    EXPECT_EQ(db.KeyName(), L"Serial");
    GameRecord& stored = db.AddRecord(L"TEST-00001");
    stored.SetString(L"Name", L"Some Game");

    GameRecord found;
    ASSERT_TRUE(db.Find(found, L"TEST-00001"));
    EXPECT_EQ(found.id, L"TEST-00001");
    // Field keys ignore case, unlike record ids: "name" finds Name here, while the id "test-00001"
    // further down finds nothing.
    EXPECT_EQ(found.GetString(L"name"), L"Some Game");

    found.SetString(L"Name", L"Changed"); // a copy: the store keeps its own
    GameRecord again;
    ASSERT_TRUE(db.Find(again, L"TEST-00001"));
    EXPECT_EQ(again.GetString(L"Name"), L"Some Game");

    // Filled beforehand, so the test can see that a failed Find empties the caller's record
    // instead of leaving stale data in it.
    GameRecord missing = makeRecord(L"stale", {{L"a", L"b"}});
    EXPECT_FALSE(db.Find(missing, L"test-00001"));
    EXPECT_TRUE(missing.id.empty());
    EXPECT_TRUE(missing.pairs.empty());
}

TEST(GameDatabaseTest, KeyAccessorsIgnoreCaseAndFollowSetStringRules)
{
    struct Case
    {
        const char* name;
        const wchar_t* key;
        const wchar_t* value;
        // The whole list is compared because SetString acts on the first match alone and keeps the
        // stored spelling: setting NAME changes the value under Name, and the later name=Second
        // survives.
        std::vector<std::pair<std::wstring, std::wstring>> expected;
    };
    // Each starts from the pairs Name=Game, Region=NTSC-U, name=Second.
    const Case cases[] = {
        {"replace first match",
         L"NAME",
         L"Other",
         {{L"Name", L"Other"}, {L"Region", L"NTSC-U"}, {L"name", L"Second"}}},
        {"empty removes first match", L"name", L"", {{L"Region", L"NTSC-U"}, {L"name", L"Second"}}},
        {"empty on missing does nothing",
         L"Fixes",
         L"",
         {{L"Name", L"Game"}, {L"Region", L"NTSC-U"}, {L"name", L"Second"}}},
        {"new key appends",
         L"Compat",
         L"5",
         {{L"Name", L"Game"}, {L"Region", L"NTSC-U"}, {L"name", L"Second"}, {L"Compat", L"5"}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GameRecord record =
            makeRecord(L"X", {{L"Name", L"Game"}, {L"Region", L"NTSC-U"}, {L"name", L"Second"}});
        record.SetString(c.key, c.value);
        EXPECT_EQ(pairsOf(record), c.expected);
    }

    GameRecord record = makeRecord(L"X", {{L"Region", L"PAL"}});
    EXPECT_TRUE(record.KeyExists(L"REGION"));
    EXPECT_EQ(record.GetString(L"region"), L"PAL");
    EXPECT_EQ(record.GetString(L"Missing"), L"");
    record.SetString(L"region", L"");
    // Setting an empty value removed the pair, so the key is gone and not merely blank.
    EXPECT_FALSE(record.KeyExists(L"Region"));
}

TEST(GameDatabaseTest, PoolOpensSecondBlockAndKeepsEveryRecord)
{
    InspectableDatabase db;
    for (int i = 0; i < GameDatabase::BlockSize; ++i)
        db.AddRecord(wxString::Format(L"SER-%05d", i)).SetString(L"Index", wxString::Format(L"%d", i));
    // Filling the last slot already moves the pool on to the next block, so the counters read
    // block 1 with 0 used before another record is asked for.
    EXPECT_EQ(db.currentBlock(), 1);
    EXPECT_EQ(db.usedInBlock(), 0);

    // This id is the one the loop below looks up when i equals BlockSize, so the test depends on a
    // block holding 256 records.
    db.AddRecord(L"SER-00256").SetString(L"Index", L"256");
    EXPECT_EQ(db.currentBlock(), 1);
    EXPECT_EQ(db.usedInBlock(), 1);
    EXPECT_EQ(db.blockSlots(), 2u);

    // Records keep their place when the pool grows; the sanitizer build checks the destruction.
    for (int i = 0; i <= GameDatabase::BlockSize; ++i)
    {
        GameRecord found;
        ASSERT_TRUE(db.Find(found, wxString::Format(L"SER-%05d", i)));
        EXPECT_EQ(found.GetString(L"Index"), wxString::Format(L"%d", i));
    }
}

TEST(GameDatabaseTest, AddRecordTwiceIndexesTheSecondAndUpdateReusesIt)
{
    InspectableDatabase db;
    db.AddRecord(L"TEST-00002").SetString(L"Name", L"first");
    db.AddRecord(L"TEST-00002").SetString(L"Name", L"second");
    // Adding does not look for an existing id: both records take a slot, and the index then points
    // to the later one.
    EXPECT_EQ(db.usedInBlock(), 2);

    GameRecord found;
    ASSERT_TRUE(db.Find(found, L"TEST-00002"));
    EXPECT_EQ(found.GetString(L"Name"), L"second");

    db.Update(makeRecord(L"TEST-00002", {{L"Name", L"updated"}}));
    db.Update(makeRecord(L"TEST-00003", {{L"Region", L"NTSC-U"}}));
    EXPECT_EQ(db.usedInBlock(), 3); // only the absent id made a record

    ASSERT_TRUE(db.Find(found, L"TEST-00002"));
    // The decltype just names the vector type for the braced list, and the outer parentheses keep
    // the macro from splitting at its commas.
    EXPECT_EQ(pairsOf(found), (decltype(pairsOf(found)){{L"Name", L"updated"}}));
    ASSERT_TRUE(db.Find(found, L"TEST-00003"));
    EXPECT_EQ(found.GetString(L"Region"), L"NTSC-U");
}

// The hash map cannot hold its marker keys; a database file naming one must not corrupt it.
class GameDatabaseConsoleTest : public RecordingConsoleTest
{
};

TEST_F(GameDatabaseConsoleTest, ReservedKeysAreStoredButNeverIndexed)
{
    GameDatabase db;
    db.AddRecord(L"TEST-00004");
    // A refused key still yields a usable record, so a caller can go on filling it in without a
    // special case.
    db.AddRecord(L"@@-EMPTY-@@").SetString(L"Name", L"x");
    db.Update(makeRecord(L"@@-DELETED-@@", {{L"Name", L"y"}}));

    GameRecord found;
    EXPECT_FALSE(db.Find(found, L"@@-EMPTY-@@"));
    EXPECT_FALSE(db.Find(found, L"@@-DELETED-@@"));
    EXPECT_TRUE(db.Find(found, L"TEST-00004"));
    int warnings = 0;
    for (const RecordedCall& call : calls())
        warnings += call.op == L"WriteLn" && call.text.find(L"reserved") != std::wstring::npos;
    // One warning for each of the two reserved ids. The count is taken after the lookups, so a
    // Find that warned too would break it.
    EXPECT_EQ(warnings, 2);
}

// The serial wins whenever there is one, even with a CRC set. Otherwise the CRC is written as
// eight lower-case hex digits with leading zeros, so 0x1A2B becomes 00001a2b.
TEST(GameDatabaseTest, DiscIdOrCrcText)
{
    struct Case
    {
        const wchar_t* serial;
        u32 crc;
        const wchar_t* expected;
    };
    const Case cases[] = {
        {L"", 0x1A2B, L"00001a2b"},
        {L"", 0xDEADBEEF, L"deadbeef"},
        {L"TEST-00001", 0x1A2B, L"TEST-00001"},
    };
    for (const Case& c : cases)
    {
        discSerial = c.serial;
        gameCrc = c.crc;
        EXPECT_EQ(getDiscIdOrCrcText(), c.expected);
    }
    // Both are globals shared with the rest of the test binary, so the last case's serial must not
    // stay behind.
    discSerial.clear();
    gameCrc = 0;
}
