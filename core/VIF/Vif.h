#pragma once

// The two VIF units: their state records and register pages, the VIF DMA channels (0 and 1) with
// VIF1's GS-to-memory direction and MFIFO mode, and the VIFcode command interpreter that feeds the
// vector units and PATH2. The channel events themselves live with the other DMA events.

#include <cstddef>

#include "Hw/Hw.h"
#include "Utilities/Types.h"

class SavestateStream;

// A VIF unit's state record; saved byte for byte, so its layout is the stored one (little-endian).
struct VifUnitState
{
    u32 row[4];
    u32 col[4];
    u32 dataAddr;      // address or index of the command in progress
    u32 dataWordsLeft; // data words still expected
    u32 unpackCmd;     // command byte of the last UNPACK set-up
    u32 reserved44;
    u32 activeCmd;  // command in progress (CMD with I bit), 0 none
    u32 irqPending; // I-bit interrupts to raise
    u32 cycleIndex; // UNPACK write-cycle position
    u32 reserved60;
    u8 unsignedUnpack;
    u8 dmaDone; // the transfer has no further tag to read
    u8 stalled; // the unit stopped inside a block
    u8 reserved67;
    u32 reserved68;
    u64 gsBitBltBuf;     // VIF1: BITBLTBUF of the last A+D write, kept by the GIF path parser
    u64 gsTrxReg;        // VIF1: TRXREG of the last A+D write
    u32 gsDownloadWords; // VIF1: quadwords of the pending GS-to-memory transfer
    u8 qwordOffset;      // words of a quadword already consumed (0-3)
    u8 reserved93[7];
    u32 packetWordsLeft; // words of the current block not yet consumed
    u8 transferFlags;    // VifTransferInProgress, VifMfifoEmptyRaised
    u8 reserved105[3];
    u32 prevCmd;
    u8 dmaMode; // 0 normal (VIF1: GS to memory), 1 normal memory to VIF1, 2 chain
    u8 gifWait; // VIF1: reason of a GIF wait
    u8 reserved114[6];
};
static_assert(sizeof(VifUnitState) == 120, "VifUnitState is a stored layout");
static_assert(offsetof(VifUnitState, gsBitBltBuf) == 72 && offsetof(VifUnitState, dmaMode) == 112,
              "VifUnitState is a stored layout");
static_assert(offsetof(VifUnitState, qwordOffset) == 92 && offsetof(VifUnitState, packetWordsLeft) == 100 &&
                  offsetof(VifUnitState, prevCmd) == 108,
              "VifUnitState is a stored layout");

// transferFlags: data of the current step remains; VIF1's MFIFO-empty interrupt has been raised.
constexpr u8 VifTransferInProgress = 1u << 0;
constexpr u8 VifMfifoEmptyRaised = 1u << 4;

extern VifUnitState vif0State;
extern VifUnitState vif1State;

// A unit's register page in the EE register image, one register per 16-byte slot.
enum VifRegister : u32
{
    VifStat = 0x00,
    VifFbrst = 0x10,
    VifErr = 0x20,
    VifMark = 0x30,
    VifCycle = 0x40,
    VifMode = 0x50,
    VifNum = 0x60,
    VifMask = 0x70,
    VifCode = 0x80,
    VifItops = 0x90,
    VifBase = 0xA0,
    VifOfst = 0xB0,
    VifTops = 0xC0,
    VifItop = 0xD0,
    VifTopReg = 0xE0,
    VifMskPath3 = 0xF0, // VIF1: the PATH3 mask MSKPATH3 set, read by the GIF
};

struct VifRegisterBlock
{
    u32 base;

    u32 operator[](VifRegister r) const { return eeHwWord(base + r); }
    void set(VifRegister r, u32 value) const { setEeHwWord(base + r, value); }
};
constexpr VifRegisterBlock vif0Regs{0x10003800};
constexpr VifRegisterBlock vif1Regs{0x10003C00};

// 1 while VIF1 masks PATH3.
inline u32 vif1Path3Mask()
{
    return vif1Regs[VifMskPath3];
}

// EE cycles charged by the VIF transfer just made; both units share it.
extern u32 vifCycleCount;
// VU cycles of micro programs a VIF command started, not yet charged to the VIF.
extern u32 vu0OwedCycles;
extern u32 vu1OwedCycles;
// MSKPATH3's mask in bit 0; bit 4 while the VIF1 DMA event has still to apply it.
extern u8 mskPath3Pending;
// Ring quadwords fromSPR has written and VIF1 has not read yet.
extern u16 vif1MfifoQwords;

// Hands count words to the unit's command loop; tagTransfer: they are the upper half of a DMA tag
// (the channel's MADR and QWC do not advance). False when the unit stalled inside them.
bool vif0TransferData(const u32* words, u32 count, bool tagTransfer);
bool vif1TransferData(const u32* words, u32 count, bool tagTransfer);

// Applies the PATH3 mask that MSKPATH3 chose to the GIF.
void vif1ApplyMskPath3();

// The VIF DMA steps that the channel events drive: the data step from MADR (adds its cost to
// vifCycleCount) and the set-up step (normal: mark the block; chain: read the next tag).
void vif0TransferNormal();
void vif0TransferChain();
void vif1TransferNormal();
void vif1TransferChain();
// VIF1's GS-to-memory step.
void vif1GsDownload();
// False when VIF1's transfer is held and event eventIndex (1 or 10) has been posted again.
bool vif1DmaCanProceed(int eventIndex);
// The VIF1 MFIFO step; qwc > 0 is fromSPR's notice that it wrote qwc quadwords into the ring.
void vif1MfifoTransfer(u32 qwc);

// The "VIFdma" section: the cycle count and VIF0's record with its unpack buffer. The machine-state
// walk follows it with VIF1's record and buffer (vif1StateFreeze).
void vifDmaFreeze(SavestateStream& state);
void vif1StateFreeze(SavestateStream& state);
