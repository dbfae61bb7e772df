// Feeds mutated slices of the reference streams, and random bytes, to IDEC, BDEC, CSC and PACK with
// random IPU_CTRL fields, command words, matrices and thresholds, whole or one quadword at a time
// with output stalls. Each command either completes or stops for want of data; the sanitizers
// catch stray accesses, and the matrices beside the coefficient block must come through
// untouched (a write past the block lands there).
//
//     ipu_decode_fuzz [--runs N] [--seed S]

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Hw/Hw.h"
#include "IPU/Ipu.h"
#include "IPU/IpuDecode.h"
#include "IpuMpegStream.h"
#include "IpuStreamDouble.h"
#include "Utilities/Console.h"

namespace
{
// Builds inputs from real MPEG slices, mutates them and runs one randomly chosen IPU command on
// each through IpuStreamDouble. A seed reaches from a slice's first data byte to the end of its
// file, so a command can read on into later slices. Each run refills the global decoder, register
// and command state before the stream is reset and the command set up, so nothing carries over
// between runs. All random choices come from one generator, so the same seed repeats a reported
// run as long as the run count reaches it.
std::vector<std::vector<u8>> seedSlices()
{
    std::vector<std::vector<u8>> slices;
    for (const char* file : {"intra_plain.m2v", "intra_vlc1_nlq_dc10.m2v", "intra_altscan_dc9.m2v",
                             "intra_ildct.m2v", "intra_mpeg1.m1v", "intra_mpeg2enc.m2v", "predicted.m2v"})
    {
        MpegStream stream = parseMpegStream(readFile(std::string(TAVRO_IPU_VECTOR_DIR) + "/" + file));
        for (const MpegPicture& picture : stream.pictures)
            for (const MpegSlice& slice : picture.slices)
                slices.emplace_back(stream.bytes.begin() + long(slice.startByte + slice.dataBit / 8),
                                    stream.bytes.end());
    }
    return slices;
}

// Applies up to 7 edits to its own copy, leaving the seed intact. It stops once truncation or
// erasure has emptied the data, because the position is taken modulo the size.
std::vector<u8> mutate(std::mt19937& rng, std::vector<u8> data)
{
    int edits = int(rng() % 8);
    for (int e = 0; e < edits && !data.empty(); ++e)
    {
        size_t at = rng() % data.size();
        switch (rng() % 5)
        {
            case 0:
                data[at] = u8(rng());
                break;
            case 1:
                data[at] ^= u8(1 << (rng() % 8));
                break;
            case 2:
                data.resize(at);
                break; // truncated
            case 3:
                // The end is clamped to the data: at position 97 of 100 bytes a length of 6
                // removes only the last 3.
                data.erase(data.begin() + long(at),
                           data.begin() + long(std::min(data.size(), at + rng() % 8)));
                break;
            case 4:
                data.insert(data.begin() + long(at), rng() % 2 ? 0x00 : 0xFF);
                break;
        }
    }
    return data;
}

// PACK's error line would fill the log.
void writeNothing(const wxString&) {}
void setNoColour(ConsoleColor) {}
void noNewLine() {}
const ConsoleWriter quietConsole = {
    .Write = writeNothing,
    .WriteLn = writeNothing,
    .SetColor = setNoColour,
    .WriteStdout = writeNothing,
    .NewLine = noNewLine,
    .SetTitle = writeNothing,
    .Indentation = 0,
};

// The codes match the cases of the switch in main; the other 28 bits are random.
u32 randomCommand(std::mt19937& rng)
{
    static const u32 codes[] = {1, 2, 7, 8};
    return (codes[rng() % 4] << 28) | (rng() & 0x0FFFFFFF);
}
} // namespace

