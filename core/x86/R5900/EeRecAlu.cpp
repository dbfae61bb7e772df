// The ALU translators: additions, subtractions, logic, set-less-than and their immediate forms.
// None raises the overflow exception: the trapping and the plain forms share one translator.
#include "x86/R5900/EeRecInteger.h"
#include "x86/R5900/EeRecompiler.h"
#include "x86/RegisterAllocator.h"
#include "x86emitter.h"

using namespace EeRecInt;

namespace
{
// Low word in eax, high word in edx. The carry and borrow chains below depend on this split: they
// work on eax first, then on edx, and storePair writes the same two registers back.
void loadPair(int gpr)
{
    xMOV_R32_M32(0, gprLo(gpr));
    xMOV_R32_M32(2, gprHi(gpr));
}

void storePair(int gpr)
{
    xMOV_M32_R32(gprLo(gpr), 0);
    xMOV_M32_R32(gprHi(gpr), 2);
}

void storeZero(int gpr)
{
    xMOV_M32_Imm32(gprLo(gpr), 0);
    xMOV_M32_Imm32(gprHi(gpr), 0);
}

// The non-constant source of a one-constant case, and the constant one.
int otherOf(int constant)
{
    // The test is by register number, so it needs two different sources: with rs equal to rt it
    // would hand back the constant register itself.
    return constant == rs() ? rt() : rs();
}

// ADD, ADDU ------------------------------------------------------------------------------------

void addConst()
{
    // The sum wraps modulo 2^32 before it is widened, and the upper halves of the sources play no
    // part: 0x7FFFFFFF + 1 gives 0x80000000, kept as 0xFFFFFFFF80000000.
    setConstValue(rd(), signExtend32(constLo(rs()) + constLo(rt())));
}

// Addition commutes, so one routine serves a constant in either operand.
void addOneConst(int constant)
{
    const int d = rd(), other = otherOf(constant);
    const u32 c = constLo(constant);
    xMOV_R32_M32(0, gprLo(other));
    // Adding zero to a register in place leaves its low word right, and eax still equals it; true
    // is passed just in that state. The store cannot be dropped: the high word must become the
    // sign of the low word, and the register may have held any 64-bit value.
    if (d == other && c == 0)
    {
        recStoreEaxToGpr(d, true);
        return;
    }
    if (c)
        xADD_R32_Imm(0, static_cast<s32>(c));
    recStoreEaxToGpr(d, false);
}

void addS(u32)
{
    addOneConst(rs());
}
void addT(u32)
{
    addOneConst(rt());
}

void addRun(u32)
{
    const int s = rs(), t = rt();
    xMOV_R32_M32(0, gprLo(s));
    // With equal sources the value is already in eax, so doubling it there saves a second memory
    // read.
    if (s == t)
        xADD_R32_R32(0, 0);
    else
        xADD_R32_M32(0, gprLo(t));
    recStoreEaxToGpr(rd(), false);
}

// SUB, SUBU ------------------------------------------------------------------------------------

void subConst()
{
    setConstValue(rd(), signExtend32(constLo(rs()) - constLo(rt())));
}

// Subtraction does not commute, so the constant has to be loaded as the minuend and the register
// subtracted from it in memory; the two one-constant cases cannot share code as the additions do.
void subS(u32)
{
    xMOV_R32_Imm32(0, constLo(rs()));
    xSUB_R32_M32(0, gprLo(rt()));
    recStoreEaxToGpr(rd(), false);
}

void subT(u32)
{
    const int d = rd(), s = rs();
    const u32 c = constLo(rt());
    xMOV_R32_M32(0, gprLo(s));
    // As in addOneConst, x - 0 in place still has to renew the sign extension in the high word.
    if (d == s && c == 0)
    {
        recStoreEaxToGpr(d, true);
        return;
    }
    if (c)
        xSUB_R32_Imm(0, static_cast<s32>(c));
    recStoreEaxToGpr(d, false);
}

void subRun(u32)
{
    const int s = rs(), t = rt();
    // x - x is zero whatever the register holds, so no source is read, and zero is its own sign
    // extension.
    if (s == t)
    {
        storeZero(rd());
        return;
    }
    xMOV_R32_M32(0, gprLo(s));
    xSUB_R32_M32(0, gprLo(t));
    recStoreEaxToGpr(rd(), false);
}

// DADD, DADDU ----------------------------------------------------------------------------------

void daddConst()
{
    setConstValue(rd(), constValue(rs()) + constValue(rt()));
}

// dest := other + c, 64 bits.
void add64Imm(int dest, int other, u64 c)
{
    // The halves are added separately, with the carry passed between them. Adding -1 to
    // 0x100000000: low 0 + 0xFFFFFFFF leaves no carry, high 1 + 0xFFFFFFFF wraps to 0, and the
    // result is 0x00000000FFFFFFFF.
    const s32 lo = static_cast<s32>(c), hi = static_cast<s32>(c >> 32);
    if (dest == other)
    {
        // In place, a zero constant emits no code: unlike the 32-bit forms there is no sign
        // extension to renew. Otherwise ADC consumes the carry of the ADD before it, so nothing
        // that changes the flags may be put between them.
        if (c)
        {
            xADD_M32_Imm(gprLo(dest), lo);
            xADC_M32_Imm(gprHi(dest), hi);
        }
        return;
    }
    loadPair(other);
    if (c)
    {
        xADD_R32_Imm(0, lo);
        xADC_R32_Imm(2, hi);
    }
    storePair(dest);
}

void daddS(u32)
{
    add64Imm(rd(), rt(), constValue(rs()));
}
void daddT(u32)
{
    add64Imm(rd(), rs(), constValue(rt()));
}

void daddRun(u32)
{
    const int d = rd(), s = rs(), t = rt();
    // All three registers are one, so the sum is a shift left by one. SHLD moves bit 31 of the low
    // word, taken from eax, into the high word; SHL then drops it from the low one. 0x80000000
    // becomes high 1, low 0.
    if (d == s && s == t)
    {
        xMOV_R32_M32(0, gprLo(d));
        xSHLD.EmitMemRegImm(xPtr32[gprHi(d)], eax, 1);
        xSHL_M32_Imm8(gprLo(d), 1);
        return;
    }
    // The destination already holds one source, so the other is loaded and added into memory.
    // Which one it is does not matter, since addition commutes.
    if (d == s || d == t)
    {
        loadPair(d == s ? t : s);
        xADD_M32_R32(gprLo(d), 0);
        xADC.EmitMemReg(xPtr32[gprHi(d)], edx);
        return;
    }
    loadPair(s);
    if (s == t)
    {
        xADD_R32_R32(0, 0);
        xADC.EmitRegReg(edx, edx);
    }
    else
    {
        xADD_R32_M32(0, gprLo(t));
        xADC_R32_M32(2, gprHi(t));
    }
    storePair(d);
}

// DSUB, DSUBU ----------------------------------------------------------------------------------

void dsubConst()
{
    setConstValue(rd(), constValue(rs()) - constValue(rt()));
}

void dsubS(u32)
{
    const int d = rd(), t = rt();
    const u64 c = constValue(rs());
    // Negation in place. NEG sets the carry unless the low word was zero, ADC passes it up, and
    // the second NEG finishes. For 1: low becomes 0xFFFFFFFF with carry, high 0 + 1 = 1 becomes
    // 0xFFFFFFFF, giving -1.
    if (c == 0 && d == t)
    {
        xNEG.EmitMem(xPtr32[gprLo(d)]);
        xADC_M32_Imm(gprHi(d), 0);
        xNEG.EmitMem(xPtr32[gprHi(d)]);
        return;
    }
    xMOV_R32_Imm32(0, static_cast<u32>(c));
    xMOV_R32_Imm32(2, static_cast<u32>(c >> 32));
    xSUB_R32_M32(0, gprLo(t));
    xSBB.EmitRegMem(edx, xPtr32[gprHi(t)]);
    storePair(d);
}

void dsubT(u32)
{
    const int d = rd(), s = rs();
    const u64 c = constValue(rt());
    const s32 lo = static_cast<s32>(c), hi = static_cast<s32>(c >> 32);
    if (d == s)
    {
        // SBB takes the borrow left by the SUB, so the two must stay together in this order.
        xSUB_M32_Imm(gprLo(d), lo);
        xSBB.EmitMemImm(xPtr32[gprHi(d)], hi);
        return;
    }
    loadPair(s);
    if (c)
    {
        xSUB_R32_Imm(0, lo);
        xSBB.EmitRegImm(edx, hi);
    }
    storePair(d);
}

void dsubRun(u32)
{
    const int d = rd(), s = rs(), t = rt();
    if (s == t)
    {
        storeZero(d);
        return;
    }
    // Just d == s can work in memory. With d == t that would compute t - s, so that case takes the
    // general path, which has read both words of t before storePair overwrites them.
    if (d == s)
    {
        loadPair(t);
        xSUB_M32_R32(gprLo(d), 0);
        xSBB.EmitMemReg(xPtr32[gprHi(d)], edx);
        return;
    }
    loadPair(s);
    xSUB_R32_M32(0, gprLo(t));
    xSBB.EmitRegMem(edx, xPtr32[gprHi(t)]);
    storePair(d);
}

// AND, OR, XOR, NOR, one word at a time --------------------------------------------------------

void logicMemEax(int code, uptr address)
{
    // NOR shares the default with OR: this emits the OR alone, and the caller has to add the NOT.
    switch (code)
    {
        case LOGICAL_AND:
            xAND_M32_R32(address, 0);
            break;
        case LOGICAL_XOR:
            xXOR_M32_R32(address, 0);
            break;
        default:
            xOR_M32_R32(address, 0);
            break;
    }
}

void copyWord(int dest, int src, int word)
{
    // Nothing to emit when source and destination match. Otherwise the word travels through eax,
    // whose old value is lost.
    if (dest == src)
        return;
    xMOV_R32_M32(0, gprWord(src, word));
    xMOV_M32_R32(gprWord(dest, word), 0);
}

template <int Code>
void logicConst()
{
    setConstValue(rd(), recLogicFold<u64>(Code, constValue(rs()), constValue(rt())));
}

// No carry links the words, so each half of the constant picks its own shortcut. AND with
// 0x00000000FFFFFFFF copies word 0 and stores zero in word 1 without reading the source's high
// word.
template <int Code>
void logicOneConst(int constant)
{
    const int d = rd(), other = otherOf(constant);
    const u64 c = constValue(constant);
    for (int word = 0; word < 2; ++word)
    {
        const u32 w = static_cast<u32>(c >> (32 * word));
        const uptr dst = gprWord(d, word), src = gprWord(other, word);
        // The constant alone decides these words: x & 0 is 0 and x | 0xFFFFFFFF is 0xFFFFFFFF. In
        // both cases the result equals w, so w itself is stored.
        if ((Code == LOGICAL_AND && w == 0) || (Code == LOGICAL_OR && w == 0xFFFFFFFF))
        {
            xMOV_M32_Imm32(dst, static_cast<s32>(w));
            continue;
        }
        // Here w leaves x unchanged. NOR is missing from the test because x NOR 0 is still ~x, not
        // x.
        if ((Code == LOGICAL_AND && w == 0xFFFFFFFF) ||
            ((Code == LOGICAL_OR || Code == LOGICAL_XOR) && w == 0))
        {
            copyWord(d, other, word);
            continue;
        }
        if (d == other)
        {
            // For NOR with a zero word the OR would change nothing, so the NOT alone is emitted.
            if (Code != LOGICAL_NOR || w)
                _emitLogicalOpMemImm(Code, w, dst);
            if (Code == LOGICAL_NOR)
                xNOT_M32(dst);
            continue;
        }
        xMOV_R32_M32(0, src);
        if (Code != LOGICAL_NOR || w)
            _emitLogicalOpEaxImm(Code, w);
        if (Code == LOGICAL_NOR)
            xNOT_R32(0);
        xMOV_M32_R32(dst, 0);
    }
}

template <int Code>
void logicS(u32)
{
    logicOneConst<Code>(rs());
}
template <int Code>
void logicT(u32)
{
    logicOneConst<Code>(rt());
}

template <int Code>
void logicRun(u32)
{
    const int d = rd(), s = rs(), t = rt();
    for (int word = 0; word < 2; ++word)
    {
        const uptr dst = gprWord(d, word);
        // Equal sources: x ^ x is zero, x NOR x is ~x, and x & x and x | x are x itself, which
        // becomes a plain copy.
        if (s == t)
        {
            if (Code == LOGICAL_XOR)
                xMOV_M32_Imm32(dst, 0);
            else if (Code == LOGICAL_NOR)
            {
                xMOV_R32_M32(0, gprWord(s, word));
                xNOT_R32(0);
                xMOV_M32_R32(dst, 0);
            }
            else
                copyWord(d, s, word);
            continue;
        }
        if (d == s || d == t)
        {
            xMOV_R32_M32(0, gprWord(d == s ? t : s, word));
            logicMemEax(Code, dst);
            if (Code == LOGICAL_NOR)
                xNOT_M32(dst);
            continue;
        }
        // _emitLogicalOp is given no register: ecx is the agreed one, loaded before the call and
        // holding the result after it.
        xMOV_R32_M32(1, gprWord(s, word));
        _emitLogicalOp(gprWord(t, word), Code);
        if (Code == LOGICAL_NOR)
            xNOT_R32(1);
        xMOV_M32_R32(dst, 1);
    }
}

// The handlers go in a fixed order: both sources constant, rs constant, rt constant, neither.
// Swapping the middle two would read a register as a constant when it is not one.
template <int Code>
void recLogic()
{
    recCodegenRdRsRt(logicConst<Code>, logicS<Code>, logicT<Code>, logicRun<Code>, 0xd0);
}

// SLT, SLTU ------------------------------------------------------------------------------------

// The compare of the high words, then the low words, ends with eax 1 or 0; both stored with a
// zero high word.
struct CompareJumps
{
    // Jumps taken with eax still 1, one from the high-word compare and one from the low-word
    // compare; they land past the instruction that clears eax.
    u8* toEnd[2];
    u8* toZero;
};

// When neither low-word nor high-word jump is taken, the answer is "not less", and control runs
// into the XOR together with toZero. The toEnd jumps must be patched after the XOR, or they would
// lose their 1.
void storeCompareResult(const CompareJumps& j, int dest)
{
    xPatchRel8(j.toZero);
    xXOR_R32_R32(0, 0);
    xPatchRel8(j.toEnd[0]);
    xPatchRel8(j.toEnd[1]);
    xMOV_M32_R32(gprLo(dest), 0);
    xMOV_M32_Imm32(gprHi(dest), 0);
}

template <bool Signed>
void sltConst()
{
    const u64 s = constValue(rs()), t = constValue(rt());
    setConstValue(rd(), Signed ? static_cast<s64>(s) < static_cast<s64>(t) : s < t);
}

// S constant: T is compared against it, so the conditions turn around.
template <bool Signed>
void sltS(u32)
{
    const int t = rt();
    const u64 c = constValue(rs());
    CompareJumps j;
    xMOV_R32_Imm32(0, 1);
    xCMP_M32_Imm(gprHi(t), static_cast<s32>(c >> 32));
    j.toEnd[0] = xEmitJccRel8(Signed ? xCC_G : xCC_A, 0);
    j.toZero = xEmitJccRel8(Signed ? xCC_L : xCC_B, 0);
    // Reached only with equal high words. The low words are compared unsigned even for SLT, since
    // the sign lies in the high word: S = 1 against T = 0x80000000 must give 1, and a signed
    // compare would see T as negative.
    xCMP_M32_Imm(gprLo(t), static_cast<s32>(c));
    j.toEnd[1] = xJA_Rel8(0);
    storeCompareResult(j, rd());
}

template <bool Signed>
void sltT(u32)
{
    const int s = rs();
    const u64 c = constValue(rt());
    CompareJumps j;
    xMOV_R32_Imm32(0, 1);
    xCMP_M32_Imm(gprHi(s), static_cast<s32>(c >> 32));
    j.toEnd[0] = xEmitJccRel8(Signed ? xCC_L : xCC_B, 0);
    j.toZero = xEmitJccRel8(Signed ? xCC_G : xCC_A, 0);
    xCMP_M32_Imm(gprLo(s), static_cast<s32>(c));
    j.toEnd[1] = xJB_Rel8(0);
    storeCompareResult(j, rd());
}

template <bool Signed>
void sltRun(u32)
{
    const int s = rs(), t = rt();
    CompareJumps j;
    xMOV_R32_Imm32(0, 1);
    // edx is the scratch register here, because eax already holds the provisional 1.
    xMOV_R32_M32(2, gprHi(s));
    xCMP_R32_M32(2, gprHi(t));
    j.toEnd[0] = xEmitJccRel8(Signed ? xCC_L : xCC_B, 0);
    j.toZero = xEmitJccRel8(Signed ? xCC_G : xCC_A, 0);
    xMOV_R32_M32(2, gprLo(s));
    xCMP_R32_M32(2, gprLo(t));
    j.toEnd[1] = xJB_Rel8(0);
    storeCompareResult(j, rd());
}

// ADDI, ADDIU, DADDI, DADDIU, SLTI, SLTIU ------------------------------------------------------

void addiConst()
{
    // The cast makes a negative immediate wrap: -1 is added as 0xFFFFFFFF, which subtracts one
    // modulo 2^32.
    setConstValue(rt(), signExtend32(constLo(rs()) + static_cast<u32>(simm())));
}

void addiRun(u32)
{
    const int t = rt(), s = rs();
    const s32 imm = simm();
    if (t == s)
    {
        // The high word follows the sign of the sum: SF through AH into ax, then eax.
        xADD_M32_Imm(gprLo(t), imm);
        // LAHF must see the flags of the ADD, so nothing that changes them may come between. A sum
        // of 0x80000000 sets SF, which is bit 7 of AH and bit 15 of ax; the shift makes ax 0xFFFF
        // and CWDE makes eax 0xFFFFFFFF.
        xLAHF();
        xSAR_R16_Imm8(0, 15);
        xCWDE();
        xMOV_M32_R32(gprHi(t), 0);
        return;
    }
    xMOV_R32_M32(0, gprLo(s));
    if (imm)
        xADD_R32_Imm(0, imm);
    recStoreEaxToGpr(t, false);
}

void daddiConst()
{
    setConstValue(rt(), constValue(rs()) + static_cast<u64>(static_cast<s64>(simm())));
}

void daddiRun(u32)
{
    add64Imm(rt(), rs(), static_cast<u64>(static_cast<s64>(simm())));
}

// The unsigned form sign-extends the immediate too and differs only in the compare. An immediate
// of -1 becomes 0xFFFFFFFFFFFFFFFF, so SLTIU gives 1 for any source but that value itself.
template <bool Signed>
void sltiConst()
{
    const u64 s = constValue(rs()), imm = static_cast<u64>(static_cast<s64>(simm()));
    setConstValue(rt(), Signed ? static_cast<s64>(s) < static_cast<s64>(imm) : s < imm);
}

template <bool Signed>
void sltiRun(u32)
{
    const int s = rs();
    const s32 imm = simm();
    CompareJumps j;
    xMOV_R32_Imm32(0, 1);
    // The high word of the sign-extended immediate, which is never held as 64 bits here: all ones
    // for a negative value, else zero.
    xCMP_M32_Imm(gprHi(s), imm < 0 ? -1 : 0);
    j.toEnd[0] = xEmitJccRel8(Signed ? xCC_L : xCC_B, 0);
    j.toZero = xEmitJccRel8(Signed ? xCC_G : xCC_A, 0);
    xCMP_M32_Imm(gprLo(s), imm);
    j.toEnd[1] = xJB_Rel8(0);
    storeCompareResult(j, rt());
}

// ANDI, ORI, XORI ------------------------------------------------------------------------------

template <int Code>
void logicImmConst()
{
    const u64 s = constValue(rs()), imm = zimm();
    setConstValue(rt(), Code == LOGICAL_AND ? s & imm : Code == LOGICAL_OR ? s | imm : s ^ imm);
}

// The immediate is zero-extended, so its high word is zero: AND always clears the destination's
// high word, while OR and XOR carry the source's high word over unchanged.
template <int Code>
void logicImmRun(u32)
{
    const int t = rt(), s = rs();
    const u32 imm = zimm();
    if (imm == 0)
    {
        if (Code == LOGICAL_AND)
            storeZero(t);
        else
        {
            copyWord(t, s, 0);
            copyWord(t, s, 1);
        }
        return;
    }
    if (t == s)
    {
        _emitLogicalOpMemImm(Code, imm, gprLo(t));
        if (Code == LOGICAL_AND)
            xMOV_M32_Imm32(gprHi(t), 0);
        return;
    }
    xMOV_R32_M32(0, gprLo(s));
    if (Code != LOGICAL_AND)
        xMOV_R32_M32(2, gprHi(s));
    _emitLogicalOpEaxImm(Code, imm);
    xMOV_M32_R32(gprLo(t), 0);
    if (Code == LOGICAL_AND)
        xMOV_M32_Imm32(gprHi(t), 0);
    else
        xMOV_M32_R32(gprHi(t), 2);
}
} // namespace

