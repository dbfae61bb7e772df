// The MMI class of the random programs: the 128-bit parallel instructions.
#include <sstream>

#include "EeRandomProgram.h"

namespace
{
using EeRandom::Source;

std::string mmi(Source& s)
{
    static const char* const rrr[] = {"paddw",  "psubw",  "pand",   "por",    "pxor",  "pnor",
                                      "pcpyld", "pcpyud", "pextlw", "pextuw", "pcgtw", "pceqw",
                                      "paddsw", "psubsw", "paddb",  "psubh"};
    std::ostringstream o;
    o << s.any(rrr) << " " << s.reg() << ", " << s.reg() << ", " << s.reg();
    return o.str();
}

const bool registered = EeRandom::registerClass({"mmi", 1, mmi});
} // namespace
