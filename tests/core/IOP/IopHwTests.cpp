/*
 * Checks the IOP hardware register pages: which device or plug-in an access reaches at each width,
 * what is stored in the register image, and which side effects follow, such as interrupt tests and
 * DMA starts. The fixture installs plug-in fakes that write their calls as text into one shared
 * log, and accesses go through the handler sets with access(). Tests then compare the log, the
 * image and the state of the devices. Taking the log also empties it, so each check covers the
 * calls made since the last one.
 */
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "IOP/IopCore.h"
#include "IOP/IopCounters.h"
#include "IOP/IopEvents.h"
#include "IOP/IopHw.h"
#include "IOP/IopMemory.h"
#include "IOP/Sif.h"
#include "IOP/Sio.h"
#include "System/Config.h"
#include "EE/R5900Events.h"
#include "System/PluginEntryPoints.h"
#include "System/TraceLog.h"
#include "common/src/Utilities/RecordingWriter.h"
#include "CDVD/CdRom.h"
#include "core/CallLog.h"
#include "core/MachineUnitsReset.h"

namespace
{
using Log = std::vector<std::string>;

// The calls of the plug-in fakes below.
CallLog pluginLog;

// Gives the name followed by the arguments in lower-case hex without a prefix, such as "spu2-write
// 1f801dfe 1234". The expected logs in the tables are written in this form.
std::string hexCall(const char* name, std::initializer_list<u32> args)
{
    std::string text = name;
    for (u32 a : args)
    {
        // Room for a space, eight digits and the terminating null, which a u32 cannot exceed.
        char hex[12];
        std::snprintf(hex, sizeof(hex), " %x", a);
        text += hex;
    }
    return text;
}

// Plug-ins that log their calls; reads answer 0x7E7E7E7E cut to their width.
constexpr u32 PluginValue = 0x7E7E7E7E;
u16 TAVRO_CALLBACK spu2Read(u32 addr)
{
    pluginLog.Add(hexCall("spu2-read", {addr}));
    return static_cast<u16>(PluginValue);
}
void TAVRO_CALLBACK spu2Write(u32 addr, u16 value)
{
    pluginLog.Add(hexCall("spu2-write", {addr, value}));
}
u32 TAVRO_CALLBACK spu2ReadMemAddr(int core)
{
    pluginLog.Add(hexCall("spu2-memaddr", {static_cast<u32>(core)}));
    return PluginValue;
}
void TAVRO_CALLBACK spu2WriteMemAddr(int core, u32 value)
{
    pluginLog.Add(hexCall("spu2-set-memaddr", {static_cast<u32>(core), value}));
}
// One template serves DEV9, USB and FireWire, so the log tells them apart by address alone. The
// first argument is the width in bytes: "plugin-read 2 1f80146e" is a 16-bit read.
template <typename T>
T TAVRO_CALLBACK pluginRead(u32 addr)
{
    pluginLog.Add(hexCall("plugin-read", {static_cast<u32>(sizeof(T)), addr}));
    return static_cast<T>(PluginValue);
}
template <typename T>
void TAVRO_CALLBACK pluginWrite(u32 addr, T value)
{
    pluginLog.Add(hexCall("plugin-write", {static_cast<u32>(sizeof(T)), addr, value}));
}

// Reads must stay ahead of writes, because runDispatch() tells them apart with op <= R32.
enum Op
{
    R8,
    R16,
    R32,
    W8,
    W16,
    W32
};

// One access through a handler set, as the EE's memory map makes it.
u32 access(const VtlbHandlerSet& set, Op op, u32 addr, u32 value = 0)
{
    switch (op)
    {
        case R8:
            return set.read8(addr);
        case R16:
            return set.read16(addr);
        case R32:
            return set.read32(addr);
        case W8:
            set.write8(addr, static_cast<u8>(value));
            return 0;
        case W16:
            set.write16(addr, static_cast<u16>(value));
            return 0;
        case W32:
            set.write32(addr, value);
            return 0;
    }
    return 0;
}

// Looks at the stored bytes without going through a handler, so no read side effect or device
// answer gets in the way. The low 16 address bits are the offset into the image, and a narrow
// value is zero-extended, which relies on a little-endian host.
u32 image(u32 addr, Op op)
{
    u32 value = 0;
    const unsigned width = op == R8 || op == W8 ? 1 : op == R16 || op == W16 ? 2 : 4;
    std::memcpy(&value, iopHwRegs.image + (addr & 0xFFFF), width);
    return value;
}

// Keeps the global plug-in pointers of the process and replaces them with the logging fakes for
// one test. The machine units are reset on both sides of the test, so neither earlier tests nor
// later ones share state with it.
class IopHwTest : public RecordingConsoleTest
{
protected:
    void SetUp() override
    {
        RecordingConsoleTest::SetUp();
        resetMachineUnits();
        // Filled by position, so this order has to match the members of the struct below; a swap
        // between two pointers of the same type would compile and restore the wrong plug-in.
        saved = {SPU2read,   SPU2write,   SPU2ReadMemAddr, SPU2WriteMemAddr, DEV9read8, DEV9read16,
                 DEV9write8, DEV9write16, USBread8,        USBread16,        USBread32, USBwrite8,
                 USBwrite16, USBwrite32,  FWread32,        FWwrite32};
        SPU2read = spu2Read;
        SPU2write = spu2Write;
        SPU2ReadMemAddr = spu2ReadMemAddr;
        SPU2WriteMemAddr = spu2WriteMemAddr;
        DEV9read8 = USBread8 = pluginRead<u8>;
        DEV9read16 = USBread16 = pluginRead<u16>;
        USBread32 = FWread32 = pluginRead<u32>;
        DEV9write8 = USBwrite8 = pluginWrite<u8>;
        DEV9write16 = USBwrite16 = pluginWrite<u16>;
        USBwrite32 = FWwrite32 = pluginWrite<u32>;
        iopRegs = {};
        iopHwReset();
        // Throws away whatever was logged during set-up, so the first check sees the test's own
        // calls.
        pluginLog.Take();
    }

