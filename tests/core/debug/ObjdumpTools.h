/*
 * Gives a test a scratch directory, a way to run shell commands and a parser that turns the
 * listing such a command wrote into address, word and text records. The directory lives only as
 * long as its TempDir, so its files must be read before that object goes.
 */
#pragma once

// What the disassembler tests share for running the MIPS cross binutils and reading objdump -d.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "Utilities/Types.h"

struct DumpLine
{
    u32 address;
    u32 word;
    std::string text;
};

class TempDir
{
public:
    TempDir()
    {
        // mkdtemp fills in the X's in place, so this has to be a writable array. On failure path()
        // stays empty, which callers must check.
        char dir[] = "/tmp/disasm_test_XXXXXX";
        if (mkdtemp(dir))
            m_path = dir;
    }
    ~TempDir()
    {
        if (!m_path.empty())
            std::system(("rm -rf " + m_path).c_str());
    }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

inline bool run(const std::string& command)
{
    return std::system(command.c_str()) == 0;
}

// "   4:\t8fa8fffc \tlw\tt0,-4(sp)" lines of objdump -d.
inline std::vector<DumpLine> readDump(const std::string& file)
{
    std::vector<DumpLine> lines;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line))
    {
        const size_t colon = line.find(":\t");
        if (colon == std::string::npos)
            continue;
        DumpLine d{};
        char* end = nullptr;
        d.address = static_cast<u32>(std::strtoul(line.c_str(), &end, 16));
        // Keeps a line only if the hexadecimal address ends exactly at the colon: "   4:" passes,
        // while a heading with other text before it is skipped.
        if (end != line.c_str() + colon)
            continue;
        const size_t wordEnd = line.find(' ', colon + 2);
        if (wordEnd == std::string::npos)
            continue;
        d.word =
            static_cast<u32>(std::strtoul(line.substr(colon + 2, wordEnd - colon - 2).c_str(), nullptr, 16));
        const size_t tab = line.find('\t', wordEnd);
        d.text = tab == std::string::npos ? "" : line.substr(tab + 1);
        lines.push_back(d);
    }
    return lines;
}

// A number in the one form both texts are brought to.
inline std::string number(u64 value)
{
    char buf[24];
    std::snprintf(buf, sizeof(buf), "#%llx", static_cast<unsigned long long>(value));
    return buf;
}

inline void writeWords(const std::string& file, const std::vector<u32>& words)
{
    std::ofstream out(file, std::ios::binary);
    // Words go out in the host's byte order.
    out.write(reinterpret_cast<const char*>(words.data()), static_cast<std::streamsize>(words.size() * 4));
}
