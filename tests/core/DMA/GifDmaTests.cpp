/*
 * Drives the GIF DMA channel through its registers and compares what reaches the GS ring with
 * packets built in guest RAM. A test writes data and DMA tags, starts the channel, runs the posted
 * events, then checks the PATH3 bytes in the probe, the channel registers and the status bits.
 * Transfer state, ring probe, call log and event flags are globals, so tests that loop over cases
 * reset what the previous case left. The last tests cover the PATH1 queue and the save and load of
 * the channel state.
 */
#include <algorithm>
#include <vector>

#include "DmaFixture.h"
#include "GS/MTGS.h"
#include "core/GS/GsRingProbe.h"
#include "System/PluginErrors.h"
#include "System/SaveState.h"
#include "core/GS/thread/GifPackets.h"

namespace
{
constexpr u32 ChcrDir = 1;
constexpr u32 ChcrChain = 1 << 2;
constexpr u32 ChcrTie = 1 << 7;

class GifDmaTest : public DmaTest
{
protected:
    void SetUp() override
    {
        DmaTest::SetUp();
        GsRingProbe::clear();
    }

    // An IMAGE packet of n data quadwords: n + 1 quadwords, written at addr; its bytes.
    static std::vector<u8> packetAt(u32 addr, u32 n, u32 seed, bool eop = true)
    {
        // The tag counts the data quadwords without itself, so a caller's QWC has to be n + 1:
        // with n = 3 the packet takes 4 quadwords, 0x40 bytes.
        std::vector<Qw> qws = {gifTag(n, eop, 2, 0)};
        addData(qws, n, seed);
        std::memcpy(ram(addr), qws.data(), qws.size() * 16);
        return bytesOf(qws.data(), qws.size());
    }

    // Loads the registers before CHCR and the start call, because the channel can send its first
    // packet inside gifChannelStart. In chain mode callers pass QWC 0, so the first thing fetched
    // is the tag at TADR.
    static void start(u32 chcr, u32 madr, u32 qwc, u32 tadr = 0)
    {
        setReg(GifBase, DMA_MADR, madr);
        setReg(GifBase, DMA_QWC, qwc);
        setReg(GifBase, DMA_TADR, tadr);
        setReg(GifBase, DMA_CHCR, chcr | ChcrDir | ChcrStr);
        gifChannelStart();
    }

    // Every PATH3 byte the GS ring received, in order.
    static std::vector<u8> path3()
    {
        std::vector<u8> all;
        for (const GsRingProbe::Packet& p : GsRingProbe::packets(GsRingPath3))
            all.insert(all.end(), p.data.begin(), p.data.end());
        return all;
    }

    static bool ended()
    {
        // Three things must hold: STR is clear, the channel 2 bit of D_STAT is set, and the FIFO
        // count in GIF_STAT bits 24 to 28 is back to zero. The D_STAT bit stays from an earlier
        // transfer unless a test clears it.
        return !(reg(GifBase, DMA_CHCR) & ChcrStr) && (eeHwWord(D_STAT) & 4) &&
               ((eeHwWord(GIF_STAT) >> 24) & 0x1F) == 0;
    }

    static u32 csrFifo()
    {
        u32 csr;
        std::memcpy(&csr, gsPrivRegs.image + GS_CSR, 4);
        return (csr >> 14) & 3;
    }

    static std::vector<u8> join(std::initializer_list<std::vector<u8>> parts)
    {
        std::vector<u8> all;
        for (const std::vector<u8>& p : parts)
            all.insert(all.end(), p.begin(), p.end());
        return all;
    }
};
} // namespace

TEST_F(GifDmaTest, NormalModeSendsTheBlockAndEndsAtTheNextEvent)
{
    const std::vector<u8> a = packetAt(0x1000, 3, 1);
    const std::vector<u8> b = packetAt(0x1040, 2, 2);
    // The 7 quadwords are 4 of a and 3 of b, which lies right behind it at 0x1040.
    start(0, 0x1000, 7);
    // A step sends one GS packet.
    EXPECT_EQ(path3(), a);
    EXPECT_EQ(reg(GifBase, DMA_MADR), 0x1040u);
    EXPECT_EQ(reg(GifBase, DMA_QWC), 3u);
    EXPECT_EQ(cpuRegs.eventDelay[EeEvent_Gif], 8u) << "2 cycles a quadword";
    EXPECT_EQ(csrFifo(), 2u) << "full while the transfer runs";
    // One event sends b and the next finds nothing left and ends the channel.
    EXPECT_EQ(runEvents(), 2);
    EXPECT_EQ(path3(), join({a, b}));
    EXPECT_EQ(reg(GifBase, DMA_MADR), 0x1070u);
    EXPECT_TRUE(ended());
    EXPECT_EQ(csrFifo(), 1u);
}

