// The load and store translators, through the VTLB access code. An access made on the handler
// path can raise a guest TLB miss, which moves the pc to the refill vector: the block is then left
// before the destination is written, as the interpreter leaves the instruction.
#include "EE/R5900.h"
#include "EE/R5900Exceptions.h"
#include "EE/R5900InstrFields.h"
#include "EE/R5900OpcodeTables.h"
#include "Utilities/Console.h"
#include "VU/VuRegisters.h"
#include "x86/GeneratedCodeGate.h"
#include "x86/R5900/CodegenDrivers.h"
#include "x86/R5900/EeRecompiler.h"
#include "x86/RegisterAllocator.h"
#include "x86/VtlbRecompiler.h"
#include "x86emitter.h"

namespace
{
constexpr int eaxReg = 0, ecxReg = 1, edxReg = 2, ebxReg = 3;

// Receives a 64- or 128-bit load into GPR 0 or VF0: the read and its side effects still happen.
alignas(16) u128 recLoadScratch;

int fieldS()
{
    return static_cast<int>(R5900Fields::rs());
}
int fieldT()
{
    return static_cast<int>(R5900Fields::rt());
}
s32 offset()
{
    return static_cast<s16>(cpuRegs.code);
}

uptr gprWord(int gpr, int word)
{
    return reinterpret_cast<uptr>(&cpuRegs.GPR[gpr].UL[word]);
}
uptr gprAddress(int gpr)
{
    return gpr ? reinterpret_cast<uptr>(&cpuRegs.GPR[gpr]) : reinterpret_cast<uptr>(&recLoadScratch);
}

void forgetConst(int gpr)
{
    recConstMask &= ~(1u << gpr);
}

void TAVRO_FASTCALL raiseAddressError(u32 addr, u32 store)
{
    throw R5900Exception::AddressError(addr, store != 0);
}

void TAVRO_FASTCALL reportUnalignedFpuAccess(u32, u32 store)
{
    Console.WriteError(store ? "FPU (SWC1 Opcode): Invalid Unaligned Memory Address"
                             : "FPU (LWC1 Opcode): Invalid Unaligned Memory Address");
}

// pc while the access runs: past the instruction, as the interpreter has it, so that a fault
// reports the instruction (or, in the slot of a taken branch, the branch) as EPC.
u32 accessPc()
{
    return recInDelaySlot ? recCompilePc + 4 : recCompilePc;
}

bool slotOfTakenBranch()
{
    return recInDelaySlot && recDelaySlotTaken;
}

void beginAccess()
{
    if (recInDelaySlot)
    {
        xMOV_M32_Imm32(reinterpret_cast<uptr>(&cpuRegs.pc), static_cast<s32>(accessPc()));
        recPcWritten = 1;
    }
    recFlushForCall(FLUSH_INTERPRETER & ~FLUSH_CODE);
    // ebx carries the handler path's continuation, and a miss leaves the block: no guest value
    // may stay in an x86 register.
    for (int r = ebxReg; r < 8; ++r)
        if (x86RegSlots[r].inUse && (r == ebxReg || x86RegSlots[r].kind == X86K_EE_GPR))
            _spillX86reg(r);
    if (slotOfTakenBranch())
        xMOV_M32_Imm32(reinterpret_cast<uptr>(&cpuRegs.branchFlag), 1);
}

void endAccess()
{
    if (slotOfTakenBranch())
        xMOV_M32_Imm32(reinterpret_cast<uptr>(&cpuRegs.branchFlag), 0);
}

// A routine that ran may have raised a guest exception: the pc then points elsewhere.
void emitLeaveIfPcMoved()
{
    xCMP_M32_Imm(reinterpret_cast<uptr>(&cpuRegs.pc), static_cast<s32>(accessPc()));
    u8* const stay = xJE_Rel8(0);
    const u32 cycles = recScaleBlockCycles();
    xADD_M32_Imm(reinterpret_cast<uptr>(&cpuRegs.cycle), static_cast<s32>(cycles ? cycles : 1));
    xEmitJumpTo(xCC_Always, eeRecEventTestStub, false);
    xPatchRel8(stay);
}

enum class Misaligned
{
    Raise,   // the address error of the integer loads and stores
    Dropped, // the FPU transfers log it and do nothing
};

void emitMisalignedCall(Misaligned kind, bool store)
{
    xMOV_R32_Imm32(edxReg, store ? 1 : 0);
    if (kind == Misaligned::Raise)
        xCALL_Func(reinterpret_cast<const void*>(genCodeBoundary<&raiseAddressError>));
    else
        xCALL_Func(reinterpret_cast<const void*>(genCodeBoundary<&reportUnalignedFpuAccess>));
}

// ecx = the address. Returns the jump over the access of a dropped misaligned one, else null.
u32* emitAlignmentCheck(u32 mask, bool store, Misaligned kind = Misaligned::Raise)
{
    if (!mask)
        return nullptr;
    xTEST_R8_Imm8(ecxReg, static_cast<s32>(mask));
    u8* const aligned = xJE_Rel8(0);
    emitMisalignedCall(kind, store);
    u32* const skip = kind == Misaligned::Dropped ? xJMP_Rel32(0) : nullptr;
    xPatchRel8(aligned);
    return skip;
}

bool handledNow(u32 addr)
{
    const u32 entry = static_cast<u32>(vtlbVirtualMap->entries[addr >> VTLB_PAGE_BITS]);
    return static_cast<s32>(addr + entry) < 0;
}

// The access at the address in ecx: the direct path falls through, the handler path returns past
// it and leaves the block when the access missed.
void emitDynamicAccess(u32 width, VtlbDirection direction, bool signExtend = false)
{
    u32* const resume = vtlbEmitLookup();
    vtlbEmitDispatcherJump(width, direction);
    if (direction == VtlbDirection::Read)
        vtlbEmitDirectRead(width, signExtend);
    else
        vtlbEmitDirectWrite(width);
    u8* const done = xJMP_Rel8(0);
    *resume = static_cast<u32>(reinterpret_cast<uptr>(xGetPtr()));
    // A handler leaves the bits above a narrow result undefined.
    if (direction == VtlbDirection::Read && width == 8)
        signExtend ? xMOVSX_R32_R8(eaxReg, eaxReg) : xMOVZX_R32_R8(eaxReg, eaxReg);
    else if (direction == VtlbDirection::Read && width == 16)
        signExtend ? xMOVSX_R32_R16(eaxReg, eaxReg) : xMOVZX_R32_R16(eaxReg, eaxReg);
    emitLeaveIfPcMoved();
    xPatchRel8(done);
}

// ecx = rs's low word + the offset.
void emitAddress(int rs)
{
    recLoadGprToX86(rs, ecxReg);
    if (offset())
        xADD_R32_Imm(ecxReg, offset());
}

u32 constAddress(int rs)
{
    return recConstValues[rs].UL[0] + static_cast<u32>(offset());
}

// Returns false (after emitting the error) when a constant address is misaligned.
bool constAddressAligned(u32 addr, u32 mask, bool store)
{
    if (!(addr & mask))
        return true;
    xMOV_R32_Imm32(ecxReg, addr);
    emitMisalignedCall(Misaligned::Raise, store);
    return false;
}

u32 alignMask(u32 width)
{
    return width >= 128 ? 0 : width / 8 - 1;
}

void narrowLoad(u32 width, bool signExtend)
{
    const int s = fieldS(), t = fieldT();
    beginAccess();
    if (recIsConst(s))
    {
        const u32 addr = constAddress(s);
        forgetConst(t);
        if (!constAddressAligned(addr, alignMask(width), false))
            return;
        vtlbEmitConstRead(addr, width, signExtend);
        if (handledNow(addr))
            emitLeaveIfPcMoved();
    }
    else
    {
        emitAddress(s);
        forgetConst(t);
        emitAlignmentCheck(alignMask(width), false);
        emitDynamicAccess(width, VtlbDirection::Read, signExtend);
    }
    endAccess();
    if (t == 0)
        return;
    xMOV_M32_R32(gprWord(t, 0), eaxReg);
    if (signExtend)
        xCDQ();
    else
        xXOR_R32_R32(edxReg, edxReg);
    xMOV_M32_R32(gprWord(t, 1), edxReg);
}

// LD and LQ: the data goes to rt in the register file, or to the scratch area for GPR 0.
void wideLoad(u32 width)
{
    const int s = fieldS(), t = fieldT();
    const u32 quadwordMask = width == 128 ? ~0xFu : ~0u;
    beginAccess();
    if (recIsConst(s))
    {
        const u32 addr = constAddress(s) & quadwordMask;
        forgetConst(t);
        if (!constAddressAligned(addr, alignMask(width), false))
            return;
        xMOV_R32_Imm32(edxReg, static_cast<u32>(gprAddress(t)));
        vtlbEmitConstReadWide(addr, width);
        if (handledNow(addr))
            emitLeaveIfPcMoved();
    }
    else
    {
        emitAddress(s);
        if (width == 128)
            xAND_R32_Imm(ecxReg, static_cast<s32>(quadwordMask));
        forgetConst(t);
        emitAlignmentCheck(alignMask(width), false);
        xMOV_R32_Imm32(edxReg, static_cast<u32>(gprAddress(t)));
        emitDynamicAccess(width, VtlbDirection::Read);
    }
    endAccess();
}

// After the flush rt's whole value is in the register file (a constant stays known and is stored).
void loadStoreData(int t, u32 width)
{
    if (width <= 32)
        recLoadGprToX86(t, edxReg);
    else
        xMOV_R32_Imm32(edxReg, static_cast<u32>(reinterpret_cast<uptr>(&cpuRegs.GPR[t])));
}

void storeAccess(u32 width)
{
    const int s = fieldS(), t = fieldT();
    const u32 quadwordMask = width == 128 ? ~0xFu : ~0u;
    beginAccess();
    if (recIsConst(s))
    {
        const u32 addr = constAddress(s) & quadwordMask;
        if (!constAddressAligned(addr, alignMask(width), true))
            return;
        loadStoreData(t, width);
        vtlbEmitConstWrite(addr, width);
        if (handledNow(addr))
            emitLeaveIfPcMoved();
    }
    else
    {
        emitAddress(s);
        if (width == 128)
            xAND_R32_Imm(ecxReg, static_cast<s32>(quadwordMask));
        emitAlignmentCheck(alignMask(width), true);
        loadStoreData(t, width);
        emitDynamicAccess(width, VtlbDirection::Write);
    }
    endAccess();
}

// LWL to SDR: the interpreter routine makes the access and the merge on the register file.
void unalignedAccess(void (*routine)(), bool load)
{
    beginAccess();
    if (load)
        forgetConst(fieldT());
    recEmitInterpCallInline(routine);
    endAccess();
    emitLeaveIfPcMoved();
}

uptr vfAddress(int vf, bool load)
{
    return load && vf == 0 ? reinterpret_cast<uptr>(&recLoadScratch) : reinterpret_cast<uptr>(&VU0.VF[vf]);
}

// LQC2 and SQC2. The low four address bits are ignored, as LQ and SQ do: an access is never split
// across a page or past the end of RAM.
void vuQuadwordAccess(VtlbDirection direction)
{
    beginAccess();
    emitAddress(fieldS());
    xAND_R32_Imm(ecxReg, static_cast<s32>(~0xFu));
    xMOV_R32_Imm32(edxReg, static_cast<u32>(vfAddress(fieldT(), direction == VtlbDirection::Read)));
    emitDynamicAccess(128, direction);
    endAccess();
}

uptr fprAddress(int fpr)
{
    return reinterpret_cast<uptr>(&fpuRegs.fpr[fpr].UL);
}
} // namespace

