#pragma once

// What the plug-in manager takes from units that are not built yet: the IOP's interrupt
// callbacks, the disc layer, the memory-card component and the GS ring. Each group is marked with
// the unit that owns it; PluginStandIns.cpp holds stand-ins that the owner deletes when it lands.

#include "System/PluginTypes.h"

// SEAM (IOP): the callbacks the device plug-ins receive when they open.
void TAVRO_CALLBACK iopSpu2Interrupt();
void TAVRO_CALLBACK iopDma4Done();
void TAVRO_CALLBACK iopDma7Done();
void TAVRO_CALLBACK iopDev9Callback(int cycles);
void TAVRO_CALLBACK iopUsbCallback(int cycles);
void TAVRO_CALLBACK iopFwInterrupt();
// IOP RAM, handed to "SPU2setDMABaseAddr".
extern u8* iopRamBase;
// The IOP cycle counter, handed to "SPU2setClockPtr".
u32* iopCycleCounter();

// SEAM (disc layer): the active disc source and the state the CDVD fallbacks share with it.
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

// SEAM (memory-card component): the part of the component's tables the manager calls.
struct McdComponentApi
{
    void (*McdOpen)(McdComponentApi* self, void* unused);
    void (*McdClose)(McdComponentApi* self);
};

struct McdComponentLibraryApi
{
    // An instance for the interface version (8), or null.
    McdComponentApi* (*NewInstance)(u32 version);
    void (*DeleteInstance)(McdComponentApi* instance);
};

extern const McdComponentLibraryApi McdComponentLibrary;

// SEAM (GS ring): the ring whose wrapped packets the "GSgifTransfer" fallback joins. The GS thread
// sets it to its ring; while it is unset every block passes straight through.
struct GsRingBounds
{
    const u8* start;
    const u8* end;
};
extern GsRingBounds gsRingBounds;
