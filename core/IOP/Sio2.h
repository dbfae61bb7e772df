#pragma once

// The SIO2 controller: up to 16 command words, a packet buffer of reply bytes filled through the
// FIFO register or DMA channel 11 and read back through the FIFO register or DMA channel 12. Each
// byte goes to the SIO byte link (IOP/Sio.h).

#include <cstddef>

#include "Utilities/Types.h"

class SavestateStream;

constexpr s32 Sio2PacketCapacity = 0x2100;

// Saved raw in the savestate section "sio2". Not cleared by the IOP hardware reset.
struct Sio2State
{
    u32 recv1; // device status of the last command
    u32 send1[4];
    u32 send2[4];
    u32 reserved0;
    u32 send3[16]; // command words: bit 0 port, bits 8-16 length in bytes; a zero word ends the list
    u32 recv3;     // transfer-size code a card command left (0x83, 0x8B, 0x8C), or 0
    s32 packetFill;
    u32 reserved1[9];
    u32 ctrl;
    u32 reg280;
    u32 reg278;
    u32 reg27C;
    s32 recvIndex;
    u32 reserved2;
    s32 cmdPort;   // the next send3 word to start
    s32 cmdLength; // bytes left of the current command
    u8 packet[Sio2PacketCapacity];
};
static_assert(sizeof(Sio2State) == 8628);
static_assert(offsetof(Sio2State, send3) == 40);
static_assert(offsetof(Sio2State, recv3) == 104);
static_assert(offsetof(Sio2State, packetFill) == 108);
static_assert(offsetof(Sio2State, ctrl) == 148);
static_assert(offsetof(Sio2State, recvIndex) == 164);
static_assert(offsetof(Sio2State, cmdPort) == 172);
static_assert(offsetof(Sio2State, packet) == 180);

extern Sio2State sio2State;

// The ends of the input (IOP event 11) and output (IOP event 12) DMA transfers.
void iopDma11Interrupt();
void iopDma12Interrupt();

// The FIFO byte ports (0x1F808264 read, 0x1F808260 write) and the 32-bit registers of
// 0x1F808200-0x1F808280; offsets SIO2 does not use are the plain register image.
u8 sio2ReadFifo();
void sio2WriteSend(u8 value);
u32 sio2Read32(u32 addr);
void sio2Write32(u32 addr, u32 value);

// Bit 0 set starts a transfer (the SIO2 interrupt at once); clear, it resets the controller.
void sio2SetCtrl(u32 value);
void sio2WriteFromDma(u8 value);
u32 sio2ReadRecv3();

// The input (channel 11) and output (channel 12) DMA starts.
void iopDma11Sio2In(u32 madr, u32 bcr, u32 chcr);
void iopDma12Sio2Out(u32 madr, u32 bcr, u32 chcr);

// The record of the section "sio2" (the machine's section walk writes the tag).
void sio2Freeze(SavestateStream& stream);
