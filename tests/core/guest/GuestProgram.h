#pragma once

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