    void TearDown() override
    {
        SPU2read = saved.spu2Read;
        SPU2write = saved.spu2Write;
        SPU2ReadMemAddr = saved.spu2ReadMemAddr;
        SPU2WriteMemAddr = saved.spu2WriteMemAddr;
        DEV9read8 = saved.dev9Read8;
        DEV9read16 = saved.dev9Read16;
        DEV9write8 = saved.dev9Write8;
        DEV9write16 = saved.dev9Write16;
        USBread8 = saved.usbRead8;
        USBread16 = saved.usbRead16;
        USBread32 = saved.usbRead32;
        USBwrite8 = saved.usbWrite8;
        USBwrite16 = saved.usbWrite16;
        USBwrite32 = saved.usbWrite32;
        FWread32 = saved.fwRead32;
        FWwrite32 = saved.fwWrite32;
        // Switched off here as well as being set in single tests, so a test that ends early cannot
        // leave logging on for the next one.
        logSourceIOPout.Enabled = false;
        DevConsoleEnabled = false;
        resetMachineUnits();
        RecordingConsoleTest::TearDown();
    }

    struct
    {
        _SPU2read spu2Read;
        _SPU2write spu2Write;
        _SPU2ReadMemAddr spu2ReadMemAddr;
        _SPU2WriteMemAddr spu2WriteMemAddr;
        _PS2Eread8 dev9Read8;
        _PS2Eread16 dev9Read16;
        _PS2Ewrite8 dev9Write8;
        _PS2Ewrite16 dev9Write16;
        _PS2Eread8 usbRead8;
        _PS2Eread16 usbRead16;
        _PS2Eread32 usbRead32;
        _PS2Ewrite8 usbWrite8;
        _PS2Ewrite16 usbWrite16;
        _PS2Ewrite32 usbWrite32;
        _PS2Eread32 fwRead32;
        _PS2Ewrite32 fwWrite32;
    } saved = {};
};

// One access and its expected trace. An empty log says that no plug-in was called.
struct DispatchCase
{
    Op op;
    u32 addr;
    u32 value;
    Log log;
    // What a read returns; for a write, what the image holds at the address afterwards.
    u32 result;
};

void runDispatch(const VtlbHandlerSet& set, const std::vector<DispatchCase>& cases)
{
    for (const DispatchCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "op " << c.op << " at " << std::hex << c.addr);
        // Each case starts from a zeroed image, so a result of 0 after a write shows that the
        // value went to the device and was not stored.
        std::memset(&iopHwRegs, 0, sizeof(iopHwRegs));
        const u32 got = access(set, c.op, c.addr, c.value);
        EXPECT_EQ(pluginLog.Take(), c.log);
        if (c.op <= R32)
            EXPECT_EQ(got, c.result);
        else
            EXPECT_EQ(image(c.addr, c.op), c.result);
    }
}
} // namespace

