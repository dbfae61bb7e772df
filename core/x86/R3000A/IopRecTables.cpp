// The IOP recompiler's opcode tables: the primary opcode, the SPECIAL function, the REGIMM rt
// field and the COP0 rs field choose a translator; the rest is the undefined instruction.
#include "x86/R3000A/IopRecompiler.h"

namespace
{
// A short name that keeps the grids readable. Undefined slots hold this translator instead of
// null, so the dispatchers can call whatever they index without a check.
constexpr IopRecTranslator U = iopRecUnknown;
} // namespace

// clang-format off
const IopRecTranslator iopRecPrimary[64] = {
    iopRecSPECIAL, iopRecREGIMM, iopRecJ,    iopRecJAL,   iopRecBEQ,  iopRecBNE, iopRecBLEZ, iopRecBGTZ,
    iopRecADDI,    iopRecADDI,   iopRecSLTI, iopRecSLTIU, iopRecANDI, iopRecORI, iopRecXORI, iopRecLUI,
    iopRecCOP0,    U,            U,          U,           U,          U,         U,          U,
    U,             U,            U,          U,           U,          U,         U,          U,
    iopRecLB,      iopRecLH,     iopRecLWL,  iopRecLW,    iopRecLBU,  iopRecLHU, iopRecLWR,  U,
    iopRecSB,      iopRecSH,     iopRecSWL,  iopRecSW,    U,          U,         iopRecSWR,  U,
    U,             U,            U,          U,           U,          U,         U,          U,
    U,             U,            U,          U,           U,          U,         U,          U,
};

// Indexed by the low six bits of the instruction, eight slots to a row: function 12 is the fifth
// slot of the second row, iopRecSYSCALL. Slots 32 and 33 share one translator, as do 34 and 35, so
// the trapping and non-trapping forms of add and subtract compile alike.
const IopRecTranslator iopRecSpecial[64] = {
    iopRecSLL,  U,            iopRecSRL,  iopRecSRA,   iopRecSLLV,    U,           iopRecSRLV, iopRecSRAV,
    iopRecJR,   iopRecJALR,   U,          U,           iopRecSYSCALL, iopRecBREAK, U,          U,
    iopRecMFHI, iopRecMTHI,   iopRecMFLO, iopRecMTLO,  U,             U,           U,          U,
    iopRecMULT, iopRecMULTU,  iopRecDIV,  iopRecDIVU,  U,             U,           U,          U,
    iopRecADD,  iopRecADD,    iopRecSUB,  iopRecSUB,   iopRecAND,     iopRecOR,    iopRecXOR,  iopRecNOR,
    U,          U,            iopRecSLT,  iopRecSLTU,  U,             U,           U,          U,
    U,          U,            U,          U,           U,             U,           U,          U,
    U,          U,            U,          U,           U,             U,           U,          U,
};

// Indexed by the rt field, sixteen slots to a row, so the linking branches at 16 and 17 open the
// second row.
const IopRecTranslator iopRecRegimm[32] = {
    iopRecBLTZ,   iopRecBGEZ,   U, U, U, U, U, U, U, U, U, U, U, U, U, U,
    iopRecBLTZAL, iopRecBGEZAL, U, U, U, U, U, U, U, U, U, U, U, U, U, U,
};

// Indexed by the rs field alone; the function bits are not looked at. The word 0x42000010 has rs
// 16 and so reaches iopRecRFE, the first slot of the second row. Slots 0 and 2 share the move from
// COP0, 4 and 6 the move to it.
const IopRecTranslator iopRecCop0[32] = {
    iopRecMFC0, U, iopRecMFC0, U, iopRecMTC0, U, iopRecMTC0, U, U, U, U, U, U, U, U, U,
    iopRecRFE,  U, U,          U, U,          U, U,          U, U, U, U, U, U, U, U, U,
};
// clang-format on
