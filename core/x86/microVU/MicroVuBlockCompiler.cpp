// The block compiler: analysis pass, flag pass, prologue and emission pass over the instruction
// pairs of one block; successors are compiled from a work list after it.

#include <algorithm>
#include <cstring>
#include <vector>

#include "System/Config.h"
#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "VU/VuRegisters.h"
#include "x86/GeneratedCodeGate.h"
#include "x86/microVU/MicroVuCompiler.h"
#include "x86/microVU/MicroVuLower.h"
#include "x86emitter.h"

namespace
{
constexpr u32 UpperE = 1u << 30, UpperI = 1u << 31, UpperM = 1u << 29, UpperD = 1u << 28, UpperT = 1u << 27;
// Room a block chain may still use past cacheEnd during a run before the compile gives up.
constexpr size_t HardHeadroom = 1u << 20;

// A jump already emitted whose target block is still to be compiled. The slot points at the jump's
// rel32 field inside the code cache. The pipeline state is held by value, because compiling other
// blocks overwrites the current one.
struct PendingSuccessor
{
    u32 target;
    MicroVUPipeState state;
    u32* slot;
    bool unconditional;
};

// One list per unit, kept between builds. mVUbuildBlock clears it on entry, which also drops
// entries left behind when an earlier build ended in an exception.
std::vector<PendingSuccessor>& pendingOf(const MicroVUState& mVU)
{
    static std::vector<PendingSuccessor> pending[2];
    return pending[mVU.index & 1];
}

VURegisters& unitOf(const MicroVUState& mVU)
{
    return mVU.index ? VU1 : VU0;
}

uptr viAddress(const MicroVUState& mVU, u32 reg)
{
    return reinterpret_cast<uptr>(&unitOf(mVU).VI[reg]);
}

// The position wraps at the end of micro memory. On VU0, word 0x401 reads word 1, and position 0
// minus 1 wraps to 0x3FF.
u32 wordAt(const MicroVUState& mVU, u32 wordPos)
{
    u32 w;
    std::memcpy(&w, mVUmicroMem(mVU) + (wordPos & mVU.progWordMask) * 4, 4);
    return w;
}

// Position and instruction word change together, since the opcode tables are indexed from
// mVU.code. In a pair the lower word has the even position and the upper word the odd one after
// it.
void setPos(MicroVUState& mVU, u32 wordPos)
{
    mVU.wordPos = wordPos & mVU.progWordMask;
    mVU.code = wordAt(mVU, mVU.wordPos);
}

void runUpper(MicroVUState& mVU, int pass)
{
    mVUupperOps[mVU.code & 0x3F](mVU, pass);
}

void runLower(MicroVUState& mVU, int pass)
{
    mVUlowerOps[mVU.code >> 25](mVU, pass);
}

// Subtraction that stops at zero: 7 less 3 gives 4, while 3 less 5 gives 0 instead of wrapping to
// 254.
u8 sub(u8 v, u32 n)
{
    return v > n ? u8(v - n) : 0;
}

bool sharesField(const MicroVUVfUse& a, const MicroVUVfUse& b)
{
    return (a.x && b.x) || (a.y && b.y) || (a.z && b.z) || (a.w && b.w);
}

// The displacement counts from the end of the four-byte field, where the jump instruction ends. A
// slot at 0x1000 aimed at 0x2000 receives 0xFFC.
void aimRel32(u32* slot, const void* target)
{
    *slot = u32(reinterpret_cast<uptr>(target) - (reinterpret_cast<uptr>(slot) + 4));
}

void checkHeadroom(const MicroVUState& mVU)
{
    const u8* at = xGetPtr();
    // Tested once per block, before its first byte is emitted, so the remaining 1 MiB must hold a
    // whole block. As cacheEnd lies 3 MiB before the end of a large cache, a chain of blocks can
    // run 2 MiB past it before this throws.
    if (at >= mVU.cacheStart && at + HardHeadroom <= mVU.cacheReserveEnd)
        return;
    throw Exception::OutOfMemory(
        wxString::Format(L"microVU%u: the code cache is full while a program runs", mVU.index));
}

// Division flags reach the status flag at this pair.
void emitDivFlags(MicroVUState& mVU)
{
    const MicroVUOpInfo& info = mVUinfo(mVU);
    if (!info.divFlagNow)
        return;
    const int reg = mVUstatusReg(info.statusFlag.writeInst);
    // If this pair computes no status of its own, its write instance does not hold the running
    // value yet. It is copied from the previous instance first, so that only the two division
    // bits, 18 and 19, are replaced below.
    if (!info.statusFlag.update)
        xMOV_R32_R32(reg, mVUstatusReg(info.statusFlag.prevWriteInst));
    xAND_R32_Imm(reg, s32(0xFFF3FFFF));
    xOR_R32_M32(reg, reinterpret_cast<uptr>(&mVU.divStatusBits));
}

void emitIBit(MicroVUState& mVU)
{
    if (!mVUinfo(mVU).iBit)
        return;
    mVU.regAllocator.dropIReg();
    u32 imm = wordAt(mVU, mVU.wordPos - 1);
    if (emuConfig.Cpu.Recompiler.vuOverflow && (imm & 0x7FFFFFFF) >= 0x7F800000)
    {
        if (DevConsoleEnabled)
            DevConsole.WriteLine(1, "microVU%d: Clamping I Reg", mVU.index);
        // Infinities and NaNs become the largest finite float of the same sign: 0x7F800000 turns
        // into 0x7F7FFFFF, and 0xFF800000 into 0xFF7FFFFF.
        imm = (imm & 0xFF7FFFFF) | 0x7F7FFFFF;
    }
    xMOV_M32_Imm32(viAddress(mVU, VuRegI), s32(imm));
}

// wordPos at the lower word on entry, at the upper word on return.
void emitLowerFirst(MicroVUState& mVU)
{
    MicroVUOpInfo& info = mVUinfo(mVU);
    MicroVURegAlloc& ra = mVU.regAllocator;
    const u32 lowerWord = mVU.wordPos;
    // Both halves need the other's old value: the lower reads what the upper writes, and the upper
    // reads what the lower writes. The lower runs first, and the old value of its destination is
    // kept aside for the upper.
    if (info.saveVfForUpper && !info.dropLowerVfWrite)
    {
        if (DevConsoleEnabled)
            DevConsole.WriteLine(1, "microVU%d: Backing Up VF Reg [%04x]", mVU.index,
                                 mVUpairAddress(mVU, lowerWord));
        const int vf = info.lowerVfWrite.reg;
        const int old = ra.bindReg(vf);
        const int backup = ra.takeTemp();
        xMOVAPS_Xmm_Xmm(backup, old);
        ra.clearNeeded(old);
        runLower(mVU, mVUpassEmit);
        const int dest = ra.bindReg(vf, vf, 15, false);
        // Three XORs swap the registers without a third one. Afterwards dest holds the old value,
        // which the upper instruction is about to read, and backup holds the lower's result, which
        // is written to the VF register once the upper is done.
        xXORPS_Xmm_Xmm(dest, backup);
        xXORPS_Xmm_Xmm(backup, dest);
        xXORPS_Xmm_Xmm(dest, backup);
        ra.clearNeeded(dest);
        setPos(mVU, lowerWord + 1);
        runUpper(mVU, mVUpassEmit);
        emitDivFlags(mVU);
        const int copy = ra.bindReg(-1, vf, 15);
        xMOVAPS_Xmm_Xmm(copy, backup);
        ra.clearNeeded(copy);
        ra.clearNeeded(backup);
        return;
    }
    runLower(mVU, mVUpassEmit);
    setPos(mVU, lowerWord + 1);
    runUpper(mVU, mVUpassEmit);
    emitDivFlags(mVU);
}

// wordPos at the pair's lower word on entry, at its upper word on return.
void emitPair(MicroVUState& mVU)
{
    const MicroVUOpInfo& info = mVUinfo(mVU);
    const u32 lowerWord = mVU.wordPos;
    if (info.lowerIsNop)
    {
        setPos(mVU, lowerWord + 1);
        runUpper(mVU, mVUpassEmit);
        emitDivFlags(mVU);
        emitIBit(mVU);
    }
    else if (info.lowerFirst)
        emitLowerFirst(mVU);
    else
    {
        setPos(mVU, lowerWord + 1);
        runUpper(mVU, mVUpassEmit);
        emitDivFlags(mVU);
        setPos(mVU, lowerWord);
        runLower(mVU, mVUpassEmit);
        setPos(mVU, lowerWord + 1);
    }
}

// Walks the pairs from the block's start, filling one record per pair and ageing the pipeline
// state as it goes. It stops after the delay slot of a branch or E-bit, after an illegal first
// pair, or when the budget runs out. The upper word is analysed before the lower one, whatever
// order emission later chooses.
void analyze(MicroVUState& mVU, u32 budget)
{
    MicroVUPipeState& cur = mVUcurState(mVU);
    int branchState = 0; // 1 E-bit seen, 2 the E-bit's delay slot, 3 a branch's delay slot
    bool lastFlagged = false, endsProgram = false;
    while (mVU.instrCount < budget)
    {
        setPos(mVU, mVU.wordPos + 1);
        const u32 upper = mVU.code;
        if (DevConsoleEnabled)
        {
            if (upper & UpperM)
                DevConsole.WriteLine(1, "microVU%d: M-bit set!", mVU.index);
            if (upper & UpperD)
                DevConsole.WriteLine(1, "microVU%d: D-bit set!", mVU.index);
            if (upper & UpperT)
                DevConsole.WriteLine(1, "microVU%d: T-bit set!", mVU.index);
        }
        MicroVUOpInfo& info = mVUinfo(mVU);
        info = {};
        mVU.stallScratch = {};
        mVUadvanceCycles(mVU, 1);

        runUpper(mVU, mVUpassAnalyze);
        bool badStart = false;
        if (info.badOpcode && mVU.instrCount == 0)
        {
            Console.WriteWarning("microVU Warning: First Instruction of block contains illegal opcode...");
            info.endsBlock = true;
            badStart = endsProgram = true;
        }
        // When the current state has kind 1, the E-bit belongs to a branch's delay slot and was
        // noticed at the branch. It is not acted on here; the successor inherits the kind and is
        // compiled as one pair that ends the program.
        if ((upper & UpperE) && cur.blockKind != 1)
        {
            info.eBit = true;
            endsProgram = true;
            branchState = 1;
        }
        if (upper & UpperM)
            info.mBit = true;
        if (upper & UpperI)
        {
            // With the I-bit set the lower word is a float constant, not an instruction, so it
            // must not reach the opcode table.
            info.lowerIsNop = true;
            info.iBit = true;
        }
        else
        {
            setPos(mVU, mVU.wordPos - 1);
            runLower(mVU, mVUpassAnalyze);
            setPos(mVU, mVU.wordPos + 1);
        }
        // Needs both halves analysed, because it compares the registers they read and write.
        mVUmergeStalls(mVU);
        info.qReadInst = s32(mVU.qInst);
        info.qWriteInst = 1 - s32(mVU.qInst);
        info.pReadInst = s32(mVU.pInst);
        info.pWriteInst = 1 - s32(mVU.pInst);

        // A block that starts with an unknown opcode is that pair alone: the program ends after it.
        if (badStart || branchState == 2 || branchState == 3)
        {
            lastFlagged = true;
            break;
        }
        // The pair with the E-bit is finished, so the next one is its delay slot. If the pair also
        // holds a branch, the state becomes 3 further down, and the branch end looks at the eBit
        // of the pair.
        if (branchState == 1)
            branchState = 2;

        if (mVU.branchKind)
        {
            const u32 lowerWord = mVU.wordPos - 1;
            const u32 target = mVUbranchTarget(mVU, lowerWord, wordAt(mVU, lowerWord));
            if (mVU.branchKind == mVUbranchB || mVU.branchKind == mVUbranchBal)
                mVUflagScanTarget(mVU, target);
            else if (mVU.branchKind == mVUbranchJr || mVU.branchKind == mVUbranchJalr)
                cur.flagsExact |= 7;
            else
            {
                mVUflagScanTarget(mVU, target);
                const u8 saved = cur.flagsExact;
                // Either side may be taken, so the needs of both are joined. The fall-through is
                // two pairs on: for a branch at word 10 the delay slot is at 12 and the
                // fall-through at 14.
                cur.flagsExact = 0;
                mVUflagScanTarget(mVU, mVUpairAddress(mVU, lowerWord + 4));
                cur.flagsExact |= saved;
            }
            cur.flagsExact &= 7;
            const u8 entryKind = mVU.curBlock->block.entryState.blockKind;
            if (entryKind == 1)
                Console.WriteError("microVU%d Warning: Branch, E-bit, Branch! [%04x]", mVU.index,
                                   mVUpairAddress(mVU, lowerWord));
            else if (entryKind == 2)
                Console.WriteError("microVU%d Warning: Branch, Branch, Branch! [%04x]", mVU.index,
                                   mVUpairAddress(mVU, lowerWord));
            // From the branch's upper word, two words on is the upper word of the delay slot,
            // where its E-bit would be.
            if (wordAt(mVU, mVU.wordPos + 2) & UpperE)
            {
                if (DevConsoleEnabled)
                    DevConsole.WriteWarning("microVU%d: E-bit in Branch delay slot! [%04x]", mVU.index,
                                            mVUpairAddress(mVU, mVU.wordPos + 2));
                cur.blockKind = 1;
            }
            branchState = 3;
            mVU.branchKind = 0;
        }
        setPos(mVU, mVU.wordPos + 1);
        ++mVU.instrCount;
    }

    // The EE reads every flag once the program ends; the flag speed hack lets them go.
    if (!mVU.flagHack && (endsProgram || !lastFlagged))
        cur.flagsExact |= 7;

    if (lastFlagged)
    {
        MicroVUOpInfo& last = mVUinfo(mVU);
        last.endsBlock = true;
        last.inDelaySlot = branchState == 3;
        ++mVU.instrCount;
        if (mVU.instrCount > 1)
        {
            const MicroVUOpInfo& prev = mVU.opInfo[((mVU.wordPos - 2) & mVU.progWordMask) / 2];
            if (prev.eBit && last.branchKind)
            {
                Console.WriteError("microVU%d Warning: Branch in E-bit delay slot! [%04x]", mVU.index,
                                   mVUpairAddress(mVU, mVU.wordPos));
                // Only the E-bit's delay slot still runs and the program then stops, so the branch
                // in it is dropped together with the rest of the lower word.
                last.lowerIsNop = true;
            }
        }
        // The delay slot overwrites a VI register. The register number is entered in the state
        // handed on, which makes it part of the key by which successors are looked up.
        if (last.inDelaySlot && last.lowerViWrite.reg && last.lowerViWrite.used && !last.readsFlags)
        {
            last.saveViForBranch = true;
            cur.viSavedReg = last.lowerViWrite.reg;
        }
    }
    cur.vi15Info = 0;
}

void emitPrologue(MicroVUState& mVU)
{
    // The early exit stores the address of the current position as the place to resume, so the
    // position must be back at the block's start.
    setPos(mVU, mVU.startWordPos);
    {
        // VU0 leaves when its budget is spent. VU1 runs past its budget, but not for ever: a
        // program that never ends would keep the emulation thread from taking a suspend.
        xCMP_M32_Imm(reinterpret_cast<uptr>(&mVU.cyclesLeft), mVU.index ? -mVUvu1SafetyBudget : 0);
        u32* skip = xJG_Rel32(0);
        // The next Execute resumes at this block with the state it was compiled for.
        u32 words[39];
        // The words are read now and built into the code as immediates, so compiling further
        // blocks does not change what this exit stores.
        std::memcpy(words, &mVU.lastState, sizeof(words));
        for (int i = 0; i < 39; ++i)
            xMOV_M32_Imm32(reinterpret_cast<uptr>(&mVU.lastState) + 4 * i, s32(words[i]));
        mVUemitProgramEnd(mVU, nullptr, mVUendEarlyExit);
        xPatchRel32(skip);
    }
    // Charged after the test, so a block runs whole once entered. With 3 cycles left, a VU0 block
    // of 10 still runs and leaves -7, and the next prologue exits.
    xSUB_M32_Imm(reinterpret_cast<uptr>(&mVU.cyclesLeft), s32(mVU.blockCycles));
}

void endAtBranch(MicroVUState& mVU, const MicroVUFlagCycles& fc, u32 kind)
{
    static constexpr int conditions[] = {xCC_E, xCC_GE, xCC_G, xCC_LE, xCC_L, xCC_NE};
    if (kind == mVUbranchB || kind == mVUbranchBal)
        mVUemitBranchEnd(mVU, fc);
    else if (kind >= mVUbranchIbeq && kind <= mVUbranchIbne)
        mVUemitCondBranchEnd(mVU, fc, conditions[kind - mVUbranchIbeq]);
    else
        mVUemitJumpRegEnd(mVU, fc);
}

// Second walk over the same pairs, driven by the records of the analysis. The pass leaves by one
// of three ways: a dynamic jump for a block of kind 2, the branch's own end after its delay slot,
// or the program end below the loop.
void emitBlock(MicroVUState& mVU, u32 budget, const MicroVUFlagCycles& fc)
{
    setPos(mVU, mVU.startWordPos);
    mVU.branchKind = 0;
    u32 counter = 0;
    while (counter < budget)
    {
        MicroVUOpInfo& info = mVUinfo(mVU);
        const u32 pc = mVUpairAddress(mVU, mVU.wordPos);
        if (info.endsBlock)
        {
            if (info.badOpcode && counter == 0)
            {
                for (int i = 0; i < 8; ++i)
                    xMOVAPS_M128_Xmm(reinterpret_cast<uptr>(mVU.xmmSave[i]), i);
                xMOV_R32_Imm32(1, s32(mVU.curProg->number));
                xMOV_R32_Imm32(2, s32(pc));
                xCALL_Func(reinterpret_cast<const void*>(mVU.index ? genCodeBoundary<&mVUwarnBadStart<1>>
                                                                   : genCodeBoundary<&mVUwarnBadStart<0>>));
                for (int i = 0; i < 8; ++i)
                    xMOVAPS_Xmm_M128(i, reinterpret_cast<uptr>(mVU.xmmSave[i]));
            }
            // Larger than the biggest budget, 0x4000 / 8 = 0x800, so the loop ends after this pair
            // and the check for a runaway block stays quiet.
            counter = 0xFFFF;
        }
        if (info.mBit)
            xOR_M32_Imm(reinterpret_cast<uptr>(&unitOf(mVU).stateFlags), 2);
        emitPair(mVU);
        if (info.kickNow)
            mVUemitKick(mVU);
        // This single pair is the delay slot of a branch that itself sat in a delay slot. After
        // it, control goes to the second branch's target, which was stored at run time.
        if (mVU.curBlock->block.entryState.blockKind == 2)
        {
            mVUtrackRange(mVU, pc, false);
            mVUemitDynamicJump(mVU, fc, true);
            return;
        }
        if (info.inDelaySlot)
        {
            mVUtrackRange(mVU, pc, false);
            // From the delay slot's upper word back to the branch's lower word, for example from
            // 13 to 10. The branch ends take the instruction and its E-bit from there.
            setPos(mVU, mVU.wordPos - 3);
            endAtBranch(mVU, fc, mVUinfo(mVU).branchKind);
            return;
        }
        setPos(mVU, mVU.wordPos + 1);
        ++counter;
    }
    if (counter == budget && budget != 1)
        Console.WriteError("microVU%d: Possible infinite compiling loop!", mVU.index);
    mVUtrackRange(mVU, mVUpairAddress(mVU, mVU.wordPos - 2), false);
    mVUemitProgramEnd(mVU, &fc, mVUendProgram);
}

void* compileBlock(MicroVUState& mVU, u32 start, const MicroVUPipeState& state)
{
    checkHeadroom(mVU);
    void* code = xGetPtr();
    // A block of nonzero kind stands for one delay-slot pair. Otherwise the limit is the number of
    // pairs in memory, 0x200 for VU0 and 0x800 for VU1.
    const u32 budget = state.blockKind ? 1 : mVU.dataMemBytes / 8;

    mVU.wordPos = (start / 4) & mVU.progWordMask;
    mVUtrackRange(mVU, start, true);
    mVU.regAllocator.clearAll();
    mVU.startWordPos = mVU.wordPos;
    mVU.branchKind = 0;
    mVU.instrCount = 0;
    mVU.blockCycles = 0;
    mVU.pInst = mVU.qInst = 0;

    MicroVUPipeState& cur = mVUcurState(mVU);
    if (&state != &cur)
        cur = state;
    if (mVU.index == 0 && &state != &mVU.lastState)
        mVU.lastState = state;
    mVU.block.code = code;
    // Entered in the list before it is analysed, so a branch back to this start with the same
    // state can link to the block itself. The entry must hold the state on arrival, hence its
    // place ahead of the changes to cur below.
    mVU.curBlock = addBlock(mVUblockList(mVU, start), mVU.block);

    // Keys are compared byte for byte: the spare bytes of every key this block hands on are zero.
    std::memset(cur.spare, 0, sizeof(cur.spare));
    cur.flagsExact = cur.blockKind ? 7 : 0;
    cur.blockKind = 0;
    cur.viSavedReg = 0;
    cur.flagWriteInst = 0;
    mVU.flagHack = emuConfig.Speedhacks.vuFlagHack;
    for (MicroVUViConst& c : mVU.viConst)
        c = {};
    // The top bit marks the value as known and the low 16 bits carry it: 0x80001234 makes VI15 the
    // constant 0x1234.
    if (state.vi15Info & 0x80000000u)
        mVU.viConst[15] = {1, state.vi15Info & 0xFFFF};

    // The order is fixed: the flag pass reads the finished records, and the prologue needs the
    // cycle total that the analysis has added up.
    analyze(mVU, budget);
    const MicroVUFlagCycles fc = mVUflagPass(mVU);
    mVUtrimPipeState(mVU);
    emitPrologue(mVU);
    emitBlock(mVU, budget, fc);
    return code;
}
} // namespace

