// The IOP value disassembler on the words of a program the interpreter ran: every line shows the
// word's address and the values the program left in its registers.
#include <cstdio>
#include <string>

#include "IopInterpFixture.h"
#include "IopValueDisassembler.h"

namespace
{
class IopValueDisassemblerMachineTest : public IopInterpTest
{
};

std::string hex8(u32 value)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%8.8x", value);
    return text;
}
} // namespace

TEST_F(IopValueDisassemblerMachineTest, RendersTheProgramsWordsWithTheValuesItLeft)
{
    const IopGuestProgram program("alu");
    runToDone(program);
    const u32 start = program["start"], done = program["done"];
    for (u32 address = start; address <= done; address += 4)
    {
        const std::string line = disIopWithValues(word(address), address);
        ASSERT_EQ(line.substr(0, 18), hex8(address) + " " + hex8(word(address)) + ":") << line;
        EXPECT_EQ(line.find("Bad OP"), std::string::npos) << line;
    }
    // The second word sets the results base; its line shows the value the program left in s0.
    const u32 low = word(start + 4) & 0xFFFF;
    char immediate[32];
    std::snprintf(immediate, sizeof(immediate), "%4.4x (%u),", low, low);
    EXPECT_EQ(std::string(disIopWithValues(word(start + 4), start + 4)),
              hex8(start + 4) + " " + hex8(word(start + 4)) + ": ADDIU  , " + hex8(iopRegs.GPR[16]) +
                  " (s0), " + hex8(iopRegs.GPR[16]) + " (s0), " + immediate);
    EXPECT_EQ(iopRegs.GPR[16], program["results"]);
    // The first save stores t4 through s0.
    const u32 save = start + 32;
    EXPECT_EQ(std::string(disIopWithValues(word(save), save)),
              hex8(save) + " " + hex8(word(save)) + ": SW     , " + hex8(iopRegs.GPR[12]) + " (t4), 0000 (" +
                  hex8(iopRegs.GPR[16]) + " (s0)),");
    // The closing branch to itself.
    EXPECT_EQ(std::string(disIopWithValues(word(done), done)),
              hex8(done) + " 1000ffff: BEQ    , 00000000 (r0), 00000000 (r0), " + hex8(done) + ",");
}
