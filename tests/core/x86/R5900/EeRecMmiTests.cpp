// The MMI translators against the interpreter and against the values their edges must give, in
// each host-feature form the translators choose between when they compile. The programs are
// assembled by the MIPS cross binutils while the test runs. The family test runs four seeds
// (TAVRO_EE_MMI_ROUNDS changes the count); TAVRO_EE_MMI_SEED repeats a failing one.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <vector>

#include "EeBackEndRig.h"
#include "EeMmiFamily.h"
#include "core/RandomTestSeed.h"
#include "core/x86/HostFeatureScope.h"

namespace
{
// The forms the translators choose between: SSE4.1 and SSSE3 as detected (both here), or masked.
struct HostForm
{
    const char* name;
    // Feature bits that HostFormScope passes to mask(); 0 leaves the detected set as it is.
    u32 masked;
};
// The forms are cumulative: SSSE3 is masked here only together with SSE4.1.
// MaskingAFeatureChangesTheCodeOfTheInstructionsThatUseIt masks it alone.
constexpr HostForm hostForms[] = {
    {"host features", 0},
    {"SSE4.1 masked", HostSse41Bit},
    {"SSE4.1 and SSSE3 masked", HostSse41Bit | HostSsse3Bit},
};

// A scope must be alive when runCase runs, since the translators pick their form as they compile.
// The tests therefore declare it ahead of their runs, inside the loop body or lambda that owns the
// form.
class HostFormScope : public HostFeatureScope
{
public:
    explicit HostFormScope(const HostForm& form) { mask(form.masked); }
};

// Cases of guest code in one program: case i runs from "case<i>" until a block starts at "end<i>".
// Every case ends alike, so the blocks compiled around the cases have the same shape.
class CaseProgram
{
public:
    // The returned index is the number in the case's labels, so it depends on the order of the
    // calls. A test that adds a frame case first finds its further cases one place later.
    int add(const std::vector<std::string>& lines)
    {
        m_cases.push_back(lines);
        return static_cast<int>(m_cases.size()) - 1;
    }

    const std::vector<std::string>& lines(int i) const { return m_cases[i]; }

    // Writes the cases one after another under a single "start" label, which runCase takes as the
    // address of the image's first byte. With noreorder the assembler leaves the instructions as
    // written and does not fill or add delay slots, so each jump below needs its own nop.
    std::string source() const
    {
        std::ostringstream s;
        s << "    .set noreorder\n    .set noat\n    .set gp=64\n    .text\n    .globl start\nstart:\n";
        for (size_t i = 0; i < m_cases.size(); ++i)
        {
            s << "case" << i << ":\n";
            for (const std::string& line : m_cases[i])
                s << "    " << line << "\n";
            // The jump closes the block of the case, which makes "end<i>" the start of another
            // block, where runUntil can stop. The jump of "end<i>" to itself keeps execution from
            // falling through into the next case.
            s << "    j end" << i << "\n    nop\nend" << i << ":\n    j end" << i << "\n    nop\n";
        }
        return s.str();
    }

    std::string listing(int i) const
    {
        std::string text;
        for (const std::string& line : m_cases[i])
            text += "    " + line + "\n";
        return text;
    }

private:
    std::vector<std::vector<std::string>> m_cases;
};

// Words at the edges of the word, halfword and byte ranges, or random ones.
u32 edgeWord(std::mt19937& rng)
{
    // 31 and 32 lie on either side of the limit of a five-bit shift count; most of the others sit
    // at a sign change or an all-ones pattern of some lane width.
    static const u32 edges[] = {0,          1,          0xFFFFFFFF, 0x7FFFFFFF, 0x80000000, 0x00007FFF,
                                0x00008000, 0x0000FFFF, 0xFFFF8000, 0x80008000, 0x7FFF7FFF, 0x00FF00FF,
                                0x80808080, 0x7F7F7F7F, 0xFFFFFFFE, 31,         32,         0x7C1F83E0};
    // About one word in three is fully random; the rest come from the table, so two operands often
    // meet at an edge together, which plain random words would hardly ever do.
    if (rng() % 3 == 0)
        return rng();
    return edges[rng() % std::size(edges)];
}

// Gives each test a directory of its own to assemble in, and runs single cases from a chosen
// register state. Tests build a CaseProgram, pass it to assemble(), then call runCase() with the
// index that add() gave and look at cpuRegs or at the compiled block.
class EeRecMmiTest : public EeBackEndTest
{
protected:
    std::string dir;