TEST_F(GifDmaTest, ChainModeFollowsTheTagsAndEndsAfterTheLastBlock)
{
    const struct
    {
        const char* name;
        u32 asp;
        // Two events for each tag with data and one for the empty ret: four tags give 8, and call,
        // cnt, ret and end give 2 + 2 + 1 + 2 = 7.
        int events;
    } cases[] = {{"cnt next ref end", 0, 8},
                 {"call and ret", 0, 7},
                 {"refe first", 0, 2},
                 {"call beyond two levels", 2, 2}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        GsRingProbe::clear();
        calls().clear();
        const std::string name = c.name;
        std::vector<u8> expected;
        u32 lastTadr = 0x1000;
        if (name == "cnt next ref end")
        {
            // Three quadwords follow the cnt tag at 0x1010, so the chain looks for its second tag
            // at 0x1040.
            put(ram(0x1000), dmaTag(1, 3));
            const std::vector<u8> a = packetAt(0x1010, 2, 10);
            put(ram(0x1040), dmaTag(2, 2, 0x3000));
            const std::vector<u8> b = packetAt(0x1050, 1, 20);
            // ref takes its data from 0x5000, but its successor sits directly behind the tag, at
            // 0x3010.
            put(ram(0x3000), dmaTag(3, 4, 0x5000));
            const std::vector<u8> r = packetAt(0x5000, 3, 30);
            put(ram(0x3010), dmaTag(7, 2));
            const std::vector<u8> e = packetAt(0x3020, 1, 40);
            expected = join({a, b, r, e});
            lastTadr = 0x3010;
        }
        else if (name == "call and ret")
        {
            // The call sends the 2 quadwords behind it, saves 0x1030 as the return address and
            // goes to 0x3000; the ret at 0x3030 carries no data and brings the chain back to the
            // end tag at 0x1030.
            put(ram(0x1000), dmaTag(5, 2, 0x3000));
            const std::vector<u8> a = packetAt(0x1010, 1, 11);
            put(ram(0x3000), dmaTag(1, 2));
            const std::vector<u8> s = packetAt(0x3010, 1, 21);
            put(ram(0x3030), dmaTag(6, 0));
            put(ram(0x1030), dmaTag(7, 3));
            const std::vector<u8> e = packetAt(0x1040, 2, 31);
            expected = join({a, s, e});
            lastTadr = 0x1030;
        }
        else if (name == "refe first")
        {
            put(ram(0x1000), dmaTag(0, 3, 0x5000));
            expected = packetAt(0x5000, 2, 12);
        }
        else
        {
            // Both return slots count as used, so the call sends its block and the chain stops.
            // The cnt tag of the second case is still at 0x3000, so following the call would add
            // bytes to path3().
            put(ram(0x1000), dmaTag(5, 2, 0x3000));
            expected = packetAt(0x1010, 1, 13);
        }
        start(ChcrChain | (c.asp << 4), 0, 0, 0x1000);
        EXPECT_EQ(runEvents(), c.events);
        EXPECT_EQ(path3(), expected);
        EXPECT_TRUE(ended());
        EXPECT_EQ(reg(GifBase, DMA_TADR), lastTadr);
        EXPECT_EQ((reg(GifBase, DMA_CHCR) >> 4) & 3, c.asp) << "calls and returns balance";
        EXPECT_EQ(logged(L"Call Stack Overflow"), c.asp == 2);
        // ended() reads the channel bit from here, so a bit left set would weaken that check for
        // the next case.
        setEeHwWord(D_STAT, 0);
    }
}

TEST_F(GifDmaTest, ATaggedInterruptEndsTheChainAfterItsBlock)
{
    put(ram(0x1000), dmaTag(1, 2, 0, true));
    const std::vector<u8> a = packetAt(0x1010, 1, 1);
    put(ram(0x1030), dmaTag(7, 2));
    packetAt(0x1040, 1, 2);
    start(ChcrChain | ChcrTie, 0, 0, 0x1000);
    runEvents();
    EXPECT_EQ(path3(), a);
    EXPECT_TRUE(ended());
}

