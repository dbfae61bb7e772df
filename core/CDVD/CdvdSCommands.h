#pragma once

// The CDVD drive's S-commands: the clock, the console's non-volatile memory (NVM), the drive
// controller's version and region, the tray and the sub-channel. They complete at once and
// answer through the result buffer read at 0x1F402018.
//
// The NVM and the controller version live beside the configured BIOS file, with its extension
// replaced by "nvm" and "mec"; each is created when missing, and every access opens and closes it.

#include "Utilities/Types.h"

constexpr u32 CdvdNvmSize = 1024;

void cdvdSCommand(u8 command);

// Byte ranges of the NVM file; a range that runs past its 1024 bytes is cut at the end. A short
// file leaves the rest of dst as it was. Writes replace the file whole (a temporary file beside it,
// then renamed), so that an interrupted write never leaves a torn file.
void cdvdReadNvm(u8* dst, u32 offset, u32 bytes);
void cdvdWriteNvm(const u8* src, u32 offset, u32 bytes);
// The controller's 4 version bytes.
void cdvdReadMec(u8* version);
