// Random R3000A programs, assembled by the MIPS cross binutils while the test runs, on the IOP
// interpreter and on the recompiler from the same start state. The number of programs comes from
// TAVRO_IOP_RANDOM_COUNT (a larger count runs under the slow label); TAVRO_IOP_RANDOM_SEED repeats a
// failing program.
#include <random>

#include "IopBackEndRig.h"
#include "core/RandomTestSeed.h"

namespace
{
// The generator reserves this many bytes at scratch and keeps its offsets inside them, and the
// test seeds and compares the same number, so the three agree through this constant.
constexpr u32 ScratchSize = 256;
// $28 holds the scratch area's base, $29 a jump target, $30 a loop count, $31 links.
const int OperandRegs[] = {2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
                           14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25};

// The program text and the start values come from one random sequence, so a seed repeats both as
// long as the order of the draws stays the same. An added or removed draw changes what every later
// draw of that seed gives.
class ProgramGenerator
{
public:
    explicit ProgramGenerator(u32 seed) : m_rng(seed) {}

    // A value at the edges of sign and carry, or any word.
    u32 value()
    {
        // 31 and 32 matter as shift counts: a variable shift uses the low five bits, so 32 shifts
        // by 0.
        static const u32 edges[] = {0,      1,      0xFFFFFFFF, 0x7FFFFFFF, 0x80000000,
                                    0xFFFF, 0x8000, 0xFFFF8000, 31,         32};
        // One value in three is a raw random word, the other two come from the edges.
        return pick(3) == 0 ? m_rng() : any(edges);
    }

    // Call it once per generator: m_functions keeps the function bodies it gathered, and a second
    // call would write them out again beside the new ones.
    std::string source()
    {
        std::ostringstream s;
        s << "start:\n    lui $28, %hi(scratch)\n    addiu $28, $28, %lo(scratch)\n";
        // Between 3 and 8 segments; each one's index goes into its labels, which keeps them unique
        // within the program.
        const int segments = 3 + pick(6);
        for (int i = 0; i < segments; ++i)
        {
            switch (pick(4))
            {
                case 0:
                    straight(s, 1 + pick(12));
                    break;
                case 1:
                    // The loop ends after 1 to 5 passes because $30 is not among OperandRegs, so
                    // no generated instruction in the body or the delay slot can overwrite the
                    // count.
                    s << "    addiu $30, $0, " << 1 + pick(5) << "\nloop" << i << ":\n";
                    straight(s, 1 + pick(6));
                    s << "    addiu $30, $30, -1\n    bne $30, $0, loop" << i << "\n";
                    straight(s, 1);
                    break;
                case 2:
                    forwardBranch(s, i);
                    break;
                default:
                    call(s, i);
                    break;
            }
        }
        // The jump keeps the main path from running on into the functions and the scratch bytes.
        // The alignment of scratch to 16 bytes makes an offset that is a multiple of 4 an aligned
        // address.
        s << "    j done\n    nop\n"
          << m_functions.str() << "    .align 4\nscratch:\n    .space " << ScratchSize
          << "\ndone:\n    b done\n    nop\n";
        return s.str();
    }

private:
    std::mt19937 m_rng;
    std::ostringstream m_functions;

    // n must not be 0. A plain remainder is used because the standard fixes the sequence of
    // mt19937 but not the results of its distributions, so a seed means the same program with
    // every standard library.
    u32 pick(size_t n) { return static_cast<u32>(m_rng() % n); }
    template <typename T, size_t N>
    const T& any(const T (&items)[N])
    {
        return items[pick(N)];
    }
    std::string reg() { return "$" + std::to_string(any(OperandRegs)); }
    // Now and then register 0, which must stay 0.
    std::string dest() { return pick(12) == 0 ? "$0" : reg(); }
    // Half the draws are edges, the rest run from -0x8000 (draw 0) to 0x7FFF (draw 0xFFFF), the
    // range of a sign-extended immediate.
    s32 simm()
    {
        static const s32 edges[] = {0, 1, -1, 0x7FFF, -0x8000, 2, -2};
        return pick(2) ? any(edges) : static_cast<s32>(pick(0x10000)) - 0x8000;
    }
    // Kept apart from simm() because ANDI, ORI, XORI and LUI take 0 to 0xFFFF without a sign.
    u32 uimm()
    {
        static const u32 edges[] = {0, 1, 0xFFFF, 0x8000, 0x7FFF};
        return pick(2) ? any(edges) : pick(0x10000);
    }

