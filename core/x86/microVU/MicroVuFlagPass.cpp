// The flag pass: which instance of the status, MAC and clip flags every pair reads and writes,
// which status computations can go, the flag-need scan at branch targets, and the instance
// rearrangement at block links.

#include <vector>

#include "System/Config.h"
#include "Utilities/Console.h"
#include "x86/microVU/MicroVuCompiler.h"
#include "x86emitter.h"

namespace
{
constexpr u32 UpperE = 1u << 30, UpperI = 1u << 31;

MicroVUOpInfo& pairInfo(MicroVUState& mVU, u32 i)
{
    return mVU.opInfo[((mVU.startWordPos + 2 * i) & mVU.progWordMask) / 2];
}

void fssetOptimize(MicroVUState& mVU, u32 i, u32 tail)
{
    const MicroVUPipeState& cur = mVUcurState(mVU);
    if ((cur.flagsExact & 1) && !(mVU.instrCount - i > tail))
        return;
    s32 keeper = -1;
    if (pairInfo(mVU, i).statusFlag.update)
        keeper = s32(i);
    else
        for (s32 k = s32(i) - 1; k >= 0; --k)
        {
            const MicroVUFlagUse& s = pairInfo(mVU, u32(k)).statusFlag;
            if (s.updateNonSticky)
                break;
            if (s.update)
            {
                keeper = k;
                break;
            }
        }
    if (keeper >= 0)
    {
        pairInfo(mVU, u32(keeper)).statusFlag.updateNonSticky = true;
        for (s32 k = keeper - 1; k >= 0; --k)
        {
            MicroVUFlagUse& s = pairInfo(mVU, u32(k)).statusFlag;
            if (s.updateNonSticky)
                break;
            s.update = false;
        }
    }
    if (DevConsoleEnabled)
        DevConsole.WriteLine(1, "microVU%d: FSSET Optimization", mVU.index);
}

struct ScanSaved
{
    u32 wordPos, code;
    u8 branchKind;
};

void scanFrom(MicroVUState& mVU, std::vector<u32>& visited, u32 start, u32 n, bool writerSeen)
{
    for (u32 v : visited)
        if (v == start)
            return;
    visited.push_back(start);

    MicroVUPipeState& cur = mVUcurState(mVU);
    const ScanSaved saved{mVU.wordPos, mVU.code, mVU.branchKind};
    mVU.wordPos = (start / 4) & mVU.progWordMask;
    mVU.branchKind = 0;
    int b = 0;
    u32 t = 0;
    const u32* words = reinterpret_cast<const u32*>(mVUmicroMem(mVU));
    auto at = [&](u32 wp) { return words[wp & mVU.progWordMask]; };
    // Without a flag writer n never grows: a walk that meets no end stops once it has seen every
    // pair of micro memory instead of circling it for ever.
    for (u32 steps = 0; n < 4 && steps < mVU.progWords / 2; ++steps)
    {
        const u32 lowerWord = mVU.wordPos;
        cur.flagsExact &= 7;
        mVU.wordPos = (lowerWord + 1) & mVU.progWordMask;
        mVU.code = at(mVU.wordPos);
        const u32 upper = mVU.code;
        mVUupperOps[upper & 0x3F](mVU, mVUpassFlagScan);
        if (cur.flagsExact & 8)
            writerSeen = true;
        cur.flagsExact &= 7;
        if (upper & UpperE)
            b = 1;
        if (!(upper & UpperI))
        {
            mVU.wordPos = lowerWord;
            mVU.code = at(lowerWord);
            mVUlowerOps[mVU.code >> 25](mVU, mVUpassFlagScan);
        }
        const u32 w = writerSeen ? 1 : 0;
        bool stop = false;
        switch (b)
        {
            case 3:
                scanFrom(mVU, visited, t, n + w, writerSeen);
                stop = true;
                break;
            case 4:
                scanFrom(mVU, visited, t, n + w, writerSeen);
                b = 0;
                break;
            case 5:
                if (!emuConfig.Speedhacks.vuBlockHack && n + w < 4)
                    cur.flagsExact |= 7;
                stop = true;
                break;
            case 2:
                // The program ends here and the EE reads every flag the successor has not yet
                // overwritten.
                if (!mVU.flagHack && n + w < 4)
                    cur.flagsExact |= 7;
                stop = true;
                break;
            case 1:
                b = 2;
                break;
            default:
                break;
        }
        if (stop)
            break;
        if (mVU.branchKind)
        {
            const u8 kind = mVU.branchKind;
            b = kind >= mVUbranchJr ? 5 : kind <= mVUbranchBal ? 3 : 4;
            t = mVUbranchTarget(mVU, lowerWord, at(lowerWord));
            mVU.branchKind = 0;
        }
        mVU.wordPos = (lowerWord + 2) & mVU.progWordMask;
        if ((cur.flagsExact & 7) == 7)
            break;
        n += w;
    }
    cur.flagsExact &= 7;
    mVU.wordPos = saved.wordPos;
    mVU.code = saved.code;
    mVU.branchKind = saved.branchKind;
}
} // namespace

