// Generated SIMD functions run in place and their lanes are checked against C++. Each group runs
// only when the host kernel reports its instruction set in /proc/cpuinfo.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ExecutableBuffer.h"

namespace
{
// The alignment serves the generated code: in an array of Vec the elements lie at ecx, ecx+16 and
// ecx+32, and instructions that fault on unaligned memory, such as movaps and pminsd, can read
// them there.
struct alignas(16) Vec
{
    u8 b[16];
};

// Copying with memcpy lets the same 16 bytes be read as lanes of different types without breaking
// the aliasing rules. The index counts lanes, not bytes, and is not range checked: Get<u32>(v, 2)
// reads bytes 8 to 11.
template <class T>
T Get(const Vec& v, int i)
{
    T t;
    memcpy(&t, v.b + i * sizeof(T), sizeof(T));
    return t;
}
// T decides how many bytes are replaced; the rest of v stays. A caller that starts from an
// uninitialised Vec therefore has to fill all 16 bytes.
template <class T>
void Put(Vec& v, int i, T t)
{
    memcpy(v.b + i * sizeof(T), &t, sizeof(T));
}
template <class T>
constexpr int Lanes = 16 / sizeof(T);

// Calls f on each pair of lanes and narrows the result back to T. Small integers are promoted to
// int inside f, so wrapping comes from the cast: u8 lanes 200 and 100 give 300, stored as 44.
// Saturating references must clamp inside f, before that cast.
template <class T, class F>
Vec Map(const Vec& a, const Vec& b, F f)
{
    Vec r{};
    for (int i = 0; i < Lanes<T>; ++i)
        Put<T>(r, i, static_cast<T>(f(Get<T>(a, i), Get<T>(b, i))));
    return r;
}

// Clamps while the value is still wide: Sat<s8>(200) is 127 and Sat<u8>(-5) is 0. The signed
// 64-bit parameter lets a negative difference of unsigned lanes go to 0 instead of the maximum.
template <class T>
T Sat(s64 v)
{
    return static_cast<T>(
        std::min<s64>(std::max<s64>(v, std::numeric_limits<T>::min()), std::numeric_limits<T>::max()));
}

// The reference of a lane-wise operation on lanes x (destination) and y (source) of type T.
#define LANES(T, expr)                                                                                       \
    [](const Vec& a, const Vec& b)                                                                           \
    { return Map<T>(a, b, []([[maybe_unused]] T x, [[maybe_unused]] T y) { return expr; }); }

// Interleaves the low (or high) halves of a and b in lanes of T.
template <class T>
Vec Unpack(const Vec& a, const Vec& b, bool high)
{
    Vec r{};
    // With u32 lanes the low form gives a0 b0 a1 b1; the high form starts at lane 2 and gives a2
    // b2 a3 b3.
    const int base = high ? Lanes<T> / 2 : 0;
    for (int i = 0; i < Lanes<T> / 2; ++i)
    {
        Put<T>(r, 2 * i, Get<T>(a, base + i));
        Put<T>(r, 2 * i + 1, Get<T>(b, base + i));
    }
    return r;
}

// Packs the lanes of a, then those of b, saturated to the narrower type.
template <class From, class To>
Vec Pack(const Vec& a, const Vec& b)
{
    Vec r{};
    // To is half as wide as From, so a fills the low half of r and b the high half. Pack<s16, u8>
    // turns -1 into 0 and 300 into 255.
    for (int i = 0; i < Lanes<From>; ++i)
    {
        Put<To>(r, i, Sat<To>(Get<From>(a, i)));
        Put<To>(r, i + Lanes<From>, Sat<To>(Get<From>(b, i)));
    }
    return r;
}

// Lanes of b (the source) chosen by 2-bit fields of an immediate.
Vec ShuffleDwords(const Vec& b, u8 imm)
{
    // Field i, counted from the lowest bits, names the source of lane i. 0x1B has the fields 3, 2,
    // 1, 0 and reverses the dwords; 0x4E has 2, 3, 0, 1 and swaps the halves.
    Vec r{};
    for (int i = 0; i < 4; ++i)
        Put<u32>(r, i, Get<u32>(b, (imm >> (2 * i)) & 3));
    return r;
}
Vec ShuffleWords(const Vec& b, u8 imm, bool high)
{
    // Starts from b because the half that is not shuffled is copied from the source. With 0x93 the
    // fields are 3, 0, 1, 2, so the words of the chosen half move up one place and the top one
    // wraps to the bottom.
    Vec r = b;
    const int base = high ? 4 : 0;
    for (int i = 0; i < 4; ++i)
        Put<u16>(r, base + i, Get<u16>(b, base + ((imm >> (2 * i)) & 3)));
    return r;
}

// Counts at or above the lane width get their own handling, since C++ leaves shifts by too large a
// count undefined while the instructions define them: logical shifts give 0, arithmetic ones fill
// the lane with the sign. For u16, a logical right shift by 16 gives 0 and an arithmetic one by 40
// acts as 15.
template <class T>
Vec Shift(const Vec& a, int count, int kind) // kind: 0 left, 1 logical right, 2 arithmetic right
{
    using S = std::make_signed_t<T>;
    const int bits = 8 * sizeof(T);
    Vec r{};
    for (int i = 0; i < Lanes<T>; ++i)
    {
        const T x = Get<T>(a, i);
        T v;
        if (kind == 2)
            v = static_cast<T>(static_cast<S>(x) >> std::min(count, bits - 1));
        else if (count >= bits)
            v = 0;
        else
            v = static_cast<T>(kind == 0 ? x << count : x >> count);
        Put<T>(r, i, v);
    }
    return r;
}

// Left means towards higher byte indices: with n = 5, byte 5 takes byte 0 of a and bytes 0 to 4
// become zero.
Vec ByteShift(const Vec& a, int n, bool left)
{
    Vec r{};
    for (int i = 0; i < 16; ++i)
    {
        const int from = left ? i - n : i + n;
        r.b[i] = from >= 0 && from < 16 ? a.b[from] : 0;
    }
    return r;
}

// Lane i from b where the mask bit i is set, else from a.
template <class T>
Vec Blend(const Vec& a, const Vec& b, u32 mask)
{
    // The mask is read from bit 0 upwards, so 0x5 on dwords takes lanes 0 and 2 from b.
    Vec r{};
    for (int i = 0; i < Lanes<T>; ++i)
        Put<T>(r, i, (mask >> i) & 1 ? Get<T>(b, i) : Get<T>(a, i));
    return r;
}

// The scalar result in lane 0; the other lanes of a stay.
template <class T>
Vec Scalar(const Vec& a, T value)
{
    // The type of value sets how much of a is replaced: cvtsd2ss passes a float and changes 4
    // bytes, cvtss2sd passes a double and changes 8.
    Vec r = a;
    Put<T>(r, 0, value);
    return r;
}

Vec Dword0(u32 value)
{
    Vec r{};
    Put<u32>(r, 0, value);
    return r;
}

// The truncating conversions return 0x80000000 for NaN and for values outside the s32 range. NaN
// fails this comparison too, so the cast does not meet a value it cannot represent. 3e10 takes the
// second branch; -2.25 becomes -2.
s32 Truncate(float f)
{
    return std::fabs(f) < 2147483648.0f ? static_cast<s32>(f) : std::numeric_limits<s32>::min();
}

const xRegXmm xmm0(0), xmm1(1), xmm2(2);
const xRegMmx mm0(0), mm1(1);

// Selects both the inputs from MakeInputs and the comparison in SameLanes. Programs on kInts must
// match bit for bit, so bitwise float instructions such as andps use it too.
enum Data
{
    kInts,
    kFloats,
    kDoubles,
};

// On entry xmm0 holds a and xmm1 holds b; the result is xmm0. ecx points at a, b and a spare
// slot; edx (the output pointer) must survive. With an opcode and no emit, the program is
// "op xmm0, xmm1"; with mmx set, the same on mm0 and mm1, checked against the low half.
struct SimdProgram
{
    const char* name;
    Data data;
    // Returns the whole 128-bit result. For MMX programs RunPrograms clears the high half before
    // comparing, so a plain XMM reference can be used.
    Vec (*expect)(const Vec& a, const Vec& b);
    // Read while code is generated, not when it runs. It may stay null when emit is set, because
    // emit takes precedence.
    const xSimdOpcode* op = nullptr;
    void (*emit)() = nullptr;
    bool mmx = false;
};

using SimdFn = void(TAVRO_FASTCALL*)(const Vec* in, Vec* out);

// Fastcall passes the first pointer in ecx and the second in edx, so no stack access is needed.
// The body may use eax, xmm2 and the spare slot at ecx+32, and may even overwrite ecx after its
// last memory access, because the closing store needs just edx and xmm0.
void EmitProgram(const SimdProgram& p)
{
    xMOVUPS.EmitLoad(xmm0, xPtr[ecx]);
    xMOVUPS.EmitLoad(xmm1, xPtr[ecx.AddDisp(16)]);
    if (p.mmx)
    {
        xMOVDQ2Q_Mm_Xmm_Impl(mm0, xmm0);
        xMOVDQ2Q_Mm_Xmm_Impl(mm1, xmm1);
        if (p.emit)
            p.emit();
        else
            p.op->EmitMmxRegReg(mm0, mm1);
        // movq2dq clears the upper half of xmm0, which is why the expected value has zeros there.
        xMOVQ2DQ_Impl(xmm0, mm0);
        // MMX registers share the x87 register stack. Without emms they stay marked as in use, and
        // later x87 code in the caller could produce NaNs.
        xEMMS_Impl();
    }
    else if (p.emit)
        p.emit();
    else
        p.op->EmitRegReg(xmm0, xmm1);
    xMOVUPS.EmitStore(xPtr[edx], xmm0);
    xEmitRet();
}

// Gives ten vectors for kInts and eight for the float kinds. The sequence is fixed, so a failure
// repeats with the same operands. RunPrograms pairs each vector with its successor, which makes
// the order part of the test data.
std::vector<Vec> MakeInputs(Data data)
{
    std::vector<Vec> v;
    if (data == kInts)
    {
        u32 seed = 12345;
        for (int n = 0; n < 8; ++n)
        {
            Vec x;
            for (u8& byte : x.b)
            {
                seed = seed * 1103515245u + 12345u;
                // Taken from bits 16 to 23, because the low bits of a linear congruential
                // generator repeat after short periods.
                byte = static_cast<u8>(seed >> 16);
            }
            v.push_back(x);
        }
        Vec edge, edge2;
        // Bytes at and near the limits of the signed and unsigned ranges. Starting three places
        // later for edge2 sets different bytes opposite each other and forms other words: its
        // third word is 0x8000, the s16 minimum, whose negation wraps.
        const u8 pattern[] = {0x80, 0x7F, 0xFF, 0x00, 0x01, 0xFE, 0x80, 0x00};
        for (int i = 0; i < 16; ++i)
        {
            edge.b[i] = pattern[i % 8];
            edge2.b[i] = pattern[(i + 3) % 8];
        }
        v.push_back(edge);
        v.push_back(edge2);
        return v;
    }
    // Includes both zeros, fractions of either sign, and 3e10, which no s32 can represent.
    // Negative values make the square roots return NaN, and a zero divisor gives an infinity.
    const double values[] = {1.5, -2.25, 0.0, 3e10, -0.0, 1e-3, 7.0, 100.25, -5e-7, 65536.5, -1.0, 0.1};
    const int count = static_cast<int>(std::size(values));
    for (int n = 0; n < 8; ++n)
    {
        Vec x;
        for (int i = 0; i < 4; ++i)
        {
            const double d = values[(n * 5 + i * 7) % count];
            // Doubles fill two lanes, so i = 2 and 3 write nothing. Odd vectors are scaled by
            // 1e200, which takes their nonzero values beyond the float range for cvtsd2ss.
            if (data == kFloats)
                Put<float>(x, i, static_cast<float>(d));
            else if (i < 2)
                Put<double>(x, i, d * (n & 1 ? 1e200 : 1.0));
        }
        v.push_back(x);
    }
    return v;
}

// Lanes match when their bits are equal or when both are NaN. Comparing bits keeps +0 and -0
// apart, which == would treat as the same.
template <class F, class Bits>
bool SameOrNan(const Vec& got, const Vec& want)
{
    for (int i = 0; i < Lanes<F>; ++i)
        if (Get<Bits>(got, i) != Get<Bits>(want, i) &&
            !(std::isnan(Get<F>(got, i)) && std::isnan(Get<F>(want, i))))
            return false;
    return true;
}

// The byte comparison is the sole test for kInts. The float kinds get a second look lane by lane,
// since a NaN computed in C++ may differ in sign or payload from the one the instruction makes.
bool SameLanes(const Vec& got, const Vec& want, Data data)
{
    if (memcmp(got.b, want.b, 16) == 0)
        return true;
    // NaNs compare by kind, not payload.
    if (data == kFloats)
        return SameOrNan<float, u32>(got, want);
    if (data == kDoubles)
        return SameOrNan<double, u64>(got, want);
    return false;
}

std::string Dump(const Vec& v)
{
    std::ostringstream s;
    s << std::hex;
    for (int i = 3; i >= 0; --i)
        s << Get<u32>(v, i) << (i ? "_" : "");
    return s.str();
}

// Matches whole words, so sse does not match sse2. The names are those of the kernel, which lists
// SSE3 as pni.
bool HostHas(const char* flag)
{
    // Filled once, on the first call. If the file cannot be read or has no flags line, the set
    // stays empty and the tests that ask for a flag are skipped.
    static const std::set<std::string> flags = []
    {
        std::set<std::string> set;
        std::ifstream in("/proc/cpuinfo");
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("flags", 0) == 0)
            {
                std::istringstream words(line.substr(line.find(':') + 1));
                for (std::string w; words >> w;)
                    set.insert(w);
                break;
            }
        return set;
    }();
    return flags.count(flag) != 0;
}

