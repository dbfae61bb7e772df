// The FPU class of the random programs: the instructions whose recompiled form gives what the
// interpreter gives in every clamp mode and under any control word (register transfers, moves,
// the truncating conversion, FCR31 writes and C.F). The arithmetic and the compares have programs
// of their own, in the mode where the two agree (EeRecFpuRandomTests.cpp).
#include <sstream>

#include "EeRandomProgram.h"

namespace
{
using EeRandom::Source;

std::string fpr(Source& s)
{
    return "$f" + std::to_string(s.pick(32));
}

std::string fpu(Source& s)
{
    std::ostringstream o;
    switch (s.pick(6))
    {
        case 0:
            o << "mtc1 " << s.reg() << ", " << fpr(s);
            break;
        case 1:
            o << "mfc1 " << s.reg() << ", " << fpr(s);
            break;
        case 2:
            o << "mov.s " << fpr(s) << ", " << fpr(s);
            break;
        case 3:
            o << "trunc.w.s " << fpr(s) << ", " << fpr(s);
            break;
        case 4:
            o << "ctc1 " << s.reg() << ", $31";
            break;
        default:
            o << "c.f.s " << fpr(s) << ", " << fpr(s);
            break;
    }
    return o.str();
}

const bool registered = EeRandom::registerClass({"fpu", 1, fpu});
} // namespace
