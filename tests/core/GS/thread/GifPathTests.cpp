// The GIF path parser over the real GS ring (no thread started: packets stay in the ring, where
// the tests read them).
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "GifPackets.h"
#include "GS/GS.h"
#include "GS/GifPath.h"
#include "Hw/Hw.h"
#include "GS/MTGS.h"
#include "VIF/Vif.h"
#include "VU/VuMemory.h"
#include "System/SaveState.h"

namespace
{
// A+D writes of a register address and its data.
Qw adWrite(u8 addr, u64 data)
{
    // The data fills the low 64 bits and the register address the low byte of the third word, as a
    // PACKED quadword under descriptor 0xE carries them.
    return {{u32(data), u32(data >> 32), addr, 0}};
}

// Fixture that runs single packets through the parser and reads them back from the ring. Parser,
// registers and ring are globals shared with other tests, so SetUp clears them and swaps VU1's
// data memory for a buffer of its own.
class GifPath : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::memset(&eeHwRegs, 0, sizeof(eeHwRegs));
        std::memset(&gsPrivRegs, 0, sizeof(gsPrivRegs));
        // A SIGNAL left waiting would make the parser stop early in the next test's packets.
        gsSignalPending = 0;
        vif1Reset();
        mtgsThread.ResetGS(); // drops what earlier tests left in the ring
        savedVu1 = vuDataMem[1];
        vuDataMem[1] = reinterpret_cast<u8*>(vu1.data());
    }
    // The pointer has to go back because vu1 dies with the fixture.
    void TearDown() override { vuDataMem[1] = savedVu1; }

    // Opens a packet, runs the path over the quadwords, commits it; what the ring packet holds.
    std::vector<u8> run(u32 path, const void* src, u32 qwc, u32* consumed, u32 reserve = 0)
    {
        // Taken before the packet is opened, since this is where its header quadword will be: word
        // 0 holds the path, word 1 the number of data quadwords that follow.
        const u32 header = mtgsThread.WritePos();
        // A reserve of 0 means as much as the source holds; only the PATH1 test passes its own
        // figure.
        mtgsThread.PrepDataPacket(reserve ? reserve : qwc, path);
        const u8* bytes = static_cast<const u8*>(src);
        *consumed = path == GIF_PATH_1   ? gifPathCopy(bytes, qwc)
                    : path == GIF_PATH_2 ? gifPathCopyPath2(bytes, qwc)
                                         : gifPathCopyPath3(bytes, qwc);
        mtgsThread.CommitDataPacket();
        u32 words[4];
        std::memcpy(words, gsRingBuffer.data + header * 16, 16);
        EXPECT_EQ(words[0], path);
        std::vector<u8> out;
        for (u32 i = 0; i < words[1]; ++i)
        {
            // Masked for each quadword, because a packet may run over the ring's end and go on at
            // index 0.
            const u8* at = gsRingBuffer.data + ((header + 1 + i) & GsRingMask) * 16;
            out.insert(out.end(), at, at + 16);
        }
        return out;
    }

    // Four bits per path. The tests see 5 after a finished packet, 3 after a finished long one on
    // PATH3, 2 inside a PACKED packet on PATH2, 1 inside an IMAGE on PATH3 and 4 while PATH3 is
    // masked.
    u32 arbitration(u32 path) const { return (gifArbitrationState >> (path * 4)) & 0xF; }

    std::vector<Qw> vu1 = std::vector<Qw>(1024);
    u8* savedVu1 = nullptr;
};

TEST_F(GifPath, EveryTagKindEndsItsPacketWhereItsCountsSay)
{
    const struct
    {
        const char* name;
        Qw tag;
        // Data quadwords the tag calls for. PACKED takes one per register, 3 x 2 = 6. REGLIST puts
        // two 64-bit registers in each and rounds up, so 3 x 3 = 9 registers take 5 and 1 x 3 take
        // 2. IMAGE takes NLOOP as it is.
        u32 data;
    } cases[] = {
        {"PACKED 3 loops of 2", gifTag(3, true, 0, 2, 0x21), 6},
        {"REGLIST 3 loops of 3", gifTag(3, true, 1, 3, 0x210), 5},
        {"REGLIST odd register count", gifTag(1, true, 1, 3, 0x210), 2},
        {"NREG 0 means 16", gifTag(1, true, 0, 0, 0x0123456789ABCDF1ull), 16},
        {"IMAGE", gifTag(7, true, 2, 0), 7},
        {"FLG 3 as IMAGE", gifTag(4, true, 3, 0), 4},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (u32 path : {GIF_PATH_2, GIF_PATH_3})
        {
            std::vector<Qw> qws = {c.tag};
            addData(qws, c.data, 100);
            addData(qws, 3, 900); // past the packet: never consumed
            u32 consumed = 0;
            const std::vector<u8> ring = run(path, qws.data(), u32(qws.size()), &consumed);
            // The tag counts as consumed too. The IMAGE case thus gives 7 + 1 = 8, the longest
            // packet that still ends in state 5 on PATH3, while the 16-register case gives 17 and
            // ends in 3.
            EXPECT_EQ(consumed, c.data + 1);
            EXPECT_EQ(ring, bytesOf(qws.data(), c.data + 1));
            EXPECT_TRUE(gifPathStates[path].AtEndOfPacket());
            // PATH3 marks a packet of more than 8 quadwords for the GIF DMA.
            EXPECT_EQ(arbitration(path), path == GIF_PATH_3 && consumed > 8 ? 3u : 5u);
        }
    }
}

