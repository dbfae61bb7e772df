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

    // As the mixed random programs start: data memory and R nonzero.
    static void nonzeroDataMemoryAndR(VURegisters& u)
    {
        const u32 qwc = u.dataMemory == VU1.dataMemory ? 0x400 : 0x100;
        u32* words = reinterpret_cast<u32*>(u.dataMemory);
        for (u32 i = 0; i < qwc * 4; ++i)
            words[i] = 0x3F800000 + i * 0x1357;
        u.VI[VuRegR].UL[0] = 0x3F800010;
    }

    // The generator's program of the class from the generator's start state, on both back ends.
    void agreeOnGenerated(u32 seed, const char* instrClass, u32 pairs, void (*adjust)(VURegisters&))
    {
        VuProgramGenerator gen(seed);
        prepare(gen, gen.program(instrClass, pairs));
        adjustStart(adjust);
        svu().Reset();
        const VuRunOutcome expected = runOn(cpu());
        const VuRunOutcome got = runOn(svu());
        std::string fields;
        for (const std::string& f : differences(expected, got, "mixed"))
            if (!vuDeviationAllowed(f, "block"))
                fields += " " + f;
        EXPECT_TRUE(fields.empty()) << "seed " << seed << ": VU" << index() << " differs in" << fields
                                    << flagsOf(expected, got);
    }
};