TEST_F(GifDmaTest, AsStallDrainARefsTagWaitsUntilTheStallAddressPassesItsData)
{
    // Bit 0 enables DMA and the value 2 in bits 6 and 7 makes the GIF channel the stall drain. The
    // refs block spans 0x5000 to 0x5030, so a stall address of 0x5010 holds back all of it, even
    // the quadword below that address.
    setEeHwWord(D_CTRL, 1 | (2 << 6));
    setEeHwWord(D_STADR, 0x5010);
    put(ram(0x1000), dmaTag(4, 3, 0x5000));
    put(ram(0x1010), dmaTag(7, 0));
    const std::vector<u8> r = packetAt(0x5000, 2, 7);
    start(ChcrChain, 0, 0, 0x1000);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_TRUE(eeHwWord(D_STAT) & (1u << 13)) << "SIS";
        EXPECT_EQ(reg(GifBase, DMA_TADR), 0x1000u) << "back on the refs tag";
        EXPECT_EQ(reg(GifBase, DMA_QWC), 0u);
        ASSERT_TRUE(pending(EeEvent_Gif));
        // Drops the event just seen, so that the next pass proves gifInterrupt posted a new one
        // while the stall lasts.
        cpuRegs.pendingEvents = 0;
        gifInterrupt();
    }
    EXPECT_TRUE(path3().empty());
    setEeHwWord(D_STADR, 0x6000);
    runEvents();
    EXPECT_EQ(path3(), r);
    EXPECT_TRUE(ended());
}

