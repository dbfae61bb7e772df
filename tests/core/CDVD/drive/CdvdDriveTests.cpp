// The drive's registers, N-commands and read path: sectors of a genisoimage image through DMA
// channel 3 into IOP RAM with the drive's timing and interrupts, seeks and actions, breaks,
// failing and slow sources, the clock and the "cdvd" savestate section.

#include <cstdlib>

#include "CdvdDriveFixture.h"
#include "CDVD/IsoDiscSource.h"
#include "Hw/Counters.h"
#include "System/PluginErrors.h"
#include "System/SaveState.h"
#include "core/CDVD/IsoImageFixture.h"

using namespace DriveFixture;

namespace
{
// Both times follow the formula that ReadModesSizesAndSpeeds checks, bytes * 36864000 / (speed *
// unit): 2064 * 36864000 / (4 * 1638400) = 11610 cycles, and 2048 * 36864000 / (24 * 307200) =
// 10240.
constexpr s32 DvdReadTime = 11610; // 2064 bytes at 4x
constexpr s32 CdReadTime = 10240;  // 2048 bytes at 24x
// A third of a second of the 36864000-cycle clock.
constexpr s32 SpinUp = 12288000;

// A source whose answers the tests set: every sector's bytes name the sector.
struct FakeSource
{
    // The state is static because the source's callbacks are plain functions that carry no object.
    // It therefore outlives a test, and the fixture's SetUp has to reset it.
    static inline s32 bufferAnswer = 0;
    static inline s32 dualType = 0;
    static inline u32 layer1Start = 0;
    static inline std::vector<u32> starts;
    static inline u32 lastLsn = 0;

    // Logs each start, so a test can count the retries and see where a read resumes; the sector is
    // kept for the getBuffer2 call that follows.
    static s32 TAVRO_CALLBACK readTrack(u32 lsn, int)
    {
        starts.push_back(lsn);
        lastLsn = lsn;
        return 0;
    }
    // The number goes into the first four bytes of the 2048 and the rest are zero. The data is
    // written even when bufferAnswer reports a failure.
    static s32 TAVRO_CALLBACK getBuffer2(u8* buffer)
    {
        std::memset(buffer, 0, 2048);
        std::memcpy(buffer, &lastLsn, 4);
        return bufferAnswer;
    }
    static s32 TAVRO_CALLBACK getDualInfo(s32* type, u32* start)
    {
        *type = dualType;
        *start = layer1Start;
        return 0;
    }

    // Not part of api(), so a test that needs a table of contents sets it on its own copy.
    static s32 TAVRO_CALLBACK getToc(void* buffer)
    {
        std::memset(buffer, 0x77, 2048);
        return 0;
    }

    // Starts from the no-disc source so that the entries not replaced here still have that
    // source's functions.
    static CdvdSourceApi api()
    {
        CdvdSourceApi a = cdvdNoDiscSource;
        a.readTrack = readTrack;
        a.getBuffer2 = getBuffer2;
        a.getDualInfo = getDualInfo;
        return a;
    }
    static void reset()
    {
        bufferAnswer = 0;
        dualType = 0;
        layer1Start = 0;
        starts.clear();
    }
};

class CdvdReadTest : public CdvdDriveTest
{
protected:
    // A member and not a local of useFake, because the base TearDown still calls close through
    // cdvdSource after the test body has returned.
    CdvdSourceApi fake = FakeSource::api();

    // The base leaves the no-disc source selected, so each test that reads calls useFake or
    // useImage first.
    void SetUp() override
    {
        CdvdDriveTest::SetUp();
        FakeSource::reset();
    }

    void useFake() { cdvdSource = &fake; }
    void useImage() { useBootImage(9); }

    const u8* imageSector(u32 lsn) const
    {
        return reinterpret_cast<const u8*>(image.data()) + size_t(lsn) * IsoFixture::IsoSector;
    }

