#pragma once

// The SIO2 controller, as the IOP event test drives it.

// The ends of the input (IOP event 11) and output (IOP event 12) DMA transfers.
void iopDma11Interrupt();
void iopDma12Interrupt();

#include "Utilities/Types.h"

// The FIFO byte ports (0x1F808264 read, 0x1F808260 write) and the 32-bit registers of
// 0x1F808200-0x1F808280; offsets SIO2 does not use are the plain register image.
u8 sio2ReadFifo();
void sio2WriteSend(u8 value);
u32 sio2Read32(u32 addr);
void sio2Write32(u32 addr, u32 value);

// The input (channel 11) and output (channel 12) DMA starts.
void iopDma11Sio2In(u32 madr, u32 bcr, u32 chcr);
void iopDma12Sio2Out(u32 madr, u32 bcr, u32 chcr);
