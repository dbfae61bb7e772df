/*
 * Checks how a BIOS image is recognised, described and loaded, with images that buildRom assembles
 * from a RomSpec. The version tests pass an image to romDirBiosVersion in memory, the description
 * tests write it to a temporary folder for DescribeBiosImage, and the load tests also make it the
 * configured BIOS and let LoadBiosImage copy it into a block of memory. That last group works on
 * globals, so its fixture points eeMemoryBase at the block and resets BiosVersion before a test,
 * then restores the base and empties the configured path after it.
 */
#include <gtest/gtest.h>

#include "Boot/BiosImage.h"
#include "BiosRomFixture.h"
#include "Memory/Memory.h"
#include "System/AppConfigPaths.h"
#include "common/src/Utilities/RecordingWriter.h"
#include "common/src/Utilities/WxTestSupport.h"

using namespace BiosFixture;

namespace
{
// The version is the major number times 256 plus the minor one: "0160" gives 1 x 256 + 60 = 0x13C,
// and -1 means that none was found. A leading zero makes a part octal, so "08" and "09" both count
// as 0, while "60" is read as decimal.
TEST(BiosVersionTest, RomDirectoryWalk)
{
    struct Case
    {
        const char* what;
        RomSpec spec;
        s32 version;
    };
    RomSpec unknownRegion;
    unknownRegion.romver = "0200ZC20010101";
    RomSpec octal;
    octal.romver = "0809JC20010101";
    RomSpec odd;
    // The search for RESET may not step over 16-byte boundaries, or it would miss this directory.
    // DescribeBiosImage is stricter and refuses the same image.
    odd.directoryAt = 0x2701;
    RomSpec small;
    small.imageSize = 0x100000;
    RomSpec noRomver;
    noRomver.withRomver = false;
    RomSpec unterminated;
    unterminated.withRomver = false;
    // Records named FILLER run to the end of the image, so the walk has to stop at the image size
    // instead of at an empty name.
    unterminated.terminated = false;
    // The text of ROMVER is still written at 0x28C0, so the -1 comes from its record not fitting,
    // not from missing text.
    RomSpec tail;
    tail.directoryAt = RomSize - 0x30; // RESET, ROMDIR and EXTINFO fit, ROMVER would not
    RomSpec tiny;
    tiny.imageSize = 0x2708; // half a RESET record
    const Case cases[] = {
        {"1.60", RomSpec(), 0x13C},
        {"unknown region", unknownRegion, 0x200},
        {"08 and 09 read as octal", octal, 0},
        {"odd byte offset", odd, 0x13C},
        {"1 MiB image", small, 0x13C},
        {"no ROMVER", noRomver, -1},
        {"directory up to the end", unterminated, -1},
        {"directory cut by the end", tail, -1},
        {"record cut by the end", tiny, -1},
    };
    for (const Case& c : cases)
    {
        const std::vector<u8> rom = buildRom(c.spec);
        EXPECT_EQ(romDirBiosVersion(rom.data(), rom.size()), c.version) << c.what;
    }

    std::vector<u8> noReset(RomSize, 0);
    EXPECT_EQ(romDirBiosVersion(noReset.data(), noReset.size()), -1);
    // RESET is looked for in the first 512 KiB only.
    RomSpec late;
    // 0x80000 is exactly 512 KiB, the first offset out of reach.
    late.directoryAt = 0x80000;
    const std::vector<u8> lateRom = buildRom(late);
    EXPECT_EQ(romDirBiosVersion(lateRom.data(), lateRom.size()), -1);
}

TEST(BiosVersionTest, RomVerOffsetWrapsAtTheImageSize)
{
    // Files listed past 4 MiB put ROMVER's offset back at the start of the image.
    RomSpec spec;
    // The fixture's own ROMVER would come before BIG, at 0x28C0, and there would be nothing to
    // wrap.
    spec.withRomver = false;
    // RESET, ROMDIR and EXTINFO take 0x28C0 bytes and BIG the rest of the 4 MiB, so ROMVER starts
    // at 0x400000, which wraps to 0.
    spec.extra = {{"BIG", u32(RomSize - 0x2800 - 0x80 - 0x40)}, {"ROMVER", 14}};
    std::vector<u8> rom = buildRom(spec);
    // buildRom leaves out text that would lie past the end, so it is put at the wrapped offset by
    // hand. "0230" reads as 2 x 256 + 30 = 0x21E.
    std::memcpy(rom.data(), "0230", 4);
    EXPECT_EQ(romDirBiosVersion(rom.data(), rom.size()), 0x21E);
}

class BiosFileTest : public ::testing::Test
{
protected:
    TempFolder temp;

