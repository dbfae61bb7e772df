/*
 * Runs the IPU's commands as restartable steps over a stream that arrives in pieces. ipuCmdWrite
 * records the command word in ipuCommandState and hands it to ipuProcessCommand, which either
 * finishes it or leaves it current, so that a later call carries on from the saved progress. Input
 * passes from ipuFifoInWrite through an eight-quadword ring into the two-quadword window of
 * ipuBitReader, where a fill must succeed before bits are peeked or consumed. Output passes
 * through a second ring, from ipuFifoOutWrite to ipuFifoOutRead. A savestate restores all of this
 * raw, so ipuFreezeState brings positions and counts back into range after a load.
 */
#include "Ipu.h"

#include <algorithm>
#include <cstring>

#include "DMA/Dmac.h"
#include "Hw/Hw.h"
#include "IpuDecode.h"
#include "EE/R5900.h"
#include "EE/R5900Events.h"
#include "System/SaveState.h"
#include "Utilities/Console.h"

IpuBitReader ipuBitReader = {};
u32 ipuCodedBlockPattern = 0;
IpuFifos ipuFifo = {};
IpuCommandState ipuCommandState = {0, {}, 0xFFFFFFFF};
u16 ipuVqClut[16] = {};
u8 ipuTh0 = 0;
u8 ipuTh1 = 0;

