// The block graph of a SuperVU program and the pipeline model that times it: every pair gets its
// issue cycle, stalls where it reads a result still in flight, and the moments its flag and Q
// results become visible turn into write-back records at the pair whose cycle reaches them.

#include <algorithm>
#include <cstring>

#include "Utilities/Console.h"
#include "VU/VuRegisters.h"
#include "x86/SuperVU/SuperVuState.h"

// Builds the blocks of a program by recursion from a start address, timing each pair as it is
// added. sVUbuildBlockGraph loads the pipes a predecessor left into the unit's own pipe arrays,
// sets this cycle counter to 0 and lets svuAnalysePair stall, issue and queue pair by pair.
// Results still in flight at a branch are rebased to the successor's cycle 0 and handed down. The
// counter, the compile address, the branch state and the unit's pipes are shared by the whole
// recursion, so a caller must take what it needs from them before it builds a child.
u32 svuPipeCycle = 0;

namespace
{
constexpr u32 UpperE = 1u << 30;
constexpr u32 UpperI = 1u << 31;
constexpr int ClipOnlyReg = -18;

// One less than the latency the graph stores: index 1 gives 12 + 1 = 13 cycles.
constexpr u16 QLatency[2] = {6, 12};
constexpr u16 PLatency[7] = {53, 43, 28, 23, 17, 11, 10};

VURegisters& vu()
{
    return *svuCurrentVU;
}

u32 memorySize()
{
    return svuMemorySize(svuCompilingVU);
}

// Word 0 is the lower instruction, word 1 the upper. There is no range check, so pc must lie below
// the memory size.
const u32* wordsAt(u32 pc)
{
    return reinterpret_cast<const u32*>(vu().microMemory + pc);
}

bool isBranchOp(u32 lowerWord)
{
    const u32 op = lowerWord >> 25;
    return op == 0x20 || op == 0x21 || op == 0x24 || op == 0x25 || op == 0x28 || op == 0x29 ||
           (op >= 0x2C && op <= 0x2F);
}

// Moves bit 10 up to the sign bit and shifts back arithmetically: 0x7FF becomes -1.
s32 imm11(u32 lowerWord)
{
    return s32(lowerWord << 21) >> 21;
}

// The test for zero is needed because __builtin_ctz is undefined for 0.
int lowestVi(u32 mask)
{
    mask &= 0xFFFF;
    return mask ? __builtin_ctz(mask) : -1;
}

// Null for the address just past the end, so the empty block built there is never found by
// address.
VuRecPcEntry* pcEntry(u32 pc)
{
    return pc < memorySize() ? &svuUnits[svuCompilingVU].pcEntries[pc / 8] : nullptr;
}

VuRecBaseBlock* blockAt(u32 pc)
{
    const VuRecPcEntry* e = pcEntry(pc);
    return e ? e->block : nullptr;
}

// Entries whose result has landed by the model's cycle leave the pipes.
void releaseFinished(bool strict)
{
    // The subtraction is unsigned, so a start cycle below zero, inherited from a predecessor,
    // still gives the right distance. For latency 3 and start 10 the loose test releases at cycle
    // 13, the strict one at 14.
    auto done = [strict](u32 start, u32 latency)
    {
        const u32 passed = svuPipeCycle - start;
        return strict ? latency < passed : passed >= latency;
    };
    for (VuFmacEntry& e : vu().fmacPipe)
        if (e.enable && done(e.startCycle, e.latency))
            e.enable = 0;
    for (VuIaluEntry& e : vu().ialuPipe)
        if (e.enable && done(e.startCycle, e.latency))
            e.enable = 0;
    if (vu().fdivPipe.enable && done(vu().fdivPipe.startCycle, vu().fdivPipe.latency))
        vu().fdivPipe.enable = 0;
    if (vu().efuPipe.enable && done(vu().efuPipe.startCycle, vu().efuPipe.latency))
        vu().efuPipe.enable = 0;
}

void stallUntil(u32 cycle)
{
    svuPipeCycle = cycle;
    releaseFinished(true);
}

// The free entry of a pipe; when all eight are busy the one issued first is replaced, so a ninth
// write never lands beside the array.
template <typename Entry>
Entry& freeEntry(Entry (&pipe)[8], const char* outOf)
{
    for (Entry& e : pipe)
        if (!e.enable)
            return e;
    Console.WriteError("*TAVRO*: error , out of %s", outOf);
    // Compares elapsed cycles, not start cycles: at cycle 5 a wrapped start of -2 counts 7 and
    // ranks as older than a start of 3, which counts 2.
    return *std::min_element(std::begin(pipe), std::end(pipe),
                             [](const Entry& a, const Entry& b)
                             { return svuPipeCycle - a.startCycle > svuPipeCycle - b.startCycle; });
}

VuRecInstruction writebackInst(const VuRecWriteback& w, s32 cycle)
{
    VuRecInstruction rec;
    svuInitWritebackInst(w, rec, cycle);
    return rec;
}

VuRecInstruction flushInst()
{
    VuRecInstruction rec;
    rec.type = SvuFlush;
    return rec;
}

// Testing half 0 is enough, since the builder gives each Q result a record of its own with the bit
// in that half.
bool isQWriteback(const VuRecWriteback& w)
{
    return w.writeMask[0] & VuUsesQ;
}

// The sort is stable, so records that land in the same cycle stay in program order.
void sortByCycle(std::vector<VuRecWriteback>& list)
{
    std::stable_sort(list.begin(), list.end(),
                     [](const VuRecWriteback& a, const VuRecWriteback& b) { return a.cycle < b.cycle; });
}

// Overwrites the unit's pipes. The write-backs in p are not copied; each caller deals with them
// itself.
void copyPipesIn(const VuRecPipelines& p)
{
    std::memcpy(vu().fmacPipe, p.fmac, sizeof(p.fmac));
    vu().fdivPipe = p.fdiv;
    vu().efuPipe = p.efu;
    std::memcpy(vu().ialuPipe, p.ialu, sizeof(p.ialu));
}

// The unit's pipes rebased to a successor's cycle 0.
VuRecPipelines pipesForSuccessor()
{
    VuRecPipelines p;
    std::memcpy(p.fmac, vu().fmacPipe, sizeof(p.fmac));
    p.fdiv = vu().fdivPipe;
    p.efu = vu().efuPipe;
    std::memcpy(p.ialu, vu().ialuPipe, sizeof(p.ialu));
    // An entry issued at cycle 18 of a block that ends at cycle 20 gets the start -2, wrapped.
    // Later subtractions wrap back.
    for (VuFmacEntry& e : p.fmac)
        e.startCycle -= svuPipeCycle;
    for (VuIaluEntry& e : p.ialu)
        e.startCycle -= svuPipeCycle;
    p.fdiv.startCycle -= svuPipeCycle;
    p.efu.startCycle -= svuPipeCycle;
    return p;
}

// The cycles the pair at pc stalls for when entered with the pipes of a branch into it. The pair
// is timed as in the first pass; the model's compile state is left as it was.
s32 takenEntryStall(u32 pc, const VuRecPipelines& pipes)
{
    const u32 cycle = svuPipeCycle, compilePc = svuCompilePc;
    const int branchState = svuBranchState;
    // The unit's pipes are not put back. That does no harm to the build, because each new block
    // starts by loading its own and the parent has already taken its snapshot.
    copyPipesIn(pipes);
    svuPipeCycle = 0;
    svuCompilePc = pc;
    VuRecOpInfo info = {};
    VuRegUsage regs[2];
    svuAnalysePair(info, regs);
    svuPipeCycle = cycle;
    svuCompilePc = compilePc;
    svuBranchState = branchState;
    // The model started at cycle 0, so the issue cycle is the number of cycles stalled.
    return info.cycle;
}

// Splits the block that holds the address there; the second half is returned.
VuRecBaseBlock* splitBlock(VuRecBaseBlock* old, VuRecBaseBlock* parent, u32 at, const VuRecPipelines& pipes)
{
    const std::vector<VuRecWriteback>& writebacks = pipes.writebacks;
    // Write-back records have no address, so only real pairs are counted: a block at 0x40 split at
    // 0x58 keeps three pairs. Records standing just before the target pair stay in the first half.
    auto split = old->insts.begin();
    for (u32 pc = old->startPc; pc < at; pc += 8)
    {
        while (split != old->insts.end() && split->isDummy())
            ++split;
        if (split == old->insts.end())
            break;
        ++split;
    }
    while (split != old->insts.end() && split->isDummy())
        ++split;
    const s32 off = split != old->insts.end() ? split->info.cycle : old->cycles;
    // Only a block that branches into its own middle gets an entry delay: the stall of the taken
    // branch, timed with the pipes at the block's end.
    const s32 delay = old == parent && split != old->insts.end() ? takenEntryStall(at, pipes) : 0;

    svuBlockList.push_back(std::make_unique<VuRecBaseBlock>());
    VuRecBaseBlock* half = svuBlockList.back().get();
    half->startPc = u16(at);
    half->endPc = old->endPc;
    half->cycles = old->cycles - off;
    half->entryDelay = delay;
    half->head = delay ? old : nullptr;
    half->children = old->children;
    half->type = old->type;
    // Splicing moves the list nodes without copying them, so pointers to the records stay valid.
    half->insts.splice(half->insts.end(), old->insts, split, old->insts.end());
    // The second half counts from its own cycle 0. This has to precede the insertion of the
    // write-backs, whose cycles are relative to that entry.
    for (VuRecInstruction& rec : half->insts)
        rec.info.cycle -= off;
    // The first pair has no predecessor within its block any more, and the search for VI delays
    // must not walk back into the other half.
    for (VuRecInstruction& rec : half->insts)
        if (!rec.isDummy())
        {
            rec.prevInst = nullptr;
            break;
        }
    // Still needs the old end address, which is cut only further down. A delay slot's address may
    // belong to another block, so only entries that point to the old block change.
    for (u32 pc = at; pc < old->endPc; pc += 8)
        if (VuRecPcEntry* e = pcEntry(pc); e && e->block == old)
            e->block = half;
    sVUinsertFlagWrites(*half, writebacks);

    // A half split off old before now falls in from the new half.
    for (const auto& b : svuBlockList)
        if (b->head == old && b.get() != half)
            b->head = half;
    old->children = {half};
    old->endPc = u16(at);
    old->cycles = off;
    // How the program or branch ends is now the second half's business; the first half just falls
    // through to it.
    old->type &= SvuBlockReadsFlags;
    return half;
}

// Tells of a block that runs off the end of micro memory before its E bit or branch.
void warnIfBlockRunsOff(u32 start)
{
    bool last = false;
    for (u32 pc = start;; pc += 8)
    {
        if (pc >= memorySize())
        {
            Console.WriteError("inf vu0 prog %x", start);
            break;
        }
        const u32 lowerWord = wordsAt(pc)[0], upperWord = wordsAt(pc)[1];
        const bool immediate = upperWord & UpperI;
        if (last)
            break;
        last = (upperWord & UpperE) || (!immediate && isBranchOp(lowerWord));
    }
}

void addChild(u32 branchPc, VuRecBaseBlock* child)
{
    // Looked up by address after the child is built, because building it may have split the parent
    // and moved the branch into the second half.
    blockAt(branchPc)->children.push_back(child);
}
} // namespace

