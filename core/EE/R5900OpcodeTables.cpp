// The EE opcode records and the fifteen dispatch tables: constant data, complete before any code
// runs. Every slot that no instruction occupies holds its table's unknown record, so a decode walk
// always ends on a record with routines and without a selector.
#include "R5900OpcodeTables.h"

#include <utility>

#include "R5900.h"
#include "Utilities/Console.h"

namespace R5900Interp
{
// Unassigned words of the Standard, SPECIAL and REGIMM tables are skipped silently.
void Unknown() {}

// Warns and returns without touching a register, so emulation simply goes on to the next
// instruction. It is the filler routine for the MMI table and for MMI0 to MMI3 below it, so the
// message alone does not tell which of the five tables the word fell through.
void MMI_Unknown()
{
    Console.WriteWarning("Unknown MMI opcode called");
}

// Shared by the COP0, COP0_BC0 and COP0_C0 tables. As with the MMI filler, the word has no effect
// on machine state beyond the warning.
void COP0_Unknown()
{
    Console.WriteWarning("Unknown COP0 opcode called");
}

// Shared by the COP1, COP1_BC1, COP1_S and COP1_W tables, so an unassigned format, branch
// condition or function code all end in this one message.
void COP1_Unknown()
{
    Console.WriteWarning("Unknown FPU/COP1 opcode called");
}

// Nothing is cached and memory is always ordered here.
void CACHE() {}
// The body is empty but the routine must exist: EE_OP takes the address of R5900Interp::PREF for
// the record. A PREF word thus decodes to its own name and cost instead of falling to the unknown
// record.
void PREF() {}
void SYNC() {}
} // namespace R5900Interp

namespace
{
using namespace R5900OpcodeTables;

// A selector: the record of the next table by one field of the current word.
template <const R5900OpcodeInfo* table, u32 shift, u32 mask>
const R5900OpcodeInfo* selectNext()
{
    // The word comes from cpuRegs.code when this is called, so the caller must have stored the
    // current instruction there first. No bounds check follows the mask, so the mask must stay
    // below the table's length. With SPECIAL, 0 and 0x3F, the word 0x00851021 gives 0x21, slot 33,
    // which is ADDU.
    return &table[(cpuRegs.code >> shift) & mask];
}

// clang-format off
#define EE_OP(name, cost)                                                                                    \
    constexpr R5900OpcodeInfo Op_##name = {#name, cost, nullptr, R5900Interp::name, rec##name,              \
                                           R5900Disasm::name};
// The name is used twice, as the record's text and as the table that selectNext indexes, so both
// must be spelt alike. A selector has cost 0 and three null routines; a decoder must test
// selectNext and follow it before it calls a routine or reads a cost.
#define EE_SELECTOR(name, shift, mask)                                                                       \
    constexpr R5900OpcodeInfo Op_##name = {#name, 0, selectNext<name, shift, mask>, nullptr, nullptr, nullptr};

