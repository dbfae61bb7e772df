// Prints micro instruction pairs per second of VU1 on its interpreter, microVU and SuperVU side by
// side, on a counted loop of FMAC and integer pairs run from its start to its E bit through each
// back end's Execute. A back end that cannot reserve says so in place of its figures. Not a test:
// run it by hand on a quiet machine.
//
//     vu_rec_bench [program runs per pass, default 100]

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "BenchClock.h"
#include "BenchHost.h"
#include "Utilities/Exceptions.h"
#include "Utilities/PageFaultSource.h"
#include "core/VU/VuMicroFixture.h"
#include "cpudetect.h"
#include "x86/SuperVU/SuperVu.h"
#include "x86/microVU/MicroVu.h"
#include "x86/microVU/MicroVuCompiler.h"

namespace
{
constexpr int Passes = 5;
constexpr u32 Iterations = 0x7FFF; // the largest IADDIU immediate
u32 runsPerPass = 100;

constexpr u32 ibne(u32 it, u32 is, s32 offset)
{
    return Enc::lower(0x29, 0, it, is, u32(offset));
}

// VI1 counts the turns of a loop of five pairs: three FMAC operations on independent registers,
// the count and a second integer addition beside them, and the branch back with an addition in its
// delay slot. The count is written two pairs before the branch: microVU gives a branch right after
// the write the register's old value, and the interpreter the new one.
const std::vector<Pair> LoopProgram = {
    {Enc::nop, Enc::iaddiu(1, 0, Iterations)},
    {Enc::add(15, 1, 1, 2), Enc::isubiu(1, 1, 1)},
    {Enc::upper(0x2A, 15, 5, 4, 3), Enc::iaddiu(2, 2, 1)}, // MUL VF3, VF4, VF5
    {Enc::add(15, 6, 6, 7), Enc::lnop},
    {Enc::nop, ibne(1, 0, -4)},
    {Enc::add(15, 8, 8, 2), Enc::lnop},
    {Enc::E | Enc::nop, Enc::lnop},
    {Enc::nop, Enc::lnop},
};
constexpr double PairsPerRun = 1 + 5.0 * Iterations + 2;

struct BackEnd
{
    const char* name;
    BaseVuCpuProvider& cpu;
    std::string unavailable; // why it cannot run, or empty
};

class VuRecBench : public VuUnitTest
{
protected:
    MicroVU1Recompiler microVu;
    SuperVU1Recompiler superVu;

    void SetUp() override
    {
        m_unit = 1;
        VuUnitTest::SetUp();
        setUpBenchHost();
        createPageFaultEvents();
    }
    void TearDown() override
    {
        microVu.Shutdown();
        superVu.Shutdown();
        VuUnitTest::TearDown();
    }

    // Reserves the back end; the reason it refused, or empty.
    static std::string reserve(BaseVuCpuProvider& cpu)
    {
        try
        {
            cpu.Reserve();
            cpu.Reset();
            return {};
        }
        catch (const Exception::RuntimeError& ex)
        {
            return std::string(ex.DiagnosticText().utf8_str());
        }
    }

    // One run of the loop from its start to its end; false when it did not end where it should.
    bool runOnce(BaseVuCpuProvider& cpu)
    {
        for (u32 r = 1; r < 9; ++r)
            setVf(r, One, Two, Three, One);
        unit().VI[2].UL[0] = 0;
        start();
        for (int slice = 0; slice < 1000000 && running(); ++slice)
            cpu.Execute(1u << 20);
        return !running() && vi(1) == 0 && vi(2) == Iterations;
    }
};

TEST_F(VuRecBench, PrintsTheRatesOfEveryBackEnd)
{
    BackEnd backEnds[] = {{"interpreter", cpu(), {}}, {"microVU", microVu, {}}, {"SuperVU", superVu, {}}};
    for (BackEnd& b : backEnds)
        if (&b.cpu != &cpu())
            b.unavailable = reserve(b.cpu);
    load(LoopProgram);

    std::printf("VU1: %u runs of a %u-turn loop of 5 pairs per pass (M pairs/s)\n", runsPerPass, Iterations);
    for (const BackEnd& b : backEnds)
        if (!b.unavailable.empty())
            std::printf("%s: not available (%s)\n", b.name, b.unavailable.c_str());
    std::printf("       ");
    for (const BackEnd& b : backEnds)
        if (b.unavailable.empty())
            std::printf(" %12s", b.name);
    std::printf("\n");

    double best[std::size(backEnds)] = {};
    for (int pass = 0; pass < Passes; ++pass)
    {
        std::printf("pass %d:", pass + 1);
        for (size_t i = 0; i < std::size(backEnds); ++i)
        {
            BackEnd& b = backEnds[i];
            if (!b.unavailable.empty())
                continue;
            const double begin = nowSeconds();
            for (u32 run = 0; run < runsPerPass; ++run)
                ASSERT_TRUE(runOnce(b.cpu)) << b.name << " did not run the loop to its end";
            const double rate = PairsPerRun * runsPerPass / (nowSeconds() - begin) / 1e6;
            best[i] = rate > best[i] ? rate : best[i];
            std::printf(" %12.1f", rate);
        }
        std::printf("\n");
    }
    std::printf("best:  ");
    for (size_t i = 0; i < std::size(backEnds); ++i)
        if (backEnds[i].unavailable.empty())
            std::printf(" %12.1f", best[i]);
    std::printf("\n");
}
} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (argc > 1)
        runsPerPass = static_cast<u32>(std::strtoul(argv[1], nullptr, 10));
    return RUN_ALL_TESTS();
}
