#pragma once

// The IOP interrupt callbacks handed to the device plug-ins when they open, the DEV9 and USB
// interrupts of the IOP event test and the completion flags of the IOP DMA channels.

#include "System/PluginTypes.h"

void TAVRO_CALLBACK iopSpu2Interrupt();
void TAVRO_CALLBACK iopDma4Done();
void TAVRO_CALLBACK iopDma7Done();
void TAVRO_CALLBACK iopDev9Callback(int cycles);
void TAVRO_CALLBACK iopUsbCallback(int cycles);
void TAVRO_CALLBACK iopFwInterrupt();

// The interrupt handlers DEV9 and USB returned when they opened (null while not open); a handler
// that answers anything but 1 drops its interrupt.
extern PluginIrqHandler iopDev9Handler;
extern PluginIrqHandler iopUsbHandler;

// Runs for IOP events 20 and 21.
void iopDev9Interrupt();
void iopUsbInterrupt();
// Signals completion of DMA channel index (0-6) through DICR.
void iopDmaRaiseIrq(u32 index);
// Signals completion of DMA channel 7 + index through DICR2.
void iopDmaRaiseIrq2(u32 index);
