#pragma once

// The random program generator's parts: the random source every instruction class draws from, and
// the classes themselves, each registered by its own file with a weight (how often it is drawn).

#include <functional>
#include <iterator>
#include <random>
#include <string>

#include "Utilities/Types.h"

namespace EeRandom
{
constexpr u32 ScratchSize = 256;
constexpr int ScratchReg = 28; // the scratch area's base; never written ($30 counts loops)
extern const int OperandRegs[24];

class Source
{
public:
    explicit Source(u32 seed) : m_rng(seed) {}

    u32 pick(size_t n) { return static_cast<u32>(m_rng() % n); }
    template <typename T, size_t N>
    const T& any(const T (&items)[N])
    {
        return items[pick(N)];
    }
    u32 word() { return m_rng(); }
    // A 64-bit value, biased to the edges of sign, carry and width.
    u64 value();
    // An operand register, "$n".
    std::string reg();
    s32 simm();
    u32 uimm();

private:
    std::mt19937 m_rng;
};

// One class of instructions: returns one line of assembly (without indentation).
struct InstructionClass
{
    const char* name;
    u32 weight;
    std::function<std::string(Source&)> make;
};

// Called from a file's static initialiser; returns true so it can initialise a variable.
bool registerClass(InstructionClass cls);
// The registered classes, drawn by weight.
std::string anyInstruction(Source& src);
} // namespace EeRandom
