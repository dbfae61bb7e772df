#include <cstring>

#include <gtest/gtest.h>

#include "Hw/Counters.h"
#include "core/EeMemoryFixture.h"
#include "GS/GS.h"
#include "DMA/GifDma.h"
#include "GS/GifPath.h"
#include "Hw/Hw.h"
#include "System/Config.h"
#include "System/PluginEntryPoints.h"
#include "core/GS/GsRingProbe.h"
#include "core/GS/RunningGsThread.h"

namespace
{
constexpr u32 Csr = 0xB2001000;
constexpr u32 Imr = 0xB2001010;
constexpr u32 SigLblId = 0xB2001080;

void TAVRO_CALLBACK softResetPlugin(u32) {}

class GsPrivTest : public EeMemoryTest
{
protected:
    void SetUp() override
    {
        EeMemoryTest::SetUp();
        gifArbitrationState = 0;
        eeHwReset();
        setEeHwWord(INTC_STAT, 0);
        GsRingProbe::clear();
    }

    void TearDown() override
    {
        GSgifSoftReset = nullptr;
        gsRegionMode = Region_NTSC;
        UpdateVSyncRate();
        EeMemoryTest::TearDown();
    }

    static u32 csr() { return vtlbRead32(Csr); }
    static u64 sigLblId()
    {
        u64 v;
        vtlbRead64(SigLblId, &v);
        return v;
    }
    static bool gsInterrupt() { return eeHwWord(INTC_STAT) & 1; }
    static void signal(u32 id, u32 mask)
    {
        const u64 data = (u64(mask) << 32) | id;
        gsSignalEvent(&data);
    }
};
} // namespace

TEST_F(GsPrivTest, ResetValuesAndTheAlwaysSetImrBits)
{
    EXPECT_EQ(csr(), 0x551B4000u);
    EXPECT_EQ(vtlbRead32(Imr), 0x7F00u);
    EXPECT_EQ(gifArbitrationState, 0x555u) << "every path idle";
    // Bits 13-14 of IMR read as set whatever is written; bits outside 8-12 are dropped.
    vtlbWrite32(Imr, 0);
    EXPECT_EQ(vtlbRead32(Imr), 0x6000u);
    vtlbWrite32(Imr, 0xFFFFFFFF);
    EXPECT_EQ(vtlbRead32(Imr), 0x7F00u);
}

TEST_F(GsPrivTest, CsrWritesActButAreNeverStored)
{
    // The event bits clear where 1s are written; everything else of the value is dropped.
    const u64 finish = 0;
    gsFinishEvent(&finish);
    u8* const high = gsPrivRegs.image + GS_CSR + 4;
    std::memcpy(high, "\x12\x34\x56\x78", 4);
    EXPECT_EQ(csr(), 0x551B4002u);
    vtlbWrite32(Csr, 0xFFFF0000);
    EXPECT_EQ(csr(), 0x551B4002u) << "not stored";
    vtlbWrite32(Csr, 0x2);
    EXPECT_EQ(csr(), 0x551B4000u) << "FINISH cleared by writing 1";
    const u64 wide = 0xFFFFFFFF00000000ull;
    vtlbWrite64(Csr, &wide);
    EXPECT_EQ(std::memcmp(high, "\x12\x34\x56\x78", 4), 0) << "the high word keeps its value";

    // 8-bit writes: the first byte carries bits 0-4, the second the reset bit, the rest nothing.
    gsFinishEvent(&finish);
    vtlbWrite8(Csr + 2, 0xFF);
    vtlbWrite8(Csr + 3, 0xFF);
    EXPECT_EQ(csr(), 0x551B4002u);
    vtlbWrite8(Csr, 0x02);
    EXPECT_EQ(csr(), 0x551B4000u);
    EXPECT_TRUE(GsRingProbe::packets().empty());
    vtlbWrite8(Csr + 1, 0x02);
    EXPECT_EQ(GsRingProbe::headers(), (std::vector<std::array<u32, 3>>{{GsRingReset, 0, 0}}));
}

