// The GS thread and its ring over the kit's recording GS: packets of the three paths arrive byte for
// byte, and the plug-in opens, closes, resets and freezes on "MTGS".
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#define KITLOG_CXX_HELPERS
#include "plugins/KitLog.h"
#include "GifPackets.h"
#include "GS/GS.h"
#include "Hw/Counters.h"
#include "GS/GifPath.h"
#include "IOP/R3000ACpuProvider.h"
#include "EE/R5900.h"
#include "EE/R5900CpuProvider.h"
#include "EE/R5900Events.h"
#include "core/TestBackEnds.h"
#include "GS/MTGS.h"
#include "System/Config.h"
#include "VU/VuInterp.h"
#include "VU/VuRegisters.h"
#include "VU/VuMemory.h"
#include "System/PluginManager.h"

namespace
{
// Which GS entries ran on the GS thread and which elsewhere.
std::atomic<int> offThreadCalls{0};
std::atomic<int> onThreadCalls{0};
void noteThread()
{
    (mtgsThread.IsSelf() ? onThreadCalls : offThreadCalls).fetch_add(1);
}

_GSopen realOpen;
_GSreset realReset;
_PS2EPluginClose realClose;
_PS2EPluginFreeze realFreeze;
_GSgifTransfer realTransfer2;
std::atomic<int> slowTransfers{0}; // transfers still to slow down

s32 TAVRO_CALLBACK watchedOpen(void* display, const char* title, int flags)
{
    noteThread();
    return realOpen(display, title, flags);
}
void TAVRO_CALLBACK watchedReset()
{
    noteThread();
    realReset();
}
void TAVRO_CALLBACK watchedClose()
{
    noteThread();
    realClose();
}
s32 TAVRO_CALLBACK watchedFreeze(int mode, PluginFreezeData* data)
{
    noteThread();
    return realFreeze(mode, data);
}
void TAVRO_CALLBACK slowTransfer2(const u32* data, u32 qwc)
{
    if (slowTransfers.load() > 0)
    {
        slowTransfers.fetch_sub(1);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    realTransfer2(data, qwc);
}

class WatchedPlugins : public SysCorePlugins
{
public:
    PluginCommonApi& gsCommon() { return m_info[PluginId_GS]->CommonBindings; }
};

class MtgsThreadTest : public ::testing::Test
{
protected:
    WatchedPlugins plugins;
    SysCorePlugins* savedPlugins = nullptr;
    GSConfig savedConfig;

    void SetUp() override
    {
        kitReset();
        savedConfig = emuConfig.GS;
        savedPlugins = corePlugins;
        corePlugins = &plugins;
        plugins.SetGsThread(&mtgsThreadLink);
        // The thread resumes only with every kind loaded.
        static const char* const kinds[PluginId_Count] = {"gs", "pad", "spu2", "cdvd", "usb", "fw", "dev9"};
        wxString files[PluginId_Count];
        for (int i = 0; i < PluginId_Count; ++i)
            files[i] =
                wxString::FromUTF8(TAVRO_TEST_PLUGIN_DIR "/kit_") + wxString::FromUTF8(kinds[i]) + L".so";
        plugins.Load(files);
        plugins.Init(PluginId_GS);
        realOpen = GSopen;
        GSopen = watchedOpen;
        realReset = GSreset;
        GSreset = watchedReset;
        realTransfer2 = GSgifTransfer2;
        GSgifTransfer2 = slowTransfer2;
        realClose = plugins.gsCommon().close;
        plugins.gsCommon().close = watchedClose;
        realFreeze = plugins.gsCommon().freeze;
        plugins.gsCommon().freeze = watchedFreeze;
        offThreadCalls = onThreadCalls = 0;
        gifPathReset();
        gsSignalPending = 0; // a waiting SIGNAL would stop every packet after one step
        std::memset(&gsPrivRegs, 0, sizeof(gsPrivRegs));
        plugins.Open(PluginId_GS);
        settle();
    }

    // After a GS open: the thread has also passed the open's last call once it consumed a packet.
    static void settle()
    {
        mtgsThread.WaitForGsOpen();
        mtgsThread.PostSimplePacket(GsRingModeChange, 0, 0, 0);
        mtgsThread.WaitUntilIdle();
        kitReset();
    }

    void TearDown() override
    {
        plugins.Close(PluginId_GS);
        plugins.Shutdown();
        plugins.Unload();
        corePlugins = savedPlugins;
        emuConfig.GS = savedConfig;
        kitReset();
    }

    // One data packet of the path through the parser.
    static void post(u32 path, const std::vector<Qw>& qws)
    {
        const u8* src = reinterpret_cast<const u8*>(qws.data());
        u32 done = 0;
        while (done < qws.size())
        {
            const u32 n = u32(qws.size()) - done;
            mtgsThread.PrepDataPacket(n, path);
            done += path == GIF_PATH_2 ? gifPathCopyPath2(src + done * 16, n)
                                       : gifPathCopyPath3(src + done * 16, n);
            mtgsThread.CommitDataPacket();
        }
    }

    // Every GIF transfer of the log joined, per path.
    static std::vector<u8> arrived(const std::string& name)
    {
        std::vector<u8> all;
        for (int i = 0; i < kitCallCount(); ++i)
        {
            const std::string text = kitCallText(i);
            if (text.compare(0, name.size() + 1, name + " ") != 0)
                continue;
            size_t size = 0;
            const u8* data = static_cast<const u8*>(kitCallData(i, &size));
            all.insert(all.end(), data, data + size);
        }
        return all;
    }

    static std::vector<u8> bytesOf(const std::vector<Qw>& qws) { return ::bytesOf(qws.data(), qws.size()); }
};

TEST_F(MtgsThreadTest, EveryTagKindArrivesByteForByteOnBothPaths)
{
    std::vector<Qw> p2 = {gifTag(3, false, 0, 2, 0x21)};
    addData(p2, 6, 10);
    p2.push_back(gifTag(3, false, 1, 3, 0x210));
    addData(p2, 5, 20);
    p2.push_back(gifTag(2, false, 0, 1, 0xE));
    p2.push_back({{0, 0, 0x3F, 0}}); // A+D of a register without EE-side effects
    p2.push_back({{1, 0, 0x3F, 0}});
    p2.push_back(gifTag(9, true, 2, 0));
    addData(p2, 9, 30);
    std::vector<Qw> p3 = {gifTag(40, true, 2, 0)};
    addData(p3, 40, 50);

    post(GIF_PATH_2, p2);
    post(GIF_PATH_3, p3);
    post(GIF_PATH_2, p2);
    mtgsThread.PostSimplePacket(GsRingGameCrc, 0x1234ABCD, 0, 0);
    mtgsThread.WaitUntilIdle();

    std::vector<u8> twice = bytesOf(p2);
    twice.insert(twice.end(), twice.begin(), twice.end());
    EXPECT_EQ(arrived("GSgifTransfer2"), twice);
    EXPECT_EQ(arrived("GSgifTransfer3"), bytesOf(p3));
    EXPECT_EQ(kitCalls().back(), "GSsetGameCRC 0x1234abcd 0");
}

TEST_F(MtgsThreadTest, APacketAcrossTheRingEndArrivesInTwoCalls)
{
    // Move the write position to 0x7FFF0 with one large IMAGE packet, then one of 40 quadwords.
    std::vector<Qw> filler;
    const u32 fillerQwc = 0x7FFF0 - mtgsThread.WritePos() - 1;
    for (u32 left = fillerQwc; left > 0;)
    {
        const u32 n = std::min<u32>(left - 1, 0x7FFF);
        filler.push_back(gifTag(n, left - 1 - n == 0, 2, 0));
        addData(filler, n, left);
        left -= n + 1;
    }
    post(GIF_PATH_2, filler);
    ASSERT_EQ(mtgsThread.WritePos(), 0x7FFF0u);
    mtgsThread.WaitUntilIdle();
    kitReset();

    std::vector<Qw> p = {gifTag(39, true, 2, 0)};
    addData(p, 39, 5);
    post(GIF_PATH_3, p);
    mtgsThread.WaitUntilIdle();
    EXPECT_EQ(kitCalls(), (std::vector<std::string>{"GSgifTransfer3 15", "GSgifTransfer3 25"}));
    EXPECT_EQ(arrived("GSgifTransfer3"), bytesOf(p));
}

TEST_F(MtgsThreadTest, OpenResetFreezeAndCloseRunOnTheGsThread)
{
    EXPECT_EQ(onThreadCalls.load(), 1) << "the open";
    mtgsThread.ResetGS();
    mtgsThread.WaitUntilIdle();
    EXPECT_EQ(kitCalls(), (std::vector<std::string>{"GSreset", "GSsetFrameSkip 0"}));

    PluginFreezeData data = {0, nullptr};
    EXPECT_TRUE(plugins.DoFreeze(PluginId_GS, FREEZE_SIZE, &data));
    EXPECT_GT(data.size, 0);
    kitSetResult("GSfreeze/2", -1);
    EXPECT_FALSE(plugins.DoFreeze(PluginId_GS, FREEZE_SIZE, &data)) << "a failed freeze is reported";

    plugins.Close(PluginId_GS);
    EXPECT_EQ(mtgsThread.GetExecutionMode(), SysSuspendableThread::Suspended);
    EXPECT_EQ(onThreadCalls.load(), 5) << "open, reset, two freezes, close";
    EXPECT_EQ(offThreadCalls.load(), 0);

    // Reopening resumes the same thread.
    plugins.Open(PluginId_GS);
    mtgsThread.WaitForGsOpen();
    EXPECT_EQ(onThreadCalls.load(), 6);
}

TEST_F(MtgsThreadTest, ResetDropsWhatWasQueued)
{
    plugins.Close(PluginId_GS); // parked: nothing is consumed
    std::vector<Qw> p = {gifTag(2, true, 2, 0)};
    addData(p, 2, 1);
    post(GIF_PATH_3, p);
    mtgsThread.ResetGS();
    kitReset();
    plugins.Open(PluginId_GS);
    mtgsThread.WaitForGsOpen();
    mtgsThread.WaitUntilIdle();
    const std::vector<std::string> calls = kitCalls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), std::string("GSreset")), 1);
    EXPECT_EQ(arrived("GSgifTransfer3"), std::vector<u8>());
}

