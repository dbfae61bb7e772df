// The shift translators: by a constant amount, by 32 more, and by a register. The 32-bit shifts
// go through eax; the 64-bit shifts below 32 keep their operands in MMX registers, which the
// allocator writes back later.
#include "x86/R5900/EeRecInteger.h"
#include "x86/R5900/EeRecompiler.h"
#include "x86/RegisterAllocator.h"
#include "x86emitter.h"

using namespace EeRecInt;

namespace
{
enum class Dir
{
    Left,
    RightLogical,
    RightArith,
};

// Compile-time counterpart of the emitted 64-bit shifts, used when rt is a known constant. n must
// stay within 0-63, since C++ leaves larger shifts undefined; callers mask the amount to six bits
// or add 32 to the five-bit sa.
u64 fold64(Dir dir, u64 v, int n)
{
    switch (dir)
    {
        case Dir::Left:
            return v << n;
        case Dir::RightLogical:
            return v >> n;
        default:
            return static_cast<u64>(static_cast<s64>(v) >> n);
    }
}

// The result is sign-extended in all directions, the logical right shift included: 0x80000000
// shifted right by 0 gives 0xFFFFFFFF80000000, by 1 it gives 0x40000000.
u64 fold32(Dir dir, u32 v, int n)
{
    if (dir == Dir::RightArith)
        return static_cast<u64>(static_cast<s64>(static_cast<s32>(v) >> n));
    return signExtend32(dir == Dir::Left ? v << n : v >> n);
}

void shiftEaxImm(Dir dir, int n)
{
    switch (dir)
    {
        case Dir::Left:
            xSHL_R32_Imm8(0, n);
            break;
        case Dir::RightLogical:
            xSHR_R32_Imm8(0, n);
            break;
        default:
            xSAR_R32_Imm8(0, n);
            break;
    }
}

// The count is taken from cl, so callers load ecx with the amount first.
void shiftEaxCl(Dir dir)
{
    switch (dir)
    {
        case Dir::Left:
            xSHL_R32_Cl(0);
            break;
        case Dir::RightLogical:
            xSHR_R32_Cl(0);
            break;
        default:
            xSAR_R32_Cl(0);
            break;
    }
}

// A scratch MMX register holding no guest value; _spillMMXreg frees it without a store.
int takeMmxTemp()
{
    return _bindMMXreg(MMX_TEMP, 0);
}

// rd := rt shifted by n (0-31), 32 bits, sign-extended.
void shift32Imm(Dir dir, int n)
{
    // The operand is read from the register file in memory, so a newer cached copy of rt must be
    // written back before this code runs.
    xMOV_R32_M32(0, gprLo(rt()));
    shiftEaxImm(dir, n);
    recStoreEaxToGpr(rd(), false);
}

// rd := rt shifted by n (0-31), 64 bits in MMX.
void shift64Mmx(Dir dir, int n)
{
    const int d = rd(), t = rt();
    // Both registers are marked before either is bound, so that binding the second cannot take the
    // slot of the first.
    _markNeededMMXreg(t);
    _markNeededMMXreg(d);
    // When rd and rt are the same register, both binds give one slot and the copy below is left
    // out.
    const int mt = _bindMMXreg(t, RM_READ);
    const int md = _bindMMXreg(d, RM_WRITE);
    mmxUsedInBlock = 1;
    if (md != mt)
        xMOVQ_Mm_Mm(md, mt);
    switch (dir)
    {
        case Dir::Left:
            xPSLLQ_Mm_Imm8(md, n);
            break;
        case Dir::RightLogical:
            xPSRLQ_Mm_Imm8(md, n);
            break;
        default:
            // For a shift by 0 the copy in md is already the result, so no temporary is taken.
            if (n == 0)
                break;
            {
                // No 64-bit arithmetic shift in MMX: the high word comes from a 32-bit one.
                const int high = takeMmxTemp();
                // Copied before md is shifted, because md and mt may be the same register. With rt
                // = 0x8000000000000010 and n = 4, the upper half of high becomes 0xF8000000 and md
                // becomes 0x0800000000000001; the two unpacks then join low word 0x00000001 and
                // high word 0xF8000000 into 0xF800000000000001.
                xMOVQ_Mm_Mm(high, mt);
                xPSRAD_Mm_Imm8(high, n);
                xPSRLQ_Mm_Imm8(md, n);
                xPUNPCKHDQ_Mm_Mm(high, high);
                xPUNPCKLDQ_Mm_Mm(md, high);
                _spillMMXreg(high);
            }
            break;
    }
}

// rd := rt shifted by 32 + m (m 0-31).
void shift64By32(Dir dir, int m)
{
    const int d = rd(), t = rt();
    switch (dir)
    {
        case Dir::Left:
            // Loaded before rd is written: if rd is rt, clearing its low word first would destroy
            // the operand.
            xMOV_R32_M32(0, gprLo(t));
            xSHL_R32_Imm8(0, m);
            xMOV_M32_Imm32(gprLo(d), 0);
            xMOV_M32_R32(gprHi(d), 0);
            break;
        case Dir::RightLogical:
            xMOV_R32_M32(0, gprHi(t));
            xSHR_R32_Imm8(0, m);
            xMOV_M32_R32(gprLo(d), 0);
            xMOV_M32_Imm32(gprHi(d), 0);
            break;
        default:
            xMOV_R32_M32(0, gprHi(t));
            // cdq fills edx with the sign of the high word, which becomes the whole upper word of
            // the result. A high word of 0x80000000 with m = 4 gives low word 0xF8000000 and high
            // word 0xFFFFFFFF.
            xCDQ();
            xSAR_R32_Imm8(0, m);
            xMOV_M32_R32(gprLo(d), 0);
            xMOV_M32_R32(gprHi(d), 2);
            break;
    }
}

// Immediate amounts ---------------------------------------------------------------------------

template <Dir D>
void shift32Const()
{
    setConstValue(rd(), fold32(D, constLo(rt()), sa()));
}
template <Dir D>
void shift32Run(u32)
{
    shift32Imm(D, sa());
}

template <Dir D>
void shift64Const()
{
    setConstValue(rd(), fold64(D, constValue(rt()), sa()));
}
template <Dir D>
void shift64Run(u32)
{
    shift64Mmx(D, sa());
}

template <Dir D>
void shift64By32Const()
{
    // sa holds the amount less 32, so an encoded 8 shifts by 40.
    setConstValue(rd(), fold64(D, constValue(rt()), sa() + 32));
}
template <Dir D>
void shift64By32Run(u32)
{
    shift64By32(D, sa());
}

// Variable amounts ----------------------------------------------------------------------------

template <Dir D>
void shiftVarConst()
{
    // Only the low five bits of rs count, so an amount of 33 shifts by 1.
    setConstValue(rd(), fold32(D, constLo(rt()), constLo(rs()) & 31));
}

template <Dir D>
void shiftVarAmountConst(u32)
{
    shift32Imm(D, constLo(rs()) & 31);
}

template <Dir D>
void shiftVarValueConst(u32)
{
    xMOV_R32_M32(1, gprLo(rs()));
    xMOV_R32_Imm32(0, constLo(rt()));
    xAND_R32_Imm(1, 31);
    shiftEaxCl(D);
    recStoreEaxToGpr(rd(), false);
}

template <Dir D>
void shiftVarRun(u32)
{
    xMOV_R32_M32(0, gprLo(rt()));
    xMOV_R32_M32(1, gprLo(rs()));
    xAND_R32_Imm(1, 31);
    shiftEaxCl(D);
    recStoreEaxToGpr(rd(), false);
}

template <Dir D>
void dshiftVarConst()
{
    setConstValue(rd(), fold64(D, constValue(rt()), constLo(rs()) & 63));
}

template <Dir D>
void dshiftVarAmountConst(u32)
{
    const int n = constLo(rs()) & 63;
    // The arithmetic form in shift64Mmx builds the high word with a 32-bit shift, which is exact
    // only for 0-31. From 32 up one word moves into the other: 40 becomes m = 8, and 32 becomes m
    // = 0.
    if (n < 32)
        shift64Mmx(D, n);
    else
        shift64By32(D, n - 32);
}

// The amount in an MMX register; the value from its constant (stored first) or its copy.
void dshiftVarMmx(Dir dir, bool valueConst)
{
    const int d = rd(), t = rt(), s = rs();
    _markNeededMMXreg(d);
    // A constant value is loaded from memory further down, so rt then needs no slot of its own.
    if (!valueConst)
        _markNeededMMXreg(t);
    const int md = _bindMMXreg(d, RM_WRITE);
    const int count = takeMmxTemp();
    mmxUsedInBlock = 1;
    xMOV_R32_M32(0, gprLo(s));
    // The mask is needed because MMX shifts do not wrap their count: anything above 63 would clear
    // the whole register.
    xAND_R32_Imm(0, 63);
    xMOVD_Mm_R32(count, 0);
    if (valueConst)
    {
        _storeConstGpr(t);
        xMOVQ_Mm_M64(md, gprLo(t));
    }
    else
    {
        const int mt = _bindMMXreg(t, RM_READ);
        if (md != mt)
            xMOVQ_Mm_Mm(md, mt);
    }
    switch (dir)
    {
        case Dir::Left:
            xPSLLQ_Mm_Mm(md, count);
            break;
        case Dir::RightLogical:
            xPSRLQ_Mm_Mm(md, count);
            break;
        default:
        {
            // The sign mask shifted left by 64 - n fills the bits the logical shift cleared; by
            // 64 (n = 0) it is gone.
            const int sign = takeMmxTemp();
            // rest serves twice: first as a copy of the value for the sign compare, then as the
            // count 64 - n. For a negative value and n = 4, the mask of ones shifted left by 60 is
            // 0xF000000000000000, which is ORed into the logical result.
            const int rest = takeMmxTemp();
            xPXOR_Mm_Mm(sign, sign);
            xMOVQ_Mm_Mm(rest, md);
            xPCMPGTD_Mm_Mm(sign, rest);
            xPUNPCKHDQ_Mm_Mm(sign, sign);
            xMOV_R32_Imm32(0, 64);
            xMOVD_Mm_R32(rest, 0);
            xPSUBD_Mm_Mm(rest, count);
            xPSRLQ_Mm_Mm(md, count);
            xPSLLQ_Mm_Mm(sign, rest);
            xPOR_Mm_Mm(md, sign);
            _spillMMXreg(sign);
            _spillMMXreg(rest);
            break;
        }
    }
    _spillMMXreg(count);
}

template <Dir D>
void dshiftVarValueConst(u32)
{
    dshiftVarMmx(D, true);
}
template <Dir D>
void dshiftVarRun(u32)
{
    dshiftVarMmx(D, false);
}

template <Dir D>
void recShift32()
{
    recCodegenRdRtSa(shift32Const<D>, shift32Run<D>);
}
template <Dir D>
void recShift64()
{
    recCodegenRdRtSa(shift64Const<D>, shift64Run<D>);
}
template <Dir D>
void recShift64By32()
{
    recCodegenRdRtSa(shift64By32Const<D>, shift64By32Run<D>);
}
template <Dir D>
void recShiftVar()
{
    // The four routines cover both operands constant, only the amount constant, only the value
    // constant, and neither.
    recCodegenRdRsRt(shiftVarConst<D>, shiftVarAmountConst<D>, shiftVarValueConst<D>, shiftVarRun<D>, 0xd0);
}
template <Dir D>
void recShift64Var()
{
    recCodegenRdRsRt(dshiftVarConst<D>, dshiftVarAmountConst<D>, dshiftVarValueConst<D>, dshiftVarRun<D>,
                     0xd0);
}
} // namespace

void recSLL()
{
    recShift32<Dir::Left>();
}
void recSRL()
{
    recShift32<Dir::RightLogical>();
}
void recSRA()
{
    recShift32<Dir::RightArith>();
}

void recDSLL()
{
    recShift64<Dir::Left>();
}
void recDSRL()
{
    recShift64<Dir::RightLogical>();
}
void recDSRA()
{
    recShift64<Dir::RightArith>();
}

void recDSLL32()
{
    recShift64By32<Dir::Left>();
}
void recDSRL32()
{
    recShift64By32<Dir::RightLogical>();
}
void recDSRA32()
{
    recShift64By32<Dir::RightArith>();
}

void recSLLV()
{
    recShiftVar<Dir::Left>();
}
void recSRLV()
{
    recShiftVar<Dir::RightLogical>();
}
void recSRAV()
{
    recShiftVar<Dir::RightArith>();
}

// The variable 64-bit shifts take six bits of amount from rs, where the 32-bit ones take five.
void recDSLLV()
{
    recShift64Var<Dir::Left>();
}
void recDSRLV()
{
    recShift64Var<Dir::RightLogical>();
}
void recDSRAV()
{
    recShift64Var<Dir::RightArith>();
}