    wxString write(const std::string& name, const std::string& bytes)
    {
        const wxString path = temp / wxString::FromUTF8(name);
        EXPECT_TRUE(writeTextFile(path, bytes));
        return path;
    }
    // Sends an image through a real file; each call overwrites the same bios.bin. The result of
    // DescribeBiosImage goes to ok, the text is returned.
    wxString describe(const RomSpec& spec, bool* ok)
    {
        // A marker that must survive a refusal: the caller's string may change only on success.
        wxString description = L"untouched";
        *ok = DescribeBiosImage(write("bios.bin", asString(buildRom(spec))), description);
        return description;
    }
};

// The text of ROMVER is two digits major, two minor, a region letter, a type letter, then year,
// month and day; the description turns the date round to day/month/year. The region is padded to 8
// columns. An unknown region letter is shown as it is, and an unknown type leaves the end blank,
// with its two separating spaces kept.
TEST_F(BiosFileTest, DescriptionNamesRegionVersionDateAndType)
{
    struct Case
    {
        const char* romver;
        const wchar_t* description;
    };
    const Case cases[] = {
        {"0160EC20040807", L"Europe  v01.60(07/08/2004)  Console"},
        {"0220ZD20101231", L"Z       v02.20(31/12/2010)  Devel"},
        {"0110JX19991224", L"Japan   v01.10(24/12/1999)  "},
        {"0250AC20061130", L"USA     v02.50(30/11/2006)  Console"},
        {"0100TC20000101", L"T10K    v01.00(01/01/2000)  Console"},
    };
    for (const Case& c : cases)
    {
        RomSpec spec;
        spec.romver = c.romver;
        bool ok = false;
        EXPECT_EQ(describe(spec, &ok), c.description) << c.romver;
        EXPECT_TRUE(ok) << c.romver;
    }
}

TEST_F(BiosFileTest, DescriptionRefusesWhatIsNoFullImage)
{
    RomSpec small;
    small.imageSize = 0x100000;
    RomSpec odd;
    odd.directoryAt = 0x2701;
    RomSpec noRomver;
    noRomver.withRomver = false;
    // The first two have a version that romDirBiosVersion can read, yet are refused here.
    for (const RomSpec& spec : {small, odd, noRomver})
    {
        bool ok = true;
        EXPECT_EQ(describe(spec, &ok), L"untouched");
        EXPECT_FALSE(ok);
    }
    wxString description;
    EXPECT_FALSE(DescribeBiosImage(temp / L"missing.bin", description));
    EXPECT_FALSE(DescribeBiosImage(temp.Path(), description));
}

TEST_F(BiosFileTest, DescriptionShowsHowMuchOfALongerImageIsThere)
{
    // The directory lists 8 MiB: 4,194,304 x 100 / (8,388,608 - 16).
    RomSpec spec;
    // The files before FILLER take 0x28D0 bytes, ROMVER's 14 being rounded up to 16, so FILLER
    // brings the total to exactly 8 MiB.
    spec.extra = {{"FILLER", u32(2 * RomSize - 0x2800 - 0x80 - 0x40 - 0x10)}};
    bool ok = false;
    EXPECT_EQ(describe(spec, &ok), L"Europe  v01.60(07/08/2004)  Console 50%");
    EXPECT_TRUE(ok);

    // A directory that runs to the end of the file still describes it.
    RomSpec unterminated;
    unterminated.terminated = false;
    // The sizes listed here add up to less than the image, so no percentage is shown.
    EXPECT_EQ(describe(unterminated, &ok), L"Europe  v01.60(07/08/2004)  Console");
    EXPECT_TRUE(ok);
}

// LoadBiosImage fills the ROM areas of an EE block; the test's block is ordinary heap memory.
class BiosLoadTest : public RecordingConsoleTest
{
protected:
    TempFolder temp;
    std::vector<u8> block = std::vector<u8>(EeBlock::Size, 0);
    // Read when the fixture is constructed, before SetUp replaces the base.
    u8* savedBase = eeMemoryBase;