// Emits the whole table into one buffer, then runs each function on each input pair; fns and
// programs share the index k. No write pointer is set here, so emission depends on
// ExecutableBuffer having set it.
template <size_t N>
void RunPrograms(const SimdProgram (&programs)[N])
{
    ExecutableBuffer code;
    std::vector<SimdFn> fns;
    for (const SimdProgram& p : programs)
    {
        // Alignment comes before the address is taken; in the other order the entry point would
        // lie in the padding.
        xAlignPtrTo(16);
        fns.push_back(reinterpret_cast<SimdFn>(xGetPtr()));
        EmitProgram(p);
    }
    // Checked before the code runs. A failed ASSERT returns from this function, so a table too
    // long for the buffer is reported and not executed.
    ASSERT_LT(xGetPtr(), code.base() + code.size());
    for (size_t k = 0; k < N; ++k)
    {
        const SimdProgram& p = programs[k];
        const std::vector<Vec> inputs = MakeInputs(p.data);
        for (size_t i = 0; i < inputs.size(); ++i)
        {
            // Copied afresh for each run because programs write to the third element, the spare
            // slot. They must leave the first two unchanged, since the reference is computed from
            // them after the call. The last input is paired with the first.
            Vec in[3] = {inputs[i], inputs[(i + 1) % inputs.size()], {}};
            Vec got;
            // With this filler, a function that stores nothing differs from the reference instead
            // of being judged on leftover stack contents.
            memset(&got, 0xCD, sizeof(got));
            fns[k](in, &got);
            Vec want = p.expect(in[0], in[1]);
            if (p.mmx)
                memset(want.b + 8, 0, 8);
            EXPECT_TRUE(SameLanes(got, want, p.data))
                << p.name << ": a " << Dump(in[0]) << " b " << Dump(in[1]) << " got " << Dump(got) << " want "
                << Dump(want);
        }
    }
}

