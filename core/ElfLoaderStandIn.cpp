// STAND-IN: see ElfLoaderStandIn.h.
#include "ElfLoaderStandIn.h"

// Zeroed, so both hooks start out null.
ElfLoaderStandIn elfLoaderStandIn = {};

void LoadELF(const wxString& name)
{
    if (elfLoaderStandIn.loadElf)
        elfLoaderStandIn.loadElf(name);
}

int GetElfName(wxString& name)
{
    // Without a hook, name keeps the caller's value.
    return elfLoaderStandIn.getElfName ? elfLoaderStandIn.getElfName(name) : 0;
}