// Width decides both the route and the storage. A 32-bit DEV9 read is answered by the 16-bit
// plug-in entry, hence 0x7E7E and not the full pattern. SPU2 transfer addresses are passed on and
// also kept in the image, while USB writes are just passed on. SPU2 registers take 16-bit
// accesses: a 32-bit write there is dropped without a call, and an 8-bit one lands in the image.
TEST_F(IopHwTest, Page1DevicesAtEveryWidth)
{
    runDispatch(iopHwPage1Handlers,
                {
                    // SPU2 transfer addresses of both cores.
                    {R16, 0x1F8010C0, 0, {"spu2-memaddr 0"}, 0x7E7E},
                    {R32, 0x1F8010C0, 0, {"spu2-memaddr 0"}, PluginValue},
                    {W32, 0x1F8010C0, 0x12345, {"spu2-set-memaddr 0 12345"}, 0x12345},
                    {R32, 0x1F801500, 0, {"spu2-memaddr 1"}, PluginValue},
                    {W16, 0x1F801500, 0x1234, {"spu2-set-memaddr 1 1234"}, 0x1234},
                    // DEV9.
                    {R8, 0x1F80146E, 0, {"plugin-read 1 1f80146e"}, 0x7E},
                    {R16, 0x1F80146E, 0, {"plugin-read 2 1f80146e"}, 0x7E7E},
                    {R32, 0x1F80146E, 0, {"plugin-read 2 1f80146e"}, 0x7E7E},
                    {W8, 0x1F80146E, 0x12, {"plugin-write 1 1f80146e 12"}, 0},
                    {W16, 0x1F80146E, 0x1234, {"plugin-write 2 1f80146e 1234"}, 0x1234},
                    // USB: nothing is stored.
                    {R8, 0x1F801600, 0, {"plugin-read 1 1f801600"}, 0x7E},
                    {R16, 0x1F801680, 0, {"plugin-read 2 1f801680"}, 0x7E7E},
                    {R32, 0x1F8016FC, 0, {"plugin-read 4 1f8016fc"}, PluginValue},
                    {W8, 0x1F8016FF, 0x12, {"plugin-write 1 1f8016ff 12"}, 0},
                    {W16, 0x1F801600, 0x1234, {"plugin-write 2 1f801600 1234"}, 0},
                    {W32, 0x1F801600, 0x12345678, {"plugin-write 4 1f801600 12345678"}, 0},
                    // SPU2 registers: 16-bit only.
                    {R16, 0x1F801C00, 0, {"spu2-read 1f801c00"}, 0x7E7E},
                    {W16, 0x1F801DFE, 0x1234, {"spu2-write 1f801dfe 1234"}, 0},
                    {W32, 0x1F801C00, 0x12345678, {}, 0},
                    {R32, 0x1F801C00, 0, {}, 0},
                    {W8, 0x1F801C00, 0x12, {}, 0x12},
                    // Plain storage.
                    {W8, 0x1F801011, 0x12, {}, 0x12},
                    {W16, 0x1F801012, 0x1234, {}, 0x1234},
                    {W32, 0x1F801014, 0x12345678, {}, 0x12345678},
                    {R32, 0x1F801014, 0, {}, 0},
                });

    // Legacy CD-ROM registers reach the drive: the bank chosen in register 0 reads back in its
    // status, and a parameter written to register 2 of bank 0 goes into its FIFO.
    cdrReset();
    access(iopHwPage1Handlers, W8, 0x1F801800, 0x01);
    EXPECT_EQ(access(iopHwPage1Handlers, R8, 0x1F801800), 0x19u);
    // Bank 1 is still chosen from the check above, and the parameter register is reached through
    // bank 0.
    access(iopHwPage1Handlers, W8, 0x1F801800, 0x00);
    access(iopHwPage1Handlers, W8, 0x1F801802, 0x07);
    EXPECT_EQ(cdromState.paramCount, 1u);
    EXPECT_EQ(cdromState.param[0], 0x07u);
}

TEST_F(IopHwTest, Page1SioRegistersReachTheSerialPort)
{
    const VtlbHandlerSet& set = iopHwPage1Handlers;
    // A 32-bit access covers two registers: the low half 0x0055 goes to the mode and the high half
    // 0x00AA to the control register. A 16-bit access at the same address touches the mode alone.
    access(set, W32, 0x1F801048, 0x00AA0055);
    EXPECT_EQ(sioState.modeReg, 0x55u);
    EXPECT_EQ(sioState.ctrlReg, 0xAAu);
    EXPECT_EQ(access(set, R32, 0x1F801048), 0x00AA0055u);
    EXPECT_EQ(access(set, R16, 0x1F801048), 0x0055u);
    access(set, W16, 0x1F801048, 0x66);
    EXPECT_EQ(sioState.ctrlReg, 0xAAu) << "16 bits reach the mode only";
    access(set, W16, 0x1F80104E, 0x88);
    EXPECT_EQ(access(set, R16, 0x1F80104E), 0x88u);
    access(set, W16, 0x1F801044, 0x1234);
    EXPECT_EQ(access(set, R32, 0x1F801044), 5u) << "status writes are ignored";

    // Data: no reply byte yet answers 0xFF; a write of several bytes sends the lowest first (the
    // multitap probe, then its command 0x12), and each read byte is the reply at the current byte.
    EXPECT_EQ(access(set, R8, 0x1F801040), 0xFFu);
    // Needed just while the probe is sent; it is switched off again at once because the
    // configuration is global.
    emuConfig.MultitapPort0_Enabled = true;
    access(set, W16, 0x1F80104A, 0x0002);
    // Sent low byte first, as 0x21 and then 0x12, which leaves the reply position parp at 1.
    access(set, W16, 0x1F801040, 0x1221);
    emuConfig.MultitapPort0_Enabled = false;
    EXPECT_EQ(sioState.parp, 1);
    // Reading does not move the reply position, so both bytes of the halfword are the same 0x80.
    // The next byte written moves it on, and a 32-bit read then repeats 0x5A four times.
    EXPECT_EQ(access(set, R16, 0x1F801040), 0x8080u);
    access(set, W8, 0x1F801040, 0x00);
    EXPECT_EQ(access(set, R32, 0x1F801040), 0x5A5A5A5Au);
}

