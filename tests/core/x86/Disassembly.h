/*
 * Writes a block of code to a file in a fresh temporary directory, runs objdump over it and keeps
 * the instruction text of its listing. hexAddress formats a pointer as lower-case hexadecimal, for
 * matching against addresses in those lines.
 */
#pragma once

// Generated code as GNU objdump reads it: one line per instruction, Intel syntax, spaces collapsed,
// addresses as they are in memory.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Utilities/Types.h"

inline std::vector<std::string> disassemble(const u8* code, size_t size)
{
    char dir[] = "/tmp/vtlb_rec_XXXXXX";
    if (!mkdtemp(dir))
        return {"mkdtemp failed"};
    const std::string d = dir;
    {
        // The inner scope closes the file, so its bytes are on disk before objdump opens it.
        std::ofstream bin(d + "/code.bin", std::ios::binary);
        bin.write(reinterpret_cast<const char*>(code), static_cast<std::streamsize>(size));
    }
    char vma[32];
    std::snprintf(vma, sizeof(vma), "0x%x", static_cast<u32>(reinterpret_cast<uptr>(code)));
    // An x86 instruction has at most 15 bytes, so a width of 16 keeps each on one listing line.
    const std::string cmd =
        "objdump -D -b binary -m i386 -M intel --insn-width=16 --adjust-vma=" + std::string(vma) + " " + d +
        "/code.bin > " + d + "/code.txt 2>&1";
    const int rc = std::system(cmd.c_str());
    std::vector<std::string> lines;
    std::ifstream in(d + "/code.txt");
    std::string line;
    while (std::getline(in, line))
    {
        // Instruction lines read address, colon, tab, bytes, tab, text; headings lack that shape
        // and are skipped.
        const size_t colon = line.find(":\t");
        const size_t tab = colon == std::string::npos ? colon : line.find('\t', colon + 2);
        if (tab == std::string::npos)
            continue;
        std::istringstream words(line.substr(tab + 1));
        std::string word, text;
        while (words >> word)
            text += (text.empty() ? "" : " ") + word;
        lines.push_back(text);
    }
    std::remove((d + "/code.bin").c_str());
    std::remove((d + "/code.txt").c_str());
    rmdir(dir);
    if (rc != 0)
        lines.insert(lines.begin(), "objdump failed");
    return lines;
}

inline std::string hexAddress(const void* p)
{
    char buf[16];
    std::snprintf(buf, sizeof(buf), "0x%x", static_cast<u32>(reinterpret_cast<uptr>(p)));
    return buf;
}
