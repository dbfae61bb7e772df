#include "x86types.h"

#include "Utilities/Assertions.h"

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
    return xAddressExpr::FromParts(*this, other, 1, 0);
}

xAddressExpr xReg32::MulFactor(int factor) const
{
    return xAddressExpr::FromParts(xReg32(), *this, factor, 0);
}

xAddressExpr xAddressExpr::AddReg(const xReg32& r) const
{
    xAddressExpr e = *this;
    if (r == e.index)
    {
        e.factor = (e.factor == 0 ? 1 : e.factor) + 1;
    }
    else if (r == e.base)
    {
        pxAssertMsg(e.index.IsEmpty(), L"Address expression holds more than two registers");
        e.base = xReg32();
        e.index = r;
        e.factor = 2;
    }
    else if (e.base.IsEmpty())
    {
        e.base = r;
    }
    else
    {
        pxAssertMsg(e.index.IsEmpty(), L"Address expression holds more than two registers");
        e.index = r;
    }
    return e;
}

xMemOperand::Parts xMemOperand::Reduced(const xReg32& b, const xReg32& i, int factor, s32 d)
{
    Parts p{b, i, 0, d};
    if (i == esp)
    {
        pxAssertMsg((b.IsEmpty() || b == esp) && factor <= 1, L"ESP cannot be a scaled or paired index");
        p.base = esp;
        return p;
    }
    if (i.IsEmpty())
    {
        // A lone base register moves to the index slot, where the short ModRM-only forms live.
        p.index = b;
        if (b != esp)
            p.base = xReg32();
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
            pxAssertMsg(b.IsEmpty(), L"Factors 3, 5 and 9 take no base register");
            p.base = i;
            p.scale = factor == 3 ? 1 : factor == 5 ? 2 : 3;
            break;
        default:
            pxFail(L"Index factor is not encodable");
            break;
    }
    return p;
}
