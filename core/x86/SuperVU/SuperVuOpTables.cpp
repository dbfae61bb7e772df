// The op dispatch of SuperVU: constant tables indexed by bit fields of the instruction word.
// Entries without an emitter report the opcode and emit nothing.

#include <array>

#include "Utilities/Console.h"
#include "x86/SuperVU/SuperVuCodeGen.h"
#include "x86/SuperVU/SuperVuLower.h"
#include "x86/SuperVU/SuperVuUpper.h"

namespace
{
// Picks the emitter for an instruction word by going through up to three tables. An upper word is
// indexed by its low six bits; a lower word by its top seven, where entry 0x40 passes on to a
// table on the low six bits. In both, low-six values 0x3C to 0x3F lead to an extension table
// indexed by bits 0-1 and 6-10. The tables are built at compile time and start out filled with
// this fallback, so every index can be called. The word is read from the unit's `code`, which must
// be set before either entry point is called.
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
    // Value initialisation leaves null pointers, so each entry is overwritten here; an opcode no
    // table names then gives a warning instead of a call through null.
    for (auto& e : t)
        e = unknownOp;
    return t;
}

constexpr std::array<OpTable<32>, 4> upperExtTables = []
{
    std::array<OpTable<32>, 4> t{unknownTable<32>(), unknownTable<32>(), unknownTable<32>(),
                                 unknownTable<32>()};
    // The usual upper NOP ends in 0x2FF: the low six bits are 0x3F, bits 0-1 pick row 3, and bits
    // 6-10 are 0x0B.
    t[3][0x0B] = noOp;
    // For the broadcast forms the row is also the broadcast lane, x to w for rows 0 to 3, since
    // both come from bits 0-1 of the word.
    t[0][0x00] = svuOpADDAx;
    t[0][0x01] = svuOpSUBAx;
    t[0][0x02] = svuOpMADDAx;
    t[0][0x03] = svuOpMSUBAx;
    t[0][0x04] = svuOpITOF0;
    t[0][0x05] = svuOpFTOI0;
    t[0][0x06] = svuOpMULAx;
    t[0][0x07] = svuOpMULAq;
    t[0][0x08] = svuOpADDAq;
    t[0][0x09] = svuOpSUBAq;
    t[0][0x0A] = svuOpADDA;
    t[0][0x0B] = svuOpSUBA;
    t[1][0x00] = svuOpADDAy;
    t[1][0x01] = svuOpSUBAy;
    t[1][0x02] = svuOpMADDAy;
    t[1][0x03] = svuOpMSUBAy;
    t[1][0x04] = svuOpITOF4;
    t[1][0x05] = svuOpFTOI4;
    t[1][0x06] = svuOpMULAy;
    t[1][0x07] = svuOpABS;
    t[1][0x08] = svuOpMADDAq;
    t[1][0x09] = svuOpMSUBAq;
    t[1][0x0A] = svuOpMADDA;
    t[1][0x0B] = svuOpMSUBA;
    t[2][0x00] = svuOpADDAz;
    t[2][0x01] = svuOpSUBAz;
    t[2][0x02] = svuOpMADDAz;
    t[2][0x03] = svuOpMSUBAz;
    t[2][0x04] = svuOpITOF12;
    t[2][0x05] = svuOpFTOI12;
    t[2][0x06] = svuOpMULAz;
    t[2][0x07] = svuOpMULAi;
    t[2][0x08] = svuOpADDAi;
    t[2][0x09] = svuOpSUBAi;
    t[2][0x0A] = svuOpMULA;
    t[2][0x0B] = svuOpOPMULA;
    t[3][0x00] = svuOpADDAw;
    t[3][0x01] = svuOpSUBAw;
    t[3][0x02] = svuOpMADDAw;
    t[3][0x03] = svuOpMSUBAw;
    t[3][0x04] = svuOpITOF15;
    t[3][0x05] = svuOpFTOI15;
    t[3][0x06] = svuOpMULAw;
    t[3][0x07] = svuOpCLIP;
    t[3][0x08] = svuOpMADDAi;
    t[3][0x09] = svuOpMSUBAi;
    return t;
}();

