/*
 * Checks how settings travel between fields and an ini file through IniReader and IniWriter. A
 * typical test writes the file as text or leaves it missing, opens a wxFileConfig store on it,
 * runs entries through a reader or writer, and compares the fields, the file and the console
 * lines. SampleSettings runs one LoadSave routine in both directions, while the table tests probe
 * single entries with odd or missing texts. Order matters around the file: a writer has to be
 * gone, and so have flushed its store, before the file is read back.
 */
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/fileconf.h>
#include <wx/log.h>

#include "RecordingWriter.h"
#include "Utilities/IniInterface.h"
#include "Utilities/StringHelpers.h"
#include "IniFileTest.h"
#include "WxTestSupport.h"

namespace
{
// The index of a name is the value it stands for, so the order must match Rounding. The null entry
// ends the list and is how its length is found: legal indexes here are 0 to 3.
const wxChar* const RoundingNames[] = {L"Nearest", L"NegativeInfinity", L"PositiveInfinity", L"Chop",
                                       nullptr};

enum class Rounding
{
    Nearest,
    NegativeInfinity,
    PositiveInfinity,
    Chop,
};

// A settings record described the way every record of the program is: one routine for both
// directions, with the defaults taken from a fresh record.
struct SampleSettings
{
    wxRect Window{10, 20, 640, 480};
    wxSize Client{320, 240};
    wxPoint Origin{-5, 7};
    // Counted in hundredths: 5994 is saved as 59.94.
    FixedInt Framerate{5994};
    bool Enabled = true;
    int Count = -3;
    unsigned Mask = 0xFFFF0000u;
    wxFileName Bios{L"/bios/main.bin"};
    wxDirName Snapshots{wxString(L"/data/snaps")};
    wxString Title{L"Tavro"};
    Rounding Mode = Rounding::Chop;
    // A plain int that shares the name list with Mode, so that both the enum class and the integer
    // form of EnumEntry are covered.
    int Level = 1;

    // Fields a routine can only reach by value.
    bool FlagA : 1;
    bool FlagB : 1;
    unsigned Bits : 4;

    // The bit-fields get their defaults here because default member initializers for bit-fields
    // came only with C++20.
    SampleSettings() : FlagA(true), FlagB(false), Bits(9) {}

    void LoadSave(IniAccess& ini)
    {
        // A fresh record, not the current one: a load must fall back to the built-in values
        // whatever the fields held before.
        const SampleSettings defaults;
        IniGroupScope outer(ini, L"Sample");
        ini.Entry(L"Window", Window, defaults.Window);
        ini.Entry(L"Client", Client, defaults.Client);
        ini.Entry(L"Origin", Origin, defaults.Origin);
        ini.Entry(L"Framerate", Framerate, defaults.Framerate);
        ini.Entry(L"Enabled", Enabled, defaults.Enabled);
        ini.Entry(L"Count", Count, defaults.Count);
        ini.Entry(L"Mask", Mask, defaults.Mask);
        ini.Entry(L"Bios", Bios, defaults.Bios);
        ini.Entry(L"Snapshots", Snapshots, defaults.Snapshots);
        ini.Entry(L"Title", Title, defaults.Title);

        // Opened while outer is still in force, so its keys land in [Sample/Inner]. Both scopes
        // end with the function, inner first, which brings the store back to where it was.
        IniGroupScope inner(ini, L"Inner");
        // A reference cannot bind to a bit-field, so the value is passed in and the result
        // assigned back, in both directions.
        FlagA = ini.EntryBitBool(L"FlagA", FlagA, defaults.FlagA);
        FlagB = ini.EntryBitBool(L"FlagB", FlagB, defaults.FlagB);
        Bits = ini.EntryBitfield(L"Bits", Bits, defaults.Bits);
        ini.EnumEntry(L"Mode", Mode, RoundingNames, defaults.Mode);
        ini.EnumEntry(L"Level", Level, RoundingNames, defaults.Level);
    }

