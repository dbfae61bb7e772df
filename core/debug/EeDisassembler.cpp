// The printers of the integer, MMI, COP0 and FPU records. Each record's printer is one line below,
// naming the operand form it shares with its neighbours and its mnemonic.
#include "EeDisassembler.h"

#include "DisasmNames.h"
#include "EeDisasmFields.h"
#include "EE/R5900OpcodeTables.h"
#include "Utilities/FormatCore.h"

using namespace EeDisasmFields;

// Address of the instruction being printed. Jump and branch forms compute their targets from it,
// so it must be set before a printer runs.
u32 disPc = 0;

// Indexed by the sa field of PMFHL and PMTHL; hiLoMove checks the range first.
const char* const disPmfhlModeNames[5] = {"lw", "uw", "slw", "lh", "sh"};

// Prints one word by lending it to the machine state: the decoded record's printer takes no word,
// only the output string, and reads its fields from cpuRegs.code. The text is appended, so the
// caller's earlier content stays.
void disR5900Word(u32 address, u32 word, std::string& output)
{
    // The running machine uses cpuRegs.code too, so both values are put back afterwards; otherwise
    // displaying a word would change the instruction the emulated CPU appears to hold.
    const u32 savedCode = cpuRegs.code;
    const u32 savedPc = disPc;
    disPc = address;
    cpuRegs.code = word;
    // The word and its address must both be in place before this call, as the printers read them
    // at once.
    r5900DecodeCode(word).disassemblerEntry(output);
    cpuRegs.code = savedCode;
    disPc = savedPc;
}

