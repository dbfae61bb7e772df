// STAND-IN for the IPU registers, commands, FIFO and IPU DMA (issue 31, H8): the fromIPU
// completion and the hard reset do nothing. That issue defines these names in its own files and
// deletes this one.
#include "Dmac.h"
#include "Hw.h"

void ipu0DmaComplete() {}
void ipuHardReset() {}
void ipu0ChannelStart() {}
void ipu1ChannelStart() {}

#include "IPU/IpuDma.h"
Ipu1DmaState ipu1DmaState = {};
int ipu1DmaRun()
{
    return 0;
}
