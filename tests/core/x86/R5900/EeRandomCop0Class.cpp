// The COP0 class of the random programs: moves of the registers whose values do not follow the
// cycle counter, Status writes that enable no interrupt, DI and EI, the TLB probe and read.
#include <sstream>

#include "EeRandomProgram.h"

namespace
{
using EeRandom::Source;

// Holds only Status values built here. An item's first line may land in a delay slot that a
// likely branch skips, so every value this register can hold must be a quiet one.
constexpr int StatusReg = 26;
// EXL, ERL, KSU, BEM, EIE, EDI, CH, BEV, DEV and CU: no interrupt is enabled and no timer runs.
constexpr u32 QuietStatusBits = 0xF0C7101E;

std::string cop0(Source& s)
{
    // Registers a program may write and read back; Count, Compare-driven Cause bits, Status and
    // Config are left out (Cause.BD is the recompiler's own within delay slots).
    static const int moved[] = {0, 1, 2, 3, 4, 5, 6, 8, 10, 11, 14, 24, 30};
    static const int readOnly[] = {12, 13, 15, 16};
    static const char* const tlb[] = {"tlbp", "tlbr", "di", "ei"};
    std::ostringstream o;
    switch (s.pick(6))
    {
        case 0:
            o << "mtc0 " << s.reg() << ", $" << s.any(moved);
            break;
        case 1:
            o << "mfc0 " << s.reg() << ", $" << (s.pick(3) ? s.any(moved) : s.any(readOnly));
            break;
        case 2:
            o << "lui $" << StatusReg << ", " << (s.uimm() & (QuietStatusBits >> 16)) << "\n    ori $"
              << StatusReg << ", $" << StatusReg << ", " << (s.uimm() & QuietStatusBits & 0xFFFF)
              << "\n    mtc0 $" << StatusReg << ", $12";
            break;
        case 3:
            o << s.any(tlb);
            break;
        case 4:
            // The counters themselves follow the cycle counter: written, never read.
            if (s.pick(2))
                o << "mtpc " << s.reg() << ", " << s.pick(2);
            else
                o << (s.pick(2) ? "mtps " : "mfps ") << s.reg() << ", 0";
            break;
        default:
            o << "mfc0 $" << StatusReg << ", $12\n    mtc0 $" << StatusReg << ", $12";
            break;
    }
    return o.str();
}

const bool registered = EeRandom::registerClass({"cop0", 1, cop0});
} // namespace
