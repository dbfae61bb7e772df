#include <cstring>
#include <string>
#include <vector>

#include "Hw/Hw.h"
#include "IOP/IopCounters.h"
#include "IOP/IopEvents.h"
#include "IOP/IopHw.h"
#include "IOP/IopMemory.h"
#include "IOP/R3000ACpuProvider.h"
#include "EE/R5900.h"
#include "Utilities/HostAddressMap.h"
#include "core/System/PluginKitFixture.h"

namespace
{
constexpr u32 Dpcr = 0x1F8010F0;
constexpr u32 Dicr = 0x1F8010F4;
constexpr u32 Dpcr2 = 0x1F801570;
constexpr u32 Dicr2 = 0x1F801574;
constexpr u32 Busy = 1u << 24;
constexpr u32 FromMemory = 0x01000201;
constexpr u32 ToMemory = 0x01000200;
constexpr u32 IStatDma = 1u << 3;

struct Channel
{
    const char* name;
    u32 base; // MADR; BCR and CHCR follow
    u32 dpcr; // its enable register and bit
    u32 enable;
    u32 dicr; // its completion register and index there
    u32 index;
    int unitBytes; // bytes per unit of the length the plug-in is given
};

constexpr Channel Spu2Core0{"4", 0x1F8010C0, Dpcr, 1u << 19, Dicr, 4, 2};
constexpr Channel Spu2Core1{"7", 0x1F801500, Dpcr2, 1u << 3, Dicr2, 0, 2};
constexpr Channel Dev9{"8", 0x1F801510, Dpcr2, 1u << 7, Dicr2, 1, 1};
constexpr Channel OtClear{"6", 0x1F8010E0, Dpcr, 1u << 27, Dicr, 6, 0};

// The IOP block at its fixed base, reset as the machine resets it, and every kit plug-in open.
class IopDmaTest : public PluginKitTest
{
protected:
    IopMainMemory memory;

    void SetUp() override
    {
        PluginKitTest::SetUp();
        const uptr base = HostAddressMap::entry(HostAddressMap::IopMainMemory).base;
        ASSERT_EQ(memory.Reserve(base), reinterpret_cast<void*>(base));
        memory.Reset();
        iopCpuReset();
        std::memset(&eeHwRegs, 0, sizeof(eeHwRegs));
        loadKit();
        plugins.Open();
        kitReset();
    }

    void TearDown() override
    {
        PluginKitTest::TearDown();
        memory.Release();
    }

    // Starts the channel as an IOP program does: address, block word, enable, then control word.
    static void start(const Channel& c, u32 madr, u32 bcr, u32 chcr)
    {
        iopWrite32(c.base, madr);
        iopWrite32(c.base + 4, bcr);
        iopWrite32(c.dpcr, iopRead32(c.dpcr) | c.enable);
        iopWrite32(c.base + 8, chcr);
    }

    static u32 chcr(const Channel& c) { return iopRead32(c.base + 8); }

    static std::vector<unsigned char> ramBytes(u32 offset, size_t size)
    {
        return std::vector<unsigned char>(iopRamBase + offset, iopRamBase + offset + size);
    }

    static std::vector<unsigned char> kitBytes(size_t size)
    {
        std::vector<unsigned char> bytes(size);
        for (size_t k = 0; k < size; ++k)
            bytes[k] = kitDmaByte(k);
        return bytes;
    }

    static std::string dmaCall(const char* entry, u32 offset, size_t size)
    {
        return std::string(entry) + " " + ptrText(iopRamBase + offset) + " " + std::to_string(size);
    }

    // The logged calls holding the text (channel 4's and 7's address registers reach the SPU2 too,
    // and an event test runs the plug-ins' pseudo-counters).
    static std::vector<std::string> callsWith(const std::string& text)
    {
        std::vector<std::string> found;
        for (const std::string& call : kitCalls())
            if (call.find(text) != std::string::npos)
                found.push_back(call);
        return found;
    }

