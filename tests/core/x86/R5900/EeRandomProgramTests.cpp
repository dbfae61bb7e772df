// Random guest programs, assembled by the MIPS cross binutils while the test runs, on the
// interpreter and on the recompiler from the same start state (the EE, its scratch memory, and VU0
// and VU1 with their memories). The number of programs comes from TAVRO_EE_RANDOM_COUNT (a larger
// count runs under the slow label); TAVRO_EE_RANDOM_SEED repeats a failing program.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

#include "EeBackEndRig.h"
#include "EeRandomProgram.h"
#include "core/RandomTestSeed.h"
#include "core/x86/HostFeatureScope.h"

namespace EeRandom
{
// Builds random MIPS programs from seeds, runs each on both back ends and reports the seed and
// source when the end states differ. ProgramGenerator lays out straight runs, counted loops and
// forward branches, and gets their plain instructions from anyInstruction, which draws among the
// classes registered by static initialisers. One Source feeds the program text and then the start
// values, so source() has to run before value() for a seed to mean the same test. Operands come
// from $2 to $25, which keeps $27 for jump targets, $28 for the scratch base and $30 for loop
// counts.
const int OperandRegs[24] = {2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
                             14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25};

u64 Source::value()
{
    // Values at the edges of sign, carry and width.
    static const u64 edges[] = {0,
                                1,
                                ~0ull,
                                0x7FFFFFFF,
                                0x80000000,
                                0xFFFFFFFF,
                                0xFFFFFFFF80000000ull,
                                0x7FFFFFFFFFFFFFFFull,
                                0x8000000000000000ull,
                                0x100000000ull,
                                0xFFFF,
                                0x8000,
                                0xFFFFFFFFFFFF8000ull,
                                31,
                                32,
                                63};
    // One draw in three is a full random 64-bit value; the others take an entry of the edge table.
    if (pick(3) == 0)
        return (static_cast<u64>(m_rng()) << 32) | m_rng();
    return any(edges);
}

std::string Source::reg()
{
    return "$" + std::to_string(any(OperandRegs));
}

s32 Source::simm()
{
    static const s32 edges[] = {0, 1, -1, 0x7FFF, -0x8000, 2, -2};
    // Half the draws are edges. The others shift 0..0xFFFF down by 0x8000, which covers the signed
    // 16-bit range exactly: 0 gives -0x8000 and 0xFFFF gives 0x7FFF.
    return pick(2) ? any(edges) : static_cast<s32>(pick(0x10000)) - 0x8000;
}

u32 Source::uimm()
{
    static const u32 edges[] = {0, 1, 0xFFFF, 0x8000, 0x7FFF};
    return pick(2) ? any(edges) : pick(0x10000);
}

namespace
{
std::vector<InstructionClass>& classes()
{
    // A function-local static is built on first use. Static initialisers in different files run in
    // no fixed order, so a namespace-scope vector could be pushed to before its constructor ran.
    static std::vector<InstructionClass> all;
    return all;
}
} // namespace

bool registerClass(InstructionClass cls)
{
    // The position in this list decides which class a draw selects, so a different registration
    // order gives a different program for the same seed.
    classes().push_back(std::move(cls));
    return true;
}

std::string anyInstruction(Source& src)
{
    u32 total = 0;
    for (const InstructionClass& c : classes())
        total += c.weight;
    // Weighted draw: n is below the sum of the weights, and each class passed over takes its
    // weight off n. With weights 3, 2, 2 and n = 4, the first class fails (4 < 3), n becomes 1,
    // and the second is chosen (1 < 2). At least one class must have a weight, since pick(0) would
    // divide by zero.
    u32 n = src.pick(total);
    for (const InstructionClass& c : classes())
    {
        if (n < c.weight)
            return c.make(src);
        n -= c.weight;
    }
    return "nop";
}
} // namespace EeRandom

namespace
{
using EeRandom::OperandRegs;
using EeRandom::ScratchSize;

class ProgramGenerator
{
public:
    explicit ProgramGenerator(u32 seed) : m_src(seed) {}

    u64 value() { return m_src.value(); }