namespace
{
const char* gpr(u32 index)
{
    return disGprNames[index];
}

// Takes the same parameters as the operand forms, so instructions printed without operands can go
// through the DIS macro as well.
void fixedText(std::string& out, const char* text)
{
    out += text;
}

// The 26-bit field counts words and is shifted by two; the top four bits come from disPc. The word
// 0x0C040000 at 0x00200000 has the field 0x00040000 and prints the target 0x00100000.
void jumpForm(std::string& out, const char* m)
{
    appendFormatToString(out, "%s\t", m);
    disFormatTarget((disPc & 0xF0000000) | ((cpuRegs.code & 0x03FFFFFF) << 2), out);
}
// The format ends in a comma and blank because the target is appended separately, with its symbol
// name if there is one. An offset of 0xFFFF at 0x1000 gives 0x1004 - 4, a branch to itself.
void rsRtBranch(std::string& out, const char* m)
{
    appendFormatToString(out, "%s\t%s, %s, ", m, gpr(rs()), gpr(rt()));
    disFormatTarget(branchTarget(disPc), out);
}
// These compare rs with zero, so rt is not an operand and is left out.
void rsBranch(std::string& out, const char* m)
{
    appendFormatToString(out, "%s\t%s, ", m, gpr(rs()));
    disFormatTarget(branchTarget(disPc), out);
}
// Coprocessor branches test a condition flag, so the target is the sole operand.
void copBranch(std::string& out, const char* m)
{
    appendFormatToString(out, "%s\t", m);
    disFormatTarget(branchTarget(disPc), out);
}

// Destination first, then source. The immediate is shown as its raw 16 bits, so addiu with -1
// prints 0xFFFF.
void rtRsImm(std::string& out, const char* m)
{
    appendFormatToString(out, "%s\t%s, %s, 0x%04X", m, gpr(rt()), gpr(rs()), imm());
}
void rtImm(std::string& out, const char* m)
{
    appendFormatToString(out, "%s\t%s, 0x%04X", m, gpr(rt()), imm());
}
// Shared by all loads and stores; the caller passes the name of the transferred register because
// only its register file differs. The offset is not sign-extended: -16 prints as 0xFFF0.
void memForm(std::string& out, const char* m, const char* value)
{
    appendFormatToString(out, "%s\t%s, 0x%04X(%s)", m, value, imm(), gpr(rs()));
}
void gprMem(std::string& out, const char* m)
{
    memForm(out, m, gpr(rt()));
}
// The rt field numbers a floating-point register here, while the base in rs remains a general one.
void fprMem(std::string& out, const char* m)
{
    memForm(out, m, disFprNames[rt()]);
}
// As in fprMem, but rt numbers a VF register of VU0.
void vfMem(std::string& out, const char* m)
{
    memForm(out, m, disVfNames[rt()]);
}
// Serves the immediate traps and the MTSAB and MTSAH set-ups, none of which writes a general
// register.
void rsImm(std::string& out, const char* m)
{
    appendFormatToString(out, "%s\t%s, 0x%04X", m, gpr(rs()), imm());
}
// Differs from rsImm only in having no blank after the comma.
void rsImmTight(std::string& out, const char* m)
{
    appendFormatToString(out, "%s\t%s,0x%04X", m, gpr(rs()), imm());
}
// Shows the sa field as encoded. The instructions ending in 32 add 32 to it when executed, so a
// dsll32 that shifts by 36 prints 0x04.
void shiftForm(std::string& out, const char* m)
{
    appendFormatToString(out, "%s\t%s, %s, 0x%02X", m, gpr(rd()), gpr(rt()), sa());
}
// Same operands as shiftForm, with three blanks between the mnemonic and the tab.
void packedShift(std::string& out, const char* m)
{
    appendFormatToString(out, "%s   \t%s, %s, 0x%02X", m, gpr(rd()), gpr(rt()), sa());
}
// The source order is the reverse of rdRsRt, so choosing the wrong one of the two swaps operands
// without any error.
void rdRtRs(std::string& out, const char* m)
{
    appendFormatToString(out, "%s\t%s, %s, %s", m, gpr(rd()), gpr(rt()), gpr(rs()));
}
void rdRsRt(std::string& out, const char* m)
{
    appendFormatToString(out, "%s\t%s, %s, %s", m, gpr(rd()), gpr(rs()), gpr(rt()));
}
void maddForm(std::string& out, const char* m)
{
    appendFormatToString(out, "%s\t%s, %s %s", m, gpr(rd()), gpr(rs()), gpr(rt()));
}
// For instructions without a general destination: divisions leave their results in HI and LO, and
// traps only compare.
void rsRt(std::string& out, const char* m)
{
    appendFormatToString(out, "%s\t%s, %s", m, gpr(rs()), gpr(rt()));
}
void rdRt(std::string& out, const char* m)
{
    appendFormatToString(out, "%s\t%s, %s", m, gpr(rd()), gpr(rt()));
}
// The single source is rs here, where rdRt takes it from rt.
void rdRs(std::string& out, const char* m)
{
    appendFormatToString(out, "%s\t%s, %s", m, gpr(rd()), gpr(rs()));
}
// Used for jumps through a register and for moves into HI, LO and SA, where rs is the source.
void rsOnly(std::string& out, const char* m)
{
    appendFormatToString(out, "%s\t%s", m, gpr(rs()));
}
// The counterpart for moves out of HI, LO and SA, where rd is the destination.
void rdOnly(std::string& out, const char* m)
{
    appendFormatToString(out, "%s\t%s", m, gpr(rd()));
}
// Only five of the 32 sa values name a mode; the others are not instructions.
void hiLoMove(std::string& out, const char* m, u32 reg)
{
    // The check also guards the five-entry name table, since sa can be as large as 31.
    if (sa() < 5)
        appendFormatToString(out, "%s.%s \t%s", m, disPmfhlModeNames[sa()], gpr(reg));
    else
        out += "MMI ??";
}

// Both directions print the general register first, so in mtc0 the source precedes the
// destination.
void cop0Move(std::string& out, const char* m)
{
    appendFormatToString(out, "%s\t%s, %s", m, gpr(rt()), disCop0Names[rd()]);
}
// The floating-point register sits in the rd field; rt is the general register in either
// direction.
void fprMove(std::string& out, const char* m)
{
    appendFormatToString(out, "%s\t%s, %s", m, gpr(rt()), disFprNames[rd()]);
}
// Same fields as fprMove, but rd numbers a control register.
void fcrMove(std::string& out, const char* m)
{
    appendFormatToString(out, "%s\t%s, %s", m, gpr(rt()), disFcrNames[rd()]);
}
// FPU arithmetic reuses the integer field positions: fd lies in sa, fs in rd and ft in rt.
void fdFsFt(std::string& out, const char* m)
{
    appendFormatToString(out, "%s\t%s, %s, %s", m, disFprNames[sa()], disFprNames[rd()], disFprNames[rt()]);
}
// The square root takes its operand from ft, so it cannot share fdFs.
void fdFt(std::string& out, const char* m)
{
    appendFormatToString(out, "%s\t%s, %s", m, disFprNames[sa()], disFprNames[rt()]);
}
void fdFs(std::string& out, const char* m)
{
    appendFormatToString(out, "%s\t%s, %s", m, disFprNames[sa()], disFprNames[rd()]);
}
// No fd is printed because the result goes to the accumulator or, for the compares, to the
// condition flag.
void fsFt(std::string& out, const char* m)
{
    appendFormatToString(out, "%s\t%s, %s", m, disFprNames[rd()], disFprNames[rt()]);
}
} // namespace

