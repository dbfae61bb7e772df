#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Hw/Counters.h"
#include "DMA/Dmac.h"
#include "core/EeCpuFixture.h"
#include "core/EeProgramRun.h"
#include "DMA/GifDma.h"
#include "GS/GifPath.h"
#include "Hw/Hw.h"
#include "Hw/HwHandlers.h"
#include "IPU/Ipu.h"
#include "EE/R5900.h"
#include "DMA/SprDma.h"
#include "System/Config.h"
#include "System/TraceLog.h"
#include "VIF/Vif.h"
#include "core/GS/RunningGsThread.h"
#include "core/MachineUnitsReset.h"

// Guest accesses of the EE hardware pages, through the VTLB at their uncached addresses.
namespace
{
constexpr u32 Uncached = 0xA0000000;
constexpr u32 Accepting = COP0_STATUS_IE | COP0_STATUS_EIE | COP0_STATUS_IM_INTC | COP0_STATUS_IM_DMAC;

u32 read(u32 addr, int bits)
{
    const u32 v = Uncached | addr;
    switch (bits)
    {
        case 8:
            return vtlbRead8(v);
        case 16:
            return vtlbRead16(v);
        case 32:
            return vtlbRead32(v);
        case 64:
        {
            u64 wide = ~0ull;
            vtlbRead64(v, &wide);
            EXPECT_EQ(wide >> 32, 0u) << "zero-extended";
            return u32(wide);
        }
        default:
        {
            u128 wide = {~0ull, ~0ull};
            vtlbRead128(v, &wide);
            EXPECT_EQ(wide.hi, 0u) << "zero-extended";
            EXPECT_EQ(wide.lo >> 32, 0u) << "zero-extended";
            return u32(wide.lo);
        }
    }
}

// Wide writes carry the value in their low word and ones above it.
void write(u32 addr, int bits, u32 value)
{
    const u32 v = Uncached | addr;
    switch (bits)
    {
        case 8:
            return vtlbWrite8(v, u8(value));
        case 16:
            return vtlbWrite16(v, u16(value));
        case 32:
            return vtlbWrite32(v, value);
        case 64:
        {
            const u64 wide = 0xFFFFFFFF00000000ull | value;
            return vtlbWrite64(v, &wide);
        }
        default:
        {
            const u128 wide = {0xFFFFFFFF00000000ull | value, ~0ull};
            return vtlbWrite128(v, &wide);
        }
    }
}

class HwHandlersTest : public EeCpuTest
{
protected:
    EmuCoreConfig savedConfig;

    void SetUp() override
    {
        EeCpuTest::SetUp();
        savedConfig = emuConfig;
        eeHwReset();
        dmacQueue = 0;
        GsRingProbe::clear();
        calls().clear();
    }

    void TearDown() override
    {
        emuConfig = savedConfig;
        logSourceEEout.Enabled = false;
        dmacQueue = 0;
        vif1State.gsDownloadWords = 0;
        vif1Regs.set(VifMskPath3, 0);
        EeCpuTest::TearDown();
    }
};
} // namespace

TEST_F(HwHandlersTest, TimerRegistersReachTheCountersAtEveryWidth)
{
    write(0x10000010, 32, EeCounterCounting); // T0 counts the bus clock
    cpuRegs.cycle += 5000;
    const u32 count = rcntReadCount(0);
    ASSERT_NE(count, 0u) << "the timer runs";
    setEeHwWord(0x10000000, 0xA5); // what an 8-bit read sees
    EXPECT_EQ(read(0x10000000, 16), count);
    EXPECT_EQ(read(0x10000000, 32), count);
    EXPECT_EQ(read(0x10000000, 64), count);
    EXPECT_EQ(read(0x10000000, 8), 0xA5u) << "8-bit reads take the image, not the running count";

    const struct
    {
        u32 addr;
        int bits;
        u32 value;
        u32 (*get)();
        u32 expected;
    } cases[] = {
        {0x10000020, 32, 0x12345678, [] { return eeCounters[0].target & 0xFFFF; }, 0x5678},
        {0x10000821, 8, 0x9A, [] { return eeCounters[1].target & 0xFFFF; }, 0x9A00},
        {0x10001020, 64, 0x4321, [] { return eeCounters[2].target & 0xFFFF; }, 0x4321},
        {0x10001822, 16, 0x7777, [] { return eeCounters[3].target & 0xFFFF; }, 0},
        {0x10000830, 32, 0xCAFE1234, [] { return eeCounters[1].hold; }, 0xCAFE1234},
        {0x10001810, 128, 0x83, [] { return eeCounters[3].mode; }, 0x83},
        {0x10001030, 32, 0x55AA, [] { return eeHwWord(0x10001030); }, 0x55AA}, // T2 has no HOLD
        {0x10000040, 16, 0xBEEF, [] { return eeHwWord(0x10000040); }, 0xBEEF},
    };
    write(0x10000820, 32, 0); // narrow writes merge into these
    write(0x10001820, 32, 0);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << c.addr << " " << std::dec << c.bits);
        write(c.addr, c.bits, c.value);
        EXPECT_EQ(c.get(), c.expected);
    }
    EXPECT_EQ(read(0x10000830, 32), 0x1234u) << "HOLD reads its low 16 bits";
}