// Writes to I_STAT keep just the bits written as one: 0x00FF00FF & 0x0000FF0F leaves 0x0000000F. A
// 16-bit write does this to its own half, so 0xFFF0 turns the low 0x00FF into 0x00F0 and leaves
// the upper half as it was. I_MASK and I_CTRL writes replace the value. They request an event test
// when a pending interrupt is unmasked and I_CTRL is not zero, which is why clearing I_CTRL
// requests none.
TEST_F(IopHwTest, InterruptControllerAcknowledgesAndTestsTheInterrupt)
{
    const struct
    {
        Op op;
        u32 addr;
        u32 value;
        u32 stat, mask, ctrl;
        bool test;
    } cases[] = {
        // A 16-bit write of 0 to the upper half clears it and leaves the rest alone.
        {W16, 0x1F801072, 0, 0x00FF00FF & 0xFFFF, 0x00030003, 1, false},
        {W32, 0x1F801070, 0x0000FF0F, 0x0000000F, 0x00030003, 1, false},
        {W16, 0x1F801070, 0xFFF0, 0x00FF00F0, 0x00030003, 1, false},
        // I_MASK and I_CTRL writes test the interrupt.
        {W32, 0x1F801074, 0x00000001, 0x00FF00FF, 0x00000001, 1, true},
        {W16, 0x1F801076, 0x0001, 0x00FF00FF, 0x00010003, 1, true},
        {W32, 0x1F801078, 0x00000000, 0x00FF00FF, 0x00030003, 0, false},
        {W16, 0x1F80107A, 0x0000, 0x00FF00FF, 0x00030003, 1, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "write at " << std::hex << c.addr);
        setIopHwWord(IOP_I_STAT, 0x00FF00FF);
        setIopHwWord(IOP_I_MASK, 0x00030003);
        setIopHwWord(IOP_I_CTRL, 1);
        // Cleared for each case, so a request left by the previous write is not taken for this
        // one.
        iopEventAction = false;
        eeEventTestActive = 0;
        access(iopHwPage1Handlers, c.op, c.addr, c.value);
        if (c.addr == 0x1F801072)
            EXPECT_EQ(iopHwWord(IOP_I_STAT), 0x000000FFu);
        else
            EXPECT_EQ(iopHwWord(IOP_I_STAT), c.stat);
        EXPECT_EQ(iopHwWord(IOP_I_MASK), c.mask);
        EXPECT_EQ(iopHwWord(IOP_I_CTRL), c.ctrl);
        EXPECT_EQ(iopEventAction, c.test);
    }
}

// The read hands out the old value once, and a read of either half clears both: after 0x0005 from
// the upper half, the low half's 0x0003 is gone too.
TEST_F(IopHwTest, ReadingTheMasterEnableClearsIt)
{
    const struct
    {
        Op op;
        u32 addr;
        u32 first;
    } cases[] = {{R32, 0x1F801078, 0x00050003}, {R16, 0x1F801078, 0x0003}, {R16, 0x1F80107A, 0x0005}};
    for (const auto& c : cases)
    {
        setIopHwWord(IOP_I_CTRL, 0x00050003);
        EXPECT_EQ(access(iopHwPage1Handlers, c.op, c.addr), c.first);
        EXPECT_EQ(iopHwWord(IOP_I_CTRL), 0u) << "the whole register clears";
        EXPECT_EQ(access(iopHwPage1Handlers, c.op, c.addr), 0u);
    }
}