void recADD()
{
    recCodegenRdRsRt(addConst, addS, addT, addRun, 0xd0);
}
void recADDU()
{
    recADD();
}

void recDADD()
{
    recCodegenRdRsRt(daddConst, daddS, daddT, daddRun, 0xd0);
}
void recDADDU()
{
    recDADD();
}

void recSUB()
{
    recCodegenRdRsRt(subConst, subS, subT, subRun, 0xd0);
}
void recSUBU()
{
    recSUB();
}

void recDSUB()
{
    recCodegenRdRsRt(dsubConst, dsubS, dsubT, dsubRun, 0xd0);
}
void recDSUBU()
{
    recDSUB();
}

void recAND()
{
    recLogic<LOGICAL_AND>();
}
void recOR()
{
    recLogic<LOGICAL_OR>();
}
void recXOR()
{
    recLogic<LOGICAL_XOR>();
}
void recNOR()
{
    recLogic<LOGICAL_NOR>();
}

void recSLT()
{
    recCodegenRdRsRt(sltConst<true>, sltS<true>, sltT<true>, sltRun<true>, 0xd0);
}
void recSLTU()
{
    recCodegenRdRsRt(sltConst<false>, sltS<false>, sltT<false>, sltRun<false>, 0xd0);
}

void recADDI()
{
    recCodegenRtRsImm(addiConst, addiRun);
}
void recADDIU()
{
    recADDI();
}