TEST_F(HwHandlersTest, ChcrWriteStartsQueuesOrStopsTheChannel)
{
    const struct
    {
        const char* what;
        u32 chcr;    // the channel's CHCR
        u32 channel; // its index
        u32 events;  // the events a stop clears
        u32 stored;  // CHCR before the write
        u32 dctrl, enabler;
        u32 value;
        u32 expectChcr;
        bool started;
        bool queued;
        bool eventsCleared;
    } cases[] = {
        {"idle, DMAC on: starts", 0x10008000, 0, 0x1, 0, 1, 0, 0x105, 0x105, true, false, false},
        {"idle, DMAE off: queued", 0x10008000, 0, 0x1, 0, 0, 0, 0x100, 0x100, false, true, false},
        {"idle, DMAC held: queued", 0x1000A000, 2, 0x804, 0, 1, 0x10000, 0x100, 0x100, false, true, false},
        {"idle, no STR: stored", 0x1000D400, 9, 0x200, 0, 1, 0, 0xFF, 0xFF, false, false, false},
        {"running, stop", 0x1000A000, 2, 0x804, 0x12340145, 1, 0, 0, 0x12340045, false, false, true},
        {"running, other changes ignored", 0x1000B400, 4, 0x10, 0x12340145, 1, 0, 0x1FF, 0x12340145, false,
         true, false},
        {"running and held, stop", 0x10009000, 1, 0x402, 0x12340145, 1, 0x10000, 0, 0x12340000, false, false,
         true},
        {"running and held, low half replaced", 0x10009000, 1, 0x402, 0x12340145, 1, 0x10000, 0xABCD01C1,
         0x123401C1, false, true, false},
        {"toSPR starts", 0x1000D400, 9, 0x200, 0, 1, 0, 0x100, 0x100, true, false, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        setEeHwWord(c.chcr, c.stored);
        setEeHwWord(D_CTRL, c.dctrl);
        setEeHwWord(D_ENABLER, c.enabler);
        // A running channel may have been queued while the DMAC was held.
        dmacQueue = (c.stored & 0x100) ? 1u << c.channel : 0;
        cpuRegs.pendingEvents = 0xFFF;
        calls().clear();
        spr1Done = false;
        vif0State.dmaMode = 0;
        write(c.chcr, 32, c.value);
        EXPECT_EQ(eeHwWord(c.chcr), c.expectChcr);
        // A normal-mode toSPR start finishes its one block at once; a VIF0 chain start with no QWC
        // marks the transfer as a chain; a toIPU start without QWC says so.
        const bool started = c.channel == 9   ? spr1Done
                             : c.channel == 0 ? vif0State.dmaMode == 2
                             : c.channel == 4
                                 ? consoleText().find(L"IPU1 Normal error!") != std::wstring::npos
                                 : vif1State.dmaMode != 0 || gifChainDone;
        EXPECT_EQ(started, c.started);
        EXPECT_EQ(dmacQueue, c.queued ? 1u << c.channel : 0u);
        EXPECT_EQ(cpuRegs.pendingEvents, c.eventsCleared ? 0xFFF & ~c.events : 0xFFFu);
    }

    // A stop clears the queued bit; narrow writes go through the same rule.
    setEeHwWord(0x10008000, 0);
    setEeHwWord(D_CTRL, 0);
    setEeHwWord(D_ENABLER, 0);
    dmacQueue = 0;
    write(0x10008001, 8, 0x01);
    EXPECT_EQ(dmacQueue, 1u) << "an 8-bit write setting STR queues the channel";
    write(0x10008000, 16, 0);
    EXPECT_EQ(eeHwWord(0x10008000), 0u);
    EXPECT_EQ(dmacQueue, 0u);

    // fromIPU: its start drains the IPU output into RAM.
    const u128 output = {0x1111111122222222ull, 0x3333333344444444ull};
    ASSERT_EQ(ipuFifoOutWrite(&output, 1), 1u);
    setEeHwWord(0x1000B010, 0x2000);
    setEeHwWord(0x1000B020, 1);
    setEeHwWord(D_CTRL, 1);
    cpuRegs.pendingEvents = 0;
    write(0x1000B001, 8, 0x01);
    EXPECT_EQ(std::memcmp(ram(0x2000), &output, 16), 0) << "fromIPU started";
}

TEST_F(HwHandlersTest, OtherDmaRegistersAreStoredAndWideWritesKeepTheLowWord)
{
    setEeHwWord(0x10008014, 0x5A5A5A5A);
    write(0x10008010, 64, 0x00123450);
    EXPECT_EQ(eeHwWord(0x10008010), 0x00123450u);
    EXPECT_EQ(eeHwWord(0x10008014), 0x5A5A5A5Au) << "a 64-bit write stores only its low 32 bits";
    write(0x1000C422, 16, 0x7F);
    EXPECT_EQ(eeHwWord(0x1000C420), 0x007F0000u);
    write(0x1000D430, 128, 0x2000);
    EXPECT_EQ(read(0x1000D430, 128), 0x2000u);
    EXPECT_EQ(read(0x1000D431, 8), 0x20u);
}

TEST_F(HwHandlersTest, DmacControlWrites)
{
    // D_STAT: the mask half toggles, the status half clears where 1s are written.
    setEeHwWord(D_STAT, 0x00010007);
    write(D_STAT, 32, 0x00050001);
    EXPECT_EQ(eeHwWord(D_STAT), 0x00040006u);

    // Unmasking a pending channel bit brings the DMAC interrupt close.
    cpuRegs.CP0.Status = Accepting;
    cpuRegs.cycle = 1000;
    eeNextEventCycle = 9000;
    write(D_STAT, 32, 0x00020000);
    EXPECT_EQ(eeNextEventCycle, 1004u);

    write(D_CTRL, 32, 0x31);
    EXPECT_EQ(eeHwWord(D_CTRL), 0x31u);
    write(0x1000E050, 8, 0x40); // D_RBOR
    EXPECT_EQ(eeHwWord(0x1000E050), 0x40u);
}

TEST_F(HwHandlersTest, IntcPageRules)
{
    // INTC_STAT clears where 1s are written; INTC_MASK toggles where 1s are written.
    setEeHwWord(INTC_STAT, 0x1F);
    write(INTC_STAT, 32, 0x5);
    EXPECT_EQ(eeHwWord(INTC_STAT), 0x1Au);
    write(INTC_MASK, 32, 0x4);
    EXPECT_EQ(eeHwWord(INTC_MASK), 0x4u);
    write(INTC_MASK, 32, 0x4);
    EXPECT_EQ(eeHwWord(INTC_MASK), 0u) << "written twice, bit 2 is as it was";
    write(INTC_MASK, 32, 0xFFFF0000);
    EXPECT_EQ(eeHwWord(INTC_MASK), 0u) << "only the low 16 bits toggle";

    // Unmasking a pending request brings the interrupt close.
    cpuRegs.CP0.Status = Accepting;
    cpuRegs.cycle = 100;
    eeNextEventCycle = 5000;
    write(INTC_MASK, 16, 0x2);
    EXPECT_EQ(eeNextEventCycle, 104u);

    const struct
    {
        u32 addr;
        u32 image;
        u32 value;
        u32 stored, read;
    } cases[] = {
        {0x1000F220, 0x0101, 0x1010, 0x1111, 0x1111},
        {0x1000F230, 0x1111, 0x0110, 0x1001, 0x1001},
        {0x1000F240, 0x0000, 0xFFFF, 0x0100, 0xF0000102},
        {0x1000F240, 0x0100, 0x0000, 0, 0xF0000102},
        {0x1000F260, 0x1234, 0xFFFF, 0, 0},
        {0x1000F130, 0x1234, 0x77, 0x77, 0},
        {0x1000F410, 0x1234, 0x99, 0x99, 0},
        {0x1000F430, 0, 0x80000001, 1, 0},
        {0x1000F500, 0, 0xABCD, 0xABCD, 0xABCD},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << c.addr);
        setEeHwWord(c.addr, c.image);
        write(c.addr, 32, c.value);
        EXPECT_EQ(eeHwWord(c.addr), c.stored);
        EXPECT_EQ(read(c.addr, 32), c.read);
        EXPECT_EQ(read(c.addr, 16), c.read & 0xFFFF);
    }

    // The SBUS word the reset seeds is never seen by the guest.
    eeHwReset();
    EXPECT_EQ(eeHwWord(SBUS_F260), 0x1D000060u);
    EXPECT_EQ(read(SBUS_F260, 32), 0u);
}

