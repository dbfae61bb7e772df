/*
 * Generates the x86 code through which recompiled EE code reaches guest memory. For an address
 * known only at run time, the emitted lookup adds the page-map entry to it: a non-negative sum is
 * a host pointer accessed directly, and a negative one jumps to a shared dispatcher that calls the
 * registered handler and returns through EBX. For a constant address the same sum is formed while
 * compiling, and only the chosen access or call is emitted. The dispatchers must be built before
 * dynamic code runs, and whoever emits a lookup must fill in its return address.
 */
#include "x86/VtlbRecompiler.h"

#include <cstring>

#include "Hw/Hw.h"
#include "System/Config.h"
#include "Utilities/Assertions.h"
#include "Utilities/HostMemory.h"
#include "x86/RegisterAllocator.h"

namespace
{
constexpr u32 DispatcherPageSize = 0x1000;
constexpr u32 WidthCount = 5;

// In the program image, so every block of every code cache reaches it with a rel32 jump; it holds
// nothing else, so its protection changes nothing around it.
alignas(DispatcherPageSize) u8 dispatcherPage[DispatcherPageSize];
// One build is enough, because the dispatchers fetch the handler from the table at each call.
bool dispatchersBuilt = false;

u32 widthIndex(u32 width)
{
    switch (width)
    {
        case 8:
            return 0;
        case 16:
            return 1;
        case 32:
            return 2;
        case 64:
            return 3;
        case 128:
            return 4;
    }
    xEmitterFail(L"VTLB access width must be 8, 16, 32, 64 or 128 bits");
}

void requireScalarWidth(u32 width)
{
    if (width != 8 && width != 16 && width != 32)
        xEmitterFail(L"VTLB register reads are 8, 16 or 32 bits wide");
}

void requireWideWidth(u32 width)
{
    if (width != 64 && width != 128)
        xEmitterFail(L"VTLB wide reads are 64 or 128 bits wide");
}

// The table slots of one width and direction, as generated code indexes them.
uptr handlerColumn(u32 width, VtlbDirection direction)
{
    // Width comes first here and direction second, unlike the dispatcher page. A 128-bit write
    // uses column 4 * 2 + 1 = 9 of the table, but dispatcher 1 * 5 + 4 = 9 only by coincidence: a
    // 32-bit write uses column 5 and dispatcher 7.
    const u32 column = widthIndex(width) * 2 + static_cast<u32>(direction);
    return reinterpret_cast<uptr>(&vtlbHandlerTable) + column * VTLB_HANDLER_ITEMS * sizeof(void*);
}

// The handler the table holds now for the id.
const void* currentHandler(u32 width, VtlbDirection direction, u32 id)
{
    const void* fn;
    std::memcpy(&fn, reinterpret_cast<const void*>(handlerColumn(width, direction) + id * sizeof(void*)),
                sizeof(fn));
    return fn;
}

const xMovExtendInstr& extension(bool signExtend)
{
    return signExtend ? xMOVSX : xMOVZX;
}

// MOVSX/MOVZX eax, al or ax: a handler leaves the bits above its result undefined.
void emitExtendResult(u32 width, bool signExtend)
{
    if (width == 8)
        extension(signExtend).EmitRegReg8(eax, al);
    else if (width == 16)
        extension(signExtend).EmitRegReg16(eax, ax);
}

// The 8- and 16-bit loads extend as they read, so EAX is complete after one instruction.
// signExtend has no effect at 32 bits.
void emitScalarLoad(u32 width, bool signExtend, const xMemOperand& from)
{
    switch (width)
    {
        case 8:
            extension(signExtend).EmitRegMem8(eax, from);
            break;
        case 16:
            extension(signExtend).EmitRegMem16(eax, from);
            break;
        default:
            xMOV.EmitRegMem(eax, from);
            break;
    }
}

// The store of edx (the value, or the address of the wide value) to the operand.
void emitStoreFromEdx(u32 width, const xMemOperand& to)
{
    switch (width)
    {
        case 8:
            xMOV.EmitMemReg(to, dl);
            break;
        case 16:
            xMOV.EmitMemReg(to, dx);
            break;
        case 32:
            xMOV.EmitMemReg(to, edx);
            break;
        case 64:
            vtlbEmitCopy64(to, xPtr[edx]);
            break;
        default:
            vtlbEmitCopy128(to, xPtr[edx]);
            break;
    }
}

// A handler may change edx, which the access code leaves unchanged for its callers.
void emitHandlerCall(const void* fn)
{
    xEmitPushReg(edx);
    xCALL_Func(fn);
    xEmitPopReg(edx);
}

struct ConstTranslation
{
    bool handled;
    u32 id;
    u32 phys;
    uptr host;
};

// Does at compile time what the lookup and dispatcher do at run time. The sum wraps at 32 bits, so
// an entry can move an address down as well as up: guest 0x80001000 with entry 0xA0000000 gives
// host 0x20001000. On a handler page the low byte of the entry is the id, and removing it and the
// flag leaves the physical address.
ConstTranslation translateNow(u32 addr)
{
    pxAssert(vtlbVirtualMap);
    const u32 entry = static_cast<u32>(vtlbVirtualMap->entries[addr >> VTLB_PAGE_BITS]);
    const u32 sum = addr + entry;
    if (static_cast<s32>(sum) >= 0)
        return {false, 0, 0, sum};
    const u32 id = entry & 0xFF;
    return {true, id, sum - id - VTLB_HANDLER_FLAG, 0};
}

// MOV ecx, physical address; CALL the handler the table holds now.
void emitConstHandlerCall(const ConstTranslation& t, u32 width, VtlbDirection direction)
{
    xEmitMovRegImm(ecx, static_cast<s32>(t.phys), true);
    // The handler's address becomes part of the block, so unlike a dispatcher call this one does
    // not follow a later change of the table.
    emitHandlerCall(currentHandler(width, direction, t.id));
}
} // namespace

