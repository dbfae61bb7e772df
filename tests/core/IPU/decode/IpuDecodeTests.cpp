// The picture commands on macroblocks built bit by bit: DC and AC arithmetic against a
// double-precision IDCT of the MPEG-2 reconstruction, hostile codes, the colour conversion and
// thresholds, CSC and PACK, and the code tables themselves.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "Hw/Hw.h"
#include "IPU/Ipu.h"
#include "IPU/IpuDecode.h"
#include "IpuMpegStream.h"
#include "IpuStreamDouble.h"
#include "IPU/IpuVlc.h"

namespace
{
u32 bdecCommand(u32 qsc, bool intra, bool dcReset = true, bool interlaced = false)
{
    return (2u << 28) | (qsc << 16) | (u32(interlaced) << 25) | (u32(dcReset) << 26) | (u32(intra) << 27);
}

// The IPU state a test starts from: flat matrices of 16, IPU_CTRL as given, no thresholds.
void resetIpu(u32 ctrl = 0)
{
    std::memset(&ipuDecoderState, 0, sizeof(ipuDecoderState));
    std::memset(ipuDecoderState.intraQuantMatrix, 16, 64);
    std::memset(ipuDecoderState.nonIntraQuantMatrix, 16, 64);
    ipuDecoderState.pictureStructure = 3;
    std::memset(&eeHwRegs, 0, sizeof(eeHwRegs));
    setEeHwWord(IPU_CTRL, ctrl);
    ipuCommandState = {};
    ipuTh0 = ipuTh1 = 0;
}

// Runs BDEC over the stream; the 384 samples.
std::vector<s16> bdec(const std::vector<u8>& stream, u32 command, bool split = false)
{
    IpuStreamDouble::reset(stream, split ? 16 : ~size_t(0));
    ipuCommandState = {};
    ipuBdecSetUp(command);
    EXPECT_TRUE(IpuStreamDouble::run(ipuDecodeMacroblock, split));
    std::vector<s16> samples(384);
    EXPECT_EQ(IpuStreamDouble::output.size(), 768u);
    if (IpuStreamDouble::output.size() == 768)
        std::memcpy(samples.data(), IpuStreamDouble::output.data(), 768);
    return samples;
}

// A coefficient of a block as the test writes it: scan position and dequantised value.
struct Coefficient
{
    u32 position;
    int value;
};

// The reference reconstruction of the MPEG-2 definition: saturation, mismatch control, the IDCT
// in double precision, rounded (and clamped to bytes for intra blocks).
std::vector<int> referenceIdct(const std::vector<Coefficient>& coefficients, bool intra = true)
{
    double f[64] = {};
    int sum = 0;
    for (const Coefficient& c : coefficients)
    {
        int value = std::clamp(c.value, -2048, 2047);
        f[mpegZigzag[c.position]] = value;
        sum += value;
    }
    if (sum % 2 == 0)
        f[63] += (int(f[63]) & 1) ? -1 : 1;
    std::vector<int> out(64);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
        {
            double sum = 0;
            for (int v = 0; v < 8; ++v)
                for (int u = 0; u < 8; ++u)
                {
                    double cu = u ? 1 : std::sqrt(0.5), cv = v ? 1 : std::sqrt(0.5);
                    sum += cu * cv * f[v * 8 + u] * std::cos((2 * x + 1) * u * M_PI / 16) *
                           std::cos((2 * y + 1) * v * M_PI / 16);
                }
            out[y * 8 + x] = int(std::lround(sum / 4));
            if (intra)
                out[y * 8 + x] = std::clamp(out[y * 8 + x], 0, 255);
        }
    return out;
}

void expectBlockNear(const std::vector<s16>& samples, u32 offset, u32 stride,
                     const std::vector<int>& expected, const char* what)
{
    for (u32 k = 0; k < 64; ++k)
        EXPECT_NEAR(samples[offset + (k / 8) * stride + k % 8], expected[k], 1) << what << " sample " << k;
}

// The luma DC code and bits for a differential (table B-12), and chroma (B-13) with size 0.
void putLumaDc(MpegBitWriter& w, int differential)
{
    static const char* sizes[] = {"100", "00", "01", "101", "110", "1110", "11110", "111110", "1111110"};
    u32 size = 0;
    while ((1 << size) <= std::abs(differential))
        ++size;
    w.putCode(sizes[size]);
    if (size)
        w.put(u32(differential > 0 ? differential : differential + (1 << size) - 1), size);
}

constexpr const char* EndOfBlock = "10";

// An intra macroblock of six blocks whose other blocks are flat (DC differential 0).
void putFlatRest(MpegBitWriter& w, u32 fromBlock)
{
    for (u32 b = fromBlock; b < 6; ++b)
    {
        if (b < 4)
            putLumaDc(w, 0);
        else
            w.putCode("00");
        w.putCode(EndOfBlock);
    }
}
} // namespace