// A narrow write to a register that acts on the 1s written acts on its own bytes only.
TEST_F(HwHandlersTest, NarrowWritesOfClearAndToggleRegistersLeaveTheOtherBytes)
{
    const struct
    {
        u32 addr;
        int bits;
        u32 image, value, expected;
    } cases[] = {
        {INTC_STAT, 8, 0x0604, 0x04, 0x0600},      {INTC_STAT + 1, 8, 0x0604, 0x02, 0x0404},
        {INTC_MASK + 1, 8, 0x0004, 0x01, 0x0104},  {INTC_MASK, 16, 0x0204, 0x0004, 0x0200},
        {0x1000F230, 8, 0xFF0F, 0x01, 0xFF0E},     {D_STAT + 2, 16, 0x00020003, 0x0001, 0x00030003},
        {D_STAT, 8, 0x00020303, 0x01, 0x00020302}, {0x1000F220, 8, 0x0100, 0x01, 0x0101},
        {0x1000E020, 8, 0x1200, 0x34, 0x1234}, // D_PCR: a plain merge
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << c.addr << " " << std::dec << c.bits);
        setEeHwWord(c.addr, c.image);
        write(c.addr, c.bits, c.value);
        EXPECT_EQ(eeHwWord(c.addr), c.expected);
    }
}

