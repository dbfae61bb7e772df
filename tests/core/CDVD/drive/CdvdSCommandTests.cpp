// The S-commands through the register block, with the NVM and MEC files beside the BIOS file in a
// temporary folder: creation, the layouts of both BIOS generations, the configuration blocks, the
// clock, guest offsets that would reach past the file, and the NVM kept across a machine reset.

#include <sys/stat.h>

#include "CdvdDriveFixture.h"
#include "CDVD/CdvdSCommands.h"
#include "Utilities/Exceptions.h"

using namespace DriveFixture;

namespace
{
// Drives the S-commands the way a guest does, by register writes, then checks three things: the
// answer bytes, the files on disk and the fields of cdvdState. The helper command() does one full
// exchange, while nvm() and putNvm() go round the drive and work on the file itself, so a test can
// plant bytes before a command or see what one stored. Some tests also set cdvdState or
// BiosVersion directly, because the commands take their clock, leftover buffer bytes and layout
// from there. State carries over between the commands of one test, so their order matters.
class CdvdSCommandTest : public CdvdDriveTest
{
protected:
    wxString nvmPath() const { return temp / L"scph.nvm"; }
    wxString mecPath() const { return temp / L"scph.mec"; }

    // Parameters go to 0x17 one byte at a time and must all be in before the opcode is written to
    // 0x16, because that write runs the command. The answer is collected afterwards through
    // results().
    static std::vector<u8> command(u8 c, std::initializer_list<u8> p = {})
    {
        for (u8 b : p)
            cdvdWrite8(0x17, b);
        cdvdWrite8(0x16, c);
        return results();
    }

    std::string nvm() const { return readTextFile(nvmPath()); }

