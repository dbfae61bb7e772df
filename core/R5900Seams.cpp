// STAND-INS: globals that the ELF loader and the IOP unit own. Each of those units moves its
// definitions into its own files and deletes them here; delete this file when all have.
#include "R5900Seams.h"

u32 elfEntryPoint = 0xFFFFFFFF;

u8 iopRunRequested = 0;
u32 iopNextEventCycle = 0;
s32 iopCycleBudget = 0;
s32 iopBreakCycles = 0;
