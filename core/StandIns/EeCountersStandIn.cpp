// STAND-IN for the EE counter update, the vertical and horizontal blanks, the frame limiter and
// the DMA completions (issue 33, R3): each step does nothing. That issue defines these names in
// its own files and deletes this one.
#include "Counters.h"
#include "Dmac.h"

void eeCountersUpdate() {}
void eeCountersHblank() {}
void eeCountersLatchHold() {}

void vif0DmaEvent() {}
void vif1DmaEvent() {}
void gifDmaEvent() {}
void ipu1DmaEvent() {}
void sif0DmaEvent() {}
void sif1DmaEvent() {}
