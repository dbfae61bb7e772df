// The upper instruction table of both units, one instruction at a time on the unit records.
#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <cfenv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "VU/VuTables.h"

namespace
{
// The largest finite magnitudes. Arithmetic results that overflow are expected to stop here, and
// infinities and NaNs used as arithmetic operands count as these values with their own sign.
constexpr u32 Largest = 0x7F7FFFFF;
constexpr u32 NegLargest = 0xFF7FFFFF;
constexpr u32 PosInf = 0x7F800000;
constexpr u32 NegInf = 0xFF800000;
constexpr u32 PosNan = 0x7FC00000;
constexpr u32 NegNan = 0xFFC00000;
constexpr u32 NegZero = 0x80000000;
// Fills destinations before a run, so a field that was not written can be told from one that was
// written as zero.
constexpr u32 Sentinel = 0x5EED5EED;

// Bits of the dest mask, with x the highest, in the same order as within each group of the MAC
// flag.
constexpr u32 X = 8, Y = 4, Z = 2, W = 1, Xyzw = 15;

// MAC bits by kind, field x in the highest bit of each group.
constexpr u32 zero(u32 fields)
{
    return fields;
}
// Each kind takes four bits: sign(Y) is 0x40 and over(Y) is 0x4000.
constexpr u32 sign(u32 fields)
{
    return fields << 4;
}
constexpr u32 under(u32 fields)
{
    return fields << 8;
}
constexpr u32 over(u32 fields)
{
    return fields << 12;
}

// Copies the bits, so the sign of a zero survives into the word.
u32 fl(float f)
{
    u32 u;
    std::memcpy(&u, &f, 4);
    return u;
}

VuVector vec(float x, float y, float z, float w)
{
    return {{fl(x), fl(y), fl(z), fl(w)}};
}

// For operands better given by their bits, such as NaNs, infinities, denormals and the sentinel.
VuVector raw(u32 x, u32 y, u32 z, u32 w)
{
    return {{x, y, z, w}};
}

// Upper-table opcodes (bits 0-5); the broadcast families add bc.
enum UpperOp : u32
{
    ADDbc = 0,
    SUBbc = 4,
    MADDbc = 8,
    MSUBbc = 12,
    MAXbc = 16,
    MINIbc = 20,
    MULbc = 24,
    // From here the values run on without a gap, so the order of the names matters: ADDq is 32,
    // ADD is 40 and MINI, the last one, is 47. The codes from 48 to 59 are the empty ones tried
    // further down.
    MULq = 28,
    MAXi,
    MULi,
    MINIi,
    ADDq,
    MADDq,
    ADDi,
    MADDi,
    SUBq,
    MSUBq,
    SUBi,
    MSUBi,
    ADD,
    MADD,
    MUL,
    MAX,
    SUB,
    MSUB,
    OPMSUB,
    MINI,
};

// Second-level forms: their eleven low bits, (entry << 6) | 0x3C | bc.
constexpr u32 second(u32 entry, u32 bc)
{
    // CLIP, for example, is entry 7 with bc 3: 0x1C0 | 0x3C | 3 = 0x1FF.
    return entry << 6 | 0x3C | bc;
}
// In the broadcast entries bc picks the field of ft and is added by the caller. ITOF0 and FTOI0
// are used the same way, with bc 0 to 3 standing for 0, 4, 12 and 15 fraction bits. In the entries
// from 7 on, bc selects a different instruction, so each has a name of its own.
constexpr u32 ADDAbc = second(0, 0), SUBAbc = second(1, 0), MADDAbc = second(2, 0), MSUBAbc = second(3, 0),
              ITOF0 = second(4, 0), FTOI0 = second(5, 0), MULAbc = second(6, 0), MULAq = second(7, 0),
              ABS = second(7, 1), MULAi = second(7, 2), CLIP = second(7, 3), ADDAq = second(8, 0),
              MADDAq = second(8, 1), ADDAi = second(8, 2), MADDAi = second(8, 3), SUBAq = second(9, 0),
              MSUBAq = second(9, 1), SUBAi = second(9, 2), MSUBAi = second(9, 3), ADDA = second(10, 0),
              MADDA = second(10, 1), MULA = second(10, 2), SUBA = second(11, 0), MSUBA = second(11, 1),
              OPMULA = second(11, 2), NOP = second(11, 3);

// fs = VF1, ft = VF2, fd = VF3 unless given.
constexpr u32 upper(u32 op, u32 dest, u32 fd = 3, u32 fs = 1, u32 ft = 2)
{
    return dest << 21 | ft << 16 | fs << 11 | fd << 6 | op;
}
// There is no fd here: bits 6-10 belong to the opcode, and the result goes to ACC, to ft or to the
// clip flag.
constexpr u32 lower11(u32 op, u32 dest, u32 fs = 1, u32 ft = 2)
{
    return dest << 21 | ft << 16 | fs << 11 | op;
}

// The word has to be in the record before the call, since the handler gets nothing but the record
// and must find its register and dest fields there. Second-level forms end in 0x3C to 0x3F and so
// enter through the last four entries of the same table.
void run(VURegisters& u, u32 code)
{
    u.code = code;
    vuUpperTable[code & 0x3F](u);
}

// Text makes a failed comparison print all four words at once, in hex.
std::string hex(const VuVector& v)
{
    char text[48];
    std::snprintf(text, sizeof(text), "%08X %08X %08X %08X", v.UL[0], v.UL[1], v.UL[2], v.UL[3]);
    return text;
}

// Every register, flag and value the handlers may read or write set to something telling.
void prime(VURegisters& u)
{
    // This also nulls the memory pointers of a global record, which the fixture puts back after
    // the test. Nothing run on a primed record may touch VU memory.
    std::memset(&u, 0, sizeof(u));
    std::memset(&u.VF, 0x11, sizeof(u.VF));
    std::memset(&u.VI, 0x22, sizeof(u.VI));
    // VF0 gets its constant value, because the cases that write to it expect to find 0, 0, 0, 1
    // afterwards.
    u.VF[0] = vec(0, 0, 0, 1);
    u.VF[3] = raw(Sentinel, Sentinel, Sentinel, Sentinel);
    u.ACC = raw(Sentinel, Sentinel, Sentinel, Sentinel);
    // Differs from the Q register of every case, so a handler that took the pending quotient
    // instead of Q would give a wrong product or sum.
    u.pendingQ = vec(100, 100, 100, 100);
    // All MAC bits are set, so both a cleared flag and a flag left alone show up in the
    // comparison.
    u.macFlag = 0xFFFF;
    // The four current bits are set and the sticky ones clear; statusAfter() relies on this start
    // value.
    u.statusFlag = 0x00F;
    // The working clip flag and its register start out equal, as CLIP is expected to leave them.
    u.clipFlag = u.VI[VuRegClipFlag].UL[0] = 0x333333;
}

// The state the handlers may touch equals the wanted record.
void expectState(const VURegisters& got, const VURegisters& want, const std::string& name)
{
    // All 64 registers are compared, so a write to a wrong register fails as surely as a wrong
    // result. The comparison is by bits: -0 differs from +0, and a NaN equals itself.
    for (int r = 0; r < 32; ++r)
    {
        EXPECT_EQ(hex(got.VF[r]), hex(want.VF[r])) << name << ": VF" << r;
        EXPECT_EQ(hex(got.VI[r]), hex(want.VI[r])) << name << ": VI" << r;
    }
    EXPECT_EQ(hex(got.ACC), hex(want.ACC)) << name << ": ACC";
    EXPECT_EQ(got.macFlag, want.macFlag) << name << ": MAC";
    EXPECT_EQ(got.statusFlag, want.statusFlag) << name << ": status";
    EXPECT_EQ(got.clipFlag, want.clipFlag) << name << ": clip";
}

// Tells the units apart by address, so it must be given one of the global records and not a copy.
const char* unitName(const VURegisters& u)
{
    return &u == &VU0 ? " (VU0)" : " (VU1)";
}

// Runs on both units' own records, which are put back afterwards.
class VuUpperTest : public ::testing::Test
{
protected:
    VURegisters saved0 = {}, saved1 = {};