namespace Records
{
// 7 eighths
EE_OP(ABS_S, 7) EE_OP(ADDA_S, 7) EE_OP(ADD_S, 7) EE_OP(CFC1, 7) EE_OP(CTC1, 7) EE_OP(CVT_S, 7) EE_OP(CVT_W, 7)
EE_OP(C_EQ, 7) EE_OP(C_F, 7) EE_OP(C_LE, 7) EE_OP(C_LT, 7) EE_OP(DI, 7) EE_OP(EI, 7) EE_OP(ERET, 7)
EE_OP(MAX_S, 7) EE_OP(MFC0, 7) EE_OP(MFC1, 7) EE_OP(MIN_S, 7) EE_OP(MOV_S, 7) EE_OP(MTC0, 7) EE_OP(MTC1, 7)
EE_OP(NEG_S, 7) EE_OP(SUBA_S, 7) EE_OP(SUB_S, 7) EE_OP(TLBP, 7) EE_OP(TLBR, 7) EE_OP(TLBWI, 7) EE_OP(TLBWR, 7)
// 9 eighths
EE_OP(ADD, 9) EE_OP(ADDI, 9) EE_OP(ADDIU, 9) EE_OP(ADDU, 9) EE_OP(AND, 9) EE_OP(ANDI, 9) EE_OP(BREAK, 9)
EE_OP(CACHE, 9) EE_OP(COP0_Unknown, 9) EE_OP(COP1_Unknown, 9) EE_OP(COP2, 9) EE_OP(DADD, 9) EE_OP(DADDI, 9)
EE_OP(DADDIU, 9) EE_OP(DADDU, 9) EE_OP(DSLL, 9) EE_OP(DSLL32, 9) EE_OP(DSLLV, 9) EE_OP(DSRA, 9)
EE_OP(DSRA32, 9) EE_OP(DSRAV, 9) EE_OP(DSRL, 9) EE_OP(DSRL32, 9) EE_OP(DSRLV, 9) EE_OP(DSUB, 9)
EE_OP(DSUBU, 9) EE_OP(J, 9) EE_OP(JAL, 9) EE_OP(JALR, 9) EE_OP(JR, 9) EE_OP(LUI, 9) EE_OP(MFHI, 9)
EE_OP(MFHI1, 9) EE_OP(MFLO, 9) EE_OP(MFLO1, 9) EE_OP(MFSA, 9) EE_OP(MMI_Unknown, 9) EE_OP(MOVN, 9)
EE_OP(MOVZ, 9) EE_OP(MTHI, 9) EE_OP(MTHI1, 9) EE_OP(MTLO, 9) EE_OP(MTLO1, 9) EE_OP(MTSA, 9) EE_OP(MTSAB, 9)
EE_OP(MTSAH, 9) EE_OP(NOR, 9) EE_OP(OR, 9) EE_OP(ORI, 9) EE_OP(PREF, 9) EE_OP(SLL, 9) EE_OP(SLLV, 9)
EE_OP(SLT, 9) EE_OP(SLTI, 9) EE_OP(SLTIU, 9) EE_OP(SLTU, 9) EE_OP(SRA, 9) EE_OP(SRAV, 9) EE_OP(SRL, 9)
EE_OP(SRLV, 9) EE_OP(SUB, 9) EE_OP(SUBU, 9) EE_OP(SYNC, 9) EE_OP(SYSCALL, 9) EE_OP(Unknown, 9) EE_OP(XOR, 9)
EE_OP(XORI, 9)
// 11 eighths
EE_OP(BC0F, 11) EE_OP(BC0FL, 11) EE_OP(BC0T, 11) EE_OP(BC0TL, 11) EE_OP(BC1F, 11) EE_OP(BC1FL, 11)
EE_OP(BC1T, 11) EE_OP(BC1TL, 11) EE_OP(BEQ, 11) EE_OP(BEQL, 11) EE_OP(BGEZ, 11) EE_OP(BGEZAL, 11)
EE_OP(BGEZALL, 11) EE_OP(BGEZL, 11) EE_OP(BGTZ, 11) EE_OP(BGTZL, 11) EE_OP(BLEZ, 11) EE_OP(BLEZL, 11)
EE_OP(BLTZ, 11) EE_OP(BLTZAL, 11) EE_OP(BLTZALL, 11) EE_OP(BLTZL, 11) EE_OP(BNE, 11) EE_OP(BNEL, 11)
EE_OP(TEQ, 11) EE_OP(TEQI, 11) EE_OP(TGE, 11) EE_OP(TGEI, 11) EE_OP(TGEIU, 11) EE_OP(TGEU, 11) EE_OP(TLT, 11)
EE_OP(TLTI, 11) EE_OP(TLTIU, 11) EE_OP(TLTU, 11) EE_OP(TNE, 11) EE_OP(TNEI, 11)
// 14 eighths
EE_OP(LB, 14) EE_OP(LBU, 14) EE_OP(LD, 14) EE_OP(LDL, 14) EE_OP(LDR, 14) EE_OP(LH, 14) EE_OP(LHU, 14)
EE_OP(LQ, 14) EE_OP(LQC2, 14) EE_OP(LW, 14) EE_OP(LWC1, 14) EE_OP(LWL, 14) EE_OP(LWR, 14) EE_OP(LWU, 14)
EE_OP(PABSH, 14) EE_OP(PABSW, 14) EE_OP(PADDB, 14) EE_OP(PADDH, 14) EE_OP(PADDSB, 14) EE_OP(PADDSH, 14)
EE_OP(PADDSW, 14) EE_OP(PADDUB, 14) EE_OP(PADDUH, 14) EE_OP(PADDUW, 14) EE_OP(PADDW, 14) EE_OP(PADSBH, 14)
EE_OP(PAND, 14) EE_OP(PCEQB, 14) EE_OP(PCEQH, 14) EE_OP(PCEQW, 14) EE_OP(PCGTB, 14) EE_OP(PCGTH, 14)
EE_OP(PCGTW, 14) EE_OP(PCPYH, 14) EE_OP(PCPYLD, 14) EE_OP(PCPYUD, 14) EE_OP(PEXCH, 14) EE_OP(PEXCW, 14)
EE_OP(PEXEH, 14) EE_OP(PEXEW, 14) EE_OP(PEXT5, 14) EE_OP(PEXTLB, 14) EE_OP(PEXTLH, 14) EE_OP(PEXTLW, 14)
EE_OP(PEXTUB, 14) EE_OP(PEXTUH, 14) EE_OP(PEXTUW, 14) EE_OP(PINTEH, 14) EE_OP(PINTH, 14) EE_OP(PLZCW, 14)
EE_OP(PMAXH, 14) EE_OP(PMAXW, 14) EE_OP(PMFHL, 14) EE_OP(PMINH, 14) EE_OP(PMINW, 14) EE_OP(PMTHI, 14)
EE_OP(PMTHL, 14) EE_OP(PMTLO, 14) EE_OP(PNOR, 14) EE_OP(POR, 14) EE_OP(PPAC5, 14) EE_OP(PPACB, 14)
EE_OP(PPACH, 14) EE_OP(PPACW, 14) EE_OP(PREVH, 14) EE_OP(PROT3W, 14) EE_OP(PSLLH, 14) EE_OP(PSLLVW, 14)
EE_OP(PSLLW, 14) EE_OP(PSRAH, 14) EE_OP(PSRAVW, 14) EE_OP(PSRAW, 14) EE_OP(PSRLH, 14) EE_OP(PSRLVW, 14)
EE_OP(PSRLW, 14) EE_OP(PSUBB, 14) EE_OP(PSUBH, 14) EE_OP(PSUBSB, 14) EE_OP(PSUBSH, 14) EE_OP(PSUBSW, 14)
EE_OP(PSUBUB, 14) EE_OP(PSUBUH, 14) EE_OP(PSUBUW, 14) EE_OP(PSUBW, 14) EE_OP(PXOR, 14) EE_OP(QFSRV, 14)
EE_OP(SB, 14) EE_OP(SD, 14) EE_OP(SDL, 14) EE_OP(SDR, 14) EE_OP(SH, 14) EE_OP(SQ, 14) EE_OP(SQC2, 14)
EE_OP(SW, 14) EE_OP(SWC1, 14) EE_OP(SWL, 14) EE_OP(SWR, 14)
// 16 eighths
EE_OP(MADD, 16) EE_OP(MADD1, 16) EE_OP(MADDU, 16) EE_OP(MADDU1, 16) EE_OP(MULT, 16) EE_OP(MULT1, 16)
EE_OP(MULTU, 16) EE_OP(MULTU1, 16)
// 24 eighths
EE_OP(PHMADH, 24) EE_OP(PHMSBH, 24) EE_OP(PMADDH, 24) EE_OP(PMADDUW, 24) EE_OP(PMADDW, 24) EE_OP(PMFHI, 24)
EE_OP(PMFLO, 24) EE_OP(PMSUBH, 24) EE_OP(PMSUBW, 24) EE_OP(PMULTH, 24) EE_OP(PMULTUW, 24) EE_OP(PMULTW, 24)
// 32 eighths
EE_OP(MADDA_S, 32) EE_OP(MADD_S, 32) EE_OP(MSUBA_S, 32) EE_OP(MSUB_S, 32) EE_OP(MULA_S, 32) EE_OP(MUL_S, 32)
// 48 eighths
EE_OP(DIV_S, 48) EE_OP(SQRT_S, 48)
// 64 eighths
EE_OP(RSQRT_S, 64)
// 112 eighths
EE_OP(DIV, 112) EE_OP(DIV1, 112) EE_OP(DIVU, 112) EE_OP(DIVU1, 112)
// 176 eighths
EE_OP(PDIVBW, 176) EE_OP(PDIVUW, 176) EE_OP(PDIVW, 176)

EE_SELECTOR(SPECIAL, 0, 0x3F)
EE_SELECTOR(REGIMM, 16, 0x1F)
EE_SELECTOR(MMI, 0, 0x3F)
EE_SELECTOR(MMI0, 6, 0x1F)
EE_SELECTOR(MMI1, 6, 0x1F)
EE_SELECTOR(MMI2, 6, 0x1F)
EE_SELECTOR(MMI3, 6, 0x1F)
EE_SELECTOR(COP0, 21, 0x1F)
EE_SELECTOR(COP0_BC0, 16, 3)
EE_SELECTOR(COP0_C0, 0, 0x3F)
EE_SELECTOR(COP1, 21, 0x1F)
EE_SELECTOR(COP1_BC1, 16, 0x1F)
EE_SELECTOR(COP1_S, 0, 0x3F)
EE_SELECTOR(COP1_W, 0, 0x3F)
// clang-format on
} // namespace Records