// clang-format off
#define DIS(name, form, mnemonic) void R5900Disasm::name(std::string& out) { form(out, mnemonic); }

// Each entry defines one member of R5900Disasm: DIS(ADDU, rdRsRt, "addu") becomes a function that
// calls rdRsRt(out, "addu"). To add an instruction, pick the form with the right operand order.
// The unknown entries print fixed text for words without an instruction.
DIS(Unknown, fixedText, "?????")
DIS(MMI_Unknown, fixedText, "MMI ??")
DIS(COP0_Unknown, fixedText, "COP0 ??")
DIS(COP1_Unknown, fixedText, "FPU ??")
DIS(PREF, fixedText, "pref ---")
DIS(SYNC, fixedText, "SYNC")
DIS(SYSCALL, fixedText, "syscall ---")
DIS(BREAK, fixedText, "break   ---")
DIS(CACHE, fixedText, "cache   ---")
DIS(TLBR, fixedText, "tlbr") DIS(TLBWI, fixedText, "tlbwi") DIS(TLBWR, fixedText, "tlbwr")
DIS(TLBP, fixedText, "tlbp") DIS(ERET, fixedText, "eret") DIS(EI, fixedText, "ei") DIS(DI, fixedText, "di")

DIS(J, jumpForm, "j") DIS(JAL, jumpForm, "jal")
DIS(BEQ, rsRtBranch, "beq") DIS(BNE, rsRtBranch, "bne") DIS(BEQL, rsRtBranch, "beql") DIS(BNEL, rsRtBranch, "bnel")
DIS(BLEZ, rsBranch, "blez") DIS(BGTZ, rsBranch, "bgtz") DIS(BLEZL, rsBranch, "blezl") DIS(BGTZL, rsBranch, "bgtzl")
DIS(BLTZ, rsBranch, "bltz") DIS(BGEZ, rsBranch, "bgez") DIS(BLTZL, rsBranch, "bltzl") DIS(BGEZL, rsBranch, "bgezl")
DIS(BLTZAL, rsBranch, "bltzal") DIS(BGEZAL, rsBranch, "bgezal")
DIS(BLTZALL, rsBranch, "bltzall") DIS(BGEZALL, rsBranch, "bgezall")
DIS(BC0F, copBranch, "bc0f") DIS(BC0T, copBranch, "bc0t") DIS(BC0FL, copBranch, "bc0fl") DIS(BC0TL, copBranch, "bc0tl")
DIS(BC1F, copBranch, "bc1f") DIS(BC1T, copBranch, "bc1t") DIS(BC1FL, copBranch, "bc1fl") DIS(BC1TL, copBranch, "bc1tl")
DIS(JR, rsOnly, "jr")

DIS(ADDI, rtRsImm, "addi") DIS(ADDIU, rtRsImm, "addiu") DIS(SLTI, rtRsImm, "slti") DIS(SLTIU, rtRsImm, "sltiu")
DIS(ANDI, rtRsImm, "andi") DIS(ORI, rtRsImm, "ori") DIS(XORI, rtRsImm, "xori")
DIS(DADDI, rtRsImm, "daddi") DIS(DADDIU, rtRsImm, "daddiu")
DIS(LUI, rtImm, "lui")

