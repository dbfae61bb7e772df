/*
 * Turns one EE instruction word into a line showing the word, its mnemonic and the present
 * contents of registers it uses. disEeWithValues picks an entry by the top six bits; the entry
 * either prints the instruction or looks up a further table by another field, until a printer is
 * reached. A printer writes the head first and then appends its operand pieces, in the order of
 * the assembler operands. The values are read from cpuRegs, fpuRegs and VU0 during the call, and
 * branch targets are relative to cpuRegs.pc, so the call has to be made while that state belongs
 * to the word. The registers are only read.
 */
#include "EeValueDisassembler.h"

#include "DisasmNames.h"
#include "EE/R5900.h"
#include "Utilities/FormatCore.h"
#include "VU/VuRegisters.h"

namespace
{
// These field readers take the word as an argument, so the printers here do not depend on
// cpuRegs.code. Each returns five bits, 0 to 31, which is what keeps the lookups in the 32-entry
// tables and register names in range.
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
// Besides the shift amount, this field holds the destination register of the COP1 and COP2
// arithmetic words and the selector of the four MMI subtables.
u32 sa(u32 code)
{
    return (code >> 6) & 0x1F;
}

// Reinterprets the bits of a vector word as a float, without converting the number: 0x3F800000
// gives 1.0. The result is a double because that is what %f takes through a variable argument
// list.
double vuFloat(u32 bits)
{
    float f;
    static_assert(sizeof(f) == sizeof(bits));
    // Copying the bytes avoids reading a u32 through a float pointer, which the aliasing rules
    // forbid.
    __builtin_memcpy(&f, &bits, sizeof(f));
    return f;
}

// Has to run before any operand piece: the word goes in through formatToString, and everything
// later is appended behind it.
void head(std::string& out, u32 code, const char* mnemonic)
{
    formatToString(out, "(%8.8x) ", code);
    // Mnemonics are padded to seven columns so that operands line up after the tab; a longer text
    // such as the one for unknown words is not cut, it just pushes the tab along.
    appendFormatToString(out, "%-7s\t", mnemonic);
}

// The index is not checked here. Callers pass a five-bit field or the constant 31.
const GprRegister& gpr(u32 r)
{
    return cpuRegs.GPR[r];
}

// Prints the low 64 bits as two words, the higher one first. A destination register is printed the
// same way as a source, so it shows what it holds at the time of the call and not a result
// computed here.
void D(std::string& out, u32 r)
{
    appendFormatToString(out, "%8.8x_%8.8x (%s),", gpr(r).UL[1], gpr(r).UL[0], disEeGprNames[r]);
}
// The low 32 bits only, for operands of word-sized operations and for addresses.
void W(std::string& out, u32 r)
{
    appendFormatToString(out, "%8.8x (%s),", gpr(r).UL[0], disEeGprNames[r]);
}
// All 128 bits, from word 3 down to word 0, for the quadword loads and stores and some of the MMI
// operations.
void Q(std::string& out, u32 r)
{
    appendFormatToString(out, "%8.8x_%8.8x_%8.8x_%8.8x (%s),", gpr(r).UL[3], gpr(r).UL[2], gpr(r).UL[1],
                         gpr(r).UL[0], disEeGprNames[r]);
}
// The upper 64 bits, words 3 and 2. PEXTUW and PEXTUH print their sources with this, while PEXTLW
// and PEXTLH use D for the lower half.
void U(std::string& out, u32 r)
{
    appendFormatToString(out, "%8.8x_%8.8x (%s),", gpr(r).UL[3], gpr(r).UL[2], disEeGprNames[r]);
}
void HI(std::string& out)
{
    appendFormatToString(out, "%8.8x_%8.8x (%s),", cpuRegs.HI.UL[1], cpuRegs.HI.UL[0], "hi");
}
void LO(std::string& out)
{
    appendFormatToString(out, "%8.8x_%8.8x (%s),", cpuRegs.LO.UL[1], cpuRegs.LO.UL[0], "lo");
}
// JAL has no field for its link register, so the index 31 is fixed here.
void RA(std::string& out)
{
    appendFormatToString(out, "%8.8x (%s),", gpr(31).UL[0], "ra");
}
// The 16-bit immediate is shown without sign extension in both forms: a field of 0xFFFF prints as
// ffff (65535).
void I(std::string& out, u32 code)
{
    appendFormatToString(out, "%4.4x (%d),", code & 0xFFFF, static_cast<int>(code & 0xFFFF));
}
void S(std::string& out, u32 shift)
{
    appendFormatToString(out, "%2.2x (%d),", shift, static_cast<int>(shift));
}
// Prints the offset field and the base register's value side by side and does not add them. The
// offset is the raw field, so -4 appears as fffc.
void M(std::string& out, u32 code)
{
    appendFormatToString(out, "%4.4x (%8.8x (%s)),", code & 0xFFFF, gpr(rs(code)).UL[0],
                         disEeGprNames[rs(code)]);
}
// A bare eight-digit value with no register name, used for branch and jump targets as well as for
// the SYSCALL field and cpuRegs.SA.
void T(std::string& out, u32 value)
{
    appendFormatToString(out, "%8.8x,", value);
}
void F(std::string& out, u32 f)
{
    appendFormatToString(out, "%f (%s),", static_cast<double>(fpuRegs.fpr[f].f), disEeCop1Names[f]);
}
void FACC(std::string& out)
{
    appendFormatToString(out, "%f (ACC),", static_cast<double>(fpuRegs.ACC.f));
}
void C0(std::string& out, u32 r)
{
    appendFormatToString(out, "%8.8x (%s),", cpuRegs.CP0.r[r], disEeCop0Names[r]);
}
void FCR(std::string& out, u32 r)
{
    appendFormatToString(out, "%8.8x (%s),", fpuRegs.fprc[r], disEeCop1CtrlNames[r]);
}
// The low word in hexadecimal. VU reads the same array but shows the word as a float, so the
// choice between them depends on what the slot holds.
void VI(std::string& out, u32 r)
{
    appendFormatToString(out, "%8.8x (%s),", VU0.VI[r].UL[0], disVuViNames[r]);
}
// Components are printed from w down to x, the reverse of their index order: v[0] is x and v[3] is
// w.
void V(std::string& out, u32 f)
{
    const u32* v = VU0.VF[f].UL;
    appendFormatToString(out, "w=%f z=%f y=%f x=%f (%s),", vuFloat(v[3]), vuFloat(v[2]), vuFloat(v[1]),
                         vuFloat(v[0]), disVuVfNames[f]);
}
void VACC(std::string& out)
{
    const u32* v = VU0.ACC.UL;
    appendFormatToString(out, "w=%f z=%f y=%f x=%f (ACC),", vuFloat(v[3]), vuFloat(v[2]), vuFloat(v[1]),
                         vuFloat(v[0]));
}
// The component named by the mnemonic's last letter.
void Vc(std::string& out, u32 f, u32 field)
{
    // One index, 0 to 3, selects both the letter and the word, so they cannot disagree. VMADDy
    // passes 1 and prints the y component of ft alone.
    appendFormatToString(out, "%s=%f (%s),", disVuFieldNames[field], vuFloat(VU0.VF[f].UL[field]),
                         disVuVfNames[f]);
}
// The slot has no entry of its own in the name tables used here, so the caller supplies the name:
// VADDq passes slot 22 with Q, and VADDi slot 21 with I.
void VU(std::string& out, u32 slot, const char* name)
{
    appendFormatToString(out, "%f (%s),", vuFloat(VU0.VI[slot].UL[0]), name);
}

u32 branchTarget(u32 code)
{
    // The offset counts instructions from the word after the branch. The s16 cast extends the sign
    // before the shift: a field of 0xFFFF becomes 0xFFFFFFFF, then 0xFFFFFFFC, and pc + 4 - 4 is
    // the branch itself. Doing this in u32 makes the wraparound well defined.
    return cpuRegs.pc + 4 + (static_cast<u32>(static_cast<s16>(code & 0xFFFF)) << 2);
}
u32 jumpTarget(u32 code)
{
    // The 26-bit field is a word index, so shifting by two gives 28 bits of address, and the top
    // four come from pc. With pc 0x00200000 and a field of 0x40000 the target is 0x00100000.
    return (cpuRegs.pc & 0xF0000000) + ((code & 0x03FFFFFF) << 2);
}

// Appends the name directly after the last operand, or nothing when the lookup returns null; the
// test is needed because a null pointer must not be appended to a std::string.
void symbol(std::string& out, u32 address)
{
    if (const char* name = disLookupSymbol(address))
        out += name;
}

// Goes through head, so the word itself is still shown for an encoding without a printer.
void unknown(std::string& out, u32 code)
{
    head(out, code, "*** Bad OP ***");
}

// One printer per mnemonic: the head, then the operand pieces.
#define DIS_EE(name, ...)                                                                                    \
    void v##name(std::string& out, u32 code)                                                                 \
    {                                                                                                        \
        head(out, code, #name);                                                                              \
        __VA_ARGS__;                                                                                         \
    }

// The operand lists below are named by their pieces: the first letter is the width, D or W, and
// the second the field, so DT is D of rt and WS is W of rs. They are joined by the comma operator,
// which runs them left to right and so fixes the order of the text.
#define DT_WS_I D(out, rt(code)), W(out, rs(code)), I(out, code)
#define DT_DS_I D(out, rt(code)), D(out, rs(code)), I(out, code)
#define DD_WS_WT D(out, rd(code)), W(out, rs(code)), W(out, rt(code))
#define DD_DS_DT D(out, rd(code)), D(out, rs(code)), D(out, rt(code))
#define DD_WT_S D(out, rd(code)), W(out, rt(code)), S(out, sa(code))
#define DD_DT_S D(out, rd(code)), D(out, rt(code)), S(out, sa(code))
// The 32-variants of the doubleword shifts encode only the amount above 32, so it is added back
// for display: an sa of 5 prints as 25 (37).
#define DD_DT_S32 D(out, rd(code)), D(out, rt(code)), S(out, sa(code) + 32)
// Variable shifts name the value, rt, before the amount, rs, the opposite of the order in
// DD_WS_WT.
#define DD_WT_WS D(out, rd(code)), W(out, rt(code)), W(out, rs(code))
#define DD_DT_WS D(out, rd(code)), D(out, rt(code)), W(out, rs(code))
// Loads and stores share this list, so rt is printed first whether the instruction writes it or
// reads it.
#define DT_M D(out, rt(code)), M(out, code)
// Compares two registers, so both values are shown before the target; DS_B serves the branches
// that test rs alone.
#define DS_DT_B D(out, rs(code)), D(out, rt(code)), T(out, branchTarget(code))
#define DS_B D(out, rs(code)), T(out, branchTarget(code))
#define DS_I D(out, rs(code)), I(out, code)
#define DS_DT D(out, rs(code)), D(out, rt(code))
// In the floating-point words fd sits in the sa field, fs in rd and ft in rt, which is why the
// pieces take those fields in this order.
#define FD_FS_FT F(out, sa(code)), F(out, rd(code)), F(out, rt(code))
#define FD_FS F(out, sa(code)), F(out, rd(code))
#define ACC_FS_FT FACC(out), F(out, rd(code)), F(out, rt(code))
#define FS_FT F(out, rd(code)), F(out, rt(code))
#define VD_VS_VT V(out, sa(code)), V(out, rd(code)), V(out, rt(code))
// The accumulator is listed as a source here because these operations add to it. The last argument
// is the broadcast component, 0 for x to 3 for w, and must match the letter in the mnemonic.
#define VD_ACC_VS_VC(field) V(out, sa(code)), VACC(out), V(out, rd(code)), Vc(out, rt(code), field)
#define ACC_VS_VC(field) VACC(out), V(out, rd(code)), Vc(out, rt(code), field)
// A valid expression that appends nothing, so a printer given this list produces the head alone.
#define NONE (void)code

// clang-format off
// Standard
DIS_EE(J, T(out, jumpTarget(code)); symbol(out, jumpTarget(code)))
DIS_EE(JAL, T(out, jumpTarget(code)); RA(out); symbol(out, jumpTarget(code)))
DIS_EE(BEQ, DS_DT_B) DIS_EE(BNE, DS_DT_B) DIS_EE(BEQL, DS_DT_B) DIS_EE(BNEL, DS_DT_B)
DIS_EE(BLEZ, DS_B) DIS_EE(BGTZ, DS_B) DIS_EE(BLEZL, DS_B) DIS_EE(BGTZL, DS_B)
DIS_EE(ADDI, DT_WS_I) DIS_EE(ADDIU, DT_WS_I)
DIS_EE(SLTI, DT_DS_I) DIS_EE(SLTIU, DT_DS_I) DIS_EE(ANDI, DT_DS_I) DIS_EE(ORI, DT_DS_I) DIS_EE(XORI, DT_DS_I)
DIS_EE(DADDI, DT_DS_I) DIS_EE(DADDIU, DT_DS_I)
DIS_EE(LUI, D(out, rt(code)), I(out, code))
DIS_EE(LB, DT_M) DIS_EE(LBU, DT_M) DIS_EE(LH, DT_M) DIS_EE(LHU, DT_M) DIS_EE(LW, DT_M) DIS_EE(LWU, DT_M)
DIS_EE(LWL, DT_M) DIS_EE(LWR, DT_M) DIS_EE(LD, DT_M) DIS_EE(LDL, DT_M) DIS_EE(LDR, DT_M)
DIS_EE(SB, DT_M) DIS_EE(SH, DT_M) DIS_EE(SW, DT_M) DIS_EE(SWL, DT_M) DIS_EE(SWR, DT_M)
DIS_EE(SD, DT_M) DIS_EE(SDL, DT_M) DIS_EE(SDR, DT_M)
DIS_EE(LQ, Q(out, rt(code)), M(out, code)) DIS_EE(SQ, Q(out, rt(code)), M(out, code))
DIS_EE(LWC1, F(out, rt(code)), M(out, code)) DIS_EE(SWC1, F(out, rt(code)), M(out, code))
DIS_EE(LQC2, V(out, rt(code)), M(out, code)) DIS_EE(SQC2, V(out, rt(code)), M(out, code))
DIS_EE(PREF, NONE)
// SPECIAL
DIS_EE(SRL, DD_WT_S) DIS_EE(SRA, DD_WT_S)
DIS_EE(SLLV, DD_WT_WS) DIS_EE(SRLV, DD_WT_WS) DIS_EE(SRAV, DD_WT_WS)
DIS_EE(JR, W(out, rs(code)); symbol(out, gpr(rs(code)).UL[0]))
DIS_EE(JALR, W(out, rs(code)), W(out, rd(code)); symbol(out, gpr(rs(code)).UL[0]))
DIS_EE(MOVZ, DD_DS_DT) DIS_EE(MOVN, DD_DS_DT)
DIS_EE(SYSCALL, T(out, (code >> 6) & 0xFFFFFF)) DIS_EE(BREAK, NONE) DIS_EE(SYNC, NONE)
DIS_EE(MFHI, D(out, rd(code)), HI(out)) DIS_EE(MFLO, D(out, rd(code)), LO(out))
DIS_EE(MTHI, HI(out), D(out, rs(code))) DIS_EE(MTLO, LO(out), D(out, rs(code)))
DIS_EE(DSLLV, DD_DT_WS) DIS_EE(DSRLV, DD_DT_WS) DIS_EE(DSRAV, DD_DT_WS)
DIS_EE(MULT, W(out, rs(code)), W(out, rt(code)), W(out, rd(code)))
DIS_EE(MULTU, W(out, rs(code)), W(out, rt(code)), W(out, rd(code)))
DIS_EE(DIV, W(out, rs(code)), W(out, rt(code))) DIS_EE(DIVU, W(out, rs(code)), W(out, rt(code)))
DIS_EE(ADD, DD_WS_WT) DIS_EE(ADDU, DD_WS_WT) DIS_EE(SUB, DD_WS_WT) DIS_EE(SUBU, DD_WS_WT)
DIS_EE(AND, DD_DS_DT) DIS_EE(OR, DD_DS_DT) DIS_EE(XOR, DD_DS_DT) DIS_EE(NOR, DD_DS_DT)
DIS_EE(SLT, DD_DS_DT) DIS_EE(SLTU, DD_DS_DT)
DIS_EE(DADD, DD_DS_DT) DIS_EE(DADDU, DD_DS_DT) DIS_EE(DSUB, DD_DS_DT) DIS_EE(DSDBU, DD_DS_DT)
DIS_EE(MFSA, D(out, rd(code)), T(out, cpuRegs.SA)) DIS_EE(MTSA, D(out, rs(code)), T(out, cpuRegs.SA))
DIS_EE(TGE, DS_DT) DIS_EE(TGEU, DS_DT) DIS_EE(TLT, DS_DT) DIS_EE(TLTU, DS_DT) DIS_EE(TEQ, DS_DT) DIS_EE(TNE, DS_DT)
DIS_EE(DSLL, DD_DT_S) DIS_EE(DSRL, DD_DT_S) DIS_EE(DSRA, DD_DT_S)
DIS_EE(DSLL32, DD_DT_S32) DIS_EE(DSRL32, DD_DT_S32) DIS_EE(DSRA32, DD_DT_S32)
// REGIMM
DIS_EE(BLTZ, DS_B) DIS_EE(BGEZ, DS_B) DIS_EE(BLTZL, DS_B) DIS_EE(BGEZL, DS_B)
DIS_EE(BLTZAL, DS_B) DIS_EE(BGEZAL, DS_B) DIS_EE(BLTZALL, DS_B) DIS_EE(BGEZALL, DS_B)
DIS_EE(TGEI, DS_I) DIS_EE(TGEIU, DS_I) DIS_EE(TLTI, DS_I) DIS_EE(TLTIU, DS_I) DIS_EE(TEQI, DS_I) DIS_EE(TNEI, DS_I)
DIS_EE(MTSAB, DS_I) DIS_EE(MTSAH, DS_I)
// MMI
DIS_EE(MULT1, NONE) DIS_EE(MULTU1, NONE)
DIS_EE(PADDW, NONE) DIS_EE(PSUBW, NONE) DIS_EE(PCGTW, NONE) DIS_EE(PMAXW, NONE)
DIS_EE(PADDH, NONE) DIS_EE(PSUBH, NONE) DIS_EE(PCGTH, NONE) DIS_EE(PMAXH, NONE)
DIS_EE(PADDB, NONE) DIS_EE(PSUBB, NONE) DIS_EE(PCGTB, NONE)
DIS_EE(PADDSW, NONE) DIS_EE(PSUBSW, NONE) DIS_EE(PPACW, NONE)
DIS_EE(PADDSH, NONE) DIS_EE(PSUBSH, NONE) DIS_EE(PPACH, NONE)
DIS_EE(PADDSB, NONE) DIS_EE(PSUBSB, NONE) DIS_EE(PEXTLB, NONE) DIS_EE(PPACB, NONE)
DIS_EE(PEXTS, NONE) DIS_EE(PPACS, NONE)
DIS_EE(PEXTLW, Q(out, rd(code)), D(out, rs(code)), D(out, rt(code)))
DIS_EE(PEXTLH, Q(out, rd(code)), D(out, rs(code)), D(out, rt(code)))
DIS_EE(PABSW, NONE) DIS_EE(PCEQW, NONE) DIS_EE(PMINW, NONE) DIS_EE(PADSBH, NONE) DIS_EE(PABSH, NONE)
DIS_EE(PCEQH, NONE) DIS_EE(PMINH, NONE) DIS_EE(PCEQB, NONE)
DIS_EE(PADDUW, NONE) DIS_EE(PSUBUW, NONE) DIS_EE(PADDUH, NONE) DIS_EE(PSUBUH, NONE)
DIS_EE(PADDUB, NONE) DIS_EE(PSUBUB, NONE) DIS_EE(PEXTUB, NONE) DIS_EE(QFSRV, NONE)
DIS_EE(PEXTUW, Q(out, rd(code)), U(out, rs(code)), U(out, rt(code)))
DIS_EE(PEXTUH, Q(out, rd(code)), U(out, rs(code)), U(out, rt(code)))
DIS_EE(PMADDW, NONE) DIS_EE(PSLLVW, NONE) DIS_EE(PSRLVW, NONE) DIS_EE(PMSUBW, NONE)
DIS_EE(PMFHI, NONE) DIS_EE(PMFLO, NONE) DIS_EE(PINTH, NONE) DIS_EE(PMULTW, NONE) DIS_EE(PDIVW, NONE)
DIS_EE(PMADDH, NONE) DIS_EE(PHMADH, NONE) DIS_EE(PMSUBH, NONE) DIS_EE(PHMSBH, NONE)
DIS_EE(PEXEH, NONE) DIS_EE(PREVH, NONE) DIS_EE(PMULTH, NONE) DIS_EE(PDIVBW, NONE) DIS_EE(PEXEW, NONE)
DIS_EE(PROT3W, NONE)
DIS_EE(PCPYLD, Q(out, rd(code)), Q(out, rs(code)), Q(out, rt(code)))
DIS_EE(PAND, Q(out, rd(code)), Q(out, rs(code)), Q(out, rt(code)))
DIS_EE(PXOR, Q(out, rd(code)), Q(out, rs(code)), Q(out, rt(code)))
DIS_EE(POR, Q(out, rd(code)), Q(out, rs(code)), Q(out, rt(code)))
DIS_EE(PNOR, Q(out, rd(code)), Q(out, rs(code)), Q(out, rt(code)))
DIS_EE(PCPYUD, Q(out, rd(code)), Q(out, rt(code)), Q(out, rs(code)))
DIS_EE(PCPYH, Q(out, rd(code)), Q(out, rt(code)))
DIS_EE(PMADDUW, NONE) DIS_EE(PSRAVW, NONE) DIS_EE(PMTHI, NONE) DIS_EE(PMTLO, NONE) DIS_EE(PINTEH, NONE)
DIS_EE(PMULTUW, NONE) DIS_EE(PDIVUW, NONE) DIS_EE(PEXCH, NONE) DIS_EE(PEXCW, NONE)
// COP0
DIS_EE(MFC0, W(out, rt(code)), C0(out, rd(code))) DIS_EE(MTC0, C0(out, rd(code)), W(out, rt(code)))
DIS_EE(BC0F, T(out, branchTarget(code))) DIS_EE(BC0T, T(out, branchTarget(code)))
DIS_EE(BC0FL, T(out, branchTarget(code))) DIS_EE(BC0TL, T(out, branchTarget(code)))
DIS_EE(TLBR, NONE) DIS_EE(TLBWI, NONE) DIS_EE(TLBWR, NONE) DIS_EE(TLBP, NONE)
DIS_EE(ERET, NONE) DIS_EE(EI, NONE) DIS_EE(DI, NONE)
// COP1
DIS_EE(MFC1, D(out, rt(code)), F(out, rd(code))) DIS_EE(MTC1, F(out, rd(code)), D(out, rt(code)))
DIS_EE(CFC1, D(out, rt(code)), FCR(out, rd(code))) DIS_EE(CTC1, FCR(out, rd(code)), D(out, rt(code)))
DIS_EE(BC1F, NONE) DIS_EE(BC1T, NONE) DIS_EE(BC1FL, NONE) DIS_EE(BC1TL, NONE)
DIS_EE(ADDs, FD_FS_FT) DIS_EE(SUBs, FD_FS_FT) DIS_EE(MULs, FD_FS_FT) DIS_EE(DIVs, FD_FS_FT)
DIS_EE(RSQRTs, FD_FS_FT) DIS_EE(MAXs, FD_FS_FT) DIS_EE(MINs, FD_FS_FT)
DIS_EE(SQRTs, F(out, sa(code)), F(out, rt(code)))
DIS_EE(ABSs, FD_FS) DIS_EE(MOVs, FD_FS) DIS_EE(NEGs, FD_FS) DIS_EE(CVTWs, FD_FS) DIS_EE(CVTSw, FD_FS)
DIS_EE(ADDAs, ACC_FS_FT) DIS_EE(SUBAs, ACC_FS_FT) DIS_EE(MULAs, ACC_FS_FT) DIS_EE(MADDAs, ACC_FS_FT)
DIS_EE(MSUBAs, ACC_FS_FT)
DIS_EE(MADDs, F(out, sa(code)), ACC_FS_FT) DIS_EE(MSUBs, F(out, sa(code)), ACC_FS_FT)
DIS_EE(CFs, FS_FT) DIS_EE(CEQs, FS_FT) DIS_EE(CLTs, FS_FT) DIS_EE(CLEs, FS_FT)
// COP2
DIS_EE(QMFC2, NONE) DIS_EE(QMTC2, NONE)
DIS_EE(CFC2, W(out, rt(code)), VI(out, rd(code))) DIS_EE(CTC2, VI(out, rd(code)), W(out, rt(code)))
DIS_EE(BC2F, NONE) DIS_EE(BC2T, NONE) DIS_EE(BC2FL, NONE) DIS_EE(BC2TL, NONE)
DIS_EE(VADDx, VD_VS_VT) DIS_EE(VADDy, VD_VS_VT) DIS_EE(VADDz, VD_VS_VT) DIS_EE(VADDw, VD_VS_VT)
DIS_EE(VSUBx, VD_VS_VT) DIS_EE(VSUBy, VD_VS_VT) DIS_EE(VSUBz, VD_VS_VT) DIS_EE(VSUBw, VD_VS_VT)
DIS_EE(VMADDx, VD_ACC_VS_VC(0)) DIS_EE(VMADDy, VD_ACC_VS_VC(1)) DIS_EE(VMADDz, VD_ACC_VS_VC(2))
DIS_EE(VMADDw, VD_ACC_VS_VC(3))
DIS_EE(VMSUBx, NONE) DIS_EE(VMSUBy, NONE) DIS_EE(VMSUBz, NONE) DIS_EE(VMSUBw, NONE)
DIS_EE(VMAXx, NONE) DIS_EE(VMAXy, NONE) DIS_EE(VMAXz, NONE) DIS_EE(VMAXw, NONE)
DIS_EE(VMINIx, NONE) DIS_EE(VMINIy, NONE) DIS_EE(VMINIz, NONE) DIS_EE(VMINIw, NONE)
DIS_EE(VMULx, NONE) DIS_EE(VMULy, NONE) DIS_EE(VMULz, NONE) DIS_EE(VMULw, NONE)
DIS_EE(VMULq, NONE) DIS_EE(VMAXi, NONE) DIS_EE(VMULi, NONE) DIS_EE(VMINIi, NONE)
DIS_EE(VADDq, V(out, sa(code)), V(out, rd(code)), VU(out, 22, "Q"))
DIS_EE(VADDi, V(out, sa(code)), V(out, rd(code)), VU(out, 21, "I"))
DIS_EE(VMADDq, NONE) DIS_EE(VMADDi, NONE) DIS_EE(VSUBq, NONE) DIS_EE(VMSUBq, NONE)
DIS_EE(VSUBi, NONE) DIS_EE(VMSUBi, NONE)
DIS_EE(VADD, NONE) DIS_EE(VMADD, NONE) DIS_EE(VMUL, NONE) DIS_EE(VMAX, NONE) DIS_EE(VSUB, NONE)
DIS_EE(VMSUB, NONE) DIS_EE(VOPMSUB, NONE) DIS_EE(VMINI, NONE)
DIS_EE(VIADD, NONE) DIS_EE(VISUB, NONE) DIS_EE(VIADDI, NONE) DIS_EE(VIAND, NONE) DIS_EE(VIOR, NONE)
DIS_EE(VCALLMS, NONE) DIS_EE(VCALLMSR, NONE)
DIS_EE(VADDAx, NONE) DIS_EE(VADDAy, NONE) DIS_EE(VADDAz, NONE) DIS_EE(VADDAw, NONE)
DIS_EE(VSUBAx, NONE) DIS_EE(VSUBAy, NONE) DIS_EE(VSUBAz, NONE) DIS_EE(VSUBAw, NONE)
DIS_EE(VMADDAx, ACC_VS_VC(0)) DIS_EE(VMADDAy, ACC_VS_VC(1)) DIS_EE(VMADDAz, ACC_VS_VC(2))
DIS_EE(VMADDAw, ACC_VS_VC(3))
DIS_EE(VMSUBAx, NONE) DIS_EE(VMSUBAy, NONE) DIS_EE(VMSUBAz, NONE) DIS_EE(VMSUBAw, NONE)
DIS_EE(VITOF0, NONE) DIS_EE(VITOF4, NONE) DIS_EE(VITOF12, NONE) DIS_EE(VITOF15, NONE)
DIS_EE(VFTOI0, NONE) DIS_EE(VFTOI4, NONE) DIS_EE(VFTOI12, NONE) DIS_EE(VFTOI15, NONE)
DIS_EE(VMULAx, ACC_VS_VC(0)) DIS_EE(VMULAy, NONE) DIS_EE(VMULAz, NONE) DIS_EE(VMULAw, NONE)
DIS_EE(VADDAq, NONE) DIS_EE(VMADDAq, NONE) DIS_EE(VADDAi, NONE) DIS_EE(VMADDAi, NONE)
DIS_EE(VADDA, NONE) DIS_EE(VMADDA, NONE) DIS_EE(VMULA, NONE)
DIS_EE(VMOVE, V(out, rt(code)), V(out, rd(code))) DIS_EE(VMR32, NONE)
DIS_EE(VDIV, NONE) DIS_EE(VRSQRT, NONE) DIS_EE(VWAITQ, NONE)
DIS_EE(VRNEXT, NONE) DIS_EE(VRGET, NONE) DIS_EE(VRINIT, NONE) DIS_EE(VRXOR, NONE)
// clang-format on

#undef DT_WS_I
#undef DT_DS_I
#undef DD_WS_WT
#undef DD_DS_DT
#undef DD_WT_S
#undef DD_DT_S
#undef DD_DT_S32
#undef DD_WT_WS
#undef DD_DT_WS
#undef DT_M
#undef DS_DT_B
#undef DS_B
#undef DS_I
#undef DS_DT
#undef FD_FS_FT
#undef FD_FS
#undef ACC_FS_FT
#undef FS_FT
#undef VD_VS_VT
#undef VD_ACC_VS_VC
#undef ACC_VS_VC
#undef NONE
#undef DIS_EE

    // The word 0 is the no-operation; every other word of this encoding is a shift.
    void vSLL(std::string& out, u32 code)
{
    if (code == 0)
    {
        head(out, code, "NOP");
        return;
    }
    // The pieces of DD_WT_S written out, since that macro and DIS_EE are already undefined at this
    // point.
    head(out, code, "SLL");
    D(out, rd(code)), W(out, rt(code)), S(out, sa(code));
}

// The cache operation stands in the mnemonic's column, after a comma.
void vCACHE(std::string& out, u32 code)
{
    // Does by hand what head does, because the operation number from rt has to follow the mnemonic
    // before the tabulated operands would begin.
    formatToString(out, "(%8.8x) ", code);
    // An rt of 0x14 gives "CACHE  , 14,", the padding standing before the comma.
    appendFormatToString(out, "%-7s, %x,", "CACHE", rt(code));
    M(out, code);
}

// The component of ft chosen by ftf (bits 24..23).
void vVSQRT(std::string& out, u32 code)
{
    head(out, code, "VSQRT");
    // The same index picks the letter and the word: with bits 24..23 equal to 2, the z component
    // of ft is printed under the name z.
    const u32 field = (code >> 23) & 3;
    appendFormatToString(out, "Q %s=%f (%s),", disVuFieldNames[field], vuFloat(VU0.VF[rt(code)].UL[field]),
                         disVuVfNames[rt(code)]);
}

// From here on each function reads the field that tells its group's words apart and hands the
// whole word on unchanged. The mask or the field reader bounds the index to the table's size, and
// there is no null test, so each slot has to hold a function.
void special(std::string& out, u32 code)
{
    disEeValueSpecialTable[code & 0x3F](out, code);
}
// The branches and traps of this group have no second register operand; the rt field carries the
// operation instead.
void regimm(std::string& out, u32 code)
{
    disEeValueRegimmTable[rt(code)](out, code);
}
void mmi(std::string& out, u32 code)
{
    // Four funct values lead one level further down: 8 to mmi0, 9 to mmi2, 40 to mmi1 and 41 to
    // mmi3. The word 0x70000488 has primary index 28 and funct 8, then an sa of 18, which is
    // PEXTLW.
    disEeValueMmiTable[code & 0x3F](out, code);
}
void mmi0(std::string& out, u32 code)
{
    disEeValueMmi0Table[sa(code)](out, code);
}
void mmi1(std::string& out, u32 code)
{
    disEeValueMmi1Table[sa(code)](out, code);
}
void mmi2(std::string& out, u32 code)
{
    disEeValueMmi2Table[sa(code)](out, code);
}
void mmi3(std::string& out, u32 code)
{
    disEeValueMmi3Table[sa(code)](out, code);
}
void cop0(std::string& out, u32 code)
{
    // Here rs tells a register move from a branch, at 8, and from the system operations, at 16,
    // which are then told apart by funct.
    disEeValueCop0Table[rs(code)](out, code);
}
void bc0(std::string& out, u32 code)
{
    disEeValueBc0Table[rt(code)](out, code);
}
void c0(std::string& out, u32 code)
{
    disEeValueC0Table[code & 0x3F](out, code);
}
void cop1(std::string& out, u32 code)
{
    // An rs of 16 or 20 selects a group by operand format, S or W, and the funct field then has a
    // table for each.
    disEeValueCop1Table[rs(code)](out, code);
}
void bc1(std::string& out, u32 code)
{
    disEeValueBc1Table[rt(code)](out, code);
}
void cop1S(std::string& out, u32 code)
{
    disEeValueCop1STable[code & 0x3F](out, code);
}
void cop1W(std::string& out, u32 code)
{
    disEeValueCop1WTable[code & 0x3F](out, code);
}
void cop2(std::string& out, u32 code)
{
    disEeValueCop2Table[rs(code)](out, code);
}
void bc2(std::string& out, u32 code)
{
    // Uses the whole five-bit rt field, so a value above 3 reaches an unknown entry.
    disEeValueBc2Table[rt(code)](out, code);
}
void cop2Special1(std::string& out, u32 code)
{
    disEeValueCop2Special1Table[code & 0x3F](out, code);
}
void cop2Special2(std::string& out, u32 code)
{
    // The low two bits of funct complete the index, since cop2Special1 comes here for funct 60 to
    // 63 alike. An sa of 12 with low bits 0 gives 48, which is VMOVE.
    disEeValueCop2Special2Table[sa(code) * 4 + (code & 3)](out, code);
}

// The short name keeps the table rows readable. A slot has to be filled with it explicitly: an
// initializer list that is too short still compiles and leaves null pointers at the end, which the
// dispatchers would call.
constexpr DisEeValuePrinter X = unknown;
} // namespace

// clang-format off
#define X4 X, X, X, X
#define X8 X4, X4
// These fillers stand for 4, 8 and 16 slots. When a printer is put in place of one, the rest of
// its run must be written out again, or the entries after it shift to other opcodes.
#define X16 X8, X8

// The entries without the v prefix, such as special and mmi, are dispatchers, and they have the
// same signature as the printers, so the caller need not tell them apart.
const DisEeValuePrinter disEeValueTable[64] = {
    special, regimm, vJ, vJAL, vBEQ, vBNE, vBLEZ, vBGTZ,
    vADDI, vADDIU, vSLTI, vSLTIU, vANDI, vORI, vXORI, vLUI,
    cop0, cop1, cop2, X, vBEQL, vBNEL, vBLEZL, vBGTZL,
    vDADDI, vDADDIU, vLDL, vLDR, mmi, X, vLQ, vSQ,
    vLB, vLH, vLWL, vLW, vLBU, vLHU, vLWR, vLWU,
    vSB, vSH, vSWL, vSW, vSDL, vSDR, vSWR, vCACHE,
    X, vLWC1, X, vPREF, X, X, vLQC2, vLD,
    X, vSWC1, X, X, X, X, vSQC2, vSD,
};

// Index 0 holds vSLL, so the all-zero word arrives there by way of this table. The doubleword
// shifts come in two sets four slots apart: DSLL at 56 takes the amount as it is, DSLL32 at 60
// adds 32.
const DisEeValuePrinter disEeValueSpecialTable[64] = {
    vSLL, X, vSRL, vSRA, vSLLV, X, vSRLV, vSRAV,
    vJR, vJALR, vMOVZ, vMOVN, vSYSCALL, vBREAK, X, vSYNC,
    vMFHI, vMTHI, vMFLO, vMTLO, vDSLLV, X, vDSRLV, vDSRAV,
    vMULT, vMULTU, vDIV, vDIVU, X, X, X, X,
    vADD, vADDU, vSUB, vSUBU, vAND, vOR, vXOR, vNOR,
    vMFSA, vMTSA, vSLT, vSLTU, vDADD, vDADDU, vDSUB, vDSDBU,
    vTGE, vTGEU, vTLT, vTLTU, vTEQ, X, vTNE, X,
    vDSLL, X, vDSRL, vDSRA, vDSLL32, X, vDSRL32, vDSRA32,
};

// The linking branches lie 16 slots above the plain ones, in the same order: BLTZ is 0 and BLTZAL
// is 16.
const DisEeValuePrinter disEeValueRegimmTable[32] = {
    vBLTZ, vBGEZ, vBLTZL, vBGEZL, X, X, X, X,
    vTGEI, vTGEIU, vTLTI, vTLTIU, vTEQI, X, vTNEI, X,
    vBLTZAL, vBGEZAL, vBLTZALL, vBGEZALL, X, X, X, X,
    vMTSAB, vMTSAH, X, X, X, X, X, X,
};

const DisEeValuePrinter disEeValueMmiTable[64] = {
    X8,
    mmi0, mmi2, X, X, X4,
    X8,
    vMULT1, vMULTU1, X, X, X4,
    X8,
    mmi1, mmi3, X, X, X4,
    X8,
    X8,
};

// Indexed by sa. In the first rows the element size falls in steps of four slots: PADDW at 0,
// PADDH at 4, PADDB at 8, with the saturating forms 16 slots higher.
const DisEeValuePrinter disEeValueMmi0Table[32] = {
    vPADDW, vPSUBW, vPCGTW, vPMAXW, vPADDH, vPSUBH, vPCGTH, vPMAXH,
    vPADDB, vPSUBB, vPCGTB, X, X, X, X, X,
    vPADDSW, vPSUBSW, vPEXTLW, vPPACW, vPADDSH, vPSUBSH, vPEXTLH, vPPACH,
    vPADDSB, vPSUBSB, vPEXTLB, vPPACB, X, X, vPEXTS, vPPACS,
};

const DisEeValuePrinter disEeValueMmi1Table[32] = {
    X, vPABSW, vPCEQW, vPMINW, vPADSBH, vPABSH, vPCEQH, vPMINH,
    X, X, vPCEQB, X, X, X, X, X,
    vPADDUW, vPSUBUW, vPEXTUW, X, vPADDUH, vPSUBUH, vPEXTUH, X,
    vPADDUB, vPSUBUB, vPEXTUB, vQFSRV, X, X, X, X,
};

// Selected by funct 9 in the MMI table, not by the number that follows the one for mmi0.
const DisEeValuePrinter disEeValueMmi2Table[32] = {
    vPMADDW, X, vPSLLVW, vPSRLVW, vPMSUBW, X, X, X,
    vPMFHI, vPMFLO, vPINTH, X, vPMULTW, vPDIVW, vPCPYLD, X,
    vPMADDH, vPHMADH, vPAND, vPXOR, vPMSUBH, vPHMSBH, X, X,
    X, X, vPEXEH, vPREVH, vPMULTH, vPDIVBW, vPEXEW, vPROT3W,
};

const DisEeValuePrinter disEeValueMmi3Table[32] = {
    vPMADDUW, X, X, vPSRAVW, X, X, X, X,
    vPMTHI, vPMTLO, vPINTEH, X, vPMULTUW, vPDIVUW, vPCPYUD, X,
    X, X, vPOR, vPNOR, X, X, X, X,
    X, X, vPEXCH, vPCPYH, X, X, vPEXCW, X,
};

const DisEeValuePrinter disEeValueCop0Table[32] = {
    vMFC0, X, X, X, vMTC0, X, X, X, bc0, X, X, X, X, X, X, X,
    c0, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X,
};

const DisEeValuePrinter disEeValueBc0Table[32] = {vBC0F, vBC0T, vBC0FL, vBC0TL, X4, X8, X16};

// ERET stands at 24 and EI and DI at 56 and 57; the fillers between them, 16 and 8 slots, keep
// those positions.
const DisEeValuePrinter disEeValueC0Table[64] = {
    X, vTLBR, vTLBWI, X, X, X, vTLBWR, X,
    vTLBP, X, X, X, X, X, X, X,
    X8,
    vERET, X, X, X, X, X, X, X,
    X16,
    X8,
    vEI, vDI, X, X, X, X, X, X,
};

const DisEeValuePrinter disEeValueCop1Table[32] = {
    vMFC1, X, vCFC1, X, vMTC1, X, vCTC1, X, bc1, X, X, X, X, X, X, X,
    cop1S, X, X, X, cop1W, X, X, X, X8,
};

const DisEeValuePrinter disEeValueBc1Table[32] = {vBC1F, vBC1T, vBC1FL, vBC1TL, X4, X8, X16};

// The compares use the even slots from 48 to 54, and the accumulator forms without a product sum
// begin at 24, so the gaps inside the rows are part of the encoding.
const DisEeValuePrinter disEeValueCop1STable[64] = {
    vADDs, vSUBs, vMULs, vDIVs, vSQRTs, vABSs, vMOVs, vNEGs,
    X8,
    X, X, X, X, X, X, vRSQRTs, X,
    vADDAs, vSUBAs, vMULAs, X, vMADDs, vMSUBs, vMADDAs, vMSUBAs,
    X, X, X, X, vCVTWs, X, X, X,
    vMAXs, vMINs, X, X, X, X, X, X,
    vCFs, X, vCEQs, X, vCLTs, X, vCLEs, X,
    X8,
};

// Two runs of 16 put the single conversion at funct 32.
const DisEeValuePrinter disEeValueCop1WTable[64] = {X16, X16, vCVTSw, X, X, X, X4, X8, X16};

const DisEeValuePrinter disEeValueCop2Table[32] = {
    X, vQMFC2, vCFC2, X, X, vQMTC2, vCTC2, X, bc2, X, X, X, X, X, X, X,
    cop2Special1, cop2Special1, cop2Special1, cop2Special1, cop2Special1, cop2Special1, cop2Special1, cop2Special1,
    cop2Special1, cop2Special1, cop2Special1, cop2Special1, cop2Special1, cop2Special1, cop2Special1, cop2Special1,
};

const DisEeValuePrinter disEeValueBc2Table[32] = {vBC2F, vBC2T, vBC2FL, vBC2TL, X4, X8, X16};

// The first 28 entries go in fours by component, x to w, so the low two bits of funct match the
// letter ending the mnemonic: 9 is VMADDy, whose printer is given component 1.
const DisEeValuePrinter disEeValueCop2Special1Table[64] = {
    vVADDx, vVADDy, vVADDz, vVADDw, vVSUBx, vVSUBy, vVSUBz, vVSUBw,
    vVMADDx, vVMADDy, vVMADDz, vVMADDw, vVMSUBx, vVMSUBy, vVMSUBz, vVMSUBw,
    vVMAXx, vVMAXy, vVMAXz, vVMAXw, vVMINIx, vVMINIy, vVMINIz, vVMINIw,
    vVMULx, vVMULy, vVMULz, vVMULw, vVMULq, vVMAXi, vVMULi, vVMINIi,
    vVADDq, vVMADDq, vVADDi, vVMADDi, vVSUBq, vVMSUBq, vVSUBi, vVMSUBi,
    vVADD, vVMADD, vVMUL, vVMAX, vVSUB, vVMSUB, vVOPMSUB, vVMINI,
    vVIADD, vVISUB, vVIADDI, X, vVIAND, vVIOR, X, X,
    vVCALLMS, vVCALLMSR, X, X, cop2Special2, cop2Special2, cop2Special2, cop2Special2,
};

// Each sa value owns four neighbouring slots. The X4 fillers keep the later groups in place: VMOVE
// must stay at 48, VDIV at 56 and VRNEXT at 64.
const DisEeValuePrinter disEeValueCop2Special2Table[128] = {
    vVADDAx, vVADDAy, vVADDAz, vVADDAw, vVSUBAx, vVSUBAy, vVSUBAz, vVSUBAw,
    vVMADDAx, vVMADDAy, vVMADDAz, vVMADDAw, vVMSUBAx, vVMSUBAy, vVMSUBAz, vVMSUBAw,
    vVITOF0, vVITOF4, vVITOF12, vVITOF15, vVFTOI0, vVFTOI4, vVFTOI12, vVFTOI15,
    vVMULAx, vVMULAy, vVMULAz, vVMULAw, X4,
    vVADDAq, vVMADDAq, vVADDAi, vVMADDAi, X4,
    vVADDA, vVMADDA, vVMULA, X, X4,
    vVMOVE, vVMR32, X, X, X4,
    vVDIV, vVSQRT, vVRSQRT, vVWAITQ, X4,
    vVRNEXT, vVRGET, vVRINIT, vVRXOR, X4,
    X8, X16, X16, X16,
};
#undef X4
#undef X8
#undef X16
// clang-format on

void disEeWithValues(std::string& out, u32 code)
{
    // Shifting the 32-bit word right by 26 leaves 0 to 63, so the index needs no mask.
    disEeValueTable[code >> 26](out, code);
}
