#include <cstring>
#include <string>
#include <vector>

#include "EE/COP0.h"
#include "core/EeSnippetFixture.h"
#include "Hw/Hw.h"

namespace
{
constexpr u32 Ok = 0x24;
constexpr u64 S = SnippetSentinel;
constexpr u32 D_PCR = 0x1000E020;

// EntryLo with the page frame of a physical address, valid and dirty.
constexpr u32 entryLo(u32 paddr)
{
    return ((paddr >> 12) << 6) | 6;
}

// Every translated-code drop a TLB change asked for, by guest address.
std::vector<u32> cleared;

class Cop0Test : public EeSnippetTest
{
protected:
    R5900CpuProvider recording = eeInterpreter;

    void SetUp() override
    {
        EeSnippetTest::SetUp();
        loadProgram("cop0");
        cleared.clear();
        recording.Clear = [](u32 addr, u32 count)
        {
            EXPECT_EQ(count, 1024u);
            cleared.push_back(addr);
        };
        eeCpu = &recording;
    }

    void TearDown() override
    {
        eeCpu = &eeInterpreter;
        DevConsoleEnabled = false;
        EeSnippetTest::TearDown();
    }

    static constexpr u32 InterruptVector = 0x80000200;

    static bool atVector()
    {
        return cpuRegs.pc == GeneralVector || cpuRegs.pc == RefillVector || cpuRegs.pc == InterruptVector;
    }

    // Steps from the label until an exception vector is reached; returns Cause.
    u32 runLong(const std::string& label, int steps = 200)
    {
        cpuRegs.pc = prog[label];
        for (int i = 0; i < steps && !atVector(); ++i)
            eeInterpreter.Step();
        EXPECT_TRUE(atVector()) << label << " ran on";
        return cpuRegs.CP0.Cause;
    }

    // Writes one entry with TLBWI and accesses through it: store $9 at $10, load $2 from $11.
    u32 writeEntry(u32 index, u32 hi, u32 lo0, u32 lo1, u32 pageMask, u32 store = 0, u32 load = 0)
    {
        presetRegisters(hi, lo0);
        cpuRegs.GPR[6].UD[0] = lo1;
        cpuRegs.GPR[7].UD[0] = pageMask;
        cpuRegs.GPR[8].UD[0] = index;
        cpuRegs.GPR[9].UD[0] = 0xC0DEC0DE;
        cpuRegs.GPR[10].UD[0] = store;
        cpuRegs.GPR[11].UD[0] = load;
        return runLong("tlb_wi");
    }

    // A store of $9 and a load back at addr; true when both went through without a miss.
    bool accessible(u32 addr, u32 value = 0x600DF00D)
    {
        presetRegisters(0, 0);
        cpuRegs.GPR[9].UD[0] = value;
        cpuRegs.GPR[10].UD[0] = addr;
        const bool hit = runLong("tlb_access") == Ok && cpuRegs.pc == GeneralVector;
        return hit && cpuRegs.GPR[2].UL[0] == value;
    }

    static u32 ramWord(u32 paddr)
    {
        u32 v;
        std::memcpy(&v, ram(paddr), sizeof(v));
        return v;
    }

    static bool logged(const std::wstring& text) { return consoleText().find(text) != std::wstring::npos; }
};
} // namespace

TEST_F(Cop0Test, WrittenEntriesMapLoadsAndStoresThroughTheirPages)
{
    EXPECT_FALSE(accessible(0x30000010)) << "unmapped before the write";
    std::memcpy(ram(0x00300020), "\x11\x22\x33\x44", 4); // the odd page starts at PFN1

    EXPECT_EQ(writeEntry(5, 0x30000000, entryLo(0x00200000), entryLo(0x00300000), 0, 0x30000010, 0x30001020),
              Ok);
    EXPECT_EQ(ramWord(0x00200010), 0xC0DEC0DEu) << "even page";
    EXPECT_EQ(cpuRegs.GPR[2].UD[0], 0x44332211ull) << "odd page";
    EXPECT_EQ(eeTlb[5].VPN2, 0x30000000u);
    EXPECT_EQ(eeTlb[5].PFN0, 0x00200000u);
    EXPECT_EQ(eeTlb[5].PFN1, 0x00300000u);
    EXPECT_EQ(cleared, (std::vector<u32>{0x30000000, 0x30001000}));

    // An invalid rewrite takes out exactly what was there.
    EXPECT_EQ(writeEntry(5, 0x30000000, 0, 0, 0), Ok);
    EXPECT_FALSE(accessible(0x30000010));
    EXPECT_FALSE(accessible(0x30001020));
}

