// The COP0 translators against the interpreter: each snippet runs on both back ends from the same
// start state, and the recompiler's result is checked as well.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "EE/COP0.h"
#include "EeBackEndRig.h"
#include "Hw/Hw.h"
#include "core/x86/Disassembly.h"
#include "x86/RegisterAllocator.h"
#include "x86/R5900/CodegenDrivers.h"
#include "x86emitter.h"

namespace
{
// Runs short COP0 snippets on the interpreter and then on the recompiler, compares the two end
// states and checks the recompiler's values against expected ones. Most tests take a start state
// from at(), fill in registers and pass it to runBoth with the same label, relying on a matching
// "_done" label. The recompiler runs last, so globals such as eeTlb and cop0PerfStamp still show
// its results afterwards. The last tests go below that level: they look blocks up in the table,
// count interpreter fallbacks and read the emitted code.
constexpr u64 Sentinel = 0x5555555555555555ull;
constexpr u32 D_PCR = 0x1000E020;
// The mode field of Status starts at bit 3: 0 is kernel, 1 supervisor and 2 user.
constexpr u32 User = 2u << 3;
constexpr u32 Edi = 1u << 17;

// EntryLo with the page frame of a physical address, valid and dirty.
constexpr u32 entryLo(u32 paddr)
{
    // For example 0x00200000 is frame 0x200, shifted to 0x8000, and the two flag bits make it
    // 0x8006.
    return ((paddr >> 12) << 6) | 6;
}

// The COP0 state that lives outside cpuRegs.
struct Stamps
{
    // The values runBoth gives the stamps before each run; a test that leaves them out starts them
    // at zero.
    u32 count = 0, pcr0 = 0, pcr1 = 0;
};

class EeRecCop0Test : public EeBackEndTest
{
protected:
    GuestProgram prog = GuestProgram("");

    void SetUp() override
    {
        EeBackEndTest::SetUp();
        prog = load("rec_cop0");
    }

    // At the label, with $2 holding the sentinel in both halves so that an unwritten half shows,
    // and Compare far from Count.
    EeObservableState at(const std::string& label) const
    {
        EeObservableState s{};
        s.regs.pc = prog[label];
        s.regs.GPR[2].UD[0] = s.regs.GPR[2].UD[1] = Sentinel;
        s.regs.CP0.Compare = 0x80000000;
        return s;
    }

    // Runs the snippet to its "_done" label on both back ends and expects the same observable
    // state and performance registers; gives the recompiler's state.
    EeObservableState runBoth(const std::string& label, const EeObservableState& start, Stamps stamps = {})
    {
        std::array<EeObservableState, 2> after;
        // The enum values index the result array, so Interpreter must be 0 and Recompiler 1.
        for (EeBackEnd b : {EeBackEnd::Interpreter, EeBackEnd::Recompiler})
        {
            restore(start);
            // Set after restore and again for each back end, as the first run moves the stamps.
            cop0CountStamp = stamps.count;
            cop0PerfStamp[0] = stamps.pcr0;
            cop0PerfStamp[1] = stamps.pcr1;
            eeRecompiler.Reset();
            runUntil(b, prog[label + "_done"]);
            after[static_cast<int>(b)] = capture();
        }
        const R5900Registers& i = after[0].regs;
        const R5900Registers& r = after[1].regs;
        EXPECT_EQ(differences(after[0], after[1]), "") << label;
        EXPECT_EQ(std::vector<u32>({i.PCCR, i.PCR0, i.PCR1}), std::vector<u32>({r.PCCR, r.PCR0, r.PCR1}))
            << label;
        return after[1];
    }

