// STAND-IN for the SIO2 controller (issue 49, S2): its registers are plain storage, its FIFO
// reads 0 and its DMA starts and completions do nothing. That issue defines these names in its own
// files and deletes this one.
#include "IOP/Sio2.h"

void iopDma11Interrupt() {}
void iopDma12Interrupt() {}

#include "IOP/IopHw.h"

u8 sio2ReadFifo()
{
    return 0;
}
void sio2WriteSend(u8) {}
u32 sio2Read32(u32 addr)
{
    return iopHwWord(addr);
}
void sio2Write32(u32 addr, u32 value)
{
    setIopHwWord(addr, value);
}
void iopDma11Sio2In(u32, u32, u32) {}
void iopDma12Sio2Out(u32, u32, u32) {}