namespace
{
// The values of the top four bits of a command word, which ipuCmdWrite and ipuProcessCommand
// switch on.
enum IpuCommandCode : u32
{
    IpuBclr = 0,
    IpuIdec = 1,
    IpuBdec = 2,
    IpuVdec = 3,
    IpuFdec = 4,
    IpuSetiq = 5,
    IpuSetvq = 6,
    IpuCsc = 7,
    IpuPack = 8,
    IpuSetth = 9,
};

constexpr u32 NoCommand = 0xFFFFFFFF;
// Wraps a ring position: positions go up in steps of 4 words, so after 28 comes (28 + 4) & 28 = 0.
constexpr u32 FifoPosMask = 28;
// The longest motion code, without its sign bit.
constexpr u32 LongestMotionCode = 10;

void setBits(u32 addr, u32 bits)
{
    setEeHwWord(addr, eeHwWord(addr) | bits);
}

void clearBits(u32 addr, u32 bits)
{
    setEeHwWord(addr, eeHwWord(addr) & ~bits);
}

u32 outCount()
{
    return (eeHwWord(IPU_CTRL) & IPU_CTRL_OFC) >> IPU_CTRL_OFC_SHIFT;
}

// The count is not masked, so it must fit the four-bit field; the callers keep it within 0-8.
void setOutCount(u32 count)
{
    setEeHwWord(IPU_CTRL, (eeHwWord(IPU_CTRL) & ~IPU_CTRL_OFC) | (count << IPU_CTRL_OFC_SHIFT));
}

u32 advancePos(u32 pos)
{
    return (pos + 4) & FifoPosMask;
}

// This zeroes BP, IFC and FP along with the ring, so a caller that wants a starting bit position
// has to set BP afterwards.
void clearInFifo()
{
    std::memset(&ipuFifo.in, 0, sizeof(ipuFifo.in));
    ipuBitReader = {};
}

// Zeroing alone would leave command word 0, which reads as BCLR, so the idle marker has to be
// stored after it.
void clearCommandState()
{
    ipuCommandState = {};
    ipuCommandState.current = NoCommand;
}

// The end of a command that went through ipuProcessCommand. BCLR and SETTH finish inside
// ipuCmdWrite, which raises the same interrupt itself.
void completeCommand()
{
    clearBits(IPU_CTRL, IPU_BUSY);
    ipuCommandState.current = NoCommand;
    eeRaiseIntc(INTC_IPU);
}

// A parked toIPU channel waits for this FIFO to run low.
bool toIpuParked()
{
    // Both tests are needed: the delay slot counts as the parked marker only while the event is
    // not pending.
    return !(cpuRegs.pendingEvents & (1u << EeEvent_ToIpu)) &&
           cpuRegs.eventDelay[EeEvent_ToIpu] == IpuToIpuParked;
}

const u8* windowBytes()
{
    return reinterpret_cast<const u8*>(ipuBitReader.window);
}

// ---- Variable-length codes of VDEC -------------------------------------------------------------

// A code of `length` bits, right-aligned in `code`.
struct VlcEntry
{
    u16 code;
    u8 length;
    s8 value;
};

// Table B-10 without the sign bit that follows every code but the first: the magnitude.
constexpr VlcEntry MotionCodes[] = {
    {0x1, 1, 0},    {0x1, 2, 1},   {0x1, 3, 2},   {0x1, 4, 3},   {0x3, 6, 4},   {0x5, 7, 5},
    {0x4, 7, 6},    {0x3, 7, 7},   {0xB, 9, 8},   {0xA, 9, 9},   {0x9, 9, 10},  {0x11, 10, 11},
    {0x10, 10, 12}, {0xF, 10, 13}, {0xE, 10, 14}, {0xD, 10, 15}, {0xC, 10, 16},
};

// Table B-11.
constexpr VlcEntry DmvectorCodes[] = {{0x0, 1, 0}, {0x2, 2, 1}, {0x3, 2, -1}};

// The entry whose code starts the bits at BP, or null; `longest` bits are looked at.
template <size_t N>
const VlcEntry* matchCode(const VlcEntry (&table)[N], u32 longest)
{
    const u32 bits = ipuPeekBits(longest);
    // No code is the start of another, so at most one entry fits and the table order does not
    // matter. With ten bits 0000110000 (48), the six-bit entry 0x3 matches because 48 >> (10 - 6)
    // = 3, giving magnitude 4.
    for (const VlcEntry& e : table)
        if ((bits >> (longest - e.length)) == e.code)
            return &e;
    return nullptr;
}

s32 motionCode()
{
    // Bits that match no code give 0 and consume nothing. The bits 011 match code 01 (magnitude
    // 1), then the sign bit 1 makes the result -1, three bits in all.
    const VlcEntry* e = matchCode(MotionCodes, LongestMotionCode);
    if (!e)
        return 0;
    ipuAdvanceBits(e->length);
    if (e->value == 0)
        return 0;
    return ipuGetBits(1) ? -e->value : e->value;
}

s32 dmvector()
{
    // The codes 0, 10 and 11 cover every two-bit value, so a match is certain and the pointer
    // needs no null test. A new table with gaps would need one.
    const VlcEntry* e = matchCode(DmvectorCodes, 2);
    ipuAdvanceBits(e->length);
    return e->value;
}

// VDEC's table 1 reads the macroblock type of IPU_CTRL.PCT's picture with no motion or DCT type
// bits after it; the decoder's own picture settings are left as they were.
s32 vdecMacroblockType()
{
    IpuDecoderState& d = ipuDecoderState;
    // The type and the flag are borrowed for one call of ipuMacroblockModes and put back, because
    // the decoder state outlives this command.
    const s32 savedType = d.codingType;
    const s32 savedFrameDct = d.framePredFrameDct;
    d.codingType = static_cast<s32>((eeHwWord(IPU_CTRL) & IPU_CTRL_PCT) >> IPU_CTRL_PCT_SHIFT);
    d.framePredFrameDct = 1;
    const s32 modes = ipuMacroblockModes();
    d.codingType = savedType;
    d.framePredFrameDct = savedFrameDct;
    return modes;
}

// ---- The simple commands' steps ------------------------------------------------------------------

// Each returns true when its command is done.

bool vdecStep()
{
    // Step 0 decodes and consumes the code; step 1 only waits for the 32 bits that IPU_TOP shows.
    // Keeping the step in ipuCommandState stops a retry after a failed second fill from decoding a
    // second code.
    s32& step = ipuCommandState.progress[0];
    if (step == 0)
    {
        if (!ipuFillWindow(32))
            return false;
        s32 value = 0;
        // Bits 26-27 of the command word choose the code table. A negative result keeps its low 16
        // bits: -1 is stored in IPU_CMD as 0x1FFFF.
        switch ((ipuCommandState.current >> 26) & 3)
        {
            case 0:
                value = ipuMacroblockIncrement();
                // macroblock_stuffing exists in MPEG-1 streams only.
                if (value == IpuMacroblockStuffing && !(eeHwWord(IPU_CTRL) & IPU_CTRL_MP1))
                    value = 0;
                break;
            case 1:
                value = vdecMacroblockType();
                break;
            case 2:
                value = motionCode();
                break;
            default:
                value = dmvector();
                break;
        }
        // The upper half of the result always reads 1.
        setEeHwWord(IPU_CMD, (static_cast<u32>(value) & 0xFFFF) | 0x10000);
        clearBits(IPU_CTRL, IPU_CTRL_ECD);
        step = 1;
    }
    // The decode has moved BP on, so the earlier fill no longer guarantees 32 bits from here.
    if (!ipuFillWindow(32))
        return false;
    setEeHwWord(IPU_TOP, ipuPeekBits(32));
    clearBits(IPU_CMD_BUSY_WORD, IPU_BUSY);
    clearBits(IPU_TOP_BUSY_WORD, IPU_BUSY);
    return true;
}

bool fdecStep()
{
    if (!ipuFillWindow(32))
        return false;
    // The bits are peeked, not consumed: the stream moves only by the skip count that ipuCmdWrite
    // applied. A following FDEC with a skip of 0 returns the same word.
    const u32 bits = ipuPeekBits(32);
    setEeHwWord(IPU_CMD, bits);
    setEeHwWord(IPU_TOP, bits);
    clearBits(IPU_CMD_BUSY_WORD, IPU_BUSY);
    clearBits(IPU_TOP_BUSY_WORD, IPU_BUSY);
    return true;
}

// Reads of 8 bytes into a table until `reads` of them are done.
bool loadTable(u8* table, s32 reads)
{
    // The count of finished reads lives in the command state. A read that fails takes nothing, so
    // the next call repeats just that read and the table has no gap.
    s32& done = ipuCommandState.progress[0];
    for (; done < reads; ++done)
        if (!ipuGetBits64(table + done * 8))
            return false;
    return true;
}

bool setiqStep()
{
    IpuDecoderState& d = ipuDecoderState;
    // Bit 27 of the command word picks the matrix; eight reads of 8 bytes fill its 64 entries.
    const bool nonIntra = (ipuCommandState.current >> 27) & 1;
    return loadTable(nonIntra ? d.nonIntraQuantMatrix : d.intraQuantMatrix, 8);
}

bool setvqStep()
{
    // Four reads of 8 bytes fill the 16 two-byte entries, stored in stream order without swapping
    // bytes.
    return loadTable(reinterpret_cast<u8*>(ipuVqClut), 4);
}

// How many quadwords of the FIFO its positions say it holds, taking `count` as right when they
// disagree.
void checkFifo(IpuFifo& fifo, u32& count)
{
    count = std::min(count, 8u);
    fifo.readPos &= FifoPosMask;
    // A full ring and an empty one have equal positions, so only the count can tell them apart and
    // the write position is derived from it. With readPos 20 and count 5, (20 + 20) & 28 = 8.
    fifo.writePos = (fifo.readPos + count * 4) & FifoPosMask;
}

// What a savestate gave the command state: a step the command has, and table reads it can do.
void checkCommandState()
{
    IpuCommandState& c = ipuCommandState;
    s32& step = c.progress[0];
    switch (c.current >> 28)
    {
        case IpuVdec:
            step = std::clamp(step, 0, 1);
            break;
        case IpuSetiq:
            // The upper limit is the finished count, 8 here and 4 for SETVQ: loadTable then reads
            // nothing more and the command completes. A larger or negative value would misplace
            // the reads.
            step = std::clamp(step, 0, 8);
            break;
        case IpuSetvq:
            step = std::clamp(step, 0, 4);
            break;
        case IpuCsc:
        case IpuPack:
            // The low 11 bits of the command word are the macroblock count, so the index may equal
            // it but not pass it.
            c.index = std::clamp(c.index, 0, static_cast<s32>(c.current & 0x7FF));
            break;
        default:
            break;
    }
    // Output positions are quadwords of the largest output buffer (64 quadwords of RGB32).
    IpuDecoderState& d = ipuDecoderState;
    if (d.outPosition < 0 || d.outRemaining < 0 || d.outPosition + d.outRemaining > 64)
        d.outPosition = d.outRemaining = 0;
    // Falls back to 1, the 9-bit precision that ipuCtrlWrite also substitutes for an invalid
    // value.
    if (d.intraDcPrecision < 0 || d.intraDcPrecision > 2)
        d.intraDcPrecision = 1;
}
} // namespace