#undef EE_OP
#undef EE_SELECTOR
} // namespace

namespace R5900OpcodeTables
{
using namespace Records;

// Indexed by the primary opcode, bits 31-26 of the word, eight slots to a row: opcode 0x2B is 43,
// row 5, column 3, SW. Position is the only link between an opcode and its record, so an inserted
// or dropped entry shifts all that follow. Slots hold copies of the Op_ records, so the address of
// Standard[2] is not that of Op_J; compare records by their contents, not their address.
constexpr R5900OpcodeInfo Standard[64] = {
    Op_SPECIAL, Op_REGIMM, Op_J,       Op_JAL,     Op_BEQ,     Op_BNE,     Op_BLEZ,  Op_BGTZ,
    Op_ADDI,    Op_ADDIU,  Op_SLTI,    Op_SLTIU,   Op_ANDI,    Op_ORI,     Op_XORI,  Op_LUI,
    Op_COP0,    Op_COP1,   Op_COP2,    Op_Unknown, Op_BEQL,    Op_BNEL,    Op_BLEZL, Op_BGTZL,
    Op_DADDI,   Op_DADDIU, Op_LDL,     Op_LDR,     Op_MMI,     Op_Unknown, Op_LQ,    Op_SQ,
    Op_LB,      Op_LH,     Op_LWL,     Op_LW,      Op_LBU,     Op_LHU,     Op_LWR,   Op_LWU,
    Op_SB,      Op_SH,     Op_SWL,     Op_SW,      Op_SDL,     Op_SDR,     Op_SWR,   Op_CACHE,
    Op_Unknown, Op_LWC1,   Op_Unknown, Op_PREF,    Op_Unknown, Op_Unknown, Op_LQC2,  Op_LD,
    Op_Unknown, Op_SWC1,   Op_Unknown, Op_Unknown, Op_Unknown, Op_Unknown, Op_SQC2,  Op_SD,
};

// Indexed by the function code, bits 5-0. The all-zero word, the usual MIPS no-operation, passes
// through Standard slot 0 to slot 0 here and so runs as SLL. Unassigned slots use the silent
// Unknown record, not a warning one.
constexpr R5900OpcodeInfo SPECIAL[64] = {
    Op_SLL,  Op_Unknown, Op_SRL,  Op_SRA,  Op_SLLV,    Op_Unknown, Op_SRLV,    Op_SRAV,
    Op_JR,   Op_JALR,    Op_MOVZ, Op_MOVN, Op_SYSCALL, Op_BREAK,   Op_Unknown, Op_SYNC,
    Op_MFHI, Op_MTHI,    Op_MFLO, Op_MTLO, Op_DSLLV,   Op_Unknown, Op_DSRLV,   Op_DSRAV,
    Op_MULT, Op_MULTU,   Op_DIV,  Op_DIVU, Op_Unknown, Op_Unknown, Op_Unknown, Op_Unknown,
    Op_ADD,  Op_ADDU,    Op_SUB,  Op_SUBU, Op_AND,     Op_OR,      Op_XOR,     Op_NOR,
    Op_MFSA, Op_MTSA,    Op_SLT,  Op_SLTU, Op_DADD,    Op_DADDU,   Op_DSUB,    Op_DSUBU,
    Op_TGE,  Op_TGEU,    Op_TLT,  Op_TLTU, Op_TEQ,     Op_Unknown, Op_TNE,     Op_Unknown,
    Op_DSLL, Op_Unknown, Op_DSRL, Op_DSRA, Op_DSLL32,  Op_Unknown, Op_DSRL32,  Op_DSRA32,
};

// Indexed by bits 20-16, the field that holds rt in other instructions. Among the branches, bit 0
// picks BGEZ over BLTZ, bit 1 the likely form and bit 4 the linking form: slot 19 has all three
// and is BGEZALL.
constexpr R5900OpcodeInfo REGIMM[32] = {
    Op_BLTZ,   Op_BGEZ,   Op_BLTZL,   Op_BGEZL,   Op_Unknown, Op_Unknown, Op_Unknown, Op_Unknown,
    Op_TGEI,   Op_TGEIU,  Op_TLTI,    Op_TLTIU,   Op_TEQI,    Op_Unknown, Op_TNEI,    Op_Unknown,
    Op_BLTZAL, Op_BGEZAL, Op_BLTZALL, Op_BGEZALL, Op_Unknown, Op_Unknown, Op_Unknown, Op_Unknown,
    Op_MTSAB,  Op_MTSAH,  Op_Unknown, Op_Unknown, Op_Unknown, Op_Unknown, Op_Unknown, Op_Unknown,
};

// Indexed by bits 5-0, six slots to a row. Slots 8, 9, 40 and 41 are not instructions but
// selectors, for MMI0, MMI2, MMI1 and MMI3 in that order; the walk then takes a third step on bits
// 10-6. The immediate shifts sit here directly because they need bits 10-6 for their shift amount.
constexpr R5900OpcodeInfo MMI[64] = {
    Op_MADD,        Op_MADDU,       Op_MMI_Unknown, Op_MMI_Unknown, Op_PLZCW,       Op_MMI_Unknown,
    Op_MMI_Unknown, Op_MMI_Unknown, Op_MMI0,        Op_MMI2,        Op_MMI_Unknown, Op_MMI_Unknown,
    Op_MMI_Unknown, Op_MMI_Unknown, Op_MMI_Unknown, Op_MMI_Unknown, Op_MFHI1,       Op_MTHI1,
    Op_MFLO1,       Op_MTLO1,       Op_MMI_Unknown, Op_MMI_Unknown, Op_MMI_Unknown, Op_MMI_Unknown,
    Op_MULT1,       Op_MULTU1,      Op_DIV1,        Op_DIVU1,       Op_MMI_Unknown, Op_MMI_Unknown,
    Op_MMI_Unknown, Op_MMI_Unknown, Op_MADD1,       Op_MADDU1,      Op_MMI_Unknown, Op_MMI_Unknown,
    Op_MMI_Unknown, Op_MMI_Unknown, Op_MMI_Unknown, Op_MMI_Unknown, Op_MMI1,        Op_MMI3,
    Op_MMI_Unknown, Op_MMI_Unknown, Op_MMI_Unknown, Op_MMI_Unknown, Op_MMI_Unknown, Op_MMI_Unknown,
    Op_PMFHL,       Op_PMTHL,       Op_MMI_Unknown, Op_MMI_Unknown, Op_PSLLH,       Op_MMI_Unknown,
    Op_PSRLH,       Op_PSRAH,       Op_MMI_Unknown, Op_MMI_Unknown, Op_MMI_Unknown, Op_MMI_Unknown,
    Op_PSLLW,       Op_MMI_Unknown, Op_PSRLW,       Op_PSRAW,
};

// Indexed by bits 10-6, seven slots to a row. Slots come in fours by lane width: words from 0,
// halfwords from 4, bytes from 8. Adding 16 gives the signed saturating form, so slot 4 is PADDH
// and slot 20 is PADDSH.
constexpr R5900OpcodeInfo MMI0[32] = {
    Op_PADDW,       Op_PSUBW,       Op_PCGTW,  Op_PMAXW,  Op_PADDH,       Op_PSUBH,       Op_PCGTH,
    Op_PMAXH,       Op_PADDB,       Op_PSUBB,  Op_PCGTB,  Op_MMI_Unknown, Op_MMI_Unknown, Op_MMI_Unknown,
    Op_MMI_Unknown, Op_MMI_Unknown, Op_PADDSW, Op_PSUBSW, Op_PEXTLW,      Op_PPACW,       Op_PADDSH,
    Op_PSUBSH,      Op_PEXTLH,      Op_PPACH,  Op_PADDSB, Op_PSUBSB,      Op_PEXTLB,      Op_PPACB,
    Op_MMI_Unknown, Op_MMI_Unknown, Op_PEXT5,  Op_PPAC5,
};

// Laid out to mirror MMI0: slots 16, 20 and 24 hold unsigned saturating adds where MMI0 has the
// signed ones, and slots 18, 22 and 26 extend the upper half of the sources where MMI0 extends the
// lower. QFSRV, slot 27, takes its shift from the SA register, since bits 10-6 are spent on
// selecting it.
constexpr R5900OpcodeInfo MMI1[32] = {
    Op_MMI_Unknown, Op_PABSW,       Op_PCEQW,       Op_PMINW,       Op_PADSBH,      Op_PABSH,
    Op_PCEQH,       Op_PMINH,       Op_MMI_Unknown, Op_MMI_Unknown, Op_PCEQB,       Op_MMI_Unknown,
    Op_MMI_Unknown, Op_MMI_Unknown, Op_MMI_Unknown, Op_MMI_Unknown, Op_PADDUW,      Op_PSUBUW,
    Op_PEXTUW,      Op_MMI_Unknown, Op_PADDUH,      Op_PSUBUH,      Op_PEXTUH,      Op_MMI_Unknown,
    Op_PADDUB,      Op_PSUBUB,      Op_PEXTUB,      Op_QFSRV,       Op_MMI_Unknown, Op_MMI_Unknown,
    Op_MMI_Unknown, Op_MMI_Unknown,
};

// Holds the signed word multiplies and divide, the halfword multiply family and the reads of HI
// and LO. Slots 0, 12 and 13 (PMADDW, PMULTW, PDIVW) have their unsigned counterparts at the same
// slots of MMI3.
constexpr R5900OpcodeInfo MMI2[32] = {
    Op_PMADDW,      Op_MMI_Unknown, Op_PSLLVW, Op_PSRLVW,      Op_PMSUBW,      Op_MMI_Unknown,
    Op_MMI_Unknown, Op_MMI_Unknown, Op_PMFHI,  Op_PMFLO,       Op_PINTH,       Op_MMI_Unknown,
    Op_PMULTW,      Op_PDIVW,       Op_PCPYLD, Op_MMI_Unknown, Op_PMADDH,      Op_PHMADH,
    Op_PAND,        Op_PXOR,        Op_PMSUBH, Op_PHMSBH,      Op_MMI_Unknown, Op_MMI_Unknown,
    Op_MMI_Unknown, Op_MMI_Unknown, Op_PEXEH,  Op_PREVH,       Op_PMULTH,      Op_PDIVBW,
    Op_PEXEW,       Op_PROT3W,
};

// The counterpart of MMI2: unsigned multiply and divide at slots 0, 12 and 13, and writes to HI
// and LO at slots 8 and 9 where MMI2 reads them. Slot 4, PMSUBW in MMI2, has no unsigned partner
// and holds the unknown record.
constexpr R5900OpcodeInfo MMI3[32] = {
    Op_PMADDUW,     Op_MMI_Unknown, Op_MMI_Unknown, Op_PSRAVW,      Op_MMI_Unknown, Op_MMI_Unknown,
    Op_MMI_Unknown, Op_MMI_Unknown, Op_PMTHI,       Op_PMTLO,       Op_PINTEH,      Op_MMI_Unknown,
    Op_PMULTUW,     Op_PDIVUW,      Op_PCPYUD,      Op_MMI_Unknown, Op_MMI_Unknown, Op_MMI_Unknown,
    Op_POR,         Op_PNOR,        Op_MMI_Unknown, Op_MMI_Unknown, Op_MMI_Unknown, Op_MMI_Unknown,
    Op_MMI_Unknown, Op_MMI_Unknown, Op_PEXCH,       Op_PCPYH,       Op_MMI_Unknown, Op_MMI_Unknown,
    Op_PEXCW,       Op_MMI_Unknown,
};

// Indexed by bits 25-21. Only four slots are assigned: 0 and 4 move a register, while 8 and 16 are
// selectors that lead on to COP0_BC0 and COP0_C0.
constexpr R5900OpcodeInfo COP0[32] = {
    Op_MFC0,         Op_COP0_Unknown, Op_COP0_Unknown, Op_COP0_Unknown, Op_MTC0,         Op_COP0_Unknown,
    Op_COP0_Unknown, Op_COP0_Unknown, Op_COP0_BC0,     Op_COP0_Unknown, Op_COP0_Unknown, Op_COP0_Unknown,
    Op_COP0_Unknown, Op_COP0_Unknown, Op_COP0_Unknown, Op_COP0_Unknown, Op_COP0_C0,      Op_COP0_Unknown,
    Op_COP0_Unknown, Op_COP0_Unknown, Op_COP0_Unknown, Op_COP0_Unknown, Op_COP0_Unknown, Op_COP0_Unknown,
    Op_COP0_Unknown, Op_COP0_Unknown, Op_COP0_Unknown, Op_COP0_Unknown, Op_COP0_Unknown, Op_COP0_Unknown,
    Op_COP0_Unknown, Op_COP0_Unknown,
};

// The selector for this table keeps just bits 17-16, so it lands on the first four slots: bit 0
// picks true over false and bit 1 the likely form. COP1_BC1 has the same first four slots but is
// indexed by all five bits.
constexpr R5900OpcodeInfo COP0_BC0[32] = {
    Op_BC0F,         Op_BC0T,         Op_BC0FL,        Op_BC0TL,        Op_COP0_Unknown, Op_COP0_Unknown,
    Op_COP0_Unknown, Op_COP0_Unknown, Op_COP0_Unknown, Op_COP0_Unknown, Op_COP0_Unknown, Op_COP0_Unknown,
    Op_COP0_Unknown, Op_COP0_Unknown, Op_COP0_Unknown, Op_COP0_Unknown, Op_COP0_Unknown, Op_COP0_Unknown,
    Op_COP0_Unknown, Op_COP0_Unknown, Op_COP0_Unknown, Op_COP0_Unknown, Op_COP0_Unknown, Op_COP0_Unknown,
    Op_COP0_Unknown, Op_COP0_Unknown, Op_COP0_Unknown, Op_COP0_Unknown, Op_COP0_Unknown, Op_COP0_Unknown,
    Op_COP0_Unknown, Op_COP0_Unknown,
};

// Indexed by bits 5-0. The TLB instructions are slots 1, 2, 6 and 8, ERET is 24, and EI and DI are
// 56 and 57.
constexpr R5900OpcodeInfo COP0_C0[64] = {
    Op_COP0_Unknown, Op_TLBR,         Op_TLBWI,        Op_COP0_Unknown, Op_COP0_Unknown, Op_COP0_Unknown,
    Op_TLBWR,        Op_COP0_Unknown, Op_TLBP,         Op_COP0_Unknown, Op_COP0_Unknown, Op_COP0_Unknown,
    Op_COP0_Unknown, Op_COP0_Unknown, Op_COP0_Unknown, Op_COP0_Unknown, Op_COP0_Unknown, Op_COP0_Unknown,
    Op_COP0_Unknown, Op_COP0_Unknown, Op_COP0_Unknown, Op_COP0_Unknown, Op_COP0_Unknown, Op_COP0_Unknown,
    Op_ERET,         Op_COP0_Unknown, Op_COP0_Unknown, Op_COP0_Unknown, Op_COP0_Unknown, Op_COP0_Unknown,
    Op_COP0_Unknown, Op_COP0_Unknown, Op_COP0_Unknown, Op_COP0_Unknown, Op_COP0_Unknown, Op_COP0_Unknown,
    Op_COP0_Unknown, Op_COP0_Unknown, Op_COP0_Unknown, Op_COP0_Unknown, Op_COP0_Unknown, Op_COP0_Unknown,
    Op_COP0_Unknown, Op_COP0_Unknown, Op_COP0_Unknown, Op_COP0_Unknown, Op_COP0_Unknown, Op_COP0_Unknown,
    Op_COP0_Unknown, Op_COP0_Unknown, Op_COP0_Unknown, Op_COP0_Unknown, Op_COP0_Unknown, Op_COP0_Unknown,
    Op_COP0_Unknown, Op_COP0_Unknown, Op_EI,           Op_DI,           Op_COP0_Unknown, Op_COP0_Unknown,
    Op_COP0_Unknown, Op_COP0_Unknown, Op_COP0_Unknown, Op_COP0_Unknown,
};

// Indexed by bits 25-21. Slots 0, 2, 4 and 6 are moves between register files; 8 leads to the
// branches, 16 to the single-precision operations and 20 to the word format.
constexpr R5900OpcodeInfo COP1[32] = {
    Op_MFC1,         Op_COP1_Unknown, Op_CFC1,         Op_COP1_Unknown, Op_MTC1,         Op_COP1_Unknown,
    Op_CTC1,         Op_COP1_Unknown, Op_COP1_BC1,     Op_COP1_Unknown, Op_COP1_Unknown, Op_COP1_Unknown,
    Op_COP1_Unknown, Op_COP1_Unknown, Op_COP1_Unknown, Op_COP1_Unknown, Op_COP1_S,       Op_COP1_Unknown,
    Op_COP1_Unknown, Op_COP1_Unknown, Op_COP1_W,       Op_COP1_Unknown, Op_COP1_Unknown, Op_COP1_Unknown,
    Op_COP1_Unknown, Op_COP1_Unknown, Op_COP1_Unknown, Op_COP1_Unknown, Op_COP1_Unknown, Op_COP1_Unknown,
    Op_COP1_Unknown, Op_COP1_Unknown,
};

// Indexed by bits 20-16 in full, so a condition field of 4 or more reaches the unknown record and
// warns rather than wrapping onto one of the four branches.
constexpr R5900OpcodeInfo COP1_BC1[32] = {
    Op_BC1F,         Op_BC1T,         Op_BC1FL,        Op_BC1TL,        Op_COP1_Unknown, Op_COP1_Unknown,
    Op_COP1_Unknown, Op_COP1_Unknown, Op_COP1_Unknown, Op_COP1_Unknown, Op_COP1_Unknown, Op_COP1_Unknown,
    Op_COP1_Unknown, Op_COP1_Unknown, Op_COP1_Unknown, Op_COP1_Unknown, Op_COP1_Unknown, Op_COP1_Unknown,
    Op_COP1_Unknown, Op_COP1_Unknown, Op_COP1_Unknown, Op_COP1_Unknown, Op_COP1_Unknown, Op_COP1_Unknown,
    Op_COP1_Unknown, Op_COP1_Unknown, Op_COP1_Unknown, Op_COP1_Unknown, Op_COP1_Unknown, Op_COP1_Unknown,
    Op_COP1_Unknown, Op_COP1_Unknown,
};

// Indexed by bits 5-0. From slot 24 the accumulator forms lie among the ordinary ones: 24-26 are
// ADDA, SUBA and MULA, 28 and 29 MADD and MSUB, 30 and 31 MADDA and MSUBA. The compares take the
// even slots 48 to 54.
constexpr R5900OpcodeInfo COP1_S[64] = {
    Op_ADD_S,        Op_SUB_S,        Op_MUL_S,        Op_DIV_S,        Op_SQRT_S,       Op_ABS_S,
    Op_MOV_S,        Op_NEG_S,        Op_COP1_Unknown, Op_COP1_Unknown, Op_COP1_Unknown, Op_COP1_Unknown,
    Op_COP1_Unknown, Op_COP1_Unknown, Op_COP1_Unknown, Op_COP1_Unknown, Op_COP1_Unknown, Op_COP1_Unknown,
    Op_COP1_Unknown, Op_COP1_Unknown, Op_COP1_Unknown, Op_COP1_Unknown, Op_RSQRT_S,      Op_COP1_Unknown,
    Op_ADDA_S,       Op_SUBA_S,       Op_MULA_S,       Op_COP1_Unknown, Op_MADD_S,       Op_MSUB_S,
    Op_MADDA_S,      Op_MSUBA_S,      Op_COP1_Unknown, Op_COP1_Unknown, Op_COP1_Unknown, Op_COP1_Unknown,
    Op_CVT_W,        Op_COP1_Unknown, Op_COP1_Unknown, Op_COP1_Unknown, Op_MAX_S,        Op_MIN_S,
    Op_COP1_Unknown, Op_COP1_Unknown, Op_COP1_Unknown, Op_COP1_Unknown, Op_COP1_Unknown, Op_COP1_Unknown,
    Op_C_F,          Op_COP1_Unknown, Op_C_EQ,         Op_COP1_Unknown, Op_C_LT,         Op_COP1_Unknown,
    Op_C_LE,         Op_COP1_Unknown, Op_COP1_Unknown, Op_COP1_Unknown, Op_COP1_Unknown, Op_COP1_Unknown,
    Op_COP1_Unknown, Op_COP1_Unknown, Op_COP1_Unknown, Op_COP1_Unknown,
};

// CVT_S at slot 32 is the one assigned entry; the opposite conversion, CVT_W, is in COP1_S at slot
// 36 because its source is a single.
constexpr R5900OpcodeInfo COP1_W[64] = {
    Op_COP1_Unknown, Op_COP1_Unknown, Op_COP1_Unknown, Op_COP1_Unknown, Op_COP1_Unknown, Op_COP1_Unknown,
    Op_COP1_Unknown, Op_COP1_Unknown, Op_COP1_Unknown, Op_COP1_Unknown, Op_COP1_Unknown, Op_COP1_Unknown,
    Op_COP1_Unknown, Op_COP1_Unknown, Op_COP1_Unknown, Op_COP1_Unknown, Op_COP1_Unknown, Op_COP1_Unknown,
    Op_COP1_Unknown, Op_COP1_Unknown, Op_COP1_Unknown, Op_COP1_Unknown, Op_COP1_Unknown, Op_COP1_Unknown,
    Op_COP1_Unknown, Op_COP1_Unknown, Op_COP1_Unknown, Op_COP1_Unknown, Op_COP1_Unknown, Op_COP1_Unknown,
    Op_COP1_Unknown, Op_COP1_Unknown, Op_CVT_S,        Op_COP1_Unknown, Op_COP1_Unknown, Op_COP1_Unknown,
    Op_COP1_Unknown, Op_COP1_Unknown, Op_COP1_Unknown, Op_COP1_Unknown, Op_COP1_Unknown, Op_COP1_Unknown,
    Op_COP1_Unknown, Op_COP1_Unknown, Op_COP1_Unknown, Op_COP1_Unknown, Op_COP1_Unknown, Op_COP1_Unknown,
    Op_COP1_Unknown, Op_COP1_Unknown, Op_COP1_Unknown, Op_COP1_Unknown, Op_COP1_Unknown, Op_COP1_Unknown,
    Op_COP1_Unknown, Op_COP1_Unknown, Op_COP1_Unknown, Op_COP1_Unknown, Op_COP1_Unknown, Op_COP1_Unknown,
    Op_COP1_Unknown, Op_COP1_Unknown, Op_COP1_Unknown, Op_COP1_Unknown,
};

} // namespace R5900OpcodeTables