TEST_F(GsPrivTest, ResetBitPostsGsOrPathResetsAndRestoresCsrAndImr)
{
    for (bool softReset : {false, true})
    {
        SCOPED_TRACE(softReset);
        GSgifSoftReset = softReset ? softResetPlugin : nullptr;
        GsRingProbe::clear();
        vtlbWrite32(Imr, 0);
        signal(1, 0xFFFFFFFF);
        signal(2, 0xFFFFFFFF);
        ASSERT_EQ(gsSignalPending, 1);
        for (GifPathState& path : gifPathStates)
            path.loopsLeft = 3; // mid-packet
        gifArbitrationState = 0x122;

        vtlbWrite32(Csr, 0x200);

        const std::vector<std::array<u32, 3>> expected =
            softReset ? std::vector<std::array<u32, 3>>{{GsRingSoftReset, 1, 0},
                                                        {GsRingSoftReset, 2, 0},
                                                        {GsRingSoftReset, 4, 0}}
                      : std::vector<std::array<u32, 3>>{{GsRingReset, 0, 0}};
        EXPECT_EQ(GsRingProbe::headers(), expected);
        // The soft reset leaves every path idle at the end of a packet; the GS reset keeps them.
        for (const GifPathState& path : gifPathStates)
            EXPECT_EQ(path.AtEndOfPacket(), softReset);
        EXPECT_EQ(gifArbitrationState, softReset ? 0x555u : 0x122u);
        EXPECT_EQ(csr(), 0x551B4000u);
        EXPECT_EQ(vtlbRead32(Imr), 0x7F00u);
        EXPECT_EQ(gsSignalPending, 0);
    }
}

TEST_F(GsPrivTest, SignalMergesUnderItsMaskAndASecondWaitsForTheAcknowledge)
{
    vtlbWrite32(Imr, 0);
    const u64 sig = 0x00AA;
    vtlbWrite64(SigLblId, &sig);
    signal(0x1234, 0xFF00);
    EXPECT_EQ(sigLblId(), 0x12AAu);
    EXPECT_EQ(csr() & 1, 1u);
    EXPECT_TRUE(gsInterrupt());

    // The second SIGNAL waits; a third one before the acknowledge is dropped.
    setEeHwWord(INTC_STAT, 0);
    signal(0x5600, 0xFF00);
    signal(0x7700, 0xFF00);
    EXPECT_EQ(gsSignalPending, 1);
    EXPECT_EQ(sigLblId(), 0x12AAu);
    EXPECT_FALSE(gsInterrupt());

    // The acknowledge applies the waiting one: CSR.SIGNAL stays set for it.
    vtlbWrite32(Csr, 1);
    EXPECT_EQ(sigLblId(), 0x56AAu);
    EXPECT_EQ(csr() & 1, 1u);
    EXPECT_EQ(gsSignalPending, 0);
    EXPECT_TRUE(gsInterrupt());
    vtlbWrite32(Csr, 1);
    EXPECT_EQ(csr() & 1, 0u);

    // With SIGMSK set the signal is recorded without an interrupt.
    vtlbWrite32(Imr, 0x100);
    setEeHwWord(INTC_STAT, 0);
    signal(0x1, 0xF);
    EXPECT_EQ(sigLblId(), 0x56A1u);
    EXPECT_FALSE(gsInterrupt());

    // LABEL merges into the high word the same way; FINISH only sets its CSR bit.
    const u64 label = (0xFFFF0000ull << 32) | 0xABCD1234u;
    gsLabelEvent(&label);
    EXPECT_EQ(sigLblId(), (0xABCD0000ull << 32) | 0x56A1u);
}

TEST_F(GsPrivTest, AcknowledgeFlushesTheWaitingPath1QueueUnlessAnotherPathTransfers)
{
    const struct
    {
        u32 gifStat;
        bool flush;
    } cases[] = {{0x100, true}, {0x500, true}, {0x900, false}, {0xD00, false}, {0x000, false}};
    // One queued PATH1 packet: an IMAGE tag of one quadword and its data.
    const u32 packet[8] = {0x8001, 2u << 26, 0, 0, 1, 2, 3, 4};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.gifStat);
        std::memcpy(gifPath1Queue.data, packet, sizeof(packet));
        gifPath1Queue.readPos = 0;
        gifPath1Queue.writePos = 2;
        GsRingProbe::clear();
        setEeHwWord(GIF_STAT, c.gifStat);
        vtlbWrite32(Csr, 1);
        EXPECT_EQ(gifPath1Queue.writePos, c.flush ? 0u : 2u);
        EXPECT_EQ(GsRingProbe::gifPackets().size(), c.flush ? 1u : 0u);
    }
    gifPath1Queue.writePos = 0;
}

