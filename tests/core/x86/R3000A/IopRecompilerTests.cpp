// The IOP recompiler's blocks, translators and clears: programs compared with the interpreter in
// the rig, and what the recompiler leaves in its tables and emits.
#include <algorithm>

#include "IOP/IopEvents.h"
#include "IopBackEndRig.h"
#include "core/x86/Disassembly.h"
#include "x86/RegisterAllocator.h"
#include "x86emitter.h"

namespace
{
// The program ends at "done", a branch to itself; the snippet may define "handler" to "handlerEnd"
// for the exception vector at 0x80 and "scratch" for the memory compared.
const char* const ProgramEnd =
    "    j done\n    nop\n    .align 4\nscratch:\n    .space 64\ndone:\n    b done\n    nop\n";

// The two instructions that set $28 put the body at start + 8, which counts when a test works out
// an address in it. %hi allows for the sign extension of %lo: for 0x18010 they are 2 and -0x7FF0.
// The body must not define start, scratch or done itself.
std::string program(const std::string& body)
{
    return "start:\n    lui $28, %hi(scratch)\n    addiu $28, $28, %lo(scratch)\n" + body + "\n" + ProgramEnd;
}

// Adds to the rig a wrapper for short snippets and a look at the host code. compareBackEnds runs
// the recompiler second, so its blocks are still in the table when sameOnBoth returns and a test
// can inspect them.
class IopRecompilerTest : public IopBackEndTest
{
protected:
    // Runs the program on both back ends from the reset state with the registers given, and
    // expects the same observable state; returns the recompiler's.
    IopObservableState sameOnBoth(const std::string& body,
                                  std::initializer_list<std::pair<int, u32>> regs = {},
                                  bool vectorsInRam = false)
    {
        const GuestProgram p = assembleIop(program(body));
        // An ASSERT cannot be used in a function that returns a value, so the failure is recorded
        // here and an all-zero state goes back to the caller.
        EXPECT_FALSE(p.image.empty()) << body;
        if (p.image.empty())
            return {};
        // restore() and capture() work through these two members, so they are set before the
        // comparison, and start.memory gets the same 64 bytes.
        scratchBase = p["scratch"];
        scratchSize = 64;
        IopObservableState start = resetState(p);
        for (const auto& [r, v] : regs)
            start.gpr[r] = v;
        start.memory.assign(64, 0);
        // The rig copies vectorCode to the vector before each run, so a handler left by an earlier
        // call in the same test has to go.
        vectorCode.clear();
        if (vectorsInRam)
        {
            // Exceptions go to 0x80000080, where the program's handler is copied.
            start.cp0[IopCop0::Status] &= ~IopCop0::StatusBev;
            // The image begins at the load address 0x10000, so a symbol less that base is its
            // offset in the image: a handler at 0x10010 starts at byte 16.
            const u32 handler = p["handler"];
            vectorCode = p.image.substr(handler - 0x10000, p["handlerEnd"] - handler);
        }
        IopObservableState after[2];
        EXPECT_EQ(compareBackEnds(p, start, p["done"], &after), "") << body;
        return after[1];
    }

    // The host code of the block compiled at the guest address, with its size.
    static std::pair<const u8*, u32> blockCode(u32 pc)
    {
        // A record is accepted only when it starts at pc itself; one that begins elsewhere would
        // give the host code of other instructions. Callers must check for the null pointer.
        const RecBlockRecord* r = iopRecBlockTable.Find(iopRecKey(pc));
        if (!r || r->startPc != iopRecKey(pc))
            return {nullptr, 0};
        return {reinterpret_cast<const u8*>(r->hostCode), r->hostCodeSize};
    }

    // Looks for the address as text in the disassembly, so it finds instructions that name it as
    // an absolute operand.
    static bool mentions(const std::vector<std::string>& lines, const void* address)
    {
        const std::string a = hexAddress(address);
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.find(a) != std::string::npos; });
    }
};

