#pragma once

// The variable-length codes of the MPEG-2 macroblock layer the IPU decodes, and the fixed tables
// beside them (scans, the non-linear quantiser scale). A code table is a list of entries matched
// against the next 32 bits, most significant bit first.

#include <array>

#include "Utilities/Types.h"

struct IpuVlcCode
{
    u16 code;  // the code's bits, right-aligned
    u8 length; // bits in the code (without a sign bit that follows)
    s8 value;
};

// A DCT coefficient code; a sign bit follows every code that is not end of block or escape.
struct IpuDctCode
{
    u16 code;
    u8 length;
    u8 run; // IpuDctEndOfBlock, IpuDctEscape, or the run
    u8 level;
};
constexpr u8 IpuDctEndOfBlock = 0xFE;
constexpr u8 IpuDctEscape = 0xFF;
constexpr u8 IpuDctLongCode = 0xFF;

// A match: the entry of the table whose code begins `bits`, or null.
template <typename Entry, u32 count>
constexpr const Entry* ipuMatchCode(const Entry (&table)[count], u32 bits)
{
    for (const Entry& entry : table)
        if ((bits >> (32 - entry.length)) == entry.code)
            return &entry;
    return nullptr;
}

// The DCT code that begins `bits`, or null.
template <u32 count>
const IpuDctCode* ipuMatchDct(const IpuDctCode (&table)[count], const std::array<u8, 256>& shortCodes,
                              u32 bits)
{
    u8 index = shortCodes[bits >> 24];
    return index != IpuDctLongCode ? &table[index] : ipuMatchCode(table, bits);
}

extern const IpuVlcCode ipuMacroblockIncrementCodes[35]; // address increment; escape, stuffing
extern const IpuVlcCode ipuMacroblockTypeI[2];
extern const IpuVlcCode ipuMacroblockTypeP[7];
extern const IpuVlcCode ipuMacroblockTypeB[11];
extern const IpuVlcCode ipuCodedBlockPatternCodes[64];
extern const IpuVlcCode ipuDcSizeLuma[12];
extern const IpuVlcCode ipuDcSizeChroma[12];
extern const IpuDctCode ipuDctTableZero[113];
extern const IpuDctCode ipuDctTableOne[113];
// The entry of each DCT table matched by the next 8 bits, or IpuDctLongCode when its code is
// longer (or there is none): the common short codes without a search.
extern const std::array<u8, 256> ipuDctShortZero;
extern const std::array<u8, 256> ipuDctShortOne;

// Scan position -> place in the block, for the zigzag and the alternate scan, already permuted
// into the layout the IDCT reads.
extern const u8 ipuScanZigzag[64];
extern const u8 ipuScanAlternate[64];
// quantiser_scale for a 5-bit code with q_scale_type 1.
extern const u8 ipuNonLinearQuantiserScale[32];