// ---- the pipeline model -------------------------------------------------------------------------

// With several writes of the fields pending the reader waits for the newest, as the interpreter
// does; the older ones are done by then.
void svuWaitFmacWrite(int reg, u32 fields)
{
    VuFmacEntry* newest = nullptr;
    for (VuFmacEntry& e : vu().fmacPipe)
    {
        if (!e.enable || e.reg != reg || !(e.xyzw & fields))
            continue;
        e.enable = 0;
        // The signed difference orders starts correctly even when one of them was rebased below
        // zero.
        if (!newest || s32(e.startCycle - newest->startCycle) > 0)
            newest = &e;
    }
    // A write issued at cycle 10 can be read from cycle 14, so a reader at 11 stalls for three
    // cycles.
    if (newest && svuPipeCycle - newest->startCycle < 4)
        stallUntil(newest->startCycle + 4);
}

void svuWaitIaluWrite(int reg)
{
    for (VuIaluEntry& e : vu().ialuPipe)
    {
        if (!e.enable || int(e.reg) != reg)
            continue;
        e.enable = 0;
        if (svuPipeCycle - e.startCycle < e.latency + 1)
            stallUntil(e.startCycle + e.latency + 1);
        return;
    }
}

void svuStallOnViReads(const VuRegUsage& half)
{
    // Drops VI0, which is constant zero, and the flag, Q and P bits above the registers. Waiting
    // for the lowest and the highest register covers two sources: 0x24 waits for VI2 and VI5.
    const u32 reads = half.viRead & 0xFFFE;
    if (!reads)
        return;
    const int lo = __builtin_ctz(reads), hi = 31 - __builtin_clz(reads);
    svuWaitIaluWrite(lo);
    if (hi != lo)
        svuWaitIaluWrite(hi);
}