    // The whole records are saved because prime() overwrites them completely.
    void SetUp() override
    {
        saved0 = VU0;
        saved1 = VU1;
    }
    void TearDown() override
    {
        VU0 = saved0;
        VU1 = saved1;
    }
};

enum Out
{
    ToFd,
    ToAcc,
};

// One arithmetic instruction with its inputs and its outcome. Fields outside the dest mask appear
// in expected with the value they had before the run: the sentinel for VF3, the starting ACC for
// the accumulator forms, or the old ft where fd is ft.
struct FmacCase
{
    const char* name;
    u32 code;
    VuVector fs, ft, acc;
    u32 i, q;
    Out out;
    VuVector expected;
    u32 mac;      // the working MAC flag after
    bool flagged; // runs the status update; otherwise MAC and status keep their values
};

// Status after one update from a previous status of 0x00F (no sticky bit set): this update's Z,
// S, U and O, and the same in the sticky bits 6-9; the old ones are gone.
u32 statusAfter(u32 mac)
{
    // For a MAC flag of 0x4013 (overflow in y, zero in z and w, sign in w) the summary is 1 + 2 +
    // 8 = 0xB, and the result is 0xB | 0x2C0 = 0x2CB.
    const u32 summary =
        (mac & 0x000F ? 1 : 0) | (mac & 0x00F0 ? 2 : 0) | (mac & 0x0F00 ? 4 : 0) | (mac & 0xF000 ? 8 : 0);
    return summary | summary << 6;
}

// Runs each case on both units. The inputs are loaded into a primed record, a copy of it is edited
// into the wanted state, and after the run the two must agree, so whatever the case does not
// mention has to stay unchanged.
void runFmacCases(const std::vector<FmacCase>& cases)
{
    for (const FmacCase& c : cases)
        for (VURegisters* unit : {&VU0, &VU1})
        {
            VURegisters& u = *unit;
            prime(u);
            // The register numbers come from the word itself, so a case that changes them needs no
            // further fields. For accumulator forms fd is part of the opcode and is not used
            // below.
            const u32 fs = (c.code >> 11) & 31, ft = (c.code >> 16) & 31, fd = (c.code >> 6) & 31;
            u.VF[fs] = c.fs;
            u.VF[ft] = c.ft;
            u.ACC = c.acc;
            u.VI[VuRegI].UL[0] = c.i;
            u.VI[VuRegQ].UL[0] = c.q;
            // Copied after the inputs are loaded and before the run; the source registers are
            // thereby checked to be left alone as well.
            VURegisters want = u;
            if (c.out == ToAcc)
                want.ACC = c.expected;
            else
                want.VF[fd] = c.expected;
            // MAX and MINI cases skip this, so for them the primed 0xFFFF and 0x00F must still be
            // there.
            if (c.flagged)
            {
                want.macFlag = c.mac;
                want.statusFlag = statusAfter(c.mac);
            }
            run(u, c.code);
            expectState(u, want, std::string(c.name) + unitName(u));
        }
}

// As an operand it marks a register the instruction does not read; as an expected value, a
// destination that is not written.
const VuVector S4 = raw(Sentinel, Sentinel, Sentinel, Sentinel);
constexpr u32 S = Sentinel;

// Besides the results these cases fix the flag rules: only selected fields set MAC bits, an empty
// dest mask still updates the flags (to zero), and a write to VF0 is dropped while its flags are
// kept. In the first case -0 + -0 stays -0 and sets both zero and sign, while the two infinities
// count as the largest values and cancel to +0.
TEST_F(VuUpperTest, AddSubtractAndMultiply)
{
    runFmacCases({
        {"ADD: overflow, cancelled infinities, -0 + -0", upper(ADD, Xyzw),
         raw(fl(1), Largest, PosInf, NegZero), raw(fl(2), Largest, NegInf, NegZero), S4, 0, 0, ToFd,
         raw(fl(3), Largest, 0, NegZero), over(Y) | zero(Z) | zero(W) | sign(W), true},
        {"ADD with no field selected", upper(ADD, 0), vec(1, 2, 3, 4), vec(1, 1, 1, 1), S4, 0, 0, ToFd, S4, 0,
         true},
        {"ADD x and z", upper(ADD, X | Z), vec(1, 1, 1, 1), vec(2, -2, 2, 2), S4, 0, 0, ToFd,
         raw(fl(3), S, fl(3), S), 0, true},
        {"ADD to VF0 sets the flags only", upper(ADD, Xyzw, 0), vec(1, -1, 0, 0), vec(0, 0, 0, 0), S4, 0, 0,
         ToFd, vec(0, 0, 0, 1), sign(Y) | zero(Z | W), true},
        {"ADDy", upper(ADDbc + 1, Xyzw), vec(1, 2, 3, 4), vec(0, 10, 0, 0), S4, 0, 0, ToFd,
         vec(11, 12, 13, 14), 0, true},
        {"ADDx with fd = ft reads ft.x once", upper(ADDbc, X | Y, 2), vec(1, 2, 3, 4), vec(10, 20, 30, 40),
         S4, 0, 0, ToFd, vec(11, 12, 30, 40), 0, true},
        {"SUB: denormal difference, equal values, denormal operand", upper(SUB, Xyzw),
         raw(0x00C00000, fl(1), fl(-1), 0x00400000), raw(0x00800000, fl(1), fl(1), 0), S4, 0, 0, ToFd,
         raw(0, 0, fl(-2), 0), zero(X | Y | W) | under(X) | sign(Z), true},
        {"SUBw", upper(SUBbc + 3, Xyzw), vec(10, 20, 30, 40), vec(1, 2, 3, 4), S4, 0, 0, ToFd,
         vec(6, 16, 26, 36), 0, true},
        {"SUBi", upper(SUBi, X), vec(1, 1, 1, 1), S4, S4, fl(3), 0, ToFd, raw(fl(-2), S, S, S), sign(X),
         true},
        {"SUBq", upper(SUBq, Xyzw), vec(1, 2, 3, 4), S4, S4, 0, fl(1), ToFd, vec(0, 1, 2, 3), zero(X), true},
        {"MUL: to zero, to a denormal, a signed zero, overflow", upper(MUL, Xyzw),
         raw(0x0D800000, 0x20000000, fl(-1), Largest), raw(0x0D800000, 0x1F800000, 0, fl(2)), S4, 0, 0, ToFd,
         raw(0, 0, NegZero, Largest), zero(X | Y | Z) | under(Y) | sign(Z) | over(W), true},
        {"MULz", upper(MULbc + 2, Y | W), vec(1, 2, 3, 4), vec(0, 0, -0.5, 0), S4, 0, 0, ToFd,
         raw(S, fl(-1), S, fl(-2)), sign(Y | W), true},
        {"MULq reads Q, not the pending quotient", upper(MULq, Xyzw), vec(1, 2, -1, 0), S4, S4, 0, fl(3),
         ToFd, vec(3, 6, -3, 0), sign(Z) | zero(W), true},
        {"MULi with I an infinity", upper(MULi, Xyzw), vec(1, 2, -2, 0), S4, S4, PosInf, 0, ToFd,
         raw(Largest, Largest, NegLargest, 0), over(Y | Z) | sign(Z) | zero(W), true},
        {"ADDq", upper(ADDq, X | W), vec(1, 2, 3, 4), S4, S4, 0, fl(0.5), ToFd, raw(fl(1.5), S, S, fl(4.5)),
         0, true},
        {"ADDi with I a negative NaN", upper(ADDi, Xyzw), raw(Largest, fl(1), 0, NegZero), S4, S4, NegNan, 0,
         ToFd, raw(0, NegLargest, NegLargest, NegLargest), zero(X) | sign(Y | Z | W), true},
    });
}

// MADD adds the product to ACC and MSUB subtracts it from ACC, with ACC itself left as it was. The
// exact-product cases need a single rounding at the end: a product rounded to single before the
// sum would lose the low bits that make up the expected result.
TEST_F(VuUpperTest, MultiplyAddAndSubtract)
{
    // OPMSUB takes crossed fields: x is 10 - fs.y * ft.z = 10 - 2 * 7 = -4, y is 10 - 3 * 5 = -5
    // and z is 10 - 1 * 6 = 4, while w stays untouched even when it is the only dest bit. With fd
    // = fs all three must be computed before any is stored: if x were stored first, z would see
    // -14 in place of fs.x and become 84 instead of -6.
    runFmacCases({
        {"MADD", upper(MADD, Xyzw), vec(1, 1, 1, 1), vec(2, 2, 2, 2), vec(1, 2, 3, 4), 0, 0, ToFd,
         vec(3, 4, 5, 6), 0, true},
        {"MSUB", upper(MSUB, Xyzw), vec(1, 1, 1, 1), vec(2, 2, 2, 2), vec(1, 2, 3, 4), 0, 0, ToFd,
         vec(-1, 0, 1, 2), sign(X) | zero(Y), true},
        // (1 + 2^-12)^2 - 1 = 2^-11 + 2^-24; a product rounded to single first gives 2^-11.
        {"MADD keeps the exact product", upper(MADD, X), raw(0x3F800800, 0, 0, 0), raw(0x3F800800, 0, 0, 0),
         vec(-1, 0, 0, 0), 0, 0, ToFd, raw(0x3A000400, S, S, S), 0, true},
        // (1 + 2^-22) - (1 + 2^-23)^2 = -2^-46.
        {"MSUB keeps the exact product", upper(MSUB, X), raw(0x3F800001, 0, 0, 0), raw(0x3F800001, 0, 0, 0),
         raw(0x3F800002, 0, 0, 0), 0, 0, ToFd, raw(0xA8800000, S, S, S), sign(X), true},
        {"MADDz", upper(MADDbc + 2, Xyzw), vec(1, 2, 3, 4), vec(0, 0, 0.5, 0), vec(1, 1, 1, 1), 0, 0, ToFd,
         vec(1.5, 2, 2.5, 3), 0, true},
        {"MSUBx", upper(MSUBbc, Xyzw), vec(1, 2, 3, 4), vec(2, 0, 0, 0), vec(10, 10, 10, 10), 0, 0, ToFd,
         vec(8, 6, 4, 2), 0, true},
        {"MADDq", upper(MADDq, Xyzw), vec(1, 2, 3, 4), S4, vec(1, 1, 1, 1), 0, fl(2), ToFd, vec(3, 5, 7, 9),
         0, true},
        {"MADDi: overflow and cancellation", upper(MADDi, Xyzw), vec(1, 1, 1, 1), S4,
         raw(Largest, NegLargest, fl(1), 0), Largest, 0, ToFd, raw(Largest, 0, Largest, Largest),
         over(X) | zero(Y), true},
        {"MSUBq", upper(MSUBq, Xyzw), vec(1, 2, 3, 4), S4, vec(5, 5, 5, 5), 0, fl(2), ToFd, vec(3, 1, -1, -3),
         sign(Z | W), true},
        {"MSUBi: signed zeros", upper(MSUBi, Xyzw), raw(fl(1), fl(-1), 0, NegZero), S4, vec(0, 0, 0, 0),
         fl(1), 0, ToFd, raw(fl(-1), fl(1), 0, 0), sign(X) | zero(Z | W), true},
        {"OPMSUB writes x, y, z whatever the dest bits", upper(OPMSUB, W), vec(1, 2, 3, 4), vec(5, 6, 7, 8),
         vec(10, 10, 10, 100), 0, 0, ToFd, raw(fl(-4), fl(-5), fl(4), S), sign(X | Y), true},
        {"OPMSUB keeps the exact product", upper(OPMSUB, Xyzw), raw(0, 0x3F800001, 0, 0),
         raw(0, 0, 0x3F800001, 0), raw(0x3F800002, 0, 0, 0), 0, 0, ToFd, raw(0xA8800000, 0, 0, S),
         sign(X) | zero(Y | Z), true},
        {"OPMSUB with fd = fs uses fs as it was", upper(OPMSUB, Xyzw, 1), vec(1, 2, 3, 4), vec(5, 6, 7, 8),
         vec(0, 0, 0, 0), 0, 0, ToFd, vec(-14, -15, -6, 4), sign(X | Y | Z), true},
    });
}

// The operands are ordered by their bits as sign and magnitude: +0 is above -0, a positive NaN is
// above 1, and NaNs and infinities come through without being clamped.
TEST_F(VuUpperTest, MaxAndMinLeaveTheFlags)
{
    // In the MINIy case ft.y is 3 but the result puts 2 there. A handler that read ft.y again for
    // z and w would give 2 in place of 2.5.
    runFmacCases({
        {"MAX", upper(MAX, Xyzw), raw(0, fl(-1), PosNan, fl(-2)), raw(NegZero, fl(1), fl(1), fl(-3)), S4, 0,
         0, ToFd, raw(0, fl(1), PosNan, fl(-2)), 0, false},
        {"MINI", upper(MINI, Xyzw), raw(NegZero, 0, fl(-1), fl(2)), raw(0, NegZero, fl(-2), fl(3)), S4, 0, 0,
         ToFd, raw(NegZero, NegZero, fl(-2), fl(2)), 0, false},
        {"MAXi with I a NaN", upper(MAXi, X), vec(1, 1, 1, 1), S4, S4, PosNan, 0, ToFd, raw(PosNan, S, S, S),
         0, false},
        {"MINIi with I -infinity", upper(MINIi, X | Y), vec(1, 2, 3, 4), S4, S4, NegInf, 0, ToFd,
         raw(NegInf, NegInf, S, S), 0, false},
        {"MAXw", upper(MAXbc + 3, Xyzw), vec(1, 5, -1, 0), vec(0, 0, 0, 2), S4, 0, 0, ToFd, vec(2, 5, 2, 2),
         0, false},
        {"MINIy with fd = ft reads ft.y once", upper(MINIbc + 1, Xyzw, 2), vec(1, 2, 2.5, 2.5),
         vec(9, 3, 9, 9), S4, 0, 0, ToFd, vec(1, 2, 2.5, 2.5), 0, false},
        {"MAX to VF0 does nothing", upper(MAX, Xyzw, 0), vec(5, 5, 5, 5), vec(6, 6, 6, 6), S4, 0, 0, ToFd,
         vec(0, 0, 0, 1), 0, false},
    });
}

// The same arithmetic with ACC as the destination: unselected fields of ACC keep their value, and
// VF3 must still hold its sentinels. The flags follow the same rules as for the VF forms.
TEST_F(VuUpperTest, AccumulatorForms)
{
    // In the case of clamped operands, infinities and NaNs of opposite sign cancel as plus and
    // minus the largest value, and the two denormals add as +0 and -0, giving +0 with no sign bit.
    // OPMULA gives 2 * 7, 3 * 5 and 1 * 6 with an empty dest mask and leaves w at 99.
    runFmacCases({
        {"ADDA with no field selected", lower11(ADDA, 0), vec(1, 1, 1, 1), vec(1, 1, 1, 1), vec(7, 7, 7, 7),
         0, 0, ToAcc, vec(7, 7, 7, 7), 0, true},
        {"ADDA of -0 and -0", lower11(ADDA, X | Y), raw(NegZero, fl(1), 0, 0), raw(NegZero, fl(2), 0, 0),
         vec(7, 7, 7, 7), 0, 0, ToAcc, raw(NegZero, fl(3), fl(7), fl(7)), zero(X) | sign(X), true},
        {"ADDA of clamped infinities, NaNs and denormals", lower11(ADDA, Xyzw),
         raw(PosInf, PosNan, 0x00400000, fl(1)), raw(NegInf, NegNan, 0x80000001, fl(2)), S4, 0, 0, ToAcc,
         raw(0, 0, 0, fl(3)), zero(X | Y | Z), true},
        {"SUBA of equal values", lower11(SUBA, Xyzw), vec(3, 3, 3, 3), vec(3, 3, 3, 3), S4, 0, 0, ToAcc,
         vec(0, 0, 0, 0), zero(Xyzw), true},
        {"SUBA", lower11(SUBA, Xyzw), vec(1, 2, 3, 4), vec(4, 3, 2, 1), S4, 0, 0, ToAcc, vec(-3, -1, 1, 3),
         sign(X | Y), true},
        {"MULA", lower11(MULA, Xyzw), vec(2, 3, -1, 0), vec(3, 3, 0, -5), S4, 0, 0, ToAcc,
         raw(fl(6), fl(9), NegZero, NegZero), zero(Z | W) | sign(Z | W), true},
        {"MADDA", lower11(MADDA, Xyzw), vec(1, 1, 1, 1), vec(2, 2, 2, 2), vec(1, 2, 3, 4), 0, 0, ToAcc,
         vec(3, 4, 5, 6), 0, true},
        {"MSUBA", lower11(MSUBA, Xyzw), vec(1, 1, 1, 1), vec(2, 2, 2, 2), vec(1, 2, 3, 4), 0, 0, ToAcc,
         vec(-1, 0, 1, 2), sign(X) | zero(Y), true},
        {"MADDA keeps the exact product", lower11(MADDA, X), raw(0x3F800001, 0, 0, 0),
         raw(0x3F800001, 0, 0, 0), raw(0xBF800002, fl(7), fl(7), fl(7)), 0, 0, ToAcc,
         raw(0x28800000, fl(7), fl(7), fl(7)), 0, true},
        {"MSUBA keeps the exact product", lower11(MSUBA, X), raw(0x3F800001, 0, 0, 0),
         raw(0x3F800001, 0, 0, 0), raw(0x3F800002, fl(7), fl(7), fl(7)), 0, 0, ToAcc,
         raw(0xA8800000, fl(7), fl(7), fl(7)), sign(X), true},
        {"ADDAx: overflow", lower11(ADDAbc, Xyzw), raw(Largest, NegLargest, fl(1), 0), raw(Largest, 0, 0, 0),
         S4, 0, 0, ToAcc, raw(Largest, 0, Largest, Largest), over(X) | zero(Y), true},
        {"SUBAw", lower11(SUBAbc + 3, Xyzw), vec(10, 20, 30, 40), vec(1, 2, 3, 4), S4, 0, 0, ToAcc,
         vec(6, 16, 26, 36), 0, true},
        // 2^-63 * 2^-64 is the denormal 2^-127; 2^-100 * 2^-64 rounds to zero.
        {"MULAx: a denormal, zero, normal, -0", lower11(MULAbc, Xyzw),
         raw(0x20000000, 0x0D800000, fl(1), NegZero), raw(0x1F800000, 0, 0, 0), S4, 0, 0, ToAcc,
         raw(0, 0, 0x1F800000, NegZero), zero(X | Y | W) | under(X) | sign(W), true},
        {"MADDAy", lower11(MADDAbc + 1, Xyzw), vec(1, 2, 3, 4), vec(0, 2, 0, 0), vec(1, 1, 1, 1), 0, 0, ToAcc,
         vec(3, 5, 7, 9), 0, true},
        {"MSUBAz", lower11(MSUBAbc + 2, Xyzw), vec(1, 2, 3, 4), vec(0, 0, 3, 0), vec(10, 10, 10, 10), 0, 0,
         ToAcc, vec(7, 4, 1, -2), sign(W), true},
        {"MULAw", lower11(MULAbc + 3, Xyzw), vec(1, 2, 3, 4), vec(0, 0, 0, -1), S4, 0, 0, ToAcc,
         vec(-1, -2, -3, -4), sign(Xyzw), true},
        {"ADDAq", lower11(ADDAq, Y | Z), vec(1, 2, 3, 4), S4, vec(7, 7, 7, 7), 0, fl(1), ToAcc,
         vec(7, 3, 4, 7), 0, true},
        {"SUBAq", lower11(SUBAq, Xyzw), vec(1, 2, 3, 4), S4, S4, 0, fl(1), ToAcc, vec(0, 1, 2, 3), zero(X),
         true},
        {"MULAq with Q an infinity", lower11(MULAq, X), vec(1, 1, 1, 1), S4, vec(7, 7, 7, 7), 0, PosInf,
         ToAcc, raw(Largest, fl(7), fl(7), fl(7)), 0, true},
        {"MADDAq", lower11(MADDAq, Xyzw), vec(1, 2, 3, 4), S4, vec(1, 1, 1, 1), 0, fl(2), ToAcc,
         vec(3, 5, 7, 9), 0, true},
        {"MSUBAq", lower11(MSUBAq, Xyzw), vec(1, 2, 3, 4), S4, vec(5, 5, 5, 5), 0, fl(2), ToAcc,
         vec(3, 1, -1, -3), sign(Z | W), true},
        {"ADDAi", lower11(ADDAi, X | W), vec(1, 2, 3, 4), S4, vec(7, 7, 7, 7), fl(-1), 0, ToAcc,
         vec(0, 7, 7, 3), zero(X), true},
        {"SUBAi", lower11(SUBAi, Xyzw), vec(1, 2, 3, 4), S4, S4, fl(2.5), 0, ToAcc, vec(-1.5, -0.5, 0.5, 1.5),
         sign(X | Y), true},
        {"MULAi", lower11(MULAi, Xyzw), vec(1, 2, 3, 4), S4, S4, fl(-0.5), 0, ToAcc, vec(-0.5, -1, -1.5, -2),
         sign(Xyzw), true},
        {"MADDAi: overflow and cancellation", lower11(MADDAi, Xyzw), vec(1, 1, 1, 1), S4,
         raw(Largest, NegLargest, fl(1), 0), Largest, 0, ToAcc, raw(Largest, 0, Largest, Largest),
         over(X) | zero(Y), true},
        {"MSUBAi", lower11(MSUBAi, Xyzw), vec(1, 2, 3, 4), S4, vec(0, 0, 0, 0), fl(1), 0, ToAcc,
         vec(-1, -2, -3, -4), sign(Xyzw), true},
        {"OPMULA writes x, y, z whatever the dest bits", lower11(OPMULA, 0), vec(1, 2, 3, 4), vec(5, 6, 7, 8),
         vec(7, 7, 7, 99), 0, 0, ToAcc, vec(14, 15, 6, 99), 0, true},
    });
}

// Conversions set no flags, so a case needs only the source and the destination.
struct ConvertCase
{
    const char* name;
    u32 code;
    VuVector fs;
    VuVector expected; // ft after; it starts as sentinels
};

// The destination is ft; no flag, ACC or other register changes.
TEST_F(VuUpperTest, ConversionsAndAbs)
{
    // The FTOI cases expect this word for any value outside the signed range, positive as well as
    // negative, and for NaNs of either sign.
    const u32 Big = 0x80000000;
    // Above 2^24 a float holds only even integers: 16777217 lies halfway and goes down to
    // 0x4B800000, 16777219 goes up to 0x4B800002, each time to the even mantissa. FTOI scales
    // before it truncates: 0.03125 * 16 is 0.5 and gives 0, while 1.5 * 16 gives 24. In FTOI15,
    // 65536 scales to 2^31 and is out of range; -65536 scales to -2^31, which fits and has the
    // same bits.
    const ConvertCase cases[] = {
        {"ITOF0 rounds to nearest even", lower11(ITOF0, Xyzw),
         raw(0x7FFFFFFF, 16777217, 0x80000000, 16777219),
         raw(0x4F000000, 0x4B800000, 0xCF000000, 0x4B800002)},
        {"ITOF4", lower11(ITOF0 + 1, X | Z), raw(u32(-16), 0, 24, 0), raw(fl(-1), S, fl(1.5), S)},
        {"ITOF12", lower11(ITOF0 + 2, Xyzw), raw(1, 0, u32(-4096), 2048),
         raw(0x39800000, 0, fl(-1), fl(0.5))},
        {"ITOF15", lower11(ITOF0 + 3, W), raw(0, 0, 0, 32768), raw(S, S, S, fl(1))},
        {"FTOI0 truncates toward zero", lower11(FTOI0, Xyzw),
         raw(fl(1.9999f), fl(-1.5), fl(-0.5), 0x00400000), raw(1, 0xFFFFFFFF, 0, 0)},
        {"FTOI0 gives 0x80000000 for large positive values", lower11(FTOI0, Xyzw),
         raw(fl(2147483648.0f), Largest, PosInf, PosNan), raw(Big, Big, Big, Big)},
        {"FTOI0 at the negative end and below 2^31", lower11(FTOI0, Xyzw),
         raw(fl(-2147483648.0f), NegInf, NegNan, 0x4EFFFFFF), raw(Big, Big, Big, 0x7FFFFF80)},
        {"FTOI4", lower11(FTOI0 + 1, X | Y | Z), raw(fl(0.03125), fl(-0.0625), fl(1.5), 0),
         raw(0, 0xFFFFFFFF, 24, S)},
        {"FTOI12", lower11(FTOI0 + 2, Y), raw(0, fl(1), 0, 0), raw(S, 4096, S, S)},
        {"FTOI15", lower11(FTOI0 + 3, Xyzw), raw(fl(1), fl(65536), fl(-65536), fl(-1)),
         raw(32768, Big, Big, 0xFFFF8000)},
        {"ABS of zeros, infinities, NaNs and denormals", lower11(ABS, Xyzw),
         raw(NegZero, NegInf, NegNan, 0x80000001), raw(0, Largest, Largest, 0)},
        {"ABS y and w", lower11(ABS, Y | W), raw(0, fl(-1.5), 0, PosInf), raw(S, fl(1.5), S, Largest)},
        {"ITOF0 to VF0 does nothing", lower11(ITOF0, Xyzw, 1, 0), raw(1, 2, 3, 4), vec(0, 0, 0, 1)},
        {"FTOI0 to VF0 does nothing", lower11(FTOI0, Xyzw, 1, 0), vec(1, 2, 3, 4), vec(0, 0, 0, 1)},
        {"ABS to VF0 does nothing", lower11(ABS, Xyzw, 1, 0), vec(-1, -2, -3, -4), vec(0, 0, 0, 1)},
    };
    for (const ConvertCase& c : cases)
        for (VURegisters* unit : {&VU0, &VU1})
        {
            VURegisters& u = *unit;
            prime(u);
            const u32 ft = (c.code >> 16) & 31;
            u.VF[1] = c.fs;
            // A destination of VF0 keeps its constant instead of the sentinels, and that constant
            // is what the case expects afterwards.
            if (ft)
                u.VF[ft] = S4;
            VURegisters want = u;
            want.VF[ft] = c.expected;
            run(u, c.code);
            expectState(u, want, std::string(c.name) + unitName(u));
        }
}

// Against the C library: strtof rounds a decimal integer correctly, llrint truncates in the
// toward-zero mode; the handlers run meanwhile under a host control word of round-up with
// flush-to-zero and denormals-are-zero, which must not change their results.
TEST_F(VuUpperTest, ConversionsAgreeWithTheCLibrary)
{
    VURegisters& u = VU1;
    prime(u);
    const int fractions[] = {0, 4, 12, 15};
    // Kept so that the host's own control word can be put back after each pair of runs.
    const u32 hostCsr = _mm_getcsr();
    // A fixed seed makes the same 4000 values come up in every run.
    u32 seed = 12345;
    for (int n = 0; n < 4000; ++n)
    {
        // Every value goes through both conversions, so the first half also feeds FTOI with
        // arbitrary bit patterns, negative ones and NaNs among them. In the second half the sum
        // ends at 0x6FFFFFFF, so the sign bit stays clear.
        seed = seed * 1103515245 + 12345;
        // Any integer first, then normal floats with exponents from 2^-31 to 2^96.
        const u32 value = n < 2000 ? seed ^ (seed >> 13) : (seed & 0x3FFFFFFF) + 0x30000000;
        for (u32 bc = 0; bc < 4; ++bc)
        {
            char text[16];
            std::snprintf(text, sizeof(text), "%d", static_cast<s32>(value));
            // Dividing by a power of two is exact here, since the smallest nonzero result is
            // 2^-15. The only rounding is the one strtof does.
            const u32 wantFloat = fl(std::ldexp(std::strtof(text, nullptr), -fractions[bc]));

            float asFloat;
            std::memcpy(&asFloat, &value, 4);
            // A double holds every float exactly and the scaling only moves its exponent, so
            // nothing is rounded before the truncation.
            const double scaled = std::ldexp(static_cast<double>(asFloat), fractions[bc]);
            u32 wantInt = 0x80000000;
            // Keeps llrint within the range of long long. The comparison is false for a NaN too,
            // so NaNs, infinities and huge values keep the 0x80000000 set above.
            if (std::fabs(scaled) < 0x1p62)
            {
                std::fesetround(FE_TOWARDZERO);
                const long long truncated = std::llrint(scaled);
                // Has to come before the next strtof, whose result depends on the rounding mode.
                std::fesetround(FE_TONEAREST);
                if (truncated >= INT32_MIN && truncated <= INT32_MAX)
                    wantInt = static_cast<u32>(static_cast<s32>(truncated));
            }

            u.VF[1].UL[0] = value;
            // 0x1F80 masks all exceptions, 0x4000 selects round-up, and 0x8040 is flush-to-zero
            // with denormals-are-zero. The word is set after the reference values are computed, so
            // they are not affected by it.
            _mm_setcsr(0x1F80 | 0x4000 | 0x8040);
            run(u, lower11(ITOF0 + bc, X));
            const u32 gotFloat = u.VF[2].UL[0];
            // VF1 is still the source, as the first run wrote only to VF2, so both directions see
            // the same word.
            run(u, lower11(FTOI0 + bc, X));
            const u32 gotInt = u.VF[2].UL[0];
            // Restored before the assertions, which may leave the test, and before the C library
            // is called again.
            _mm_setcsr(hostCsr);
            // ASSERT ends the test at the first mismatch; otherwise one wrong rule could print
            // thousands of failures.
            ASSERT_EQ(gotFloat, wantFloat) << "ITOF " << fractions[bc] << " of " << text;
            ASSERT_EQ(gotInt, wantInt) << "FTOI " << fractions[bc] << " of " << std::hex << value;
        }
    }
}

// Each judgement takes six bits: above +|w| and below -|w| for x in bits 0 and 1, for y in bits 2
// and 3, for z in bits 4 and 5. The earlier judgements move up by six.
TEST_F(VuUpperTest, ClipJudgesXyzAgainstTheMagnitudeOfW)
{
    const struct
    {
        const char* name;
        VuVector fs;
        // With w = -2 the limits are 2 and -2: x = 3 sets bit 0, y = -3 sets bit 3 and z = 2 sets
        // nothing, together 0x09. From 0xFFFFFFFF the shift leaves 0xFFFFC0 in 24 bits, and the
        // same judgement makes it 0xFFFFC9.
        u32 ftW, before, after;
    } cases[] = {
        {"above and below; equal to w sets nothing", vec(3, -3, 2, 99), fl(-2), 0, 0x09},
        {"older judgements shift up, bits 24-31 clear", vec(3, -3, 2, 99), fl(-2), 0xFFFFFFFF, 0xFFFFC9},
        {"w = 0: zeros and denormals set nothing", raw(0, NegZero, 0x00000001, 0), 0, 0x3F, 0xFC0},
        {"w = 0: any other sign counts", raw(fl(-1), fl(1), 0x80400000, 0), NegZero, 0, 0x06},
        {"w a NaN, infinities in fs: both clamp to the largest", raw(PosInf, NegInf, fl(1), 0), PosNan, 0, 0},
        {"w -infinity", raw(NegNan, Largest, fl(-1), 0), NegInf, 0, 0},
        {"just above w", raw(fl(1), fl(-1), 0x3F800001, 0), fl(1), 0, 0x10},
    };
    for (const auto& c : cases)
        for (VURegisters* unit : {&VU0, &VU1})
        {
            VURegisters& u = *unit;
            prime(u);
            u.VF[1] = c.fs;
            u.VF[2] = raw(fl(100), fl(100), fl(100), c.ftW); // ft.x, ft.y, ft.z are not used
            // Only the working flag gets the starting value; the register keeps 0x333333 from
            // prime(). A handler that shifted the register's copy would fail.
            u.clipFlag = c.before;
            VURegisters want = u;
            want.clipFlag = c.after;
            // CLIP updates the register together with the working flag.
            want.VI[VuRegClipFlag].UL[0] = c.after;
            run(u, lower11(CLIP, Xyzw));
            expectState(u, want, std::string(c.name) + unitName(u));
        }
}

// Table entries without an instruction must still be callable and must leave the compared state
// alone. The primed flags are nonzero, so an entry that recomputed or cleared them would be
// noticed.
TEST_F(VuUpperTest, EmptyEntriesChangeNothing)
{
    std::vector<u32> codes;
    // Stops at 59 because the codes 60 to 63 lead to the second-level entries.
    for (u32 op = 48; op < 60; ++op)
        codes.push_back(upper(op, Xyzw));
    // Entries 0 to 11 hold the named instructions, except for entry 10 with bc 3, which is added
    // below. NOP is added as well: it is defined, but has to behave like an empty entry.
    for (u32 bc = 0; bc < 4; ++bc)
        for (u32 entry = 12; entry < 32; ++entry)
            codes.push_back(lower11(second(entry, bc), Xyzw));
    codes.push_back(lower11(second(10, 3), Xyzw));
    codes.push_back(lower11(NOP, Xyzw));
    for (u32 code : codes)
        for (VURegisters* unit : {&VU0, &VU1})
        {
            prime(*unit);
            unit->VF[1] = vec(1, 2, 3, 4);
            unit->VF[2] = vec(5, 6, 7, 8);
            // Taken just before the run and not edited, since nothing is expected to change.
            const VURegisters want = *unit;
            run(*unit, code);
            char name[16];
            std::snprintf(name, sizeof(name), "%08X", code);
            expectState(*unit, want, name + std::string(unitName(*unit)));
        }
}

// Words of "mipsel-linux-gnu-as -march=r5900"; its VADDA and VMSUBA swap the source registers, so
// they are left out.
TEST(VuUpperEncoderTest, WordsMatchTheCrossAssembler)
{
    const struct
    {
        const char* source;
        u32 encoded, assembled;
    } cases[] = {
        {"vmaddax.xyzw $ACC,$vf2,$vf3x", lower11(MADDAbc, Xyzw, 2, 3), 0x4BE310BC},
        {"vsubaw.x $ACC,$vf1,$vf2w", lower11(SUBAbc + 3, X), 0x4B02087F},
        {"vmulay.x $ACC,$vf1,$vf2y", lower11(MULAbc + 1, X), 0x4B0209BD},
        {"vmsubaz.x $ACC,$vf1,$vf2z", lower11(MSUBAbc + 2, X), 0x4B0208FE},
        {"vitof4.xw $vf5,$vf6", lower11(ITOF0 + 1, X | W, 6, 5), 0x4B25313D},
        {"vftoi15.y $vf7,$vf8", lower11(FTOI0 + 3, Y, 8, 7), 0x4A87417F},
        {"vclipw.xyz $vf9,$vf10w", lower11(CLIP, X | Y | Z, 9, 10), 0x4BCA49FF},
        {"vopmula.xyz $ACC,$vf11,$vf12", lower11(OPMULA, X | Y | Z, 11, 12), 0x4BCC5AFE},
        {"vabs.z $vf13,$vf14", lower11(ABS, Z, 14, 13), 0x4A4D71FD},
        {"vmulaq.x $ACC,$vf16,$Q", lower11(MULAq, X, 16, 0), 0x4B0081FC},
        {"vmulai.x $ACC,$vf1,$I", lower11(MULAi, X, 1, 0), 0x4B0009FE},
        {"vaddaq.x $ACC,$vf1,$Q", lower11(ADDAq, X, 1, 0), 0x4B000A3C},
        {"vmaddaq.x $ACC,$vf1,$Q", lower11(MADDAq, X, 1, 0), 0x4B000A3D},
        {"vaddai.x $ACC,$vf1,$I", lower11(ADDAi, X, 1, 0), 0x4B000A3E},
        {"vmaddai.x $ACC,$vf1,$I", lower11(MADDAi, X, 1, 0), 0x4B000A3F},
        {"vsubaq.x $ACC,$vf1,$Q", lower11(SUBAq, X, 1, 0), 0x4B000A7C},
        {"vmsubaq.x $ACC,$vf1,$Q", lower11(MSUBAq, X, 1, 0), 0x4B000A7D},
        {"vsubai.x $ACC,$vf1,$I", lower11(SUBAi, X, 1, 0), 0x4B000A7E},
        {"vmsubai.xyzw $ACC,$vf15,$I", lower11(MSUBAi, Xyzw, 15, 0), 0x4BE07A7F},
        {"vmula.x $ACC,$vf1,$vf2", lower11(MULA, X), 0x4B020ABE},
        {"vmadda.x $ACC,$vf1,$vf2", lower11(MADDA, X), 0x4B020ABD},
        {"vsuba.x $ACC,$vf1,$vf2", lower11(SUBA, X), 0x4B020AFC},
        {"vnop", NOP, 0x4A0002FF},
        {"vaddy.x $vf3,$vf1,$vf2y", upper(ADDbc + 1, X), 0x4B0208C1},
        {"vsubw.x $vf3,$vf1,$vf2w", upper(SUBbc + 3, X), 0x4B0208C7},
        {"vmaddz.x $vf3,$vf1,$vf2z", upper(MADDbc + 2, X), 0x4B0208CA},
        {"vmsubx.x $vf3,$vf1,$vf2x", upper(MSUBbc, X), 0x4B0208CC},
        {"vmaxw.xz $vf4,$vf5,$vf6w", upper(MAXbc + 3, X | Z, 4, 5, 6), 0x4B462913},
        {"vminiy.x $vf3,$vf1,$vf2y", upper(MINIbc + 1, X), 0x4B0208D5},
        {"vmulz.x $vf3,$vf1,$vf2z", upper(MULbc + 2, X), 0x4B0208DA},
        {"vmulq.x $vf3,$vf1,$Q", upper(MULq, X, 3, 1, 0), 0x4B0008DC},
        {"vmaxi.x $vf3,$vf1,$I", upper(MAXi, X, 3, 1, 0), 0x4B0008DD},
        {"vmuli.x $vf3,$vf1,$I", upper(MULi, X, 3, 1, 0), 0x4B0008DE},
        {"vminii.y $vf7,$vf8,$I", upper(MINIi, Y, 7, 8, 0), 0x4A8041DF},
        {"vaddq.x $vf3,$vf1,$Q", upper(ADDq, X, 3, 1, 0), 0x4B0008E0},
        {"vmaddq.x $vf3,$vf1,$Q", upper(MADDq, X, 3, 1, 0), 0x4B0008E1},
        {"vaddi.x $vf3,$vf1,$I", upper(ADDi, X, 3, 1, 0), 0x4B0008E2},
        {"vmaddi.x $vf3,$vf1,$I", upper(MADDi, X, 3, 1, 0), 0x4B0008E3},
        {"vsubq.x $vf3,$vf1,$Q", upper(SUBq, X, 3, 1, 0), 0x4B0008E4},
        {"vmsubq.w $vf9,$vf10,$Q", upper(MSUBq, W, 9, 10, 0), 0x4A205265},
        {"vsubi.x $vf3,$vf1,$I", upper(SUBi, X, 3, 1, 0), 0x4B0008E6},
        {"vmsubi.x $vf3,$vf1,$I", upper(MSUBi, X, 3, 1, 0), 0x4B0008E7},
        {"vadd.x $vf3,$vf1,$vf2", upper(ADD, X), 0x4B0208E8},
        {"vmadd.x $vf3,$vf1,$vf2", upper(MADD, X), 0x4B0208E9},
        {"vmul.x $vf3,$vf1,$vf2", upper(MUL, X), 0x4B0208EA},
        {"vmax.x $vf3,$vf1,$vf2", upper(MAX, X), 0x4B0208EB},
        {"vsub.x $vf3,$vf1,$vf2", upper(SUB, X), 0x4B0208EC},
        {"vmsub.x $vf3,$vf1,$vf2", upper(MSUB, X), 0x4B0208ED},
        {"vopmsub.xyz $vf1,$vf2,$vf3", upper(OPMSUB, X | Y | Z, 1, 2, 3), 0x4BC3106E},
        {"vmini.x $vf3,$vf1,$vf2", upper(MINI, X), 0x4B0208EF},
    };
    // The mask drops the COP2 opcode and leaves bits 0-24. For "vaddy.x", 0x4B0208C1 becomes
    // 0x10208C1, which is dest 8 at bit 21, ft 2 at bit 16, fs 1 at bit 11, fd 3 at bit 6 and
    // opcode 1.
    for (const auto& c : cases)
        EXPECT_EQ(c.encoded, c.assembled & 0x1FFFFFF) << c.source;
}
} // namespace
