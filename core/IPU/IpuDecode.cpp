// The IPU's picture commands as step machines. Every syntax element is read whole: the window is
// filled for the element's full length before any of it is consumed, so a step that returns for
// want of data leaves the bit position at the element's start and resumes by reading it again.

#include "IpuDecode.h"

#include <algorithm>
#include <cstring>

#include "DMA/Dmac.h"
#include "Hw/Hw.h"
#include "Ipu.h"
#include "IpuVlc.h"
#include "Utilities/Console.h"

alignas(16) IpuDecoderState ipuDecoderState;

namespace
{
constexpr u32 FROM_IPU_CHCR = 0x1000B000;
constexpr u32 FROM_IPU_QWC = 0x1000B020;

// The words of ipuCommandState.progress the machines keep.
enum : u32
{
    StepWord,       // the command's step
    BlockWord,      // block of the macroblock, 0-5
    BlockPhaseWord, // 0 before the block's start (its DC), 1 in its AC codes
    PositionWord,   // scan position of the last coefficient + 1 (0: none yet)
    IncrementWord,  // running macroblock address increment
    ReadWord,       // 64-bit reads done of a CSC or PACK macroblock
};

// The machines count in unsigned words: a negative value thawed from a savestate reads as past
// every step and position, which ends the step or block.
u32& progress(u32 word)
{
    return reinterpret_cast<u32&>(ipuCommandState.progress[word]);
}

void setCtrlBits(u32 bits, bool set)
{
    u32 ctrl = eeHwWord(IPU_CTRL);
    setEeHwWord(IPU_CTRL, set ? ctrl | bits : ctrl & ~bits);
}

s32 quantiserScaleOf(u32 code)
{
    code &= 31;
    return ipuDecoderState.qScaleType ? ipuNonLinearQuantiserScale[code] : s32(code * 2);
}

// The IPU_CTRL fields both decoding commands take.
void takeCtrlFields()
{
    IpuDecoderState& d = ipuDecoderState;
    u32 ctrl = eeHwWord(IPU_CTRL);
    d.intraDcPrecision = (ctrl & IPU_CTRL_IDP) >> IPU_CTRL_IDP_SHIFT;
    d.alternateScan = (ctrl & IPU_CTRL_AS) != 0;
    d.intraVlcFormat = (ctrl & IPU_CTRL_IVF) != 0;
    d.qScaleType = (ctrl & IPU_CTRL_QST) != 0;
    d.mpeg1 = (ctrl & IPU_CTRL_MP1) != 0;
}

void resetDcPredictors()
{
    IpuDecoderState& d = ipuDecoderState;
    for (s16& predictor : d.dcPredictor)
        predictor = s16(128 << (d.intraDcPrecision & 3));
}

// The window holds at least 16 bits at `bits`; makes it hold `total`. False when the FIFO cannot.
bool widen(u32& bits, u32 total)
{
    if (total <= 16)
        return true;
    if (!ipuFillWindow(total))
        return false;
    bits = ipuPeekBits(32);
    return true;
}

// The intra block's DC: dct_dc_size and the differential, read together.
bool intraDc(u32 block)
{
    IpuDecoderState& d = ipuDecoderState;
    if (!ipuFillWindow(16))
        return false;
    u32 bits = ipuPeekBits(32);
    const IpuVlcCode* code =
        block < 4 ? ipuMatchCode(ipuDcSizeLuma, bits) : ipuMatchCode(ipuDcSizeChroma, bits);
    // Both size tables are complete: some code always matches.
    u32 size = u32(code->value);
    u32 total = code->length + size;
    if (!widen(bits, total))
        return false;
    s32 differential = 0;
    if (size)
    {
        s32 value = s32((bits << code->length) >> (32 - size));
        differential = (value >> (size - 1)) ? value : value - (1 << size) + 1;
    }
    ipuAdvanceBits(total);
    s16& predictor = d.dcPredictor[block < 4 ? 0 : block - 3];
    predictor = s16(predictor + differential);
    d.block[0] = s16(predictor * (1 << (3 - (d.intraDcPrecision & 3))));
    return true;
}

s32 oddify(s32 magnitude)
{
    return (magnitude - 1) | 1;
}

enum class CodeResult
{
    Stored,
    BlockDone,
    NeedData,
};

// One coefficient code after the ones already read (a non-intra block's first code has its own
// form for run 0, level 1).
CodeResult readCoefficient(bool intra)
{
    IpuDecoderState& d = ipuDecoderState;
    if (!ipuFillWindow(16))
        return CodeResult::NeedData;
    u32 bits = ipuPeekBits(32);
    u32& position = progress(PositionWord);
    s32 run, level;
    bool escape = false;
    u32 total;
    if (!intra && position == 0 && (bits >> 31))
    {
        run = 0;
        level = 1;
        total = 2;
    }
    else
    {
        const IpuDctCode* code = (intra && d.intraVlcFormat && !d.mpeg1)
                                     ? ipuMatchDct(ipuDctTableOne, ipuDctShortOne, bits)
                                     : ipuMatchDct(ipuDctTableZero, ipuDctShortZero, bits);
        // A code that matches nothing ends the block where it stands.
        if (!code)
            return CodeResult::BlockDone;
        if (code->run == IpuDctEndOfBlock)
        {
            ipuAdvanceBits(code->length);
            return CodeResult::BlockDone;
        }
        if (code->run == IpuDctEscape)
        {
            escape = true;
            total = code->length + 6 + (d.mpeg1 ? 8 : 12);
            if (!widen(bits, total))
                return CodeResult::NeedData;
            run = s32((bits << code->length) >> 26);
            if (!d.mpeg1)
                level = s32(bits << (code->length + 6)) >> 20;
            else
            {
                level = s8(bits >> (32 - total));
                if ((level & 0x7F) == 0)
                {
                    total += 8;
                    if (!widen(bits, total))
                        return CodeResult::NeedData;
                    level = s32((bits >> (32 - total)) & 0xFF) + 2 * level;
                }
            }
        }
        else
        {
            run = code->run;
            level = code->level;
            total = code->length + 1;
            if (!widen(bits, total))
                return CodeResult::NeedData;
        }
    }
    bool negative = escape ? level < 0 : ((bits >> (32 - total)) & 1);
    ipuAdvanceBits(total);

    // The position advances by run + 1 from the last coefficient; past 63 the block ends.
    u32 at = position + u32(run);
    if (at > 63)
    {
        position = 64;
        return CodeResult::BlockDone;
    }
    position = at + 1;

    s32 value;
    s32 scale = d.quantiserScale;
    if (intra)
    {
        // Escape levels carry their sign into the shift; table levels take it afterwards.
        value = (level * scale * d.intraQuantMatrix[at]) >> 4;
    }
    else
    {
        s32 weight = d.nonIntraQuantMatrix[at];
        value = escape ? ((2 * level + (level < 0 ? -1 : 1)) * weight * scale) >> 5
                       : ((2 * level + 1) * weight * scale) >> 5;
    }
    if (escape)
    {
        if (d.mpeg1)
            value = level < 0 ? -oddify(std::abs(value)) : oddify(std::abs(value));
    }
    else
    {
        if (d.mpeg1)
            value = oddify(value);
        if (negative)
            value = -value;
    }
    const u8* scan = d.alternateScan ? ipuScanAlternate : ipuScanZigzag;
    d.block[scan[at]] = s16(std::clamp(value, -2048, 2047));
    return CodeResult::Stored;
}

bool readBlock(bool intra)
{
    for (;;)
    {
        CodeResult result = readCoefficient(intra);
        if (result != CodeResult::Stored)
            return result == CodeResult::BlockDone;
    }
}

// Where block b of the macroblock goes in yuv8 and yuv16, and the row stride there.
u32 blockOffset(u32 block)
{
    if (block >= 4)
        return block == 4 ? 256 : 320;
    bool interlaced = ipuDecoderState.macroblockModes & IpuMacroblockInterlacedDct;
    return (block & 1) * 8 + (block >> 1) * (interlaced ? 16 : 128);
}

u32 blockStride(u32 block)
{
    if (block >= 4)
        return 8;
    return (ipuDecoderState.macroblockModes & IpuMacroblockInterlacedDct) ? 32 : 16;
}

// The six blocks of the macroblock, from the block and coefficient where the last call stopped.
bool decodeBlocks(bool intra)
{
    IpuDecoderState& d = ipuDecoderState;
    u32& block = progress(BlockWord);
    u32& phase = progress(BlockPhaseWord);
    for (; block < 6; ++block, phase = 0)
    {
        if (!intra && !(d.codedBlockPattern & (0x20 >> block)))
            continue;
        if (phase == 0)
        {
            std::memset(d.block, 0, sizeof(d.block));
            if (intra && !intraDc(block))
                return false;
            progress(PositionWord) = intra ? 1 : 0;
            phase = 1;
        }
        if (!readBlock(intra))
            return false;
        if (intra)
            ipuIdctCopy(d.yuv8 + blockOffset(block), blockStride(block));
        else
            ipuIdctResidual(d.yuv16 + blockOffset(block), blockStride(block));
    }
    return true;
}

void startOutput(s32 quadwords)
{
    ipuDecoderState.outPosition = 0;
    ipuDecoderState.outRemaining = quadwords;
}

// Hands the rest of `source` (`size` quadwords) to the output FIFO; true when all is taken.
bool output(const void* source, s32 size)
{
    IpuDecoderState& d = ipuDecoderState;
    // A thawed position outside the source outputs nothing more.
    if (d.outPosition < 0 || d.outRemaining < 0 || d.outPosition > size ||
        d.outRemaining > size - d.outPosition)
        d.outRemaining = 0;
    const u128* quadwords = static_cast<const u128*>(source);
    while (d.outRemaining > 0)
    {
        u32 taken =
            std::min(ipuFifoOutWrite(quadwords + d.outPosition, u32(d.outRemaining)), u32(d.outRemaining));
        if (taken == 0)
            return false;
        d.outPosition += s32(taken);
        d.outRemaining -= s32(taken);
    }
    return true;
}

// Colour conversion with the thresholds, optionally signed, as rgb16 (32 quadwords) or rgb32 (64).
void convertMacroblock(bool toSigned, bool rgb16)
{
    IpuDecoderState& d = ipuDecoderState;
    ipuColourConvert();
    ipuApplyThresholds();
    if (toSigned)
        for (u8* pixel : d.rgb32)
            for (u32 k = 0; k < 3; ++k)
                pixel[k] ^= 0x80;
    if (rgb16)
        ipuPackRgb16();
    startOutput(rgb16 ? 32 : 64);
}

bool outputPixels(bool rgb16)
{
    IpuDecoderState& d = ipuDecoderState;
    return rgb16 ? output(d.rgb16, 32) : output(d.rgb32, 64);
}

// The end-of-slice check: a zero byte next aligns BP to a byte and sets SCD.
bool endOfSlice()
{
    u8 next;
    if (!ipuPeekBits8(&next))
        return false;
    if (next == 0)
    {
        ipuAdvanceBits((8 - (ipuBitReader.BP & 7)) & 7);
        setCtrlBits(IPU_CTRL_SCD, true);
    }
    return true;
}

// IPU_TOP takes the next 32 bits; both BUSY bits clear.
bool loadTop()
{
    if (!ipuFillWindow(32))
        return false;
    setEeHwWord(IPU_TOP, ipuPeekBits(32));
    setEeHwWord(IPU_TOP_BUSY_WORD, eeHwWord(IPU_TOP_BUSY_WORD) & ~IPU_BUSY);
    setEeHwWord(IPU_CMD_BUSY_WORD, eeHwWord(IPU_CMD_BUSY_WORD) & ~IPU_BUSY);
    return true;
}

// Start of a decoding command: predictors, ECD and IPU_TOP.
void beginDecode(bool resetPredictors)
{
    if (resetPredictors)
        resetDcPredictors();
    setCtrlBits(IPU_CTRL_ECD, false);
    setEeHwWord(IPU_TOP, 0);
}

enum IdecStep : u32
{
    IdecStart,
    IdecModes,
    IdecQuant,
    IdecBlocks,
    IdecOutput,
    IdecIncrement,
    IdecEndOfSlice,
    IdecTop,
};

enum BdecStep : u32
{
    BdecStart,
    BdecPattern,
    BdecBlocks,
    BdecOutput,
    BdecEndOfSlice,
    BdecTop,
};

enum PictureStep : u32
{
    PictureRead,
    PictureOutput,
};

const u128 zeroIndices[8] = {};
} // namespace

