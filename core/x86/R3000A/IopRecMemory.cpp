// IOP translators of the loads and stores. Every access goes through the IOP memory routines,
// except a word load from RAM or one of its mirrors, which reads IOP RAM directly.
#include "IOP/IopMemory.h"
#include "IOP/R3000AInterpreter.h"
#include "x86/GeneratedCodeGate.h"
#include "x86/R3000A/IopRecompiler.h"
#include "x86/RegisterAllocator.h"
#include "x86emitter.h"

namespace
{
u32 TAVRO_FASTCALL read8(u32 addr)
{
    return iopRead8(addr);
}
u32 TAVRO_FASTCALL read16(u32 addr)
{
    return iopRead16(addr);
}
u32 TAVRO_FASTCALL read32(u32 addr)
{
    return iopRead32(addr);
}
void TAVRO_FASTCALL write8(u32 addr, u32 value)
{
    iopWrite8(addr, static_cast<u8>(value));
}
void TAVRO_FASTCALL write16(u32 addr, u32 value)
{
    iopWrite16(addr, static_cast<u16>(value));
}
void TAVRO_FASTCALL write32(u32 addr, u32 value)
{
    iopWrite32(addr, value);
}

// The interpreter's unaligned loads and stores, on the instruction word in iopRegs.code.
template <u32 Opcode>
void TAVRO_FASTCALL interpretUnaligned()
{
    iopOpTable[Opcode]();
}

const void* callable(u32 (*TAVRO_FASTCALL fn)(u32))
{
    return reinterpret_cast<const void*>(fn);
}

// ecx = [rs] + sext(imm).
void emitAddress()
{
    xMOV_R32_M32(1, iopGprAddr(iopRs()));
    if (const u32 imm = iopImmS())
        xADD_R32_Imm(1, static_cast<s32>(imm));
}

// width 8 or 16; the value is widened in eax before it reaches rt.
void load(const void* routine, int width, bool signExtend)
{
    const int rt = iopRt();
    iopRecPrepareSource(iopRs());
    iopRecPrepareDest(rt);
    emitAddress();
    xCALL_Func(routine);
    if (rt == 0)
        return;
    if (width == 8)
        signExtend ? xMOVSX_R32_R8(0, 0) : xMOVZX_R32_R8(0, 0);
    else
        signExtend ? xMOVSX_R32_R16(0, 0) : xMOVZX_R32_R16(0, 0);
    xMOV_M32_R32(iopGprAddr(rt), 0);
}

void store(const void* routine)
{
    iopRecPrepareSource(iopRs());
    iopRecPrepareSource(iopRt());
    emitAddress();
    xMOV_R32_M32(2, iopGprAddr(iopRt()));
    xCALL_Func(routine);
}

void unaligned(const void* routine)
{
    xMOV_M32_Imm32(reinterpret_cast<uptr>(&iopRegs.code), static_cast<s32>(iopRegs.code));
    iopRecSpillScratch();
    iopRecFlushConsts();
    xCALL_Func(routine);
    iopRecClearConst(iopRt());
}
} // namespace

void iopRecLB()
{
    load(callable(genCodeBoundary<&read8>), 8, true);
}

void iopRecLBU()
{
    load(callable(genCodeBoundary<&read8>), 8, false);
}

void iopRecLH()
{
    load(callable(genCodeBoundary<&read16>), 16, true);
}

void iopRecLHU()
{
    load(callable(genCodeBoundary<&read16>), 16, false);
}

void iopRecLW()
{
    const int rt = iopRt();
    iopRecPrepareSource(iopRs());
    iopRecPrepareDest(rt);
    iopRecSpillScratch();
    iopRecFlushConsts();
    emitAddress();
    // Only the first 8 MiB of every segment mirror RAM; above them the routines answer (0).
    xTEST_R32_Imm32(1, 0x1F800000);
    u8* const fast = xJE_Rel8(0);
    xCALL_Func(callable(genCodeBoundary<&read32>));
    if (rt)
        xMOV_M32_R32(iopGprAddr(rt), 0);
    u8* const done = xJMP_Rel8(0);
    xPatchRel8(fast);
    // Aligned as the memory routines align, so the read never leaves the word.
    xAND_R32_Imm(1, 0x1FFFFC);
    xADD_R32_Imm(1, static_cast<s32>(reinterpret_cast<uptr>(iopRamBase)));
    xMOV_R32_BaseDisp(1, 1, 0);
    if (rt)
        xMOV_M32_R32(iopGprAddr(rt), 1);
    xPatchRel8(done);
}

void iopRecLWL()
{
    unaligned(reinterpret_cast<const void*>(genCodeBoundary<&interpretUnaligned<34>>));
}

void iopRecLWR()
{
    unaligned(reinterpret_cast<const void*>(genCodeBoundary<&interpretUnaligned<38>>));
}

void iopRecSWL()
{
    unaligned(reinterpret_cast<const void*>(genCodeBoundary<&interpretUnaligned<42>>));
}

void iopRecSWR()
{
    unaligned(reinterpret_cast<const void*>(genCodeBoundary<&interpretUnaligned<46>>));
}

void iopRecSB()
{
    store(reinterpret_cast<const void*>(genCodeBoundary<&write8>));
}

void iopRecSH()
{
    store(reinterpret_cast<const void*>(genCodeBoundary<&write16>));
}

void iopRecSW()
{
    store(reinterpret_cast<const void*>(genCodeBoundary<&write32>));
}