// Registers given through the start state are unknown to the recompiler, while those built by LI
// and register 0 are known at compile time. The order of the divisions mixes the two so that each
// operand form meets the special cases.
TEST_F(IopRecompilerTest, DivisionGivesTheInterpretersResultsInEveryOperandForm)
{
    // Run time, the dividend known, the divisor known, both known: by zero, MIN / -1 and plain.
    const std::string body = R"(
        div $0, $4, $5
        mflo $10
        mfhi $11
        div $0, $6, $7
        mflo $12
        mfhi $13
        divu $0, $4, $5
        mflo $14
        mfhi $15
        li $16, 0x80000000
        div $0, $16, $7
        mflo $17
        mfhi $18
        li $19, -7
        div $0, $6, $0
        mflo $20
        mfhi $21
        li $22, -1
        div $0, $16, $22
        mflo $23
        mfhi $24
        div $0, $19, $0
        mflo $25
        mfhi $2
        divu $0, $19, $22
        mflo $3
    )";
    // Only $5 changes between passes, and with it the results in $10, $11, $14 and $15. For 3 the
    // signed division of -7 gives -2 with remainder -1, and the unsigned one 0x55555553 with
    // remainder 0; these are checked by comparing the back ends.
    for (u32 divisor : {0u, 0xFFFFFFFFu, 3u})
    {
        const IopObservableState s =
            sameOnBoth(body, {{4, 0xFFFFFFF9}, {5, divisor}, {6, 0x80000000}, {7, 0xFFFFFFFF}});
        // 0x80000000 / -1 does not fit a signed word, and a plain x86 IDIV would raise a divide
        // error on it. Here both operands are unknown; $17 has the same quotient with the dividend
        // known.
        EXPECT_EQ(s.gpr[12], 0x80000000u);
        EXPECT_EQ(s.gpr[13], 0u);
        EXPECT_EQ(s.gpr[17], 0x80000000u);
        EXPECT_EQ(s.gpr[20], 1u); // a negative dividend by zero
        EXPECT_EQ(s.gpr[21], 0x80000000u);
        EXPECT_EQ(s.gpr[25], 1u);
        if (divisor == 0)
        {
            // -7 by zero: the signed form leaves 1 in LO because the dividend is negative and the
            // dividend itself in HI, the unsigned form leaves all ones in LO.
            EXPECT_EQ(s.gpr[10], 1u);
            EXPECT_EQ(s.gpr[11], 0xFFFFFFF9u);
            EXPECT_EQ(s.gpr[14], 0xFFFFFFFFu);
        }
    }
}