    const RecBlockRecord* blockAt(u32 pc) { return eeRecBlockTable.Find(eeRecKey(pc)); }
};

TEST_F(EeRecCop0Test, ConditionBranchesFollowTheDmaChannelsSelectedInPcr)
{
    // The low ten bits of PCR select channels, and the condition holds when each selected one has
    // its D_STAT bit set. With PCR 3 and D_STAT 1, channel 1 is selected but not done, so it is
    // false; PCR 0x400 selects none of the ten, so it is true.
    const struct
    {
        u32 pcr, stat;
        bool cond;
    } states[] = {
        {0, 0, true}, // no channel selected: BC0F does not branch
        {0x3FF, 0x3FF, true},
        {0x3, 0x1, false},
        {0x201, 0x3FF, true},
        {0x400, 0, true},
        // Channel 9 (to scratchpad) alone decides, as the other channels do.
        {0x200, 0, false},
        {0x200, 0x200, true},
        {0x3FF, 0x1FF, false},
        {0x200, 0x1FF, false},
    };
    for (const auto& st : states)
        for (const char* label : {"b_bc0f", "b_bc0t", "b_bc0fl", "b_bc0tl"})
        {
            SCOPED_TRACE(testing::Message() << label << std::hex << " pcr " << st.pcr << " stat " << st.stat);
            setEeHwWord(D_PCR, st.pcr);
            setEeHwWord(D_STAT, st.stat);
            // The label spells the instruction: index 5 is 't' or 'f', and index 6 is 'l' or the
            // string's terminating null.
            const bool onTrue = label[5] == 't';
            const bool likely = label[6] == 'l';
            const bool taken = onTrue == st.cond;
            const EeObservableState s = runBoth(label, at(label));
            EXPECT_EQ(s.regs.GPR[4].UD[0], taken ? 0u : 1u);
            // Only a likely branch that is not taken skips its slot. For b_bc0fl with a true
            // condition, $4 becomes 1 and $3 stays 0.
            EXPECT_EQ(s.regs.GPR[3].UD[0], taken || !likely ? 1u : 0u) << "delay slot";
        }
}

TEST_F(EeRecCop0Test, AStatusWriteInTheDelaySlotRunsOnBothSidesAndLeavesNoBdBehind)
{
    for (const bool cond : {true, false})
    {
        SCOPED_TRACE(cond);
        // PCR 0 selects no channel, which makes the condition true; PCR 1 waits for channel 0.
        setEeHwWord(D_PCR, cond ? 0 : 1);
        EeObservableState start = at("b_slot");
        start.regs.GPR[5].UD[0] = 0x70030006; // CU, EDI, EIE, ERL, EXL: no interrupt
        const EeObservableState s = runBoth("b_slot", start);
        // Bit 31 of the value is clear, so the sign-extended read equals what was written.
        EXPECT_EQ(s.regs.GPR[2].UD[0], 0x70030006u);
        EXPECT_EQ(s.regs.GPR[4].UD[0], cond ? 0u : 1u);
        EXPECT_EQ(s.regs.CP0.Cause & COP0_CAUSE_BD, 0u);
    }
}

TEST_F(EeRecCop0Test, DiAndEiChangeEieOnlyWherePermitted)
{
    // Kernel mode, EXL, ERL or EDI is each enough by itself. Supervisor mode (1 << 3) is refused
    // just as user mode is.
    const struct
    {
        u32 status;
        bool permitted;
    } cases[] = {
        {0, true},        {User, false}, // user mode, EXL, ERL and EDI clear: unchanged
        {1u << 3, false}, {User | Edi, true}, {User | COP0_STATUS_EXL, true}, {User | COP0_STATUS_ERL, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << c.status);
        EeObservableState start = at("t_di");
        // DI starts with EIE set and EI with it clear, so an instruction that wrongly does
        // nothing, or wrongly acts, shows in Status.
        start.regs.CP0.Status = c.status | COP0_STATUS_EIE;
        EXPECT_EQ(runBoth("t_di", start).regs.CP0.Status,
                  c.permitted ? c.status : c.status | COP0_STATUS_EIE);

        start = at("t_ei");
        start.regs.CP0.Status = c.status;
        EXPECT_EQ(runBoth("t_ei", start).regs.CP0.Status,
                  c.permitted ? c.status | COP0_STATUS_EIE : c.status);
    }
}

TEST_F(EeRecCop0Test, RegisterMovesSignExtendAndKeepTheUpperHalf)
{
    EeObservableState start = at("t_status");
    start.regs.GPR[5].UD[0] = 0xFFFFFFFF;
    EeObservableState s = runBoth("t_status", start);
    // All ones were written, so the low word shows which bits can be read back; bit 31 is one of
    // them and fills the high word.
    EXPECT_EQ(s.regs.GPR[2].UD[0], 0xFFFFFFFFF0C79C1Full) << "Status reads through its mask";
    EXPECT_EQ(s.regs.GPR[2].UD[1], Sentinel);

    start = at("t_plain");
    // One value with bit 31 set and one without, to show both outcomes of the sign extension.
    start.regs.GPR[5].UD[0] = 0x80001234;
    start.regs.GPR[6].UD[0] = 0x7FFF0000;
    // The sentinel in $7 and the 0x99 in Debug differ, so a move in either direction would change
    // one of them.
    start.regs.GPR[7].UD[0] = Sentinel;
    start.regs.CP0.Debug = 0x99;
    s = runBoth("t_plain", start);
    EXPECT_EQ(s.regs.GPR[2].UD[0], 0xFFFFFFFF80001234ull);
    EXPECT_EQ(s.regs.GPR[2].UD[1], Sentinel);
    EXPECT_EQ(s.regs.GPR[3].UD[0], 0x7FFF0000u);
    EXPECT_EQ(s.regs.GPR[7].UD[0], Sentinel) << "the breakpoint register is not read";
    EXPECT_EQ(s.regs.CP0.Debug, 0x99u) << "nor written";
}

// Count moves by the cycles since its stamp at every read, and by one when none passed.
TEST_F(EeRecCop0Test, CountReadsInOneCycleDifferByOne)
{
    // Count starts at 10 with 500 - 400 = 100 cycles to add, so the first read gives 110 and a
    // second in the same cycle 111. In the last case 0xFFFFFF00 is written and the next read gives
    // one more, sign-extended.
    const struct
    {
        const char* label;
        u64 first, second;
    } cases[] = {
        {"t_count_twice", 110, 111},
        {"t_count_zero", 111, Sentinel}, // the read into $0 brought Count and its stamp up to date
        {"t_count_write", 0xFFFFFFFFFFFFFF01ull, Sentinel},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        EeObservableState start = at(c.label);
        start.regs.cycle = 500;
        start.regs.CP0.Count = 10;
        start.regs.GPR[3].UD[0] = Sentinel;
        start.regs.GPR[5].UD[0] = 0xFFFFFF00;
        const EeObservableState s = runBoth(c.label, start, {.count = 400});
        EXPECT_EQ(s.regs.GPR[2].UD[0], c.first);
        EXPECT_EQ(s.regs.GPR[3].UD[0], c.second);
    }
}

TEST_F(EeRecCop0Test, PerformanceCountersCountFromTheirWrites)
{
    const u32 counting = (1u << 1) | (1u << 5) | (1u << 14) | (12u << 15);
    for (const u32 pccr : {counting, 0u})
    {
        SCOPED_TRACE(pccr);
        EeObservableState start = at("t_perf");
        // The cycle count is far from the stamps of 5 given below. A write that failed to renew
        // the stamps would make the next read jump by 0x7FFFFFEB instead of 1.
        start.regs.cycle = 0x7FFFFFF0;
        start.regs.GPR[5].UD[0] = pccr;
        start.regs.GPR[6].UD[0] = 1000;
        start.regs.GPR[7].UD[0] = 2000;
        const EeObservableState s = runBoth("t_perf", start, {.pcr0 = 5, .pcr1 = 5});
        EXPECT_EQ(s.regs.GPR[2].UD[0], pccr);
        // Both counters move at every read of either, by one in the cycle of their write.
        EXPECT_EQ(s.regs.GPR[3].UD[0], pccr ? 1001u : 1000u);
        // The second counter has moved twice by now, at the read of the first and at its own: 2000
        // + 2. With PCCR 0 neither moves.
        EXPECT_EQ(s.regs.GPR[8].UD[0], pccr ? 2002u : 2000u);
        // The stamp follows the cycle even when nothing is being counted.
        EXPECT_EQ(cop0PerfStamp[0], 0x7FFFFFF0u);
    }

    EeObservableState start = at("t_perf_sel2");
    start.regs.GPR[5].UD[0] = 0xABCD;
    start.regs.PCCR = 0x11;
    start.regs.PCR0 = 0x22;
    start.regs.PCR1 = 0x33;
    const EeObservableState s = runBoth("t_perf_sel2", start);
    EXPECT_EQ(s.regs.GPR[2].UD[0], Sentinel) << "selector 2 reads nothing";
    EXPECT_EQ(std::vector<u32>({s.regs.PCCR, s.regs.PCR0, s.regs.PCR1}), std::vector<u32>({0x11, 0x22, 0x33}))
        << "and writes nothing";
}

TEST_F(EeRecCop0Test, EretReturnsToErrorEpcOrEpc)
{
    // With both bits set ERL wins: the return goes to the error address and clears ERL alone,
    // leaving EXL. The 1 or 2 in $2 tells which of the two targets ran.
    const struct
    {
        u32 status;
        u64 result;
        u32 statusAfter;
    } cases[] = {
        {COP0_STATUS_ERL | COP0_STATUS_EXL, 2, COP0_STATUS_EXL},
        {COP0_STATUS_EXL | COP0_STATUS_EIE, 1, COP0_STATUS_EIE},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.status);
        EeObservableState start = at("eret_from");
        start.regs.GPR[5].UD[0] = prog["eret_epc"];
        start.regs.GPR[6].UD[0] = prog["eret_error"];
        start.regs.GPR[7].UD[0] = c.status;
        const EeObservableState s = runBoth("eret_from", start);
        EXPECT_EQ(s.regs.GPR[2].UD[0], c.result);
        EXPECT_EQ(s.regs.GPR[3].UD[0], 0u) << "no delay slot";
        EXPECT_EQ(s.regs.CP0.Status, c.statusAfter);
    }
}