TEST_F(HwHandlersTest, EightBitReadsOfEveryPageUseTheIntcPageRule)
{
    setEeHwWord(0x1000F240, 0);
    EXPECT_EQ(read(0x1000F243, 8), 0xF0u);
    EXPECT_EQ(read(0x1000F240, 8), 0x02u);
    for (u32 addr : {0x10000240u, 0x10003020u, 0x10009010u, 0x1000E260u})
    {
        SCOPED_TRACE(testing::Message() << std::hex << addr);
        setEeHwWord(addr, 0x44332211);
        EXPECT_EQ(read(addr + 2, 8), 0x33u) << "the image byte at every other address";
    }
}

TEST_F(HwHandlersTest, MchDrdAnswersTheRdramQueries)
{
    const struct
    {
        u32 ricm;
        std::vector<u32> reads;
    } cases[] = {
        {0x00210000, {0x1F, 0x1F, 0}},
        {0x00230000, {0x0D0D, 0x0D0D}},
        {0x00240000, {0x0090}},
        {0x00400015, {0x15}},
        {0x00210040, {0}},
        {0x00550000, {0}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << c.ricm);
        // The device-id query with the reset field: the count of answered reads starts again.
        write(0x1000F430, 32, 0x00210040);
        setEeHwWord(0x1000F430, c.ricm);
        for (u32 expected : c.reads)
            EXPECT_EQ(read(0x1000F440, 32), expected);
    }

    // Bit 7 of MCH_DRD's image blocks the reset.
    write(0x1000F430, 32, 0x00210040);
    setEeHwWord(0x1000F430, 0x00210000);
    read(0x1000F440, 32);
    read(0x1000F440, 32);
    setEeHwWord(0x1000F440, 0x80);
    write(0x1000F430, 32, 0x80210040);
    EXPECT_EQ(eeHwWord(0x1000F430), 0x00210040u) << "stored without bit 31";
    setEeHwWord(0x1000F430, 0x00210000);
    EXPECT_EQ(read(0x1000F440, 32), 0u);
}

TEST_F(HwHandlersTest, DEnableWHoldsAndReleasesTheDmac)
{
    write(D_ENABLEW, 32, 0x11201);
    EXPECT_EQ(eeHwWord(D_ENABLEW), 0x11201u);
    EXPECT_EQ(eeHwWord(D_ENABLER), 0x11201u);

    // While held, a start is queued rather than run.
    setEeHwWord(D_CTRL, 1);
    write(0x10008000, 32, 0x100);
    EXPECT_EQ(dmacQueue, 1u);
    EXPECT_FALSE(cpuRegs.pendingEvents & (1u << EeEvent_Vif0)) << "no start";

    write(D_ENABLEW, 32, 0x1201);
    EXPECT_EQ(eeHwWord(D_ENABLER), 0x1201u);
    write(0x10009000, 32, 0x100);
    EXPECT_TRUE(cpuRegs.pendingEvents & (1u << EeEvent_Vif1)) << "released: a start runs at once";
}