void recDADDI()
{
    recCodegenRtRsImm(daddiConst, daddiRun);
}
void recDADDIU()
{
    recDADDI();
}

void recSLTI()
{
    recCodegenRtRsImm(sltiConst<true>, sltiRun<true>);
}
void recSLTIU()
{
    recCodegenRtRsImm(sltiConst<false>, sltiRun<false>);
}

void recANDI()
{
    recCodegenRtRsImm(logicImmConst<LOGICAL_AND>, logicImmRun<LOGICAL_AND>);
}
void recORI()
{
    recCodegenRtRsImm(logicImmConst<LOGICAL_OR>, logicImmRun<LOGICAL_OR>);
}
void recXORI()
{
    recCodegenRtRsImm(logicImmConst<LOGICAL_XOR>, logicImmRun<LOGICAL_XOR>);
}

void recLUI()
{
    const int t = rt();
    // Guest register 0 is hardwired to zero, so a load into it has no effect.
    if (t == 0)
        return;
    // This translator uses neither recCodegen helper, so it keeps the constant masks and drops
    // cached copies itself.
    recConstMask &= ~(1u << t);
    // The constant replaces only the low 64 bits: a cached upper half goes home first.
    const int xmm = _findXMMreg(t, XMMK_EE_GPR, RM_WRITE);
    if (xmm >= 0)
    {
        // MOVHPS stores the upper 64 bits into words 2 and 3. The slot is then given up without
        // writing its low half, which the constant is about to replace.
        xMOVHPS_M64_Xmm(gprWord(t, 2), xmm);
        xmmRegSlots[xmm].inUse = 0;
    }
    _releaseGPRxmm(t, 2);
    _releaseMMXreg(t, 2);
    recConstMask |= 1u << t;
    recConstFlushed &= ~(1u << t);
    // The shifted value is sign-extended: an immediate of 0x8000 becomes 0xFFFFFFFF80000000.
    setConstValue(t, signExtend32(zimm() << 16));
}