    static u32 word(u32 offset)
    {
        u32 v;
        std::memcpy(&v, iopRamBase + offset, 4);
        return v;
    }
};

// SPU2 and DEV9 are handed IOP RAM at the channel's address, for the channel's length; what a
// device reads lands there and a write hands it the bytes found there.
TEST_F(IopDmaTest, PluginChannelsGetTheirMemoryAtTheChannelAddress)
{
    const struct
    {
        const Channel& channel;
        u32 chcr;
        const char* entry;
        size_t units; // BCR 0x00040010: 4 blocks of 16 words
    } cases[] = {
        {Spu2Core0, FromMemory, "SPU2writeDMA4Mem", 128}, {Spu2Core0, ToMemory, "SPU2readDMA4Mem", 128},
        {Spu2Core1, FromMemory, "SPU2writeDMA7Mem", 128}, {Spu2Core1, ToMemory, "SPU2readDMA7Mem", 128},
        {Dev9, FromMemory, "DEV9writeDMA8Mem", 512},      {Dev9, ToMemory, "DEV9readDMA8Mem", 512},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.entry);
        kitReset();
        const u32 offset = 0x12340;
        const size_t bytes = c.units * c.channel.unitBytes;
        for (u32 k = 0; k < bytes + 8; ++k)
            iopRamBase[offset + k] = static_cast<u8>(k + 1);
        const std::vector<unsigned char> before = ramBytes(offset, bytes + 8);

        // KSEG1 address bits are dropped: the channel works on physical RAM.
        start(c.channel, 0xA0000000 | offset, 0x00040010, c.chcr);
        const std::string call = dmaCall(c.entry, offset, c.units);
        ASSERT_TRUE(loggedInOrder({call}));
        if (c.chcr == FromMemory)
        {
            EXPECT_EQ(kitLastData(call), std::vector<unsigned char>(before.begin(), before.begin() + bytes));
            EXPECT_EQ(ramBytes(offset, bytes + 8), before);
        }
        else
        {
            EXPECT_EQ(ramBytes(offset, bytes), kitBytes(bytes));
            EXPECT_EQ(ramBytes(offset + bytes, 8), std::vector<unsigned char>(before.end() - 8, before.end()))
                << "nothing past the length";
        }
    }
}

// The end of IOP RAM bounds what a plug-in is handed; the parallel area behind it stays as it is.
TEST_F(IopDmaTest, TransfersRunningPastRamAreCutAtItsEnd)
{
    const struct
    {
        const Channel& channel;
        const char* entry;
        u32 offset;
        size_t units;
    } cases[] = {
        {Spu2Core0, "SPU2readDMA4Mem", 0x1FFF00, 0x80}, // 0x100 bytes of 0x8000 asked
        {Spu2Core1, "SPU2readDMA7Mem", 0x1FFFFE, 1},    // one unit left
        {Dev9, "DEV9readDMA8Mem", 0x1FFF00, 0x100},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.entry);
        kitReset();
        std::memset(iopParallelArea, 0xEE, 0x100);
        start(c.channel, c.offset, 0x01000100, ToMemory);
        EXPECT_TRUE(loggedInOrder({dmaCall(c.entry, c.offset, c.units)}));
        EXPECT_EQ(ramBytes(c.offset, IopBlock::RamSize - c.offset), kitBytes(IopBlock::RamSize - c.offset));
        EXPECT_EQ(std::vector<unsigned char>(iopParallelArea, iopParallelArea + 0x100),
                  std::vector<unsigned char>(0x100, 0xEE));
    }
}

// An SPU2 transfer stays busy until the plug-in reports it done; the completion then raises the
// channel's flag when its enable bit is set, and changes nothing else when it is not.
TEST_F(IopDmaTest, Spu2TransfersFinishWhenThePluginCallsBack)
{
    const struct
    {
        const Channel& channel;
        PluginIrqCallback done;
        const char* interrupt;
        u32 cause;
    } cases[] = {
        {Spu2Core0, iopDma4Done, "SPU2interruptDMA4", 1u << 13},
        {Spu2Core1, iopDma7Done, "SPU2interruptDMA7", 1u << 16},
    };
    for (const auto& c : cases)
    {
        for (bool enabled : {false, true})
        {
            SCOPED_TRACE(c.interrupt + std::string(enabled ? " enabled" : " disabled"));
            iopRegs.CP0[IopCop0::Cause] = 0;
            iopWrite32(IOP_I_STAT, 0);
            iopWrite32(c.channel.dicr, enabled ? 1u << (16 + c.channel.index) : 0);
            start(c.channel, 0x1000, 0x00040010, FromMemory);
            EXPECT_EQ(chcr(c.channel), FromMemory) << "busy until the plug-in is done";
            kitReset();
            c.done();
            EXPECT_EQ(kitCalls(), std::vector<std::string>{c.interrupt});
            EXPECT_EQ(chcr(c.channel), FromMemory & ~Busy);
            const u32 flag = enabled ? 1u << (24 + c.channel.index) : 0;
            EXPECT_EQ(iopRead32(c.channel.dicr) & 0xFF000000, flag);
            EXPECT_EQ(iopRegs.CP0[IopCop0::Cause], enabled ? c.cause : 0u);
            EXPECT_EQ(iopRead32(IOP_I_STAT), enabled ? IStatDma : 0u);
        }
    }
}

