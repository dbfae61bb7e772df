/*
 * Checks how DMA addresses become host pointers, how blocks are cut at the end of a region, when
 * queued channels start and how completions are announced. The tests write channel registers
 * directly, call a DMAC function and then read back the registers, the event state and the
 * console. Registers, queue and game fixes are globals, so the fixture prepares them before each
 * test and puts the queue and fixes back afterwards. The address tests borrow SIF2's channel to
 * see whether an error stops it.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DMA/Dmac.h"
#include "IPU/Ipu.h"
#include "core/EeMemoryFixture.h"
#include "Hw/Hw.h"
#include "IOP/Sif.h"
#include "EE/R5900.h"
#include "EE/R5900Events.h"
#include "System/Config.h"

namespace
{
constexpr u32 SifCtrl = 0x1000F240;
// Goes together with channel index 7 throughout, which is why the tests look for bit 7 of D_STAT.
constexpr u32 Sif2Chcr = 0x1000C800;
constexpr u32 Str = 0x100;

class DmacTest : public EeMemoryTest
{
protected:
    GamefixConfig savedFixes = emuConfig.Gamefixes;

    void SetUp() override
    {
        EeMemoryTest::SetUp();
        // The clearing has to come before D_CTRL is written, or the DMAC would be left disabled
        // and the queue test's channels would not start.
        std::memset(&eeHwRegs, 0, sizeof(eeHwRegs));
        setEeHwWord(D_CTRL, 1);
        sifReset();
        dmacQueue = 0;
    }

    void TearDown() override
    {
        emuConfig.Gamefixes = savedFixes;
        // A bit left in the queue would let a later test start a channel it never asked for.
        dmacQueue = 0;
        EeMemoryTest::TearDown();
    }

    static u8* scratch(u32 offset) { return eeMemoryBase + EeBlock::ScratchOffset + offset; }
    static bool logged(const std::wstring& text) { return consoleText().find(text) != std::wstring::npos; }
};
} // namespace

TEST_F(DmacTest, AddressesTranslateByRegionAndTheRestIsABusErrorOfTheChannel)
{
    // Reads and writes of the empty range get separate pages, so what a channel writes there does
    // not turn up in what another reads.
    u8* const zeroRead = eeMemoryBase + EeBlock::ZeroReadOffset;
    u8* const zeroWrite = eeMemoryBase + EeBlock::ZeroWriteOffset;
    const struct
    {
        u32 addr;
        bool write;
        // The low four bits are dropped, so 0x123C gives RAM offset 0x1230. With bit 31 set the
        // address is in the scratchpad and wraps at its 16 KB, so 0xFFFFFFF0 gives offset 0x3FF0.
        u8* expected;
    } cases[] = {
        {0x00000000, false, ram(0)},
        {0x0000123C, true, ram(0x1230)},
        {0x01FFFFFF, false, ram(0x1FFFFF0)},
        {0x80001234, false, scratch(0x1230)},
        {0xFFFFFFF0, true, scratch(0x3FF0)},
        {0x02000000, false, zeroRead},
        {0x0C000000, false, zeroRead},
        {0x0C000000, true, zeroWrite},
        {0x0FFFFFF0, true, zeroWrite},
        {0x10000000, false, scratch(0)},
        {0x10003FF0, true, scratch(0x3FF0)},
        // Bits 29 and 30 are not part of the address.
        {0x60000040, false, ram(0x40)},
        {0x30000010, false, scratch(0x10)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.addr);
        // The channel is marked running again for each case, so a wrongly raised bus error would
        // show as a cleared start bit.
        setEeHwWord(Sif2Chcr, Str);
        EXPECT_EQ(dmaGetAddr(c.addr, Sif2Chcr, 7, c.write), c.expected);
        EXPECT_EQ(eeHwWord(D_STAT), 0u);
        EXPECT_EQ(eeHwWord(Sif2Chcr), Str);
    }
    EXPECT_TRUE(calls().empty());

    // The first address lies just past the scratchpad. The last has bits 29 and 30 and the low
    // four bits set, and is reported as 1FFFFFF0 once they are masked off.
    for (u32 bad : {0x10004000u, 0x1FFFFFF0u, 0x7FFFFFFFu})
    {
        SCOPED_TRACE(bad);
        calls().clear();
        setEeHwWord(D_STAT, 0);
        // The extra low bits show that stopping the channel clears its start bit and keeps the
        // rest of CHCR.
        setEeHwWord(Sif2Chcr, Str | 0x45);
        EXPECT_EQ(dmaGetAddr(bad, Sif2Chcr, 7, false), nullptr);
        char line[64];
        std::snprintf(line, sizeof(line), "*TAVRO*: DMA error: %8.8x", bad & 0x1FFFFFF0);
        EXPECT_EQ(lines(), (std::vector<std::wstring>{wxString(line).ToStdWstring(), L"dmaGetAddr BUSERR"}));
        EXPECT_EQ(eeHwWord(D_STAT), D_STAT_BEIS | (1u << 7));
        EXPECT_EQ(eeHwWord(Sif2Chcr), 0x45u) << "the channel stops";
    }
}

TEST_F(DmacTest, TheAddressRulesWithoutAChannelRecordNoBusError)
{
    EXPECT_EQ(dmaGetAddr(0x00100008), ram(0x100000));
    EXPECT_EQ(dmaGetAddr(0x05000000), eeMemoryBase + EeBlock::ZeroReadOffset);
    EXPECT_EQ(dmaGetAddr(0x10002000), scratch(0x2000));
    EXPECT_EQ(dmaGetAddr(0x80000020), scratch(0x20));
    EXPECT_TRUE(calls().empty());
    // Bits 29 and 30 count here: the address lies past the scratchpad.
    EXPECT_EQ(dmaGetAddr(0x30000010), nullptr);
    EXPECT_EQ(lines(), std::vector<std::wstring>{L"*TAVRO*: DMA error: 30000010"});
    // Without a channel there is none to stop or flag, so the failure shows as the null pointer
    // and the console line.
    EXPECT_EQ(eeHwWord(D_STAT), 0u);
}

TEST_F(DmacTest, BlocksAreCutAtTheEndOfTheirMemoryWithTheBusError)
{
    const struct
    {
        u32 addr;
        u32 qwc;
        // Quadwords left before the region ends. From 0x01FFFFE0 there are 0x20 bytes up to
        // 0x02000000, so two fit: asking for two is no error, while asking for four returns two
        // and reports 02000000, the first address that did not fit.
        u32 fits;
        const wchar_t* error;
    } cases[] = {
        {0x00000100, 0xFFFF, 0xFFFF, nullptr},
        {0x01FFFFE0, 2, 2, nullptr},
        {0x01FFFFE0, 4, 2, L"*TAVRO*: DMA error: 02000000"},
        {0x80003FE0, 3, 2, L"*TAVRO*: DMA error: 80004000"},
        {0x10003FF0, 0xFFFF, 1, L"*TAVRO*: DMA error: 10004000"},
        // The zero pages take any block: every address of their range shares them.
        {0x0FFFFFF0, 0xFFFF, 0xFFFF, nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.addr);
        calls().clear();
        setEeHwWord(D_STAT, 0);
        setEeHwWord(Sif2Chcr, Str);
        // A partial fit still counts as a bus error: the caller gets the usable length, but the
        // channel is already stopped and flagged.
        EXPECT_EQ(dmaQwcInRegion(c.addr, c.qwc, Sif2Chcr, 7), c.fits);
        if (c.error)
        {
            EXPECT_EQ(lines(), (std::vector<std::wstring>{c.error, L"dmaGetAddr BUSERR"}));
            EXPECT_EQ(eeHwWord(D_STAT), D_STAT_BEIS | (1u << 7));
            EXPECT_EQ(eeHwWord(Sif2Chcr), 0u);
        }
        else
        {
            EXPECT_TRUE(lines().empty());
            EXPECT_EQ(eeHwWord(Sif2Chcr), Str);
        }
    }
}

TEST_F(DmacTest, QueuedChannelsStartInIndexOrderOnlyWhenTheyMayRun)
{
    // The position in this list is the channel index, which is also its bit in dmacQueue. Offsets
    // 0x10 and 0x20 from a base are the channel's address and quadword count.
    const u32 bases[] = {0x10008000, 0x10009000, 0x1000A000, 0x1000B000, 0x1000B400,
                         0x1000C000, 0x1000C400, 0x1000C800, 0x1000D000, 0x1000D400};
    // fromIPU has a quadword of IPU output to drain into RAM, toIPU one quadword to take from it.
    const u128 output = {0x1111111122222222ull, 0x3333333344444444ull};
    ASSERT_EQ(ipuFifoOutWrite(&output, 1), 1u);
    setEeHwWord(bases[3] + 0x10, 0x2000);
    setEeHwWord(bases[3] + 0x20, 1);
    std::memset(ram(0x3000), 0x5A, 16);
    setEeHwWord(bases[4] + 0x10, 0x3000);
    setEeHwWord(bases[4] + 0x20, 1);
    // Looks at memory and the IPU afresh on each call, so the same check serves before and after
    // the start. The first flag is fromIPU's, the second toIPU's.
    auto ipuChannelsMoved = [&] {
        return std::vector<bool>{std::memcmp(ram(0x2000), &output, 16) == 0, ipuBitReader.IFC == 1};
    };
    for (u32 index : {0u, 3u, 4u, 5u, 7u})
        setEeHwWord(bases[index], Str);
    // Channel 8 is queued but was stopped since: it stays queued.
    dmacQueue = (1u << 0) | (1u << 3) | (1u << 4) | (1u << 5) | (1u << 7) | (1u << 8);

    // Two separate reasons to hold the channels are tried in turn: D_CTRL off, then D_CTRL on with
    // the hold bit in D_ENABLER. Neither call may lose the queued bits, since the start further
    // down relies on them.
    setEeHwWord(D_CTRL, 0);
    dmacStartQueuedChannels();
    setEeHwWord(D_CTRL, 1);
    setEeHwWord(D_ENABLER, 1u << 16);
    dmacStartQueuedChannels();
    EXPECT_EQ(ipuChannelsMoved(), (std::vector<bool>{false, false})) << "DMAC disabled, then held";
    EXPECT_FALSE(dmacQueueEmpty());

    setEeHwWord(D_ENABLER, 0);
    // Cleared so that the VIF0 event found below can come from this start alone.
    cpuRegs.pendingEvents = 0;
    dmacStartQueuedChannels();
    EXPECT_EQ(ipuChannelsMoved(), (std::vector<bool>{true, true})) << "fromIPU and toIPU started";
    EXPECT_TRUE(cpuRegs.pendingEvents & (1u << EeEvent_Vif0)) << "VIF0's start posted its event";
    EXPECT_EQ(sif0.eeBusy, 1) << "SIF0's EE side started";
    EXPECT_EQ(eeHwWord(SifCtrl), 0x2000u);
    EXPECT_TRUE(logged(L"*TAVRO*: dmaSIF2"));
    // Channels that started leave the queue; the stopped channel 8 keeps its bit, so the queue
    // does not count as empty.
    EXPECT_EQ(dmacQueue, 1u << 8);
    EXPECT_FALSE(dmacQueueEmpty());
    dmacQueue = 0;
    EXPECT_TRUE(dmacQueueEmpty());
}

TEST_F(DmacTest, Sif2EndsAtOnceAndRaisesItsInterrupt)
{
    // The processor accepts DMAC interrupts in both halves of the test, which leaves the channel's
    // mask bit in D_STAT to decide whether the next event test moves.
    cpuRegs.CP0.Status = COP0_STATUS_IE | COP0_STATUS_EIE | COP0_STATUS_IM_DMAC;
    setEeHwWord(Sif2Chcr, Str | 0x5);
    // Far enough away that bringing the event test forward would be noticed.
    eeNextEventCycle = cpuRegs.cycle + 1000;
    dmaSIF2();
    EXPECT_EQ(lines(), std::vector<std::wstring>{L"*TAVRO*: dmaSIF2"});
    EXPECT_EQ(eeHwWord(Sif2Chcr), 0x5u);
    EXPECT_EQ(eeHwWord(D_STAT), 1u << 7);
    EXPECT_EQ(eeNextEventCycle, cpuRegs.cycle + 1000) << "masked: no interrupt test";

    // With its mask bit set the interrupt is brought close.
    setEeHwWord(D_STAT, 1u << 23);
    setEeHwWord(Sif2Chcr, Str);
    dmaSIF2();
    EXPECT_EQ(eeHwWord(D_STAT), (1u << 23) | (1u << 7));
    // The subtraction is unsigned: an event cycle already in the past would wrap to a huge number
    // and fail too.
    EXPECT_LE(eeNextEventCycle - cpuRegs.cycle, 4u);
    EXPECT_EQ(cpuRegs.pendingEvents & (1u << 7), 0u) << "SIF2 has no completion event";
}

TEST_F(DmacTest, CompletionsFallDueAfterTheirDelayOrAfterEightWithTheTimingFix)
{
    emuConfig.Gamefixes.EETimingHack = 0;
    dmaScheduleCompletion(EeEvent_Sif0, 200);
    EXPECT_TRUE(cpuRegs.pendingEvents & (1u << EeEvent_Sif0));
    EXPECT_EQ(cpuRegs.eventDelay[EeEvent_Sif0], 200u);
    // The delay counts from the cycle of the call, so start and delay together give the due time.
    EXPECT_EQ(cpuRegs.eventStart[EeEvent_Sif0], cpuRegs.cycle);

    emuConfig.Gamefixes.EETimingHack = 1;
    // A different event is used so that the values left by the first call cannot satisfy the
    // check. The fix replaces the requested 200 cycles by 8.
    dmaScheduleCompletion(EeEvent_Sif1, 200);
    EXPECT_EQ(cpuRegs.eventDelay[EeEvent_Sif1], 8u);
}
