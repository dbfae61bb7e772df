// The value disassembler on a machine that ran a guest program: the words read back for display
// and the register values they show, and reads of pages without memory behind them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "DisMemoryPeek.h"
#include "core/EeCpuFixture.h"
#include "core/EeProgramRun.h"
#include "EeValueDisassembler.h"

namespace
{
class DisassemblerMachineTest : public EeCpuTest
{
};

std::string lineAt(u32 address)
{
    u32 word = 0;
    EXPECT_TRUE(disPeekEeWord(address, word)) << std::hex << address;
    std::string out;
    disEeWithValues(out, word);
    return out;
}
} // namespace

TEST_F(DisassemblerMachineTest, RendersTheProgramsWordsWithTheValuesItLeft)
{
    const GuestProgram prog = load("disasm");
    cpuRegs.pc = prog["start"];
    runProgramTo(machineThread, prog["end"], 16);
    ASSERT_EQ(cpuRegs.pc, prog["end"]);

    // The words read for display are the program's.
    for (u32 offset = 0; offset + 4 <= prog.image.size(); offset += 4)
    {
        u32 word = 0, expected = 0;
        ASSERT_TRUE(disPeekEeWord(prog["start"] + offset, word));
        std::memcpy(&expected, prog.image.data() + offset, 4);
        EXPECT_EQ(word, expected) << offset;
    }
    const u32 start = prog["start"];
    EXPECT_EQ(lineAt(start + 8), "(24850010) ADDIU  \t00000000_12345688 (a1),12345678 (a0),0010 (16),");
    EXPECT_EQ(lineAt(start + 12),
              "(0085302d) DADDU  \t00000000_2468ad00 (a2),00000000_12345678 (a0),00000000_12345688 (a1),");
    EXPECT_EQ(lineAt(start + 20), "(44871000) MTC1   \t2.000000 (FPR2),00000000_40000000 (a3),");
    EXPECT_EQ(lineAt(start + 24), "(460210c0) ADDs   \t4.000000 (FPR3),2.000000 (FPR2),2.000000 (FPR2),");
    // The branch target comes from the pc the machine holds: the program's end from here.
    cpuRegs.pc = start + 28;
    EXPECT_EQ(lineAt(start + 28),
              "(14850002) BNE    \t00000000_12345678 (a0),00000000_12345688 (a1),00100028,");
}

TEST_F(DisassemblerMachineTest, PagesWithoutMemoryDisplayNothingAndLeaveTheMachineAlone)
{
    load("disasm");
    cpuRegs.pc = 0x00100000;
    const R5900Registers before = cpuRegs;
    // An unmapped user page (a TLB miss for the guest), an unmapped kernel page and a device page.
    for (u32 address : {0x7F000000u, 0xC0000000u, 0x10000000u})
    {
        u32 word = 0xDEADBEEF;
        EXPECT_FALSE(disPeekEeWord(address, word)) << std::hex << address;
        EXPECT_EQ(word, 0xDEADBEEFu);
    }
    EXPECT_EQ(std::memcmp(&before, &cpuRegs, sizeof(cpuRegs)), 0);
    // An unaligned address reads its aligned word rather than faulting.
    u32 word = 0;
    EXPECT_TRUE(disPeekEeWord(0x00100002, word));
    EXPECT_EQ(word, 0x3C041234u);
}
