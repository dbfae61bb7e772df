// STAND-IN for the disc sources and the CDVD access layer (issue 45, D2): the only source it knows
// is the CDVD plug-in's table, and there is no block dump to close. That issue defines these names
// in its own files and deletes this one.
#include "CDVD/DiscSource.h"
#include "Utilities/Exceptions.h"

extern CdvdSourceApi cdvdPluginSource;

CdvdSourceApi* cdvdSource = &cdvdPluginSource;
u32 cdvdSectorBytes = 2048;
u32 cdvdSectorNumber = 0;
s32 cdvdCachedDiscType = -1;
wxString cdvdSourceFileName;

bool cdvdOpenDisc()
{
    cdvdSource->newDiskCB(cdvdNewDiscCallback);
    const wxScopedCharBuffer name = cdvdSourceFileName.utf8_str();
    const s32 result = cdvdSource->open(cdvdSourceFileName.IsEmpty() ? nullptr : name.data());
    if (result == -1)
        return false;
    if (result == 1)
        throw Exception::CancelEvent(L"User canceled the CDVD plugin's open dialog.");
    return true;
}

void TAVRO_CALLBACK cdvdNewDiscCallback()
{
    cdvdCachedDiscType = -1;
}

void cdvdCloseBlockDump() {}
