#include "x86types.h"

#include "Utilities/Assertions.h"
#include "Utilities/Exceptions.h"

void xEmitterFail(const wxChar* msg)
{
    pxFail(msg);
    throw Exception::RuntimeError().SetDiagMsg(wxString(L"x86 emitter: ") + msg);
}

void xEmitterBadRegister(int id)
{
    if (id == -1)
        xEmitterFail(L"The empty register where the instruction needs one");
    xEmitterFail(wxString::Format(L"Register number %d is not 0-7", id).wc_str());
}

xAddressExpr xReg32::AddDisp(s32 d) const
{
    return xAddressExpr(*this, d);
}

xAddressExpr xReg32::SubDisp(s32 d) const
{
    return xAddressExpr(*this, -d);
}

xAddressExpr xReg32::AddReg(const xReg32& other) const
{
    xCheckRegs(*this, other);
    return xAddressExpr::FromParts(*this, other, 1, 0);
}

xAddressExpr xReg32::MulFactor(int factor) const
{
    // Factor 0 is the lone-register form inside an expression; as a multiplier it would drop the
    // register. Factors that one index cannot carry are refused when the operand is reduced, so
    // sums such as [eax * 5] + eax + eax + eax still reach [eax * 8].
    xCheckReg(*this);
    if (factor < 1)
        xEmitterFail(L"Index factor must be positive");
    return xAddressExpr::FromParts(xReg32(), *this, factor, 0);
}

xAddressExpr xAddressExpr::AddReg(const xReg32& r) const
{
    xCheckReg(r);
    xAddressExpr e = *this;
    if (r == e.index)
    {
        e.factor = (e.factor == 0 ? 1 : e.factor) + 1;
    }
    else if (r == e.base)
    {
        if (e.index.IsEmpty())
        {
            e.base = xReg32();
            e.index = r;
            e.factor = 2;
        }
        else if (e.factor <= 1)
        {
            // [b + i] + b is [i + b * 2].
            e.base = e.index;
            e.index = r;
            e.factor = 2;
        }
        else
        {
            xEmitterFail(L"Address needs two scaled registers");
        }
    }
    else if (e.base.IsEmpty())
    {
        e.base = r;
    }
    else if (e.index.IsEmpty())
    {
        e.index = r;
        e.factor = 1;
    }
    else
    {
        xEmitterFail(L"Address expression holds more than two registers");
    }
    return e;
}

xMemOperand::Parts xMemOperand::Reduced(const xReg32& b, const xReg32& i, int factor, s32 d)
{
    // -1 is "none" in either slot; any other number outside 0-7 would spill into the SIB or
    // ModRM fields around it.
    if (static_cast<u32>(b.id + 1) > 8 || static_cast<u32>(i.id + 1) > 8)
        xEmitterBadRegister(static_cast<u32>(b.id + 1) > 8 ? b.id : i.id);
    Parts p{b, i, 0, d};
    if (i.IsEmpty())
    {
        // Without an index a factor would be dropped, leaving another address.
        if (factor != 0 && factor != 1)
            xEmitterFail(L"An index factor without an index register");
        // A lone base register moves to the index slot, where the short ModRM-only forms live.
        p.index = b;
        if (b != esp)
            p.base = xReg32();
        return p;
    }
    if (i == esp)
    {
        // ESP has no index encoding: alone it sits in both slots (SIB 0x24); beside another
        // unscaled register it becomes the base and the other register the index.
        if (factor > 1 || b == esp)
            xEmitterFail(L"ESP cannot be a scaled index");
        p.base = esp;
        p.index = b.IsEmpty() ? esp : b;
        return p;
    }
    switch (factor)
    {
        case 0:
        case 1:
            break;
        case 2:
            p.scale = 1;
            break;
        case 4:
            p.scale = 2;
            break;
        case 8:
            p.scale = 3;
            break;
        case 3:
        case 5:
        case 9:
            // index * (2^s + 1) = index + index * 2^s
            if (!b.IsEmpty())
                xEmitterFail(L"Factors 3, 5 and 9 take no base register");
            p.base = i;
            p.scale = factor == 3 ? 1 : factor == 5 ? 2 : 3;
            break;
        default:
            xEmitterFail(L"Index factor is not encodable");
    }
    return p;
}
