// VU1's XGKICK on microVU: the GS packets a program builds and kicks reach the GS ring as the
// interpreter sends them, and packets kicked while another path holds the GIF wait in the PATH1
// queue, in order, until PATH1 may go.

#include "DMA/Dmac.h"
#include "DMA/GifDma.h"
#include "GS/GS.h"
#include "GS/GifPath.h"
#include "Hw/Hw.h"
#include "MicroVuLowerFixture.h"
#include "VU/VuMemory.h"
#include "core/GS/GifPath1TestState.h"
#include "core/GS/GsRingProbe.h"
#include "core/GS/thread/GifPackets.h"
#include "x86/microVU/MicroVuLower.h"

namespace
{
void setVf(VURegisters& u, u32 r, const Qw& q)
{
    std::memcpy(&u.VF[r], q.w, 16);
}

// Two packets in VF1-VF4 (a PACKED tag and three registers) and VF5-VF6 (an IMAGE tag and one
// quadword); VI1 and VI2 point where the program stores them.
void twoPackets(VURegisters& u)
{
    std::vector<Qw> a = {gifTag(3, true, 0, 1, 0x1)};
    addData(a, 3, 0x100);
    std::vector<Qw> b = {gifTag(1, true, 2, 0)};
    addData(b, 1, 0x200);
    for (u32 i = 0; i < 4; ++i)
        setVf(u, 1 + i, a[i]);
    setVf(u, 5, b[0]);
    setVf(u, 6, b[1]);
}

std::vector<u8> ringData(const std::vector<GsRingProbe::Packet>& packets)
{
    std::vector<u8> all;
    for (const GsRingProbe::Packet& p : packets)
        all.insert(all.end(), p.data.begin(), p.data.end());
    return all;
}
} // namespace

class MicroVuKickProgramTest : public MicroVuLowerTest
{
protected:
    std::vector<GsRingProbe::Packet> kickOn(BaseVuCpuProvider& cpu, VuRunOutcome& outcome)
    {
        GsRingProbe::restart();
        gifPathReset();
        gsSignalPending = 0;
        // The parser wraps a PATH1 packet at the VU1 data memory it is told of.
        u8* const saved = vuDataMem[1];
        vuDataMem[1] = VU1.dataMemory;
        outcome = runOn(cpu);
        vuDataMem[1] = saved;
        return GsRingProbe::packets();
    }
};

TEST_P(MicroVuKickProgramTest, APacketBuiltAndKickedReachesTheRingAsOnTheInterpreter)
{
    using namespace Enc;
    // The first packet starts at the last quadword and runs on from the start of data memory; the
    // second kick follows at once, so the first is sent before its address is replaced.
    const std::vector<Pair> program = lowerProgram(
        {iaddiu(1, 0, 0x3FE), iaddiu(2, 0, 0x10), sq(15, 1, 1, 0), sq(15, 2, 1, 1), sq(15, 3, 0, 0),
         sq(15, 4, 0, 1), sq(15, 5, 2, 0), sq(15, 6, 2, 1), xgkick(1), xgkick(2), lnop});
    VuProgramGenerator gen(1);
    prepare(gen, program);
    adjustStart(twoPackets);
    rec().Clear(0, 0);
    VuRunOutcome expected, got;
    const std::vector<GsRingProbe::Packet> sent = kickOn(cpu(), expected);
    const std::vector<GsRingProbe::Packet> compiled = kickOn(rec(), got);
    const std::string fields = blockDifferences(expected, got, "lower");
    EXPECT_TRUE(fields.empty()) << "differs in" << fields;
    ASSERT_EQ(sent.size(), 2u);
    ASSERT_EQ(compiled.size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i)
    {
        EXPECT_EQ(compiled[i].command, sent[i].command);
        EXPECT_EQ(compiled[i].args, sent[i].args);
        EXPECT_TRUE(compiled[i].data == sent[i].data) << "packet " << i;
    }
    EXPECT_EQ(sent[0].data.size(), 4u * 16) << "the wrapped packet arrives whole";
    gifPathReset();
}

INSTANTIATE_TEST_SUITE_P(Vu1, MicroVuKickProgramTest, ::testing::Values(1));

// mVUkickPath1 called directly, with GIF_STAT set by the test.
class MicroVuKickPath1Test : public VuUnitTest
{
protected:
    GifPath1TestState m_gif;

