/*
 * Runs the two scratchpad DMA channels, fromSPR and toSPR, and compares memory images with
 * expected ones. The fixture fills the scratchpad with a known pattern; most tests work out the
 * expected bytes, start a channel, run its events and compare, so a stray write can show up as
 * well as a missing one. Registers have to be set before the start call, because in normal mode
 * they have already advanced when it returns, and the event then ends the channel. The ring test
 * also checks the counters through which fromSPR tells the VIF1 or GIF drain about new data.
 */
#include <vector>

#include "VU/BaseVuCpuProvider.h"
#include "DmaFixture.h"
#include "System/SaveState.h"

namespace
{
constexpr u32 ModeChain = 1 << 2;
constexpr u32 ModeInterleave = 2 << 2;
constexpr u32 ChcrTte = 1 << 6;
constexpr u32 ChcrTie = 1 << 7;

// Remembers the ranges its Clear was given.
class RecordingVu : public BaseVuCpuProvider
{
public:
    std::vector<std::pair<u32, u32>> cleared;
    const char* GetShortName() const override { return "rec"; }
    const wchar_t* GetLongName() const override { return L"rec"; }
    void Reserve() override {}
    void Shutdown() override {}
    void Reset() override {}
    void Execute(u32) override {}
    void Clear(u32 addr, u32 size) override { cleared.push_back({addr, size}); }
    u32 GetCacheReserve() const override { return 0; }
    void SetCacheReserve(u32) override {}
};

class SprDmaTest : public DmaTest
{
protected:
    void SetUp() override
    {
        DmaTest::SetUp();
        fill(spr(), 1024, 1);
    }

    // Starts the channel with its registers and runs its events to the end.
    static void run(u32 channel, u32 chcr, u32 madr, u32 sadr, u32 qwc, u32 tadr = 0)
    {
        setReg(channel, DMA_MADR, madr);
        setReg(channel, DMA_SADR, sadr);
        setReg(channel, DMA_QWC, qwc);
        setReg(channel, DMA_TADR, tadr);
        setReg(channel, DMA_CHCR, chcr | ChcrStr);
        if (channel == FromSprBase)
            spr0ChannelStart();
        else
            spr1ChannelStart();
        runEvents();
    }

    static bool ended(u32 channel, u32 bit)
    {
        // The bit is the channel's place in D_STAT: 8 for fromSPR and 9 for toSPR.
        return !(reg(channel, DMA_CHCR) & ChcrStr) && (eeHwWord(D_STAT) & (1u << bit));
    }

    static std::vector<u8> bytes(const u8* p, u32 qwc) { return std::vector<u8>(p, p + qwc * 16); }
};
} // namespace

