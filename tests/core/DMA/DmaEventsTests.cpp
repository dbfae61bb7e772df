// The DMA channel events of the EE event test: each finishes its channel, or moves the transfer on
// through the channel's step and posts itself again.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DMA/Dmac.h"
#include "core/EeCpuFixture.h"
#include "GS/GS.h"
#include "DMA/GifDma.h"
#include "GS/GifPath.h"
#include "Hw/Hw.h"
#include "IPU/Ipu.h"
#include "EE/R5900.h"
#include "EE/R5900Events.h"
#include "System/Config.h"
#include "VIF/Vif.h"
#include "common/src/Utilities/RecordingWriter.h"
#include "core/MachineUnitsReset.h"

namespace
{
constexpr u32 VIF0_CHCR = 0x10008000, VIF0_QWC = 0x10008020;
constexpr u32 VIF1_CHCR = 0x10009000, VIF1_QWC = 0x10009020;
constexpr u32 GIF_CHCR = 0x1000A000, GIF_QWC = 0x1000A020;
constexpr u32 TOIPU_CHCR = 0x1000B400;
constexpr u32 SIF0_CHCR = 0x1000C000, SIF1_CHCR = 0x1000C400;
constexpr u32 VIF0_STAT = 0x10003800, VIF1_STAT = 0x10003C00;
constexpr u32 Str = 0x100;
constexpr u32 Fqc = 0x1F000000;

class DmaEventsTest : public RecordingConsoleTest
{
protected:
    EmuCoreConfig savedConfig;

    void SetUp() override
    {
        RecordingConsoleTest::SetUp();
        savedConfig = emuConfig;
        resetEeState();
        gifArbitrationState = 0x555;
        gsSignalPending = 0;
        cpuRegs.cycle = 1000;
        eeNextEventCycle = 1000 + 3072;
        // The EE takes DMAC interrupts, so an unmasked completion brings the next test close.
        cpuRegs.CP0.Status = COP0_STATUS_IE | COP0_STATUS_EIE | COP0_STATUS_IM_DMAC;
        setEeHwWord(D_CTRL, 1);
    }

    void TearDown() override
    {
        emuConfig = savedConfig;
        gifArbitrationState = 0x555;
        resetEeState();
        RecordingConsoleTest::TearDown();
    }

    // The delay of event id when it is pending, else -1.
    static s32 posted(u32 id)
    {
        return (cpuRegs.pendingEvents & (1u << id)) ? s32(cpuRegs.eventDelay[id]) : -1;
    }

    // One PATH1 packet that ends at its tag waits for the GIF.
    static void queueEmptyPath1Packet()
    {
        const u64 tag[2] = {0x8000, 0}; // EOP, no loops
        std::memcpy(gifPath1Queue.data, tag, sizeof(tag));
        gifPath1Queue.readPos = 0;
        gifPath1Queue.writePos = 1;
    }

    static bool logged(const std::wstring& text)
    {
        for (const RecordedCall& c : calls())
            if (c.text == text)
                return true;
        return false;
    }
};
} // namespace

TEST_F(DmaEventsTest, SifAndToIpuEventsFinishTheirChannels)
{
    // With the IPU wait fix and every GIF path busy, a toIPU step posts its event again 32 cycles
    // later instead of moving data, which shows whether one ran.
    emuConfig.Gamefixes.IPUWaitHack = true;
    gifArbitrationState = 0x111;
    const struct
    {
        const char* what;
        void (*event)();
        u32 chcr, bit;
    } cases[] = {
        {"SIF0", sif0DmaEvent, SIF0_CHCR, 5},
        {"SIF1", sif1DmaEvent, SIF1_CHCR, 6},
        {"toIPU", ipu1DmaEvent, TOIPU_CHCR, 4},
    };
    for (const auto& c : cases)
        for (bool unmasked : {false, true})
        {
            SCOPED_TRACE(testing::Message() << c.what << (unmasked ? " unmasked" : " masked"));
            ipu1DmaState = {};
            ipu1DmaState.dmaFinished = 1;
            eeNextEventCycle = 1000 + 3072;
            setEeHwWord(D_STAT, unmasked ? 1u << (16 + c.bit) : 0);
            setEeHwWord(c.chcr, Str | 1);
            c.event();
            EXPECT_EQ(eeHwWord(c.chcr), 1u);
            EXPECT_EQ(eeHwWord(D_STAT) & 0xFFFF, 1u << c.bit);
            EXPECT_EQ(eeNextEventCycle, unmasked ? 1004u : 1000u + 3072) << "the DMAC interrupt test";
        }
    EXPECT_EQ(ipu1DmaState.transferMode, 2);
    EXPECT_EQ(posted(EeEvent_ToIpu), -1) << "no toIPU step";

    // A block still in progress, or one that a tag follows: the next toIPU step.
    for (u8 inProgress : {0, 1})
    {
        ipu1DmaState = {};
        ipu1DmaState.inProgress = inProgress;
        ipu1DmaState.dmaFinished = inProgress;
        setEeHwWord(TOIPU_CHCR, Str);
        cpuRegs.pendingEvents = 0;
        ipu1DmaEvent();
        EXPECT_EQ(eeHwWord(TOIPU_CHCR), Str);
        EXPECT_EQ(posted(EeEvent_ToIpu), 32) << "the next toIPU step";
    }
}

