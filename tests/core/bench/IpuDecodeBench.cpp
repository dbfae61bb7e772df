// Prints the macroblocks per second of the IPU's picture commands on the reference streams: IDEC
// over intra slices, BDEC over intra and predicted macroblocks, CSC. The commands run over the
// test double of the bit reader with the whole stream in. Not a test: run it by hand.
//
//     ipu_decode_bench [seconds per command, default 1]

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "BenchClock.h"
#include "Hw/Hw.h"
#include "IPU/Ipu.h"
#include "IPU/IpuDecode.h"
#include "core/IPU/decode/IpuMpegStream.h"
#include "core/IPU/decode/IpuStreamDouble.h"

namespace
{
// One prepared command: its stream, start bit, set-up and step, and the macroblocks it decodes.
struct Job
{
    std::vector<u8> bytes;
    u32 startBit;
    u32 ctrl;
    std::function<void()> start;
    std::function<bool()> step;
    u32 macroblocks;
};

void setUpMatrices(const MpegPicture& picture)
{
    const u8* scan = picture.alternateScan ? mpegAlternate : mpegZigzag;
    for (u32 i = 0; i < 64; ++i)
    {
        ipuDecoderState.intraQuantMatrix[i] = picture.intraMatrix[scan[i]];
        ipuDecoderState.nonIntraQuantMatrix[i] = picture.nonIntraMatrix[scan[i]];
    }
}

u32 ctrlOf(const MpegPicture& p)
{
    return (p.intraDcPrecision << 16) | (u32(p.alternateScan) << 20) | (u32(p.intraVlcFormat) << 21) |
           (u32(p.qScaleType) << 22) | (u32(p.mpeg1) << 23) | (u32(p.codingType) << 24);
}

double measure(const char* name, const std::vector<Job>& jobs, double seconds)
{
    u64 macroblocks = 0;
    double start = nowSeconds(), now = start;
    while (now - start < seconds)
    {
        for (const Job& job : jobs)
        {
            setEeHwWord(IPU_CTRL, job.ctrl);
            IpuStreamDouble::reset(job.bytes, ~size_t(0));
            IpuStreamDouble::setBitPosition(job.startBit);
            ipuCommandState = {};
            job.start();
            if (!job.step())
            {
                std::fprintf(stderr, "%s: a command did not complete\n", name);
                std::exit(1);
            }
            macroblocks += job.macroblocks;
        }
        now = nowSeconds();
    }
    double rate = double(macroblocks) / (now - start);
    std::printf("%-22s %12.0f macroblocks/s\n", name, rate);
    return rate;
}
} // namespace

int main(int argc, char** argv)
{
    double seconds = argc > 1 ? std::atof(argv[1]) : 1.0;
    std::vector<Job> idec, bdecIntra, bdecPredicted, csc;
    for (const char* file :
         {"intra_plain.m2v", "intra_vlc1_nlq_dc10.m2v", "intra_mpeg2enc.m2v", "predicted.m2v"})
    {
        MpegStream stream = parseMpegStream(readFile(std::string(TAVRO_IPU_VECTOR_DIR) + "/" + file));
        u32 perRow = stream.width / 16;
        for (const MpegPicture& picture : stream.pictures)
            for (const MpegSlice& slice : picture.slices)
            {
                std::vector<u8> bytes(stream.bytes.begin() + long(slice.startByte), stream.bytes.end());
                u32 qsc = slice.quantiserCode << 16;
                auto matrices = [picture] { setUpMatrices(picture); };
                if (picture.codingType == 1)
                {
                    // The slice's first address increment ('1') is skipped by the start bit.
                    u32 command = (1u << 28) | qsc | (u32(!picture.framePredFrameDct) << 24);
                    idec.push_back({bytes, slice.dataBit + 1, ctrlOf(picture),
                                    [matrices, command] { matrices(), ipuIdecSetUp(command); },
                                    ipuDecodeSlice, perRow});
                    // The first macroblock of the slice as BDEC, when it starts with increment 1
                    // and type intra ('11'), which are skipped.
                    u32 bit = slice.dataBit;
                    u32 first = (u32(bytes[bit / 8] << 8 | bytes[bit / 8 + 1]) >> (14 - bit % 8)) & 3;
                    u32 bdec = (2u << 28) | qsc | (1u << 26) | (1u << 27);
                    if (first == 3 && picture.framePredFrameDct)
                        bdecIntra.push_back({bytes, slice.dataBit + 2, ctrlOf(picture),
                                             [matrices, bdec] { matrices(), ipuBdecSetUp(bdec); },
                                             ipuDecodeMacroblock, 1});
                }
            }
        if (std::string(file) == "predicted.m2v")
        {
            // A predicted macroblock built by hand: four coded luma blocks of a few coefficients,
            // with the second picture's matrices.
            MpegBitWriter w;
            w.putCode("111");
            for (int b = 0; b < 4; ++b)
            {
                w.putCode("1 0 011 1 0100 0 0010 1 1 0001 10 0");
                w.putCode("10");
            }
            std::vector<u8> bytes = w.finish();
            bdecPredicted.push_back({bytes, 0, 2u << 24,
                                     [picture = stream.pictures[1]]
                                     {
                                         setUpMatrices(picture);
                                         ipuBdecSetUp((2u << 28) | (4u << 16));
                                     },
                                     ipuDecodeMacroblock, 1});
        }
    }
    std::vector<u8> yuv(384 * 8 + 16);
    for (size_t k = 0; k < yuv.size(); ++k)
        yuv[k] = u8(k * 13);
    csc.push_back({yuv, 0, 0, [] { ipuCommandState.current = (7u << 28) | 8; }, ipuCscMacroblocks, 8});
    measure("IDEC (rgb32)", idec, seconds);
    measure("BDEC intra", bdecIntra, seconds);
    measure("BDEC predicted", bdecPredicted, seconds);
    measure("CSC (rgb32)", csc, seconds);
    return 0;
}