void svuStallOnVfReads(const VuRegUsage& half, bool lower)
{
    if (half.vfRead0)
    {
        u32 fields = half.vfRead0Mask;
        // Two reads of one register become a single wait over both field sets, so the newest write
        // to either is found at once.
        if (half.vfRead1 == half.vfRead0)
            fields |= half.vfRead1Mask;
        svuWaitFmacWrite(half.vfRead0, fields);
    }
    if (half.vfRead1 && half.vfRead1 != half.vfRead0)
        svuWaitFmacWrite(half.vfRead1, half.vfRead1Mask);
    if (lower && half.viRead)
        svuStallOnViReads(half);
}

void svuStallForDivider(const VuRegUsage& half)
{
    svuStallOnVfReads(half, true);
    VuFdivEntry& e = vu().fdivPipe;
    if (!e.enable)
        return;
    e.enable = 0;
    // Cannot move the cycle backwards: an entry still enabled here has at most its latency behind
    // it, as the release after every pair and every stall removes older ones. The wait for the
    // operands above goes through the same release.
    stallUntil(e.startCycle + e.latency + 1);
}

void svuStallForEfu(const VuRegUsage& half)
{
    svuStallOnVfReads(half, true);
    VuEfuEntry& e = vu().efuPipe;
    if (!e.enable)
        return;
    e.enable = 0;
    // One cycle shorter than the divider's wait; the target is still never earlier than the
    // current cycle.
    stallUntil(e.startCycle + e.latency);
}