void mVUanalyzeBranch(MicroVUState& mVU, int pass, u32 kind)
{
    if (pass == mVUpassFlagScan)
    {
        const bool relative = kind < mVUbranchJr;
        const bool unlinked = kind != mVUbranchBal;
        // An offset of 1 leads to the pair after the delay slot, where execution goes anyway, so
        // the scan does not count it as a branch. BAL is excepted.
        if (!(relative && unlinked && (mVU.code & 0x7FF) == 1))
            mVU.branchKind = u8(kind);
        return;
    }
    if (pass != mVUpassAnalyze)
        return;
    mVU.branchKind = u8(kind);
    MicroVUOpInfo& info = mVUinfo(mVU);
    info.branchKind = kind;
    if (mVU.instrCount == 0)
        return;
    MicroVUOpInfo& prev = mVU.opInfo[((mVU.wordPos - 2) & mVU.progWordMask) / 2];
    // A branch in the delay slot of another. Kind 2 makes the first branch's successor a
    // single-pair block that jumps on to the second target, so the flags are kept exact across it.
    if (prev.branchKind)
    {
        prev.hasBranchInDelay = true;
        info.isBranchInDelay = true;
        mVUcurState(mVU).flagsExact |= 7;
        mVUcurState(mVU).blockKind = 2;
    }
}

