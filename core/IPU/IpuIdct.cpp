// The IPU's fixed-point 8x8 inverse DCT. The block holds each row's natural coefficients in the
// order 0, 2, 4, 6, 1, 3, 5, 7 and the rows in the same order (the scan tables put them there);
// results come out in natural order.

#include "IpuDecode.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr s32 W1 = 2841;
constexpr s32 W2 = 2676;
constexpr s32 W3 = 2408;
constexpr s32 W5 = 1609;
constexpr s32 W6 = 1108;
constexpr s32 W7 = 565;

// The rotation's product wraps in 32 bits, as the arithmetic it stands for does.
s32 times181(s32 value)
{
    return s32(u32(value) * 181u);
}

// One stored row, in place; its results are in natural column order.
void idctRow(s16* row)
{
    s32 x0 = row[0], x2 = row[1], x4 = row[2], x6 = row[3];
    s32 x1 = row[4], x3 = row[5], x5 = row[6], x7 = row[7];
    if (!(x1 | x2 | x3 | x4 | x5 | x6 | x7))
    {
        // 16-bit storage keeps 13 bits of X0 times 8.
        s16 dc = s16(x0 * 8);
        for (u32 k = 0; k < 8; ++k)
            row[k] = dc;
        return;
    }
    s32 a = W1 * x1 + W7 * x7;
    s32 b = W3 * x3 + W5 * x5;
    s32 c = W7 * x1 - W1 * x7;
    s32 d = W3 * x5 - W5 * x3;
    s32 e = W6 * (x2 + x6);
    s32 p = 2048 * x0 + 128;
    s32 q = p + 2048 * x4;
    s32 r = q + (W2 - W6) * x2 + e;
    s32 f = e - (W2 + W6) * x6;
    s32 m = p - 2048 * x4;
    s32 o = q - (W2 - W6) * x2 - e;
    s32 u = times181(c + a - d - b) >> 8;
    s32 v = times181(a + d - b - c) >> 8;
    row[0] = s16((a + b + r) >> 8);
    row[1] = s16((u + f + m) >> 8);
    row[2] = s16((v + m - f) >> 8);
    row[3] = s16((d + c + o) >> 8);
    row[4] = s16((o - d - c) >> 8);
    row[5] = s16((m - f - v) >> 8);
    row[6] = s16((f + m - u) >> 8);
    row[7] = s16((r - b - a) >> 8);
}

// One column over the stored rows; the eight results in natural row order.
void idctColumn(const s16* column, s32* out)
{
    s32 y0 = column[0], y2 = column[8], y4 = column[16], y6 = column[24];
    s32 y1 = column[32], y3 = column[40], y5 = column[48], y7 = column[56];
    s32 l = W1 * y1 + W7 * y7;
    s32 o = W3 * y3 + W5 * y5;
    s32 h = W7 * y1 - W1 * y7;
    s32 k = W3 * y5 - W5 * y3;
    s32 t = W2 * y2 + W6 * y6;
    s32 s = W6 * y2 - W2 * y6;
    s32 u = (y0 + 32) * 2048;
    s32 v = u + 2048 * y4;
    s32 u2 = u - 2048 * y4;
    s32 g = times181(((h - k) >> 8) + ((l - o) >> 8));
    s32 j = times181(((l - o) >> 8) - ((h - k) >> 8));
    out[0] = (l + o + t + v) >> 17;
    out[1] = (g + s + u2) >> 17;
    out[2] = (j + u2 - s) >> 17;
    out[3] = (k + h + v - t) >> 17;
    out[4] = (v - t - k - h) >> 17;
    out[5] = (u2 - s - j) >> 17;
    out[6] = (s + u2 - g) >> 17;
    out[7] = (t + v - l - o) >> 17;
}

// The whole transform; out[row * 8 + column] in natural order. Clears the block.
void idct(s32* out)
{
    s16* block = ipuDecoderState.block;
    for (u32 row = 0; row < 8; ++row)
        idctRow(block + row * 8);
    for (u32 column = 0; column < 8; ++column)
    {
        s32 values[8];
        idctColumn(block + column, values);
        for (u32 row = 0; row < 8; ++row)
            out[row * 8 + column] = values[row];
    }
    std::memset(block, 0, sizeof(ipuDecoderState.block));
}
} // namespace

void ipuIdctCopy(u8* destination, u32 stride)
{
    s32 out[64];
    idct(out);
    for (u32 row = 0; row < 8; ++row)
        for (u32 column = 0; column < 8; ++column)
            destination[row * stride + column] = u8(std::clamp(out[row * 8 + column], 0, 255));
}

void ipuIdctResidual(s16* destination, u32 stride)
{
    s32 out[64];
    idct(out);
    for (u32 row = 0; row < 8; ++row)
        for (u32 column = 0; column < 8; ++column)
            destination[row * stride + column] = s16(out[row * 8 + column]);
}