void ipuIdecSetUp(u32 command)
{
    IpuDecoderState& d = ipuDecoderState;
    setEeHwWord(IPU_CTRL, (eeHwWord(IPU_CTRL) & ~IPU_CTRL_PCT) | (1u << IPU_CTRL_PCT_SHIFT));
    takeCtrlFields();
    d.codingType = 1;
    // QSC is a quantiser_scale_code like the one a macroblock carries, mapped the same way.
    d.quantiserScale = quantiserScaleOf(command >> 16);
    d.framePredFrameDct = !((command >> 24) & 1);
    d.sgn = (command >> 25) & 1;
    d.dte = (command >> 26) & 1;
    d.ofm = (command >> 27) & 1;
    d.dcReset = 1;
}

void ipuBdecSetUp(u32 command)
{
    IpuDecoderState& d = ipuDecoderState;
    takeCtrlFields();
    d.quantiserScale = quantiserScaleOf(command >> 16);
    d.dcReset = (command >> 26) & 1;
    d.macroblockModes = ((command >> 27) & 1) ? IpuMacroblockIntra : IpuMacroblockPattern;
    if ((command >> 25) & 1)
        d.macroblockModes |= IpuMacroblockInterlacedDct;
    std::memset(d.yuv8, 0, sizeof(d.yuv8));
    std::memset(d.yuv16, 0, sizeof(d.yuv16));
}