    // Runs event 19 until the read has delivered its sectors or stops asking; returns the delays
    // between the events.
    std::vector<s32> runRead(int limit = 64)
    {
        // A read that has to seek gives one delay more than it has sectors, since the seek is an
        // event of its own. The limit ends the loop for a read that keeps rescheduling itself.
        std::vector<s32> delays;
        while (pending(IopEvent_CdvdRead) && limit-- > 0)
        {
            // Taken before the event runs, because running it replaces the delay with that of the
            // next event.
            delays.push_back(delay(IopEvent_CdvdRead));
            runEvent(IopEvent_CdvdRead);
        }
        return delays;
    }
};

TEST_F(CdvdReadTest, DvdReadDeliversTheImagesSectorsWithIdsAndOneInterrupt)
{
    useImage();
    // The block size is in words: 516 * 4 = 2064 bytes, one block for each DVD sector.
    dma3(0x10000, 516, 3); // three 2064-byte sectors
    readCommand(0x08, 20, 3);
    EXPECT_EQ(cdvdRead8(0x05), 0) << "busy";
    EXPECT_EQ(delay(IopEvent_CdvdRead), SpinUp) << "the first read spins the disc up";

    std::vector<s32> delays = runRead();
    EXPECT_EQ(delays, (std::vector<s32>{SpinUp, DvdReadTime, DvdReadTime, DvdReadTime}));
    for (u32 i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        const u8* out = ram.data() + 0x10000 + i * 2064;
        // Sector numbers in the ID are offset by 0x30000, so sector 20 carries 0x30014, stored
        // with the high byte first.
        const u32 number = 20 + i + 0x30000;
        EXPECT_EQ(out[0], 0x20);
        EXPECT_EQ((out[1] << 16) | (out[2] << 8) | out[3], number);
        EXPECT_EQ(std::memcmp(out + 4, std::string(8, '\0').data(), 8), 0);
        // A delivered DVD sector is 12 bytes of header, the 2048 bytes of data and 4 trailing
        // bytes, which makes 2064.
        EXPECT_EQ(std::memcmp(out + 12, imageSector(20 + i), 2048), 0) << "the image's bytes";
        EXPECT_EQ(std::memcmp(out + 2060, "\0\0\0\0", 4), 0);
    }
    EXPECT_TRUE(irqRaised());
    EXPECT_TRUE(eeIntcLine1());
    EXPECT_EQ(cdvdState.interruptReason & 2, 2);
    EXPECT_EQ(cdvdRead8(0x05), 0x4E);
    EXPECT_EQ(cdvdRead8(0x08), 10);
    EXPECT_TRUE(dma3Completed());
    EXPECT_EQ(iopHwWord(Dma3Madr), 0x10000u + 3 * 2064);
    EXPECT_EQ(iopHwWord(Dma3Bcr) >> 16, 0u);
    // The CPU back end is told of each sector's range as it is written, in words, so that code it
    // holds for that memory does not go stale.
    EXPECT_EQ(clears, (std::vector<Clear>{{0x10000, 516}, {0x10000 + 2064, 516}, {0x10000 + 4128, 516}}));
    // The head rests on the sector after the last one read: 20 + 3.
    EXPECT_EQ(cdvdState.sector, 23u);

    // Acknowledged by writing the reason's bits.
    cdvdWrite8(0x08, 2);
    EXPECT_EQ(cdvdState.interruptReason & 2, 0);
}

TEST_F(CdvdReadTest, CdReadWhereTheHeadIsSkipsTheSeekAndRaisesOnlyAtTheEnd)
{
    useImage();
    // With the disc spinning and the head on the target, neither spin-up nor seek is due, so the
    // first event already delivers a sector.
    cdvdState.spinning = 1;
    cdvdState.sector = 30;
    dma3(0x2000, 512, 3);
    readCommand(0x06, 30, 3);
    EXPECT_EQ(cdvdState.seekDone, 1) << "already there";
    EXPECT_EQ(cdvdRead8(0x08), 10);
    EXPECT_EQ(delay(IopEvent_CdvdRead), CdReadTime);

    runEvent(IopEvent_CdvdRead);
    runEvent(IopEvent_CdvdRead);
    EXPECT_FALSE(irqRaised()) << "not before the last sector";
    EXPECT_FALSE(dma3Completed());
    EXPECT_EQ(delay(IopEvent_CdvdRead), CdReadTime);
    runEvent(IopEvent_CdvdRead);
    EXPECT_FALSE(pending(IopEvent_CdvdRead));
    EXPECT_TRUE(irqRaised());
    EXPECT_EQ(cdvdRead8(0x05), 0x4E);
    // Mode 3 of a CD read has no header or trailer, so the three sectors lie back to back and
    // compare in one go.
    EXPECT_EQ(std::memcmp(ram.data() + 0x2000, imageSector(30), 3 * 2048), 0) << "2048-byte mode 3";
}

// A short move costs one read time per sector passed, a longer one a fixed 1105920 cycles (30 ms)
// and a long one 3686400 (100 ms). The fixed cost starts at 16 sectors for DVD and at 8 for CD.
// The distance counts in either direction: 30000 to 10000 is a long seek.
TEST_F(CdvdReadTest, SeekTimeByDistanceAndRow)
{
    useFake();
    struct Case
    {
        u8 command;
        u32 from, to;
        s32 cycles;
    } cases[] = {
        {0x08, 1000, 1010, 10 * DvdReadTime}, {0x08, 1000, 1015, 15 * DvdReadTime},
        {0x08, 1000, 1016, 1105920},          {0x08, 1000, 1100, 1105920},
        {0x08, 30000, 10000, 3686400},        {0x08, 1000, 15764, 3686400},
        {0x06, 1000, 1007, 7 * CdReadTime},   {0x06, 1000, 1008, 1105920},
        {0x06, 1000, 5371, 3686400},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        // Drops the event that the previous case left pending, so the delay read below belongs to
        // this command.
        iopRegs.interrupt = 0;
        cdvdState.spinning = 1;
        cdvdState.sector = c.from;
        readCommand(c.command, c.to, 1);
        EXPECT_EQ(delay(IopEvent_CdvdRead), c.cycles);
        EXPECT_EQ(cdvdState.seekDone, 0);
    }

    // The speed hack replaces all three delays, including the spin-up that spinning = 0 would
    // otherwise cost. TearDown puts the configuration back.
    emuConfig.Speedhacks.fastCDVD = 1;
    iopRegs.interrupt = 0;
    cdvdState.spinning = 0;
    dma3(0, 516, 2);
    readCommand(0x08, 50, 2);
    EXPECT_EQ(runRead(), (std::vector<s32>{3000, 3000, 3000})) << "fastCDVD";
}

// The format byte picks the sector layout and the spindle byte the speed. Unlisted values fall
// back: spindle 9 gives 24x, and format 7 of command 0x07 gives 2352 bytes. The DVD read gives
// 2064 bytes even with format 1.
TEST_F(CdvdReadTest, ReadModesSizesAndSpeeds)
{
    useFake();
    struct Case
    {
        u8 command, spindle, format;
        s32 mode, bytes, speed;
    } cases[] = {
        {0x06, 0, 0, 3, 2048, 24}, {0x06, 0, 1, 2, 2328, 24}, {0x06, 0, 2, 1, 2340, 24},
        {0x07, 1, 0, 0, 2352, 1},  {0x0E, 3, 1, 4, 2368, 4},  {0x07, 4, 2, 0, 2352, 12},
        {0x07, 9, 7, 0, 2352, 24}, {0x08, 0, 1, 3, 2064, 4},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << int(c.command) << " " << int(c.format));
        readCommand(c.command, 0, 1, 0, c.spindle, c.format);
        EXPECT_EQ(cdvdState.readMode, c.mode);
        EXPECT_EQ(cdvdState.sectorBytes, c.bytes);
        EXPECT_EQ(cdvdState.speed, c.speed);
        EXPECT_EQ(cdvdState.retryLimit, 256);
        // The unit acts as the bytes per second at 1x. For example, 2352 bytes at CD 1x take 2352
        // * 36864000 / 307200 = 282240 cycles. The product does not fit in 32 bits, hence s64.
        const s64 unit = c.command == 0x08 ? 1638400 : 307200;
        EXPECT_EQ(cdvdState.readTime, s32(s64(c.bytes) * 36864000 / (c.speed * unit)));
    }
}

