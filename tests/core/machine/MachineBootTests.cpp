// The whole machine boots from a synthetic ROM on the interpreters, driven by the emulation thread
// over the real plug-in manager, the GS thread and the test plug-in kit.

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Counters.h"
#include "IOP/IopCore.h"
#include "IOP/IopMemory.h"
#include "MachineFixture.h"
#include "Memory.h"
#include "MTGS.h"
#include "R5900.h"
#include "R5900CpuProvider.h"
#include "System/TraceLog.h"
#include "common/src/Utilities/WxTestSupport.h"
#include "core/System/PluginKitFixture.h"
#include "core/guest/GuestProgram.h"
#include "core/guest/InterpretedMachine.h"

namespace
{
bool waitFor(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class MachineBootTest : public PluginKitTest
{
protected:
    TempFolder temp;
    GuestProgram rom{TAVRO_MACHINE_ROM_DIR, "machine_rom"};
    FieldStoppingCoreThread thread;
    EmuCoreConfig savedConfig = emuConfig;
    SysCoreThread* savedThread = coreThread;
    SysCorePlugins* savedPlugins = corePlugins;
    SysCpuProviderPack* savedPack = appCpuProviderPack;

    void SetUp() override
    {
        PluginKitTest::SetUp();
        ASSERT_TRUE(temp.IsOk());
        ASSERT_FALSE(rom.image.empty());
        const wxString bios = temp / L"bios.bin";
        ASSERT_TRUE(prepareInterpretedMachine(bios));
        ASSERT_TRUE(writeTextFile(bios, machineBiosImage(rom.image)));

        emuConfig.EnableFastBoot = false;
        emuConfig.EnablePatches = false;
        emuConfig.EnableCheats = false;
        emuConfig.GS.FrameLimitEnable = false;
        logSourceEEout.Enabled = logSourceIOPout.Enabled = true;

        static SysCpuProviderPack* pack = new SysCpuProviderPack;
        appCpuProviderPack = pack;
        coreThread = &thread;
        corePlugins = &plugins;
        plugins.SetGsThread(&mtgsThreadLink);
        loadKit();
    }

    void TearDown() override
    {
        thread.Cancel();
        coreThread = savedThread;
        corePlugins = savedPlugins;
        appCpuProviderPack = savedPack;
        logSourceEEout.Enabled = logSourceIOPout.Enabled = false;
        emuConfig = savedConfig;
        AppConfigPaths::SetBiosFilePath(wxEmptyString);
        PluginKitTest::TearDown();
    }

    static u32 eeWord(u32 address)
    {
        u32 value;
        std::memcpy(&value, eeMemoryBase + EeBlock::RamOffset + address, 4);
        return value;
    }

    std::vector<u8> romBytes(const char* label, size_t size) const
    {
        const size_t at = rom[label] - rom["start"];
        return std::vector<u8>(rom.image.begin() + at, rom.image.begin() + at + size);
    }

    // The whole machine through the savestate walk, as a state file holds it.
    static std::vector<u8> freezeMachine()
    {
        VectorStateSaver saver;
        saver.FreezeAll();
        return saver.bytes();
    }

    void thawMachine(const std::vector<u8>& bytes)
    {
        SafeArray<u8> buffer;
        buffer.ExactAlloc(int(bytes.size()));
        std::memcpy(buffer.GetPtr(), bytes.data(), bytes.size());
        thread.LoadStateFromBuffer(buffer);
    }

    static int callsStarting(const std::string& text)
    {
        int count = 0;
        for (const std::string& call : kitCalls())
            count += call.compare(0, text.size(), text) == 0;
        return count;
    }
};

constexpr u32 Fields = 12;

TEST_F(MachineBootTest, BothProcessorsBootFromTheRomTalkThroughSifAndReachTheGsThroughPath3)
{
    ASSERT_TRUE(thread.RunToField(Fields, waitFor)) << "field " << frameNumber;
    EXPECT_EQ(frameNumber, Fields);
    EXPECT_EQ(cpuRegs.pc, rom["ee_done"]) << std::hex << cpuRegs.pc;
    EXPECT_EQ(iopRegs.pc, rom["iop_done"]) << std::hex << iopRegs.pc;

    // The IOP answered the message through SIF0 with its bits inverted.
    for (u32 i = 0; i < 8; ++i)
        EXPECT_EQ(eeWord(0x30000 + 4 * i), ~eeWord(0x20020 + 4 * i)) << i;

    // The packet reached the GS plug-in whole, once; every field ended with a vsync there.
    int packets = 0;
    const std::vector<std::string> calls = kitCalls();
    for (size_t i = 0; i < calls.size(); ++i)
        if (calls[i].compare(0, 13, "GSgifTransfer") == 0)
        {
            size_t size = 0;
            const u8* data = static_cast<const u8*>(kitCallData(int(i), &size));
            EXPECT_EQ(std::vector<u8>(data, data + size), romBytes("gif_packet", 32)) << calls[i];
            ++packets;
        }
    EXPECT_EQ(packets, 1);
    EXPECT_EQ(callsStarting("GSvsync"), int(Fields));

    // Vsync interrupts came, one per field start, from the moment the EE took them.
    const u32 vsyncs = eeWord(0x50000);
    EXPECT_GE(vsyncs, 5u);
    EXPECT_LE(vsyncs, Fields + 1);

    for (const wchar_t* line : {L"EE: reset", L"IOP: reset", L"IOP: answer sent", L"EE: the IOP answered",
                                L"EE: packet sent", L"EE: 5 vsyncs"})
        EXPECT_TRUE(consoleHas(line)) << line;
    EXPECT_FALSE(consoleHas(L"wrong answer"));
}

// A state taken mid-run (after the exchange started, before the vsyncs were all counted), thawed
// and run on to the same field, gives the machine the uninterrupted run ended with.
TEST_F(MachineBootTest, AStateTakenMidRunAndThawedRunsOnToTheSameMachine)
{
    constexpr u32 Middle = 3;
    ASSERT_TRUE(thread.RunToField(Middle, waitFor));
    EXPECT_LT(eeWord(0x50000), 5u) << "still counting vsyncs";
    const std::vector<u8> middle = freezeMachine();
    const u32 remainder = eeCycleRemainder;
    ASSERT_TRUE(thread.RunToField(Fields, waitFor));
    const std::vector<u8> uninterrupted = freezeMachine();
    ASSERT_EQ(cpuRegs.pc, rom["ee_done"]);

    thawMachine(middle);
    EXPECT_EQ(freezeMachine(), middle) << "thawed, then frozen again";
    // Two things lie outside the state: the field count, the host's, and the interpreter's
    // fraction of a cycle, which the load drops with the back ends' reset (left alone, the thawed
    // run may take one more turn of the guest's wait loop before the field ends).
    frameNumber = Middle;
    eeCycleRemainder = remainder;
    ASSERT_TRUE(thread.RunToField(Fields, waitFor));
    const std::vector<u8> resumed = freezeMachine();
    ASSERT_EQ(resumed.size(), uninterrupted.size());
    size_t first = 0;
    while (first < resumed.size() && resumed[first] == uninterrupted[first])
        ++first;
    EXPECT_EQ(first, resumed.size()) << "first difference at byte " << first;
    EXPECT_EQ(cpuRegs.pc, rom["ee_done"]);
    EXPECT_EQ(iopRegs.pc, rom["iop_done"]);
}
} // namespace
