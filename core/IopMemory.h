#pragma once

// The IOP memory block: 2 MiB of IOP RAM, the 64 KiB parallel-port area and 256 further bytes.
// The EE maps it at physical 0x1C000000 while it is committed.

#include "Memory.h"

namespace IopBlock
{
constexpr u32 RamSize = 0x200000;
constexpr u32 ParallelPortSize = 0x10000;
constexpr u32 Size = 0x210100;
} // namespace IopBlock

static_assert(IopBlock::Size == HostAddressMap::entry(HostAddressMap::IopMainMemory).size,
              "the host address map sizes the IOP block");

// IOP RAM (2 MiB, the start of the block) while the block is committed, null otherwise. The EE maps
// it at physical 0x1C000000; the SPU2 plug-in and the SIF engines address it.
extern u8* iopRamBase;

class IopMainMemory : public GuestMemoryReserve
{
public:
    IopMainMemory();
    ~IopMainMemory() override;

    void Release() override;
    // Publishes iopRamBase.
    void Commit() override;
    void Decommit() override;
};