TEST_F(Cop0Test, SixteenKilobytePagesMapFourPagesPerHalf)
{
    EXPECT_EQ(writeEntry(1, 0x30000000, entryLo(0x00400000), entryLo(0x00800000), 0x6000), Ok);
    EXPECT_EQ(eeTlb[1].Mask, 3u);
    EXPECT_EQ(eeTlb[1].nMask, 0xFFCu);
    EXPECT_EQ(cleared.size(), 8u);
    EXPECT_TRUE(accessible(0x30003FFC, 0x1234));
    EXPECT_EQ(ramWord(0x00403FFC), 0x1234u);
    EXPECT_TRUE(accessible(0x30004000, 0x5678));
    EXPECT_EQ(ramWord(0x00800000), 0x5678u);
    EXPECT_TRUE(accessible(0x30007FFC));
    EXPECT_FALSE(accessible(0x30008000));
}

TEST_F(Cop0Test, RandomWritesTheEntryItNamesAndIndicesPastTheTableAreIgnored)
{
    presetRegisters(0x30000000, entryLo(0x00200000));
    cpuRegs.GPR[6].UD[0] = 0;
    cpuRegs.GPR[8].UD[0] = 7; // Random
    cpuRegs.GPR[10].UD[0] = 0x30000000;
    cpuRegs.GPR[11].UD[0] = 0x30000000;
    EXPECT_EQ(runLong("tlb_wr"), Ok);
    EXPECT_EQ(eeTlb[7].EntryHi, 0x30000000u);
    EXPECT_TRUE(accessible(0x30000ABC));

    const std::vector<u8> before(reinterpret_cast<u8*>(eeTlb), reinterpret_cast<u8*>(eeTlb + EeTlbEntries));
    for (u32 index : {48u, 63u, 0x40u | 50u})
    {
        SCOPED_TRACE(index);
        calls().clear();
        writeEntry(index, 0x50000000, entryLo(0x00200000), 0, 0);
        EXPECT_TRUE(logged(L"TLBWI to TLB entry")) << "warned";
        EXPECT_FALSE(accessible(0x50000000));
        EXPECT_EQ(std::memcmp(before.data(), eeTlb, before.size()), 0);
    }
}

TEST_F(Cop0Test, ProbeMatchesByPageAndAsidOrGlobalBit)
{
    writeEntry(9, 0x30004012, entryLo(0x00200000), entryLo(0x00201000), 0);               // ASID 0x12
    writeEntry(10, 0x40000000, entryLo(0x00200000) | 1, entryLo(0x00201000) | 1, 0x6000); // global
    const struct
    {
        u32 entryHi;
        u64 index;
    } cases[] = {
        {0x30004012, 9},
        {0x30005012, 9}, // the odd page of the pair
        {0x30004013, 0xFFFFFFFF80000000ull},
        {0x30006012, 0xFFFFFFFF80000000ull},
        {0x40007077, 10}, // global, inside the 32 KiB pair
        {0x40008000, 0xFFFFFFFF80000000ull},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << c.entryHi);
        presetRegisters(c.entryHi, 0);
        EXPECT_EQ(runLong("tlb_probe"), Ok);
        EXPECT_EQ(cpuRegs.GPR[2].UD[0], c.index);
        EXPECT_EQ(cpuRegs.GPR[2].UD[1], S);
    }
}

