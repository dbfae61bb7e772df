#pragma once

// The built-in disc source: a disc image served through isoReadFile as one data track, with the
// answers a drive gives for the TOC and the sub-channel, and the layer break of dual-layer DVD
// images, remembered across runs in "LayerBreakCache.ini" in the settings folder.

#include "System/PluginTypes.h"

class isoFile;

extern CdvdSourceApi cdvdIsoSource;
// The image the source reads.
extern isoFile isoReadFile;

// Throws again why the source's last open failed (the missing file, the folder, the file that is
// no disc image...); returns when that open succeeded.
void isoRethrowOpenFailure();

// Images with more blocks than this hold two layers.
constexpr u32 IsoSingleLayerMaxBlocks = 2295103;
