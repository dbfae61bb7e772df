// Descriptor families of the packed-integer SSE2 to SSE4.1 instructions. Those built by
// xSimdWithMmx also serve MMX registers through the MMX encoders, which drop the prefix; the
// others (the SSE4.1 forms, PUNPCKLQDQ, PUNPCKHQDQ, PSHUFD/LW/HW) have no MMX form.
#pragma once

#include "simd.h"

// PANDN inverts the destination, not the source: the result is ~to & from, so its operands cannot
// be swapped.
inline constexpr xSimdOpcode xPAND = xSimdWithMmx(0x66, 0xDB), xPANDN = xSimdWithMmx(0x66, 0xDF),
                             xPOR = xSimdWithMmx(0x66, 0xEB), xPXOR = xSimdWithMmx(0x66, 0xEF);
// PTEST writes no register; it only sets flags, ZF when to & from is zero and CF when ~to & from
// is zero.
inline constexpr xSimdOpcode xPTEST{0x66, 0x1738};

// The tables below fill these structs by position, so reordering members silently attaches the
// wrong opcodes. B to Q wrap around on overflow, SB and SW saturate as signed values, USB and USW
// as unsigned ones.
struct xPackedAddOps
{
    xSimdOpcode B, W, D, Q, SB, SW, USB, USW;
};
// LW keeps the low 16 bits of each product; HW and HUW keep the high 16 of signed and unsigned
// products. UDQ and DQ multiply the even doublewords into 64-bit results, whereas LD keeps the low
// 32 bits of all four.
struct xPackedMulOps
{
    xSimdOpcode LW, HW, HUW, UDQ, HRSW, LD, DQ;
};
struct xPackedMaddOps
{
    xSimdOpcode WD;
};
struct xPackedBWDOps
{
    xSimdOpcode B, W, D;
};
struct xPackedMinMaxOps
{
    xSimdOpcode UB, SW, SB, SD, UW, UD;
};
// W, D, LW and HW share opcode 0x70, and only the prefix tells them apart. Their immediate holds
// two bits per element, lowest element first: 0x1B reverses four elements.
struct xPackedShuffleOps
{
    xSimdOpcode W, D, LW, HW, B; // W is the MMX PSHUFW; B is PSHUFB
};
// The members starting with L interleave the low halves of both operands, those with H the high
// halves, with the destination's element first in each pair.
struct xPackedUnpackOps
{
    xSimdOpcode LBW, LWD, LDQ, LQDQ, HBW, HWD, HDQ, HQDQ;
};
// Packing halves the element width with saturation: a word of 300 becomes 127 in SSWB and 255 in
// USWB. Both read their source as signed, so -5 becomes 0 in USWB.
struct xPackedPackOps
{
    xSimdOpcode SSWB, SSDW, USWB, USDW;
};

inline constexpr xPackedAddOps xPackedAdd{
    xSimdWithMmx(0x66, 0xFC), xSimdWithMmx(0x66, 0xFD), xSimdWithMmx(0x66, 0xFE), xSimdWithMmx(0x66, 0xD4),
    xSimdWithMmx(0x66, 0xEC), xSimdWithMmx(0x66, 0xED), xSimdWithMmx(0x66, 0xDC), xSimdWithMmx(0x66, 0xDD)};
inline constexpr xPackedAddOps xPSUB{
    xSimdWithMmx(0x66, 0xF8), xSimdWithMmx(0x66, 0xF9), xSimdWithMmx(0x66, 0xFA), xSimdWithMmx(0x66, 0xFB),
    xSimdWithMmx(0x66, 0xE8), xSimdWithMmx(0x66, 0xE9), xSimdWithMmx(0x66, 0xD8), xSimdWithMmx(0x66, 0xD9)};
inline constexpr xPackedMulOps xPMUL{xSimdWithMmx(0x66, 0xD5),
                                     xSimdWithMmx(0x66, 0xE5),
                                     xSimdWithMmx(0x66, 0xE4),
                                     xSimdWithMmx(0x66, 0xF4),
                                     xSimdWithMmx(0x66, 0x0B38),
                                     {0x66, 0x4038},
                                     {0x66, 0x2838}};