// ---- FIFOs -------------------------------------------------------------------------------------

u32 ipuFifoInWrite(const u128* source, u32 count)
{
    IpuFifo& fifo = ipuFifo.in;
    // Relies on IFC being at most 8, since the unsigned subtraction would wrap otherwise. With IFC
    // 6 and count 5, two quadwords are taken and the caller keeps the other three.
    const u32 n = std::min(count, 8 - ipuBitReader.IFC);
    for (u32 i = 0; i < n; ++i)
    {
        std::memcpy(&fifo.data[fifo.writePos / 4], source + i, sizeof(u128));
        fifo.writePos = advancePos(fifo.writePos);
    }
    ipuBitReader.IFC += n;
    return n;
}

u32 ipuFifoInRead(u128* destination)
{
    // Tested before the empty check, so that a read from an empty FIFO still wakes the channel;
    // otherwise a command short of data would wait on a channel that is itself waiting.
    if (ipuBitReader.IFC < 3 && toIpuParked())
        dmaScheduleCompletion(EeEvent_ToIpu, 32);
    if (ipuBitReader.IFC == 0)
        return 0;
    IpuFifo& fifo = ipuFifo.in;
    std::memcpy(destination, &fifo.data[fifo.readPos / 4], sizeof(u128));
    fifo.readPos = advancePos(fifo.readPos);
    --ipuBitReader.IFC;
    return 1;
}