// ---------------------------------------------------------------------------------------------

const u8* vtlbDispatcherPage()
{
    return dispatcherPage;
}

const u8* vtlbDispatcher(u32 width, VtlbDirection direction)
{
    return dispatcherPage +
           (static_cast<u32>(direction) * WidthCount + widthIndex(width)) * VtlbDispatcherSize;
}

void vtlbEmitHandlerDispatchers()
{
    if (dispatchersBuilt)
        return;
    ProtectMemory(dispatcherPage, DispatcherPageSize, PageAccess_ReadWrite());
    std::memset(dispatcherPage, 0xCC, DispatcherPageSize);

    // Emission moves to the dispatcher page for a while; the caller's position is restored after
    // the loop.
    u8* const resume = xGetPtr();
    for (VtlbDirection direction : {VtlbDirection::Read, VtlbDirection::Write})
    {
        for (u32 width : {8u, 16u, 32u, 64u, 128u})
        {
            u8* const start = const_cast<u8*>(vtlbDispatcher(width, direction));
            xSetPtr(start);
            // eax still holds the page-map entry, whose low byte is the handler id; ecx holds the
            // flagged physical address plus the id.
            xMOVZX.EmitRegReg8(eax, al);
            xSUB.EmitRegImm(ecx, static_cast<s32>(VTLB_HANDLER_FLAG));
            xSUB.EmitRegReg(ecx, eax);
            xEmitPushReg(edx);
            // Indirect, so a handler registered again later is the one called.
            xCALL.EmitMem(
                xMemOperand::FromParts(xReg32(), eax, 4, static_cast<s32>(handlerColumn(width, direction))));
            xEmitPopReg(edx);
            // EBX holds the return address set by the lookup. It survives the handler because x86
            // calling conventions make it callee-saved.
            xJMP.EmitReg(ebx);
            pxAssert(xGetPtr() <= start + VtlbDispatcherSize);
        }
    }
    xSetPtr(resume);

    ProtectMemory(dispatcherPage, DispatcherPageSize, PageAccessRights(true, false, true));
    dispatchersBuilt = true;
}

// ---------------------------------------------------------------------------------------------

TempXmmReg::TempXmmReg() : m_reg(0), m_borrowed(!_anyFreeXMMreg())
{
    // The constructor and destructor can both emit code, so the object's scope must enclose all
    // the code using the register. A jump out of that code would miss the reload of xmm0.
    if (m_borrowed)
        xStoreXmmToSaveArea(m_reg);
    else
    {
        m_reg = xRegXmm(_takeTempXMMreg(-1, XmmTypeInt));
        pxAssert(!m_reg.IsEmpty());
    }
}

TempXmmReg::~TempXmmReg()
{
    if (m_borrowed)
        xLoadXmmFromSaveArea(m_reg);
    else
        _spillXMMreg(m_reg.id);
}

// ---------------------------------------------------------------------------------------------

u32* vtlbEmitLookup()
{
    // The map's address is written into the code, so the map must exist by now and must not move
    // while the block is in use.
    pxAssert(vtlbVirtualMap);
    xEmitMovRegReg(eax, ecx);
    xSHR.EmitRegImm(eax, VTLB_PAGE_BITS);
    xMOV.EmitRegMem(
        eax, xMemOperand::FromParts(xReg32(), eax, 4,
                                    static_cast<s32>(reinterpret_cast<uptr>(vtlbVirtualMap->entries))));
    xEmitMovRegImm(ebx, static_cast<s32>(0xCDCDCDCD), true);
    // The immediate is the last four bytes of the MOV just emitted, which is why its address is
    // taken before the next instruction.
    u32* const placeholder = reinterpret_cast<u32*>(xGetPtr() - 4);
    // Kept last: the dispatcher jump tests the sign flag of this ADD, so nothing that changes
    // flags may come between them. EAX must also keep the entry, from which the dispatcher takes
    // the handler id.
    xADD.EmitRegReg(ecx, eax);
    return placeholder;
}