namespace
{
// A Standard selector and the step that does its work; the pairing is checked where the steps are
// built, so a step can only repeat the rule of the selector it stands for.
struct SelectorStep
{
    // Serves as the search key. Each combination of table, shift and mask makes its own selectNext
    // function, so equal pointers mean an equal rule.
    const R5900OpcodeInfo* (*select)();
    // The same rule as plain data: a reader can index the table itself, without a call through a
    // pointer.
    R5900DecodeStep step;
};

// Both halves are built from one set of template arguments, which is what stops the key and the
// step from drifting apart.
template <const R5900OpcodeInfo* table, u32 shift, u32 mask>
constexpr SelectorStep selectorStep = {selectNext<table, shift, mask>, {table, shift, mask}};

// Lists just the selectors that occupy slots of Standard; deeper ones such as MMI0 or COP0_BC0
// never reach stepFor. The shift and mask must equal those given to EE_SELECTOR. If they differ,
// the function pointer differs too, the search finds nothing and compilation fails.
constexpr SelectorStep StandardSelectors[] = {
    selectorStep<SPECIAL, 0, 0x3F>, selectorStep<REGIMM, 16, 0x1F>, selectorStep<MMI, 0, 0x3F>,
    selectorStep<COP0, 21, 0x1F>,   selectorStep<COP1, 21, 0x1F>,
};

// Carries no data; its name is there to show up in the compiler's error when a selector in
// Standard has no entry above.
struct NoStepForSelector
{
};

// Turns one Standard record into a step. The record must be a table element with static storage,
// as its address may be kept in the result; a temporary would leave the step dangling and could
// not be part of a constant.
constexpr R5900DecodeStep stepFor(const R5900OpcodeInfo& record)
{
    // With shift and mask 0 the index is 0 for any word, so table[(code >> shift) & mask] yields
    // this very record. Plain instructions and selectors can therefore share one lookup formula.
    if (!record.selectNext)
        return {&record, 0, 0};
    for (const SelectorStep& s : StandardSelectors)
        if (s.select == record.selectNext)
            return s.step;
    throw NoStepForSelector(); // not a constant: the build stops here
}

// The index pack writes out stepFor(Standard[0]) to stepFor(Standard[63]) as one initialiser, so
// step order is opcode order and no element is first default-built and then assigned.
template <std::size_t... I>
constexpr std::array<R5900DecodeStep, sizeof...(I)> stepsFor(std::index_sequence<I...>)
{
    return {{stepFor(Standard[I])...}};
}
} // namespace

