/*
 * Finds host code for a start address and pipeline state, compiling when nothing cached fits.
 * mVUsearchProgram tries the address's quick choice, then compares the recorded ranges of the
 * programs listed there with micro memory, and at last creates a program from a fresh copy. Its
 * pick becomes curProg, which mVUblockList, mVUtrackRange and the block compiler work on, so
 * curProg has to be set before blocks are looked up or built. During a compile mVUtrackRange
 * records the memory used, which later searches rely on. The per-address lists have to exist
 * before a search; mVUemptyProgramLists creates them.
 */
#include "x86/microVU/MicroVuProgramCache.h"

#include <algorithm>
#include <cstring>

#include "Utilities/Console.h"
#include "Utilities/MemcpyFast.h"
#include "VU/VuRegisters.h"
#include "x86/microVU/MicroVuState.h"

u8* mVUmicroMem(const MicroVUState& mVU)
{
    return (mVU.index ? VU1 : VU0).microMemory;
}

namespace
{
// The words at bytes 4-7 and 8-11: the key of a block that needs no exact flag state.
bool quickKeyEquals(const MicroVUPipeState& a, const MicroVUPipeState& b)
{
    // The eight bytes run from flagsExact through rStall, so VI15 and the stall tables take no
    // part. flagsExact does: findBlock comes here with 0, so an entry compiled for exact flags
    // does not match.
    return std::memcmp(&a.flagsExact, &b.flagsExact, 8) == 0;
}

u32 pairCount(const MicroVUState& mVU)
{
    return mVU.progWords / 2;
}

// Whether the program's ranges all match micro memory. Bounds are clamped to micro memory first,
// so no range reads outside either copy and no negative length reaches the compare.
bool rangesMatch(const MicroVUState& mVU, const MicroVUCachedProgram& prog)
{
    const u8* micro = mVUmicroMem(mVU);
    const s32 lastPair = s32(mVU.dataMemBytes) - 8;
    for (const MicroVURange& r : *prog.ranges)
    {
        if (r.start < 0 || r.end < 0)
            DevConsole.WriteLine("microVU%d: Negative Range![%d][%d]", mVU.index, r.start, r.end);
        const s32 start = std::clamp(r.start, 0, lastPair);
        const s32 end = std::clamp(r.end, 0, lastPair);
        // end is the address of the last pair, not one past it, hence the 8: a range of 0x10 to
        // 0x20 compares 24 bytes, three pairs.
        if (end >= start && memcmpMmx(prog.microCopy + start, micro + start, end - start + 8))
            return false;
    }
    return true;
}

void* blockOrBuild(MicroVUState& mVU, MicroVUBlockList& list, u32 startPC, const MicroVUPipeState& state)
{
    if (MicroVUBlockEntry* found = findBlock(list, state))
        return found->block.code;
    return mVUbuildBlock(mVU, startPC, state);
}

void freeBlockList(MicroVUBlockList* list)
{
    for (MicroVUBlockEntry* e = list->first; e;)
    {
        MicroVUBlockEntry* next = e->next;
        delete e;
        e = next;
    }
    delete list;
}

void deleteAllPrograms(MicroVUState& mVU, MicroVUProgramList& progs)
{
    for (MicroVUCachedProgram* prog : progs)
        deleteProgram(mVU, prog);
    progs.clear();
}
} // namespace

MicroVUBlockEntry* findBlock(MicroVUBlockList& list, const MicroVUPipeState& state)
{
    for (MicroVUBlockEntry* e = list.first; e; e = e->next)
    {
        const bool match = state.flagsExact ? std::memcmp(&state, &e->block.entryState, sizeof(state)) == 0
                                            : quickKeyEquals(state, e->block.entryState);
        if (match)
            return e;
    }
    return nullptr;
}

MicroVUBlockEntry* addBlock(MicroVUBlockList& list, const MicroVUCompiledBlock& tmpl)
{
    // When an entry already matches, it is returned as it stands and tmpl is not copied.
    if (MicroVUBlockEntry* found = findBlock(list, tmpl.entryState))
        return found;
    ++list.count;
    MicroVUBlockEntry* e = new MicroVUBlockEntry{tmpl, nullptr};
    if (list.last)
        list.last->next = e;
    else
        list.first = e;
    list.last = e;
    return e;
}

MicroVUBlockList& mVUblockList(MicroVUState& mVU, u32 startPC)
{
    // The mask wraps the address into micro memory and drops its low three bits: with dataMemBytes
    // 16384 it is 0x3FF8, so 0x4010 becomes 0x10 and picks list 2.
    MicroVUBlockList*& list = mVU.curProg->blockLists[(startPC & (mVU.dataMemBytes - 8)) / 8];
    if (!list)
        list = new MicroVUBlockList{};
    return *list;
}

