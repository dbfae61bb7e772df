#pragma once

// The EE hardware register handlers of the pages 0x10000000-0x1000FFFF.

#include "Memory/vtlb.h"

// The handler sets of the pages 0x10000000-0x1000E000, in page order; the map build registers them.
extern const VtlbHandlerSet eeHwPageHandlers[15];

// Fills the functions of page 0x1000F000; the map build calls it after reserving the page's id,
// and the emulation thread again when the speed-hack settings change.
void hwSetIntcPageHandlers();

// One line of the emulated program's text output on the main console, in colour 7.
void eeConsoleWriteLn(const wxString& text);

// One quadword written into the VIF0, VIF1 and GIF (PATH3) FIFOs, and one read from the VIF1 FIFO
// (a GS-to-memory download); a read with nothing to give leaves the destination as it was.
void WriteFIFO_VIF0(const u128* value);
void WriteFIFO_VIF1(const u128* value);
void WriteFIFO_GIF(const u128* value);
void ReadFIFO_VIF1(u128* dest);
