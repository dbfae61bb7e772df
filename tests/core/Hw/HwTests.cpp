/*
 * Drives the EE's hardware registers and interrupt delivery directly and checks the words left
 * behind. Each test starts from eeHwReset, writes registers through setEeHwWord, calls one
 * hardware function and compares registers or the event schedule. Raising an interrupt here mostly
 * means pulling eeNextEventCycle in, so the tests set cpuRegs.cycle and a distant next event
 * first, then see whether it moved. One test goes further and steps a small guest program until
 * the exception vector is reached. The last two cover DMA source chains and tag loading on one
 * channel.
 */
#include <cstring>

#include <gtest/gtest.h>

#include "DMA/Dmac.h"
#include "core/EeCpuFixture.h"
#include "Memory/EeMemoryMap.h"
#include "GS/GS.h"
#include "Hw/Hw.h"
#include "IOP/IopCore.h"
#include "EE/R5900.h"
#include "EE/R5900Events.h"
#include "core/GS/GsRingProbe.h"

namespace
{
// The Status bits with which both interrupt lines are accepted. The tables below clear IM_INTC,
// IM_DMAC or EIE singly, or add EXL or ERL, to show that each change alone stops delivery.
constexpr u32 Accepting = COP0_STATUS_IE | COP0_STATUS_EIE | COP0_STATUS_IM_INTC | COP0_STATUS_IM_DMAC;
constexpr u32 InterruptVector = 0x80000200;

class HwTest : public EeCpuTest
{
protected:
    void SetUp() override
    {
        // Registers a test does not write hold their reset values from here on; the tag test
        // counts on D_STAT bit 15 reading 0.
        EeCpuTest::SetUp();
        eeHwReset();
    }
};
} // namespace

TEST_F(HwTest, ResetSeedsTheImageAndTheGsRegisters)
{
    // Filled with a non-zero pattern first, so a word the reset failed to clear would show up in
    // the count below.
    std::memset(&eeHwRegs, 0x5A, sizeof(eeHwRegs));
    GsRingProbe::clear();
    eeHwReset();
    EXPECT_EQ(eeHwWord(D_ENABLER), 0x1201u);
    EXPECT_EQ(eeHwWord(D_ENABLEW), 0x1201u);
    EXPECT_EQ(eeHwWord(SBUS_F260), 0x1D000060u);
    u32 seeded = 0;
    // Counts non-zero words over the whole image. The three are the ones just checked, so a
    // further seeded register fails here even though it is not named.
    for (u32 offset = 0; offset < sizeof(eeHwRegs.image); offset += 4)
        seeded += eeHwWord(0x10000000 + offset) != 0;
    EXPECT_EQ(seeded, 3u) << "everything else reads 0 (INTC_STAT, INTC_MASK, D_STAT, GIF_STAT...)";

    u32 csr, imr;
    std::memcpy(&csr, gsPrivRegs.image + GS_CSR, 4);
    std::memcpy(&imr, gsPrivRegs.image + GS_IMR, 4);
    EXPECT_EQ(csr, GsCsrResetValue);
    EXPECT_EQ(imr, GsImrResetValue);
    EXPECT_EQ(GsRingProbe::headers(),
              (std::vector<std::array<u32, 3>>{{GsRingReset, 0, 0}, {GsRingFrameSkip, 0, 0}}))
        << "the GS thread was reset";
}