TEST_F(GsPrivTest, UnmaskingAPendingEventRaisesTheGsInterrupt)
{
    const u64 vsint = 0x8;
    vtlbWrite64(Csr, &vsint); // not stored: VSINT is set the way the event test sets it
    std::memcpy(gsPrivRegs.image + GS_CSR, "\x08\x40\x1B\x55", 4);
    vtlbWrite32(Imr, 0x0800);
    EXPECT_FALSE(gsInterrupt()) << "VSMSK still set";
    vtlbWrite32(Imr, 0);
    EXPECT_TRUE(gsInterrupt());

    // A pending SIGNAL is delivered by clearing SIGMSK.
    std::memcpy(gsPrivRegs.image + GS_CSR, "\x01\x40\x1B\x55", 4);
    vtlbWrite32(Imr, 0x1F00);
    signal(5, 0xF);
    ASSERT_EQ(gsSignalPending, 1);
    std::memcpy(gsPrivRegs.image + GS_CSR, "\x00\x40\x1B\x55", 4);
    setEeHwWord(INTC_STAT, 0);
    vtlbWrite32(Imr, 0x1E00);
    EXPECT_EQ(csr() & 1, 1u);
    EXPECT_TRUE(gsInterrupt());
}

TEST_F(GsPrivTest, WritesLandByPageAndWidth)
{
    const u64 value = 0x1122334455667788ull;
    vtlbWrite64(0xB2000400, &value);
    u64 pmode;
    std::memcpy(&pmode, gsPrivRegs.image, 8);
    EXPECT_EQ(pmode, value) << "page 0 repeats every 1 KiB";

    // Outside the two register pages the generic handler stores over the CSR bytes, no rule run.
    vtlbWrite64(0xB2003000, &value);
    EXPECT_EQ(csr(), 0x55667788u);
    EXPECT_TRUE(GsRingProbe::packets().empty());

    // BUSDIR: only the 64-bit page-1 handler sets GIF_STAT.DIR and waits for the GS thread to
    // consume what was queued.
    {
        RunningGsThread gsThread;
        const u64 dir = 1;
        GsRingProbe::postPath2Packet();
        vtlbWrite64(0xB2001040, &dir);
        EXPECT_EQ(eeHwWord(GIF_STAT), 1u << 12);
        EXPECT_TRUE(GsRingProbe::drained()) << "waited for the GS thread";
        const u128 wide = {0, 0};
        GsRingProbe::postPath2Packet();
        vtlbWrite128(0xB2001040, &wide);
        EXPECT_EQ(eeHwWord(GIF_STAT), 1u << 12);
        EXPECT_FALSE(GsRingProbe::drained()) << "did not wait";
    }
    u64 busdir;
    std::memcpy(&busdir, gsPrivRegs.image + GS_BUSDIR, 8);
    EXPECT_EQ(busdir, 0u) << "stored without the rule";

    // SMODE2 takes the interlace flag at every width that carries bit 0.
    const u128 interlaced = {1, 0};
    vtlbWrite128(0xB2000020, &interlaced);
    EXPECT_EQ(gsIsInterlaced, 1);
    vtlbWrite16(0xB2000020, 0);
    EXPECT_EQ(gsIsInterlaced, 0);
}

TEST_F(GsPrivTest, Smode1SwitchesTheRegionAndRetimesOnce)
{
    const int before = static_cast<int>(calls().size());
    vtlbWrite32(0xB2000010, 0x6000);
    EXPECT_EQ(gsRegionMode, 1u);
    EXPECT_EQ(vSyncInfo.hScanlinesPerFrame, 625u);
    EXPECT_EQ(vtlbRead32(0xB2000010), 0x6000u) << "stored";
    int changes = 0;
    for (size_t i = before; i < calls().size(); ++i)
        changes += calls()[i].text == L"(UpdateVSyncRate) Mode Changed to PAL.";
    EXPECT_EQ(changes, 1);

    const size_t after = calls().size();
    const u64 again = 0x6000;
    vtlbWrite64(0xB2000010, &again);
    for (size_t i = after; i < calls().size(); ++i)
        EXPECT_EQ(calls()[i].text.find(L"Mode Changed"), std::wstring::npos);

    vtlbWrite16(0xB2000010, 0x2000);
    EXPECT_EQ(gsRegionMode, 0u) << "bit 13 alone is NTSC";
    EXPECT_EQ(vSyncInfo.hScanlinesPerFrame, 525u);
}