TEST_F(SprDmaTest, NormalTransfersMoveTheBlockWrapInTheScratchpadAndEndAtTheirEvent)
{
    const struct
    {
        bool fromSpr;
        // A sadr of 0x3FC0 leaves 4 quadwords to the end of the 16 KiB scratchpad, so the other 4
        // of 8 wrap to its start; 0x3FE0 splits 4 into 2 and 2.
        u32 sadr, madr, qwc;
    } cases[] = {{true, 0x100, 0x2000, 8},
                 {true, 0x3FC0, 0x3000, 8},
                 {false, 0x3FE0, 0x4000, 4},
                 {false, 0x200, 0x5000, 3}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.sadr);
        std::vector<u8> sprImage = bytes(spr(), 1024);
        fill(ram(c.madr), c.qwc, c.madr);
        std::vector<u8> ramImage = bytes(ram(c.madr), c.qwc);
        for (u32 i = 0; i < c.qwc * 16; ++i)
        {
            // The mask keeps the scratchpad address inside 16 KiB, so 0x4000 becomes 0, while the
            // RAM side runs straight on.
            const u32 s = (c.sadr + i) & 0x3FFF;
            if (c.fromSpr)
                ramImage[i] = sprImage[s];
            else
                sprImage[s] = ramImage[i];
        }
        const u32 channel = c.fromSpr ? FromSprBase : ToSprBase;
        setReg(channel, DMA_MADR, c.madr);
        setReg(channel, DMA_SADR, c.sadr);
        setReg(channel, DMA_QWC, c.qwc);
        setReg(channel, DMA_CHCR, ChcrStr);
        c.fromSpr ? spr0ChannelStart() : spr1ChannelStart();
        const u32 event = c.fromSpr ? EeEvent_FromSpr : EeEvent_ToSpr;
        // Two quadwords a cycle, rounded down: 8 quadwords give 4 and 3 give 1.
        EXPECT_EQ(cpuRegs.eventDelay[event], c.qwc / 2);
        EXPECT_EQ(reg(channel, DMA_MADR), c.madr + c.qwc * 16);
        // SADR is not wrapped when read back: 0x3FC0 plus 8 quadwords reads 0x4040.
        EXPECT_EQ(reg(channel, DMA_SADR), c.sadr + c.qwc * 16);
        EXPECT_EQ(runEvents(), 1);
        EXPECT_TRUE(ended(channel, c.fromSpr ? 8 : 9));
        EXPECT_EQ(bytes(ram(c.madr), c.qwc), ramImage);
        EXPECT_EQ(bytes(spr(), 1024), sprImage);
    }

    // Nothing to move: the event falls due at once and ends the channel.
    setReg(ToSprBase, DMA_QWC, 0);
    setReg(ToSprBase, DMA_CHCR, ChcrStr);
    spr1ChannelStart();
    EXPECT_TRUE(pending(EeEvent_ToSpr));
    EXPECT_EQ(cpuRegs.eventDelay[EeEvent_ToSpr], 0u);
    EXPECT_EQ(runEvents(), 1);
    EXPECT_FALSE(reg(ToSprBase, DMA_CHCR) & ChcrStr);
}

TEST_F(SprDmaTest, InterleaveMovesBlocksOfTqwcAndSkipsSqwcInMemory)
{
    const struct
    {
        u32 tqwc, sqwc, qwc;
    } cases[] = {{2, 1, 6}, {0, 3, 5}, {3, 2, 7}};
    for (bool fromSpr : {true, false})
        for (const auto& c : cases)
        {
            SCOPED_TRACE(testing::Message() << fromSpr << " " << c.tqwc << " " << c.sqwc);
            constexpr u32 Madr = 0x8000, Sadr = 0x400;
            fill(ram(Madr), 64, c.qwc);
            std::vector<u8> ramImage = bytes(ram(Madr), 64);
            std::vector<u8> sprImage = bytes(spr(), 1024);
            // TQWC 0 makes the whole transfer one block, so the gap does not come into play.
            const u32 block = c.tqwc ? c.tqwc : c.qwc;
            for (u32 q = 0; q < c.qwc; ++q)
            {
                // Quadword q is in block number q / block, and each earlier block takes its own
                // length plus the gap. With TQWC 3 and SQWC 2, q = 6 lands at 2 * 5 + 0 = 10 in
                // RAM, while the scratchpad side stays contiguous.
                const u32 m = (q / block) * (block + c.sqwc) + q % block;
                for (u32 b = 0; b < 16; ++b)
                {
                    if (fromSpr)
                        ramImage[m * 16 + b] = sprImage[Sadr + q * 16 + b];
                    else
                        sprImage[Sadr + q * 16 + b] = ramImage[m * 16 + b];
                }
            }
            setEeHwWord(D_SQWC, (c.tqwc << 16) | c.sqwc);
            run(fromSpr ? FromSprBase : ToSprBase, ModeInterleave, Madr, Sadr, c.qwc);
            // The 64 compared quadwords include the gaps, so a write into a skipped part fails
            // here.
            EXPECT_EQ(bytes(ram(Madr), 64), ramImage);
            EXPECT_EQ(bytes(spr(), 1024), sprImage);
            EXPECT_TRUE(ended(fromSpr ? FromSprBase : ToSprBase, fromSpr ? 8 : 9));
        }
}

