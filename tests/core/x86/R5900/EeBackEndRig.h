#pragma once

// Runs EE guest code on the interpreter or on the recompiler from the same start state, and
// compares what a guest program can observe afterwards. A run ends when execution reaches the
// stop address as the start of a block: both back ends call the entry-point hook there, and the
// test's emulation thread then stops the machine.

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Boot/ElfLoader.h"
#include "EE/R5900.h"
#include "Memory/PageProtect.h"
#include "VU/VuRegisters.h"
#include "core/EeCpuFixture.h"
#include "cpudetect.h"
#include "x86/R5900/EeRecompiler.h"

enum class EeBackEnd
{
    Interpreter,
    Recompiler,
};

inline const char* backEndName(EeBackEnd b)
{
    return b == EeBackEnd::Interpreter ? "interpreter" : "recompiler";
}

inline R5900CpuProvider& backEnd(EeBackEnd b)
{
    return b == EeBackEnd::Interpreter ? eeInterpreter : eeRecompiler;
}

// What a guest program can observe of the EE, the bytes of the memory it writes, and the vector
// units it reaches through COP2 and their memory windows: each unit's registers and its micro and
// data memories (micro then data). A state whose vu memories are empty leaves the units as a
// reset leaves them, over cleared memories.
struct EeObservableState
{
    R5900Registers regs;
    FpuRegisters fpu;
    std::vector<u8> memory;
    VURegisters vu[2] = {};
    std::vector<u8> vuMemory[2] = {};
};

inline VURegisters& vuUnit(int unit)
{
    return unit ? VU1 : VU0;
}

inline u32 vuMemorySize(int unit)
{
    return unit ? 0x4000 : 0x1000;
}

// VU0 and VU1 as a reset leaves them, over cleared memories; a test changes what it likes.
inline void setVuResetState(EeObservableState& s)
{
    for (int u = 0; u < 2; ++u)
    {
        std::memset(&s.vu[u], 0, sizeof(s.vu[u]));
        s.vu[u].VF[0].UL[3] = 0x3F800000;
        s.vuMemory[u].assign(2 * vuMemorySize(u), 0);
    }
}

// Differences the two back ends are meant to have, each with its reason. The comparison leaves
// these fields out; the random programs leave these instructions out.
struct AllowedDifference
{
    const char* what;
    const char* reason;
};
inline constexpr AllowedDifference eeAllowedDifferences[] = {
    {"cycle, COP0 Count, event schedule",
     "the recompiler charges a block's cost at its end, scaled by EECycleRate and doubled without dual "
     "issue; the interpreter charges each instruction's eighths as it runs"},
    {"instruction word (cpuRegs.code)", "the recompiler stores it only before calling an interpreter "
                                        "routine, and overwrites it at compile time"},
    {"ADD, SUB, DADD, DSUB, ADDI, DADDI overflow traps",
     "the recompiler's integer translators raise no overflow traps; the generator leaves these out"},
    {"FPU arithmetic; MAX.S, MIN.S and compares outside the full mode or on NaN patterns",
     "the recompiler computes in SSE under the EE's control word with its own clamps, or in its full "
     "mode with exponent 255 as an ordinary exponent; the interpreter rounds the clamped operands in "
     "double precision and orders NaNs as unordered; the generator leaves these out"},
    {"VU cycle, pipelines and the interpreter's own fields",
     "macro operations run on the VU interpreter or through microVU's emitters, which keep their "
     "pipelines and counts apart; the registers and memories are compared"},
    {"CFC1 of FCR31 after CTC1 of bits the FPU lacks",
     "the recompiler reads FCR31 through the mask of the FPU's bits; the interpreter reads it raw; the "
     "generator writes FCR31 only with the FPU's bits"},
};

// The reset values of the FPU's control registers.
inline constexpr u32 eeFpuResetFcr0 = 0x2E00;
inline constexpr u32 eeFpuResetFcr31 = 0x01000001;

// FPU start values: every FPR and ACC from pick() (a function returning a pattern), the control
// registers as a reset leaves them.
template <typename Pick>
void setFpuStartValues(FpuRegisters& fpu, Pick pick)
{
    for (FpuRegister& r : fpu.fpr)
        r.UL = pick();
    fpu.ACC.UL = pick();
    fpu.ACCflag = 0;
    fpu.fprc[0] = eeFpuResetFcr0;
    fpu.fprc[31] = eeFpuResetFcr31;
}

class EeBackEndTest : public EeCpuTest
{
protected:
    u32 scratchBase = 0;
    u32 scratchSize = 0;

    void SetUp() override
    {
        EeCpuTest::SetUp();
        if (!hostCpuInfo.identified)
            hostCpuInfo.Identify();
        // Again each time: another test's back-end pack may have shut it down.
        eeRecompiler.Reserve();
        createPageFaultEvents();
        eeRecompiler.Reset();
        machineThread.onGameStart = [this] { machineThread.mayRun = false; };
    }

    void TearDown() override
    {
        eeCpu = &eeInterpreter;
        eeRecompiler.Reset();
        ramClearPageProtection();
        EeCpuTest::TearDown();
    }