// The index keeps five bits, and the G bit read back is bit 12 of the stored EntryHi.
TEST_F(Cop0Test, ReadTakesFiveIndexBitsAndTheGlobalBitFromEntryHi)
{
    eeTlb[8] = {};
    eeTlb[8].PageMask = 0x6000;
    eeTlb[8].EntryHi = 0x30007F55 | 0x1000;
    eeTlb[8].EntryLo0 = entryLo(0x00200000); // G clear in both halves
    eeTlb[8].EntryLo1 = entryLo(0x00300000) | 1;
    presetRegisters(0, 0);
    cpuRegs.GPR[8].UD[0] = 40;
    EXPECT_EQ(runLong("tlb_read"), Ok);
    EXPECT_EQ(cpuRegs.GPR[2].UL[0], 0x30000055u) << "EntryHi without the mask and bits 8-12";
    EXPECT_EQ(cpuRegs.GPR[3].UL[0], entryLo(0x00200000) | 1);
    EXPECT_EQ(cpuRegs.GPR[12].UL[0], entryLo(0x00300000) | 1);
    EXPECT_EQ(cpuRegs.GPR[13].UL[0], 0x6000u);
}

TEST_F(Cop0Test, ScratchpadEntriesMapTheScratchpadAndUnmapEverythingTheyMapped)
{
    u8* const scratch = eeMemoryBase + EeBlock::ScratchOffset;
    EXPECT_EQ(writeEntry(0, 0x70000000, 0x80000000 | entryLo(0x00200000), entryLo(0x00300000), 0), Ok);
    EXPECT_TRUE(accessible(0x70003FF0, 0xABCD));
    u32 v;
    std::memcpy(&v, scratch + 0x3FF0, 4);
    EXPECT_EQ(v, 0xABCDu);
    EXPECT_EQ(ramWord(0x00200000 + 0x3FF0), 0u) << "at its own address only the scratchpad";
    EXPECT_TRUE(cleared.empty());

    // Elsewhere it maps the scratchpad and then its pages over it.
    EXPECT_EQ(writeEntry(2, 0x40000000, 0x80000000 | entryLo(0x00200000), entryLo(0x00300000), 0x6000), Ok);
    EXPECT_TRUE(accessible(0x40000000, 0x77));
    EXPECT_EQ(ramWord(0x00200000), 0x77u);
    EXPECT_TRUE(accessible(0x40004000, 0x88));
    EXPECT_EQ(ramWord(0x00300000), 0x88u);

    EXPECT_EQ(writeEntry(2, 0x40000000, 0, 0, 0), Ok);
    EXPECT_FALSE(accessible(0x40000000));
    EXPECT_FALSE(accessible(0x40004000)) << "the pages beyond the first 16 KiB go too";
    EXPECT_TRUE(accessible(0x70000000)) << "entry 0 is untouched";

    // Any other entry at the scratchpad's address maps nothing, so removing it removes nothing.
    EXPECT_EQ(writeEntry(4, 0x70000000, entryLo(0x00200000), entryLo(0x00300000), 0), Ok);
    EXPECT_EQ(writeEntry(4, 0, 0, 0, 0), Ok);
    EXPECT_TRUE(accessible(0x70000000, 0x99));
    std::memcpy(&v, scratch, 4);
    EXPECT_EQ(v, 0x99u);
}