s32 ipuMacroblockModes()
{
    const IpuDecoderState& d = ipuDecoderState;
    u32 bits = ipuPeekBits(32);
    const IpuVlcCode* code;
    switch (d.codingType)
    {
        case 1:
            code = ipuMatchCode(ipuMacroblockTypeI, bits);
            break;
        case 2:
            code = ipuMatchCode(ipuMacroblockTypeP, bits);
            break;
        case 3:
            code = ipuMatchCode(ipuMacroblockTypeB, bits);
            break;
        case 4:
            ipuAdvanceBits(1);
            return (bits >> 31) ? IpuMacroblockIntra : 0;
        default:
            return 0;
    }
    if (!code)
        return 0;
    s32 modes = code->value;
    u32 used = code->length;
    bool predicted = d.codingType == 2 ? (modes & IpuMacroblockForward) != 0
                                       : d.codingType == 3 && !(modes & IpuMacroblockIntra);
    if (d.framePredFrameDct)
    {
        if ((d.codingType == 2 && (modes & IpuMacroblockForward)) || d.codingType == 3)
            modes |= IpuMacroblockFrameMotion;
    }
    else
    {
        if (predicted)
        {
            modes |= s32((bits << used) >> 30) << 6;
            used += 2;
        }
        if (modes & (IpuMacroblockIntra | IpuMacroblockPattern))
        {
            if ((bits << used) >> 31)
                modes |= IpuMacroblockInterlacedDct;
            used += 1;
        }
    }
    ipuAdvanceBits(used);
    return modes;
}