    std::string source()
    {
        std::ostringstream s;
        // With noreorder the assembler leaves the delay slots as written here. The first two
        // instructions load the scratch address into $28, the base of the memory class's loads and
        // stores.
        s << "    .set noreorder\n    .set noat\n    .set gp=64\n    .text\n    .globl start\nstart:\n"
          << "    lui $28, %hi(scratch)\n    addiu $28, $28, %lo(scratch)\n";
        const int segments = 3 + pick(6);
        for (int i = 0; i < segments; ++i)
        {
            switch (pick(3))
            {
                case 0:
                    straight(s, 1 + pick(12));
                    break;
                case 1:
                    // One to five passes. The loop ends because the body cannot write $30: it is
                    // not an operand register. The segment number keeps the labels unique within a
                    // program.
                    s << "    addiu $30, $0, " << 1 + pick(5) << "\nloop" << i << ":\n";
                    straight(s, 1 + pick(6));
                    s << "    addiu $30, $30, -1\n    bne $30, $0, loop" << i << "\n";
                    // The delay slot of the bne, which therefore runs on every pass, the last
                    // included.
                    straight(s, 1);
                    break;
                default:
                    forwardBranch(s, i);
                    break;
            }
        }
        // The scratch area lies in the program image, so the code jumps over it. It is aligned to
        // 16 bytes (2 to the power 4) so that a quadword access, which drops the low four address
        // bits, still falls inside it.
        s << "    j done\n    nop\n    .align 4\nscratch:\n    .space " << ScratchSize
          << "\ndone:\n    nop\n";
        return s.str();
    }

private:
    EeRandom::Source m_src;

    u32 pick(size_t n) { return m_src.pick(n); }

    // A branch or jump over a few instructions. Its operands are sometimes $0 or one register
    // twice (decided while compiling), its delay slot sometimes changes the register it tested.
    void forwardBranch(std::ostringstream& s, int i)
    {
        static const char* const two[] = {"beq", "bne", "beql", "bnel"};
        static const char* const one[] = {"blez",  "bgtz",  "bltz",   "bgez",   "blezl",   "bgtzl",
                                          "bltzl", "bgezl", "bltzal", "bgezal", "bltzall", "bgezall"};
        const std::string skip = "skip" + std::to_string(i);
        std::string tested;
        // A quarter compare two operands, half test one, and a quarter are jumps.
        switch (pick(4))
        {
            case 0:
            {
                tested = operand();
                // One time in four the same operand is repeated, so beq is then certain to branch
                // and bne certain not to.
                const std::string other = pick(4) == 0 ? tested : operand();
                s << "    " << m_src.any(two) << " " << tested << ", " << other << ", " << skip << "\n";
                break;
            }
            case 1:
            case 2:
                tested = operand();
                s << "    " << m_src.any(one) << " " << tested << ", " << skip << "\n";
                break;
            default:
                tested = registerJump(s, skip);
                break;
        }
        // Negating the register after the branch or jump has read it shows whether a back end
        // wrongly uses the new value. "$0" also stands for a jump that reads no register, so there
        // the slot gets an ordinary instruction.
        if (tested != "$0" && pick(3) == 0)
            s << "    dsubu " << tested << ", $0, " << tested << "\n"; // the delay slot
        else
            straight(s, 1);
        // One to three instructions that a taken branch skips.
        straight(s, 1 + pick(3));
        s << skip << ":\n";
    }

    std::string operand() { return pick(5) == 0 ? "$0" : m_src.reg(); }

    // J and JAL, or JR and JALR through $27; returns the register the jump read, for the delay
    // slot to change.
    std::string registerJump(std::ostringstream& s, const std::string& target)
    {
        switch (pick(4))
        {
            case 0:
                s << "    j " << target << "\n";
                return "$0";
            case 1:
                s << "    jal " << target << "\n";
                return "$0";
            default:
                break;
        }
        s << "    lui $27, %hi(" << target << ")\n    addiu $27, $27, %lo(" << target << ")\n";
        // The link register is $31 one time in four, otherwise an operand register, whose old
        // value the link then replaces.
        if (pick(2))
            s << "    jr $27\n";
        else
            s << "    jalr $" << (pick(4) == 0 ? 31 : OperandRegs[pick(std::size(OperandRegs))]) << ", $27\n";
        return "$27";
    }

