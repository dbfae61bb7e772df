#pragma once

// STAND-INS for two services of the EE hardware and DMA units that the boot hooks use. Those
// units define them in their own files and delete this file pair.

#include "Utilities/Types.h"

// The DMA address rules: the scratchpad for bit 31 set or 0x10000000-0x10003FFF (at address AND
// 0x3FF0), main memory below 32 MiB (at the address rounded down to 16 bytes), the read-as-zero
// page below 0x10000000. Any other address logs "*TAVRO*: DMA error: %8.8x" and gives null.
u8* dmaGetAddr(u32 addr);

// One line of the emulated program's text output on the main console, in colour 7.
void eeConsoleWriteLn(const wxString& text);