    // Gives one instruction that is neither a branch nor a jump and assembles to a single word,
    // since straight() also fills delay slots with it. Of the eight draws, two are register
    // arithmetic and two are memory accesses; the other kinds have one each.
    std::string instruction()
    {
        std::ostringstream s;
        switch (pick(8))
        {
            case 0:
            case 1:
            {
                const char* ops[] = {"addu", "subu", "add",  "sub",  "and",  "or",  "xor",
                                     "nor",  "slt",  "sltu", "sllv", "srlv", "srav"};
                s << any(ops) << " " << dest() << ", " << (pick(8) ? reg() : "$0") << ", " << reg();
                break;
            }
            case 2:
            {
                const char* ops[] = {"addiu", "addi", "slti", "sltiu"};
                const char* logic[] = {"andi", "ori", "xori"};
                if (pick(4) == 0)
                    s << "lui " << dest() << ", " << uimm();
                else if (pick(2))
                    s << any(ops) << " " << dest() << ", " << reg() << ", " << simm();
                else
                    s << any(logic) << " " << dest() << ", " << reg() << ", " << uimm();
                break;
            }
            case 3:
            {
                const char* ops[] = {"sll", "srl", "sra"};
                s << any(ops) << " " << dest() << ", " << reg() << ", " << pick(32);
                break;
            }
            case 4:
            {
                const char* ops[] = {"mult", "multu"};
                const char* divs[] = {"div", "divu"};
                const char* moves[] = {"mfhi", "mflo"};
                const char* sets[] = {"mthi", "mtlo"};
                switch (pick(4))
                {
                    case 0:
                        s << any(ops) << " " << reg() << ", " << reg();
                        break;
                    case 1:
                        // With $0 as its destination the assembler emits the bare divide; another
                        // destination would make it a macro of several instructions, which does
                        // not fit a delay slot.
                        s << any(divs) << " $0, " << reg() << ", " << reg();
                        break;
                    case 2:
                        s << any(moves) << " " << dest();
                        break;
                    default:
                        s << any(sets) << " " << reg();
                        break;
                }
                break;
            }
            case 5:
            case 6:
            {
                // Offsets inside the scratch area, aligned to the access.
                const char* loads[] = {"lb", "lbu", "lh", "lhu", "lw", "lwl", "lwr"};
                const char* stores[] = {"sb", "sh", "sw", "swl", "swr"};
                const bool isLoad = pick(2);
                const std::string op = isLoad ? any(loads) : any(stores);
                // The draw gives 0 to 251, so even 251 rounded down for LW is 248 and the word
                // ends at byte 251. LWL, LWR, SWL and SWR keep the unaligned offset, as they stay
                // within the aligned word that holds it.
                u32 offset = pick(ScratchSize - 4);
                if (op == "lh" || op == "lhu" || op == "sh")
                    offset &= ~1u;
                else if (op == "lw" || op == "sw")
                    offset &= ~3u;
                s << op << " " << (isLoad ? dest() : reg()) << ", " << offset << "($28)";
                break;
            }
            default:
            {
                // EPC as a plain register and Status to read (Cause shows interrupts, which come at
                // other points of the two back ends).
                const int readable[] = {12, 14};
                // MTC0 writes EPC alone: a random word in Status could enable interrupts or
                // isolate the cache and so change what the rest of the program does.
                if (pick(2))
                    s << "mtc0 " << reg() << ", $14";
                else
                    s << "mfc0 " << dest() << ", $" << any(readable);
                break;
            }
        }
        return s.str();
    }

    void straight(std::ostringstream& s, int count)
    {
        for (int i = 0; i < count; ++i)
            s << "    " << instruction() << "\n";
    }

    // A taken branch skips 1 to 3 instructions but still runs its slot, which may write the very
    // register the branch tests. The linking forms change $31, which does no harm, because each
    // function is entered by a call that sets $31 anew.
    void forwardBranch(std::ostringstream& s, int i)
    {
        const char* two[] = {"beq", "bne"};
        const char* one[] = {"blez", "bgtz", "bltz", "bgez", "bltzal", "bgezal"};
        if (pick(2))
            s << "    " << any(two) << " " << reg() << ", " << (pick(4) ? reg() : "$0") << ", skip" << i
              << "\n";
        else
            s << "    " << any(one) << " " << reg() << ", skip" << i << "\n";
        straight(s, 1); // the delay slot
        straight(s, 1 + pick(3));
        s << "skip" << i << ":\n";
    }

    // A call through JAL or JALR to a function placed after the program, which returns with JR.
    void call(std::ostringstream& s, int i)
    {
        // LA may take two instructions, so it stands before JALR and not in its slot. The function
        // can return through $31 because no generated instruction writes that register.
        if (pick(2))
            s << "    jal f" << i << "\n";
        else
            s << "    la $29, f" << i << "\n    jalr $31, $29\n";
        straight(s, 1);
        m_functions << "f" << i << ":\n";
        straight(m_functions, 1 + pick(5));
        m_functions << "    jr $31\n";
        straight(m_functions, 1);
    }
};

class IopRandomProgramTest : public IopBackEndTest
{
};

TEST_F(IopRandomProgramTest, BothBackEndsLeaveTheSameObservableState)
{
    const u32 count = envNumber("TAVRO_IOP_RANDOM_COUNT", 20);
    const u32 firstSeed = randomTestSeed("TAVRO_IOP_RANDOM_SEED", 0x5EED10);
    for (u32 i = 0; i < count; ++i)
    {
        // Each program has a seed of its own, so a failing one can be repeated with a count of 1
        // without the programs before it.
        const u32 seed = firstSeed + i;
        ProgramGenerator gen(seed);
        const std::string source = gen.source();
        const GuestProgram prog = assembleIop(source);
        ASSERT_FALSE(prog.image.empty()) << "seed " << seed << ": the cross assembler refused\n" << source;
        // The address depends on the length of the generated code, so it is set again for each
        // program before the rig restores or captures memory through it.
        scratchBase = prog["scratch"];
        scratchSize = ScratchSize;

        // $28, $29 and $30 keep the zeros of this state: the program loads each of them before it
        // uses it.
        IopObservableState start = resetState(prog);
        for (int r : OperandRegs)
            start.gpr[r] = gen.value();
        start.gpr[31] = gen.value();
        start.hi = gen.value();
        start.lo = gen.value();
        // The rig's restore() copies scratchSize bytes out of this vector, so it must hold at
        // least that many.
        start.memory.resize(ScratchSize);
        for (u8& b : start.memory)
            b = static_cast<u8>(gen.value());

        const std::string diff = compareBackEnds(prog, start, prog["done"]);
        EXPECT_EQ(diff, "") << "seed " << seed << "; repeat it alone with\n"
                            << repeatCommand("TAVRO_IOP_RANDOM_SEED=" + std::to_string(seed) +
                                             " TAVRO_IOP_RANDOM_COUNT=1")
                            << "\n"
                            << source;
        if (!diff.empty())
            break;
    }
}
} // namespace
