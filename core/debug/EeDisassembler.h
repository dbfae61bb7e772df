#pragma once

// The EE text disassembler: one instruction word becomes one line of lower-case assembler text.
// The printers of the opcode records are declared with the records (R5900OpcodeTables.h) and
// defined here; each reads the word from cpuRegs.code and appends its text to the string.

#include <string>

#include "Utilities/Types.h"

// The guest address of the word being printed, for branch and jump targets.
extern u32 disPc;

using DisPrinter = void (*)(std::string& output);

// Below the COP2 record: by rs, by bits 17..16, by funct, and by sa * 4 + bits 1..0.
extern const DisPrinter disCop2Table[32];
extern const DisPrinter disCop2Bc2Table[32];
extern const DisPrinter disCop2Special1Table[64];
extern const DisPrinter disCop2Special2Table[128];

void disCop2(std::string& output);
void disCop2Bc2(std::string& output);
void disCop2Special1(std::string& output);
void disCop2Special2(std::string& output);

// The modes of PMFHL and PMTHL, by sa; other sa values print as an unknown MMI word.
extern const char* const disPmfhlModeNames[5];

// Appends the text of one word at a guest address, leaving cpuRegs.code and disPc as they were.
void disR5900Word(u32 address, u32 word, std::string& output);
