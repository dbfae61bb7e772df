// STAND-IN for the IPU registers, commands, FIFO and IPU DMA (issue 31, H8): the fromIPU
// completion does nothing. That issue defines ipu0DmaComplete in its own files and deletes this one.
#include "Dmac.h"

void ipu0DmaComplete() {}
