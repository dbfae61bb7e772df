#pragma once

// What the EE FPU translators share: the constants their emitted code reads, the clamps, the
// temporaries, the settings they are compiled for, and the case functions the entry translators
// hand to recCodegenFpuXmm. Guest FPRs live in the low lane of XMM registers; the other lanes of
// every mask leave the upper lanes of an operand alone.

#include "EE/R5900.h"
#include "System/Config.h"
#include "System/SysCoreThread.h"
#include "Utilities/Types.h"

// FCR31 bits.
constexpr u32 FPU_FLAG_C = 0x00800000;
constexpr u32 FPU_FLAG_I = 0x00020000;
constexpr u32 FPU_FLAG_D = 0x00010000;
constexpr u32 FPU_FLAG_O = 0x00008000;
constexpr u32 FPU_FLAG_U = 0x00004000;
constexpr u32 FPU_FLAG_SI = 0x00000040;
constexpr u32 FPU_FLAG_SD = 0x00000020;
constexpr u32 FPU_FLAG_SO = 0x00000010;
constexpr u32 FPU_FLAG_SU = 0x00000008;

alignas(16) extern const u32 clampMaxValues[4];
alignas(16) extern const u32 clampMinValues[4];
alignas(16) extern const u32 fpuSignMask[4];
alignas(16) extern const u32 fpuAbsMask[4];
// Where fpuFloat2 keeps the register it borrows when no temporary can be had.
alignas(16) extern u8 fpuClampSave[16];

// Settings the translators are compiled for: the CPU settings record and the EE's control word.
inline const RecompilerConfig& fpuRecSettings()
{
    return emuConfig.Cpu.Recompiler;
}
inline bool fpuOverflowOn()
{
    return fpuRecSettings().fpuOverflow;
}
inline bool fpuExtraOn()
{
    return fpuRecSettings().fpuExtraOverflow;
}
inline bool fpuFullOn()
{
    return fpuRecSettings().fpuFullMode;
}
inline const SseMxcsr& eeMxcsr()
{
    return fpuMxcsr;
}

uptr fpuFprAddr(int fpr);
uptr fpuFcr31Addr();
uptr fpuAccAddr();
uptr fpuAccFlagAddr();

// fs, ft and fd of the instruction being compiled.
int fpuFs();
int fpuFt();
int fpuFd();

// Temporaries ---------------------------------------------------------------------------------

// Registers an FPU case uses for the length of one instruction (its operands, destination and
// temporaries). A temporary that cannot be allocated is borrowed from a register outside this
// set: saved first and given back afterwards, so that nothing cached is clobbered.
extern u8 fpuBusyRegs;
// Starts a case: the registers of the info word are busy.
void fpuBeginCase(u32 info);

class FpuXmmTemp
{
public:
    // error: the line written when no free register can be had (nullptr: none). save: where a
    // borrowed register is kept (nullptr: its slot of the emitter's save area).
    explicit FpuXmmTemp(const char* error = nullptr, u8* save = nullptr);
    ~FpuXmmTemp() { Release(); }
    FpuXmmTemp(const FpuXmmTemp&) = delete;
    FpuXmmTemp& operator=(const FpuXmmTemp&) = delete;

    int Reg() const { return m_reg; }
    bool Borrowed() const { return m_save != nullptr; }
    // Frees or gives back the register; emits the restore of a borrowed one.
    void Release();

private:
    int m_reg;
    u8* m_save = nullptr;
};

// ecx and edx are scratch to a translator: whatever the allocator keeps there goes home first.
void fpuFreeScratch(int x86reg);

// An x86 temporary; eax (scratch in every translator) when none can be had. fixed: that register
// (ecx or edx), whatever it held going home first.
class FpuX86Temp
{
public:
    explicit FpuX86Temp(const char* error, int fixed = -1);
    ~FpuX86Temp() { Release(); }
    FpuX86Temp(const FpuX86Temp&) = delete;
    FpuX86Temp& operator=(const FpuX86Temp&) = delete;

    int Reg() const { return m_reg; }
    void Release();

private:
    int m_reg;
    bool m_allocated;
};

// Clamps ------------------------------------------------------------------------------------

// NaNs become +fmax, infinities fmax of their sign.
void fpuClamp(int xmm);
// Sign-preserving clamp when fpuOverflow is set; temp is a register the caller already holds
// (-1: take one). Must not be emitted inside a conditional path without a temp: taking one may
// spill a cached register on one path only.
void fpuFloat2(int xmm, int temp = -1);
// The same whatever fpuOverflow says.
void fpuFloat2Always(int xmm, int temp = -1);

// Operands ----------------------------------------------------------------------------------

