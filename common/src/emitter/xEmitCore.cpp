/*
 * Appends immediates and memory operands to the generated code at xEmitPtr, the one write position
 * that every writer here advances. xEmitModRmMem relies on the shape that operand reduction
 * leaves, with a lone register in the index slot, and picks the ModRM, SIB and displacement bytes
 * from it. The width checks write nothing, so an instruction can run them before its opcode.
 */
#include "xEmitCore.h"

u8* xEmitPtr = nullptr;

// Rounds up by mask: with n = 16, 0x1001 becomes 0x1010 and 0x1010 stays.
void xAlignPtrTo(u32 n)
{
    const uptr p = reinterpret_cast<uptr>(xEmitPtr);
    xEmitPtr = reinterpret_cast<u8*>((p + n - 1) & ~static_cast<uptr>(n - 1));
}

void xAlignPtr16(const HostCpuInfo& host)
{
    if (!(host.HostCpuFeatureBits & HostSsse3Bit))
        xAlignPtrTo(16);
}

u8* xAlignPtr16Get(const HostCpuInfo& host)
{
    xAlignPtr16(host);
    return xEmitPtr;
}

void xWriteImm64(s32 value)
{
    xWrite32(static_cast<u32>(value));
    xWrite32(value < 0 ? 0xFFFFFFFFu : 0u);
}

void xWriteImmOfSize(int size, s32 value)
{
    switch (size)
    {
        case 1:
            xWrite8(static_cast<u8>(value));
            break;
        case 2:
            xWrite16(static_cast<u16>(value));
            break;
        case 4:
            xWrite32(static_cast<u32>(value));
            break;
        case 8:
            xWriteImm64(value);
            break;
        default:
            // Untyped (0) and 16-byte operands end up here.
            xEmitterFail(L"Operand width is not an immediate width");
    }
}

void xWriteImm(const xOperandBase& operand, s32 value)
{
    xWriteImmOfSize(operand.GetOperandSize(), value);
}

void xCheckMemWidth(const xMemOperand& m, int size)
{
    const int width = m.GetOperandSize();
    if (width != 0 && width != size)
        xEmitterFail(L"Memory operand width contradicts the instruction");
}

int xMemOperandWidth(const xMemOperand& m)
{
    const int size = m.GetOperandSize();
    if (size != 1 && size != 2 && size != 4)
        xEmitterFail(L"The instruction needs a memory operand typed 8, 16 or 32 bits");
    return size;
}

void xEmitModRmMem(int regField, const xMemOperand& mem)
{
    const s32 d = mem.displacement;
    if (mem.IsAbsolute())
    {
        xWriteModRm(0, regField, 5);
        xWrite32(static_cast<u32>(d));
        return;
    }
    int cls = xDispClass(d);
    if (mem.base.IsEmpty() && mem.scale != 0)
    {
        // A scaled index without base has only the disp32 form.
        xWriteModRm(0, regField, 4);
        // SIB base 5 under mod 0 means no base, so four displacement bytes follow even for zero:
        // [eax*4+8] with reg field 0 gives 04 85 08 00 00 00.
        xWriteModRm(mem.scale, mem.index.id, 5);
        xWrite32(static_cast<u32>(d));
        return;
    }
    // mod 00 with base EBP means "disp32, no base": [ebp] needs an explicit zero disp8.
    const xReg32& rmBase = mem.base.IsEmpty() ? mem.index : mem.base;
    if (rmBase == ebp && cls == 0)
        cls = 1;
    if (mem.base.IsEmpty())
    {
        xWriteModRm(cls, regField, mem.index.id);
    }
    else
    {
        // An r/m of 4 announces a SIB byte: [eax+ecx*4+8] with reg field 0 gives 44 88 08.
        xWriteModRm(cls, regField, 4);
        xWriteModRm(mem.scale, mem.index.id, mem.base.id);
    }
    if (cls == 1)
        xWrite8(static_cast<u8>(d));
    else if (cls == 2)
        xWrite32(static_cast<u32>(d));
}