TEST_F(EeRecCop0Test, TlbWritesProbesAndReadsRunInsideTheBlock)
{
    EeObservableState start = at("t_tlb");
    start.regs.GPR[4].UD[0] = 0x50004000;
    start.regs.GPR[5].UD[0] = entryLo(0x00200000);
    start.regs.GPR[6].UD[0] = entryLo(0x00300000);
    start.regs.GPR[8].UD[0] = 6;
    start.regs.GPR[9].UD[0] = 9;
    const EeObservableState s = runBoth("t_tlb", start);
    // Entries 6 and 9 now hold the same page pair, which is why the probe below has two candidates
    // and must give the lower index.
    EXPECT_EQ(eeTlb[6].VPN2, 0x50004000u);
    EXPECT_EQ(eeTlb[9].VPN2, 0x50004000u) << "TLBWR at Random";
    EXPECT_EQ(s.regs.GPR[2].UD[0], 6u) << "the probe finds the first match";
    EXPECT_EQ(s.regs.GPR[3].UD[0], 0x50004000u);
    EXPECT_EQ(s.regs.GPR[7].UD[0], entryLo(0x00200000));
    EXPECT_EQ(s.regs.GPR[10].UD[0], entryLo(0x00300000));
    EXPECT_EQ(s.regs.GPR[11].UD[0], 0u);
}