constexpr std::array<OpTable<32>, 4> lowerExtTables = []
{
    std::array<OpTable<32>, 4> t{unknownTable<32>(), unknownTable<32>(), unknownTable<32>(),
                                 unknownTable<32>()};
    t[0][0x1B] = svuOpXGKICK;
    // A lower word of 0x8000033C gets here: its top seven bits are 0x40, its low six 0x3C, which
    // is row 0, and bits 6-10 are 0x0C.
    t[0][0x0C] = svuOpMOVE;
    t[0][0x0D] = svuOpLQI;
    t[0][0x0E] = svuOpDIV;
    t[0][0x0F] = svuOpMTIR;
    t[0][0x10] = svuOpRNEXT;
    t[0][0x19] = svuOpMFP;
    t[0][0x1A] = svuOpXTOP;
    t[0][0x1C] = svuOpESADD;
    t[0][0x1D] = svuOpEATANxy;
    t[0][0x1E] = svuOpESQRT;
    t[0][0x1F] = svuOpESIN;
    t[1][0x0C] = svuOpMR32;
    t[1][0x0D] = svuOpSQI;
    t[1][0x0E] = svuOpSQRT;
    t[1][0x0F] = svuOpMFIR;
    t[1][0x10] = svuOpRGET;
    t[1][0x1A] = svuOpXITOP;
    t[1][0x1C] = svuOpERSADD;
    t[1][0x1D] = svuOpEATANxz;
    t[1][0x1E] = svuOpERSQRT;
    t[1][0x1F] = svuOpEATAN;
    t[2][0x0D] = svuOpLQD;
    t[2][0x0E] = svuOpRSQRT;
    t[2][0x0F] = svuOpILWR;
    t[2][0x10] = svuOpRINIT;
    t[2][0x1C] = svuOpELENG;
    t[2][0x1D] = svuOpESUM;
    t[2][0x1E] = svuOpERCPR;
    t[2][0x1F] = svuOpEEXP;
    t[3][0x0D] = svuOpSQD;
    t[3][0x0F] = svuOpISWR;
    t[3][0x10] = svuOpRXOR;
    t[3][0x1C] = svuOpERLENG;
    // The waits need entries of their own, or each one compiled would be reported as unknown.
    t[3][0x0E] = noOp;
    t[3][0x1E] = noOp;
    return t;
}();

void upperExt(VURegisters& vu, u32 info)
{
    // Bits 6-10 are the fd field of ordinary upper instructions; here they select the operation.
    // The two masks keep the indices within the 4 rows and 32 columns.
    upperExtTables[vu.code & 3][(vu.code >> 6) & 31](vu, info);
}

void lowerExt(VURegisters& vu, u32 info)
{
    lowerExtTables[vu.code & 3][(vu.code >> 6) & 31](vu, info);
}

