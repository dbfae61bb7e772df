#include <gtest/gtest.h>

#include "FakeSuperVuEmitter.h"
#include "Utilities/PageFaultSource.h"
#include "core/x86/microVU/VuDifferentialRig.h"
#include "x86/SuperVU/SuperVu.h"
#include "x86/SuperVU/SuperVuCodeGen.h"

namespace
{
constexpr u32 Nop = Enc::nop, ENop = Enc::E | Enc::nop, Lnop = Enc::lnop;

constexpr u32 branch(u32 op, u32 it, u32 is, s32 offset)
{
    return Enc::lower(op, 0, it, is, u32(offset));
}
constexpr u32 B = 0x20, BAL = 0x21, JR = 0x24, JALR = 0x25, IBEQ = 0x28, IBNE = 0x29, IBLTZ = 0x2C,
              IBGTZ = 0x2D, IBLEZ = 0x2E, IBGEZ = 0x2F;

// The rig with SuperVU's real code generator as the other back end.
class SuperVuCodeGenTest : public VuDifferentialRig
{
protected:
    SuperVU0Recompiler svu0;
    SuperVU1Recompiler svu1;

    void SetUp() override
    {
        VuDifferentialRig::SetUp();
        createPageFaultEvents();
        svuCodeGenBuilt = true;
        fakeSuperVuEmitter = {};
        fakeSuperVuEmitter.real = true;
        svu().Reserve();
    }
    void TearDown() override
    {
        svu0.Shutdown();
        svu1.Shutdown();
        svuCodeGenBuilt = false;
        fakeSuperVuEmitter = {};
        svuVu1CycleBudget = SvuVu1DefaultBudget;
        VuDifferentialRig::TearDown();
    }

    SuperVuRecompiler& svu() { return index() ? static_cast<SuperVuRecompiler&>(svu1) : svu0; }

    // The program from the prepared state on both back ends; the outcomes must agree (cycles aside:
    // the interpreter also counts the drain of its pipelines).
    void expectAgreement(const std::vector<Pair>& program, void (*setUp)(VURegisters&) = nullptr)
    {
        VuProgramGenerator gen(7);
        prepare(gen, program);
        if (setUp)
        {
            setUp(unit());
            keepAsStart();
        }
        const VuRunOutcome expected = runOn(cpu());
        svu().Reset();
        const VuRunOutcome got = runOn(svu());
        std::string fields;
        for (const std::string& f : differences(expected, got, "block"))
            fields += " " + f;
        EXPECT_TRUE(fields.empty()) << "VU" << index() << " differs in" << fields << " (TPC " << std::hex
                                    << expected.regs.VI[VuRegTpc].UL[0] << " / "
                                    << got.regs.VI[VuRegTpc].UL[0] << ")";
    }
};

TEST_P(SuperVuCodeGenTest, AProgramEndsAtItsEBitPairWithTheUnitStopped)
{
    expectAgreement({{Nop, Lnop}, {ENop, Lnop}, {Nop, Lnop}});
    EXPECT_EQ(unit().VI[VuRegTpc].UL[0], 0x18u);
    EXPECT_FALSE(running());
}

INSTANTIATE_TEST_SUITE_P(BothUnits, SuperVuCodeGenTest, ::testing::Values(0, 1));
} // namespace