// A savestate load replaces eeTlb and then maps each entry: what the old entries mapped goes,
// even where an old entry overlaps a new one mapped before it.
TEST_F(Cop0Test, MappingAgainAfterALoadReplacesTheOldMappings)
{
    writeEntry(3, 0x30000000, entryLo(0x00200000), 0, 0);
    writeEntry(5, 0x40000000, entryLo(0x00300000), 0, 0);

    // The loaded table, raw: entry 2 where the old 5 was, entry 3 elsewhere, 5 empty.
    auto evenPageEntry = [](u32 hi, u32 paddr)
    {
        TlbEntry e = {};
        e.EntryHi = hi;
        e.EntryLo0 = entryLo(paddr);
        e.nMask = 0xFFF;
        e.VPN2 = hi & ~0x1FFFu;
        e.PFN0 = paddr;
        return e;
    };
    std::memset(eeTlb, 0, sizeof(eeTlb));
    eeTlb[2] = evenPageEntry(0x40000000, 0x00500000);
    eeTlb[3] = evenPageEntry(0x50000000, 0x00600000);

    for (int i = 0; i < EeTlbEntries; ++i)
        mapTlbEntry(i);

    EXPECT_FALSE(accessible(0x30000000));
    EXPECT_TRUE(accessible(0x40000000, 0x4444));
    EXPECT_EQ(ramWord(0x00500000), 0x4444u) << "the new entry 2, not the old entry 5";
    EXPECT_EQ(ramWord(0x00300000), 0u);
    EXPECT_TRUE(accessible(0x50000000, 0x5555));
    EXPECT_EQ(ramWord(0x00600000), 0x5555u);

    DevConsoleEnabled = true;
    calls().clear();
    mapTlbEntry(3);
    EXPECT_TRUE(
        logged(L"MAP TLB 3: 0x50000000-> [0x00600000 0x00000000] S=0x00000000 G=0 ASID=0 Mask=0x000"));
}

// Interpreter only: Count is read against the cycle counter right after each move, which the
// recompiler charges at the block end.
TEST_F(Cop0Test, MovesReadTheirRegistersWithTheirSideEffects)
{
    presetRegisters(0xFFFFFFFF, 0);
    EXPECT_EQ(run("t_status"), Ok);
    EXPECT_EQ(cpuRegs.GPR[2].UD[0], 0xFFFFFFFFF0C79C1Full);
    EXPECT_EQ(cpuRegs.GPR[2].UD[1], S);

    presetRegisters(0x80001234, 0);
    EXPECT_EQ(run("t_plain"), Ok);
    EXPECT_EQ(cpuRegs.GPR[2].UD[0], 0xFFFFFFFF80001234ull);
    EXPECT_EQ(cpuRegs.GPR[2].UD[1], S);

    // Count moves by at least one at every read, even into GPR 0.
    presetRegisters(0, 0);
    cpuRegs.cycle = 500;
    cop0CountStamp = 400;
    cpuRegs.CP0.Count = 10;
    EXPECT_EQ(run("t_count_twice"), Ok);
    EXPECT_EQ(cpuRegs.GPR[2].UD[0], 110u);
    EXPECT_EQ(cpuRegs.GPR[3].UD[0], 111u);
    EXPECT_EQ(cop0CountStamp, 500u);
    EXPECT_EQ(run("t_count_zero"), Ok);
    EXPECT_EQ(cpuRegs.CP0.Count, 112u);
    EXPECT_EQ(cpuRegs.GPR[0].UD[0], 0u);

    presetRegisters(0xFFFFFF00, 0);
    cpuRegs.cycle = 900;
    EXPECT_EQ(run("t_count_write"), Ok);
    EXPECT_EQ(cpuRegs.GPR[2].UD[0], 0xFFFFFFFFFFFFFF01ull);
    EXPECT_EQ(cop0CountStamp, 900u);
}

// The recompiler compiles both moves to nothing: only the interpreter logs them.
TEST_F(Cop0Test, BreakpointRegistersOnlyLog)
{
    presetRegisters(0x1234, 0);
    cpuRegs.CP0.Debug = 0x99;
    EXPECT_EQ(run("t_debug_read"), Ok);
    EXPECT_EQ(cpuRegs.GPR[2].UD[0], S);
    EXPECT_EQ(logged(L"MFC0 Breakpoint debug Registers code = 0"), !onRecompiler());
    EXPECT_EQ(run("t_debug_write"), Ok);
    EXPECT_EQ(cpuRegs.CP0.Debug, 0x99u);
    EXPECT_EQ(logged(L"MTC0 Breakpoint debug Registers code = 0"), !onRecompiler());
}

