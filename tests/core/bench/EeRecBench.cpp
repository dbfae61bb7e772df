// Prints guest instructions per second of the EE interpreter and the EE recompiler side by side,
// on the interpreter benchmark's integer loop, each through its back end's Execute. The EE runs
// over the unit tests' machine (the units beside it stubbed), so no GS thread has to take the
// vsyncs. Not a test: run it by hand on a quiet machine.
//
//     ee_rec_bench [iterations per pass, default 20000000]

#include <cstdio>
#include <cstdlib>

#include "BenchClock.h"
#include "BenchHost.h"
#include "core/x86/R5900/EeBackEndRig.h"

namespace
{
constexpr int Passes = 5;
u32 iterations = 20000000;

class EeRecBench : public EeBackEndTest
{
};

TEST_F(EeRecBench, PrintsBothRates)
{
    const GuestProgram prog = load("bench_loop");
    const u32 start = prog["start"], loop = prog["loop"], done = prog["done"];
    // The compiled branch ends its block with a jump to the instruction after its delay slot.
    const u32 stop = done;
    const double perPass = double(iterations) * ((done - loop) / 4) + (loop - start) / 4;
    std::printf("%u iterations of a %u-instruction loop per pass (M guest instructions/s)\n", iterations,
                (done - loop) / 4);
    std::printf("         interpreter  recompiler\n");
    double best[2] = {};
    for (int pass = 0; pass < Passes; ++pass)
    {
        double rate[2];
        for (EeBackEnd b : {EeBackEnd::Interpreter, EeBackEnd::Recompiler})
        {
            cpuRegs = {};
            cpuRegs.pc = start;
            cpuRegs.GPR[4].UD[0] = iterations;
            eeRecompiler.Reset();
            const double begin = nowSeconds();
            runUntil(b, stop);
            const double seconds = nowSeconds() - begin;
            ASSERT_EQ(cpuRegs.GPR[4].UD[0], 0u) << backEndName(b) << " did not finish the loop";
            const int i = static_cast<int>(b);
            rate[i] = perPass / seconds / 1e6;
            best[i] = rate[i] > best[i] ? rate[i] : best[i];
        }
        std::printf("pass %d: %11.1f %11.1f\n", pass + 1, rate[0], rate[1]);
    }
    std::printf("best:   %11.1f %11.1f\n", best[0], best[1]);
}
} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    setUpBenchHost();
    if (argc > 1)
        iterations = static_cast<u32>(std::strtoul(argv[1], nullptr, 10));
    return RUN_ALL_TESTS();
}
