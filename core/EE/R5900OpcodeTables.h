#pragma once

// The EE opcode records: one per instruction, with its cost and the routines of the interpreter,
// the recompiler and the disassembler, and the fifteen dispatch tables that hold them by value.
// A few records are selectors that pick the record of the next table from the current word.

#include <array>
#include <cstddef>
#include <string>

#include "Utilities/Types.h"

struct R5900OpcodeInfo
{
    char mnemonic[16]; // capitals, NUL-padded
    u8 costEighths;    // eighths of an EE cycle; 0 for selectors
    // Selectors only: the record in the next table for cpuRegs.code.
    const R5900OpcodeInfo* (*selectNext)();
    // Null in selectors; each works on the word held in cpuRegs.code.
    void (*interpreterEntry)();
    void (*recompilerEntry)();
    void (*disassemblerEntry)(std::string& output);
};
static_assert(sizeof(R5900OpcodeInfo) == 36 && offsetof(R5900OpcodeInfo, costEighths) == 16 &&
                  offsetof(R5900OpcodeInfo, selectNext) == 20 &&
                  offsetof(R5900OpcodeInfo, interpreterEntry) == 24 &&
                  offsetof(R5900OpcodeInfo, recompilerEntry) == 28 &&
                  offsetof(R5900OpcodeInfo, disassemblerEntry) == 32,
              "opcode record layout");

// Each table is named after the selector record that leads to it; Standard is the root.
namespace R5900OpcodeTables
{
extern const R5900OpcodeInfo Standard[64];
extern const R5900OpcodeInfo SPECIAL[64];
extern const R5900OpcodeInfo REGIMM[32];
extern const R5900OpcodeInfo MMI[64];
extern const R5900OpcodeInfo MMI0[32];
extern const R5900OpcodeInfo MMI1[32];
extern const R5900OpcodeInfo MMI2[32];
extern const R5900OpcodeInfo MMI3[32];
extern const R5900OpcodeInfo COP0[32];
extern const R5900OpcodeInfo COP0_BC0[32];
extern const R5900OpcodeInfo COP0_C0[64];
extern const R5900OpcodeInfo COP1[32];
extern const R5900OpcodeInfo COP1_BC1[32];
extern const R5900OpcodeInfo COP1_S[64];
extern const R5900OpcodeInfo COP1_W[64];
} // namespace R5900OpcodeTables

// The record of a word; the word must already be in cpuRegs.code, where the selectors read it.
inline const R5900OpcodeInfo& r5900DecodeCode(u32 code)
{
    const R5900OpcodeInfo* op = &R5900OpcodeTables::Standard[code >> 26];
    while (op->selectNext)
        op = op->selectNext();
    return *op;
}

// The interpreter's decode path. For each Standard slot, the table its selector leads to and the
// field of the word that indexes it (for an instruction, its own record with an empty field).
struct R5900DecodeStep
{
    const R5900OpcodeInfo* table;
    u32 shift;
    u32 mask;
};

namespace R5900OpcodeTables
{
extern const std::array<R5900DecodeStep, 64> StandardSteps;
// The record at opcode * 64 + function (bits 0-5) for every opcode whose record or table is found
// by the function field, when that record is an instruction; null elsewhere (the tables of REGIMM,
// COP0 and COP1, which another field indexes, and the MMI0-MMI3 selectors), where the decode takes
// the opcode's step and the selectors. Both are built from the selectors at compile time.
extern const std::array<const R5900OpcodeInfo*, 64 * 64> ByFunction;
} // namespace R5900OpcodeTables

// The same record as r5900DecodeCode, most words by one load and no selector test.
inline const R5900OpcodeInfo& r5900DecodeFast(u32 code)
{
    if (const R5900OpcodeInfo* op = R5900OpcodeTables::ByFunction[((code >> 20) & 0xFC0) | (code & 0x3F)])
        [[likely]]
        return *op;
    const R5900DecodeStep& step = R5900OpcodeTables::StandardSteps[code >> 26];
    const R5900OpcodeInfo* op = &step.table[(code >> step.shift) & step.mask];
    while (op->selectNext)
        op = op->selectNext();
    return *op;
}

