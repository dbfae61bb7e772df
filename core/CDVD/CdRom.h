#pragma once

// The legacy CD-ROM controller, as the IOP event test drives it.

// The command completion of IOP event 17 and the sector read of IOP event 18.
void cdrInterrupt();
void cdrReadInterrupt();

#include "Utilities/Types.h"

// The four 8-bit registers at 0x1F801800-0x1F801803 (reg 0-3).
u8 cdrRead8(u8 reg);
void cdrWrite8(u8 reg, u8 value);
// DMA channel 3, started by its control word.
void cdrDma3(u32 madr, u32 bcr, u32 chcr);
// Clears the controller's state and gives it its reset values.
void cdrReset();
