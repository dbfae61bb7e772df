// The IPU's colour conversion: 16-bit fixed-point products (the high half of each 16x16 product),
// eight pixels of a row at a time, then the SETTH thresholds and the 5:5:5:1 packing.

#include "IpuDecode.h"

#include <algorithm>

#include "Ipu.h"

namespace
{
s32 saturate16(s32 value)
{
    return std::clamp(value, -32768, 32767);
}

// The high half of a signed 16x16 product.
s32 mulHigh(s32 a, s32 b)
{
    return (a * b) >> 16;
}

u8 toByte(s32 value)
{
    return u8(std::clamp((value + 1) >> 1, 0, 255));
}

// Eight pixels of one row that share four chroma samples.
void convertEight(const u8* luma, const u8* cb, const u8* cr, u8 (*out)[4])
{
    s32 y[8], r[8], g[8], b[8];
    for (u32 k = 0; k < 8; ++k)
    {
        u32 scaled = u32(std::max(luma[k] - 16, 0)) * 256;
        y[k] = s32((scaled * 596) >> 16);
        s32 blue = s16((cb[k >> 1] - 128) * 256);
        s32 red = s16((cr[k >> 1] - 128) * 256);
        r[k] = mulHigh(red, 816);
        g[k] = saturate16(mulHigh(red, -416) + mulHigh(blue, -200));
        b[k] = mulHigh(blue, 1032);
    }
    for (u32 k = 0; k < 8; ++k)
    {
        out[k][0] = toByte(saturate16(y[k] + r[k]));
        out[k][1] = toByte(saturate16(y[k] + g[k]));
        out[k][2] = toByte(saturate16(y[k] + b[k]));
        out[k][3] = 0x80;
    }
}
} // namespace

void ipuColourConvert()
{
    IpuDecoderState& d = ipuDecoderState;
    const u8* cbPlane = d.yuv8 + 256;
    const u8* crPlane = d.yuv8 + 320;
    for (u32 row = 0; row < 16; ++row)
        for (u32 half = 0; half < 2; ++half)
        {
            u32 chroma = (row >> 1) * 8 + half * 4;
            convertEight(d.yuv8 + row * 16 + half * 8, cbPlane + chroma, crPlane + chroma,
                         d.rgb32 + row * 16 + half * 8);
        }
}

void ipuApplyThresholds()
{
    for (u8* pixel : ipuDecoderState.rgb32)
    {
        auto below = [pixel](u8 threshold)
        { return pixel[0] < threshold && pixel[1] < threshold && pixel[2] < threshold; };
        if (below(ipuTh0))
            pixel[0] = pixel[1] = pixel[2] = pixel[3] = 0;
        else if (below(ipuTh1))
            pixel[3] = 0x40;
    }
}

void ipuPackRgb16()
{
    IpuDecoderState& d = ipuDecoderState;
    for (u32 k = 0; k < 256; ++k)
    {
        const u8* pixel = d.rgb32[k];
        d.rgb16[k] = u16((pixel[0] >> 3) | ((pixel[1] >> 3) << 5) | ((pixel[2] >> 3) << 10) |
                         (pixel[3] == 0x40 ? 0x8000 : 0));
    }
}