TEST_F(HwHandlersTest, IntcStatSpeedHackRunsToTheNextEvent)
{
    for (bool hack : {false, true})
    {
        SCOPED_TRACE(hack);
        emuConfig.Speedhacks.IntcStat = hack;
        hwSetIntcPageHandlers();
        cpuRegs.cycle = 1000;
        eeNextEventCycle = 1500;
        read(INTC_STAT, 8);
        EXPECT_EQ(cpuRegs.cycle, 1000u) << "8-bit reads never advance";
        read(INTC_MASK, 32);
        EXPECT_EQ(cpuRegs.cycle, 1000u) << "only INTC_STAT";
        read(INTC_STAT, 32);
        EXPECT_EQ(cpuRegs.cycle, hack ? 1500u : 1000u);
        cpuRegs.cycle = 2000;
        read(INTC_STAT, 16);
        EXPECT_EQ(cpuRegs.cycle, 2000u) << "a next event behind stays behind";
    }
}

TEST_F(HwHandlersTest, CharacterOutputCollectsLines)
{
    logSourceEEout.Enabled = true;
    write(0x1000F180, 32, 0x0A0D4241); // 'A' 'B' CR LF
    EXPECT_EQ(lines(), std::vector<std::wstring>{L"AB"});
    EXPECT_EQ(calls().front(), setColorCall(7));
    EXPECT_EQ(calls().back().op, L"SetColor") << "the colour before is put back";

    calls().clear();
    for (u8 c : std::string("Hi\n\n\rx\r\ny\n"))
        write(0x1000F180, 8, c);
    EXPECT_EQ(lines(), (std::vector<std::wstring>{L"Hi", L"", L"", L"x", L"y"}))
        << "a line feed after a carriage return is dropped, others end a line";

    // A word with fewer than four characters pads with zero bytes, which carry no text.
    calls().clear();
    write(0x1000F180, 32, 'o');
    write(0x1000F180, 64, 'k');
    write(0x1000F180, 16, '\n');
    EXPECT_EQ(lines(), std::vector<std::wstring>{L"ok"});

    // A guest that never ends its line gets it written every 1023 bytes.
    calls().clear();
    for (int i = 0; i < 2100; ++i)
        write(0x1000F180, 8, 'a' + i % 26);
    ASSERT_EQ(lines().size(), 2u);
    EXPECT_EQ(lines()[0].size(), 1023u);
    EXPECT_EQ(lines()[1].substr(0, 3), L"jkl");
    write(0x1000F180, 8, '\n');
    EXPECT_EQ(lines().back().size(), 2100u - 2046u);

    logSourceEEout.Enabled = false;
    calls().clear();
    write(0x1000F180, 32, 0x0A6F6E);
    EXPECT_TRUE(lines().empty()) << "the EEout source is off";
}

TEST_F(HwHandlersTest, GuestProgramWritesLinesToTheOutputPort)
{
    logSourceEEout.Enabled = true;
    const GuestProgram prog = load("eeout");
    cpuRegs.pc = prog["start"];
    runProgramTo(machineThread, prog["done"], 1000);
    ASSERT_EQ(cpuRegs.pc, prog["done"]);
    EXPECT_EQ(lines(), (std::vector<std::wstring>{L"Hello from the EE", L"ok"}));
}

TEST_F(HwHandlersTest, GifAndVifRegisters)
{
    setEeHwWord(GIF_STAT, 0xFFFF);
    setEeHwWord(GIF_MODE, 5);
    write(GIF_CTRL, 32, 0x9);
    EXPECT_EQ(eeHwWord(GIF_STAT), 0x8u) << "RST clears GIF_STAT, then PSE follows bit 3";
    EXPECT_EQ(eeHwWord(GIF_MODE), 0u);
    EXPECT_EQ(eeHwWord(GIF_CTRL), 0u) << "the reset clears GIF_CTRL too";
    write(GIF_CTRL, 32, 0x8);
    EXPECT_EQ(eeHwWord(GIF_CTRL), 0x8u);
    write(GIF_CTRL, 8, 0x0);
    EXPECT_EQ(eeHwWord(GIF_STAT), 0u);
    write(GIF_MODE, 32, 0x7);
    EXPECT_EQ(eeHwWord(GIF_MODE), 0x7u);
    EXPECT_EQ(eeHwWord(GIF_STAT), 0x5u);

    // OPHFlagHack: reads of 16 bits or wider toggle OPH first.
    emuConfig.Gamefixes.OPHFlagHack = true;
    EXPECT_EQ(read(GIF_STAT, 32), 0x205u);
    EXPECT_EQ(read(GIF_STAT + 1, 8), 0x02u);
    EXPECT_EQ(read(GIF_STAT, 16), 0x005u);
    emuConfig.Gamefixes.OPHFlagHack = false;

    // Row and column registers live in the unit state.
    write(0x10003910, 32, 0x11111111);
    write(0x10003970, 64, 0x22222222);
    write(0x10003D00, 32, 0x33333333);
    write(0x10003D52, 16, 0x4444);
    EXPECT_EQ(vif0State.row[1], 0x11111111u);
    EXPECT_EQ(vif0State.col[3], 0x22222222u);
    EXPECT_EQ(vif1State.row[0], 0x33333333u);
    EXPECT_EQ(vif1State.col[1], 0x44440000u);
    EXPECT_EQ(read(0x10003D00, 32), 0x33333333u);
    EXPECT_EQ(eeHwWord(0x10003910), 0u) << "not the image";

    // STAT: VIF0's ignores writes; VIF1's takes FDR, and FQC follows the GS download.
    write(0x10003800, 32, 0xFFFFFFFF);
    EXPECT_EQ(eeHwWord(0x10003800), 0u);
    vif1State.gsDownloadWords = 20;
    write(0x10003C00, 32, 0xFFFFFFFF);
    EXPECT_EQ(eeHwWord(0x10003C00), (1u << 23) | (16u << 24));
    write(0x10003C00, 32, 0);
    EXPECT_EQ(eeHwWord(0x10003C00), 0u);

    // MARK clears STAT.MRK.
    setEeHwWord(0x10003800, 0x40);
    write(0x10003830, 32, 0x1234);
    EXPECT_EQ(eeHwWord(0x10003800), 0u);
    EXPECT_EQ(eeHwWord(0x10003830), 0x1234u);
}