TEST_F(SprDmaTest, FromSprChainTakesItsTagsFromTheScratchpadStream)
{
    // cnts to 0x5000 (stall source: sets D_STADR), cnt to 0x6000, end to 0x7000.
    for (bool irqFirst : {false, true})
    {
        SCOPED_TRACE(irqFirst);
        // The second pass expects zeros at 0x6000 and 0x7000, where the first pass wrote.
        std::memset(ram(0x5000), 0, 0x3000);
        // The tags lie in the data stream: the 2 quadwords at 0x10 belong to this one, so the
        // following tag is at 0x30, and the one after that, behind 1 quadword, at 0x50. With the
        // tag's interrupt flag and TIE both set, the chain stops after this block.
        put(spr() + 0x00, dmaTag(0, 2, 0x5000, irqFirst));
        put(spr() + 0x30, dmaTag(1, 1, 0x6000));
        put(spr() + 0x50, dmaTag(7, 2, 0x7000));
        // Bit 0 enables DMA and the value 2 in bits 4 and 5 names fromSPR as the stall source.
        setEeHwWord(D_CTRL, 1 | (2 << 4));
        setEeHwWord(D_STADR, 0x80000000);
        run(FromSprBase, ModeChain | ChcrTie, 0, 0, 0);
        EXPECT_EQ(bytes(ram(0x5000), 2), bytes(spr() + 0x10, 2));
        // The stall address follows the end of the cnts block, 0x5000 + 0x20, and bit 31 set
        // beforehand survives. The cnt and end blocks do not move it.
        EXPECT_EQ(eeHwWord(D_STADR), 0x80005020u);
        EXPECT_EQ(bytes(ram(0x6000), 1), irqFirst ? std::vector<u8>(16, 0) : bytes(spr() + 0x40, 1));
        EXPECT_EQ(bytes(ram(0x7000), 2), irqFirst ? std::vector<u8>(32, 0) : bytes(spr() + 0x60, 2));
        // Three tags and 5 data quadwords make 8, or 0x80 bytes; stopped early, it is 1 + 2, or
        // 0x30.
        EXPECT_EQ(reg(FromSprBase, DMA_SADR), irqFirst ? 0x30u : 0x80u);
        EXPECT_TRUE(ended(FromSprBase, 8));
        EXPECT_TRUE(logged(L"SPR stall control"));
    }
}

TEST_F(SprDmaTest, ToSprChainFollowsTheSourceTagsAndSendsThemAheadWithTte)
{
    // cnt (2) and next (1) at 0x1000, ref (2 from 0x2000) at 0x1800, then refe (1 from 0x2100).
    for (bool tte : {false, true})
    {
        SCOPED_TRACE(tte);
        // Covers 0x1000 to 0x2FFF, tags and referenced data alike, so it must run before the tags
        // are put in.
        fill(ram(0x1000), 0x200, 9);
        put(ram(0x1000), dmaTag(1, 2));
        put(ram(0x1030), dmaTag(2, 1, 0x1800));
        put(ram(0x1800), dmaTag(3, 2, 0x2000));
        put(ram(0x1810), dmaTag(0, 1, 0x2100));
        std::vector<u8> expected;
        auto add = [&](u32 addr, u32 qwc)
        {
            const std::vector<u8> b = bytes(ram(addr), qwc);
            expected.insert(expected.end(), b.begin(), b.end());
        };
        // Tag address, data address and length, in chain order: 6 quadwords without TTE, and 10
        // with the 4 tags in front of their blocks.
        for (auto [tag, data, qwc] : {std::array<u32, 3>{0x1000, 0x1010, 2},
                                      {0x1030, 0x1040, 1},
                                      {0x1800, 0x2000, 2},
                                      {0x1810, 0x2100, 1}})
        {
            if (tte)
                add(tag, 1);
            add(data, qwc);
        }
        run(ToSprBase, ModeChain | (tte ? ChcrTte : 0), 0, 0x800, 0, 0x1000);
        EXPECT_EQ(bytes(spr() + 0x800, u32(expected.size() / 16)), expected);
        EXPECT_EQ(reg(ToSprBase, DMA_TADR), 0x1810u) << "refe leaves TADR on its tag";
        EXPECT_EQ(reg(ToSprBase, DMA_MADR), 0x2110u);
        EXPECT_TRUE(ended(ToSprBase, 9));
    }
}