// One VIF0 event from a given unit state: the step it takes (a data step with nothing left clears
// the in-progress flag at no cost; a normal set-up marks the block for two cycles), whether it
// posts itself again and after how long, and whether the channel ends.
TEST_F(DmaEventsTest, Vif0EventTakesTheNextStepOrFinishes)
{
    constexpr s32 None = -1;
    const struct
    {
        const char* what;
        u8 flags, done, stalled;
        u32 irq, wordsLeft, qwc, stat, dctrl;
        bool eeTiming;
        u8 flagsAfter, doneAfter;
        s32 repost;
        bool finished;
        u32 irqAfter;
    } cases[] = {
        {"packet in progress", 1, 0, 0, 0, 0, 0, 0, 1, false, 0, 0, 0, false, 0},
        {"next set-up", 0, 0, 0, 0, 0, 0, 0, 1, false, 1, 1, 2, false, 0},
        {"EETiming fix", 0, 0, 0, 0, 0, 0, 0, 1, true, 1, 1, 8, false, 0},
        {"DMA disabled", 0, 0, 0, 0, 0, 0, 0, 0, false, 0, 0, None, false, 0},
        {"stall loop", 0, 1, 1, 1, 3, 0, 0, 1, false, 0, 1, 0, false, 1},
        {"stall loop with the fix", 0, 1, 1, 1, 3, 0, 0, 1, true, 0, 1, 8, false, 1},
        {"done", 0, 1, 0, 0, 0, 0, 0, 1, false, 0, 1, None, true, 0},
        {"interrupt, stalled with data left", 1, 0, 0, 1, 0, 4, 0x100, 1, false, 1, 0, None, false, 0},
        {"interrupt, stalled at the end", 0, 1, 1, 1, 0, 0, 0x100, 1, false, 0, 1, None, true, 0},
        {"interrupt without a stall", 1, 0, 0, 2, 0, 0, 0, 1, false, 0, 0, 0, false, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        cpuRegs.pendingEvents = 0;
        setEeHwWord(INTC_STAT, 0);
        setEeHwWord(D_STAT, 0);
        setEeHwWord(D_CTRL, c.dctrl);
        setEeHwWord(VIF0_CHCR, Str | 4);
        setEeHwWord(VIF0_QWC, c.qwc);
        setEeHwWord(VIF0_STAT, c.stat | (8u << 24));
        emuConfig.Gamefixes.EETimingHack = c.eeTiming;
        vif0State = {};
        vif0State.transferFlags = c.flags;
        vif0State.dmaDone = c.done;
        vif0State.stalled = c.stalled;
        vif0State.irqPending = c.irq;
        vif0State.dataWordsLeft = c.wordsLeft;
        vifCycleCount = 99;

        vif0DmaEvent();

        EXPECT_EQ(vif0State.transferFlags, c.flagsAfter);
        EXPECT_EQ(vif0State.dmaDone, c.doneAfter);
        EXPECT_EQ(posted(EeEvent_Vif0), c.repost);
        EXPECT_EQ((eeHwWord(VIF0_CHCR) & Str) == 0, c.finished);
        EXPECT_EQ(eeHwWord(D_STAT), c.finished ? 1u : 0u);
        EXPECT_EQ(vif0State.irqPending, c.irqAfter);
        const bool raised = c.irq != 0 && c.wordsLeft == 0;
        EXPECT_EQ(eeHwWord(INTC_STAT), raised ? 1u << INTC_VIF0 : 0u);
        if (c.finished || (raised && c.stat))
        {
            EXPECT_EQ(eeHwWord(VIF0_STAT) & Fqc, 0u);
        }
    }
    EXPECT_TRUE(logged(L"vif0 dma masked"));
}

TEST_F(DmaEventsTest, Vif0EventNotesAStoppedChannelAndTheStateOfItsPacket)
{
    const struct
    {
        u32 cmd;
        u8 done;
        u32 qwc;
        u32 vpsAfter;
    } cases[] = {{0, 1, 0, 0}, {0x6A, 1, 0, 1}, {0x6A, 1, 2, 3}, {0x6A, 0, 0, 3}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.cmd << " " << int(c.done) << " " << c.qwc);
        setEeHwWord(VIF0_STAT, 3);
        setEeHwWord(VIF0_QWC, c.qwc);
        vif0State = {};
        vif0State.activeCmd = c.cmd;
        vif0State.dmaDone = c.done;
        vif0State.transferFlags = 1;
        vif0DmaEvent();
        EXPECT_EQ(eeHwWord(VIF0_STAT) & 3, c.vpsAfter);
    }
    EXPECT_TRUE(logged(L"vif0 running when CHCR == 0"));
}

