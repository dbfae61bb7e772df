// Liveness of the VI registers, flags and ACC and of the VF registers over a SuperVU graph, the
// removal of flag writes nobody reads, and the xmm assignment recorded ahead of emission.

#include <algorithm>

#include "VU/VuRegisters.h"
#include "x86/SuperVU/SuperVuState.h"

namespace
{
constexpr u32 AllLive = 0xFFFFFFFF;
constexpr u32 FlagRuleBits[] = {SvuStatus, SvuMac};

// A record that overwrites a dead status or MAC flag does not make it live before itself, even
// though updating a flag reads its old value. Only the VI mask holds flags: bits 16 and 17 of the
// VF mask are VF16 and VF17, which a full write that also reads them still needs.
u32 flagRule(u32 n, u32 incoming, u32 passThrough)
{
    for (u32 bit : FlagRuleBits)
        if (!(incoming & bit) && !(passThrough & bit))
            n &= ~bit;
    return n;
}

void firstLiveIn(const VuRecBaseBlock& block, u32 (&live)[2])
{
    live[0] = live[1] = 0;
    for (const VuRecBaseBlock* child : block.children)
        if (!child->insts.empty())
        {
            live[0] |= child->insts.front().liveIn[0];
            live[1] |= child->insts.front().liveIn[1];
        }
}

bool isWriteback(const VuRecInstruction& rec)
{
    return rec.type & (SvuFlagTypes | SvuWritesQ);
}

// Hands a live flag write back to the pair that produced it; a dead one joins the removal set.
void settleParent(VuRecInstruction& pa, const VuRecInstruction& wb, u32 written, bool keepFlagOnlyOps,
                  u16& removal)
{
    auto take = [&](u32 flag)
    {
        for (int j = 0; j < 2; ++j)
            pa.regs[j].viWrite = (pa.regs[j].viWrite & ~flag) | (wb.regs[j].viWrite & flag);
    };
    if (written & SvuClip)
        take(SvuClip);
    else
        removal |= SvuWritesClip;

    const VuRegUsage& upper = pa.regs[1];
    const bool flagOnlyOp = upper.pipe == VuPipeFmac && !upper.vfWrite && !(upper.viWrite & VuUsesAcc);
    auto settle = [&](u8 use, u16 type, u32 flag)
    {
        if (!use || !(wb.type & type))
        {
            removal |= type;
            return;
        }
        if (written & flag)
            take(flag);
        else if (keepFlagOnlyOps && flagOnlyOp)
        {
            // Executed only for its flags: the write stays even where nothing seems to read it.
            pa.regs[0].viWrite |= flag;
            pa.regs[1].viWrite |= flag;
        }
        else
            removal |= type;
    };
    settle(pa.info.macUse, SvuWritesMac, SvuMac);
    settle(pa.info.statusUse, SvuWritesStatus, SvuStatus);
}

// The flag writes of the record that stay live, handed to its parent pairs; false when the record
// writes nothing any more.
bool settleWriteback(VuRecBaseBlock& block, VuRecInstruction& rec, u32 live, bool keepFlagOnlyOps)
{
    rec.regs[0].viWrite &= live;
    rec.regs[1].viWrite &= live;
    const u32 written = rec.regs[0].viWrite | rec.regs[1].viWrite;
    std::vector<VuRecInstruction*> parents;
    sVUpairsAtPc(block, u32(rec.parentPc), parents);
    u16 removal = 0;
    for (VuRecInstruction* pa : parents)
        settleParent(*pa, rec, written, keepFlagOnlyOps, removal);
    rec.type &= ~removal;
    return rec.type != 0;
}

// Distance in records from the record to the next one the slot's value is used by; far when none.
int nextUse(const VuRecInstList& insts, VuRecInstList::const_iterator from, const XMMRegSlot& slot, int first)
{
    int d = first;
    for (auto it = from; it != insts.end(); ++it, ++d)
    {
        if (slot.kind == XMMK_VF)
        {
            for (const VuRegUsage& h : it->regs)
                if (h.vfRead0 == slot.reg || h.vfRead1 == slot.reg || h.vfWrite == slot.reg)
                    return d;
        }
        else if ((it->regs[1].viRead | it->regs[1].viWrite) & VuUsesAcc)
            return d;
    }
    return 999;
}

void stampNextUses(const VuRecInstList& insts, VuRecInstList::const_iterator at, int half)
{
    for (XMMRegSlot& s : xmmRegSlots)
    {
        if (!s.inUse)
            continue;
        int d;
        if (half == 0)
            d = nextUse(insts, at, s, 0);
        else if (s.kind == XMMK_VF)
        {
            const VuRegUsage& lower = at->regs[0];
            d = (lower.vfRead0 == s.reg || lower.vfRead1 == s.reg || lower.vfWrite == s.reg)
                    ? 0
                    : nextUse(insts, std::next(at), s, 1);
        }
        else
            d = nextUse(insts, std::next(at), s, 1);
        s.stamp = u16(1000 - d);
    }
}

bool readsVf0(const VuRegUsage& h)
{
    return h.viRead & VuUsesVf0;
}

// CLIP works in two registers beyond its operands and TEMP. It is told by its read of the clip
// flag, which stays where its write may be gone: a CLIP whose flag a later pair overwrites unread
// still judges, and without registers of its own it would work in xmm0.
bool upperClips(int h, const VuRegUsage& r)
{
    return h == 1 && ((r.viRead | r.viWrite) & SvuClip);
}

// Whether the value in the source slot dies at this record, so the destination may take it over.
bool sourceDies(const VuRecInstruction* next, int xmm, bool acc, int vf, int upperDest)
{
    if (xmm < 0 || xmm == upperDest)
        return false;
    if (!next)
        return true;
    if (acc)
        return !((next->usedFromHere[0] & next->liveIn[0]) & VuUsesAcc);
    const u32 bit = 1u << vf;
    return vf != 0 && !((next->usedFromHere[1] & next->liveIn[1]) & bit);
}

// The register for the value before the pair of the VF register the upper half writes and the
// lower half reads. The copy is made before the upper half runs, so none of the upper half's
// registers may be it.
int takeOldValueRegister(const VuRecInstruction& rec)
{
    int held[8];
    int count = 0;
    auto hold = [&](int x)
    {
        if (x < 0)
            return;
        xmmRegSlots[x].needed = 1;
        if (!xmmRegSlots[x].inUse)
        {
            xmmRegSlots[x].inUse = 1;
            held[count++] = x;
        }
    };
    for (int x : {rec.xmmSrc0[1], rec.xmmSrc1[1], rec.xmmAcc[1], rec.xmmDest[1]})
        hold(x);
    if (!(rec.xmmTemps[1] & 0x80000000u))
        hold(int(rec.xmmTemps[1] & 15));
    const int r = _takeTempXMMreg(-1, XmmTypeFloat);
    for (int i = 0; i < count; ++i)
        xmmRegSlots[held[i]].inUse = 0;
    return r;
}

// The lower half's operands that name the upper half's destination name the copy of the value
// before the pair instead, held back so that it never reaches the register file.
u32 readValueBeforePair(const VuRecInstruction& rec, u32 info)
{
    const int old = rec.xmmOldValue[0], dest = rec.xmmDest[1];
    if (rec.xmmSrc0[0] == dest)
        info = (info & ~(15u << 8)) | u32(old) << 8;
    if (rec.xmmSrc1[0] == dest)
        info = (info & ~(15u << 12)) | u32(old) << 12;
    XMMRegSlot& s = xmmRegSlots[old];
    s.inUse = 1;
    s.needed = 1;
    s.kind = XMMK_VF;
    s.reg = rec.regs[1].vfWrite;
    s.vu = svuCurrentVU == &VU1;
    s.mode = RM_READ | RM_WRITE | RM_NO_WRITEBACK;
    return info;
}

void assignHalf(VuRecInstruction& rec, const VuRecInstruction* next, int h)
{
    VuRegUsage& r = rec.regs[h];
    const bool readsAcc = r.viRead & VuUsesAcc;
    const bool writesAcc = r.viWrite & VuUsesAcc;

    if (r.vfRead0)
        _markNeededVFxmm(r.vfRead0);
    if (r.vfRead1)
        _markNeededVFxmm(r.vfRead1);
    if (r.vfWrite)
        _markNeededVFxmm(r.vfWrite);
    if (readsAcc)
        if (int acc = _findXMMreg(0, XMMK_VU_ACC, 0); acc >= 0)
            xmmRegSlots[acc].stamp = ++xmmUseClock;
    if (readsVf0(r))
        _markNeededVFxmm(0);

    rec.xmmSrc0[h] = rec.xmmSrc1[h] = rec.xmmDest[h] = rec.xmmAcc[h] = rec.xmmOldValue[h] = -1;
    if (r.vfRead0)
        rec.xmmSrc0[h] = s8(_bindVFtoXMMreg(-1, r.vfRead0, 0));
    else if (readsVf0(r))
        rec.xmmSrc0[h] = s8(_bindVFtoXMMreg(-1, 0, 0));
    if (r.vfRead1)
        rec.xmmSrc1[h] = s8(_bindVFtoXMMreg(-1, r.vfRead1, 0));
    else if (readsVf0(r) && r.vfRead1Mask != 0xFF)
        rec.xmmSrc1[h] = s8(_bindVFtoXMMreg(-1, 0, 0));
    if (readsAcc)
        rec.xmmAcc[h] = s8(_bindACCtoXMMreg(-1, 0));

    const bool hasDest = r.vfWrite || writesAcc;
    if (hasDest)
    {
        const bool accDest = !r.vfWrite;
        if (r.vfWriteMask != 0xF)
            rec.xmmDest[h] = s8(accDest ? _bindACCtoXMMreg(-1, 0) : _bindVFtoXMMreg(-1, r.vfWrite, 0));
        else
        {
            int dest = _findXMMreg(accDest ? 0 : r.vfWrite, accDest ? XMMK_VU_ACC : XMMK_VF, 0);
            const int upperDest = h == 0 ? rec.xmmDest[1] : -1;
            const struct
            {
                int xmm;
                bool acc;
                int vf;
            } sources[] = {{readsAcc ? rec.xmmAcc[h] : -1, true, 0},
                           {rec.xmmSrc0[h], false, r.vfRead0},
                           {rec.xmmSrc1[h], false, r.vfRead1}};
            for (const auto& s : sources)
            {
                if (dest >= 0 || !sourceDies(next, s.xmm, s.acc, s.vf, upperDest))
                    continue;
                // No code is emitted here: the slots are clean, so the write-back is bookkeeping.
                XMMRegSlot& slot = xmmRegSlots[s.xmm];
                slot.inUse = 1;
                slot.reg = u8(accDest ? 0 : r.vfWrite);
                slot.kind = accDest ? XMMK_VU_ACC : XMMK_VF;
                slot.vu = svuCurrentVU == &VU1;
                slot.mode = 0;
                dest = s.xmm;
            }
            if (dest < 0)
                dest = accDest ? _bindACCtoXMMreg(-1, 0) : _bindVFtoXMMreg(-1, r.vfWrite, 0);
            rec.xmmDest[h] = s8(dest);
        }
    }

    const bool lowerNeedsTemp = r.vfWrite || r.vfRead0 || r.vfRead1 || writesAcc || readsVf0(r);
    int t = -1, u = 0, v = 0;
    if (h == 1 || lowerNeedsTemp)
        t = _takeTempXMMreg(-1, XmmTypeFloat);
    if (h == 0 && rec.regs[1].vfWrite && rec.xmmDest[1] >= 0 &&
        (rec.xmmDest[1] == rec.xmmSrc0[0] || rec.xmmDest[1] == rec.xmmSrc1[0]))
        rec.xmmOldValue[0] = s8(takeOldValueRegister(rec));
    if (upperClips(h, r))
    {
        u = _takeTempXMMreg(-1, XmmTypeFloat);
        v = _takeTempXMMreg(-1, XmmTypeFloat);
        xmmRegSlots[u].inUse = xmmRegSlots[v].inUse = 0;
    }
    if (h == 0 && (r.viWrite & VuUsesP))
    {
        u = _takeTempXMMreg(-1, XmmTypeFloat);
        xmmRegSlots[u].inUse = 0;
        if (t < 0)
            t = u;
    }
    rec.xmmTemps[h] = u32(t < 0 ? 0 : t) | u32(u) << 8 | u32(v) << 16 | (t < 0 ? 0x80000000u : 0);
    if (rec.xmmOldValue[0] >= 0 && h == 0)
        xmmRegSlots[rec.xmmOldValue[0]].inUse = 0;
    if (t >= 0)
        xmmRegSlots[t].inUse = 0;
    _unmarkNeededXMMregs();
}
} // namespace

