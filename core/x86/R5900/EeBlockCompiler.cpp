// The EE block compiler: where a block ends, whether it is an idle loop, whether it checks its
// own instruction words (code in a page the guest wrote after it was protected), the loop over
// its instructions and how it is left.
#include <cstdarg>
#include <cstring>

#include "Boot/ElfLoader.h"
#include "EE/R5900.h"
#include "EE/R5900BootHooks.h"
#include "Memory/Memory.h"
#include "Memory/PageProtect.h"
#include "Memory/vtlb.h"
#include "System/Config.h"
#include "Utilities/Console.h"
#include "Utilities/LogSource.h"
#include "x86/GeneratedCodeGate.h"
#include "x86/R5900/CodegenDrivers.h"
#include "x86/R5900/EeRecompiler.h"
#include "x86/RegisterAllocator.h"
#include "x86emitter.h"

// Translates one run of guest instructions into host code, records it in the block table and
// points the entry table at it. recCompileBlock wraps compileBlock, which carries out a pending
// reset, inserts the record, scans for the block end, prepares usage records, protects the page or
// emits self-checks, then calls recCompileNextInst until the end pc is reached or a branch state
// is set. The instruction translators and the block-end code share their progress through the rec
// globals below. The scan has to come before the idle-loop test and the usage records, since both
// depend on recBlockEndPc.
u32 recCompilePc;
u32 recBlockEndPc;
// 0 lets the instruction loop go on; 1 means the exit code is already emitted; 2 stops the loop
// but leaves compileBlock to flush and emit the event test.
int recBranchState;
u32 recBlockCycles;
u8 recInDelaySlot;
// Stays 1 except while recCompileNotTakenSlot compiles the slot for the side that does not branch.
u8 recDelaySlotTaken = 1;
u32 recMaxCompiledAddr;
uptr* recCurrentEntry;
RecBlockRecord* recCurrentBlock;
u32 recTerminalBranchTarget;
u8 recIdleLoop;
// Each flag notes that the current instruction already stored that piece of state, so a second
// recFlushForCall does not emit the store again.
u8 recPcWritten, recCodeWritten, recBdWritten;
// Drops to 0 after an early MMX release, which makes the next instruction skip the release pass
// and set it back to 1.
u8 recSpillPass = 1;
// Counts how often recResetCodePage cleared a page; it stops at 0xFF rather than wrapping to 0,
// which would turn run counting on again.
u8 recPageResetCount[0x2000];
// Generated code adds a block's word count here on each counted run, and the carry out of 16 bits
// triggers the page reset. A 32-word block starting from 0 gets there on its 2048th run.
u16 recManualRunCount[0x2000];
const R5900OpcodeInfo* recCurrentOp;
const u8* recDiscardManualStub;
const u8* recResetCodePageStub;

