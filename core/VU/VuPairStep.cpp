#include "VU/VuPairStep.h"

#include "Hw/Hw.h"
#include "Utilities/Console.h"
#include "VIF/Vif.h"
#include "VU/VuTables.h"

namespace
{
constexpr u32 UpperI = 1u << 31;
constexpr u32 UpperE = 1u << 30;
constexpr u32 UpperM = 1u << 29;
constexpr u32 UpperD = 1u << 28;
constexpr u32 UpperT = 1u << 27;
constexpr u32 FmacLatency = 3;
constexpr s32 ClipOnlyEntry = -18;
constexpr u32 VifStatVew = 0x4;

// What differs between the two units' steps.
struct UnitTraits
{
    VURegisters& unit;
    bool recordsM;
    u32 dEnable, dStat, tEnable, tStat, intcLine, runningBit;
    u32 vifStat; // the STAT register of the unit's VIF
};

bool complete(const VURegisters& unit, u32 startCycle, u32 latency)
{
    return unit.cycle - startCycle >= latency;
}

void deliverFmac(VURegisters& unit, VuFmacEntry& e)
{
    e.enable = 0;
    unit.VI[VuRegMacFlag].UL[0] = e.macFlag;
    unit.VI[VuRegStatusFlag].UL[0] = e.statusFlag;
    unit.VI[VuRegClipFlag].UL[0] = e.clipFlag;
}

void deliverFdiv(VURegisters& unit)
{
    unit.fdivPipe.enable = 0;
    unit.VI[VuRegQ].UL[0] = unit.fdivPipe.value.UL[0];
    unit.VI[VuRegStatusFlag].UL[0] = unit.fdivPipe.statusFlag;
}

void deliverEfu(VURegisters& unit)
{
    unit.efuPipe.enable = 0;
    unit.VI[VuRegP].UL[0] = unit.efuPipe.value.UL[0];
}

// Delivers what is due; returns whether anything was still pending at the start.
bool completionCheck(VURegisters& unit)
{
    bool busy = false;
    // Oldest first: after a stall several issue cycles complete at once, and the flags of the
    // newest must be the ones left standing.
    for (;;)
    {
        VuFmacEntry* oldest = nullptr;
        for (VuFmacEntry& e : unit.fmacPipe)
        {
            if (!e.enable)
                continue;
            busy = true;
            if (complete(unit, e.startCycle, e.latency) && (!oldest || e.startCycle < oldest->startCycle))
                oldest = &e;
        }
        if (!oldest)
            break;
        deliverFmac(unit, *oldest);
    }
    if (unit.fdivPipe.enable)
    {
        busy = true;
        if (complete(unit, unit.fdivPipe.startCycle, unit.fdivPipe.latency))
            deliverFdiv(unit);
    }
    if (unit.efuPipe.enable)
    {
        busy = true;
        if (complete(unit, unit.efuPipe.startCycle, unit.efuPipe.latency))
            deliverEfu(unit);
    }
    return busy;
}

void stallOnReads(VURegisters& unit, const VuRegUsage& usage)
{
    if (usage.vfRead0)
        vuStallOnFmac(unit, usage.vfRead0, usage.vfRead0Mask);
    if (usage.vfRead1)
        vuStallOnFmac(unit, usage.vfRead1, usage.vfRead1Mask);
}

void issueFmac(VURegisters& unit, const VuRegUsage& usage)
{
    for (VuFmacEntry& e : unit.fmacPipe)
    {
        if (e.enable == 1)
            continue;
        e.enable = 1;
        e.reg = usage.vfWrite ? usage.vfWrite : (usage.viWrite & VuUsesClip) ? ClipOnlyEntry : 0;
        e.xyzw = usage.vfWrite ? usage.vfWriteMask : 0;
        e.startCycle = unit.cycle;
        e.latency = FmacLatency;
        e.macFlag = unit.macFlag;
        e.statusFlag = unit.statusFlag;
        e.clipFlag = unit.clipFlag;
        return;
    }
    // Each step issues at most two entries and each completes three cycles later, so six at most
    // are pending here; a full pipe drops the entry rather than write past it.
}

void issueLower(VURegisters& unit, const VuRegUsage& usage)
{
    switch (usage.pipe)
    {
        case VuPipeFmac:
            issueFmac(unit, usage);
            break;
        case VuPipeFdiv:
            if (usage.viWrite & VuUsesQ)
                unit.fdivPipe = {1, unit.pendingQ, unit.cycle, usage.latency, unit.statusFlag};
            break;
        case VuPipeEfu:
            if (usage.viWrite & VuUsesP)
                unit.efuPipe = {1, unit.pendingP, unit.cycle, usage.latency};
            break;
        default:
            break;
    }
}

void waitForLowerPipes(VURegisters& unit, const VuRegUsage& usage)
{
    if (usage.pipe == VuPipeFmac)
        stallOnReads(unit, usage);
    else if (usage.pipe == VuPipeFdiv && unit.fdivPipe.enable)
    {
        unit.cycle = unit.fdivPipe.startCycle + unit.fdivPipe.latency;
        deliverFdiv(unit);
    }
    else if (usage.pipe == VuPipeEfu && unit.efuPipe.enable)
    {
        unit.cycle = unit.efuPipe.startCycle + unit.efuPipe.latency;
        deliverEfu(unit);
    }
}

// The lower instruction sees VF and the clip flag as they stood before the upper one. Where both
// write one VF register the upper result stands: the lower's VF write is lost, while the rest of
// what it does (a base register's step, R's advance) still happens.
void runHalves(VURegisters& unit, u32 upper, u32 lower, const VuRegUsage& ru, const VuRegUsage& rl)
{
    bool skipLower = false;
    const u32 w = ru.vfWrite;
    bool savedVf = false;
    bool savedClip = false;
    VuVector oldVf = {};
    VuVector oldClip = {};
    if (w && (rl.vfWrite == w || rl.vfRead0 == w || rl.vfRead1 == w))
    {
        oldVf = unit.VF[w];
        savedVf = true;
    }
    if (ru.viWrite & VuUsesClip)
    {
        if (rl.viWrite & VuUsesClip)
        {
            Console.WriteWarning("*TAVRO*: Warning, VI write to the same reg in both lower/upper cycle");
            skipLower = true;
        }
        else if (rl.viRead & VuUsesClip)
        {
            oldClip = unit.VI[VuRegClipFlag];
            savedClip = true;
        }
    }

    unit.code = upper;
    vuUpperTable[upper & 0x3F](unit);
    if (skipLower)
        return;

    const VuVector newVf = unit.VF[w];
    const VuVector newClip = unit.VI[VuRegClipFlag];
    if (savedVf)
        unit.VF[w] = oldVf;
    if (savedClip)
        unit.VI[VuRegClipFlag] = oldClip;
    unit.code = lower;
    vuLowerTable[lower >> 25](unit);
    if (savedVf)
        unit.VF[w] = newVf;
    if (savedClip)
        unit.VI[VuRegClipFlag] = newClip;
}

void step(const UnitTraits& t)
{
    VURegisters& unit = t.unit;
    u32& tpc = unit.VI[VuRegTpc].UL[0];
    const u32* pair = reinterpret_cast<const u32*>(unit.microMemory + tpc);
    tpc += 8;
    const u32 lower = pair[0];
    const u32 upper = pair[1];

    if (upper & UpperE)
        unit.endCountdown = 2;
    if (t.recordsM && (upper & UpperM))
        unit.stateFlags |= 2;
    const u32 fbrst = VU0.VI[VuRegFbrst].UL[0];
    if ((upper & UpperD) && (fbrst & t.dEnable))
    {
        VU0.VI[VuRegVpuStat].UL[0] |= t.dStat;
        eeRaiseIntc(t.intcLine);
    }
    if ((upper & UpperT) && (fbrst & t.tEnable))
    {
        VU0.VI[VuRegVpuStat].UL[0] |= t.tStat;
        eeRaiseIntc(t.intcLine);
    }

    VuRegUsage ru = {};
    unit.code = upper;
    vuUpperAnalysisTable[upper & 0x3F](unit, ru);
    if (ru.pipe == VuPipeFmac)
        stallOnReads(unit, ru);

    VuRegUsage rl = {};
    if (upper & UpperI)
    {
        unit.code = upper;
        vuUpperTable[upper & 0x3F](unit);
        unit.VI[VuRegI].UL[0] = lower;
    }
    else
    {
        unit.code = lower;
        vuLowerAnalysisTable[lower >> 25](unit, rl);
        waitForLowerPipes(unit, rl);
        runHalves(unit, upper, lower, ru, rl);
    }

    if (ru.pipe == VuPipeFmac)
        issueFmac(unit, ru);
    if (!(upper & UpperI))
        issueLower(unit, rl);

    completionCheck(unit);

    if (unit.branchCountdown > 0 && --unit.branchCountdown == 0)
        tpc = unit.branchTarget;
    if (unit.endCountdown > 0 && --unit.endCountdown == 0)
    {
        vuCompletePipelines(unit);
        VU0.VI[VuRegVpuStat].UL[0] &= ~t.runningBit;
        // VEW goes with the running bit: the VIF and the EE wait on it.
        setEeHwWord(t.vifStat, eeHwWord(t.vifStat) & ~VifStatVew);
    }
}
} // namespace

void vuStallOnFmac(VURegisters& unit, u32 r, u32 mask)
{
    // With several writes of the fields pending the reader waits for the newest, wherever its
    // entry sits in the pipe.
    VuFmacEntry* newest = nullptr;
    for (VuFmacEntry& e : unit.fmacPipe)
        if (e.enable && e.reg == s32(r) && (e.xyzw & mask) &&
            (!newest || s32(e.startCycle - newest->startCycle) > 0))
            newest = &e;
    if (!newest)
        return;
    // The reader runs in the cycle after it completes and sees only what completed by then, as a
    // pair that did not stall would.
    unit.cycle = newest->startCycle + newest->latency;
    completionCheck(unit);
    unit.cycle += 1;
}

void vuCompletePipelines(VURegisters& unit)
{
    bool busy;
    do
    {
        busy = completionCheck(unit);
        unit.cycle += 1;
    } while (busy);
}

void vu0ExecInstructionPair()
{
    step({VU0, true, 0x4, 0x2, 0x8, 0x4, 6, 0x1, vif0Regs.base + VifStat});
}

void vu1ExecInstructionPair()
{
    step({VU1, false, 0x400, 0x200, 0x800, 0x400, 7, 0x100, vif1Regs.base + VifStat});
}
