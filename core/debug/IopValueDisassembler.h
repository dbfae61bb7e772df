#pragma once

// The IOP disassembler with register values: one R3000A word and its address become one line in
// which every register operand shows what the IOP register file holds at the moment of the call.

#include "Utilities/Types.h"

// Every call rewrites it from the start; the text stays valid until the next call.
extern char disIopValueLine[1024];

using DisIopValuePrinter = const char* (*)(u32 code, u32 pc);

extern const DisIopValuePrinter disIopValueTable[64];
extern const DisIopValuePrinter disIopValueSpecialTable[64];
extern const DisIopValuePrinter disIopValueBcondTable[32];
extern const DisIopValuePrinter disIopValueCop0Table[32];
extern const DisIopValuePrinter disIopValueGteTable[64];
extern const DisIopValuePrinter disIopValueCop2Table[32];

// The line of the word at pc; returns disIopValueLine.
const char* disIopWithValues(u32 code, u32 pc);