u32 ipuFifoOutWrite(const u128* source, u32 count)
{
    // Drains first to make room. The held count must be read after this call, because the drain
    // changes OFC.
    ipu0Transfer();
    IpuFifo& fifo = ipuFifo.out;
    const u32 held = outCount();
    const u32 n = std::min(count, 8 - held);
    for (u32 i = 0; i < n; ++i)
    {
        std::memcpy(&fifo.data[fifo.writePos / 4], source + i, sizeof(u128));
        fifo.writePos = advancePos(fifo.writePos);
    }
    setOutCount(held + n);
    // What was just taken moves on at once, so the last output of a command does not wait for
    // more output that never comes.
    ipu0Transfer();
    return n;
}

u32 ipuFifoOutRead(u128* destination, u32 count)
{
    IpuFifo& fifo = ipuFifo.out;
    const u32 held = outCount();
    const u32 n = std::min(count, held);
    for (u32 i = 0; i < n; ++i)
    {
        std::memcpy(destination + i, &fifo.data[fifo.readPos / 4], sizeof(u128));
        fifo.readPos = advancePos(fifo.readPos);
    }
    setOutCount(held - n);
    return n;
}

// ---- Bit reader ----------------------------------------------------------------------------------

bool ipuFillWindow(u32 bits)
{
    IpuBitReader& r = ipuBitReader;
    // Fills both quadwords whenever it can, whatever was asked for. Quadwords already moved stay
    // in the window when the result is false, so a retry loses nothing.
    while (r.FP < 2 && ipuFifoInRead(&r.window[r.FP]))
        ++r.FP;
    // Two quadwords always suffice: BP is at most 127 and a request at most 64 bits, 191 of 256.
    // With one, BP 96 and 32 bits just fit, while BP 100 needs the second.
    return r.FP == 2 || (r.FP == 1 && r.BP + bits <= 128);
}

u32 ipuPeekBits(u32 count)
{
    // A count of 0 would shift a 64-bit value by 64 below, which is undefined in C++.
    if (count == 0)
        return 0;
    const u8* w = windowBytes();
    const u32 first = ipuBitReader.BP >> 3;
    u64 bits = 0;
    for (u32 i = 0; i < 8; ++i)
        bits = (bits << 8) | w[first + i];
    // The left shift drops the bits before BP within its byte, at most 7, which leaves at least 57
    // valid bits for a peek of up to 32. For BP 13 and count 4, loading starts at byte 1, five
    // bits are shifted out and the top four remain.
    return static_cast<u32>((bits << (ipuBitReader.BP & 7)) >> (64 - count));
}

void ipuAdvanceBits(u32 count)
{
    IpuBitReader& r = ipuBitReader;
    r.BP += count;
    // Brings BP back to 0-127, giving up one quadword for each 128 bits passed. From BP 120, an
    // advance of 20 gives 140, so one quadword goes and BP becomes 12.
    while (r.BP >= 128)
    {
        r.BP -= 128;
        if (r.FP == 2)
        {
            // BP counts from window[0], so the second quadword has to move to the front; the next
            // fill loads a new one behind it.
            r.window[0] = r.window[1];
            r.FP = 1;
        }
        else if (r.FP == 1)
        {
            r.FP = 0;
        }
        else
        {
            // Bits skipped before they reached the window: their quadword is dropped.
            u128 skipped;
            ipuFifoInRead(&skipped);
        }
    }
}

