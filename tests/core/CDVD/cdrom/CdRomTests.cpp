// The legacy CD-ROM controller through the IOP's register page: its commands with their one or
// two interrupt stages, sectors of a genisoimage image through the data register and DMA channel
// 3, the timing of reads, bounded FIFOs and transfers, failing and never-ready sources and the
// "cdrom" savestate section.

#include <cstring>

#include "CDVD/CdRom.h"
#include "CDVD/IsoDiscSource.h"
#include "System/PluginErrors.h"
#include "System/SaveState.h"
#include "core/CDVD/IsoImageFixture.h"
#include "core/CDVD/drive/CdvdDriveFixture.h"

using namespace DriveFixture;

namespace
{
constexpr u32 CdromBase = 0x1F801800;
constexpr s32 NormalSpeed = 41962;

u8 bcd(u32 value)
{
    return u8(((value / 10) << 4) | (value % 10));
}

// A source the tests steer; every sector's data bytes name it.
struct FakeSource
{
    static inline std::vector<u32> starts;
    static inline s32 startAnswer = 0;
    static inline s32 bufferAnswer = 0;
    static inline s32 tocAnswer = 0;
    static inline u8 subMode = 0;
    static inline u32 bufferCalls = 0;

    static s32 TAVRO_CALLBACK readTrack(u32 lsn, int)
    {
        starts.push_back(lsn);
        return startAnswer;
    }
    static s32 TAVRO_CALLBACK getBuffer2(u8* buffer)
    {
        bufferCalls++;
        std::memset(buffer, 0x5A, 2340);
        buffer[6] = subMode;
        if (!starts.empty())
            std::memcpy(buffer + 12, &starts.back(), 4);
        return bufferAnswer;
    }
    static s32 TAVRO_CALLBACK getTN(CdvdTrackNumbers*) { return tocAnswer; }
    static s32 TAVRO_CALLBACK getTD(u8, CdvdTrackDescriptor*) { return tocAnswer; }

    static CdvdSourceApi api()
    {
        CdvdSourceApi a = cdvdNoDiscSource;
        a.readTrack = readTrack;
        a.getBuffer2 = getBuffer2;
        a.getTN = getTN;
        a.getTD = getTD;
        return a;
    }
    static void reset()
    {
        starts.clear();
        startAnswer = bufferAnswer = tocAnswer = 0;
        subMode = 0;
        bufferCalls = 0;
    }
};

class CdromTest : public CdvdDriveTest
{
protected:
    CdvdSourceApi fake = FakeSource::api();

    void SetUp() override
    {
        CdvdDriveTest::SetUp();
        FakeSource::reset();
    }

    void useFake() { cdvdSource = &fake; }
    void useImage() { useBootImage(5); }

    std::vector<u8> imageSector(u32 lsn) const
    {
        const u8* at = reinterpret_cast<const u8*>(image.data()) + size_t(lsn) * IsoFixture::IsoSector;
        return std::vector<u8>(at, at + IsoFixture::IsoSector);
    }

    static void w(u32 reg, u8 value) { iopHwWrite8_Page1(CdromBase + reg, value); }
    static u8 r(u32 reg) { return iopHwRead8_Page1(CdromBase + reg); }

    // Bank 0 (which also empties the parameter FIFO), the parameters, the command.
    static void command(u8 code, std::initializer_list<u8> params = {})
    {
        w(0, 0);
        for (u8 p : params)
            w(2, p);
        w(1, code);
    }

    static void ack()
    {
        w(0, 1);
        w(3, 7);
    }

    static u8 irqCode()
    {
        w(0, 1);
        return r(3);
    }

    static std::vector<u8> results()
    {
        w(0, 1);
        std::vector<u8> bytes;
        for (int i = 0; i < 16 && (r(0) & 0x20); ++i)
            bytes.push_back(r(1));
        return bytes;
    }

    static void requestData()
    {
        w(0, 0);
        w(3, 0x80);
    }

    static std::vector<u8> dataBytes(size_t count)
    {
        std::vector<u8> bytes(count);
        for (u8& b : bytes)
            b = r(2);
        return bytes;
    }

    // A command answered and acknowledged.
    void done(u8 code, std::initializer_list<u8> params = {})
    {
        command(code, params);
        runEvent(IopEvent_CdromCommand);
        ack();
    }

