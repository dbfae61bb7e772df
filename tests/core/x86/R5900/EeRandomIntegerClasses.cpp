// The integer instruction classes of the random programs: ALU, shifts, multiplies and divides with
// HI/LO moves and conditional moves.
#include <sstream>

#include "EeRandomProgram.h"

namespace
{
using EeRandom::Source;

// Turns random draws into single lines of integer assembly. Each function first draws a group of
// instruction forms, then a mnemonic from that group's table and operands to suit it. The
// functions keep no state: all randomness comes from the Source passed in, so the number and order
// of draws decide what a seed produces. The static initialiser at the end registers them with
// weights 3, 2 and 2, which is how anyInstruction comes to call them.
std::string alu(Source& s)
{
    static const char* const rrr[] = {"addu", "subu", "and",  "or",    "xor",
                                      "nor",  "slt",  "sltu", "daddu", "dsubu"};
    static const char* const immSigned[] = {"addiu", "daddiu", "slti", "sltiu"};
    static const char* const immLogical[] = {"andi", "ori", "xori"};
    std::ostringstream o;
    // Half the draws give the three-register form, a quarter an immediate form and a quarter LUI.
    switch (s.pick(4))
    {
        case 0:
        case 1:
            o << s.any(rrr) << " " << s.reg() << ", " << s.reg() << ", " << s.reg();
            break;
        case 2:
            if (s.pick(2))
                o << s.any(immSigned) << " " << s.reg() << ", " << s.reg() << ", " << s.simm();
            else
                o << s.any(immLogical) << " " << s.reg() << ", " << s.reg() << ", " << s.uimm();
            break;
        default:
            o << "lui " << s.reg() << ", " << s.uimm();
            break;
    }
    return o.str();
}

std::string shift(Source& s)
{
    static const char* const byImm[] = {"sll",  "srl",    "sra",    "dsll",  "dsrl",
                                        "dsra", "dsll32", "dsrl32", "dsra32"};
    static const char* const byReg[] = {"sllv", "srlv", "srav", "dsllv", "dsrlv", "dsrav"};
    std::ostringstream o;
    // The immediate amount is 0 to 31, what the five-bit field holds; dsll32, dsrl32 and dsra32
    // add 32 to it, so 64-bit shifts by up to 63 occur too.
    if (s.pick(2))
        o << s.any(byImm) << " " << s.reg() << ", " << s.reg() << ", " << s.pick(32);
    else
        o << s.any(byReg) << " " << s.reg() << ", " << s.reg() << ", " << s.reg();
    return o.str();
}

std::string multDiv(Source& s)
{
    static const char* const twoOperand[] = {"mult", "multu", "madd", "maddu"};
    // The R5900's forms that also write LO's value to rd.
    static const char* const withRd[] = {"mult", "multu", "mult1", "multu1",
                                         "madd", "maddu", "madd1", "maddu1"};
    // The three-operand spelling keeps the assembler from expanding the divides into checks.
    static const char* const pipeline1[] = {"div", "divu", "mult1", "multu1", "div1", "divu1"};
    static const char* const hilo[] = {"mfhi", "mflo", "mthi", "mtlo", "mfhi1", "mflo1", "mthi1", "mtlo1"};
    static const char* const conditional[] = {"movz", "movn"};
    std::ostringstream o;
    // The draw is 0 to 4, and 3 lands in the default, so each group gets one fifth.
    switch (s.pick(5))
    {
        case 0:
            o << s.any(twoOperand) << " " << s.reg() << ", " << s.reg();
            break;
        case 1:
            o << s.any(pipeline1) << " $0, " << s.reg() << ", " << s.reg();
            break;
        case 2:
            o << s.any(hilo) << " " << s.reg();
            break;
        case 4:
            o << s.any(withRd) << " " << s.reg() << ", " << s.reg() << ", " << s.reg();
            break;
        default:
            o << s.any(conditional) << " " << s.reg() << ", " << s.reg() << ", " << s.reg();
            break;
    }
    return o.str();
}

// registerClass returns true for whatever it is given, so && never stops short and all three are
// registered, in this order.
const bool registered = EeRandom::registerClass({"alu", 3, alu}) &&
                        EeRandom::registerClass({"shift", 2, shift}) &&
                        EeRandom::registerClass({"multdiv", 2, multDiv});
} // namespace
