// The toIPU and fromIPU channels started through their CHCR registers, feeding and draining the
// IPU while the guest polls it and the event test runs their events.
#include "IpuFixture.h"
#include "System/SaveState.h"

namespace
{
// Drives IPU colour conversion through the two DMA channels and checks the registers, events and
// memory they leave behind. A test places quadwords and tags in the fixture's RAM block, starts
// channels with startChannel, then alternates runEvents with reads of IPU_CTRL until the channels
// stop. Most compare what arrives at Destination with cscRgb32 of the same input, so a quadword
// lost, repeated or moved out of order shows up as wrong pixels. The machine state is global, so
// loops over many cases call resetMachine at the start of each one.
constexpr u32 Source = 0x1000;
constexpr u32 Destination = 0x8000;
constexpr u32 Tags = 0x4000;
// The command code sits in the top four bits; the tests OR in the macroblock count, which is 1
// throughout.
constexpr u32 CscCommand = 7u << 28;

// Tag ids as storeTag shifts them to bit 28 of a tag's first word. CHCR keeps the id of the last
// tag at the same position, which the restart test uses.
constexpr u32 TagRefe = 0, TagCnt = 1, TagNext = 2, TagRef = 3, TagEnd = 7;

class IpuDma : public IpuTest
{
protected:
    // A guest that restarts each channel, in parts of the given sizes, whenever it has stopped,
    // until both have moved all their parts and the IPU is idle.
    static bool feedAndDrain(const std::vector<u32>& inParts, const std::vector<u32>& outParts,
                             u32 inChcr = 0)
    {
        size_t in = 0, out = 0;
        // The bound turns a channel that never stops into a false result instead of a hang.
        for (int i = 0; i < 1000; ++i)
        {
            if (in < inParts.size() && !running(ToIpuBase))
            {
                // Only the first part names its address. Later parts go on from the MADR the
                // channel left, so a wrong advance corrupts the result: after 5 quadwords from
                // 0x1000 the next part must start at 0x1050.
                startChannel(ToIpuBase, inChcr, in ? eeHwWord(ToIpuBase + DMA_MADR) : Source, inParts[in]);
                ++in;
            }
            if (out < outParts.size() && !running(FromIpuBase))
            {
                startChannel(FromIpuBase, 0, out ? eeHwWord(FromIpuBase + DMA_MADR) : Destination,
                             outParts[out]);
                ++out;
            }
            runEvents();
            // Stopped channels alone do not mean the end, since both can be stopped between two
            // parts; the part counters must have run out as well.
            if (in == inParts.size() && out == outParts.size() && !running(ToIpuBase) &&
                !running(FromIpuBase) && !busy())
                return true;
            read(IPU_CTRL);
        }
        return false;
    }