namespace
{
constexpr u32 ManualBlockUncounted = 0x81FC0;
constexpr u32 OsdsysEntry = 0x82000;
constexpr u32 MaxBlockCode = 4096;
constexpr u32 ShortBlock = 6;

bool blockCut;
const RegUsageRecord* usageEnd; // past the block's last usage record

void logRecPerf(ConsoleColor color, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void logRecPerf(ConsoleColor color, const char* fmt, ...)
{
    if (!eeRecPerfLogSource || !eeRecPerfLogSource->IsActive())
        return;
    va_list args;
    va_start(args, fmt);
    eeRecPerfLogSource->WriteV(color < 0 ? eeRecPerfLogSource->DefaultColor : color, fmt, args);
    va_end(args);
}

// Host address of the first byte of pc's page, or 0 for a page served by handlers. Code is read
// at the physical key, where the lookup tables run it: in the segments they treat as RAM mirrors
// (0x30000000, 0xB0000000, 0xD0000000 among them) pc & 0x1FFFFFFF is some other memory.
uptr hostPage(u32 pc)
{
    const s32 entry = vtlbPhysicalMap.entries[(eeRecKey(pc) & 0x1FFFFFFF) >> VTLB_PAGE_BITS];
    return entry < 0 ? 0 : static_cast<uptr>(entry);
}

const u32* hostWord(u32 pc)
{
    return reinterpret_cast<const u32*>(hostPage(pc) + (pc & VTLB_PAGE_MASK));
}

// The main-RAM page index of a guest address, or -1 outside main RAM.
int ramPageOf(u32 pc)
{
    const uptr host = hostPage(pc);
    const uptr ram = reinterpret_cast<uptr>(eeMemoryBase + EeBlock::RamOffset);
    // The subtraction is unsigned, so a host address below RAM wraps to a huge value and one
    // comparison rejects both sides of the range.
    if (!eeMemoryBase || !host || host - ram >= EeBlock::RamSize)
        return -1;
    return static_cast<int>((host - ram) >> VTLB_PAGE_BITS);
}

u32 rs(u32 w)
{
    return (w >> 21) & 0x1F;
}
u32 rt(u32 w)
{
    return (w >> 16) & 0x1F;
}
u32 rd(u32 w)
{
    return (w >> 11) & 0x1F;
}

// The branches a delay slot leaves out: J, JAL, BEQ-BGTZ, their likely forms and REGIMM's.
bool leftOutOfDelaySlot(u32 w)
{
    const u32 op = w >> 26;
    // Opcode 1 also holds traps, which are not branches, hence the extra test. A slot branch not
    // matched here, such as JR, goes through recInterpretDelaySlotBranch.
    return (op >= 2 && op <= 7) || (op >= 20 && op <= 23) || (op == 1 && recIsConditionalBranch(w));
}

bool isEret(u32 w)
{
    return (w >> 26) == 16 && rs(w) == 16 && (w & 0x3F) == 0x18;
}

// Step 7: the end of the block, its terminal branch target, and whether it was cut.
void scanBlockEnd(u32 pc)
{
    recTerminalBranchTarget = RecUnknownTarget;
    blockCut = false;
    for (u32 i = pc;; i += 4)
    {
        if (i != pc)
        {
            // A block stops before the first word of the next 4 KB page. From pc 0x00100FF8 with
            // two plain instructions, i reaches 0x00101000 and the block ends there, cut, with
            // size 2.
            const bool pageSplit = (i & 0xFFC) == 0;
            const uptr entry = *eeRecEntry(i);
            if (pageSplit)
                logRecPerf(-1, "Pagesplit @ %08X : size=%d insts", pc, (i - pc) / 4);
            // An entry that is neither compile stub already has code of its own, so this block
            // ends there and jumps to it. The in-block stub marks words inside another block and
            // does not cut.
            if (pageSplit || (entry != reinterpret_cast<uptr>(eeRecJitCompile) &&
                              entry != reinterpret_cast<uptr>(eeRecJitCompileInBlock)))
            {
                recBlockEndPc = i;
                blockCut = true;
                return;
            }
        }
        const u32 w = recReadCodeWord(i);
        const u32 op = w >> 26;
        if (op == 0 && ((w & 0x3F) == 8 || (w & 0x3F) == 9))
        {
            recBlockEndPc = i + 8;
            return;
        }
        if (recIsConditionalBranch(w))
        {
            // The signed 16-bit offset counts words from the delay slot. With i = 0x00100010 and
            // offset 0xFFFB (-5), t is 0x00100014 - 0x14 = 0x00100000.
            const u32 t = i + 4 + (static_cast<u32>(static_cast<s32>(static_cast<s16>(w))) << 2);
            recTerminalBranchTarget = t;
            // A backward branch into the middle of the block ends the block at the target, so the
            // loop body gets a block starting at its own head. With pc 0x00100000, t 0x00100004
            // and i 0x00100010, this block holds one instruction; a target equal to pc keeps the
            // whole loop together.
            recBlockEndPc = pc < t && t < i ? t : i + 8;
            return;
        }
        if (op == 2 || op == 3)
        {
            // A jump keeps the top four address bits of its delay slot, not those of the jump
            // itself.
            recTerminalBranchTarget = ((i + 4) & 0xF0000000) | ((w & 0x03FFFFFF) << 2);
            recBlockEndPc = i + 8;
            return;
        }
        if (isEret(w))
        {
            // ERET has no delay slot, so the block ends right behind it.
            recBlockEndPc = i + 4;
            return;
        }
    }
}

// Step 8: a loop that only reads registers it computes from constants or memory does nothing but
// wait for something outside the EE.
bool detectIdleLoop(u32 pc)
{
    if (recTerminalBranchTarget != pc)
        return false;
    // Bit sets indexed by register: known holds those computed from constants inside the loop,
    // starting with $0, and dependent holds those read while not known.
    u32 known = 1, dependent = 0;
    auto bit = [](u32 r) { return 1u << r; };
    for (u32 i = pc; i < recBlockEndPc; i += 4)
    {
        // The terminal branch sits 8 bytes before the end and is skipped; its delay slot is still
        // examined because it runs on each pass.
        if (i == recBlockEndPc - 8)
            continue;
        const u32 w = recReadCodeWord(i);
        const u32 op = w >> 26;
        if (w == 0 || op == 47 || (op == 0 && (w & 0x3F) == 15))
            continue;
        // LUI encodes rs as 0, so it passes the known test below as a constant.
        const bool immediateOrLoad = (op >= 8 && op <= 15) || op == 24 || op == 25 || op == 26 || op == 27 ||
                                     (op >= 32 && op <= 39) || op == 55;
        const u32 fn = w & 0x3F;
        if (immediateOrLoad)
        {
            if (known & bit(rs(w)))
                known |= bit(rt(w));
            else
            {
                // Writing a register that the loop also reads as input carries a value from one
                // pass to the next. addiu $2,$2,1 marks $2 dependent and then writes it, so the
                // loop is not idle; lw $2,0($4) marks only $4 and passes.
                dependent |= bit(rs(w));
                if (dependent & bit(rt(w)))
                    return false;
            }
        }
        else if (op == 0 && fn >= 0x20 && fn <= 0x2F && fn != 0x28 && fn != 0x29)
        {
            if ((known & bit(rs(w))) && (known & bit(rt(w))))
                known |= bit(rd(w));
            else
            {
                dependent |= bit(rs(w)) | bit(rt(w));
                if (dependent & bit(rd(w)))
                    return false;
            }
        }
        else if (op >= 16 && op <= 19 && rs(w) < 4)
            known |= bit(rt(w));
        else
            return false;
    }
    return true;
}

// Needs n + 1 records because recCompileNextInst advances curRegUsage before it uses it:
// instruction i works on record i + 1. For n = 3 the last instruction uses record 3, one short of
// usageEnd. Record n is reset first and serves as the template for the others.
void prepareUsageRecords(u32 n)
{
    if (eeRecInstCacheCount < n + 1)
    {
        delete[] eeRecInstCache;
        // Zeroed before the allocation so that a failure leaves no size claiming memory that was
        // just deleted.
        eeRecInstCacheCount = 0;
        eeRecInstCache = new (std::nothrow) RegUsageRecord[n + 10];
        if (!eeRecInstCache)
            throw Exception::OutOfMemory(L"R5900-32 InstCache");
        eeRecInstCacheCount = n + 10;
    }
    _resetRegUsageRecord(&eeRecInstCache[n]);
    for (u32 i = 0; i < n; ++i)
        eeRecInstCache[i] = eeRecInstCache[n];
    usageEnd = eeRecInstCache + n + 1;
}

void emitManualBlockHeader(u32 pc, u32 key, u32 n, int page)
{
    // Registers 1 and 2 carry the key and word count to the stubs, which pass them on as the
    // arguments of recDiscardManualBlock or recResetCodePage. The comparisons below leave both
    // intact.
    xMOV_R32_Imm32(1, key);
    xMOV_R32_Imm32(2, n);
    for (u32 i = 0; i < n; ++i)
    {
        // Each word is translated on its own, since the delay slot of a branch in a page's last
        // word lies in the next page.
        const u32 a = pc + 4 * i;
        xCMP_M32_Imm(reinterpret_cast<uptr>(hostWord(a)), static_cast<s32>(*hostWord(a)));
        xEmitJumpTo(xCC_NE, recDiscardManualStub, false);
    }
    // After four resets of the page the count exceeds 3 and new blocks only check their words, so
    // a page that keeps being rewritten is no longer cleared and protected over and over.
    if (pc != ManualBlockUncounted && recPageResetCount[page] <= 3)
    {
        xADD_M16_Imm(reinterpret_cast<uptr>(&recManualRunCount[page]), static_cast<s32>(n));
        xEmitJumpTo(xCC_B, recResetCodePageStub, false);
        logRecPerf(6,
                   "Manual block @ %08X : size =%3d  page/offs = 0x%05X/0x%03X  inpgsz = %d  clearcnt = %d",
                   pc, n, page, pc & 0xFFF, n * 4, recPageResetCount[page]);
    }
    else
        logRecPerf(-1, "Uncounted Manual block @ 0x%08X : size =%3d page/offs = 0x%05X/0x%03X  inpgsz = %d",
                   pc, n, page, pc & 0xFFF, n * 4);
}

// Step 13: a block that overlaps older ones whose words changed in RAM takes them out with it.
void checkOverlapsAndCopy(u32 pc, u32 key, u32 n)
{
    const u32 endKey = eeRecKey(recCompilePc);
    if (endKey > 0x2000000)
        return;
    u8* const copy = eeRecRamCopyBase();
    // Walks from the record found for the last word towards lower starts and stops at the first
    // one that ends at or before this block's key.
    for (int i = eeRecBlockTable.FindIndex(endKey - 4); i >= 0; --i)
    {
        const RecBlockRecord& r = eeRecBlockTable[i];
        if (&r == recCurrentBlock || r.startPc >= endKey)
            continue;
        if (RecBlockMap::End(r) <= key)
            break;
        bool changed = false;
        // The copy holds the words as they were when last compiled, so a difference from live
        // memory means the older block was built from other code.
        for (u32 a = r.startPc; a < RecBlockMap::End(r) && !changed; a += 4)
            changed = *hostWord(a) != *reinterpret_cast<const u32*>(copy + a);
        if (changed)
        {
            eeRecClear(pc, n);
            // The clear changes the table, so the record is looked up again by key instead of
            // trusting the earlier pointer.
            recCurrentBlock = eeRecBlockTable.Find(key);
            break;
        }
    }
    // Has to follow the comparison above: refreshing the copy first would hide the very changes it
    // looks for.
    for (u32 a = key; a < endKey; a += 4)
        *reinterpret_cast<u32*>(copy + a) = *hostWord(a);
}

// The word at a through the EE memory map, or nothing where the map gives that page no memory:
// a handler read at compile time could raise a guest TLB miss or take data from a FIFO.
bool mappedWord(u32 a, u32& word)
{
    const u32 sum = a + static_cast<u32>(vtlbVirtualMap->entries[a >> VTLB_PAGE_BITS]);
    if (static_cast<s32>(sum) < 0)
        return false;
    word = vtlbRead32(a);
    return true;
}

// lw rX, 0x40($4); jr $31; lw $2, 0(rX): a video player's end-of-stream test.
bool isMpegEndTest(u32 pc)
{
    u32 w[3];
    for (u32 i = 0; i < 3; ++i)
        if (!mappedWord(pc + 4 * i, w[i]))
            return false;
    // The first load's target register must be the base of the third instruction. For w[0] =
    // 0x8C830040 the base is 3, so w[2] must be 0x8C620000.
    const u32 base = (w[0] >> 16) & 0x1F;
    return (w[0] & 0xFFE0FFFF) == 0x8C800040 && w[1] == 0x03E00008 && w[2] == (0x8C020000 | (base << 21));
}

// Moves the compile pc past the slot, which recCompileNextInst leaves to this point. Code clearing
// Cause.BD is emitted only if a flush inside the slot emitted code setting it.
void endDelaySlot()
{
    recCompilePc += 4;
    recPcWritten = recCodeWritten = 0;
    if (recBdWritten)
        xAND_M32_Imm(reinterpret_cast<uptr>(&cpuRegs.CP0.Cause), 0x7FFFFFFF);
    recInDelaySlot = 0;
    recBdWritten = 0;
}

// Charges the cycles, at least one, and jumps straight on without an event test, which is left to
// a later block end.
void emitShortBlockEnd()
{
    xMOV_M32_Imm32(reinterpret_cast<uptr>(&cpuRegs.pc), static_cast<s32>(recCompilePc));
    const u32 cycles = recScaleBlockCycles();
    xADD_M32_Imm(reinterpret_cast<uptr>(&cpuRegs.cycle), static_cast<s32>(cycles ? cycles : 1));
    recEmitLinkedJump(xCC_Always, recCompilePc);
}

void compileBlock(u32 pc)
{
    if (!eeRecPageMapped(pc))
        throw EeRecCodeFault(pc, L"Recompile of a guest address without code memory");
    recReadCodeWord(pc); // a handler page fails here, before anything is recorded
    for (; eeRecClearFailures; --eeRecClearFailures)
        Console.WriteError("Impossible block clearing failure");

    if (eeRecCacheNearlyFull())
        eeRecResetPending.exchange(1);
    else if (eeRecConstBytesUsed() >= 0x1FF00)
    {
        Console.WriteLine("EE recompiler stack reset");
        eeRecResetPending.exchange(1);
    }
    // Any reset happens here, before the code pointer is taken and the record inserted, so it
    // cannot discard the block being built.
    if (eeRecResetPending.load())
        eeRecResetNow();

    xSetPtr(recBlockCodeStart);
    u8* const start = xGetAlignedCallTarget();
    recBlockCodeStart = start;

    const u32 key = eeRecKey(pc);
    recCurrentEntry = eeRecEntry(pc);
    // From here until the end of this function recCurrentBlock is set, which is how
    // recCompileBlock recognises a half-built block after an exception.
    recCurrentBlock = eeRecBlockTable.Insert(key, reinterpret_cast<uptr>(start));

    if (eeFastBootPending && key == OsdsysEntry)
    {
        xCALL_Func(reinterpret_cast<const void*>(genCodeBoundary<&recOsdsysHookFromCode>));
        // The hook may move the guest pc; the dispatcher then looks up the new address instead of
        // running this block.
        xCMP_M32_Imm(reinterpret_cast<uptr>(&cpuRegs.pc), static_cast<s32>(pc));
        xEmitJumpTo(xCC_NE, eeRecDispatcher, false);
    }
    if (key == eeRecKey(elfEntryPoint))
    {
        // Every mirror of the entry runs this block; the interpreter stops only at the address
        // the entry is given as.
        xCMP_M32_Imm(reinterpret_cast<uptr>(&cpuRegs.pc), static_cast<s32>(elfEntryPoint));
        u8* const elsewhere = xJNE_Rel8(0);
        xCALL_Func(reinterpret_cast<const void*>(genCodeBoundary<&recEntryPointHookFromCode>));
        xPatchRel8(elsewhere);
    }

    mmxUsedInBlock = 0;
    recBranchState = 0;
    recBlockCycles = 0;
    recCompilePc = pc;
    // Bit 0 in both masks makes $0 a known constant that needs no store.
    recConstMask = 1;
    recConstFlushed = 1;
    recConstValues[0] = {};
    regAllocResetAll();

    if (emuConfig.Cpu.Recompiler.PreBlockCheckEE)
    {
        xMOV_R32_Imm32(1, pc);
        xCALL_Func(reinterpret_cast<const void*>(genCodeBoundary<&recPreBlockCheck>));
    }

    scanBlockEnd(pc);
    recIdleLoop = detectIdleLoop(pc);

    const u32 n = (recBlockEndPc - pc) / 4;
    prepareUsageRecords(n);

    const int page = ramPageOf(pc);
    if (page >= 0)
    {
        // A page still marked as written gets code that verifies itself on each run; otherwise the
        // page is protected and the block carries no checks.
        if (ramPageProtectTable.entries[page].state == RamPage_Written)
            emitManualBlockHeader(pc, key, n, page);
        else
        {
            ramProtectPage(key);
            recManualRunCount[page] = 0;
        }
    }

    if (!recDetectMpegSkip(pc))
    {
        curRegUsage = eeRecInstCache;
        while (recCompilePc < recBlockEndPc && recBranchState == 0)
            recCompileNextInst(0);
    }

    // Taken from where compilation really stopped: recCompileNextInst may lower recBlockEndPc, so
    // this can be smaller than n.
    const u32 count = (recCompilePc - pc) / 4;
    recCurrentBlock->guestInstrCount = static_cast<u16>(count);

    checkOverlapsAndCopy(pc, key, count);

    *recCurrentEntry = reinterpret_cast<uptr>(start);
    // The start entry was published only after the body compiled, so an abandoned compile leaves
    // the old entry. Later words switch to the in-block stub only if they still hold the plain
    // compile stub, which preserves blocks already starting there.
    for (u32 a = pc + 4; a < recCompilePc; a += 4)
    {
        uptr* entry = eeRecEntry(a);
        if (*entry == reinterpret_cast<uptr>(eeRecJitCompile))
            *entry = reinterpret_cast<uptr>(eeRecJitCompileInBlock);
    }

    if (!(recCompilePc & 0x10000000))
        recMaxCompiledAddr = std::max(recMaxCompiledAddr, recCompilePc & 0x5FFFFFFF);

    if (recBranchState == 2)
    {
        // The interpreter routine may have changed the pc, so the exit goes through the dispatcher
        // rather than a linked jump.
        recFlushForCall(FLUSH_BLOCK_END);
        recBranchTest(RecUnknownTarget);
    }
    else if (blockCut || recBranchState == 0)
    {
        recFlushForCall(FLUSH_BLOCK_END);
        if (count > ShortBlock)
            recEndBlockJumpImm(recCompilePc);
        else
            emitShortBlockEnd();
    }

    recCurrentBlock->hostCodeSize = static_cast<u16>(xGetPtr() - start);
    recBlockCodeStart = xGetPtr();
    recCurrentEntry = nullptr;
    recCurrentBlock = nullptr;
}

void TAVRO_FASTCALL recDiscardManualBlock(u32 key, u32 count)
{
    logRecPerf(16, "Clearing Manual Block @ 0x%08X  [size=%d]", key, count * 4);
    eeRecClear(key, count);
}

void TAVRO_FASTCALL recResetCodePage(u32 key)
{
    // 1024 words are the whole 4 KB page, so its other blocks go too, not just the one whose
    // counter overflowed.
    eeRecClear(key & ~0xFFFu, 1024);
    const int page = ramPageOf(key);
    if (page < 0)
        return;
    if (recPageResetCount[page] < 0xFF)
        ++recPageResetCount[page];
    ramProtectPage(key);
}
} // namespace

bool recDetectMpegSkip(u32 pc)
{
    if (!emuConfig.Gamefixes.SkipMPEGHack || recBlockEndPc - pc != 12 || !isMpegEndTest(pc))
        return false;
    // The stream always reads as ended: the test returns 1 at once.
    xMOV_M32_Imm32(reinterpret_cast<uptr>(&cpuRegs.GPR[2].UL[0]), 1);
    xMOV_M32_Imm32(reinterpret_cast<uptr>(&cpuRegs.GPR[2].UL[1]), 0);
    xMOV_R32_M32(0, reinterpret_cast<uptr>(&cpuRegs.GPR[31].UL[0]));
    xMOV_M32_R32(reinterpret_cast<uptr>(&cpuRegs.pc), 0);
    recBranchTest(RecUnknownTarget);
    // With the exit emitted and the compile pc at the end, compileBlock skips its instruction
    // loop, records three instructions and adds no second exit.
    recBranchState = 1;
    recCompilePc = recBlockEndPc;
    Console.WriteLine(12, "sceMpegIsEnd pattern found! Recompiling skip video fix...");
    return true;
}

void TAVRO_FASTCALL recOsdsysHookFromCode()
{
    eeOsdsysHook();
}

void TAVRO_FASTCALL recEntryPointHookFromCode()
{
    eeEntryPointHook();
}

void TAVRO_FASTCALL recPreBlockCheck(u32) {}

void recEmitManualBlockStubs()
{
    // Both stubs leave through eeRecExitCode instead of returning, because the block that jumped
    // here has just been cleared.
    recDiscardManualStub = xGetAlignedCallTarget();
    xCALL_Func(reinterpret_cast<const void*>(genCodeBoundary<&recDiscardManualBlock>));
    xEmitJumpTo(xCC_Always, eeRecExitCode, false);
    recResetCodePageStub = xGetAlignedCallTarget();
    xCALL_Func(reinterpret_cast<const void*>(genCodeBoundary<&recResetCodePage>));
    xEmitJumpTo(xCC_Always, eeRecExitCode, false);
}

u32 recReadCodeWord(u32 pc)
{
    const uptr page = hostPage(pc);
    if (!page)
        throw EeRecCodeFault(pc, L"Recompile of guest code in a page served by handlers");
    return *reinterpret_cast<const u32*>(page + (pc & VTLB_PAGE_MASK));
}

void TAVRO_FASTCALL recCompileBlock(u32 pc)
{
    try
    {
        compileBlock(pc);
    }
    catch (...)
    {
        // The half-built block stays in the table with no instructions; only a reset removes it.
        if (recCurrentBlock)
            eeRecResetPending.exchange(1);
        recCurrentEntry = nullptr;
        recCurrentBlock = nullptr;
        recInDelaySlot = 0;
        regAllocResetAll();
        throw;
    }
}

// An ordinary instruction advances recCompilePc before it is translated, so a branch translator
// sees the address of its delay slot. In a slot the advance waits for endDelaySlot.
void recCompileNextInst(int inDelaySlot)
{
    const u32 w = recReadCodeWord(recCompilePc);
    cpuRegs.code = w;
    if (!inDelaySlot)
    {
        recCompilePc += 4;
        recPcWritten = recCodeWritten = 0;
    }
    else
        recInDelaySlot = 1;

    ++curRegUsage;
    const int remaining = static_cast<int>(usageEnd - curRegUsage);
    for (MMXRegSlot& s : mmxRegSlots)
        if (s.inUse && s.reg < 34)
        {
            const int next = _findNextWrite(curRegUsage, remaining, RU_KIND_GPR, s.reg);
            // A nearer next write gives a higher stamp: distance 1 gives 999, distance 40 gives
            // 960, and none gives 0.
            s.stamp = next ? static_cast<u16>(1000 - next) : 0;
        }
    for (XMMRegSlot& s : xmmRegSlots)
        if (s.inUse && s.kind == XMMK_EE_GPR)
        {
            const int next = _findNextWrite(curRegUsage, remaining, RU_KIND_GPR, s.reg);
            s.stamp = next ? static_cast<u16>(1000 - next) : 0;
        }

    const R5900OpcodeInfo& op = r5900DecodeCode(w);
    recCurrentOp = &op;

    const bool slotBranch = inDelaySlot && (recIsConditionalBranch(w) || recIsJump(w));
    if (slotBranch && leftOutOfDelaySlot(w))
    {
        Console.WriteWarning("branch %x in delay slot!", w);
        _unmarkNeededX86regs();
        _unmarkNeededMMXregs();
        _unmarkNeededXMMregs();
        // The slot is still over: both sides of a branch compile from past it.
        endDelaySlot();
        return;
    }

    // Costs are in eighths of a cycle and double when bit 18 of Config is clear;
    // recScaleBlockCycles turns the sum into cycles.
    const u32 issue = (cpuRegs.CP0.Config & (1u << 18)) ? 1 : 2;
    if (w == 0)
        recBlockCycles += 9 * issue;
    else
    {
        recBlockCycles += issue * op.costEighths;
        if (slotBranch)
            recInterpretDelaySlotBranch(op.interpreterEntry);
        else
            op.recompilerEntry();
    }

    // Writes back at most one dirty register per kind with no further write ahead, once more than
    // three MMX or two XMM registers are dirty. Slots still needed by this instruction are left
    // alone.
    if (!inDelaySlot && recSpillPass)
    {
        recSpillPass = 1;
        if (_countDirtyMMXregs() > 3)
            for (MMXRegSlot& s : mmxRegSlots)
                if (s.inUse && (s.mode & RM_WRITE) && !s.needed && s.reg < 34 &&
                    !_findNextWrite(curRegUsage, remaining, RU_KIND_GPR, s.reg))
                {
                    _releaseMMXreg(s.reg, 1);
                    recSpillPass = 0;
                    break;
                }
        if (recSpillPass && _countDirtyXMMregs() > 2)
            for (XMMRegSlot& s : xmmRegSlots)
                if (s.inUse && s.kind == XMMK_EE_GPR && (s.mode & RM_WRITE) && !s.needed &&
                    !_findNextWrite(curRegUsage, remaining, RU_KIND_GPR, s.reg))
                {
                    _releaseGPRxmm(s.reg, 1);
                    break;
                }
    }
    else
        recSpillPass = 1;

    _unmarkNeededX86regs();
    _unmarkNeededMMXregs();
    _unmarkNeededXMMregs();

    if (inDelaySlot)
        endDelaySlot();
    recBdWritten = 0;

    // Ends the block at the next instruction once it exceeds 4096 host bytes. Delay slots are
    // exempt, so a branch is not separated from its slot.
    if (!inDelaySlot && static_cast<u32>(xGetPtr() - recBlockCodeStart) > MaxBlockCode)
        recBlockEndPc = recCompilePc;
}