DIS(LDL, gprMem, "ldl") DIS(LDR, gprMem, "ldr") DIS(LB, gprMem, "lb") DIS(LH, gprMem, "lh") DIS(LWL, gprMem, "lwl")
DIS(LW, gprMem, "lw") DIS(LBU, gprMem, "lbu") DIS(LHU, gprMem, "lhu") DIS(LWR, gprMem, "lwr") DIS(LWU, gprMem, "lwu")
DIS(SB, gprMem, "sb") DIS(SH, gprMem, "sh") DIS(SWL, gprMem, "swl") DIS(SW, gprMem, "sw") DIS(SDL, gprMem, "sdl")
DIS(SDR, gprMem, "sdr") DIS(SWR, gprMem, "swr") DIS(LD, gprMem, "ld") DIS(SD, gprMem, "sd")
DIS(LQ, gprMem, "lq") DIS(SQ, gprMem, "sq")
DIS(LWC1, fprMem, "lwc1") DIS(SWC1, fprMem, "swc1") DIS(LQC2, vfMem, "lqc2") DIS(SQC2, vfMem, "sqc2")

DIS(TGEI, rsImm, "tgei") DIS(TLTI, rsImm, "tlti") DIS(TEQI, rsImm, "teqi") DIS(TNEI, rsImm, "tnei")
DIS(MTSAB, rsImm, "mtsab") DIS(MTSAH, rsImm, "mtsah")
DIS(TGEIU, rsImmTight, "tgeiu") DIS(TLTIU, rsImmTight, "tltiu")

DIS(SRL, shiftForm, "srl") DIS(SRA, shiftForm, "sra") DIS(DSLL, shiftForm, "dsll")
DIS(DSRL, shiftForm, "dsrl") DIS(DSRA, shiftForm, "dsra") DIS(DSLL32, shiftForm, "dsll32")
DIS(DSRL32, shiftForm, "dsrl32") DIS(DSRA32, shiftForm, "dsra32")
DIS(PSLLH, packedShift, "psllh") DIS(PSRLH, packedShift, "psrlh") DIS(PSRAH, packedShift, "psrah")
DIS(PSLLW, packedShift, "psllw") DIS(PSRLW, packedShift, "psrlw") DIS(PSRAW, packedShift, "psraw")

// Variable shifts name the shifted register before the shift amounts, as sllv does.
DIS(SLLV, rdRtRs, "sllv") DIS(SRLV, rdRtRs, "srlv") DIS(SRAV, rdRtRs, "srav") DIS(DSLLV, rdRtRs, "dsllv")
DIS(DSRLV, rdRtRs, "dsrlv") DIS(DSRAV, rdRtRs, "dsrav") DIS(PSRAVW, rdRtRs, "psravw") DIS(PSLLVW, rdRtRs, "psllvw") DIS(PSRLVW, rdRtRs, "psrlvw")

