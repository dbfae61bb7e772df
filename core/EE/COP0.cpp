// The EE's system coprocessor as the interpreter runs it: register transfers with their side
// effects, the 48-entry TLB and its place in the address translation, the performance counters,
// ERET, EI/DI and the COP0 condition branches. The recompiler calls the same TLB, Status and
// counter routines.
#include "COP0.h"

#include <algorithm>

#include "Hw/Hw.h"
#include "Memory/Memory.h"
#include "R5900.h"
#include "R5900CpuProvider.h"
#include "R5900InstrFields.h"
#include "R5900OpcodeTables.h"
#include "Utilities/Console.h"
#include "Memory/vtlb.h"

using namespace R5900Fields;

u32 cop0PerfStamp[2] = {};

namespace
{
constexpr u32 D_PCR = 0x1000E020;
constexpr u32 StatusReadMask = 0xF0C79C1F;
constexpr u32 COP0_STATUS_KSU = 3u << 3;
constexpr u32 COP0_STATUS_EDI = 1u << 17;
constexpr u32 ScratchpadVaddr = 0x70000000;
constexpr u32 ScratchpadSize = 0x4000;
constexpr u32 ProbeMiss = 0x80000000;

// What each entry put into the address translation. Unmapping works from this copy, not from
// eeTlb, so exactly what was mapped comes out again even after eeTlb was replaced wholesale.
struct TlbMapping
{
    bool active;
    TlbEntry entry;
};
TlbMapping tlbMappings[EeTlbEntries];

void pullEventTestIn()
{
    if (cycleDiff(eeNextEventCycle, cpuRegs.cycle) > 4)
        eeNextEventCycle = cpuRegs.cycle + 4;
}

// Calls f(virtual page number, physical address) for each page of the entry's valid halves.
template <typename F>
void forEachPage(const TlbEntry& e, F f)
{
    const u32 base = e.VPN2 >> VTLB_PAGE_BITS;
    const u32 n = e.Mask + 1;
    const u32 sel = (~e.Mask & 0x7FFFF) << 1;
    const struct
    {
        u32 lo, first, pfn;
    } halves[] = {{e.EntryLo0, base, e.PFN0}, {e.EntryLo1, base + n, e.PFN1}};
    for (const auto& h : halves)
    {
        if (!(h.lo & 2))
            continue;
        for (u32 k = 0; k < n; ++k)
        {
            const u32 page = h.first + k;
            if ((page & sel) == (base & sel))
                f(page, h.pfn + k * VTLB_PAGE_SIZE);
        }
    }
}

// A scratchpad entry at its own address maps only the scratchpad; any other entry at that address
// maps nothing.
bool mapsPages(const TlbEntry& e)
{
    return e.VPN2 != ScratchpadVaddr;
}

void applyMapping(const TlbEntry& e)
{
    if (e.isSPR)
        vtlbMapVirtualBuffer(e.VPN2, eeMemoryBase + EeBlock::ScratchOffset);
    if (!mapsPages(e))
        return;
    forEachPage(e,
                [](u32 page, u32 paddr)
                {
                    vtlbMapVirtual(page << VTLB_PAGE_BITS, paddr, VTLB_PAGE_SIZE);
                    eeCpu->Clear(page << VTLB_PAGE_BITS, 1024);
                });
}

void removeMapping(const TlbEntry& e)
{
    if (e.isSPR)
        vtlbUnmapVirtual(e.VPN2, ScratchpadSize);
    if (!mapsPages(e))
        return;
    forEachPage(e,
                [](u32 page, u32)
                {
                    vtlbUnmapVirtual(page << VTLB_PAGE_BITS, VTLB_PAGE_SIZE);
                    eeCpu->Clear(page << VTLB_PAGE_BITS, 1024);
                });
}

// The virtual range an entry can touch, [first, end), wide enough not to wrap.
struct Span
{
    u64 first, end;
};
Span spanOf(const TlbEntry& e)
{
    u64 end = e.VPN2 + (e.isSPR ? ScratchpadSize : 0);
    if (mapsPages(e))
        end = std::max<u64>(end, e.VPN2 + 2ull * (e.Mask + 1) * VTLB_PAGE_SIZE);
    return {e.VPN2, end};
}

// Takes entry i's pages out and maps again the other entries that shared any of them, so that
// removing one of two overlapping entries leaves the other in place.
void dropMapping(int i)
{
    TlbMapping& m = tlbMappings[i];
    if (!m.active)
        return;
    m.active = false;
    removeMapping(m.entry);
    const Span gone = spanOf(m.entry);
    for (const TlbMapping& other : tlbMappings)
    {
        if (!other.active)
            continue;
        const Span s = spanOf(other.entry);
        if (s.first < gone.end && gone.first < s.end)
            applyMapping(other.entry);
    }
}

bool validIndex(int i)
{
    return i >= 0 && i < EeTlbEntries;
}

void updateCount()
{
    const u32 delta = cpuRegs.cycle - cop0CountStamp;
    cpuRegs.CP0.Count += delta ? delta : 1;
    cop0CountStamp = cpuRegs.cycle;
}

bool countedEvent(u32 event)
{
    return (event >= 1 && event <= 3) || (event >= 12 && event <= 15);
}

void advanceCounter(u32& counter, u32& stamp)
{
    const u32 delta = cpuRegs.cycle - stamp;
    counter += delta ? delta : 1;
    stamp = cpuRegs.cycle;
}

u32 event0(u32 pccr)
{
    return (pccr >> 5) & 0x1F;
}

u32 event1(u32 pccr)
{
    return (pccr >> 15) & 0x1F;
}

bool interruptSwitchPermitted()
{
    const u32 status = cpuRegs.CP0.Status;
    return (status & (COP0_STATUS_EDI | COP0_STATUS_EXL | COP0_STATUS_ERL)) || !(status & COP0_STATUS_KSU);
}

void writeTlbAt(u32 index, const char* mnemonic)
{
    if (!validIndex(static_cast<int>(index)))
    {
        Console.WriteWarning("(COP0) %s to TLB entry %u ignored: the TLB has 48 entries.", mnemonic, index);
        return;
    }
    unmapTlbEntry(static_cast<int>(index));
    writeTlbEntry(static_cast<int>(index));
}

// CPCOND0: every DMA channel selected in PCR has finished (its STAT bit set).
bool cpCond0()
{
    return ((~eeHwWord(D_PCR) | eeHwWord(D_STAT)) & 0x3FF) == 0x3FF;
}

} // namespace