int main(int argc, char** argv)
{
    unsigned long runs = 10000;
    unsigned seed = 1;
    // Options are read in pairs, so a last option without a value is ignored. Base 0 accepts
    // hexadecimal values too.
    for (int k = 1; k + 1 < argc; k += 2)
    {
        if (!std::strcmp(argv[k], "--runs"))
            runs = std::strtoul(argv[k + 1], nullptr, 0);
        else if (!std::strcmp(argv[k], "--seed"))
            seed = unsigned(std::strtoul(argv[k + 1], nullptr, 0));
    }
    SetActiveConsoleWriter(quietConsole);
    std::vector<std::vector<u8>> seeds = seedSlices();
    std::mt19937 rng(seed);
    unsigned long completed = 0, stalled = 0;
    for (unsigned long run = 0; run < runs; ++run)
    {
        std::vector<u8> input;
        // Three runs in four start from a real slice, the rest from random bytes.
        if (rng() % 4)
            input = mutate(rng, seeds[rng() % seeds.size()]);
        else
        {
            input.resize(rng() % 2048);
            // About a third of the bytes are zero, which makes long runs of zero bits more
            // frequent than in uniform noise.
            for (u8& b : input)
                b = u8(rng() % 3 ? rng() : 0);
        }
        u32 command = randomCommand(rng);
        // CSC and PACK counts stay small so a run stays short.
        if ((command >> 28) >= 7)
            command = (command & ~0x7FFu) | (rng() % 4);
        std::memset(&ipuDecoderState, 0, sizeof(ipuDecoderState));
        for (u32 k = 0; k < 64; ++k)
        {
            ipuDecoderState.intraQuantMatrix[k] = u8(rng());
            ipuDecoderState.nonIntraQuantMatrix[k] = u8(rng());
        }
        // The range goes beyond the picture types 1 to 4 on purpose of coverage: 0 and 5 must not
        // lead the decoder astray either.
        ipuDecoderState.codingType = int(rng() % 6);
        u8 matrices[128];
        // The 128 bytes run past the 64 entries of nonIntraQuantMatrix, so they cover both
        // matrices only while intraQuantMatrix directly follows it. The copy has to be taken after
        // the random fill and before the command runs.
        std::memcpy(matrices, ipuDecoderState.nonIntraQuantMatrix, 128);
        std::memset(&eeHwRegs, 0, sizeof(eeHwRegs));
        setEeHwWord(IPU_CTRL, rng() & 0x07FF0000);
        ipuTh0 = u8(rng());
        ipuTh1 = u8(rng());
        ipuCommandState = {};
        ipuCommandState.current = command;

        bool split = rng() % 2;
        // A split run starts with just 16 bytes available; otherwise the whole input is there from
        // the start.
        IpuStreamDouble::reset(input, split ? 16 : ~size_t(0));
        // Commands may begin at any bit of the first byte.
        IpuStreamDouble::setBitPosition(rng() % 8);
        bool done;
        switch (command >> 28)
        {
            case 1:
                ipuIdecSetUp(command);
                done = IpuStreamDouble::run(ipuDecodeSlice, split);
                break;
            case 2:
                ipuBdecSetUp(command);
                done = IpuStreamDouble::run(ipuDecodeMacroblock, split);
                break;
            case 7:
                // CSC and PACK have no set-up call; their fields come from
                // ipuCommandState.current, set above.
                done = IpuStreamDouble::run(ipuCscMacroblocks, split);
                break;
            default:
                done = IpuStreamDouble::run(ipuPackMacroblocks, split);
                break;
        }
        (done ? completed : stalled)++;
        // Checking after each run ties a stray write to the command that made it.
        if (std::memcmp(matrices, ipuDecoderState.nonIntraQuantMatrix, 128) != 0)
        {
            std::fprintf(stderr, "run %lu: command %08x wrote past the coefficient block\n", run, command);
            return 1;
        }
        // A value of 64 is still accepted in these two words; anything above ends the program with
        // status 1.
        for (u32 word : {1u, 3u})
            if (ipuCommandState.progress[word] > 64)
            {
                std::fprintf(stderr, "run %lu: progress word %u is %u\n", run, word,
                             ipuCommandState.progress[word]);
                return 1;
            }
    }
    std::printf("%lu runs: %lu completed, %lu stopped for data\n", runs, completed, stalled);
    return 0;
}