TEST_F(HwTest, LinesBringTheNextEventCloseOnlyWhenTheEeTakesThem)
{
    const struct
    {
        const char* what;
        // INTC_MASK 4 is bit 2, the line raised here. D_STAT pairs a channel's status bit with the
        // mask bit 16 places higher: 0x00040004 has bits 2 and 18 and counts, 0x00080004 has bits
        // 2 and 19 and does not. Bit 15 (0x8000) needs no mask.
        u32 status, intcMask, dmacStat;
        bool intc; // eeRaiseIntc(2) rather than eeTestDmacIrq
        bool close;
    } cases[] = {
        {"INTC unmasked", Accepting, 4, 0, true, true},
        {"INTC masked in INTC_MASK", Accepting, 0, 0, true, false},
        {"INTC at exception level", Accepting | COP0_STATUS_EXL, 4, 0, true, false},
        {"INTC at error level", Accepting | COP0_STATUS_ERL, 4, 0, true, false},
        {"INTC with only the DMAC line enabled", Accepting & ~COP0_STATUS_IM_INTC, 4, 0, true, false},
        {"EIE clear", Accepting & ~COP0_STATUS_EIE, 4, 0, true, false},
        {"DMAC BEIS alone", Accepting, 0, 0x8000, false, true},
        {"DMAC channel with its mask", Accepting, 0, 0x00040004, false, true},
        {"DMAC channel without its mask", Accepting, 0, 0x00080004, false, false},
        {"DMAC line not enabled", Accepting & ~COP0_STATUS_IM_DMAC, 0, 0x8000, false, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        cpuRegs.cycle = 5000;
        // Far enough out that the outcomes differ clearly: 5000 + 4 = 5004 when the request is
        // accepted, 8000 when the schedule is left alone.
        eeNextEventCycle = 5000 + 3000;
        cpuRegs.CP0.Status = c.status;
        setEeHwWord(INTC_STAT, 0);
        setEeHwWord(INTC_MASK, c.intcMask);
        setEeHwWord(D_STAT, c.dmacStat);
        if (c.intc)
        {
            eeRaiseIntc(INTC_VBLANK_S);
            EXPECT_EQ(eeHwWord(INTC_STAT), 4u) << "recorded in every case";
        }
        else
            eeTestDmacIrq();
        EXPECT_EQ(eeNextEventCycle, c.close ? 5004u : 8000u);
    }

    // A next event already closer stays where it is.
    cpuRegs.CP0.Status = Accepting;
    // D_STAT still holds 0x8000 from the last case, so with Status restored the request is
    // acceptable. Only 5002 being earlier than 5004 keeps the schedule unchanged.
    eeNextEventCycle = 5002;
    eeTestDmacIrq();
    EXPECT_EQ(eeNextEventCycle, 5002u);
}

TEST_F(HwTest, ALineRaisedDuringTheEventTestEndsTheIopSlice)
{
    cpuRegs.CP0.Status = Accepting;
    setEeHwWord(INTC_MASK, 1u << INTC_SBUS);
    for (u8 active : {0, 1})
    {
        SCOPED_TRACE(static_cast<int>(active));
        eeEventTestActive = active;
        // Ending the slice moves the remaining budget rather than dropping it: 300 goes from
        // iopCycleEE to iopBreak, giving 20 + 300 = 320, and the sum stays the same.
        iopCycleEE = 300;
        iopBreak = 20;
        eeRaiseIntc(INTC_SBUS);
        EXPECT_EQ(iopCycleEE, active ? 0 : 300);
        EXPECT_EQ(iopBreak, active ? 320 : 20);
    }
    eeEventTestActive = 0;
}

// A request recorded while masked waits; the guest's unmasking store brings the next event within
// four cycles, and the interpreter takes the interrupt at its next event test, before the spin.
// Interpreter only: it reads the event schedule after exactly the second instruction, and the
// recompiler stops only at block starts.
TEST_F(HwTest, AGuestUnmaskingAPendingRequestTakesTheInterrupt)
{
    const GuestProgram prog = load("interrupts");
    const struct
    {
        const char* what;
        u32 status, value, reg;
        u32 cause; // 0: not taken
    } cases[] = {
        {"INTC_MASK unmasks vblank start", Accepting, 4, INTC_MASK, 0x400},
        {"INTC_MASK unmasks another line", Accepting, 8, INTC_MASK, 0},
        {"INTC at exception level", Accepting | COP0_STATUS_EXL, 4, INTC_MASK, 0},
        {"D_STAT unmasks channel 2", Accepting, 0x00040000, D_STAT, 0x800},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Also puts the cycle count back to 0 and clears Status and Cause, so 3072 lies well ahead
        // and a Cause left by the previous case cannot pass for this one.
        cpuRegs = {};
        setEeHwWord(INTC_STAT, 0);
        setEeHwWord(INTC_MASK, 0);
        // Channel 2 is pending with its mask bit 18 clear. The D_STAT case stores just that mask
        // bit, and its interrupt depends on status bit 2 surviving the store.
        setEeHwWord(D_STAT, 0x0004);
        setEeHwWord(D_CTRL, 1);
        setEeHwWord(D_ENABLER, 0);
        eeNextEventCycle = 3072;
        eeRaiseIntc(INTC_VBLANK_S);
        EXPECT_EQ(eeHwWord(INTC_STAT), 4u);
        EXPECT_EQ(eeNextEventCycle, 3072u) << "masked: recorded and waiting";

        cpuRegs.GPR[4].UD[0] = c.status;
        cpuRegs.GPR[5].UD[0] = c.value;
        // The guest reaches the register through the uncached, unmapped segment, so no TLB entry
        // is needed.
        cpuRegs.GPR[6].UD[0] = 0xA0000000u | c.reg;
        cpuRegs.pc = prog["start"];
        eeInterpreter.Step();
        eeNextEventCycle = 3072; // the Status write brings it close on its own
        eeInterpreter.Step();
        EXPECT_EQ(eeNextEventCycle, c.cause ? cpuRegs.cycle + 4 : 3072u);

        // The limit ends the cases where no interrupt comes; the others leave as soon as the
        // vector is reached, before a handler instruction runs.
        for (int i = 0; i < 8 && cpuRegs.pc != InterruptVector; ++i)
            eeInterpreter.Step();
        EXPECT_EQ(cpuRegs.CP0.Cause, c.cause);
        if (c.cause)
        {
            EXPECT_EQ(cpuRegs.pc, InterruptVector);
            EXPECT_EQ(cpuRegs.CP0.EPC, prog["spin"]) << "taken at the first event test after the store";
            EXPECT_EQ(cpuRegs.GPR[2].UD[0], 2u);
            EXPECT_EQ(cpuRegs.GPR[3].UD[0], 1u) << "the branch's delay slot ran";
        }
        else
        {
            EXPECT_NE(cpuRegs.pc, InterruptVector);
        }
    }
}

TEST_F(HwTest, SourceChainStepMovesTheAddressRegistersByTagId)
{
    // QWC is 3, so inline data spans 0x30 bytes. Id 1 takes its data from just after the tag,
    // 0x1000 + 0x10 = 0x1010, and finds the next tag behind it at 0x1040. Id 2 has the same data
    // address but jumps to ADDR for the next tag. Ids 0 and 7 both end the chain and differ only
    // in where the data lies.
    const struct
    {
        u32 id;
        u32 madr, tadr;
        bool end;
    } cases[] = {
        {0, 0x5000, 0x1000, true},  {1, 0x1010, 0x1040, false}, {2, 0x1010, 0x5000, false},
        {3, 0x5000, 0x1010, false}, {4, 0x5000, 0x1010, false}, {5, 0x5000, 0x1000, false},
        {6, 0x5000, 0x1000, false}, {7, 0x1010, 0x1000, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.id);
        setEeHwWord(DMA_TOSPR + DMA_MADR, 0x5000); // the tag's ADDR
        setEeHwWord(DMA_TOSPR + DMA_TADR, 0x1000);
        setEeHwWord(DMA_TOSPR + DMA_QWC, 3);
        EXPECT_EQ(dmaSrcChainStep(DMA_TOSPR, c.id), c.end);
        EXPECT_EQ(eeHwWord(DMA_TOSPR + DMA_MADR), c.madr);
        EXPECT_EQ(eeHwWord(DMA_TOSPR + DMA_TADR), c.tadr);
    }
}

TEST_F(HwTest, TagTransferLoadsTheUpperChcrAndQwcOrReportsTheBusError)
{
    setEeHwWord(DMA_TOSPR + DMA_CHCR, 0xABCD0145);
    setEeHwWord(DMA_TOSPR + DMA_QWC, 0x00070009);
    // The tag's upper half replaces the upper half of CHCR while the lower half stays: 0x3012
    // joins 0x0145. QWC is replaced as a whole by the tag's low 16 bits, so the old 0x0007 above
    // them must vanish.
    const u32 tag[4] = {0x30120004, 0x5000, 0, 0};
    ASSERT_TRUE(dmaTransferTag(tag, DMA_TOSPR, "SPR1 Tag"));
    EXPECT_EQ(eeHwWord(DMA_TOSPR + DMA_CHCR), 0x30120145u);
    EXPECT_EQ(eeHwWord(DMA_TOSPR + DMA_QWC), 4u);
    EXPECT_EQ(eeHwWord(D_STAT) & (1u << 15), 0u);

    // A null tag is the failure path: the call returns false, leaves CHCR as it was and records
    // the error in D_STAT bit 15.
    EXPECT_FALSE(dmaTransferTag(nullptr, DMA_TOSPR, "SPR1 Tag"));
    EXPECT_EQ(eeHwWord(DMA_TOSPR + DMA_CHCR), 0x30120145u);
    EXPECT_NE(eeHwWord(D_STAT) & (1u << 15), 0u);
}
