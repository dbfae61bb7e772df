#pragma once

#include "Utilities/Types.h"

// The MXCSR bits the host accepts; every control word is ANDed with it before it is loaded. Until
// host detection sets it, the bits every SSE host accepts (all but denormals-are-zero), so that a
// control word derived before detection keeps its exception masks.
extern u32 MxcsrMask;

// An SSE control word. The modifying operations change it in place and return it, so calls chain.
//   bits 0-5 exception flags, 6 denormals-are-zero, 7-12 exception masks, 13-14 rounding mode,
//   15 flush-to-zero.
struct SseMxcsr
{
    u32 bitmask = 0;

    constexpr SseMxcsr() = default;
    constexpr explicit SseMxcsr(u32 value) : bitmask(value) {}

    constexpr bool operator==(const SseMxcsr& other) const { return bitmask == other.bitmask; }
    constexpr bool operator!=(const SseMxcsr& other) const { return bitmask != other.bitmask; }

    // 0 nearest, 1 toward minus infinity, 2 toward plus infinity, 3 toward zero.
    constexpr u32 GetRoundMode() const { return (bitmask >> 13) & 3; }
    SseMxcsr& SetRoundMode(u32 mode)
    {
        bitmask = (bitmask & ~(3u << 13)) | ((mode & 3) << 13);
        return *this;
    }

    SseMxcsr& ClearExceptionFlags()
    {
        bitmask &= ~0x3Fu;
        return *this;
    }
    SseMxcsr& MaskAllExceptions()
    {
        bitmask |= 0x1F80u;
        return *this;
    }
    // Drops the bits the host rejects (denormals-are-zero on hosts without it).
    SseMxcsr& ApplyHostMask()
    {
        bitmask &= MxcsrMask;
        return *this;
    }
};

// "Nearest", "NegativeInfinity", "PositiveInfinity", "Chop"; "Invalid" for any other mode.
const wxChar* SseRoundModeName(u32 mode);