// The interpreter routine of every record, by mnemonic (and the four unknown records).
// clang-format off
#define R5900_INTERPRETER_ENTRIES(X) \
    X(ABS_S) X(ADD) X(ADDA_S) X(ADDI) X(ADDIU) X(ADDU) X(ADD_S) X(AND) X(ANDI) X(BC0F) X(BC0FL) X(BC0T) \
    X(BC0TL) X(BC1F) X(BC1FL) X(BC1T) X(BC1TL) X(BEQ) X(BEQL) X(BGEZ) X(BGEZAL) X(BGEZALL) X(BGEZL) X(BGTZ) \
    X(BGTZL) X(BLEZ) X(BLEZL) X(BLTZ) X(BLTZAL) X(BLTZALL) X(BLTZL) X(BNE) X(BNEL) X(BREAK) X(CACHE) \
    X(CFC1) X(COP0_Unknown) X(COP1_Unknown) X(COP2) X(CTC1) X(CVT_S) X(CVT_W) X(C_EQ) X(C_F) X(C_LE) \
    X(C_LT) X(DADD) X(DADDI) X(DADDIU) X(DADDU) X(DI) X(DIV) X(DIV1) X(DIVU) X(DIVU1) X(DIV_S) X(DSLL) \
    X(DSLL32) X(DSLLV) X(DSRA) X(DSRA32) X(DSRAV) X(DSRL) X(DSRL32) X(DSRLV) X(DSUB) X(DSUBU) X(EI) X(ERET) \
    X(J) X(JAL) X(JALR) X(JR) X(LB) X(LBU) X(LD) X(LDL) X(LDR) X(LH) X(LHU) X(LQ) X(LQC2) X(LUI) X(LW) \
    X(LWC1) X(LWL) X(LWR) X(LWU) X(MADD) X(MADD1) X(MADDA_S) X(MADDU) X(MADDU1) X(MADD_S) X(MAX_S) X(MFC0) \
    X(MFC1) X(MFHI) X(MFHI1) X(MFLO) X(MFLO1) X(MFSA) X(MIN_S) X(MMI_Unknown) X(MOVN) X(MOVZ) X(MOV_S) \
    X(MSUBA_S) X(MSUB_S) X(MTC0) X(MTC1) X(MTHI) X(MTHI1) X(MTLO) X(MTLO1) X(MTSA) X(MTSAB) X(MTSAH) \
    X(MULA_S) X(MULT) X(MULT1) X(MULTU) X(MULTU1) X(MUL_S) X(NEG_S) X(NOR) X(OR) X(ORI) X(PABSH) X(PABSW) \
    X(PADDB) X(PADDH) X(PADDSB) X(PADDSH) X(PADDSW) X(PADDUB) X(PADDUH) X(PADDUW) X(PADDW) X(PADSBH) \
    X(PAND) X(PCEQB) X(PCEQH) X(PCEQW) X(PCGTB) X(PCGTH) X(PCGTW) X(PCPYH) X(PCPYLD) X(PCPYUD) X(PDIVBW) \
    X(PDIVUW) X(PDIVW) X(PEXCH) X(PEXCW) X(PEXEH) X(PEXEW) X(PEXT5) X(PEXTLB) X(PEXTLH) X(PEXTLW) X(PEXTUB) \
    X(PEXTUH) X(PEXTUW) X(PHMADH) X(PHMSBH) X(PINTEH) X(PINTH) X(PLZCW) X(PMADDH) X(PMADDUW) X(PMADDW) \
    X(PMAXH) X(PMAXW) X(PMFHI) X(PMFHL) X(PMFLO) X(PMINH) X(PMINW) X(PMSUBH) X(PMSUBW) X(PMTHI) X(PMTHL) \
    X(PMTLO) X(PMULTH) X(PMULTUW) X(PMULTW) X(PNOR) X(POR) X(PPAC5) X(PPACB) X(PPACH) X(PPACW) X(PREF) \
    X(PREVH) X(PROT3W) X(PSLLH) X(PSLLVW) X(PSLLW) X(PSRAH) X(PSRAVW) X(PSRAW) X(PSRLH) X(PSRLVW) X(PSRLW) \
    X(PSUBB) X(PSUBH) X(PSUBSB) X(PSUBSH) X(PSUBSW) X(PSUBUB) X(PSUBUH) X(PSUBUW) X(PSUBW) X(PXOR) X(QFSRV) \
    X(RSQRT_S) X(SB) X(SD) X(SDL) X(SDR) X(SH) X(SLL) X(SLLV) X(SLT) X(SLTI) X(SLTIU) X(SLTU) X(SQ) X(SQC2) \
    X(SQRT_S) X(SRA) X(SRAV) X(SRL) X(SRLV) X(SUB) X(SUBA_S) X(SUBU) X(SUB_S) X(SW) X(SWC1) X(SWL) X(SWR) \
    X(SYNC) X(SYSCALL) X(TEQ) X(TEQI) X(TGE) X(TGEI) X(TGEIU) X(TGEU) X(TLBP) X(TLBR) X(TLBWI) X(TLBWR) \
    X(TLT) X(TLTI) X(TLTIU) X(TLTU) X(TNE) X(TNEI) X(Unknown) X(XOR) X(XORI)
// clang-format on

namespace R5900Interp
{
#define R5900_DECLARE_ENTRY(name) void name();
R5900_INTERPRETER_ENTRIES(R5900_DECLARE_ENTRY)
#undef R5900_DECLARE_ENTRY
} // namespace R5900Interp

// The recompiler's translator of every record: rec followed by the record's name. The records
// hold their addresses; the EE recompiler (core/x86/R5900) defines them.
#define R5900_DECLARE_TRANSLATOR(name) void rec##name();
R5900_INTERPRETER_ENTRIES(R5900_DECLARE_TRANSLATOR)
#undef R5900_DECLARE_TRANSLATOR

// The printer of every record, by the same names. The records must hold their addresses, so the
// declarations sit here; the disassembler library (core/debug) defines them, and every program
// that links the machine links that library too.
namespace R5900Disasm
{
#define R5900_DECLARE_PRINTER(name) void name(std::string& output);
R5900_INTERPRETER_ENTRIES(R5900_DECLARE_PRINTER)
#undef R5900_DECLARE_PRINTER
} // namespace R5900Disasm
