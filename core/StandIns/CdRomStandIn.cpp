// STAND-IN for the legacy CD-ROM controller (issue 48, D4): its IOP events do nothing. That issue
// defines these names in its own files and deletes this one.
#include "CDVD/CdRom.h"

void cdrInterrupt() {}
void cdrReadInterrupt() {}
