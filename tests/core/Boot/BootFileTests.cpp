/*
 * Checks how the program to boot is found and identified. GetElfName reads the boot path from a
 * disc's SYSTEM.CNF, ElfImage checks the bounds of an ELF file, and LoadELF uses a path to set the
 * game's CRC, entry point and serial. The tests feed them ELF files from the build, damaged copies
 * of these, and small disc images made on the spot, then compare the globals and the recorded log
 * lines. Because LoadELF skips a path equal to lastElfName, the fixture clears that identity
 * before and after each test, and a test that loads twice must mind it too.
 */
#include <fstream>
#include <iterator>
#include <numeric>
#include <thread>

#include <gtest/gtest.h>

#include "CDVD/DiscSource.h"
#include "Boot/ElfImage.h"
#include "Boot/ElfLoader.h"
#include "System/TraceLog.h"
#include "common/src/Utilities/RecordingWriter.h"
#include "core/CDVD/IsoImageFixture.h"

using namespace IsoFixture;
using namespace std::string_literals;

namespace
{
const std::string ElfDir = TAVRO_BOOT_ELF_DIR;

// A file that cannot be opened gives an empty string and no failure here.
std::string elfBytes(const std::string& name)
{
    std::ifstream in(ElfDir + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The CRC as the tests compute it: whole words read with the stream's own word reads.
u32 xorOfWords(const std::string& bytes)
{
    // The division drops up to three bytes at the end, and the copy avoids reading words at
    // unaligned addresses.
    std::vector<u32> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return std::accumulate(words.begin(), words.end(), 0u, std::bit_xor<u32>());
}

// The linker's own symbol for the entry point, from nm's listing.
u32 symbol(const std::string& listing, const std::string& name)
{
    std::ifstream in(ElfDir + "/" + listing);
    std::string address, type, sym;
    // Takes three words at a time, so each line of the listing needs an address. An undefined
    // symbol, which nm prints without one, would shift all that follows.
    while (in >> address >> type >> sym)
        if (sym == name)
            return u32(std::stoul(address, nullptr, 16));
    ADD_FAILURE() << "no symbol " << name;
    return 0;
}

class BootFileTest : public RecordingConsoleTest
{
protected:
    TempFolder temp;

    void SetUp() override
    {
        RecordingConsoleTest::SetUp();
        ASSERT_TRUE(temp.IsOk());
        // The identity lives in globals, so one left by an earlier test could satisfy a check or
        // make LoadELF skip its path.
        forget();
    }
    void TearDown() override
    {
        // The disc is closed while its source is still selected, and before temp goes away with
        // the image file in it.
        if (cdvdSource && cdvdSource->close)
            cdvdSource->close();
        cdvdSetSource(CdvdSrc_NoDisc);
        cdvdCachedDiscType = -1;
        // HeaderDumpFollowsTheElfLogSource turns this on; left on, it would add header dumps to
        // the logs of later tests.
        logSourceELF.Enabled = false;
        forget();
        RecordingConsoleTest::TearDown();
    }
    // What the EE reset does to the game's identity.
    static void forget()
    {
        gameCrc = 0;
        // Stands for no entry point; it stays when no ELF was loaded.
        elfEntryPoint = 0xFFFFFFFF;
        discSerial.clear();
        lastElfName.clear();
    }

    // Builds an image of the tree with the real ISO tool and puts it in the drive.
    void insertDisc(const Tree& tree, const std::string& name = "disc")
    {
        // A failed ASSERT leaves only this helper, not the test that called it, so the test goes
        // on without a disc.
        ASSERT_FALSE(makeIso(temp, tree, "", name).empty());
        cdvdSetSource(CdvdSrc_Iso);
        cdvdSourceFileName[CdvdSrc_Iso] = temp / wxString::FromUTF8(name + ".iso");
        ASSERT_TRUE(cdvdOpenDisc());
        // Drops what opening the disc logged, so a test sees only the lines of its own calls.
        calls().clear();
    }
    wxString writeHost(const std::string& name, const std::string& bytes)
    {
        const wxString path = temp / wxString::FromUTF8(name);
        EXPECT_TRUE(writeTextFile(path, bytes));
        return path;
    }
    // What was logged, without the volume reader's own lines.
    std::vector<std::wstring> lines() const
    {
        std::vector<std::wstring> out;
        // A search from the end that may start only at position 0 is a test for a prefix.
        for (const RecordedCall& c : calls())
            if (c.op == L"WriteLn" && c.text.rfind(L"(IsoFS)", 0) != 0)
                out.push_back(c.text);
        return out;
    }
    bool logged(const std::wstring& text) const
    {
        for (const std::wstring& l : lines())
            if (l.find(text) != std::wstring::npos)
                return true;
        return false;
    }
};

// GetElfName returns 2 for a BOOT2 entry, 1 for a BOOT entry alone and 0 for neither; on 0 the
// caller's path must stay as it was. Blanks and tabs around keys and values are dropped, keys are
// case-sensitive, and CR, LF and NUL each end a line.
TEST_F(BootFileTest, SystemCnfVariants)
{
    struct Case
    {
        const char* what;
        // A std::string rather than a pointer, because one case has a NUL in the middle that would
        // cut a C string short.
        std::string text;
        int result;
        const wchar_t* path;
        // The complete log in order: an extra or missing line fails the case as well.
        std::vector<std::wstring> logs;
    };
    const std::wstring notAGame = L"(GetElfName) Disc image is *not* a Playstation or PS2 game!";
    const Case cases[] = {
        {"CR LF",
         "BOOT2 = cdrom0:\\SLUS_201.52;1\r\nVER = 1.00\r\nVMODE = NTSC\r\n",
         2,
         L"cdrom0:\\SLUS_201.52;1",
         {L"(SYSTEM.CNF) Detected PS2 Disc = cdrom0:\\SLUS_201.52;1", L"(SYSTEM.CNF) Software version = 1.00",
          L"(SYSTEM.CNF) Disc region type = NTSC"}},
        {"no blanks, no last line end",
         "BOOT2=cdrom0:\\A.ELF;1",
         2,
         L"cdrom0:\\A.ELF;1",
         {L"(SYSTEM.CNF) Detected PS2 Disc = cdrom0:\\A.ELF;1"}},
        {"tabs, CR only and a NUL",
         " \tBOOT2\t =  cdrom0:\\B.ELF;1 \t\rVMODE=PAL\0VER =2.01\n"s,
         2,
         L"cdrom0:\\B.ELF;1",
         {L"(SYSTEM.CNF) Detected PS2 Disc = cdrom0:\\B.ELF;1", L"(SYSTEM.CNF) Disc region type = PAL",
          L"(SYSTEM.CNF) Software version = 2.01"}},
        {"lower-case key", "boot2 = cdrom0:\\A.ELF;1\n", 0, L"kept", {notAGame}},
        {"key without a value",
         "BOOT2\n",
         0,
         L"kept",
         {L"(SYSTEM.CNF) Unusual or malformed entry in SYSTEM.CNF ignored:", L"BOOT2", notAGame}},
        {"first generation",
         "BOOT = cdrom:\\SCUS_944.55;1\n",
         1,
         L"cdrom:\\SCUS_944.55;1",
         {L"(SYSTEM.CNF) Detected PSX/PSone Disc = cdrom:\\SCUS_944.55;1"}},
        {"a later BOOT2 wins",
         "BOOT = cdrom:\\SCUS_944.55;1\nBOOT2 = cdrom0:\\SLUS_201.52;1\n",
         2,
         L"cdrom0:\\SLUS_201.52;1",
         {L"(SYSTEM.CNF) Detected PSX/PSone Disc = cdrom:\\SCUS_944.55;1",
          L"(SYSTEM.CNF) Detected PS2 Disc = cdrom0:\\SLUS_201.52;1"}},
        {"comments and unknown keys",
         "; x\n// y\n-- z\n\nHDDUNITPOWER = NICHDD\nBOOT2 = a\n",
         2,
         L"a",
         {L"(SYSTEM.CNF) Detected PS2 Disc = a"}},
        {"empty file", "", 0, L"kept", {}},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        Tree tree;
        tree.files["SYSTEM.CNF"] = c.text;
        // Each case gets an image file of its own: cnf0, cnf1 and so on.
        insertDisc(tree, "cnf" + std::to_string(n++));
        wxString path = L"kept";
        EXPECT_EQ(GetElfName(path), c.result) << c.what;
        EXPECT_EQ(path, c.path) << c.what;
        std::vector<std::wstring> logs = lines();
        for (std::wstring& l : logs)
            l = wxString(l).Trim(false).ToStdWstring(); // the malformed line is indented
        EXPECT_EQ(logs, c.logs) << c.what;
    }

    // A disc without SYSTEM.CNF gives the same result as one with an empty file: 0 and no log
    // line, not even the one about the disc being no game.
    Tree noCnf;
    noCnf.files["GAME.ELF"] = "x";
    insertDisc(noCnf, "nocnf");
    wxString path = L"kept";
    EXPECT_EQ(GetElfName(path), 0);
    EXPECT_EQ(path, L"kept");
    EXPECT_TRUE(lines().empty());
}

TEST_F(BootFileTest, BuiltElfsAreIdentified)
{
    for (const char* name : {"game", "game-stripped"})
    {
        const std::string bytes = elfBytes(std::string(name) + ".elf");
        // 52 bytes is the size of a 32-bit ELF header. This also stops the test when the file
        // could not be read.
        ASSERT_GT(bytes.size(), 52u) << name;
        const wxString path = L"host:" + writeHost(std::string(name) + ".elf", bytes);
        // Without this, values from the first file could pass for those of the second.
        forget();
        LoadELF(path);
        // The expected value comes from the linker's listing, not from the header under test. Both
        // files share it, since stripping symbols does not move the code.
        const u32 entry = symbol("game.sym", "start");
        EXPECT_EQ(elfEntryPoint, entry) << name;
        EXPECT_EQ(gameCrc, xorOfWords(bytes)) << name;
        EXPECT_NE(gameCrc, 0u) << name;
        EXPECT_TRUE(discSerial.empty()) << name; // a slash path gives no serial
        EXPECT_EQ(lastElfName, path);
        EXPECT_TRUE(
            logged(wxString::Format(L"Initializing Elf: %d bytes", int(bytes.size())).ToStdWstring()));
        EXPECT_TRUE(logged(wxString::Format(L"ELF (%s) CRC=0x%08X, EntryPoint=0x%08X", path, gameCrc, entry)
                               .ToStdWstring()));
    }
}

TEST_F(BootFileTest, HostFilesNameTheSerialAndAreReadOncePerReset)
{
    const std::string bytes = elfBytes("game.elf");
    // Here the last separator is a backslash, and the name behind it gives the serial: the
    // underscore becomes a hyphen and the dot goes, so SLUS_201.52 turns into SLUS-20152.
    const wxString path = L"host:" + writeHost("games\\SLUS_201.52", bytes);
    LoadELF(path);
    EXPECT_EQ(discSerial, L"SLUS-20152");
    const u32 crc = gameCrc;

    // The same path again is not read: the file may even be gone.
    ASSERT_TRUE(wxRemoveFile(path.AfterFirst(L':')));
    calls().clear();
    LoadELF(path);
    EXPECT_EQ(gameCrc, crc);
    EXPECT_TRUE(lines().empty());

    // After the reset it is read again, and a failure leaves the identity as it was.
    lastElfName.clear();
    gameCrc = 0x1234;
    discSerial = L"KEPT";
    EXPECT_THROW(LoadELF(path), Exception::BadStream);
    EXPECT_EQ(gameCrc, 0x1234u);
    EXPECT_EQ(discSerial, L"KEPT");
    // The name is recorded even though the read failed, unlike the CRC and the serial.
    EXPECT_EQ(lastElfName, path);
}

TEST_F(BootFileTest, CrcCountsWholeWordsOnly)
{
    std::string bytes = elfBytes("game.elf");
    // 250,000 whole words and two bytes more, which must not count.
    bytes.resize(1000002, '\0');
    // The first 4096 bytes keep the ELF header intact. The term i * 7 repeats every 256 bytes, and
    // equal stretches cancel out in an XOR; adding i >> 9 makes them differ, so a block skipped or
    // read twice is more likely to show.
    for (size_t i = 4096; i < bytes.size(); ++i)
        bytes[i] = char(i * 7 + (i >> 9));
    LoadELF(L"host:" + writeHost("odd.elf", bytes));
    EXPECT_EQ(gameCrc, xorOfWords(bytes.substr(0, 1000000)));
}

TEST_F(BootFileTest, HostileElfsAreRefusedWithoutReadingPastThem)
{
    const std::string good = elfBytes("game.elf");
    // Returns a copy of the good file with one header field overwritten. The low bytes of value
    // are copied, so a width of 2 relies on a little-endian host.
    auto patched = [&](size_t at, u32 value, size_t width)
    {
        std::string b = good;
        std::memcpy(&b[at], &value, width);
        return b;
    };
    struct Case
    {
        const char* what;
        std::string bytes;
        const wchar_t* error; // null: accepted
    };
    // Each damaged field leads to a table that does not fit into the file. In the wrapping case a
    // 32-bit sum would turn 0xFFFFFFF0 plus one 32-byte header into 0x10 and pass the check. The
    // last case has an entry size of 0, which is only worth a warning.
    const Case cases[] = {
        {"empty", "", L"Unexpected end of ELF file."},
        {"shorter than the header", good.substr(0, 51), L"Unexpected end of ELF file."},
        {"just the header", good.substr(0, 52), L"Unexpected end of ELF file."},
        {"program headers past the end", patched(28, u32(good.size()), 4), L"Unexpected end of ELF file."},
        {"program header offset wraps", patched(28, 0xFFFFFFF0u, 4), L"Unexpected end of ELF file."},
        {"program header count past the end", patched(44, 0xFFFF, 2), L"Unexpected end of ELF file."},
        {"section headers past the end", patched(32, 0x7FFFFFFFu, 4), L"Unexpected end of ELF file."},
        {"section header count past the end", patched(48, 0xFFFF, 2), L"Unexpected end of ELF file."},
        {"odd entry sizes inside the file", patched(46, 0, 2), nullptr},
    };
    for (const Case& c : cases)
    {
        calls().clear();
        try
        {
            ElfImage image(L"hostile.elf", c.bytes.data(), s64(c.bytes.size()));
            EXPECT_EQ(c.error, nullptr) << c.what << ": accepted";
        }
        catch (const Exception::BadStream& ex)
        {
            // EXPECT_STREQ takes a null pointer too, so refusing the case that should be accepted
            // is reported as an ordinary mismatch.
            EXPECT_STREQ(ex.DiagMsg().wc_str(), c.error) << c.what;
            EXPECT_EQ(ex.StreamName, L"hostile.elf") << c.what;
        }
    }
    // The log is cleared before each case, so this sees only the last one. The case with the odd
    // entry size has to stay at the end of the table.
    EXPECT_TRUE(logged(L"(ELF) Size of section headers is not standard"));

    // Sizes are checked before anything is allocated or opened.
    struct SizeCase
    {
        s64 size;
        const wchar_t* error;
    };
    // 0x80000000 is the first size that a signed 32-bit number cannot hold, and 1 << 40 would
    // become 0 if cut to 32 bits before the check. The file is absent, so an error about the size
    // shows that the check came before opening.
    for (const SizeCase& c :
         {SizeCase{0x80000000LL, L"Illegal ELF file size over 2GB!"},
          SizeCase{s64(1) << 40, L"Illegal ELF file size over 2GB!"},
          SizeCase{-1, L"ELF file does not exist!"}, SizeCase{0, L"Unexpected end of ELF file."}})
    {
        try
        {
            ElfImage image(temp / L"absent.elf", c.size);
            ADD_FAILURE() << c.size << ": accepted";
        }
        catch (const Exception::BadStream& ex)
        {
            EXPECT_STREQ(ex.DiagMsg().wc_str(), c.error) << c.size;
        }
    }
    // A size that the file does not have.
    const wxString shortFile = writeHost("short.elf", good.substr(0, 100));
    // The size given by the caller is believed until the read comes up short: 100 bytes are there,
    // 200 were asked for.
    EXPECT_THROW(ElfImage(shortFile, 200), Exception::EndOfStream);
    EXPECT_THROW(ElfImage(temp / L"absent.elf", 100), Exception::FileNotFound);
}

TEST_F(BootFileTest, HeaderDumpFollowsTheElfLogSource)
{
    const std::string bytes = elfBytes("game.elf");
    // The constructor writes the dump, so the log source has to be set before an image is created.
    ElfImage quiet(L"quiet.elf", bytes.data(), s64(bytes.size()));
    EXPECT_FALSE(logged(L"machine:"));

    logSourceELF.Enabled = true;
    ElfImage loud(L"loud.elf", bytes.data(), s64(bytes.size()));
    EXPECT_TRUE(logged(L"type:      executable"));
    EXPECT_TRUE(logged(L"machine:  mips_rs3000"));
    EXPECT_TRUE(logged(wxString::Format(L"entry:\t    %08x", loud.GetEntryPoint()).ToStdWstring()));

    std::string other = bytes;
    // Byte 18 is the low half of the machine field; the high half is already 0, so the number
    // becomes 6.
    other[18] = 6; // e_machine 6 has no name
    calls().clear();
    ElfImage unknown(L"other.elf", other.data(), s64(other.size()));
    EXPECT_TRUE(logged(L"machine:  unknown = 6"));
}

TEST_F(BootFileTest, DiscBootFileIsIdentifiedThroughSystemCnf)
{
    const std::string bytes = elfBytes("game.elf");
    Tree tree;
    tree.files["SYSTEM.CNF"] = "BOOT2 = cdrom0:\\SLUS_201.52;1\r\nVER = 1.00\r\n";
    tree.files["SLUS_201.52"] = bytes;
    // The four extra bytes add a word that is not zero to the XOR, so this file's CRC differs from
    // that of SLUS_201.52 and shows which of the two was read.
    tree.files["GAME.ELF"] = bytes + "tail";
    insertDisc(tree);

    // An empty path means that the boot file is to be looked up in SYSTEM.CNF.
    LoadELF(wxString());
    EXPECT_EQ(discSerial, L"SLUS-20152");
    EXPECT_EQ(gameCrc, xorOfWords(bytes));
    EXPECT_EQ(elfEntryPoint, symbol("game.sym", "start"));
    EXPECT_TRUE(logged(wxString::Format(L"ELF (cdrom0:\\SLUS_201.52;1) CRC=0x%08X", gameCrc).ToStdWstring()));

    // Version suffixes other than ";1" are replaced.
    for (const wchar_t* path : {L"cdrom0:\\GAME.ELF", L"cdrom0:\\GAME.ELF;2"})
    {
        calls().clear();
        // Zeroed so that a load that was skipped cannot pass with the CRC of the round before.
        gameCrc = 0;
        LoadELF(path);
        EXPECT_TRUE(logged(L"(LoadELF) Non-conforming version suffix detected and replaced.")) << path;
        EXPECT_EQ(gameCrc, xorOfWords(bytes + "tail")) << path;
        EXPECT_EQ(discSerial, L"SLUS-20152") << path; // GAME.ELF looks like no serial
    }

    // A boot path that is not on the disc.
    EXPECT_THROW(LoadELF(L"cdrom0:\\NONE.ELF;1"), Exception::FileNotFound);
}

// The two kinds of disc end differently: a first generation game throws, while a disc without a
// boot entry makes LoadELF return quietly. Neither may change the identity that forget() set up.
TEST_F(BootFileTest, FirstGenerationDiscsAndNonGamesAreRefused)
{
    Tree psx;
    psx.files["SYSTEM.CNF"] = "BOOT = cdrom:\\SCUS_944.55;1\n";
    psx.files["SCUS_944.55"] = elfBytes("game.elf");
    insertDisc(psx, "psx");
    try
    {
        LoadELF(wxString());
        ADD_FAILURE() << "loaded";
    }
    catch (const Exception::RuntimeError& ex)
    {
        EXPECT_EQ(ex.DiagMsg(), L"PSX game discs are not supported by TAVRO.");
        EXPECT_FALSE(ex.UserMsg().empty());
    }
    EXPECT_EQ(gameCrc, 0u);
    EXPECT_TRUE(lastElfName.empty());

    Tree other;
    other.files["README.TXT"] = "not a game";
    insertDisc(other, "other");
    LoadELF(wxString());
    EXPECT_EQ(elfEntryPoint, 0xFFFFFFFFu);
    EXPECT_TRUE(lastElfName.empty());
}

TEST_F(BootFileTest, IdentificationHoldsTheDiscLock)
{
    // A disc change reported from another thread while the identification runs is dropped; the
    // lock is recursive for the callback that calls LoadELF itself.
    Threading::ScopedLock held(cdvdDiscMutex);
    const std::string bytes = elfBytes("game.elf");
    LoadELF(L"host:" + writeHost("locked.elf", bytes));
    EXPECT_EQ(gameCrc, xorOfWords(bytes));
    bool taken = true;
    // The attempt has to come from another thread, since on this one the recursive lock would be
    // granted at once. It fails only if the outer hold outlived LoadELF, so one release too many
    // inside would show. Joining first makes it valid to read taken afterwards.
    std::thread(
        [&]
        {
            taken = cdvdDiscMutex.TryTimedLock(wxTimeSpan::Milliseconds(0));
            // A lock obtained against expectation is given back, so the thread does not end while
            // owning it.
            if (taken)
                cdvdDiscMutex.Release();
        })
        .join();
    EXPECT_FALSE(taken);
}
} // namespace
