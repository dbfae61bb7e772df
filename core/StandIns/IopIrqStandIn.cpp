// STAND-IN for the IOP DMA channels and the plug-in interrupt sources (issue 43, I4): the
// callbacks the device plug-ins receive, the DEV9 and USB events, the DICR2 completion flags and the
// DMA channel starts do nothing. That issue defines these names in its own files and deletes this
// one.
#include "IOP/IopIrq.h"

void TAVRO_CALLBACK iopSpu2Interrupt() {}
void TAVRO_CALLBACK iopDma4Done() {}
void TAVRO_CALLBACK iopDma7Done() {}
void TAVRO_CALLBACK iopDev9Callback(int) {}
void TAVRO_CALLBACK iopUsbCallback(int) {}
void TAVRO_CALLBACK iopFwInterrupt() {}
void iopDev9Interrupt() {}
void iopUsbInterrupt() {}
void iopDmaRaiseIrq2(u32) {}

#include "IOP/IopDma.h"

void iopDma4Spu2(u32, u32, u32) {}
void iopDma6OtClear(u32, u32, u32) {}
void iopDma7Spu2(u32, u32, u32) {}
void iopDma8Dev9(u32, u32, u32) {}
