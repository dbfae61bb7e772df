// Operand types of the x86 emitter: registers of each width, address expressions and the
// reduced, directly encodable memory operands.
#pragma once

#include "Utilities/Types.h"

// x86 condition codes as encoded in Jcc/SETcc/CMOVcc; xCC_Always selects the unconditional form.
enum xConditionCode : int
{
    xCC_Always = -1,
    xCC_O = 0,
    xCC_NO = 1,
    xCC_B = 2,
    xCC_AE = 3,
    xCC_E = 4,
    xCC_NE = 5,
    xCC_BE = 6,
    xCC_A = 7,
    xCC_S = 8,
    xCC_NS = 9,
    xCC_PE = 10,
    xCC_PO = 11,
    xCC_L = 12,
    xCC_GE = 13,
    xCC_LE = 14,
    xCC_G = 15,
};

// A caller asked for something the emitter cannot encode as written: reports it like a failed
// assertion, then throws Exception::RuntimeError. Every check runs before the instruction's first
// byte is written, so the code buffer never holds half an instruction.
[[noreturn]] void xEmitterFail(const wxChar* msg);
// The same for a register operand that is not 0-7: the empty register (what an allocator returns
// when it finds nothing) or a number no encoding has. Either would be ORed into the opcode or ModRM
// byte and silently name another register, or another instruction.
[[noreturn]] void xEmitterBadRegister(int id);

class xOperandBase
{
public:
    // Width in bytes: 0 for an untyped memory operand, else 1, 2, 4, 8 or 16.
    virtual int GetOperandSize() const = 0;

protected:
    // Kept trivial and non-virtual so operands stay constant-initialisable literals.
    ~xOperandBase() = default;
};

// Size-independent part of every register: its number in x86 encoding order, -1 for none.
class xRegBase : public xOperandBase
{
public:
    s32 id;

    constexpr explicit xRegBase(int regId) : id(regId) {}

    constexpr bool IsEmpty() const { return id < 0; }
    constexpr bool IsAccumulator() const { return id == 0; }
};

// Every register an instruction encodes must be 0-7; the empty register stands for "none" only
// inside an address. One unsigned compare, made before the instruction's first byte.
constexpr void xCheckReg(const xRegBase& r)
{
    if (static_cast<u32>(r.id) > 7)
        xEmitterBadRegister(r.id);
}
constexpr void xCheckRegs(const xRegBase& a, const xRegBase& b)
{
    if ((static_cast<u32>(a.id) | static_cast<u32>(b.id)) > 7)
        xEmitterBadRegister(static_cast<u32>(a.id) > 7 ? a.id : b.id);
}

template <int Size>
class xRegister : public xRegBase
{
public:
    constexpr explicit xRegister(int regId = -1) : xRegBase(regId) {}

    int GetOperandSize() const override { return Size; }
    constexpr bool operator==(const xRegister& other) const { return id == other.id; }
    constexpr bool operator!=(const xRegister& other) const { return id != other.id; }
};

class xAddressExpr;

class xReg32 : public xRegister<4>
{
public:
    using xRegister::xRegister;

    xAddressExpr AddDisp(s32 displacement) const;
    xAddressExpr SubDisp(s32 displacement) const;
    xAddressExpr AddReg(const xReg32& other) const;
    xAddressExpr MulFactor(int factor) const;
};

using xReg16 = xRegister<2>;
using xReg8 = xRegister<1>;
using xRegMmx = xRegister<8>;
using xRegXmm = xRegister<16>;

inline constexpr xReg32 eax{0}, ecx{1}, edx{2}, ebx{3}, esp{4}, ebp{5}, esi{6}, edi{7};
inline constexpr xReg16 ax{0}, cx{1}, dx{2}, bx{3}, sp{4}, bp{5}, si{6}, di{7};
inline constexpr xReg8 al{0}, dl{2}, bl{3}, ah{4}, ch{5}, dh{6}, bh{7};
// CL stands apart from xRegs8: it is the count operand of the shift-by-CL forms.
inline constexpr xReg8 xRegCl{1};
inline constexpr xReg8 cl = xRegCl;

inline constexpr xReg32 xRegs32[] = {eax, ebx, ecx, edx, esp, ebp, esi, edi};
inline constexpr xReg16 xRegs16[] = {ax, bx, cx, dx, sp, bp, si, di};
inline constexpr xReg8 xRegs8[] = {al, dl, bl, ah, ch, dh, bh};
inline constexpr xRegMmx xRegsMmx[] = {xRegMmx{0}, xRegMmx{1}, xRegMmx{2}, xRegMmx{3},
                                       xRegMmx{4}, xRegMmx{5}, xRegMmx{6}, xRegMmx{7}};
inline constexpr xRegXmm xRegsXmm[] = {xRegXmm{0}, xRegXmm{1}, xRegXmm{2}, xRegXmm{3},
                                       xRegXmm{4}, xRegXmm{5}, xRegXmm{6}, xRegXmm{7}};

// An address built by register arithmetic, not yet reduced to an encodable form.
class xAddressExpr
{
public:
    xReg32 base;
    xReg32 index;
    s32 factor; // 0: a lone register in the index slot (counts as 1); reduction takes 1-5, 8 or 9
    s32 displacement;

    constexpr xAddressExpr() : base(), index(), factor(0), displacement(0) {}
    // [r + d]; r must be a register (an address of d alone is FromDisp).
    constexpr xAddressExpr(const xReg32& r, s32 d) : base(), index(r), factor(0), displacement(d)
    {
        xCheckReg(r);
    }