// A macro, because GTEST_SKIP has to return from the test body itself. The flag must be a string
// literal, as it is joined to the message at compile time.
#define REQUIRE_HOST(flag)                                                                                   \
    if (!HostHas(flag))                                                                                      \
    GTEST_SKIP() << "host lacks " flag

// Loads the count 3 into xmm2 for the shift-by-register forms.
void LoadCount3()
{
    // Changes eax and xmm2. movd clears the bits above the count, which matters because the shift
    // reads the low 64 bits of the register as its count.
    xEmitMovRegImm(eax, 3, false);
    xMOVD_Xmm_R32_Impl(xmm2, eax);
}

// In the references x is the destination and y the source. minps and maxps return the source when
// the lanes are equal or unordered, as x < y ? x : y does; std::min would return x, which shows
// when +0 meets -0. sqrtps reads its source, hence y.
const SimdProgram sseFloat[] = {
    {"addps", kFloats, LANES(float, x + y), &xADD.PS},
    {"subps", kFloats, LANES(float, x - y), &xSUB.PS},
    {"mulps", kFloats, LANES(float, x* y), &xIMUL.PS},
    {"divps", kFloats, LANES(float, x / y), &xIDIV.PS},
    {"minps", kFloats, LANES(float, x < y ? x : y), &xMIN.PS},
    {"maxps", kFloats, LANES(float, x > y ? x : y), &xMAX.PS},
    {"andps", kInts, LANES(u32, x& y), &xAND.PS},
    {"orps", kInts, LANES(u32, x | y), &xOR.PS},
    {"xorps", kInts, LANES(u32, x ^ y), &xXOR.PS},
    {"andnps", kInts, LANES(u32, ~x& y), &xANDN.PS},
    {"sqrtps", kFloats, LANES(float, std::sqrt(y)), &xSQRT.PS},
    {"unpcklps", kInts, [](const Vec& a, const Vec& b) { return Unpack<u32>(a, b, false); }, &xUNPCKL.PS},
    {"unpckhps", kInts, [](const Vec& a, const Vec& b) { return Unpack<u32>(a, b, true); }, &xUNPCKH.PS},
    {"addss", kFloats,
     [](const Vec& a, const Vec& b) { return Scalar(a, Get<float>(a, 0) + Get<float>(b, 0)); }, &xADD.SS},
    {"divss", kFloats,
     [](const Vec& a, const Vec& b) { return Scalar(a, Get<float>(a, 0) / Get<float>(b, 0)); }, &xIDIV.SS},
    {"maxss", kFloats,
     [](const Vec& a, const Vec& b)
     {
         const float x = Get<float>(a, 0), y = Get<float>(b, 0);
         return Scalar(a, x > y ? x : y);
     },
     &xMAX.SS},
    {"movss", kInts, [](const Vec& a, const Vec& b) { return Scalar(a, Get<u32>(b, 0)); }, nullptr,
     [] { xMOVSS_Xmm_Xmm_Impl(xmm0, xmm1); }},
    {"movss through memory", kInts, [](const Vec&, const Vec& b) { return Dword0(Get<u32>(b, 0)); }, nullptr,
     [] { xMOVSS_Xmm_M32_Impl(xmm0, xPtr[ecx.AddDisp(16)]); }},
    {"shufps", kInts,
     [](const Vec& a, const Vec& b)
     {
         Vec r;
         // The low two result lanes come from a and the high two from b, so 0x4E gives a2, a3, b0,
         // b1.
         const Vec fromA = ShuffleDwords(a, 0x4E), fromB = ShuffleDwords(b, 0x4E);
         Put<u32>(r, 0, Get<u32>(fromA, 0));
         Put<u32>(r, 1, Get<u32>(fromA, 1));
         Put<u32>(r, 2, Get<u32>(fromB, 2));
         Put<u32>(r, 3, Get<u32>(fromB, 3));
         return r;
     },
     nullptr, [] { xSHUFPS_Impl(xmm0, xmm1, 0x4E); }},
    {"movhlps", kInts,
     [](const Vec& a, const Vec& b)
     {
         Vec r = a;
         Put<u64>(r, 0, Get<u64>(b, 1));
         return r;
     },
     nullptr, [] { xMOVHLPS.EmitRegReg(xmm0, xmm1); }},
    {"movlhps", kInts,
     [](const Vec& a, const Vec& b)
     {
         Vec r = a;
         Put<u64>(r, 1, Get<u64>(b, 0));
         return r;
     },
     nullptr, [] { xMOVLHPS.EmitRegReg(xmm0, xmm1); }},
    {"movhps load, movlps store", kInts,
     [](const Vec& a, const Vec& b)
     {
         Vec r = a;
         Put<u64>(r, 0, Get<u64>(b, 1));
         Put<u64>(r, 1, Get<u64>(b, 1));
         return r;
     },
     nullptr,
     []
     {
         // ecx+24 is the high quadword of b and goes to the upper half of xmm0. The next two lines
         // send the low half through the spare slot and back unchanged. Then the high half of xmm1
         // passes through ecx+40 into the low half, so both halves end up as the high quadword of
         // b.
         xMOVH.EmitLoad(xmm0, xPtr[ecx.AddDisp(24)]);
         xMOVL.EmitStore(xPtr[ecx.AddDisp(32)], xmm0);
         xMOVL.EmitLoad(xmm0, xPtr[ecx.AddDisp(32)]);
         xMOVH.EmitStore(xPtr[ecx.AddDisp(40)], xmm1);
         xMOVL.EmitLoad(xmm0, xPtr[ecx.AddDisp(40)]);
     }},
    {"movmskps", kInts,
     [](const Vec& a, const Vec&)
     {
         u32 m = 0;
         for (int i = 0; i < 4; ++i)
             m |= (Get<u32>(a, i) >> 31) << i;
         return Dword0(m);
     },
     nullptr,
     []
     {
         xMOVMSKPS_Impl(eax, xmm0);
         xMOVD_Xmm_R32_Impl(xmm0, eax);
     }},
    {"cvttss2si", kFloats, [](const Vec&, const Vec& b) { return Dword0(u32(Truncate(Get<float>(b, 0)))); },
     nullptr,
     []
     {
         xCVTTSS2SI_Impl(eax, xmm1);
         xMOVD_Xmm_R32_Impl(xmm0, eax);
     }},
    {"cvttss2si from memory", kFloats,
     [](const Vec&, const Vec& b) { return Dword0(u32(Truncate(Get<float>(b, 1)))); }, nullptr,
     []
     {
         xCVTTSS2SI_Mem_Impl(eax, xPtr[ecx.AddDisp(20)]);
         xMOVD_Xmm_R32_Impl(xmm0, eax);
     }},
    {"cvtsi2ss", kInts,
     [](const Vec& a, const Vec& b) { return Scalar(a, static_cast<float>(Get<s32>(b, 0))); }, nullptr,
     [] { xCVTSI2SS_Mem_Impl(xmm0, xPtr[ecx.AddDisp(16)]); }},
    {"comiss flags", kFloats,
     [](const Vec& a, const Vec& b)
     {
         const float x = Get<float>(a, 0), y = Get<float>(b, 0);
         // Bit 0 carries ZF and bit 8 carries CF, the places of al and ah in eax. The inputs hold
         // no NaN, so ZF means equal and CF means less.
         return Dword0((x == y ? 1u : 0u) | (x < y ? 0x100u : 0u));
     },
     nullptr,
     []
     {
         // Cleared first because each set instruction writes a single byte, and before the compare
         // because clearing by xor would overwrite the flags.
         xEmitMovRegImm(eax, 0, false);
         xCOMI.SS.EmitRegReg(xmm0, xmm1);
         xSET.Z.EmitReg(al);
         xSET.C.EmitReg(ah);
         xMOVD_Xmm_R32_Impl(xmm0, eax);
     }},
    {"movaps and movups through memory", kInts, [](const Vec&, const Vec& b) { return b; }, nullptr,
     []
     {
         xMOVUPS.EmitStore(xPtr[ecx.AddDisp(32)], xmm1);
         // Faults unless ecx+32 is a multiple of 16, which the alignment of Vec provides.
         xMOVAPS.EmitLoad(xmm2, xPtr[ecx.AddDisp(32)]);
         xMOVAPS.EmitRegReg(xmm0, xmm2);
     }},
    {"save area round trip", kInts, [](const Vec&, const Vec& b) { return b; }, nullptr,
     []
     {
         xStoreXmmToSaveArea(xmm1);
         // Clearing xmm1 in between means the value has to come back from the save area.
         xXOR.PS.EmitRegReg(xmm1, xmm1);
         xLoadXmmFromSaveArea(xmm1);
         xMOVAPS.EmitRegReg(xmm0, xmm1);
     }},
};

