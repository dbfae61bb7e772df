// The picture commands for the IPU tests, in place of the decoder: CSC echoes each macroblock's
// 8 reads of 64 bits as 4 output quadwords, stopping at any read or output step; IDEC, BDEC and
// PACK complete at once; the macroblock type is built from the picture settings VDEC passes, and
// the address increment is what the test sets.
#include "IpuFixture.h"

IpuDecoderState ipuDecoderState = {};

void ipuIdecSetUp(u32 command)
{
    FakeIpuDecoder::setUps.push_back(command);
}

void ipuBdecSetUp(u32 command)
{
    FakeIpuDecoder::setUps.push_back(command);
}

bool ipuDecodeSlice()
{
    return true;
}

bool ipuDecodeMacroblock()
{
    return true;
}

bool ipuCscMacroblocks()
{
    IpuCommandState& c = ipuCommandState;
    u8* buffer = ipuDecoderState.yuv8;
    s32& reads = c.progress[0];
    s32& output = c.progress[1];
    for (; c.index < static_cast<s32>(c.current & 0x7FF); ++c.index)
    {
        for (; reads < 8; ++reads)
            if (!ipuGetBits64(buffer + reads * 8))
                return false;
        while (output < 4)
        {
            const u32 n = ipuFifoOutWrite(reinterpret_cast<const u128*>(buffer) + output, 4 - output);
            if (n == 0)
                return false;
            output += static_cast<s32>(n);
        }
        reads = output = 0;
    }
    return true;
}

bool ipuPackMacroblocks()
{
    return true;
}

s32 ipuMacroblockIncrement()
{
    ipuAdvanceBits(FakeIpuDecoder::incrementBits);
    return FakeIpuDecoder::increment;
}

// One bit consumed; the picture type in bits 4-6 and the frame-DCT flag in bit 0.
s32 ipuMacroblockModes()
{
    ipuAdvanceBits(1);
    return (ipuDecoderState.codingType << 4) | ipuDecoderState.framePredFrameDct;
}