void intCoprocessorBranch(bool taken, bool likely)
{
    if (taken)
        intDoBranch(cpuRegs.pc + (static_cast<u32>(simm()) << 2));
    else if (likely)
        cpuRegs.pc += 4;
}

void cop0WriteStatus(u32 value)
{
    cpuRegs.CP0.Status = value;
    pullEventTestIn();
}

namespace
{
// The fields the translation and the probe work from, as the entry's four registers give them.
void deriveTlbFields(TlbEntry& e)
{
    e.Mask = (e.PageMask >> 13) & 0xFFF;
    e.G = e.EntryLo0 & e.EntryLo1 & 1;
    e.ASID = e.EntryHi & 0xFFF;
    e.VPN2 = e.EntryHi & (~e.Mask << 13);
    e.PFN0 = (e.EntryLo0 & (~e.Mask << 6)) << 6;
    e.PFN1 = (e.EntryLo1 & (~e.Mask << 6)) << 6;
    e.isSPR = e.EntryLo0 & 0x80000000;
}
} // namespace

void writeTlbEntry(int index)
{
    if (!validIndex(index))
        return;
    const Cop0Registers& cp0 = cpuRegs.CP0;
    TlbEntry& e = eeTlb[index];
    e.PageMask = cp0.PageMask;
    e.EntryHi = cp0.EntryHi;
    e.EntryLo0 = cp0.EntryLo0;
    e.EntryLo1 = cp0.EntryLo1;
    deriveTlbFields(e);
    // Read by nothing; a load keeps what the state holds, so a reset table comes back as it went.
    e.nMask = ~e.Mask & 0xFFF;
    mapTlbEntry(index);
}

void rebuildTlbEntry(int index)
{
    if (!validIndex(index))
        return;
    deriveTlbFields(eeTlb[index]);
    mapTlbEntry(index);
}

void mapTlbEntry(int index)
{
    if (!validIndex(index))
        return;
    dropMapping(index);
    const TlbEntry& e = eeTlb[index];
    if (DevConsoleEnabled)
        DevConsole.WriteLine("MAP TLB %d: 0x%08X-> [0x%08X 0x%08X] S=0x%08X G=%d ASID=%d Mask=0x%03X", index,
                             e.VPN2, e.PFN0, e.PFN1, e.isSPR, e.G, e.ASID, e.Mask);
    applyMapping(e);
    tlbMappings[index] = {true, e};
}

void unmapTlbEntry(int index)
{
    if (validIndex(index))
        dropMapping(index);
}

void cop0ForgetTlbMappings()
{
    for (TlbMapping& m : tlbMappings)
        m.active = false;
}

void cop0UpdatePerfCounters()
{
    const u32 pccr = cpuRegs.PCCR;
    if ((pccr & 0xF) && countedEvent(event0(pccr)))
        advanceCounter(cpuRegs.PCR0, cop0PerfStamp[0]);
    if ((pccr & (1u << 14)) && countedEvent(event1(pccr)))
        advanceCounter(cpuRegs.PCR1, cop0PerfStamp[1]);
}

void cop0CheckPerfModes()
{
    const u32 pccr = cpuRegs.PCCR;
    if (event0(pccr) >= 7 && event0(pccr) <= 10)
        Console.WriteWarning("PERF/PCR0 Unsupported Update Event Mode = 0x%x", event0(pccr));
    if (event1(pccr) >= 7 && event1(pccr) <= 10)
        Console.WriteWarning("PERF/PCR1 Unsupported Update Event Mode = 0x%x", event1(pccr));
}