TEST_F(GifPath, APacketSplitAcrossCallsGoesOnWhereItStopped)
{
    std::vector<Qw> qws = {gifTag(3, true, 0, 2, 0x21)};
    addData(qws, 6, 1);
    u32 consumed = 0;
    std::vector<u8> ring = run(GIF_PATH_2, qws.data(), 4, &consumed);
    EXPECT_EQ(consumed, 4u);
    // The tag and three data quadwords went in: one full loop of two registers, then the first
    // register of the second loop. Two loops are therefore unfinished and register 1 is next.
    EXPECT_EQ(gifPathStates[GIF_PATH_2].loopsLeft, 2u);
    EXPECT_EQ(gifPathStates[GIF_PATH_2].curReg, 1u);
    EXPECT_EQ(arbitration(GIF_PATH_2), 2u) << "transferring";
    EXPECT_EQ(eeHwWord(GIF_STAT) & 0xE00, 0xA00u) << "OPH, APATH 2";
    // Starts on plain data with no tag, so the parser must go on from the state kept in
    // gifPathStates.
    const std::vector<u8> rest = run(GIF_PATH_2, &qws[4], 3, &consumed);
    EXPECT_EQ(consumed, 3u);
    ring.insert(ring.end(), rest.begin(), rest.end());
    EXPECT_EQ(ring, bytesOf(qws.data(), 7));

    // REGLIST split: 9 registers in 5 quadwords, given 2 then 3.
    std::vector<Qw> list = {gifTag(3, true, 1, 3, 0x210)};
    addData(list, 5, 50);
    run(GIF_PATH_3, list.data(), 3, &consumed);
    EXPECT_EQ(consumed, 3u);
    // Two quadwords carry four registers: one loop of three and one register of the next.
    EXPECT_EQ(gifPathStates[GIF_PATH_3].loopsLeft, 2u);
    EXPECT_EQ(gifPathStates[GIF_PATH_3].curReg, 1u);
    // Five registers are left and fill two and a half quadwords, so three are consumed and the
    // parser stops there although ten are offered.
    run(GIF_PATH_3, &list[3], 10, &consumed);
    EXPECT_EQ(consumed, 3u);
    EXPECT_TRUE(gifPathStates[GIF_PATH_3].AtEndOfPacket());

    // The largest IMAGE in chunks.
    std::vector<Qw> image = {gifTag(0x7FFF, true, 2, 0)};
    addData(image, 0x7FFF + 2, 7);
    u32 total = 0;
    // The path is still at the end of the earlier packet here, so without the test on total the
    // loop would never start.
    while (!gifPathStates[GIF_PATH_2].AtEndOfPacket() || total == 0)
    {
        const u32 chunk = std::min<u32>(5000, u32(image.size()) - total);
        run(GIF_PATH_2, &image[total], chunk, &consumed);
        total += consumed;
        // A call that makes no progress would otherwise repeat forever.
        ASSERT_GT(consumed, 0u);
    }
    EXPECT_EQ(total, 0x7FFFu + 1);
}

TEST_F(GifPath, CountsThatRunPastTheDataAreBoundedByIt)
{
    std::vector<Qw> qws = {gifTag(100, true, 2, 0)};
    addData(qws, 10, 3);
    u32 consumed = 0;
    const std::vector<u8> ring = run(GIF_PATH_3, qws.data(), 11, &consumed);
    EXPECT_EQ(consumed, 11u);
    EXPECT_EQ(ring, bytesOf(qws.data(), 11));
    // Ten of the 100 loops had data. The other 90 stay owed to a later call instead of being read
    // from beyond the source.
    EXPECT_EQ(gifPathStates[GIF_PATH_3].loopsLeft, 90u);
    EXPECT_EQ(arbitration(GIF_PATH_3), 1u);
}