void svuStallLowerHalf(const VuRegUsage& half)
{
    switch (half.pipe)
    {
        case VuPipeFmac:
            svuStallOnVfReads(half, true);
            break;
        case VuPipeFdiv:
            svuStallForDivider(half);
            break;
        case VuPipeEfu:
            svuStallForEfu(half);
            break;
        case VuPipeIalu:
        case VuPipeBranch:
            svuStallOnViReads(half);
            break;
        default:
            break;
    }
}

void svuStallUpperHalf(const VuRegUsage& half)
{
    if (half.pipe == VuPipeFmac)
        svuStallOnVfReads(half, false);
}

void svuQueueFmacWrite(int reg, u32 fields)
{
    VuFmacEntry& e = freeEntry(vu().fmacPipe, "fmacs");
    e.enable = 1;
    e.reg = reg;
    e.xyzw = fields;
    e.startCycle = svuPipeCycle;
    // Three here and four in svuWaitFmacWrite agree: the release at the end of the third later
    // pair frees the entry just before the fourth issues.
    e.latency = 3;
}

void svuQueueIaluWrite(int reg, u32 cycles)
{
    VuIaluEntry& e = freeEntry(vu().ialuPipe, "ialus");
    e.enable = 1;
    e.reg = u32(reg);
    e.startCycle = svuPipeCycle;
    e.latency = cycles;
}

void svuQueueVfWrite(const VuRegUsage& half)
{
    // An op without a VF result still occupies an entry, but with no fields set, so no reader ever
    // waits for it.
    if (half.vfWrite)
        svuQueueFmacWrite(half.vfWrite, half.vfWriteMask);
    else
        svuQueueFmacWrite((half.viWrite & SvuClip) ? ClipOnlyReg : 0, 0);
}

void svuQueueViWrite(const VuRegUsage& half)
{
    // One entry per op, for the highest register written. Writes to VI0 and ops with latency 0
    // queue nothing.
    const u32 writes = half.viWrite & 0xFFFE;
    if (writes && half.latency)
        svuQueueIaluWrite(31 - __builtin_clz(writes), half.latency);
}

void svuQueueLowerWrite(const VuRegUsage& half, const VuRecOpInfo& info)
{
    switch (half.pipe)
    {
        case VuPipeFmac:
            svuQueueVfWrite(half);
            break;
        case VuPipeFdiv:
            // An op of this pipe that writes no Q only waits and queues nothing. The latency comes
            // from info.cycles, which svuAnalysePair must have set before.
            if (half.viWrite & VuUsesQ)
            {
                VuFdivEntry& e = vu().fdivPipe;
                e.enable = 1;
                e.startCycle = svuPipeCycle;
                e.latency = u32(info.cycles);
            }
            break;
        case VuPipeEfu:
            if (half.viWrite & VuUsesP)
            {
                VuEfuEntry& e = vu().efuPipe;
                e.enable = 1;
                e.startCycle = svuPipeCycle;
                e.latency = u32(info.cycles);
            }
            break;
        case VuPipeIalu:
            svuQueueViWrite(half);
            break;
        default:
            break;
    }
}