void* mVUsearchProgram(MicroVUState& mVU, u32 startPC, const MicroVUPipeState& state)
{
    const u32 pc8 = (startPC & (mVU.dataMemBytes - 8)) / 8;
    MicroVUQuickLookup& quick = mVU.quickLookup[pc8];
    // A quick choice is taken without comparing micro memory. The -1 leaves it to mVUtrackRange to
    // check the whole copy if a block has to be built.
    if (quick.prog)
    {
        mVU.progMatchState = -1;
        mVU.curProg = quick.prog;
        return blockOrBuild(mVU, *quick.blocks, startPC, state);
    }

    MicroVUProgramList& progs = *mVU.progLists[pc8];
    for (auto it = progs.begin(); it != progs.end(); ++it)
    {
        MicroVUCachedProgram* prog = *it;
        if (!rangesMatch(mVU, *prog))
            continue;
        mVU.cleared = 0;
        mVU.curProg = prog;
        mVU.progMatchState = -1;
        // mVUblockList reads curProg, so this has to follow the assignment above.
        quick = {&mVUblockList(mVU, startPC), prog};
        progs.erase(it);
        progs.push_front(prog);
        return blockOrBuild(mVU, *quick.blocks, startPC, state);
    }

    mVU.cleared = 0;
    mVU.progMatchState = 1;
    // The parentheses zero the program; mVUblockList and deleteProgram rely on blockLists starting
    // out null.
    MicroVUCachedProgram* prog = new MicroVUCachedProgram();
    prog->number = mVU.progCount++;
    prog->ranges = new std::deque<MicroVURange>;
    prog->startPair = pc8;
    std::memcpy(prog->microCopy, mVUmicroMem(mVU), mVU.microMemBytes);
    if (DevConsoleEnabled)
    {
        const double used =
            100.0 * double(mVU.cacheCur - mVU.cacheStart) / double(mVU.cacheEnd - mVU.cacheStart);
        DevConsole.WriteLine(
            mVU.index ? 5 : 4,
            "microVU%d: Cached MicroPrograms = [%03d] [PC=%04x] [List=%02d] (Cache = %3.3f%%)", mVU.index,
            prog->number, pc8, int(progs.size() + 1), used);
    }
    mVU.curProg = prog;
    const u32 masked = startPC & (mVU.dataMemBytes - 8);
    MicroVUBlockList& list = mVUblockList(mVU, masked);
    // Listed before the compile, so a compile that fails leaves no program unowned.
    quick = {&list, prog};
    progs.push_front(prog);
    return blockOrBuild(mVU, list, masked, state);
}

void mVUtrackRange(MicroVUState& mVU, u32 pc, bool isStart)
{
    const s32 at = s32(pc & (mVU.dataMemBytes - 8));
    std::deque<MicroVURange>& ranges = *mVU.curProg->ranges;
    // A start inside a closed range of several pairs opens nothing, and the end call that follows
    // then finds no open range in front and returns. An open range cannot contain the address,
    // since its end is -1.
    if (isStart)
    {
        for (const MicroVURange& r : ranges)
            if (r.start <= at && at <= r.end && r.start != r.end)
                return;
    }
    else if (ranges.empty() || ranges.front().end != -1)
        return;

    // A program found by its ranges may differ from micro memory elsewhere, so the whole of it is
    // compared, at most once per search.
    if (mVU.progMatchState == -1)
        mVU.progMatchState =
            memcmpMmx(mVU.curProg->microCopy, mVUmicroMem(mVU), s32(mVU.dataMemBytes)) ? 0 : 1;
    if (mVU.progMatchState == 0)
    {
        // The copy is renewed so that the new range is later compared with the bytes this block is
        // built from.
        std::memcpy(mVU.curProg->microCopy, mVUmicroMem(mVU), mVU.microMemBytes);
        mVU.progMatchState = 1;
    }

    if (isStart)
    {
        ranges.push_front({at, -1});
        return;
    }

    MicroVURange& front = ranges.front();
    // An end below the start means the block ran past the end of micro memory. With dataMemBytes
    // 16384, start 0x3FF0 and end 0x8 give the ranges 0x3FF0 to 0x3FF8 and 0 to 8.
    if (at < front.start)
    {
        DevConsole.WriteLine(1, "microVU%d: Prog Range Wrap [%04x] [%d]", mVU.index, front.start, front.end);
        front.end = s32(mVU.dataMemBytes) - 8;
        ranges.push_front({0, at});
        return;
    }

    front.end = at;
    const MicroVURange f = front;
    bool widened = false;
    // An older range that the new one overlaps takes in all of it: widening only the overlapped
    // side would leave the rest of the new block's memory unchecked.
    for (auto it = ranges.begin() + 1; it != ranges.end(); ++it)
    {
        // A new 0x100 to 0x180 and an older 0x140 to 0x200 leave one range, 0x100 to 0x200.
        // Testing the older range's two ends is enough: a start inside an older range of several
        // pairs has already returned.
        if ((f.start <= it->start && it->start <= f.end) || (f.start <= it->end && it->end <= f.end))
        {
            it->start = std::min(it->start, f.start);
            it->end = std::max(it->end, f.end);
            widened = true;
        }
    }
    if (widened)
        ranges.pop_front();
}

// quickLookup and curProg are left alone, so the caller has to reset them, as both list functions
// below do.
void deleteProgram(MicroVUState& mVU, MicroVUCachedProgram* prog)
{
    for (u32 i = 0; i < pairCount(mVU); ++i)
    {
        if (prog->blockLists[i])
            freeBlockList(prog->blockLists[i]);
        prog->blockLists[i] = nullptr;
    }
    delete prog->ranges;
    delete prog;
}

void mVUemptyProgramLists(MicroVUState& mVU)
{
    for (u32 i = 0; i < pairCount(mVU); ++i)
    {
        if (!mVU.progLists[i])
            mVU.progLists[i] = new MicroVUProgramList;
        else
            deleteAllPrograms(mVU, *mVU.progLists[i]);
        mVU.quickLookup[i] = {};
    }
    mVU.curProg = nullptr;
}

void mVUreleaseProgramLists(MicroVUState& mVU)
{
    for (u32 i = 0; i < pairCount(mVU); ++i)
    {
        if (!mVU.progLists[i])
            continue;
        deleteAllPrograms(mVU, *mVU.progLists[i]);
        delete mVU.progLists[i];
        mVU.progLists[i] = nullptr;
        mVU.quickLookup[i] = {};
    }
    mVU.curProg = nullptr;
}