TEST_F(MtgsThreadTest, VsyncsCarryTheRegistersAndPaceTheProducer)
{
    emuConfig.GS.FrameSkipEnable = true;
    emuConfig.GS.FramesToDraw = 2;
    emuConfig.GS.FramesToSkip = 2;
    gsFrameSkipState = {false, 0, 0};
    u32 csr = 0x2000;
    std::memcpy(gsPrivRegs.image + GS_CSR, &csr, 4);
    gsPrivRegs.image[0] = 0x77;
    for (int i = 0; i < 8; ++i)
        mtgsThread.PostVsync(); // the queue of 2 makes the third and later wait for the thread
    mtgsThread.WaitUntilIdle();
    std::vector<std::string> skips;
    for (const std::string& call : kitCalls())
        if (call.compare(0, 14, "GSsetFrameSkip") == 0)
            skips.push_back(call.substr(15));
    EXPECT_EQ(skips, (std::vector<std::string>{"0", "0", "1", "1", "0", "0", "1", "1"}));
    const std::vector<std::string> calls = kitCalls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), std::string("GSvsync 8192")), 8);
    EXPECT_EQ(GsPluginRegs.image[0], 0x77);
}

// The EE with its event test run wherever it asks to run next, as a guest loop of branches runs it
// (no IOP, and the execution-state check always passes): every field it ends reaches the GS plug-in
// as one vsync with the field's bit.
TEST_F(MtgsThreadTest, EveryEmulatedFieldReachesTheGsAsOneVsync)
{
    R5900CpuProvider staying = *eeCpu;
    staying.CheckExecutionState = [] {};
    R3000ACpuProvider inertIop = TestBackEnds::inertIopBackEnd(TestBackEnds::ignore);
    R5900CpuProvider* const savedEe = eeCpu;
    R3000ACpuProvider* const savedIop = iopCpu;
    eeCpu = &staying;
    iopCpu = &inertIop;
    emuConfig.GS.FrameLimitEnable = false;
    cpuClear();
    gsRegionMode = Region_NTSC;
    vSyncInfo = {};
    UpdateVSyncRate();
    eeCounterReset();
    mtgsThread.WaitUntilIdle();
    kitReset();

    constexpr u32 Fields = 6;
    const u32 end = cpuRegs.cycle + Fields * (vSyncInfo.Render + vSyncInfo.Blank);
    while (cycleDiff(end, cpuRegs.cycle) > 0)
    {
        cpuRegs.cycle = cycleDiff(eeNextEventCycle, end) < 0 ? eeNextEventCycle : end;
        eeEventTest();
    }
    mtgsThread.WaitUntilIdle();
    eeCpu = savedEe;
    iopCpu = savedIop;

    std::vector<std::string> vsyncs;
    for (const std::string& call : kitCalls())
        if (call.compare(0, 7, "GSvsync") == 0)
            vsyncs.push_back(call);
    EXPECT_EQ(frameNumber, Fields);
    EXPECT_EQ(vsyncs, (std::vector<std::string>{"GSvsync 8192", "GSvsync 0", "GSvsync 8192", "GSvsync 0",
                                                "GSvsync 8192", "GSvsync 0"}));
}