TEST_F(SprDmaTest, RingWritesWrapAtTheRingEndAndAreAnnouncedToTheDrain)
{
    // A ring of 128 quadwords at 0x10000; 8 quadwords written 3 before its end.
    constexpr u32 Rbor = 0x10000;
    setEeHwWord(D_RBOR, Rbor);
    setEeHwWord(D_RBSR, 0x7F0);
    for (u32 drain : {2u, 3u})
    {
        SCOPED_TRACE(drain);
        std::memset(ram(Rbor), 0, 0x800);
        // Drain 2 is VIF1 and 3 is the GIF; the counter of the other one has to stay 0.
        setEeHwWord(D_CTRL, 1 | (drain << 2));
        gifMfifoState = 0;
        gifRingQwc = 0;
        vif1MfifoQwords = 0;
        // Slots 125 to 127 take 3 quadwords and slots 0 to 4 the other 5, so MADR ends at the ring
        // base plus 0x50.
        run(FromSprBase, 0, Rbor + 125 * 16, 0x100, 8);
        EXPECT_EQ(bytes(ram(Rbor + 125 * 16), 3), bytes(spr() + 0x100, 3));
        EXPECT_EQ(bytes(ram(Rbor), 5), bytes(spr() + 0x130, 5));
        EXPECT_EQ(bytes(ram(Rbor + 5 * 16), 1), std::vector<u8>(16, 0));
        EXPECT_EQ(reg(FromSprBase, DMA_MADR), Rbor + 5 * 16);
        EXPECT_EQ(vif1MfifoQwords, drain == 2 ? 8 : 0) << "VIF1 learns of the new quadwords";
        EXPECT_EQ(gifRingQwc, drain == 3 ? 8 : 0) << "the GIF learns of the new quadwords";
        EXPECT_FALSE(logged(L"outside MFIFO area"));
    }
}

TEST_F(SprDmaTest, WritingVu1MicroMemoryDropsItsRecompiledCode)
{
    RecordingVu vu;
    BaseVuCpuProvider* saved = vu1Cpu;
    vu1Cpu = &vu;
    // 0x11008100 is 0x100 bytes into VU1 micro memory. The expected Clear length is in 32-bit
    // words: 4 quadwords are 16.
    run(FromSprBase, 0, 0x11008100, 0x40, 4);
    // vu is a local object, so the global pointer must not keep it past this test.
    vu1Cpu = saved;
    EXPECT_EQ(vu.cleared, (std::vector<std::pair<u32, u32>>{{0x100, 16}}));
    EXPECT_EQ(bytes(vuMicroMem[1] + 0x100, 4), bytes(spr() + 0x40, 4));
    EXPECT_TRUE(ended(FromSprBase, 8));
}

