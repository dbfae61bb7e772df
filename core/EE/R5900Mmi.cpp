// The interpreter's parallel (MMI) instructions: lane arithmetic with and without saturation,
// compares, logic, shifts, pack/extend/interleave/exchange, the colour forms, the funnel shift, and
// the parallel multiply/divide family on HI and LO as eight word accumulators.
//
// Every routine reads its sources into locals before it writes anything, so rd may equal rs or rt,
// and writes rd as a whole 128-bit value (or not at all when rd is GPR 0).
#include <limits>
#include <type_traits>

#include "R5900.h"
#include "R5900InstrFields.h"
#include "R5900OpcodeTables.h"

using namespace R5900Fields;

namespace
{
// The lanes of a register viewed as T.
template <typename T>
T* lanes(GprRegister& r)
{
    if constexpr (std::is_same_v<T, u8>)
        return r.UC;
    else if constexpr (std::is_same_v<T, s8>)
        return r.SC;
    else if constexpr (std::is_same_v<T, u16>)
        return r.US;
    else if constexpr (std::is_same_v<T, s16>)
        return r.SS;
    else if constexpr (std::is_same_v<T, u32>)
        return r.UL;
    else
        return r.SL;
}

template <typename T>
constexpr int laneCount = 16 / sizeof(T);

void writeRd(const GprRegister& value)
{
    if (const u32 reg = rd())
        cpuRegs.GPR[reg] = value;
}

// d[k] := op(rs[k], rt[k]) over every lane of type T.
template <typename T, typename Op>
void laneOp(Op op)
{
    GprRegister s = gprRs(), t = gprRt(), d;
    for (int k = 0; k < laneCount<T>; ++k)
        lanes<T>(d)[k] = static_cast<T>(op(lanes<T>(s)[k], lanes<T>(t)[k]));
    writeRd(d);
}

// d[k] := op(rt[k]): the forms that read rt alone.
template <typename T, typename Op>
void rtLaneOp(Op op)
{
    GprRegister t = gprRt(), d;
    for (int k = 0; k < laneCount<T>; ++k)
        lanes<T>(d)[k] = static_cast<T>(op(lanes<T>(t)[k]));
    writeRd(d);
}

template <typename T>
T saturate(s64 value)
{
    constexpr s64 lo = std::numeric_limits<T>::min(), hi = std::numeric_limits<T>::max();
    return static_cast<T>(value < lo ? lo : value > hi ? hi : value);
}

// The exact sum or difference in 64 bits, clamped to T (signed or unsigned lanes alike).
template <typename T>
void addSaturated()
{
    laneOp<T>([](T a, T b) { return saturate<T>(static_cast<s64>(a) + b); });
}
template <typename T>
void subSaturated()
{
    laneOp<T>([](T a, T b) { return saturate<T>(static_cast<s64>(a) - b); });
}

template <typename T>
void addWrapped()
{
    laneOp<T>([](T a, T b) { return a + b; });
}
template <typename T>
void subWrapped()
{
    laneOp<T>([](T a, T b) { return a - b; });
}

template <typename T>
void compareGreater()
{
    laneOp<T>([](T a, T b) { return a > b ? T(-1) : T(0); });
}
template <typename T>
void compareEqual()
{
    laneOp<T>([](T a, T b) { return a == b ? T(-1) : T(0); });
}

template <typename T>
void absolute()
{
    rtLaneOp<T>([](T a) { return saturate<T>(a < 0 ? -static_cast<s64>(a) : a); });
}

// Shifts of rt by the sa field; the halfword forms use its low four bits.
template <typename T, u32 mask, typename Op>
void shiftBySa(Op op)
{
    const u32 amount = sa() & mask;
    rtLaneOp<T>([&](T a) { return op(a, amount); });
}

// rt.W0 into UD0 and rt.W2 into UD1, each shifted by the matching word of rs and sign-extended.
template <typename Op>
void variableShift(Op op)
{
    const GprRegister s = gprRs(), t = gprRt();
    GprRegister d;
    for (int i = 0; i < 2; ++i)
        d.UD[i] = signExtend32(op(t.UL[2 * i], s.UL[2 * i] & 31));
    writeRd(d);
}

// d[k] := (k even ? rt : rs)[first + k / 2]: the extend (interleave) forms.
template <typename T, int first>
void interleave()
{
    GprRegister s = gprRs(), t = gprRt(), d;
    for (int k = 0; k < laneCount<T>; ++k)
        lanes<T>(d)[k] = (k & 1 ? lanes<T>(s) : lanes<T>(t))[first + k / 2];
    writeRd(d);
}

// The even lanes of rt, then those of rs.
template <typename T>
void packEven()
{
    GprRegister s = gprRs(), t = gprRt(), d;
    constexpr int half = laneCount<T> / 2;
    for (int k = 0; k < half; ++k)
    {
        lanes<T>(d)[k] = lanes<T>(t)[2 * k];
        lanes<T>(d)[half + k] = lanes<T>(s)[2 * k];
    }
    writeRd(d);
}

// d[k] := rt[order[k]] over the lanes of T.
template <typename T>
void permute(const int (&order)[laneCount<T>])
{
    GprRegister t = gprRt(), d;
    for (int k = 0; k < laneCount<T>; ++k)
        lanes<T>(d)[k] = lanes<T>(t)[order[k]];
    writeRd(d);
}

// --- parallel multiply and divide ---

// Words 2i of the sources drive lane i, whose accumulator is HI.W(2i):LO.W(2i).
void setAccumulatorLane(int i, u64 value)
{
    cpuRegs.LO.UD[i] = signExtend32(static_cast<u32>(value));
    cpuRegs.HI.UD[i] = signExtend32(static_cast<u32>(value >> 32));
}

u64 accumulatorLane(int i)
{
    return (static_cast<u64>(cpuRegs.HI.UL[2 * i]) << 32) | cpuRegs.LO.UL[2 * i];
}

// acc (HI/LO lane i) := op(acc, rs.W(2i), rt.W(2i)); rd.UDi := the new 64-bit value.
template <typename Op>
void wordMultiply(Op op)
{
    const GprRegister s = gprRs(), t = gprRt();
    GprRegister d;
    for (int i = 0; i < 2; ++i)
    {
        d.UD[i] = op(accumulatorLane(i), s.UL[2 * i], t.UL[2 * i]);
        setAccumulatorLane(i, d.UD[i]);
    }
    writeRd(d);
}

u64 signedProduct(u32 a, u32 b)
{
    return static_cast<u64>(static_cast<s64>(static_cast<s32>(a)) * static_cast<s32>(b));
}

u64 unsignedProduct(u32 a, u32 b)
{
    return static_cast<u64>(a) * b;
}

struct Quotient
{
    u32 quotient, remainder;
};

// Division by zero and the one overflowing signed division have fixed results, as in DIV.
Quotient divideSigned(s32 n, s32 d)
{
    if (d == 0)
        return {n < 0 ? 1u : 0xFFFFFFFFu, static_cast<u32>(n)};
    if (n == std::numeric_limits<s32>::min() && d == -1)
        return {0x80000000u, 0};
    return {static_cast<u32>(n / d), static_cast<u32>(n % d)};
}

Quotient divideUnsigned(u32 n, u32 d)
{
    if (d == 0)
        return {0xFFFFFFFFu, n};
    return {n / d, n % d};
}

template <typename Divide>
void wordDivide(Divide divide)
{
    const GprRegister s = gprRs(), t = gprRt();
    for (int i = 0; i < 2; ++i)
    {
        const Quotient q = divide(s.UL[2 * i], t.UL[2 * i]);
        cpuRegs.LO.UD[i] = signExtend32(q.quotient);
        cpuRegs.HI.UD[i] = signExtend32(q.remainder);
    }
}

// The accumulator word each halfword product P0-P7 goes to.
u32& productWord(int k)
{
    GprRegister& acc = (k & 2) ? cpuRegs.HI : cpuRegs.LO;
    return acc.UL[(k & 1) | ((k >> 1) & 2)];
}

// Every halfword multiply ends with rd := LO.W0, HI.W0, LO.W2, HI.W2.
void writeProductWords()
{
    GprRegister d;
    d.UL[0] = cpuRegs.LO.UL[0];
    d.UL[1] = cpuRegs.HI.UL[0];
    d.UL[2] = cpuRegs.LO.UL[2];
    d.UL[3] = cpuRegs.HI.UL[2];
    writeRd(d);
}

// The eight signed products Pk = rs.Hk x rt.Hk.
void halfwordProducts(u32 (&p)[8])
{
    const GprRegister& s = gprRs();
    const GprRegister& t = gprRt();
    for (int k = 0; k < 8; ++k)
        p[k] = static_cast<u32>(static_cast<s32>(s.SS[k]) * t.SS[k]);
}

// Each accumulator word := op(itself, its product).
template <typename Op>
void halfwordMultiply(Op op)
{
    u32 p[8];
    halfwordProducts(p);
    for (int k = 0; k < 8; ++k)
        productWord(k) = op(productWord(k), p[k]);
    writeProductWords();
}

// For each pair of products: the even word := pair(odd, even), the odd word := single(odd).
template <typename Pair, typename Single>
void horizontalMultiply(Pair pair, Single single)
{
    u32 p[8];
    halfwordProducts(p);
    for (int m = 0; m < 4; ++m)
    {
        productWord(2 * m) = pair(p[2 * m + 1], p[2 * m]);
        productWord(2 * m + 1) = single(p[2 * m + 1]);
    }
    writeProductWords();
}

s64 accumulatorWord(int word)
{
    return static_cast<s64>((static_cast<u64>(cpuRegs.HI.UL[word]) << 32) | cpuRegs.LO.UL[word]);
}
} // namespace

