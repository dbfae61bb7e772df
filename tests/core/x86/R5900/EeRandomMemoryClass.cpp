// The load and store class of the random programs: every width at every alignment the width
// allows, inside the scratch area, for the general, FPU and VU0 registers.
#include <sstream>

#include "EeRandomProgram.h"

namespace
{
using EeRandom::Source;

std::string access(Source& s)
{
    struct Access
    {
        const char* name;
        u32 align;
        const char* regPrefix; // null: an operand register
        u32 regCount;
    };
    // The quadword forms ignore the low four address bits, so they run at every alignment too. The
    // rig does not compare VU0's registers: SQC2 stores only VF0, whose value never changes.
    static const Access accesses[] = {
        {"lb", 1, nullptr, 0},  {"lbu", 1, nullptr, 0}, {"lh", 2, nullptr, 0},  {"lhu", 2, nullptr, 0},
        {"lw", 4, nullptr, 0},  {"lwu", 4, nullptr, 0}, {"ld", 8, nullptr, 0},  {"lq", 1, nullptr, 0},
        {"sb", 1, nullptr, 0},  {"sh", 2, nullptr, 0},  {"sw", 4, nullptr, 0},  {"sd", 8, nullptr, 0},
        {"sq", 1, nullptr, 0},  {"lwl", 1, nullptr, 0}, {"lwr", 1, nullptr, 0}, {"ldl", 1, nullptr, 0},
        {"ldr", 1, nullptr, 0}, {"swl", 1, nullptr, 0}, {"swr", 1, nullptr, 0}, {"sdl", 1, nullptr, 0},
        {"sdr", 1, nullptr, 0}, {"lwc1", 4, "$f", 32},  {"swc1", 4, "$f", 32},  {"lqc2", 1, "$vf", 32},
        {"sqc2", 1, "$vf", 1},
    };
    const Access& a = s.any(accesses);
    const u32 offset = s.pick(EeRandom::ScratchSize - 16) & ~(a.align - 1);
    std::ostringstream o;
    o << a.name << " ";
    if (a.regPrefix)
        o << a.regPrefix << s.pick(a.regCount);
    else
        o << s.reg();
    o << ", " << offset << "($" << EeRandom::ScratchReg << ")";
    return o.str();
}

const bool registered = EeRandom::registerClass({"memory", 2, access});
} // namespace