// The plug-in DMA entries of channels 4, 7 and 8, logging their lengths, for one scope.
class PluginDmaLog
{
    static void TAVRO_CALLBACK spu2Dma(u16*, u32 size) { pluginLog.Add(hexCall("spu2-dma", {size})); }
    static void TAVRO_CALLBACK dev9Dma(u32*, int size)
    {
        pluginLog.Add(hexCall("dev9-dma", {static_cast<u32>(size)}));
    }
    // These initialisers run before the constructor body, so they capture the real entries before
    // the fakes replace them.
    _SPU2dmaMem m_dma4 = SPU2writeDMA4Mem, m_dma7 = SPU2writeDMA7Mem;
    _DEV9dmaMem m_dma8 = DEV9writeDMA8Mem;

public:
    PluginDmaLog()
    {
        SPU2writeDMA4Mem = SPU2writeDMA7Mem = spu2Dma;
        DEV9writeDMA8Mem = dev9Dma;
    }
    // Puts the entries back whichever way the scope is left, so a test that returns early does not
    // leave the fakes installed.
    ~PluginDmaLog()
    {
        SPU2writeDMA4Mem = m_dma4;
        SPU2writeDMA7Mem = m_dma7;
        DEV9writeDMA8Mem = m_dma8;
    }
};

// A channel starts when the written control word has the busy bit 0x01000000 and the channel's
// enable bit is set in its DPCR word. Each channel is tried disabled, enabled but not busy,
// enabled and busy, and through a 16-bit write. A channel that finishes within the write has its
// busy bit cleared again, so 0x01000201 reads back as 0x00000201.
TEST_F(IopHwTest, ControlWordsStartEnabledChannels)
{
    PluginDmaLog pluginDma;
    // What each start is seen by: the device's call (channel 6 writes only memory and is given no
    // ordering-table control word here), and whether the channel finishes inside the write.
    const struct
    {
        u32 chcr;
        u32 dpcr;
        // The enable bit is the top bit of a channel's group of four. Channel 4 has bit 4 * 4 + 3
        // = 19 in the first word, and the second word begins with channel 7 at bit 3.
        u32 enable;
        std::string started;
        bool finishes;
    } channels[] = {
        // The CD-ROM's: a transfer that is not a sector read ends at once.
        {0x1F8010B8, 0x1F8010F0, 1u << 15, "", true},
        {0x1F8010C8, 0x1F8010F0, 1u << 19, "spu2-dma 200", false},
        {0x1F8010E8, 0x1F8010F0, 1u << 27, "", true},
        {0x1F801508, 0x1F801570, 1u << 3, "spu2-dma 200", false},
        {0x1F801518, 0x1F801570, 1u << 7, "dev9-dma 800", true},
        {0x1F801528, 0x1F801570, 1u << 11, "sif0", false},
        {0x1F801538, 0x1F801570, 1u << 15, "sif1", false},
    };
    const u32 afterStart = 0x00000201;
    // The SIF starts run the real engines: their IOP side reads end-of-chain tags, and a start shows
    // as the path's IOP side busy or done.
    std::vector<u32> sifRam(IopBlock::RamSize / 4);
    for (size_t i = 0; i < sifRam.size(); i += 4)
        sifRam[i] = 0x80000000;
    // The SIF engines read their tags through this global pointer. It is put back by hand near the
    // end, so the code in between must not return early, which an ASSERT would do.
    u8* const savedRam = iopRamBase;
    iopRamBase = reinterpret_cast<u8*>(sifRam.data());
    // The SIF paths call no plug-in, so a start is read from their state: interrupt bit 9 for SIF0
    // and the busy flag for SIF1. Both are then reset, so this works like taking the log, and the
    // next check starts from an idle path.
    auto sifStarted = [](const std::string& name)
    {
        const bool zero = name[3] == '0';
        const bool started = zero ? (iopRegs.interrupt & (1u << 9)) != 0 : sif1.iopBusy != 0;
        sifReset();
        iopRegs.interrupt = 0;
        return started ? Log{name} : Log{};
    };
    for (const auto& c : channels)
    {
        SCOPED_TRACE(c.chcr);
        const bool sif = c.started.compare(0, 3, "sif") == 0;
        auto take = [&] { return sif ? sifStarted(c.started) : pluginLog.Take(); };
        const Log started = c.started.empty() ? Log{} : Log{c.started};
        std::memset(&iopHwRegs, 0, sizeof(iopHwRegs));
        setIopHwWord(c.chcr - 8, 0x1000);
        // 0x10 blocks of 0x10 make 0x100. The SPU2 entry is given twice that, 0x200, and the DEV9
        // entry eight times, 0x800, as the table expects.
        setIopHwWord(c.chcr - 4, 0x00100010);

        // Enables everything except this channel, so a start here would mean that a wrong enable
        // bit is being tested. Further down just this one bit is set, for the opposite check.
        setIopHwWord(c.dpcr, ~c.enable);
        access(iopHwPage1Handlers, W32, c.chcr, 0x01000201);
        EXPECT_EQ(take(), Log{}) << "disabled: only stored";
        EXPECT_EQ(iopHwWord(c.chcr), 0x01000201u);

        setIopHwWord(c.dpcr, c.enable);
        access(iopHwPage1Handlers, W32, c.chcr, 0x00000201);
        EXPECT_EQ(take(), Log{}) << "not busy";
        access(iopHwPage1Handlers, W32, c.chcr, 0x01000201);
        EXPECT_EQ(take(), started);
        EXPECT_EQ(iopHwWord(c.chcr), c.finishes ? afterStart : 0x01000201u);
        // A 16-bit write of the low half starts from the whole stored word.
        setIopHwWord(c.chcr, 0x01000000);
        // The written half has no busy bit. The start comes from joining it with the stored upper
        // half: 0x01000000 | 0x0201 gives 0x01000201.
        access(iopHwPage1Handlers, W16, c.chcr, 0x0201);
        EXPECT_EQ(take(), started);
        EXPECT_EQ(iopHwWord(c.chcr), c.finishes ? afterStart : 0x01000201u);
    }
    iopRamBase = savedRam;

    // Channels 0, 1, 2, 5 and 13 are plain storage.
    setIopHwWord(0x1F8010F0, 0xFFFFFFFF);
    // With all enable bits set, the lack of a plug-in call below cannot be put down to a disabled
    // channel.
    setIopHwWord(0x1F801570, 0xFFFFFFFF);
    for (u32 chcr : {0x1F801088u, 0x1F801098u, 0x1F8010A8u, 0x1F8010D8u, 0x1F801568u})
        access(iopHwPage1Handlers, W32, chcr, 0x01000201);
    EXPECT_EQ(pluginLog.Take(), Log{});
}