// CMPccPS/SS for every predicate; the NaN lane makes the ordered and unordered ones differ.
template <int P>
bool Holds(float x, float y)
{
    // A C++ comparison with a NaN is false, so predicates 0 to 2 fail on an unordered lane and
    // their negations 4 to 6 hold. Writing 5 and 6 as >= and > would make them false there.
    const bool unordered = std::isnan(x) || std::isnan(y);
    switch (P)
    {
        case 0:
            return x == y;
        case 1:
            return x < y;
        case 2:
            return x <= y;
        case 3:
            return unordered;
        case 4:
            return !(x == y);
        case 5:
            return !(x < y);
        case 6:
            return !(x <= y);
        default:
            return !unordered;
    }
}

template <int P>
Vec CmpPs(const Vec& a, const Vec& b)
{
    Vec r;
    for (int i = 0; i < 4; ++i)
        Put<u32>(r, i, Holds<P>(Get<float>(a, i), Get<float>(b, i)) ? ~0u : 0u);
    return r;
}

TEST(SimdExecution, Sse)
{
    REQUIRE_HOST("sse");
    RunPrograms(sseFloat);

    // The order is that of the immediate, 0 to 7, and has to agree with the cases of Holds; p
    // indexes this array and expect together.
    const xCmpPredicate* predicates[] = {&xCMPEQ,  &xCMPLT,  &xCMPLE,  &xCMPUNORD,
                                         &xCMPNEQ, &xCMPNLT, &xCMPNLE, &xCMPORD};
    Vec (*const expect[])(const Vec&, const Vec&) = {CmpPs<0>, CmpPs<1>, CmpPs<2>, CmpPs<3>,
                                                     CmpPs<4>, CmpPs<5>, CmpPs<6>, CmpPs<7>};
    ExecutableBuffer code;
    Vec in[2];
    // Lane 0 is equal, lane 1 greater, lane 2 unordered, and lane 3 sets -0 against +0, which
    // compare equal although their bits differ.
    const float lanesA[] = {1.0f, 2.0f, std::nanf(""), -0.0f}, lanesB[] = {1.0f, 1.0f, 3.0f, 0.0f};
    for (int i = 0; i < 4; ++i)
    {
        Put<float>(in[0], i, lanesA[i]);
        Put<float>(in[1], i, lanesB[i]);
    }
    for (int p = 0; p < 8; ++p)
        for (bool scalar : {false, true})
        {
            // Each variant is written over the last one at the base of the buffer, so it has to
            // run before the next pass.
            xSetPtr(code.base());
            auto fn = reinterpret_cast<SimdFn>(xGetPtr());
            xMOVUPS.EmitLoad(xmm0, xPtr[ecx]);
            xMOVUPS.EmitLoad(xmm1, xPtr[ecx.AddDisp(16)]);
            if (scalar)
                predicates[p]->EmitSsRegReg(xmm0, xmm1);
            else
                predicates[p]->EmitPsRegReg(xmm0, xmm1);
            xMOVUPS.EmitStore(xPtr[edx], xmm0);
            xEmitRet();
            Vec got, want = expect[p](in[0], in[1]);
            // The ss form writes its mask to lane 0 and keeps the other lanes of a.
            if (scalar)
                want = Scalar(in[0], Get<u32>(want, 0));
            fn(in, &got);
            EXPECT_EQ(memcmp(got.b, want.b, 16), 0) << "predicate " << p << (scalar ? " ss" : " ps")
                                                    << " got " << Dump(got) << " want " << Dump(want);
        }
}

// The MXCSR load takes effect: rounding toward zero brings 1/3 below the nearest value.
TEST(SimdExecution, LdmxcsrSetsTheRoundingMode)
{
    REQUIRE_HOST("sse");
    // Static storage gives the operands fixed addresses to build into the code, which takes no
    // arguments. The values are read when it runs, so control can change between calls without
    // emitting again.
    static u32 control, restore;
    static const float one = 1.0f, three = 3.0f;
    static float result;
    ExecutableBuffer code;
    auto divide = reinterpret_cast<void (*)()>(xGetPtr());
    xLDMXCSR_Impl(xMemOperand32::FromAddress(&control));
    xMOVSS_Xmm_M32_Impl(xmm0, xPtr[&one]);
    xIDIV.SS.EmitRegMem(xmm0, xPtr[&three]);
    xMOVSS_M32_Xmm_Impl(xPtr[&result], xmm0);
    // The caller's setting is loaded before the function returns, so the C++ code does not run
    // under the altered rounding mode.
    xLDMXCSR_Impl(xMemOperand32::FromAddress(&restore));
    xEmitRet();

    // Has to be filled before the first call: loading the initial zero would unmask the
    // floating-point exceptions.
    restore = __builtin_ia32_stmxcsr();
    // 0x1F80 masks the exceptions and rounds to nearest; 3 in bits 13 and 14 selects rounding
    // toward zero. Nearest takes 1/3 up to 0x3EAAAAAB, truncation stops at 0x3EAAAAAA.
    control = 0x1F80 | 3 << 13;
    divide();
    const float chopped = result;
    control = 0x1F80;
    divide();
    EXPECT_EQ(result, 1.0f / 3.0f);
    EXPECT_LT(chopped, result);
}

