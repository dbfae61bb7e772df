// The VIFcode interpreter: the transfer entry that hands a block of words to a unit, the command
// loop, both command tables and the commands. A command that cannot finish stalls the unit; the
// next block (or the same block, passed again) continues it, so commands and their data straddle
// any number of blocks.
#include <algorithm>
#include <array>
#include <cstring>

#include "VU/BaseVuCpuProvider.h"
#include "DMA/Dmac.h"
#include "GS/GS.h"
#include "DMA/GifDma.h"
#include "GS/MTGS.h"
#include "EE/R5900Events.h"
#include "Utilities/Console.h"
#include "VU/Cop2.h"
#include "VU/VuRegisters.h"
#include "VifInternal.h"
#include "x86/VifUnpack.h"

using namespace VifBits;

namespace
{
// A handler takes the VIFcode (pass 0) or the data words after it (pass 1) and gives the words it
// took; pass 0's result is ignored.
using VifCmdHandler = u32 (*)(int pass, const u32* data);

// packetWordsLeft of each unit when it last started a micro program.
u32 packetWordsAtVuStart[2] = {};

// Set by a command whose wait on a VU was left for the emulation thread: the command word stays
// unread and the unit stalls, so the next block runs the command again from its start.
bool commandLeftUnread = false;

// PATH2 words of a DIRECT that have not yet made a whole quadword.
struct DirectPartialQword
{
    alignas(16) u32 words[4];
    u32 count;
} directPartialQword = {};

constexpr u32 Vu0Running = 0x1;
constexpr u32 Vu1Running = 0x100;
constexpr u32 Vu0MBitStop = 2;
constexpr u32 Vu0MicroBytes = 0x1000;
constexpr u32 Vu1MicroBytes = 0x4000;

template <int U>
VifUnitState& unit()
{
    return U ? vif1State : vif0State;
}

template <int U>
constexpr VifRegisterBlock regs()
{
    return U ? vif1Regs : vif0Regs;
}

template <int U>
u32& owedCycles()
{
    return U ? vu1OwedCycles : vu0OwedCycles;
}

// The counts become event delays, which are signed: a long wait charges the longest one.
void chargeCycles(u32& count, u64 cycles)
{
    count = u32(std::min<u64>(u64(count) + cycles, 0x7FFFFFFF));
}

template <int U>
constexpr u32 channel()
{
    return U ? Vif1Channel : Vif0Channel;
}

u32& vpuStat()
{
    return VU0.VI[VuRegVpuStat].UL[0];
}

template <int U>
u32 immediate()
{
    return regs<U>()[VifCode] & 0xFFFF;
}

template <int U>
u32 codeNum()
{
    return (regs<U>()[VifCode] >> 16) & 0xFF;
}

template <int U>
void setStat(u32 set, u32 clear = 0)
{
    vifSetBits(regs<U>().base + VifStat, set, clear);
}

// ---- simple commands --------------------------------------------------------------------------

template <int U>
u32 cmdNop(int, const u32*)
{
    unit<U>().activeCmd = 0;
    return 1;
}

template <int U>
u32 cmdStcycl(int, const u32*)
{
    regs<U>().set(VifCycle, immediate<U>());
    unit<U>().activeCmd = 0;
    return 1;
}

u32 cmdOffset(int, const u32*)
{
    vif1Regs.set(VifOfst, immediate<1>() & 0x3FF);
    setStat<1>(0, StatDbf);
    vif1Regs.set(VifTops, vif1Regs[VifBase]);
    vif1State.activeCmd = 0;
    return 1;
}

u32 cmdBase(int, const u32*)
{
    vif1Regs.set(VifBase, immediate<1>() & 0x3FF);
    vif1State.activeCmd = 0;
    return 1;
}

template <int U>
u32 cmdItop(int, const u32*)
{
    regs<U>().set(VifItops, immediate<U>() & 0x3FF);
    unit<U>().activeCmd = 0;
    return 1;
}

template <int U>
u32 cmdStmod(int, const u32*)
{
    regs<U>().set(VifMode, immediate<U>() & 3);
    unit<U>().activeCmd = 0;
    return 1;
}

template <int U>
u32 cmdMark(int, const u32*)
{
    regs<U>().set(VifMark, immediate<U>());
    setStat<U>(StatMrk);
    unit<U>().activeCmd = 0;
    return 1;
}

template <int U>
u32 cmdUnknown(int, const u32*)
{
    VifUnitState& s = unit<U>();
    if (!(regs<U>()[VifErr] & ErrMe1))
    {
        Console.WriteLine("Vif%d: Unknown VifCmd! [%x]", U, s.activeCmd);
        setStat<U>(StatEr1);
        s.stalled = 1;
    }
    s.activeCmd = 0;
    return 1;
}

// ---- flushes and micro-program starts ---------------------------------------------------------

// Charges what the unit's VU owes, waits for a running micro program and, on VIF1, for PATH1.
// False when the wait was left: the command has done nothing else and runs again.
template <int U>
bool flush(u32 cmd)
{
    VifUnitState& s = unit<U>();
    u32& owed = owedCycles<U>();
    if (packetWordsAtVuStart[U] > s.packetWordsLeft && owed != 0)
    {
        const u32 d = (packetWordsAtVuStart[U] - s.packetWordsLeft) / 2;
        owed = d < owed ? owed - d : 0;
    }
    chargeCycles(vifCycleCount, owed);
    owed = 0;

    if (vpuStat() & (U ? Vu1Running : Vu0Running))
    {
        if (U == 0 && (VU0.stateFlags & Vu0MBitStop))
            s.stalled = 1;
        else
        {
            u64 waited = 0;
            const bool ended = U ? vu1Finish(&waited) : vu0Finish(&waited);
            chargeCycles(vifCycleCount, 2 * waited);
            if (!ended)
            {
                commandLeftUnread = true;
                return false;
            }
        }
    }
    if (U == 1 && (eeHwWord(GIF_STAT) & GifStatP1q) && cmd != CmdMscal && cmd != CmdMscnt)
    {
        setStat<1>(StatVgw);
        s.stalled = 1;
        s.gifWait = 2;
    }
    return true;
}

template <int U>
u32 cmdFlush(int, const u32*)
{
    flush<U>(unit<U>().activeCmd & 0x7F);
    unit<U>().activeCmd = 0;
    return 1;
}

u32 cmdFlushA(int, const u32*)
{
    if (!flush<1>(CmdFlushA))
        return 1;
    if ((eeHwWord(GIF_STAT) & GifStatP1q) || gifPath3State() <= 3)
    {
        setStat<1>(StatVgw);
        vif1State.gifWait = 1;
        vif1State.stalled = 1;
    }
    vif1State.activeCmd = 0;
    return 1;
}

template <int U>
void startMicro(u32 address)
{
    VifUnitState& s = unit<U>();
    constexpr u32 itopsMask = U ? 0x3FF : 0xFF;
    u32 itops = regs<U>()[VifItops];
    if (itops > itopsMask)
    {
        Console.WriteLine("VIF%d ITOP overrun! %x", U, itops);
        itops &= itopsMask;
        regs<U>().set(VifItops, itops);
    }
    regs<U>().set(VifItop, itops);

    VURegisters& vu = U ? VU1 : VU0;
    const u32 before = vu.cycle;
    if (U == 1)
    {
        vif1Regs.set(VifTopReg, vif1Regs[VifTops] & 0x3FF);
        if (vif1Regs[VifStat] & StatDbf)
        {
            setStat<1>(0, StatDbf);
            vif1Regs.set(VifTops, vif1Regs[VifBase]);
        }
        else
        {
            setStat<1>(StatDbf);
            vif1Regs.set(VifTops, vif1Regs[VifBase] + vif1Regs[VifOfst]);
        }
        vu1ExecMicro(address);
    }
    else
        vu0ExecMicro(address);
    chargeCycles(owedCycles<U>(), 2 * u64(vu.cycle - before));
    packetWordsAtVuStart[U] = s.packetWordsLeft;
    // The rest of the block waits for the DMA event, which gives the VU time to run.
    s.stalled = 1;
    s.activeCmd = 0;
}

template <int U>
u32 cmdMscal(int, const u32*)
{
    if (flush<U>(unit<U>().activeCmd & 0x7F))
        startMicro<U>(immediate<U>() * 8);
    return 1;
}

template <int U>
u32 cmdMscnt(int, const u32*)
{
    if (flush<U>(CmdMscnt))
        startMicro<U>(NoStartAddress);
    return 1;
}

// ---- commands with data -----------------------------------------------------------------------

template <int U>
u32 cmdStmask(int pass, const u32* data)
{
    VifUnitState& s = unit<U>();
    if (pass == 0)
    {
        s.dataWordsLeft = 1;
        return 1;
    }
    regs<U>().set(VifMask, *data);
    s.dataWordsLeft = 0;
    s.activeCmd = 0;
    return 1;
}

// STROW (col false) and STCOL take their four words one block at a time.
template <int U, bool col>
u32 cmdStRowCol(int pass, const u32* data)
{
    VifUnitState& s = unit<U>();
    if (pass == 0)
    {
        s.dataAddr = 0;
        s.dataWordsLeft = 4;
        return 1;
    }
    // A thawed index past the last register ends the command.
    const u32 index = std::min<u32>(s.dataAddr, 4);
    const u32 n = std::min(s.packetWordsLeft, 4 - index);
    std::memcpy((col ? s.col : s.row) + index, data, n * 4);
    s.dataAddr = index + n;
    s.dataWordsLeft = 4 - s.dataAddr;
    if (s.dataWordsLeft == 0)
        s.activeCmd = 0;
    return n;
}

template <int U>
u32 cmdMpg(int pass, const u32* data)
{
    VifUnitState& s = unit<U>();
    constexpr u32 size = U ? Vu1MicroBytes : Vu0MicroBytes;
    if (pass == 0)
    {
        s.dataAddr = (immediate<U>() & (U ? 0x7FF : 0x1FF)) * 8;
        s.dataWordsLeft = codeNum<U>() ? codeNum<U>() * 2 : 512;
        return 1;
    }
    const u32 n = std::min(s.packetWordsLeft, s.dataWordsLeft);
    u32 addr = s.dataAddr % size;
    if (addr + n * 4 > size && DevConsoleEnabled)
        DevConsole.WriteWarning("Vif%d MPG Split Overflow", U);
    // What runs past the end of micro memory wraps to its start.
    u8* micro = (U ? VU1 : VU0).microMemory;
    BaseVuCpuProvider* cpu = U ? vu1Cpu : vu0Cpu;
    const u8* src = reinterpret_cast<const u8*>(data);
    for (u32 left = n * 4; left > 0;)
    {
        const u32 chunk = std::min(left, size - addr);
        if (std::memcmp(micro + addr, src, chunk) != 0)
        {
            cpu->Clear(addr, chunk / 4);
            std::memcpy(micro + addr, src, chunk);
        }
        src += chunk;
        left -= chunk;
        addr = (addr + chunk) % size;
    }
    s.dataWordsLeft -= n;
    s.dataAddr = addr;
    if (s.dataWordsLeft == 0)
        s.activeCmd = 0;
    return n;
}

u32 cmdMskPath3(int, const u32*)
{
    const u8 mask = (immediate<1>() >> 15) & 1;
    if ((eeHwWord(Vif1Channel + DMA_CHCR) & ChcrStr) && vif1State.prevCmd != CmdFlushA)
    {
        mskPath3Pending = mask | 0x10;
        vif1State.stalled = 1;
    }
    else
    {
        mskPath3Pending = mask;
        vif1ApplyMskPath3();
    }
    vif1State.activeCmd = 0;
    return 1;
}

// One PATH2 packet of qwc quadwords; the quadwords the GIF took (it stops at a packet's end).
u32 sendPath2(const void* src, u32 qwc)
{
    mtgsThread.PrepDataPacket(qwc, GsRingPath2);
    const u32 accepted = std::min(gifPathCopyPath2(static_cast<const u8*>(src), qwc), qwc);
    mtgsThread.CommitDataPacket();
    return accepted;
}

void gifPausedForDirect()
{
    Console.WriteLine("Gif dma temp paused? VIF DIRECT");
    setStat<1>(StatVgw);
    vif1State.gifWait = 3;
}

u32 cmdDirect(int pass, const u32* data)
{
    VifUnitState& s = vif1State;
    if (pass == 0)
    {
        s.dataWordsLeft = immediate<1>() ? immediate<1>() * 4 : 262144;
        vifSetBits(GIF_STAT, GifStatP2q);
        s.stalled = 1;
        if (eeHwWord(GIF_STAT) & GifStatPse)
            gifPausedForDirect();
        return 1;
    }

    const u32 gifStat = eeHwWord(GIF_STAT);
    if (gifPath3State() < 4 || (gifStat & GifStatP1q))
    {
        const bool granted =
            gifApath() == 2 || (gifPath3State() <= 1 && (gifStat & GifStatImt) &&
                                (s.activeCmd & 0x7F) == CmdDirect && !(gifStat & GifStatP1q));
        if (!granted)
        {
            s.gifWait = 0;
            setStat<1>(StatVgw);
            s.stalled = 1;
            return 0;
        }
    }
    setStat<1>(0, StatVgw);
    if (gsSignalPending)
    {
        if (DevConsoleEnabled)
            DevConsole.WriteWarning("Path 2 Paused (At start)");
        s.stalled = 1;
        return 0;
    }
    if (gifStat & GifStatPse)
    {
        gifPausedForDirect();
        s.stalled = 1;
        return 0;
    }
    vifSetBits(GIF_STAT, 0, GifStatP2q);

    const u32 n = std::min(s.dataWordsLeft, s.packetWordsLeft);
    DirectPartialQword& partial = directPartialQword;
    u32 consumed;
    if (partial.count == 0 && n >= 4)
        consumed = 4 * sendPath2(data, n / 4);
    else if (partial.count + n < 4)
    {
        std::memcpy(partial.words + partial.count, data, n * 4);
        partial.count += n;
        consumed = n;
    }
    else
    {
        // Words held from an earlier block complete their quadword first, so the data stays in
        // order whatever the block boundaries.
        const u32 take = 4 - partial.count;
        std::memcpy(partial.words + partial.count, data, take * 4);
        if (sendPath2(partial.words, 1) == 1)
        {
            partial.count = 0;
            consumed = take;
        }
        else
            consumed = 0;
    }
    s.dataWordsLeft -= consumed;
    if (s.dataWordsLeft == 0)
        s.activeCmd = 0;
    s.stalled = 1;
    return consumed;
}

template <int U>
u32 cmdUnpack(int pass, const u32* data)
{
    if (pass == 0)
    {
        U ? vif1UnpackSetup(data) : vif0UnpackSetup(data);
        return 1;
    }
    return nVifUnpack(U, reinterpret_cast<const u8*>(data));
}

// ---- the tables ---------------------------------------------------------------------------------

template <int U>
constexpr std::array<VifCmdHandler, 128> makeCommandTable()
{
    std::array<VifCmdHandler, 128> t{};
    for (VifCmdHandler& h : t)
        h = cmdUnknown<U>;
    t[0x00] = cmdNop<U>;
    t[0x01] = cmdStcycl<U>;
    t[0x04] = cmdItop<U>;
    t[0x05] = cmdStmod<U>;
    t[0x07] = cmdMark<U>;
    t[0x10] = cmdFlush<U>;
    t[0x14] = cmdMscal<U>;
    t[0x15] = cmdMscal<U>;
    t[0x17] = cmdMscnt<U>;
    t[0x20] = cmdStmask<U>;
    t[0x30] = cmdStRowCol<U, false>;
    t[0x31] = cmdStRowCol<U, true>;
    t[0x4A] = cmdMpg<U>;
    // The 5-bit formats other than V4-5 have no element writer: those codes are refused.
    for (u32 c = 0x60; c < 0x80; ++c)
        if ((c & 3) != 3 || (c & 0xC) == 0xC)
            t[c] = cmdUnpack<U>;
    if (U == 1)
    {
        t[0x02] = cmdOffset;
        t[0x03] = cmdBase;
        t[0x06] = cmdMskPath3;
        t[0x11] = cmdFlush<1>;
        t[0x13] = cmdFlushA;
        t[0x50] = cmdDirect;
        t[0x51] = cmdDirect;
    }
    return t;
}

constexpr std::array<VifCmdHandler, 128> vifCodeTables[2] = {makeCommandTable<0>(), makeCommandTable<1>()};

template <int U>
void commandLoop(const u32* data)
{
    VifUnitState& s = unit<U>();
    const std::array<VifCmdHandler, 128>& table = vifCodeTables[U];
    setStat<U>(StatVps, StatEr1);
    // A command resumed from an earlier block keeps its I bit.
    bool iBit = s.activeCmd & 0x80;
    while (s.packetWordsLeft > 0 && !s.stalled)
    {
        if (s.activeCmd == 0)
        {
            const u32 code = regs<U>()[VifCode];
            const u32 prevCmd = s.prevCmd;
            s.prevCmd = (code >> 24) & 0x7F;
            regs<U>().set(VifCode, *data);
            s.activeCmd = *data >> 24;
            iBit = *data >> 31;
            table[s.activeCmd & 0x7F](0, data);
            if (commandLeftUnread)
            {
                commandLeftUnread = false;
                regs<U>().set(VifCode, code);
                s.prevCmd = prevCmd;
                s.activeCmd = 0;
                s.stalled = 1;
                break;
            }
            ++data;
            --s.packetWordsLeft;
        }
        else
        {
            const u32 taken = std::min(table[s.activeCmd & 0x7F](1, data), s.packetWordsLeft);
            // A command that takes nothing and goes on waiting would spin here.
            if (taken == 0 && s.activeCmd != 0)
                s.stalled = 1;
            data += taken;
            s.packetWordsLeft -= taken;
        }
        if (iBit && s.activeCmd == 0 && !(regs<U>()[VifErr] & ErrMii))
        {
            ++s.irqPending;
            if (((regs<U>()[VifCode] >> 24) & 0x7F) == CmdMark && DevConsoleEnabled)
                DevConsole.WriteLine("Vif%d: Running Mark with I-bit", U);
            break;
        }
    }
    if (s.packetWordsLeft > 0)
        s.stalled = 1;
}

template <int U>
bool transferData(const u32* words, u32 count, bool tagTransfer)
{
    VifUnitState& s = unit<U>();
    const u32 oldOffset = s.qwordOffset;
    s.qwordOffset = 0;
    s.stalled = 0;
    s.packetWordsLeft = count;
    packetWordsAtVuStart[U] = count;

    commandLoop<U>(words);

    const u32 transferred = oldOffset + count - s.packetWordsLeft;
    chargeCycles(vifCycleCount, (transferred * 2) / 4);
    u32& owed = owedCycles<U>();
    if (owed != 0)
        owed = vifCycleCount < owed ? owed - vifCycleCount : 0;
    s.qwordOffset = transferred % 4;
    const u32 qwcWord = eeHwWord(channel<U>() + DMA_QWC);
    u32 qwc = qwcWord & 0xFFFF;
    if (!tagTransfer)
    {
        const u32 qwords = transferred / 4;
        setEeHwWord(channel<U>() + DMA_MADR, eeHwWord(channel<U>() + DMA_MADR) + qwords * 16);
        qwc -= std::min(qwc, qwords);
        setEeHwWord(channel<U>() + DMA_QWC, (qwcWord & ~0xFFFFu) | qwc);
    }
    if (qwc == 0 && s.qwordOffset == 0)
    {
        s.transferFlags &= ~VifTransferInProgress;
        s.stalled = 0;
    }
    if (s.irqPending != 0 && s.activeCmd == 0 && ((regs<U>()[VifCode] >> 24) & 0x7F) != CmdMark)
    {
        setStat<U>(StatVis);
        s.stalled = 1;
    }
    return !s.stalled;
}

// Ends the GIF DMA whose last quadword has gone, as its own event would.
void gifEndDma()
{
    setEeHwWord(GifChannel + DMA_CHCR, eeHwWord(GifChannel + DMA_CHCR) & ~ChcrStr);
    u32 csr;
    std::memcpy(&csr, gsPrivRegs.image + GS_CSR, 4);
    csr = (csr & ~(3u << 14)) | (1u << 14);
    std::memcpy(gsPrivRegs.image + GS_CSR, &csr, 4);
    vifSetBits(D_STAT, 1u << 2);
    vifSetBits(GIF_STAT, 0, GifStatFqc);
    gifChainDone = false;
    gifStepCycles = 0;
    if (eeHwWord(D_STAT) & (1u << 18))
        eeTestDmacIrq();
}
} // namespace