namespace R5900Interp
{
// --- add and subtract ---
void PADDW()
{
    addWrapped<u32>();
}
void PSUBW()
{
    subWrapped<u32>();
}
void PADDH()
{
    addWrapped<u16>();
}
void PSUBH()
{
    subWrapped<u16>();
}
void PADDB()
{
    addWrapped<u8>();
}
void PSUBB()
{
    subWrapped<u8>();
}
void PADSBH()
{
    GprRegister s = gprRs(), t = gprRt(), d;
    for (int k = 0; k < 4; ++k)
    {
        d.US[k] = static_cast<u16>(s.US[k] - t.US[k]);
        d.US[k + 4] = static_cast<u16>(s.US[k + 4] + t.US[k + 4]);
    }
    writeRd(d);
}
void PADDSW()
{
    addSaturated<s32>();
}
void PSUBSW()
{
    subSaturated<s32>();
}
void PADDSH()
{
    addSaturated<s16>();
}
void PSUBSH()
{
    subSaturated<s16>();
}
void PADDSB()
{
    addSaturated<s8>();
}
void PSUBSB()
{
    subSaturated<s8>();
}
void PADDUW()
{
    addSaturated<u32>();
}
void PSUBUW()
{
    subSaturated<u32>();
}
void PADDUH()
{
    addSaturated<u16>();
}
void PSUBUH()
{
    subSaturated<u16>();
}
void PADDUB()
{
    addSaturated<u8>();
}
void PSUBUB()
{
    subSaturated<u8>();
}

// --- compares, maximum, minimum, absolute value ---
void PCGTW()
{
    compareGreater<s32>();
}
void PCGTH()
{
    compareGreater<s16>();
}
void PCGTB()
{
    compareGreater<s8>();
}
void PCEQW()
{
    compareEqual<u32>();
}
void PCEQH()
{
    compareEqual<u16>();
}
void PCEQB()
{
    compareEqual<u8>();
}
void PMAXW()
{
    laneOp<s32>([](s32 a, s32 b) { return a > b ? a : b; });
}
void PMAXH()
{
    laneOp<s16>([](s16 a, s16 b) { return a > b ? a : b; });
}
void PMINW()
{
    laneOp<s32>([](s32 a, s32 b) { return a < b ? a : b; });
}
void PMINH()
{
    laneOp<s16>([](s16 a, s16 b) { return a < b ? a : b; });
}
void PABSW()
{
    absolute<s32>();
}
void PABSH()
{
    absolute<s16>();
}

// --- logic ---
void PAND()
{
    laneOp<u32>([](u32 a, u32 b) { return a & b; });
}
void POR()
{
    laneOp<u32>([](u32 a, u32 b) { return a | b; });
}
void PXOR()
{
    laneOp<u32>([](u32 a, u32 b) { return a ^ b; });
}
void PNOR()
{
    laneOp<u32>([](u32 a, u32 b) { return ~(a | b); });
}

// --- shifts ---
void PSLLH()
{
    shiftBySa<u16, 15>([](u16 a, u32 n) { return a << n; });
}
void PSRLH()
{
    shiftBySa<u16, 15>([](u16 a, u32 n) { return a >> n; });
}
void PSRAH()
{
    shiftBySa<s16, 15>([](s16 a, u32 n) { return a >> n; });
}
void PSLLW()
{
    shiftBySa<u32, 31>([](u32 a, u32 n) { return a << n; });
}
void PSRLW()
{
    shiftBySa<u32, 31>([](u32 a, u32 n) { return a >> n; });
}
void PSRAW()
{
    shiftBySa<s32, 31>([](s32 a, u32 n) { return a >> n; });
}
void PSLLVW()
{
    variableShift([](u32 a, u32 n) { return a << n; });
}
void PSRLVW()
{
    variableShift([](u32 a, u32 n) { return a >> n; });
}
void PSRAVW()
{
    variableShift([](u32 a, u32 n) { return static_cast<u32>(static_cast<s32>(a) >> n); });
}

// The low 128 bits of rs:rt shifted right by SA bytes. SA only ever holds 0-15; the mask keeps a
// value from elsewhere (a savestate) inside the 32 source bytes.
void QFSRV()
{
    u8 bytes[32];
    const GprRegister s = gprRs(), t = gprRt();
    for (int k = 0; k < 16; ++k)
    {
        bytes[k] = t.UC[k];
        bytes[16 + k] = s.UC[k];
    }
    const u32 shift = cpuRegs.SA & 15;
    GprRegister d;
    for (int k = 0; k < 16; ++k)
        d.UC[k] = bytes[k + shift];
    writeRd(d);
}

// The count of bits below bit 31 equal to it, for rs.W0 and rs.W1; rd.W2 and W3 are kept.
void PLZCW()
{
    const u32 reg = rd();
    if (!reg)
        return;
    const GprRegister s = gprRs();
    for (int k = 0; k < 2; ++k)
    {
        const u32 w = s.UL[k];
        const u32 differs = w ^ static_cast<u32>(static_cast<s32>(w) >> 31); // bit 31 clear
        cpuRegs.GPR[reg].UL[k] = differs ? static_cast<u32>(__builtin_clz(differs)) - 1 : 31;
    }
}

// --- extend, pack, interleave and copy ---
void PEXTLW()
{
    interleave<u32, 0>();
}
void PEXTUW()
{
    interleave<u32, 2>();
}
void PEXTLH()
{
    interleave<u16, 0>();
}
void PEXTUH()
{
    interleave<u16, 4>();
}
void PEXTLB()
{
    interleave<u8, 0>();
}
void PEXTUB()
{
    interleave<u8, 8>();
}
void PPACW()
{
    packEven<u32>();
}
void PPACH()
{
    packEven<u16>();
}
void PPACB()
{
    packEven<u8>();
}
void PINTH()
{
    GprRegister s = gprRs(), t = gprRt(), d;
    for (int k = 0; k < 4; ++k)
    {
        d.US[2 * k] = t.US[k];
        d.US[2 * k + 1] = s.US[4 + k];
    }
    writeRd(d);
}
void PINTEH()
{
    GprRegister s = gprRs(), t = gprRt(), d;
    for (int k = 0; k < 4; ++k)
    {
        d.US[2 * k] = t.US[2 * k];
        d.US[2 * k + 1] = s.US[2 * k];
    }
    writeRd(d);
}
void PCPYLD()
{
    GprRegister d;
    d.UD[0] = gprRt().UD[0];
    d.UD[1] = gprRs().UD[0];
    writeRd(d);
}
void PCPYUD()
{
    GprRegister d;
    d.UD[0] = gprRs().UD[1];
    d.UD[1] = gprRt().UD[1];
    writeRd(d);
}
void PCPYH()
{
    permute<u16>({0, 0, 0, 0, 4, 4, 4, 4});
}

// --- exchange, reverse and rotate ---
void PEXCH()
{
    permute<u16>({0, 2, 1, 3, 4, 6, 5, 7});
}
void PEXCW()
{
    permute<u32>({0, 2, 1, 3});
}
void PEXEH()
{
    permute<u16>({2, 1, 0, 3, 6, 5, 4, 7});
}
void PEXEW()
{
    permute<u32>({2, 1, 0, 3});
}
void PREVH()
{
    permute<u16>({3, 2, 1, 0, 7, 6, 5, 4});
}
void PROT3W()
{
    permute<u32>({1, 2, 0, 3});
}

// --- 1-5-5-5 colour unpack and pack, per word ---
void PEXT5()
{
    rtLaneOp<u32>(
        [](u32 w)
        {
            return ((w & 0x8000) << 16) | (((w >> 10) & 0x1F) << 19) | (((w >> 5) & 0x1F) << 11) |
                   ((w & 0x1F) << 3);
        });
}
void PPAC5()
{
    rtLaneOp<u32>(
        [](u32 w) {
            return ((w >> 31) << 15) | (((w >> 19) & 0x1F) << 10) | (((w >> 11) & 0x1F) << 5) |
                   ((w >> 3) & 0x1F);
        });
}

// --- HI and LO transfers ---
void PMFHI()
{
    writeRd(cpuRegs.HI);
}
void PMFLO()
{
    writeRd(cpuRegs.LO);
}
void PMTHI()
{
    cpuRegs.HI = gprRs();
}
void PMTLO()
{
    cpuRegs.LO = gprRs();
}
void PMTHL()
{
    if (sa() != 0)
        return;
    const GprRegister s = gprRs();
    cpuRegs.LO.UL[0] = s.UL[0];
    cpuRegs.HI.UL[0] = s.UL[1];
    cpuRegs.LO.UL[2] = s.UL[2];
    cpuRegs.HI.UL[2] = s.UL[3];
}
void PMFHL()
{
    const GprRegister& hi = cpuRegs.HI;
    const GprRegister& lo = cpuRegs.LO;
    GprRegister d;
    switch (sa())
    {
        case 0: // lw
        case 1: // uw
        {
            const int w = static_cast<int>(sa());
            d.UL[0] = lo.UL[w];
            d.UL[1] = hi.UL[w];
            d.UL[2] = lo.UL[w + 2];
            d.UL[3] = hi.UL[w + 2];
            break;
        }
        case 2: // slw
            for (int i = 0; i < 2; ++i)
                d.SD[i] = saturate<s32>(accumulatorWord(2 * i));
            break;
        case 3: // lh
            for (int i = 0; i < 2; ++i)
            {
                d.US[4 * i + 0] = lo.US[4 * i + 0];
                d.US[4 * i + 1] = lo.US[4 * i + 2];
                d.US[4 * i + 2] = hi.US[4 * i + 0];
                d.US[4 * i + 3] = hi.US[4 * i + 2];
            }
            break;
        case 4: // sh
            for (int i = 0; i < 2; ++i)
            {
                d.SS[4 * i + 0] = saturate<s16>(lo.SL[2 * i]);
                d.SS[4 * i + 1] = saturate<s16>(lo.SL[2 * i + 1]);
                d.SS[4 * i + 2] = saturate<s16>(hi.SL[2 * i]);
                d.SS[4 * i + 3] = saturate<s16>(hi.SL[2 * i + 1]);
            }
            break;
        default:
            return;
    }
    writeRd(d);
}

// --- word multiply, multiply-add and divide ---
void PMULTW()
{
    wordMultiply([](u64, u32 a, u32 b) { return signedProduct(a, b); });
}
void PMULTUW()
{
    wordMultiply([](u64, u32 a, u32 b) { return unsignedProduct(a, b); });
}
void PMADDW()
{
    wordMultiply([](u64 acc, u32 a, u32 b) { return acc + signedProduct(a, b); });
}
void PMADDUW()
{
    wordMultiply([](u64 acc, u32 a, u32 b) { return acc + unsignedProduct(a, b); });
}
void PMSUBW()
{
    wordMultiply([](u64 acc, u32 a, u32 b) { return acc - signedProduct(a, b); });
}
void PDIVW()
{
    wordDivide([](u32 n, u32 d) { return divideSigned(static_cast<s32>(n), static_cast<s32>(d)); });
}
void PDIVUW()
{
    wordDivide(divideUnsigned);
}
void PDIVBW()
{
    const GprRegister s = gprRs();
    const s32 divisor = gprRt().SS[0];
    for (int k = 0; k < 4; ++k)
    {
        const Quotient q = divideSigned(s.SL[k], divisor);
        cpuRegs.LO.UL[k] = q.quotient;
        cpuRegs.HI.UL[k] = q.remainder;
    }
}

// --- halfword multiply family ---
void PMULTH()
{
    halfwordMultiply([](u32, u32 p) { return p; });
}
void PMADDH()
{
    halfwordMultiply([](u32 acc, u32 p) { return acc + p; });
}
void PMSUBH()
{
    halfwordMultiply([](u32 acc, u32 p) { return acc - p; });
}
void PHMADH()
{
    horizontalMultiply([](u32 odd, u32 even) { return odd + even; }, [](u32 odd) { return odd; });
}
void PHMSBH()
{
    horizontalMultiply([](u32 odd, u32 even) { return odd - even; }, [](u32 odd) { return ~odd; });
}
} // namespace R5900Interp
