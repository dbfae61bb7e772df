#pragma once

// The VU micro disassemblers: one upper or lower half of a micro instruction pair becomes one line
// with the values the unit's registers hold at the moment of the call. VU0 prints the first
// layout; VU1 the wide one, which shows the bits of every float and reads immediates as signed,
// and prints names only while VU1 is not run by the interpreter.

#include "Utilities/Types.h"

// Each disassembler rewrites its own buffer from the start on every call.
extern char disVu0MicroLine[1024];
extern char disVu1MicroLine[1024];

using DisVuMicroPrinter = const char* (*)(u32 code, u32 address);

extern const DisVuMicroPrinter disVu0MicroUpperTable[64];
extern const DisVuMicroPrinter disVu0MicroUpperExt0Table[32];
extern const DisVuMicroPrinter disVu0MicroUpperExt1Table[32];
extern const DisVuMicroPrinter disVu0MicroUpperExt2Table[32];
extern const DisVuMicroPrinter disVu0MicroUpperExt3Table[32];
extern const DisVuMicroPrinter disVu0MicroLowerTable[128];
extern const DisVuMicroPrinter disVu0MicroLowerOpTable[64];
extern const DisVuMicroPrinter disVu0MicroLowerExt0Table[32];
extern const DisVuMicroPrinter disVu0MicroLowerExt1Table[32];
extern const DisVuMicroPrinter disVu0MicroLowerExt2Table[32];
extern const DisVuMicroPrinter disVu0MicroLowerExt3Table[32];

extern const DisVuMicroPrinter disVu1MicroUpperTable[64];
extern const DisVuMicroPrinter disVu1MicroUpperExt0Table[32];
extern const DisVuMicroPrinter disVu1MicroUpperExt1Table[32];
extern const DisVuMicroPrinter disVu1MicroUpperExt2Table[32];
extern const DisVuMicroPrinter disVu1MicroUpperExt3Table[32];
extern const DisVuMicroPrinter disVu1MicroLowerTable[128];
extern const DisVuMicroPrinter disVu1MicroLowerOpTable[64];
extern const DisVuMicroPrinter disVu1MicroLowerExt0Table[32];
extern const DisVuMicroPrinter disVu1MicroLowerExt1Table[32];
extern const DisVuMicroPrinter disVu1MicroLowerExt2Table[32];
extern const DisVuMicroPrinter disVu1MicroLowerExt3Table[32];

// The address is printed as given and used for nothing else.
const char* disVu0MicroUpper(u32 code, u32 address);
const char* disVu0MicroLower(u32 code, u32 address);
const char* disVu1MicroUpper(u32 code, u32 address);
const char* disVu1MicroLower(u32 code, u32 address);
