#pragma once

// The SIO2 controller, as the IOP event test drives it.

// The ends of the input (IOP event 11) and output (IOP event 12) DMA transfers.
void iopDma11Interrupt();
void iopDma12Interrupt();
