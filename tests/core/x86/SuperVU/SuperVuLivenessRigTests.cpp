// The liveness analysis against the interpreter: a register whose value at the start changes what
// the program leaves must be live before the program's first pair.

#include "SuperVuGraphFixture.h"
#include "core/x86/microVU/VuDifferentialRig.h"

namespace
{
// The interpreter, with one register changed before the program's first slice.
class PerturbedStart final : public BaseVuCpuProvider
{
public:
    PerturbedStart(BaseVuCpuProvider& cpu, void (*how)(VURegisters&)) : m_inner(cpu), m_perturb(how) {}
    const char* GetShortName() const override { return "perturbed"; }
    const wchar_t* GetLongName() const override { return L"perturbed"; }
    void Reserve() override {}
    void Shutdown() override {}
    void Reset() override {}
    void Execute(u32 cycles) override
    {
        if (!m_done)
            m_perturb(m_inner.vuIndex ? VU1 : VU0);
        m_done = true;
        m_inner.Execute(cycles);
    }
    void Clear(u32, u32) override {}
    u32 GetCacheReserve() const override { return 0; }
    void SetCacheReserve(u32) override {}

private:
    BaseVuCpuProvider& m_inner;
    void (*m_perturb)(VURegisters&);
    bool m_done = false;
};

struct LiveAtEntry
{
    u32 vi, vf;
};
} // namespace

class SuperVuLivenessRig : public VuDifferentialRig
{
protected:
    void TearDown() override
    {
        svuBlockList.clear();
        sVUshutdown(index());
        VuDifferentialRig::TearDown();
    }

    // Whether the interpreter's outcome changes with the perturbed start.
    bool matters(const std::vector<Pair>& program, void (*perturb)(VURegisters&))
    {
        VuProgramGenerator gen(5);
        prepare(gen, program);
        const VuRunOutcome expected = runOn(cpu());
        PerturbedStart perturbed(cpu(), perturb);
        return !differences(expected, runOn(perturbed), "liveness").empty();
    }

    // The masks the analysis has live before the first pair of the program at 0.
    LiveAtEntry analysedEntry(const std::vector<Pair>& program)
    {
        reset();
        load(program);
        svuCompilingVU = index();
        svuCurrentVU = &unit();
        svuCurrentFunction = nullptr;
        sVUresetLists(index());
        svuBlockList.clear();
        VuRecBaseBlock* first = sVUbuildBlockGraph(nullptr, 0, svuEmptyPipelines());
        for (const auto& block : svuBlockList)
            sVUlocalLiveness(*block);
        sVUsolveLiveness();
        const VuRecInstruction& rec = first->insts.front();
        return {rec.liveIn[0], rec.liveIn[1]};
    }

    static std::vector<Pair> ended(std::vector<Pair> program)
    {
        program.push_back({Enc::E | Enc::nop, Enc::lnop});
        program.push_back({Enc::nop, Enc::lnop});
        return program;
    }
};

// VF16 and VF17 share bit numbers with the status and MAC flags of the other mask. A full write
// that reads its own destination, then a later full write, with a flag left that depends on the
// first result: the start value of the register matters.
TEST_P(SuperVuLivenessRig, Vf16AndVf17ReadByAFullWriteOfThemselvesAreLive)
{
    for (u32 r : {16u, 17u})
    {
        const std::vector<Pair> program =
            ended({{SvuEnc::add(15, r, r, 1), Enc::lnop}, {SvuEnc::add(15, r, 2, 3), Enc::lnop}});
        // vf(r) = -vf1 makes the first sum zero: the sticky zero flag stays set.
        static u32 reg;
        reg = r;
        const bool interpreterSays = matters(program,
                                             [](VURegisters& u)
                                             {
                                                 for (int i = 0; i < 4; ++i)
                                                     u.VF[reg].UL[i] = u.VF[1].UL[i] ^ 0x80000000u;
                                             });
        ASSERT_TRUE(interpreterSays) << "VF" << r;
        EXPECT_TRUE(analysedEntry(program).vf & (1u << r)) << "VF" << r;
    }
}

// A partial ACC write keeps ACC's other fields: ACC is live before it. VF19, whose bit number ACC
// has in the other mask, is marked live too although nothing reads it: an over-approximation that
// costs at most a write-back, never a wrong value.
TEST_P(SuperVuLivenessRig, APartialAccWriteKeepsAccLiveAndVf19OnlyOverApproximated)
{
    const std::vector<Pair> program =
        ended({{SvuEnc::adda(8, 1, 2), Enc::lnop}, {SvuEnc::add(15, 19, 2, 3), Enc::lnop}});
    const LiveAtEntry live = analysedEntry(program);
    ASSERT_TRUE(matters(program, [](VURegisters& u) { u.ACC.UL[3] ^= 0x00400000u; }));
    EXPECT_TRUE(live.vi & VuUsesAcc);
    EXPECT_FALSE(matters(program, [](VURegisters& u) { u.VF[19].UL[0] ^= 0x00400000u; }));
    EXPECT_TRUE(live.vf & (1u << 19));
}

INSTANTIATE_TEST_SUITE_P(Units, SuperVuLivenessRig, ::testing::Values(0, 1));