void sVUlocalLiveness(VuRecBaseBlock& block)
{
    for (VuRecInstruction& rec : block.insts)
    {
        if (rec.type & SvuFlush)
        {
            for (int k = 0; k < 2; ++k)
            {
                rec.readHere[k] = rec.liveIn[k] = rec.passThrough[k] = AllLive;
                rec.usedFromHere[k] = 0;
            }
            continue;
        }
        const u32 viWrites = rec.regs[0].viWrite | rec.regs[1].viWrite;
        rec.readHere[0] = rec.regs[0].viRead | rec.regs[1].viRead;
        u32 vf = 0, full = 0;
        for (const VuRegUsage& h : rec.regs)
        {
            if (h.vfRead0)
                vf |= 1u << h.vfRead0;
            if (h.vfRead1)
                vf |= 1u << h.vfRead1;
            if (readsVf0(h) && h.vfRead0 == 0)
                vf |= 1;
            if (readsVf0(h) && h.vfRead1 == 0 && h.vfRead1Mask != 0xFF)
                vf |= 1;
            if (h.vfWrite)
                (h.vfWriteMask == 0xF ? full : vf) |= 1u << h.vfWrite;
        }
        // A partial ACC write also marks VF19, ACC's bit number in the VI mask. Harmless: it only
        // keeps VF19 live longer; ACC itself is live through the usage record, which reads ACC
        // whenever it writes only some of its fields.
        if ((rec.regs[1].viWrite & VuUsesAcc) && rec.regs[1].vfWriteMask != 0xF)
            vf |= 1u << 19;
        rec.readHere[1] = vf;
        rec.usedFromHere[0] = rec.readHere[0] | viWrites;
        rec.usedFromHere[1] = vf | full;
        rec.passThrough[0] = ~viWrites;
        rec.passThrough[1] = ~full;
        // The write-back of a pair outside the block copies its flags only where the path came
        // through the parent's block: on the other paths the flags before it stay, and live.
        if (rec.parentPc >= 0 && (u32(rec.parentPc) < block.startPc || u32(rec.parentPc) >= block.endPc))
            rec.passThrough[0] = AllLive;
    }
    for (auto it = block.insts.rbegin(); it != block.insts.rend(); ++it)
        if (it != block.insts.rbegin())
            for (int k = 0; k < 2; ++k)
                it->usedFromHere[k] |= std::prev(it)->usedFromHere[k];
}

