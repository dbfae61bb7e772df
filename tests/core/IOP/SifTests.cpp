/*
 * Drives the two SIF transfer paths between EE memory and IOP RAM and checks the moved data, the
 * final channel registers, the FIFO state and the delay of each side's completion event. Most
 * tests write tags and registers straight into memory, then start the EE side with
 * sif0ChannelStart or sif1ChannelStart and the IOP side through IopSide, in either order; the side
 * that starts first waits or works only as far as the FIFO allows. Events are checked as pending,
 * not run. The last test instead lets a guest program start SIF1 and take its interrupt.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DMA/Dmac.h"
#include "core/EeCpuFixture.h"
#include "core/EeProgramRun.h"
#include "Hw/Hw.h"
#include "IOP/IopCore.h"
#include "IOP/IopHw.h"
#include "IOP/Sif.h"
#include "IOP/R3000ACpuProvider.h"
#include "EE/R5900.h"
#include "EE/R5900Events.h"
#include "System/Config.h"
#include "System/SaveState.h"

namespace
{
constexpr u32 Sif0 = 0x1000C000;
constexpr u32 Sif1 = 0x1000C400;
constexpr u32 SifCtrl = 0x1000F240;
constexpr u32 D_STADR = 0x1000E060;
constexpr u32 Str = 0x100;
// Includes Str, so a channel given Chain is started as well as in chain mode; Chain & ~Str keeps
// the mode and stops the channel.
constexpr u32 Chain = 0x104;
constexpr u32 IopEnd = 0x80000000;

// EE tags: id in bits 28-30, the count in 0-15.
constexpr u32 eeTag(u32 id, u32 qwc)
{
    // eeTag(7, 100) gives 0x70000064. Bit 31, the interrupt request, stays clear for ids up to 7,
    // and the tests that need it OR it in.
    return (id << 28) | qwc;
}

// The IOP side of both paths as the IOP's DMA channels 9 and 10 drive them: tags and data in IOP
// RAM, the channel registers, the channel starts, the completion events the engines schedule and
// the code-cache drops SIF1 asks of the IOP back end.
class IopSide
{
public:
    struct Clear
    {
        u32 addr, count;
        bool operator==(const Clear& o) const { return addr == o.addr && count == o.count; }
    };
    // Static because the Clear lambda captures nothing and has no object to reach. The constructor
    // empties it, so each IopSide starts with no entries.
    static inline std::vector<Clear> clears;

    explicit IopSide(u8* ram) : m_ram(ram)
    {
        clears.clear();
        m_saved = iopCpu;
        // The current provider is copied and only Clear is replaced, so its other entries behave
        // as before.
        m_backEnd = *iopCpu;
        m_backEnd.Clear = [](u32 addr, u32 count) { clears.push_back({addr, count}); };
        iopCpu = &m_backEnd;
    }
    ~IopSide() { iopCpu = m_saved; }
    // iopCpu points at m_backEnd inside this object, so the object must stay where it was built.
    IopSide(const IopSide&) = delete;
    IopSide& operator=(const IopSide&) = delete;

    // addr is an offset into IOP RAM, neither masked nor checked, and must be a multiple of 4.
    u32* word(u32 addr) { return reinterpret_cast<u32*>(m_ram + addr); }
    void put(u32 addr, std::initializer_list<u32> words)
    {
        for (u32 w : words)
        {
            *word(addr) = w;
            addr += 4;
        }
    }
    // An IOP tag of SIF0 with the EE tag it carries.
    void tag(u32 at, u32 word0, u32 count, u32 eeWord0, u32 eeWord1)
    {
        // Four words: the IOP address with its flag bits, the count in words, then the first half
        // of the EE tag, which travels through the FIFO ahead of the data.
        put(at, {word0, count, eeWord0, eeWord1});
    }

    void startSif0(u32 tadr)
    {
        // The engine takes its first tag address from this register and moves it on by 16 bytes
        // for each tag read.
        setIopHwWord(0x1F80152C, tadr);
        sif0Transfer();
    }
    // SIF1 needs no tag address here: its IOP tags arrive through the FIFO in front of their data.
    void startSif1() { sif1Transfer(); }
    u32 sif0Madr() const { return iopHwWord(0x1F801520); }
    u32 sif1Madr() const { return iopHwWord(0x1F801530); }

    // The delay of IOP event n, or -1 when it is not pending.
    static s32 eventDelay(u32 n) { return (iopRegs.interrupt & (1u << n)) ? iopRegs.eCycle[n] : -1; }

private:
    u8* m_ram;
    R3000ACpuProvider* m_saved;
    R3000ACpuProvider m_backEnd{};
};

class SifTest : public EeMemoryTest
{
protected:
    std::unique_ptr<IopSide> iopSide;
    // Captured when the fixture is built, before SetUp changes anything, so they still hold the
    // outer settings after any number of restart() calls.
    GamefixConfig savedFixes = emuConfig.Gamefixes;
    bool savedDev = DevConsoleEnabled;

    void SetUp() override
    {
        EeMemoryTest::SetUp();
        std::memset(&eeHwRegs, 0, sizeof(eeHwRegs));
        std::memset(&iopHwRegs, 0, sizeof(iopHwRegs));
        std::memset(iopRamBase, 0, IopBlock::RamSize);
        iopRegs = {};
        // The register image was just zeroed, so the DMAC's enable bit has to be set again before
        // a transfer.
        setEeHwWord(D_CTRL, 1);
        sifReset();
        iopSide = std::make_unique<IopSide>(iopRamBase);
        DevConsoleEnabled = true;
        // With this fix on, the EE's completion delay no longer follows the amount of data, and
        // the cycle counts below would not hold.
        emuConfig.Gamefixes.EETimingHack = 0;
    }

    void TearDown() override
    {
        // Puts the IOP provider back before the base fixture is taken down.
        iopSide.reset();
        DevConsoleEnabled = savedDev;
        emuConfig.Gamefixes = savedFixes;
        EeMemoryTest::TearDown();
    }

    IopSide& iop() { return *iopSide; }
    // A fresh machine for the next case of a table.
    void restart()
    {
        TearDown();
        SetUp();
    }

    static void setChannel(u32 base, u32 chcr, u32 madr, u32 qwc, u32 tadr = 0)
    {
        // These calls only set up the registers, even when chcr holds Str; the test starts the
        // channel itself with a separate call.
        setEeHwWord(base + DMA_CHCR, chcr);
        setEeHwWord(base + DMA_MADR, madr);
        setEeHwWord(base + DMA_QWC, qwc);
        setEeHwWord(base + DMA_TADR, tadr);
    }
    static u32 reg(u32 base, u32 offset) { return eeHwWord(base + offset); }
    static u32* eeWord(u32 addr) { return reinterpret_cast<u32*>(ram(addr)); }
    static void putEe(u32 addr, std::initializer_list<u32> words)
    {
        for (u32 w : words)
        {
            *eeWord(addr) = w;
            addr += 4;
        }
    }
    // The delay of EE event id, or -1 when it is not pending.
    static s32 eeEventDelay(u32 id)
    {
        return (cpuRegs.pendingEvents & (1u << id)) ? static_cast<s32>(cpuRegs.eventDelay[id]) : -1;
    }
    static int countLines(const std::wstring& text)
    {
        // Counts whole lines that are equal to the text, whereas logged() accepts it anywhere in
        // the output.
        int n = 0;
        for (const std::wstring& l : lines())
            n += l == text;
        return n;
    }
    static bool logged(const std::wstring& text) { return consoleText().find(text) != std::wstring::npos; }
};
} // namespace

TEST_F(SifTest, Sif0ChainMovesIopBlocksToTheirEeDestinationsWhicheverSideStartsFirst)
{
    for (bool eeFirst : {true, false})
    {
        SCOPED_TRACE(eeFirst ? "EE first" : "IOP first");
        // Block 1: 5 words, rounded up to 8, to EE 0x2000 (cnt, 2 quadwords); block 2: 4 words,
        // the end of both chains, to EE 0x3000.
        iop().tag(0x100, 0x1000, 5, eeTag(1, 2), 0x2000);
        // Id 7 ends the EE chain and IopEnd ends the IOP chain, so both sides finish on the same
        // block.
        iop().tag(0x110, IopEnd | 0x1800, 4, eeTag(7, 1), 0x3000);
        for (u32 i = 0; i < 8; ++i)
            *iop().word(0x1000 + 4 * i) = 0xA0 + i;
        iop().put(0x1800, {0xB0, 0xB1, 0xB2, 0xB3});
        setChannel(Sif0, Chain, 0, 0);

        if (eeFirst)
        {
            sif0ChannelStart();
            EXPECT_EQ(eeHwWord(SifCtrl), 0x2000u) << "the EE side alone moves nothing";
            iop().startSif0(0x100);
        }
        else
        {
            iop().startSif0(0x100);
            EXPECT_EQ(*eeWord(0x2000), 0u) << "the IOP side alone only fills the FIFO";
            EXPECT_EQ(IopSide::eventDelay(9), 3) << "12 words: 3 IOP cycles";
            sif0ChannelStart();
        }

        for (u32 i = 0; i < 8; ++i)
            EXPECT_EQ(*eeWord(0x2000 + 4 * i), 0xA0 + i);
        EXPECT_EQ(*eeWord(0x3000), 0xB0u);
        EXPECT_EQ(*eeWord(0x300C), 0xB3u);
        // The registers stand just past the last block: EE address 0x3000 plus one quadword, IOP
        // address 0x1800 plus 16 bytes, and the IOP tag address 0x100 plus two tags. Str is still
        // set in CHCR because the completion event is pending and has not run.
        EXPECT_EQ(reg(Sif0, DMA_MADR), 0x3010u);
        EXPECT_EQ(reg(Sif0, DMA_QWC), 0u);
        EXPECT_EQ(reg(Sif0, DMA_CHCR), 0x70000000u | Chain) << "the last tag's upper half";
        EXPECT_EQ(eeEventDelay(EeEvent_Sif0), 6) << "3 quadwords, 2 cycles each";
        EXPECT_EQ(IopSide::eventDelay(9), 3);
        EXPECT_EQ(iop().sif0Madr(), 0x1810u);
        EXPECT_EQ(iopHwWord(0x1F80152C), 0x120u);
        EXPECT_EQ(sif0.size, 0);
        EXPECT_EQ(sif0.eeBusy | sif0.iopBusy | sif0.eeEnd | sif0.iopEnd, 0);
        EXPECT_EQ(eeHwWord(SifCtrl), 0u);
        restart();
    }
}

TEST_F(SifTest, Sif0EdgesOfTagsAndEnds)
{
    // An empty IOP block with its interrupt bit still carries the EE tag and ends the IOP side
    // after one cycle.
    iop().tag(0x40, IopEnd, 0, eeTag(0, 0), 0x5000);
    iop().startSif0(0x40);
    // The four words are the EE tag's quadword; no data follows it. The log line below gives 0
    // cycles, yet the event is scheduled 1 ahead.
    EXPECT_EQ(sif0.size, 4);
    EXPECT_EQ(IopSide::eventDelay(9), 1);
    EXPECT_TRUE(logged(L"SIF0 IOP: cycles = 0"));

    // A cnts tag sets the stall address when SIF0 is the stall source; the IRQ bit with TIE ends
    // the EE chain.
    calls().clear();
    // The field at bit 4 names the stall source, and 1 selects SIF0. The block then ends at 0x6000
    // + 2 * 16 = 0x6020, which replaces the low part of D_STADR while its preset top bit survives.
    setEeHwWord(D_CTRL, 1 | (1 << 4));
    setEeHwWord(D_STADR, 0x80000000);
    sifReset();
    iop().tag(0x80, IopEnd | 0x1000, 8, 0x80000000 | eeTag(0, 2), 0x6000);
    // 0x80 is TIE. Id 0 does not end a chain by itself, so without both this bit and the tag's bit
    // 31 the EE side would go on to wait for another tag.
    setChannel(Sif0, Chain | 0x80, 0, 0);
    sif0ChannelStart();
    iop().startSif0(0x80);
    EXPECT_EQ(eeHwWord(D_STADR), 0x80006020u);
    EXPECT_EQ(eeEventDelay(EeEvent_Sif0), 4);
    EXPECT_TRUE(logged(L"SIF0 stall control"));

    // Normal mode takes no tag: the data goes to MADR and the side ends at QWC 0.
    sifReset();
    cpuRegs.pendingEvents = 0;
    iop().tag(0xC0, IopEnd | 0x1000, 8, 0xDEAD, 0xBEEF);
    iop().put(0x1000, {1, 2, 3, 4, 5, 6, 7, 8});
    // Three quadwords cover the one that carries the EE tag words and the two of data, so the
    // first data word arrives at 0x7010 and the eighth at 0x702C.
    setChannel(Sif0, Str, 0x7000, 3);
    sif0ChannelStart();
    iop().startSif0(0xC0);
    EXPECT_EQ(*eeWord(0x7000), 0xDEADu) << "the EE tag words arrive as data";
    EXPECT_EQ(*eeWord(0x7010), 1u);
    EXPECT_EQ(*eeWord(0x702C), 8u);
    EXPECT_EQ(reg(Sif0, DMA_QWC), 0u);
}

TEST_F(SifTest, Sif0StartedAfterTheIopFinishedStillDrainsTheFifo)
{
    iop().tag(0x40, IopEnd | 0x1000, 4, eeTag(7, 1), 0x2000);
    iop().put(0x1000, {9, 8, 7, 6});
    iop().startSif0(0x40);
    EXPECT_EQ(sif0.iopBusy, 0);
    // Four words of EE tag and four of data wait in the FIFO although the IOP side is already
    // done. The EE start has to move them without any further help from it.
    EXPECT_EQ(sif0.size, 8);

    setChannel(Sif0, Chain, 0, 0);
    sif0ChannelStart();
    EXPECT_EQ(*eeWord(0x2000), 9u);
    EXPECT_EQ(*eeWord(0x200C), 6u);
    EXPECT_EQ(eeEventDelay(EeEvent_Sif0), 2);
    EXPECT_EQ(sif0.size, 0);
}

TEST_F(SifTest, Sif0FillsTheFifoAndWaitsForTheEeSide)
{
    iop().tag(0x40, IopEnd | 0x10000, 400, eeTag(7, 100), 0x10000);
    for (u32 i = 0; i < 400; ++i)
        *iop().word(0x10000 + 4 * i) = i;
    iop().startSif0(0x40);
    // The FIFO holds 128 words: 4 of EE tag and 124 of data. The other 276 words are still in IOP
    // RAM, so the IOP side stays busy and has no completion event yet.
    EXPECT_EQ(sif0.size, 128);
    EXPECT_EQ(sif0.iopBusy, 1);
    EXPECT_EQ(IopSide::eventDelay(9), -1);

    emuConfig.Gamefixes.EETimingHack = 1;
    setChannel(Sif0, Chain, 0, 0);
    sif0ChannelStart();
    for (u32 i = 0; i < 400; ++i)
        ASSERT_EQ(*eeWord(0x10000 + 4 * i), i) << i;
    // 100 quadwords would take 200 cycles at 2 each; with the fix the delay is 8 instead.
    EXPECT_EQ(eeEventDelay(EeEvent_Sif0), 8) << "the timing fix";
    // The first run moved 124 words, worth 31 cycles, before the FIFO filled. The second moves the
    // other 276 and counts just those: 276 / 4 = 69.
    EXPECT_EQ(IopSide::eventDelay(9), 100 - 31) << "the run the EE start made counts from zero";
}

TEST_F(SifTest, Sif1ChainFollowsSourceTagsIntoIopRam)
{
    // next -> ref -> end. The first block is the IOP tag, the second the data it announces.
    putEe(0x3000, {eeTag(2, 1), 0x3100, 0, 0});
    putEe(0x3010, {IopEnd | 0x6000, 8, 0, 0});
    putEe(0x3100, {eeTag(3, 2), 0x5000, 0, 0});
    putEe(0x3110, {eeTag(7, 0), 0, 0, 0});
    putEe(0x5000, {0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18});
    // TADR starts at 0x3000. The next tag sends the quadword after itself and leads to 0x3100; the
    // ref tag sends two quadwords from 0x5000 and leads to 0x3110, the tag right after it.
    setChannel(Sif1, Chain, 0, 0, 0x3000);

    sif1ChannelStart();
    EXPECT_EQ(sif1.size, 0) << "the IOP side has not started";
    iop().startSif1();

    for (u32 i = 0; i < 8; ++i)
        EXPECT_EQ(*iop().word(0x6000 + 4 * i), 0x11 + i);
    EXPECT_EQ(IopSide::clears, (std::vector<IopSide::Clear>{{0x6000, 8}}));
    EXPECT_EQ(iop().sif1Madr(), 0x6020u);
    EXPECT_EQ(reg(Sif1, DMA_TADR), 0x3120u) << "end: past its own tag and no data";
    EXPECT_EQ(reg(Sif1, DMA_MADR), 0x3120u);
    // Three quadwords left the EE, the IOP tag among them, at 2 cycles each. The IOP side counts
    // only the 8 data words, at 4 per cycle.
    EXPECT_EQ(eeEventDelay(EeEvent_Sif1), 6);
    EXPECT_EQ(IopSide::eventDelay(10), 2);
    EXPECT_EQ(sif1.eeBusy | sif1.iopBusy, 0);
    EXPECT_EQ(eeHwWord(SifCtrl), 0u);
}

TEST_F(SifTest, Sif1NormalTransferLargerThanTheFifo)
{
    // One IOP tag of 156 words (39 quadwords): 40 quadwords in all, 32 at most per pass.
    putEe(0x8000, {IopEnd | 0x2000, 156, 0, 0});
    for (u32 i = 4; i < 160; ++i)
        *eeWord(0x8000 + 4 * i) = 0x1000 + i;
    setChannel(Sif1, Str, 0x8000, 40);
    // The IOP side starts on an empty FIFO and stays busy until a tag arrives.
    iop().startSif1();
    EXPECT_EQ(sif1.iopBusy, 1);
    sif1ChannelStart();

    // The first four EE words are the IOP tag and never reach IOP RAM, so EE word 4 lands at
    // 0x2000.
    for (u32 i = 4; i < 160; ++i)
        ASSERT_EQ(*iop().word(0x2000 + 4 * (i - 4)), 0x1000 + i) << i;
    // The block arrives in several pieces, each with its own Clear, so the sum of the counts is
    // checked and not how it was split.
    u32 cleared = 0;
    for (const IopSide::Clear& c : IopSide::clears)
        cleared += c.count;
    EXPECT_EQ(cleared, 156u);
    EXPECT_EQ(reg(Sif1, DMA_QWC), 0u);
    // 0x8000 plus 40 quadwords, 0x280 bytes, is 0x8280. The delays are 40 * 2 on the EE side and
    // 156 / 4 = 39 on the IOP side.
    EXPECT_EQ(reg(Sif1, DMA_MADR), 0x8280u);
    EXPECT_EQ(eeEventDelay(EeEvent_Sif1), 80);
    EXPECT_EQ(IopSide::eventDelay(10), 39);
}

TEST_F(SifTest, Sif1TransferredTagsAndTagsItDoesNotFollow)
{
    // With TTE the tag's upper doubleword goes ahead of its data: here it is the IOP tag.
    // The IOP tag takes four FIFO words: the two sent ahead and the first two of the data.
    putEe(0x3000, {eeTag(7, 2), 0, IopEnd | 0x100, 6});
    putEe(0x3010, {0xEE, 0xEF, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26});
    setChannel(Sif1, Chain | 0x40, 0, 0, 0x3000);
    iop().startSif1();
    sif1ChannelStart();
    EXPECT_TRUE(logged(L"SIF1 TTE"));
    // 0xEE and 0xEF complete the IOP tag, which leaves 0x21 to 0x26 as the six words it announces.
    EXPECT_EQ(sif1.iopTag[2], 0xEEu);
    for (u32 i = 0; i < 6; ++i)
        EXPECT_EQ(*iop().word(0x100 + 4 * i), 0x21 + i);
    // The two data quadwords cost 2 cycles each and the tag half sent ahead adds nothing. On the
    // IOP side 6 words come to 6 / 4 = 1, rounded down.
    EXPECT_EQ(eeEventDelay(EeEvent_Sif1), 4);
    EXPECT_EQ(IopSide::eventDelay(10), 1);

    // A call tag is not followed: MADR and TADR stay, and the block at MADR is sent.
    sifReset();
    calls().clear();
    putEe(0x4800, {IopEnd | 0x200, 0, 0, 0});
    // TIE and the tag's bit 31 end the chain after one block. TADR does not move on a call tag, so
    // otherwise the same tag would be read again.
    setChannel(Sif1, Chain | 0x80, 0x4800, 0, 0x4000);
    putEe(0x4000, {0x80000000 | eeTag(5, 1), 0x9000, 0, 0});
    iop().startSif1();
    sif1ChannelStart();
    EXPECT_EQ(countLines(L"Bad addr1 source chain"), 1);
    EXPECT_TRUE(logged(L"SIF1 TIE"));
    EXPECT_EQ(reg(Sif1, DMA_TADR), 0x4000u);
    // One quadword, the count in the tag, was sent from 0x4800; the address in the tag, 0x9000,
    // was not used.
    EXPECT_EQ(reg(Sif1, DMA_MADR), 0x4810u);
    EXPECT_EQ(IopSide::eventDelay(10), 1) << "the empty IOP block ends with one cycle";
    EXPECT_TRUE(logged(L"SIF1 IOP: cycles = 0"));
}

TEST_F(SifTest, BadAddressesAndBlocksPastTheirMemoryStopTheEeSideWithoutACompletion)
{
    struct Case
    {
        const char* name;
        u32 channel;
        u32 madr;
        u32 qwc;
        std::vector<std::wstring> expected;
    };
    const Case cases[] = {
        {"SIF1 source past the scratchpad",
         Sif1,
         0x10004000,
         4,
         {L"*TAVRO*: DMA error: 10004000", L"dmaGetAddr BUSERR", L"Write EE to Fifo: ptag == NULL",
          L"Replacement for irq prevention hack EE SIF1"}},
        {"SIF1 source running off main RAM",
         Sif1,
         0x01FFFFF0,
         0xFFFF,
         {L"*TAVRO*: DMA error: 02000000", L"dmaGetAddr BUSERR",
          L"Replacement for irq prevention hack EE SIF1"}},
        {"SIF0 destination running off main RAM",
         Sif0,
         0x01FFFFE0,
         8,
         {L"*TAVRO*: DMA error: 02000000", L"dmaGetAddr BUSERR",
          L"Replacement for irq prevention hack EE SIF0"}},
        {"SIF0 destination past the scratchpad",
         Sif0,
         0x1FFFFF00,
         8,
         {L"*TAVRO*: DMA error: 1fffff00", L"dmaGetAddr BUSERR", L"Write Fifo to EE: ptag == NULL",
          L"Replacement for irq prevention hack EE SIF0"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const bool toEe = c.channel == Sif0;
        // The channel's number gives its bit in D_STAT and is also the id of its event.
        const u32 index = toEe ? 5 : 6;
        // A marker in the 64 bytes after main RAM, checked at the end. The pointer is taken inside
        // RAM and then moved 0x20 on, to 0x2000000.
        std::memset(ram(0x1FFFFE0) + 0x20, 0x5A, 0x40);
        if (toEe)
        {
            // In normal mode the tag quadword and 32 words of data make nine quadwords, more than
            // the eight the EE side asks for, so a lack of data cannot be what stops it. From
            // 0x01FFFFE0 two quadwords fit before the end of main RAM.
            iop().tag(0, IopEnd | 0x1000, 32, 0, 0);
            setChannel(Sif0, Str, c.madr, c.qwc);
            sif0ChannelStart();
            iop().startSif0(0);
        }
        else
        {
            setChannel(Sif1, Str, c.madr, c.qwc);
            sif1ChannelStart();
            iop().startSif1();
        }
        EXPECT_EQ(lines(), c.expected);
        // The error is recorded at once, as the bus error bit and the channel's own bit, in place
        // of a scheduled event.
        EXPECT_EQ(eeHwWord(D_STAT), D_STAT_BEIS | (1u << index));
        EXPECT_EQ(reg(c.channel, DMA_CHCR) & Str, 0u);
        EXPECT_EQ(eeEventDelay(index), -1) << "no completion";
        EXPECT_EQ((toEe ? sif0 : sif1).eeBusy, 0);
        EXPECT_EQ(ram(0x2000000)[0], 0x5A) << "nothing written past main RAM";
        restart();
    }
}

TEST_F(SifTest, ChainsThatNeverEndAreStoppedWithAnError)
{
    // SIF1: a call tag of no data is read again and again; a next tag pointing at itself likewise;
    // a next tag looping over a block that carries an IOP tag and its data moves data for ever.
    // SIF0: IOP RAM of zeros is an endless chain of empty blocks with empty EE tags.
    struct Case
    {
        const char* name;
        bool sif1;
        std::vector<u32> chain;
    };
    const Case cases[] = {
        {"call without data", true, {eeTag(5, 0), 0x3000, 0, 0}},
        {"next to itself", true, {eeTag(2, 0), 0x3000, 0, 0}},
        {"next to itself with data", true, {eeTag(2, 2), 0x3000, 0, 0, 0x100, 4, 0, 0, 1, 2, 3, 4}},
        {"empty IOP blocks", false, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        DevConsoleEnabled = false;
        for (size_t i = 0; i < c.chain.size(); ++i)
            *eeWord(0x3000 + 4 * static_cast<u32>(i)) = c.chain[i];
        const u32 channel = c.sif1 ? Sif1 : Sif0;
        setChannel(channel, Chain, 0, 0, 0x3000);
        if (c.sif1)
        {
            sif1ChannelStart();
            iop().startSif1();
        }
        else
        {
            sif0ChannelStart();
            // The tag address 0 points at zeroed RAM: each tag read there has no end bit, a count
            // of 0 and an EE tag of zeros.
            iop().startSif0(0);
        }
        const wchar_t* stop = c.sif1 ? L"SIF1 DMA: the chain does not end; both sides stopped"
                                     : L"SIF0 DMA: the chain does not end; both sides stopped";
        EXPECT_EQ(countLines(stop), 1);
        const SifChannelState& s = c.sif1 ? sif1 : sif0;
        // Stopping also empties the FIFO, so no words are left over for a later transfer.
        EXPECT_EQ(s.eeBusy | s.iopBusy | s.size, 0);
        EXPECT_EQ(reg(channel, DMA_CHCR) & Str, 0u);
        EXPECT_EQ(eeHwWord(D_STAT), D_STAT_BEIS | (1u << (c.sif1 ? 6 : 5)));
        EXPECT_EQ(eeEventDelay(c.sif1 ? 6 : 5), -1);
        restart();
    }
}

TEST_F(SifTest, AStoppedChannelEndsItsSideWithoutAnInterrupt)
{
    iop().tag(0, IopEnd | 0x1000, 16, eeTag(1, 4), 0x2000);
    setChannel(Sif0, Chain, 0, 0);
    sif0ChannelStart();
    // Str is cleared after the EE side became busy, so the transfer started next finds a busy side
    // whose channel no longer runs.
    setEeHwWord(Sif0 + DMA_CHCR, Chain & ~Str);
    iop().startSif0(0);
    EXPECT_TRUE(logged(L"Replacement for irq prevention hack EE SIF0"));
    EXPECT_EQ(sif0.eeBusy, 0);
    EXPECT_EQ(eeEventDelay(EeEvent_Sif0), -1);
    // All 16 words and the EE tag fit into the FIFO, so the IOP side finishes without the EE: 16 /
    // 4 = 4 cycles.
    EXPECT_EQ(IopSide::eventDelay(9), 4) << "the IOP side goes on into the FIFO";
}

TEST_F(SifTest, FreezeThawFreezeGivesTheSameBytesAndThawedPositionsStayInTheRing)
{
    iop().tag(0x40, IopEnd | 0x10000, 400, eeTag(7, 100), 0x10000);
    // Leaves SIF0 halfway, with a full FIFO and a block in progress, so the saved state is not
    // just zeros.
    iop().startSif0(0x40);
    putEe(0x3000, {eeTag(7, 1), 0, 0, 0});
    setChannel(Sif1, Chain, 0, 0, 0x3000);
    sif1ChannelStart();
    // Set by hand to give SIF1's IOP side nonzero fields that the round trip has to carry.
    sif1.iopBusy = 1;
    sif1.iopCounter = 17;

    SafeArray<u8> first;
    SavestateSaver saver(first);
    sifFreeze(saver);
    ASSERT_EQ(saver.GetOffset(), 1120u);
    const SifChannelState before0 = sif0, before1 = sif1;
    // Wipes both channels, so that the equality below can come only from the loaded record.
    sifReset();
    SavestateLoader loader(first);
    sifFreeze(loader);
    EXPECT_EQ(std::memcmp(&sif0, &before0, sizeof(sif0)), 0);
    EXPECT_EQ(std::memcmp(&sif1, &before1, sizeof(sif1)), 0);
    SafeArray<u8> second;
    SavestateSaver again(second);
    sifFreeze(again);
    ASSERT_EQ(again.GetOffset(), 1120u);
    EXPECT_EQ(std::memcmp(first.GetPtr(), second.GetPtr(), 1120), 0);

    // A damaged record: positions, fill and flags are brought back into range.
    SifChannelState* stored = reinterpret_cast<SifChannelState*>(first.GetPtr());
    stored->readPos = 1000;
    stored->writePos = -3;
    stored->size = 5000;
    stored->eeBusy = 7;
    SavestateLoader damaged(first);
    sifFreeze(damaged);
    // Positions are masked to the 128-word ring: 1000 becomes 104 and -3 becomes 125. The fill is
    // limited to 128 and the busy flag becomes 0 or 1.
    EXPECT_EQ(sif0.readPos, 1000 & 127);
    EXPECT_EQ(sif0.writePos, -3 & 127);
    EXPECT_EQ(sif0.size, 128);
    EXPECT_EQ(sif0.eeBusy, 1);
}

namespace
{
constexpr u32 InterruptVector = 0x80000200;
constexpr u32 TakesDmacInterrupts = COP0_STATUS_IE | COP0_STATUS_EIE | COP0_STATUS_IM_DMAC;

// Clears the same hardware state as SifTest but leaves D_CTRL at zero and installs no IopSide; the
// test makes its own.
class SifGuestTest : public EeCpuTest
{
protected:
    void SetUp() override
    {
        EeCpuTest::SetUp();
        std::memset(&eeHwRegs, 0, sizeof(eeHwRegs));
        std::memset(&iopHwRegs, 0, sizeof(iopHwRegs));
        std::memset(iopRamBase, 0, IopBlock::RamSize);
        iopRegs = {};
        sifReset();
    }
};
} // namespace

TEST_F(SifGuestTest, AGuestStartsSif1ThroughTheDmacRegistersAndTakesItsInterrupt)
{
    const GuestProgram prog = load("sifdma");
    IopSide iop(iopRamBase);
    // Three quadwords: the IOP tag, which sends 8 words to 0x4000 and ends the IOP side, and then
    // the data.
    const u32 block[] = {IopEnd | 0x4000, 8, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    std::memcpy(ram(0x20000), block, sizeof(block));
    // The IOP side goes first and waits, so the transfer begins when the guest starts the EE
    // channel.
    iop.startSif1();

    // The program's arguments: the source address, the count in quadwords and the Status value
    // that lets DMAC interrupts through.
    cpuRegs.GPR[4].UD[0] = 0x20000;
    cpuRegs.GPR[5].UD[0] = 3;
    cpuRegs.GPR[6].UD[0] = TakesDmacInterrupts;
    cpuRegs.pc = prog["start"];
    // The recompiler cannot stop at the channel's start, which is no block start: its cycles are
    // counted from the program's start there.
    u32 startedAt = cpuRegs.cycle;
    if (!eeTestsOnRecompiler())
    {
        runProgramTo(machineThread, prog["started"], 200);
        startedAt = cpuRegs.cycle;
    }
    runProgramTo(machineThread, InterruptVector, 200);

    for (u32 i = 0; i < 8; ++i)
        EXPECT_EQ(*iop.word(0x4000 + 4 * i), i + 1);
    EXPECT_EQ(IopSide::eventDelay(10), 2);
    EXPECT_EQ(cpuRegs.eventDelay[EeEvent_Sif1], 6u) << "3 quadwords";
    ASSERT_EQ(cpuRegs.pc, InterruptVector);
    // Bits 2-6 are the exception code, and 0 there means an interrupt.
    EXPECT_EQ(cpuRegs.CP0.Cause & 0x7C, 0u) << "an interrupt";
    EXPECT_EQ(cpuRegs.CP0.Cause & 0x800, 0x800u) << "the DMAC line";
    EXPECT_GE(cpuRegs.cycle - startedAt, 6u) << "SIF1's event ended the channel, not before its cycles";
    EXPECT_GT(cpuRegs.GPR[3].UD[0], 0u) << "the guest waited";
    // Bit 6 is SIF1's interrupt status and bit 22 its mask; both have to be set for the channel to
    // raise the DMAC line.
    EXPECT_EQ(eeHwWord(D_STAT) & 0x00400040, 0x00400040u);
    // The completion event has run by now, so Str is clear, unlike in the tests that leave the
    // event pending.
    EXPECT_EQ(eeHwWord(Sif1 + DMA_CHCR) & Str, 0u);
}
