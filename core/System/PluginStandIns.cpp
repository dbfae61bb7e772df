// STAND-INS until their units exist. Each block names its owner, which deletes it when it lands:
// the IOP (interrupt callbacks, IOP RAM and cycle counter), the disc layer (active source, open,
// block dump), the file-backed memory-card component ("Component_FileMcd") and the GS thread (ring).
#include "System/PluginSeams.h"

#include "Utilities/Exceptions.h"

// STAND-IN (IOP): the callbacks do nothing; there is no IOP RAM and the counter never moves.
void TAVRO_CALLBACK iopSpu2Interrupt() {}
void TAVRO_CALLBACK iopDma4Done() {}
void TAVRO_CALLBACK iopDma7Done() {}
void TAVRO_CALLBACK iopDev9Callback(int) {}
void TAVRO_CALLBACK iopUsbCallback(int) {}
void TAVRO_CALLBACK iopFwInterrupt() {}

u8* iopRamBase = nullptr;

u32* iopCycleCounter()
{
    static u32 cycle = 0;
    return &cycle;
}

// STAND-IN (disc layer): the only source it knows is the CDVD plug-in's table.
extern CdvdSourceApi cdvdPluginSource;

CdvdSourceApi* cdvdSource = nullptr;
u32 cdvdSectorBytes = 2048;
u32 cdvdSectorNumber = 0;
s32 cdvdCachedDiscType = -1;
wxString cdvdSourceFileName;

bool cdvdOpenDisc()
{
    if (!cdvdSource)
        cdvdSource = &cdvdPluginSource;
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

// STAND-IN (memory-card component): an instance whose open and close do nothing.
namespace
{
McdComponentApi* newStandInMcd(u32 version)
{
    if (version != 8)
        return nullptr;
    return new McdComponentApi{[](McdComponentApi*, void*) {}, [](McdComponentApi*) {}};
}

void deleteStandInMcd(McdComponentApi* instance)
{
    delete instance;
}
} // namespace

const McdComponentLibraryApi McdComponentLibrary = {newStandInMcd, deleteStandInMcd};

// STAND-IN (GS thread): no ring yet.
GsRingBounds gsRingBounds = {nullptr, nullptr};
