// The compiled branches and jumps against the interpreter, and the faults of their delay slots.
#include <cstring>

#include "EeBackEndRig.h"

namespace
{
constexpr u64 Junk = 0xDEADBEEFDEADBEEFull;

class EeRecBranchTest : public EeBackEndTest
{
protected:
    GuestProgram prog = GuestProgram("");

    void SetUp() override
    {
        EeBackEndTest::SetUp();
        prog = load("rec_transfers");
    }

    // Both back ends from the label with the registers given; the recompiler's result stays.
    std::string runBoth(const std::string& label, std::initializer_list<std::pair<int, u64>> regs)
    {
        EeObservableState start{cpuRegs, fpuRegs, {}};
        start.regs.GPR[2].UD[0] = 0;
        start.regs.GPR[31].UD[0] = start.regs.GPR[31].UD[1] = Junk;
        for (const auto& [r, v] : regs)
            start.regs.GPR[r].UD[0] = v;
        start.regs.pc = prog[label];
        start.memory.resize(scratchSize);
        for (size_t i = 0; i < start.memory.size(); ++i)
            start.memory[i] = static_cast<u8>(0x80 + i * 7);
        const std::string done = label == "every_form" ? "every_form_done" : label + "_done";
        return compareBackEnds(prog, start, prog[done]);
    }
};

TEST_F(EeRecBranchTest, EveryOutcomeMatchesTheInterpreter)
{
    // $2 counts what ran: 1 for the delay slot, 100 for the instruction after it.
    const struct
    {
        const char* label;
        u64 r5, r6;
        u64 count;
    } cases[] = {
        {"beq_zero", 0, 0, 1},
        {"beq_same", 0x123, 0, 1},
        {"beql_same", 0x123, 0, 1},
        {"bne_same", 0x123, 0, 101},
        {"bnel_reg", 7, 7, 100},
        {"bnel_reg", 7, 8, 1},
        {"bnel_reg", 0x100000007ull, 7, 1},
        {"bltzal_reg", 1, 0, 101},
        {"bltzal_reg", ~0ull, 0, 1},
        {"blez_reg", 0x100000000ull, 0, 101},
        {"blez_reg", 0, 0, 1},
        {"blez_reg", 0xFFFFFFFF00000000ull, 0, 1},
        {"blez_reg", 0xFFFFFFFFull, 0, 101},
        {"bgtzl_reg", 1, 0, 1},
        {"bgtzl_reg", 0, 0, 100},
        {"bgtzl_reg", 0x80000000ull, 0, 1},
        {"bgez_slot_writes", 5, 0, 0},
        {"bgez_slot_writes", static_cast<u64>(-5), 0, 100},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.label) + " r5=" + std::to_string(c.r5) + " r6=" + std::to_string(c.r6));
        EXPECT_EQ(runBoth(c.label, {{5, c.r5}, {6, c.r6}}), "");
        EXPECT_EQ(cpuRegs.GPR[2].UD[0], c.count);
    }
}

TEST_F(EeRecBranchTest, LinkingBranchesLinkWhetherTakenOrNot)
{
    for (const u64 r5 : {1ull, ~0ull})
    {
        EXPECT_EQ(runBoth("bltzal_reg", {{5, r5}}), "");
        EXPECT_EQ(cpuRegs.GPR[31].UD[0], prog["bltzal_reg"] + 8u) << "the high word is zero";
        EXPECT_EQ(cpuRegs.GPR[31].UD[1], Junk) << "the upper 64 bits stay";
    }
}

TEST_F(EeRecBranchTest, JalrJumpsToTheTargetFromBeforeItsDelaySlot)
{
    const u32 target = prog["jalr_target"];
    EXPECT_EQ(runBoth("jalr_clobber", {{4, target}}), "");
    EXPECT_EQ(cpuRegs.GPR[2].UD[0], 101u);
    EXPECT_EQ(cpuRegs.GPR[4].UD[0], target + 8u);
    EXPECT_EQ(cpuRegs.GPR[31].UD[0], target);
}

// The branch in the slot is left out; the outer branch's not-taken side goes on after the slot,
// and the next block compiles outside any delay slot.
TEST_F(EeRecBranchTest, ABranchInADelaySlotLeavesTheSlotBehind)
{
    cpuRegs.pc = prog["slot_branch_not_taken"];
    runUntil(EeBackEnd::Recompiler, prog["slot_branch_not_taken_done"]);
    EXPECT_EQ(cpuRegs.GPR[2].UD[0], 100u);
    EXPECT_EQ(recInDelaySlot, 0);
}

TEST_F(EeRecBranchTest, AJumpTakesItsSegmentFromTheDelaySlotAddress)
{
    // The jump is the last word of ROM's KSEG0 view, its slot the first word of KSEG1.
    const GuestProgram edge("rec_segment_edge");
    ASSERT_EQ(edge["edge_jump"], 0x9FFFFFFCu);
    ASSERT_GE(edge.image.size(), 20u);
    std::memcpy(host(0x9FFFFFF0), edge.image.data(), 16);
    std::memcpy(host(0xA0000000), edge.image.data() + 16, 4);

    EeObservableState start{cpuRegs, fpuRegs, {}};
    start.regs.pc = edge["edge_jump"];
    EXPECT_EQ(compareBackEnds(prog, start, prog["far_done"]), "");
    EXPECT_EQ(cpuRegs.GPR[31].UD[0], 0xA0000004u);
    EXPECT_EQ(cpuRegs.GPR[2].UD[0], 7u);
}

