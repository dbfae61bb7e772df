#pragma once

// The EE disassembler with register values: one R5900 word becomes one line in which every register
// operand shows what cpuRegs, fpuRegs or VU0 hold at the moment of the call. Branch and jump targets
// are computed from the pc in cpuRegs.

#include <string>

#include "Utilities/Types.h"

using DisEeValuePrinter = void (*)(std::string& out, u32 code);

extern const DisEeValuePrinter disEeValueTable[64];
extern const DisEeValuePrinter disEeValueSpecialTable[64];
extern const DisEeValuePrinter disEeValueRegimmTable[32];
extern const DisEeValuePrinter disEeValueMmiTable[64];
extern const DisEeValuePrinter disEeValueMmi0Table[32];
extern const DisEeValuePrinter disEeValueMmi1Table[32];
extern const DisEeValuePrinter disEeValueMmi2Table[32];
extern const DisEeValuePrinter disEeValueMmi3Table[32];
extern const DisEeValuePrinter disEeValueCop0Table[32];
extern const DisEeValuePrinter disEeValueBc0Table[32];
extern const DisEeValuePrinter disEeValueC0Table[64];
extern const DisEeValuePrinter disEeValueCop1Table[32];
extern const DisEeValuePrinter disEeValueBc1Table[32];
extern const DisEeValuePrinter disEeValueCop1STable[64];
extern const DisEeValuePrinter disEeValueCop1WTable[64];
extern const DisEeValuePrinter disEeValueCop2Table[32];
extern const DisEeValuePrinter disEeValueBc2Table[32];
extern const DisEeValuePrinter disEeValueCop2Special1Table[64];
extern const DisEeValuePrinter disEeValueCop2Special2Table[128];

// Replaces out with the line of the word; no line end.
void disEeWithValues(std::string& out, u32 code);
