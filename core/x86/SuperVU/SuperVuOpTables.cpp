// The op dispatch of SuperVU: constant tables indexed by bit fields of the instruction word.
// Entries without an emitter report the opcode and emit nothing.

#include <array>

#include "Utilities/Console.h"
#include "x86/SuperVU/SuperVuCodeGen.h"

namespace
{
void unknownOp(VURegisters&, u32)
{
    Console.WriteWarning("Unknown SVU micromode opcode called");
}

// NOP, WAITQ and WAITP: the waits act through the pair emitter's Q and P landing.
void noOp(VURegisters&, u32) {}

template <size_t N>
using OpTable = std::array<SvuOpEmitter, N>;

template <size_t N>
constexpr OpTable<N> unknownTable()
{
    OpTable<N> t{};
    for (auto& e : t)
        e = unknownOp;
    return t;
}

constexpr std::array<OpTable<32>, 4> upperExtTables = []
{
    std::array<OpTable<32>, 4> t{unknownTable<32>(), unknownTable<32>(), unknownTable<32>(),
                                 unknownTable<32>()};
    t[3][0x0B] = noOp;
    return t;
}();

constexpr std::array<OpTable<32>, 4> lowerExtTables = []
{
    std::array<OpTable<32>, 4> t{unknownTable<32>(), unknownTable<32>(), unknownTable<32>(),
                                 unknownTable<32>()};
    t[0][0x1B] = svuOpXGKICK;
    t[3][0x0E] = noOp;
    t[3][0x1E] = noOp;
    return t;
}();

void upperExt(VURegisters& vu, u32 info)
{
    upperExtTables[vu.code & 3][(vu.code >> 6) & 31](vu, info);
}

void lowerExt(VURegisters& vu, u32 info)
{
    lowerExtTables[vu.code & 3][(vu.code >> 6) & 31](vu, info);
}

constexpr OpTable<64> upperTable = []
{
    OpTable<64> t = unknownTable<64>();
    for (int i = 0x3C; i <= 0x3F; ++i)
        t[i] = upperExt;
    return t;
}();

constexpr OpTable<64> lowerOpTable = []
{
    OpTable<64> t = unknownTable<64>();
    for (int i = 0x3C; i <= 0x3F; ++i)
        t[i] = lowerExt;
    return t;
}();

void lowerOp(VURegisters& vu, u32 info)
{
    lowerOpTable[vu.code & 63](vu, info);
}

constexpr OpTable<128> lowerTable = []
{
    OpTable<128> t = unknownTable<128>();
    t[0x20] = svuOpB;
    t[0x21] = svuOpBAL;
    t[0x24] = svuOpJR;
    t[0x25] = svuOpJALR;
    t[0x28] = svuOpIBEQ;
    t[0x29] = svuOpIBNE;
    t[0x2C] = svuOpIBLTZ;
    t[0x2D] = svuOpIBGTZ;
    t[0x2E] = svuOpIBLEZ;
    t[0x2F] = svuOpIBGEZ;
    t[0x40] = lowerOp;
    return t;
}();
} // namespace

void svuEmitUpper(VURegisters& vu, u32 info)
{
    upperTable[vu.code & 63](vu, info);
}

void svuEmitLower(VURegisters& vu, u32 info)
{
    lowerTable[vu.code >> 25](vu, info);
}
