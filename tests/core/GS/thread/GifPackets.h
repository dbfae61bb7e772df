#pragma once

// GIF packets built by the tests.

#include <vector>

#include "Utilities/Types.h"

struct Qw
{
    u32 w[4];
};

// A GIF tag: NLOOP, EOP, FLG (0 PACKED, 1 REGLIST, 2 IMAGE), NREG and the register descriptors.
inline Qw gifTag(u32 nloop, bool eop, u32 flg, u32 nreg, u64 regs = 0)
{
    return {{nloop | (eop ? 0x8000u : 0u), (flg << 26) | (nreg << 28), u32(regs), u32(regs >> 32)}};
}

// Data quadwords that differ from each other and from the tags of the tests.
inline void addData(std::vector<Qw>& qws, u32 n, u32 seed)
{
    for (u32 i = 0; i < n; ++i)
        qws.push_back({{seed + i, 0xD0000000u | i, ~(seed + i), 0x600DF00Du}});
}

inline std::vector<u8> bytesOf(const Qw* qws, size_t n)
{
    const u8* p = reinterpret_cast<const u8*>(qws);
    return std::vector<u8>(p, p + n * 16);
}