// Ages the latencies in flight by n cycles and notes in the current pair's record what completes
// meanwhile. VF0 and VI0 are left out.
void mVUadvanceCycles(MicroVUState& mVU, u32 n)
{
    MicroVUPipeState& st = mVUcurState(mVU);
    MicroVUOpInfo& info = mVUinfo(mVU);
    mVU.blockCycles += n;
    for (int r = 31; r >= 1; --r)
        for (u8& f : st.vfStall[r])
            f = sub(f, n);
    for (int r = 15; r >= 1; --r)
        st.viStall[r] = sub(st.viStall[r], n);
    if (st.qStall)
    {
        // The division flags become due when the count first drops to 4 or below, ahead of Q
        // itself. A stall of 7 raises divFlagNow after 3 cycles and switches the Q instance after
        // 7; a long enough stall does both in one call.
        if (st.qStall > 4)
        {
            st.qStall = sub(st.qStall, n);
            if (st.qStall <= 4)
                info.divFlagNow = true;
        }
        else
            st.qStall = sub(st.qStall, n);
        if (!st.qStall)
            mVU.qInst ^= 1;
    }
    if (st.pStall)
    {
        st.pStall = sub(st.pStall, n);
        // The scratch is empty when a pair's first cycle is counted, so its test matters only in
        // the later call from mVUmergeStalls, where the pair may be starting a new P operation.
        if (!st.pStall || mVU.stallScratch.pStall)
            mVU.pInst ^= 1;
    }
    if (st.kickStall)
    {
        st.kickStall = sub(st.kickStall, n);
        if (!st.kickStall)
            info.kickNow = true;
    }
    st.rStall = sub(st.rStall, n);
}

