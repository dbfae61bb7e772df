// STAND-IN for the EE text disassembler (issue 69, X1): the printer every opcode record carries
// prints nothing. That issue defines its own printers and deletes this file.
#include "R5900OpcodeTables.h"

void disOpcodePlaceholder(std::string&) {}