TEST_F(CdvdReadTest, FailingSectorIsRetriedToTheLimitThenReportedOnce)
{
    useFake();
    FakeSource::bufferAnswer = -1;
    dma3(0, 516, 1);
    readCommand(0x08, 7, 1, 3);
    const std::vector<s32> delays = runRead();
    // The seek, the first try, three retries; the fourth failure exceeds the limit.
    EXPECT_EQ(delays.size(), 5u);
    EXPECT_EQ(consoleCount(L"CDVD READ ERROR, sector = 0x00000007"), 1);
    EXPECT_FALSE(irqRaised());
    EXPECT_EQ(cdvdRead8(0x05), 0) << "stays busy";
    EXPECT_EQ(FakeSource::starts, (std::vector<u32>{7, 7, 7, 7}));

    // With p[8] 0 the limit is 256.
    FakeSource::reset();
    // The reset above also cleared the failing answer, so it has to be set again; clearing the
    // calls keeps the first error out of the count below.
    FakeSource::bufferAnswer = -1;
    calls().clear();
    readCommand(0x08, 9, 1, 0);
    // One seek, the first try and 256 retries make 258 events, far beyond runRead's default limit
    // of 64.
    EXPECT_EQ(runRead(400).size(), 258u);
    EXPECT_EQ(consoleCount(L"CDVD READ ERROR"), 1);
}