// The top byte holds flags that a written one clears, and the lower 24 bits are simply replaced.
// Writing 0x81000000 over 0x84000000 leaves 0x84 & ~0x81 = 0x04 on top. A 16-bit write changes its
// own half by the same rule: 0x8012 over 0x84FF gives 0x0412, and the low half 0x1234 stays.
TEST_F(IopHwTest, CompletionFlagsClearWhereOnesAreWritten)
{
    const struct
    {
        Op op;
        u32 addr;
        u32 before;
        u32 value;
        u32 after;
    } cases[] = {
        {W32, 0x1F8010F4, 0x84000000, 0x81000000, 0x04000000},
        {W32, 0x1F8010F4, 0x84123456, 0x00ABCDEF, 0x84ABCDEF},
        {W16, 0x1F8010F4, 0x84FF1234, 0xABCD, 0x84FFABCD},
        {W16, 0x1F8010F6, 0x84FF1234, 0x8012, 0x04121234},
        {W32, 0x1F801574, 0x7F000000, 0x01000000, 0x7E000000},
        {W16, 0x1F801576, 0x7F000000, 0x4000, 0x3F000000},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << c.addr << " " << c.value);
        setIopHwWord(c.addr, c.before);
        access(iopHwPage1Handlers, c.op, c.addr, c.value);
        EXPECT_EQ(iopHwWord(c.addr), c.after);
    }
}

