#pragma once

#include <string>
#include <vector>

#include "FakeSuperVuEmitter.h"
#include "core/x86/microVU/MicroVuLowerFixture.h"
#include "x86/SuperVU/SuperVu.h"
#include "x86/SuperVU/SuperVuState.h"

// The rig with SuperVU's real code generator, under the interpreter's rounding and without the
// speed hacks that drop flag updates.
class SuperVuLowerTest : public VuDifferentialRig
{
protected:
    struct Case
    {
        const char* name;
        std::vector<Pair> program;
        const char* instrClass = "lower";
    };

    SuperVU0Recompiler m_svu0;
    SuperVU1Recompiler m_svu1;
    RecompilerConfig m_savedRec = emuConfig.Cpu.Recompiler;
    SpeedhackConfig m_savedSpeed = emuConfig.Speedhacks;
    SseMxcsr m_savedVuMxcsr = vuMxcsr;

    void SetUp() override
    {
        VuDifferentialRig::SetUp();
        createPageFaultEvents();
        hostCpuInfo.Identify();
        vuMxcsr.bitmask = emuConfig.Cpu.VuMxcsr.bitmask & ~MxcsrRoundMask;
        emuConfig.Speedhacks.vuFlagHack = false;
        emuConfig.Speedhacks.vuMinMax = false;
        svuCodeGenBuilt = true;
        fakeSuperVuEmitter = {};
        fakeSuperVuEmitter.real = true;
        svu().Reserve();
        svu().Reset();
    }
    void TearDown() override
    {
        m_svu0.Shutdown();
        m_svu1.Shutdown();
        svuCodeGenBuilt = false;
        fakeSuperVuEmitter = {};
        vuMxcsr = m_savedVuMxcsr;
        emuConfig.Cpu.Recompiler = m_savedRec;
        emuConfig.Speedhacks = m_savedSpeed;
        VuDifferentialRig::TearDown();
    }

    SuperVuRecompiler& svu() { return index() ? static_cast<SuperVuRecompiler&>(m_svu1) : m_svu0; }

    // The program on the interpreter and on SuperVU from the same state; differences outside the
    // class's (and the block shape's) allowed deviations fail. Returns the SuperVU outcome.
    VuRunOutcome agree(const std::string& name, const std::vector<Pair>& program,
                       const std::string& instrClass = "lower", void (*adjust)(VURegisters&) = nullptr)
    {
        VuProgramGenerator gen(1);
        prepare(gen, program);
        if (adjust)
            adjustStart(adjust);
        svu().Reset();
        const VuRunOutcome expected = runOn(cpu());
        const VuRunOutcome got = runOn(svu());
        std::string fields;
        for (const std::string& f : differences(expected, got, instrClass))
            if (!vuDeviationAllowed(f, "block"))
                fields += " " + f;
        EXPECT_TRUE(fields.empty()) << name << ": VU" << index() << " differs in" << fields;
        EXPECT_FALSE(running()) << name;
        return got;
    }

    void runAll(const std::vector<Case>& cases, void (*adjust)(VURegisters&) = nullptr)
    {
        for (const Case& c : cases)
            agree(c.name, c.program, c.instrClass, adjust);
    }

    // The program on SuperVU alone from the prepared state, adjusted.
    VuRunOutcome runSvu(const std::vector<Pair>& program, void (*adjust)(VURegisters&) = nullptr)
    {
        VuProgramGenerator gen(1);
        prepare(gen, program);
        if (adjust)
            adjustStart(adjust);
        svu().Reset();
        return runOn(svu());
    }
};
