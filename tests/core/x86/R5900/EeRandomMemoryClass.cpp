// The load and store class of the random programs: every width at every alignment the width
// allows, inside the scratch area.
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
    };
    static const Access accesses[] = {{"lb", 1},  {"lbu", 1}, {"lh", 2},  {"lhu", 2}, {"lw", 4},  {"lwu", 4},
                                      {"ld", 8},  {"lq", 16}, {"sb", 1},  {"sh", 2},  {"sw", 4},  {"sd", 8},
                                      {"sq", 16}, {"lwl", 1}, {"lwr", 1}, {"ldl", 1}, {"ldr", 1}, {"swl", 1},
                                      {"swr", 1}, {"sdl", 1}, {"sdr", 1}};
    const Access& a = s.any(accesses);
    const u32 offset = s.pick(EeRandom::ScratchSize - 16) & ~(a.align - 1);
    std::ostringstream o;
    o << a.name << " " << s.reg() << ", " << offset << "($" << EeRandom::ScratchReg << ")";
    return o.str();
}

const bool registered = EeRandom::registerClass({"memory", 2, access});
} // namespace