bool vif0TransferData(const u32* words, u32 count, bool tagTransfer)
{
    return transferData<0>(words, count, tagTransfer);
}

bool vif1TransferData(const u32* words, u32 count, bool tagTransfer)
{
    return transferData<1>(words, count, tagTransfer);
}

void vif1ApplyMskPath3()
{
    const u32 mask = mskPath3Pending & 1;
    vif1Regs.set(VifMskPath3, mask);
    vifSetBits(GIF_STAT, mask ? GifStatM3p : 0, mask ? 0 : GifStatM3p);
    if (mask == 0 && (eeHwWord(GIF_STAT) & GifStatP3q))
    {
        if (gsSignalPending)
            eeScheduleEvent(EeEvent_Gif, 128);
        else
        {
            if (gifPath3State() > 2 && gifApath() == 3)
            {
                gifArbitrationState = (gifArbitrationState & ~0xF00u) | 0x500u;
                vifSetBits(GIF_STAT, 0, GifStatOph | (3u << GifStatApathShift));
                if (eeHwWord(GIF_STAT) & GifStatP1q)
                    gifFlushPath1Queue();
            }
            if (eeHwWord(GifChannel + DMA_CHCR) & ChcrStr)
            {
                if ((eeHwWord(GifChannel + DMA_QWC) & 0xFFFF) == 0 && gifChainDone)
                    gifEndDma();
                else if (eeHwWord(D_CTRL) & DCtrlDmae)
                    gifTransferStep();
                else
                {
                    Console.WriteLine("gs dma masked, re-scheduling...");
                    eeScheduleEvent(EeEvent_Gif, 64);
                }
            }
        }
    }
    mskPath3Pending = 0;
}

void vifCodesReset(int unitIndex)
{
    packetWordsAtVuStart[unitIndex] = 0;
    if (unitIndex == 1)
        directPartialQword = {};
}