    static constexpr xAddressExpr FromDisp(s32 d) { return FromParts(xReg32(), xReg32(), 0, d); }
    static constexpr xAddressExpr FromParts(const xReg32& b, const xReg32& i, int f, s32 d)
    {
        xAddressExpr e;
        e.base = b;
        e.index = i;
        e.factor = f;
        e.displacement = d;
        return e;
    }

    // Adds one register to the address. An expression holds at most two registers; a sum that
    // needs a third, or a register scaled beyond what one index can carry, is refused.
    xAddressExpr AddReg(const xReg32& r) const;
};

// A reduced memory reference. Invariant: the index slot is empty only for an absolute address;
// a lone unscaled register lives in the index slot (ESP in both slots, since it needs a SIB).
// Building one from parts that no x86 address can hold (a register number other than 0-7 or -1
// for none, a factor without an index register, a factor of 6, 7 or above 9, a factor of 3, 5 or
// 9 beside a base, ESP scaled or twice) is refused. FromBaseReg takes a register, not none.
class xMemOperand : public xOperandBase
{
public:
    xReg32 base;
    xReg32 index;
    s32 scale; // SIB scale 0-3
    s32 displacement;

    int GetOperandSize() const override { return 0; }

    constexpr bool IsAbsolute() const { return index.IsEmpty(); }

    static xMemOperand FromDisp(uptr address) { return xMemOperand(Absolute(address)); }
    static xMemOperand FromParts(const xReg32& b, const xReg32& i, int factor, s32 d)
    {
        return xMemOperand(Reduced(b, i, factor, d));
    }
    static xMemOperand FromAddressExpr(const xAddressExpr& e)
    {
        return FromParts(e.base, e.index, e.factor, e.displacement);
    }
    static xMemOperand FromBaseReg(const xReg32& r) { return xMemOperand(BaseReg(r)); }

    xMemOperand& AddDisp(s32 d)
    {
        displacement += d;
        return *this;
    }

protected:
    struct Parts
    {
        xReg32 base, index;
        s32 scale, displacement;
    };

    explicit xMemOperand(const Parts& p)
        : base(p.base), index(p.index), scale(p.scale), displacement(p.displacement)
    {
    }

    static Parts Absolute(uptr address) { return {xReg32(), xReg32(), 0, static_cast<s32>(address)}; }
    static Parts Reduced(const xReg32& b, const xReg32& i, int factor, s32 d);
    static Parts BaseReg(const xReg32& r)
    {
        xCheckReg(r);
        return Reduced(r, xReg32(), 0, 0);
    }
};

// A memory operand of a fixed width; the width selects the opcode size of immediate forms.
template <int Size>
class xMemOperandTyped : public xMemOperand
{
public:
    xMemOperandTyped(const xReg32& b, const xReg32& i, int factor, s32 d)
        : xMemOperand(Reduced(b, i, factor, d))
    {
    }

    int GetOperandSize() const override { return Size; }

    static xMemOperandTyped FromParts(const xReg32& b, const xReg32& i, int factor, s32 d)
    {
        return xMemOperandTyped(b, i, factor, d);
    }
    static xMemOperandTyped FromAddressExpr(const xAddressExpr& e)
    {
        return xMemOperandTyped(e.base, e.index, e.factor, e.displacement);
    }
    static xMemOperandTyped FromBaseReg(const xReg32& r) { return xMemOperandTyped(BaseReg(r)); }
    static xMemOperandTyped FromDisp(uptr address) { return xMemOperandTyped(Absolute(address)); }
    static xMemOperandTyped FromAddress(const void* address)
    {
        return FromDisp(reinterpret_cast<uptr>(address));
    }

    // Keeps the width: xPtr32[eax].AddDisp(4) is still a 32-bit operand.
    xMemOperandTyped& AddDisp(s32 d)
    {
        xMemOperand::AddDisp(d);
        return *this;
    }

private:
    explicit xMemOperandTyped(const Parts& p) : xMemOperand(p) {}
};

using xMemOperand8 = xMemOperandTyped<1>;
using xMemOperand16 = xMemOperandTyped<2>;
using xMemOperand32 = xMemOperandTyped<4>;
using xMemOperand64 = xMemOperandTyped<8>;
using xMemOperand128 = xMemOperandTyped<16>;

// A memory operand of any kind passed by value without losing its width.
class xMemOperandSized : public xMemOperand
{
public:
    s32 size;

    explicit xMemOperandSized(const xMemOperand& m) : xMemOperand(m), size(m.GetOperandSize()) {}

    int GetOperandSize() const override { return size; }

    xMemOperandSized& AddDisp(s32 d)
    {
        xMemOperand::AddDisp(d);
        return *this;
    }
};

// Builders that turn an address expression, a register or an absolute address into a memory
// operand of one width: xPtr32[eax.AddDisp(8)], xPtr8[ecx], xPtr16[&value].
template <class Mem>
class xAddressBuilder
{
public:
    Mem operator[](const xAddressExpr& e) const { return Mem::FromAddressExpr(e); }
    Mem operator[](const xReg32& r) const { return Mem::FromBaseReg(r); }
    Mem operator[](uptr address) const { return Mem::FromDisp(address); }
    Mem operator[](const void* address) const { return Mem::FromDisp(reinterpret_cast<uptr>(address)); }
};

inline constexpr xAddressBuilder<xMemOperand> xPtr{};
inline constexpr xAddressBuilder<xMemOperand8> xPtr8{};
inline constexpr xAddressBuilder<xMemOperand16> xPtr16{};
inline constexpr xAddressBuilder<xMemOperand32> xPtr32{};
inline constexpr xAddressBuilder<xMemOperand64> xPtr64{};
inline constexpr xAddressBuilder<xMemOperand128> xPtr128{};