TEST_F(GifPath, AnEmptyTagWithoutEopIsFollowedByTheNextTag)
{
    // With NLOOP 0 there is no data to skip, and without EOP the packet is not over, so the second
    // quadword has to be read as a tag: 1 + 1 + 2 = 4 consumed.
    std::vector<Qw> qws = {gifTag(0, false, 0, 1), gifTag(2, true, 2, 0)};
    addData(qws, 2, 40);
    u32 consumed = 0;
    const std::vector<u8> ring = run(GIF_PATH_2, qws.data(), 4, &consumed);
    EXPECT_EQ(consumed, 4u);
    EXPECT_EQ(ring, bytesOf(qws.data(), 4));
}

TEST_F(GifPath, PackedAplusDWritesActOnTheEeSide)
{
    // A download set-up: 64 x 32 pixels of 32 bits.
    std::vector<Qw> qws = {gifTag(3, true, 0, 1, 0xE), adWrite(0x50, 0ull << 24), adWrite(0x52, 64 | (32ull << 32)),
                           adWrite(0x53, 1)};
    u32 consumed = 0;
    EXPECT_EQ(run(GIF_PATH_2, qws.data(), 4, &consumed), bytesOf(qws.data(), 4));
    // Counted in units of 128 bits: 64 x 32 x 32 / 128 = 512. The 16-bit format below halves it to
    // 256.
    EXPECT_EQ(vif1State.gsDownloadWords, 64u * 32 * 32 / 128);
    EXPECT_TRUE(eeHwWord(GIF_STAT) & 0x200);

    // SPSM 2: 16 bits per pixel.
    qws[1] = adWrite(0x50, 2ull << 24);
    run(GIF_PATH_2, qws.data(), 4, &consumed);
    EXPECT_EQ(vif1State.gsDownloadWords, 64u * 32 * 16 / 128);

    // A SIGNAL while CSR.SIGNAL is set waits, and the call stops after it.
    u32 csr = 1;
    std::memcpy(gsPrivRegs.image + GS_CSR, &csr, 4);
    std::vector<Qw> sig = {gifTag(3, true, 0, 1, 0xE), adWrite(0x60, 0x12345678), adWrite(0x60, 1), adWrite(0x60, 2)};
    run(GIF_PATH_3, sig.data(), 4, &consumed);
    // The tag and the first write. The other two of the three loops stay in the path state for a
    // later call.
    EXPECT_EQ(consumed, 2u);
    EXPECT_EQ(gsSignalPending, 1);
    EXPECT_EQ(gifPathStates[GIF_PATH_3].loopsLeft, 2u);
}

TEST_F(GifPath, FinishRaisesTheGsInterruptOnceEveryPathIsIdle)
{
    u32 csr = 2; // FINISH
    std::memcpy(gsPrivRegs.image + GS_CSR, &csr, 4);
    std::vector<Qw> qws = {gifTag(1, true, 2, 0)};
    addData(qws, 1, 5);
    u32 consumed = 0;
    run(GIF_PATH_2, qws.data(), 2, &consumed);
    EXPECT_EQ(eeHwWord(INTC_STAT) & 1, 1u);

    // Clears the first run's interrupt, so that the check below sees only what the second run
    // raises.
    setEeHwWord(INTC_STAT, 0);
    // Set by hand: PATH2 still finishes its own packet, but the unfinished PATH1 has to hold the
    // interrupt back.
    gifPathStates[GIF_PATH_1].loopsLeft = 3; // PATH1 mid-packet
    run(GIF_PATH_2, qws.data(), 2, &consumed);
    EXPECT_EQ(eeHwWord(INTC_STAT) & 1, 0u);
}