namespace R5900Interp
{
void MFC0()
{
    const u32 reg = rd();
    if (reg == 9)
        updateCount();
    if (rt() == 0)
        return;
    const Cop0Registers& cp0 = cpuRegs.CP0;
    switch (reg)
    {
        case 12:
            writeUD0(rt(), signExtend32(cp0.Status & StatusReadMask));
            break;
        case 24:
            Console.WriteLine("MFC0 Breakpoint debug Registers code = %x", cpuRegs.code & 0x3FF);
            break;
        case 25:
            switch (cpuRegs.code & 0x3F)
            {
                case 0:
                    writeUD0(rt(), signExtend32(cpuRegs.PCCR));
                    break;
                case 1:
                    cop0UpdatePerfCounters();
                    writeUD0(rt(), signExtend32(cpuRegs.PCR0));
                    break;
                case 3:
                    cop0UpdatePerfCounters();
                    writeUD0(rt(), signExtend32(cpuRegs.PCR1));
                    break;
            }
            break;
        default:
            writeUD0(rt(), signExtend32(cp0.r[reg]));
    }
}

void MTC0()
{
    const u32 value = gprRt().UL[0];
    Cop0Registers& cp0 = cpuRegs.CP0;
    switch (rd())
    {
        case 9:
            cp0.Count = value;
            cop0CountStamp = cpuRegs.cycle;
            break;
        case 12:
            cop0WriteStatus(value);
            break;
        case 24:
            Console.WriteLine("MTC0 Breakpoint debug Registers code = %x", cpuRegs.code & 0x3FF);
            break;
        case 25:
            switch (cpuRegs.code & 0x3F)
            {
                case 0:
                    cop0UpdatePerfCounters();
                    cpuRegs.PCCR = value;
                    cop0CheckPerfModes();
                    break;
                case 1:
                    cpuRegs.PCR0 = value;
                    cop0PerfStamp[0] = cpuRegs.cycle;
                    break;
                case 3:
                    cpuRegs.PCR1 = value;
                    cop0PerfStamp[1] = cpuRegs.cycle;
                    break;
            }
            break;
        default:
            cp0.r[rd()] = value;
    }
}

void BC0F()
{
    intCoprocessorBranch(!cpCond0(), false);
}
void BC0T()
{
    intCoprocessorBranch(cpCond0(), false);
}
void BC0FL()
{
    intCoprocessorBranch(!cpCond0(), true);
}
void BC0TL()
{
    intCoprocessorBranch(cpCond0(), true);
}

// Only entries 0-31 can be read: the index keeps five bits, not six.
void TLBR()
{
    Cop0Registers& cp0 = cpuRegs.CP0;
    const TlbEntry& e = eeTlb[cp0.Index & 0x1F];
    const u32 g = (e.EntryHi >> 12) & 1;
    cp0.PageMask = e.PageMask;
    cp0.EntryHi = e.EntryHi & ~(e.PageMask | 0x1F00);
    cp0.EntryLo0 = (e.EntryLo0 & ~1u) | g;
    cp0.EntryLo1 = (e.EntryLo1 & ~1u) | g;
}

void TLBWI()
{
    writeTlbAt(cpuRegs.CP0.Index & 0x3F, "TLBWI");
}

void TLBWR()
{
    writeTlbAt(cpuRegs.CP0.Random & 0x3F, "TLBWR");
}

void TLBP()
{
    Cop0Registers& cp0 = cpuRegs.CP0;
    for (int i = 0; i < EeTlbEntries; ++i)
    {
        const TlbEntry& e = eeTlb[i];
        if (e.VPN2 == (cp0.EntryHi & (~e.Mask << 13)) &&
            ((e.G & 1) || (e.ASID & 0xFF) == (cp0.EntryHi & 0xFF)))
        {
            cp0.Index = static_cast<u32>(i);
            return;
        }
    }
    cp0.Index = ProbeMiss;
}

void ERET()
{
    Cop0Registers& cp0 = cpuRegs.CP0;
    if (cp0.Status & COP0_STATUS_ERL)
    {
        cpuRegs.pc = cp0.ErrorEPC;
        cp0.Status &= ~COP0_STATUS_ERL;
    }
    else
    {
        cpuRegs.pc = cp0.EPC;
        cp0.Status &= ~COP0_STATUS_EXL;
    }
    pullEventTestIn();
}

void EI()
{
    if (!interruptSwitchPermitted())
        return;
    cpuRegs.CP0.Status |= COP0_STATUS_EIE;
    pullEventTestIn();
}

void DI()
{
    if (interruptSwitchPermitted())
        cpuRegs.CP0.Status &= ~COP0_STATUS_EIE;
}
} // namespace R5900Interp