TEST_F(GifDmaTest, AMaskedOrBusyPath3WaitsWithP3q)
{
    const struct
    {
        const char* name;
        u32 mask, mode, arbitration, gifStat;
        // The VIF1 mask leaves no event behind, so waiting there does not poll; the other two
        // waiting cases post one to try again.
        bool sent, eventPosted;
    } cases[] = {
        {"VIF1 mask at a packet start", 1, 0, 0x455, 0, false, false},
        {"GIF_MODE.M3R between packets", 0, 1, 0x555, 0, true, true},
        {"PATH1 owns the GIF", 0, 0, 0x555, 1u << 10, false, true},
        {"PATH2 queued", 0, 0, 0x555, 1u << 7, false, true},
        {"free", 0, 0, 0x555, 0, true, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        GsRingProbe::clear();
        cpuRegs.pendingEvents = 0;
        vif1Regs.set(VifMskPath3, c.mask);
        setEeHwWord(GIF_MODE, c.mode);
        setEeHwWord(GIF_STAT, c.gifStat);
        gifArbitrationState = c.arbitration;
        const std::vector<u8> p = packetAt(0x1000, 1, 3);
        start(0, 0x1000, 2);
        EXPECT_EQ(path3(), c.sent ? p : std::vector<u8>());
        EXPECT_EQ(bool(eeHwWord(GIF_STAT) & (1u << 6)), !c.sent) << "P3Q";
        EXPECT_EQ(pending(EeEvent_Gif), c.eventPosted);
        EXPECT_EQ(reg(GifBase, DMA_QWC), c.sent ? 0u : 2u);
    }
}

TEST_F(GifDmaTest, MfifoModeChasesTheScratchpadWritesAroundTheRing)
{
    // A ring of 64 quadwords; the GIF chain (cnt 3, end 2) reaches it through fromSPR.
    constexpr u32 Rbor = 0x20000;
    // The stream is 7 quadwords long. From 0 it does not wrap, from 63 the cnt tag fills the last
    // slot and its data starts at the ring base, and from 62 the data itself is split over slots
    // 63, 0 and 1.
    for (u32 at : {0u, 63u, 62u})
    {
        SCOPED_TRACE(at);
        GsRingProbe::clear();
        cpuRegs.pendingEvents = 0;
        setEeHwWord(D_STAT, 0);
        gifMfifoState = gifRingQwc = 0;
        std::memset(ram(Rbor), 0, 64 * 16);
        setEeHwWord(D_CTRL, 1 | (3 << 2));
        setEeHwWord(D_RBOR, Rbor);
        setEeHwWord(D_RBSR, 0x3F0);
        const u32 tadr = Rbor + at * 16;
        // Write address and read address are equal, which means an empty ring, so the GIF channel,
        // started first, has to wait.
        setReg(FromSprBase, DMA_MADR, tadr);

        start(ChcrChain, 0, 0, tadr);
        EXPECT_TRUE(eeHwWord(D_STAT) & (1u << 14)) << "MEIS: the ring is empty";
        EXPECT_TRUE(path3().empty());

        std::vector<Qw> stream;
        auto tag = [&](u32 id, u32 qwc)
        {
            const std::vector<u32> t = dmaTag(id, qwc);
            stream.push_back({{t[0], t[1], t[2], t[3]}});
        };
        tag(1, 3);
        const size_t first = stream.size();
        stream.push_back(gifTag(2, true, 2, 0));
        addData(stream, 2, 50);
        tag(7, 2);
        const size_t second = stream.size();
        stream.push_back(gifTag(1, true, 2, 0));
        addData(stream, 1, 60);
        std::memcpy(spr(), stream.data(), stream.size() * 16);
        // The DMA tags are left out, since they steer the chain and do not reach the GS: 3
        // quadwords from index 1 and 2 from index 5.
        const std::vector<u8> expected = join({bytesOf(&stream[first], 3), bytesOf(&stream[second], 2)});

        setReg(FromSprBase, DMA_SADR, 0);
        setReg(FromSprBase, DMA_QWC, u32(stream.size()));
        setReg(FromSprBase, DMA_CHCR, ChcrStr);
        spr0ChannelStart();
        runEvents();
        EXPECT_EQ(path3(), expected);
        ASSERT_FALSE(GsRingProbe::gifPackets().empty());
        EXPECT_EQ(GsRingProbe::gifPackets()[0].data.size(), 48u)
            << "a block across the ring end goes out whole";
        EXPECT_TRUE(ended());
        EXPECT_FALSE(reg(FromSprBase, DMA_CHCR) & ChcrStr);
        EXPECT_EQ(csrFifo(), 1u);
    }
}

TEST_F(GifDmaTest, HostileAddressesEndWithAnErrorAndNoOverrun)
{
    // Data without memory: the PATH3 state is reset and the block dropped.
    start(0, 0x10004000, 4);
    EXPECT_TRUE(logged(L"*TAVRO*: DMA error: 10004000"));
    EXPECT_TRUE(logged(L"Hackfix - NULL GIFchain"));
    EXPECT_EQ(reg(GifBase, DMA_QWC), 0u);
    EXPECT_EQ(reg(GifBase, DMA_MADR), 0x10004040u);
    runEvents();
    EXPECT_TRUE(ended());

    // A tag without memory: a bus error; the channel stays started with no event.
    calls().clear();
    cpuRegs.pendingEvents = 0;
    start(ChcrChain, 0, 0, 0x14000000);
    EXPECT_TRUE(logged(L"Gif BUSERR"));
    EXPECT_TRUE(eeHwWord(D_STAT) & (1u << 15));
    EXPECT_TRUE(reg(GifBase, DMA_CHCR) & ChcrStr);
    EXPECT_FALSE(pending(EeEvent_Gif));

    // A masked chain of empty tags that loops on itself is cut and goes on at the next event.
    cpuRegs.pendingEvents = 0;
    vif1Regs.set(VifMskPath3, 1);
    gifArbitrationState = 0x455;
    put(ram(0x1000), dmaTag(2, 0, 0x1000));
    start(ChcrChain, 0, 0, 0x1000);
    EXPECT_TRUE(pending(EeEvent_Gif));
    EXPECT_TRUE(reg(GifBase, DMA_CHCR) & ChcrStr);
    setReg(GifBase, DMA_CHCR, 0);
    vif1Regs.set(VifMskPath3, 0);
    gifArbitrationState = 0x555;

    // A block at the end of RAM is sent up to there; the rest comes from the next region.
    GsRingProbe::clear();
    gifPathReset();
    std::vector<Qw> last = {gifTag(1, true, 2, 0)};
    addData(last, 1, 9);
    // 0x01FFFFE0 is two quadwords below the end of the 32 MiB RAM, so the packet just fits while
    // the transfer asks for 0x20.
    std::memcpy(ram(0x01FFFFE0), last.data(), 32);
    start(0, 0x01FFFFE0, 0x20);
    ASSERT_FALSE(GsRingProbe::gifPackets().empty());
    EXPECT_EQ(GsRingProbe::gifPackets()[0].data, bytesOf(last.data(), 2));
    runEvents();
    // 2 quadwords came from RAM and the other 0x1E count from 0x02000000 on, which ends at
    // 0x020001E0.
    EXPECT_EQ(reg(GifBase, DMA_MADR), 0x02000000u + 0x1E * 16);

    // An MFIFO ring that would leave main RAM: the transfer ends with the chain error.
    calls().clear();
    cpuRegs.pendingEvents = 0;
    setEeHwWord(D_CTRL, 1 | (3 << 2));
    setEeHwWord(D_RBOR, 0x01FFFF00);
    // A 64 KiB ring from 0x01FFFF00 would run far past 0x02000000, as RAM has 0x100 bytes left
    // there.
    setEeHwWord(D_RBSR, 0xFFF0);
    setReg(FromSprBase, DMA_MADR, 0x01FFFF10);
    start(ChcrChain, 0, 0, 0x01FFFF00);
    gifMfifoStep(1);
    EXPECT_TRUE(logged(L"GIF dmaChain error"));
    runEvents();
    EXPECT_FALSE(reg(GifBase, DMA_CHCR) & ChcrStr);
}

TEST_F(GifDmaTest, QueuedPath1PacketsGoOutOnceTheGifIsFree)
{
    std::vector<Qw> queued = {gifTag(1, true, 2, 0)};
    addData(queued, 1, 1);
    queued.push_back(gifTag(2, true, 2, 0));
    addData(queued, 2, 2);
    std::memcpy(gifPath1Queue.data, queued.data(), queued.size() * 16);
    gifPath1Queue.writePos = u32(queued.size());

    setEeHwWord(GIF_STAT, (1u << 8) | (2u << 10));
    gifFlushPath1Queue();
    EXPECT_TRUE(GsRingProbe::gifPackets().empty()) << "PATH2 owns the GIF";
    EXPECT_EQ(gifPath1Queue.writePos, 5u);

    setEeHwWord(GIF_STAT, (1u << 8) | (1u << 9) | (1u << 10));
    gifFlushPath1Queue();
    const std::vector<GsRingProbe::Packet> sent = GsRingProbe::gifPackets();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].command, u32(GsRingPath1));
    EXPECT_EQ(sent[0].data, bytesOf(queued.data(), queued.size()));
    EXPECT_EQ(gifPath1Queue.readPos, 0u);
    EXPECT_EQ(gifPath1Queue.writePos, 0u);
    EXPECT_EQ(eeHwWord(GIF_STAT) & 0xF00, 0u) << "P1Q, OPH and APATH cleared";
}