void svuAnalysePair(VuRecOpInfo& info, VuRegUsage regs[2])
{
    // Works in the order of issue: stall the upper half, then the lower, record the cycle, queue
    // both results, release and advance by one. Results are queued after both stalls, so the lower
    // half never waits for its own pair's upper half. The info bits are mostly ORed in, so the
    // caller must pass a zeroed info; both regs entries are reset here. svuCompilePc moves on by
    // one pair.
    const u32 lowerWord = wordsAt(svuCompilePc)[0], upperWord = wordsAt(svuCompilePc)[1];
    svuCompilePc += 8;
    if (upperWord & UpperE)
        svuBranchState |= SvuProgramEndMet;

    vu().code = upperWord;
    regs[1] = {};
    vuUpperAnalysisTable[upperWord & 63](vu(), regs[1]);
    svuStallUpperHalf(regs[1]);

    const u32 op = upperWord & 63, sub = (upperWord >> 6) & 31;
    const bool noFlags = (op >= 0x10 && op <= 0x17) || op == 0x1D || op == 0x1F || op == 0x2B || op == 0x2F ||
                         (op >= 0x3C && (sub == 4 || sub == 5)) || (op == 0x3D && sub == 7) ||
                         (op == 0x3F && (sub == 7 || sub == 11));
    // In the use fields bit 2 stands for a read and bit 4 for a write; q and p use the same two
    // bits.
    if (!noFlags)
        info.statusUse = info.macUse = 4;
    if (regs[1].viRead & VuUsesQ)
        info.q |= 2;
    if (regs[1].viRead & VuUsesP)
        info.p |= 2;

    if (upperWord & UpperI)
    {
        info.cycle = s32(svuPipeCycle);
        regs[0] = {};
    }
    else
    {
        vu().code = lowerWord;
        regs[0] = {};
        vuLowerAnalysisTable[lowerWord >> 25](vu(), regs[0]);
        VuRegUsage& lower = regs[0];
        svuStallLowerHalf(lower);
        info.cycle = s32(svuPipeCycle);
        if (lower.pipe == VuPipeBranch)
            svuBranchState |= SvuBranchMet;
        if (lower.viWrite & VuUsesQ)
        {
            info.q |= 4;
            info.cycles = s32(lower.latency);
            info.qpOp = (lowerWord >> 1) & 1;
        }
        else if (lower.pipe == VuPipeFdiv)
        {
            // 9 has neither the read bit 2 nor the write bit 4, so the builder makes no Q
            // write-back for an op that only uses the divider pipe.
            info.q |= 9;
            info.qpOp = 0;
        }
        if (lower.viWrite & VuUsesP)
        {
            info.p |= 4;
            info.cycles = s32(lower.latency);
            // Sorts the ops by latency into an index for PLatency: 0x3C gives 6, hence 10 + 1 = 11
            // cycles. Any other byte leaves index 0, the longest.
            switch (lowerWord & 0xFF)
            {
                case 0x7C:
                case 0x7D:
                case 0xFD:
                    info.qpOp = 0;
                    break;
                case 0xFE:
                    info.qpOp = 1;
                    break;
                case 0xFC:
                    info.qpOp = 2;
                    break;
                case 0x3F:
                    info.qpOp = 3;
                    break;
                case 0x3D:
                case 0x3E:
                case 0xBD:
                    info.qpOp = 4;
                    break;
                case 0x7E:
                case 0xBC:
                case 0xBE:
                    info.qpOp = 5;
                    break;
                case 0x3C:
                    info.qpOp = 6;
                    break;
                default:
                    break;
            }
        }
        else if (lower.pipe == VuPipeEfu)
            info.p |= 9;
        // Bit sets rather than sums: a pair whose two halves both write a flag still reads as a write.
        if (lower.viRead & SvuStatus)
            info.statusUse |= 2;
        if (lower.viRead & SvuMac)
            info.macUse |= 2;
        if (lower.viWrite & SvuStatus)
            info.statusUse |= 4;
        if (lower.viWrite & SvuMac)
            info.macUse |= 4;
        if (lower.viRead & VuUsesQ)
            info.q |= 2;
        if (lower.viRead & VuUsesP)
            info.p |= 2;
        // The upper half takes its entry first, as the unit issues the pair.
        if (regs[1].pipe == VuPipeFmac)
            svuQueueVfWrite(regs[1]);
        svuQueueLowerWrite(lower, info);
    }
    if ((upperWord & UpperI) && regs[1].pipe == VuPipeFmac)
        svuQueueVfWrite(regs[1]);
    // Runs before the cycle advances, which keeps the rule the stalls depend on: whatever is still
    // enabled when the next pair starts is no older than its latency.
    releaseFinished(false);
    svuPipeCycle += 1;
}

// ---- write-back records and lookups -------------------------------------------------------------

void svuInitWritebackInst(const VuRecWriteback& w, VuRecInstruction& record, s32 cycle)
{
    // The type covers both halves, while the masks stay separate per half. parentPc ties the
    // record to the pair that produced the result.
    const u32 all = w.writeMask[0] | w.writeMask[1];
    record.type = (all & SvuClip ? SvuWritesClip : 0) | (all & SvuMac ? SvuWritesMac : 0) |
                  (all & SvuStatus ? SvuWritesStatus : 0) | (all & VuUsesQ ? SvuWritesQ : 0);
    record.parentPc = w.parentPc;
    record.info.cycle = cycle;
    for (int j = 0; j < 2; ++j)
    {
        record.regs[j].viWrite = w.writeMask[j];
        record.regs[j].viRead = w.readMask[j];
    }
}

