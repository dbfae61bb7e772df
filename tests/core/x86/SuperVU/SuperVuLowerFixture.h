#pragma once

#include <string>
#include <vector>

#include "SuperVuRigFixture.h"
#include "core/x86/microVU/MicroVuLowerFixture.h"

// The rig under the interpreter's rounding and without the speed hacks that drop flag updates.
class SuperVuLowerTest : public SuperVuRig
{
protected:
    void SetUp() override
    {
        SuperVuRig::SetUp();
        useInterpreterRounding();
        svu().Reserve();
        svu().Reset();
    }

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
        const std::string fields = blockDifferences(expected, got, instrClass);
        EXPECT_TRUE(fields.empty()) << name << ": VU" << index() << " differs in" << fields;
        EXPECT_FALSE(running()) << name;
        return got;
    }

    void runAll(const std::vector<LowerCase>& cases, void (*adjust)(VURegisters&) = nullptr)
    {
        for (const LowerCase& c : cases)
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