void mVUmergeStalls(MicroVUState& mVU)
{
    MicroVUOpInfo& info = mVUinfo(mVU);
    const MicroVUStallScratch& sc = mVU.stallScratch;
    // The wait for operands passes before the pair's own latencies begin. Merging them first would
    // shorten them by the pair's own stall.
    mVUadvanceCycles(mVU, info.stallCycles);

    // When both halves write the same VF register, the upper one wins. The lower is dropped whole
    // unless it also starts an R or VI latency; then only its VF write goes.
    if (sc.upperVfReg && sc.upperVfReg == sc.lowerVfReg)
    {
        if (sc.rStall || sc.viStall)
            info.dropLowerVfWrite = true;
        else
            info.lowerIsNop = true;
    }
    const MicroVUVfUse& uw = info.upperVfWrite;
    if (uw.reg)
        for (const MicroVUVfUse& lr : info.lowerVfRead)
            if (lr.reg && lr.reg == uw.reg && sharesField(lr, uw))
                info.lowerFirst = true;
    const MicroVUVfUse& lw = info.lowerVfWrite;
    // Example: the upper computes vf3 from vf5 while the lower copies vf3 into vf5. The lower must
    // run first to see the old vf3, yet the upper still needs the old vf5.
    if (info.lowerFirst && lw.reg)
        for (const MicroVUVfUse& ur : info.upperVfRead)
            if (ur.reg && ur.reg == lw.reg && sharesField(ur, lw))
                info.saveVfForUpper = true;

    MicroVUPipeState& st = mVUcurState(mVU);
    for (int f = 0; f < 4; ++f)
    {
        st.vfStall[sc.upperVfReg & 31][f] = std::max(st.vfStall[sc.upperVfReg & 31][f], sc.upperVfStall[f]);
        st.vfStall[sc.lowerVfReg & 31][f] = std::max(st.vfStall[sc.lowerVfReg & 31][f], sc.lowerVfStall[f]);
    }
    st.viStall[sc.viReg & 15] = std::max(st.viStall[sc.viReg & 15], sc.viStall);
    st.qStall = std::max(st.qStall, sc.qStall);
    st.pStall = std::max(st.pStall, sc.pStall);
    st.rStall = std::max(st.rStall, sc.rStall);
    st.kickStall = std::max(st.kickStall, sc.kickStall);
}