s32 ipuMacroblockIncrement()
{
    const IpuVlcCode* code = ipuMatchCode(ipuMacroblockIncrementCodes, ipuPeekBits(32));
    if (!code)
        return 0;
    ipuAdvanceBits(code->length);
    return code->value;
}

bool ipuIntraBlock()
{
    return readBlock(true);
}

bool ipuNonIntraBlock()
{
    return readBlock(false);
}

bool ipuDecodeSlice()
{
    IpuDecoderState& d = ipuDecoderState;
    u32& step = progress(StepWord);
    for (;;)
    {
        switch (step)
        {
            case IdecStart:
                beginDecode(true);
                step = IdecModes;
                break;
            case IdecModes:
                if (!ipuFillWindow(16))
                    return false;
                d.macroblockModes = ipuMacroblockModes();
                d.codedBlockPattern = 63;
                std::memset(d.yuv8, 0, sizeof(d.yuv8));
                std::memset(d.rgb32, 0, sizeof(d.rgb32));
                progress(BlockWord) = 0;
                progress(BlockPhaseWord) = 0;
                step = (d.macroblockModes & IpuMacroblockQuant) ? IdecQuant : IdecBlocks;
                break;
            case IdecQuant:
                if (!ipuFillWindow(16))
                    return false;
                d.quantiserScale = quantiserScaleOf(ipuPeekBits(32) >> 27);
                ipuAdvanceBits(5);
                step = IdecBlocks;
                break;
            case IdecBlocks:
                if (!decodeBlocks(true))
                    return false;
                convertMacroblock(d.sgn, d.ofm);
                step = IdecOutput;
                break;
            case IdecOutput:
                if (!outputPixels(d.ofm))
                    return false;
                step = IdecIncrement;
                break;
            case IdecIncrement:
            {
                if (!ipuFillWindow(16))
                    return false;
                s32 increment = ipuMacroblockIncrement();
                if (increment == IpuMacroblockEscape)
                    progress(IncrementWord) += 33;
                else if (increment == IpuMacroblockStuffing)
                    ;
                else if (increment == 0)
                {
                    ipuCodedBlockPattern = u32(d.codedBlockPattern);
                    setCtrlBits(IPU_CTRL_SCD, false);
                    step = IdecEndOfSlice;
                }
                else
                {
                    // Skipped macroblocks break the DC prediction.
                    if (progress(IncrementWord) + u32(increment) - 1 != 0)
                        resetDcPredictors();
                    progress(IncrementWord) = 0;
                    step = IdecModes;
                }
                break;
            }
            case IdecEndOfSlice:
                if (!endOfSlice())
                    return false;
                step = IdecTop;
                break;
            case IdecTop:
                if (!loadTop())
                    return false;
                if ((eeHwWord(FROM_IPU_CHCR) & 0x100) && eeHwWord(FROM_IPU_QWC) != 0)
                    ipu0DmaComplete();
                return true;
            default:
                return true;
        }
    }
}