TEST_F(DmaEventsTest, Vif1EventFollowsTheMfifoTheMaskAndTheDirection)
{
    // The MFIFO routine decides: the VIF1 event never reaches its finish.
    setEeHwWord(D_CTRL, 1 | (2 << 2));
    setEeHwWord(VIF1_CHCR, Str | 4);
    setEeHwWord(VIF1_QWC, 40);
    vif1State.dmaDone = 1;
    setEeHwWord(0x1000D010, 0x100); // fromSPR's MADR: the ring is not empty
    vif1DmaEvent();
    EXPECT_EQ(posted(EeEvent_Vif1Mfifo), 4) << "the MFIFO step runs its data";
    EXPECT_EQ(eeHwWord(VIF1_CHCR), Str | 4);
    EXPECT_EQ(eeHwWord(VIF1_STAT) & Fqc, 16u << 24);
    cpuRegs.pendingEvents = 0;
    setEeHwWord(VIF1_CHCR, Str);
    vif1DmaEvent();
    EXPECT_TRUE(logged(L"MFIFO mode is normal (which isn't normal here)! 100"));

    // A pending MSKPATH3 is applied first, 8 cycles before the next look, with or without the fix.
    setEeHwWord(D_CTRL, 1);
    for (bool eeTiming : {false, true})
    {
        emuConfig.Gamefixes.EETimingHack = eeTiming;
        mskPath3Pending = 0x11;
        vif1DmaEvent();
        EXPECT_EQ(mskPath3Pending, 0);
        EXPECT_EQ(vif1Path3Mask(), 1u) << "the mask applied";
        EXPECT_EQ(posted(EeEvent_Vif1), 8);
    }
    emuConfig.Gamefixes.EETimingHack = false;
    cpuRegs.pendingEvents = 0;

    // To VIF1, held by the GIF: the check has posted the event itself.
    setEeHwWord(VIF1_CHCR, Str | 1);
    setEeHwWord(VIF1_QWC, 5);
    setEeHwWord(VIF1_STAT, 1u << 3); // VGW: waiting behind a queued PATH1 packet
    setEeHwWord(GIF_STAT, 1u << 8);
    vif1State.gifWait = 2;
    vif1State.transferFlags = 1;
    vif1DmaEvent();
    EXPECT_EQ(posted(EeEvent_Vif1), 128);
    EXPECT_EQ(vif1State.transferFlags, 1) << "no step taken";
    cpuRegs.pendingEvents = 0;

    // Let through: a normal set-up, then FQC follows QWC.
    setEeHwWord(GIF_STAT, 0);
    vif1State.transferFlags = 0;
    vif1State.dmaDone = 0;
    vif1State.dmaMode = 1;
    vif1DmaEvent();
    EXPECT_FALSE(eeHwWord(VIF1_STAT) & (1u << 3)) << "VGW cleared";
    EXPECT_EQ(vif1State.transferFlags, 1);
    EXPECT_EQ(posted(EeEvent_Vif1), 2);
    EXPECT_EQ(eeHwWord(VIF1_STAT) & Fqc, 5u << 24);
}

