// The picture commands on real streams (tests/core/IPU/decode/vectors, made by make_vectors.sh): every
// macroblock through BDEC is checked against two independent decoders within 1 per sample (intra
// samples directly, predicted ones as the residual a decoder adds to its zero-motion prediction);
// every I-picture slice through IDEC gives the colour conversion of the same macroblocks; and
// each command fed one quadword at a time gives what it gives with the whole stream at once.

#include <gtest/gtest.h>

#include <cstring>

#include "Hw/Hw.h"
#include "IPU/Ipu.h"
#include "IPU/IpuDecode.h"
#include "IpuMpegStream.h"
#include "IpuStreamDouble.h"

namespace
{
// `name` labels the test and begins the names of the reference files; `stream` is the file to
// parse, whose extension varies.
struct Vector
{
    const char* name;
    const char* stream;
};

// googletest finds this overload by argument-dependent lookup and prints the name instead of the
// raw bytes of the struct.
void PrintTo(const Vector& vector, std::ostream* os)
{
    *os << vector.name;
}

const Vector vectors[] = {
    {"intra_plain", "intra_plain.m2v"},
    {"intra_vlc1_nlq_dc10", "intra_vlc1_nlq_dc10.m2v"},
    {"intra_altscan_dc9", "intra_altscan_dc9.m2v"},
    {"intra_ildct", "intra_ildct.m2v"},
    {"intra_mpeg1", "intra_mpeg1.m1v"},
    {"intra_mpeg2enc", "intra_mpeg2enc.m2v"},
    {"predicted", "predicted.m2v"},
};

std::string vectorPath(const std::string& file)
{
    return std::string(TAVRO_IPU_VECTOR_DIR) + "/" + file;
}

// IPU_CTRL and the matrices for a picture, as a game sets them before its commands.
void setUpPicture(const MpegPicture& picture)
{
    u32 ctrl = (picture.intraDcPrecision << 16) | (u32(picture.alternateScan) << 20) |
               (u32(picture.intraVlcFormat) << 21) | (u32(picture.qScaleType) << 22) |
               (u32(picture.mpeg1) << 23) | (u32(picture.codingType) << 24);
    setEeHwWord(IPU_CTRL, ctrl);
    // The IPU weighs scan position i with entry i: a game loads the matrices in its scan's order.
    const u8* scan = picture.alternateScan ? mpegAlternate : mpegZigzag;
    for (u32 i = 0; i < 64; ++i)
    {
        // With the zigzag scan, entry 2 comes from natural position 8, the start of the second
        // row; with the alternate scan, position 8 goes to entry 1.
        ipuDecoderState.intraQuantMatrix[i] = picture.intraMatrix[scan[i]];
        ipuDecoderState.nonIntraQuantMatrix[i] = picture.nonIntraMatrix[scan[i]];
    }
    ipuDecoderState.codingType = picture.codingType;
    ipuDecoderState.framePredFrameDct = picture.framePredFrameDct;
    ipuTh0 = ipuTh1 = 0;
}

// Runs to the end of the stream rather than of the slice, so the next start code is there to be
// found. Starting at startByte lets dataBit be used as it is.
std::vector<u8> sliceBytes(const MpegStream& stream, const MpegSlice& slice)
{
    return std::vector<u8>(stream.bytes.begin() + long(slice.startByte), stream.bytes.end());
}

// Planar 4:2:0 frames packed without gaps: a 32x16 frame takes 768 bytes, so frame 1 starts at
// byte 768.
struct Frames
{
    std::vector<u8> data;
    u32 width, height;
    const u8* frame(size_t n) const { return data.data() + n * width * height * 3 / 2; }
    // Sample k of macroblock (mbx, mby) in the IPU's order: Y 16x16, Cb 8x8, Cr 8x8.
    int sample(size_t n, u32 mbx, u32 mby, u32 k) const
    {
        const u8* f = frame(n);
        if (k < 256)
            return f[(mby * 16 + k / 16) * width + mbx * 16 + k % 16];
        // Sample 330 is 74 past the luma: plane 1 (Cr), index 10, which is row 1, column 2 of the
        // block.
        u32 plane = (k - 256) / 64, at = (k - 256) % 64;
        const u8* chroma = f + width * height + plane * (width / 2) * (height / 2);
        return chroma[(mby * 8 + at / 8) * (width / 2) + mbx * 8 + at % 8];
    }
};

// Runs IDEC on a slice; the output bytes.
std::vector<u8> runIdec(const MpegStream& stream, const MpegPicture& picture, const MpegSlice& slice,
                        bool split)
{
    setUpPicture(picture);
    IpuStreamDouble::reset(sliceBytes(stream, slice), split ? 16 : ~size_t(0));
    // The slice's first macroblock address increment is the game's to skip (FB).
    IpuStreamDouble::setBitPosition(slice.dataBit);
    ipuFillWindow(16);
    // An increment of 1 puts the first macroblock in column 0, where the comparison with BDEC
    // expects the output to start.
    EXPECT_EQ(ipuMacroblockIncrement(), 1);
    ipuCommandState = {};
    // Bit 24 is set when framePredFrameDct is false: quantiser code 10 then gives 0x110A0000.
    u32 command = (1u << 28) | (slice.quantiserCode << 16) | (u32(!picture.framePredFrameDct) << 24);
    ipuIdecSetUp(command);
    EXPECT_TRUE(IpuStreamDouble::run(ipuDecodeSlice, split));
    return IpuStreamDouble::output;
}

// Walks the macroblocks of a slice as a game does with VDEC and BDEC: header fields by the
// decoder's own code readers, blocks by BDEC. Calls `check` with each BDEC's output.
struct Macroblock
{
    u32 mbx;
    s32 modes;
    std::vector<u8> output; // 384 samples, 16 bits each
};

// Returns the macroblocks that have coded blocks; the columns of the others go to `skipped` if it
// is given. `split` affects the BDEC runs alone, as the headers are read with the whole stream
// available.
std::vector<Macroblock> runBdecSlice(const MpegStream& stream, const MpegPicture& picture,
                                     const MpegSlice& slice, bool split, std::vector<u32>* skipped = nullptr)
{
    std::vector<Macroblock> done;
    setUpPicture(picture);
    IpuStreamDouble::reset(sliceBytes(stream, slice), ~size_t(0));
    IpuStreamDouble::setBitPosition(slice.dataBit);
    u32 quantiserCode = slice.quantiserCode;
    // One before the first column, so a first increment of 1 lands on column 0.
    s32 mbx = -1;
    bool dcReset = true;
    for (;;)
    {
        u32 increment = 0;
        for (;;)
        {
            EXPECT_TRUE(ipuFillWindow(16));
            s32 code = ipuMacroblockIncrement();
            // Each escape adds 33 and reading goes on: one escape and then code 2 make 35.
            // Stuffing adds nothing, and a code of 0 discards the sum and ends the slice.
            if (code == IpuMacroblockEscape)
                increment += 33;
            else if (code != IpuMacroblockStuffing)
            {
                increment = code ? increment + u32(code) : 0;
                break;
            }
        }
        if (increment == 0)
            return done;
        // From column 4, an increment of 3 skips columns 5 and 6 and lands on 7. The first
        // increment of a slice only sets the position, so it is left out here.
        if (mbx >= 0 && increment > 1)
        {
            dcReset = true;
            for (u32 k = 1; k < increment && skipped; ++k)
                skipped->push_back(u32(mbx) + k);
        }
        mbx += s32(increment);
        ipuFillWindow(16);
        s32 modes = ipuMacroblockModes();
        if (modes & IpuMacroblockQuant)
        {
            // The new code occupies the top five bits of the window and stays in force for later
            // macroblocks until another replaces it.
            quantiserCode = ipuPeekBits(32) >> 27;
            ipuAdvanceBits(5);
        }
        if (modes & IpuMacroblockForward)
            for (u32 component = 0; component < 2; ++component)
            {
                // motion_code '1': the vectors are coded without motion.
                ipuFillWindow(16);
                EXPECT_EQ(ipuPeekBits(1), 1u);
                ipuAdvanceBits(1);
            }
        // Without coefficients there is nothing for BDEC to decode: the macroblock is its
        // zero-motion prediction, so it is listed with the skipped ones and must equal the last
        // frame.
        if (!(modes & (IpuMacroblockIntra | IpuMacroblockPattern)))
        {
            dcReset = true;
            if (skipped)
                skipped->push_back(u32(mbx));
            continue;
        }
        bool intra = modes & IpuMacroblockIntra;
        // The first intra macroblock of a slice, with quantiser code 8 and no interlaced DCT,
        // gives 0x2C080000.
        u32 command = (2u << 28) | (quantiserCode << 16) |
                      (u32(bool(modes & IpuMacroblockInterlacedDct)) << 25) | (u32(dcReset) << 26) |
                      (u32(intra) << 27);
        // DC prediction runs on only between neighbouring intra macroblocks; after a predicted
        // one, the next BDEC must reset it.
        dcReset = !intra;
        // The rest of the stream from here, as the FIFO would hold it when BDEC is written.
        u32 bit = IpuStreamDouble::bitPosition();
        std::vector<u8> rest(stream.bytes.begin() + long(slice.startByte + bit / 8), stream.bytes.end());
        IpuStreamDouble::reset(rest, split ? 16 : ~size_t(0));
        IpuStreamDouble::setBitPosition(bit % 8);
        ipuCommandState = {};
        ipuBdecSetUp(command);
        EXPECT_TRUE(IpuStreamDouble::run(ipuDecodeMacroblock, split));
        done.push_back({u32(mbx), modes, IpuStreamDouble::output});
        // Turns the position in `rest` back into one in the slice. If BDEC was entered at bit 45,
        // `rest` began at byte 5, so an end at bit 205 there is bit 245 here.
        u32 after = IpuStreamDouble::bitPosition() + (bit / 8) * 8;
        IpuStreamDouble::reset(sliceBytes(stream, slice), ~size_t(0));
        IpuStreamDouble::setBitPosition(after);
    }
}

// `output` needs at least 2 * k + 2 bytes. Copying avoids a misaligned read and takes the bytes in
// host order.
s16 sampleOf(const std::vector<u8>& output, u32 k)
{
    s16 value;
    std::memcpy(&value, output.data() + 2 * k, 2);
    return value;
}

class IpuReference : public testing::TestWithParam<Vector>
{
protected:
    void SetUp() override
    {
        stream = parseMpegStream(readFile(vectorPath(GetParam().stream)));
        ASSERT_FALSE(stream.pictures.empty());
        // Reference files are named like predicted.ffmpeg.yuv, and frame n of each is matched with
        // picture n of the stream.
        for (const char* decoder : {"ffmpeg", "libmpeg2"})
            references.push_back({readFile(vectorPath(std::string(GetParam().name) + "." + decoder + ".yuv")),
                                  stream.width, stream.height});
        // An exact size keeps every later frame lookup inside the data, and shows that the decoder
        // put out one frame per parsed picture.
        for (const Frames& reference : references)
            ASSERT_EQ(reference.data.size(), stream.pictures.size() * stream.width * stream.height * 3 / 2);
    }
    MpegStream stream;
    std::vector<Frames> references;
};

TEST_P(IpuReference, BdecMacroblocksMatchBothDecoders)
{
    u32 intraChecked = 0, predictedChecked = 0;
    for (size_t n = 0; n < stream.pictures.size(); ++n)
    {
        const MpegPicture& picture = stream.pictures[n];
        for (const MpegSlice& slice : picture.slices)
        {
            std::vector<u32> skipped;
            std::vector<Macroblock> macroblocks = runBdecSlice(stream, picture, slice, false, &skipped);
            EXPECT_FALSE(macroblocks.empty());
            for (const Macroblock& mb : macroblocks)
            {
                ASSERT_EQ(mb.output.size(), 768u);
                bool intra = mb.modes & IpuMacroblockIntra;
                for (const Frames& reference : references)
                    for (u32 k = 0; k < 384; ++k)
                    {
                        int ours = sampleOf(mb.output, k);
                        int now = reference.sample(n, mb.mbx, slice.row, k);
                        if (intra)
                        {
                            ASSERT_NEAR(ours, now, 1) << "picture " << n << " row " << slice.row << " mb "
                                                      << mb.mbx << " sample " << k;
                            ++intraChecked;
                        }
                        else if (now != 0 && now != 255)
                        {
                            // Zero motion: the decoder's residual is this frame minus the last.
                            int residual = now - reference.sample(n - 1, mb.mbx, slice.row, k);
                            ASSERT_NEAR(ours, residual, 1) << "picture " << n << " row " << slice.row
                                                           << " mb " << mb.mbx << " sample " << k;
                            ++predictedChecked;
                        }
                    }
            }
            // These have no residual, so each reference must repeat its own last frame exactly,
            // without the tolerance of 1.
            for (u32 mbx : skipped)
            {
                for (const Frames& reference : references)
                    for (u32 k = 0; k < 384; ++k)
                        ASSERT_EQ(reference.sample(n, mbx, slice.row, k),
                                  reference.sample(n - 1, mbx, slice.row, k));
            }
        }
    }
    // Guards against passing with nothing compared: every vector must yield intra samples, and the
    // "predicted" one alone must yield residuals.
    EXPECT_GT(intraChecked, 0u);
    EXPECT_EQ(predictedChecked > 0, std::string(GetParam().name) == "predicted");
}

TEST_P(IpuReference, IdecGivesTheColoursOfTheBdecMacroblocks)
{
    for (size_t n = 0; n < stream.pictures.size(); ++n)
    {
        const MpegPicture& picture = stream.pictures[n];
        if (picture.codingType != 1)
            continue;
        for (const MpegSlice& slice : picture.slices)
        {
            std::vector<Macroblock> macroblocks = runBdecSlice(stream, picture, slice, false);
            // Runs after the BDEC pass because the checks below read the registers and bit
            // position that IDEC leaves behind.
            std::vector<u8> pixels = runIdec(stream, picture, slice, false);
            // Each macroblock is 256 pixels of 4 bytes.
            ASSERT_EQ(pixels.size(), macroblocks.size() * 1024);
            EXPECT_EQ(ipuBitReader.BP % 8, 0u) << "the slice ends on a byte boundary";
            EXPECT_TRUE(eeHwWord(IPU_CTRL) & IPU_CTRL_SCD) << "SCD: a start code follows";
            const u8* next = stream.bytes.data() + slice.startByte + IpuStreamDouble::bitPosition() / 8;
            EXPECT_EQ(eeHwWord(IPU_TOP), u32(next[0] << 24 | next[1] << 16 | next[2] << 8 | next[3]));
            EXPECT_EQ(eeHwWord(IPU_TOP) >> 8, 1u) << "IPU_TOP holds the next start code";
            for (size_t m = 0; m < macroblocks.size(); ++m)
            {
                // Narrows the 16-bit samples to bytes, the form in which the conversion takes
                // them; its result in rgb32 is then compared before the next macroblock overwrites
                // it.
                for (u32 k = 0; k < 384; ++k)
                    ipuDecoderState.yuv8[k] = u8(sampleOf(macroblocks[m].output, k));
                ipuColourConvert();
                ASSERT_EQ(0, std::memcmp(pixels.data() + m * 1024, ipuDecoderState.rgb32, 1024))
                    << "picture " << n << " row " << slice.row << " mb " << m;
            }
        }
    }
}

TEST_P(IpuReference, CommandsSplitAtEveryQuadwordGiveTheSameOutput)
{
    for (const MpegPicture& picture : stream.pictures)
        for (const MpegSlice& slice : picture.slices)
        {
            if (picture.codingType == 1)
            {
                EXPECT_EQ(runIdec(stream, picture, slice, true), runIdec(stream, picture, slice, false));
            }
            std::vector<Macroblock> whole = runBdecSlice(stream, picture, slice, false);
            std::vector<Macroblock> split = runBdecSlice(stream, picture, slice, true);
            // Must stop the test on a mismatch, since the loop indexes both lists with one
            // counter.
            ASSERT_EQ(whole.size(), split.size());
            for (size_t m = 0; m < whole.size(); ++m)
                EXPECT_EQ(whole[m].output, split[m].output);
        }
}

// The names become part of the test names, so each must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Vectors, IpuReference, testing::ValuesIn(vectors),
                         [](const testing::TestParamInfo<Vector>& info)
                         { return std::string(info.param.name); });
} // namespace