// MOVSS dst, S (or [fs] when S is not in a register); likewise T / [ft] and ACC / [ACC].
void fpuLoadS(int dst, u32 info);
void fpuLoadT(int dst, u32 info);
void fpuLoadAcc(int dst, u32 info);
bool fpuHasS(u32 info);
bool fpuHasT(u32 info);
int fpuRegS(u32 info);
int fpuRegT(u32 info);
int fpuRegD(u32 info);
int fpuRegAcc(u32 info);

// The tail of the compares: C set when the condition holds after the compare, else cleared.
void fpuEmitConditionTail(int cc);

// Rounding switches: LDMXCSR of eeMxcsr with another rounding mode around one operation, only
// when eeMxcsr rounds otherwise. Begin returns whether it switched; End gives eeMxcsr back.
bool fpuBeginRounding(u32 mode, u32& word);
void fpuEndRounding(bool switched);

// Fast cases ----------------------------------------------------------------------------------

void recADD_S_xmm(u32 info);
void recADDA_S_xmm(u32 info);
void recSUB_S_xmm(u32 info);
void recSUBA_S_xmm(u32 info);
void recMUL_S_xmm(u32 info);
void recMULA_S_xmm(u32 info);
void recDIV_S_xmm(u32 info);
void recSQRT_S_xmm(u32 info);
void recRSQRT_S_xmm(u32 info);
void recMADD_S_xmm(u32 info);
void recMSUB_S_xmm(u32 info);
void recMADDA_S_xmm(u32 info);
void recMSUBA_S_xmm(u32 info);
void recMAX_S_xmm(u32 info);
void recMIN_S_xmm(u32 info);
void recABS_S_xmm(u32 info);
void recNEG_S_xmm(u32 info);
void recC_EQ_xmm(u32 info);
void recC_LE_xmm(u32 info);
void recC_LT_xmm(u32 info);
void recMOV_S_xmm(u32 info);
void recCVT_S_xmm(u32 info);

// d = d + t or d - t with the smaller operand's low mantissa bits cleared first.
void fpuAddSubAligned(int d, int t, bool subtract);
// The same alignment of a and b, without the operation.
void fpuAlignOperands(int a, int b);
// The divide and root checks: I and D cleared; a JE (32-bit, returned for patching) taken when t
// is not zero (compared with +0, so -0 and, under denormals-are-zero, denormals count as zero);
// the flags of a zero divisor (0/0 is invalid); a negative t made positive with I and SI set. x
// and r are an XMM and an x86 temporary.
void fpuClearInvalidAndDivide();
u32* fpuJumpUnlessZero(int t, int x, int r);
void fpuZeroDivisorFlags(int d, int x, int r);
void fpuAbsOfNegative(int t, int r);
// The operand of a square root: a negative zero or denormal made -0 without a flag, any other
// negative t as fpuAbsOfNegative makes it.
void fpuRootOperand(int t, int r);
// MOVD ecx/edx from the two registers (fs's pattern first), the call of fpuMulHackResult and TEST
// of its result: ZF set when the product is the plain one.
void fpuEmitMulHackCall(int first, int second);

// The multiply gamefix's special product of two patterns, or 0. Called from generated code.
u32 TAVRO_FASTCALL fpuMulHackResult(u32 first, u32 second);

extern u32 fpuRoundMxcsrNearest, fpuRoundMxcsrNegInf;

// Double-precision cases ------------------------------------------------------------------------

void recADD_S_xmm_dbl(u32 info);
void recADDA_S_xmm_dbl(u32 info);
void recSUB_S_xmm_dbl(u32 info);
void recSUBA_S_xmm_dbl(u32 info);
void recMUL_S_xmm_dbl(u32 info);
void recMULA_S_xmm_dbl(u32 info);
void recDIV_S_xmm_dbl(u32 info);
void recSQRT_S_xmm_dbl(u32 info);
void recRSQRT_S_xmm_dbl(u32 info);
void recMADD_S_xmm_dbl(u32 info);
void recMSUB_S_xmm_dbl(u32 info);
void recMADDA_S_xmm_dbl(u32 info);
void recMSUBA_S_xmm_dbl(u32 info);
void recMAX_S_xmm_dbl(u32 info);
void recMIN_S_xmm_dbl(u32 info);
void recABS_S_xmm_dbl(u32 info);
void recNEG_S_xmm_dbl(u32 info);
void recC_EQ_xmm_dbl(u32 info);
void recC_LE_xmm_dbl(u32 info);
void recC_LT_xmm_dbl(u32 info);

extern u32 dblRoundMxcsrNearest, dblRoundMxcsrNegInf;
