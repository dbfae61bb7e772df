#pragma once

#include <cstdlib>
#include <cstring>

#include "EeBackEndChoice.h"
#include "EeCpuFixture.h"
#include "EeProgramRun.h"
#include "Memory/PageProtect.h"
#include "cpudetect.h"

// Fills $2 before a snippet, so an unwritten half shows.
constexpr u64 SnippetSentinel = 0x5555555555555555ull;

// Guest snippets that end in an exception (a closing "break", or the fault under test): the test
// presets registers, runs a snippet until pc reaches an exception vector and reads the result.
//
// The fixture's back end is a parameter: TAVRO_EE_BACK_END=recompiler runs every snippet on the
// recompiler's Execute, which is stopped at the first event test that finds pc at a vector (a
// recompiled block reaches one after every instruction that moved the pc); any other value, or
// none, steps the interpreter.
class EeSnippetTest : public EeCpuTest
{
public:
    static bool onRecompiler() { return eeTestsOnRecompiler(); }

protected:
    static constexpr u32 GeneralVector = 0x80000180;
    static constexpr u32 RefillVector = 0x80000000;
    static constexpr u32 CauseBreak = 0x24;

    GuestProgram prog = GuestProgram("");

    void loadProgram(const std::string& name) { prog = load(name); }

    // Clears the register file, fills $2 with the sentinel in both halves and presets $4 and $5.
    static void presetRegisters(u64 a, u64 b)
    {
        cpuRegs = {};
        cpuRegs.GPR[2].UD[0] = SnippetSentinel;
        cpuRegs.GPR[2].UD[1] = SnippetSentinel;
        cpuRegs.GPR[4].UD[0] = a;
        cpuRegs.GPR[5].UD[0] = b;
    }

    // Runs from the label to the first exception vector; returns Cause.
    u32 run(const std::string& label)
    {
        cpuRegs.pc = prog[label];
        if (onRecompiler())
            runOnRecompiler();
        else
            for (int i = 0; i < 8 && !atVector(); ++i)
                eeInterpreter.Step();
        EXPECT_TRUE(atVector()) << label << " ran on";
        return cpuRegs.CP0.Cause;
    }

    void SetUp() override
    {
        EeCpuTest::SetUp();
        if (onRecompiler())
            prepareEeRecompiler();
    }

    void TearDown() override
    {
        if (onRecompiler())
            leaveEeRecompiler();
        EeCpuTest::TearDown();
    }

protected:
    static bool atVector() { return cpuRegs.pc == GeneralVector || cpuRegs.pc == RefillVector; }

    // Thrown from VU0's turn in an event test to end a recompiled run.
    struct StopRun
    {
    };

    // VU0's turn in each event test ends the run once pc is at a vector, or after too many; until
    // then VU0 takes its turn as before.
    struct StopAtVector : EventTestCounter
    {
        BaseVuCpuProvider* vu0;
        int events = 0;
        explicit StopAtVector(BaseVuCpuProvider* inner) : vu0(inner) {}
        void Execute(u32 cycles) override { vu0->Execute(cycles); }
        void ExecuteBlock(bool startUp) override
        {
            if (atVector() || ++events > 1000)
                throw StopRun();
            vu0->ExecuteBlock(startUp);
        }
    };

    void runOnRecompiler()
    {
        // A spin loop at each vector reaches an event test there, whatever way the pc arrived.
        static const GuestProgram spinner("rec_blocks");
        const u32 spin = spinner["spin"] - spinner["start"];
        u8 saved[2][8];
        const u32 vectors[2] = {GeneralVector, RefillVector};
        for (int v = 0; v < 2; ++v)
        {
            std::memcpy(saved[v], host(vectors[v]), 8);
            std::memcpy(host(vectors[v]), spinner.image.data() + spin, 8);
        }
        BaseVuCpuProvider* const savedVu0 = vu0Cpu;
        StopAtVector stop(savedVu0);
        vu0Cpu = &stop;
        eeCpu = &eeRecompiler;
        EeProgramRun::resetQuietly();
        try
        {
            eeRecompiler.Execute();
        }
        catch (const StopRun&)
        {
        }
        eeCpu = &eeInterpreter;
        vu0Cpu = savedVu0;
        for (int v = 0; v < 2; ++v)
            std::memcpy(host(vectors[v]), saved[v], 8);
    }

    // What a minimal guest handler does: resume after the faulting instruction.
    static void returnFromException()
    {
        cpuRegs.pc = cpuRegs.CP0.EPC + 4;
        cpuRegs.CP0.Status &= ~COP0_STATUS_EXL;
    }
};