TEST_F(GifPath, Path3StateAndDmaCountsFollowThePacket)
{
    constexpr u32 gif = 0x1000A000;
    setEeHwWord(gif + DMA_CHCR, 0x100);
    setEeHwWord(gif + DMA_MADR, 0x1000);
    // The upper half is filled to show that only the low 16 bits count down.
    setEeHwWord(gif + DMA_QWC, 0xABCD0000u | 200);
    // Data quadwords and the state expected afterwards. With their tags the packets are 5 and 100
    // quadwords long, one on each side of the limit of 8.
    for (const auto& [data, state] : {std::pair<u32, u32>{4, 5}, {99, 3}})
    {
        std::vector<Qw> qws = {gifTag(data, true, 2, 0)};
        addData(qws, data, 1);
        u32 consumed = 0;
        run(GIF_PATH_3, qws.data(), u32(qws.size()), &consumed);
        EXPECT_EQ(arbitration(GIF_PATH_3), state) << data;
    }
    // Both packets move the channel on: 5 + 100 = 105 quadwords of 16 bytes, which leaves 200 -
    // 105 = 95 to go.
    EXPECT_EQ(eeHwWord(gif + DMA_MADR), 0x1000u + 105 * 16);
    EXPECT_EQ(eeHwWord(gif + DMA_QWC), 0xABCD0000u | 95);

    // Held by the VIF1 path-3 mask at the start of a packet.
    gifArbitrationState = 0x555;
    vif1Regs.set(VifMskPath3, 1);
    std::vector<Qw> qws = {gifTag(4, true, 2, 0)};
    u32 consumed = 0;
    run(GIF_PATH_3, qws.data(), 1, &consumed);
    // An IMAGE under way on this path reads 1 in the test of counts that run past the data; the
    // mask turns that into 4.
    EXPECT_EQ(arbitration(GIF_PATH_3), 4u);
}

TEST_F(GifPath, Path1RunsOnFromTheStartOfVuMemoryAndIsCutAt1023)
{
    // 40 quadwords kicked 16 before the end: 16 at the end, 24 from the start.
    std::vector<Qw> packet = {gifTag(39, true, 2, 0)};
    addData(packet, 39, 77);
    // The source given to the parser ends with VU memory after 16 quadwords, so the other 24 can
    // only come from following the address round to the start.
    std::memcpy(&vu1[1024 - 16], packet.data(), 16 * 16);
    std::memcpy(&vu1[0], &packet[16], 24 * 16);
    u32 consumed = 0;
    // Reserved for the first part only: the rest grows the reservation instead of running past it.
    const std::vector<u8> ring = run(GIF_PATH_1, &vu1[1024 - 16], 16, &consumed, 16);
    EXPECT_EQ(consumed, 40u);
    EXPECT_EQ(ring, bytesOf(packet.data(), 40));
    EXPECT_EQ(arbitration(GIF_PATH_1), 5u);
    EXPECT_EQ(eeHwWord(GIF_STAT) & 0xE00, 0x600u) << "OPH, APATH 1";

    // An IMAGE longer than VU memory: cut off, its data dropped from the ring.
    vu1[0] = gifTag(0x2000, true, 2, 0);
    run(GIF_PATH_1, &vu1[0], 1024, &consumed);
    // The tag asks for 0x2000 quadwords and the memory holds 1024. The path must still end its
    // packet, or PATH1 would count as busy from then on.
    EXPECT_TRUE(gifPathStates[GIF_PATH_1].AtEndOfPacket());
    u32 empty = 1;
    EXPECT_TRUE(run(GIF_PATH_1, &vu1[0], 0, &empty).empty());
}

TEST_F(GifPath, FreezeThawFreezeGivesTheSameBytes)
{
    std::vector<Qw> qws = {gifTag(5, true, 0, 3, 0xE21)};
    addData(qws, 4, 9);
    u32 consumed = 0;
    // Stops in mid-packet, after one loop of three registers and one register more, so the saved
    // path state differs from a reset one.
    run(GIF_PATH_2, qws.data(), 5, &consumed);
    gsPrivRegs.image[0x1000] = 0x5A;
    gsSignalPending = 1;

    SafeArray<u8> saved;
    SavestateSaver saver(saved);
    gifPathFreeze(saver);
    // Pins the size of the saved block at 8373 bytes, so a change to what gifPathFreeze stores
    // shows up here.
    ASSERT_EQ(saver.GetOffset(), 8192u + 1 + 4 + 32 + 144);
    const GifPathState before = gifPathStates[GIF_PATH_2];

    // Everything saved is wiped first; otherwise a thaw that restored nothing would pass.
    gifPathReset();
    std::memset(&gsPrivRegs, 0, sizeof(gsPrivRegs));
    gsSignalPending = 0;
    SavestateLoader loader(saved);
    gifPathFreeze(loader);
    EXPECT_EQ(std::memcmp(&gifPathStates[GIF_PATH_2], &before, sizeof(before)), 0);
    EXPECT_EQ(gsPrivRegs.image[0x1000], 0x5A);

    SafeArray<u8> again;
    SavestateSaver second(again);
    gifPathFreeze(second);
    // Equal sizes are required before the loop, which indexes both buffers with the first one's
    // length.
    ASSERT_EQ(second.GetOffset(), saver.GetOffset());
    for (u32 i = 0; i < saver.GetOffset(); ++i)
        ASSERT_EQ(saved.GetPtr()[i], again.GetPtr()[i]) << "byte " << i;
}
} // namespace
