#pragma once

// The SIF transfer engines between EE and IOP memory.

// Moves data on both sides until neither can go on; run when either side starts its channel.
void sif0Transfer();
void sif1Transfer();