constexpr OpTable<64> upperTable = []
{
    OpTable<64> t = unknownTable<64>();
    // Broadcast operations fill four neighbouring entries in the order x, y, z, w, so the low two
    // bits of the index are the lane: 0x0A is MADDz, with lane 2.
    t[0x00] = svuOpADDx;
    t[0x01] = svuOpADDy;
    t[0x02] = svuOpADDz;
    t[0x03] = svuOpADDw;
    t[0x04] = svuOpSUBx;
    t[0x05] = svuOpSUBy;
    t[0x06] = svuOpSUBz;
    t[0x07] = svuOpSUBw;
    t[0x08] = svuOpMADDx;
    t[0x09] = svuOpMADDy;
    t[0x0A] = svuOpMADDz;
    t[0x0B] = svuOpMADDw;
    t[0x0C] = svuOpMSUBx;
    t[0x0D] = svuOpMSUBy;
    t[0x0E] = svuOpMSUBz;
    t[0x0F] = svuOpMSUBw;
    t[0x10] = svuOpMAXx;
    t[0x11] = svuOpMAXy;
    t[0x12] = svuOpMAXz;
    t[0x13] = svuOpMAXw;
    t[0x14] = svuOpMINIx;
    t[0x15] = svuOpMINIy;
    t[0x16] = svuOpMINIz;
    t[0x17] = svuOpMINIw;
    t[0x18] = svuOpMULx;
    t[0x19] = svuOpMULy;
    t[0x1A] = svuOpMULz;
    t[0x1B] = svuOpMULw;
    t[0x1C] = svuOpMULq;
    t[0x1D] = svuOpMAXi;
    t[0x1E] = svuOpMULi;
    t[0x1F] = svuOpMINIi;
    t[0x20] = svuOpADDq;
    t[0x21] = svuOpMADDq;
    t[0x22] = svuOpADDi;
    t[0x23] = svuOpMADDi;
    t[0x24] = svuOpSUBq;
    t[0x25] = svuOpMSUBq;
    t[0x26] = svuOpSUBi;
    t[0x27] = svuOpMSUBi;
    t[0x28] = svuOpADD;
    t[0x29] = svuOpMADD;
    t[0x2A] = svuOpMUL;
    t[0x2B] = svuOpMAX;
    t[0x2C] = svuOpSUB;
    t[0x2D] = svuOpMSUB;
    t[0x2E] = svuOpOPMSUB;
    t[0x2F] = svuOpMINI;
    // All four values must lead to upperExt, because their low two bits are the row it looks up.
    for (int i = 0x3C; i <= 0x3F; ++i)
        t[i] = upperExt;
    return t;
}();

constexpr OpTable<64> lowerOpTable = []
{
    OpTable<64> t = unknownTable<64>();
    for (int i = 0x3C; i <= 0x3F; ++i)
        t[i] = lowerExt;
    t[0x30] = svuOpIADD;
    t[0x31] = svuOpISUB;
    t[0x32] = svuOpIADDI;
    t[0x34] = svuOpIAND;
    t[0x35] = svuOpIOR;
    return t;
}();

void lowerOp(VURegisters& vu, u32 info)
{
    lowerOpTable[vu.code & 63](vu, info);
}

constexpr OpTable<128> lowerTable = []
{
    OpTable<128> t = unknownTable<128>();
    // An all-zero lower word lands here as a load into VF0, for which svuOpLQ emits nothing.
    t[0x00] = svuOpLQ;
    t[0x01] = svuOpSQ;
    t[0x04] = svuOpILW;
    t[0x05] = svuOpISW;
    t[0x08] = svuOpIADDIU;
    t[0x09] = svuOpISUBIU;
    t[0x10] = svuOpFCEQ;
    t[0x11] = svuOpFCSET;
    t[0x12] = svuOpFCAND;
    t[0x13] = svuOpFCOR;
    t[0x14] = svuOpFSEQ;
    t[0x15] = svuOpFSSET;
    t[0x16] = svuOpFSAND;
    t[0x17] = svuOpFSOR;
    t[0x18] = svuOpFMEQ;
    t[0x1A] = svuOpFMAND;
    t[0x1B] = svuOpFMOR;
    t[0x1C] = svuOpFCGET;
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
    // The only entry that looks at the low six bits; for the others those bits belong to operands,
    // such as the offset of LQ.
    t[0x40] = lowerOp;
    return t;
}();
} // namespace

void svuEmitUpper(VURegisters& vu, u32 info)
{
    // Upper emitters read their fields from svuCurrentVU, so vu has to be that same unit.
    upperTable[vu.code & 63](vu, info);
}

void svuEmitLower(VURegisters& vu, u32 info)
{
    // Both halves of a pair use the same `code` word, so the lower word must replace the upper one
    // before this call. The shift leaves seven bits, which matches the table's 128 entries.
    lowerTable[vu.code >> 25](vu, info);
}