// Each case relies on the comparison of the two back ends and states no expected values. In the
// two-path program $4 = 0 takes the BEQ and not the BNE, so $5 goes 7, 8, 108, 1108 and $6 is 16;
// $4 = 9 does the reverse, so $5 goes 7, 8, 18, 118 and $6 is 36.
TEST_F(IopRecompilerTest, EdgeProgramsLeaveTheStateTheInterpreterLeaves)
{
    // Both branches run their slots on either path; $4 picks the paths.
    const char* const TwoPathProgram = R"(
            li $5, 7
            beq $4, $0, 1f
            addiu $5, $5, 1
            addiu $5, $5, 10
        1:  addu $6, $5, $5
            bne $4, $0, 2f
            addiu $5, $5, 100
            addiu $5, $5, 1000
        2:  sw $5, 0($28)
        )";
    // The list in regs refers to an array that lives as long as the case it was written in, so the
    // cases are initialised in place and read by reference; a Case copied out of the function
    // would be left with a dangling list.
    struct Case
    {
        const char* what;
        const char* body;
        std::initializer_list<std::pair<int, u32>> regs;
    };
    // Some results, to check a change by hand. 0x1234 times -2 gives LO 0xFFFFDB98 in both forms,
    // but HI 0xFFFFFFFF for MULT and 0x1233 for MULTU. A register count of 37 shifts by 5. In the
    // rewriting case the first pass adds 1 + 2, then the second ADDIU is copied over the first, so
    // the next pass adds 2 + 2 and $5 ends at 7; a stale block would leave 6.
    const Case cases[] = {
        {"the delay slot of a conditional branch writes a register it and the paths read",
         TwoPathProgram,
         {{4, 0}}},
        {"the same with the other path taken", TwoPathProgram, {{4, 9}}},
        {"SLTU and SLT of a register with itself, known and not",
         R"(
            sltu $5, $4, $4
            slt $6, $4, $4
            li $7, 3
            sltu $8, $7, $7
            sltu $9, $4, $7
            sltu $10, $7, $4
            slt $11, $7, $4
            slti $12, $4, -1
            sltiu $13, $4, -1
        )",
         {{4, 0x80000000}}},
        {"MTLO and MTHI with a known source, then MULT and MULTU folded",
         R"(
            li $5, 0x1234
            mtlo $5
            li $6, -2
            mthi $6
            mflo $7
            mfhi $8
            mult $5, $6
            mflo $9
            mfhi $10
            multu $5, $6
            mflo $11
            mfhi $12
        )",
         {}},
        {"destinations of register 0 and a load into it leave it 0",
         R"(
            addu $0, $4, $4
            lui $0, 0x1234
            lw $0, 0($28)
            lb $0, 1($28)
            mfhi $0
            addu $5, $0, $4
            sll $0, $4, 3
            addu $6, $0, $0
        )",
         {{4, 0x55}}},
        {"links: JALR, BLTZAL and BGEZAL taken and not, JAL",
         R"(
            la $5, 1f
            jalr $6, $5
            nop
        1:  li $31, 0x1234
            bgezal $5, 2f
            nop
        2:  move $7, $31
            li $10, -4
            bltzal $10, 3f
            nop
        3:  move $8, $31
            bltzal $0, 4f
            nop
        4:  bgezal $10, 6f
            nop
        6:  jal 5f
            nop
        5:  move $9, $31
        )",
         {}},
        {"shifts by a known count, by a register, by 0 and in place",
         R"(
            li $5, 37
            sllv $6, $4, $5
            srlv $7, $4, $5
            srav $8, $4, $5
            srav $9, $5, $4
            sra $4, $4, 0
            sra $10, $4, 31
            srl $4, $4, 4
            sll $11, $4, 0
        )",
         {{4, 0xF0000001}}},
        {"logic against known operands and in place",
         R"(
            li $5, -1
            xor $6, $4, $5
            nor $7, $4, $0
            or $8, $0, $4
            and $9, $5, $4
            xor $4, $4, $5
            nor $4, $4, $5
            ori $10, $4, 0
            xori $11, $4, 0xFFFF
            andi $12, $4, 0
            subu $13, $5, $4
            subu $4, $4, $5
        )",
         {{4, 0x12345678}}},
        {"word loads above RAM's last mirror read 0, in every segment; the last mirror reads RAM",
         R"(
            li $5, 0x5A5A1234
            sw $5, 0($28)
            addiu $7, $28, 4
            .irp segment, 0x00800000, 0x80800000, 0x0FE00000, 0xAFE00000, 0x00600000
            li $4, \segment
            addu $4, $4, $28
            lw $6, 0($4)
            sw $6, 0($7)
            addiu $7, $7, 4
            .endr
        )",
         {}},
        {"unaligned loads and stores through the interpreter's routines",
         R"(
            li $5, 0x11223344
            sw $5, 0($28)
            li $6, 0xAABBCCDD
            swl $6, 1($28)
            swr $6, 6($28)
            lwl $7, 2($28)
            lwr $7, 5($28)
            lwr $8, 3($28)
            lh $9, 2($28)
            lhu $10, 6($28)
            lbu $11, 7($28)
            sh $6, 10($28)
            sb $6, 13($28)
        )",
         {}},
        {"a long run without a branch is cut into blocks",
         R"(
            .rept 1300
            addiu $5, $5, 3
            xor $6, $6, $5
            .endr
        )",
         {}},
        {"a store rewrites code the recompiler has compiled",
         R"(
            li $6, 2
        again:
            jal patched
            nop
            la $7, patched
            lw $8, 4($7)
            sw $8, 0($7)
            addiu $6, $6, -1
            bne $6, $0, again
            nop
            b 1f
            nop
        patched:
            addiu $5, $5, 1
            addiu $5, $5, 2
            jr $31
            nop
        1:
        )",
         {}},
    };
    // Every case goes through a fresh comparison, which resets the machine and the recompiler
    // before each run, so the cases do not depend on their order.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        sameOnBoth(c.body, c.regs);
    }
}

