#pragma once

// The on-chip memories of both vector units in one block: VU0 micro and data memory (4 KiB
// each), then VU1 micro and data memory (16 KiB each).

#include "Memory.h"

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

// SEAM: the VU issue adds the unit registers that Reset clears (with VF0 set to 0, 0, 0, 1.0) and
// the units' own pointers to the four memories.
class VuOnChipMemory : public GuestMemoryReserve
{
public:
    // Prefers the host address map's base.
    VuOnChipMemory();
    ~VuOnChipMemory() override;

    // Publishes the four memories to the EE memory map.
    void* Reserve(uptr preferredBase = 0) override;
    void Release() override;
    // Clears the memories and maps them into the EE physical space again.
    void Reset() override;
};