TEST_F(HwHandlersTest, VifFbrstResetBreakStopAndCancel)
{
    // RST: VIF0 drops its state, FIFO image, ERR, event and DMA QWC.
    vif0State.row[0] = 7;
    vif0State.dmaDone = 1;
    setEeHwWord(0x10004000, 0x99);
    setEeHwWord(0x10003820, 3);
    setEeHwWord(0x10003800, 0xFFFFFFFF);
    setEeHwWord(0x10008020, 5);
    cpuRegs.pendingEvents = 0x403;
    write(0x10003810, 32, 1);
    EXPECT_EQ(vif0State.row[0], 0u);
    EXPECT_EQ(vif0State.dmaDone, 0);
    EXPECT_EQ(eeHwWord(0x10004000), 0u);
    EXPECT_EQ(eeHwWord(0x10003820), 0u);
    EXPECT_EQ(eeHwWord(0x10003800), 0xF0FFF0FCu);
    EXPECT_EQ(eeHwWord(0x10008020), 0u);
    EXPECT_EQ(cpuRegs.pendingEvents, 0x402u);

    // VIF1 RST: QWC lowered by at most 16; a masked PATH3 is released.
    setEeHwWord(0x10009020, 20);
    setEeHwWord(0x10003C00, 0xFFFFFFFF);
    setEeHwWord(GIF_STAT, 0x2);
    setEeHwWord(0x1000A000, 0x100);
    vif1Regs.set(VifMskPath3, 1);
    const u32 savedArbitration = gifArbitrationState;
    gifArbitrationState = 0x500;
    gifChainDone = true;
    write(0x10003C10, 32, 1);
    gifArbitrationState = savedArbitration;
    EXPECT_EQ(eeHwWord(0x10009020), 4u);
    EXPECT_EQ(eeHwWord(0x10003C00), 0xE07FF0FCu);
    EXPECT_EQ(eeHwWord(GIF_STAT), 0u);
    EXPECT_EQ(vif1Path3Mask(), 0u);
    EXPECT_EQ(eeHwWord(0x1000A000), 0u) << "the GIF handler ran at once: a finished transfer ends";
    EXPECT_TRUE(eeHwWord(D_STAT) & (1u << 2));

    // FBK and STP stop the unit; STC resumes a stalled one on its DMA event.
    setEeHwWord(0x10003C00, 0x3);
    cpuRegs.pendingEvents = 0x402;
    write(0x10003C10, 32, 2);
    EXPECT_EQ(eeHwWord(0x10003C00), 0x200u);
    EXPECT_EQ(cpuRegs.pendingEvents, 0u) << "events 1 and 10";
    EXPECT_EQ(lines(), std::vector<std::wstring>{L"vif1 force break"});

    setEeHwWord(0x10003800, 0x3);
    cpuRegs.pendingEvents = 0x1;
    write(0x10003810, 32, 4);
    EXPECT_EQ(eeHwWord(0x10003800), 0x100u);
    EXPECT_EQ(cpuRegs.pendingEvents, 0x1u) << "VIF0's STP keeps its event";
    EXPECT_EQ(vif0State.stalled, 1);

    cpuRegs.pendingEvents = 0;
    setEeHwWord(0x10008000, 0x100);
    vifCycleCount = 9;
    write(0x10003810, 32, 8);
    EXPECT_EQ(eeHwWord(0x10003800), 0u);
    EXPECT_EQ(vifCycleCount, 0u);
    EXPECT_EQ(cpuRegs.pendingEvents, 1u) << "VIF0's DMA event scheduled";
}