// Cause and EPC are read by the handler itself, inside the guest program. The handler runs from
// its copy at 0x80 and not where it was assembled, so it leaves by an absolute address in $1; a
// relative branch would land elsewhere. The program's own path jumps over the original.
TEST_F(IopRecompilerTest, SyscallAndBreakNameTheBranchOnlyInATakenBranchsSlot)
{
    // The handler keeps Cause and EPC and ends the program.
    const std::string handler = R"(
        b 9f
        nop
    handler:
        mfc0 $20, $13
        mfc0 $21, $14
        la $1, done
        jr $1
        nop
    handlerEnd:
    9:
    )";
    struct Case
    {
        const char* what;
        const char* body;
        // Whether bit 31 of Cause is expected set, with EPC at the branch instead of the
        // instruction that raised the exception.
        bool delayFlag;
    };
    const Case cases[] = {
        {"SYSCALL alone", "site: syscall\n", false},
        {"BREAK alone", "site: break\n", false},
        {"SYSCALL in JR's slot", "la $5, 1f\nbranch: jr $5\nsite: syscall\n1:\n", true},
        {"SYSCALL in a taken BEQ's slot", "branch: beq $0, $0, 1f\nsite: syscall\n1:\n", true},
        {"SYSCALL in a not-taken BNE's slot", "bne $0, $0, 1f\nsite: syscall\n1:\n", false},
        {"BREAK in a run-time branch taken", "branch: bgez $4, 1f\nsite: break\n1:\n", true},
        {"SYSCALL in J's slot", "branch: j 1f\nsite: syscall\n1:\n", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string body = handler + c.body;
        // $4 = 5 makes the BGEZ case a taken branch whose operand is unknown when it is compiled.
        // The last argument sends exceptions to the copied handler.
        const IopObservableState s = sameOnBoth(body, {{4, 5}}, true);
        // Assembled again for its symbols alone: the same source at the same base gives the same
        // addresses as the program that ran.
        const GuestProgram p = assembleIop(program(body));
        EXPECT_EQ(s.gpr[20] >> 31, c.delayFlag ? 1u : 0u);
        // The cases without the flag define no "branch" label, so that symbol is looked up only
        // when the flag is expected.
        EXPECT_EQ(s.gpr[21], c.delayFlag ? p["branch"] : p["site"]);
    }
}

// A register equals itself whatever it holds, so the outcome is settled at compile time although
// the value of $3 is not known then.
TEST_F(IopRecompilerTest, BranchesOnOneRegisterTwiceEmitNoCompare)
{
    for (const bool beq : {true, false})
    {
        SCOPED_TRACE(beq ? "BEQ r3, r3" : "BNE r3, r3");
        const std::string body = std::string(beq ? "beq $3, $3, 1f\n" : "bne $3, $3, 1f\n") +
                                 "addiu $5, $5, 1\naddiu $5, $5, 2\n1:\n";
        const IopObservableState s = sameOnBoth(body, {{3, 7}});
        // The taken BEQ runs just its slot, 1; the BNE falls through and adds 1 + 2.
        EXPECT_EQ(s.gpr[5], beq ? 1u : 3u);

        const GuestProgram p = assembleIop(program(body));
        const auto [code, size] = blockCode(p["start"]);
        ASSERT_NE(code, nullptr);
        // The block has no other use of $3, so any mention of its place in the register file would
        // be a load or a compare made for the branch.
        EXPECT_FALSE(mentions(disassemble(code, size), &iopRegs.GPR[3]));
    }
}