// tlb_sub's page pair is mapped onto itself between two calls, then mapped elsewhere: each
// write drops the code compiled there, and only there.
TEST_F(EeRecCop0Test, ATlbWriteDropsTheCodeCompiledUnderTheOldMapping)
{
    const u32 sub = prog["tlb_sub"];
    EeObservableState start = at("tlb_drop");
    start.regs.GPR[2].UD[0] = 0;
    start.regs.GPR[4].UD[0] = sub;
    // The pair is sub's page and the one after it, each mapped to its own address, so the second
    // call still finds the same code. The entries built from 0x00400000 and 0x00401000 are for the
    // later move.
    start.regs.GPR[5].UD[0] = entryLo(sub);
    start.regs.GPR[6].UD[0] = entryLo(sub + 0x1000);
    start.regs.GPR[7].UD[0] = 0x00400000;
    start.regs.GPR[9].UD[0] = entryLo(0x00400000);
    start.regs.GPR[11].UD[0] = entryLo(0x00401000);
    start.regs.GPR[8].UD[0] = 3;
    // $2 counts the calls of tlb_sub, so 2 means that it ran both before and after the first
    // write.
    EXPECT_EQ(runBoth("tlb_drop", start).regs.GPR[2].UD[0], 2u);

    // The same program again, this time stopped halfway, because the block table at the end cannot
    // show what the first write dropped.
    restore(start);
    eeRecompiler.Reset();
    runUntil(EeBackEnd::Recompiler, prog["tlb_drop_mapped"]);
    EXPECT_EQ(cpuRegs.GPR[2].UD[0], 1u) << "tlb_sub ran, so it was compiled";
    EXPECT_EQ(blockAt(sub), nullptr) << "dropped when its pages were mapped";
    EXPECT_NE(blockAt(prog["tlb_drop"]), nullptr) << "code outside the pair stays";

    // From here the entry maps tlb_sub's pair; the next write moves it away.
    eeRecompiler.Reset();
    // There is no restore before this, so the run goes on from the halfway point with the TLB
    // entry in place. After the Reset tlb_sub has no code, so the second call compiles it again
    // for the next write to drop.
    runUntil(EeBackEnd::Recompiler, prog["tlb_drop_done"]);
    EXPECT_EQ(cpuRegs.GPR[2].UD[0], 2u);
    EXPECT_EQ(blockAt(sub), nullptr) << "dropped with the old mapping";
    EXPECT_NE(blockAt(prog["tlb_drop_mapped"]), nullptr);
}