    // Setloc to lsn, then ReadN up to its first stage.
    void startReadAt(u32 lsn, u8 read = 0x06)
    {
        const u32 t = lsn + 150;
        done(0x02, {bcd(t / 4500), bcd((t / 75) % 60), bcd(t % 75)});
        command(read);
        runEvent(IopEvent_CdromCommand);
    }

    // The next sector, acknowledging what came before it.
    void nextSector()
    {
        ack();
        clearIrq();
        runEvent(IopEvent_CdromRead);
    }

    static void dma3Start(u32 madr, u32 bcr, u32 chcr)
    {
        iopHwWrite32_Page1(Dpcr, iopHwWord(Dpcr) | 1u << 15);
        iopHwWrite32_Page1(Dicr, 1u << 19);
        iopHwWrite32_Page1(Dma3Madr, madr);
        iopHwWrite32_Page1(Dma3Bcr, bcr);
        iopHwWrite32_Page1(Dma3Chcr, chcr);
    }

    std::vector<u8> ramAt(u32 offset, size_t count) const
    {
        return std::vector<u8>(ram.begin() + offset, ram.begin() + offset + count);
    }
};

TEST_F(CdromTest, GetIdAnswersInTwoStagesAcrossTheAcknowledge)
{
    useImage();
    command(0x1A);
    EXPECT_EQ(delay(IopEvent_CdromCommand), 2048);
    EXPECT_TRUE(r(0) & 0x80) << "busy until the stage runs";
    runEvent(IopEvent_CdromCommand);
    EXPECT_FALSE(r(0) & 0x80);
    EXPECT_TRUE(irqRaised());
    EXPECT_EQ(irqCode(), 0xE3);
    EXPECT_EQ(results(), std::vector<u8>{0x02});
    w(0, 0);
    EXPECT_EQ(r(3), 0xFF) << "bank 0 shows only that an interrupt is there";
    EXPECT_FALSE(pending(IopEvent_CdromCommand)) << "the second stage waits for the acknowledge";

    clearIrq();
    ack();
    EXPECT_EQ(irqCode(), 0);
    EXPECT_EQ(delay(IopEvent_CdromCommand), 2048);
    runEvent(IopEvent_CdromCommand);
    EXPECT_TRUE(irqRaised());
    EXPECT_EQ(irqCode(), 0xE2);
    EXPECT_EQ(results(), (std::vector<u8>{0x00, 0x80, 0x00, 0x00, 'I', 'L', 'V', 'A'}));
    ack();
    EXPECT_FALSE(pending(IopEvent_CdromCommand));
}

TEST_F(CdromTest, CommandSetAnswers)
{
    useImage();
    const u32 blocks = u32(image.size() / IsoFixture::IsoSector) + 150;
    const u8 tdF = bcd(blocks % 75), tdS = bcd((blocks / 75) % 60),
             tdM = bcd(blocks / 4500);
    struct Case
    {
        const char* name;
        u8 code;
        std::vector<u8> params;
        s32 delay;
        u8 firstCode;
        std::vector<u8> first;
        u8 secondCode; // 0: one stage only
        std::vector<u8> second;
    } cases[] = {
        {"Sync", 0x00, {}, 2048, 0xE3, {0x02}, 0, {}},
        {"GetStat", 0x01, {}, 2048, 0xE3, {0x00}, 0, {}},
        {"Setloc", 0x02, {0x00, 0x02, 0x00}, 2048, 0xE3, {0x02}, 0, {}},
        {"Play", 0x03, {}, 2048, 0xE3, {0x00}, 0, {}},
        {"Forward", 0x04, {}, 2048, 0xE2, {0x02}, 0, {}},
        {"Backward", 0x05, {}, 2048, 0xE2, {0x02}, 0, {}},
        {"Standby", 0x07, {}, 2048, 0xE2, {0x02}, 0, {}},
        {"Stop", 0x08, {}, 2048, 0xE2, {0x00}, 0, {}},
        {"Pause", 0x09, {}, 0x40000, 0xE3, {0x00}, 0xE2, {0x02}},
        {"Init", 0x0A, {}, 2048, 0xE3, {0x02}, 0xE2, {0x02}},
        {"Mute", 0x0B, {}, 2048, 0xE3, {0x02}, 0, {}},
        {"Setmode", 0x0E, {0x80}, 2048, 0xE3, {0x02}, 0, {}},
        {"Getparam", 0x0F, {}, 2048, 0xE3, {0x02, 0x00, 0x01, 0x01, 0x00, 0x00}, 0, {}},
        {"GetTN", 0x13, {}, 2048, 0xE3, {0x02, 0x01, 0x01}, 0, {}},
        {"GetTD of the disc", 0x14, {0x00}, 2048, 0xE3, {0x02, tdF, tdS, tdM}, 0, {}},
        {"SeekL", 0x15, {}, 2048, 0xE3, {0x02}, 0xE2, {0x02}},
        {"SeekP", 0x16, {}, 2048, 0xE3, {0x02}, 0xE2, {0x02}},
        {"Test 20", 0x19, {0x20}, 2048, 0xE3, {0x98, 0x06, 0x10, 0xC3}, 0, {}},
        {"Test 22", 0x19, {0x22}, 2048, 0xE3, {'f', 'o', 'r', ' ', 0, 0, 0, 0}, 0, {}},
        {"Test 23", 0x19, {0x23}, 2048, 0xE3, {'C', 'X', 'D', '2', 0, 0, 0, 0}, 0, {}},
        {"Test, other", 0x19, {0x30}, 2048, 0xE3, {}, 0, {}},
        {"Reset", 0x1C, {}, 2048, 0xE3, {0x02}, 0, {}},
        {"ReadTOC", 0x1E, {}, 2048, 0xE3, {0x02}, 0xE2, {0x02}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        cdrReset();
        iopRegs.interrupt = 0;
        clearIrq();
        w(0, 0);
        for (u8 p : c.params)
            w(2, p);
        w(1, c.code);
        EXPECT_EQ(delay(IopEvent_CdromCommand), c.delay);
        runEvent(IopEvent_CdromCommand);
        EXPECT_TRUE(irqRaised());
        EXPECT_EQ(irqCode(), c.firstCode);
        EXPECT_EQ(results(), c.first);
        clearIrq();
        ack();
        if (!c.secondCode)
        {
            EXPECT_FALSE(pending(IopEvent_CdromCommand));
            continue;
        }
        EXPECT_EQ(delay(IopEvent_CdromCommand), 2048);
        runEvent(IopEvent_CdromCommand);
        EXPECT_TRUE(irqRaised());
        EXPECT_EQ(irqCode(), c.secondCode);
        EXPECT_EQ(results(), c.second);
    }

    for (u8 unknown : {0x12, 0x17, 0x18, 0x1D, 0x1F, 0x55})
    {
        SCOPED_TRACE(int(unknown));
        cdrReset();
        iopRegs.interrupt = 0;
        command(unknown);
        EXPECT_FALSE(pending(IopEvent_CdromCommand));
        EXPECT_FALSE(r(0) & 0x80);
    }
}

TEST_F(CdromTest, ReadNDeliversTheImagesSectorsThroughTheDataRegisterAndDma)
{
    useImage();
    EXPECT_EQ(r(0), 0x18);
    done(0x0E, {0x00});
    startReadAt(16);
    EXPECT_EQ(irqCode(), 0xE3);
    EXPECT_EQ(results(), std::vector<u8>{0x02});
    EXPECT_TRUE(irqRaised());
    EXPECT_EQ(delay(IopEvent_CdromRead), NormalSpeed);

    // Not acknowledged yet: the sector waits.
    runEvent(IopEvent_CdromRead);
    EXPECT_EQ(delay(IopEvent_CdromRead), 2048);
    EXPECT_EQ(irqCode(), 0xE3);

    nextSector();
    EXPECT_TRUE(irqRaised());
    EXPECT_EQ(irqCode(), 0xE1);
    EXPECT_EQ(r(0) & 0x78, 0x78) << "results ready and a sector being read";
    EXPECT_EQ(results(), std::vector<u8>{0x22});
    requestData();
    EXPECT_EQ(dataBytes(2048), imageSector(16));
    EXPECT_EQ(delay(IopEvent_CdromRead), NormalSpeed);

    nextSector();
    EXPECT_EQ(irqCode(), 0xE1);
    requestData();
    dma3Start(0x2000, 0x00010200, 0x11000000);
    EXPECT_EQ(ramAt(0x2000, 2048), imageSector(17));
    EXPECT_EQ(ram[0x2800], 0);
    EXPECT_EQ(clears, (std::vector<Clear>{{0x2000, 512}}));
    EXPECT_TRUE(dma3Completed());
    EXPECT_EQ(iopRegs.CP0[IopCop0::Cause] & (1u << 12), 1u << 12);

    // The other control word the controller copies with; the pointer went on past the first half.
    nextSector();
    requestData();
    dma3Start(0x3000, 0x00010100, 0x11400100);
    dma3Start(0x3400, 0x00010100, 0x11400100);
    EXPECT_EQ(ramAt(0x3000, 2048), imageSector(18));
}

TEST_F(CdromTest, DoubleSpeedHalvesTheSectorTime)
{
    useFake();
    for (u8 mode : {0x00, 0x80})
    {
        SCOPED_TRACE(int(mode));
        cdrReset();
        iopRegs.interrupt = 0;
        done(0x0E, {mode});
        startReadAt(0);
        const s32 expected = mode ? 20981 : NormalSpeed;
        EXPECT_EQ(delay(IopEvent_CdromRead), expected);
        nextSector();
        EXPECT_EQ(irqCode(), 0xE1);
        EXPECT_EQ(delay(IopEvent_CdromRead), expected);
    }
}

TEST_F(CdromTest, SetlocPositions)
{
    useFake();
    struct Case
    {
        const char* name;
        std::vector<u8> seekFirst; // Setloc then SeekL before the Setloc under test
        std::vector<u8> setloc;
        u32 lsn;
    } cases[] = {
        {"lead-in end", {}, {0x00, 0x02, 0x00}, 0},
        {"BCD", {}, {0x01, 0x23, 0x45}, 4500 + 23 * 75 + 45 - 150},
        {"00:00:00 keeps the seek position", {0x00, 0x02, 0x20}, {0x00, 0x00, 0x00}, 20},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        cdrReset();
        iopRegs.interrupt = 0;
        FakeSource::starts.clear();
        if (!c.seekFirst.empty())
        {
            done(0x02, {c.seekFirst[0], c.seekFirst[1], c.seekFirst[2]});
            done(0x15);
            runEvent(IopEvent_CdromCommand);
            ack();
        }
        done(0x02, {c.setloc[0], c.setloc[1], c.setloc[2]});
        command(0x06);
        runEvent(IopEvent_CdromCommand);
        EXPECT_EQ(FakeSource::starts, std::vector<u32>{c.lsn});
    }

    // Setloc stops a read that runs.
    EXPECT_TRUE(pending(IopEvent_CdromRead));
    command(0x02, {0x00, 0x02, 0x00});
    EXPECT_FALSE(pending(IopEvent_CdromRead));
}

TEST_F(CdromTest, DataModeTwentyHandsOutTheWholeSectorAndTransfersAreBounded)
{
    useImage();
    done(0x0E, {0x20});
    startReadAt(16);
    nextSector();
    requestData();
    // A block count far beyond the sector: what is left of the 2352 bytes, no more.
    dma3Start(0x1000, 0x0001FFFF, 0x11000000);
    EXPECT_EQ(ramAt(0x1000 + 12, 2048), imageSector(16));
    EXPECT_EQ(std::memcmp(ram.data() + 0x1000, cdvdSectorBuffer, CdromSectorBytes), 0);
    EXPECT_EQ(ram[0x1000 + CdromSectorBytes], 0);
    EXPECT_EQ(clears, (std::vector<Clear>{{0x1000, CdromSectorBytes / 4}}));
    EXPECT_TRUE(dma3Completed());
    EXPECT_EQ(dataBytes(8), std::vector<u8>(8, 0)) << "nothing past the sector buffer";

    // The end of IOP RAM: the copy stops there.
    nextSector();
    requestData();
    EXPECT_EQ(dataBytes(12), std::vector<u8>(cdvdSectorBuffer, cdvdSectorBuffer + 12));
    dma3Start(0x1FFF00, 0x00010200, 0x11000000);
    const std::vector<u8> sector = imageSector(17);
    EXPECT_EQ(ramAt(0x1FFF00, 256), std::vector<u8>(sector.begin(), sector.begin() + 256));
    EXPECT_EQ(ramAt(IopBlock::RamSize, GuardBytes), std::vector<u8>(GuardBytes, GuardByte));
    EXPECT_TRUE(dma3Completed());
}

TEST_F(CdromTest, ChannelThreeControlWords)
{
    useImage();
    startReadAt(16);
    nextSector();
    requestData();
    struct Case
    {
        u32 chcr;
        bool copies, completes;
    } cases[] = {
        {0x41000200, false, false}, // the CDVD drive's own transfer
        {0x01000201, false, true},
        {0x11000000, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.chcr);
        clears.clear();
        setIopHwWord(Dicr, 0);
        setIopHwWord(IOP_I_STAT, 0);
        std::memset(ram.data() + 0x4000, 0, 2048);
        dma3Start(0x4000, 0x00010010, c.chcr);
        EXPECT_EQ(clears.size(), c.copies ? 1u : 0u);
        EXPECT_EQ(ramAt(0x4000, 4) != std::vector<u8>(4, 0), c.copies);
        EXPECT_EQ(dma3Completed(), c.completes);
        EXPECT_EQ((iopHwWord(Dma3Chcr) & 0x01000000) != 0, !c.completes);
    }
}

TEST_F(CdromTest, SourceErrors)
{
    useFake();
    FakeSource::tocAnswer = -1;
    command(0x13);
    runEvent(IopEvent_CdromCommand);
    EXPECT_EQ(irqCode(), 0xE5);
    EXPECT_EQ(results(), (std::vector<u8>{0x03, 0x00, 0x00}));
    ack();
    command(0x14, {0x01});
    runEvent(IopEvent_CdromCommand);
    EXPECT_EQ(irqCode(), 0xE5);
    EXPECT_EQ(results().at(0) & 1, 1);
    ack();

    // A sector the source cannot start: a zeroed sector, error 5, no IOP interrupt, and the
    // controller tries again.
    FakeSource::startAnswer = -1;
    std::memset(cdvdSectorBuffer, 0x77, CdvdSectorBufferSize);
    startReadAt(3);
    nextSector();
    EXPECT_EQ(irqCode(), 0xE5);
    EXPECT_FALSE(irqRaised());
    EXPECT_EQ(results().at(0) & 0x23, 0x23);
    EXPECT_EQ(std::vector<u8>(cdvdSectorBuffer, cdvdSectorBuffer + CdvdSectorBufferSize),
              std::vector<u8>(CdvdSectorBufferSize, 0));
    EXPECT_EQ(FakeSource::bufferCalls, 0u);
    EXPECT_EQ(delay(IopEvent_CdromRead), NormalSpeed);
    EXPECT_EQ(FakeSource::starts, (std::vector<u32>{3, 3}));
}

TEST_F(CdromTest, ASourceThatStaysNotReadyFailsTheSector)
{
    useFake();
    FakeSource::bufferAnswer = -2;
    startReadAt(5);
    nextSector();
    EXPECT_EQ(irqCode(), 0xE5);
    EXPECT_EQ(FakeSource::bufferCalls, CdvdNotReadyPolls + 1);
    EXPECT_TRUE(pending(IopEvent_CdromRead));

    // Ready again: the retried sector arrives.
    FakeSource::bufferAnswer = 0;
    nextSector();
    EXPECT_EQ(irqCode(), 0xE1);
    EXPECT_EQ(FakeSource::starts, (std::vector<u32>{5, 5, 6}));
}

TEST_F(CdromTest, EndOfFilePausesWhenTheModeAsks)
{
    useFake();
    FakeSource::subMode = 0x80;
    for (u8 mode : {0x00, 0x02})
    {
        SCOPED_TRACE(int(mode));
        cdrReset();
        iopRegs.interrupt = 0;
        done(0x0E, {mode});
        startReadAt(0);
        nextSector();
        EXPECT_EQ(irqCode(), 0xE1);
        EXPECT_TRUE(irqRaised());
        EXPECT_EQ(pending(IopEvent_CdromRead), mode == 0x00);
        if (mode == 0x00)
            continue;
        ack();
        EXPECT_EQ(delay(IopEvent_CdromCommand), 2048);
        runEvent(IopEvent_CdromCommand);
        EXPECT_EQ(irqCode(), 0xE3);
        EXPECT_EQ(results(), std::vector<u8>{0x22});
        ack();
        runEvent(IopEvent_CdromCommand);
        EXPECT_EQ(irqCode(), 0xE2);
        EXPECT_EQ(results(), std::vector<u8>{0x02}) << "no longer reading";
    }
}

TEST_F(CdromTest, InterruptEnableEighteenKeepsTheInterruptBack)
{
    useImage();
    w(0, 1);
    w(2, 0x18);
    command(0x00);
    runEvent(IopEvent_CdromCommand);
    EXPECT_EQ(irqCode(), 0xE3);
    EXPECT_FALSE(irqRaised());
}

TEST_F(CdromTest, FifosAreBounded)
{
    useImage();
    w(0, 0);
    w(2, 5);
    w(2, 6);
    for (int i = 0; i < 300; ++i)
        w(2, 0xEE);
    w(1, 0x0D);
    runEvent(IopEvent_CdromCommand);
    ack();
    command(0x0F);
    runEvent(IopEvent_CdromCommand);
    w(0, 1);
    std::vector<u8> read;
    for (int i = 0; i < 10; ++i)
        read.push_back(r(1));
    EXPECT_EQ(read, (std::vector<u8>{0x02, 0x00, 0x05, 0x06, 0x00, 0x00, 0, 0, 0, 0}));
}

TEST_F(CdromTest, ReadInProgressSurvivesASavestate)
{
    useImage();
    startReadAt(16);
    nextSector();
    requestData();
    const std::vector<u8> sector = imageSector(16);
    EXPECT_EQ(dataBytes(100), std::vector<u8>(sector.begin(), sector.begin() + 100));

    SafeArray<u8> buffer;
    SavestateSaver saver(buffer);
    cdrFreeze(saver);
    EXPECT_EQ(saver.GetOffset(), 32u + sizeof(CdromState));
    const u32 savedInterrupt = iopRegs.interrupt;
    const s32 readDelay = delay(IopEvent_CdromRead);
    cdrReset();
    std::memset(cdvdSectorBuffer, 0, CdvdSectorBufferSize);
    cdvdIsoSource.readTrack(0, 1); // the source has moved on
    SavestateLoader loader(buffer);
    iopRegs.interrupt = savedInterrupt;
    cdrFreeze(loader);
    SafeArray<u8> again;
    SavestateSaver saverAgain(again);
    cdrFreeze(saverAgain);
    ASSERT_EQ(saverAgain.GetOffset(), saver.GetOffset());
    EXPECT_EQ(std::memcmp(again.GetPtr(), buffer.GetPtr(), saver.GetOffset()), 0);

    EXPECT_EQ(dataBytes(1948), std::vector<u8>(sector.begin() + 100, sector.end()));
    EXPECT_EQ(delay(IopEvent_CdromRead), readDelay);
    nextSector();
    requestData();
    EXPECT_EQ(dataBytes(2048), imageSector(17));
}

TEST_F(CdromTest, SavestateValuesOutOfRangeAreRefused)
{
    struct Case
    {
        const char* name;
        void (*spoil)(CdromState&);
    } cases[] = {
        {"data offset", [](CdromState& s) { s.dataOffset = 5000; }},
        {"parameter count", [](CdromState& s) { s.paramCount = 9; }},
        {"result position", [](CdromState& s) { s.resultPos = 200; }},
        {"result count", [](CdromState& s) { s.resultCount = 100; }},
        {"reading", [](CdromState& s) { s.reading = 3; }},
        {"stage delay", [](CdromState& s) { s.pendingDelay = -1; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        cdrReset();
        CdromState spoilt = cdromState;
        c.spoil(spoilt);
        std::swap(spoilt, cdromState);
        SafeArray<u8> buffer;
        SavestateSaver saver(buffer);
        cdrFreeze(saver);
        std::swap(spoilt, cdromState);
        SavestateLoader loader(buffer);
        EXPECT_THROW(cdrFreeze(loader), Exception::SaveStateLoadError);
        EXPECT_EQ(cdromState.trackCounter, 1) << "nothing taken";
    }
}
} // namespace