u32 ipuGetBits(u32 count)
{
    const u32 bits = ipuPeekBits(count);
    ipuAdvanceBits(count);
    return bits;
}

bool ipuGetBits64(u8* destination)
{
    if (!ipuFillWindow(64))
        return false;
    // An unaligned position needs nine source bytes: with a shift of 3, each output byte joins the
    // low five bits of one byte to the top three of the next. BP starts in byte 15 at the latest,
    // so the ninth is still inside the 32-byte window.
    const u8* w = windowBytes() + (ipuBitReader.BP >> 3);
    const u32 shift = ipuBitReader.BP & 7;
    for (u32 i = 0; i < 8; ++i)
        destination[i] = shift ? static_cast<u8>((w[i] << shift) | (w[i + 1] >> (8 - shift))) : w[i];
    ipuAdvanceBits(64);
    return true;
}

bool ipuPeekBits8(u8* destination)
{
    if (!ipuFillWindow(8))
        return false;
    *destination = static_cast<u8>(ipuPeekBits(8));
    return true;
}

// ---- Registers and commands ----------------------------------------------------------------------

void ipuCtrlWrite(u32 value)
{
    // A write reaches only IDP, bits 20-26 and RST. The FIFO counts, CBP, ECD, SCD and BUSY keep
    // their values, because the IPU itself maintains them.
    constexpr u32 Written = IPU_CTRL_IDP | 0x07F00000 | IPU_CTRL_RST;
    constexpr u32 Kept = 0xFFFF | IPU_BUSY;
    u32 ctrl = (eeHwWord(IPU_CTRL) & Kept) | (value & Written);
    if ((ctrl & IPU_CTRL_IDP) == IPU_CTRL_IDP)
    {
        Console.WriteLine("IPU Invalid Intra DC Precision, switching to 9 bits");
        ctrl = (ctrl & ~IPU_CTRL_IDP) | (1u << IPU_CTRL_IDP_SHIFT);
    }
    setEeHwWord(IPU_CTRL, ctrl);
    // ipuReset zeroes IPU_CTRL, so other fields written together with RST do not survive.
    if (ctrl & IPU_CTRL_RST)
        ipuReset();
}

void ipuCmdWrite(u32 command)
{
    clearBits(IPU_CTRL, IPU_CTRL_ECD | IPU_CTRL_SCD);
    // Clears the index and step progress of the previous command; leftovers would make the new one
    // start partway through.
    ipuCommandState = {};
    ipuCommandState.current = command;

    const u32 code = command >> 28;
    switch (code)
    {
        case IpuBclr:
            clearInFifo();
            clearBits(IPU_CTRL, IPU_CTRL_IFC | IPU_BUSY);
            clearBits(IPU_CMD_BUSY_WORD, IPU_BUSY);
            // Has to follow clearInFifo, which zeroes BP. The mask keeps the position inside the
            // first quadword.
            ipuBitReader.BP = command & 0x7F;
            eeRaiseIntc(INTC_IPU);
            return;
        case IpuSetth:
            ipuTh0 = static_cast<u8>(command);
            ipuTh1 = static_cast<u8>(command >> 16);
            clearBits(IPU_CTRL, IPU_BUSY);
            eeRaiseIntc(INTC_IPU);
            return;
        case IpuIdec:
        case IpuBdec:
        case IpuVdec:
        case IpuFdec:
            // The skip of 0-63 bits is applied here and not in the steps, since a step can run
            // several times for one command. The window may still be empty at this point, a case
            // ipuAdvanceBits handles.
            ipuAdvanceBits(command & 0x3F);
            if (code == IpuIdec)
                ipuIdecSetUp(command);
            else if (code == IpuBdec)
                ipuBdecSetUp(command);
            else
                setBits(IPU_CMD_BUSY_WORD, IPU_BUSY);
            // IPU_TOP stays busy until the command has put its following bits there; vdecStep and
            // fdecStep clear the flag right after storing them.
            setBits(IPU_TOP_BUSY_WORD, IPU_BUSY);
            break;
        case IpuSetiq:
            ipuAdvanceBits(command & 0x3F);
            break;
        default:
            break;
    }
    // BUSY has to be set before the command runs: one that finishes at once clears it in
    // completeCommand, and the reverse order would leave it set with nothing running.
    setBits(IPU_CTRL, IPU_BUSY);
    ipuProcessCommand();
}