TEST_F(Cop0Test, PerformanceCountersCountCyclesOfTheirEvents)
{
    const u32 pccrBoth = (1u << 1) | (1u << 5) | (1u << 14) | (12u << 15);
    const struct
    {
        u32 pccr;
        bool counts0, counts1;
    } cases[] = {
        {pccrBoth, true, true},
        {(1u << 3) | (15u << 5), true, false},
        {(1u << 14) | (3u << 15), false, true},
        {(4u << 5) | (1u << 14) | (0u << 15), false, false}, // disabled, and an event never counted
        {0xF | (5u << 5), false, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << c.pccr);
        presetRegisters(c.pccr, 1000);
        cpuRegs.GPR[6].UD[0] = 2000;
        cpuRegs.GPR[7].UD[0] = 10;
        cpuRegs.cycle = 0x7FFFFFF0; // the loop crosses the sign boundary
        EXPECT_EQ(runLong("perf"), Ok);
        // Folded into the cycle counter at the loop's taken branches only.
        const u32 elapsed = cpuRegs.cycle - 0x7FFFFFF0;
        EXPECT_GT(elapsed, 10u);
        // The second read in the same cycle advances by one.
        EXPECT_EQ(cpuRegs.GPR[2].UD[0], c.counts0 ? 1000 + elapsed : 1000);
        EXPECT_EQ(cpuRegs.GPR[3].UD[0], c.counts1 ? 2000 + elapsed + 1 : 2000);
        EXPECT_EQ(cpuRegs.PCR0, c.counts0 ? 1000 + elapsed + 1 : 1000);
        EXPECT_EQ(cpuRegs.GPR[12].UD[0], c.pccr);
    }
}

TEST_F(Cop0Test, UnsupportedCounterEventsWarnWhateverTheEnableBits)
{
    presetRegisters(8u << 5, 0);
    EXPECT_EQ(run("t_pccr"), Ok);
    EXPECT_TRUE(logged(L"PERF/PCR0 Unsupported Update Event Mode = 0x8"));
    EXPECT_FALSE(logged(L"PERF/PCR1"));

    calls().clear();
    presetRegisters((10u << 15) | (6u << 5), 0);
    EXPECT_EQ(run("t_pccr"), Ok);
    EXPECT_TRUE(logged(L"PERF/PCR1 Unsupported Update Event Mode = 0xa"));
    EXPECT_FALSE(logged(L"PERF/PCR0"));
}

// The timer fires from Count reaching Compare with IM bit 15 set, whether or not EXL is set.
TEST_F(Cop0Test, TimerInterruptIsTakenWhileTheGuestSpins)
{
    for (u32 status :
         {COP0_STATUS_IM_TIMER | COP0_STATUS_IE | COP0_STATUS_EIE, COP0_STATUS_IM_TIMER | COP0_STATUS_EXL})
    {
        SCOPED_TRACE(testing::Message() << std::hex << status);
        presetRegisters(400, 300);
        cpuRegs.GPR[6].UD[0] = status;
        cpuRegs.CP0.EPC = 0x1234;
        EXPECT_EQ(runLong("timer", 1000), 0x8000u);
        EXPECT_EQ(cpuRegs.pc, (status & COP0_STATUS_EXL) ? GeneralVector : InterruptVector);
        EXPECT_GE(cpuRegs.CP0.Count, 400u);
        EXPECT_LT(cpuRegs.CP0.Count, 1400u);
        EXPECT_TRUE(logged(L"timr intr:"));
        EXPECT_EQ(cpuRegs.CP0.EPC, (status & COP0_STATUS_EXL) ? 0x1234u : prog["timer"] + 12);
    }

    // Without IM bit 15 the loop just spins.
    presetRegisters(400, 300);
    cpuRegs.GPR[6].UD[0] = COP0_STATUS_IE | COP0_STATUS_EIE;
    cpuRegs.pc = prog["timer"];
    for (int i = 0; i < 1000; ++i)
        eeInterpreter.Step();
    EXPECT_EQ(cpuRegs.pc, prog["timer"] + 12);
    EXPECT_GT(cpuRegs.CP0.Count, 400u);
}

