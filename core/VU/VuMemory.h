#pragma once

// The on-chip memories of both vector units in one block: VU0 micro and data memory (4 KiB
// each), then VU1 micro and data memory (16 KiB each).

#include "Memory/Memory.h"

namespace VuBlock
{
constexpr u32 Vu0MicroOffset = 0x0000;
constexpr u32 Vu0DataOffset = 0x1000;
constexpr u32 Vu1MicroOffset = 0x2000;
constexpr u32 Vu1DataOffset = 0x6000;
constexpr u32 Size = 0xA000;
} // namespace VuBlock

static_assert(VuBlock::Size == HostAddressMap::entry(HostAddressMap::VuOnChipMemory).size,
              "the host address map sizes the VU block");

// The four memories while the block is reserved, null otherwise: VU0's and VU1's micro memory and
// data memory. The EE memory map reaches them here.
extern u8* vuMicroMem[2];
extern u8* vuDataMem[2];

class VuOnChipMemory : public GuestMemoryReserve
{
public:
    // Prefers the host address map's base.
    VuOnChipMemory();
    ~VuOnChipMemory() override;

    // Publishes the four memories.
    void* Reserve(uptr preferredBase = 0) override;
    void Release() override;
    // Clears the memories and maps them into the EE physical space again.
    void Reset() override;
};