TEST_F(IopRecompilerTest, KnownValuesReachTheRegisterFileOnlyWhenFlushed)
{
    // The values of $5, $6 and the link are all known at compile time, and the JAL ends the block,
    // so the flush before it is the one place where they have to reach memory.
    const GuestProgram p = assembleIop(program("addiu $5, $0, 0x10\naddu $6, $5, $5\njal 1f\nnop\n1:\n"));
    load(p);
    iopRegs.pc = p["start"];
    runUntil(IopBackEnd::Recompiler, p["done"]);
    EXPECT_EQ(iopRegs.GPR[6], 0x20u);
    // Two instructions set $28, then come ADDIU, ADDU, JAL and its slot: six words, so the link is
    // 24 bytes past start.
    EXPECT_EQ(iopRegs.GPR[31], p["start"] + 24);

    const auto [code, size] = blockCode(p["start"]);
    ASSERT_NE(code, nullptr);
    const std::vector<std::string> lines = disassemble(code, size);
    // The folded values are stored once, as immediates, when the jump flushes them.
    for (const u32* reg : {&iopRegs.GPR[5], &iopRegs.GPR[6], &iopRegs.GPR[31]})
    {
        const std::string a = hexAddress(reg);
        const auto n = std::count_if(lines.begin(), lines.end(),
                                     [&](const std::string& l) { return l.find(a) != std::string::npos; });
        EXPECT_EQ(n, 1) << a;
        for (const std::string& l : lines)
            if (l.find(a) != std::string::npos)
            {
                // rfind with position 0 matches at the start of the line alone, so the line must
                // be a store of an immediate to that address.
                EXPECT_EQ(l.rfind("mov DWORD PTR ds:" + a + ",0x", 0), 0u) << l;
            }
    }
}

// A translator run on its own into a scratch buffer: what it emits and the constants it leaves.
class IopTranslatorTest : public ::testing::Test
{
protected:
    // The code written here is measured and not run.
    u8 buffer[4096];
    // The emit pointer is shared by the whole emitter; without putting it back, later code would
    // be written into this fixture after it is gone.
    u8* saved = nullptr;

    void SetUp() override
    {
        saved = xGetPtr();
        // Bit 0 of both masks marks register 0 as a known constant that needs no store, with the
        // value 0 below. Every other register starts unknown.
        iopRecConstMask = iopRecConstFlushed = 1;
        iopRecConstValues[0] = 0;
        regAllocResetX86();
        curRegUsage = nullptr;
        // A position inside a block that goes on to 0x10100, so that a translator run on its own
        // finds the compile state set.
        iopRecCompilePc = 0x10004;
        iopRecBlockEndPc = 0x10100;
    }
    void TearDown() override { xSetPtr(saved); }

    // The bytes the instruction emits.
    u32 emitted(u32 word)
    {
        // Each call starts again at the front of the buffer, so the result is the size of this one
        // instruction. The constant state is not reset: what one call learns about a register is
        // there for the next.
        xSetPtr(buffer);
        iopRegs.code = word;
        // The translators take no argument and find the word in iopRegs.code, so it is set first.
        // The top six bits are the primary opcode that selects the table entry.
        iopRecPrimary[word >> 26]();
        return static_cast<u32>(xGetPtr() - buffer);
    }
};

TEST_F(IopTranslatorTest, FoldedArithmeticAndRegisterZeroDestinationsEmitNothing)
{
    const std::vector<u32> folded = assembleWords("addiu $5, $0, 0x10\naddu $6, $5, $5\n");
    for (u32 w : folded)
        EXPECT_EQ(emitted(w), 0u) << std::hex << w;
    // The second instruction can be folded because the first left $5 known as 0x10. The clear
    // flushed bit says that the sum has not reached the register file and still has to be stored.
    EXPECT_TRUE(iopRecIsConst(6));
    EXPECT_EQ(iopRecConstValues[6], 0x20u);
    EXPECT_EQ(iopRecConstFlushed & (1u << 6), 0u);

    const std::vector<u32> toZero = assembleWords(
        "addu $0, $4, $7\nsll $0, $4, 3\nori $0, $4, 5\nlui $0, 1\nmfhi $0\nmflo $0\nslt $0, $4, $7\n"
        "mfc0 $0, $12\nsrav $0, $4, $7\n");
    for (u32 w : toZero)
        EXPECT_EQ(emitted(w), 0u) << std::hex << w;
    EXPECT_TRUE(iopRecIsConst(0));
    // A load into register 0 still reads.
    EXPECT_GT(emitted(assembleWords("lb $0, 4($4)\n")[0]), 0u);
}

