#pragma once

// The game's boot ELF: identified, not loaded (the BIOS loads the program itself), for the values
// by which the rest of the system names the game.

#include "SystemCnf.h"

// The loaded program's entry point, 0xFFFFFFFF when none is known.
extern u32 elfEntryPoint;
// The CRC of the running game's boot ELF (0 after a reset) and its disc serial (empty when unknown).
extern u32 gameCrc;
extern wxString discSerial;
// The ELF identified last; the same path is not read again until the EE reset clears it.
extern wxString lastElfName;

// Identifies the boot ELF: empty for the disc's boot file, "host:<file>" for a host file, any other
// path for a file on the disc. Sets gameCrc, elfEntryPoint and (when the name looks like one)
// discSerial. First-generation discs and missing files are raised through the EE back end.
void LoadELF(const wxString& path);