void sVUinsertFlagWrites(VuRecBaseBlock& block, const std::vector<VuRecWriteback>& writebacks)
{
    // The position only moves forward, so the write-backs have to come sorted by cycle. Each goes
    // in before the first real pair that issues at or after its cycle, or at the end of the list.
    auto at = block.insts.begin();
    for (const VuRecWriteback& w : writebacks)
    {
        // A block that is both the target and the fall-through of one branch is reached twice with
        // the same results in flight. A second record would find the parent's cell already taken
        // (the first one empties it) and pass on zero.
        const VuRecInstruction rec = writebackInst(w, s32(svuPipeCycle));
        if (std::any_of(block.insts.begin(), block.insts.end(),
                        [&](const VuRecInstruction& r)
                        { return r.isDummy() && r.parentPc == rec.parentPc && r.type == rec.type; }))
            continue;
        while (at != block.insts.end() && (at->isDummy() || at->info.cycle < w.cycle))
            ++at;
        block.insts.insert(at, rec);
    }
}

VuRecInstruction* sVUfindViDelayPair(VuRecInstruction& branch)
{
    const u32 branchReads = branch.regs[0].viRead & 0xFFFF;
    const u32 nearestReads = branch.prevInst ? branch.prevInst->regs[0].viRead : 0;
    VuRecInstruction* found = nullptr;
    int accepted = 0;
    int k = 1;
    // Walks back over at most four pairs that issued in consecutive cycles, each writing a VI
    // register the branch reads, and returns the earliest of the unbroken run. A stall, another
    // pipe or the start of the block ends it.
    for (VuRecInstruction* c = branch.prevInst; c && k <= 4; c = c->prevInst, ++k)
    {
        const VuRegUsage& lower = c->regs[0];
        if (branch.info.cycle - c->info.cycle != k)
            break;
        if (lower.pipe != VuPipeIalu && lower.pipe != VuPipeFmac)
            break;
        if (!(lower.viWrite & branchReads))
            break;
        // Further back than one pair, the run goes on only through registers that both the branch
        // and the pair before it read, or neither. With a branch on VI1 after several increments
        // of VI1 it continues; if the nearest pair only writes VI1, it stops there.
        if (k > 1 && (lower.viWrite & 0xFFFF & (nearestReads ^ branch.regs[0].viRead)))
            break;
        if (lower.viRead & SvuFlags)
            break;
        found = c;
        ++accepted;
    }
    if (accepted == 4 && DevConsoleEnabled)
        DevConsole.WriteLine("supervu: cycle branch delay maximum (4) is reached");
    if (accepted && DevConsoleEnabled)
        DevConsole.WriteLine("supervu: %d cycle branch delay detected: %x %x", accepted, svuCompilePc,
                             svuCurrentFunction ? svuCurrentFunction->startPc : 0);
    return found;
}

VuRecInstList::iterator sVUpairAtPc(VuRecBaseBlock& block, u32 pc)
{
    // Write-back and flush records take no address; the real pairs lie 8 bytes apart from the
    // block's start, delay slot included.
    u32 at = block.startPc;
    for (auto it = block.insts.begin(); it != block.insts.end(); ++it)
    {
        if (it->isDummy())
            continue;
        if (at == pc)
            return it;
        at += 8;
    }
    return block.insts.end();
}

void sVUpairsAtPc(VuRecBaseBlock& block, u32 pc, std::vector<VuRecInstruction*>& out)
{
    out.clear();
    auto it = sVUpairAtPc(block, pc);
    if (it != block.insts.end())
    {
        out.push_back(&*it);
        return;
    }
    // Reached only when the given block lacks the address. Several blocks may cover it, since a
    // delay slot is held by its branch's block and may also be built as part of another.
    for (const auto& other : svuBlockList)
    {
        if (other.get() == &block || pc < other->startPc || pc >= other->endPc)
            continue;
        auto o = sVUpairAtPc(*other, pc);
        if (o != other->insts.end())
            out.push_back(&*o);
    }
}

VuRecPipelines svuEmptyPipelines()
{
    VuRecPipelines p;
    std::memset(p.fmac, 0, sizeof(p.fmac));
    std::memset(&p.fdiv, 0, sizeof(p.fdiv));
    std::memset(&p.efu, 0, sizeof(p.efu));
    std::memset(p.ialu, 0, sizeof(p.ialu));
    return p;
}

// ---- building the graph -------------------------------------------------------------------------