TEST_F(GifDmaTest, FreezeKeepsTheQueuedPath1PacketsAtTheQueueStart)
{
    gifMfifoState = 2;
    gifRingQwc = 9;
    gifChainDone = true;
    gifStepCycles = 14;
    fill(gifPath1Queue.data, 8, 4);
    // The unread part, quadwords 3 and 4; the rest of the 8 filled ones must not be saved.
    const std::vector<u8> queued(gifPath1Queue.data + 3 * 16, gifPath1Queue.data + 5 * 16);
    gifPath1Queue.readPos = 3;
    gifPath1Queue.writePos = 5;

    SafeArray<u8> saved;
    SavestateSaver saver(saved);
    gifDmaFreeze(saver);
    // 32 bytes come first, then 17 bytes of state whose last 4 are the queue length, then the 2
    // unread quadwords.
    ASSERT_EQ(saver.GetOffset(), 32u + 17 + 2 * 16);

    gifMfifoState = gifRingQwc = gifStepCycles = 0;
    gifChainDone = false;
    std::memset(gifPath1Queue.data, 0, 8 * 16);
    SavestateLoader loader(saved);
    gifDmaFreeze(loader);
    EXPECT_EQ(gifPath1Queue.readPos, 0u);
    EXPECT_EQ(gifPath1Queue.writePos, 2u);
    EXPECT_EQ(std::vector<u8>(gifPath1Queue.data, gifPath1Queue.data + 32), queued);
    EXPECT_EQ(gifRingQwc, 9);
    EXPECT_TRUE(gifChainDone);

    SafeArray<u8> again;
    SavestateSaver second(again);
    gifDmaFreeze(second);
    ASSERT_EQ(second.GetOffset(), saver.GetOffset());
    // The queue now starts at 0 instead of 3, yet the saved bytes are equal: the image does not
    // depend on where the queue stood.
    EXPECT_EQ(std::memcmp(saved.GetPtr(), again.GetPtr(), saver.GetOffset()), 0);

    // A stored length beyond the queue is refused.
    const u32 tooMany = GifPath1QueueQwc + 1;
    std::memcpy(again.GetPtr() + 32 + 13, &tooMany, 4);
    SavestateLoader hostile(again);
    EXPECT_THROW(gifDmaFreeze(hostile), Exception::SaveStateLoadError);
    gifPath1Queue.readPos = gifPath1Queue.writePos = 0;
}
