#pragma once

// EE guest code written by the tests themselves: assembled by the MIPS cross binutils while the
// test runs, with registers made known at compile time by the lines that build them.

#include <unistd.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "EE/R5900.h"
#include "core/guest/GuestProgram.h"

namespace EeGuestSource
{
// Assembles source (its code starting at the label "start") for the given load address.
inline GuestProgram assembleProgram(const std::string& source, u32 base)
{
    char dirTemplate[] = "/tmp/tavro-ee-source-XXXXXX";
    if (!mkdtemp(dirTemplate))
    {
        ADD_FAILURE() << "no temporary folder";
        return GuestProgram("");
    }
    const std::string dir = dirTemplate;
    EXPECT_TRUE(assembleGuestSource(
        dir, "prog",
        "    .set noreorder\n    .set noat\n    .set gp=64\n    .text\n    .globl start\n" + source, base))
        << "the cross assembler refused:\n"
        << source;
    GuestProgram prog(dir, "prog");
    EXPECT_EQ(std::system(("rm -rf " + dir).c_str()), 0);
    return prog;
}

inline std::string hex(u64 v)
{
    std::ostringstream o;
    o << "0x" << std::hex << v;
    return o.str();
}

inline std::string reg(int r)
{
    return "$" + std::to_string(r);
}

// Lines that make r the constant v: every one folds at compile time.
inline std::string buildConstant(int r, u64 v)
{
    const s64 sv = static_cast<s64>(v);
    std::ostringstream o;
    if (sv >= -0x8000 && sv < 0x8000)
        o << "    daddiu " << reg(r) << ", $0, " << sv << "\n";
    else if (sv == static_cast<s32>(v))
        o << "    lui " << reg(r) << ", " << hex((v >> 16) & 0xFFFF) << "\n    ori " << reg(r) << ", "
          << reg(r) << ", " << hex(v & 0xFFFF) << "\n";
    else
    {
        o << "    lui " << reg(r) << ", " << hex(v >> 48) << "\n    ori " << reg(r) << ", " << reg(r) << ", "
          << hex((v >> 32) & 0xFFFF) << "\n";
        for (int shift : {16, 0})
            o << "    dsll " << reg(r) << ", " << reg(r) << ", 16\n    ori " << reg(r) << ", " << reg(r)
              << ", " << hex((v >> shift) & 0xFFFF) << "\n";
    }
    return o.str();
}

// Every register but GPR 0 differs in both halves, so that a stray write to either half shows; the
// preset values go into the low doublewords.
inline void setDistinctGprs(R5900Registers& regs, const std::map<int, u64>& preset)
{
    for (int r = 1; r < 32; ++r)
    {
        regs.GPR[r].UD[0] = 0x5A5A5A5A00000000ull | (0x01010101u * r);
        regs.GPR[r].UD[1] = 0xA5A5A5A5A5A50000ull | r;
    }
    for (const auto& [r, v] : preset)
        regs.GPR[r].UD[0] = v;
}
} // namespace EeGuestSource
