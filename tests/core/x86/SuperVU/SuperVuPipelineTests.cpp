// SuperVU's pipeline timing against the interpreter: when Q and P land after DIV, SQRT, RSQRT and
// the function unit, when the status, MAC and clip flags reach their readers inside a block and in
// the blocks after it, and which value a branch reads of a VI register the pair before it writes.
// The operands are exact, so that the values differ only where the timing does.

#include <algorithm>
#include <cstring>

#include "SuperVuRigFixture.h"
#include "core/x86/microVU/MicroVuLowerFixture.h"
#include "x86/SuperVU/SuperVu.h"
#include "x86/SuperVU/SuperVuState.h"

namespace
{
constexpr u32 Nop = Enc::nop, Lnop = Enc::lnop, ENop = Enc::E | Enc::nop;
constexpr u32 IBEQ = 0x28, IBNE = 0x29, JR = 0x24;

constexpr u32 branch(u32 op, u32 it, u32 is, s32 offset)
{
    return Enc::lower(op, 0, it, is, u32(offset));
}
constexpr u32 mulq(u32 fd, u32 fs)
{
    return Enc::upper(0x1C, 15, 0, fs, fd);
}
constexpr u32 addqTo(u32 fd)
{
    return Enc::addq(15, fd, fd);
}
constexpr u32 esadd(u32 fs)
{
    return Enc::efu(0, 0x1C, 15, fs);
}
constexpr u32 esum(u32 fs)
{
    return Enc::efu(2, 0x1D, 15, fs);
}
constexpr u32 ercprW(u32 fs)
{
    return Enc::efu(2, 0x1E, 3, fs);
}
constexpr u32 clip(u32 fs, u32 ft)
{
    return Enc::upper(0x3F, 14, ft, fs, 7);
}
constexpr u32 fsand(u32 it)
{
    return Enc::fsOp(0x16, it, 0x03F);
}
constexpr u32 fmandAll(u32 it)
{
    return Enc::fmOp(0x1A, it, 15);
}

u32 F(float f)
{
    u32 u;
    std::memcpy(&u, &f, 4);
    return u;
}

// Exact operands: DIV VF1.x / VF2.x = 3, VF1.y / VF2.x = 4, SQRT VF1.w = 4, RSQRT VF1.x / sqrt(VF1.z)
// = 2; ESADD VF4 = 9, ESUM VF4 = 5, ERCPR VF2.w = 0.25. MULq of VF3 is Q. ADD VF5 + VF6 and CLIP of
// VF5 by VF7.w give MAC, status and clip bits in several fields.
void exactOperands(VURegisters& u)
{
    u.VF[1] = {{F(6), F(8), F(9), F(16)}};
    u.VF[2] = {{F(2), F(1), F(0.5f), F(4)}};
    u.VF[3] = {{F(1), F(1), F(1), F(1)}};
    u.VF[4] = {{F(1), F(2), F(2), 0}};
    u.VF[5] = {{F(2), F(-2), 0, F(3)}};
    u.VF[6] = {{0, 0, 0, F(-5)}};
    u.VF[7] = {{0, 0, 0, F(1)}};
    for (u32 r = 10; r < 32; ++r)
        u.VF[r] = {{F(0.5f), F(0.5f), F(0.5f), F(0.5f)}};
    for (u32 r = 1; r < 15; ++r)
        u.VI[r].UL[0] = 0;
    u.VI[15].UL[0] = 0xFFFF;
    u.VI[VuRegQ].UL[0] = F(5);
    u.VI[VuRegP].UL[0] = F(7);
    u.VI[VuRegStatusFlag].UL[0] = u.statusFlag = 0;
    u.VI[VuRegMacFlag].UL[0] = u.macFlag = 0;
    u.VI[VuRegClipFlag].UL[0] = u.clipFlag = 0;
}

u32 startVi1;
void exactOperandsAndVi1(VURegisters& u)
{
    exactOperands(u);
    u.VI[1].UL[0] = startVi1;
}

// Each upper word in a pair of its own with a NOP lower half.
std::vector<Pair> uppers(std::initializer_list<u32> words)
{
    std::vector<Pair> p;
    for (u32 w : words)
        p.push_back({w, Lnop});
    return p;
}

std::vector<Pair> operator+(std::vector<Pair> a, const std::vector<Pair>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// MULq into VF10, VF11, ... one pair each: the Q each pair saw.
std::vector<Pair> qReads(u32 n, u32 firstFd = 10)
{
    std::vector<Pair> p;
    for (u32 i = 0; i < n; ++i)
        p.push_back({mulq(firstFd + i, 3), Lnop});
    return p;
}

// MFP into VF10, VF11, ...: the P each pair saw.
std::vector<Pair> pReads(u32 n, u32 firstFt = 10)
{
    std::vector<Pair> p;
    for (u32 i = 0; i < n; ++i)
        p.push_back({Nop, Enc::mfp(15, firstFt + i)});
    return p;
}

// Lower ops in turn with NOP upper halves.
std::vector<Pair> lowers(std::initializer_list<u32> words)
{
    std::vector<Pair> p;
    for (u32 w : words)
        p.push_back({Nop, w});
    return p;
}

const std::vector<Pair> programEnd = {{ENop, Lnop}, {Nop, Lnop}};

struct Case
{
    const char* name;
    std::vector<Pair> program;
    u32 vi1 = 0;
};
} // namespace

class SuperVuPipelineTest : public SuperVuRig
{
protected:
    void SetUp() override
    {
        SuperVuRig::SetUp();
        useInterpreterRounding();
        svu().Reserve();
    }