TEST_F(HwHandlersTest, FifoWritesReachTheUnits)
{
    // STROW and three of its words, its fourth word in the next write, then STMASK and its word in
    // a 64-bit write, then a NOP at an 8-bit write's place.
    const u128 quad = {0x1111111130000000ull, 0x3333333322222222ull};
    vtlbWrite128(0xB0004000, &quad);
    write(0x10004000, 32, 0x44444444);
    write(0x10004008, 64, 0x20000000);
    write(0x10004004, 8, 0xCC);
    EXPECT_EQ(std::vector<u32>(vif0State.row, vif0State.row + 4),
              (std::vector<u32>{0x11111111, 0x22222222, 0x33333333, 0x44444444}));
    EXPECT_EQ(eeHwWord(0x10003870), 0xFFFFFFFFu) << "MASK, from the upper word the 64-bit write extends";
    EXPECT_EQ(eeHwWord(0x10008020), 0u) << "each quadword counted into QWC is taken out by the unit";
    EXPECT_EQ(eeHwWord(0x10008010), 4u * 16) << "and moves MADR on";
    EXPECT_EQ(read(0x10004000, 32), 0u);

    // VPS: idle without a command in progress, waiting once the transfer has nothing left.
    const u128 nops = {};
    setEeHwWord(0x10003C00, 0x3);
    vtlbWrite128(0xB0005000, &nops);
    EXPECT_EQ(eeHwWord(0x10003C00), 0u);
    vif0State.activeCmd = 0x6C; // an UNPACK expecting more data than the write brings
    vif0State.dataWordsLeft = 8;
    vif0State.dmaDone = 1;
    setEeHwWord(0x10008020, 0xFFFF);
    vtlbWrite128(0xB0004000, &quad);
    EXPECT_EQ(eeHwWord(0x10003800) & 3, 1u);

    // PATH3: one quadword packet into the GS ring (an empty GIF tag ending its packet).
    const u128 endTag = {0x8000, 0};
    vtlbWrite128(0xB0006000, &endTag);
    const std::vector<GsRingProbe::Packet> posted = GsRingProbe::packets();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].command, u32(GsRingPath3));
    EXPECT_EQ(posted[0].data, std::vector<u8>(reinterpret_cast<const u8*>(&endTag),
                                              reinterpret_cast<const u8*>(&endTag + 1)));

    // IPU: only the input FIFO takes writes; a full one runs the busy command processor, which
    // drops a busy flag that has no command behind it.
    vtlbWrite128(0xB0007000, &quad);
    EXPECT_EQ(ipuBitReader.IFC, 0u) << "the output FIFO's address takes nothing";
    for (int i = 0; i < 9; ++i)
        vtlbWrite128(0xB0007010, &quad);
    EXPECT_EQ(ipuBitReader.IFC, 8u) << "full: the ninth is dropped";
    setEeHwWord(0x10002010, 0x80000000);
    vtlbWrite128(0xB0007010, &quad);
    EXPECT_EQ(eeHwWord(0x10002010) & 0x80000000, 0u) << "the command processor ran";
}

TEST_F(HwHandlersTest, DeveloperLinesOnlyWhileTheDeveloperConsoleIsOn)
{
    const bool saved = DevConsoleEnabled;
    for (bool on : {false, true})
    {
        SCOPED_TRACE(on);
        DevConsoleEnabled = on;
        calls().clear();
        write(D_CTRL, 32, 0x10);
        write(D_CTRL, 32, 0xD0);
        write(0x10004004, 32, 1);
        read(0x10006000, 32);
        const std::vector<std::wstring> expected = {
            L"32bit Stall Source Changed to 1", L"32bit Stall Destination Changed to 3",
            L"Writing 32-bit FIFO data (zero-extended to 128 bits)", L"Reading 32-bit FIFO data"};
        EXPECT_EQ(lines(), on ? expected : std::vector<std::wstring>{});
        setEeHwWord(D_CTRL, 0);
    }
    DevConsoleEnabled = saved;
}

