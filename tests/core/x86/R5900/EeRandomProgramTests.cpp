// Random guest programs, assembled by the MIPS cross binutils while the test runs, on the
// interpreter and on the recompiler from the same start state. The number of programs comes from
// TAVRO_EE_RANDOM_COUNT (a larger count runs under the slow label); TAVRO_EE_RANDOM_SEED repeats a
// failing program.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "EeBackEndRig.h"

namespace
{
constexpr u32 ScratchSize = 256;
const int OperandRegs[] = {2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
                           14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25};
constexpr int ScratchReg = 28; // the scratch area's base; never written ($30 counts loops)

// Values at the edges of sign, carry and width.
const u64 EdgeValues[] = {0,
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

class ProgramGenerator
{
public:
    explicit ProgramGenerator(u32 seed) : m_rng(seed) {}

    u64 value()
    {
        if (pick(3) == 0)
            return (static_cast<u64>(m_rng()) << 32) | m_rng();
        return EdgeValues[pick(std::size(EdgeValues))];
    }

    std::string source()
    {
        std::ostringstream s;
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
                    s << "    addiu $30, $0, " << 1 + pick(5) << "\nloop" << i << ":\n";
                    straight(s, 1 + pick(6));
                    s << "    addiu $30, $30, -1\n    bne $30, $0, loop" << i << "\n";
                    straight(s, 1);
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
    std::mt19937 m_rng;

    u32 pick(size_t n) { return static_cast<u32>(m_rng() % n); }
    std::string reg() { return "$" + std::to_string(OperandRegs[pick(std::size(OperandRegs))]); }
    s32 simm()
    {
        const s32 edges[] = {0, 1, -1, 0x7FFF, -0x8000, 2, -2};
        return pick(2) ? edges[pick(std::size(edges))] : static_cast<s32>(pick(0x10000)) - 0x8000;
    }
    u32 uimm()
    {
        const u32 edges[] = {0, 1, 0xFFFF, 0x8000, 0x7FFF};
        return pick(2) ? edges[pick(std::size(edges))] : pick(0x10000);
    }

    void forwardBranch(std::ostringstream& s, int i)
    {
        const char* two[] = {"beq", "bne", "beql", "bnel"};
        const char* one[] = {"blez", "bgtz", "bltz", "bgez", "blezl", "bgtzl", "bltzl", "bgezl"};
        if (pick(2))
            s << "    " << two[pick(std::size(two))] << " " << reg() << ", " << reg() << ", skip" << i
              << "\n";
        else
            s << "    " << one[pick(std::size(one))] << " " << reg() << ", skip" << i << "\n";
        straight(s, 1); // the delay slot
        straight(s, 1 + pick(3));
        s << "skip" << i << ":\n";
    }

    void straight(std::ostringstream& s, int count)
    {
        for (int i = 0; i < count; ++i)
            s << "    " << instruction() << "\n";
    }

    std::string instruction()
    {
        static const char* const rrr[] = {"addu",   "subu",  "and",   "or",     "xor",    "nor",    "slt",
                                          "sltu",   "daddu", "dsubu", "movz",   "movn",   "paddw",  "psubw",
                                          "pand",   "por",   "pxor",  "pnor",   "pcpyld", "pcpyud", "pextlw",
                                          "pextuw", "pcgtw", "pceqw", "paddsw", "psubsw", "paddb",  "psubh"};
        static const char* const shiftImm[] = {"sll",  "srl",    "sra",    "dsll",  "dsrl",
                                               "dsra", "dsll32", "dsrl32", "dsra32"};
        static const char* const shiftVar[] = {"sllv", "srlv", "srav", "dsllv", "dsrlv", "dsrav"};
        static const char* const immSigned[] = {"addiu", "daddiu", "slti", "sltiu"};
        static const char* const immLogical[] = {"andi", "ori", "xori"};
        static const char* const twoOperand[] = {"mult", "multu", "madd", "maddu"};
        // The three-operand spelling keeps the assembler from expanding the divides into checks.
        static const char* const pipeline1[] = {"div", "divu", "mult1", "multu1", "div1", "divu1"};
        static const char* const hilo[] = {"mfhi",  "mflo",  "mthi",  "mtlo",
                                           "mfhi1", "mflo1", "mthi1", "mtlo1"};
        struct Access
        {
            const char* name;
            u32 align;
        };
        static const Access accesses[] = {
            {"lb", 1},  {"lbu", 1}, {"lh", 2},  {"lhu", 2}, {"lw", 4},  {"lwu", 4}, {"ld", 8},
            {"lq", 16}, {"sb", 1},  {"sh", 2},  {"sw", 4},  {"sd", 8},  {"sq", 16}, {"lwl", 1},
            {"lwr", 1}, {"ldl", 1}, {"ldr", 1}, {"swl", 1}, {"swr", 1}, {"sdl", 1}, {"sdr", 1}};
        std::ostringstream o;
        switch (pick(9))
        {
            case 0:
            case 1:
                o << rrr[pick(std::size(rrr))] << " " << reg() << ", " << reg() << ", " << reg();
                break;
            case 2:
                o << shiftImm[pick(std::size(shiftImm))] << " " << reg() << ", " << reg() << ", " << pick(32);
                break;
            case 3:
                o << shiftVar[pick(std::size(shiftVar))] << " " << reg() << ", " << reg() << ", " << reg();
                break;
            case 4:
                if (pick(2))
                    o << immSigned[pick(std::size(immSigned))] << " " << reg() << ", " << reg() << ", "
                      << simm();
                else if (pick(4))
                    o << immLogical[pick(std::size(immLogical))] << " " << reg() << ", " << reg() << ", "
                      << uimm();
                else
                    o << "lui " << reg() << ", " << uimm();
                break;
            case 5:
                if (pick(2))
                    o << twoOperand[pick(std::size(twoOperand))] << " " << reg() << ", " << reg();
                else
                    o << pipeline1[pick(std::size(pipeline1))] << " $0, " << reg() << ", " << reg();
                break;
            case 6:
                o << hilo[pick(std::size(hilo))] << " " << reg();
                break;
            default:
            {
                const Access& a = accesses[pick(std::size(accesses))];
                const u32 offset = pick(ScratchSize - 16) & ~(a.align - 1);
                o << a.name << " " << reg() << ", " << offset << "($" << ScratchReg << ")";
                break;
            }
        }
        return o.str();
    }
};

// Assembles a program into a temporary folder; empty when the tools refused it.
std::string assemble(const std::string& dir, const std::string& source)
{
    const std::string base = dir + "/random";
    std::ofstream(base + ".s") << source;
    const std::string cmd = std::string(TAVRO_MIPS_AS) + " -march=r5900 -mabi=32 -EL -o " + base + ".o " +
                            base + ".s && " + TAVRO_MIPS_LD + " -EL -N -T " + TAVRO_GUEST_LINK_SCRIPT +
                            " --defsym=GUEST_BASE=0x00100000 -o " + base + ".elf " + base + ".o && " +
                            TAVRO_MIPS_OBJCOPY + " -O binary -j .text " + base + ".elf " + base + ".bin && " +
                            TAVRO_MIPS_NM + " " + base + ".elf > " + base + ".sym";
    return std::system(cmd.c_str()) == 0 ? base : std::string();
}

u32 envNumber(const char* name, u32 fallback)
{
    const char* text = std::getenv(name);
    return text && *text ? static_cast<u32>(std::strtoul(text, nullptr, 0)) : fallback;
}

class EeRandomProgramTest : public EeBackEndTest
{
};

TEST_F(EeRandomProgramTest, BothBackEndsLeaveTheSameObservableState)
{
    char dirTemplate[] = "/tmp/tavro-ee-random-XXXXXX";
    ASSERT_NE(mkdtemp(dirTemplate), nullptr);
    const std::string dir = dirTemplate;

    const u32 count = envNumber("TAVRO_EE_RANDOM_COUNT", 20);
    const u32 firstSeed = envNumber("TAVRO_EE_RANDOM_SEED", std::random_device{}());
    // The emitter aligns block starts and stubs to 16 bytes only without SSSE3: both forms.
    const u32 savedBits = hostCpuInfo.HostCpuFeatureBits;
    for (const bool ssse3 : {true, false})
    {
        if (ssse3)
            hostCpuInfo.HostCpuFeatureBits = savedBits;
        else
            hostCpuInfo.HostCpuFeatureBits = savedBits & ~HostSsse3Bit;
        const char* const form = ssse3 ? "host's SSSE3 bit" : "SSSE3 masked";
        for (u32 i = 0; i < count; ++i)
        {
            const u32 seed = firstSeed + i;
            ProgramGenerator gen(seed);
            const std::string source = gen.source();
            const std::string base = assemble(dir, source);
            ASSERT_FALSE(base.empty()) << "seed " << seed << ": the cross assembler refused\n" << source;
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

            const std::string diff = compareBackEnds(prog, start, prog["done"]);
            EXPECT_EQ(diff, "") << form << ", seed " << seed << " (TAVRO_EE_RANDOM_SEED=" << seed
                                << " TAVRO_EE_RANDOM_COUNT=1 repeats it)\n"
                                << source;
            if (!diff.empty())
                break;
        }
        if (HasFailure())
            break;
    }
    hostCpuInfo.HostCpuFeatureBits = savedBits;
    if (std::system(("rm -rf " + dir).c_str()) != 0)
        ADD_FAILURE() << "cannot remove " << dir;
}
} // namespace