// The SPU2 plug-in catches up at each transfer start and is run again within 3 IOP cycles a word.
TEST_F(IopDmaTest, Spu2StartRunsThePluginAndBringsItsNextCallClose)
{
    iopRegs.cycle = 1000;
    iopCounters[6].sCycleT = 900;
    iopCounterBaseCycle = 950;
    iopCounterNextDelta = 1000;
    iopNextEventCycle = 6000;
    start(Spu2Core0, 0x1000, 0x00040010, FromMemory);
    EXPECT_EQ(callsWith("async"), std::vector<std::string>{"SPU2async 100"});
    EXPECT_EQ(iopCounters[6].deltaCycles, 192);
    EXPECT_EQ(iopCounters[6].sCycleT, 1000u);
    EXPECT_EQ(iopCounterBaseCycle, 1000u);
    EXPECT_EQ(iopCounterNextDelta, 192);
    EXPECT_EQ(iopNextEventCycle, 1192u);

    // A further-off transfer leaves a nearer counter event where it is.
    iopCounterNextDelta = 50;
    start(Spu2Core1, 0x1000, 0x00100100, FromMemory);
    EXPECT_EQ(iopCounters[6].deltaCycles, 0x3000);
    EXPECT_EQ(iopCounterNextDelta, 50);
    EXPECT_EQ(iopNextEventCycle, 1050u);
}

TEST_F(IopDmaTest, UnknownSpu2ControlWordOnlyLogsTheError)
{
    start(Spu2Core0, 0x1000, 0x00040010, 0x01000202);
    EXPECT_EQ(callsWith("DMA"), std::vector<std::string>{});
    EXPECT_TRUE(consoleHas(L"*** DMA 4 - SPU unknown *** 1000202 addr = 1000 size = 40010"));
    EXPECT_EQ(chcr(Spu2Core0), 0x01000202u);
}

TEST_F(IopDmaTest, Dev9TransfersFinishAtOnce)
{
    for (bool enabled : {false, true})
    {
        SCOPED_TRACE(enabled);
        iopRegs.CP0[IopCop0::Cause] = 0;
        iopWrite32(IOP_I_STAT, 0);
        iopWrite32(Dicr2, enabled ? 1u << 17 : 0);
        start(Dev9, 0x1000, 0x00010004, ToMemory);
        EXPECT_EQ(chcr(Dev9), ToMemory & ~Busy);
        EXPECT_EQ(iopRead32(Dicr2) & 0xFF000000, enabled ? 1u << 25 : 0u);
        EXPECT_EQ(iopRegs.CP0[IopCop0::Cause], enabled ? 1u << 17 : 0u);
        EXPECT_EQ(iopRead32(IOP_I_STAT), enabled ? IStatDma : 0u);
    }
    // Any other direction moves nothing but still finishes.
    kitReset();
    start(Dev9, 0x1000, 0x00010004, 0x01000000);
    EXPECT_EQ(kitCalls(), std::vector<std::string>{});
    EXPECT_EQ(chcr(Dev9), 0u);
}

