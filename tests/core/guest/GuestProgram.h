#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "Utilities/Types.h"

// A guest program built by the cross binutils: its raw image and its symbols.
struct GuestProgram
{
    std::string image;
    std::map<std::string, u32> symbols;

    GuestProgram(const std::string& dir, const std::string& name)
    {
        const std::string base = dir + "/" + name;
        std::ifstream bin(base + ".bin", std::ios::binary);
        image.assign(std::istreambuf_iterator<char>(bin), std::istreambuf_iterator<char>());
        std::ifstream sym(base + ".sym");
        std::string line;
        while (std::getline(sym, line))
        {
            std::istringstream fields(line);
            std::string type, label;
            u64 address; // nm sign-extends the kernel segments to 64 bits
            if (fields >> std::hex >> address >> type >> label)
                symbols[label] = static_cast<u32>(address);
        }
    }

#ifdef TAVRO_GUEST_DIR
    // One of the EE tests' programs.
    explicit GuestProgram(const std::string& name) : GuestProgram(TAVRO_GUEST_DIR, name) {}
#endif

    u32 operator[](const std::string& label) const
    {
        const auto it = symbols.find(label);
        EXPECT_NE(it, symbols.end()) << "no symbol " << label;
        return it == symbols.end() ? 0 : it->second;
    }
};

#ifdef TAVRO_MIPS_AS
// Writes source to dir/name.s and builds it with the cross binutils for the processor (march) at
// the load address, into dir/name.bin and dir/name.sym; false when the tools refused it.
inline bool assembleGuestSource(const std::string& dir, const std::string& name, const std::string& source,
                                u32 base = 0x00100000, const char* march = "r5900")
{
    const std::string stem = dir + "/" + name;
    std::ofstream(stem + ".s") << source;
    char defsym[40];
    std::snprintf(defsym, sizeof(defsym), "--defsym=GUEST_BASE=0x%x", base);
    const std::string cmd = std::string(TAVRO_MIPS_AS) + " -march=" + march + " -mabi=32 -EL -o " + stem +
                            ".o " + stem + ".s && " + TAVRO_MIPS_LD + " -EL -N -T " +
                            TAVRO_GUEST_LINK_SCRIPT + " " + defsym + " -o " + stem + ".elf " + stem +
                            ".o && " + TAVRO_MIPS_OBJCOPY + " -O binary -j .text " + stem + ".elf " + stem +
                            ".bin && " + TAVRO_MIPS_NM + " " + stem + ".elf > " + stem + ".sym";
    return std::system(cmd.c_str()) == 0;
}
#endif