    void SetUp() override
    {
        VuUnitTest::SetUp();
        m_gif.begin();
    }
    void TearDown() override
    {
        m_gif.end();
        VuUnitTest::TearDown();
    }

    static void setStat(u32 value) { setEeHwWord(GIF_STAT, value); }

    // A PACKED packet of n quadwords in all (tag included) at quadword q of VU1 data memory,
    // wrapping at its end; returns its bytes.
    static std::vector<u8> placePacket(u32 q, u32 n, u32 seed)
    {
        std::vector<Qw> p = {gifTag(n - 1, true, 0, 1, 0x1)};
        addData(p, n - 1, seed);
        Qw* data = reinterpret_cast<Qw*>(VU1.dataMemory);
        for (u32 i = 0; i < n; ++i)
            data[(q + i) & 0x3FF] = p[i];
        return bytesOf(p.data(), p.size());
    }

    static std::vector<u8> queued() { return GifPath1TestState::queued(); }
};

TEST_F(MicroVuKickPath1Test, APacketKickedWhilePath3HoldsTheGifWaitsAndGoesFirstLater)
{
    const std::vector<u8> first = placePacket(0x3F0, 0x20, 0x10);
    setStat(GifStatApathPath3);
    mVUkickPath1(0x3F0);
    EXPECT_TRUE(GsRingProbe::packets().empty()) << "nothing is sent while PATH3 holds the GIF";
    EXPECT_EQ(queued(), first) << "0x10 quadwords from the end and 0x10 from the start";
    EXPECT_TRUE(eeHwWord(GIF_STAT) & GifStatP1q);

    const std::vector<u8> second = placePacket(0x100, 3, 0x50);
    setStat(eeHwWord(GIF_STAT) & ~GifStatApathPath3);
    mVUkickPath1(0x100);
    std::vector<u8> both = first;
    both.insert(both.end(), second.begin(), second.end());
    EXPECT_EQ(ringData(GsRingProbe::packets(GsRingPath1)), both) << "the held packet goes first";
    EXPECT_TRUE(queued().empty());
    EXPECT_FALSE(eeHwWord(GIF_STAT) & GifStatP1q);
}

TEST_F(MicroVuKickPath1Test, AKickWhileTheGifIsPausedQueuesBehindTheHeldPacketsAndReturns)
{
    const std::vector<u8> first = placePacket(0x20, 4, 0x10);
    setStat(GifStatApathPath3);
    mVUkickPath1(0x20);
    const std::vector<u8> second = placePacket(0x40, 2, 0x30);
    setStat(GifStatPse | GifStatP1q);
    mVUkickPath1(0x40);
    EXPECT_TRUE(GsRingProbe::packets().empty());
    std::vector<u8> both = first;
    both.insert(both.end(), second.begin(), second.end());
    EXPECT_EQ(queued(), both);
    EXPECT_TRUE(eeHwWord(GIF_STAT) & GifStatP1q) << "P1Q stays set while packets are held";
}

TEST_F(MicroVuKickPath1Test, APacketThatDoesNotFitTheQueueIsDroppedAndTheHeldOnesStay)
{
    placePacket(0x80, 8, 0x10);
    gifPath1Queue.writePos = GifPath1QueueQwc - 4;
    std::memset(gifPath1Queue.data + size_t(gifPath1Queue.writePos - 1) * 16, 0x5A, 16);
    setStat(GifStatApathPath3 | GifStatP1q);
    mVUkickPath1(0x80);
    EXPECT_EQ(gifPath1Queue.writePos, GifPath1QueueQwc - 4);
    EXPECT_EQ(gifPath1Queue.data[size_t(GifPath1QueueQwc - 5) * 16], 0x5A);
    EXPECT_TRUE(eeHwWord(GIF_STAT) & GifStatP1q);
}

TEST_F(MicroVuKickPath1Test, APacketLongerThanDataMemoryIsSavedWholeAndEnded)
{
    // An IMAGE tag of more quadwords than memory holds, kicked from quadword 0.
    Qw* data = reinterpret_cast<Qw*>(VU1.dataMemory);
    data[0] = gifTag(0x7FFF, true, 2, 0);
    setStat(GifStatApathPath3);
    mVUkickPath1(0);
    EXPECT_EQ(gifPath1Queue.writePos - gifPath1Queue.readPos, 0x400u);
    EXPECT_TRUE(gifPathStates[GIF_PATH_1].AtEndOfPacket()) << "the walk leaves the path itself alone";
}