bool ipuDecodeMacroblock()
{
    IpuDecoderState& d = ipuDecoderState;
    u32& step = progress(StepWord);
    bool intra = d.macroblockModes & IpuMacroblockIntra;
    for (;;)
    {
        switch (step)
        {
            case BdecStart:
                beginDecode(d.dcReset);
                std::memset(d.yuv8, 0, sizeof(d.yuv8));
                std::memset(d.yuv16, 0, sizeof(d.yuv16));
                progress(BlockWord) = 0;
                progress(BlockPhaseWord) = 0;
                d.codedBlockPattern = 63;
                step = intra ? BdecBlocks : BdecPattern;
                break;
            case BdecPattern:
            {
                if (!ipuFillWindow(16))
                    return false;
                const IpuVlcCode* code = ipuMatchCode(ipuCodedBlockPatternCodes, ipuPeekBits(32));
                d.codedBlockPattern = code ? code->value : 0;
                if (code)
                    ipuAdvanceBits(code->length);
                step = BdecBlocks;
                break;
            }
            case BdecBlocks:
                if (!decodeBlocks(intra))
                    return false;
                if (intra)
                    for (u32 k = 0; k < 384; ++k)
                        d.yuv16[k] = d.yuv8[k];
                ipuCodedBlockPattern = u32(d.codedBlockPattern);
                setCtrlBits(IPU_CTRL_SCD, false);
                startOutput(48);
                progress(IncrementWord) = 0;
                step = BdecOutput;
                break;
            case BdecOutput:
                if (!output(d.yuv16, 48))
                    return false;
                step = BdecEndOfSlice;
                break;
            case BdecEndOfSlice:
                if (!endOfSlice())
                    return false;
                step = BdecTop;
                break;
            case BdecTop:
                return loadTop();
            default:
                return true;
        }
    }
}

namespace
{
// CSC and PACK: per macroblock, `reads` 64-bit reads into yuv8, a conversion, then the output.
template <typename Convert, typename Output>
bool pictureCommand(u32 reads, Convert convert, Output emit)
{
    s32 macroblocks = s32(ipuCommandState.current & 0x7FF);
    u32& step = progress(StepWord);
    u32& done = progress(ReadWord);
    while (ipuCommandState.index < macroblocks)
    {
        if (step == PictureRead)
        {
            for (; done < reads; ++done)
                if (!ipuGetBits64(ipuDecoderState.yuv8 + done * 8))
                    return false;
            convert();
            step = PictureOutput;
        }
        if (!emit())
            return false;
        step = PictureRead;
        done = 0;
        ++ipuCommandState.index;
    }
    return true;
}
} // namespace

bool ipuCscMacroblocks()
{
    bool rgb16 = (ipuCommandState.current >> 27) & 1;
    return pictureCommand(
        48, [rgb16] { convertMacroblock(false, rgb16); }, [rgb16] { return outputPixels(rgb16); });
}

bool ipuPackMacroblocks()
{
    bool ofm = (ipuCommandState.current >> 27) & 1;
    return pictureCommand(
        8,
        [ofm]
        {
            convertMacroblock(false, true);
            if (ofm)
                Console.WriteError("IPU: VQ not implemented");
            startOutput(ofm ? 32 : 8);
        },
        [ofm]
        {
            // The 4-bit index form is not computed: its output is zeros.
            return ofm ? output(ipuDecoderState.rgb16, 32) : output(zeroIndices, 8);
        });
}
