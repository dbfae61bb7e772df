// The MMI class of the random programs: every instruction of the 128-bit parallel family.
#include "EeMmiFamily.h"
#include "EeRandomProgram.h"

namespace
{
using EeRandom::Source;

std::string mmi(Source& s)
{
    const EeMmi::Instr& in = s.any(EeMmi::family);
    // One draw after the other, so that a seed gives the same program with every compiler.
    const std::string d = s.reg(), src = s.reg(), t = s.reg();
    const u32 sa = s.pick(32);
    return EeMmi::spell(in, d, src, t, sa, s.uimm());
}

const bool registered = EeRandom::registerClass({"mmi", 2, mmi});
} // namespace