// A sector is delivered whole or not at all: 512 bytes of channel cannot take 2064, so the drive
// copies nothing and asks again after a quarter of the read time, 11610 / 4 = 2902 cycles.
TEST_F(CdvdReadTest, ChannelTooSmallForASectorKeepsTheReadPending)
{
    useFake();
    dma3(0x4000, 128, 1); // 512 bytes
    readCommand(0x08, 3, 1);
    runEvent(IopEvent_CdvdRead); // the seek
    runEvent(IopEvent_CdvdRead);
    EXPECT_EQ(delay(IopEvent_CdvdRead), DvdReadTime / 4);
    EXPECT_TRUE(dma3Completed()) << "the channel ends";
    EXPECT_EQ(ram[0x4000], 0) << "nothing copied";
    EXPECT_FALSE(irqRaised());
    runEvent(IopEvent_CdvdRead);
    EXPECT_EQ(delay(IopEvent_CdvdRead), DvdReadTime / 4) << "and again";

    // Once the channel is large enough the sector goes through.
    dma3(0x4000, 516, 1);
    runEvent(IopEvent_CdvdRead);
    EXPECT_TRUE(irqRaised());
    EXPECT_EQ(ram[0x4000], 0x20);
}

// With dual type 1 the numbers of the second layer start over: sector 2000010 with a layer start
// of 2000000 gives 10 + 0x30000 = 0x3000A and ID byte 0x21. Sectors before the layer start, and
// discs of type 0, keep 0x20 and the plain sum.
TEST_F(CdvdReadTest, LayerOneSectorIds)
{
    useFake();
    struct Case
    {
        s32 dualType;
        u32 lsn;
        u8 id;
        u32 number;
    } cases[] = {
        {1, 2000000, 0x21, 0x30000},
        {1, 2000010, 0x21, 0x3000A},
        {1, 5, 0x20, 0x30005},
        {2, 2000000, 0x21, ~(2000000u + 0x2FFFF) & 0xFFFFFF},
        {2, 2000400, 0x21, ~(2000000u + 0x2FFFF) & 0xFFFFFF},
        {0, 2000000, 0x20, (2000000u + 0x30000) & 0xFFFFFF},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.dualType << " " << c.lsn);
        FakeSource::dualType = c.dualType;
        FakeSource::layer1Start = 2000000;
        iopRegs.interrupt = 0;
        dma3(0x8000, 516, 1);
        readCommand(0x08, c.lsn, 1);
        runRead();
        const u8* out = ram.data() + 0x8000;
        EXPECT_EQ(out[0], c.id);
        EXPECT_EQ(u32((out[1] << 16) | (out[2] << 8) | out[3]), c.number);
        u32 delivered;
        std::memcpy(&delivered, out + 12, 4);
        EXPECT_EQ(delivered, c.lsn) << "the data follows the ID";
    }
}