DIS(MULT, rdRsRt, "mult") DIS(MULTU, rdRsRt, "multu") DIS(ADD, rdRsRt, "add") DIS(ADDU, rdRsRt, "addu")
DIS(SUB, rdRsRt, "sub") DIS(SUBU, rdRsRt, "subu") DIS(AND, rdRsRt, "and") DIS(OR, rdRsRt, "or")
DIS(XOR, rdRsRt, "xor") DIS(NOR, rdRsRt, "nor") DIS(SLT, rdRsRt, "slt") DIS(SLTU, rdRsRt, "sltu")
DIS(DADD, rdRsRt, "dadd") DIS(DADDU, rdRsRt, "daddu") DIS(DSUB, rdRsRt, "dsub") DIS(DSUBU, rdRsRt, "dsubu")
DIS(MOVZ, rdRsRt, "movz") DIS(MOVN, rdRsRt, "movn") DIS(MULT1, rdRsRt, "mult1") DIS(MULTU1, rdRsRt, "multu1")
DIS(PADDW, rdRsRt, "paddw") DIS(PSUBW, rdRsRt, "psubw") DIS(PCGTW, rdRsRt, "pcgtw") DIS(PMAXW, rdRsRt, "pmaxw")
DIS(PADDH, rdRsRt, "paddh") DIS(PSUBH, rdRsRt, "psubh") DIS(PCGTH, rdRsRt, "pcgth") DIS(PMAXH, rdRsRt, "pmaxh")
DIS(PADDB, rdRsRt, "paddb") DIS(PSUBB, rdRsRt, "psubb") DIS(PCGTB, rdRsRt, "pcgtb")
DIS(PADDSW, rdRsRt, "paddsw") DIS(PSUBSW, rdRsRt, "psubsw") DIS(PEXTLW, rdRsRt, "pextlw") DIS(PPACW, rdRsRt, "ppacw")
DIS(PADDSH, rdRsRt, "paddsh") DIS(PSUBSH, rdRsRt, "psubsh") DIS(PEXTLH, rdRsRt, "pextlh") DIS(PPACH, rdRsRt, "ppach")
DIS(PADDSB, rdRsRt, "paddsb") DIS(PSUBSB, rdRsRt, "psubsb") DIS(PEXTLB, rdRsRt, "pextlb") DIS(PPACB, rdRsRt, "ppacb")
DIS(PCEQW, rdRsRt, "pceqw") DIS(PMINW, rdRsRt, "pminw") DIS(PADSBH, rdRsRt, "padsbh") DIS(PCEQH, rdRsRt, "pceqh")
DIS(PMINH, rdRsRt, "pminh") DIS(PCEQB, rdRsRt, "pceqb") DIS(PADDUW, rdRsRt, "padduw") DIS(PSUBUW, rdRsRt, "psubuw")
DIS(PEXTUW, rdRsRt, "pextuw") DIS(PADDUH, rdRsRt, "padduh") DIS(PSUBUH, rdRsRt, "psubuh") DIS(PEXTUH, rdRsRt, "pextuh")
DIS(PADDUB, rdRsRt, "paddub") DIS(PSUBUB, rdRsRt, "psubub") DIS(PEXTUB, rdRsRt, "pextub") DIS(QFSRV, rdRsRt, "qfsrv")
DIS(PMADDW, rdRsRt, "pmaddw") DIS(PMADDUW, rdRsRt, "pmadduw") DIS(PMSUBW, rdRsRt, "pmsubw")
DIS(PINTH, rdRsRt, "pinth") DIS(PMULTW, rdRsRt, "pmultw") DIS(PCPYLD, rdRsRt, "pcpyld") DIS(PMADDH, rdRsRt, "pmaddh")
DIS(PHMADH, rdRsRt, "phmadh") DIS(PAND, rdRsRt, "pand") DIS(PXOR, rdRsRt, "pxor") DIS(PMSUBH, rdRsRt, "pmsubh")
DIS(PHMSBH, rdRsRt, "phmsbh") DIS(PMULTH, rdRsRt, "pmulth") DIS(PINTEH, rdRsRt, "pinteh")
DIS(PMULTUW, rdRsRt, "pmultuw") DIS(PCPYUD, rdRsRt, "pcpyud") DIS(POR, rdRsRt, "por") DIS(PNOR, rdRsRt, "pnor")

DIS(MADD, maddForm, "madd") DIS(MADDU, maddForm, "maddu") DIS(MADD1, maddForm, "madd1") DIS(MADDU1, maddForm, "maddu1")

DIS(DIV, rsRt, "div") DIS(DIVU, rsRt, "divu") DIS(DIV1, rsRt, "div1") DIS(DIVU1, rsRt, "divu1")
DIS(TGE, rsRt, "tge") DIS(TGEU, rsRt, "tgeu") DIS(TLT, rsRt, "tlt") DIS(TLTU, rsRt, "tltu")
DIS(TEQ, rsRt, "teq") DIS(TNE, rsRt, "tne") DIS(PDIVW, rsRt, "pdivw") DIS(PDIVUW, rsRt, "pdivuw") DIS(PDIVBW, rsRt, "pdivbw")

