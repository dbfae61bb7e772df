// Random FPU programs on the interpreter and on the recompiler in its full mode with round-to-
// nearest and denormals kept, the mode in which the two FPU models agree on the instructions
// drawn here. Operands are biased to signed zeros, denormals, the largest finite values and the
// exponent-255 patterns. Two families: one with NaN patterns and without compares, MAX.S or MIN.S
// (the interpreter orders a NaN as unordered, the full mode as a number), one with those feeding
// the condition branches and the registers, and without NaN patterns. TAVRO_EE_RANDOM_COUNT and
// TAVRO_EE_RANDOM_SEED work as for the other random programs.
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <sstream>

#include "EeBackEndRig.h"
#include "EeRandomProgram.h"
#include "EeRecFpuFixture.h"
#include "core/RandomTestSeed.h"

namespace
{
using EeRandom::OperandRegs;
using EeRandom::ScratchSize;

const u32 edgePatterns[] = {
    0x00000000, 0x80000000,             // signed zeros
    0x00000001, 0x807FFFFF, 0x00400000, // denormals
    0x7F7FFFFF, 0xFF7FFFFF,             // the largest finite values
    0x00800000, 0x80800000,             // the smallest normals
    0x7F800000, 0xFF800000,             // exponent 255 without a mantissa
    0x7FC00000, 0xFFFFFFFF, 0x7F800001, // exponent 255 with one (NaN patterns)
    0x3F800000, 0xBF800000, 0x40490FDB, // ordinary values
    0x4F000000, 0xCF000000, 0x4B800001, // 2^31, -2^31, an integer beyond 2^24
    0x7FFFFFFF, 0x00000007,             // the largest integer, a small one
};

bool isNanPattern(u32 v)
{
    return (v & 0x7F800000) == 0x7F800000 && (v & 0x7FFFFF);
}

class FpuProgramGenerator
{
public:
    FpuProgramGenerator(u32 seed, bool nans) : m_src(seed), m_nans(nans) {}

    u32 pattern()
    {
        while (true)
        {
            const u32 v = m_src.pick(3) ? m_src.any(edgePatterns) : m_src.word();
            if (m_nans || !isNanPattern(v))
                return v;
        }
    }

    std::string source()
    {
        std::ostringstream s;
        s << "    .set noreorder\n    .set noat\n    .text\n    .globl start\nstart:\n"
          << "    lui $28, %hi(scratch)\n    addiu $28, $28, %lo(scratch)\n";
        const int segments = 3 + pick(6);
        for (int i = 0; i < segments; ++i)
        {
            switch (pick(3))
            {
                case 0:
                    straight(s, 1 + pick(10));
                    break;
                case 1:
                    s << "    addiu $30, $0, " << 1 + pick(4) << "\nloop" << i << ":\n";
                    straight(s, 1 + pick(6));
                    s << "    addiu $30, $30, -1\n    bne $30, $0, loop" << i << "\n";
                    s << "    " << one() << "\n";
                    break;
                default:
                    forwardBranch(s, i);
                    break;
            }
        }
        s << "    j done\n    nop\n    .align 4\nscratch:\n    .space " << ScratchSize
          << "\ndone:\n    nop\n";
        return s.str();
    }

private:
    EeRandom::Source m_src;
    bool m_nans;

    u32 pick(size_t n) { return m_src.pick(n); }
    std::string fpr() { return "$f" + std::to_string(pick(32)); }
    std::string two(const char* op) { return std::string(op) + " " + fpr() + ", " + fpr(); }
    std::string three(const char* op) { return two(op) + ", " + fpr(); }

    // One instruction, fit for a delay slot.
    std::string one()
    {
        std::ostringstream o;
        switch (pick(12))
        {
            case 0:
                o << "mtc1 " << m_src.reg() << ", " << fpr();
                break;
            case 1:
                o << "mfc1 " << m_src.reg() << ", " << fpr();
                break;
            case 2:
                o << "cfc1 " << m_src.reg() << ", $" << (pick(2) ? 31 : 0);
                break;
            case 3:
                o << two("mov.s");
                break;
            case 4:
                o << two("abs.s");
                break;
            case 5:
                o << two("neg.s");
                break;
            case 6:
                o << two("c.f.s");
                break;
            case 7:
                o << (pick(2) ? "lwc1 " : "swc1 ") << fpr() << ", " << 4 * pick(ScratchSize / 4) << "($28)";
                break;
            case 8:
            case 9:
            case 10:
                if (m_nans)
                    o << two(pick(2) ? "trunc.w.s" : "cvt.s.w");
                else
                {
                    static const char* const compares[] = {"c.eq.s", "c.lt.s", "c.le.s"};
                    o << two(m_src.any(compares));
                }
                break;
            default:
                if (m_nans)
                    o << two("cvt.s.w");
                else
                    o << three(pick(2) ? "max.s" : "min.s");
                break;
        }
        return o.str();
    }