// The ordering-table clear links each word to the one below it, ends the list at the lowest, and
// never writes outside IOP RAM.
TEST_F(IopDmaTest, OrderingTableClearBuildsTheListDownwards)
{
    const struct
    {
        u32 madr;
        u32 bcr;
        u32 chcr;
        std::vector<std::pair<u32, u32>> words; // offset, value
    } cases[] = {
        {0x1000,
         3,
         0x11000002,
         {{0x1000, 0x0FFC}, {0x0FFC, 0x0FF8}, {0x0FF8, 0xFFFFFF}, {0x0FF4, 0xCDCDCDCD}}},
        // Stops at the start of RAM; the top of RAM is not wrapped into.
        {0x8, 10, 0x11000002, {{0x8, 0x4}, {0x4, 0x0}, {0x0, 0xFFFFFF}, {0x1FFFFC, 0xCDCDCDCD}}},
        // Nothing to link: neither the word at the address nor the one after it changes.
        {0x1000, 0, 0x11000002, {{0x1000, 0xCDCDCDCD}, {0x1004, 0xCDCDCDCD}}},
        {0x1000, 3, 0x11000003, {{0x1000, 0xCDCDCDCD}, {0x0FF8, 0xCDCDCDCD}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << c.madr << " " << c.bcr << " " << c.chcr);
        std::memset(iopRamBase, 0xCD, IopBlock::RamSize);
        std::memset(iopParallelArea, 0xEE, 0x10);
        iopWrite32(Dicr, 1u << 22);
        iopRegs.CP0[IopCop0::Cause] = 0;
        start(OtClear, c.madr, c.bcr, c.chcr);
        for (const auto& [offset, value] : c.words)
            EXPECT_EQ(word(offset), value) << std::hex << offset;
        EXPECT_EQ(chcr(OtClear), c.chcr & ~Busy);
        EXPECT_EQ(iopRead32(Dicr), (1u << 22) | (1u << 30));
        EXPECT_EQ(iopRegs.CP0[IopCop0::Cause], 1u << 15);
        EXPECT_EQ(std::vector<u8>(iopParallelArea, iopParallelArea + 0x10), std::vector<u8>(0x10, 0xEE));
        iopWrite32(Dicr, 0xFF000000);
    }
}

// Plug-in interrupts raise their I_STAT bit and the EE's SBUS line; DEV9 and USB come through an
// IOP event after the cycles they ask for, and their handler may drop them.
TEST_F(IopDmaTest, PluginInterruptsReachTheIopAndTheEe)
{
    const struct
    {
        const char* kind;
        void (*raise)();
        u32 bit;
        const char* handler; // the kit handler asked first, null for none
    } cases[] = {
        {"SPU2", [] { iopSpu2Interrupt(); }, 1u << 9, nullptr},
        {"FW", [] { iopFwInterrupt(); }, 1u << 24, nullptr},
        {"DEV9", [] { iopDev9Interrupt(); }, 1u << 13, "DEV9 irq handler"},
        {"USB", [] { iopUsbInterrupt(); }, 1u << 22, "USB irq handler"},
    };
    for (const auto& c : cases)
    {
        for (int answer : {1, 0})
        {
            if (!c.handler && answer == 0)
                continue;
            SCOPED_TRACE(c.kind + std::string(answer ? "" : " dropped"));
            kitReset();
            if (c.handler)
                kitSetResult(c.handler, answer);
            iopWrite32(IOP_I_STAT, 0);
            setEeHwWord(INTC_STAT, 0);
            c.raise();
            EXPECT_EQ(kitCalls(),
                      c.handler ? std::vector<std::string>{c.handler} : std::vector<std::string>{});
            EXPECT_EQ(iopRead32(IOP_I_STAT), answer ? c.bit : 0u);
            EXPECT_EQ(eeHwWord(INTC_STAT), answer ? 1u << INTC_SBUS : 0u);
        }
    }

    // Without a handler (the plug-in not open) the interrupt is always taken.
    const PluginIrqHandler dev9 = iopDev9Handler;
    iopDev9Handler = nullptr;
    iopWrite32(IOP_I_STAT, 0);
    iopDev9Interrupt();
    EXPECT_EQ(iopRead32(IOP_I_STAT), 1u << 13);
    iopDev9Handler = dev9;
}

TEST_F(IopDmaTest, Dev9AndUsbCallbacksScheduleTheirEvents)
{
    iopRegs.cycle = 500;
    iopDev9Callback(40);
    iopUsbCallback(7);
    EXPECT_EQ(iopRegs.interrupt, (1u << IopEvent_Dev9) | (1u << IopEvent_Usb));
    EXPECT_EQ(iopRegs.sCycle[IopEvent_Dev9], 500u);
    EXPECT_EQ(iopRegs.eCycle[IopEvent_Dev9], 40);
    EXPECT_EQ(iopRegs.eCycle[IopEvent_Usb], 7);

    // The event test runs the USB interrupt first, then DEV9's, each when due.
    iopRegs.cycle = 507;
    iopEventTest();
    EXPECT_EQ(callsWith("irq"), std::vector<std::string>{"USB irq handler"});
    EXPECT_EQ(iopRead32(IOP_I_STAT), 1u << 22);
    iopRegs.cycle = 540;
    iopEventTest();
    EXPECT_EQ(callsWith("irq"), (std::vector<std::string>{"USB irq handler", "DEV9 irq handler"}));
    EXPECT_EQ(iopRead32(IOP_I_STAT), (1u << 22) | (1u << 13));
    EXPECT_EQ(iopRegs.interrupt, 0u);
}
} // namespace