TEST_F(EeRecBranchTest, NoBranchJumpLoadOrStoreReachesTheInterpreter)
{
    scratchBase = 0x00060000;
    scratchSize = 256;
    const u32 before = recInterpretedCount;
    for (const u64 r8 : {0ull, 5ull, ~0ull})
    {
        SCOPED_TRACE(r8);
        EXPECT_EQ(runBoth("every_form", {{4, scratchBase},
                                         {8, r8},
                                         {9, 5},
                                         {10, prog["every_form_jalr_target"]},
                                         {11, prog["every_form_jr_target"]}}),
                  "");
    }
    EXPECT_EQ(recInterpretedCount, before);
}

// A TLB miss in a delay slot: the refill handler returns to the branch (EPC, Cause.BD) when the
// branch was taken, else to the slot; the load's register keeps its value.
TEST_F(EeRecBranchTest, AMissInADelaySlotReportsItAsTheInterpreterDoes)
{
    const u32 vector = prog["refill_vector"];
    std::memcpy(host(0x80000000), host(vector), 16);
    constexpr u32 Bd = COP0_CAUSE_BD;
    const struct
    {
        const char* label;
        u64 r6;
        u32 epcOffset;
        u32 cause;
    } cases[] = {
        {"miss_taken_slot", 1, 0, 8 | Bd},
        {"miss_taken_slot", 0, 4, 8},
        {"miss_known_slot", 0, 0, 8 | Bd},
        {"miss_likely_slot", 1, 0, 8 | Bd},
        {"miss_plain", 0, 4, 8},
        {"miss_jr_slot", 0, 0, 12 | Bd},
        {"miss_unaligned_slot", 1, 0, 8 | Bd},
        {"miss_unaligned_slot", 0, 4, 8},
        {"miss_bc1_slot", 0x00800000, 4, 8 | Bd},
        {"miss_bc1_slot", 0, 8, 8},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.label) + " r6=" + std::to_string(c.r6));
        EeObservableState start{cpuRegs, fpuRegs, {}};
        start.regs.CP0.Status = 0;
        start.regs.CP0.Cause = 0;
        start.regs.GPR[4].UD[0] = 0xB8000000; // a region without 32- and 64-bit access
        start.regs.GPR[5].UD[0] = Junk;
        start.regs.GPR[6].UD[0] = c.r6;
        start.regs.GPR[7].UD[0] = prog["miss_done"];
        start.regs.pc = prog[c.label];
        EXPECT_EQ(compareBackEnds(prog, start, prog["miss_done"]), "");
        EXPECT_EQ(cpuRegs.CP0.EPC, prog[c.label] + c.epcOffset);
        EXPECT_EQ(cpuRegs.CP0.Cause, c.cause);
        EXPECT_EQ(cpuRegs.GPR[5].UD[0], Junk);
        EXPECT_EQ(cpuRegs.branchFlag, 0u);
    }
}

// A refill handler that maps the missing page and returns with ERET: after a miss in the slot of a
// taken branch the branch runs again and jumps; in the slot of one not taken the slot runs again and
// execution goes on past it.
TEST_F(EeRecBranchTest, ARefillHandlerThatMapsThePageResumesAtTheBranch)
{
    const u32 vector = prog["refill_map_vector"];
    std::memcpy(host(0x80000000), host(vector), prog["remap_slot"] - vector);
    constexpr u32 Page = 0x30000000;
    constexpr u32 RamPage = 0x00200000;
    const u32 word = 0x600DF00D;
    std::memcpy(ram(RamPage), &word, sizeof(word));
    const u32 branch = prog["remap_slot"] + 6 * 4;
    const struct
    {
        u64 r6;
        u64 count;
        u32 epc, cause;
    } cases[] = {
        {1, 1, branch, 8 | COP0_CAUSE_BD},
        {0, 101, branch + 4, 8},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.r6 ? "taken" : "not taken");
        EeObservableState start{cpuRegs, fpuRegs, {}};
        start.regs.CP0.Status = 0;
        start.regs.CP0.Cause = 0;
        start.regs.GPR[3].UD[0] = 0;
        start.regs.GPR[4].UD[0] = Page;
        start.regs.GPR[5].UD[0] = ((0x18000000 >> 12) << 6) | 6; // valid, dirty
        start.regs.GPR[6].UD[0] = c.r6;
        start.regs.GPR[8].UD[0] = ((RamPage >> 12) << 6) | 6;
        start.regs.pc = prog["remap_slot"];
        EXPECT_EQ(compareBackEnds(prog, start, prog["remap_slot_done"]), "");
        EXPECT_EQ(cpuRegs.GPR[2].UD[0], word);
        EXPECT_EQ(cpuRegs.GPR[3].UD[0], c.count);
        EXPECT_EQ(cpuRegs.GPR[9].UL[0], c.cause) << "Cause in the handler";
        EXPECT_EQ(cpuRegs.GPR[10].UL[0], c.epc) << "EPC in the handler";
        EXPECT_EQ(cpuRegs.CP0.Status & COP0_STATUS_EXL, 0u) << "the handler returned";
    }
}
} // namespace
