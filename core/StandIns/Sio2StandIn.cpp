// STAND-IN for the SIO2 controller (issue 49, S2): its DMA completions do nothing. That issue
// defines these names in its own files and deletes this one.
#include "IOP/Sio2.h"

void iopDma11Interrupt() {}
void iopDma12Interrupt() {}