    void SetUp() override
    {
        EeBackEndTest::SetUp();
        // This has to be a writable array, because mkdtemp replaces the X characters in place; dir
        // then copies the finished name.
        char dirTemplate[] = "/tmp/tavro-ee-mmi-XXXXXX";
        ASSERT_NE(mkdtemp(dirTemplate), nullptr);
        dir = dirTemplate;
    }

    void TearDown() override
    {
        // A failed removal is recorded without leaving the function, so the base class is still
        // torn down.
        if (std::system(("rm -rf " + dir).c_str()) != 0)
            ADD_FAILURE() << "cannot remove " << dir;
        EeBackEndTest::TearDown();
    }

    // A function that returns a value cannot use ASSERT, so a refused program is only recorded as
    // a failure and a GuestProgram is still built. Callers must check HasFailure() before they run
    // anything from the result.
    GuestProgram assemble(const CaseProgram& cases)
    {
        EXPECT_TRUE(assembleGuestSource(dir, "mmi", cases.source())) << "the cross assembler refused\n"
                                                                     << cases.source();
        return GuestProgram(dir, "mmi");
    }

    static std::string caseLabel(int i) { return "case" + std::to_string(i); }
    static std::string endLabel(int i) { return "end" + std::to_string(i); }

    // GPR 0 is skipped and keeps the zero of the initialisation, as the hardware register must. SA
    // stays within 0 to 15, the byte offsets inside a quadword. The pc is left for runCase to set.
    static EeObservableState randomStart(std::mt19937& rng)
    {
        EeObservableState start{};
        for (int r = 1; r < 32; ++r)
            for (u32& w : start.regs.GPR[r].UL)
                w = edgeWord(rng);
        for (u32& w : start.regs.HI.UL)
            w = edgeWord(rng);
        for (u32& w : start.regs.LO.UL)
            w = edgeWord(rng);
        start.regs.SA = rng() % 16;
        return start;
    }