VuRecBaseBlock* sVUbuildBlockGraph(VuRecBaseBlock* parent, u32 startPc, const VuRecPipelines& pipes)
{
    // Returns the block that starts at the address, building it and everything reachable from it
    // if needed. A block already there keeps the timing of its first entry and only gains the flag
    // results in flight; an address inside a block splits that block.
    const u32 size = memorySize();
    // The address after the last pair is the empty block that ends a program running off the end.
    const u32 start = startPc == size ? size : startPc & (size - 1);
    if (VuRecBaseBlock* existing = blockAt(start))
    {
        if (existing->startPc == start)
        {
            sVUinsertFlagWrites(*existing, pipes.writebacks);
            return existing;
        }
        return splitBlock(existing, parent, start, pipes);
    }

    // The list owns the blocks through pointers, so this one stays in place while the recursion
    // adds more.
    svuBlockList.push_back(std::make_unique<VuRecBaseBlock>());
    VuRecBaseBlock* block = svuBlockList.back().get();
    block->startPc = u16(start);
    copyPipesIn(pipes);
    svuPipeCycle = 0;
    std::vector<VuRecWriteback> pending = pipes.writebacks;

    if (start < size)
        warnIfBlockRunsOff(start);
    svuCompilePc = start;
    svuBranchState = 0;
    bool flagReader = false;
    bool secondBranch = false;
    if (start == size)
        svuBranchState |= SvuProgramEndMet;
    else
    {
        VuRecInstruction* prev = nullptr;
        for (u32 passed = 0;; ++passed)
        {
            const u32 pc = svuCompilePc;
            // Running into a block that exists ends this one with that block as its only child. In
            // a delay slot the check is skipped, as the slot has to be compiled along with its
            // branch.
            if (svuBranchState == 0)
                if (VuRecBaseBlock* next = blockAt(pc))
                {
                    block->children.push_back(next);
                    break;
                }
            const int prevState = svuBranchState;
            // A delay slot does not claim its address, so a jump to it later gets a block of its
            // own.
            if (prevState == 0)
                pcEntry(pc)->block = block;
            VuRecInstruction& inst = block->insts.emplace_back();
            inst.prevInst = prev;
            svuAnalysePair(inst.info, inst.regs);
            VuRegUsage* regs = inst.regs;

            if (regs[0].pipe == VuPipeBranch && block->insts.size() > 1)
                if (VuRecInstruction* w = sVUfindViDelayPair(inst))
                {
                    w->type |= SvuCapturesVi;
                    // The search guarantees a common register, so the result is not -1. Both
                    // records get the same number.
                    w->viCapture = s8(lowestVi(w->regs[0].viWrite & regs[0].viRead));
                    inst.viCapture = w->viCapture;
                }
            if (prevState)
            {
                inst.type |= SvuDelaySlot;
                if (regs[0].pipe == VuPipeBranch)
                    secondBranch = true;
            }

            // Results due by this pair's issue cycle go in just before it, so that it already sees
            // them.
            for (auto w = pending.begin(); w != pending.end();)
            {
                if (w->cycle > inst.info.cycle)
                {
                    ++w;
                    continue;
                }
                block->insts.insert(std::prev(block->insts.end()), writebackInst(*w, inst.info.cycle));
                w = pending.erase(w);
            }

            VuRecWriteback wb = {};
            for (int j = 0; j < 2; ++j)
                wb.writeMask[j] = regs[j].viWrite & SvuFlags;
            if (inst.info.macUse & 4)
                wb.writeMask[1] |= SvuMac;
            if (inst.info.statusUse & 4)
                wb.writeMask[1] |= SvuStatus;
            if ((inst.info.macUse & 2) || (inst.info.statusUse & 2) ||
                (regs[0].viRead & (SvuStatus | SvuMac)))
                flagReader = true;
            if (wb.writeMask[0] | wb.writeMask[1])
            {
                // An update keeps the sticky bits of the status before it, FSSET its other bits:
                // that status is read, so the write before stays live wherever this one is. The
                // flag rule still drops a chain of updates that no reader ever sees.
                if (inst.info.statusUse & 4)
                    wb.readMask[1] |= SvuStatus;
                // A half that reads the flag it writes (FSSET) keeps its read: it reads at the pair,
                // and a write landing before its own write-back must not hide what it reads.
                for (int j = 0; j < 2; ++j)
                {
                    wb.readMask[j] |= regs[j].viRead & SvuFlags;
                    // From here on the write-back record, not the pair, stands for the flag write,
                    // so a reader in between still sees the older flags.
                    regs[j].viWrite &= ~SvuFlags;
                }
                if (inst.info.macUse & 2)
                    wb.readMask[1] |= SvuMac;
                if (inst.info.statusUse & 2)
                    wb.readMask[1] |= SvuStatus;
                wb.parentPc = s32(pc);
                // A pair issued at cycle 3 has its flags visible from cycle 7.
                wb.cycle = inst.info.cycle + 4;
                pending.push_back(wb);
            }

            if (inst.info.q & 2)
                inst.type |= SvuReadsQ;
            if (inst.info.p & 2)
                inst.type |= SvuReadsP;
            // Q gets a record apart from the flags because it lands at its own time: issued at
            // cycle 10 with index 1, it lands at 23.
            if (inst.info.q & 4)
            {
                inst.qpLatency = QLatency[inst.info.qpOp & 1] + 1;
                VuRecWriteback q = {};
                q.parentPc = s32(pc);
                q.cycle = inst.info.cycle + inst.qpLatency;
                q.writeMask[0] = VuUsesQ;
                pending.push_back(q);
            }
            // P only has its latency noted; no write-back record is made for it.
            if (inst.info.p & 4)
                inst.qpLatency = PLatency[std::min<u32>(inst.info.qpOp, 6)] + 1;
            prev = &inst;

            if (prevState)
                break;
            if (passed >= (svuCompilingVU ? 0x799u : 0x201u))
            {
                Console.WriteError("VuRec base block doesn't terminate!");
                break;
            }
            // Running off the end of memory is treated like a met E bit.
            if (svuCompilePc >= size)
            {
                svuBranchState |= SvuProgramEndMet;
                break;
            }
        }
    }

    if (flagReader)
        block->type |= SvuBlockReadsFlags;
    block->endPc = u16(svuCompilePc);
    block->cycles = s32(svuPipeCycle);

    // No timing is handed to a successor on these paths, so flag results still in flight are
    // written at the block's end, in landing order. Q results get no record.
    if (svuBranchState == 0 || (svuBranchState & SvuProgramEndMet))
    {
        sortByCycle(pending);
        for (const VuRecWriteback& w : pending)
            if (!isQWriteback(w))
                block->insts.push_back(writebackInst(w, s32(svuPipeCycle)));
        pending.clear();
    }
    if (svuBranchState & SvuProgramEndMet)
    {
        block->type |= SvuBlockEndsProgram | SvuBlockEndsWithE;
        block->insts.push_back(flushInst());
        return block;
    }
    if (svuBranchState == 0)
        return block;

    const u32 endPc = block->endPc;
    const u32 branchPc = endPc - 16;
    const u32 branchWord = wordsAt(branchPc)[0];
    const u32 op = branchWord >> 25;
    // The offset counts from the delay slot: with endPc 0x50 and offset -3 the target is 0x30. If
    // the masked sum is 0, subtracting 8 wraps, and the mask at the top of this function turns it
    // into the last pair.
    const u32 target = ((endPc + 8 * imm11(branchWord)) & (size - 1)) - 8;
    // Has to be taken before any child is built, since that reloads the pipes and resets the
    // cycle.
    VuRecPipelines next = pipesForSuccessor();
    sortByCycle(pending);
    for (VuRecWriteback& w : pending)
    {
        if (isQWriteback(w))
            continue;
        // After 0x24 or 0x25 the destination is not known here, so all flags are finished in this
        // block. Otherwise a result due at cycle 22 of a block that ends at 20 goes to the
        // successors as due at 2.
        if (w.cycle < s32(svuPipeCycle) || op == 0x24 || op == 0x25)
            block->insts.push_back(writebackInst(w, s32(svuPipeCycle)));
        else
        {
            w.cycle -= s32(svuPipeCycle);
            next.writebacks.push_back(w);
        }
    }
    if (!next.writebacks.empty())
        block->type |= SvuBlockReadsFlags;

    const bool conditional = op >= 0x28;
    // 0x24 has no successor in the graph, 0x25 continues at the pair after its slot, 0x20 and 0x21
    // have only their target, and conditional branches have the target first and then the
    // fall-through.
    switch (op)
    {
        case 0x24:
            block->type |= SvuBlockEndsProgram;
            block->insts.push_back(flushInst());
            break;
        case 0x25:
            block->insts.push_back(flushInst());
            addChild(branchPc, sVUbuildBlockGraph(block, endPc, next));
            break;
        case 0x20:
        case 0x21:
            addChild(branchPc, sVUbuildBlockGraph(block, target, next));
            break;
        default:
        {
            addChild(branchPc, sVUbuildBlockGraph(block, target, next));
            const u32 slotOp = wordsAt(endPc - 8)[0] >> 25;
            // An unconditional branch in the slot takes over the path of the branch not taken, so
            // the pair after the slot is no successor.
            if (!(secondBranch && (slotOp == 0x20 || slotOp == 0x21)))
                addChild(branchPc, sVUbuildBlockGraph(block, endPc, next));
            break;
        }
    }

    if (secondBranch && conditional)
    {
        const u32 slotWord = wordsAt(endPc - 8)[0];
        const u32 slotOp = slotWord >> 25;
        svuCompilePc = endPc;
        // This branch sits in the slot itself, so its offset counts from endPc, without the 8
        // subtracted for the first branch.
        const u32 slotTarget = (endPc + 8 * imm11(slotWord)) & (size - 1);
        if (slotOp == 0x24)
            Console.WriteError("svurec bad jr jump!");
        else if (slotOp == 0x25)
            Console.WriteError("svurec bad jalr jump!");
        else
            addChild(branchPc, sVUbuildBlockGraph(block, slotTarget, next));
    }
    // Splits made during the recursion leave the first half in the same block object, so this is
    // still the block that starts here.
    return blockAt(start);
}