// $5 counted down from 3 by a loop whose branch goes back into the block it ends.
GuestProgram countdownLoop()
{
    // LOOP starts three instructions after start, behind the two that set $28 and the LI.
    return assembleIop(program(R"(
        li $5, 3
    loop:
        addiu $5, $5, -1
        bne $5, $0, loop
        nop
    )"));
}

// The branch target lies inside the code first reached from start. Cutting there gives the loop a
// block of its own, which the branch can enter again.
TEST_F(IopBackEndTest, ABackwardBranchIntoTheBlockCutsItAtItsTarget)
{
    const GuestProgram p = countdownLoop();
    load(p);
    iopRegs.pc = p["start"];
    runUntil(IopBackEnd::Recompiler, p["done"]);
    const RecBlockRecord* head = iopRecBlockTable.Find(p["start"]);
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->startPc, p["start"]);
    EXPECT_EQ(RecBlockMap::End(*head), p["loop"]);
    const RecBlockRecord* body = iopRecBlockTable.Find(p["loop"]);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->startPc, p["loop"]);
    // ADDIU, BNE and its slot.
    EXPECT_EQ(body->guestInstrCount, 3);
}

TEST_F(IopBackEndTest, ABlockFallingIntoACompiledOneJumpsStraightToItsCode)
{
    const GuestProgram p = assembleIop("start:\n    addiu $5, $5, 1\nsecond:\n    addiu $5, $5, 2\ndone:\n"
                                       "    b done\n    nop\n");
    load(p);
    // The second block is compiled first, so the first one finds it in place when it is compiled
    // and can end where it begins.
    iopRegs.pc = p["second"];
    runUntil(IopBackEnd::Recompiler, p["done"]);
    iopRegs.pc = p["start"];
    const u32 before = iopRegs.cycle;
    // A budget of 8 is one cycle, so the slice is over at the first branch reached; the first
    // block has none and runs on into the second.
    iopRecompiler.ExecuteBlock(8);
    EXPECT_EQ(iopRegs.GPR[5], 2u + 1 + 2);

    const RecBlockRecord* first = iopRecBlockTable.Find(p["start"]);
    const RecBlockRecord* second = iopRecBlockTable.Find(p["second"]);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->guestInstrCount, 1);
    const std::vector<std::string> lines =
        disassemble(reinterpret_cast<const u8*>(first->hostCode), first->hostCodeSize);
    ASSERT_FALSE(lines.empty());
    // A direct jump to the host code and no call means that the way between the blocks passes
    // through no lookup.
    EXPECT_EQ(lines.back(), "jmp " + hexAddress(reinterpret_cast<const void*>(second->hostCode)));
    EXPECT_TRUE(
        std::none_of(lines.begin(), lines.end(), [](const std::string& l) { return l.find("call") == 0; }));
    // The first block's cycle, then the second block's three at its branch, where the slice ends.
    EXPECT_EQ(iopRegs.cycle - before, 4u);
}

// Each program is one block of three instructions, so it costs 3 cycles plus the penalty: 43 for a
// division, 10 for a multiplication.
TEST_F(IopBackEndTest, PenaltiesOfMultiplyAndDivideJoinTheBlocksCycles)
{
    struct Case
    {
        const char* op;
        u32 cycles;
    };
    for (const Case& c : {Case{"div $0, $4, $5", 3 + 40}, Case{"divu $0, $4, $5", 43},
                          Case{"mult $4, $5", 10}, Case{"multu $4, $5", 10}, Case{"addu $4, $4, $5", 3}})
    {
        const GuestProgram p = assembleIop(std::string("start:\n    ") + c.op + "\n    jr $31\n    nop\n");
        load(p);
        iopRecompiler.Reset();
        iopRegs.pc = p["start"];
        // JR goes back to the start, so the block follows itself; the small budget ends the slice
        // after one pass.
        iopRegs.GPR[31] = p["start"];
        const u32 before = iopRegs.cycle;
        // The budget counts eight to a cycle and may go below zero: ADDU leaves 8 - 24 = -16, a
        // division 8 - 344 = -336.
        EXPECT_EQ(iopRecompiler.ExecuteBlock(8), 8 - 8 * static_cast<s32>(c.cycles)) << c.op;
        EXPECT_EQ(iopRegs.cycle - before, c.cycles) << c.op;
    }
}