TEST_F(MtgsThreadTest, SynchronousPostsReturnConsumedAndDisabledOutputDropsEverything)
{
    std::vector<Qw> p = {gifTag(3, true, 2, 0)};
    addData(p, 3, 8);
    emuConfig.GS.SynchronousMTGS = true;
    post(GIF_PATH_3, p);
    EXPECT_EQ(arrived("GSgifTransfer3"), bytesOf(p)) << "consumed before the commit returned";
    mtgsThread.PostSimplePacket(GsRingGameCrc, 7, 0, 0);
    EXPECT_EQ(kitCalls().back(), "GSsetGameCRC 0x00000007 0");

    emuConfig.GS.SynchronousMTGS = false;
    emuConfig.GS.DisableOutput = true;
    kitReset();
    post(GIF_PATH_3, p);
    mtgsThread.PostVsync();
    mtgsThread.WaitUntilIdle();
    EXPECT_EQ(kitCallCount(), 0);
    EXPECT_EQ(mtgsThread.ReadPos(), mtgsThread.WritePos());
}

// The GS side slowed down while the producer keeps the ring full: every packet arrives once, in
// order, with its bytes.
TEST_F(MtgsThreadTest, AFullRingWaitsAndLosesNothing)
{
    constexpr u32 packets = 600;
    constexpr u32 qwcEach = 2000; // 600 x 2001 quadwords: more than twice the ring
    slowTransfers = 300;
    std::vector<u8> expected;
    // PATH1 kicks 200 quadwords before the end of VU1 memory, reserving only those 200: the rest of
    // each 600-quadword packet comes from the memory's start and must not overrun the reservation.
    std::vector<Qw> vu1(1024);
    u8* const savedVu1 = vuDataMem[1];
    vuDataMem[1] = reinterpret_cast<u8*>(vu1.data());
    std::vector<u8> expected1;
    for (u32 i = 0; i < packets; ++i)
    {
        if (i % 3 == 0)
        {
            std::vector<Qw> k = {gifTag(599, true, 2, 0)};
            addData(k, 599, i * 131);
            std::memcpy(&vu1[824], k.data(), 200 * 16);
            std::memcpy(&vu1[0], &k[200], 400 * 16);
            mtgsThread.PrepDataPacket(200, GsRingPath1);
            ASSERT_EQ(gifPathCopy(reinterpret_cast<const u8*>(&vu1[824]), 200), 600u);
            mtgsThread.CommitDataPacket();
            const std::vector<u8> bytes = bytesOf(k);
            expected1.insert(expected1.end(), bytes.begin(), bytes.end());
        }
        std::vector<Qw> p = {gifTag(qwcEach - 1, true, 2, 0)};
        addData(p, qwcEach - 1, i * 7919);
        const std::vector<u8> bytes = bytesOf(p);
        expected.insert(expected.end(), bytes.begin(), bytes.end());
        post(GIF_PATH_2, p);
        if (i % 100 == 0)
            mtgsThread.PostSimplePacket(GsRingFrameSkip, 0, 0, 0);
    }
    mtgsThread.WaitUntilIdle();
    vuDataMem[1] = savedVu1;
    EXPECT_EQ(slowTransfers.load(), 0);
    const std::vector<u8> got = arrived("GSgifTransfer2");
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
    const std::vector<u8> got1 = arrived("GSgifTransfer");
    ASSERT_EQ(got1.size(), expected1.size());
    EXPECT_TRUE(got1 == expected1);
}
// VU1's XGKICK hands the packet at VI[is] to the GS at once; one starting at the last quadword of
// its data memory goes on from the start.
TEST_F(MtgsThreadTest, Vu1XgkickSendsItsPacketToTheGs)
{
    std::vector<Qw> data(1024);
    std::vector<u8> micro(0x4000);
    std::vector<Qw> packet = {gifTag(3, true, 2, 0)};
    addData(packet, 3, 70);
    data[1023] = packet[0];
    std::copy(packet.begin() + 1, packet.end(), data.begin());
    const VURegisters savedVu1 = VU1;
    u8* const savedData = vuDataMem[1];
    vuDataMem[1] = reinterpret_cast<u8*>(data.data());
    VU1.dataMemory = vuDataMem[1];
    VU1.microMemory = micro.data();
    VU1.VI[1].UL[0] = 0x3FF;
    VU1.VI[VuRegTpc].UL[0] = 0;
    constexpr u32 xgkickVi1 = 0x40u << 25 | 1u << 11 | 27u << 6 | 0x3C;
    constexpr u32 lnop = 0x8000033C;
    constexpr u32 nop = 0x2FF, endBit = 1u << 30;
    const u32 program[] = {xgkickVi1, nop | endBit, lnop, nop};
    std::memcpy(micro.data(), program, sizeof(program));
    const u32 savedStat = VU0.VI[VuRegVpuStat].UL[0];
    VU0.VI[VuRegVpuStat].UL[0] |= 0x100;
    IntVU1Provider vu1;
    vu1.Execute(10);
    mtgsThread.WaitUntilIdle();
    VU0.VI[VuRegVpuStat].UL[0] = savedStat;
    VU1 = savedVu1;
    vuDataMem[1] = savedData;
    EXPECT_EQ(arrived("GSgifTransfer"), bytesOf(packet));
    EXPECT_TRUE(gifPathStates[GIF_PATH_1].AtEndOfPacket());
}
} // namespace
