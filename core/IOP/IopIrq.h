#pragma once

// The IOP interrupt callbacks handed to the device plug-ins when they open.

#include "System/PluginTypes.h"

void TAVRO_CALLBACK iopSpu2Interrupt();
void TAVRO_CALLBACK iopDma4Done();
void TAVRO_CALLBACK iopDma7Done();
void TAVRO_CALLBACK iopDev9Callback(int cycles);
void TAVRO_CALLBACK iopUsbCallback(int cycles);
void TAVRO_CALLBACK iopFwInterrupt();