// DC differentials (sizes 0-3 both signs) and an escape at its clamp: each Y0 block is
// reconstructed within 1 of the double-precision IDCT.
TEST(IpuBdec, IntraDcAndEscapeMatchTheReferenceIdct)
{
    struct Case
    {
        const char* bits; // dct_dc_size code and differential for Y0
        int dc;           // predictor after it (reset 128, 8-bit precision)
        int escapeLevel;  // 0: no AC coefficient
        u32 qsc;
        int acValue; // the dequantised value at scan position 1
    } cases[] = {
        {"101 011", 124, 0, 1, 0},          // size 3, 011: -4
        {"101 100", 132, 0, 1, 0},          // size 3, 100: +4
        {"100", 128, 0, 1, 0},              // size 0
        {"00 0", 127, 0, 1, 0},             // size 1, 0: -1
        {"101 011", 124, -2048, 31, -2048}, // -2048 x 62 x 16 >> 4 clamps to -2048
        {"100", 128, 40, 4, 320},           // 40 x 8 x 16 >> 4
        {"100", 128, -3, 3, -18},           // -3 x 6 x 16 >> 4
    };
    for (const Case& c : cases)
    {
        resetIpu();
        MpegBitWriter w;
        w.putCode(c.bits);
        if (c.escapeLevel)
        {
            w.putCode("0000 01");
            w.put(0, 6);
            w.put(u32(c.escapeLevel) & 0xFFF, 12);
        }
        w.putCode(EndOfBlock);
        putFlatRest(w, 1);
        std::vector<s16> samples = bdec(w.finish(), bdecCommand(c.qsc, true));
        std::vector<Coefficient> coefficients{{0, c.dc * 8}};
        if (c.acValue)
            coefficients.push_back({1, c.acValue});
        expectBlockNear(samples, 0, 16, referenceIdct(coefficients), c.bits);
        EXPECT_EQ(ipuDecoderState.dcPredictor[0], c.dc);
        // The flat blocks keep the predictors: Y1-Y3 follow Y0's DC, chroma stays at 128.
        EXPECT_EQ(samples[8], c.dc);
        EXPECT_EQ(samples[256], 128);
        EXPECT_EQ(samples[383], 128);
    }
}

// Non-intra blocks: the first-coefficient code, table codes of both signs and escapes, dequantised
// as ((2 x level + sign) x W x scale) / 32 and reconstructed without clamping, uncoded blocks 0.
TEST(IpuBdec, NonIntraResidualsMatchTheReferenceIdct)
{
    resetIpu();
    for (u32 i = 0; i < 64; ++i)
        ipuDecoderState.nonIntraQuantMatrix[i] = u8(16 + i);
    const u32 qsc = 5, scale = 10;
    auto dequant = [&](u32 position, int level)
    {
        int sign = level < 0 ? -1 : 1;
        return ((2 * level + sign) * int(16 + position) * int(scale)) / 32;
    };
    MpegBitWriter w;
    w.putCode("0101 1"); // coded_block_pattern 1: Cr only
    // Cr: first coefficient (0, +1), (1, -1) '011 1', (0, +2) '0100 0', escape run 3 level -300,
    // escape run 0 level 700, end of block.
    w.putCode("1 0");
    w.putCode("011 1");
    w.putCode("0100 0");
    w.putCode("0000 01");
    w.put(3, 6);
    w.put(u32(-30) & 0xFFF, 12);
    w.putCode("0000 01");
    w.put(0, 6);
    w.put(70, 12);
    w.putCode(EndOfBlock);
    std::vector<s16> samples = bdec(w.finish(), bdecCommand(qsc, false));
    std::vector<Coefficient> coefficients{{0, dequant(0, 1)},
                                          {2, dequant(2, -1)},
                                          {3, dequant(3, 2)},
                                          {7, dequant(7, -30)},
                                          {8, dequant(8, 70)}};
    expectBlockNear(samples, 320, 8, referenceIdct(coefficients, false), "Cr");
    for (u32 k = 0; k < 320; ++k)
        ASSERT_EQ(samples[k], 0) << "uncoded block sample " << k;
    EXPECT_EQ(ipuCodedBlockPattern, 1u);
    EXPECT_EQ(ipuDecoderState.codedBlockPattern, 1);
}