TEST_F(HwHandlersTest, FifoReads)
{
    // The IPU output FIFO gives one quadword per read, narrower reads its addressed part.
    const u128 output[2] = {{0x2222222211111111ull, 0x4444444433333333ull}, {0x6666666655555555ull, 0x1ull}};
    ASSERT_EQ(ipuFifoOutWrite(output, 2), 2u);
    EXPECT_EQ(read(0x1000700C, 32), 0x44444444u);
    u64 half;
    vtlbRead64(0xB0007008, &half);
    EXPECT_EQ(half, 0x1ull);
    EXPECT_EQ(read(0x10007000, 32), 0u) << "empty";
    ASSERT_EQ(ipuFifoOutWrite(output, 1), 1u);
    EXPECT_EQ(read(0x10007010, 32), 0u) << "the input FIFO's address reads zeros";
    EXPECT_EQ((eeHwWord(0x10002010) & IPU_CTRL_OFC) >> IPU_CTRL_OFC_SHIFT, 1u) << "and takes nothing";

    // VIF1: a GS download, one quadword per read, FQC following what is left; each read waits for
    // the GS thread to consume what was queued before it.
    RunningGsThread gsThread;
    DrainedReadCounter reads;
    u32& gsDownloadWords = vif1State.gsDownloadWords;
    gsDownloadWords = 17;
    setEeHwWord(0x10003C00, (1u << 23) | (16u << 24));
    setEeHwWord(GIF_STAT, 0x200);
    u128 q = {};
    vtlbRead128(0xB0005000, &q);
    EXPECT_EQ(gsDownloadWords, 16u);
    EXPECT_EQ(eeHwWord(GIF_STAT), 0u) << "OPH cleared at 16 or less";
    EXPECT_EQ(eeHwWord(0x10003C00), (1u << 23) | (16u << 24));
    read(0x10005000, 32);
    EXPECT_EQ(gsDownloadWords, 15u);
    EXPECT_EQ(eeHwWord(0x10003C00), (1u << 23) | (15u << 24));
    EXPECT_EQ(reads.Count(), 2) << "each read waits for the GS thread";
}

TEST_F(HwHandlersTest, IpuRegisters)
{
    ipuBitReader.IFC = 5;
    ipuBitReader.BP = 0x93;
    ipuBitReader.FP = 2;
    ipuCodedBlockPattern = 0xFF;
    setEeHwWord(0x10002010, 0x00F300F0);
    EXPECT_EQ(read(0x10002010, 32), 0x00F33FF5u);
    EXPECT_EQ(eeHwWord(0x10002010), 0x00F33FF5u) << "the composed value is stored";
    EXPECT_EQ(read(0x10002120, 32), 0x00020513u) << "chosen by the low byte";
    EXPECT_EQ(read(0x10002022, 16), 0x0002u);
    setEeHwWord(0x10002030, 0x76543210);
    EXPECT_EQ(read(0x10002030, 32), 0x76543210u) << "idle: the processor does not run";

    setEeHwWord(0x10002014, 0xAB);
    u64 wide;
    vtlbRead64(0xB0002010, &wide);
    EXPECT_EQ(wide, (u64(0xAB) << 32) | 0x00F33FF5u) << "the image, not composed";

    // Commands and control go to the IPU: FDEC waits busy for its bits, VDEC replaces it.
    ipuHardReset();
    write(0x10002000, 32, 0x40000001);
    EXPECT_EQ(ipuCommandState.current, 0x40000001u);
    EXPECT_NE(eeHwWord(0x10002010) & 0x80000000, 0u) << "FDEC waits for data";
    write(0x10002000, 64, 0x30000002);
    EXPECT_EQ(ipuCommandState.current, 0x30000002u);
    write(0x10002010, 32, 0x00010000);
    EXPECT_EQ(eeHwWord(0x10002010) & IPU_CTRL_IDP, 1u << IPU_CTRL_IDP_SHIFT);

    // Busy, a register read runs the processor first: with the data there FDEC completes.
    write(0x10002000, 32, 0); // BCLR: an empty input FIFO, read from bit 0
    write(0x10002000, 32, 0x40000000);
    const u128 data = {0x0000000078563412ull, 0};
    ASSERT_EQ(ipuFifoInWrite(&data, 1), 1u);
    EXPECT_NE(eeHwWord(0x10002010) & 0x80000000, 0u);
    EXPECT_EQ(read(0x10002000, 32), 0x12345678u) << "busy: it runs first";
    EXPECT_EQ(eeHwWord(0x10002010) & 0x80000000, 0u);
    setEeHwWord(0x10002010, 0);
    const u64 both = 0x1122334455667788ull;
    vtlbWrite64(0xB0002040, &both);
    EXPECT_EQ(eeHwWord(0x10002040), 0x55667788u);
    EXPECT_EQ(eeHwWord(0x10002044), 0x11223344u) << "64-bit writes elsewhere store 64 bits";
}