    void straight(std::ostringstream& s, int count)
    {
        for (int i = 0; i < count; ++i)
            s << "    " << EeRandom::anyInstruction(m_src) << "\n";
    }
};

class EeRandomProgramTest : public EeBackEndTest
{
};

TEST_F(EeRandomProgramTest, BothBackEndsLeaveTheSameObservableState)
{
    char dirTemplate[] = "/tmp/tavro-ee-random-XXXXXX";
    ASSERT_NE(mkdtemp(dirTemplate), nullptr);
    const std::string dir = dirTemplate;

    const u32 count = envNumber("TAVRO_EE_RANDOM_COUNT", 20);
    const u32 firstSeed = randomTestSeed("TAVRO_EE_RANDOM_SEED", 0x5EED0EE);
    // The emitter aligns block starts and stubs to 16 bytes only without SSSE3: both forms.
    const HostFeatureScope features;
    // Both passes use the same seeds, so the same programs run in each form.
    for (const bool ssse3 : {true, false})
    {
        features.mask(ssse3 ? 0 : HostSsse3Bit);
        const char* const form = ssse3 ? "host's SSSE3 bit" : "SSSE3 masked";
        for (u32 i = 0; i < count; ++i)
        {
            // Each program has a seed of its own, so the one at index 3 repeats alone with
            // firstSeed + 3 and a count of 1.
            const u32 seed = firstSeed + i;
            ProgramGenerator gen(seed);
            const std::string source = gen.source();
            ASSERT_TRUE(assembleGuestSource(dir, "random", source))
                << "seed " << seed << ": the cross assembler refused\n"
                << source;
            const GuestProgram prog(dir, "random");
            scratchBase = prog["scratch"];
            scratchSize = ScratchSize;

            EeObservableState start{};
            for (int r : OperandRegs)
                for (u64& half : start.regs.GPR[r].UD)
                    half = gen.value();
            start.regs.HI.UD[0] = gen.value();
            start.regs.LO.UD[0] = gen.value();
            start.regs.pc = prog["start"];
            start.memory.resize(ScratchSize);
            for (u8& b : start.memory)
                b = static_cast<u8>(gen.value());
            setVuResetState(start);
            for (VURegisters& vu : start.vu)
            {
                // VF0 and VI0 hold constants, so the draws start at register 1.
                for (int r = 1; r < 32; ++r)
                    for (u32& f : vu.VF[r].UL)
                        f = static_cast<u32>(gen.value());
                for (int r = 1; r < 16; ++r)
                    vu.VI[r].UL[0] = static_cast<u16>(gen.value());
            }
            // Only the upper half of each memory gets random bytes; the lower half stays as it
            // was.
            for (std::vector<u8>& bytes : start.vuMemory)
                for (size_t i = bytes.size() / 2; i < bytes.size(); ++i)
                    bytes[i] = static_cast<u8>(gen.value());

            const std::string diff = compareBackEnds(prog, start, prog["done"]);
            EXPECT_EQ(diff, "") << form << ", seed " << seed << "; repeat it alone with\n"
                                << repeatCommand("TAVRO_EE_RANDOM_SEED=" + std::to_string(seed) +
                                                 " TAVRO_EE_RANDOM_COUNT=1")
                                << "\n"
                                << source;
            // One differing program is enough: this ends the seeds, and HasFailure below then
            // skips the other form.
            if (!diff.empty())
                break;
        }
        if (HasFailure())
            break;
    }
    if (std::system(("rm -rf " + dir).c_str()) != 0)
        ADD_FAILURE() << "cannot remove " << dir;
}
// Every run starts from the vector units the state gives, and a difference in them is named.
TEST_F(EeRandomProgramTest, EachRunStartsFromTheVectorUnitsOfTheStateAndComparesThem)
{
    EeObservableState start{};
    setVuResetState(start);
    start.vu[0].VF[5].UL[2] = 0x3F800000;
    start.vu[1].VI[7].UL[0] = 0x1234;
    start.vuMemory[0][0x1000 + 16] = 0x5A;
    start.vuMemory[1][8] = 0xA5;
    // The state holds zero in this register, so restore has to overwrite the leftover and not just
    // load what is set.
    VU0.VF[6].UL[0] = 0x40000000; // left by an earlier run
    restore(start);
    EXPECT_EQ(differences(start, capture()), "");
    EXPECT_EQ(VU0.VF[6].UL[0], 0u);

    VU0.VF[5].UL[2] = 0;
    VU1.dataMemory[16] = 1;
    VU1.VI[7].UL[0] = 0;
    // The state's value comes first and the captured one second. Byte 16 of VU1's data was never
    // set in the state, hence 0 vs 1.
    EXPECT_EQ(differences(start, capture()),
              "VU0 VF5z: 3f800000 vs 0\nVU1 VI7: 1234 vs 0\nVU1 data +16: 0 vs 1\n");
}
} // namespace