void recLB()
{
    narrowLoad(8, true);
}
void recLBU()
{
    narrowLoad(8, false);
}
void recLH()
{
    narrowLoad(16, true);
}
void recLHU()
{
    narrowLoad(16, false);
}
void recLW()
{
    narrowLoad(32, true);
}
void recLWU()
{
    narrowLoad(32, false);
}
void recLD()
{
    wideLoad(64);
}
void recLQ()
{
    wideLoad(128);
}

void recSB()
{
    storeAccess(8);
}
void recSH()
{
    storeAccess(16);
}
void recSW()
{
    storeAccess(32);
}
void recSD()
{
    storeAccess(64);
}
void recSQ()
{
    storeAccess(128);
}

void recLWL()
{
    unalignedAccess(R5900Interp::LWL, true);
}
void recLWR()
{
    unalignedAccess(R5900Interp::LWR, true);
}
void recLDL()
{
    unalignedAccess(R5900Interp::LDL, true);
}
void recLDR()
{
    unalignedAccess(R5900Interp::LDR, true);
}
void recSWL()
{
    unalignedAccess(R5900Interp::SWL, false);
}
void recSWR()
{
    unalignedAccess(R5900Interp::SWR, false);
}
void recSDL()
{
    unalignedAccess(R5900Interp::SDL, false);
}
void recSDR()
{
    unalignedAccess(R5900Interp::SDR, false);
}

void recLWC1()
{
    beginAccess();
    emitAddress(fieldS());
    u32* const skip = emitAlignmentCheck(3, false, Misaligned::Dropped);
    emitDynamicAccess(32, VtlbDirection::Read);
    xMOV_M32_R32(fprAddress(fieldT()), eaxReg);
    xPatchRel32(skip);
    endAccess();
}

void recSWC1()
{
    beginAccess();
    emitAddress(fieldS());
    u32* const skip = emitAlignmentCheck(3, true, Misaligned::Dropped);
    xMOV_R32_M32(edxReg, fprAddress(fieldT()));
    emitDynamicAccess(32, VtlbDirection::Write);
    xPatchRel32(skip);
    endAccess();
}

void recLQC2()
{
    vuQuadwordAccess(VtlbDirection::Read);
}

void recSQC2()
{
    vuQuadwordAccess(VtlbDirection::Write);
}