    // A toIPU chain started at the tag list.
    static bool chain(u32 outQwc)
    {
        // The drain starts first so that output has somewhere to go. The toIPU channel starts with
        // QWC 0, so it has no block to finish and begins by reading the tag at Tags.
        startChannel(FromIpuBase, 0, Destination, outQwc);
        startChannel(ToIpuBase, ChcrChain, 0, 0, Tags);
        return pollUntil([] { return !running(ToIpuBase) && !running(FromIpuBase) && !busy(); });
    }
};

TEST_F(IpuDma, NormalTransfersSplitAtEveryQuadword)
{
    // CSC of one macroblock: 24 quadwords in, 64 out.
    constexpr u32 In = CscInputQuadwords, Out = CscRgb32Quadwords;
    const std::vector<u128> data = countingQuadwords(In);
    const std::vector<u128> expected = cscRgb32(data);
    for (u32 inSplit = 1; inSplit <= In; ++inSplit)
        for (u32 outSplit = 1; outSplit <= Out; ++outSplit)
        {
            SCOPED_TRACE(testing::Message() << "in " << inSplit << ", out " << outSplit);
            resetMachine();
            store(Source, data);
            write(IPU_CMD, CscCommand | 1);
            std::vector<u32> inParts = {inSplit}, outParts = {outSplit};
            // A split equal to the whole length gives a single part. An empty second part would be
            // the normal-mode start without data that ChannelStartErrors expects to stop the IPU.
            if (inSplit < In)
                inParts.push_back(In - inSplit);
            if (outSplit < Out)
                outParts.push_back(Out - outSplit);
            ASSERT_TRUE(feedAndDrain(inParts, outParts));
            EXPECT_EQ(load(Destination, Out), expected);
            // Bit 3 of D_STAT belongs to fromIPU and bit 4 to toIPU.
            EXPECT_EQ(eeHwWord(D_STAT) & 0x18, 0x18u) << "both channels raised their interrupts";
            EXPECT_TRUE(takeIntc());
            EXPECT_EQ(ipuBitReader.IFC, 0u);
            // One fault tends to break many of the 24 x 64 combinations, so the first failing one
            // ends the test.
            if (HasFailure())
                return;
        }
}

TEST_F(IpuDma, ChainsSplitAtEveryQuadword)
{
    constexpr u32 In = CscInputQuadwords;
    const std::vector<u128> data = countingQuadwords(In, 0x31);
    const std::vector<u128> expected = cscRgb32(data);
    // The split stays below In so that both data blocks hold at least one quadword.
    for (u32 split = 1; split < In; ++split)
        for (const bool viaNext : {false, true})
        {
            SCOPED_TRACE(testing::Message() << (viaNext ? "next, ref, end" : "cnt, end") << " at " << split);
            resetMachine();
            write(IPU_CMD, CscCommand | 1);
            if (viaNext)
            {
                // next: split quadwords follow the tag, then the tag at Source; ref: the rest in
                // place; an end tag without data.
                storeTag(Tags, TagNext, split, Source);
                store(Tags + 16, std::vector<u128>(data.begin(), data.begin() + split));
                // The data sits 0x100 past Source because the two quadwords at Source hold tags:
                // after a ref tag the chain reads the quadword that follows it, here the end tag.
                storeTag(Source, TagRef, In - split, Source + 0x100);
                store(Source + 0x100, std::vector<u128>(data.begin() + split, data.end()));
                storeTag(Source + 16, TagEnd, 0);
            }
            else
            {
                storeTag(Tags, TagCnt, split);
                store(Tags + 16, std::vector<u128>(data.begin(), data.begin() + split));
                // After a cnt tag the next tag follows its data. With split 3 the first tag is at
                // 0x4000, its data at 0x4010 to 0x403F, the end tag at 0x4040 and the remaining 21
                // quadwords from 0x4050.
                storeTag(Tags + 16 + split * 16, TagEnd, In - split);
                store(Tags + 32 + split * 16, std::vector<u128>(data.begin() + split, data.end()));
            }
            ASSERT_TRUE(chain(CscRgb32Quadwords));
            EXPECT_EQ(load(Destination, CscRgb32Quadwords), expected);
            EXPECT_EQ(ipu1DmaState.transferMode, 2);
            EXPECT_EQ(eeHwWord(D_STAT) & 0x18, 0x18u);
            if (HasFailure())
                return;
        }
}

TEST_F(IpuDma, ToIpuParksWhileTheFifoIsFullAndWakesAsItDrains)
{
    // One refe tag of a macroblock's 24 quadwords, before any command takes them.
    const std::vector<u128> data = countingQuadwords(CscInputQuadwords, 0x90);
    store(Source, data);
    storeTag(Tags, TagRefe, CscInputQuadwords, Source);
    startChannel(ToIpuBase, ChcrChain, 0, 0, Tags);
    EXPECT_EQ(eeHwWord(ToIpuBase + DMA_QWC), 16u) << "8 quadwords go in at once";
    runEvents();
    EXPECT_EQ(ipuBitReader.IFC, 8u);
    EXPECT_EQ(eeHwWord(ToIpuBase + DMA_QWC), 16u);
    // A parked channel must have no event pending, or the event test would run it again and again
    // with no room in the FIFO. Its delay slot holds the parked marker instead, and draining the
    // FIFO is what schedules it again.
    EXPECT_FALSE(pending(EeEvent_ToIpu));
    EXPECT_EQ(cpuRegs.eventDelay[EeEvent_ToIpu], IpuToIpuParked) << "parked";

    // CSC of the macroblock: the processor drains the input FIFO and so wakes the channel; with no
    // fromIPU yet it stops when the output FIFO is full.
    write(IPU_CMD, CscCommand | 1);
    EXPECT_TRUE(pending(EeEvent_ToIpu));
    runEvents();
    EXPECT_TRUE(busy());
    EXPECT_EQ((eeHwWord(IPU_CTRL) & IPU_CTRL_OFC) >> 4, 8u);

    // The 16 quadwords left at the park have all gone in, although only 8 of the 64 output
    // quadwords could leave so far.
    EXPECT_EQ(eeHwWord(ToIpuBase + DMA_QWC), 0u);

    startChannel(FromIpuBase, 0, Destination, CscRgb32Quadwords);
    ASSERT_TRUE(pollUntil([] { return !running(ToIpuBase) && !running(FromIpuBase) && !busy(); }));
    EXPECT_EQ(load(Destination, CscRgb32Quadwords), cscRgb32(data));
    EXPECT_EQ(ipu1DmaState.transferMode, 2) << "ended by the event after its last quadword";
    // A refe tag's data lies elsewhere, so TADR ends one quadword past the tag itself.
    EXPECT_EQ(eeHwWord(ToIpuBase + DMA_TADR), Tags + 16u);
}

TEST_F(IpuDma, RestartedChainFinishesTheBlockItsTagLeft)
{
    storeTag(Tags, TagCnt, 3); // must not be read
    store(Source, countingQuadwords(5));
    // The id in CHCR's upper bits stands for a tag read before the stop. The channel must first
    // move the 5 quadwords at MADR, then end because that id is an end tag, without looking at
    // TADR.
    startChannel(ToIpuBase, ChcrChain | (TagEnd << 28), Source, 5, Tags);
    runEvents();
    EXPECT_FALSE(running(ToIpuBase));
    EXPECT_EQ(ipuBitReader.IFC, 5u);
    EXPECT_EQ(eeHwWord(ToIpuBase + DMA_TADR), Source + 80u) << "an end tag's TADR follows its data";
    EXPECT_EQ(eeHwWord(D_STAT) & 0x10, 0x10u);
}

TEST_F(IpuDma, TagInterruptEndsTheChainAfterItsBlock)
{
    // Stopping here takes both the tag's interrupt bit and TIE in CHCR. The end tag lies at Tags +
    // 16 + 2 x 16 = Tags + 48; had it been read, IFC would be 4 instead of 2.
    storeTag(Tags, TagCnt, 2, 0, true);
    storeTag(Tags + 48, TagEnd, 2);
    startChannel(ToIpuBase, ChcrChain | DMA_CHCR_TIE, 0, 0, Tags);
    runEvents();
    EXPECT_FALSE(running(ToIpuBase));
    EXPECT_EQ(ipuBitReader.IFC, 2u) << "the tag after it is not read";
}

TEST_F(IpuDma, FromIpuAsTheStallSourceRecordsItsDrain)
{
    const struct
    {
        u32 std;
        const wchar_t* atTransfer;
        const wchar_t* atCompletion;
    } cases[] = {{1, L"VIFSTALL", L"IPU VIF Stall"},
                 {2, L"GIFSTALL", L"IPU GIF Stall"},
                 {3, L"SIFSTALL", L"IPU SIF Stall"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.std);
        resetMachine();
        // Without this a line recorded for the previous case could satisfy saw().
        calls().clear();
        // Bit 0 enables the DMAC, 3 in bits 4-5 makes fromIPU the stall source, and bits 6-7
        // select the drain channel of the case.
        setEeHwWord(D_CTRL, 1 | (3u << 4) | (c.std << 6));
        setEeHwWord(0x1000E060, 0x80000000);
        write(IPU_CMD, CscCommand | 1);
        feed(countingQuadwords(CscInputQuadwords));
        ASSERT_EQ(outCount(), 8u);
        // The 8 quadwords already waiting cover this transfer, so it moves inside the CHCR write
        // and only its completion is left to the event. D_STADR then holds 0x8000 + 4 x 16 =
        // 0x8040, with the bit 31 set beforehand kept.
        startChannel(FromIpuBase, 0, Destination, 4);
        EXPECT_TRUE(saw(c.atTransfer));
        EXPECT_FALSE(saw(c.atCompletion));
        EXPECT_EQ(eeHwWord(0x1000E060), 0x80000000u | (Destination + 64)) << "D_STADR";
        runEvents();
        EXPECT_TRUE(saw(c.atCompletion));
        EXPECT_EQ(ipuDmaStallFlags, 0u);
        EXPECT_EQ(eeHwWord(D_STAT) & 0x8, 0x8u);
    }
}

TEST_F(IpuDma, FromIpuTakesOutputLeftBeforeItStarted)
{
    // A fromIPU transfer short of the command's output: the command completes with the rest in the
    // output FIFO, which the next transfer takes.
    constexpr u32 Left = 8;
    // Left may not exceed the 8 quadwords the output FIFO holds, or the command could not complete
    // without a drain.
    const std::vector<u128> data = countingQuadwords(CscInputQuadwords, 0x70);
    write(IPU_CMD, CscCommand | 1);
    startChannel(FromIpuBase, 0, Destination, CscRgb32Quadwords - Left);
    feed(data);
    runEvents();
    ASSERT_FALSE(busy());
    ASSERT_FALSE(running(FromIpuBase));
    ASSERT_EQ(outCount(), Left);
    // The second transfer goes on where the first 56 quadwords ended, at 0x8000 + 56 x 16 =
    // 0x8380, so that one load covers both.
    startChannel(FromIpuBase, 0, Destination + (CscRgb32Quadwords - Left) * 16, Left);
    runEvents();
    EXPECT_EQ(load(Destination, CscRgb32Quadwords), cscRgb32(data));
    EXPECT_FALSE(running(FromIpuBase));
    EXPECT_EQ(outCount(), 0u);
}

TEST_F(IpuDma, WaitGameFixHoldsToIpuWhileAPathTransfers)
{
    emuConfig.Gamefixes.IPUWaitHack = 1;
    gifArbitrationState = 0x155; // PATH3 sends an image
    store(Source, countingQuadwords(4));
    startChannel(ToIpuBase, 0, Source, 4);
    for (int retry = 0; retry < 3; ++retry)
    {
        EXPECT_EQ(ipuBitReader.IFC, 0u);
        ASSERT_TRUE(pending(EeEvent_ToIpu));
        EXPECT_EQ(cpuRegs.eventDelay[EeEvent_ToIpu], 32u);
        // The event is taken by hand because runEvents loops until nothing is pending, and a held
        // channel schedules itself again each time.
        cpuRegs.pendingEvents = 0;
        ipu1DmaEvent();
    }
    gifArbitrationState = 0x455; // PATH3 held by the VIF1 mask
    cpuRegs.pendingEvents = 0;
    ipu1DmaEvent();
    EXPECT_EQ(ipuBitReader.IFC, 4u);
}

TEST_F(IpuDma, ChannelStartErrors)
{
    DevConsoleEnabled = true;
    // A QWC above 16 bits is reported with its upper half, 1 and 3 here. Both channels must still
    // stop and raise their interrupts, so a waiting guest is not left hanging.
    startChannel(FromIpuBase, 0, Destination, 0x10004);
    startChannel(ToIpuBase, 0, Source, 0x30001);
    for (const u32 base : {FromIpuBase, ToIpuBase})
    {
        EXPECT_FALSE(running(base));
        EXPECT_EQ(eeHwWord(base + DMA_QWC), 0u);
    }
    EXPECT_TRUE(saw(L"IPU0dma's upper 16 bits set to 1"));
    EXPECT_TRUE(saw(L"IPU1dma's upper 16 bits set to 3"));
    EXPECT_EQ(eeHwWord(D_STAT) & 0x18, 0x18u);
    DevConsoleEnabled = false;

    // Normal mode without data stops the IPU.
    setEeHwWord(D_STAT, 0);
    write(IPU_CMD, CscCommand | 1);
    ASSERT_TRUE(busy());
    startChannel(ToIpuBase, 0, Source, 0);
    EXPECT_TRUE(saw(L"IPU1 Normal error!"));
    EXPECT_FALSE(busy());
    EXPECT_FALSE(running(ToIpuBase));
    EXPECT_EQ(eeHwWord(D_STAT) & 0x10, 0x10u);

    // A source outside memory moves nothing and stops the channel with a bus error.
    startChannel(ToIpuBase, 0, 0x12000000, 4);
    EXPECT_TRUE(saw(L"ipu1dma NULL!"));
    EXPECT_EQ(ipuBitReader.IFC, 0u);
    EXPECT_FALSE(running(ToIpuBase));
    EXPECT_NE(eeHwWord(D_STAT) & D_STAT_BEIS, 0u);
}

TEST_F(IpuDma, SavestateSection)
{
    // The tag's address is a recognisable value that must be found in nextTadr after loading.
    storeTag(Tags, TagNext, 9, 0x2220);
    write(IPU_CMD, CscCommand | 1);
    startChannel(ToIpuBase, ChcrChain, 0, 0, Tags);
    SafeArray<u8> buffer;
    SavestateSaver saver(buffer);
    ipuDmaFreeze(saver);
    // The section has a fixed size; a change to the saved fields that alters it fails here.
    ASSERT_EQ(saver.GetOffset(), 24u);
    std::vector<u8> saved(buffer.GetPtr(), buffer.GetPtr() + 24);

    // Clearing the state first proves that the values checked below come from the buffer.
    ipuDmaReset();
    {
        SavestateLoader loader(buffer);
        ipuDmaFreeze(loader);
    }
    EXPECT_EQ(ipu1DmaState.nextTadr, 0x2220u);
    SafeArray<u8> again;
    SavestateSaver resaver(again);
    ipuDmaFreeze(resaver);
    // Saving again and comparing bytes covers the fields that are not checked by name.
    EXPECT_EQ(std::vector<u8>(again.GetPtr(), again.GetPtr() + 24), saved);

    // Out-of-range bytes come back as the states the channel knows.
    saved[4 + 0] = 7;     // inProgress
    saved[4 + 1] = 9;     // transferMode
    saved[4 + 13] = 0xFF; // chainTagId
    SafeArray<u8> damaged(24);
    std::memcpy(damaged.GetPtr(), saved.data(), 24);
    SavestateLoader loader(damaged);
    ipuDmaFreeze(loader);
    EXPECT_EQ(ipu1DmaState.inProgress, 1);
    EXPECT_EQ(ipu1DmaState.transferMode, 2);
    EXPECT_EQ(ipu1DmaState.chainTagId, 7);
}
} // namespace
