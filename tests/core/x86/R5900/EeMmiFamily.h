/*
 * Turns a table of instruction mnemonics and operand shapes into single lines of R5900 assembly. A
 * caller takes an entry of the table and passes it to the spelling function with register names
 * and raw numbers, and the entry's shape alone decides which of them appear and in what order.
 * Arguments the shape doesn't use are ignored, so a random generator can pass a full set for any
 * entry. No state is kept: the table is constant and each call builds a new string.
 */
#pragma once

// Every MMI instruction as the cross assembler spells it, for the random programs and the MMI
// translator tests.

#include <string>

#include "Utilities/Types.h"

namespace EeMmi
{
// Letters give the order in the assembly text, which isn't the order of the fields in the encoded
// instruction.
enum class Operands
{
    DST,   // rd, rs, rt
    // The value to shift comes before the register holding the amount, so using DST here would
    // swap the two sources and still assemble.
    DTS,   // rd, rt, rs (the variable shifts)
    DT,    // rd, rt
    DTSa4, // rd, rt, sa (halfword shifts: 0-15)
    DTSa5, // rd, rt, sa (word shifts: 0-31)
    DS,    // rd, rs
    D,     // rd
    S,     // rs
    // The parallel divides name no destination because their results go to LO and HI.
    ST,    // rs, rt
    SImm,  // rs, 16-bit immediate
};

struct Instr
{
    // Copied into the line unchanged, so a format suffix such as ".lw" has to be part of it.
    const char* mnemonic;
    Operands operands;
};

// Each shape must match the operand syntax the assembler expects for that mnemonic. The SA moves
// are here too, since qfsrv takes its shift amount from SA.
inline constexpr Instr family[] = {
    {"paddb", Operands::DST},   {"paddh", Operands::DST},   {"paddw", Operands::DST},
    {"psubb", Operands::DST},   {"psubh", Operands::DST},   {"psubw", Operands::DST},
    {"paddsb", Operands::DST},  {"paddsh", Operands::DST},  {"paddsw", Operands::DST},
    {"psubsb", Operands::DST},  {"psubsh", Operands::DST},  {"psubsw", Operands::DST},
    {"paddub", Operands::DST},  {"padduh", Operands::DST},  {"padduw", Operands::DST},
    {"psubub", Operands::DST},  {"psubuh", Operands::DST},  {"psubuw", Operands::DST},
    {"padsbh", Operands::DST},  {"pcgtb", Operands::DST},   {"pcgth", Operands::DST},
    {"pcgtw", Operands::DST},   {"pceqb", Operands::DST},   {"pceqh", Operands::DST},
    {"pceqw", Operands::DST},   {"pmaxh", Operands::DST},   {"pminh", Operands::DST},
    {"pmaxw", Operands::DST},   {"pminw", Operands::DST},   {"pabsh", Operands::DT},
    {"pabsw", Operands::DT},    {"pand", Operands::DST},    {"por", Operands::DST},
    {"pxor", Operands::DST},    {"pnor", Operands::DST},    {"psllh", Operands::DTSa4},
    {"psrlh", Operands::DTSa4}, {"psrah", Operands::DTSa4}, {"psllw", Operands::DTSa5},
    {"psrlw", Operands::DTSa5}, {"psraw", Operands::DTSa5}, {"psllvw", Operands::DTS},
    {"psrlvw", Operands::DTS},  {"psravw", Operands::DTS},  {"pextlb", Operands::DST},
    {"pextlh", Operands::DST},  {"pextlw", Operands::DST},  {"pextub", Operands::DST},
    {"pextuh", Operands::DST},  {"pextuw", Operands::DST},  {"ppacb", Operands::DST},
    {"ppach", Operands::DST},   {"ppacw", Operands::DST},   {"pext5", Operands::DT},
    {"ppac5", Operands::DT},    {"pinth", Operands::DST},   {"pinteh", Operands::DST},
    {"pcpyld", Operands::DST},  {"pcpyud", Operands::DST},  {"pcpyh", Operands::DT},
    {"pexeh", Operands::DT},    {"prevh", Operands::DT},    {"pexch", Operands::DT},
    {"pexew", Operands::DT},    {"prot3w", Operands::DT},   {"pexcw", Operands::DT},
    {"pmfhi", Operands::D},     {"pmflo", Operands::D},     {"pmthi", Operands::S},
    {"pmtlo", Operands::S},     {"pmfhl.lw", Operands::D},  {"pmfhl.uw", Operands::D},
    {"pmfhl.slw", Operands::D}, {"pmfhl.lh", Operands::D},  {"pmfhl.sh", Operands::D},
    {"pmthl.lw", Operands::S},  {"plzcw", Operands::DS},    {"qfsrv", Operands::DST},
    {"mfsa", Operands::D},      {"mtsa", Operands::S},      {"mtsab", Operands::SImm},
    {"mtsah", Operands::SImm},  {"pmulth", Operands::DST},  {"pmaddh", Operands::DST},
    {"pmsubh", Operands::DST},  {"phmadh", Operands::DST},  {"phmsbh", Operands::DST},
    {"pmultw", Operands::DST},  {"pmaddw", Operands::DST},  {"pmsubw", Operands::DST},
    {"pmultuw", Operands::DST}, {"pmadduw", Operands::DST}, {"pdivw", Operands::ST},
    {"pdivuw", Operands::ST},   {"pdivbw", Operands::ST},
};

// One line of assembly; registers are spelled "$n", sa is cut to the operand's width.
inline std::string spell(const Instr& in, const std::string& d, const std::string& s, const std::string& t,
                         u32 sa, u32 imm)
{
    const std::string op = std::string(in.mnemonic) + " ";
    switch (in.operands)
    {
        case Operands::DST:
            return op + d + ", " + s + ", " + t;
        case Operands::DTS:
            return op + d + ", " + t + ", " + s;
        case Operands::DT:
            return op + d + ", " + t;
        case Operands::DTSa4:
            // Any sa is accepted and wrapped: 19 becomes 3 here, but stays 19 for the word shifts
            // below.
            return op + d + ", " + t + ", " + std::to_string(sa & 15);
        case Operands::DTSa5:
            return op + d + ", " + t + ", " + std::to_string(sa & 31);
        case Operands::DS:
            return op + d + ", " + s;
        case Operands::D:
            return op + d;
        case Operands::S:
            return op + s;
        case Operands::ST:
            return op + s + ", " + t;
        case Operands::SImm:
            // Printed as unsigned decimal, so 0xFFFFFFFF gives 65535 and not -1.
            return op + s + ", " + std::to_string(imm & 0xFFFF);
    }
    // Reached only by a shape without a case above; a new enumerator needs its own case, or its
    // instructions become nops that still assemble.
    return "nop";
}
} // namespace EeMmi