// Sums and differences of 8-bit and 16-bit lanes are computed in int, so Sat sees the true value
// before it clamps. pmuludq is written on u64 lanes but multiplies their low dwords, as the
// instruction does.
const SimdProgram sse2[] = {
    {"addpd", kDoubles, LANES(double, x + y), &xADD.PD},
    {"mulpd", kDoubles, LANES(double, x* y), &xIMUL.PD},
    {"minpd", kDoubles, LANES(double, x < y ? x : y), &xMIN.PD},
    {"maxpd", kDoubles, LANES(double, x > y ? x : y), &xMAX.PD},
    {"subsd", kDoubles,
     [](const Vec& a, const Vec& b) { return Scalar(a, Get<double>(a, 0) - Get<double>(b, 0)); }, &xSUB.SD},
    {"sqrtsd", kDoubles, [](const Vec& a, const Vec& b) { return Scalar(a, std::sqrt(Get<double>(b, 0))); },
     &xSQRT.SD},
    {"andpd", kInts, LANES(u64, x& y), &xAND.PD},
    {"xorpd", kInts, LANES(u64, x ^ y), &xXOR.PD},
    {"movsd", kInts, [](const Vec& a, const Vec& b) { return Scalar(a, Get<u64>(b, 0)); }, nullptr,
     [] { xMOVSD_Xmm_Xmm_Impl(xmm0, xmm1); }},
    {"cvtss2sd", kFloats,
     [](const Vec& a, const Vec& b) { return Scalar(a, static_cast<double>(Get<float>(b, 0))); }, nullptr,
     [] { xCVTSS2SD_Impl(xmm0, xmm1); }},
    {"cvtsd2ss", kDoubles,
     [](const Vec& a, const Vec& b) { return Scalar(a, static_cast<float>(Get<double>(b, 0))); }, nullptr,
     [] { xCVTSD2SS_Impl(xmm0, xmm1); }},
    {"cvtdq2ps", kInts,
     [](const Vec&, const Vec& b)
     {
         Vec r;
         for (int i = 0; i < 4; ++i)
             Put<float>(r, i, static_cast<float>(Get<s32>(b, i)));
         return r;
     },
     nullptr, [] { xCVTDQ2PS_Impl(xmm0, xmm1); }},
    {"cvttps2dq", kFloats,
     [](const Vec&, const Vec& b)
     {
         Vec r;
         for (int i = 0; i < 4; ++i)
             Put<s32>(r, i, Truncate(Get<float>(b, i)));
         return r;
     },
     nullptr, [] { xCVTTPS2DQ_Impl(xmm0, xmm1); }},
    {"paddb", kInts, LANES(u8, x + y), &xPackedAdd.B},
    {"paddw", kInts, LANES(u16, x + y), &xPackedAdd.W},
    {"paddd", kInts, LANES(u32, x + y), &xPackedAdd.D},
    {"paddq", kInts, LANES(u64, x + y), &xPackedAdd.Q},
    {"paddsb", kInts, LANES(s8, Sat<s8>(x + y)), &xPackedAdd.SB},
    {"paddsw", kInts, LANES(s16, Sat<s16>(x + y)), &xPackedAdd.SW},
    {"paddusb", kInts, LANES(u8, Sat<u8>(x + y)), &xPackedAdd.USB},
    {"paddusw", kInts, LANES(u16, Sat<u16>(x + y)), &xPackedAdd.USW},
    {"psubb", kInts, LANES(u8, x - y), &xPSUB.B},
    {"psubw", kInts, LANES(u16, x - y), &xPSUB.W},
    {"psubd", kInts, LANES(u32, x - y), &xPSUB.D},
    {"psubq", kInts, LANES(u64, x - y), &xPSUB.Q},
    {"psubsb", kInts, LANES(s8, Sat<s8>(x - y)), &xPSUB.SB},
    {"psubsw", kInts, LANES(s16, Sat<s16>(x - y)), &xPSUB.SW},
    {"psubusb", kInts, LANES(u8, Sat<u8>(x - y)), &xPSUB.USB},
    {"psubusw", kInts, LANES(u16, Sat<u16>(x - y)), &xPSUB.USW},
    {"pmullw", kInts, LANES(u16, x* y), &xPMUL.LW},
    {"pmulhw", kInts, LANES(s16, (s32(x) * y) >> 16), &xPMUL.HW},
    {"pmulhuw", kInts, LANES(u16, (u32(x) * y) >> 16), &xPMUL.HUW},
    {"pmuludq", kInts, LANES(u64, u64(u32(x)) * u32(y)), &xPMUL.UDQ},
    {"pmaddwd", kInts,
     [](const Vec& a, const Vec& b)
     {
         // Each product fits in an s32, but two of -32768 * -32768 add up to 2^31. Adding as u32
         // wraps that to 0x80000000, as the instruction does.
         Vec r;
         for (int i = 0; i < 4; ++i)
             Put<u32>(r, i,
                      u32(Get<s16>(a, 2 * i) * Get<s16>(b, 2 * i)) +
                          u32(Get<s16>(a, 2 * i + 1) * Get<s16>(b, 2 * i + 1)));
         return r;
     },
     &xPMADD.WD},
    {"pcmpeqb", kInts, LANES(u8, x == y ? 0xFF : 0), &xPCMPEQ.B},
    {"pcmpeqw", kInts, LANES(u16, x == y ? 0xFFFF : 0), &xPCMPEQ.W},
    {"pcmpeqd (same register)", kInts, LANES(u32, ~0u), nullptr, [] { xPCMPEQ.D.EmitRegReg(xmm0, xmm0); }},
    {"pcmpgtb", kInts, LANES(s8, x > y ? -1 : 0), &xPCMPGT.B},
    {"pcmpgtw", kInts, LANES(s16, x > y ? -1 : 0), &xPCMPGT.W},
    {"pcmpgtd", kInts, LANES(s32, x > y ? -1 : 0), &xPCMPGT.D},
    {"pminub", kInts, LANES(u8, std::min(x, y)), &xPMIN.UB},
    {"pminsw", kInts, LANES(s16, std::min(x, y)), &xPMIN.SW},
    {"pmaxub", kInts, LANES(u8, std::max(x, y)), &xPMAX.UB},
    {"pmaxsw", kInts, LANES(s16, std::max(x, y)), &xPMAX.SW},
    {"pand", kInts, LANES(u64, x& y), &xPAND},
    {"pandn", kInts, LANES(u64, ~x& y), &xPANDN},
    {"por", kInts, LANES(u64, x | y), &xPOR},
    {"pxor", kInts, LANES(u64, x ^ y), &xPXOR},
    {"punpcklbw", kInts, [](const Vec& a, const Vec& b) { return Unpack<u8>(a, b, false); }, &xPUNPCK.LBW},
    {"punpcklwd", kInts, [](const Vec& a, const Vec& b) { return Unpack<u16>(a, b, false); }, &xPUNPCK.LWD},
    {"punpckldq", kInts, [](const Vec& a, const Vec& b) { return Unpack<u32>(a, b, false); }, &xPUNPCK.LDQ},
    {"punpcklqdq", kInts, [](const Vec& a, const Vec& b) { return Unpack<u64>(a, b, false); }, &xPUNPCK.LQDQ},
    {"punpckhbw", kInts, [](const Vec& a, const Vec& b) { return Unpack<u8>(a, b, true); }, &xPUNPCK.HBW},
    {"punpckhwd", kInts, [](const Vec& a, const Vec& b) { return Unpack<u16>(a, b, true); }, &xPUNPCK.HWD},
    {"punpckhdq", kInts, [](const Vec& a, const Vec& b) { return Unpack<u32>(a, b, true); }, &xPUNPCK.HDQ},
    {"punpckhqdq", kInts, [](const Vec& a, const Vec& b) { return Unpack<u64>(a, b, true); }, &xPUNPCK.HQDQ},
    {"packsswb", kInts, [](const Vec& a, const Vec& b) { return Pack<s16, s8>(a, b); }, &xPACK.SSWB},
    {"packssdw", kInts, [](const Vec& a, const Vec& b) { return Pack<s32, s16>(a, b); }, &xPACK.SSDW},
    {"packuswb", kInts, [](const Vec& a, const Vec& b) { return Pack<s16, u8>(a, b); }, &xPACK.USWB},
    {"pshufd", kInts, [](const Vec&, const Vec& b) { return ShuffleDwords(b, 0x1B); }, nullptr,
     [] { xPSHUF.D.EmitRegRegImm8(xmm0, xmm1, 0x1B); }},
    {"pshuflw", kInts, [](const Vec&, const Vec& b) { return ShuffleWords(b, 0x93, false); }, nullptr,
     [] { xPSHUF.LW.EmitRegRegImm8(xmm0, xmm1, 0x93); }},
    {"pshufhw", kInts, [](const Vec&, const Vec& b) { return ShuffleWords(b, 0x93, true); }, nullptr,
     [] { xPSHUF.HW.EmitRegRegImm8(xmm0, xmm1, 0x93); }},
    {"psllw by register", kInts, [](const Vec& a, const Vec&) { return Shift<u16>(a, 3, 0); }, nullptr,
     []
     {
         LoadCount3();
         xPSLL.W.EmitRegReg(xmm0, xmm2);
     }},
    {"psrld by register", kInts, [](const Vec& a, const Vec&) { return Shift<u32>(a, 3, 1); }, nullptr,
     []
     {
         LoadCount3();
         xPSRL.D.EmitRegReg(xmm0, xmm2);
     }},
    {"psrad by register", kInts, [](const Vec& a, const Vec&) { return Shift<u32>(a, 3, 2); }, nullptr,
     []
     {
         LoadCount3();
         xPSRA.D.EmitRegReg(xmm0, xmm2);
     }},
    {"psllw 5", kInts, [](const Vec& a, const Vec&) { return Shift<u16>(a, 5, 0); }, nullptr,
     [] { xPSLL.W.EmitXmmImm(xmm0, 5); }},
    {"pslld 31", kInts, [](const Vec& a, const Vec&) { return Shift<u32>(a, 31, 0); }, nullptr,
     [] { xPSLL.D.EmitXmmImm(xmm0, 31); }},
    {"psllq 33", kInts, [](const Vec& a, const Vec&) { return Shift<u64>(a, 33, 0); }, nullptr,
     [] { xPSLL.Q.EmitXmmImm(xmm0, 33); }},
    {"psrlw 16", kInts, [](const Vec& a, const Vec&) { return Shift<u16>(a, 16, 1); }, nullptr,
     [] { xPSRL.W.EmitXmmImm(xmm0, 16); }},
    {"psrld 7", kInts, [](const Vec& a, const Vec&) { return Shift<u32>(a, 7, 1); }, nullptr,
     [] { xPSRL.D.EmitXmmImm(xmm0, 7); }},
    {"psrlq 1", kInts, [](const Vec& a, const Vec&) { return Shift<u64>(a, 1, 1); }, nullptr,
     [] { xPSRL.Q.EmitXmmImm(xmm0, 1); }},
    {"psraw 40", kInts, [](const Vec& a, const Vec&) { return Shift<u16>(a, 40, 2); }, nullptr,
     [] { xPSRA.W.EmitXmmImm(xmm0, 40); }},
    {"psrad 9", kInts, [](const Vec& a, const Vec&) { return Shift<u32>(a, 9, 2); }, nullptr,
     [] { xPSRA.D.EmitXmmImm(xmm0, 9); }},
    {"pslldq 5", kInts, [](const Vec& a, const Vec&) { return ByteShift(a, 5, true); }, nullptr,
     [] { xPSLL.Q.EmitByteShiftImm(xmm0, 5); }},
    {"psrldq 3", kInts, [](const Vec& a, const Vec&) { return ByteShift(a, 3, false); }, nullptr,
     [] { xPSRL.Q.EmitByteShiftImm(xmm0, 3); }},
    {"pinsrw, pextrw", kInts,
     [](const Vec& a, const Vec& b)
     {
         Vec r = a;
         Put<u16>(r, 5, Get<u16>(b, 6));
         return r;
     },
     nullptr,
     []
     {
         // Word 6 of b passes through the low 16 bits of eax into word 5 of a.
         xPEXTRW_Impl(eax, xmm1, 6);
         xPINSRW_Impl(xmm0, eax, 5);
     }},
    {"movd and movq", kInts,
     [](const Vec& a, const Vec& b)
     {
         Vec r{};
         Put<u32>(r, 0, Get<u32>(a, 0) + Get<u32>(b, 2));
         Put<u32>(r, 1, Get<u32>(b, 3));
         return r;
     },
     nullptr,
     []
     {
         xMOVD_R32_Xmm_Impl(eax, xmm0);
         xMOVQ_M64_Xmm_Impl(xPtr[ecx.AddDisp(32)], xmm0);
         xMOVQ_Xmm_M64_Impl(xmm0, xPtr[ecx.AddDisp(24)]); // b lanes 2 and 3
         // Replaces the low dword just stored from a with lane 2 of b; the add then makes it the
         // sum with lane 0 of a, kept in eax.
         xMOVD_M32_Xmm_Impl(xPtr[ecx.AddDisp(32)], xmm0);
         xADD.EmitMemReg(xPtr[ecx.AddDisp(32)], eax);
         xMOVD_Xmm_M32_Impl(xmm2, xPtr[ecx.AddDisp(32)]);
         // The register form replaces lane 0 and keeps lane 3 of b in lane 1; a movss load
         // straight into xmm0 would have cleared it.
         xMOVSS_Xmm_Xmm_Impl(xmm0, xmm2);
         xMOVQ_Xmm_Xmm_Impl(xmm0, xmm0);
     }},
    {"typed store: movss and movd", kInts,
     [](const Vec& a, const Vec& b)
     {
         Vec r{};
         Put<u32>(r, 0, Get<u32>(a, 0));
         Put<u32>(r, 1, Get<u32>(b, 0));
         return r;
     },
     nullptr,
     []
     {
         // The type is consulted while emitting, not when the function runs, so it is set just
         // around the emitting call and put back for the programs that follow.
         xmmRegTypes[0] = 1;
         xEmitTypedStore32(xPtr[ecx.AddDisp(32)], xmm0);
         xmmRegTypes[0] = 0;
         xEmitTypedStore32(xPtr[ecx.AddDisp(36)], xmm1);
         xMOVQ_Xmm_M64_Impl(xmm0, xPtr[ecx.AddDisp(32)]);
     }},
};