    // Every field as text, so two records compare with a readable difference.
    std::wstring Describe() const
    {
        // Fields left out here would go unchecked in every comparison of two records. A new field
        // belongs here, in LoadSave, in changedSettings and in both ini texts.
        return wxString::Format(L"%s|%s|%s|%s|%d|%d|%u|%s|%s|%s|%d|%d|%d%d|%u", rectToString(Window),
                                sizeToString(Client), pointToString(Origin), Framerate.ToString(), Enabled,
                                Count, Mask, Bios.GetFullPath(), Snapshots.ToString(), Title, int(Mode),
                                Level, FlagA, FlagB, unsigned(Bits))
            .ToStdWstring();
    }
};

// Each field differs from its default, so one that LoadSave skips shows up as a difference. Bits
// takes 15, the most that 4 bits hold, and Snapshots ends in a slash that the saved text drops.
SampleSettings changedSettings()
{
    SampleSettings s;
    s.Window = wxRect(-1, 2, 1024, 768);
    s.Client = wxSize(800, 600);
    s.Origin = wxPoint(0, -40);
    s.Framerate = FixedInt(5000);
    s.Enabled = false;
    s.Count = 12345;
    s.Mask = 0xFFFFFFFFu;
    s.Bios = wxFileName(L"/roms/other.bin");
    s.Snapshots = wxDirName(wxString(L"/home/user/shots/"));
    s.Title = L"Changed title";
    s.Mode = Rounding::Nearest;
    s.Level = 2;
    s.FlagA = false;
    s.FlagB = true;
    s.Bits = 15;
    return s;
}

// Serves both as the expected output of a save and as the input of a load. Keys stand in the order
// of the calls in LoadSave, so reordering the entries there changes this text too.
const char ChangedIni[] = "[Sample]\n"
                          "Window=-1,2,1024,768\n"
                          "Client=800,600\n"
                          "Origin=0,-40\n"
                          "Framerate=50.00\n"
                          "Enabled=disabled\n"
                          "Count=12345\n"
                          "Mask=-1\n" // the store's integer entry is a signed long
                          "Bios=/roms/other.bin\n"
                          "Snapshots=/home/user/shots\n"
                          "Title=Changed title\n"
                          "[Sample/Inner]\n"
                          "FlagA=disabled\n"
                          "FlagB=enabled\n"
                          "Bits=15\n"
                          "Mode=Nearest\n"
                          "Level=PositiveInfinity\n";

// What a load from an empty store leaves behind when defaults are recorded. Mask is 0xFFFF0000
// seen as a signed 32-bit number, -65536. Snapshots is recorded empty although the field itself
// ends up with its default folder.
const char DefaultIni[] = "[Sample]\n"
                          "Window=10,20,640,480\n"
                          "Client=320,240\n"
                          "Origin=-5,7\n"
                          "Framerate=59.94\n"
                          "Enabled=enabled\n"
                          "Count=-3\n"
                          "Mask=-65536\n"
                          "Bios=/bios/main.bin\n"
                          "Snapshots=\n" // a folder is read with an empty default
                          "Title=Tavro\n"
                          "[Sample/Inner]\n"
                          "FlagA=enabled\n"
                          "FlagB=disabled\n"
                          "Bits=9\n"
                          "Mode=Chop\n"
                          "Level=NegativeInfinity\n";

// Collects what the configuration object reports through wx logging.
class CapturedLog : public wxLog
{
public:
    std::vector<wxString> messages;

protected:
    void DoLogTextAtLevel(wxLogLevel, const wxString& msg) override { messages.push_back(msg); }
};

class IniTest : public IniFileTest
{
protected:
    IniTest() : IniFileTest(L"settings.ini") {}
};

TEST_F(IniTest, SaveWritesEveryKindInItsTextForm)
{
    SampleSettings settings = changedSettings();
    {
        // The store is declared before the writer and so destroyed after it: the writer still has
        // a live store to flush.
        auto store = openStore();
        IniWriter writer(*store);
        settings.LoadSave(writer);
    } // the writer flushes the store to the file here
    EXPECT_EQ(readTextFile(m_file), ChangedIni);
    EXPECT_TRUE(consoleLines().empty());
}

TEST_F(IniTest, LoadReadsBackWhatWasSaved)
{
    ASSERT_TRUE(writeTextFile(m_file, ChangedIni));
    auto store = openStore();
    // Starts with the defaults, all of which differ from the file, so a match proves that each
    // field was really read.
    SampleSettings loaded;
    IniReader reader(*store);
    loaded.LoadSave(reader);

    SampleSettings expected = changedSettings();
    EXPECT_EQ(loaded.Describe(), expected.Describe());
    EXPECT_TRUE(consoleLines().empty());
}

TEST_F(IniTest, LoadingAnEmptyStoreGivesDefaultsAndRecordsThem)
{
    {
        auto store = openStore();
        // Makes wxConfig write the default of each missing key into the store as it is read. The
        // file is compared only after the block has closed the store, which saves it.
        store->SetRecordDefaults(true);
        SampleSettings loaded = changedSettings();
        IniReader reader(*store);
        loaded.LoadSave(reader);
        EXPECT_EQ(loaded.Describe(), SampleSettings().Describe());
    }
    EXPECT_EQ(readTextFile(m_file), DefaultIni);
}

TEST_F(IniTest, WithoutAStoreReaderGivesDefaultsAndWriterWritesNothing)
{
    SampleSettings loaded = changedSettings();
    IniReader reader(nullptr);
    loaded.LoadSave(reader);
    EXPECT_EQ(loaded.Describe(), SampleSettings().Describe());

    // No global object installed: the no-argument reader has no store either.
    ASSERT_EQ(wxConfigBase::Get(false), nullptr);
    SampleSettings viaGlobal = changedSettings();
    IniReader globalReader;
    viaGlobal.LoadSave(globalReader);
    EXPECT_EQ(viaGlobal.Describe(), SampleSettings().Describe());

    // 7 is past the four names, so a writer with a store would replace it by the default.
    int illegal = 7;
    IniWriter writer(nullptr);
    writer.EnumEntry(L"Mode", illegal, RoundingNames, 0);
    EXPECT_EQ(illegal, 7) << "with no store nothing is checked or corrected";
    EXPECT_TRUE(consoleLines().empty());
}

TEST_F(IniTest, NoArgumentAccessUsesTheGlobalStore)
{
    ASSERT_TRUE(writeTextFile(m_file, "[Sample]\nCount=77\n"));
    auto store = openStore();
    // Set does not take ownership; the unique_ptr still owns the store. The global pointer is
    // therefore cleared below before the store is destroyed, or it would be left dangling.
    wxConfigBase::Set(store.get());
    int count = 0;
    {
        IniReader reader;
        IniGroupScope scope(reader, L"Sample");
        reader.Entry(L"Count", count, 1);
    }
    {
        IniWriter writer;
        IniGroupScope scope(writer, L"Sample");
        // The entry needs a variable and not an expression, because it takes its field by
        // reference for the sake of loading. 77 becomes 154.
        int doubled = count * 2;
        writer.Entry(L"Count", doubled, 1);
    }
    wxConfigBase::Set(nullptr);
    EXPECT_EQ(count, 77);
    EXPECT_EQ(readTextFile(m_file), "[Sample]\nCount=154\n");
}

// One stored value under [G]Key, read through the entry of one kind.
struct ReadCase
{
    const char* kind;
    const char* stored; // null: the key is missing
    std::function<wxString(IniReader&)> read;
    const wchar_t* expected;
};

template <typename T, typename ToText>
std::function<wxString(IniReader&)> reads(T before, T defvalue, ToText toText)
{
    // Captures by value, because the function is stored in the table and runs long after the
    // parameters are gone. Each run starts from its own copy of before, reads the key into it and
    // returns the result as text, which lets one table hold fields of different types.
    return [=](IniReader& reader)
    {
        T value = before;
        reader.Entry(L"Key", value, defvalue);
        return wxString(toText(value));
    };
}

wxString boolToText(bool b)
{
    return b ? L"true" : L"false";
}

TEST_F(IniTest, StoredTextsThatDoNotParseGiveTheDefault)
{
    auto asRect = [](const wxRect& r) { return rectToString(r); };
    auto asSize = [](const wxSize& s) { return sizeToString(s); };
    auto asPoint = [](const wxPoint& p) { return pointToString(p); };
    auto asInt = [](int i) { return wxString::Format(L"%d", i); };
    auto asUnsigned = [](unsigned u) { return wxString::Format(L"%u", u); };
    auto asFile = [](const wxFileName& f) { return f.GetFullPath(); };
    auto asDir = [](const wxDirName& d) { return d.ToString(); };
    auto asText = [](const wxString& s) { return s; };
    const wxRect r0(0, 0, 1, 1), rDef(1, 2, 3, 4);
    const wxDirName noDir, dirDef(wxString(L"/default/dir"));

    // For a bool only a missing key gives the default: "enabled" and "1" are true, and other texts
    // in the table, even "Enabled" and "yes", are false. A rectangle with three numbers falls
    // back, while a fifth number is ignored. An unsigned "-1" wraps to 4294967295, but "12x" is
    // refused as a whole. An empty folder counts as missing.
    const ReadCase cases[] = {
        {"bool", "enabled", reads(false, false, boolToText), L"true"},
        {"bool", "1", reads(false, false, boolToText), L"true"},
        {"bool", "Enabled", reads(true, true, boolToText), L"false"},
        {"bool", "disabled", reads(true, true, boolToText), L"false"},
        {"bool", "yes", reads(true, true, boolToText), L"false"},
        {"bool", nullptr, reads(false, true, boolToText), L"true"},
        {"rect", "5,6,7,8", reads(r0, rDef, asRect), L"5,6,7,8"},
        {"rect", "5,6,7", reads(r0, rDef, asRect), L"1,2,3,4"},
        {"rect", "5,6,7,8,9", reads(r0, rDef, asRect), L"5,6,7,8"},
        {"rect", "5,x,7,8", reads(r0, rDef, asRect), L"1,2,3,4"},
        {"rect", nullptr, reads(r0, rDef, asRect), L"1,2,3,4"},
        {"size", "640", reads(wxSize(), wxSize(3, 4), asSize), L"3,4"},
        {"point", "-1,-2", reads(wxPoint(), wxPoint(3, 4), asPoint), L"-1,-2"},
        {"point", "a,b", reads(wxPoint(), wxPoint(3, 4), asPoint), L"3,4"},
        {"int", "-42", reads(0, 5, asInt), L"-42"},
        {"int", "abc", reads(0, 5, asInt), L"5"},
        {"int", nullptr, reads(0, 5, asInt), L"5"},
        {"unsigned", "-1", reads(0u, 5u, asUnsigned), L"4294967295"},
        {"unsigned", "12x", reads(0u, 5u, asUnsigned), L"5"},
        {"file", "/x/y.bin", reads(wxFileName(), wxFileName(L"/d/f.bin"), asFile), L"/x/y.bin"},
        {"file", nullptr, reads(wxFileName(), wxFileName(L"/d/f.bin"), asFile), L"/d/f.bin"},
        {"folder", "/x/y/", reads(noDir, dirDef, asDir), L"/x/y"},
        {"folder", "", reads(noDir, dirDef, asDir), L"/default/dir"},
        {"folder", nullptr, reads(noDir, dirDef, asDir), L"/default/dir"},
        {"text", "hello there", reads(wxString(), wxString(L"def"), asText), L"hello there"},
        {"text", nullptr, reads(wxString(), wxString(L"def"), asText), L"def"},
    };
    for (const ReadCase& c : cases)
    {
        const std::string line = c.stored ? std::string("Key=") + c.stored + "\n" : "";
        // The file is written anew for each case. Other=1 keeps the group filled even when Key is
        // missing.
        ASSERT_TRUE(writeTextFile(m_file, "[G]\nOther=1\n" + line));
        auto store = openStore();
        IniReader reader(*store);
        IniGroupScope scope(reader, L"G");
        EXPECT_EQ(c.read(reader), c.expected)
            << c.kind << " stored as " << (c.stored ? c.stored : "(missing)");
    }

    unsigned bits = 0;
    ASSERT_TRUE(writeTextFile(m_file, "Bits=11\nFlag=1\n"));
    auto store = openStore();
    IniReader reader(*store);
    bits = reader.EntryBitfield(L"Bits", bits, 3);
    EXPECT_EQ(bits, 11u);
    EXPECT_TRUE(reader.EntryBitBool(L"Flag", false, false));
    // With the key missing the default false wins over the true that was passed in as the current
    // value.
    EXPECT_FALSE(reader.EntryBitBool(L"Missing", true, false));
    EXPECT_TRUE(consoleLines().empty());
}

// A stored text that is no number gives the default and names the key in the log.
TEST_F(IniTest, FixedPointTextsThatAreNoNumberGiveTheDefaultAndNameTheKey)
{
    // A missing key gives the default silently, but an empty text is a stored value that does not
    // parse and is logged. A text that only begins well, such as "1.x", is refused as a whole and
    // not read as 1.00.
    const struct
    {
        const char* stored; // null: the key is missing
        const wchar_t* expected;
        bool logged;
    } cases[] = {
        {"1.05", L"1.05", false}, {nullptr, L"1.50", false}, {"1.x", L"1.50", true},
        {"", L"1.50", true},      {".", L"1.50", true},      {"4834.-2183", L"1.50", true},
    };
    for (const auto& c : cases)
    {
        const char* shown = c.stored ? c.stored : "(missing)";
        // consoleLines gathers what was recorded since the test began, so without this the lines
        // of earlier cases would be compared again.
        recordedCalls().clear();
        ASSERT_TRUE(writeTextFile(m_file, c.stored ? std::string("[G]\nRate=") + c.stored + "\n" : "[G]\n"));
        auto store = openStore();
        IniReader reader(*store);
        IniGroupScope scope(reader, L"G");
        FixedInt value(1);
        reader.Entry(L"Rate", value, FixedInt(150));
        EXPECT_EQ(value.ToString(), c.expected) << shown;
        std::vector<std::wstring> expectedLog;
        if (c.logged)
            expectedLog.push_back(L"(LoadSettings) Warning: Unrecognized value '" +
                                  wxString::FromUTF8(c.stored).ToStdWstring() +
                                  L"' on key 'Rate'\n\tUsing the default setting of '1.50'.");
        EXPECT_EQ(consoleLines(), expectedLog) << shown;
    }
}

struct EnumReadCase
{
    const char* stored;
    int defvalue;
    int expected;
    std::vector<std::wstring> console;
};

TEST_F(IniTest, EnumerationsAreReadByExactName)
{
    // Neither a different case nor a beginning of a name is accepted. In the last row the default
    // 9 is past the end and is cut to 3, the last index, which the missing key then yields.
    const EnumReadCase cases[] = {
        {"Chop", 1, 3, {}},
        {"PositiveInfinity", 0, 2, {}},
        {nullptr, 1, 1, {}},
        {"chop",
         1,
         1,
         {L"(LoadSettings) Warning: Unrecognized value 'chop' on key 'Mode'\n\tUsing the default setting of "
          L"'NegativeInfinity'."}},
        {"Cho",
         0,
         0,
         {L"(LoadSettings) Warning: Unrecognized value 'Cho' on key 'Mode'\n\tUsing the default setting of "
          L"'Nearest'."}},
        {nullptr, 9, 3, {L"(LoadSettings) Default enumeration index is out of bounds. Truncating."}},
    };
    for (const EnumReadCase& c : cases)
    {
        recordedCalls().clear();
        ASSERT_TRUE(writeTextFile(m_file, c.stored ? std::string("Mode=") + c.stored + "\n" : ""));
        auto store = openStore();
        IniReader reader(*store);
        // No legal index and not an expected result, so a reader that leaves the field alone fails
        // the check.
        int value = -7;
        reader.EnumEntry(L"Mode", value, RoundingNames, c.defvalue);
        EXPECT_EQ(value, c.expected) << (c.stored ? c.stored : "(missing)");
        EXPECT_EQ(consoleLines(), c.console) << (c.stored ? c.stored : "(missing)");
    }
}

TEST_F(IniTest, IllegalEnumerationValuesAreSavedAsTheDefault)
{
    const std::wstring illegal =
        L"(SaveSettings) An illegal enumerated index was detected when saving 'Mode'";
    // A value out of range is replaced by the default both in the file and in the caller's field:
    // 4, the index of the closing null, becomes 1. In the last row only the default is wrong; the
    // legal value 0 is still saved as Nearest, with one complaint about the default.
    const struct
    {
        int value;
        int defvalue;
        const char* file;
        int fieldAfter;
        std::vector<std::wstring> console;
    } cases[] = {
        {2, 0, "Mode=PositiveInfinity\n", 2, {}},
        {4,
         1,
         "Mode=NegativeInfinity\n",
         1,
         {illegal, L"\tIllegal Value: 4\n\tUsing Default: 1 (NegativeInfinity)\n\t"}},
        {-1, 3, "Mode=Chop\n", 3, {illegal, L"\tIllegal Value: -1\n\tUsing Default: 3 (Chop)\n\t"}},
        {0,
         4,
         "Mode=Nearest\n",
         0,
         {L"(SaveSettings) Default enumeration index is out of bounds. Truncating."}},
    };
    for (const auto& c : cases)
    {
        recordedCalls().clear();
        // Removed so that the text found afterwards can only come from this case.
        wxRemoveFile(m_file);
        int value = c.value;
        {
            auto store = openStore();
            IniWriter writer(*store);
            writer.EnumEntry(L"Mode", value, RoundingNames, c.defvalue);
        }
        EXPECT_EQ(readTextFile(m_file), c.file) << c.value;
        EXPECT_EQ(value, c.fieldAfter) << c.value;
        EXPECT_EQ(consoleLines(), c.console) << c.value;
    }
}

TEST_F(IniTest, AnEmptyNameListLoadsAndSavesNothing)
{
    // Only the closing null: no index is legal, not even the default 0, and there is no last name
    // to cut it to. The field must keep its 5 and the call ends with the one message.
    const wxChar* const noNames[] = {nullptr};
    const std::vector<std::wstring> loadError = {
        L"(LoadSettings) Default enumeration index is out of bounds. Truncating."};
    const std::vector<std::wstring> saveError = {
        L"(SaveSettings) Default enumeration index is out of bounds. Truncating."};

    ASSERT_TRUE(writeTextFile(m_file, "Mode=Chop\n"));
    int value = 5;
    {
        auto store = openStore();
        IniReader reader(*store);
        reader.EnumEntry(L"Mode", value, noNames, 0);
        EXPECT_EQ(value, 5);
        EXPECT_EQ(consoleLines(), loadError);

        recordedCalls().clear();
        IniReader noStore(nullptr);
        noStore.EnumEntry(L"Mode", value, noNames, 0);
        EXPECT_EQ(value, 5);
    }

    recordedCalls().clear();
    {
        auto store = openStore();
        IniWriter writer(*store);
        // A key that the file does not have yet, so anything written would show in the comparison
        // below.
        writer.EnumEntry(L"Other", value, noNames, 0);
    }
    EXPECT_EQ(value, 5);
    EXPECT_EQ(consoleLines(), saveError);
    EXPECT_EQ(readTextFile(m_file), "Mode=Chop\n");
}

TEST_F(IniTest, NestedGroupScopesReturnLevelByLevel)
{
    auto store = openStore();
    IniWriter writer(*store);
    {
        IniGroupScope outer(writer, L"EmuCore");
        EXPECT_EQ(store->GetPath(), L"/EmuCore");
        {
            IniGroupScope cpu(writer, L"CPU");
            // Scopes in one block end in reverse order: Recompiler returns to /EmuCore/CPU, then
            // CPU to /EmuCore.
            IniGroupScope rec(writer, L"Recompiler");
            EXPECT_EQ(store->GetPath(), L"/EmuCore/CPU/Recompiler");
        }
        EXPECT_EQ(store->GetPath(), L"/EmuCore");
        IniGroupScope gs(writer, L"GS");
        EXPECT_EQ(store->GetPath(), L"/EmuCore/GS");
    }
    EXPECT_EQ(store->GetPath(), L"");

    IniReader noStore(nullptr);
    // Without a store there is no path to change, and both entering and leaving the scope must
    // cope with that.
    IniGroupScope harmless(noStore, L"Group");
}

TEST_F(IniTest, MalformedLinesAreReportedAndKeepTheDefaults)
{
    ASSERT_TRUE(writeTextFile(m_file, "[Sample]\n"
                                      "Count=12\n"
                                      "Window 1,2,3,4\n"
                                      "Enabled=disabled\n"));
    CapturedLog log;
    // Swapped in before the store is opened, because wxFileConfig parses the file, and reports bad
    // lines, in its constructor.
    wxLog* previous = wxLog::SetActiveTarget(&log);
    auto store = openStore();
    wxLog::FlushActive();
    // The target is a local object, so wx must be given back the previous one before it goes out
    // of scope. The flush above comes first, while the capturing log can still receive what is
    // pending.
    wxLog::SetActiveTarget(previous);

    ASSERT_EQ(log.messages.size(), 1u);
    EXPECT_NE(log.messages[0].Find(m_file), wxNOT_FOUND) << log.messages[0].utf8_str();
    EXPECT_NE(log.messages[0].Find(L"line 3"), wxNOT_FOUND) << log.messages[0].utf8_str();

    SampleSettings loaded = changedSettings();
    IniReader reader(*store);
    loaded.LoadSave(reader);
    SampleSettings expected;
    expected.Count = 12;
    expected.Enabled = false;
    EXPECT_EQ(loaded.Describe(), expected.Describe());
}
} // namespace
