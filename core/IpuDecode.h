#pragma once

// The IPU's picture commands: IDEC (an intra slice to colour pixels), BDEC (one macroblock to
// 16-bit samples), CSC (YCbCr macroblocks to RGB) and PACK. Each is a step machine over the bit
// reader that the command processor runs: a step returns false when the input FIFO lacks the bits
// it needs or the output FIFO is full, keeping its place in ipuCommandState, and the next call
// resumes there (inside a block, at the coefficient where it stopped).

#include "Utilities/Types.h"

// The decoder record; stored whole in the "IPU" section.
struct IpuDecoderState
{
    s16 block[64]; // at the IDCT's permuted positions
    u8 nonIntraQuantMatrix[64];
    u8 intraQuantMatrix[64];
    u8 yuv8[384]; // Y 16x16, Cb 8x8, Cr 8x8
    s16 yuv16[384];
    u8 rgb32[256][4];
    u16 rgb16[256];
    s32 outRemaining; // quadwords still to output
    s32 outPosition;  // quadword the output resumes at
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
static_assert(sizeof(IpuDecoderState) == 3028, "IpuDecoderState is a stored layout");
static_assert(offsetof(IpuDecoderState, yuv16) == 640, "IpuDecoderState is a stored layout");
static_assert(offsetof(IpuDecoderState, rgb32) == 1408, "IpuDecoderState is a stored layout");
static_assert(offsetof(IpuDecoderState, rgb16) == 2432, "IpuDecoderState is a stored layout");
static_assert(offsetof(IpuDecoderState, dcPredictor) == 2960, "IpuDecoderState is a stored layout");
static_assert(offsetof(IpuDecoderState, mpeg1) == 3024, "IpuDecoderState is a stored layout");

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

// Set-up when IDEC or BDEC is written (the command word), before the command's first step.
void ipuIdecStart(u32 command);
void ipuBdecStart(u32 command);

// One run of each command's machine; true when the command is complete. CSC and PACK take the
// command word for their macroblock count and output form.
bool ipuIdec();
bool ipuDecodeMacroblock(); // BDEC
bool ipuCsc(u32 command);
bool ipuPack(u32 command);

// macroblock_type (and dct_type or frame_motion_type where the picture has them) for
// ipuDecoderState.codingType; 0 when no code matches. The caller has filled the window for 16 bits.
s32 ipuMacroblockModes();
// The values of macroblock_escape and macroblock_stuffing.
constexpr s8 IpuMacroblockEscape = 0x23;
constexpr s8 IpuMacroblockStuffing = 0x22;

// The next macroblock address increment code, consumed: 1-33, IpuMacroblockEscape,
// IpuMacroblockStuffing, or 0 (nothing consumed) when no code matches. Window filled for 16 bits.
s32 ipuMacroblockIncrement();
// motion_code (-16..16, 0 for no code) and dmvector (-1..1), consumed. Window filled for 16 bits.
s32 ipuMotionCode();
s32 ipuDmVector();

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
