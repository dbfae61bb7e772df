// STAND-IN for the VIF unit state, VIF DMA and VIFcode commands (issue 29, H6): the VIF1 MFIFO
// step does nothing. That issue defines vif1Interrupt in its own files and deletes this one.
#include "Dmac.h"

void vif1Interrupt() {}