    // Runs from cpuRegs.pc until a block starts at stop.
    void runUntil(EeBackEnd b, u32 stop)
    {
        eeCpu = &backEnd(b);
        elfEntryPoint = stop;
        elfEntryReached = 0;
        machineThread.mayRun = true;
        machineThread.gameStarts = 0;
        eeCpu->Execute();
        EXPECT_EQ(machineThread.gameStarts, 1) << backEndName(b) << " did not reach " << std::hex << stop;
        machineThread.mayRun = true;
    }

    EeObservableState capture() const
    {
        EeObservableState s{cpuRegs, fpuRegs, {}, {VU0, VU1}, {}};
        if (scratchSize)
            s.memory.assign(host(scratchBase), host(scratchBase) + scratchSize);
        for (int u = 0; u < 2; ++u)
        {
            const VURegisters& unit = vuUnit(u);
            s.vuMemory[u].assign(unit.microMemory, unit.microMemory + vuMemorySize(u));
            s.vuMemory[u].insert(s.vuMemory[u].end(), unit.dataMemory, unit.dataMemory + vuMemorySize(u));
        }
        return s;
    }

    void restore(const EeObservableState& s)
    {
        cpuRegs = s.regs;
        fpuRegs = s.fpu;
        if (scratchSize)
            std::memcpy(host(scratchBase), s.memory.data(), scratchSize);
        EeObservableState reset;
        setVuResetState(reset);
        const EeObservableState& vu = s.vuMemory[0].empty() ? reset : s;
        for (int u = 0; u < 2; ++u)
        {
            VURegisters& unit = vuUnit(u);
            u8* const micro = unit.microMemory;
            u8* const data = unit.dataMemory;
            unit = vu.vu[u];
            unit.microMemory = micro;
            unit.dataMemory = data;
            std::memcpy(micro, vu.vuMemory[u].data(), vuMemorySize(u));
            std::memcpy(data, vu.vuMemory[u].data() + vuMemorySize(u), vuMemorySize(u));
        }
    }

    // The differences outside the allow-list, one line each.
    static std::string differences(const EeObservableState& a, const EeObservableState& b)
    {
        std::ostringstream out;
        out << std::hex;
        auto word = [&out](const std::string& name, u64 x, u64 y)
        {
            if (x != y)
                out << name << ": " << x << " vs " << y << "\n";
        };
        for (int r = 0; r < 32; ++r)
            for (int h = 0; h < 2; ++h)
                word("GPR" + std::to_string(r) + (h ? ".hi" : ".lo"), a.regs.GPR[r].UD[h],
                     b.regs.GPR[r].UD[h]);
        for (int h = 0; h < 2; ++h)
        {
            word(h ? "HI.hi" : "HI.lo", a.regs.HI.UD[h], b.regs.HI.UD[h]);
            word(h ? "LO.hi" : "LO.lo", a.regs.LO.UD[h], b.regs.LO.UD[h]);
        }
        word("SA", a.regs.SA, b.regs.SA);
        word("pc", a.regs.pc, b.regs.pc);
        for (int r = 0; r < 32; ++r)
            if (r != 9)
                word("COP0 " + std::to_string(r), a.regs.CP0.r[r], b.regs.CP0.r[r]);
        for (int r = 0; r < 32; ++r)
            word("FPR" + std::to_string(r), a.fpu.fpr[r].UL, b.fpu.fpr[r].UL);
        word("FCR31", a.fpu.fprc[31], b.fpu.fprc[31]);
        word("ACC", a.fpu.ACC.UL, b.fpu.ACC.UL);
        word("ACCflag", a.fpu.ACCflag, b.fpu.ACCflag);
        for (size_t i = 0; i < a.memory.size() && i < b.memory.size(); ++i)
            word("memory +" + std::to_string(i), a.memory[i], b.memory[i]);
        for (int u = 0; u < 2; ++u)
        {
            const std::string vu = "VU" + std::to_string(u) + " ";
            for (int r = 0; r < 32; ++r)
                for (int f = 0; f < 4; ++f)
                    word(vu + "VF" + std::to_string(r) + "xyzw"[f], a.vu[u].VF[r].UL[f], b.vu[u].VF[r].UL[f]);
            for (int r = 0; r < 32; ++r)
                word(vu + "VI" + std::to_string(r), a.vu[u].VI[r].UL[0], b.vu[u].VI[r].UL[0]);
            for (int f = 0; f < 4; ++f)
                word(vu + "ACC" + "xyzw"[f], a.vu[u].ACC.UL[f], b.vu[u].ACC.UL[f]);
            for (size_t i = 0; i < a.vuMemory[u].size() && i < b.vuMemory[u].size(); i += 4)
            {
                u32 x, y;
                std::memcpy(&x, &a.vuMemory[u][i], 4);
                std::memcpy(&y, &b.vuMemory[u][i], 4);
                const u32 size = vuMemorySize(u);
                word(vu + (i < size ? "micro +" : "data +") + std::to_string(i % size), x, y);
            }
        }
        return out.str();
    }

    // Runs the program from the state on both back ends and returns their differences.
    std::string compareBackEnds(const GuestProgram& prog, const EeObservableState& start, u32 stop)
    {
        EeObservableState after[2];
        for (EeBackEnd b : {EeBackEnd::Interpreter, EeBackEnd::Recompiler})
        {
            std::memcpy(host(prog["start"]), prog.image.data(), prog.image.size());
            restore(start);
            eeRecompiler.Reset();
            runUntil(b, stop);
            after[static_cast<int>(b)] = capture();
        }
        return differences(after[0], after[1]);
    }
};