namespace R5900OpcodeTables
{
// Being constexpr, this forces stepFor to run during compilation, which is what turns its throw
// into a build error. It has to follow the definitions of Standard and StandardSelectors. Slot 0
// becomes {SPECIAL, 0, 0x3F}, while slot 2 becomes the address of Standard[2], J, with shift and
// mask 0.
constexpr std::array<R5900DecodeStep, 64> StandardSteps = stepsFor(std::make_index_sequence<64>());
} // namespace R5900OpcodeTables

namespace
{
// Flattens the first two decode levels into 4096 entries, for words whose record follows from the
// primary opcode and bits 5-0 alone. A null entry means that those twelve bits do not settle the
// instruction and the selectors must be followed. Unassigned words are not null: they hold their
// table's unknown record.
constexpr std::array<const R5900OpcodeInfo*, 64 * 64> byFunction()
{
    std::array<const R5900OpcodeInfo*, 64 * 64> records = {};
    for (u32 opcode = 0; opcode < 64; ++opcode)
    {
        const R5900DecodeStep& step = R5900OpcodeTables::StandardSteps[opcode];
        for (u32 function = 0; function < 64; ++function)
        {
            // Three cases. A plain opcode repeats its own record for all 64 function values: LW,
            // opcode 35, fills entries 2240 to 2303. SPECIAL and MMI select from bit 0, so the
            // function code is the index. REGIMM, COP0 and COP1 select on higher bits, which this
            // index does not contain, and give null.
            const R5900OpcodeInfo* record = step.mask == 0    ? step.table
                                            : step.shift == 0 ? &step.table[function & step.mask]
                                                              : nullptr;
            // A selector found at the second level also becomes null, so a non-null entry can be
            // used without testing selectNext. Opcode 28 with function 8 is entry 1800; it finds
            // the MMI0 selector, which still needs bits 10-6, and stores null.
            records[opcode * 64 + function] = record && !record->selectNext ? record : nullptr;
        }
    }
    return records;
}
} // namespace

namespace R5900OpcodeTables
{
// Look up with opcode * 64 + function: opcode 0 and function 0x21 give entry 33, ADDU. The entries
// point into the constant tables above, so they stay valid for the whole run and are not to be
// freed. It must come after StandardSteps, which is read while this is computed.
constexpr std::array<const R5900OpcodeInfo*, 64 * 64> ByFunction = byFunction();
} // namespace R5900OpcodeTables