int findFlagInstance(s32 cycle, const s32 ready[4])
{
    int best = -1;
    for (int i = 0; i < 4; ++i)
        if (ready[i] <= cycle && (best < 0 || ready[i] > ready[best]))
            best = i;
    return best < 0 ? 0 : best;
}

MicroVUFlagCycles mVUflagPass(MicroVUState& mVU)
{
    MicroVUPipeState& cur = mVUcurState(mVU);
    const u32 count = mVU.instrCount;

    u32 tail = count + 1;
    for (u32 back = 1; back <= count; ++back)
    {
        MicroVUOpInfo& info = pairInfo(mVU, count - back);
        if (!info.statusFlag.update)
            continue;
        if (cur.flagsExact & 2)
            info.macFlag.update = true;
        if (cur.flagsExact & 1)
            info.statusFlag.updateNonSticky = true;
        if (back >= 4)
        {
            tail = back;
            break;
        }
    }

    // A flag needed exactly arrives as the link left it: instance k holds what became visible k
    // cycles after the predecessor's end, so updates still in flight there keep their four cycles.
    MicroVUFlagCycles fc{};
    for (int i = 0; i < 4; ++i)
        fc.statusReady[i] = fc.macReady[i] = fc.clipReady[i] = i;
    int statusWrite = 0, macWrite = 0, clipWrite = 0;
    const MicroVUPipeState& entry = mVU.curBlock->block.entryState;
    if (!(entry.flagsExact & 1))
    {
        statusWrite = entry.flagWriteInst & 3;
        for (int i = 0; i < 4; ++i)
            fc.statusReady[i] = i == ((statusWrite - 1) & 3) ? 0 : -1;
    }
    if (!(entry.flagsExact & 4))
    {
        clipWrite = (entry.flagWriteInst >> 2) & 3;
        for (int i = 0; i < 4; ++i)
            fc.clipReady[i] = i == ((clipWrite - 1) & 3) ? 0 : -1;
    }
    if (!(entry.flagsExact & 2))
        for (s32& r : fc.macReady)
            r = -1;

    s32 c = 0;
    for (u32 i = 0; i < count; ++i)
    {
        MicroVUOpInfo& info = pairInfo(mVU, i);
        if (info.isFsset)
            fssetOptimize(mVU, i, tail);
        c += info.stallCycles;
        info.statusFlag.readInst = u8(findFlagInstance(c, fc.statusReady));
        info.macFlag.readInst = u8(findFlagInstance(c, fc.macReady));
        info.clipFlag.readInst = u8(findFlagInstance(c, fc.clipReady));
        info.statusFlag.writeInst = u8(statusWrite);
        info.statusFlag.prevWriteInst = u8((statusWrite - 1) & 3);
        info.macFlag.writeInst = u8(macWrite);
        info.macFlag.prevWriteInst = u8((macWrite - 1) & 3);
        info.clipFlag.writeInst = u8(clipWrite);
        info.clipFlag.prevWriteInst = u8((clipWrite - 1) & 3);
        if (mVU.flagHack && !info.statusFlag.updateNonSticky)
            info.statusFlag.update = false;
        if (info.statusFlag.update || info.isFsset || info.divFlagNow)
        {
            fc.statusReady[statusWrite] = c + 4;
            statusWrite = (statusWrite + 1) & 3;
        }
        if (info.macFlag.update)
        {
            fc.macReady[macWrite] = c + 4;
            macWrite = (macWrite + 1) & 3;
        }
        if (info.clipFlag.update)
        {
            fc.clipReady[clipWrite] = c + 4;
            clipWrite = (clipWrite + 1) & 3;
        }
        ++c;
    }
    cur.flagWriteInst =
        u8(((cur.flagsExact & 1) ? 0 : statusWrite) | ((cur.flagsExact & 4) ? 0 : clipWrite << 2));
    fc.cycles = c;
    return fc;
}