    void straight(std::ostringstream& s, int count)
    {
        for (int i = 0; i < count; ++i)
        {
            if (pick(8) == 0)
            {
                // C set or cleared with the FPU's bits only, so that CFC1 reads the same.
                s << "    lui $1, " << (pick(2) ? 0x0180 : 0x0100)
                  << "\n    ori $1, $1, 1\n    ctc1 $1, $31\n";
                continue;
            }
            s << "    " << one() << "\n";
        }
    }

    void forwardBranch(std::ostringstream& s, int i)
    {
        static const char* const branches[] = {"bc1f", "bc1t", "bc1fl", "bc1tl"};
        if (!m_nans && pick(2))
        {
            static const char* const compares[] = {"c.eq.s", "c.lt.s", "c.le.s"};
            s << "    " << two(m_src.any(compares)) << "\n";
        }
        s << "    " << m_src.any(branches) << " skip" << i << "\n";
        s << "    " << one() << "\n"; // the delay slot
        straight(s, 1 + pick(3));
        s << "skip" << i << ":\n";
    }
};

constexpr RecFpuMode FullNearest{"full, nearest, denormals kept", 3, MxcsrNearest};

class EeRecFpuRandomTest : public EeBackEndTest
{
protected:
    RecFpuSettingsScope settingsScope{machineThread};

    void runFamily(bool nans)
    {
        char dirTemplate[] = "/tmp/tavro-ee-fpu-random-XXXXXX";
        ASSERT_NE(mkdtemp(dirTemplate), nullptr);
        const std::string dir = dirTemplate;
        applyRecFpuMode(machineThread, FullNearest);

        const u32 count = envNumber("TAVRO_EE_RANDOM_COUNT", 20);
        const u32 firstSeed = randomTestSeed("TAVRO_EE_RANDOM_SEED", 0xF9A0);
        for (u32 i = 0; i < count && !HasFailure(); ++i)
        {
            const u32 seed = firstSeed + i;
            FpuProgramGenerator gen(seed, nans);
            const std::string source = gen.source();
            ASSERT_TRUE(assembleGuestSource(dir, "fpu_random", source))
                << "seed " << seed << ": the cross assembler refused\n"
                << source;
            const GuestProgram prog(dir, "fpu_random");
            scratchBase = prog["scratch"];
            scratchSize = ScratchSize;

            EeObservableState start{};
            for (int r : OperandRegs)
                start.regs.GPR[r].UD[0] = static_cast<u64>(static_cast<s64>(static_cast<s32>(gen.pattern())));
            setFpuStartValues(start.fpu, [&gen] { return gen.pattern(); });
            start.regs.pc = prog["start"];
            start.memory.resize(ScratchSize);
            for (u32 w = 0; w < ScratchSize; w += 4)
            {
                const u32 v = gen.pattern();
                std::memcpy(start.memory.data() + w, &v, 4);
            }

            const u32 savedCsr = _mm_getcsr();
            _mm_setcsr(fpuMxcsr.bitmask);
            const std::string diff = compareBackEnds(prog, start, prog["done"]);
            _mm_setcsr(savedCsr);
            EXPECT_EQ(diff, "") << (nans ? "with NaN patterns" : "with compares") << ", seed " << seed
                                << "; repeat it alone with\n"
                                << repeatCommand("TAVRO_EE_RANDOM_SEED=" + std::to_string(seed) +
                                                 " TAVRO_EE_RANDOM_COUNT=1")
                                << "\n"
                                << source;
        }
        if (std::system(("rm -rf " + dir).c_str()) != 0)
            ADD_FAILURE() << "cannot remove " << dir;
    }
};

TEST_F(EeRecFpuRandomTest, ProgramsWithNanPatternsLeaveTheSameState)
{
    runFamily(true);
}

TEST_F(EeRecFpuRandomTest, ProgramsWithComparesAndBranchesLeaveTheSameState)
{
    runFamily(false);
}
} // namespace