TEST_F(EeRecCop0Test, NoCop0InstructionFallsBackToTheInterpreter)
{
    const u32 before = recInterpretedCount;
    // The blocks are compiled but not run, so no start state is needed.
    for (const char* label :
         {"only_moves", "only_eret", "only_bc0f", "only_bc0t", "only_bc0fl", "only_bc0tl"})
        recCompileBlock(prog[label]);
    EXPECT_EQ(recInterpretedCount, before);
    const RecBlockRecord* moves = blockAt(prog["only_moves"]);
    ASSERT_NE(moves, nullptr);
    EXPECT_EQ(moves->guestInstrCount, 16) << "EI ends the block";
}

TEST_F(EeRecCop0Test, AConstantStatusWriteCallsTheStatusRoutineAfterEveryConstantIsStored)
{
    // It leaves the compiler's globals filled in; the lines below then set by hand those that
    // matter for a single instruction.
    recCompileBlock(prog["only_eret"]); // a compile state to go on from
    u8* const code = recBlockCodeStart;
    // Emission starts over at the beginning of that block's code, so the disassembly holds only
    // the instruction under test.
    xSetPtr(code);
    curRegUsage = eeRecInstCache;
    recBranchState = 0;
    // Bit n stands for $n: $0, $4 and $9 are known constants. Only $0 is marked as already stored,
    // so $4 and $9 still have to reach cpuRegs before the call.
    recConstMask = 1 | (1u << 4) | (1u << 9);
    recConstFlushed = 1;
    recConstValues[4].UD[0] = 0x12345678;
    recConstValues[9].UD[0] = 0x0BADF00D;
    recCompilePc = prog["status_write"];
    // The block ends four bytes on, after exactly one instruction.
    recBlockEndPc = recCompilePc + 4;
    recCompileNextInst(0);

    const std::vector<std::string> lines = disassemble(code, static_cast<size_t>(xGetPtr() - code));
    auto find = [&lines](const std::string& text)
    {
        // Gives the index of the first line holding the text, or the number of lines when none
        // does.
        return std::find_if(lines.begin(), lines.end(),
                            [&text](const std::string& l) { return l.find(text) != std::string::npos; }) -
               lines.begin();
    };
    const auto load = find("mov ecx,0x12345678");
    // Fails when the load was not found and also when it is the last line, so the next index is
    // valid.
    ASSERT_LT(load + 1, static_cast<long>(lines.size())) << testing::PrintToString(lines);
    EXPECT_EQ(lines[load + 1].rfind("call", 0), 0u) << testing::PrintToString(lines);
    // A store that is missing altogether fails too, since find then gives the line count, which is
    // greater than load.
    for (int gpr : {4, 9})
        EXPECT_LT(find("ds:" + hexAddress(&cpuRegs.GPR[gpr].UL[0]) + ","), load)
            << gpr << " stored first\n"
            << testing::PrintToString(lines);
}
} // namespace