    // The case on the interpreter and on SuperVU from the exact operands (VI1 as the case gives);
    // differences beyond the cycle count and the class's allowed deviations fail. Returns both
    // outcomes, the interpreter's first.
    std::pair<VuRunOutcome, VuRunOutcome> agree(const Case& c, const std::string& instrClass = "block")
    {
        return compare(c, instrClass, "", {});
    }

    // As agree for flag programs, where the VI registers named and the status flag may also differ
    // as far as namedClass allows.
    std::pair<VuRunOutcome, VuRunOutcome> agreeExcept(const Case& c, const std::string& namedClass,
                                                      const std::vector<u32>& mayDiffer)
    {
        return compare(c, "svu-flags", namedClass, mayDiffer);
    }

    void agreeAll(const std::vector<Case>& cases, const std::string& instrClass = "block")
    {
        for (const Case& c : cases)
            agree(c, instrClass);
    }

private:
    std::pair<VuRunOutcome, VuRunOutcome> compare(const Case& c, const std::string& instrClass,
                                                  const std::string& namedClass,
                                                  const std::vector<u32>& mayDiffer)
    {
        VuProgramGenerator gen(1);
        prepare(gen, c.program);
        startVi1 = c.vi1;
        adjustStart(exactOperandsAndVi1);
        svu().Reset();
        VuRunOutcome expected = runOn(cpu());
        VuRunOutcome got = runOn(svu());
        std::string fields;
        for (const std::string& f : differences(expected, got, instrClass))
        {
            const bool named =
                f == "status" || std::any_of(mayDiffer.begin(), mayDiffer.end(),
                                             [&](u32 r) { return f == "VI" + std::to_string(r); });
            if (!vuDeviationAllowed(f, "block") && !(named && vuDeviationAllowed(f, namedClass)))
                fields += " " + f;
        }
        EXPECT_TRUE(fields.empty()) << c.name << ": VU" << index() << " differs in" << fields
                                    << flagsOf(expected, got);
        EXPECT_FALSE(running()) << c.name;
        return {std::move(expected), std::move(got)};
    }
};

TEST_P(SuperVuPipelineTest, QLandsAfterItsLatencyAsOnTheInterpreter)
{
    using namespace Enc;
    agreeAll({
        {"DIV read by every pair after it", lowers({div(1, 0, 2, 0)}) + qReads(9) + programEnd},
        {"SQRT read by every pair after it", lowers({sqrt(1, 3)}) + qReads(9) + programEnd},
        {"RSQRT read by every pair after it", lowers({rsqrt(1, 0, 1, 2)}) + qReads(15) + programEnd},
        {"a read in the DIV's own pair sees the old Q",
         std::vector<Pair>{{mulq(10, 3), div(1, 0, 2, 0)}, {mulq(11, 3), waitq}} + programEnd},
        {"WAITQ then a read", lowers({div(1, 0, 2, 0), waitq}) + qReads(2) + programEnd},
        {"a read beside the WAITQ",
         lowers({div(1, 0, 2, 0)}) + std::vector<Pair>{{mulq(10, 3), waitq}} + qReads(1, 11) + programEnd},
        {"a WAITQ with nothing in flight", lowers({waitq}) + qReads(1) + programEnd},
        {"a second DIV while the first is in flight",
         lowers({div(1, 0, 2, 0)}) + qReads(2) + lowers({div(1, 1, 2, 0)}) + qReads(12, 12) + programEnd},
        {"a DIV right after another", lowers({div(1, 0, 2, 0), div(1, 1, 2, 0)}) + qReads(14) + programEnd},
        {"a DIV after the first has landed, read in between",
         lowers({div(1, 0, 2, 0)}) + qReads(8) + lowers({sqrt(1, 3)}) + qReads(9, 18) + programEnd},
        {"SQRT then DIV", lowers({sqrt(1, 3), div(1, 0, 2, 0)}) + qReads(14) + programEnd},
    });
}

TEST_P(SuperVuPipelineTest, QLandsAcrossBranchesAndAtTheProgramEnd)
{
    using namespace Enc;
    // 0 DIV; 1 B to 5 with a read in its delay slot; 3 an end that is skipped; 5 on, reads.
    const std::vector<Pair> acrossB =
        lowers({div(1, 0, 2, 0), b(3)}) + qReads(1) + programEnd + qReads(9, 11) + programEnd;
    // 0 DIV; 1 IBNE vi1, vi0 to 12 with a read in its delay slot; reads on both ways.
    const std::vector<Pair> conditional = lowers({div(1, 0, 2, 0), branch(IBNE, 0, 1, 10)}) + qReads(1) +
                                          qReads(7, 11) + programEnd + qReads(9, 20) + programEnd;
    // 0 VI2 = 3; the loop from 1: DIV, a read, VI2 - 1, a read, IBNE vi2, vi0 back to 1 and a read
    // in its delay slot. Each DIV is issued while the one before is in flight; ADDq sums what each
    // read saw.
    const std::vector<Pair> loop = {{Nop, iaddiu(2, 0, 3)},
                                    {Nop, div(1, 0, 2, 0)},
                                    {addqTo(10), isubiu(2, 2, 1)},
                                    {addqTo(11), Lnop},
                                    {Nop, branch(IBNE, 0, 2, -4)},
                                    {addqTo(12), Lnop},
                                    {ENop, Lnop},
                                    {addqTo(13), Lnop}};
    // 0 RSQRT; 1 B to 5; 5 on, a read every second pair up to past its latency.
    std::vector<Pair> rsqrtAcrossB = lowers({rsqrt(1, 0, 1, 2), b(3)}) + qReads(1) + programEnd;
    for (u32 i = 0; i < 7; ++i)
        rsqrtAcrossB = rsqrtAcrossB + qReads(1, 11 + i) + uppers({Nop});
    rsqrtAcrossB = rsqrtAcrossB + programEnd;
    // 0 IBNE vi1, vi0 to 4; the way not taken divides at 2 and reads at 3; they meet at 4, which
    // reads on.
    const std::vector<Pair> divideOnOneWay =
        lowers({branch(IBNE, 0, 1, 3), lnop, div(1, 0, 2, 0)}) + qReads(10) + programEnd;
    // 0 DIV; 1 JR vi1 to 5 (VI1 = 5), a read in its delay slot; reads from 5.
    const std::vector<Pair> acrossJr =
        lowers({div(1, 0, 2, 0), branch(JR, 0, 1, 0)}) + qReads(1) + programEnd + qReads(8, 11) + programEnd;
    agreeAll({
        {"across a B", acrossB},
        {"across a taken conditional branch", conditional, 1},
        {"across a conditional branch not taken", conditional, 0},
        {"in flight around a loop", loop},
        {"a DIV in the E-bit pair", {{ENop, div(1, 0, 2, 0)}, {Nop, Lnop}}},
        {"a DIV in the E-bit pair's delay slot", {{ENop, Lnop}, {Nop, div(1, 0, 2, 0)}}},
        {"a DIV read by the end pairs",
         lowers({div(1, 0, 2, 0)}) + qReads(3) + uppers({ENop}) + qReads(1, 13)},
        {"a DIV landing in the end pairs", lowers({div(1, 0, 2, 0)}) + qReads(5) + programEnd},
        {"an RSQRT across a B, read on the way", rsqrtAcrossB},
        {"a WAITQ in the block after the DIV", lowers({div(1, 0, 2, 0), b(3)}) + qReads(1) + programEnd +
                                                   lowers({waitq}) + qReads(2, 11) + programEnd},
        {"a second DIV in the block after the first", lowers({div(1, 0, 2, 0), b(3)}) + qReads(1) +
                                                          programEnd + lowers({div(1, 1, 2, 0)}) +
                                                          qReads(12, 11) + programEnd},
        {"across JR", acrossJr, 5},
        {"a join reached from the way that divides", divideOnOneWay, 0},
        {"a join reached from the way that does not divide", divideOnOneWay, 1},
    });
}

TEST_P(SuperVuPipelineTest, PLandsAfterItsLatencyAsOnTheInterpreter)
{
    using namespace Enc;
    // 0 ESADD; 1 B to 5 with a read in its delay slot; 5 on, reads.
    const std::vector<Pair> acrossB =
        lowers({esadd(4), b(3)}) + pReads(1) + programEnd + pReads(12, 11) + programEnd;
    const std::vector<Pair> conditional = lowers({esum(4), branch(IBNE, 0, 1, 10)}) + pReads(1) +
                                          pReads(7, 11) + programEnd + pReads(12, 19) + programEnd;
    // 0 VI2 = 3; the loop from 1: ESUM, VI2 - 1, a read, IBNE vi2, vi0 back to 1 and a read in its
    // delay slot.
    const std::vector<Pair> pLoop = {
        {Nop, iaddiu(2, 0, 3)},        {Nop, esum(4)},     {Nop, isubiu(2, 2, 1)}, {Nop, mfp(15, 10)},
        {Nop, branch(IBNE, 0, 2, -4)}, {Nop, mfp(15, 11)}, {ENop, Lnop},           {Nop, mfp(15, 12)}};
    agreeAll(
        {
            {"ESADD read by every pair after it", lowers({esadd(4)}) + pReads(13) + programEnd},
            {"ESUM read by every pair after it", lowers({esum(4)}) + pReads(13) + programEnd},
            {"ERCPR read by every pair after it", lowers({ercprW(2)}) + pReads(13) + programEnd},
            {"WAITP then a read", lowers({esadd(4), waitp}) + pReads(1) + programEnd},
            {"a read beside the WAITP", lowers({esadd(4), waitp, mfp(15, 10)}) + programEnd},
            {"a WAITP with nothing in flight", lowers({waitp}) + pReads(1) + programEnd},
            {"a second function while the first is in flight",
             lowers({esadd(4)}) + pReads(2) + lowers({esum(4)}) + pReads(14, 12) + programEnd},
            {"across a B", acrossB},
            {"across a taken conditional branch", conditional, 1},
            {"across a conditional branch not taken", conditional, 0},
            {"a function in the E-bit pair", {{ENop, esadd(4)}, {Nop, Lnop}}},
            {"a function landing in the end pairs", lowers({esadd(4)}) + pReads(9) + programEnd},
            {"a WAITP in the block after the function", lowers({esadd(4), b(3)}) + pReads(1) + programEnd +
                                                            lowers({waitp}) + pReads(2, 11) + programEnd},
            {"in flight around a loop", pLoop},
        },
        "svu-efu");
}

// The flag readers after a producer at pc 0 (ADD VF10 = VF5 + VF6, with MAC and status bits in
// several fields, or CLIP of VF5): FMAND VI1, VI2, ... or FCGET VI1, VI2, ... one per pair.
std::vector<Pair> macReaders(u32 first, u32 n)
{
    std::vector<Pair> p;
    for (u32 i = 0; i < n; ++i)
        p.push_back({Nop, fmandAll(first + i)});
    return p;
}
std::vector<Pair> clipReaders(u32 first, u32 n)
{
    std::vector<Pair> p;
    for (u32 i = 0; i < n; ++i)
        p.push_back({Nop, Enc::fcget(first + i)});
    return p;
}
constexpr u32 add56 = Enc::add(15, 10, 5, 6);

TEST_P(SuperVuPipelineTest, FlagsReachTheirReadersInsideTheBlockAsOnTheInterpreter)
{
    using namespace Enc;
    agreeAll(
        {
            {"FMAND after an ADD, every pair", uppers({add56}) + macReaders(1, 6) + programEnd},
            {"FSAND after an ADD, every pair",
             uppers({add56}) + lowers({fsand(1), fsand(2), fsand(3), fsand(4), fsand(5), fsand(6)}) +
                 programEnd},
            {"FMAND beside the ADD",
             std::vector<Pair>{{add56, fmandAll(1)}, {Nop, fmandAll(2)}} + programEnd},
            {"two producers, the readers between and after", uppers({add56}) + macReaders(1, 1) +
                                                                 uppers({add(15, 11, 6, 5)}) +
                                                                 macReaders(2, 6) + programEnd},
            {"FCGET from the fourth pair after a CLIP", uppers({clip(5, 7), Nop, Nop, Nop}) +
                                                            clipReaders(1, 2) +
                                                            lowers({fcOp(0x12, 0x000003)}) + programEnd},
        },
        "svu-flags");
}

// SuperVU's divider writes its invalid and divide flags into the status flag at once; the
// interpreter's reach status with Q.
TEST_P(SuperVuPipelineTest, TheDividersStatusFlagsReachTheirReadersAtTheIssuingPair)
{
    using namespace Enc;
    auto id = [](u32 it) { return fsOp(0x16, it, 0x030); };
    const std::vector<Pair> readers = lowers({id(2), id(3), id(4), id(5), id(6), id(7)});
    const Case cases[] = {
        {"DIV by 0, status read every pair", lowers({div(1, 0, 0, 0), id(1)}) + readers + programEnd},
        {"DIV by 0 across a B", lowers({div(1, 0, 0, 0), b(3), id(1)}) + programEnd + readers + programEnd},
    };
    for (const Case& c : cases)
    {
        const auto [interp, svuRun] = agreeExcept(c, "svu-fdiv-status", {1, 2, 3, 4});
        for (u32 r = 1; r <= 7; ++r)
            EXPECT_EQ(svuRun.regs.VI[r].UL[0], 0x20u) << c.name << ": VI" << r;
        EXPECT_EQ(svuRun.regs.VI[VuRegStatusFlag].UL[0] & 0x830, 0x820u) << c.name;
    }
}

// The interpreter's CLIP writes the clip flag register at once; on SuperVU the flag reaches its
// readers with the FMAC latency, as MAC and status do.
TEST_P(SuperVuPipelineTest, TheClipFlagReachesItsReadersWithTheFmacLatency)
{
    const auto [interp, svuRun] =
        agreeExcept({"FCGET after a CLIP, every pair", uppers({clip(5, 7)}) + clipReaders(1, 6) + programEnd},
                    "svu-clip-latency", {1, 2, 3});
    for (u32 r = 1; r <= 6; ++r)
        EXPECT_EQ(svuRun.regs.VI[r].UL[0], r <= 3 ? 0u : 9u) << "FCGET at pair " << r;
}

// The cells of the last flag writes are copied into the flag registers at a block's end, so a
// producer's flags reach the readers of the next block before their latency has passed, where the
// interpreter's reach them four cycles after the producer. The readers past the latency agree.
TEST_P(SuperVuPipelineTest, FlagsReachTheReadersOfTheNextBlockAtItsStart)
{
    using namespace Enc;
    // 0 the producer; 1 the branch to 5, a reader in its delay slot (cycle 2); 3 a skipped end; 5
    // on, readers from cycle 3.
    auto across = [](u32 producer, u32 branchWord)
    {
        const bool isClip = producer != add56;
        const std::vector<Pair> slot = isClip ? clipReaders(1, 1) : macReaders(1, 1);
        const std::vector<Pair> after = isClip ? clipReaders(2, 5) : macReaders(2, 5);
        return uppers({producer}) + lowers({branchWord}) + slot + programEnd + after + programEnd;
    };
    // 0 the producer; 1 IBNE vi1, vi0 to 10, a reader in its delay slot; readers on both ways.
    const std::vector<Pair> bothWays = uppers({add56}) + lowers({branch(IBNE, 0, 1, 8)}) + macReaders(1, 1) +
                                       macReaders(2, 5) + programEnd + macReaders(2, 5) + programEnd;
    // 0 IBNE vi1, vi0 to 5; the way not taken produces at cycle 2, the way taken does not; they meet
    // at 5.
    const std::vector<Pair> join =
        lowers({branch(IBNE, 0, 1, 4), lnop}) + uppers({add56, Nop, Nop}) + macReaders(2, 6) + programEnd;
    // 0 IBNE vi1, vi0 to 5 with a producer in its delay slot; the way not taken produces other
    // flags at cycle 2; they meet at 5.
    const std::vector<Pair> joinOfProducers = lowers({branch(IBNE, 0, 1, 4)}) +
                                              uppers({add56, add(15, 11, 6, 6)}) + uppers({Nop, Nop}) +
                                              macReaders(2, 6) + programEnd;
    // 0 IBNE vi1, vi0 to 3; the producer at cycle 2 is the last pair of its block, the readers from 3
    // a block of their own.
    const std::vector<Pair> intoTarget =
        lowers({branch(IBNE, 0, 1, 2), lnop}) + uppers({add56}) + macReaders(2, 6) + programEnd;
    // A producer on each side of the B: the target's readers see the first one's flags, then the
    // second's.
    const std::vector<Pair> bothSides = uppers({add56}) + lowers({b(3)}) + macReaders(1, 1) + programEnd +
                                        uppers({add(15, 11, 6, 6)}) + macReaders(2, 6) + programEnd;
    // 0 VI2 = 2; the loop from 1: FMAND VI3 (summed into VI4), VI2 - 1, then ADD VF5 = VF5 + VF6 (w
    // turns negative, then MAC's w sign bit) in the pair before IBNE vi2, vi0 back to 1.
    const std::vector<Pair> flagLoop = {{Nop, iaddiu(2, 0, 2)},
                                        {Nop, fmandAll(3)},
                                        {Nop, iadd(4, 4, 3)},
                                        {Nop, isubiu(2, 2, 1)},
                                        {Nop, lnop},
                                        {add(15, 5, 5, 6), lnop},
                                        {Nop, branch(IBNE, 0, 2, -6)},
                                        {Nop, lnop},
                                        {ENop, lnop},
                                        {Nop, fmandAll(5)}};
    // What the ADDs of VF5 + VF6 and VF6 + VF6 leave in MAC.
    constexpr u32 Mac = 0x52, Mac66 = 0x1E;
    const char *blockEnd = "svu-flag-block-end", *clipLatency = "svu-clip-latency";
    struct
    {
        Case c;
        const char* instrClass;
        std::vector<u32> early; // readers that differ from the interpreter's as the class allows
        u32 seen;               // and what they see on SuperVU
    } cases[] = {
        {{"across a B", across(add56, b(3))}, blockEnd, {2}, Mac},
        {{"across IBEQ vi0, vi0", across(add56, branch(IBEQ, 0, 0, 3))}, blockEnd, {2}, Mac},
        // The interpreter's clip flag is there at once; SuperVU's is not there in the delay slot,
        // but in the next block.
        {{"a clip flag across a B", across(clip(5, 7), b(3))}, clipLatency, {1}, 0},
        {{"a clip flag across IBEQ vi0, vi0", across(clip(5, 7), branch(IBEQ, 0, 0, 3))},
         clipLatency,
         {1},
         0},
        {{"IBNE taken", bothWays, 1}, blockEnd, {2}, Mac},
        {{"IBNE not taken", bothWays, 0}, blockEnd, {2}, Mac},
        {{"a join reached from the producing way", join, 0}, blockEnd, {2}, Mac},
        {{"a join reached from the other way", join, 1}, blockEnd, {}, 0},
        {{"falling into a jump target", intoTarget, 0}, blockEnd, {2, 3, 4}, Mac},
        {{"jumping to the target past the producer", intoTarget, 1}, blockEnd, {}, 0},
        {{"a producer on each side of a B", bothSides}, blockEnd, {}, 0},
        // The second producer's flags come before the first one's would have.
        {{"a join both of whose ways produce, the way not taken", joinOfProducers, 0}, blockEnd, {2}, Mac66},
        {{"a join both of whose ways produce, the way taken", joinOfProducers, 1}, blockEnd, {2, 3, 4}, Mac},
        {{"a loop whose top reads what its end produced", flagLoop}, blockEnd, {3, 4}, Mac},
    };
    for (const auto& k : cases)
    {
        const VuRunOutcome got = agreeExcept(k.c, k.instrClass, k.early).second;
        for (u32 r : k.early)
            EXPECT_EQ(got.regs.VI[r].UL[0], k.seen) << k.c.name << ": VI" << r;
    }
}

// A branch reads a VI register that the IALU pair right before it writes with the value from
// before that write: SuperVU captures it, the interpreter reads the new value. The two ways end at
// different pairs, so only TPC tells the difference; SuperVU's TPC is checked against the way the
// old value takes.
TEST_P(SuperVuPipelineTest, ABranchReadsTheOldValueOfAViTheIaluPairBeforeItWrites)
{
    using namespace Enc;
    // The pairs before, the branch to the second of two ends and its delay slot.
    auto program = [](std::initializer_list<u32> before, u32 branchWord)
    {
        std::vector<Pair> p = lowers(before) + lowers({branchWord, lnop}) + programEnd + programEnd;
        return p;
    };
    struct Capture
    {
        Case c;
        bool takenOnSvu; // the way the old value takes
    };
    const Capture cases[] = {
        {{"IADDIU vi1, vi1, 1 before IBNE vi1, vi0", program({iaddiu(1, 1, 1)}, branch(IBNE, 0, 1, 3))},
         false},
        {{"IADDIU vi1, vi0, 1 before IBEQ vi0, vi1", program({iaddiu(1, 0, 1)}, branch(IBEQ, 1, 0, 3))},
         true},
        {{"two IADDIUs of vi1 before IBNE vi1, vi0",
          program({iaddiu(1, 1, 1), iaddiu(1, 1, 1)}, branch(IBNE, 0, 1, 3))},
         false},
        {{"ISUBIU vi1 before IBGEZ vi1", program({isubiu(1, 0, 1)}, ibz(0x2F, 1, 3))}, true},
    };
    for (const Capture& k : cases)
    {
        const auto [interp, svuRun] = agree(k.c, "svu-vi-capture");
        const u32 branchPc = u32(k.c.program.size() - 6) * 8;
        const u32 takenTpc = branchPc + 0x20 + 0x10, fallTpc = branchPc + 0x10 + 0x10;
        EXPECT_EQ(svuRun.regs.VI[VuRegTpc].UL[0], k.takenOnSvu ? takenTpc : fallTpc) << k.c.name;
        EXPECT_EQ(interp.regs.VI[VuRegTpc].UL[0], k.takenOnSvu ? fallTpc : takenTpc) << k.c.name;
    }
}

TEST_P(SuperVuPipelineTest, ABranchReadsTheNewValueWhereNoIaluPairRightBeforeWritesIt)
{
    using namespace Enc;
    auto program = [](std::initializer_list<u32> before, u32 branchWord) {
        return lowers(before) + lowers({branchWord, lnop}) + programEnd + programEnd;
    };
    // VI1 starts at 1 where the op right before writes 0 into it.
    agreeAll({
        {"IADDIU two pairs before", program({iaddiu(1, 1, 1), lnop}, branch(IBNE, 0, 1, 3))},
        {"IADDIU of another VI right before",
         program({iaddiu(1, 1, 1), iaddiu(2, 0, 1)}, branch(IBNE, 0, 1, 3))},
        {"ILW right before", program({ilw(1, 1, 0, 0)}, branch(IBEQ, 0, 1, 3)), 1},
        {"FMAND right before", program({fmandAll(1)}, branch(IBNE, 0, 1, 3)), 1},
        // JR and JALR take their target from the register itself. VI1 = 5 would jump to the second
        // end; the 3 the IADDIU writes jumps to the first.
        {"IADDIU vi1 right before JR vi1", program({iaddiu(1, 0, 3)}, branch(JR, 0, 1, 0)), 5},
        {"IADDIU vi1 right before JALR vi2, vi1", program({iaddiu(1, 0, 3)}, branch(0x25, 2, 1, 0)), 5},
        {"FCAND right before", program({fcOp(0x12, 0)}, branch(IBEQ, 0, 1, 3)), 1},
        {"the branch in the first pair of its block",
         std::vector<Pair>{{Nop, branch(IBNE, 0, 1, 3)}, {Nop, Lnop}} + programEnd + programEnd, 1},
    });
}

INSTANTIATE_TEST_SUITE_P(Units, SuperVuPipelineTest, ::testing::Values(0, 1));

// A loop whose top reads the flags its end produces, run from its setup and then entered again at
// its top as a program of its own. The first program's last block left was the loop itself; the
// second program's entry must still read the flags the unit holds, not take the loop end's flag
// cell as though the loop had just run.
TEST_P(SuperVuPipelineTest, AProgramEnteredAtALoopTopReadsTheFlagsTheUnitHolds)
{
    using namespace Enc;
    // 0 VI2 = 2; the loop from 1: VI2 - 1, FMAND VI3 at its third pair, the ADD, IBNE vi2, vi0
    // back to 1.
    const std::vector<Pair> program = {{Nop, iaddiu(2, 0, 2)},
                                       {Nop, isubiu(2, 2, 1)},
                                       {Nop, lnop},
                                       {Nop, fmandAll(3)},
                                       {add56, lnop},
                                       {Nop, branch(IBNE, 0, 2, -5)},
                                       {Nop, lnop},
                                       {ENop, lnop},
                                       {Nop, lnop}};
    auto twoPrograms = [&](BaseVuCpuProvider& cpu)
    {
        VuProgramGenerator gen(1);
        prepare(gen, program);
        exactOperands(unit());
        start(0);
        for (int slice = 0; slice < 8 && running(); ++slice)
            cpu.Execute(1024);
        EXPECT_FALSE(running());
        unit().VI[VuRegMacFlag].UL[0] = unit().macFlag = 0x0F0;
        unit().VI[2].UL[0] = 1;
        start(8);
        for (int slice = 0; slice < 8 && running(); ++slice)
            cpu.Execute(1024);
        EXPECT_FALSE(running());
        return unit().VI[3].UL[0];
    };
    svu().Reset();
    const u32 interp = twoPrograms(cpu());
    const u32 svuRead = twoPrograms(svu());
    EXPECT_EQ(interp, 0xF0u);
    EXPECT_EQ(svuRead, interp);
}
