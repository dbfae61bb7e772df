#pragma once

// Register names shared by the disassemblers, the symbol array that names branch and jump
// targets, and the destination-field letters of vector instructions.

#include <string>

#include "Utilities/Types.h"

// Lower-case names of the EE text disassembler.
extern const char* const disGprNames[32];
extern const char* const disCop0Names[32];
extern const char* const disFprNames[32];
extern const char* const disFcrNames[32];
extern const char* const disVfNames[32];
extern const char* const disViNames[32]; // 16 to 31: the COP2 control registers

// Names of the value-printing and VU disassemblers.
extern const char* const disVuVfNames[32];
extern const char* const disVuViNames[32];
extern const char* const disVuFieldNames[4];
extern const char* const disEeGprNames[34]; // then hi (32) and lo (33)
extern const char* const disEeCop0Names[32];
extern const char* const disEeCop1Names[32];
extern const char* const disEeCop1CtrlNames[32];
extern const char* const disIopGprNames[32];
extern const char* const disIopCop0Names[32];

struct DisSymbol
{
    u32 address;
    char name[256];
};

// Filled by a debugger front end that loads a symbol map; unsorted, searched in order.
extern DisSymbol* disSymbols;
extern s32 disSymbolCount;

// The name of the first symbol at the address, or null.
const char* disLookupSymbol(u32 address);

// Appends "0x%08X" of the address, preceded by its symbol name and a blank when one is known.
void disFormatTarget(u32 address, std::string& output);

// The letters of bits 24..21 of cpuRegs.code (x, y, z, w), in a buffer every call overwrites.
const char* disDestField();
