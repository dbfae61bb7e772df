#pragma once

// The guest memory blocks and the EE memory block: reserved once, committed when a machine is
// created, cleared (and for the EE, mapped) at every machine reset, given back at shut-down.

#include <memory>

#include "Utilities/HostAddressMap.h"
#include "Utilities/HostMemory.h"
#include "Utilities/Types.h"

class RamPageFaultListener;

// The EE memory block, by offset from eeMemoryBase. DMA, the VTLB, the BIOS loader and the
// recompilers address these regions at these fixed offsets.
namespace EeBlock
{
constexpr u32 RamOffset = 0x0000000;
constexpr u32 RamSize = 0x2000000;
constexpr u32 ScratchOffset = 0x2000000;
constexpr u32 ScratchSize = 0x4000;
constexpr u32 RomOffset = 0x2004000;
constexpr u32 RomSize = 0x400000;
constexpr u32 Rom1Offset = 0x2404000;
constexpr u32 Rom1Size = 0x40000;
constexpr u32 Rom2Offset = 0x2444000;
constexpr u32 Rom2Size = 0x80000;
constexpr u32 EromOffset = 0x24C4000;
constexpr u32 EromSize = 0x1C0000;
// DMA source for guest addresses 32 MiB to 256 MiB: reads as zeros.
constexpr u32 ZeroReadOffset = 0x2684000;
// DMA destination for the same addresses: writes are absorbed.
constexpr u32 ZeroWriteOffset = 0x2784000;
constexpr u32 ZeroPageSize = 0x100000;
constexpr u32 Size = 0x2884000;

static_assert(ScratchOffset == RamOffset + RamSize && RomOffset == ScratchOffset + ScratchSize &&
                  Rom1Offset == RomOffset + RomSize && Rom2Offset == Rom1Offset + Rom1Size &&
                  EromOffset == Rom2Offset + Rom2Size && ZeroReadOffset == EromOffset + EromSize &&
                  ZeroWriteOffset == ZeroReadOffset + ZeroPageSize && Size == ZeroWriteOffset + ZeroPageSize,
              "EE block regions must follow one another");
} // namespace EeBlock

// Host address of the EE memory block: null while it is not committed.
extern u8* eeMemoryBase;

// Clears size bytes (a multiple of 16) at a 16-byte aligned destination; returns the end.
void* memzero_sse(size_t size, void* dest);

// Base of every guest memory block: one host reserve, read and write, never execute, whose
// failures become Exception::OutOfMemory with fixed messages.
class GuestMemoryReserve
{
protected:
    HostAddressReserve m_reserve;
    uptr m_preferredBase = 0;

public:
    GuestMemoryReserve(const wxString& name, size_t size);
    virtual ~GuestMemoryReserve();
    GuestMemoryReserve(const GuestMemoryReserve&) = delete;
    GuestMemoryReserve& operator=(const GuestMemoryReserve&) = delete;

    // Reserves the whole block, at the preferred base when it is free (0: the one SetBaseAddr
    // gave). Returns the host base.
    virtual void* Reserve(uptr preferredBase = 0);
    virtual void Release();
    // Does nothing when pages are committed already.
    virtual void Commit();
    // Commit, then clear every committed byte.
    virtual void Reset();
    // Decommits every page; the range stays reserved.
    virtual void Decommit();
    // Ignored once the block is reserved.
    virtual void SetBaseAddr(uptr addr);

    u8* GetPtr() const { return static_cast<u8*>(m_reserve.GetPtr()); }
    bool IsCommitted() const { return m_reserve.GetCommittedPageCount() != 0; }
    uptr GetPreferredBase() const { return m_preferredBase; }
};

class EeMainMemory : public GuestMemoryReserve
{
protected:
    // Created by the first reset, deleted by Release.
    std::unique_ptr<RamPageFaultListener> m_ramListener;

public:
    EeMainMemory();
    ~EeMainMemory() override;

    void Release() override;
    // Publishes eeMemoryBase.
    void Commit() override;
    // Rebuilds the whole EE memory map (commits and clears the block first) and loads the BIOS.
    void Reset() override;
    void Decommit() override;
};