void mVUflagScanTarget(MicroVUState& mVU, u32 target)
{
    std::vector<u32> visited;
    scanFrom(mVU, visited, target, 0, false);
}

namespace
{
// Moves the four status instances so that instance k afterwards holds what instance v[k] held;
// eax, ecx and edx hold values a move would overwrite before they are read.
void permuteStatus(const int v[4])
{
    int loc[4]; // the register that holds the old value of each instance
    for (int i = 0; i < 4; ++i)
        loc[i] = mVUstatusReg(i);
    bool pending[4];
    for (int k = 0; k < 4; ++k)
        pending[k] = v[k] != k;
    static constexpr int temps[3] = {0, 1, 2};
    int nextTemp = 0;
    for (;;)
    {
        bool any = false, progress = false;
        for (int k = 0; k < 4; ++k)
        {
            if (!pending[k])
                continue;
            any = true;
            bool isSource = false;
            for (int j = 0; j < 4; ++j)
                if (pending[j] && j != k && loc[v[j]] == mVUstatusReg(k))
                    isSource = true;
            if (isSource)
                continue;
            if (loc[v[k]] != mVUstatusReg(k))
                xMOV_R32_R32(mVUstatusReg(k), loc[v[k]]);
            pending[k] = false;
            progress = true;
        }
        if (!any)
            return;
        if (progress)
            continue;
        // Only cycles are left: park one of their values in a temporary.
        for (int k = 0; k < 4; ++k)
            if (pending[k])
            {
                const int t = temps[nextTemp++];
                xMOV_R32_R32(t, mVUstatusReg(k));
                loc[k] = t;
                break;
            }
    }
}

// For k = 0 to 3, the instance whose value instance k must hold when the successor starts.
void linkSources(const MicroVUFlagCycles& fc, const s32 ready[4], int v[4])
{
    for (int k = 0; k < 4; ++k)
        v[k] = findFlagInstance(fc.cycles + k, ready);
}

// The four instances in memory rearranged the same way, through xmm.
void shuffleInstances(int xmm, u32* instances, const int v[4])
{
    xMOVAPS_Xmm_M128(xmm, reinterpret_cast<uptr>(instances));
    xSHUFPS_Xmm_Xmm_Imm8(xmm, xmm, v[0] | v[1] << 2 | v[2] << 4 | v[3] << 6);
    xMOVAPS_M128_Xmm(reinterpret_cast<uptr>(instances), xmm);
}
} // namespace

void mVUalignFlagsForLink(MicroVUState& mVU, const MicroVUFlagCycles& fc)
{
    mVU.regAllocator.writeBackAll();
    const u8 needs = mVUcurState(mVU).flagsExact;
    int v[4];
    if (needs & 1)
    {
        linkSources(fc, fc.statusReady, v);
        permuteStatus(v);
    }
    if (needs & 2)
    {
        linkSources(fc, fc.macReady, v);
        shuffleInstances(0, mVU.macFlagInst, v);
    }
    if (needs & 4)
    {
        linkSources(fc, fc.clipReady, v);
        shuffleInstances(1, mVU.clipFlagInst, v);
    }
    if (mVU.qInst || mVU.pInst)
        xPSHUFD_Xmm_Xmm_Imm8(7, 7, (mVU.qInst == 1 ? 1 : 4) | (mVU.pInst == 1 ? 0xB0 : 0xE0));
}