TEST_F(IopHwTest, CounterRegistersAtEveryWidth)
{
    // 16-bit counters: count, mode and target; 8-bit accesses only reach the image.
    access(iopHwPage1Handlers, W16, 0x1F801124, 0x0200); // counter 2, divide by 8
    // The target is cut to the counter's 16 bits, giving 0x2345; the count written further down is
    // cut in the same way, from 0x10007 to 7.
    access(iopHwPage1Handlers, W32, 0x1F801128, 0x12345);
    EXPECT_EQ(iopCounters[2].target, 0x2345u);
    // Rate 8 turns 80 cycles into 10 counts.
    iopRegs.cycle += 80;
    EXPECT_EQ(access(iopHwPage1Handlers, R16, 0x1F801120), 10u);
    EXPECT_EQ(access(iopHwPage1Handlers, R32, 0x1F801120), 10u);
    EXPECT_EQ(access(iopHwPage1Handlers, R16, 0x1F801128), 0x2345u);
    EXPECT_EQ(access(iopHwPage1Handlers, R32, 0x1F801128), 0x2345u);
    access(iopHwPage1Handlers, W32, 0x1F801120, 0x10007);
    EXPECT_EQ(access(iopHwPage1Handlers, R16, 0x1F801120), 7u);
    // Marks target and overflow as reached. Together with the mode 0x0200 and the bit 0x0400, the
    // first read gives 0x1E00; that read clears both marks, so the second gives 0x0600.
    iopCounters[2].mode |= 0x1800;
    EXPECT_EQ(access(iopHwPage1Handlers, R32, 0x1F801124), 0x1E00u);
    EXPECT_EQ(access(iopHwPage1Handlers, R16, 0x1F801124), 0x0600u) << "reached bits cleared";
    access(iopHwPage1Handlers, W16, 0x1F80112C, 0xBEEF);
    EXPECT_EQ(access(iopHwPage1Handlers, R16, 0x1F80112C), 0xBEEFu) << "plain storage";

    // 32-bit counters: the halves of count and target.
    access(iopHwPage1Handlers, W32, 0x1F8014A4, 0); // counter 5
    // A halfword at +2 replaces the upper half and keeps the lower. The clock stands still between
    // these accesses, so the count reads back exactly as written.
    access(iopHwPage1Handlers, W16, 0x1F8014A2, 0x1234);
    EXPECT_EQ(access(iopHwPage1Handlers, R32, 0x1F8014A0), 0x12340000u);
    EXPECT_EQ(access(iopHwPage1Handlers, R16, 0x1F8014A2), 0x1234u);
    EXPECT_EQ(access(iopHwPage1Handlers, R16, 0x1F8014A0), 0u);
    access(iopHwPage1Handlers, W16, 0x1F8014AA, 0x00AB);
    // The cast keeps the 32 register bits and leaves out any flag held above them, such as the one
    // that marks a target as passed.
    EXPECT_EQ(static_cast<u32>(iopCounters[5].target), 0x00AB0000u);
    EXPECT_EQ(access(iopHwPage1Handlers, R16, 0x1F8014AA), 0x00ABu);
    access(iopHwPage1Handlers, W32, 0x1F8014A8, 0xCAFEF00D);
    EXPECT_EQ(access(iopHwPage1Handlers, R32, 0x1F8014A8), 0xCAFEF00Du);
    EXPECT_EQ(access(iopHwPage1Handlers, R16, 0x1F8014A8), 0xF00Du);
    EXPECT_EQ(access(iopHwPage1Handlers, R16, 0x1F8014A4), 0x0400u);
    EXPECT_EQ(access(iopHwPage1Handlers, R32, 0x1F8014A4), 0x0400u);
    access(iopHwPage1Handlers, W16, 0x1F801494, 0x6000); // counter 4, one per 256 cycles
    EXPECT_EQ(iopCounters[4].rate, 256u);

    // The warnings for ignored 8-bit reads go to the developer console, which has to be on for
    // them to be recorded.
    DevConsoleEnabled = true;
    access(iopHwPage1Handlers, W8, 0x1F801100, 0x77);
    EXPECT_EQ(access(iopHwPage1Handlers, R8, 0x1F801100), 0x77u);
    EXPECT_EQ(access(iopHwPage1Handlers, R8, 0x1F801484), 0u);
    EXPECT_EQ(access(iopHwPage1Handlers, R8, 0x1F8014A4), 0u) << "no warning past counter 4";
    std::vector<std::wstring> lines;
    // Keeps just the text of whole-line output, so other recorded console calls do not disturb the
    // comparison.
    for (const RecordedCall& c : calls())
        if (c.op == L"WriteLn")
            lines.push_back(c.text);
    EXPECT_EQ(lines, (std::vector<std::wstring>{L"HwRead8 from Counter16 [ignored] @ 0x1f801100 = 0x77",
                                                L"HwRead8 from Counter32 [ignored] @ 0x1f801484 = 0x00"}));
}

