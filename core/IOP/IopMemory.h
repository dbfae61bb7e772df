#pragma once

// The IOP memory block (2 MiB of IOP RAM, the 64 KiB parallel-port area and the 256 bytes behind
// the SIF register page), its page tables and the routines that are the only way into IOP memory
// and devices. The EE maps IOP RAM at physical 0x1C000000 while the block is committed.

#include "Memory/Memory.h"

namespace IopBlock
{
constexpr u32 RamSize = 0x200000;
constexpr u32 ParallelPortSize = 0x10000;
constexpr u32 SifAreaSize = 0x100;
constexpr u32 Size = 0x210100;
static_assert(Size == RamSize + ParallelPortSize + SifAreaSize, "the areas follow one another");

// One table entry per 64 KiB page of the 512 MiB IOP physical space.
constexpr u32 PageBits = 16;
constexpr u32 PageCount = 0x2000;
} // namespace IopBlock

static_assert(IopBlock::Size == HostAddressMap::entry(HostAddressMap::IopMainMemory).size,
              "the host address map sizes the IOP block");

// IOP RAM (2 MiB, the start of the block) while the block is committed, null otherwise. The EE maps
// it at physical 0x1C000000; the SPU2 plug-in and the SIF engines address it.
extern u8* iopRamBase;
// The parallel-port area and the SIF register page's bytes, inside the block; null while it is
// not committed.
extern u8* iopParallelArea;
extern u8* iopSifArea;

// Host address of each page's first byte, or null for a page without direct storage. Allocated by
// the first reset, freed by the decommit.
extern u8** iopMemReadTable;
extern u8** iopMemWriteTable;

class IopMainMemory : public GuestMemoryReserve
{
public:
    IopMainMemory();
    ~IopMainMemory() override;

    void Release() override;
    // Publishes iopRamBase.
    void Commit() override;
    // Commits and clears the block and fills the page tables. The BIOS ROM pages map the EE
    // block's ROM, so this runs after the EE memory reset.
    void Reset() override;
    void Decommit() override;
};

// Any segment of an IOP address reaches the same physical address.
u8 iopRead8(u32 addr);
u16 iopRead16(u32 addr);
u32 iopRead32(u32 addr);
void iopWrite8(u32 addr, u8 value);
void iopWrite16(u32 addr, u16 value);
void iopWrite32(u32 addr, u32 value);