TEST_F(CdvdReadTest, SectorsAtTheEndOfIopRamAreCutThere)
{
    useFake();
    // This is the mirrored address of 0x1FFF00, 256 bytes before the end of RAM. The first sector
    // is cut to those bytes, which is why the clear below covers 64 words and keeps the address as
    // it was given.
    dma3(0x801FFF00, 516, 2);
    readCommand(0x08, 1, 2);
    runRead();
    EXPECT_EQ(ram[0x1FFF00], 0x20);
    // The guard bytes directly after RAM show any write that ran past the end.
    for (u32 i = 0; i < GuardBytes; ++i)
        ASSERT_EQ(ram[IopBlock::RamSize + i], GuardByte) << "written past IOP RAM at +" << i;
    EXPECT_EQ(clears.front(), (Clear{0x801FFF00, 64}));

    // The table of contents is staged the same way.
    std::memset(ram.data() + 0x1FFF80, 0x11, 0x80);
    CdvdSourceApi toc = fake;
    toc.getTOC = FakeSource::getToc;
    cdvdSource = &toc;
    dma3(0x1FFF80, 512, 1);
    clearIrq();
    // This command transfers at once: no event is run before the checks.
    cdvdWrite8(0x04, 0x09);
    EXPECT_EQ(ram[0x1FFFFF], 0x77);
    for (u32 i = 0; i < GuardBytes; ++i)
        ASSERT_EQ(ram[IopBlock::RamSize + i], GuardByte) << "TOC written past IOP RAM at +" << i;
    EXPECT_TRUE(irqRaised());
    EXPECT_TRUE(dma3Completed());
}

TEST_F(CdvdReadTest, ActionsCompleteWithTheirStates)
{
    useFake();
    // Seek: spin-up first, then positioned at the target.
    paramWords(500, 0);
    cdvdWrite8(0x04, 0x05);
    EXPECT_EQ(delay(IopEvent_CdvdAction), SpinUp);
    EXPECT_EQ(cdvdRead8(0x05), 0);
    runEvent(IopEvent_CdvdAction);
    EXPECT_EQ(cdvdRead8(0x05), 0x40);
    EXPECT_EQ(cdvdRead8(0x08), 10);
    EXPECT_EQ(cdvdState.sector, 500u);
    EXPECT_TRUE(irqRaised());
    EXPECT_TRUE(eeIntcLine1());
    // MSF of sector 500: 0 minutes, 6 + 2 seconds, 50 frames.
    EXPECT_EQ(cdvdRead8(0x0C), 0x00);
    EXPECT_EQ(cdvdRead8(0x0D), 0x08);
    // The position is in BCD, so frame 50 reads as 0x50. At 75 frames a second, 500 = 6 * 75 + 50,
    // and the disc's two-second lead gives second 8.
    EXPECT_EQ(cdvdRead8(0x0E), 0x50);

    // Standby goes to sector 0 (fast seek from 500).
    clearIrq();
    cdvdWrite8(0x04, 0x02);
    EXPECT_EQ(delay(IopEvent_CdvdAction), 1105920);
    runEvent(IopEvent_CdvdAction);
    EXPECT_EQ(cdvdState.sector, 0u);
    EXPECT_EQ(cdvdRead8(0x08), 10);
    EXPECT_TRUE(irqRaised());

    // Stop.
    cdvdState.sector = 77;
    cdvdWrite8(0x04, 0x03);
    EXPECT_EQ(delay(IopEvent_CdvdAction), 6144000);
    runEvent(IopEvent_CdvdAction);
    EXPECT_EQ(cdvdState.spinning, 0);
    EXPECT_EQ(cdvdState.sector, 0u);
    EXPECT_EQ(cdvdRead8(0x05), 0x40);
    EXPECT_EQ(cdvdRead8(0x08), 0);

    // Commands that complete at once, known or not.
    for (u8 c : {0x00, 0x01, 0x04, 0x0F, 0x55})
    {
        // The interrupt is cleared each time, so the one seen was raised by this command, without
        // any event having run.
        clearIrq();
        cdvdWrite8(0x04, c);
        EXPECT_TRUE(irqRaised()) << int(c);
        EXPECT_EQ(cdvdRead8(0x04), c);
    }
    EXPECT_TRUE(consoleHas(L"NCMD Unknown 55"));
}