void sVUsolveLiveness()
{
    for (bool changed = true; changed;)
    {
        changed = false;
        for (auto b = svuBlockList.rbegin(); b != svuBlockList.rend(); ++b)
        {
            VuRecBaseBlock& block = **b;
            if (block.insts.empty())
                continue;
            VuRecInstruction& last = block.insts.back();
            if (!block.children.empty())
            {
                u32 live[2];
                firstLiveIn(block, live);
                const u32 n0 = flagRule((live[0] & last.passThrough[0]) | last.readHere[0], live[0],
                                        last.passThrough[0]);
                const u32 n1 = (live[1] & last.passThrough[1]) | last.readHere[1];
                if (n0 != last.liveIn[0] || n1 != last.liveIn[1])
                {
                    last.liveIn[0] = n0;
                    last.liveIn[1] = n1;
                    changed = true;
                }
            }
            for (auto r = std::prev(block.insts.end()); r != block.insts.begin(); --r)
            {
                VuRecInstruction& p = *std::prev(r);
                const u32 m0 = flagRule((p.passThrough[0] & r->liveIn[0]) | p.readHere[0], r->liveIn[0],
                                        p.passThrough[0]);
                const u32 m1 = (p.passThrough[1] & r->liveIn[1]) | p.readHere[1];
                // A VF change alone is a change too: it must still reach the blocks that loop
                // back to this one.
                if (m0 != p.liveIn[0] || m1 != p.liveIn[1])
                {
                    p.liveIn[0] = m0;
                    p.liveIn[1] = m1;
                    changed = true;
                }
            }
        }
    }
}