    // Replaces as many bytes as it is given, so the image keeps its size. A missing or empty file
    // starts as a blank image of CdvdNvmSize zeros, which lets a test call this before any command
    // has created the file.
    void putNvm(u32 offset, const std::string& bytes)
    {
        std::string image = nvm();
        if (image.empty())
            image.assign(CdvdNvmSize, '\0');
        image.replace(offset, bytes.size(), bytes);
        ASSERT_TRUE(writeTextFile(nvmPath(), image));
    }
};

// Takes ints so that letters and numbers can share one list; each is cast down to a byte.
std::vector<u8> bytes(std::initializer_list<int> list)
{
    std::vector<u8> v;
    for (int b : list)
        v.push_back(u8(b));
    return v;
}

TEST_F(CdvdSCommandTest, MissingMecFileIsCreatedAndNamesTheRegion)
{
    EXPECT_EQ(command(0x03, {0x00}), bytes({3, 6, 2, 0}));
    EXPECT_TRUE(consoleHas(L"MEC File Not Found, creating substitute..."));
    // The length is given because the data ends in a NUL, which a plain literal conversion would
    // drop.
    EXPECT_EQ(readTextFile(mecPath()), std::string("\x03\x06\x02\x00", 4));

    putNvm(0x180, "Eu\0\0\0\0\0\0");
    // Empties the recorded output; otherwise the message from the first command would still be
    // found and the "made once" check would fail.
    calls().clear();
    const std::vector<u8> region = command(0x36);
    // The second byte is one bit shifted by the first MEC byte: 3 gives 1 << 3 = 0x08, 7 gives
    // 0x80 and 9 gives 0x200, whose low byte is 0. The letters come from NVM offset 0x180.
    EXPECT_EQ(region, bytes({0, 0x08, 0, 'E', 'u', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(consoleHas(L"REGION PARAMS = Oceania Eu"));
    EXPECT_FALSE(consoleHas(L"MEC File Not Found")) << "made once";

    // A region index without a name still answers; its bit does not exist.
    ASSERT_TRUE(writeTextFile(mecPath(), std::string("\x09\x06\x02\x00", 4)));
    EXPECT_EQ(command(0x36)[1], 0);
    ASSERT_TRUE(writeTextFile(mecPath(), std::string("\x07\x06\x02\x00", 4)));
    calls().clear();
    EXPECT_EQ(command(0x36)[1], 0x80);
    EXPECT_TRUE(consoleHas(L"REGION PARAMS = Mexico"));
}

TEST_F(CdvdSCommandTest, NvmIsCreatedChangedAndReadBackAfterAReset)
{
    EXPECT_EQ(command(0x12), bytes({0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(consoleHas(L"NVM File Not Found, Creating Blank File"));
    EXPECT_EQ(nvm(), std::string(CdvdNvmSize, '\0'));

    // The leading 0xEE is not stored: the block at 0x1E0 starts with the 1 that follows it.
    EXPECT_EQ(command(0x13, {0xEE, 1, 2, 3, 4, 5, 6, 7, 8}), bytes({0}));
    // The word address comes high byte first: 0x01FF is word 511, so byte 1022. The data is also
    // sent high byte first but stored low byte first, so AB CD lies in the file as CD AB.
    EXPECT_EQ(command(0x0B, {0x01, 0xFF, 0xAB, 0xCD}), bytes({0}));
    EXPECT_EQ(command(0x38, {9, 8, 7, 6, 5, 4, 3, 2}), bytes({0}));
    EXPECT_EQ(command(0x03, {0x44, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}), bytes({0}));

    const std::string image = nvm();
    ASSERT_EQ(image.size(), CdvdNvmSize);
    EXPECT_EQ(image.substr(0x1E0, 8), std::string("\1\2\3\4\5\6\7\x08", 8));
    EXPECT_EQ(image.substr(1022, 2), "\xCD\xAB");
    EXPECT_EQ(image.substr(0x198, 8), std::string("\x09\x08\x07\x06\x05\x04\x03\x02", 8));
    struct stat st;
    EXPECT_NE(stat((nvmPath() + L".tmp").utf8_str(), &st), 0) << "no temporary file left behind";

    // A machine reset clears the drive; the console's memory is still there.
    iopHwReset();
    EXPECT_EQ(command(0x12), bytes({0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(command(0x0A, {0x01, 0xFF}), bytes({0, 0xAB, 0xCD}));
    EXPECT_EQ(command(0x37), bytes({0, 9, 8, 7, 6, 5, 4, 3, 2}));
    EXPECT_EQ(command(0x03, {0x45}), bytes({0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}));

    // Word addresses stop at 512.
    EXPECT_EQ(command(0x0A, {0x02, 0x00}), bytes({0xFF}));
    EXPECT_EQ(command(0x0B, {0x02, 0x00, 1, 1}), bytes({0xFF}));
    // The refused write must neither change nor lengthen the file.
    EXPECT_EQ(nvm(), image);
}

TEST_F(CdvdSCommandTest, LayoutFollowsTheBiosVersion)
{
    std::string image(CdvdNvmSize, '\0');
    // The added page number keeps equal low offsets in different 256-byte pages apart, since i * 7
    // alone repeats every 256 bytes. Offset 0x1C0 holds 0x41 and 0x1E0 holds 0x21, so a read from
    // the wrong layout shows up.
    for (u32 i = 0; i < CdvdNvmSize; ++i)
        image[i] = char(i * 7 + (i >> 8));
    ASSERT_TRUE(writeTextFile(nvmPath(), image));
    const auto at = [&](u32 offset, u32 n)
    {
        std::vector<u8> v{0};
        for (u32 i = 0; i < n; ++i)
            v.push_back(u8(image[offset + i]));
        return v;
    };
    // Unlike at(), this puts no status byte in front: command 0x41 answers with the 16 bytes
    // alone.
    const auto configBlock = [&](u32 offset)
    {
        std::vector<u8> v;
        for (u32 i = 0; i < 16; ++i)
            v.push_back(u8(image[offset + i]));
        return v;
    };

    // 0x145 and 0x146 sit on either side of the layout change. The version -1 must get the newer
    // layout, so a bare signed "less than 0x146" test would choose wrongly.
    struct Case
    {
        s32 version;
        u32 block12, block17, area0, area1;
    } cases[] = {
        {0x145, 0x1C0, 0x1A0, 0x280, 0x300},
        {0x146, 0x1E0, 0x1B0, 0x270, 0x2B0},
        {-1, 0x1E0, 0x1B0, 0x270, 0x2B0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.version);
        BiosVersion = c.version;
        EXPECT_EQ(command(0x12), at(c.block12, 8));
        // The parameter is a byte offset into the block: with the newer layout, 3 reads from 0x1B0
        // + 3 = 0x1B3.
        EXPECT_EQ(command(0x17, {3}), at(c.block17 + 3, 8));
        // The parameters are mode (0 reads, 1 writes), area and block count. Opening also starts
        // again at the first block.
        command(0x40, {0, 0, 1});
        EXPECT_EQ(command(0x41), configBlock(c.area0));
        command(0x40, {0, 1, 2});
        // Skips block 0, so that the next read must come from 16 bytes further on.
        command(0x41);
        EXPECT_EQ(command(0x41), configBlock(c.area1 + 16));
        command(0x40, {0, 2, 1});
        EXPECT_EQ(command(0x41), configBlock(0x200));
    }
}

TEST_F(CdvdSCommandTest, ConfigurationBlocks)
{
    std::string image(CdvdNvmSize, '\0');
    // Fills area 0, 0x270 to 0x2AF, with one value per block (0x10 to 0x13), so each answer tells
    // which block it came from.
    for (u32 block = 0; block < 4; ++block)
        image.replace(0x270 + block * 16, 16, std::string(16, char(0x10 + block)));
    ASSERT_TRUE(writeTextFile(nvmPath(), image));

    // Opened for writing: reads are refused.
    EXPECT_EQ(command(0x40, {1, 0, 4}), bytes({0}));
    std::vector<u8> refused(16, 0);
    refused[0] = 0x80;
    EXPECT_EQ(command(0x41), refused);

    // Area 0 holds four blocks; a count of six gives two empty ones, then nothing new.
    command(0x40, {0, 0, 6});
    for (u8 block = 0; block < 4; ++block)
        EXPECT_EQ(command(0x41), std::vector<u8>(16, u8(0x10 + block))) << int(block);
    EXPECT_EQ(command(0x41), std::vector<u8>(16, 0));
    EXPECT_EQ(command(0x41), std::vector<u8>(16, 0));
    EXPECT_EQ(cdvdState.configBlockIndex, 6);
    // Plants a marker in the answer buffer. With all six blocks used up, the command still answers
    // 16 bytes but must neither refill nor clear them, nor move the index.
    cdvdState.result[5] = 0x5A;
    const std::vector<u8> stale = command(0x41);
    EXPECT_EQ(stale.size(), 16u);
    EXPECT_EQ(stale[5], 0x5A) << "the buffer is left as it was";
    EXPECT_EQ(cdvdState.configBlockIndex, 6);
    EXPECT_EQ(command(0x43), bytes({0}));
    EXPECT_EQ(cdvdState.configBlockCount, 0);

    // Writes go in while the mode, the count and the area allow.
    command(0x40, {1, 1, 3});
    std::initializer_list<u8> block = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    command(0x42, block);
    command(0x42, block);
    command(0x42, block);
    EXPECT_EQ(cdvdState.configBlockIndex, 2) << "area 1 holds two blocks";
    const std::string written = nvm();
    EXPECT_EQ(written.substr(0x2B0, 16),
              std::string("\1\2\3\4\5\6\7\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F\x10", 16));
    EXPECT_EQ(written.substr(0x2C0, 16), written.substr(0x2B0, 16));
    EXPECT_EQ(written.substr(0x2D0, 16), std::string(16, '\0'));
    command(0x40, {0, 0, 1});
    command(0x42, block);
    EXPECT_EQ(nvm(), written) << "opened for reading: no write";
}

TEST_F(CdvdSCommandTest, GuestOffsetsStayInsideTheFile)
{
    // An area above 2 has no block limit of its own; the file's end is the limit.
    command(0x40, {1, 7, 255});
    std::vector<u8> block(16, 0xEE);
    for (int i = 0; i < 255; ++i)
    {
        for (u8 b : block)
            cdvdWrite8(0x17, b);
        // The writes are done by hand because command() takes an initializer list, which a vector
        // cannot become.
        cdvdWrite8(0x16, 0x42);
    }
    EXPECT_EQ(nvm().size(), CdvdNvmSize);
    EXPECT_EQ(nvm().substr(0x2B0), std::string(CdvdNvmSize - 0x2B0, '\xEE'));
    // Only whole blocks that fit are counted: in a 1024-byte file, (1024 - 0x2B0) / 16 = 21 of the
    // 255 attempts.
    EXPECT_EQ(cdvdState.configBlockIndex, (CdvdNvmSize - 0x2B0) / 16);

    // 255 is the largest offset one parameter byte can carry. The read below must still give its
    // full answer, a status and eight bytes.
    command(0x18, {255, 1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(nvm().size(), CdvdNvmSize);
    EXPECT_EQ(command(0x17, {255}).size(), 9u);

    // The ones mark what the read leaves alone: two bytes lie before the end of the file, so only
    // buffer[0] and buffer[1] may change.
    u8 buffer[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    cdvdReadNvm(buffer, CdvdNvmSize - 2, 8);
    EXPECT_EQ(buffer[1], 0xEE);
    EXPECT_EQ(buffer[2], 1) << "past the end: untouched";
    cdvdWriteNvm(buffer, CdvdNvmSize, 8);
    EXPECT_EQ(nvm().size(), CdvdNvmSize);
}

TEST_F(CdvdSCommandTest, ClockInBcd)
{
    // The state holds plain numbers and the command converts them, so 59 is answered as 0x59. The
    // zero between hour and day is a filler byte.
    cdvdState.clock[CdvdClock_Second] = 59;
    cdvdState.clock[CdvdClock_Minute] = 7;
    cdvdState.clock[CdvdClock_Hour] = 23;
    cdvdState.clock[CdvdClock_Day] = 31;
    cdvdState.clock[CdvdClock_Month] = 12;
    cdvdState.clock[CdvdClock_Year] = 9;
    EXPECT_EQ(command(0x08), bytes({0, 0x59, 0x07, 0x23, 0, 0x31, 0x12, 0x09}));

    // The last seven bytes written count; minute and hour wrap, the month's bit 7 is dropped.
    EXPECT_EQ(command(0x09, {0x99, 0x12, 0x75, 0x25, 0x44, 0x15, 0x91, 0x06}), bytes({0}));
    EXPECT_EQ(cdvdState.clock[CdvdClock_Second], 12);
    EXPECT_EQ(cdvdState.clock[CdvdClock_Minute], 15);
    EXPECT_EQ(cdvdState.clock[CdvdClock_Hour], 1);
    EXPECT_EQ(cdvdState.clock[CdvdClock_Hour + 1], 0);
    EXPECT_EQ(cdvdState.clock[CdvdClock_Day], 15);
    EXPECT_EQ(cdvdState.clock[CdvdClock_Month], 11);
    EXPECT_EQ(cdvdState.clock[CdvdClock_Year], 6);

    // Fewer than seven bytes: the buffer's first seven, never before its start.
    cdvdState.param[6] = 0x01;
    command(0x09, {0x30, 0x20});
    EXPECT_EQ(cdvdState.clock[CdvdClock_Second], 30);
    EXPECT_EQ(cdvdState.clock[CdvdClock_Year], 1);
}

TEST_F(CdvdSCommandTest, FixedAnswersTrayAndUnknownCommands)
{
    EXPECT_EQ(command(0x15), bytes({5}));
    EXPECT_EQ(command(0x1A), bytes({1}));
    EXPECT_EQ(command(0x1E), bytes({0, 0x14, 0, 0, 0}));
    EXPECT_EQ(command(0x20), bytes({0, 1, 0}));
    EXPECT_EQ(command(0x22), std::vector<u8>(10, 0));
    EXPECT_EQ(command(0x03, {0xFD}), bytes({0, 4, 0x12, 0x10, 1, 0x30}));
    for (u8 c : {0x0F, 0x14, 0x16, 0x1B, 0x1C, 0x24, 0x29, 0x31})
        EXPECT_EQ(command(c), bytes({0})) << int(c);
    // The answer is two bytes long but only the first is set; the second shows what the buffer
    // already held.
    cdvdState.result[1] = 0x42;
    EXPECT_EQ(command(0x32), bytes({0, 0x42}));

    EXPECT_EQ(command(0x03, {0x99}), bytes({0x80}));
    // The parameter is printed in hex: 0x99 appears as 99, not 153.
    EXPECT_TRUE(consoleHas(L"*Unknown Mecacon Command param[0]=99"));
    EXPECT_EQ(command(0x04), bytes({0}));
    EXPECT_TRUE(consoleHas(L"SCMD Unknown 4"));

    EXPECT_EQ(command(0x02), bytes({0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})) << "no disc: no sub-channel";

    EXPECT_EQ(command(0x05), bytes({0}));
    EXPECT_EQ(command(0x06, {0}), bytes({0}));
    EXPECT_EQ(cdvdRead8(0x0B), 1);
    // Reading the tray flag clears it, so the next call answers 0. Reads of registers 0x0B and
    // 0x08 leave it set, as the closing sequence below shows.
    EXPECT_EQ(command(0x05), bytes({1})) << "the tray moved";
    EXPECT_EQ(command(0x05), bytes({0}));
    command(0x06, {1});
    EXPECT_EQ(cdvdRead8(0x0B), 0);
    EXPECT_EQ(cdvdRead8(0x08), 10);
    EXPECT_EQ(command(0x05), bytes({1}));
}

TEST_F(CdvdSCommandTest, FileThatCannotBeMadeThrows)
{
    // Both file paths follow the BIOS path, so a missing folder stops the NVM and the MEC file
    // alike. The exception must come out through the register write that ran the command.
    AppConfigPaths::SetBiosFilePath(temp / L"no/such/folder/scph.bin");
    EXPECT_THROW(command(0x12), Exception::CannotCreateStream);
    EXPECT_THROW(command(0x03, {0}), Exception::CannotCreateStream);
}
} // namespace