TEST_F(CdvdReadTest, BreakCancelsABusyReadAndIsIgnoredWhenIdle)
{
    useFake();
    cdvdWrite8(0x07, 0);
    EXPECT_EQ(iopRegs.interrupt, 0u) << "idle (0x4E): nothing";
    // Both idle statuses are tried; the second is set directly because no command has run yet.
    cdvdState.nCommandStatus = 0x40;
    cdvdWrite8(0x07, 0);
    EXPECT_EQ(iopRegs.interrupt, 0u) << "idle (0x40): nothing";

    dma3(0, 516, 4);
    readCommand(0x08, 10, 4);
    runEvent(IopEvent_CdvdRead);
    cdvdWrite8(0x07, 0);
    // The break takes the read's event away and ends through an action event 64 cycles later, so
    // the interrupt comes from there and not from the read.
    EXPECT_FALSE(pending(IopEvent_CdvdRead));
    EXPECT_EQ(delay(IopEvent_CdvdAction), 64);
    EXPECT_EQ(cdvdState.action, CdvdAction_Break);
    cdvdWrite8(0x07, 0);
    EXPECT_EQ(delay(IopEvent_CdvdAction), 64) << "a second break changes nothing";
    runEvent(IopEvent_CdvdAction);
    EXPECT_EQ(cdvdRead8(0x05), 0x4E);
    EXPECT_EQ(cdvdRead8(0x04), 0);
    EXPECT_EQ(cdvdState.reading, 0);
    EXPECT_TRUE(irqRaised());
}

// Two events run before the save, the seek and the first sector, which leaves the head at 41 with
// three sectors to go.
TEST_F(CdvdReadTest, ReadInProgressSurvivesASavestate)
{
    useFake();
    dma3(0x1000, 516, 4);
    readCommand(0x08, 40, 4);
    runEvent(IopEvent_CdvdRead);
    runEvent(IopEvent_CdvdRead);
    ASSERT_EQ(cdvdState.sector, 41u);

    SafeArray<u8> buffer;
    SavestateSaver saver(buffer);
    cdvdFreezeState(saver);
    // The section is a 32-byte header and then the whole state structure.
    EXPECT_EQ(saver.GetOffset(), 32u + sizeof(CdvdState));
    // The pending events belong to the IOP's registers and are not in this section, so the test
    // carries them over the reset by hand.
    const u32 savedInterrupt = iopRegs.interrupt;
    cdvdReset();
    FakeSource::starts.clear();
    SavestateLoader loader(buffer);
    cdvdFreezeState(loader);
    EXPECT_EQ(FakeSource::starts, std::vector<u32>{41}) << "the read is started again at the current sector";
    // Saving again right after the load must give the same bytes, which shows that loading changes
    // nothing in the saved state.
    SafeArray<u8> again;
    SavestateSaver saverAgain(again);
    cdvdFreezeState(saverAgain);
    ASSERT_EQ(saverAgain.GetOffset(), saver.GetOffset());
    EXPECT_EQ(std::memcmp(again.GetPtr(), buffer.GetPtr(), saver.GetOffset()), 0);

    iopRegs.interrupt = savedInterrupt;
    runRead();
    EXPECT_EQ(cdvdState.sector, 44u);
    u32 last;
    // The fourth sector, 40 + 3, lies three sectors into the transfer, with its number after the
    // 12-byte header.
    std::memcpy(&last, ram.data() + 0x1000 + 3 * 2064 + 12, 4);
    EXPECT_EQ(last, 43u);
    EXPECT_TRUE(irqRaised());
}

