#pragma once

// The disc sources behind the CDVD layer: the active source and the state the CDVD plug-in's
// fallbacks share with it.

#include "System/PluginTypes.h"

extern CdvdSourceApi* cdvdSource;
extern u32 cdvdSectorBytes;
extern u32 cdvdSectorNumber;
extern s32 cdvdCachedDiscType; // -1: not yet known
// The file name the current source opens; empty passes null to its open entry.
extern wxString cdvdSourceFileName;

// Opens the current source; false when it failed, Exception::CancelEvent when the user cancelled.
bool cdvdOpenDisc();
void TAVRO_CALLBACK cdvdNewDiscCallback();
// Closes the block dump of the built-in image reader.
void cdvdCloseBlockDump();
