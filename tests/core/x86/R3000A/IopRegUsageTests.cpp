// The IOP register-usage analysis over blocks of assembled instructions, driven backwards as the
// block compiler drives it.
#include <algorithm>
#include <vector>

#include "IopBackEndRig.h"
#include "x86/RegisterAllocator.h"

namespace
{
// Records 0 .. n for the block's words: record k before instruction k, record n the block's end.
std::vector<RegUsageRecord> analyze(const std::vector<u32>& words)
{
    const size_t n = words.size();
    std::vector<RegUsageRecord> records(n + 1);
    _resetRegUsageRecord(&records[n]);
    for (size_t k = n; k-- > 0;)
    {
        iopRegs.code = words[k];
        records[k] = records[k + 1];
        iopRecAnalyzeInstruction(&records[k], &records[k + 1]);
    }
    return records;
}

std::vector<int> listed(const u8* kinds, const u8* regs, int count)
{
    std::vector<int> out;
    for (int i = 0; i < count && kinds[i]; ++i)
    {
        EXPECT_EQ(kinds[i], RU_KIND_GPR);
        out.push_back(regs[i]);
    }
    return out;
}
std::vector<int> writes(const RegUsageRecord& r)
{
    return listed(r.writeKind, r.writeReg, 3);
}
std::vector<int> reads(const RegUsageRecord& r)
{
    return listed(r.readKind, r.readReg, 4);
}

TEST(IopRegUsageTest, ALastUseIsMarkedAfterItAndTheRegisterIsLiveBefore)
{
    const auto r = analyze(assembleWords("addu $1, $1, $2\naddu $3, $4, $5\n"));
    EXPECT_EQ(r[1].gpr[1] & (RU_LAST_USE | RU_USED), RU_LAST_USE | RU_USED);
    EXPECT_TRUE(r[0].gpr[1] & RU_LIVE);
    EXPECT_TRUE(r[0].gpr[1] & RU_USED);
    // Instruction 1 does not touch r1: after it r1 is not used again.
    EXPECT_FALSE(r[2].gpr[1] & RU_USED);
    EXPECT_EQ(writes(r[1]), std::vector<int>{1});
    EXPECT_EQ(reads(r[1]), (std::vector<int>{1, 2}));
}

TEST(IopRegUsageTest, ARegisterWrittenTwiceWithoutAReadIsDeadBeforeTheFirstWrite)
{
    const auto r = analyze(assembleWords("addiu $1, $0, 1\naddiu $1, $0, 2\naddu $2, $1, $0\n"));
    EXPECT_FALSE(r[0].gpr[1] & RU_LIVE);
    EXPECT_FALSE(r[1].gpr[1] & RU_LIVE);
    EXPECT_TRUE(r[2].gpr[1] & RU_LIVE);
    // The write of $1 in instruction 0 is not its last use: instruction 1 writes it again.
    EXPECT_FALSE(r[1].gpr[1] & RU_LAST_USE);
}

TEST(IopRegUsageTest, ASyscallMakesEverythingLiveAndHidesLaterUses)
{
    const auto r = analyze(assembleWords("addu $3, $4, $5\nsyscall\naddu $6, $3, $7\n"));
    // Before the SYSCALL: all live, and used only by the instruction in front of it.
    for (int reg = 0; reg < 34; ++reg)
    {
        const bool first = reg == 3 || reg == 4 || reg == 5;
        EXPECT_TRUE(r[1].gpr[reg] & RU_LIVE) << reg;
        EXPECT_EQ((r[1].gpr[reg] & RU_USED) != 0, first) << reg;
    }
    EXPECT_FALSE(r[0].gpr[6] & RU_USED);
    EXPECT_FALSE(r[0].gpr[7] & RU_USED);
    EXPECT_TRUE(r[0].gpr[3] & RU_USED);
    EXPECT_TRUE(writes(r[2]).empty());
    EXPECT_TRUE(reads(r[2]).empty());
}

TEST(IopRegUsageTest, AOneInstructionBlockEndsInTheAllLiveStateWithItsLists)
{
    const auto r = analyze(assembleWords("addu $3, $4, $5\n"));
    for (int reg : {0, 1, 2, 6, 31, 32, 33})
        EXPECT_EQ(r[1].gpr[reg], RU_LIVE | RU_LIVE_HIGH) << reg;
    EXPECT_EQ(writes(r[1]), std::vector<int>{3});
    EXPECT_EQ(reads(r[1]), (std::vector<int>{4, 5}));
    EXPECT_TRUE(writes(r[0]).empty());
}

TEST(IopRegUsageTest, EachInstructionRecordsWhatItReadsAndWrites)
{
    struct Case
    {
        const char* source;
        std::vector<int> writes;
        std::vector<int> reads;
    };
    const Case cases[] = {
        {"bltzal $4, .", {}, {4}},
        {"bgezal $4, .", {}, {4}},
        {"jal .", {31}, {}},
        {"j .", {}, {}},
        {"jalr $7, $8", {7}, {8}},
        {"jr $9", {}, {9}},
        {"beq $4, $5, .", {}, {4, 5}},
        {"blez $6, .", {}, {6}},
        {"mult $4, $5", {33, 32}, {4, 5}},
        {"div $0, $4, $5", {33, 32}, {4, 5}},
        {"mfhi $3", {3}, {32}},
        {"mtlo $3", {33}, {3}},
        {"addu $3, $0, $5", {3}, {5}},
        {"subu $3, $4, $0", {3}, {4}},
        {"and $3, $0, $5", {3}, {0, 5}},
        {"sll $3, $4, 2", {3}, {4}},
        {"sw $4, 0($5)", {}, {4, 5}},
        {"swl $4, 0($5)", {}, {4, 5}},
        {"lw $4, 0($5)", {4}, {5}},
        {"lwl $4, 0($5)", {4}, {5}},
        {"addiu $4, $5, 1", {4}, {5}},
        {"lui $4, 1", {4}, {}},
        {"mfc0 $4, $12", {4}, {}},
        {"mtc0 $4, $12", {}, {4}},
        {"rfe", {}, {}},
        // Undefined REGIMM and COP0 forms, spelled as words: the assembler has no name for them.
        {".word 0x04820000", {}, {}},
        {".word 0x41040000", {}, {}},
    };
    for (const Case& c : cases)
    {
        const auto r = analyze(assembleWords(std::string(c.source) + "\n"));
        EXPECT_EQ(writes(r[1]), c.writes) << c.source;
        EXPECT_EQ(reads(r[1]), c.reads) << c.source;
    }
}
} // namespace