TEST_F(CdvdDriveTest, SavestateValuesOutOfRangeAreRefused)
{
    struct Case
    {
        const char* name;
        void (*spoil)(CdvdState&);
    } cases[] = {
        {"result position", [](CdvdState& s) { s.resultPos = 40; }},
        {"parameter position", [](CdvdState& s) { s.paramPos = 200; }},
        {"sector size", [](CdvdState& s) { s.sectorBytes = 100000; }},
        {"speed", [](CdvdState& s) { s.speed = 0; }},
        {"action", [](CdvdState& s) { s.action = 9; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        cdvdReset();
        CdvdState spoilt = cdvdState;
        c.spoil(spoilt);
        // The spoilt state is live only while it is being saved. The second swap brings the reset
        // state back, so the load starts from good values.
        std::swap(spoilt, cdvdState);
        SafeArray<u8> buffer;
        SavestateSaver saver(buffer);
        cdvdFreezeState(saver);
        std::swap(spoilt, cdvdState);
        SavestateLoader loader(buffer);
        EXPECT_THROW(cdvdFreezeState(loader), Exception::SaveStateLoadError);
        // The first row's 40 would show up here if the state were taken before it was checked.
        EXPECT_EQ(cdvdState.resultPos, 0) << "nothing taken";
    }
}

TEST_F(CdvdDriveTest, RegisterBlock)
{
    EXPECT_EQ(cdvdRead8(0x05), 0x4E);
    EXPECT_EQ(cdvdRead8(0x17), 0x40);
    EXPECT_EQ(cdvdRead8(0x13), 4);
    EXPECT_EQ(cdvdRead8(0x15), 1);
    EXPECT_EQ(cdvdRead8(0x07), 0);
    EXPECT_EQ(cdvdRead8(0x0F), CdvdDisc_None);
    EXPECT_EQ(cdvdRead8(0x18), 0) << "no results";
    EXPECT_EQ(cdvdRead8(0x30), 0);
    // The register offset is reported as a full address, 0x1F402000 plus the offset.
    EXPECT_TRUE(consoleHas(L"IOP Unknown 8bit read from addr 0x1f402030"));
    cdvdWrite8(0x31, 0x12);
    EXPECT_TRUE(consoleHas(L"IOP Unknown 8bit write to addr 0x1f402031 = 0x12"));

    // The result buffer: 0x15 gives one byte, and reads past it give 0.
    cdvdWrite8(0x16, 0x15);
    EXPECT_EQ(cdvdRead8(0x16), 0x15);
    EXPECT_EQ(cdvdRead8(0x17), 0);
    // Register 0x17 reports an empty result buffer with 0x40 and reads 0 while a byte waits;
    // reading 0x18 takes that byte out.
    EXPECT_EQ(cdvdRead8(0x18), 5);
    EXPECT_EQ(cdvdRead8(0x17), 0x40);
    EXPECT_EQ(cdvdRead8(0x18), 0);

    // Parameters stop at 32 bytes.
    for (int i = 0; i < 40; ++i)
        cdvdWrite8(0x17, u8(i));
    // Writes to 0x17 go to the parameter buffer. The last 8 of the 40 are dropped and do not wrap
    // round, so param[31] still holds 31.
    EXPECT_EQ(cdvdState.paramPos, 32);
    EXPECT_EQ(cdvdState.param[31], 31);
    cdvdWrite8(0x06, 0x99);
    EXPECT_EQ(cdvdState.howTo, 0x99);
}

TEST_F(CdvdDriveTest, TrayOpensAndTheClockClosesIt)
{
    gsRegionMode = Region_NTSC;
    cdvdState.clock[CdvdClock_Second] = 10;
    cdvdVirtualTrayOpen();
    EXPECT_EQ(cdvdRead8(0x0B), 1);
    EXPECT_EQ(cdvdRead8(0x08), 1);
    EXPECT_TRUE(consoleHas(L"Open virtual disk tray"));
    for (int i = 0; i < 120; ++i)
        cdvdVsyncTick();
    // Closed at the second tick of seconds: the first still saw the second it opened in.
    EXPECT_EQ(cdvdRead8(0x0B), 0);
    EXPECT_EQ(cdvdRead8(0x08), 10);
    EXPECT_EQ(cdvdRead8(0x05), 0x40);
    EXPECT_EQ(cdvdState.clock[CdvdClock_Second], 12);
    EXPECT_TRUE(consoleHas(L"Close virtual disk tray"));

    gsRegionMode = Region_PAL;
    // The 120 fields above were exactly two seconds, so the frame count starts from 0 here and the
    // second changes on the 50th field.
    for (int i = 0; i < 49; ++i)
        cdvdVsyncTick();
    EXPECT_EQ(cdvdState.clock[CdvdClock_Second], 12);
    cdvdVsyncTick();
    EXPECT_EQ(cdvdState.clock[CdvdClock_Second], 13) << "50 fields a second on PAL";
    // The region is a global that the fixture does not restore.
    gsRegionMode = Region_NTSC;
}

// The fields are plain numbers, not BCD. Year 3 goes from 28 February to 1 March while the leap
// year 4 has a 29th, and year 99 wraps to 0. The last two rows show the carry stopping at the hour
// and at the second.
TEST_F(CdvdDriveTest, ClockRollsOverDaysMonthsAndYears)
{
    struct Case
    {
        u8 from[6]; // second, minute, hour, day, month, year
        u8 to[6];
    } cases[] = {
        {{59, 59, 23, 28, 2, 3}, {0, 0, 0, 1, 3, 3}},
        {{59, 59, 23, 28, 2, 4}, {0, 0, 0, 29, 2, 4}},
        {{59, 59, 23, 29, 2, 4}, {0, 0, 0, 1, 3, 4}},
        {{59, 59, 23, 30, 4, 9}, {0, 0, 0, 1, 5, 9}},
        {{59, 59, 23, 31, 12, 99}, {0, 0, 0, 1, 1, 0}},
        {{59, 59, 22, 31, 12, 99}, {0, 0, 23, 31, 12, 99}},
        {{58, 59, 23, 31, 12, 99}, {59, 59, 23, 31, 12, 99}},
    };
    const int fields[6] = {CdvdClock_Second, CdvdClock_Minute, CdvdClock_Hour,
                           CdvdClock_Day,    CdvdClock_Month,  CdvdClock_Year};
    gsRegionMode = Region_NTSC;
    for (const Case& c : cases)
    {
        for (int i = 0; i < 6; ++i)
            cdvdState.clock[fields[i]] = c.from[i];
        // One field short of an NTSC second, so a single tick carries through all the fields.
        cdvdState.clockFrames = 59;
        cdvdVsyncTick();
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(cdvdState.clock[fields[i]], c.to[i]) << "field " << i << " of " << int(c.from[3]) << "/"
                                                           << int(c.from[4]) << "/" << int(c.from[5]);
    }
}

TEST_F(CdvdDriveTest, ResetTakesTheHostTimeInTheConsolesZone)
{
    const char* savedTz = std::getenv("TZ");
    // Copied, since changing the environment may invalidate the pointer. The pointer itself still
    // tells an unset variable from an empty one.
    const std::string saved = savedTz ? savedTz : "";
    setenv("TZ", "UTC", 1);
    tzset();
    // 2021-12-31 20:34:56 UTC is 2022-01-01 05:34:56 in GMT+9.
    cdvdSetClock(1640982896);
    const u8* clock = cdvdState.clock;
    EXPECT_EQ(clock[CdvdClock_Second], 56);
    EXPECT_EQ(clock[CdvdClock_Minute], 34);
    EXPECT_EQ(clock[CdvdClock_Hour], 5);
    EXPECT_EQ(clock[CdvdClock_Day], 1);
    EXPECT_EQ(clock[CdvdClock_Month], 1);
    EXPECT_EQ(clock[CdvdClock_Year], 22);
    // The zone holds for the whole process, so it is put back for later tests; a failed EXPECT
    // above does not prevent that.
    if (savedTz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();

    cdvdState.param[3] = 9;
    // Reset clears the parameters and leaves the DVD defaults, whose values agree: 2064 bytes at
    // 4x take 11610 cycles.
    cdvdReset();
    EXPECT_EQ(cdvdState.param[3], 0);
    EXPECT_EQ(cdvdState.readTime, 11610);
    EXPECT_EQ(cdvdState.sectorBytes, 2064);
    EXPECT_EQ(cdvdState.speed, 4);
}

TEST_F(CdvdDriveTest, FirstGenerationSwitchResetsTheIopKeepingItsClock)
{
    // Event due times are counted on this clock, so the reset that the write below causes must
    // leave it running on from its old value.
    iopRegs.cycle = 123456;
    cdvdWrite8(0x14, 0xFE);
    EXPECT_TRUE(consoleHas(L"*TAVRO*: go PS1 mode DISC SPEED = FAST"));
    EXPECT_EQ(iopRegs.cycle, 123456u);
    EXPECT_EQ(iopHwWord(0x1F801450), 8u);
    EXPECT_EQ(iopHwWord(IOP_I_CTRL), 1u);
    cdvdWrite8(0x14, 2);
    EXPECT_TRUE(consoleHas(L"*TAVRO*: go PS1 mode DISC SPEED = 2X"));
}
} // namespace
