// STAND-IN for BIOS loading and identification, SYSTEM.CNF and ELF loading with the game CRC
// (issue 46, B1): no BIOS and no ELF is ever loaded, so no entry point is known. That issue defines
// these names in its own files and deletes this one.
#include "ElfLoader.h"

u32 elfEntryPoint = 0xFFFFFFFF;
u32 gameCrc = 0;
wxString discSerial;
wxString lastElfName;

void LoadBiosImage() {}
void LoadELF(const wxString&) {}

bool DescribeBiosImage(const wxString&, wxString&)
{
    return false;
}

int GetElfName(wxString&)
{
    return 0;
}