TEST_F(Cop0Test, EretReturnsToErrorEpcOrEpcAndPullsTheEventTestIn)
{
    const struct
    {
        u32 status;
        u32 result, statusAfter;
    } cases[] = {
        {COP0_STATUS_ERL | COP0_STATUS_EXL, 2, COP0_STATUS_EXL},
        {COP0_STATUS_EXL | COP0_STATUS_IE, 1, COP0_STATUS_IE},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.status);
        presetRegisters(prog["eret_epc"], prog["eret_error"]);
        cpuRegs.GPR[6].UD[0] = c.status;
        cpuRegs.GPR[3].UD[0] = 0;
        eeNextEventCycle = cpuRegs.cycle + 1000;
        cpuRegs.pc = prog["eret_from"];
        for (int i = 0; i < 4; ++i)
            eeInterpreter.Step();
        EXPECT_EQ(cpuRegs.pc, prog[c.result == 1 ? "eret_epc" : "eret_error"]);
        EXPECT_EQ(cpuRegs.CP0.Status, c.statusAfter);
        EXPECT_EQ(eeNextEventCycle, cpuRegs.cycle + 4);
        eeInterpreter.Step();
        EXPECT_EQ(cpuRegs.GPR[2].UD[0], c.result);
        EXPECT_EQ(cpuRegs.GPR[3].UD[0], 0u) << "no delay slot";
    }
}

// Interpreter only: the event schedule is read against the cycle counter right after the Status
// write, which the recompiler charges at the block end.
TEST_F(Cop0Test, EiAndDiWorkOnlyWhenPermitted)
{
    constexpr u32 User = 2u << 3, Edi = 1u << 17;
    const struct
    {
        u32 status;
        bool permitted;
    } cases[] = {
        {0, true},
        {User, false},
        {User | Edi, true},
        {User | COP0_STATUS_EXL, true},
        {User | COP0_STATUS_ERL, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << c.status);
        presetRegisters(c.status, 0);
        eeNextEventCycle = cpuRegs.cycle + 1000;
        EXPECT_EQ(run("t_ei"), Ok);
        EXPECT_EQ(cpuRegs.GPR[2].UL[0] & COP0_STATUS_EIE, c.permitted ? COP0_STATUS_EIE : 0u);
        EXPECT_EQ(eeNextEventCycle, cpuRegs.cycle + 4) << "the Status write pulls it in anyway";

        presetRegisters(c.status | COP0_STATUS_EIE, 0);
        EXPECT_EQ(run("t_di"), Ok);
        EXPECT_EQ(cpuRegs.GPR[2].UL[0] & COP0_STATUS_EIE, c.permitted ? 0u : COP0_STATUS_EIE);
    }
}

TEST_F(Cop0Test, ConditionBranchesFollowTheDmaChannelsSelectedInPcr)
{
    const struct
    {
        u32 pcr, stat;
        bool cond;
    } states[] = {
        {0, 0, true}, {0x3FF, 0x3FF, true}, {0x3, 0x1, false}, {0x201, 0x3FF, true}, {0x400, 0, true}};
    for (const auto& s : states)
        for (const char* label : {"t_bc0f", "t_bc0t", "t_bc0fl", "t_bc0tl"})
        {
            SCOPED_TRACE(testing::Message() << label << std::hex << " pcr " << s.pcr << " stat " << s.stat);
            setEeHwWord(D_PCR, s.pcr);
            setEeHwWord(D_STAT, s.stat);
            presetRegisters(0, 0);
            cpuRegs.GPR[2].UD[0] = 0;
            const bool onTrue = label[5] == 't';
            const bool likely = label[6] == 'l';
            const bool taken = onTrue == s.cond;
            EXPECT_EQ(runLong(label, 10), Ok);
            EXPECT_EQ(cpuRegs.GPR[2].UD[0], taken ? 1u : 0u);
            EXPECT_EQ(cpuRegs.GPR[3].UD[0], taken || !likely ? 1u : 0u) << "delay slot";
        }
}