TEST_F(DmaEventsTest, Vif1FinishReleasesTheGifAndEndsTheChannel)
{
    const struct
    {
        const char* what;
        u32 chcr, download;
        bool ophCleared;
    } cases[] = {
        {"to VIF1", Str | 1, 0, false},
        {"GS download done", Str, 16, true},
        {"GS download still running", Str, 17, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        setEeHwWord(D_STAT, 1u << 17);
        setEeHwWord(GIF_STAT, 1u << 9);
        setEeHwWord(VIF1_CHCR, c.chcr);
        vif1State = {};
        vif1State.gsDownloadWords = c.download;
        vif1State.dmaDone = 1;
        vif1State.stalled = 1;
        vu1OwedCycles = 7;
        eeNextEventCycle = cpuRegs.cycle + 3072;
        vif1DmaEvent();
        EXPECT_EQ(eeHwWord(VIF1_CHCR) & Str, 0u);
        EXPECT_EQ(eeHwWord(D_STAT) & 0xFFFF, 2u);
        EXPECT_EQ(eeNextEventCycle, cpuRegs.cycle + 4);
        EXPECT_EQ(vif1State.stalled, 0);
        EXPECT_EQ(vu1OwedCycles, 0u);
        EXPECT_EQ((eeHwWord(GIF_STAT) & (1u << 9)) == 0, c.ophCleared);
    }
    vif1State.gsDownloadWords = 0;

    // PATH2 at its end releases the GIF it held and lets the queued PATH1 packet go.
    queueEmptyPath1Packet();
    gifArbitrationState = 0x555;
    setEeHwWord(GIF_STAT, (2u << 10) | (1u << 9) | (1u << 8));
    setEeHwWord(VIF1_CHCR, Str);
    vif1DmaEvent();
    EXPECT_EQ(eeHwWord(GIF_STAT), 0u);
    EXPECT_EQ(gifPath1Queue.writePos, 0u) << "the queue went out";
}

TEST_F(DmaEventsTest, GifEventWaitsReleasesStepsOrFinishes)
{
    // A waiting SIGNAL defers the GIF without touching its registers.
    for (bool eeTiming : {false, true})
    {
        emuConfig.Gamefixes.EETimingHack = eeTiming;
        gsSignalPending = 1;
        gifArbitrationState = 0x355;
        setEeHwWord(GIF_STAT, 3u << 10);
        setEeHwWord(GIF_CHCR, Str);
        gifDmaEvent();
        EXPECT_EQ(posted(EeEvent_Gif), eeTiming ? 8 : 128);
        EXPECT_EQ(gifArbitrationState, 0x355u);
        EXPECT_EQ(eeHwWord(GIF_STAT), 3u << 10);
    }
    gsSignalPending = 0;
    emuConfig.Gamefixes.EETimingHack = false;
    cpuRegs.pendingEvents = 0;

    // PATH3 past its packet gives the GIF up and the queued PATH1 packet goes; with data left the
    // next step runs (here it finds the GIF paused).
    queueEmptyPath1Packet();
    setEeHwWord(GIF_STAT, (3u << 10) | (1u << 9) | (1u << 8));
    setEeHwWord(GIF_QWC, 3);
    setEeHwWord(GIF_CTRL, 8);
    gifDmaEvent();
    EXPECT_EQ(gifArbitrationState, 0x555u);
    EXPECT_EQ(eeHwWord(GIF_STAT), 0u);
    EXPECT_EQ(gifPath1Queue.writePos, 0u) << "the queue went out";
    EXPECT_TRUE(logged(L"Gif dma temp paused? (non MFIFO GIF)"));
    EXPECT_EQ(posted(EeEvent_Gif), 16);
    setEeHwWord(GIF_CTRL, 0);
    cpuRegs.pendingEvents = 0;

    // DMA disabled: warned and looked at again.
    setEeHwWord(D_CTRL, 0);
    gifDmaEvent();
    EXPECT_EQ(posted(EeEvent_Gif), 64);
    EXPECT_TRUE(logged(L"gs dma masked, re-scheduling..."));
    setEeHwWord(D_CTRL, 1);

    // The chain's end: the channel stops with the FIFO empty.
    setEeHwWord(GIF_QWC, 0);
    setEeHwWord(GIF_STAT, 16u << 24);
    std::memcpy(gsPrivRegs.image + GS_CSR, "\x00\x80\x00\x00", 4);
    gifChainDone = true;
    gifStepCycles = 40;
    setEeHwWord(D_STAT, 1u << 18);
    gifDmaEvent();
    u32 csr;
    std::memcpy(&csr, gsPrivRegs.image + GS_CSR, 4);
    EXPECT_EQ(csr, 0x4000u);
    EXPECT_EQ(eeHwWord(GIF_CHCR), 0u);
    EXPECT_EQ(eeHwWord(GIF_STAT), 0u);
    EXPECT_EQ(eeHwWord(D_STAT) & 0xFFFF, 4u);
    EXPECT_FALSE(gifChainDone);
    EXPECT_EQ(gifStepCycles, 0);
    EXPECT_EQ(eeNextEventCycle, cpuRegs.cycle + 4);

    // A stopped channel: nothing.
    cpuRegs.pendingEvents = 0;
    gifDmaEvent();
    EXPECT_EQ(eeHwWord(D_STAT) & 0xFFFF, 4u) << "nothing more completed";
    EXPECT_EQ(cpuRegs.pendingEvents, 0u);
}