// A latency of 1 is over once the next block counts its first cycle. Dropping it here makes more
// states equal, so more links find an existing block. For Q and P the instance must switch now, as
// it would have on expiry.
void mVUtrimPipeState(MicroVUState& mVU)
{
    MicroVUPipeState& st = mVUcurState(mVU);
    for (auto& reg : st.vfStall)
        for (u8& f : reg)
            if (f == 1)
                f = 0;
    for (u8& v : st.viStall)
        if (v == 1)
            v = 0;
    if (st.qStall == 1)
    {
        st.qStall = 0;
        mVU.qInst ^= 1;
    }
    if (st.pStall == 1)
    {
        st.pStall = 0;
        mVU.pInst ^= 1;
    }
    st.rStall = 0;
}

void mVUqueueSuccessor(MicroVUState& mVU, u32 target, const MicroVUPipeState& state, u32* slot,
                       bool unconditional)
{
    pendingOf(mVU).push_back({target, state, slot, unconditional});
}

void* mVUbuildBlock(MicroVUState& mVU, u32 startPC, const MicroVUPipeState& state)
{
    std::vector<PendingSuccessor>& pending = pendingOf(mVU);
    pending.clear();
    void* code = compileBlock(mVU, startPC, state);
    // Last queued, first compiled: the order the successors would be compiled in by recursion, so
    // a successor queued by the jump just emitted is placed over that jump and control falls in.
    while (!pending.empty())
    {
        const PendingSuccessor next = pending.back();
        pending.pop_back();
        // Looked up again at this point, because a block compiled since the jump was queued may
        // already match.
        if (MicroVUBlockEntry* found = findBlock(mVUblockList(mVU, next.target), next.state))
        {
            aimRel32(next.slot, found->block.code);
            continue;
        }
        u8* jumpEnd = reinterpret_cast<u8*>(next.slot) + 4;
        if (next.unconditional && jumpEnd == xGetPtr())
        {
            // The jump is the last thing emitted, so it can be replaced: one opcode byte before
            // the slot plus the four of the slot. The successor starts there and no jump is
            // executed.
            xSetPtr(reinterpret_cast<u8*>(next.slot) - 1);
            compileBlock(mVU, next.target, next.state);
        }
        else
            aimRel32(next.slot, compileBlock(mVU, next.target, next.state));
    }
    return code;
}
