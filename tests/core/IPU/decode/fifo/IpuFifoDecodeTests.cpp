// A reference stream decoded by the real IPU: SETIQ and IDEC written to IPU_CMD, the slice pushed
// into the input FIFO a quadword at a time and the output FIFO drained as the guest would, each
// macroblock compared with the colours of a reference decoder's samples.

#include <gtest/gtest.h>

#include <cstring>

#include "Hw/Hw.h"
#include "IPU/Ipu.h"
#include "IPU/IpuDecode.h"
#include "core/IPU/decode/IpuMpegStream.h"

namespace
{
std::vector<u8> drained;

void drain()
{
    u128 out[8];
    u32 n = ipuFifoOutRead(out, 8);
    drained.insert(drained.end(), reinterpret_cast<u8*>(out), reinterpret_cast<u8*>(out + n));
}

// Pushes quadwords one at a time while the command runs, draining the output as it goes.
void feed(const std::vector<u8>& bytes)
{
    for (size_t at = 0; at < bytes.size() && (eeHwWord(IPU_CTRL) & IPU_BUSY); at += 16)
    {
        u128 quadword;
        std::memcpy(&quadword, bytes.data() + at, 16);
        // A full input FIFO waits for the command to take some (or to end without it).
        while (ipuFifoInWrite(&quadword, 1) == 0)
        {
            ipuProcessCommand();
            drain();
            if (!(eeHwWord(IPU_CTRL) & IPU_BUSY))
                return;
        }
        ipuProcessCommand();
        drain();
    }
}

TEST(IpuFifoDecode, IdecSliceThroughTheFifos)
{
    const std::string dir = TAVRO_IPU_VECTOR_DIR;
    MpegStream stream = parseMpegStream(readFile(dir + "/intra_plain.m2v"));
    std::vector<u8> reference = readFile(dir + "/intra_plain.libmpeg2.yuv");
    const MpegPicture& picture = stream.pictures[0];
    const MpegSlice& slice = picture.slices[1];

    std::memset(&eeHwRegs, 0, sizeof(eeHwRegs));
    ipuHardReset();
    ipuCtrlWrite(picture.intraDcPrecision << IPU_CTRL_IDP_SHIFT);

    drained.clear();
    ipuCmdWrite(5u << 28); // SETIQ, intra
    std::vector<u8> matrix(picture.intraMatrix, picture.intraMatrix + 64), scanned(64);
    for (u32 i = 0; i < 64; ++i)
        scanned[i] = matrix[mpegZigzag[i]];
    feed(scanned);
    ASSERT_FALSE(eeHwWord(IPU_CTRL) & IPU_BUSY);

    // IDEC skips the slice header and the first address increment with FB; the FIFO starts at
    // the slice's start code.
    u32 command = (1u << 28) | (slice.quantiserCode << 16) | (slice.dataBit + 1);
    ipuCmdWrite(command);
    std::vector<u8> bytes(stream.bytes.begin() + long(slice.startByte), stream.bytes.end());
    bytes.resize((bytes.size() + 15) / 16 * 16 + 16, 0);
    feed(bytes);
    EXPECT_FALSE(eeHwWord(IPU_CTRL) & IPU_BUSY);
    EXPECT_TRUE(eeHwWord(IPU_CTRL) & IPU_CTRL_SCD);
    EXPECT_EQ(eeHwWord(IPU_TOP) >> 8, 1u) << "the next start code";

    u32 perRow = stream.width / 16;
    ASSERT_EQ(drained.size(), perRow * 1024u);
    for (u32 mbx = 0; mbx < perRow; ++mbx)
    {
        for (u32 k = 0; k < 384; ++k)
        {
            u32 w = stream.width, h = stream.height;
            if (k < 256)
                ipuDecoderState.yuv8[k] = reference[(slice.row * 16 + k / 16) * w + mbx * 16 + k % 16];
            else
            {
                u32 plane = (k - 256) / 64, at = (k - 256) % 64;
                ipuDecoderState.yuv8[k] = reference[w * h + plane * (w / 2) * (h / 2) +
                                                    (slice.row * 8 + at / 8) * (w / 2) + mbx * 8 + at % 8];
            }
        }
        ipuColourConvert();
        // A sample within 1 of the reference gives colours within 3.
        for (u32 p = 0; p < 256; ++p)
            for (u32 c = 0; c < 4; ++c)
                ASSERT_NEAR(drained[mbx * 1024 + p * 4 + c], ipuDecoderState.rgb32[p][c], 3)
                    << "mb " << mbx << " pixel " << p << " channel " << c;
    }
}
} // namespace
