#pragma once

// The built-in memory-card component ("Component_FileMcd", McdComponentLibrary in
// System/McdComponent.h): each of the eight card slots is an image file in the memory-card folder,
// kept open while the emulation runs.

#include "Utilities/Types.h"

// Bytes of one erase block of a card image: 16 pages of 512 data and 16 spare bytes.
constexpr u32 McdEraseBlockBytes = 8448;

// The default file name of card slot 0-7: "Mcd001.ps2" and "Mcd002.ps2" for the ports, then
// "Mcd-Multitap<port>-Slot<nn>.ps2" for the second to fourth slots of each multitap.
wxString FileMcd_GetDefaultName(uint slot);

// Writes a blank card image of the given size (128 erase blocks of 0xFF per MB). False when the
// file cannot be created or written; a partly written file stays.
bool CreateBlankCardFile(const wxString& path, uint sizeInMB);