void sVUeliminateDeadFlags()
{
    for (const auto& b : svuBlockList)
    {
        VuRecBaseBlock& block = *b;
        for (auto it = block.insts.begin(); it != block.insts.end() && std::next(it) != block.insts.end();)
        {
            if (!(it->type & SvuFlagTypes))
            {
                ++it;
                continue;
            }
            auto next = std::next(it);
            u32 live = next->liveIn[0];
            if (it->parentPc >= 0 && next->parentPc >= 0 && it->parentPc != next->parentPc &&
                std::next(next) != block.insts.end())
                live = std::next(next)->liveIn[0];
            if (settleWriteback(block, *it, live, true))
                ++it;
            else
                it = block.insts.erase(it);
        }
        if (block.insts.empty())
            continue;
        VuRecInstruction& last = block.insts.back();
        if (!isWriteback(last) && !(last.type & SvuFlush))
            continue;
        u32 live[2];
        firstLiveIn(block, live);
        last.regs[0].viWrite &= live[0];
        last.regs[1].viWrite &= live[0];
        if (last.parentPc >= 0 && !settleWriteback(block, last, live[0], false))
            block.insts.pop_back();
    }
}

void sVUpreassignXmm(VuRecBaseBlock& block)
{
    if (block.type & SvuBlockVisited)
        return;
    std::copy(std::begin(block.entrySlots), std::end(block.entrySlots), xmmRegSlots);
    for (auto it = block.insts.begin(); it != block.insts.end(); ++it)
    {
        if (it->isDummy())
            continue;
        const VuRecInstruction* next = std::next(it) != block.insts.end() ? &*std::next(it) : nullptr;
        for (int h : {1, 0})
        {
            stampNextUses(block.insts, it, h);
            assignHalf(*it, next, h);
        }
    }
    block.type |= SvuBlockVisited;
    for (VuRecBaseBlock* child : block.children)
        sVUpreassignXmm(*child);
}

