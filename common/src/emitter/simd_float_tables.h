// Descriptor families of the floating-point SSE instructions (the float forms of ADD, SUB, MUL,
// DIV, AND, OR, XOR and CMP sit in their integer instruction objects).
#pragma once

#include "simd.h"

// The SSE forms an integer instruction object carries (ADC and SBB: none).
struct xSimdNoForms
{
};
struct xSimdFloatOps
{
    xSimdOpcode PS, PD, SS, SD;
};
struct xSimdPackedFloatOps
{
    xSimdOpcode PS, PD;
};
struct xSimdSqrtOps
{
    xSimdOpcode PS, SS, SD;
};
struct xSimdEstimateOps
{
    xSimdOpcode PS, SS;
};
struct xSimdScalarCompareOps
{
    xSimdOpcode SS, SD;
};
struct xSimdBlendOps
{
    xSimdOpcode PS, PD, VPS, VPD; // the V forms select by the sign bits of xmm0
};

// The usual prefixes of a packed-single / packed-double / scalar-single / scalar-double set; the
// scalar forms read 32 or 64 bits of memory.
constexpr xSimdFloatOps xSimdFloatFamily(u16 opcode)
{
    return {{0x00, opcode}, {0x66, opcode}, {0xF3, opcode, 4}, {0xF2, opcode, 8}};
}
constexpr xSimdPackedFloatOps xSimdPackedFamily(u16 opcode)
{
    return {{0x00, opcode}, {0x66, opcode}};
}

inline constexpr xSimdPackedFloatOps xANDN = xSimdPackedFamily(0x55);
inline constexpr xSimdFloatOps xMIN = xSimdFloatFamily(0x5D);
inline constexpr xSimdFloatOps xMAX = xSimdFloatFamily(0x5F);
inline constexpr xSimdSqrtOps xSQRT{{0x00, 0x51}, {0xF3, 0x51, 4}, {0xF2, 0x51, 8}};
inline constexpr xSimdEstimateOps xRSQRT{{0x00, 0x52}, {0xF3, 0x52, 4}};
inline constexpr xSimdEstimateOps xRCP{{0x00, 0x53}, {0xF3, 0x53, 4}};
inline constexpr xSimdScalarCompareOps xCOMI{{0x00, 0x2F, 4}, {0x66, 0x2F, 8}};
inline constexpr xSimdScalarCompareOps xUCOMI{{0x00, 0x2E, 4}, {0x66, 0x2E, 8}};
inline constexpr xSimdPackedFloatOps xHADD{{0xF2, 0x7C}, {0x66, 0x7C}};
// The rounding mode comes as the immediate.
inline constexpr xSimdFloatOps xROUND{{0x66, 0x083A}, {0x66, 0x093A}, {0x66, 0x0A3A, 4}, {0x66, 0x0B3A, 8}};
inline constexpr xSimdPackedFloatOps xUNPCKH{{0x00, 0x15}, {0x66, 0x15}};
inline constexpr xSimdPackedFloatOps xUNPCKL{{0x00, 0x14}, {0x66, 0x14}};
inline constexpr xSimdBlendOps xBLEND{{0x66, 0x0C3A}, {0x66, 0x0D3A}, {0x66, 0x1438}, {0x66, 0x1538}};
inline constexpr xSimdOpcode xMOVSLDUP{0xF3, 0x12}, xMOVSHDUP{0xF3, 0x16};
inline constexpr xSimdOpcode xDPPS{0x66, 0x403A}, xDPPD{0x66, 0x413A};
