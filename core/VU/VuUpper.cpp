// The upper instructions of both vector units: the FMAC forms on VF, ACC, I and Q, MAX and MINI,
// and behind entries 60-63 the accumulator forms, the fixed-point conversions, ABS and CLIP.
#include <cstring>

#include "VU/VuFloat.h"
#include "VU/VuInstrFields.h"
#include "VU/VuTables.h"

namespace
{
using namespace VuField;

// Masks a float's sign away in absolute and clip.
constexpr u32 SignBit = 0x80000000;

enum FmacOp
{
    OpAdd,
    OpSub,
    OpMul,
    OpMadd,
    OpMsub,
};

// Where the second operand comes from.
enum Operand
{
    ByField,
    ByBroadcast,
    ByI,
    ByQ,
};

enum Target
{
    ToFd,
    ToAcc,
};

// Field 0 is x and maps to the highest of the four dest bits: 8 >> 0 is 8 for x, and 8 >> 3 is 1
// for w.
bool selected(const VURegisters& u, int field)
{
    return dest(u) & (8 >> field);
}

float floatOf(u32 pattern)
{
    float f;
    std::memcpy(&f, &pattern, 4);
    return f;
}

// Op is a template constant, so each instantiation keeps a single case. The accumulator matters
// only to the last two forms.
template <int Op>
float evaluate(u32 acc, u32 a, u32 b)
{
    switch (Op)
    {
        case OpAdd:
            return vuEvalAdd(a, b);
        case OpSub:
            return vuEvalSub(a, b);
        case OpMul:
            return vuEvalMul(a, b);
        case OpMadd:
            return vuEvalMadd(acc, a, b);
        default:
            return vuEvalMsub(acc, a, b);
    }
}

// The operand used for every field, read before any field is written (fd may be ft).
template <int Source>
u32 commonOperand(const VURegisters& u)
{
    // ByField has no common operand and falls to the default; its callers then read ft field by
    // field and ignore the 0.
    switch (Source)
    {
        case ByBroadcast:
            // The low two bits of the code name the broadcast field, so 2 picks z of ft for all
            // four results.
            return u.VF[ft(u)].UL[u.code & 3];
        case ByI:
            return u.VI[VuRegI].UL[0];
        case ByQ:
            return u.VI[VuRegQ].UL[0];
        default:
            return 0;
    }
}

// One body serves every add, subtract, multiply and multiply-accumulate form. Each selected field
// is clamped, evaluated and passed through vuMacUpdate, whose return value is what gets stored.
template <int Op, int Source, int Dest>
void fmac(VURegisters& u)
{
    constexpr bool readsAcc = Op == OpMadd || Op == OpMsub;
    const u32 common = vuClampFloat(commonOperand<Source>(u));
    // Results aimed at VF0 are computed for their flags and dropped here.
    VuVector discarded;
    // ACC forms ignore fd. For the others an fd of 0 redirects the writes to a scratch vector, so
    // VF0 keeps its constant while the flags are still worked out.
    VuVector& out = Dest == ToAcc ? u.ACC : fd(u) ? u.VF[fd(u)] : discarded;
    for (int f = 0; f < 4; ++f)
    {
        if (!selected(u, f))
        {
            // A field outside the dest bits keeps its old value in the target, but its MAC flags
            // are cleared rather than left over from an earlier instruction.
            vuMacClear(u, f);
            continue;
        }
        // Field f is read before field f is written, so fd may be the same register as fs or ft.
        const u32 a = vuClampFloat(u.VF[fs(u)].UL[f]);
        const u32 b = Source == ByField ? vuClampFloat(u.VF[ft(u)].UL[f]) : common;
        const u32 acc = readsAcc ? vuClampFloat(u.ACC.UL[f]) : 0;
        out.UL[f] = vuMacUpdate(u, f, evaluate<Op>(acc, a, b));
    }
    // Has to follow the loop, when all four fields have gone through vuMacUpdate or vuMacClear.
    vuStatusUpdate(u);
}

// OPMULA (ACC = fs.yzx * ft.zxy) and OPMSUB (fd = ACC - fs.yzx * ft.zxy): x, y and z whatever
// the dest bits, w never.
template <int Dest>
void outerProduct(VURegisters& u)
{
    // Both sources are copied first because each result mixes other fields. With fd equal to fs, z
    // needs the old x, which the first pass has already overwritten.
    u32 a[3], b[3];
    for (int f = 0; f < 3; ++f)
    {
        a[f] = vuClampFloat(u.VF[fs(u)].UL[f]);
        b[f] = vuClampFloat(u.VF[ft(u)].UL[f]);
    }
    VuVector discarded;
    VuVector& out = Dest == ToAcc ? u.ACC : fd(u) ? u.VF[fd(u)] : discarded;
    for (int f = 0; f < 3; ++f)
    {
        // The rotation gives x = a.y * b.z, y = a.z * b.x and z = a.x * b.y.
        const u32 left = a[(f + 1) % 3];
        const u32 right = b[(f + 2) % 3];
        const float r =
            Dest == ToAcc ? vuEvalMul(left, right) : vuEvalMsub(vuClampFloat(u.ACC.UL[f]), left, right);
        out.UL[f] = vuMacUpdate(u, f, r);
    }
    // The w field is not computed, so its flags are cleared by hand to complete the set before the
    // status update.
    vuMacClear(u, 3);
    vuStatusUpdate(u);
}

// Raw patterns, no clamp and no flags: the previous instruction's flags stay.
template <bool Max, int Source>
void maxMin(VURegisters& u)
{
    // With no flags to produce, a result aimed at VF0 leaves nothing to do, unlike in fmac.
    if (!fd(u))
        return;
    const u32 common = commonOperand<Source>(u);
    VuVector& out = u.VF[fd(u)];
    for (int f = 0; f < 4; ++f)
    {
        if (!selected(u, f))
            continue;
        const u32 a = u.VF[fs(u)].UL[f];
        const u32 b = Source == ByField ? u.VF[ft(u)].UL[f] : common;
        out.UL[f] = Max ? vuFloatMax(a, b) : vuFloatMin(a, b);
    }
}

// Conversions write ft and read fs; there is no fd, so the VF0 guard tests ft.
template <int FractionBits>
void itof(VURegisters& u)
{
    if (!ft(u))
        return;
    for (int f = 0; f < 4; ++f)
        if (selected(u, f))
            u.VF[ft(u)].UL[f] = vuEvalIntToFloat(static_cast<s32>(u.VF[fs(u)].UL[f]), FractionBits);
}

template <int FractionBits>
void ftoi(VURegisters& u)
{
    if (!ft(u))
        return;
    for (int f = 0; f < 4; ++f)
    {
        if (!selected(u, f))
            continue;
        // Exact in double: a clamped single times a power of two up to 2^15.
        const double scaled =
            static_cast<double>(floatOf(vuClampFloat(u.VF[fs(u)].UL[f]))) * (1 << FractionBits);
        // The bounds are exclusive because the cast truncates: -2147483648.5 still becomes
        // -2147483648. Casting a value outside them would be undefined behaviour.
        const bool fits = scaled > -2147483649.0 && scaled < 2147483648.0;
        u.VF[ft(u)].UL[f] = fits ? static_cast<u32>(static_cast<s32>(scaled)) : SignBit;
    }
}

void absolute(VURegisters& u)
{
    if (!ft(u))
        return;
    for (int f = 0; f < 4; ++f)
        if (selected(u, f))
            u.VF[ft(u)].UL[f] = vuClampFloat(u.VF[fs(u)].UL[f]) & ~SignBit;
}

// Judges fs.x, fs.y and fs.z against +-|ft.w| into the newest six bits of the clip flag.
void clip(VURegisters& u)
{
    // Taking |w| once makes the limits symmetric, so a negative ft.w judges the same as a positive
    // one.
    const float w = floatOf(vuClampFloat(u.VF[ft(u)].UL[3]) & ~SignBit);
    u32 judgement = 0;
    for (int f = 0; f < 3; ++f)
    {
        const float v = floatOf(vuClampFloat(u.VF[fs(u)].UL[f]));
        // Each field owns two bits, the lower for above +|w| and the upper for below -|w|. For fs
        // = (2, -3, 0.5) and w = 1, x gives 1 and y gives 8, so the judgement is 9. A value equal
        // to a limit sets neither.
        if (v > w)
            judgement |= 1u << (2 * f);
        if (v < -w)
            judgement |= 2u << (2 * f);
    }
    // The 24-bit mask keeps the last four judgements, newest lowest: a flag of 9 followed by a
    // judgement of 1 becomes 0x241.
    u.clipFlag = ((u.clipFlag << 6) | judgement) & 0xFFFFFF;
    // The register copy must follow each change, or code reading the VI register would see an
    // older judgement.
    u.VI[VuRegClipFlag].UL[0] = u.clipFlag;
}

// Fills the slots without an instruction, so dispatch can call any entry without a null check.
void doNothing(VURegisters&) {}

using Second = std::array<VuInstruction, 32>;

// Indexed by bits 0-1 (which also name the broadcast field), then by bits 6-10.
constexpr std::array<Second, 4> secondLevel()
{
    std::array<Second, 4> t = {
        vuFilledTable<VuInstruction, 32>(doNothing), vuFilledTable<VuInstruction, 32>(doNothing),
        vuFilledTable<VuInstruction, 32>(doNothing), vuFilledTable<VuInstruction, 32>(doNothing)};
    // These slots are the same in all four tables, since the table number is the broadcast field
    // and fmac reads it from the code again.
    for (Second& s : t)
    {
        s[0] = fmac<OpAdd, ByBroadcast, ToAcc>;
        s[1] = fmac<OpSub, ByBroadcast, ToAcc>;
        s[2] = fmac<OpMadd, ByBroadcast, ToAcc>;
        s[3] = fmac<OpMsub, ByBroadcast, ToAcc>;
        s[6] = fmac<OpMul, ByBroadcast, ToAcc>;
    }
    // In slots 4 and 5 the table number picks the count of fraction bits instead of a field.
    t[0][4] = itof<0>;
    t[1][4] = itof<4>;
    t[2][4] = itof<12>;
    t[3][4] = itof<15>;
    t[0][5] = ftoi<0>;
    t[1][5] = ftoi<4>;
    t[2][5] = ftoi<12>;
    t[3][5] = ftoi<15>;

    // From slot 7 on, the table number selects among unrelated instructions.
    t[0][7] = fmac<OpMul, ByQ, ToAcc>;
    t[1][7] = absolute;
    t[2][7] = fmac<OpMul, ByI, ToAcc>;
    t[3][7] = clip;
    t[0][8] = fmac<OpAdd, ByQ, ToAcc>;
    t[1][8] = fmac<OpMadd, ByQ, ToAcc>;
    t[2][8] = fmac<OpAdd, ByI, ToAcc>;
    t[3][8] = fmac<OpMadd, ByI, ToAcc>;
    t[0][9] = fmac<OpSub, ByQ, ToAcc>;
    t[1][9] = fmac<OpMsub, ByQ, ToAcc>;
    t[2][9] = fmac<OpSub, ByI, ToAcc>;
    t[3][9] = fmac<OpMsub, ByI, ToAcc>;
    t[0][10] = fmac<OpAdd, ByField, ToAcc>;
    t[1][10] = fmac<OpMadd, ByField, ToAcc>;
    t[2][10] = fmac<OpMul, ByField, ToAcc>;
    t[0][11] = fmac<OpSub, ByField, ToAcc>;
    t[1][11] = fmac<OpMsub, ByField, ToAcc>;
    t[2][11] = outerProduct<ToAcc>;
    return t;
}

// Reached through upper entries 60-63. Low bits of 61 with 7 in bits 6-10 lead to table 1, slot 7,
// which is absolute. The masks keep both indexes in range.
void secondLevelDispatch(VURegisters& u)
{
    vuUpperSecondTables[u.code & 3][(u.code >> 6) & 31](u);
}

// Broadcast instructions take four consecutive entries, one per field: entry 18 is 16 + 2, a
// maximum against z of ft.
constexpr std::array<VuInstruction, 64> upperTable()
{
    auto t = vuFilledTable<VuInstruction, 64>(doNothing);
    for (int bc = 0; bc < 4; ++bc)
    {
        t[0 + bc] = fmac<OpAdd, ByBroadcast, ToFd>;
        t[4 + bc] = fmac<OpSub, ByBroadcast, ToFd>;
        t[8 + bc] = fmac<OpMadd, ByBroadcast, ToFd>;
        t[12 + bc] = fmac<OpMsub, ByBroadcast, ToFd>;
        t[16 + bc] = maxMin<true, ByBroadcast>;
        t[20 + bc] = maxMin<false, ByBroadcast>;
        t[24 + bc] = fmac<OpMul, ByBroadcast, ToFd>;
        t[60 + bc] = secondLevelDispatch;
    }
    t[28] = fmac<OpMul, ByQ, ToFd>;
    t[29] = maxMin<true, ByI>;
    t[30] = fmac<OpMul, ByI, ToFd>;
    t[31] = maxMin<false, ByI>;
    t[32] = fmac<OpAdd, ByQ, ToFd>;
    t[33] = fmac<OpMadd, ByQ, ToFd>;
    t[34] = fmac<OpAdd, ByI, ToFd>;
    t[35] = fmac<OpMadd, ByI, ToFd>;
    t[36] = fmac<OpSub, ByQ, ToFd>;
    t[37] = fmac<OpMsub, ByQ, ToFd>;
    t[38] = fmac<OpSub, ByI, ToFd>;
    t[39] = fmac<OpMsub, ByI, ToFd>;
    t[40] = fmac<OpAdd, ByField, ToFd>;
    t[41] = fmac<OpMadd, ByField, ToFd>;
    t[42] = fmac<OpMul, ByField, ToFd>;
    t[43] = maxMin<true, ByField>;
    t[44] = fmac<OpSub, ByField, ToFd>;
    t[45] = fmac<OpMsub, ByField, ToFd>;
    t[46] = outerProduct<ToFd>;
    t[47] = maxMin<false, ByField>;
    return t;
}
} // namespace

// The extern declarations in VuTables.h give these constexpr tables external linkage; without them
// each would be private to its translation unit.
constexpr std::array<std::array<VuInstruction, 32>, 4> vuUpperSecondTables = secondLevel();
constexpr std::array<VuInstruction, 64> vuUpperTable = upperTable();
