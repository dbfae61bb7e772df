// VIF unpack throughput: whole UNPACK commands into VU1 data memory through the generated routines
// (the data handler with a compiled routine found in the cache) and through the interpreter loops.
//
//     vif_unpack_bench [commands per shape, default 200000]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "BenchClock.h"
#include "Hw/Hw.h"
#include "Utilities/PageFaultSource.h"
#include "VIF/Vif.h"
#include "VIF/VifUnpack.h"
#include "VU/VuMemory.h"
#include "x86/VifUnpack.h"

namespace
{
// The offsets added below follow the VIF1 register layout: 0x40 is CYCLE, 0x50 MODE, 0x70 MASK and
// 0x80 CODE.
constexpr u32 Vif1Regs = 0x10003C00;
u32 commands = 200000;

struct Shape
{
    const char* name;
    u32 format;
    bool masked;
    u32 mode;
    // With cl above wl the unpack skips: 4/2 writes two quadwords, then steps over two. With cl
    // below wl it fills: 1/3 takes one vector from the input for every three written.
    u32 cl, wl;
};

alignas(16) u8 vu1Data[0x4000];

void setUpCommand(u32 code)
{
    vif1State.activeCmd = code >> 24;
    setEeHwWord(Vif1Regs + 0x80, code);
    vif1UnpackSetup(&code);
}

double run(bool generated, const std::vector<u32>& data, u32 code)
{
    const double start = nowSeconds();
    for (u32 i = 0; i < commands; ++i)
    {
        // Repeated for each command because an unpack uses up the state it sets; its cost is
        // therefore inside both timings.
        setUpCommand(code);
        if (generated)
        {
            vif1State.packetWordsLeft = vif1State.dataWordsLeft + 4; // input follows, as in a DMA block
            nVifUnpack(1, reinterpret_cast<const u8*>(data.data()));
        }
        else
        {
            vif1UnpackLoop(reinterpret_cast<const u8*>(data.data()));
            vif1State.activeCmd = 0;
        }
    }
    return nowSeconds() - start;
}
} // namespace

int main(int argc, char** argv)
{
    // Text that is not a number parses as 0, which is raised to 1 so that the timed loops run.
    if (argc > 1)
        commands = std::max(1ul, std::strtoul(argv[1], nullptr, 10));
    createPageFaultEvents();
    nVifReserve(1);
    nVifReset(1);
    nVifBuildFixedTable();
    vuDataMem[1] = vu1Data;

    const Shape shapes[] = {
        {"V4-32", 12, false, 0, 4, 4},         {"V4-16", 13, false, 0, 4, 4},
        {"V3-32", 8, false, 0, 4, 4},          {"V2-16 masked", 5, true, 0, 4, 4},
        {"V4-8 offset", 14, false, 1, 4, 4},   {"S-32 difference", 0, false, 2, 4, 4},
        {"V4-5", 15, false, 0, 4, 4},          {"V4-32 skip 4/2", 12, false, 0, 4, 2},
        {"V3-32 fill 1/3", 8, false, 0, 1, 3},
    };
    std::printf("%u UNPACK commands of 64 vectors each\n", commands);
    std::printf("%-18s %14s %14s %8s\n", "shape", "generated Mv/s", "interp. Mv/s", "ratio");
    for (const Shape& s : shapes)
    {
        setEeHwWord(Vif1Regs + 0x40, s.wl << 8 | s.cl);
        setEeHwWord(Vif1Regs + 0x50, s.mode);
        setEeHwWord(Vif1Regs + 0x70, 0x1B6C1B6C);
        // NUM is 64 and the address is 0, so each command writes from the start of the buffer. The
        // masked V2-16 shape gives 0x60 | 0x10 | 5 = 0x75, hence 0x75400000.
        const u32 code = (0x60u | (s.masked ? 0x10 : 0) | s.format) << 24 | 64u << 16;
        // The largest shape, V4-32, reads 64 * 4 = 256 words, well within this.
        std::vector<u32> data(1024 + 4);
        for (u32 i = 0; i < data.size(); ++i)
            data[i] = i * 0x9E3779B9u;
        const double gen = run(true, data, code);
        const double interp = run(false, data, code);
        const double vectors = double(commands) * 64 / 1e6;
        // gen and interp are seconds, so a ratio above 1 means the generated routines are faster.
        // The default 200000 commands make 12.8 million vectors; 0.1 s would print 128.0.
        std::printf("%-18s %14.1f %14.1f %7.1fx\n", s.name, vectors / gen, vectors / interp, interp / gen);
    }
    return 0;
}