// MMX forms: the low quadword of the XMM reference, the high one zero.
const SimdProgram mmx[] = {
    {"paddw mm", kInts, LANES(u16, x + y), &xPackedAdd.W, nullptr, true},
    {"psubd mm", kInts, LANES(u32, x - y), &xPSUB.D, nullptr, true},
    {"pcmpgtd mm", kInts, LANES(s32, x > y ? -1 : 0), &xPCMPGT.D, nullptr, true},
    {"pxor mm", kInts, LANES(u64, x ^ y), &xPXOR, nullptr, true},
    {"pmullw mm", kInts, LANES(u16, x* y), &xPMUL.LW, nullptr, true},
    {"psllq mm by register", kInts, [](const Vec& a, const Vec&) { return Shift<u64>(a, 3, 0); }, nullptr,
     []
     {
         xEmitMovRegImm(eax, 3, false);
         // The shift count is the whole 64-bit register, and movd clears its upper half. This
         // overwrites b, which the program does not use.
         xMOVD_Mm_R32_Impl(mm1, eax);
         xPSLL.Q.EmitMmxRegReg(mm0, mm1);
     },
     true},
    {"psrad mm 4", kInts, [](const Vec& a, const Vec&) { return Shift<u32>(a, 4, 2); }, nullptr,
     [] { xPSRA.D.EmitMmxImm(mm0, 4); }, true},
    {"pshufw", kInts, [](const Vec& a, const Vec&) { return ShuffleWords(a, 0x1B, false); }, nullptr,
     [] { xPSHUF.W.EmitMmxRegRegImm8(mm0, mm0, 0x1B); }, true},
    {"punpckldq mm", kInts,
     [](const Vec& a, const Vec& b)
     {
         Vec r{};
         Put<u32>(r, 0, Get<u32>(a, 0));
         Put<u32>(r, 1, Get<u32>(b, 0));
         return r;
     },
     &xPUNPCK.LDQ, nullptr, true},
    {"movq and movd on mm", kInts,
     [](const Vec& a, const Vec& b)
     {
         Vec r{};
         Put<u32>(r, 0, Get<u32>(a, 0));
         Put<u32>(r, 1, Get<u32>(b, 1));
         return r;
     },
     nullptr,
     []
     {
         xMOVQ_M64_Mm_Impl(xPtr[ecx.AddDisp(32)], mm0);
         xMOVD_R32_Mm_Impl(eax, mm0);
         // Offset 20 loads lanes 1 and 2 of b. Storing the low dword at 36 and loading it back
         // leaves lane 1 alone, with zeros above.
         xMOVQ_Mm_M64_Impl(mm0, xPtr[ecx.AddDisp(20)]);
         xMOVD_M32_Mm_Impl(xPtr[ecx.AddDisp(36)], mm0);
         xMOVD_Mm_M32_Impl(mm0, xPtr[ecx.AddDisp(36)]);
         xMOVQ_Mm_Mm_Impl(mm1, mm0);
         xMOVQ_Mm_Mm_Impl(mm0, mm1);
         // ecx can be overwritten here because nothing later in the function addresses memory
         // through it.
         xMOVD_R32_Mm_Impl(ecx, mm0);
         xMOVD_Mm_R32_Impl(mm1, eax);
         xPUNPCK.LDQ.EmitMmxRegReg(mm1, mm0);
         xMOVQ_Mm_Mm_Impl(mm0, mm1);
     },
     true},
};