// Hostile blocks: a code that matches nothing ends the block; a run past position 63 ends it
// without storing; neither writes outside the block or stalls the command.
TEST(IpuBdec, BadCodesAndLongRunsEndTheBlock)
{
    resetIpu();
    MpegBitWriter w;
    putLumaDc(w, 0);
    w.putCode("0000 01"); // escape to position 63
    w.put(62, 6);
    w.put(10, 12);
    w.putCode("011 0"); // run 1 from 63: past the end
    putFlatRest(w, 1);
    std::vector<s16> samples = bdec(w.finish(), bdecCommand(1, true));
    std::vector<int> expected = referenceIdct({{0, 1024}, {63, 20}});
    expectBlockNear(samples, 0, 16, expected, "long run");
    EXPECT_EQ(samples[8], 128) << "Y1 read on after the long run";

    resetIpu();
    MpegBitWriter bad;
    bad.putCode("111"); // cbp 60, then codes of twelve zeros and more
    bad.put(0, 16);
    EXPECT_EQ(bdec(bad.finish(0), bdecCommand(1, false)), std::vector<s16>(384, 0));
}

TEST(IpuIdec, OutputFormsSignAndThresholds)
{
    // One macroblock of flat blocks (DC 0 differential: 128 everywhere), then a start code.
    MpegBitWriter w;
    w.putCode("1"); // macroblock_type intra
    putFlatRest(w, 0);
    w.put(0, (8 - w.bits % 8) % 8);
    w.put(0x000001B7, 32);
    std::vector<u8> stream = w.finish(0);
    struct Case
    {
        u32 commandBits;
        size_t quadwords;
        u8 red;
    } cases[] = {{0, 64, 130}, {1u << 27, 32, 130}, {1u << 25, 64, 130 ^ 0x80}};
    for (const Case& c : cases)
    {
        resetIpu();
        IpuStreamDouble::reset(stream, ~size_t(0));
        ipuIdecSetUp((1u << 28) | (1u << 16) | c.commandBits);
        EXPECT_TRUE(IpuStreamDouble::run(ipuDecodeSlice, false));
        ASSERT_EQ(IpuStreamDouble::output.size(), c.quadwords * 16);
        const u8* first = IpuStreamDouble::output.data();
        EXPECT_EQ(c.quadwords == 64 ? first[0] : first[0] | first[1] << 8,
                  c.quadwords == 64 ? c.red : (130 >> 3) * 0x421);
        EXPECT_EQ((eeHwWord(IPU_CTRL) >> 24) & 7, 1u) << "PCT";
        EXPECT_TRUE(eeHwWord(IPU_CTRL) & IPU_CTRL_SCD) << "SCD";
        EXPECT_EQ(eeHwWord(IPU_TOP), 0x000001B7u);
    }
}

TEST(IpuColourConvert, MatchesItsFormula)
{
    struct Case
    {
        u8 y, cb, cr;
        u8 r, g, b;
    } cases[] = {
        {16, 128, 128, 0, 0, 0},        {235, 128, 128, 255, 255, 255}, {0, 0, 0, 0, 154, 0},
        {255, 255, 255, 255, 125, 255}, {81, 90, 240, 254, 0, 0},       {145, 54, 34, 0, 255, 1},
        {41, 240, 110, 0, 0, 255},      {128, 128, 128, 130, 130, 130}, {200, 16, 200, 255, 199, 0},
        {100, 200, 60, 0, 124, 243},    {17, 129, 127, 0, 1, 3},
    };
    resetIpu();
    // Each case fills one 2x2 group; the groups lie along the rows of the macroblock.
    for (u32 n = 0; n < std::size(cases); ++n)
    {
        u32 gx = n % 8, gy = n / 8;
        for (u32 k = 0; k < 4; ++k)
            ipuDecoderState.yuv8[(gy * 2 + k / 2) * 16 + gx * 2 + k % 2] = cases[n].y;
        ipuDecoderState.yuv8[256 + gy * 8 + gx] = cases[n].cb;
        ipuDecoderState.yuv8[320 + gy * 8 + gx] = cases[n].cr;
    }
    ipuColourConvert();
    for (u32 n = 0; n < std::size(cases); ++n)
    {
        u32 gx = n % 8, gy = n / 8;
        for (u32 k = 0; k < 4; ++k)
        {
            const u8* p = ipuDecoderState.rgb32[(gy * 2 + k / 2) * 16 + gx * 2 + k % 2];
            EXPECT_EQ(p[0], cases[n].r) << "case " << n;
            EXPECT_EQ(p[1], cases[n].g) << "case " << n;
            EXPECT_EQ(p[2], cases[n].b) << "case " << n;
            EXPECT_EQ(p[3], 0x80);
        }
    }
}

