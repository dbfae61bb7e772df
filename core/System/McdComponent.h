#pragma once

// The built-in file-backed memory-card component: the part of its tables the plug-in manager calls.

#include "Utilities/Types.h"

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