    // Runs case i on one back end from the state; the state afterwards is in cpuRegs.
    void runCase(const GuestProgram& prog, int i, EeBackEnd b, EeObservableState start)
    {
        // The image is copied in again for each run, so a test that patches prog.image gets the
        // patched word executed.
        std::memcpy(host(prog["start"]), prog.image.data(), prog.image.size());
        // The state was passed by value, so setting the pc here leaves the caller's copy alone,
        // and the next back end can begin from the same state.
        start.regs.pc = prog[caseLabel(i)];
        restore(start);
        // Drops the blocks of earlier runs. Without this, a block compiled under another host
        // form, or from an image since patched, could run again, and the size and fallback checks
        // would measure nothing new.
        eeRecompiler.Reset();
        runUntil(b, prog[endLabel(i)]);
    }
};

// Instances of one instruction over a few registers, so that destinations alias sources, sources
// alias each other, neighbours meet (QFSRV) and GPR 0 appears as every operand. With constants,
// immediate loads between them put sources and destinations in the constant state.
std::vector<std::string> instances(const EeMmi::Instr& in, std::mt19937& rng, bool constants)
{
    // GPR 1 is left out. With only eight registers, results are soon read again by later lines, so
    // one wrong result tends to spread into the final state.
    static const int regs[] = {0, 2, 3, 4, 5, 6, 7, 8};
    auto pick = [&rng] { return regs[rng() % std::size(regs)]; };
    auto name = [](int r) { return "$" + std::to_string(r); };
    std::vector<std::string> lines;
    for (int k = 0; k < 16; ++k)
    {
        // The immediates 1 and -0x8000 give a small positive and a negative sign-extended
        // constant. When constants is false the test stops before drawing from rng. GPR 0 may be
        // picked as the destination too.
        if (constants && rng() % 4 == 0)
            lines.push_back(std::string(rng() % 2 ? "addiu " : "daddiu ") + name(pick()) + ", $0, " +
                            std::to_string(rng() % 2 ? 1 : -0x8000));
        int d = pick(), s = pick(), t = pick();
        // Draw 0 takes the default and keeps three independent picks, which may still coincide by
        // chance; the other five force one kind of overlap each.
        switch (rng() % 6)
        {
            case 1:
                d = s;
                break;
            case 2:
                d = t;
                break;
            case 3:
                s = t;
                break;
            case 4:
                // T is 2 to 7 and S the register after it, so both stay in the set above: a draw
                // giving T = $4 gives S = $5. D keeps its own pick and may equal either.
                t = 2 + static_cast<int>(rng() % 6);
                s = t + 1;
                break;
            case 5:
                d = s = t;
                break;
            default:
                break;
        }
        const u32 sa = rng() % 32;
        // Half of the immediates span all 16 bits and half stay within 0 to 15, so small values
        // are not left to chance.
        const u32 imm = rng() % 2 ? rng() & 0xFFFF : rng() % 16;
        lines.push_back(EeMmi::spell(in, name(d), name(s), name(t), sa, imm));
    }
    return lines;
}

// Each instruction's case runs on both back ends from one random state, and the full captured
// states are compared. Case i is family entry i, because nothing else is added to the program. The
// loops stop at the first difference, so the report shows one instruction only.
TEST_F(EeRecMmiTest, EveryInstructionOfTheFamilyLeavesWhatTheInterpreterLeaves)
{
    const u32 rounds = envNumber("TAVRO_EE_MMI_ROUNDS", 4);
    const u32 firstSeed = randomTestSeed("TAVRO_EE_MMI_SEED", 0x3317);
    for (u32 round = 0; round < rounds && !HasFailure(); ++round)
    {
        // Each round seeds its own generator, so a round depends on its seed alone. If the first
        // seed is N, the third round uses N + 2, and a run of one round with seed N + 2 draws the
        // same programs and states again.
        const u32 seed = firstSeed + round;
        std::mt19937 rng(seed);
        CaseProgram cases;
        for (const EeMmi::Instr& in : EeMmi::family)
            cases.add(instances(in, rng, true));
        const GuestProgram prog = assemble(cases);
        ASSERT_FALSE(HasFailure());

        for (const HostForm& form : hostForms)
        {
            const HostFormScope scope(form);
            for (size_t i = 0; i < std::size(EeMmi::family) && !HasFailure(); ++i)
            {
                const EeObservableState start = randomStart(rng);
                // Indexed by the value of the back end's enumerator, so the two enumerators must
                // be 0 and 1.
                EeObservableState after[2];
                for (EeBackEnd b : {EeBackEnd::Interpreter, EeBackEnd::Recompiler})
                {
                    runCase(prog, static_cast<int>(i), b, start);
                    after[static_cast<int>(b)] = capture();
                }
                EXPECT_EQ(differences(after[0], after[1]), "")
                    << EeMmi::family[i].mnemonic << ", " << form.name << ", seed " << seed
                    << "; repeat it alone with\n"
                    << repeatCommand("TAVRO_EE_MMI_SEED=" + std::to_string(seed) + " TAVRO_EE_MMI_ROUNDS=1")
                    << "\n"
                    << cases.listing(static_cast<int>(i));
            }
        }
    }
}

// Compares how far recInterpretedCount rises for a case of the family with how far it rises for a
// case holding only a nop. An equal rise means that none of the sixteen instances went to the
// interpreter.
TEST_F(EeRecMmiTest, NoInstructionOfTheFamilyFallsBackToItsInterpreterRecord)
{
    std::mt19937 rng(87);
    CaseProgram cases;
    const int frame = cases.add({"nop"});
    // No constant loads are mixed in, so any rise beyond the frame's comes from the instruction
    // under test. The frame is case 0, which puts family entry i at case i + 1.
    for (const EeMmi::Instr& in : EeMmi::family)
        cases.add(instances(in, rng, false));
    const GuestProgram prog = assemble(cases);
    ASSERT_FALSE(HasFailure());

    for (const HostForm& form : hostForms)
    {
        const HostFormScope scope(form);
        auto interpreted = [&](int i)
        {
            const u32 before = recInterpretedCount;
            runCase(prog, i, EeBackEnd::Recompiler, randomStart(rng));
            return recInterpretedCount - before;
        };
        // What the case frame costs (the closing jumps, until they have translators of their own).
        const u32 frameCount = interpreted(frame);
        // Unlike the family test, this loop goes on after a failure, so one run names each
        // instruction that still falls back.
        for (size_t i = 0; i < std::size(EeMmi::family); ++i)
            EXPECT_EQ(interpreted(static_cast<int>(i) + 1), frameCount)
                << EeMmi::family[i].mnemonic << ", " << form.name;
    }
}

// Compares the host code size of a block holding one instruction with destination $0 with that of
// a block holding a nop. As the two cases are otherwise alike, equal sizes mean the instruction
// added no code.
TEST_F(EeRecMmiTest, AResultIntoGprZeroEmitsNothing)
{
    CaseProgram cases;
    const int frame = cases.add({"nop"});
    std::vector<const char*> names;
    for (const EeMmi::Instr& in : EeMmi::family)
    {
        const std::string m = in.mnemonic;
        // Leaves out the operand forms without a D, and the multiplies, which also write LO and HI
        // and so must emit code even for GPR 0. The prefix test is needed because a name such as
        // phmadh contains neither "madd" nor "msub"; rfind with position 0 matches only at the
        // start of the name.
        const bool writesOnlyD = in.operands != EeMmi::Operands::S && in.operands != EeMmi::Operands::ST &&
                                 in.operands != EeMmi::Operands::SImm &&
                                 m.find("mult") == std::string::npos && m.find("madd") == std::string::npos &&
                                 m.find("msub") == std::string::npos && m.rfind("phm", 0) != 0;
        if (!writesOnlyD)
            continue;
        cases.add({EeMmi::spell(in, "$0", "$2", "$3", 3, 0)});
        // Pushed in step with the case above, so names[i] belongs to case i + 1; the skipped
        // instructions take up no number in either.
        names.push_back(in.mnemonic);
    }
    const GuestProgram prog = assemble(cases);
    ASSERT_FALSE(HasFailure());

    std::mt19937 rng(0);
    for (const HostForm& form : hostForms)
    {
        const HostFormScope scope(form);
        auto hostCodeSize = [&](int i)
        {
            runCase(prog, i, EeBackEnd::Recompiler, randomStart(rng));
            // The block is still in the table after the run, because runCase resets the recompiler
            // before running and not afterwards. The key is the address where the case begins,
            // which is also where its block begins.
            const RecBlockRecord* block = eeRecBlockTable.Find(eeRecKey(prog[caseLabel(i)]));
            EXPECT_NE(block, nullptr);
            return block ? block->hostCodeSize : 0;
        };
        // Measured anew in each form, so that instruction and nop are compared under the same
        // features.
        const u32 nopSize = hostCodeSize(frame);
        for (size_t i = 0; i < names.size(); ++i)
        {
            EXPECT_EQ(hostCodeSize(static_cast<int>(i) + 1), nopSize) << names[i] << ", " << form.name;
            EXPECT_EQ(cpuRegs.GPR[0].UD[0] | cpuRegs.GPR[0].UD[1], 0u) << names[i];
        }
    }
}

// The masked forms are other code, not the same code under another name: each instruction with a
// host-feature choice compiles to a block of another size once its feature is masked.
TEST_F(EeRecMmiTest, MaskingAFeatureChangesTheCodeOfTheInstructionsThatUseIt)
{
    const u32 bits = hostCpuInfo.HostCpuFeatureBits;
    // Both bits must be present: masking a feature the host does not have would compile the same
    // code twice, and the sizes could not differ.
    if ((bits & (HostSse41Bit | HostSsse3Bit)) != (HostSse41Bit | HostSsse3Bit))
        GTEST_SKIP() << "the host lacks SSE4.1 or SSSE3: only the fallbacks can be compiled here";
    const struct
    {
        const char* line;
        // Masked by itself, so the absolute-value entries are compiled with SSE4.1 still
        // available, a combination that hostForms does not contain.
        u32 feature;
    } uses[] = {
        {"pabsw $4, $2", HostSsse3Bit},       {"pabsh $4, $2", HostSsse3Bit},
        {"pmaxw $4, $2, $3", HostSse41Bit},   {"pminw $4, $2, $3", HostSse41Bit},
        {"pmultw $4, $2, $3", HostSse41Bit},  {"pmaddw $4, $2, $3", HostSse41Bit},
        {"pmsubw $4, $2, $3", HostSse41Bit},  {"pmultuw $4, $2, $3", HostSse41Bit},
        {"pmadduw $4, $2, $3", HostSse41Bit}, {"psllvw $4, $2, $3", HostSse41Bit},
        {"psrlvw $4, $2, $3", HostSse41Bit},  {"psravw $4, $2, $3", HostSse41Bit},
        {"pmthl.lw $2", HostSse41Bit},
    };
    CaseProgram cases;
    for (const auto& u : uses)
        cases.add({u.line});
    const GuestProgram prog = assemble(cases);
    ASSERT_FALSE(HasFailure());

    std::mt19937 rng(0);
    auto hostCodeSize = [&](int i, u32 masked)
    {
        const HostFormScope scope({"", masked});
        runCase(prog, i, EeBackEnd::Recompiler, randomStart(rng));
        const RecBlockRecord* block = eeRecBlockTable.Find(eeRecKey(prog[caseLabel(i)]));
        return block ? block->hostCodeSize : 0;
    };
    for (size_t i = 0; i < std::size(uses); ++i)
        EXPECT_NE(hostCodeSize(static_cast<int>(i), 0), hostCodeSize(static_cast<int>(i), uses[i].feature))
            << uses[i].line;
}

// Fixed cases with the values they must give, checked on the interpreter and on the recompiler in
// every host form.
struct EdgeCase
{
    const char* name;
    std::vector<std::string> lines;
    // Starts from registers that are all zero, so a check may count on zero in whatever the setup
    // did not write.
    std::function<void(R5900Registers&)> setup;
    std::function<void(const R5900Registers&, const R5900Registers&)> check; // (before, after)
};

// w0 is the least significant word, so listings here read from the low end to the high end, the
// reverse of how a 128-bit number is written.
void setWords(GprRegister& r, u32 w0, u32 w1, u32 w2, u32 w3)
{
    r.UL[0] = w0;
    r.UL[1] = w1;
    r.UL[2] = w2;
    r.UL[3] = w3;
}

// A macro rather than a function, so a failure is reported at the line of the case that used it.
// The casts let plain literals such as 5 be compared with the unsigned words without a sign
// mismatch.
#define EXPECT_WORDS(reg, w0, w1, w2, w3)                                                                    \
    do                                                                                                       \
    {                                                                                                        \
        EXPECT_EQ((reg).UL[0], static_cast<u32>(w0));                                                        \
        EXPECT_EQ((reg).UL[1], static_cast<u32>(w1));                                                        \
        EXPECT_EQ((reg).UL[2], static_cast<u32>(w2));                                                        \
        EXPECT_EQ((reg).UL[3], static_cast<u32>(w3));                                                        \
    } while (0)

TEST_F(EeRecMmiTest, EdgesGiveTheirValuesOnBothBackEndsInEveryForm)
{
    const EdgeCase edges[] = {
        {"PADDSW saturates at both ends",
         {"paddsw $4, $2, $3"},
         [](R5900Registers& r)
         {
             // Word 2 is the plain sum 5 + (-7) = -2. Word 3 adds the most negative value to
             // itself: the 32-bit sum wraps to 0, which looks harmless, yet the result must be
             // 0x80000000.
             setWords(r.GPR[2], 0x7FFFFFFF, 0x80000000, 5, 0x80000000);
             setWords(r.GPR[3], 1, 0xFFFFFFFF, 0xFFFFFFF9, 0x80000000);
         },
         [](const R5900Registers&, const R5900Registers& a)
         { EXPECT_WORDS(a.GPR[4], 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0x80000000); }},
        {"PSUBSW saturates at both ends",
         {"psubsw $4, $2, $3"},
         [](R5900Registers& r)
         {
             // Word 3 is 0 - (-2^31) = 2^31, one more than a word can hold, so it becomes
             // 0x7FFFFFFF. Negating T and adding would go wrong here, since 0x80000000 is its own
             // negation.
             setWords(r.GPR[2], 0x80000000, 0x7FFFFFFF, 5, 0);
             setWords(r.GPR[3], 1, 0xFFFFFFFF, 7, 0x80000000);
         },
         [](const R5900Registers&, const R5900Registers& a)
         { EXPECT_WORDS(a.GPR[4], 0x80000000, 0x7FFFFFFF, 0xFFFFFFFE, 0x7FFFFFFF); }},
        {"PABSW and PABSH turn the most negative value into the most positive",
         {"pabsw $4, $2", "pabsh $5, $2"},
         [](R5900Registers& r) { setWords(r.GPR[2], 0x80000000, 0xFFFFFFFB, 7, 0); },
         [](const R5900Registers&, const R5900Registers& a)
         {
             EXPECT_WORDS(a.GPR[4], 0x7FFFFFFF, 5, 7, 0);
             // The same source taken by halfwords: 0xFFFFFFFB is -1 above -5, which gives 1 and 5,
             // or 0x00010005, where PABSW sees a single -5.
             EXPECT_WORDS(a.GPR[5], 0x7FFF0000, 0x00010005, 7, 0);
         }},
        {"PMAXW and PMINW compare signed",
         {"pmaxw $4, $2, $3", "pminw $5, $2, $3", "pmaxw $6, $2, $2"},
         [](R5900Registers& r)
         {
             // An unsigned comparison would swap the results in words 0 to 2. Word 3 holds equal
             // values, and the third instruction uses one register as both sources.
             setWords(r.GPR[2], 0x80000000, 0x7FFFFFFF, 0xFFFFFFFF, 3);
             setWords(r.GPR[3], 0x7FFFFFFF, 0x80000000, 0, 3);
         },
         [](const R5900Registers&, const R5900Registers& a)
         {
             EXPECT_WORDS(a.GPR[4], 0x7FFFFFFF, 0x7FFFFFFF, 0, 3);
             EXPECT_WORDS(a.GPR[5], 0x80000000, 0x80000000, 0xFFFFFFFF, 3);
             EXPECT_WORDS(a.GPR[6], 0x80000000, 0x7FFFFFFF, 0xFFFFFFFF, 3);
         }},
        {"QFSRV with SA 0 gives T",
         {"mtsab $0, 0", "qfsrv $4, $2, $3"},
         [](R5900Registers& r)
         {
             // A nonzero SA to begin with, so the zero checked below can only come from the MTSAB
             // in the block.
             r.SA = 9;
             setWords(r.GPR[2], 1, 2, 3, 4);
             setWords(r.GPR[3], 5, 6, 7, 8);
         },
         [](const R5900Registers&, const R5900Registers& a)
         {
             EXPECT_EQ(a.SA, 0u);
             EXPECT_WORDS(a.GPR[4], 5, 6, 7, 8);
         }},
        {"QFSRV with SA 4 and S the neighbour of T, both changed in the block",
         {"por $2, $2, $0", "por $3, $3, $0", "addiu $5, $0, 4", "mtsa $5", "qfsrv $4, $3, $2",
          "qfsrv $3, $3, $2"},
         [](R5900Registers& r)
         {
             setWords(r.GPR[2], 0x11111111, 0x22222222, 0x33333333, 0x44444444);
             setWords(r.GPR[3], 0x55555555, 0x66666666, 0x77777777, 0x88888888);
         },
         [](const R5900Registers&, const R5900Registers& a)
         {
             EXPECT_EQ(a.SA, 4u);
             // S:T is shifted right by four bytes: the low word of T drops out, its other three
             // move down, and the low word of S, 0x55555555, enters at the top. The second QFSRV
             // overwrites its own source S and must give the same quadword.
             EXPECT_WORDS(a.GPR[4], 0x22222222, 0x33333333, 0x44444444, 0x55555555);
             EXPECT_WORDS(a.GPR[3], 0x22222222, 0x33333333, 0x44444444, 0x55555555);
         }},
        {"MTSAH counts halfwords, MTSAB bytes; MFSA keeps the upper doubleword",
         {"mtsah $2, 1", "mfsa $4", "mtsab $2, 0x1E", "mfsa $5"},
         [](R5900Registers& r)
         {
             setWords(r.GPR[2], 3, 0, 0, 0);
             setWords(r.GPR[4], 0xAAAAAAAA, 0xBBBBBBBB, 0xCCCCCCCC, 0xDDDDDDDD);
             setWords(r.GPR[5], 1, 2, 3, 4);
         },
         [](const R5900Registers&, const R5900Registers& a)
         {
             // MTSAH combines 3 with 1 by exclusive or, giving 2 halfwords, so SA reads back as 4
             // bytes.
             EXPECT_WORDS(a.GPR[4], 4, 0, 0xCCCCCCCC, 0xDDDDDDDD);
             // MTSAB keeps the low four bits of each operand: 0x1E becomes 14, and 3 xor 14 is 13.
             EXPECT_WORDS(a.GPR[5], 13, 0, 3, 4);
             EXPECT_EQ(a.SA, 13u);
         }},
        {"PLZCW counts the bits equal to the sign below it in words 0 and 1",
         {"plzcw $4, $2", "plzcw $5, $3", "addiu $6, $0, 1", "plzcw $7, $6", "plzcw $3, $3"},
         [](R5900Registers& r)
         {
             setWords(r.GPR[2], 0, 0xFFFFFFFF, 9, 9);
             setWords(r.GPR[3], 1, 0x80000000, 9, 9);
             setWords(r.GPR[4], 7, 7, 0xCCCCCCCC, 0xDDDDDDDD);
             setWords(r.GPR[7], 7, 7, 0xEEEEEEEE, 0xFFFFFFFF);
         },
         [](const R5900Registers&, const R5900Registers& a)
         {
             // All zeros and all ones both give 31, because the sign bit itself is not counted.
             EXPECT_WORDS(a.GPR[4], 31, 31, 0xCCCCCCCC, 0xDDDDDDDD);
             // The word 1 has 30 zeros below its sign before the set bit; 0x80000000 has a 0
             // directly below its sign, so it gives 0. The upper half is zero because $5 started
             // as zero.
             EXPECT_WORDS(a.GPR[5], 30, 0, 0, 0);
             EXPECT_WORDS(a.GPR[7], 30, 31, 0xEEEEEEEE, 0xFFFFFFFF);
             EXPECT_WORDS(a.GPR[3], 30, 0, 9, 9);
         }},
        {"PMULTW gives the signed products in D, LO and HI",
         {"pmultw $4, $2, $3"},
         [](R5900Registers& r)
         {
             setWords(r.GPR[2], 0x80000000, 9, 0x7FFFFFFF, 9);
             setWords(r.GPR[3], 0x80000000, 9, 0xFFFFFFFF, 9);
         },
         [](const R5900Registers&, const R5900Registers& a)
         {
             // Only words 0 and 2 are multiplied; the nines in words 1 and 3 must have no effect.
             // The products are 2^62 and 0x7FFFFFFF * -1 = 0xFFFFFFFF80000001.
             EXPECT_WORDS(a.GPR[4], 0, 0x40000000, 0x80000001, 0xFFFFFFFF);
             // Each half of a product is sign-extended to a doubleword, so the low word 0x80000001
             // is followed by 0xFFFFFFFF, while the low word 0 is followed by 0.
             EXPECT_WORDS(a.LO, 0, 0, 0x80000001, 0xFFFFFFFF);
             EXPECT_WORDS(a.HI, 0x40000000, 0, 0xFFFFFFFF, 0xFFFFFFFF);
         }},
        {"PMULTH into GPR 0 still writes LO and HI",
         {"pmulth $0, $2, $3"},
         [](R5900Registers& r)
         {
             setWords(r.GPR[2], 0x80000002, 0x00037FFF, 0xFFFF0001, 0x00010001);
             setWords(r.GPR[3], 0x80000003, 0x00057FFF, 0x00020002, 0xFFFFFFFF);
         },
         [](const R5900Registers&, const R5900Registers& a)
         {
             EXPECT_EQ(a.GPR[0].UD[0] | a.GPR[0].UD[1], 0u);
             // LO takes the products of halfwords 0, 1, 4 and 5: 2 * 3, -0x8000 squared, 1 * 2 and
             // -1 * 2. HI takes those of halfwords 2, 3, 6 and 7, starting with 0x7FFF squared =
             // 0x3FFF0001.
             EXPECT_WORDS(a.LO, 6, 0x40000000, 2, 0xFFFFFFFE);
             EXPECT_WORDS(a.HI, 0x3FFF0001, 15, 0xFFFFFFFF, 0xFFFFFFFF);
         }},
    };

    CaseProgram cases;
    for (const EdgeCase& e : edges)
        cases.add(e.lines);
    const GuestProgram prog = assemble(cases);
    ASSERT_FALSE(HasFailure());

    for (size_t i = 0; i < std::size(edges); ++i)
    {
        EeObservableState start{};
        edges[i].setup(start.regs);
        auto checkRun = [&](EeBackEnd b, const char* form)
        {
            SCOPED_TRACE(std::string(edges[i].name) + ", " + backEndName(b) + ", " + form);
            runCase(prog, static_cast<int>(i), b, start);
            edges[i].check(start.regs, cpuRegs);
        };
        // One interpreter run is enough, since the host form only matters to the translators.
        checkRun(EeBackEnd::Interpreter, "");
        for (const HostForm& form : hostForms)
        {
            const HostFormScope scope(form);
            checkRun(EeBackEnd::Recompiler, form.name);
        }
    }
}

TEST_F(EeRecMmiTest, PmfhlOfAReservedFormatLogsAndLeavesDUnchanged)
{
    CaseProgram cases;
    cases.add({"pmfhl.lw $4"});
    GuestProgram prog = assemble(cases);
    ASSERT_FALSE(HasFailure());
    // The assembler spells only the defined formats: the word's sa field is set to 5 here.
    const u32 at = prog["case0"] - prog["start"];
    u32 word;
    std::memcpy(&word, prog.image.data() + at, 4);
    // The OR below gives 5 only if the field was zero. The field is bits 6 to 10, so the patch
    // adds 0x140 to the word.
    ASSERT_EQ((word >> 6) & 0x1F, 0u);
    word |= 5u << 6;
    std::memcpy(prog.image.data() + at, &word, 4);

    EeObservableState start{};
    // LO, HI and $4 hold twelve different words, so any word copied into $4 by mistake would show.
    setWords(start.regs.GPR[4], 1, 2, 3, 4);
    setWords(start.regs.LO, 5, 6, 7, 8);
    setWords(start.regs.HI, 9, 10, 11, 12);
    runCase(prog, 0, EeBackEnd::Interpreter, start);
    EXPECT_WORDS(cpuRegs.GPR[4], 1, 2, 3, 4);
    for (const HostForm& form : hostForms)
    {
        const HostFormScope scope(form);
        // Cleared for each form, so that a message logged by the interpreter or by the previous
        // form cannot satisfy the search below.
        calls().clear();
        runCase(prog, 0, EeBackEnd::Recompiler, start);
        EXPECT_WORDS(cpuRegs.GPR[4], 1, 2, 3, 4);
        EXPECT_NE(consoleText().find(L"PMFHL??  *tavro head esplode!*"), std::wstring::npos) << form.name;
    }
}
} // namespace