TEST(IpuColourConvert, ThresholdsAndRgb16)
{
    struct Case
    {
        u8 th0, th1;
        u8 r, g, b;
        u8 alpha; // after the thresholds; 0 also blacks the pixel out
        u16 rgb16;
    } cases[] = {
        {0x20, 0x40, 0x10, 0x10, 0x30, 0x40, 0x8000 | 2 | 2 << 5 | 6 << 10},
        {0x20, 0x40, 0x10, 0x10, 0x10, 0x00, 0},
        {0x20, 0x40, 0x10, 0x50, 0x10, 0x80, 2 | 10 << 5 | 2 << 10},
        {0x00, 0x40, 0x00, 0x00, 0x00, 0x40, 0x8000},
        {0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0},
        {0x00, 0x00, 0xFF, 0xF8, 0x07, 0x80, 31 | 31 << 5},
    };
    for (const Case& c : cases)
    {
        resetIpu();
        ipuTh0 = c.th0;
        ipuTh1 = c.th1;
        u8* p = ipuDecoderState.rgb32[0];
        p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = 0x80;
        ipuApplyThresholds();
        ipuPackRgb16();
        EXPECT_EQ(p[3], c.alpha);
        if (c.alpha == 0)
        {
            EXPECT_EQ(p[0] | p[1] | p[2], 0);
        }
        EXPECT_EQ(ipuDecoderState.rgb16[0], c.rgb16);
    }
}

// CSC over two macroblocks, whole and split at every quadword; PACK's index form outputs zeros.
TEST(IpuCsc, ConvertsEachMacroblockAndResumes)
{
    std::vector<u8> stream(2 * 384 + 16);
    for (size_t k = 0; k < stream.size(); ++k)
        stream[k] = u8(k * 7 + k / 384 * 50);
    for (u32 ofm : {0u, 1u})
    {
        std::vector<u8> expected;
        for (u32 m = 0; m < 2; ++m)
        {
            resetIpu();
            std::memcpy(ipuDecoderState.yuv8, stream.data() + m * 384, 384);
            ipuColourConvert();
            ipuPackRgb16();
            const u8* bytes =
                ofm ? reinterpret_cast<const u8*>(ipuDecoderState.rgb16) : ipuDecoderState.rgb32[0];
            expected.insert(expected.end(), bytes, bytes + (ofm ? 512 : 1024));
        }
        for (bool split : {false, true})
        {
            resetIpu();
            IpuStreamDouble::reset(stream, split ? 16 : ~size_t(0));
            ipuCommandState.current = (7u << 28) | (ofm << 27) | 2;
            EXPECT_TRUE(IpuStreamDouble::run(ipuCscMacroblocks, split));
            EXPECT_EQ(IpuStreamDouble::output, expected) << "ofm " << ofm << " split " << split;
            EXPECT_EQ(ipuCommandState.index, 2u);
        }
    }
}

TEST(IpuPack, IndexOutputIsZeros)
{
    resetIpu();
    std::memset(ipuDecoderState.rgb16, 0xCD, sizeof(ipuDecoderState.rgb16));
    std::vector<u8> stream(64 * 3 + 16, 0x5A);
    IpuStreamDouble::reset(stream, ~size_t(0));
    ipuCommandState.current = (8u << 28) | 3;
    EXPECT_TRUE(IpuStreamDouble::run(ipuPackMacroblocks, false));
    EXPECT_EQ(IpuStreamDouble::output, std::vector<u8>(3 * 128, 0));

    resetIpu();
    IpuStreamDouble::reset(stream, ~size_t(0));
    ipuCommandState.current = (8u << 28) | (1u << 27) | 1;
    EXPECT_TRUE(IpuStreamDouble::run(ipuPackMacroblocks, false));
    ASSERT_EQ(IpuStreamDouble::output.size(), 512u);
    EXPECT_EQ(0, std::memcmp(IpuStreamDouble::output.data(), ipuDecoderState.rgb16, 512));
}

