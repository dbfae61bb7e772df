/*
 * Turns one IOP instruction word and its address into a text line that shows current register
 * contents. A call enters through disIopWithValues, which indexes the main table by opcode; rows
 * that need a second field go through a small step function into a further table until a printer
 * is reached. A printer calls head, which restarts the shared buffer disIopValueLine, and then the
 * operand helpers, which append to it, so head has to come first. Since the result is that one
 * buffer, a caller that wants to keep a line must copy it before the next call.
 */
#include "IopValueDisassembler.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "DisasmNames.h"
#include "IOP/IopCore.h"

// Static storage starts zeroed, so append finds a terminator here even before the first head.
char disIopValueLine[1024];

namespace
{
// The three field readers mask to five bits, giving 0 to 31, which is what lets gpr and memory
// index the register file without a range check.
u32 rs(u32 code)
{
    return (code >> 21) & 0x1F;
}
u32 rt(u32 code)
{
    return (code >> 16) & 0x1F;
}
u32 rd(u32 code)
{
    return (code >> 11) & 0x1F;
}

// Declared apart from its definition to carry the attribute, which lets the compiler check the
// arguments against the format string.
void append(const char* format, ...) __attribute__((format(printf, 1, 2)));
void append(const char* format, ...)
{
    // The write position is found again from the terminator on every call, so no length has to be
    // kept between pieces. When the buffer is full, vsnprintf cuts the text off and still
    // terminates it.
    const size_t used = std::strlen(disIopValueLine);
    va_list args;
    va_start(args, format);
    std::vsnprintf(disIopValueLine + used, sizeof(disIopValueLine) - used, format, args);
    va_end(args);
}

// Starts a line by overwriting the buffer from its first byte; this is what discards the previous
// instruction. The address comes before the word, and mnemonics shorter than seven characters are
// padded so that operands line up.
void head(u32 code, u32 pc, const char* mnemonic)
{
    std::snprintf(disIopValueLine, sizeof(disIopValueLine), "%8.8x %8.8x: %-7s,", pc, code, mnemonic);
}

// Shows the register as it is now. For a destination this is the content from before the
// instruction, if the line is made before the word runs.
void gpr(u32 r)
{
    append(" %8.8x (%s),", iopRegs.GPR[r], disIopGprNames[r]);
}
void hi()
{
    append(" %8.8x (%s),", iopRegs.HI, "hi");
}
void lo()
{
    append(" %8.8x (%s),", iopRegs.LO, "lo");
}
// The link register of JAL is implied by the opcode and has no field in the word, so its index is
// fixed at 31.
void ra()
{
    append(" %8.8x (%s),", iopRegs.GPR[31], "ra");
}
void cop0(u32 r)
{
    append(" %8.8x (%s),", iopRegs.CP0[r], disIopCop0Names[r]);
}
// The field is shown unsigned in both forms: 0xFFFF prints as ffff (65535).
void imm(u32 code)
{
    append(" %4.4x (%d),", code & 0xFFFF, static_cast<int>(code & 0xFFFF));
}
void shift(u32 code)
{
    append(" %2.2x (%d),", (code >> 6) & 0x1F, static_cast<int>((code >> 6) & 0x1F));
}
// Prints the raw offset and the content of the base register side by side; the two are not added
// up to an effective address.
void memory(u32 code)
{
    append(" %4.4x (%8.8x (%s)),", code & 0xFFFF, iopRegs.GPR[rs(code)], disIopGprNames[rs(code)]);
}
void target(u32 value)
{
    append(" %8.8x,", value);
}
void branch(u32 code, u32 pc)
{
    // The displacement counts words from the instruction after the branch. At pc 0x1000 a field of
    // 0xFFFF extends to -1, becomes 0xFFFFFFFC after the shift, and 0x1004 plus that wraps to
    // 0x1000, the branch itself. The cast to u32 before the shift avoids shifting a negative
    // number.
    target(pc + 4 + (static_cast<u32>(static_cast<s16>(code & 0xFFFF)) << 2));
}
void jump(u32 code, u32 pc)
{
    // The 26-bit field gives a word index inside the 256 MB region of pc. With pc 0x80001000 and a
    // field of 0x100 the target is 0x80000400.
    target((pc & 0xF0000000) + ((code & 0x03FFFFFF) << 2));
}

// Fills the table slots that have no instruction, so that a lookup ends in a callable printer for
// any word.
const char* unknown(u32 code, u32 pc)
{
    head(code, pc, "*** Bad OP ***");
    return disIopValueLine;
}

// One printer per mnemonic: the head, then the operand pieces.
#define DIS_IOP(name, operands)                                                                              \
    const char* dis##name(u32 code, u32 pc)                                                                  \
    {                                                                                                        \
        head(code, pc, #name);                                                                               \
        (void)code;                                                                                          \
        (void)pc;                                                                                            \
        operands;                                                                                            \
        return disIopValueLine;                                                                              \
    }

// These operand lists are statement sequences without a final semicolon; DIS_IOP supplies it. They
// can be followed by more pieces, as BEQ does with RS_RT and a branch.
#define RT_RS_I                                                                                              \
    gpr(rt(code));                                                                                           \
    gpr(rs(code));                                                                                           \
    imm(code)
#define RD_RS_RT                                                                                             \
    gpr(rd(code));                                                                                           \
    gpr(rs(code));                                                                                           \
    gpr(rt(code))
#define RS_RT                                                                                                \
    gpr(rs(code));                                                                                           \
    gpr(rt(code))
#define RD_RT_S                                                                                              \
    gpr(rd(code));                                                                                           \
    gpr(rt(code));                                                                                           \
    shift(code)
// For shifts by register: the value being shifted (rt) is printed before the amount (rs), the
// reverse of RD_RS_RT.
#define RD_RT_RS                                                                                             \
    gpr(rd(code));                                                                                           \
    gpr(rt(code));                                                                                           \
    gpr(rs(code))
#define RS_B                                                                                                 \
    gpr(rs(code));                                                                                           \
    branch(code, pc)
#define RT_M                                                                                                 \
    gpr(rt(code));                                                                                           \
    memory(code)

// The first argument becomes both the function name and the printed mnemonic, so renaming one
// changes the output. An empty second argument leaves just the head on the line.
DIS_IOP(ADDI, RT_RS_I)
DIS_IOP(ADDIU, RT_RS_I)
DIS_IOP(ANDI, RT_RS_I)
DIS_IOP(ORI, RT_RS_I)
DIS_IOP(SLTI, RT_RS_I)
DIS_IOP(SLTIU, RT_RS_I)
DIS_IOP(XORI, RT_RS_I)
DIS_IOP(LUI, gpr(rt(code)); imm(code))
DIS_IOP(ADD, RD_RS_RT)
DIS_IOP(ADDU, RD_RS_RT)
DIS_IOP(AND, RD_RS_RT)
DIS_IOP(NOR, RD_RS_RT)
DIS_IOP(OR, RD_RS_RT)
DIS_IOP(SLT, RD_RS_RT)
DIS_IOP(SLTU, RD_RS_RT)
DIS_IOP(SUB, RD_RS_RT)
DIS_IOP(SUBU, RD_RS_RT)
DIS_IOP(XOR, RD_RS_RT)
DIS_IOP(DIV, RS_RT)
DIS_IOP(DIVU, RS_RT)
DIS_IOP(MULT, RS_RT)
DIS_IOP(MULTU, RS_RT)
DIS_IOP(SRA, RD_RT_S)
DIS_IOP(SRL, RD_RT_S)
DIS_IOP(SLLV, RD_RT_RS)
DIS_IOP(SRAV, RD_RT_RS)
DIS_IOP(SRLV, RD_RT_RS)
DIS_IOP(MFHI, gpr(rd(code)); hi())
DIS_IOP(MFLO, gpr(rd(code)); lo())
DIS_IOP(MTHI, hi(); gpr(rs(code)))
DIS_IOP(MTLO, lo(); gpr(rs(code)))
DIS_IOP(BGEZ, RS_B)
DIS_IOP(BGEZAL, RS_B)
DIS_IOP(BGTZ, RS_B)
DIS_IOP(BLEZ, RS_B)
DIS_IOP(BLTZ, RS_B)
DIS_IOP(BLTZAL, RS_B)
DIS_IOP(BEQ, RS_RT; branch(code, pc))
DIS_IOP(BNE, RS_RT; branch(code, pc))
DIS_IOP(J, jump(code, pc))
DIS_IOP(JAL, jump(code, pc); ra())
DIS_IOP(JR, gpr(rs(code)))
DIS_IOP(JALR, gpr(rs(code)); gpr(rd(code)))
DIS_IOP(LB, RT_M)
DIS_IOP(LBU, RT_M)
DIS_IOP(LH, RT_M)
DIS_IOP(LHU, RT_M)
DIS_IOP(LW, RT_M)
DIS_IOP(LWL, RT_M)
DIS_IOP(LWR, RT_M)
DIS_IOP(LWC2, RT_M)
DIS_IOP(SB, RT_M)
DIS_IOP(SH, RT_M)
DIS_IOP(SW, RT_M)
DIS_IOP(SWL, RT_M)
DIS_IOP(SWR, RT_M)
DIS_IOP(SWC2, RT_M)
DIS_IOP(MFC0, gpr(rt(code)); cop0(rd(code)))
DIS_IOP(CFC0, gpr(rt(code)); cop0(rd(code)))
DIS_IOP(MTC0, cop0(rd(code)); gpr(rt(code)))
DIS_IOP(CTC0, cop0(rd(code)); gpr(rt(code)))
DIS_IOP(MFC2, gpr(rt(code)))
DIS_IOP(CFC2, gpr(rt(code)))
DIS_IOP(MTC2, )
DIS_IOP(CTC2, )
DIS_IOP(BREAK, )
DIS_IOP(SYSCALL, )
DIS_IOP(RFE, )
DIS_IOP(RTPS, )
DIS_IOP(NCLIP, )
DIS_IOP(OP, )
DIS_IOP(DPCS, )
DIS_IOP(INTPL, )
DIS_IOP(MVMVA, )
DIS_IOP(NCDS, )
DIS_IOP(CDP, )
DIS_IOP(NCDT, )
DIS_IOP(NCCS, )
DIS_IOP(CC, )
DIS_IOP(NCS, )
DIS_IOP(NCT, )
DIS_IOP(SQR, )
DIS_IOP(DCPL, )
DIS_IOP(DPCT, )
DIS_IOP(AVSZ3, )
DIS_IOP(AVSZ4, )
DIS_IOP(RTPT, )
DIS_IOP(GPF, )
DIS_IOP(GPL, )
DIS_IOP(NCCT, )

#undef RT_RS_I
#undef RD_RS_RT
#undef RS_RT
#undef RD_RT_S
#undef RD_RT_RS
#undef RS_B
#undef RT_M
#undef DIS_IOP

// The word 0 is the no-operation; every other word of this encoding is a shift.
const char* disSLL(u32 code, u32 pc)
{
    // The whole word is compared, not just the destination: 0x00000040 also targets register 0,
    // but its shift amount is 1, so it prints as SLL.
    if (code == 0)
    {
        head(code, pc, "NOP");
        return disIopValueLine;
    }
    head(code, pc, "SLL");
    gpr(rd(code));
    gpr(rt(code));
    shift(code);
    return disIopValueLine;
}

// Second step for opcode 0, where the low six bits name the operation.
const char* special(u32 code, u32 pc)
{
    return disIopValueSpecialTable[code & 0x3F](code, pc);
}
// Here the rt field is not a register but selects the branch condition, which is why RS_B prints
// no rt.
const char* bcond(u32 code, u32 pc)
{
    return disIopValueBcondTable[rt(code)](code, pc);
}
// Shares its name with the operand helper cop0(u32). In the main table the pointer type
// DisIopValuePrinter picks this two-argument overload.
const char* cop0(u32 code, u32 pc)
{
    return disIopValueCop0Table[rs(code)](code, pc);
}
// The function field decides first: 0 is a register move, anything else a GTE command.
const char* gte(u32 code, u32 pc)
{
    return disIopValueGteTable[code & 0x3F](code, pc);
}
// Reached through row 0 of the GTE table, so the function field is already known to be 0 and the
// rs field picks the move.
const char* cop2(u32 code, u32 pc)
{
    return disIopValueCop2Table[rs(code)](code, pc);
}

// A one-letter name keeps the table grids aligned.
constexpr DisIopValuePrinter U = unknown;
} // namespace

// clang-format off
const DisIopValuePrinter disIopValueTable[64] = {
    special, bcond,   disJ,    disJAL,   disBEQ,  disBNE,  disBLEZ, disBGTZ,
    disADDI, disADDIU, disSLTI, disSLTIU, disANDI, disORI,  disXORI, disLUI,
    cop0,    U,       gte,     U,        U,       U,       U,       U,
    U,       U,       U,       U,        U,       U,       U,       U,
    disLB,   disLH,   disLWL,  disLW,    disLBU,  disLHU,  disLWR,  U,
    disSB,   disSH,   disSWL,  disSW,    U,       U,       disSWR,  U,
    U,       U,       disLWC2, U,        U,       U,       U,       U,
    U,       U,       disSWC2, U,        U,       U,       U,       U,
};

// Indexed by the low six bits. The word 0x03E00008 has opcode 0 and function 8, which selects
// disJR, and its rs field of 31 is then printed as the jump register.
const DisIopValuePrinter disIopValueSpecialTable[64] = {
    disSLL,  U,       disSRL,  disSRA,   disSLLV,    U,        disSRLV, disSRAV,
    disJR,   disJALR, U,       U,        disSYSCALL, disBREAK, U,       U,
    disMFHI, disMTHI, disMFLO, disMTLO,  U,          U,        U,       U,
    disMULT, disMULTU, disDIV, disDIVU,  U,          U,        U,       U,
    disADD,  disADDU, disSUB,  disSUBU,  disAND,     disOR,    disXOR,  disNOR,
    U,       U,       disSLT,  disSLTU,  U,          U,        U,       U,
    U,       U,       U,       U,        U,          U,        U,       U,
    U,       U,       U,       U,        U,          U,        U,       U,
};

// Bit 4 of the index separates the linking forms (rows 16 and 17) from the plain ones (rows 0 and
// 1).
const DisIopValuePrinter disIopValueBcondTable[32] = {
    disBLTZ,   disBGEZ,   U, U, U, U, U, U, U, U, U, U, U, U, U, U,
    disBLTZAL, disBGEZAL, U, U, U, U, U, U, U, U, U, U, U, U, U, U,
};

// Row 16 goes straight to disRFE without looking at the function field.
const DisIopValuePrinter disIopValueCop0Table[32] = {
    disMFC0, U, disCFC0, U, disMTC0, U, disCTC0, U, U, U, U, U, U, U, U, U,
    disRFE,  U, U,       U, U,       U, U,       U, U, U, U, U, U, U, U, U,
};

// Row 0 leads on to the register moves; the other filled rows are commands and print no operands.
const DisIopValuePrinter disIopValueGteTable[64] = {
    cop2,    disRTPS, U,       U,       U,      U,        disNCLIP, U,
    U,       U,       U,       U,       disOP,  U,        U,        U,
    disDPCS, disINTPL, disMVMVA, disNCDS, disCDP, U,      disNCDT,  U,
    U,       U,       U,       disNCCS, disCC,  U,        disNCS,   U,
    disNCT,  U,       U,       U,       U,      U,        U,        U,
    disSQR,  disDCPL, disDPCT, U,       U,      disAVSZ3, disAVSZ4, U,
    disRTPT, U,       U,       U,       U,      U,        U,        U,
    U,       U,       U,       U,       U,      disGPF,   disGPL,   disNCCT,
};

const DisIopValuePrinter disIopValueCop2Table[32] = {
    disMFC2, U, disCFC2, U, disMTC2, U, disCTC2, U, U, U, U, U, U, U, U, U,
    U,       U, U,       U, U,       U, U,       U, U, U, U, U, U, U, U, U,
};
// clang-format on

const char* disIopWithValues(u32 code, u32 pc)
{
    // The shift leaves six bits, so the index is 0 to 63 and fits the table exactly. The other
    // tables are sized to their field masks in the same way; keep mask and size together when
    // changing either.
    return disIopValueTable[code >> 26](code, pc);
}
