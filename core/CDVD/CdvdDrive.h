#pragma once

// The CDVD drive's register block, as the EE's 8-bit accesses of 0x1F400000-0x1F40FFFF reach it.

#include "Utilities/Types.h"

// The register number is the address's low byte.
u8 cdvdRead8(u8 reg);
void cdvdWrite8(u8 reg, u8 value);

// Opens the virtual tray (warning "Open virtual disk tray"); the drive closes it a second later.
s32 cdvdVirtualTrayOpen();

// A non-zero delay schedules the completion of the pending drive action as IOP event 5; 0
// completes it at once (the IOP event test passes 0 when the event is due).
void cdvdActionInterrupt(s32 delay);
// The sector read of IOP event 19.
void cdvdReadInterrupt();

// The drive's part of the IOP hardware reset.
void cdvdReset();
// Once per field (vsync start): advances the drive's real-time clock and the tray timing.
void cdvdVsyncTick();
