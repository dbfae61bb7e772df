// Flat-layer cases of the encoding sweep: every flat entry over a few registers, addresses and
// immediates, grouped by argument shape.
#include <string>
#include <vector>

#include "EncodingSweep.h"

namespace
{
// Every entry the recompilers call by name: one that goes missing stops the build here.
template <class... F>
constexpr int CountEntries(F*...)
{
    // Each argument must be the name of a single function, since F cannot be deduced from an
    // overloaded name. The function pointers are not called; the call exists to make the compiler
    // look the names up.
    return sizeof...(F);
}
// The number is the length of the list, so adding or removing a name means changing it as well.
static_assert(CountEntries(xADDPS_Xmm_Xmm, xADD_R32_Imm, xADD_R32_M32, xAndNotTyped_Xmm_Xmm,
                           xAndTyped_Xmm_Xmm, xCALL_Func, xFLD_M32, xFSTP_St, xLEA_R32_IndexShift,
                           xMOVSS_M32_Xmm, xMOVSS_Xmm_Xmm, xMOV_BaseDisp_Imm32, xMOV_BaseDisp_R32,
                           xMOV_R32_Imm32, xMOV_R32_M32, xOrTyped_Xmm_Xmm, xPSLLD_Xmm_Imm8, xPUSH_Imm32,
                           xPUSH_R32, xSHL_R32_Imm8, xSHUFPS_Xmm_Xmm_Imm8, xStoreTyped_M32_Xmm,
                           xXorTyped_Xmm_Xmm, xJMP_M32, xJMP_R32, xPatchRel8, xPatchRel32, xPatchRel32Aligned,
                           xAlignPtrTo, xEmitJccRel32, xJMP_Rel8, xJE_Rel8, xJNE_Rel8, xJS_Rel8, xJNS_Rel8,
                           xJL_Rel8, xJGE_Rel8, xJLE_Rel8, xJG_Rel8, xJB_Rel8, xJBE_Rel8, xJA_Rel8, xJAE_Rel8,
                           xJMP_Rel32, xJE_Rel32, xJNE_Rel32, xJL_Rel32, xJGE_Rel32, xJLE_Rel32, xJG_Rel32,
                           xJB_Rel32, xJBE_Rel32, xJA_Rel32, xJAE_Rel32, xJNS_Rel32) == 55);

// The three general-purpose kinds come first because Reg uses their values 0, 1 and 2 to pick a
// row of its name table. A new kind placed before them would shift the rows.
enum Kind
{
    R32,
    R16,
    R8,
    Mm,
    Xmm,
    St
};

// Ids run from 0 to 7 in the encoding order of x86. For the 8-bit kind, ids 4 to 7 name the high
// bytes, so register 5 reads as ebp, bp or ch depending on the kind. The other kinds build their
// name from the number and do not touch the table.
std::string Reg(Kind k, int id)
{
    static const char* const names[3][8] = {{"eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi"},
                                            {"ax", "cx", "dx", "bx", "sp", "bp", "si", "di"},
                                            {"al", "cl", "dl", "bl", "ah", "ch", "dh", "bh"}};
    const std::string n = std::to_string(id);
    return k == Mm ? "mm" + n : k == Xmm ? "xmm" + n : k == St ? "st(" + n + ")" : names[k][id];
}

int Width(Kind k)
{
    // Kinds other than R16 and R8 report 4, which is right for R32 only. The MMX and XMM rows of
    // the immediate table use the kSimdShift style, for which ImmText ignores the width.
    return k == R16 ? 2 : k == R8 ? 1 : 4;
}

// How an immediate shows: truncated to the operand width, or as a shift count (0 emits nothing,
// 1 takes the short form and shows as "1"), or as an SSE shift count (always emitted).
enum ImmStyle
{
    kAlu,
    kShift,
    kSimdShift
};

// Gives the immediate as it should read back from the encoded bytes, which may be narrower than
// the value passed in. For -0x80 an ALU operand of width 1 shows 0x80, width 2 shows 0xFF80 and
// width 4 shows 0xFFFFFF80.
std::string ImmText(ImmStyle style, int width, s32 v)
{
    // Only the low byte of a count is encoded, so it alone decides whether the short form is
    // expected. SSE shift counts skip this test and show a count of 1 as a hexadecimal byte.
    if (style == kShift && (v & 0xFF) == 1)
        return "1";
    if (style != kAlu)
        return Hex(u8(v));
    return Hex(width == 1 ? u8(v) : width == 2 ? u16(v) : u32(v));
}

// For these mnemonics the callers pass the immediate through ComparedImm with the operand width,
// and they use the adjusted value both in the expected text and in the emit call.
bool Compares(const std::string& mnemonic)
{
    return mnemonic == "cmp" || mnemonic == "test";
}

std::string Abs(int size, u32 address)
{
    return SizeWord(size) + "ds:" + Hex(address);
}

// The pairs 0, 7 and 7, 0 show up swapped register fields and cover the accumulator on either
// side. The pair 5, 5 exercises moves of a register to itself, which some entries drop.
const int regPairs[][2] = {{1, 2}, {0, 7}, {7, 0}, {5, 5}};
// Unaligned, aligned (MOVUPS takes the aligned encoding there) and in the upper half.
const u32 addresses[] = {0x12345674, 0x1000, 0x80001238};
std::vector<s32> Immediates(ImmStyle style)
{
    // The first three values fit a sign-extended byte, including both of its limits 0x7F and
    // -0x80. At 32 bits 0x80 is the first value that does not fit, and the last one needs all four
    // bytes. Narrower operands get the same values, truncated.
    if (style == kAlu)
        return {1, 0x7F, -0x80, 0x80, 0x12345678};
    // Zero must emit nothing and 1 takes the short form, while 5 and 31 need a count byte, 31
    // being the largest count a 32-bit shift uses.
    if (style == kShift)
        return {0, 1, 5, 31};
    return {1, 4, 15};
}
// The base-plus-displacement forms of the shared table (no index register).
const MemForm* const baseDispForms[] = {&memForms[0], &memForms[1], &memForms[2], &memForms[3],
                                        &memForms[5], &memForms[6], &memForms[8]};

// The function takes the destination first and the source second, in the order of the expected
// text. The two kinds may differ, as in movd between an XMM and a general register, and each one
// names its own operand.
struct RegRegEntry
{
    void (*fn)(int, int);
    const char* name;
    Kind to, from;
    bool dropsSame = false; // a move of a register to itself emits nothing
};

// MOVQ between XMM registers is not marked as dropped for equal registers, because it clears the
// upper half and so has an effect. MOVSS and MOVSD between registers change only the low element,
// so a move onto itself does nothing.
const RegRegEntry regRegEntries[] = {
    {xADD_R32_R32, "add", R32, R32},
    {xCMP_R32_R32, "cmp", R32, R32},
    {xCMP_R16_R16, "cmp", R16, R16},
    {xOR_R32_R32, "or", R32, R32},
    {xOR_R16_R16, "or", R16, R16},
    {xOR_R8_R8, "or", R8, R8},
    {xSBB_R32_R32, "sbb", R32, R32},
    {xAND_R32_R32, "and", R32, R32},
    {xAND_R16_R16, "and", R16, R16},
    {xSUB_R32_R32, "sub", R32, R32},
    {xSUB_R16_R16, "sub", R16, R16},
    {xXOR_R32_R32, "xor", R32, R32},
    {xMOV_R32_R32, "mov", R32, R32, true},
    {xMOVSX_R32_R16, "movsx", R32, R16},
    {xMOVZX_R32_R16, "movzx", R32, R16},
    {xMOVSX_R32_R8, "movsx", R32, R8},
    {xMOVZX_R32_R8, "movzx", R32, R8},
    {xTEST_R32_R32, "test", R32, R32},
    {xTEST_R16_R16, "test", R16, R16},
    {xBSR_R32_R32, "bsr", R32, R32},
    {xCMOVE_R32_R32, "cmove", R32, R32},
    {xMOVQ_Mm_Mm, "movq", Mm, Mm, true},
    {xMOVD_Mm_R32, "movd", Mm, R32},
    {xMOVD_R32_Mm, "movd", R32, Mm},
    {xPAND_Mm_Mm, "pand", Mm, Mm},
    {xPOR_Mm_Mm, "por", Mm, Mm},
    {xPXOR_Mm_Mm, "pxor", Mm, Mm},
    {xPSLLQ_Mm_Mm, "psllq", Mm, Mm},
    {xPSRLQ_Mm_Mm, "psrlq", Mm, Mm},
    {xPSUBD_Mm_Mm, "psubd", Mm, Mm},
    {xPCMPGTD_Mm_Mm, "pcmpgtd", Mm, Mm},
    {xPUNPCKHDQ_Mm_Mm, "punpckhdq", Mm, Mm},
    {xPUNPCKLDQ_Mm_Mm, "punpckldq", Mm, Mm},
    {xPAND_Xmm_Xmm, "pand", Xmm, Xmm},
    {xPANDN_Xmm_Xmm, "pandn", Xmm, Xmm},
    {xPOR_Xmm_Xmm, "por", Xmm, Xmm},
    {xPXOR_Xmm_Xmm, "pxor", Xmm, Xmm},
    {xPADDB_Xmm_Xmm, "paddb", Xmm, Xmm},
    {xPADDW_Xmm_Xmm, "paddw", Xmm, Xmm},
    {xPADDD_Xmm_Xmm, "paddd", Xmm, Xmm},
    {xPADDQ_Xmm_Xmm, "paddq", Xmm, Xmm},
    {xPADDSB_Xmm_Xmm, "paddsb", Xmm, Xmm},
    {xPADDSW_Xmm_Xmm, "paddsw", Xmm, Xmm},
    {xPADDUSB_Xmm_Xmm, "paddusb", Xmm, Xmm},
    {xPADDUSW_Xmm_Xmm, "paddusw", Xmm, Xmm},
    {xPSUBB_Xmm_Xmm, "psubb", Xmm, Xmm},
    {xPSUBW_Xmm_Xmm, "psubw", Xmm, Xmm},
    {xPSUBD_Xmm_Xmm, "psubd", Xmm, Xmm},
    {xPSUBQ_Xmm_Xmm, "psubq", Xmm, Xmm},
    {xPSUBSB_Xmm_Xmm, "psubsb", Xmm, Xmm},
    {xPSUBSW_Xmm_Xmm, "psubsw", Xmm, Xmm},
    {xPSUBUSB_Xmm_Xmm, "psubusb", Xmm, Xmm},
    {xPSUBUSW_Xmm_Xmm, "psubusw", Xmm, Xmm},
    {xPCMPEQB_Xmm_Xmm, "pcmpeqb", Xmm, Xmm},
    {xPCMPEQW_Xmm_Xmm, "pcmpeqw", Xmm, Xmm},
    {xPCMPEQD_Xmm_Xmm, "pcmpeqd", Xmm, Xmm},
    {xPCMPGTB_Xmm_Xmm, "pcmpgtb", Xmm, Xmm},
    {xPCMPGTW_Xmm_Xmm, "pcmpgtw", Xmm, Xmm},
    {xPCMPGTD_Xmm_Xmm, "pcmpgtd", Xmm, Xmm},
    {xPUNPCKHDQ_Xmm_Xmm, "punpckhdq", Xmm, Xmm},
    {xPUNPCKLDQ_Xmm_Xmm, "punpckldq", Xmm, Xmm},
    {xPUNPCKHBW_Xmm_Xmm, "punpckhbw", Xmm, Xmm},
    {xPUNPCKLBW_Xmm_Xmm, "punpcklbw", Xmm, Xmm},
    {xPUNPCKLWD_Xmm_Xmm, "punpcklwd", Xmm, Xmm},
    {xPUNPCKHWD_Xmm_Xmm, "punpckhwd", Xmm, Xmm},
    {xPUNPCKLQDQ_Xmm_Xmm, "punpcklqdq", Xmm, Xmm},
    {xPUNPCKHQDQ_Xmm_Xmm, "punpckhqdq", Xmm, Xmm},
    {xPMULLW_Xmm_Xmm, "pmullw", Xmm, Xmm},
    {xPMULHW_Xmm_Xmm, "pmulhw", Xmm, Xmm},
    {xPMULUDQ_Xmm_Xmm, "pmuludq", Xmm, Xmm},
    {xPMULDQ_Xmm_Xmm, "pmuldq", Xmm, Xmm},
    {xPMAXSW_Xmm_Xmm, "pmaxsw", Xmm, Xmm},
    {xPMINSW_Xmm_Xmm, "pminsw", Xmm, Xmm},
    {xPMAXSD_Xmm_Xmm, "pmaxsd", Xmm, Xmm},
    {xPMINSD_Xmm_Xmm, "pminsd", Xmm, Xmm},
    {xPACKSSDW_Xmm_Xmm, "packssdw", Xmm, Xmm},
    {xPACKUSWB_Xmm_Xmm, "packuswb", Xmm, Xmm},
    {xPABSW_Xmm_Xmm, "pabsw", Xmm, Xmm},
    {xPABSD_Xmm_Xmm, "pabsd", Xmm, Xmm},
    {xPMADDWD_Xmm_Xmm, "pmaddwd", Xmm, Xmm},
    {xPMOVSXDQ_Xmm_Xmm, "pmovsxdq", Xmm, Xmm},
    {xPSLLD_Xmm_Xmm, "pslld", Xmm, Xmm},
    {xPSRLD_Xmm_Xmm, "psrld", Xmm, Xmm},
    {xPSRAD_Xmm_Xmm, "psrad", Xmm, Xmm},
    {xANDPS_Xmm_Xmm, "andps", Xmm, Xmm},
    {xANDNPS_Xmm_Xmm, "andnps", Xmm, Xmm},
    {xORPS_Xmm_Xmm, "orps", Xmm, Xmm},
    {xXORPS_Xmm_Xmm, "xorps", Xmm, Xmm},
    {xXORPD_Xmm_Xmm, "xorpd", Xmm, Xmm},
    {xSUBPS_Xmm_Xmm, "subps", Xmm, Xmm},
    {xSUBSS_Xmm_Xmm, "subss", Xmm, Xmm},
    {xSUBSD_Xmm_Xmm, "subsd", Xmm, Xmm},
    {xADDPS_Xmm_Xmm, "addps", Xmm, Xmm},
    {xADDSS_Xmm_Xmm, "addss", Xmm, Xmm},
    {xADDSD_Xmm_Xmm, "addsd", Xmm, Xmm},
    {xMULPS_Xmm_Xmm, "mulps", Xmm, Xmm},
    {xMULSS_Xmm_Xmm, "mulss", Xmm, Xmm},
    {xMULSD_Xmm_Xmm, "mulsd", Xmm, Xmm},
    {xDIVSS_Xmm_Xmm, "divss", Xmm, Xmm},
    {xDIVSD_Xmm_Xmm, "divsd", Xmm, Xmm},
    {xMINPD_Xmm_Xmm, "minpd", Xmm, Xmm},
    {xMINSS_Xmm_Xmm, "minss", Xmm, Xmm},
    {xMINSD_Xmm_Xmm, "minsd", Xmm, Xmm},
    {xMAXPD_Xmm_Xmm, "maxpd", Xmm, Xmm},
    {xMAXSS_Xmm_Xmm, "maxss", Xmm, Xmm},
    {xMAXSD_Xmm_Xmm, "maxsd", Xmm, Xmm},
    {xSQRTSS_Xmm_Xmm, "sqrtss", Xmm, Xmm},
    {xSQRTSD_Xmm_Xmm, "sqrtsd", Xmm, Xmm},
    {xHADDPS_Xmm_Xmm, "haddps", Xmm, Xmm},
    {xUCOMISS_Xmm_Xmm, "ucomiss", Xmm, Xmm},
    {xUCOMISD_Xmm_Xmm, "ucomisd", Xmm, Xmm},
    {xCMPEQPS_Xmm_Xmm, "cmpeqps", Xmm, Xmm},
    {xCMPEQSS_Xmm_Xmm, "cmpeqss", Xmm, Xmm},
    {xCMPLTPS_Xmm_Xmm, "cmpltps", Xmm, Xmm},
    {xCMPNLEPS_Xmm_Xmm, "cmpnleps", Xmm, Xmm},
    {xUNPCKLPS_Xmm_Xmm, "unpcklps", Xmm, Xmm},
    {xUNPCKHPS_Xmm_Xmm, "unpckhps", Xmm, Xmm},
    {xMOVAPS_Xmm_Xmm, "movaps", Xmm, Xmm, true},
    {xMOVAPS_Xmm_Xmm_B, "movaps", Xmm, Xmm, true},
    {xMOVD_Xmm_R32, "movd", Xmm, R32},
    {xMOVD_R32_Xmm, "movd", R32, Xmm},
    {xMOVQ_Xmm_Xmm, "movq", Xmm, Xmm},
    {xMOVDQ2Q_Mm_Xmm, "movdq2q", Mm, Xmm},
    {xMOVQ2DQ_Xmm_Mm, "movq2dq", Xmm, Mm},
    {xMOVSS_Xmm_Xmm, "movss", Xmm, Xmm, true},
    {xMOVSD_Xmm_Xmm, "movsd", Xmm, Xmm, true},
    {xMOVLHPS_Xmm_Xmm, "movlhps", Xmm, Xmm},
    {xMOVHLPS_Xmm_Xmm, "movhlps", Xmm, Xmm},
    {xMOVMSKPS_R32_Xmm, "movmskps", R32, Xmm},
    {xCVTTSS2SI_R32_Xmm, "cvttss2si", R32, Xmm},
    {xCVTSS2SD_Xmm_Xmm, "cvtss2sd", Xmm, Xmm},
    {xCVTSD2SS_Xmm_Xmm, "cvtsd2ss", Xmm, Xmm},
    {xCVTDQ2PS_Xmm_Xmm, "cvtdq2ps", Xmm, Xmm},
    {xCVTTPS2DQ_Xmm_Xmm, "cvttps2dq", Xmm, Xmm},
};

// The kind fixes the register name and, for ALU rows, the width to which the immediate is cut. The
// style picks both the values tried and the way they are shown, so a shift filed as kAlu would be
// given unsuitable values and the wrong text.
struct RegImmEntry
{
    void (*fn)(int, s32);
    const char* name;
    Kind kind;
    ImmStyle style;
};

const RegImmEntry regImmEntries[] = {
    {xADD_R32_Imm, "add", R32, kAlu},
    {xADD_R16_Imm, "add", R16, kAlu},
    {xCMP_R32_Imm, "cmp", R32, kAlu},
    {xCMP_R16_Imm, "cmp", R16, kAlu},
    {xCMP_R8_Imm, "cmp", R8, kAlu},
    {xOR_R32_Imm, "or", R32, kAlu},
    {xOR_R16_Imm, "or", R16, kAlu},
    {xADC_R32_Imm, "adc", R32, kAlu},
    {xAND_R32_Imm, "and", R32, kAlu},
    {xAND_R16_Imm, "and", R16, kAlu},
    {xAND_R8_Imm, "and", R8, kAlu},
    {xSUB_R32_Imm, "sub", R32, kAlu},
    {xSUB_R16_Imm, "sub", R16, kAlu},
    {xXOR_R32_Imm, "xor", R32, kAlu},
    {xTEST_R32_Imm32, "test", R32, kAlu},
    {xTEST_R8_Imm8, "test", R8, kAlu},
    {xSHL_R32_Imm8, "shl", R32, kShift},
    {xSHL_R16_Imm8, "shl", R16, kShift},
    {xSHL_R8_Imm8, "shl", R8, kShift},
    {xSHR_R32_Imm8, "shr", R32, kShift},
    {xSAR_R32_Imm8, "sar", R32, kShift},
    {xSAR_R16_Imm8, "sar", R16, kShift},
    {xPSLLQ_Mm_Imm8, "psllq", Mm, kSimdShift},
    {xPSRLQ_Mm_Imm8, "psrlq", Mm, kSimdShift},
    {xPSRAD_Mm_Imm8, "psrad", Mm, kSimdShift},
    {xPSLLQ_Xmm_Imm8, "psllq", Xmm, kSimdShift},
    {xPSLLD_Xmm_Imm8, "pslld", Xmm, kSimdShift},
    {xPSLLW_Xmm_Imm8, "psllw", Xmm, kSimdShift},
    {xPSLLDQ_Xmm_Imm8, "pslldq", Xmm, kSimdShift},
    {xPSRLQ_Xmm_Imm8, "psrlq", Xmm, kSimdShift},
    {xPSRLD_Xmm_Imm8, "psrld", Xmm, kSimdShift},
    {xPSRLW_Xmm_Imm8, "psrlw", Xmm, kSimdShift},
    {xPSRLDQ_Xmm_Imm8, "psrldq", Xmm, kSimdShift},
    {xPSRAD_Xmm_Imm8, "psrad", Xmm, kSimdShift},
    {xPSRAW_Xmm_Imm8, "psraw", Xmm, kSimdShift},
};

// The memory size is stored apart from the kind because the two differ in many rows: addss reads 4
// bytes into an XMM register, and movzx reads 2 bytes into a 32-bit one. It selects the size word
// in the text.
struct MemEntry
{
    const char* name;
    Kind kind;
    int memSize;
    bool moffs = false;                // the accumulator form spells the address without a size word
    const char* alignedName = nullptr; // the name used for a 16-byte aligned address
};

// The shared description is a base class, so each row has an inner brace pair for it, followed by
// the function. Loads take the register first and the address second.
struct RegMemEntry : MemEntry
{
    void (*fn)(int, uptr);
};
// Stores take the address first. The parameter types differ from those of a load, and
// AddMemoryShapes swaps the arguments to match.
struct MemRegEntry : MemEntry
{
    void (*fn)(uptr, int);
};

// Only mov is marked for the accumulator form here. Rows such as add and cmp also run with EAX,
// but their address keeps its size word. The movups row expects the name movaps at an aligned
// address, while the movaps row expects that name at each address.
const RegMemEntry regMemEntries[] = {
    {{"add", R32, 4}, xADD_R32_M32},
    {{"cmp", R32, 4}, xCMP_R32_M32},
    {{"cmp", R16, 2}, xCMP_R16_M16},
    {{"or", R32, 4}, xOR_R32_M32},
    {{"or", R16, 2}, xOR_R16_M16},
    {{"adc", R32, 4}, xADC_R32_M32},
    {{"and", R32, 4}, xAND_R32_M32},
    {{"and", R16, 2}, xAND_R16_M16},
    {{"sub", R32, 4}, xSUB_R32_M32},
    {{"xor", R32, 4}, xXOR_R32_M32},
    {{"mov", R32, 4, true}, xMOV_R32_M32},
    {{"movzx", R32, 2}, xMOVZX_R32_M16},
    {{"movq", Mm, 8}, xMOVQ_Mm_M64},
    {{"movd", Mm, 4}, xMOVD_Mm_M32},
    {{"pand", Xmm, 16}, xPAND_Xmm_M128},
    {{"por", Xmm, 16}, xPOR_Xmm_M128},
    {{"pxor", Xmm, 16}, xPXOR_Xmm_M128},
    {{"paddd", Xmm, 16}, xPADDD_Xmm_M128},
    {{"paddq", Xmm, 16}, xPADDQ_Xmm_M128},
    {{"psubd", Xmm, 16}, xPSUBD_Xmm_M128},
    {{"psubq", Xmm, 16}, xPSUBQ_Xmm_M128},
    {{"pcmpeqd", Xmm, 16}, xPCMPEQD_Xmm_M128},
    {{"pcmpgtd", Xmm, 16}, xPCMPGTD_Xmm_M128},
    {{"punpcklqdq", Xmm, 16}, xPUNPCKLQDQ_Xmm_M128},
    {{"punpckhqdq", Xmm, 16}, xPUNPCKHQDQ_Xmm_M128},
    {{"pminsd", Xmm, 16}, xPMINSD_Xmm_M128},
    {{"pminud", Xmm, 16}, xPMINUD_Xmm_M128},
    {{"andps", Xmm, 16}, xANDPS_Xmm_M128},
    {{"andpd", Xmm, 16}, xANDPD_Xmm_M128},
    {{"orps", Xmm, 16}, xORPS_Xmm_M128},
    {{"xorps", Xmm, 16}, xXORPS_Xmm_M128},
    {{"subss", Xmm, 4}, xSUBSS_Xmm_M32},
    {{"addss", Xmm, 4}, xADDSS_Xmm_M32},
    {{"mulps", Xmm, 16}, xMULPS_Xmm_M128},
    {{"mulss", Xmm, 4}, xMULSS_Xmm_M32},
    {{"divss", Xmm, 4}, xDIVSS_Xmm_M32},
    {{"minps", Xmm, 16}, xMINPS_Xmm_M128},
    {{"minss", Xmm, 4}, xMINSS_Xmm_M32},
    {{"maxps", Xmm, 16}, xMAXPS_Xmm_M128},
    {{"maxss", Xmm, 4}, xMAXSS_Xmm_M32},
    {{"ucomiss", Xmm, 4}, xUCOMISS_Xmm_M32},
    {{"ucomisd", Xmm, 8}, xUCOMISD_Xmm_M64},
    {{"movups", Xmm, 16, false, "movaps"}, xMOVUPS_Xmm_M128},
    {{"movaps", Xmm, 16}, xMOVAPS_Xmm_M128},
    {{"movd", Xmm, 4}, xMOVD_Xmm_M32},
    {{"movq", Xmm, 8}, xMOVQ_Xmm_M64},
    {{"movss", Xmm, 4}, xMOVSS_Xmm_M32},
    {{"movlps", Xmm, 8}, xMOVLPS_Xmm_M64},
    {{"movhps", Xmm, 8}, xMOVHPS_Xmm_M64},
    {{"cvttss2si", R32, 4}, xCVTTSS2SI_R32_M32},
    {{"cvtsi2ss", Xmm, 4}, xCVTSI2SS_Xmm_M32},
};

const MemRegEntry memRegEntries[] = {
    {{"add", R32, 4}, xADD_M32_R32},         {{"or", R32, 4}, xOR_M32_R32},
    {{"and", R32, 4}, xAND_M32_R32},         {{"sub", R32, 4}, xSUB_M32_R32},
    {{"xor", R32, 4}, xXOR_M32_R32},         {{"mov", R32, 4, true}, xMOV_M32_R32},
    {{"mov", R16, 2, true}, xMOV_M16_R16},   {{"movq", Mm, 8}, xMOVQ_M64_Mm},
    {{"movd", Mm, 4}, xMOVD_M32_Mm},         {{"movups", Xmm, 16, false, "movaps"}, xMOVUPS_M128_Xmm},
    {{"movaps", Xmm, 16}, xMOVAPS_M128_Xmm}, {{"movd", Xmm, 4}, xMOVD_M32_Xmm},
    {{"movq", Xmm, 8}, xMOVQ_M64_Xmm},       {{"movss", Xmm, 4}, xMOVSS_M32_Xmm},
    {{"movlps", Xmm, 8}, xMOVLPS_M64_Xmm},   {{"movhps", Xmm, 8}, xMOVHPS_M64_Xmm},
};

std::string MemText(const MemEntry& e, int reg, u32 address)
{
    // The accumulator form applies to register 0 alone, so the same mov row expects a size word
    // for registers 3 and 6 and none for EAX or AX.
    return e.moffs && reg == 0 ? "ds:" + Hex(address) : Abs(e.memSize, address);
}

std::string MemName(const MemEntry& e, u32 address)
{
    // The low four bits decide alignment to 16 bytes. Of the addresses swept, 0x1000 has them
    // clear and takes the aligned name; 0x12345674 and 0x80001238 leave 4 and 8, so they keep the
    // plain one.
    return e.alignedName && (address & 15) == 0 ? e.alignedName : e.name;
}

// The memory size does double duty: it selects the size word of the address and the width to which
// an ALU immediate is truncated. With size 2, for instance, 0x12345678 is expected as 0x5678.
struct MemImmEntry
{
    void (*fn)(uptr, s32);
    const char* name;
    int memSize;
    ImmStyle style;
};

const MemImmEntry memImmEntries[] = {
    {xADD_M32_Imm, "add", 4, kAlu},     {xADD_M16_Imm, "add", 2, kAlu},    {xCMP_M32_Imm, "cmp", 4, kAlu},
    {xCMP_M16_Imm, "cmp", 2, kAlu},     {xOR_M32_Imm, "or", 4, kAlu},      {xOR_M8_Imm, "or", 1, kAlu},
    {xADC_M32_Imm, "adc", 4, kAlu},     {xAND_M32_Imm, "and", 4, kAlu},    {xSUB_M32_Imm, "sub", 4, kAlu},
    {xXOR_M32_Imm, "xor", 4, kAlu},     {xMOV_M32_Imm32, "mov", 4, kAlu},  {xMOV_M16_Imm16, "mov", 2, kAlu},
    {xTEST_M32_Imm32, "test", 4, kAlu}, {xSHL_M32_Imm8, "shl", 4, kShift}, {xSHR_M32_Imm8, "shr", 4, kShift},
    {xSAR_M32_Imm8, "sar", 4, kShift},
};

// One register operand; the format holds "%" where the register goes.
struct RegEntry
{
    void (*fn)(int);
    const char* format;
    Kind kind;
};

// The format is needed because the register is not in the same place in each row: "shl %,cl" has
// it first and "fsub st,%" last. Rows of the St kind fill the gap with a name such as st(3).
const RegEntry regEntries[] = {
    {xSHL_R32_Cl, "shl %,cl", R32},  {xSHR_R32_Cl, "shr %,cl", R32},  {xSAR_R32_Cl, "sar %,cl", R32},
    {xINC_R32, "inc %", R32},        {xDEC_R32, "dec %", R32},        {xNOT_R32, "not %", R32},
    {xNEG_R32, "neg %", R32},        {xNEG_R16, "neg %", R16},        {xDIV_R32, "div %", R32},
    {xIDIV_R32, "idiv %", R32},      {xSETL_R8, "setl %", R8},        {xSETG_R8, "setg %", R8},
    {xSETA_R8, "seta %", R8},        {xSETB_R8, "setb %", R8},        {xSETNE_R8, "setne %", R8},
    {xSETE_R8, "sete %", R8},        {xPUSH_R32, "push %", R32},      {xJMP_R32, "jmp %", R32},
    {xFLD_St, "fld %", St},          {xFSTP_St, "fstp %", St},        {xFXCH_St, "fxch %", St},
    {xFADD_St_St0, "fadd %,st", St}, {xFSUB_St0_St, "fsub st,%", St},
};

std::string Fill(const char* format, const std::string& operand)
{
    std::string s = format;
    // The format must contain a "%". Without one, find returns npos and replace throws
    // std::out_of_range. Just the first "%" is replaced, so a format can hold one register.
    return s.replace(s.find('%'), 1, operand);
}

struct MemOnlyEntry
{
    void (*fn)(uptr);
    const char* name;
};

// These rows carry no size, because AddMemoryShapes spells the operand of each as 4 bytes. An
// entry that reads or writes another width would need a size field of its own.
const MemOnlyEntry memOnlyEntries[] = {{xNOT_M32, "not"},  {xMUL_M32, "mul"}, {xIMUL_M32, "imul"},
                                       {xJMP_M32, "jmp"},  {xFLD_M32, "fld"}, {xFSTP_M32, "fstp"},
                                       {xFMUL_M32, "fmul"}};

// With no operands to bind, the function itself is handed to the sweep as the emit step, and the
// text is used as it stands.
struct PlainEntry
{
    void (*fn)();
    const char* text;
};

const PlainEntry plainEntries[] = {
    {xCDQ, "cdq"},       {xCWDE, "cwde"},     {xLAHF, "lahf"},       {xEMMS, "emms"},
    {xFLD1, "fld1"},     {xFLDL2E, "fldl2e"}, {xFRNDINT, "frndint"}, {xF2XM1, "f2xm1"},
    {xFSCALE, "fscale"}, {xFPATAN, "fpatan"}, {xFSIN, "fsin"},       {xFEMMS, "femms"},
};

// The register kinds are separate because the word and dword transfers cross register files:
// pextrw has a general register as destination, and pinsrw and pinsrd have one as source.
struct RegRegImmEntry
{
    void (*fn)(int, int, s32);
    const char* name;
    Kind to, from;
};

const RegRegImmEntry regRegImmEntries[] = {
    {xPSHUFW_Mm_Mm_Imm8, "pshufw", Mm, Mm},         {xSHUFPS_Xmm_Xmm_Imm8, "shufps", Xmm, Xmm},
    {xPSHUFD_Xmm_Xmm_Imm8, "pshufd", Xmm, Xmm},     {xPSHUFLW_Xmm_Xmm_Imm8, "pshuflw", Xmm, Xmm},
    {xPSHUFHW_Xmm_Xmm_Imm8, "pshufhw", Xmm, Xmm},   {xPEXTRW_R32_Xmm_Imm8, "pextrw", R32, Xmm},
    {xPINSRW_Xmm_R32_Imm8, "pinsrw", Xmm, R32},     {xPINSRD_Xmm_R32_Imm8, "pinsrd", Xmm, R32},
    {xINSERTPS_Xmm_Xmm_Imm8, "insertps", Xmm, Xmm}, {xDPPS_Xmm_Xmm_Imm8, "dpps", Xmm, Xmm},
    {xBLENDPS_Xmm_Xmm_Imm8, "blendps", Xmm, Xmm},
};

// Base-plus-displacement forms: (register, base, disp) loads and (base, register, disp) stores.
struct BaseDispEntry
{
    void (*fn)(int, int, s32);
    const char* name;
    Kind kind;
    int memSize;
    // Loads and stores share one function type with two leading ints, so the compiler cannot
    // notice a wrong flag here. The flag decides both the argument order of the call and the
    // operand order of the text.
    bool store;
};

const BaseDispEntry baseDispEntries[] = {
    {xMOV_R32_BaseDisp, "mov", R32, 4, false},       {xMOV_BaseDisp_R32, "mov", R32, 4, true},
    {xMOVZX_R32_BaseDisp16, "movzx", R32, 2, false}, {xMOVUPS_Xmm_BaseDisp, "movups", Xmm, 16, false},
    {xMOVUPS_BaseDisp_Xmm, "movups", Xmm, 16, true}, {xMOVAPS_Xmm_BaseDisp, "movaps", Xmm, 16, false},
    {xMOVAPS_BaseDisp_Xmm, "movaps", Xmm, 16, true}, {xMOVSS_Xmm_BaseDisp, "movss", Xmm, 4, false},
    {xMOVSS_BaseDisp_Xmm, "movss", Xmm, 4, true},    {xMOVLPS_Xmm_BaseDisp, "movlps", Xmm, 8, false},
    {xMOVLPS_BaseDisp_Xmm, "movlps", Xmm, 8, true},  {xMOVHPS_Xmm_BaseDisp, "movhps", Xmm, 8, false},
    {xMOVHPS_BaseDisp_Xmm, "movhps", Xmm, 8, true},
};

// Covers the shapes without a memory operand. Each row is turned into an expected text plus a
// lambda that performs the emission, so a new instruction of a known shape needs only a new row in
// its table.
void AddRegisterShapes(Sweep& s)
{
    for (const RegRegEntry& e : regRegEntries)
        for (const auto& p : regPairs)
        {
            const int a = p[0], b = p[1];
            const std::string text = std::string(e.name) + " " + Reg(e.to, a) + "," + Reg(e.from, b);
            // The function pointer is copied to a local so that the lambda can hold it by value
            // and does not refer to the loop variable.
            auto fn = e.fn;
            // The expected text is empty where a move to the same register should vanish. The
            // second text still spells the instruction out, for example "mov ebp,ebp".
            s.Add(e.dropsSame && a == b ? "" : text, text, [fn, a, b] { fn(a, b); });
        }
    for (const RegImmEntry& e : regImmEntries)
        for (int r : {0, 1, 6})
        {
            for (s32 v : Immediates(e.style))
            {
                // The adjusted immediate replaces v from here on. If the text used one value and
                // the call the other, the comparison would fail for reasons unrelated to the
                // encoding.
                const s32 imm = Compares(e.name) ? ComparedImm(Width(e.kind), v) : v;
                const std::string text = std::string(e.name) + " " + Reg(e.kind, r) + ",";
                const bool none = e.style == kShift && imm == 0;
                auto fn = e.fn;
                // The two texts treat the immediate differently. The first shows it as encoded,
                // cut to the operand width or written as "1" for a short shift; the second keeps
                // the full 32 bits. A general-purpose shift by 0 expects no output.
                s.Add(none ? "" : text + ImmText(e.style, Width(e.kind), imm), text + Hex(u32(imm)),
                      [fn, r, imm] { fn(r, imm); });
            }
        }
    for (const RegEntry& e : regEntries)
        for (int r : {0, 3, 7})
        {
            auto fn = e.fn;
            s.Add(Fill(e.format, Reg(e.kind, r)), [fn, r] { fn(r); });
        }
    for (const PlainEntry& e : plainEntries)
        s.Add(e.text, e.fn);
    for (const RegRegImmEntry& e : regRegImmEntries)
        for (const auto& p : regPairs)
            for (s32 imm : {0x1B, 0xFF, 0x103})
            {
                const int a = p[0], b = p[1];
                auto fn = e.fn;
                // Only the low byte of the immediate can be encoded. The value 0x103 tests this:
                // it must show as 0x03 and not disturb the bytes around it.
                s.Add(std::string(e.name) + " " + Reg(e.to, a) + "," + Reg(e.from, b) + "," + Hex(u8(imm)),
                      [fn, a, b, imm] { fn(a, b, imm); });
            }
}

// Runs the absolute-address tables once per address and then the base-plus-displacement table once
// per memory form. Addresses appear only in the encoding and the expected text; nothing in this
// function reads or writes through them.
void AddMemoryShapes(Sweep& s)
{
    for (u32 address : addresses)
    {
        for (const RegMemEntry& e : regMemEntries)
            for (int r : {0, 3, 6})
            {
                auto fn = e.fn;
                // Register 0 is among those tried because the accumulator has its own form for
                // mov, which MemText spells differently. The name also depends on the address, so
                // both parts of the text are rebuilt for each combination.
                s.Add(MemName(e, address) + " " + Reg(e.kind, r) + "," + MemText(e, r, address),
                      [fn, r, address] { fn(r, address); });
            }
        for (const MemRegEntry& e : memRegEntries)
            for (int r : {0, 3, 6})
            {
                auto fn = e.fn;
                s.Add(MemName(e, address) + " " + MemText(e, r, address) + "," + Reg(e.kind, r),
                      [fn, r, address] { fn(address, r); });
            }
        for (const MemImmEntry& e : memImmEntries)
            for (s32 v : Immediates(e.style))
            {
                // For memory operands the width comes from the row and not from a register kind,
                // so cmp on a 16-bit operand gets an immediate adjusted to 2 bytes.
                const s32 imm = Compares(e.name) ? ComparedImm(e.memSize, v) : v;
                const std::string text = std::string(e.name) + " " + Abs(e.memSize, address) + ",";
                const bool none = e.style == kShift && imm == 0;
                auto fn = e.fn;
                s.Add(none ? "" : text + ImmText(e.style, e.memSize, imm), text + Hex(u32(imm)),
                      [fn, address, imm] { fn(address, imm); });
            }
        for (const MemOnlyEntry& e : memOnlyEntries)
        {
            auto fn = e.fn;
            s.Add(std::string(e.name) + " " + Abs(4, address), [fn, address] { fn(address); });
        }
        // A register, an absolute address and an immediate together fit none of the tables, so
        // this shape is added by hand, once for each address.
        s.Add("shufps xmm2," + Abs(16, address) + ",0x4e",
              [address] { xSHUFPS_Xmm_M128_Imm8(2, address, 0x4E); });
    }
    for (const BaseDispEntry& e : baseDispEntries)
        for (const MemForm* m : baseDispForms)
            for (int r : {0, 5})
            {
                const std::string reg = Reg(e.kind, r), mem = m->Text(e.memSize);
                const std::string text =
                    std::string(e.name) + " " + (e.store ? mem + "," + reg : reg + "," + mem);
                auto fn = e.fn;
                // Base and displacement are copied out of the form so that the lambda captures
                // plain numbers. The text comes from the same form through Text, which keeps the
                // two sides in step.
                const int base = m->base;
                const s32 disp = m->disp;
                // A store passes the base first and a load passes the register first. Both are
                // ints, so exchanging them would still compile and would show only as swapped
                // operands in the encoding.
                s.Add(text, [fn, e, base, r, disp] { e.store ? fn(base, r, disp) : fn(r, base, disp); });
            }
    for (const MemForm* m : baseDispForms)
    {
        const int base = m->base;
        const s32 disp = m->disp;
        // The immediate comes before the displacement in the call, although the text names the
        // address first. The shufps call below has the same order after its register and base.
        s.Add("mov " + m->Text(4) + ",0x12345678",
              [base, disp] { xMOV_BaseDisp_Imm32(base, 0x12345678, disp); });
        s.Add("shufps xmm7," + m->Text(16) + ",0xb1",
              [base, disp] { xSHUFPS_Xmm_BaseDisp_Imm8(7, base, 0xB1, disp); });
    }
}

// LEA takes its flag-clobbering shortcuts, which may be longer than the LEA: no length bound.
void AddLea(Sweep& s)
{
    // A line break in the expected text separates two instructions. A displacement or shift of
    // zero reduces the sequence to the move, and if the registers are also equal nothing remains.
    // Where the destination is the index, as in edx from ecx + edx, a real LEA is expected,
    // because copying ecx into edx first would destroy the index.
    static const struct
    {
        const char* expect;
        void (*emit)();
    } cases[] = {
        {"mov eax,ecx\nadd eax,0x8", [] { xLEA_R32_BaseDisp(0, 1, 8); }},
        {"mov eax,esp\nadd eax,0x10", [] { xLEA_R32_BaseDisp(0, 4, 0x10); }},
        {"mov edx,ebx", [] { xLEA_R32_BaseDisp(2, 3, 0); }},
        {"", [] { xLEA_R32_BaseDisp(3, 3, 0); }},
        {"mov eax,ecx\nadd eax,edx", [] { xLEA_R32_BaseIndex(0, 1, 2); }},
        {"add eax,edx", [] { xLEA_R32_BaseIndex(0, 0, 2); }},
        {"lea edx,[ecx+edx*1]", [] { xLEA_R32_BaseIndex(2, 1, 2); }},
        {"mov eax,ecx\nshl eax,0x2", [] { xLEA_R32_IndexShift(0, 1, 2); }},
        {"mov esi,edi\nshl esi,0x3", [] { xLEA_R32_IndexShift(6, 7, 3); }},
        {"mov eax,ecx\nshl eax,1", [] { xLEA_R32_IndexShift(0, 1, 1); }},
        {"mov ebx,ebp", [] { xLEA_R32_IndexShift(3, 5, 0); }},
    };
    for (const auto& c : cases)
        s.Add(c.expect, "", c.emit);
}

// The typed forms follow xmmRegTypes of the source, whatever the destination holds.
void AddTyped(Sweep& s)
{
    static const struct
    {
        void (*fn)(int, int);
        const char *floatName, *intName;
    } typed[] = {{xOrTyped_Xmm_Xmm, "orps", "por"},
                 {xXorTyped_Xmm_Xmm, "xorps", "pxor"},
                 {xAndTyped_Xmm_Xmm, "andps", "pand"},
                 {xAndNotTyped_Xmm_Xmm, "andnps", "pandn"}};
    for (const auto& t : typed)
        for (s32 type : {0, 1})
        {
            auto fn = t.fn;
            s.Add(std::string(type ? t.floatName : t.intName) + " xmm3,xmm5",
                  [fn, type]
                  {
                      // The type is set inside the lambda, so it is in place when the instruction
                      // is emitted and not merely when the case is added.
                      xmmRegTypes[5] = type;
                      // The destination gets the opposite type. An entry that looked at register 3
                      // instead of register 5 would then choose the other instruction and fail the
                      // comparison.
                      xmmRegTypes[3] = !type;
                      fn(3, 5);
                      // The type array is shared with the rest of the emitter, so both entries go
                      // back to 0 before another case runs.
                      xmmRegTypes[3] = xmmRegTypes[5] = 0;
                  });
        }
    // Type 1 expects movss and type 0 movd. Here the XMM register is the source of a store, so its
    // own entry decides and there is no second register to set against it.
    for (s32 type : {0, 1})
        s.Add(std::string(type ? "movss " : "movd ") + Abs(4, 0x2000) + ",xmm6",
              [type]
              {
                  xmmRegTypes[6] = type;
                  xStoreTyped_M32_Xmm(0x2000, 6);
                  xmmRegTypes[6] = 0;
              });
}

// The raw jumps write the displacement as given; no length bound (as picks by distance).
void AddRawJumps(Sweep& s)
{
    static const struct
    {
        u8* (*fn)(s8);
        const char* name;
    } short8[] = {{xJMP_Rel8, "jmp"}, {xJE_Rel8, "je"},   {xJS_Rel8, "js"},   {xJNS_Rel8, "jns"},
                  {xJG_Rel8, "jg"},   {xJGE_Rel8, "jge"}, {xJL_Rel8, "jl"},   {xJA_Rel8, "ja"},
                  {xJAE_Rel8, "jae"}, {xJB_Rel8, "jb"},   {xJBE_Rel8, "jbe"}, {xJLE_Rel8, "jle"},
                  {xJNE_Rel8, "jne"}};
    // The near table stores a length because the forms differ: JMP has one opcode byte before its
    // four displacement bytes, and the conditional jumps have two. The short forms are 2 bytes
    // long without exception, so their table needs no such field.
    static const struct
    {
        u32* (*fn)(s32);
        const char* name;
        int length;
    } near32[] = {{xJMP_Rel32, "jmp", 5}, {xJE_Rel32, "je", 6},  {xJG_Rel32, "jg", 6},
                  {xJGE_Rel32, "jge", 6}, {xJL_Rel32, "jl", 6},  {xJLE_Rel32, "jle", 6},
                  {xJAE_Rel32, "jae", 6}, {xJNE_Rel32, "jne", 6}};
    for (const auto& j : short8)
    {
        auto fn = j.fn;
        // The number after "@" is counted from the start of the instruction, whereas the
        // displacement counts from its end, so the length is added. A displacement of 0x20 after a
        // 2-byte jump gives @34.
        s.Add(std::string(j.name) + " @" + std::to_string(2 + 0x20), "", [fn] { fn(0x20); });
    }
    for (const auto& j : near32)
    {
        auto fn = j.fn;
        // With 0x1234, which is 4660, the 5-byte JMP gives @4665 and the 6-byte conditional jumps
        // give @4666. A wrong length in the table would shift the expected target by the same
        // amount.
        s.Add(std::string(j.name) + " @" + std::to_string(j.length + 0x1234), "", [fn] { fn(0x1234); });
    }
}
} // namespace

// This is the one name here with external linkage. The groups can be added in another order, since
// the typed cases put back the register types they change.
void AddFlatCases(Sweep& s)
{
    AddRegisterShapes(s);
    AddMemoryShapes(s);
    AddLea(s);
    AddTyped(s);
    AddRawJumps(s);
}