void vtlbEmitDispatcherJump(u32 width, VtlbDirection direction)
{
    xEmitJumpTo(xCC_S, vtlbDispatcher(width, direction), false);
}

void vtlbEmitDirectRead(u32 width, bool signExtend)
{
    switch (widthIndex(width))
    {
        case 3:
            vtlbEmitCopy64(xPtr[edx], xPtr[ecx]);
            break;
        case 4:
            vtlbEmitCopy128(xPtr[edx], xPtr[ecx]);
            break;
        default:
            emitScalarLoad(width, signExtend, xPtr[ecx]);
            break;
    }
}

void vtlbEmitDirectWrite(u32 width)
{
    // Called only for its width check; the store below would treat any unknown width as 128 bits.
    widthIndex(width);
    emitStoreFromEdx(width, xPtr[ecx]);
}

void vtlbEmitCopy64(const xMemOperand& dst, const xMemOperand& src)
{
    // Prefers a free XMM register while the block has not used MMX, then a free MMX register, and
    // otherwise copies two halves through EAX.
    if (!mmxUsedInBlock && _anyFreeXMMreg())
    {
        TempXmmReg temp;
        xMOVL.EmitLoad(temp.reg(), src);
        xMOVL.EmitStore(dst, temp.reg());
    }
    else if (_anyFreeMMXreg())
    {
        const xRegMmx mm(_getFreeMMXreg());
        xMOVQ_Mm_M64_Impl(mm, src);
        xMOVQ_M64_Mm_Impl(dst, mm);
        mmxUsedInBlock = 1;
    }
    else
    {
        xMemOperand srcHigh = src, dstHigh = dst;
        srcHigh.AddDisp(4);
        dstHigh.AddDisp(4);
        // EAX is overwritten here, so neither operand may be addressed through it. The callers in
        // this code use ECX, EDX or a fixed address.
        xMOV.EmitRegMem(eax, src);
        xMOV.EmitMemReg(dst, eax);
        xMOV.EmitRegMem(eax, srcHigh);
        xMOV.EmitMemReg(dstHigh, eax);
    }
}

void vtlbEmitCopy128(const xMemOperand& dst, const xMemOperand& src)
{
    TempXmmReg temp;
    // MOVAPS faults unless both addresses are 16-byte aligned.
    xMOVAPS.EmitLoad(temp.reg(), src);
    xMOVAPS.EmitStore(dst, temp.reg());
}

void vtlbEmitDynamicRead(u32 width, bool signExtend)
{
    requireScalarWidth(width);
    u32* const resume = vtlbEmitLookup();
    vtlbEmitDispatcherJump(width, VtlbDirection::Read);
    vtlbEmitDirectRead(width, signExtend);
    *resume = static_cast<u32>(reinterpret_cast<uptr>(xGetPtr()));
    // Both paths meet here. The handler's result needs the extension; after a direct read it
    // repeats the one already done and changes nothing.
    emitExtendResult(width, signExtend);
}

// ---------------------------------------------------------------------------------------------

void vtlbEmitConstRead(u32 addr, u32 width, bool signExtend)
{
    requireScalarWidth(width);
    const ConstTranslation t = translateNow(addr);
    if (!t.handled)
    {
        emitScalarLoad(width, signExtend, xPtr[t.host]);
        return;
    }
    // With the speed hack off, an INTC_STAT read needs nothing beyond the register image.
    if (width == 32 && t.phys == INTC_STAT && !emuConfig.Speedhacks.IntcStat)
    {
        xMOV.EmitRegMem(eax, xPtr32[&eeHwRegs.image[INTC_STAT & 0xFFFF]]);
        return;
    }
    emitConstHandlerCall(t, width, VtlbDirection::Read);
    emitExtendResult(width, signExtend);
}

void vtlbEmitConstReadWide(u32 addr, u32 width)
{
    requireWideWidth(width);
    const ConstTranslation t = translateNow(addr);
    if (t.handled)
        emitConstHandlerCall(t, width, VtlbDirection::Read);
    else if (width == 64)
        vtlbEmitCopy64(xPtr[edx], xPtr[t.host]);
    else
        vtlbEmitCopy128(xPtr[edx], xPtr[t.host]);
}

void vtlbEmitConstWrite(u32 addr, u32 width)
{
    // Rejects an unsupported width before any code is emitted.
    widthIndex(width);
    const ConstTranslation t = translateNow(addr);
    if (t.handled)
        emitConstHandlerCall(t, width, VtlbDirection::Write);
    else
        emitStoreFromEdx(width, xPtr[t.host]);
}
