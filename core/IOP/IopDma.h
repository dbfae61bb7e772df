#pragma once

// The IOP DMA channels the IOP registers start when a channel's control word is written with its
// busy bit and its DPCR or DPCR2 enable set.

#include "Utilities/Types.h"

void iopDma4Spu2(u32 madr, u32 bcr, u32 chcr);
void iopDma6OtClear(u32 madr, u32 bcr, u32 chcr);
void iopDma7Spu2(u32 madr, u32 bcr, u32 chcr);
void iopDma8Dev9(u32 madr, u32 bcr, u32 chcr);
