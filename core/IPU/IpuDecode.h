#pragma once

// The IPU's picture commands IDEC, BDEC, CSC and PACK: step machines over the IPU bit reader that
// the command processor runs and resumes (their progress lives in ipuCommandState), and the
// decoder record they share with SETIQ and VDEC.

#include <cstddef>

#include "Utilities/Types.h"

// Saved whole in the "IPU" section.
struct IpuDecoderState
{
    s16 block[64]; // the current 8x8 block, at permuted positions
    u8 nonIntraQuantMatrix[64];
    u8 intraQuantMatrix[64];
    u8 yuv8[384]; // Y 16x16, Cb 8x8, Cr 8x8
    s16 yuv16[384];
    u8 rgb32[256][4];
    u16 rgb16[256];
    s32 outRemaining; // quadwords still to output
    s32 outPosition;  // the quadword where the output resumes
    s32 quantiserScale;
    s32 codingType; // 1 I, 2 P, 3 B, 4 D
    s16 dcPredictor[3];
    u16 reserved0;
    s32 intraDcPrecision;
    s32 pictureStructure;
    s32 framePredFrameDct;
    s32 reserved1;
    s32 qScaleType;
    s32 intraVlcFormat;
    s32 reserved2;
    s32 sgn;
    s32 dte;
    s32 ofm;
    s32 macroblockModes;
    s32 dcReset;
    s32 codedBlockPattern;
    s32 alternateScan;
    s32 mpeg1;
};
static_assert(sizeof(IpuDecoderState) == 3028 && offsetof(IpuDecoderState, yuv16) == 640 &&
                  offsetof(IpuDecoderState, outRemaining) == 2944 &&
                  offsetof(IpuDecoderState, dcPredictor) == 2960 && offsetof(IpuDecoderState, mpeg1) == 3024,
              "IpuDecoderState is a stored layout");

// 16-byte aligned, so that its sample and pixel arrays go to the output FIFO as quadwords.
extern IpuDecoderState ipuDecoderState;

// macroblock_type flags.
enum : s32
{
    IpuMacroblockIntra = 0x01,
    IpuMacroblockPattern = 0x02,
    IpuMacroblockBackward = 0x04,
    IpuMacroblockForward = 0x08,
    IpuMacroblockQuant = 0x10,
    IpuMacroblockInterlacedDct = 0x20,
    IpuMacroblockFrameMotion = 0x80,
};

// The set-up of IDEC and BDEC when their command word is written.
void ipuIdecSetUp(u32 command);
void ipuBdecSetUp(u32 command);

// Each runs its command as far as the data allows and says whether it completed; the next call
// continues at the step where it stopped. IDEC decodes one slice, BDEC one macroblock, CSC and
// PACK the command's MBC macroblocks.
bool ipuDecodeSlice();
bool ipuDecodeMacroblock();
bool ipuCscMacroblocks();
bool ipuPackMacroblocks();

// macroblock_type (and dct_type, by framePredFrameDct) for ipuDecoderState.codingType; 0 when no
// code matches. The caller has filled the window for 16 bits.
s32 ipuMacroblockModes();

// The values of macroblock_escape and macroblock_stuffing.
constexpr s8 IpuMacroblockEscape = 0x23;
constexpr s8 IpuMacroblockStuffing = 0x22;

// The next macroblock address increment code, consumed: 1-33, IpuMacroblockEscape,
// IpuMacroblockStuffing, or 0 (nothing consumed) when no code matches. Window filled for 16 bits.
s32 ipuMacroblockIncrement();

// AC coefficients of the current block from the next code on; true at its end.
bool ipuIntraBlock();
bool ipuNonIntraBlock();

// The inverse DCT of ipuDecoderState.block, which is cleared afterwards: clamped to bytes, or the
// bare 16-bit result.
void ipuIdctCopy(u8* destination, u32 stride);
void ipuIdctResidual(s16* destination, u32 stride);

// yuv8 to rgb32 (A = 0x80), then the SETTH thresholds over rgb32, then rgb32 to rgb16.
void ipuColourConvert();
void ipuApplyThresholds();
void ipuPackRgb16();
