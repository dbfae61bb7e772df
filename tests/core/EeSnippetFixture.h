#pragma once

#include "EeCpuFixture.h"

// Fills $2 before a snippet, so an unwritten half shows.
constexpr u64 SnippetSentinel = 0x5555555555555555ull;

// Guest snippets that end in an exception (a closing "break", or the fault under test): the test
// presets registers, runs a snippet until pc reaches an exception vector and reads the result.
class EeSnippetTest : public EeCpuTest
{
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
        for (int i = 0; i < 8 && cpuRegs.pc != GeneralVector && cpuRegs.pc != RefillVector; ++i)
            eeInterpreter.Step();
        EXPECT_TRUE(cpuRegs.pc == GeneralVector || cpuRegs.pc == RefillVector) << label << " ran on";
        return cpuRegs.CP0.Cause;
    }

    // What a minimal guest handler does: resume after the faulting instruction.
    static void returnFromException()
    {
        cpuRegs.pc = cpuRegs.CP0.EPC + 4;
        cpuRegs.CP0.Status &= ~COP0_STATUS_EXL;
    }
};
