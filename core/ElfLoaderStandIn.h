#pragma once

// STAND-IN for the ELF loader of the IOP/boot-media unit: only the two calls the boot hooks make.
// That unit defines LoadELF and GetElfName itself and deletes this file pair.

#include "Utilities/Types.h"

// Loads the named ELF ("host:" path, or empty for the disc's boot program) and sets
// elfEntryPoint; here it runs elfLoaderStandIn.loadElf when one is installed, else loads nothing.
void LoadELF(const wxString& name);
// 2 and the boot path for a second-generation disc, 1 for a first-generation one, 0 otherwise;
// here elfLoaderStandIn.getElfName when installed, else 0.
int GetElfName(wxString& name);

struct ElfLoaderStandIn
{
    void (*loadElf)(const wxString& name);
    int (*getElfName)(wxString& name);
};

extern ElfLoaderStandIn elfLoaderStandIn;
