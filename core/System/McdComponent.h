#pragma once

// The built-in memory-card component: the tables the plug-in manager and the SIO call. Every card
// operation names a controller port (0-1) and a multitap slot on it (0-3); addresses are byte
// offsets in a card of 528-byte sectors (512 data bytes and 16 spare bytes).

#include "Utilities/Types.h"

struct McdSizeInfo
{
    u16 SectorSize;
    u16 EraseBlockSizeInSectors;
    u32 McdSizeInSectors;
};

// One instance of the component. The entry points sit at fixed slots of a 29-slot record; the
// slots between them are empty.
struct McdComponentApi
{
    void (*McdOpen)(McdComponentApi* self, void* unused);
    void (*McdClose)(McdComponentApi* self);
    void* Reserved2To14[13];
    // Non-zero when a card is in the slot.
    s32 (*McdIsPresent)(McdComponentApi* self, u32 port, u32 slot);
    // Optional (null when the component does not offer it).
    void (*McdGetSizeInfo)(McdComponentApi* self, u32 port, u32 slot, McdSizeInfo* info);
    // These three answer 1 on success, 0 on failure.
    s32 (*McdRead)(McdComponentApi* self, u32 port, u32 slot, u8* dest, u32 address, int size);
    s32 (*McdSave)(McdComponentApi* self, u32 port, u32 slot, const u8* src, u32 address, int size);
    // Erases the 8448-byte block (16 sectors) at the address.
    s32 (*McdEraseBlock)(McdComponentApi* self, u32 port, u32 slot, u32 address);
    u64 (*McdGetCRC)(McdComponentApi* self, u32 port, u32 slot);
    void* Reserved21To28[8];
};

struct McdComponentLibraryApi
{
    // An instance for the interface version (8), or null.
    McdComponentApi* (*NewInstance)(u32 version);
    void (*DeleteInstance)(McdComponentApi* instance);
};

extern const McdComponentLibraryApi McdComponentLibrary;
