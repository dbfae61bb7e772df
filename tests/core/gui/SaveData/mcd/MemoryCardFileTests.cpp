// The file-backed memory-card component through its entry points, over card files in a folder of
// each test's own.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/gui/GuiTestHarness.h"
#include "MemoryCardFiles.h"
#include "Widgets/pxStaticText.h"
#include "common/src/Utilities/RecordingWriter.h"

namespace
{
using Bytes = std::vector<u8>;

constexpr u64 StandardCardBytes = 8650752;

Bytes fileBytes(const wxString& path)
{
    const std::string bytes = GuiTest::readFileBytes(path);
    return Bytes(bytes.begin(), bytes.end());
}

void writeFile(const wxString& path, const Bytes& bytes)
{
    std::ofstream(path.fn_str().data(), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

Bytes pattern(size_t n, u8 seed)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<u8>(seed + i * 13 + (i >> 8));
    return b;
}

u64 xorOfWords(const Bytes& bytes, size_t from, size_t count)
{
    u64 crc = 0;
    for (size_t at = from; at + 8 <= from + count; at += 8)
    {
        u64 word;
        std::memcpy(&word, bytes.data() + at, 8);
        crc ^= word;
    }
    return crc;
}

// Collects the text of each popup before the recorder answers it.
class AlertTexts : public wxModalDialogHook
{
public:
    std::vector<wxString> texts;

    AlertTexts() { Register(); }
    ~AlertTexts() override { Unregister(); }

protected:
    int Enter(wxDialog* dialog) override
    {
        for (wxWindow* child : dialog->GetChildren())
            if (auto* heading = dynamic_cast<pxHeadingText*>(child))
                texts.push_back(heading->GetLabel());
        return wxID_NONE;
    }
    void Exit(wxDialog*) override {}
};

class MemoryCardFileTest : public RecordingConsoleTest
{
protected:
    CardSettingsScope settings;
    McdComponentApi* mcd = nullptr;

    void SetUp() override
    {
        RecordingConsoleTest::SetUp();
        mcd = McdComponentLibrary.NewInstance(8);
        ASSERT_NE(mcd, nullptr);
    }
    void TearDown() override
    {
        McdComponentLibrary.DeleteInstance(mcd);
        DevConsoleEnabled = false;
        RecordingConsoleTest::TearDown();
    }

    void reopen()
    {
        mcd->McdClose(mcd);
        mcd->McdOpen(mcd, nullptr);
    }

    // The lines the console received, each with the colour it was written in (the thread's 20
    // for uncoloured lines).
    static std::vector<std::pair<std::wstring, int>> lines()
    {
        std::vector<std::pair<std::wstring, int>> result;
        int color = Plain;
        for (const RecordedCall& c : calls())
        {
            if (c.op == L"SetColor")
                color = c.color;
            else if (c.op == L"WriteLn")
                result.emplace_back(c.text, color);
        }
        return result;
    }
    static constexpr int Plain = 20;
    static size_t linesWith(const std::wstring& text)
    {
        const auto all = lines();
        return size_t(std::count_if(all.begin(), all.end(),
                                    [&](const auto& l) { return l.first.find(text) != std::wstring::npos; }));
    }
};

TEST_F(MemoryCardFileTest, DefaultNamesAndSlotIndexes)
{
    const wchar_t* const names[] = {L"Mcd001.ps2",
                                    L"Mcd002.ps2",
                                    L"Mcd-Multitap1-Slot02.ps2",
                                    L"Mcd-Multitap1-Slot03.ps2",
                                    L"Mcd-Multitap1-Slot04.ps2",
                                    L"Mcd-Multitap2-Slot02.ps2",
                                    L"Mcd-Multitap2-Slot03.ps2",
                                    L"Mcd-Multitap2-Slot04.ps2"};
    for (uint index = 0; index < 8; ++index)
        EXPECT_EQ(FileMcd_GetDefaultName(index), names[index]) << index;
    EXPECT_EQ(FileMcd_GetDefaultName(8), L"");

    // Each port and slot reaches its own file: a save of the index's number lands only there.
    emuConfig.MultitapPort0_Enabled = emuConfig.MultitapPort1_Enabled = true;
    for (uint index = 0; index < 8; ++index)
        settings.enable(index);
    mcd->McdOpen(mcd, nullptr);
    const struct
    {
        u32 port, slot;
        uint index;
    } slots[] = {{0, 0, 0}, {1, 0, 1}, {0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {1, 1, 5}, {1, 2, 6}, {1, 3, 7}};
    for (const auto& s : slots)
    {
        ASSERT_TRUE(mcd->McdIsPresent(mcd, s.port, s.slot));
        const u8 mark = static_cast<u8>(s.index);
        EXPECT_EQ(mcd->McdSave(mcd, s.port, s.slot, &mark, 0, 1), 1);
    }
    for (uint index = 0; index < 8; ++index)
        EXPECT_EQ(CardImage(settings.path(index))[0], index) << index;
    // Ports and slots beyond the eight are no card.
    u8 byte = 0xAA;
    EXPECT_EQ(mcd->McdIsPresent(mcd, 2, 0), 0);
    EXPECT_EQ(mcd->McdIsPresent(mcd, 0, 4), 0);
    EXPECT_EQ(mcd->McdRead(mcd, 2, 1, &byte, 0, 1), 1);
    EXPECT_EQ(byte, 0);
}

TEST_F(MemoryCardFileTest, OpenLogsEachSlotAndCreatesMissingCards)
{
    emuConfig.MultitapPort1_Enabled = true;
    settings.enable(0);
    settings.enable(3); // port 0's multitap is off: neither logged nor opened
    settings.enable(5);
    appConfig->Mcd[6].Filename = wxFileName();
    settings.enable(6);
    settings.enable(7);
    writeFile(settings.path(7), {}); // an empty file is made a new card
    mcd->McdOpen(mcd, nullptr);

    const std::wstring folder = settings.folder.ToStdWstring() + L"/";
    const std::vector<std::pair<std::wstring, int>> expected = {
        {L"McdSlot 0: " + folder + L"Mcd001.ps2", 1},
        {L"(FileMcd) Creating new 8MB memory card: " + folder + L"Mcd001.ps2", Plain},
        {L"McdSlot 1: " + folder + L"Mcd002.ps2 [disabled]", 6},
        {L"McdSlot 5: " + folder + L"Mcd-Multitap2-Slot02.ps2", 1},
        {L"(FileMcd) Creating new 8MB memory card: " + folder + L"Mcd-Multitap2-Slot02.ps2", Plain},
        {L"McdSlot 6: " + folder + L" [empty filename]", 6},
        {L"McdSlot 7: " + folder + L"Mcd-Multitap2-Slot04.ps2", 1},
        {L"(FileMcd) Creating new 8MB memory card: " + folder + L"Mcd-Multitap2-Slot04.ps2", Plain},
    };
    EXPECT_EQ(lines(), expected);

    for (uint index : {0u, 5u, 7u})
    {
        const Bytes card = fileBytes(settings.path(index));
        EXPECT_EQ(card.size(), StandardCardBytes) << index;
        EXPECT_TRUE(std::all_of(card.begin(), card.end(), [](u8 b) { return b == 0xFF; })) << index;
    }
    EXPECT_FALSE(wxFileExists(settings.path(1)));
    EXPECT_FALSE(wxFileExists(settings.path(3)));
    const bool present[8] = {true, false, false, false, false, true, false, true};
    const u32 ports[8] = {0, 1, 0, 0, 0, 1, 1, 1}, onPort[8] = {0, 0, 1, 2, 3, 1, 2, 3};
    for (uint index = 0; index < 8; ++index)
        EXPECT_EQ(mcd->McdIsPresent(mcd, ports[index], onPort[index]), s32(present[index])) << index;

    McdSizeInfo info = {};
    mcd->McdGetSizeInfo(mcd, 0, 0, &info);
    EXPECT_EQ(info.SectorSize, 512);
    EXPECT_EQ(info.EraseBlockSizeInSectors, 16);
    EXPECT_EQ(info.McdSizeInSectors, 16384u);
    EXPECT_EQ(mcd->McdGetCRC(mcd, 0, 0), 0u) << "an even count of all-ones words cancels out";

    // Close leaves no card; a later open finds the files made before and creates nothing.
    mcd->McdClose(mcd);
    EXPECT_EQ(mcd->McdIsPresent(mcd, 0, 0), 0);
    calls().clear();
    mcd->McdOpen(mcd, nullptr);
    EXPECT_EQ(linesWith(L"Creating"), 0u);
    EXPECT_EQ(mcd->McdIsPresent(mcd, 0, 0), 1);
}

TEST_F(MemoryCardFileTest, CardsThatCannotBeMadeOrOpenedAreDisabledWithAnAlert)
{
    const wxString disabled0 = L"The memory card in slot 0 has been automatically disabled.  You can correct "
                               L"the problem\nand re-enable "
                               L"the memory card at any time using Config:Memory cards from the main menu.";
    settings.enable(0);
    settings.enable(1);
    // Slot 0's file sits in a folder that does not exist; slot 1's path is a folder.
    appConfig->Mcd[0].Filename = wxFileName(L"missing/Mcd001.ps2");
    ASSERT_TRUE(wxMkdir(settings.path(1)));
    {
        GuiTest::ModalDialogRecorder dialogs({wxID_OK, wxID_OK});
        AlertTexts texts;
        mcd->McdOpen(mcd, nullptr);
        ASSERT_EQ(dialogs.Records().size(), 2u);
        EXPECT_EQ(dialogs.Records()[0].title, L"TAVRO Message");
        EXPECT_EQ(dialogs.Records()[1].title, L"TAVRO Message");
        ASSERT_EQ(texts.texts.size(), 2u);
        EXPECT_EQ(texts.texts[0],
                  L"Could not create a memory card file: \n\n" + settings.path(0) + L"\n\n" + disabled0);
        EXPECT_TRUE(texts.texts[1].StartsWith(L"Access denied to memory card file: \n\n" + settings.path(1) +
                                              L"\n\nThe memory card in slot 1 "))
            << texts.texts[1].utf8_str();
    }
    EXPECT_EQ(mcd->McdIsPresent(mcd, 0, 0), 0);
    EXPECT_EQ(mcd->McdIsPresent(mcd, 1, 0), 0);
    EXPECT_TRUE(appConfig->Mcd[0].Enabled) << "the settings stay";
}

TEST_F(MemoryCardFileTest, ReadsSavesAndErasesReachTheFileAtTheirOffsets)
{
    settings.enable(0);
    mcd->McdOpen(mcd, nullptr);
    CardImage card(settings.path(0));
    const Bytes stored = pattern(1000, 5);
    std::copy(stored.begin(), stored.end(), card.begin() + 0x21 * 528 + 3);

    Bytes read(1000, 0);
    EXPECT_EQ(mcd->McdRead(mcd, 0, 0, read.data(), 0x21 * 528 + 3, 1000), 1);
    EXPECT_EQ(read, stored);

    // A save clears bits only: 0x0F over 0xF0 stores 0x00 and warns once; over 0xFF it stores 0x0F.
    card[100] = 0xF0;
    const u8 saved[2] = {0x0F, 0x0F};
    calls().clear();
    EXPECT_EQ(mcd->McdSave(mcd, 0, 0, saved, 100, 2), 1);
    EXPECT_EQ(card[100], 0x00);
    EXPECT_EQ(card[101], 0x0F);
    EXPECT_EQ(card[99], 0xFF);
    EXPECT_EQ(card[102], 0xFF);
    EXPECT_EQ(lines(), (std::vector<std::pair<std::wstring, int>>{
                           {L"(FileMcd) Warning: writing to uncleared data.", 15}}));

    // A frame written at a sector's offset lands there and nowhere else.
    const Bytes frame = pattern(128, 0x77);
    EXPECT_EQ(mcd->McdSave(mcd, 0, 0, frame.data(), 0x30 * 528 + 384, 128), 1);
    EXPECT_TRUE(std::equal(frame.begin(), frame.end(), card.begin() + 0x30 * 528 + 384));
    EXPECT_EQ(card[0x30 * 528 + 383], 0xFF);
    EXPECT_EQ(card[0x30 * 528 + 512], 0xFF);

    // Erasing the block at 8448 x 3 sets bytes 25,344 to 33,791 to 0xFF.
    std::fill(card.begin() + 25000, card.begin() + 34000, 0x11);
    EXPECT_EQ(mcd->McdEraseBlock(mcd, 0, 0, 8448 * 3), 1);
    EXPECT_EQ(card[25343], 0x11);
    EXPECT_TRUE(std::all_of(card.begin() + 25344, card.begin() + 33792, [](u8 b) { return b == 0xFF; }));
    EXPECT_EQ(card[33792], 0x11);

    // The checksum XORs every 64-bit word.
    const Bytes image(card.begin(), card.end());
    EXPECT_EQ(mcd->McdGetCRC(mcd, 0, 0), xorOfWords(image, 0, image.size()));
    EXPECT_NE(mcd->McdGetCRC(mcd, 0, 0), 0u);

    // Closed and reopened, by this instance or a new one (once this one has let it go), the card
    // holds the same bytes.
    reopen();
    McdComponentApi* other = McdComponentLibrary.NewInstance(8);
    for (McdComponentApi* m : {mcd, other})
    {
        if (m == other)
        {
            mcd->McdClose(mcd);
            other->McdOpen(other, nullptr);
        }
        Bytes all(image.size());
        ASSERT_EQ(m->McdRead(m, 0, 0, all.data(), 0, int(all.size())), 1);
        EXPECT_TRUE(all == image);
    }
    McdComponentLibrary.DeleteInstance(other);
    McdComponentLibrary.DeleteInstance(nullptr);
    EXPECT_EQ(fileBytes(settings.path(0)), image);
}

// A save or erase that does not reach the file fails, and the log names the file and the reason.
TEST_F(MemoryCardFileTest, WritesThatFailAreReportedAndLogged)
{
    settings.enable(0);
    mcd->McdOpen(mcd, nullptr);
    ASSERT_EQ(failWritesTo(settings.path(0)), 1);
    const std::wstring line =
        L"(FileMcd) Failed to write to memory card file " + settings.path(0).ToStdWstring() + L": ";
    const u8 frame[128] = {};
    calls().clear();
    EXPECT_EQ(mcd->McdSave(mcd, 0, 0, frame, 0x30 * 528, 128), 0);
    EXPECT_EQ(mcd->McdEraseBlock(mcd, 0, 0, 8448), 0);
    EXPECT_EQ(linesWith(line + L"No space left on device"), 2u);
    // Beyond the image nothing is written either.
    EXPECT_EQ(mcd->McdSave(mcd, 0, 0, frame, u32(StandardCardBytes) - 64, 128), 0);
    EXPECT_EQ(linesWith(line + L"the address lies beyond the end of the card image"), 1u);
}

TEST_F(MemoryCardFileTest, FirstGenerationImagesAreReadPastTheirHeader)
{
    settings.enable(0);
    const struct
    {
        size_t length;
        size_t shift;
    } images[] = {{131136, 64}, {134976, 3904}, {131137, 0}};
    for (const auto& image : images)
    {
        SCOPED_TRACE(image.length);
        const Bytes bytes = pattern(image.length, 9);
        writeFile(settings.path(0), bytes);
        reopen();
        Bytes read(16);
        EXPECT_EQ(mcd->McdRead(mcd, 0, 0, read.data(), 0, 16), 1);
        EXPECT_TRUE(std::equal(read.begin(), read.end(), bytes.begin() + image.shift));
        McdSizeInfo info = {};
        mcd->McdGetSizeInfo(mcd, 0, 0, &info);
        EXPECT_EQ(info.McdSizeInSectors, image.length / 528);
        // Three chunks of four blocks, counted from the shift.
        EXPECT_EQ(mcd->McdGetCRC(mcd, 0, 0), xorOfWords(bytes, image.shift, 3 * 33792));
        const u8 zero = 0;
        EXPECT_EQ(mcd->McdSave(mcd, 0, 0, &zero, 10, 1), 1);
        EXPECT_EQ(fileBytes(settings.path(0))[10 + image.shift], 0);
    }
}

TEST_F(MemoryCardFileTest, AccessesPastTheImageStayInsideTheDestinationAndTheFile)
{
    // A card of any size is served: 1000 bytes here.
    settings.enable(0);
    const Bytes bytes = pattern(1000, 1);
    writeFile(settings.path(0), bytes);
    mcd->McdOpen(mcd, nullptr);

    // A read across the end fills what the file has and leaves the rest of the destination.
    Bytes dest(40, 0xCC);
    EXPECT_EQ(mcd->McdRead(mcd, 0, 0, dest.data() + 10, 990, 20), 1);
    EXPECT_TRUE(std::equal(bytes.begin() + 990, bytes.end(), dest.begin() + 10));
    EXPECT_TRUE(std::all_of(dest.begin() + 20, dest.end(), [](u8 b) { return b == 0xCC; }));
    EXPECT_TRUE(std::all_of(dest.begin(), dest.begin() + 10, [](u8 b) { return b == 0xCC; }));
    // Wholly past the end, or of no bytes: a failure that touches nothing.
    dest.assign(40, 0xCC);
    EXPECT_EQ(mcd->McdRead(mcd, 0, 0, dest.data(), 5000, 40), 0);
    EXPECT_EQ(mcd->McdRead(mcd, 0, 0, dest.data(), 0, 0), 0);
    EXPECT_EQ(mcd->McdRead(mcd, 0, 0, dest.data(), 0, -5), 0);
    EXPECT_TRUE(std::all_of(dest.begin(), dest.end(), [](u8 b) { return b == 0xCC; }));

    // Saves and erases that would reach past the end are refused and the file stays as it was.
    const Bytes data(20, 0);
    EXPECT_EQ(mcd->McdSave(mcd, 0, 0, data.data(), 990, 20), 0);
    EXPECT_EQ(mcd->McdSave(mcd, 0, 0, data.data(), 0xFFFFFFF0u, 20), 0);
    EXPECT_EQ(mcd->McdSave(mcd, 0, 0, data.data(), 0, -1), 0);
    EXPECT_EQ(mcd->McdEraseBlock(mcd, 0, 0, 0), 0);
    EXPECT_EQ(mcd->McdEraseBlock(mcd, 0, 0, 0xFFFFFF00u), 0);
    EXPECT_EQ(fileBytes(settings.path(0)), bytes);
    // The last bytes can be saved.
    EXPECT_EQ(mcd->McdSave(mcd, 0, 0, data.data(), 980, 20), 1);
    EXPECT_EQ(fileBytes(settings.path(0)).size(), 1000u);
    EXPECT_EQ(mcd->McdGetCRC(mcd, 0, 0), 0u) << "no whole chunk of four blocks";
}

TEST_F(MemoryCardFileTest, ASlotWithoutAFileIsADisabledCard)
{
    mcd->McdOpen(mcd, nullptr);
    Bytes dest(16, 0xCC);
    const Bytes data(16, 0);
    DevConsoleEnabled = true;
    EXPECT_EQ(mcd->McdIsPresent(mcd, 0, 0), 0);
    EXPECT_EQ(mcd->McdRead(mcd, 0, 0, dest.data(), 0, 16), 1);
    EXPECT_EQ(dest, Bytes(16, 0));
    EXPECT_EQ(mcd->McdSave(mcd, 0, 0, data.data(), 0, 16), 1);
    EXPECT_EQ(mcd->McdEraseBlock(mcd, 0, 0, 0), 1);
    EXPECT_EQ(mcd->McdGetCRC(mcd, 0, 0), 0u);
    McdSizeInfo info = {};
    mcd->McdGetSizeInfo(mcd, 0, 0, &info);
    EXPECT_EQ(info.McdSizeInSectors, 16384u);
    EXPECT_EQ(linesWith(L"(FileMcd) Ignoring attempted read from disabled card."), 1u);
    EXPECT_EQ(linesWith(L"(FileMcd) Ignoring attempted save/write to disabled card."), 1u);
    EXPECT_EQ(linesWith(L"MemoryCard: Ignoring erase for disabled card."), 1u);
    EXPECT_FALSE(wxFileExists(settings.path(0)));

    // Only interface version 8 makes an instance.
    EXPECT_EQ(McdComponentLibrary.NewInstance(7), nullptr);
    EXPECT_EQ(McdComponentLibrary.NewInstance(9), nullptr);
}

TEST_F(MemoryCardFileTest, BlankCardFilesOfEachSize)
{
    const struct
    {
        uint megabytes;
        size_t length;
    } sizes[] = {{8, 8650752}, {16, 17301504}, {64, 69206016}};
    for (const auto& s : sizes)
    {
        SCOPED_TRACE(s.megabytes);
        const wxString path = settings.folder + wxString::Format(L"/blank%u.ps2", s.megabytes);
        calls().clear();
        ASSERT_TRUE(CreateBlankCardFile(path, s.megabytes));
        EXPECT_EQ(
            lines(),
            (std::vector<std::pair<std::wstring, int>>{
                {wxString::Format(L"(FileMcd) Creating new %uMB memory card: ", s.megabytes).ToStdWstring() +
                     path.ToStdWstring(),
                 Plain}}));
        const Bytes card = fileBytes(path);
        EXPECT_EQ(card.size(), s.length);
        EXPECT_TRUE(std::all_of(card.begin(), card.end(), [](u8 b) { return b == 0xFF; }));
    }
    // A file written over is cut to the new size; a folder that does not exist makes no card.
    const wxString path = settings.folder + L"/blank64.ps2";
    ASSERT_TRUE(CreateBlankCardFile(path, 8));
    EXPECT_EQ(fileBytes(path).size(), 8650752u);
    EXPECT_FALSE(CreateBlankCardFile(settings.folder + L"/missing/card.ps2", 8));
}
} // namespace

namespace
{
// Two instances on one card file: the second is refused with the file named while the first has
// it open, whether the first is another component in this process or another process, and gets
// it once the first has closed it.
TEST_F(MemoryCardFileTest, ACardFileOpenElsewhereIsRefusedWithItsName)
{
    settings.enable(0);
    mcd->McdOpen(mcd, nullptr);
    ASSERT_EQ(mcd->McdIsPresent(mcd, 0, 0), 1);
    const wxString inUse = L"Memory card file is in use: \n\n" + settings.path(0) +
                           L"\n\nThe file is in use by another running copy of the program, or by another "
                           L"card slot.\n\nThe memory card in slot 0 has been automatically disabled.";

    McdComponentApi* second = McdComponentLibrary.NewInstance(8);
    // The second opens with one alert naming the file, and without the card.
    const auto refusedOpen = [&]
    {
        GuiTest::ModalDialogRecorder dialogs({wxID_OK});
        AlertTexts texts;
        second->McdOpen(second, nullptr);
        ASSERT_EQ(texts.texts.size(), 1u);
        EXPECT_TRUE(texts.texts[0].StartsWith(inUse)) << texts.texts[0].utf8_str();
        EXPECT_EQ(second->McdIsPresent(second, 0, 0), 0);
    };
    refusedOpen();
    EXPECT_EQ(linesWith(L"(FileMcd) Cannot lock memory card file " + settings.path(0).ToStdWstring()), 1u);
    // The first goes on with its card.
    const u8 data[4] = {1, 2, 3, 4};
    EXPECT_EQ(mcd->McdSave(mcd, 0, 0, data, 0, 4), 1);

    mcd->McdClose(mcd);
    second->McdOpen(second, nullptr);
    EXPECT_EQ(second->McdIsPresent(second, 0, 0), 1);
    second->McdClose(second);

    // Another process holds it: the same refusal, until that process is gone.
    int ready[2], release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        silenceConsole();
        McdComponentApi* other = McdComponentLibrary.NewInstance(8);
        other->McdOpen(other, nullptr);
        const char present = char(other->McdIsPresent(other, 0, 0));
        char byte = 0;
        if (::write(ready[1], &present, 1) != 1 || ::read(release[0], &byte, 1) != 1)
            ::_exit(2);
        ::_exit(0);
    }
    char present = 0;
    ASSERT_EQ(::read(ready[0], &present, 1), 1);
    EXPECT_EQ(present, 1) << "the other process has the card";
    refusedOpen();
    ASSERT_EQ(::write(release[1], "x", 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    for (int fd : {ready[0], ready[1], release[0], release[1]})
        ::close(fd);
    second->McdOpen(second, nullptr);
    EXPECT_EQ(second->McdIsPresent(second, 0, 0), 1);
    McdComponentLibrary.DeleteInstance(second);
}
} // namespace
