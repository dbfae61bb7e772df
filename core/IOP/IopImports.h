#pragma once

// IOP module imports served on the host: a J into an import stub (its delay slot is
// "addiu $zero, $zero, index") may be answered by a handler here instead of running on the IOP.

#include "Utilities/Types.h"

// Returns 1 when it served the call (v0 set where there is a result, pc set to ra), 0 when the
// IOP is to run the import itself.
typedef int (*IrxHandler)();

// Scans back word by word from the address for the import table tag 0x41E00000 and returns the
// 8-byte, NUL-padded library name 12 bytes after it, or null when the scan leaves IOP memory.
const char* irxImportLibraryName(u32 address);
// The handler of import index of the library (its name compared over 8 bytes), or null.
IrxHandler irxImportHandler(const char* libraryName, u16 index);

// For the interpreter's J: pc is the delay slot. Tests the delay-slot word for an import stub and
// runs its handler; true when the handler served the call.
bool iopTryImport();