TEST_F(IopHwTest, Page3ConfigurationAndTheIopConsolePort)
{
    // The configuration byte is the same through the direct function, the page 3 handlers and an
    // IOP memory read. The generic handler set knows no special registers and returns the stored
    // 0.
    EXPECT_EQ(iopHwRead8_Page3(0x1F803100), 0x10u);
    EXPECT_EQ(iopHwPage3Handlers.read8(0x1F803100), 0x10u) << "from the EE too";
    EXPECT_EQ(iopRead8(0x1F803100), 0x10u);
    EXPECT_EQ(iopHwHandlers.read8(0x1F803100), 0u) << "the generic set reads the image";
    iopHwPage3Handlers.write32(0x1F803200, 0x12345678);
    EXPECT_EQ(iopHwWord(0x1F803200), 0x5678u) << "only 16 bits of a 32-bit write";
    // Changes the upper byte of the stored 0x5678, so the halfword becomes 0xAA78.
    iopHwPage3Handlers.write8(0x1F803201, 0xAA);
    EXPECT_EQ(iopHwPage3Handlers.read16(0x1F803200), 0xAA78u);

    // What the port writes to the IOP console: the program's console, in the IOP's colour.
    auto written = []
    {
        // Collects the written texts and empties the recorder, so a later check does not see them
        // again.
        std::vector<std::wstring> texts;
        for (const RecordedCall& c : recordedCalls())
            if (c.op == L"Write")
                texts.push_back(c.text);
        recordedCalls().clear();
        return texts;
    };
    using Texts = std::vector<std::wstring>;
    recordedCalls().clear();
    for (u8 b : {0x41, 0x0D, 0x0A})
        iopHwWrite8_Page3(0x1F80380C, b);
    EXPECT_EQ(written(), Texts{}) << "the port is off";
    // Even with the port off, the byte is stored in the image; the last one written remains.
    EXPECT_EQ(iopHwRegs.image[0x380C], 0x0A);

    logSourceIOPout.Enabled = true;
    // A line feed sends the collected text, and the carriage return is dropped, so A, CR, LF
    // arrive as "A\n". The A sent while the port was off is not held over, or the first line would
    // read "AA\n". A line feed on an empty buffer still gives an empty line.
    for (u8 b : {0x41, 0x0D, 0x0A, 0x42, 0x0A, 0x0A})
        iopHwWrite8_Page3(0x1F80380C, b);
    EXPECT_EQ(written(), (Texts{L"A\n", L"B\n", L"\n"}));

    // A full buffer is written without a line end.
    for (int i = 0; i < 1024; ++i)
        iopHwWrite8_Page3(0x1F80380C, 'x');
    // The buffer gives out its text at 1023 characters, so the last of the 1024 written is still
    // waiting and comes out with the line feed below.
    const Texts full = written();
    ASSERT_EQ(full.size(), 1u);
    EXPECT_EQ(full[0], std::wstring(1023, L'x'));
    iopHwWrite8_Page3(0x1F80380C, '\n');
    EXPECT_EQ(written(), Texts{L"x\n"});
}

// The FireWire plug-in is reached by 32-bit accesses; a 16-bit read at the same 0x1F808400 calls
// nothing and returns the zeroed image.
TEST_F(IopHwTest, Page8Sio2AndFireWire)
{
    runDispatch(iopHwPage8Handlers, {
                                        {R8, 0x1F808260, 0, {}, 0},
                                        {R32, 0x1F808400, 0, {"plugin-read 4 1f808400"}, PluginValue},
                                        {W32, 0x1F808550, 0x1234, {"plugin-write 4 1f808550 1234"}, 0},
                                        {R16, 0x1F808400, 0, {}, 0},
                                        // Unused offsets: 32-bit writes are dropped, narrower ones stored.
                                        {W32, 0x1F808300, 0x12345678, {}, 0},
                                        {W32, 0x1F808600, 0x12345678, {}, 0},
                                        {W16, 0x1F808300, 0x1234, {}, 0x1234},
                                        {W8, 0x1F808600, 0x12, {}, 0x12},
                                        {W32, 0x1F808100, 0x12345678, {}, 0x12345678},
                                        {R32, 0x1F808100, 0, {}, 0},
                                    });
}

TEST_F(IopHwTest, TheIopMemoryReachesThePagesAndResetClearsThem)
{
    // The segment bits 0xA0000000 do not matter to the lookup: 0xBF801044 in the next write and
    // 0x1F801044 in the read after it name the same register.
    iopWrite32(0x1F801070 | 0xA0000000, 0);
    iopWrite16(0xBF801044, 0x1234);
    EXPECT_EQ(iopRead32(0x1F801044), 5u) << "SIO status writes are ignored";
    iopWrite32(0x1F808268, 0x3BC);
    EXPECT_EQ(iopRead32(0x1F808268), 0x3BCu);

    // Fills the state with values that a reset cannot leave behind, so a field it misses stays
    // visible in the checks below.
    std::memset(&iopHwRegs, 0x5A, sizeof(iopHwRegs));
    iopCounters[0].mode = 0;
    sioState.statusReg = 0;
    std::memset(&cdromState, 0x5A, sizeof(cdromState));
    iopHwReset();
    IopHwRegisterBlock zero = {};
    // The whole block must be zero after the reset. The counter's mode of 0x400 does not break
    // this, because it is kept in iopCounters and not in the image.
    EXPECT_EQ(std::memcmp(&iopHwRegs, &zero, sizeof(zero)), 0);
    EXPECT_EQ(sioState.statusReg, 5u);
    EXPECT_EQ(cdromState.control, 0u) << "the CD-ROM was reset";
    // This field restarts at 1, so clearing the drive's state to zero alone would not pass.
    EXPECT_EQ(cdromState.trackCounter, 1);
    EXPECT_EQ(iopCounters[0].mode, 0x400u);
}