inline constexpr xPackedMaddOps xPMADD{xSimdWithMmx(0x66, 0xF5)};
inline constexpr xPackedBWDOps xPABS{xSimdWithMmx(0x66, 0x1C38), xSimdWithMmx(0x66, 0x1D38),
                                     xSimdWithMmx(0x66, 0x1E38)};
inline constexpr xPackedBWDOps xPSIGN{xSimdWithMmx(0x66, 0x0838), xSimdWithMmx(0x66, 0x0938),
                                      xSimdWithMmx(0x66, 0x0A38)};
inline constexpr xPackedBWDOps xPCMPEQ{xSimdWithMmx(0x66, 0x74), xSimdWithMmx(0x66, 0x75),
                                       xSimdWithMmx(0x66, 0x76)};
// The comparison is signed and tests to > from; for less-than, swap the operands.
inline constexpr xPackedBWDOps xPCMPGT{xSimdWithMmx(0x66, 0x64), xSimdWithMmx(0x66, 0x65),
                                       xSimdWithMmx(0x66, 0x66)};
inline constexpr xPackedMinMaxOps xPMIN{xSimdWithMmx(0x66, 0xDA), xSimdWithMmx(0x66, 0xEA), {0x66, 0x3838},
                                        {0x66, 0x3938},           {0x66, 0x3A38},           {0x66, 0x3B38}};
inline constexpr xPackedMinMaxOps xPMAX{xSimdWithMmx(0x66, 0xDE), xSimdWithMmx(0x66, 0xEE), {0x66, 0x3C38},
                                        {0x66, 0x3D38},           {0x66, 0x3E38},           {0x66, 0x3F38}};
// The shuffle order comes as the immediate (PSHUFB takes its order from the source register).
inline constexpr xPackedShuffleOps xPSHUF{
    xSimdMmxOnly(0x00, 0x70), {0x66, 0x70}, {0xF2, 0x70}, {0xF3, 0x70}, xSimdWithMmx(0x66, 0x0038)};
inline constexpr xPackedUnpackOps xPUNPCK{
    xSimdWithMmx(0x66, 0x60), xSimdWithMmx(0x66, 0x61), xSimdWithMmx(0x66, 0x62), {0x66, 0x6C},
    xSimdWithMmx(0x66, 0x68), xSimdWithMmx(0x66, 0x69), xSimdWithMmx(0x66, 0x6A), {0x66, 0x6D}};
inline constexpr xPackedPackOps xPACK{
    xSimdWithMmx(0x66, 0x63), xSimdWithMmx(0x66, 0x6B), xSimdWithMmx(0x66, 0x67), {0x66, 0x2B38}};

// SSE has no arithmetic right shift of quadwords, hence no Q member here.
struct xSimdShiftWDOps
{
    xSimdShiftOpcode W, D;
};
struct xSimdShiftWDQOps
{
    xSimdShiftOpcode W, D, Q;
};

// Each entry holds the register-count opcode, then the immediate opcode and its digit. The digit
// selects the kind of shift: 4 arithmetic right, 2 logical right, 6 left.
inline constexpr xSimdShiftWDOps xPSRA{{xSimdWithMmx(0x66, 0xE1), 0x71, 4},
                                       {xSimdWithMmx(0x66, 0xE2), 0x72, 4}};
inline constexpr xSimdShiftWDQOps xPSRL{{xSimdWithMmx(0x66, 0xD1), 0x71, 2},
                                        {xSimdWithMmx(0x66, 0xD2), 0x72, 2},
                                        {xSimdWithMmx(0x66, 0xD3), 0x73, 2}};
// EmitByteShiftImm derives its digit from the Q entry, so 6 here yields 7 for PSLLDQ, as 2 in
// xPSRL yields 3 for PSRLDQ.
inline constexpr xSimdShiftWDQOps xPSLL{{xSimdWithMmx(0x66, 0xF1), 0x71, 6},
                                        {xSimdWithMmx(0x66, 0xF2), 0x72, 6},
                                        {xSimdWithMmx(0x66, 0xF3), 0x73, 6}};
