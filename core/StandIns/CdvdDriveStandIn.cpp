// STAND-IN for the CDVD drive (issue 47, D3): its registers read 0 and ignore writes. That issue
// defines these names in its own files and deletes this one.
#include "CDVD/CdvdDrive.h"

u8 cdvdRead8(u8)
{
    return 0;
}

void cdvdWrite8(u8, u8) {}