TEST(SimdExecution, Sse2)
{
    REQUIRE_HOST("sse2");
    RunPrograms(sse2);
}

TEST(SimdExecution, Mmx)
{
    REQUIRE_HOST("mmx");
    REQUIRE_HOST("sse2"); // the harness moves between XMM and MMX registers
    RunPrograms(mmx);
}

// As shuffles, 0xA0 has the fields 0, 0, 2, 2 for movsldup and 0xF5 has 1, 1, 3, 3 for movshdup.
const SimdProgram sse3[] = {
    {"haddps", kFloats,
     [](const Vec& a, const Vec& b)
     {
         Vec r;
         Put<float>(r, 0, Get<float>(a, 0) + Get<float>(a, 1));
         Put<float>(r, 1, Get<float>(a, 2) + Get<float>(a, 3));
         Put<float>(r, 2, Get<float>(b, 0) + Get<float>(b, 1));
         Put<float>(r, 3, Get<float>(b, 2) + Get<float>(b, 3));
         return r;
     },
     &xHADD.PS},
    {"haddpd", kDoubles,
     [](const Vec& a, const Vec& b)
     {
         Vec r;
         Put<double>(r, 0, Get<double>(a, 0) + Get<double>(a, 1));
         Put<double>(r, 1, Get<double>(b, 0) + Get<double>(b, 1));
         return r;
     },
     &xHADD.PD},
    {"movsldup", kInts, [](const Vec&, const Vec& b) { return ShuffleDwords(b, 0xA0); }, &xMOVSLDUP},
    {"movshdup", kInts, [](const Vec&, const Vec& b) { return ShuffleDwords(b, 0xF5); }, &xMOVSHDUP},
};

TEST(SimdExecution, Sse3)
{
    REQUIRE_HOST("pni");
    RunPrograms(sse3);
}

// Narrow lanes are negated in int and wrap in the cast, so pabsb of -128 stays -128. For s32 that
// negation would overflow, so it is done as u32. pmulhrsw rounds its product: 0x4000 * 0x4000 is
// 2^28, which shifts to 0x4000 and, after adding 1, to 0x2000.
const SimdProgram ssse3[] = {
    {"pabsb", kInts, LANES(s8, y < 0 ? -y : y), &xPABS.B},
    {"pabsw", kInts, LANES(s16, y < 0 ? -y : y), &xPABS.W},
    {"pabsd", kInts, LANES(s32, y < 0 ? s32(0 - u32(y)) : y), &xPABS.D},
    {"psignb", kInts,
     LANES(s8, y < 0    ? -x
               : y == 0 ? 0
                        : x),
     &xPSIGN.B},
    {"psignw", kInts,
     LANES(s16, y < 0    ? -x
                : y == 0 ? 0
                         : x),
     &xPSIGN.W},
    {"psignd", kInts,
     LANES(s32, y < 0    ? s32(0 - u32(x))
                : y == 0 ? 0
                         : x),
     &xPSIGN.D},
    {"pmulhrsw", kInts, LANES(s16, (((s32(x) * y) >> 14) + 1) >> 1), &xPMUL.HRSW},
    {"pshufb", kInts,
     [](const Vec& a, const Vec& b)
     {
         Vec r;
         // b holds the selectors: bit 7 set gives zero, otherwise the low four bits pick a byte of
         // a. 0x8F gives 0 and 0x13 gives byte 3.
         for (int i = 0; i < 16; ++i)
             r.b[i] = b.b[i] & 0x80 ? 0 : a.b[b.b[i] & 15];
         return r;
     },
     &xPSHUF.B},
    {"pabsw mm", kInts, LANES(s16, y < 0 ? -y : y), &xPABS.W, nullptr, true},
};

TEST(SimdExecution, Ssse3)
{
    REQUIRE_HOST("ssse3");
    RunPrograms(ssse3);
}

// Reads as many of the lowest lanes of b as the result has wide lanes. The signedness of Narrow
// decides the fill: 0x80 becomes 0xFFFFFF80 from s8 to s32, but 0x80 from u8 to u32.
template <class Narrow, class Wide>
Vec Extend(const Vec& b)
{
    Vec r;
    for (int i = 0; i < Lanes<Wide>; ++i)
        Put<Wide>(r, i, static_cast<Wide>(Get<Narrow>(b, i)));
    return r;
}