// Macroblock address increments and types (the latter shared with VDEC): bits in, value and bits
// consumed out.
TEST(IpuVlc, HeaderCodes)
{
    struct Case
    {
        const char* what;
        int codingType;
        bool framePredFrameDct;
        const char* bits;
        s32 value;
        u32 consumed;
    } cases[] = {
        {"increment 1", 0, true, "1", 1, 1},
        {"increment 33", 0, true, "0000 0011 000", 33, 11},
        {"escape", 0, true, "0000 0001 000", IpuMacroblockEscape, 11},
        {"stuffing", 0, true, "0000 0001 111", IpuMacroblockStuffing, 11},
        {"no increment", 0, true, "0000 0000 1", 0, 0},
        {"I intra", 1, true, "1", 0x01, 1},
        {"I intra quant, dct_type", 1, false, "01 1", 0x31, 3},
        {"P forward coded", 2, true, "1", 0x8A, 1},
        {"P forward, field motion, frame dct", 2, false, "1 01 0", 0x4A, 4},
        {"P coded, no motion", 2, false, "01 1", 0x22, 3},
        {"P intra quant", 2, false, "0000 01 0", 0x11, 7},
        {"P none", 2, true, "0000 00", 0, 0},
        {"B intra", 3, true, "0001 1", 0x81, 5},
        {"B interpolated coded", 3, false, "11 10 1", 0xAE, 5},
        {"B backward not coded", 3, false, "010 11", 0xC4, 5},
        {"D", 4, true, "1", 0x01, 1},
    };
    for (const Case& c : cases)
    {
        resetIpu();
        MpegBitWriter w;
        w.putCode(c.bits);
        IpuStreamDouble::reset(w.finish(), ~size_t(0));
        ipuDecoderState.codingType = c.codingType;
        ipuDecoderState.framePredFrameDct = c.framePredFrameDct;
        ASSERT_TRUE(ipuFillWindow(16));
        s32 value = c.codingType ? ipuMacroblockModes() : ipuMacroblockIncrement();
        EXPECT_EQ(value, c.value) << c.what;
        EXPECT_EQ(IpuStreamDouble::bitPosition(), c.consumed) << c.what;
    }
}

// Every table is prefix-free and covers what the standard's table covers (the sum of 2^-length
// over its codes), which catches a mistyped code or length.
TEST(IpuVlc, TablesArePrefixFreeAndComplete)
{
    auto check = [](const char* name, auto& table, double expectedSum)
    {
        double sum = 0;
        for (const auto& a : table)
        {
            sum += std::ldexp(1.0, -a.length);
            for (const auto& b : table)
            {
                bool prefix = &a != &b && a.length <= b.length && (b.code >> (b.length - a.length)) == a.code;
                EXPECT_FALSE(prefix) << name << ": a prefix of another code";
            }
        }
        EXPECT_DOUBLE_EQ(sum, expectedSum) << name;
    };
    check("address increment", ipuMacroblockIncrementCodes, 1 - 22.0 / 2048);
    check("I types", ipuMacroblockTypeI, 0.75);
    check("P types", ipuMacroblockTypeP, 1 - 1.0 / 64);
    check("B types", ipuMacroblockTypeB, 1 - 1.0 / 64);
    check("coded block pattern", ipuCodedBlockPatternCodes, 1 - 1.0 / 512);
    check("DC size luma", ipuDcSizeLuma, 1);
    check("DC size chroma", ipuDcSizeChroma, 1);
    check("DCT table zero", ipuDctTableZero, 1 - 1.0 / 4096);
    check("DCT table one", ipuDctTableOne, 1 - 9.0 / 4096);
    // Scans: a permutation each, with the DC first.
    for (const u8* scan : {ipuScanZigzag, ipuScanAlternate})
    {
        u64 seen = 0;
        for (u32 i = 0; i < 64; ++i)
            seen |= u64(1) << scan[i];
        EXPECT_EQ(seen, ~u64(0));
        EXPECT_EQ(scan[0], 0);
    }
}