TEST_F(SprDmaTest, HostileAddressesAndLengthsEndWithAnErrorAndWriteNothingOutside)
{
    const struct
    {
        const char* name;
        bool fromSpr;
        u32 madr, qwc;
        u8* target; // where the part that fits lands
        // The first three cases start 0x40 bytes before the end of their memory, so 4 of the 8
        // quadwords fit; the two addresses without memory fit none.
        u32 fits;
    } cases[] = {
        {"past the end of RAM", true, 0x01FFFFC0, 8, ram(0x01FFFFC0), 4},
        {"past VU0 data memory", true, 0x11004FC0, 8, vuDataMem[0] + 0xFC0, 4},
        {"past VU1 data memory", false, 0x1100FFC0, 8, spr() + 0x200, 4},
        {"no memory there", true, 0x12000000, 8, nullptr, 0},
        {"no memory to read", false, 0x10004000, 8, nullptr, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        calls().clear();
        fill(vu, TestVuSize / 16, 3);
        fill(ram(0x01FFFC00), 0x40, 4);
        fill(spr(), 1024, 5);
        const std::vector<u8> vuBefore = bytes(vu, TestVuSize / 16);
        const std::vector<u8> sprBefore = bytes(spr(), 1024);
        const std::vector<u8> ramEnd = bytes(ram(0x01FFFC00), 0x40);
        const std::vector<u8> source =
            c.fromSpr ? bytes(spr() + 0x200, c.fits) : bytes(vuDataMem[1] + 0x3FC0, c.fits);

        run(c.fromSpr ? FromSprBase : ToSprBase, 0, c.madr, 0x200, c.qwc);
        EXPECT_TRUE(logged(L"DMA error"));
        EXPECT_TRUE(ended(c.fromSpr ? FromSprBase : ToSprBase, c.fromSpr ? 8 : 9))
            << "the event still completes";

        // Starts from the untouched images and changes just the part that fits; without a target
        // all three must stay as they were.
        std::vector<u8> vuExpected = vuBefore, sprExpected = sprBefore, ramExpected = ramEnd;
        if (c.target)
        {
            // The image is found from where target points: the VU block, the scratchpad at 0x200,
            // or else the last 0x400 bytes of RAM.
            std::vector<u8>* image = c.target >= vu && c.target < vu + TestVuSize ? &vuExpected
                                     : c.target == spr() + 0x200                  ? &sprExpected
                                                                                  : &ramExpected;
            const u8* base = image == &vuExpected ? vu : image == &sprExpected ? spr() : ram(0x01FFFC00);
            std::copy(source.begin(), source.end(), image->begin() + (c.target - base));
        }
        EXPECT_EQ(bytes(vu, TestVuSize / 16), vuExpected);
        EXPECT_EQ(bytes(spr(), 1024), sprExpected);
        EXPECT_EQ(bytes(ram(0x01FFFC00), 0x40), ramExpected);
    }

    // A tag address without memory: a bus error, no data, and the channel ends at its event.
    calls().clear();
    run(ToSprBase, ModeChain, 0, 0, 0, 0x14000000);
    EXPECT_TRUE(logged(L"SPR1 Tag BUSERR"));
    EXPECT_TRUE(eeHwWord(D_STAT) & (1u << 15));
    EXPECT_TRUE(ended(ToSprBase, 9));

    // A ring that would leave main RAM takes nothing.
    calls().clear();
    setEeHwWord(D_CTRL, 1 | (3 << 2));
    setEeHwWord(D_RBOR, 0x01FFFF00);
    setEeHwWord(D_RBSR, 0xFFF0);
    const std::vector<u8> sprBefore = bytes(spr(), 1024);
    const std::vector<u8> ramEnd = bytes(ram(0x01FFFC00), 0x40);
    // 16 of the 32 quadwords would still fit below 0x02000000, but the ring is refused as a whole,
    // so neither side changes.
    run(FromSprBase, 0, 0x01FFFF00, 0, 32);
    EXPECT_TRUE(logged(L"DMA error"));
    EXPECT_EQ(bytes(spr(), 1024), sprBefore);
    EXPECT_EQ(bytes(ram(0x01FFFC00), 0x40), ramEnd);
}

TEST_F(SprDmaTest, FreezeThawFreeze)
{
    spr0Done = true;
    spr1Done = false;
    sprMfifoQwc = 7;
    SafeArray<u8> saved;
    SavestateSaver saver(saved);
    sprDmaFreeze(saver);
    // Two one-byte flags and a four-byte count.
    ASSERT_EQ(saver.GetOffset(), 6u);
    spr0Done = false;
    spr1Done = true;
    sprMfifoQwc = 0;
    SavestateLoader loader(saved);
    sprDmaFreeze(loader);
    EXPECT_TRUE(spr0Done);
    EXPECT_FALSE(spr1Done);
    EXPECT_EQ(sprMfifoQwc, 7);
    SafeArray<u8> again;
    SavestateSaver second(again);
    sprDmaFreeze(second);
    ASSERT_EQ(second.GetOffset(), 6u);
    EXPECT_EQ(std::memcmp(saved.GetPtr(), again.GetPtr(), 6), 0);
}