void sVUpreassignAll()
{
    for (const auto& block : svuBlockList)
        block->type &= ~SvuBlockVisited;
    xmmUseClock = 0;
    xmmFreeCursor = 0;
    if (!svuBlockList.empty())
        sVUpreassignXmm(*svuBlockList.front());
}

u32 svuBindPreassigned(int h, VuRecInstruction& rec)
{
    const VuRegUsage& r = rec.regs[h];
    const bool readsAcc = r.viRead & VuUsesAcc;
    const bool writesAcc = r.viWrite & VuUsesAcc;
    const bool partial = r.vfWriteMask != 0xF;
    if (rec.xmmSrc0[h] >= 0)
        _bindVFtoXMMreg(rec.xmmSrc0[h], r.vfRead0, RM_READ);
    if (rec.xmmSrc1[h] >= 0)
        _bindVFtoXMMreg(rec.xmmSrc1[h], r.vfRead1, RM_READ);
    if (readsAcc && rec.xmmAcc[h] >= 0)
        _bindACCtoXMMreg(rec.xmmAcc[h], RM_READ);
    if (rec.xmmDest[h] >= 0 && r.vfWrite)
        _bindVFtoXMMreg(rec.xmmDest[h], r.vfWrite, RM_WRITE | (partial ? RM_READ : 0));
    if (writesAcc && rec.xmmDest[h] >= 0 && !r.vfWrite)
        _bindACCtoXMMreg(rec.xmmDest[h], RM_WRITE | (partial ? RM_READ : 0));

    const u32 temps = rec.xmmTemps[h];
    const bool hasTemp = !(temps & 0x80000000u);
    const int t = int(temps & 15), u = int((temps >> 8) & 15), v = int((temps >> 16) & 15);
    if (hasTemp)
        _takeTempXMMreg(t, XmmTypeFloat);
    if (h == 0 && rec.xmmOldValue[0] >= 0)
        _takeTempXMMreg(rec.xmmOldValue[0], XmmTypeFloat);
    const bool clipTemps = upperClips(h, r);
    const bool pTemp = h == 0 && (r.viWrite & VuUsesP);
    for (int extra : {clipTemps ? u : -1, clipTemps ? v : -1, pTemp ? u : -1})
        if (extra >= 0)
        {
            _takeTempXMMreg(extra, XmmTypeFloat);
            xmmRegSlots[extra].inUse = 0;
        }
    if (h == 0 && rec.xmmOldValue[0] >= 0)
        xmmRegSlots[rec.xmmOldValue[0]].inUse = 0;
    if (hasTemp)
        xmmRegSlots[t].inUse = 0;

    // The lower ops and the upper ops of the 11-bit table (ABS, FTOI, ITOF) write the register of
    // their ft field, which their emitters find as T; the other upper ops write fd, whatever the
    // unused ft field of an I, Q or ACC form holds. D names the destination either way.
    const bool destInFtField = r.vfWrite && (h == 0 || (svuCurrentVU->code & 0x3C) == 0x3C);
    const u32 reg = [](s8 x) { return x < 0 ? 0u : u32(x); }(rec.xmmSrc0[h]);
    u32 info = 0x40 | reg << 8;
    if (rec.xmmSrc1[h] >= 0)
        info |= u32(rec.xmmSrc1[h]) << 12;
    else if (destInFtField && rec.xmmDest[h] >= 0)
        info |= u32(rec.xmmDest[h]) << 12;
    if (clipTemps || pTemp)
        info |= u32(u) << 16;
    else if (rec.xmmDest[h] >= 0)
        info |= u32(rec.xmmDest[h]) << 16;
    if (rec.xmmAcc[h] >= 0)
        info |= u32(rec.xmmAcc[h]) << 20;
    if (clipTemps)
        info |= u32(v) << 20;
    info |= (temps & 15) << 24;
    if (h == 0 && rec.xmmOldValue[0] >= 0)
        info = readValueBeforePair(rec, info);
    const u32 flagWrites = rec.regs[0].viWrite | rec.regs[1].viWrite;
    if (flagWrites & (SvuMac | SvuStatus))
        info |= 0x10;
    return info;
}