    void SetUp() override
    {
        RecordingConsoleTest::SetUp();
        eeMemoryBase = block.data();
        BiosVersion = -1;
    }
    void TearDown() override
    {
        // The base must not keep pointing at block, which is freed together with the fixture.
        eeMemoryBase = savedBase;
        AppConfigPaths::SetBiosFilePath(wxEmptyString);
        RecordingConsoleTest::TearDown();
    }
    wxString write(const std::string& name, const std::string& bytes)
    {
        const wxString path = temp / wxString::FromUTF8(name);
        EXPECT_TRUE(writeTextFile(path, bytes));
        return path;
    }
    void configure(const std::string& name, const RomSpec& spec)
    {
        AppConfigPaths::SetBiosFilePath(write(name, asString(buildRom(spec))));
    }
    const u8* area(u32 offset) const { return block.data() + offset; }
    bool logged(const std::wstring& text) const
    {
        for (const RecordedCall& c : calls())
            if (c.text.find(text) != std::wstring::npos)
                return true;
        return false;
    }
};

TEST_F(BiosLoadTest, ImageLoadsAtMostFourMegabytesAndSetsTheVersion)
{
    RomSpec big;
    big.imageSize = RomSize + 0x100000;
    std::vector<u8> rom = buildRom(big);
    // The last byte that belongs in the ROM area; comparing all 4 MiB below proves that it
    // arrived.
    rom[RomSize - 1] = 0xAA;
    rom[RomSize] = 0xBB; // the fifth megabyte stays out
    AppConfigPaths::SetBiosFilePath(write("scph.bin", asString(rom)));
    LoadBiosImage();
    EXPECT_EQ(BiosVersion, 0x13C);
    EXPECT_EQ(GetBiosVersion(), 0x13C);
    EXPECT_EQ(std::memcmp(area(EeBlock::RomOffset), rom.data(), RomSize), 0);
    EXPECT_EQ(*area(EeBlock::Rom1Offset), 0);
    EXPECT_TRUE(logged(L"Bios Version 1.60"));
    EXPECT_TRUE(logged(L"Load Bios Warning: rom1 module not found, skipping... (this is not an error)"));

    RomSpec small;
    // A second load in the same test: an image shorter than the ROM area is accepted, and its
    // version replaces the former one.
    small.imageSize = 0x100000;
    small.romver = "0230JC20040807";
    configure("small.bin", small);
    LoadBiosImage();
    EXPECT_EQ(BiosVersion, 0x21E);
}

TEST_F(BiosLoadTest, CompanionFilesPreferTheLongNameAndStopAtTheirAreas)
{
    configure("scph.bin", RomSpec());
    write("scph.bin.rom1", "long name");
    write("scph.rom1", "short name");
    write("scph.bin.rom2", ""); // empty: the short name is taken
    write("scph.rom2", "rom2 file");
    // Sixteen bytes too many, so a copy without a limit would write 'E' past the area.
    write("scph.erom", std::string(EeBlock::EromSize + 16, 'E'));
    LoadBiosImage();
    // The areas hold raw bytes without a terminator, so the length is given: both texts have 9
    // characters.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(area(EeBlock::Rom1Offset)), 9), "long name");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(area(EeBlock::Rom2Offset)), 9), "rom2 file");
    EXPECT_EQ(*area(EeBlock::EromOffset + EeBlock::EromSize - 1), 'E');
    EXPECT_EQ(*area(EeBlock::ZeroReadOffset), 0); // nothing past the EROM area
}

TEST_F(BiosLoadTest, FailuresSayWhatIsWrongWithTheConfiguration)
{
    struct Case
    {
        const char* what;
        wxString path;
        const wchar_t* diag;
        // Null where the user message is not checked.
        const wchar_t* user;
    };
    RomSpec noRomver;
    noRomver.withRomver = false;
    const wxString notBios = write("notbios.bin", asString(buildRom(noRomver)));
    const wxString empty = write("empty.bin", "");
    // A path that names only a folder counts as not configured, and an empty file as one that does
    // not exist. Only a file with content gets as far as the check for ROMVER.
    const Case cases[] = {
        {"not configured", wxString(),
         L"BIOS has not been configured, or the configuration has been corrupted.",
         L"The PS2 BIOS could not be loaded.  The BIOS has not been configured, or the configuration has "
         L"been "
         L"corrupted.  Please re-configure."},
        {"a folder", temp.Path() + L"/",
         L"BIOS has not been configured, or the configuration has been corrupted.", nullptr},
        {"missing", temp / L"missing.bin", L"Configured BIOS file does not exist.",
         L"The configured BIOS file does not exist.  Please re-configure."},
        {"empty", empty, L"Configured BIOS file does not exist.", nullptr},
        {"no ROMVER", notBios, L"Configured BIOS file is not a valid PS2 BIOS.",
         L"The configured BIOS file is not a valid PS2 BIOS.  Please re-configure."},
    };
    for (const Case& c : cases)
    {
        AppConfigPaths::SetBiosFilePath(c.path);
        try
        {
            LoadBiosImage();
            ADD_FAILURE() << c.what << ": loaded";
        }
        catch (const Exception::FileNotFound& ex)
        {
            // Caught as FileNotFound but required to be BiosLoadFailed, so handlers for either
            // type see the error.
            ASSERT_NE(dynamic_cast<const Exception::BiosLoadFailed*>(&ex), nullptr) << c.what;
            EXPECT_EQ(ex.DiagMsg(), c.diag) << c.what;
            if (c.user)
            {
                EXPECT_EQ(ex.UserMsg(), c.user) << c.what;
            }
            EXPECT_EQ(static_cast<const Exception::BadStream&>(ex).StreamName, c.path) << c.what;
            // The copy must keep its full type: rethrown through the base class, it still has to
            // arrive as BiosLoadFailed.
            std::unique_ptr<Exception::BaseException> copy(ex.Clone());
            EXPECT_THROW(copy->Rethrow(), Exception::BiosLoadFailed) << c.what;
        }
    }
    // No failed load may leave a version behind; SetUp had set -1.
    EXPECT_EQ(BiosVersion, -1);
}
} // namespace

namespace
{
// Each file starts on a 16-byte boundary, whatever the size of the one before it.
TEST_F(BiosFileTest, FilesOfUnevenSizeBeforeRomverStillLeadToIt)
{
    RomSpec spec;
    spec.withRomver = false;
    // The sizes round up to 0x1240, 0x10 and 0x80, which puts ROMVER at 0x28C0 + 0x12D0 = 0x3B90.
    // Adding them unrounded would give 0x3B75, 27 bytes too early.
    spec.extra = {{"IOPBOOT", 0x1235}, {"EECONF", 1}, {"OSDSYS", 0x7F}, {"ROMVER", 14}};
    const std::vector<u8> rom = buildRom(spec);
    EXPECT_EQ(romDirBiosVersion(rom.data(), rom.size()), 0x13C);

    bool ok = false;
    EXPECT_EQ(describe(spec, &ok), L"Europe  v01.60(07/08/2004)  Console");
    EXPECT_TRUE(ok);
}
} // namespace