TEST_F(IopBackEndTest, AnIdleLoopSkipsToTheNextEventWithTheWaitLoopHack)
{
    const GuestProgram p = assembleIop("start:\n    nop\n    nop\n    b start\n    nop\n");
    load(p);
    struct Case
    {
        bool waitLoop;
        // toEvent is the distance to the next event in cycles; budget and owed are in eighths of a
        // cycle, and owed is what ExecuteBlock returns, negative when the slice ran over.
        u32 toEvent;
        s32 budget;
        s32 owed;
        u32 cycles;
    };
    // Without the hack a pass takes 4 cycles or 32 of the budget, so 400 needs 13 passes: 416
    // spent, -16 left, 52 cycles. A budget of 13 rounds up to 2 cycles, 16 spent, which leaves -3.
    // With the event due the loop runs one plain pass, 8 - 32 = -24.
    const Case cases[] = {
        {true, 1000, 400, 0, 50},    // the whole budget in one step
        {false, 1000, 400, -16, 52}, // four cycles per pass
        {true, 1000, 13, -3, 2},     // a part cycle of budget counts whole
        {true, 0, 8, -24, 4},        // an event due already: the loop's own cycles
    };
    for (const Case& c : cases)
    {
        emuConfig.Speedhacks.WaitLoop = c.waitLoop;
        // The reset drops the block of the case before, so the loop is compiled under this case's
        // setting. TearDown puts the setting itself back.
        iopRecompiler.Reset();
        iopRegs.pc = p["start"];
        iopNextEventCycle = iopRegs.cycle + c.toEvent;
        const u32 before = iopRegs.cycle;
        EXPECT_EQ(iopRecompiler.ExecuteBlock(c.budget), c.owed) << c.waitLoop << " " << c.budget;
        EXPECT_EQ(iopRegs.cycle - before, c.cycles) << c.waitLoop << " " << c.budget;
    }
    // Up to a nearer event in one step, where the event test runs.
    emuConfig.Speedhacks.WaitLoop = true;
    iopRecompiler.Reset();
    iopRegs.pc = p["start"];
    const u32 before = iopRegs.cycle;
    iopNextEventCycle = before + 10;
    iopRecompiler.ExecuteBlock(8 * 10);
    EXPECT_EQ(iopRegs.cycle - before, 10u);
}

TEST_F(IopBackEndTest, LoadsOfWordsFromRamReadItWithoutTheMemoryRoutines)
{
    // The read table's page for the data points elsewhere: only the routines would see it.
    const GuestProgram p =
        assembleIop(program("la $4, 0x20000\nlw $5, 0($4)\nlbu $6, 0($4)\nlw $0, 4($4)\n"));
    load(p);
    std::memcpy(ramAt(0x20000), "\x11\x22\x33\x44", 4);
    // Entry 2 of the table covers the 64 KiB from 0x20000, so the replacement page is as large.
    // The two sources hold different bytes, and the value loaded shows which one was read.
    static u8 elsewhere[0x10000];
    std::memset(elsewhere, 0x99, sizeof(elsewhere));
    u8* const page = iopMemReadTable[2];
    iopMemReadTable[2] = elsewhere;
    iopRegs.pc = p["start"];
    runUntil(IopBackEnd::Recompiler, p["done"]);
    // Put back before the checks, since the table is shared with whatever runs afterwards.
    iopMemReadTable[2] = page;
    EXPECT_EQ(iopRegs.GPR[5], 0x44332211u);
    // The byte load does go through the table and gets the replacement's byte, which proves that
    // the redirection was in force while the word load passed it by.
    EXPECT_EQ(iopRegs.GPR[6], 0x99u);
    EXPECT_EQ(iopRegs.GPR[0], 0u);
}

