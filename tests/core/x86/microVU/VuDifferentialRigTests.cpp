/*
 * Tests the comparison rig and its program generator on both units. The interpreter is compared
 * with a second instance of itself, which must show no difference. It is then compared with a
 * wrapper that lets it run and changes one piece of state afterwards, so the rig has to name just
 * that piece. The generator has to repeat a program for the same seed and close it so that the
 * unit stops.
 */
#include "VuDifferentialRig.h"

namespace
{
// A back end that runs the interpreter and then spoils one result, as a faulty recompiler would.
class SkewedBackEnd final : public BaseVuCpuProvider
{
public:
    BaseVuCpuProvider& inner;
    void (*skew)(VURegisters&);

    SkewedBackEnd(BaseVuCpuProvider& cpu, void (*how)(VURegisters&)) : inner(cpu), skew(how) {}
    const char* GetShortName() const override { return "skewed"; }
    const wchar_t* GetLongName() const override { return L"skewed"; }
    void Reserve() override {}
    void Shutdown() override {}
    void Reset() override {}
    void Execute(u32 cycles) override
    {
        // The change comes after the run, so it lands on the final state and the program itself
        // executes unspoiled.
        inner.Execute(cycles);
        skew(inner.vuIndex ? VU1 : VU0);
    }
    void Clear(u32, u32) override {}
    u32 GetCacheReserve() const override { return 0; }
    void SetCacheReserve(u32) override {}
};
} // namespace

TEST_P(VuDifferentialRig, TheInterpreterAgreesWithItselfOnEveryClass)
{
    IntVU0Provider other0;
    IntVU1Provider other1;
    BaseVuCpuProvider& other = index() ? static_cast<BaseVuCpuProvider&>(other1) : other0;
    for (const char* instrClass : {"fmac", "integer", "fdiv"})
        compareRandomPrograms(cpu(), other, instrClass, 1, 20, 12);
}

TEST_P(VuDifferentialRig, AResultTheOtherBackEndGetsWrongIsNamed)
{
    struct Case
    {
        void (*skew)(VURegisters&);
        std::vector<std::string> fields;
    };
    // Each change is an XOR with a nonzero mask or a small addition, so the field differs whatever
    // value the program left in it.
    const Case cases[] = {
        {[](VURegisters& u) { u.VF[5].UL[0] ^= 1; }, {"VF5"}},
        {[](VURegisters& u) { u.VI[3].UL[0] += 1; }, {"VI3"}},
        {[](VURegisters& u) { u.VI[VuRegStatusFlag].UL[0] ^= 0x40; }, {"status"}},
        {[](VURegisters& u) { u.ACC.UL[3] ^= 1; }, {"ACC"}},
        {[](VURegisters& u) { u.cycle += 1; }, {"cycle"}},
        {[](VURegisters& u) { u.dataMemory[0x20] ^= 1; }, {"data memory"}},
        {[](VURegisters& u) { u.VI[VuRegTpc].UL[0] += 8; }, {"TPC"}},
    };
    for (const Case& c : cases)
    {
        SkewedBackEnd skewed(cpu(), c.skew);
        VuProgramGenerator gen(7);
        prepare(gen, gen.program("fmac", 4));
        // Both runs work on the same global registers, so the expected outcome has to be captured
        // before the skewed run.
        const VuRunOutcome expected = runOn(cpu());
        EXPECT_EQ(differences(expected, runOn(skewed), "fmac"), c.fields);
    }
}

TEST_P(VuDifferentialRig, DocumentedDeviationsAreAllowedOnlyInTheirClass)
{
    SkewedBackEnd skewed(cpu(), [](VURegisters& u) { u.VI[VuRegP].UL[0] ^= 1; });
    VuProgramGenerator gen(3);
    prepare(gen, gen.program("integer", 2));
    const VuRunOutcome expected = runOn(cpu());
    const VuRunOutcome got = runOn(skewed);
    // The same two outcomes are compared twice and just the class name differs: the flipped bit in
    // P passes under "efu" and is reported under "integer".
    EXPECT_TRUE(differences(expected, got, "efu").empty());
    EXPECT_EQ(differences(expected, got, "integer"), std::vector<std::string>{"P"});
}

TEST_P(VuDifferentialRig, TheGeneratorRepeatsItsProgramsBySeedAndEndsThem)
{
    VuProgramGenerator a(11), b(11), c(12);
    const std::vector<Pair> pa = a.program("fmac", 8), pb = b.program("fmac", 8), pc = c.program("fmac", 8);
    // Eight pairs asked for give ten: pair 8 carries the E bit, and pair 9 is its delay slot,
    // which still executes.
    ASSERT_EQ(pa.size(), 10u);
    auto same = [](const std::vector<Pair>& x, const std::vector<Pair>& y)
    { return std::memcmp(x.data(), y.data(), x.size() * sizeof(Pair)) == 0; };
    EXPECT_TRUE(same(pa, pb));
    EXPECT_FALSE(same(pa, pc));
    EXPECT_TRUE(pa[8].upper & Enc::E);

    prepare(a, pa);
    runOn(cpu());
    EXPECT_FALSE(running()) << "the program ends";
}

INSTANTIATE_TEST_SUITE_P(Units, VuDifferentialRig, ::testing::Values(0, 1));
