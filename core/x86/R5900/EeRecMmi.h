#pragma once

// What the MMI translator files share: operand fields, the bound XMM registers of an instruction,
// temporaries and the emit patterns most of the family follows. Private to core/x86/R5900.

#include "EE/R5900InstrFields.h"
#include "cpudetect.h"
#include "x86/R5900/CodegenDrivers.h"
#include "x86/R5900/EeRecompiler.h"
#include "x86/RegisterAllocator.h"
#include "x86emitter.h"

namespace EeRecMmi
{
inline int fieldS()
{
    return static_cast<int>(R5900Fields::rs());
}
inline int fieldT()
{
    return static_cast<int>(R5900Fields::rt());
}
inline int fieldD()
{
    return static_cast<int>(R5900Fields::rd());
}
inline int fieldSa()
{
    return static_cast<int>(R5900Fields::sa());
}

// The host features are read when the block is compiled.
inline bool hostHasSsse3()
{
    return hostCpuInfo.HostCpuFeatureBits & HostSsse3Bit;
}
inline bool hostHasSse41()
{
    return hostCpuInfo.HostCpuFeatureBits & HostSse41Bit;
}

// An XMM operation of the flat emitter layer: to := to op from.
using XmmOp = void (*)(int to, int from);

// The XMM registers recPrepareMmiXmm bound; -1 for an operand the flags did not ask for.
struct MmiRegs
{
    int s = -1, t = -1, d = -1, lo = -1, hi = -1;
};

MmiRegs mmiPrepare(u32 flags);
// Clears the needed marks of every XMM slot: the end of each MMI translator.
void mmiFinish();
// flags plus CG_READ_S / CG_READ_T for the sources that are not GPR 0.
u32 mmiSourceFlags(u32 flags);

// An integer temporary; throws Exception::RegisterAllocationFailure when none can be had.
int mmiTemp();
void mmiFree(int xmm);

// d := a op b, whatever d aliases. A commutative op with d equal to b swaps the operands; a
// non-commutative one copies b to a temporary first.
void mmiEmitBinary(XmmOp op, int d, int a, int b, bool commutative);
// The standard two-source form: D = S op T with flags 0xD0; nothing for D 0.
void mmiRecBinary(XmmOp op, bool commutative);

// d := (lo.w0, hi.w0, lo.w2, hi.w2); d may be lo or hi.
void mmiEmitEvenWordsOfLoHi(int d, int lo, int hi);
// d := words 0 and 1 of src sign-extended to 64 bits each.
void mmiEmitSignExtendLowWords(int d, int src);
} // namespace EeRecMmi
