#pragma once

// What the VIF1 unit state keeps for others: the GS-to-memory download set up by GS packets, and
// the copy of the VIF1 path-3 mask the GIF reads.

#include "Utilities/Types.h"

extern u64 gsBitBltBuf;     // BITBLTBUF of the last A+D write
extern u64 gsTrxReg;        // TRXREG of the last A+D write
extern u32 gsDownloadWords; // quadwords of the pending GS-to-memory transfer
extern u32 vif1Path3Mask;   // 1 while VIF1 masks PATH3