DIS(PEXT5, rdRt, "pext5") DIS(PPAC5, rdRt, "ppac5") DIS(PABSW, rdRt, "pabsw") DIS(PABSH, rdRt, "pabsh")
DIS(PEXEH, rdRt, "pexeh") DIS(PREVH, rdRt, "prevh") DIS(PEXEW, rdRt, "pexew") DIS(PROT3W, rdRt, "prot3w")
DIS(PEXCH, rdRt, "pexch") DIS(PCPYH, rdRt, "pcpyh") DIS(PEXCW, rdRt, "pexcw")
DIS(PLZCW, rdRs, "plzcw")

DIS(MTHI, rsOnly, "mthi") DIS(MTLO, rsOnly, "mtlo") DIS(MTSA, rsOnly, "mtsa") DIS(MTHI1, rsOnly, "mthi1")
DIS(MTLO1, rsOnly, "mtlo1") DIS(PMTHI, rsOnly, "pmthi") DIS(PMTLO, rsOnly, "pmtlo")
DIS(MFHI, rdOnly, "mfhi") DIS(MFLO, rdOnly, "mflo") DIS(MFSA, rdOnly, "mfsa") DIS(MFHI1, rdOnly, "mfhi1")
DIS(MFLO1, rdOnly, "mflo1") DIS(PMFHI, rdOnly, "pmfhi") DIS(PMFLO, rdOnly, "pmflo")

DIS(MFC0, cop0Move, "mfc0") DIS(MTC0, cop0Move, "mtc0")
DIS(MFC1, fprMove, "mfc1") DIS(MTC1, fprMove, "mtc1") DIS(CFC1, fcrMove, "cfc1") DIS(CTC1, fcrMove, "ctc1")
DIS(ADD_S, fdFsFt, "add.s") DIS(SUB_S, fdFsFt, "sub.s") DIS(MUL_S, fdFsFt, "mul.s") DIS(DIV_S, fdFsFt, "div.s")
DIS(RSQRT_S, fdFsFt, "rsqrt.s") DIS(MADD_S, fdFsFt, "madd.s") DIS(MSUB_S, fdFsFt, "msub.s")
DIS(MAX_S, fdFsFt, "max.s") DIS(MIN_S, fdFsFt, "min.s")
DIS(SQRT_S, fdFt, "sqrt.s")
DIS(ABS_S, fdFs, "abs.s") DIS(MOV_S, fdFs, "mov.s") DIS(NEG_S, fdFs, "neg.s")
DIS(CVT_W, fdFs, "cvt.w.s") DIS(CVT_S, fdFs, "cvt.s.w")
DIS(ADDA_S, fsFt, "adda.s") DIS(SUBA_S, fsFt, "suba.s") DIS(MULA_S, fsFt, "mula.s") DIS(MADDA_S, fsFt, "madda.s")
DIS(MSUBA_S, fsFt, "msuba.s") DIS(C_F, fsFt, "c.f.s") DIS(C_EQ, fsFt, "c.eq.s") DIS(C_LT, fsFt, "c.lt.s")
DIS(C_LE, fsFt, "c.le.s")
#undef DIS
    // clang-format on

    // The all-zero word is the canonical no-op.
    void R5900Disasm::SLL(std::string& out)
{
    // The whole word is tested, not just the destination: 0x00000040 also targets register zero
    // but prints as sll with a shift of 0x01.
    if (cpuRegs.code == 0)
        out += "nop";
    else
        shiftForm(out, "sll");
}

// Register 31 is the usual link register and is left out; any other rd must be shown, since the
// return address goes there.
void R5900Disasm::JALR(std::string& out)
{
    if (rd() == 31)
        rsOnly(out, "jalr");
    else
        rdRs(out, "jalr");
}

// Moves out of HI and LO, so the general register is the destination in rd.
void R5900Disasm::PMFHL(std::string& out)
{
    hiLoMove(out, "pmfhl", rd());
}

// The opposite direction: the general register is the source and comes from rs.
void R5900Disasm::PMTHL(std::string& out)
{
    hiLoMove(out, "pmthl", rs());
}

// COP2 words all share this entry; disCop2 sorts them out and appends to the same string.
void R5900Disasm::COP2(std::string& out)
{
    disCop2(out);
}