// Does one pass over the current command. A handler that returns false has run short, so the
// command word and BUSY stay as they are and the next call enters the same handler again.
void ipuProcessCommand()
{
    if (ipuCommandState.current == NoCommand)
    {
        // Nothing to run: a busy flag without a command is dropped.
        clearBits(IPU_CTRL, IPU_BUSY);
        return;
    }
    bool done = true;
    switch (ipuCommandState.current >> 28)
    {
        case IpuIdec:
            done = ipuDecodeSlice();
            break;
        case IpuBdec:
            done = ipuDecodeMacroblock();
            if (done)
            {
                // Both busy flags drop only once the whole macroblock is done, not on a pass that
                // stopped early.
                clearBits(IPU_CMD_BUSY_WORD, IPU_BUSY);
                clearBits(IPU_TOP_BUSY_WORD, IPU_BUSY);
            }
            break;
        case IpuVdec:
            done = vdecStep();
            break;
        case IpuFdec:
            done = fdecStep();
            break;
        case IpuSetiq:
            done = setiqStep();
            break;
        case IpuSetvq:
            done = setvqStep();
            break;
        case IpuCsc:
            done = ipuCscMacroblocks();
            break;
        case IpuPack:
            done = ipuPackMacroblocks();
            break;
        default:
            // BCLR and SETTH are done when written; codes 10-15 have nothing to do.
            break;
    }
    if (done)
        completeCommand();
}

void ipuReset()
{
    ipuFifo = {};
    ipuBitReader = {};
    ipuCodedBlockPattern = 0;
    // Clears BUSY and also OFC, which has to agree with the output FIFO emptied above. The colour
    // table, the thresholds and ipuDecoderState are left alone, unlike in ipuHardReset.
    setEeHwWord(IPU_CTRL, 0);
    setEeHwWord(IPU_TOP, 0);
    setEeHwWord(IPU_TOP_BUSY_WORD, 0);
    clearCommandState();
    clearBits(IPU_CMD_BUSY_WORD, IPU_BUSY);
}

void ipuHardReset()
{
    // The 64 bytes are the four 16-byte register slots from IPU_CMD to IPU_TOP, including the busy
    // words.
    std::memset(eeHwRegs.image + (IPU_CMD & 0xFFFF), 0, 64);
    ipuBitReader = {};
    ipuFifo = {};
    ipuDecoderState = {};
    // The zeroed decoder state is not a valid start: 3 is MPEG-2's code for a frame picture.
    ipuDecoderState.pictureStructure = 3;
    clearCommandState();
    // A reset machine starts from the same IPU whatever ran before it.
    ipuCodedBlockPattern = 0;
    std::memset(ipuVqClut, 0, sizeof(ipuVqClut));
    ipuTh0 = ipuTh1 = 0;
}

void ipuFreezeState(SavestateStream& state)
{
    // The order and sizes of these records are the stored format, so moving or resizing one makes
    // existing savestates unreadable.
    state.FreezeTag("IPU");
    state.Freeze(ipuFifo);
    state.Freeze(ipuBitReader);
    state.Freeze(ipuVqClut);
    state.Freeze(ipuTh0);
    state.Freeze(ipuTh1);
    state.Freeze(ipuCodedBlockPattern);
    state.Freeze(ipuDecoderState);
    state.Freeze(ipuCommandState);
    if (!state.IsLoading())
        return;

    // The register image came back before this section: its OFC counts the output FIFO.
    IpuBitReader& r = ipuBitReader;
    checkFifo(ipuFifo.in, r.IFC);
    // OFC can read as high as 15; checkFifo limits the copy to 8, and it must then be written back
    // so that register and ring agree.
    u32 held = outCount();
    checkFifo(ipuFifo.out, held);
    setOutCount(held);
    // Both values index the window. A BP above 127 would let peeks run past its end, and with FP
    // above 2 ipuFillWindow would never succeed again.
    r.BP &= 127;
    r.FP = std::min(r.FP, 2u);
    checkCommandState();
}