TEST_F(IopBackEndTest, ClearingAWordDropsEveryBlockOverlappingTheWidenedRange)
{
    const GuestProgram p = assembleIop(R"(
    start:
        addiu $5, $5, 1
        addiu $5, $5, 1
    inner:
        addiu $5, $5, 1
    word:
        addiu $5, $5, 1
        jr $31
        nop
    other:
        jr $31
        nop
    done:
        b done
        nop
    )");
    load(p);
    // The snippet ends in JR $31, so each entry point runs to done and leaves its own compiled
    // block behind.
    iopRegs.GPR[31] = p["done"];
    for (const char* entry : {"start", "inner", "other"})
    {
        iopRegs.pc = p[entry];
        runUntil(IopBackEnd::Recompiler, p["done"]);
    }
    ASSERT_EQ(iopRecBlockTable.Count(), 4); // start, inner (inside start's block), other, done
    // An entry without compiled code holds the address of this routine, so comparing with it tells
    // whether an entry was reset.
    const uptr compile = reinterpret_cast<uptr>(iopRecJitCompile);

    // Above every compiled block: nothing happens.
    iopRecClear(0x100000, 4);
    EXPECT_EQ(iopRecBlockTable.Count(), 4);
    // An unmapped page below the bound has no entries to reset.
    const u32 bound = iopRecMaxCompiledAddr;
    // The bound is raised for one call so that the address passes the check against it and the
    // clear reaches the unmapped page; the real value goes back before the next clear.
    iopRecMaxCompiledAddr = 0x01000000;
    iopRecClear(0x00800000, 4);
    iopRecMaxCompiledAddr = bound;
    EXPECT_EQ(iopRecBlockTable.Count(), 4);

    // Both the block from start and the one from inner contain this word, so both must go,
    // although they begin 12 and 4 bytes before it.
    iopRecClear(p["word"], 1);
    EXPECT_EQ(iopRecBlockTable.Count(), 2);
    EXPECT_EQ(iopRecBlockTable.Find(p["start"]), nullptr);
    EXPECT_EQ(iopRecBlockTable.Find(p["inner"]), nullptr);
    EXPECT_NE(iopRecBlockTable.Find(p["other"]), nullptr);
    // The entries of the whole widened range are reset, not just that of the word: one left behind
    // would still lead to the host code of a dropped block.
    for (u32 a = p["start"]; a < p["other"]; a += 4)
        EXPECT_EQ(*iopRecEntry(a), compile) << std::hex << a;
    EXPECT_NE(*iopRecEntry(p["other"]), compile);

    // Through a kernel-segment mirror: the same block goes.
    iopRecClear(0x80000000 | p["other"], 1);
    EXPECT_EQ(iopRecBlockTable.Find(p["other"]), nullptr);

    // The code runs again as before.
    iopRegs.GPR[5] = 0;
    iopRegs.pc = p["start"];
    runUntil(IopBackEnd::Recompiler, p["done"]);
    // The four ADDIU from start run once each, through a block compiled anew.
    EXPECT_EQ(iopRegs.GPR[5], 4u);
}

TEST_F(IopBackEndTest, JumpsToAddressesWithoutCodeFailInsteadOfRunningAnything)
{
    // The first target is above the last RAM mirror and has no memory behind it; the second lies
    // inside the program but is not a multiple of 4.
    for (u32 target : {0x00900000u, 0x00010002u})
    {
        const GuestProgram p = assembleIop("start:\n    jr $4\n    nop\n");
        load(p);
        iopRecompiler.Reset();
        iopRegs.pc = p["start"];
        iopRegs.GPR[4] = target;
        iopCpu = &iopRecompiler;
        EXPECT_THROW(iopRecompiler.ExecuteBlock(Slice), Exception::RuntimeError) << std::hex << target;
    }
}

// A reset after Shutdown finds no cache to emit into: it reserves one again before a block is
// compiled, rather than emitting where the cache was.
TEST_F(IopBackEndTest, AResetAfterShutdownReservesTheCacheAgain)
{
    const GuestProgram p = countdownLoop();
    load(p);
    // SetUp has already reserved the cache, so this takes away one that exists. The loop then
    // counts $5 down to 0 from newly compiled code.
    iopRecompiler.Shutdown();
    iopRecompiler.Reset();
    iopRegs.pc = p["start"];
    runUntil(IopBackEnd::Recompiler, p["done"]);
    EXPECT_EQ(iopRegs.GPR[5], 0u);
    EXPECT_NE(iopRecBlockTable.Find(p["loop"]), nullptr);
}

TEST_F(IopBackEndTest, ReservingTwiceKeepsTheCacheAndItsSize)
{
    const u32 megs = iopRecompiler.GetCacheReserve();
    EXPECT_GE(megs, 2u);
    // SetUp made the first reservation, so this is the repeated one.
    iopRecompiler.Reserve();
    EXPECT_EQ(iopRecompiler.GetCacheReserve(), megs);
}
} // namespace
