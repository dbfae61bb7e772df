#pragma once

// Boot media: the BIOS image and the game's ELF, with what loading them learns about the game.

#include "Utilities/Types.h"

// The loaded program's entry point, 0xFFFFFFFF when none is known.
extern u32 elfEntryPoint;
// The CRC of the running game's boot ELF (0 after a reset) and its disc serial (empty when unknown).
extern u32 gameCrc;
extern wxString discSerial;
// The remembered boot-ELF name.
extern wxString lastElfName;

// Loads the configured BIOS and the optional ROM1, ROM2 and EROM images into the EE block; throws
// Exception::BiosLoadFailed. The EE memory map build calls it last.
void LoadBiosImage();
// True when the file (a full path) is a BIOS image; its description is then set.
bool DescribeBiosImage(const wxString& file, wxString& description);
// Loads the named ELF ("host:" path, or empty for the disc's boot program) and sets elfEntryPoint.
void LoadELF(const wxString& name);
// 2 and the boot path for a second-generation disc, 1 for a first-generation one, 0 otherwise.
int GetElfName(wxString& name);