// The rounding immediate picks the mode: 1 rounds down, so -2.25 becomes -3, while 3 rounds toward
// zero and would give -2. pmuldq multiplies the low dword of each s64 lane as a signed value.
const SimdProgram sse41[] = {
    {"pmulld", kInts, LANES(u32, x* y), &xPMUL.LD},
    {"pmuldq", kInts, LANES(s64, s64(s32(x)) * s32(y)), &xPMUL.DQ},
    {"pminsb", kInts, LANES(s8, std::min(x, y)), &xPMIN.SB},
    {"pminsd", kInts, LANES(s32, std::min(x, y)), &xPMIN.SD},
    {"pminuw", kInts, LANES(u16, std::min(x, y)), &xPMIN.UW},
    {"pminud", kInts, LANES(u32, std::min(x, y)), &xPMIN.UD},
    {"pmaxsb", kInts, LANES(s8, std::max(x, y)), &xPMAX.SB},
    {"pmaxsd", kInts, LANES(s32, std::max(x, y)), &xPMAX.SD},
    {"pmaxuw", kInts, LANES(u16, std::max(x, y)), &xPMAX.UW},
    {"pmaxud", kInts, LANES(u32, std::max(x, y)), &xPMAX.UD},
    {"pminsd from memory", kInts, LANES(s32, std::min(x, y)), nullptr,
     [] { xPMIN.SD.EmitRegMem(xmm0, xPtr[ecx.AddDisp(16)]); }},
    {"packusdw", kInts, [](const Vec& a, const Vec& b) { return Pack<s32, u16>(a, b); }, &xPACK.USDW},
    {"blendps", kInts, [](const Vec& a, const Vec& b) { return Blend<u32>(a, b, 0x5); }, nullptr,
     [] { xBLEND.PS.EmitRegRegImm8(xmm0, xmm1, 0x5); }},
    {"blendpd", kInts, [](const Vec& a, const Vec& b) { return Blend<u64>(a, b, 0x2); }, nullptr,
     [] { xBLEND.PD.EmitRegRegImm8(xmm0, xmm1, 0x2); }},
    {"blendvps by the signs of xmm0", kInts,
     [](const Vec& a, const Vec& b)
     {
         u32 mask = 0;
         for (int i = 0; i < 4; ++i)
             mask |= (Get<u32>(a, i) >> 31) << i;
         return Blend<u32>(a, b, mask);
     },
     nullptr,
     []
     {
         // blendvps takes its mask from xmm0 implicitly, so a is copied to xmm2 to serve as the
         // destination, and the result is moved back for the closing store.
         xMOVAPS.EmitRegReg(xmm2, xmm0);
         xBLEND.VPS.EmitRegReg(xmm2, xmm1);
         xMOVAPS.EmitRegReg(xmm0, xmm2);
     }},
    {"dpps", kFloats,
     [](const Vec& a, const Vec& b)
     {
         float p[4];
         for (int i = 0; i < 4; ++i)
             p[i] = Get<float>(a, i) * Get<float>(b, i);
         Vec r{};
         // In 0xF4 the high nibble multiplies all four lanes and the low nibble puts the sum in
         // lane 2, with zeros elsewhere. The products are added in pairs as the instruction does;
         // another order could round differently.
         Put<float>(r, 2, (p[0] + p[1]) + (p[2] + p[3]));
         return r;
     },
     nullptr, [] { xDPPS.EmitRegRegImm8(xmm0, xmm1, 0xF4); }},
    {"roundps down", kFloats, LANES(float, std::floor(y)), nullptr,
     [] { xROUND.PS.EmitRegRegImm8(xmm0, xmm1, 1); }},
    {"roundss toward zero", kFloats,
     [](const Vec& a, const Vec& b) { return Scalar(a, std::trunc(Get<float>(b, 0))); }, nullptr,
     [] { xROUND.SS.EmitRegRegImm8(xmm0, xmm1, 3); }},
    {"insertps", kInts,
     [](const Vec& a, const Vec& b)
     {
         // 0x9C reads as source lane 2, destination lane 1 and zero mask 1100, which clears lanes
         // 2 and 3.
         Vec r = a;
         Put<u32>(r, 1, Get<u32>(b, 2));
         Put<u32>(r, 2, 0);
         Put<u32>(r, 3, 0);
         return r;
     },
     nullptr, [] { xINSERTPS_Impl(xmm0, xmm1, 0x9C); }},
    {"extractps", kInts, [](const Vec&, const Vec& b) { return Dword0(Get<u32>(b, 3)); }, nullptr,
     []
     {
         xEXTRACTPS_Impl(xPtr[ecx.AddDisp(32)], xmm1, 3);
         xMOVD_Xmm_M32_Impl(xmm0, xPtr[ecx.AddDisp(32)]);
     }},
    {"pinsrd, pextrd, pinsrb, pextrb", kInts,
     [](const Vec& a, const Vec& b)
     {
         // Dword 1 of b goes to dword 2, and byte 9 of b to byte 15, which lies in dword 3, so the
         // two insertions do not overlap.
         Vec r = a;
         Put<u32>(r, 2, Get<u32>(b, 1));
         r.b[15] = b.b[9];
         return r;
     },
     nullptr,
     []
     {
         xPEXTR.EmitRegReg32Imm8(xmm1, eax, 1, true);
         xPINSR.EmitRegReg32Imm8(xmm0, eax, 2, true);
         xPEXTR.EmitRegReg32Imm8(xmm1, eax, 9, false);
         xPINSR.EmitRegReg32Imm8(xmm0, eax, 15, false);
     }},
    {"pmovsxbd", kInts, [](const Vec&, const Vec& b) { return Extend<s8, s32>(b); }, nullptr,
     [] { xPMOVSX.EmitBD(xmm0, xPtr[ecx.AddDisp(16)]); }},
    {"pmovzxwd", kInts, [](const Vec&, const Vec& b) { return Extend<u16, u32>(b); }, nullptr,
     [] { xPMOVZX.EmitWD(xmm0, xPtr[ecx.AddDisp(16)]); }},
    {"pmovsxdq", kInts, [](const Vec&, const Vec& b) { return Extend<s32, s64>(b); }, nullptr,
     [] { xPMOVSX.EmitDQ(xmm0, xmm1); }},
    {"pmovzxbd", kInts, [](const Vec&, const Vec& b) { return Extend<u8, u32>(b); }, nullptr,
     [] { xPMOVZX.EmitBD(xmm0, xPtr[ecx.AddDisp(16)]); }},
    {"ptest flags", kInts,
     [](const Vec& a, const Vec& b)
     {
         // ZF reports that a & b is zero and CF that ~a & b is zero, over the full 128 bits, so
         // both halves have to agree.
         bool zf = true, cf = true;
         for (int i = 0; i < 2; ++i)
         {
             zf = zf && (Get<u64>(a, i) & Get<u64>(b, i)) == 0;
             cf = cf && (~Get<u64>(a, i) & Get<u64>(b, i)) == 0;
         }
         return Dword0((zf ? 1u : 0u) | (cf ? 0x100u : 0u));
     },
     nullptr,
     []
     {
         xEmitMovRegImm(eax, 0, false);
         xPTEST.EmitRegReg(xmm0, xmm1);
         xSET.Z.EmitReg(al);
         xSET.C.EmitReg(ah);
         xMOVD_Xmm_R32_Impl(xmm0, eax);
     }},
    {"ptest of a register with itself clear", kInts, [](const Vec&, const Vec&) { return Dword0(0x101); },
     nullptr,
     []
     {
         xEmitMovRegImm(eax, 0, false);
         // With xmm0 zero both tests of ptest come out zero, so ZF and CF are set and 0x101 is
         // expected whatever the inputs.
         xPXOR.EmitRegReg(xmm0, xmm0);
         xPTEST.EmitRegReg(xmm0, xmm0);
         xSET.Z.EmitReg(al);
         xSET.C.EmitReg(ah);
         xMOVD_Xmm_R32_Impl(xmm0, eax);
     }},
};

TEST(SimdExecution, Sse41)
{
    REQUIRE_HOST("sse4_1");
    RunPrograms(sse41);
}
} // namespace
