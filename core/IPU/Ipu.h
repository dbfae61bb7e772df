#pragma once

// The IPU as the EE's register handlers see it: the command and control writes, the command
// processor, the two FIFOs and the bit reader's counts that register reads compose.

#include <cstddef>

#include "Utilities/Types.h"
#include "Memory/vtlb.h"

class SavestateStream;

// The IPU registers. The BUSY bits of IPU_CMD and IPU_TOP are bit 31 of the word after each.
constexpr u32 IPU_CMD = 0x10002000;
constexpr u32 IPU_CTRL = 0x10002010;
constexpr u32 IPU_BP = 0x10002020;
constexpr u32 IPU_TOP = 0x10002030;
constexpr u32 IPU_CMD_BUSY_WORD = IPU_CMD + 4;
constexpr u32 IPU_TOP_BUSY_WORD = IPU_TOP + 4;
constexpr u32 IPU_BUSY = 1u << 31;

// IPU_CTRL fields.
constexpr u32 IPU_CTRL_IFC = 0xF;
constexpr u32 IPU_CTRL_OFC_SHIFT = 4;
constexpr u32 IPU_CTRL_OFC = 0xFu << IPU_CTRL_OFC_SHIFT;
constexpr u32 IPU_CTRL_CBP = 0x3Fu << 8;
constexpr u32 IPU_CTRL_ECD = 1u << 14;
constexpr u32 IPU_CTRL_SCD = 1u << 15;
constexpr u32 IPU_CTRL_IDP_SHIFT = 16;
constexpr u32 IPU_CTRL_IDP = 3u << IPU_CTRL_IDP_SHIFT;
constexpr u32 IPU_CTRL_AS = 1u << 20;
constexpr u32 IPU_CTRL_IVF = 1u << 21;
constexpr u32 IPU_CTRL_QST = 1u << 22;
constexpr u32 IPU_CTRL_MP1 = 1u << 23;
constexpr u32 IPU_CTRL_PCT_SHIFT = 24;
constexpr u32 IPU_CTRL_PCT = 7u << IPU_CTRL_PCT_SHIFT;
constexpr u32 IPU_CTRL_RST = 1u << 30;

// The window of two quadwords over the input FIFO; stored raw in the "IPU" section.
struct IpuBitReader
{
    u128 window[2];
    u32 BP;  // bit position in the first quadword, 0-127
    u32 IFC; // quadwords in the input FIFO, 0-8
    u32 FP;  // quadwords present in the window, 0-2
    u32 reserved;
};
static_assert(sizeof(IpuBitReader) == 48, "IpuBitReader is a stored layout");

extern IpuBitReader ipuBitReader;
// The source of IPU_CTRL.CBP (its low 6 bits).
extern u32 ipuCodedBlockPattern;

// Eight quadwords with read and write positions counted in words (0, 4, ..., 28). The input
// FIFO's count is ipuBitReader.IFC, the output FIFO's is IPU_CTRL.OFC.
struct IpuFifo
{
    u128 data[8];
    u32 readPos;
    u32 writePos;
    u32 reserved[2];
};
struct IpuFifos
{
    IpuFifo in;
    IpuFifo out;
};
static_assert(sizeof(IpuFifos) == 288 && offsetof(IpuFifos, out) == 144 && offsetof(IpuFifo, readPos) == 128,
              "IpuFifos is a stored layout");

extern IpuFifos ipuFifo;

// The command in progress: macroblocks done (CSC, PACK), the progress of its steps, and its
// command word (0xFFFFFFFF when none).
struct IpuCommandState
{
    s32 index;
    s32 progress[6];
    u32 current;
};
static_assert(sizeof(IpuCommandState) == 32, "IpuCommandState is a stored layout");

extern IpuCommandState ipuCommandState;

// SETVQ's colour table and SETTH's thresholds.
extern u16 ipuVqClut[16];
extern u8 ipuTh0;
extern u8 ipuTh1;

// Runs the current command until it completes or needs data it cannot get.
void ipuProcessCommand();
// A guest write of IPU_CMD (the command word) and of IPU_CTRL.
void ipuCmdWrite(u32 command);
void ipuCtrlWrite(u32 value);
// IPU_CTRL.RST: empties both FIFOs and the bit reader and ends any command.
void ipuReset();

// Each returns the quadwords it moved: into the input FIFO (at most 8 - IFC), out of the output
// FIFO.
u32 ipuFifoInWrite(const u128* source, u32 count);
u32 ipuFifoOutRead(u128* destination, u32 count);
// One quadword out of the input FIFO: 1, or 0 when it is empty. Wakes a parked toIPU channel when
// fewer than 3 are left.
u32 ipuFifoInRead(u128* destination);
// Takes at most 8 - OFC quadwords; the output FIFO drains into a running fromIPU channel first and
// again after taking them.
u32 ipuFifoOutWrite(const u128* source, u32 count);

// The bit reader. Bits are taken most significant first from the bytes in stream order.
// ipuFillWindow moves quadwords from the input FIFO into the window and says whether the next
// `bits` bits (at most 64) are there; the peek and advance steps trust a fill that covered them.
bool ipuFillWindow(u32 bits);
// The next count bits (1-32) at BP, not consumed.
u32 ipuPeekBits(u32 count);
void ipuAdvanceBits(u32 count);
u32 ipuGetBits(u32 count);
// Fills for 64 bits and takes 8 bytes; false, taking nothing, when the FIFO cannot supply them.
bool ipuGetBits64(u8* destination);
// Fills for 8 bits and peeks them.
bool ipuPeekBits8(u8* destination);

// The "IPU" section.
void ipuFreezeState(SavestateStream& state);

// The IPU's two DMA channels: the toIPU (IPU1) state, the fromIPU drain and their stall flags.

// The toIPU channel (IPU1, channel 4); saved byte for byte, so its layout is the stored one.
struct Ipu1DmaState
{
    u8 inProgress;   // a block of QWC quadwords is being transferred
    u8 transferMode; // 0 normal, 1 chain, 2 finished
    u8 dmaFinished;  // no tag follows the current block
    u8 reserved3[10];
    u8 chainTagId; // id of the tag of the current block
    u8 reserved14[2];
    u32 nextTadr; // TADR to take after a next tag's block
};
static_assert(sizeof(Ipu1DmaState) == 20 && offsetof(Ipu1DmaState, chainTagId) == 13 &&
                  offsetof(Ipu1DmaState, nextTadr) == 16,
              "Ipu1DmaState is a stored layout");

extern Ipu1DmaState ipu1DmaState;

// One toIPU step: fills the IPU input FIFO as far as it has room; returns the quadwords moved.
int ipu1DmaRun();

// While toIPU waits for room in the input FIFO its event is not pending and the event's delay slot
// holds this value.
constexpr u32 IpuToIpuParked = 0x9999;

// fromIPU's stall flags (bit 0 GIF, bit 7 VIF, bit 8 SIF), set when its last transfer fed a stall
// drain; saved first in "IPUdma".
extern u32 ipuDmaStallFlags;

// Drains the output FIFO into a running fromIPU channel; returns the quadwords moved.
u32 ipu0Transfer();
// The IPU DMA state at an EE hardware reset: no stall flags, toIPU idle.
void ipuDmaReset();
// The "IPUdma" section.
void ipuDmaFreeze(SavestateStream& state);
