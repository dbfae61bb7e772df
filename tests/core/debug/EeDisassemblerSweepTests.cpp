#include <gtest/gtest.h>

#include <random>
#include <string>

#include "EeDisassembler.h"

// Every word prints a line: no fault, no empty text, no line end.
TEST(EeDisassemblerSweep, MillionRandomWordsEachPrintALine)
{
    std::mt19937 random(0x5EED);
    std::string out;
    for (int i = 0; i < 1000000; ++i)
    {
        const u32 word = random();
        out.clear();
        disR5900Word(word & ~3u, word, out);
        ASSERT_FALSE(out.empty()) << std::hex << word;
        ASSERT_EQ(out.find('\n'), std::string::npos) << std::hex << word;
    }
}
