/*
 * Executes short guest routines by label and compares the emulated registers with literal results.
 * Cases share one cycle: preset loads the sources into GPR 4 and 5 and the accumulators into HI
 * and LO, run executes one label and returns a stop code, then expectReg or a direct comparison
 * checks the outcome. The state is the global cpuRegs, so a case has to preset before it runs and
 * read its results before the next preset. The usual destination is GPR 2, which must hold the
 * sentinel beforehand so that an untouched half can be recognised. The last two tests also use a
 * first run as the reference for a second one.
 */
#include "core/EeSnippetFixture.h"

// The parallel instructions, run as guest snippets. Operand sets put the saturation and sign edges
// of each lane width into every lane (the upper doubleword holds the same pairs in another order, so
// a lane taken from the wrong half shows); D holds sixteen distinct bytes for the moves. The
// expected values come from a separate model of the lane rules, not from this interpreter.
namespace
{
// Compared with the result of run beside the register checks, so a routine that stopped for
// another reason is reported even where its registers happen to match.
constexpr u32 Ok = 0x24; // ran to the closing break
// Stands in the expectations for "not written". The divide rows further down spell the same value
// out as 0x5555555555555555, so they have to change together with the constant.
constexpr u64 S = SnippetSentinel;

// Element 0 is the low doubleword of a 128-bit register and element 1 the high one. Inside a
// literal the lowest lane is at the right end, so word lanes 0 and 1 come from element 0, read
// right to left, and lanes 2 and 3 from element 1.
struct Operands
{
    // In W1, for example, word 0 pairs 0x7FFFFFFF with 1 and word 1 pairs 0x80000000 with -1,
    // which overflow upwards and downwards when added. Words 2 and 3 hold these pairs with rs and
    // rt exchanged, in the opposite lane order.
    u64 rs[2], rt[2];
};

// Named by lane width and purpose: 1 signed add edges, 2 signed subtract edges, 3 unsigned edges
// and equal lanes, 4 bounds just inside the range.
constexpr Operands W1 = {{0x800000007FFFFFFFull, 0x00000001FFFFFFFFull},
                         {0xFFFFFFFF00000001ull, 0x7FFFFFFF80000000ull}};
// Every word difference leaves the signed range: word 0 is 0x7FFFFFFF - (-1), word 1 is 0x80000000
// - 1, word 2 is 0 - 0x80000000 and word 3 is -2 - 0x7FFFFFFF. A saturating subtract therefore
// alternates 0x7FFFFFFF and 0x80000000, while the wrapping one gives the reverse pattern.
constexpr Operands W2 = {{0x800000007FFFFFFFull, 0xFFFFFFFE00000000ull},
                         {0x00000001FFFFFFFFull, 0x7FFFFFFF80000000ull}};
// Word 0 adds 0xFFFFFFFF and 1, which carries out of an unsigned lane but is plain zero when
// signed. Word 1 has 0x80000000 on both sides and word 3 zero on both, so these are the lanes
// where an equality compare must give all ones and a greater-than compare zero.
constexpr Operands W3 = {{0x80000000FFFFFFFFull, 0x0000000000000001ull},
                         {0x8000000000000001ull, 0x00000000FFFFFFFFull}};
// The sums stop exactly at the limits, 0x7FFFFFFE + 1 = 0x7FFFFFFF and 0x80000001 - 1 =
// 0x80000000, so wrapping and saturating signed adds must agree here. An implementation that
// clamps one step too early or too late differs. The upper words add to -1 but overflow in both
// directions when subtracted.
constexpr Operands W4 = {{0x800000017FFFFFFEull, 0x800000007FFFFFFFull},
                         {0xFFFFFFFF00000001ull, 0x7FFFFFFF80000000ull}};
// The four edge pairs of W1 narrowed to 16 bits. The upper doubleword holds the pairs of the lower
// one rotated by a lane: halfword 4 repeats the pair of halfword 1, and halfword 7 that of
// halfword 0.
constexpr Operands H1 = {{0x0001FFFF80007FFFull, 0x7FFF0001FFFF8000ull},
                         {0x7FFF8000FFFF0001ull, 0x00017FFF8000FFFFull}};
// Halfword counterpart of W2, again with all lanes overflowing on a signed subtract. Halfword 3,
// for instance, is -2 - 0x7FFF = -32769, one below the minimum, so it clamps to 0x8000 and wraps
// to 0x7FFF.
constexpr Operands H2 = {{0xFFFE000080007FFFull, 0x7FFFFFFE00008000ull},
                         {0x7FFF80000001FFFFull, 0xFFFF7FFF80000001ull}};
// Halfword 0 is 0xFFFF against 1 and halfword 2 is 1 against 0xFFFF, so an unsigned subtract has
// one lane with a positive difference (0xFFFE) and one that must clamp to zero. The other two
// lanes of the doubleword hold equal values.
constexpr Operands H3 = {{0x000000018000FFFFull, 0xFFFF000000018000ull},
                         {0x0000FFFF80000001ull, 0x00010000FFFF8000ull}};
// Also feeds the multiplies, because 0x7FFF * 0x8000 = 0xC0008000 is a large negative product and
// two of them side by side show whether a sum of products wraps.
constexpr Operands H4 = {{0x80007FFF80017FFEull, 0x7FFE80007FFF8001ull},
                         {0x7FFF8000FFFF0001ull, 0x00017FFF8000FFFFull}};
// For bytes the four pairs fill only 32 bits, so each doubleword contains its pattern twice. The
// upper pattern is the lower one rotated by a byte, which keeps a result from the wrong half
// distinguishable.
constexpr Operands B1 = {{0x01FF807F01FF807Full, 0x7F01FF807F01FF80ull},
                         {0x7F80FF017F80FF01ull, 0x017F80FF017F80FFull}};
// All byte differences leave the signed range, as in 0x7F - (-1) and -2 - 0x7F. Saturated, the
// lower doubleword is 0x807F repeated; wrapped, it is 0x7F80 repeated.
constexpr Operands B2 = {{0xFE00807FFE00807Full, 0x7FFE00807FFE0080ull},
                         {0x7F8001FF7F8001FFull, 0xFF7F8001FF7F8001ull}};
// Holds the carry case 0xFF + 1, its mirror, and the equal pairs 0x80 and 0x00. An unsigned add
// must give 0xFF, 0xFF, 0xFF and 0x00 from the lowest byte up, where the wrapping add gives zero
// throughout.
constexpr Operands B3 = {{0x000180FF000180FFull, 0xFF000180FF000180ull},
                         {0x00FF800100FF8001ull, 0x0100FF800100FF80ull}};
// Byte sums that land on 0x7F, 0x80 and -1 without passing the range, so the wrapping and
// saturating signed adds share one expected value. The unsigned add still clamps three of each
// four bytes.
constexpr Operands B4 = {{0x807F817E807F817Eull, 0x7E807F817E807F81ull},
                         {0x7F80FF017F80FF01ull, 0x017F80FF017F80FFull}};
// The low hex digit of each byte is its index in the register. In rt both digits are the index,
// 0x99 being byte 9; in rs the high digit is 15 minus the index, 0x69 being byte 9. No byte of rs
// equals one of rt, so a wrong result shows at once which register and position it was taken from.
constexpr Operands D = {{0x8796A5B4C3D2E1F0ull, 0x0F1E2D3C4B5A6978ull},
                        {0x7766554433221100ull, 0xFFEEDDCCBBAA9988ull}};
// Sources for the 16-to-32-bit colour expansion, one colour in the low half of each word. 0x8421
// has the lowest bit of each field set and must become 0x80080808: every 5-bit field is moved up
// by three and bit 15 becomes bit 31. The 0xFFFF and 0x1234 above the colours are ballast that
// must not reach rd.
constexpr Operands C5 = {{0x0000000000000000ull, 0x0000000000000000ull},
                         {0xFFFF7C1F0000FFFFull, 0x000003E012348421ull}};
// Sources for the packing direction. Each byte loses its low three bits without rounding, so
// 0x7F070707 becomes 0, while 0x80F8F8F8 and 0xFFFFFFFF both become 0xFFFF. The lone 0xF8 in byte
// 2 of word 3 must arrive as 0x7C00, which pins the position of the third field.
constexpr Operands C8 = {{0x0000000000000000ull, 0x0000000000000000ull},
                         {0x7F07070780F8F8F8ull, 0x00F80000FFFFFFFFull}};
// Variable shifts take the count from words 0 and 2 of rs and the value from the same words of rt.
// The count 0x21 tests the reduction to five bits: 0x80000001 shifted left by 0x21 & 31 = 1 gives
// 2. Words 1 and 3 carry unrelated bits that must have no influence.
constexpr Operands V1 = {{0xFFFFFFE000000021ull, 0xFFFFFFFF00000000ull},
                         {0x1234567880000001ull, 0x9ABCDEF07FFFFFFFull}};
// The counts are the two ends, 0 and 31. With count 0 even the logical right shift of 0x80000000
// must produce 0xFFFFFFFF80000000, because the 32-bit result is sign-extended to the doubleword
// after the shift.
constexpr Operands V2 = {{0xFFFFFFE000000000ull, 0xFFFFFFFF0000001Full},
                         {0x1234567880000000ull, 0x9ABCDEF0C0000000ull}};
// Holds the two divisions the host cannot be left to do alone. Signed, 0x80000000 / -1 gives
// quotient 0x80000000 and remainder 0, and 7 / 0 gives quotient -1 and remainder 7. The odd words
// hold filler that the divide must not read as part of a 64-bit operand.
constexpr Operands DV1 = {{0x1111111180000000ull, 0x2222222200000007ull},
                          {0x33333333FFFFFFFFull, 0x4444444400000000ull}};
// Covers truncation towards zero, -7 / 2 = -3 with remainder -1, and a negative dividend over
// zero, where the signed quotient is 1 instead of -1. Unsigned, the same bits give 0x7FFFFFFC with
// remainder 1, and all ones for the zero divisor.
constexpr Operands DV2 = {{0x11111111FFFFFFF9ull, 0x2222222280000000ull},
                          {0x3333333300000002ull, 0x4444444400000000ull}};
// Here the one divisor is the low halfword of rt, sign-extended: 0xFFFF is -1, and the 0x1234
// above it has to be ignored. It divides all four words of rs, so 7 becomes -7 in word 1 and
// 0x80000000 stays as it is in word 0.
constexpr Operands DB1 = {{0x0000000780000000ull, 0x00000000FFFFFFF9ull},
                          {0xFFFFFFFF1234FFFFull, 0x0000000000000000ull}};
// The divisor halfword is zero while the rest of rt is all ones, so testing more than 16 bits for
// zero gives a wrong answer. Negative dividends yield quotient 1, the others, zero included, yield
// -1, and each remainder is its dividend.
constexpr Operands DB2 = {{0x0000000780000000ull, 0x00000000FFFFFFF9ull},
                          {0xFFFFFFFFFFFF0000ull, 0xFFFFFFFFFFFFFFFFull}};
// Divides by -2 with remainders of both signs: 7 gives -3 remainder 1 and -7 gives 3 remainder -1,
// the remainder following the sign of the dividend.
constexpr Operands DB3 = {{0x0000000780000000ull, 0x7FFFFFFFFFFFFFF9ull},
                          {0x000000000000FFFEull, 0x0000000000000000ull}};

// HI and LO before the multiply family and the transfers: A puts 0x00000000FFFFFFFF in the
// accumulator of lane 0 (LO.W0 must not spill into HI), B the clamp edges of PMFHL.
struct HiLo
{
    // The word multiplies use words 0 and 2 as two 64-bit accumulators, HI word above LO word. The
    // halfword forms use all eight words as separate 32-bit accumulators.
    u64 hi[2], lo[2];
};
// Adding 0x7FFFFFFF to the lane 0 accumulator, as "t_pmaddw" does with W1, must carry into HI: HI
// becomes 1 and LO 0x7FFFFFFE. Lane 1 starts at 0xFFFFFFFF80000000, so adding 0x80000000 there
// brings it to exactly zero.
constexpr HiLo A = {{0x7FFFFFFF00000000ull, 0x80000000FFFFFFFFull},
                    {0x12345678FFFFFFFFull, 0x9ABCDEF080000000ull}};
// Lane 0 reads as 0xFFFFFFFF7FFFFFFF, one below the smallest signed word, so the saturating format
// has to return 0xFFFFFFFF80000000. Lane 1 is simply 1 and passes unchanged.
constexpr HiLo B = {{0x7FFFFFFFFFFFFFFFull, 0x8000000000000000ull},
                    {0x800000007FFFFFFFull, 0xFFFF000000000001ull}};

// The helpers fix the register convention of the "mmi" program: GPR 4 is rs, GPR 5 is rt and GPR 2
// is rd. The numbers here and the guest routines have to be changed together.
class R5900MmiTest : public EeSnippetTest
{
protected:
    void SetUp() override
    {
        // An override replaces the base version, so the base set-up has to be called explicitly;
        // it comes first so that the program is loaded into a prepared fixture.
        EeSnippetTest::SetUp();
        // The labels passed to run in the tests are entry points of this one program.
        loadProgram("mmi");
    }

    // Rewrites the sources and both accumulators for each run, so that a case does not depend on
    // what an earlier one left. Tests that are not about HI and LO get A by default and can then
    // check that it survived.
    static void preset(const Operands& o, const HiLo& acc = A)
    {
        // Must precede the writes below, so that they have the last word on GPR 4 and 5, HI and
        // LO. The tests rely on GPR 2 containing the sentinel once this call is done.
        presetRegisters(0, 0);
        cpuRegs.GPR[4].UD[0] = o.rs[0];
        cpuRegs.GPR[4].UD[1] = o.rs[1];
        cpuRegs.GPR[5].UD[0] = o.rt[0];
        cpuRegs.GPR[5].UD[1] = o.rt[1];
        cpuRegs.HI.UD[0] = acc.hi[0];
        cpuRegs.HI.UD[1] = acc.hi[1];
        cpuRegs.LO.UD[0] = acc.lo[0];
        cpuRegs.LO.UD[1] = acc.lo[1];
    }

    // Takes the expected value as a reference to an array of two, so tables, the UD member of a
    // saved register and braced pairs such as {S, S} can all be passed, and an array of another
    // length does not compile.
    static void expectReg(const GprRegister& r, const u64 (&v)[2], const char* what)
    {
        // Non-fatal checks, so one failure still shows the other half, which often tells a lane
        // mix-up from a wrong calculation.
        EXPECT_EQ(r.UD[0], v[0]) << what << " UD0";
        EXPECT_EQ(r.UD[1], v[1]) << what << " UD1";
    }
};
} // namespace

// Lane arithmetic with and without saturation, compares, min/max/abs, logic, moves, the colour forms
// and the shifts: all 128 bits of rd.
TEST_F(R5900MmiTest, LaneOperationsGiveTheirTableResults)
{
    // Rows come in groups that differ only in the overflow rule. Word 0 of W1, 0x7FFFFFFF + 1, is
    // 0x80000000 for "t_paddw" and "t_padduw" but 0x7FFFFFFF for "t_paddsw". "t_padsbh" mixes two
    // of them: its low doubleword equals that of "t_psubh" and its high one that of "t_paddh". The
    // absolute value clamps too, 0x80000000 becoming 0x7FFFFFFF.
    const struct
    {
        // A number at the end of a shift label is its immediate count. Halfword shifts use only
        // four bits of it, which is why "t_psllh_17" expects exactly the result of "t_psllh_1".
        const char* label;
        // Bound to the constants above, which outlive the table, so no operand set is copied per
        // row.
        const Operands& in;
        // Low doubleword first. For "t_pextlw" with D that is 0xC3D2E1F033221100: word 0 of rt
        // below word 0 of rs. In the interleaving forms the rt lane takes the lower place of each
        // pair.
        u64 rd[2];
    } cases[] = {
        {"t_paddw", W1, {0x7FFFFFFF80000000ull, 0x800000007FFFFFFFull}},
        {"t_paddw", W2, {0x800000017FFFFFFEull, 0x7FFFFFFD80000000ull}},
        {"t_paddw", W3, {0x0000000000000000ull, 0x0000000000000000ull}},
        {"t_paddw", W4, {0x800000007FFFFFFFull, 0xFFFFFFFFFFFFFFFFull}},
        {"t_psubw", W1, {0x800000017FFFFFFEull, 0x800000027FFFFFFFull}},
        {"t_psubw", W2, {0x7FFFFFFF80000000ull, 0x7FFFFFFF80000000ull}},
        {"t_psubw", W3, {0x00000000FFFFFFFEull, 0x0000000000000002ull}},
        {"t_psubw", W4, {0x800000027FFFFFFDull, 0x00000001FFFFFFFFull}},
        {"t_paddsw", W1, {0x800000007FFFFFFFull, 0x7FFFFFFF80000000ull}},
        {"t_paddsw", W2, {0x800000017FFFFFFEull, 0x7FFFFFFD80000000ull}},
        {"t_paddsw", W3, {0x8000000000000000ull, 0x0000000000000000ull}},
        {"t_paddsw", W4, {0x800000007FFFFFFFull, 0xFFFFFFFFFFFFFFFFull}},
        {"t_psubsw", W1, {0x800000017FFFFFFEull, 0x800000027FFFFFFFull}},
        {"t_psubsw", W2, {0x800000007FFFFFFFull, 0x800000007FFFFFFFull}},
        {"t_psubsw", W3, {0x00000000FFFFFFFEull, 0x0000000000000002ull}},
        {"t_psubsw", W4, {0x800000027FFFFFFDull, 0x800000007FFFFFFFull}},
        {"t_padduw", W1, {0xFFFFFFFF80000000ull, 0x80000000FFFFFFFFull}},
        {"t_padduw", W2, {0x80000001FFFFFFFFull, 0xFFFFFFFF80000000ull}},
        {"t_padduw", W3, {0xFFFFFFFFFFFFFFFFull, 0x00000000FFFFFFFFull}},
        {"t_padduw", W4, {0xFFFFFFFF7FFFFFFFull, 0xFFFFFFFFFFFFFFFFull}},
        {"t_psubuw", W1, {0x000000007FFFFFFEull, 0x000000007FFFFFFFull}},
        {"t_psubuw", W2, {0x7FFFFFFF00000000ull, 0x7FFFFFFF00000000ull}},
        {"t_psubuw", W3, {0x00000000FFFFFFFEull, 0x0000000000000000ull}},
        {"t_psubuw", W4, {0x000000007FFFFFFDull, 0x0000000100000000ull}},
        {"t_pcgtw", W1, {0x00000000FFFFFFFFull, 0x00000000FFFFFFFFull}},
        {"t_pcgtw", W2, {0x00000000FFFFFFFFull, 0x00000000FFFFFFFFull}},
        {"t_pcgtw", W3, {0x0000000000000000ull, 0x00000000FFFFFFFFull}},
        {"t_pcgtw", W4, {0x00000000FFFFFFFFull, 0x00000000FFFFFFFFull}},
        {"t_pceqw", W1, {0x0000000000000000ull, 0x0000000000000000ull}},
        {"t_pceqw", W2, {0x0000000000000000ull, 0x0000000000000000ull}},
        {"t_pceqw", W3, {0xFFFFFFFF00000000ull, 0xFFFFFFFF00000000ull}},
        {"t_pceqw", W4, {0x0000000000000000ull, 0x0000000000000000ull}},
        {"t_pmaxw", W1, {0xFFFFFFFF7FFFFFFFull, 0x7FFFFFFFFFFFFFFFull}},
        {"t_pmaxw", W2, {0x000000017FFFFFFFull, 0x7FFFFFFF00000000ull}},
        {"t_pmaxw", W3, {0x8000000000000001ull, 0x0000000000000001ull}},
        {"t_pmaxw", W4, {0xFFFFFFFF7FFFFFFEull, 0x7FFFFFFF7FFFFFFFull}},
        {"t_pminw", W1, {0x8000000000000001ull, 0x0000000180000000ull}},
        {"t_pminw", W2, {0x80000000FFFFFFFFull, 0xFFFFFFFE80000000ull}},
        {"t_pminw", W3, {0x80000000FFFFFFFFull, 0x00000000FFFFFFFFull}},
        {"t_pminw", W4, {0x8000000100000001ull, 0x8000000080000000ull}},
        {"t_pabsw", W1, {0x0000000100000001ull, 0x7FFFFFFF7FFFFFFFull}},
        {"t_pabsw", W2, {0x0000000100000001ull, 0x7FFFFFFF7FFFFFFFull}},
        {"t_pabsw", W3, {0x7FFFFFFF00000001ull, 0x0000000000000001ull}},
        {"t_pabsw", W4, {0x0000000100000001ull, 0x7FFFFFFF7FFFFFFFull}},
        {"t_paddh", H1, {0x80007FFF7FFF8000ull, 0x800080007FFF7FFFull}},
        {"t_paddh", H2, {0x7FFD800080017FFEull, 0x7FFE7FFD80008001ull}},
        {"t_paddh", H3, {0x0000000000000000ull, 0x0000000000000000ull}},
        {"t_paddh", H4, {0xFFFFFFFF80007FFFull, 0x7FFFFFFFFFFF8000ull}},
        {"t_psubh", H1, {0x80027FFF80017FFEull, 0x7FFE80027FFF8001ull}},
        {"t_psubh", H2, {0x7FFF80007FFF8000ull, 0x80007FFF80007FFFull}},
        {"t_psubh", H3, {0x000000020000FFFEull, 0xFFFE000000020000ull}},
        {"t_psubh", H4, {0x0001FFFF80027FFDull, 0x7FFD0001FFFF8002ull}},
        {"t_paddsh", H1, {0x7FFF800080007FFFull, 0x7FFF7FFF80008000ull}},
        {"t_paddsh", H2, {0x7FFD800080017FFEull, 0x7FFE7FFD80008001ull}},
        {"t_paddsh", H3, {0x0000000080000000ull, 0x0000000000008000ull}},
        {"t_paddsh", H4, {0xFFFFFFFF80007FFFull, 0x7FFFFFFFFFFF8000ull}},
        {"t_psubsh", H1, {0x80027FFF80017FFEull, 0x7FFE80027FFF8001ull}},
        {"t_psubsh", H2, {0x80007FFF80007FFFull, 0x7FFF80007FFF8000ull}},
        {"t_psubsh", H3, {0x000000020000FFFEull, 0xFFFE000000020000ull}},
        {"t_psubsh", H4, {0x80007FFF80027FFDull, 0x7FFD80007FFF8002ull}},
        {"t_padduh", H1, {0x8000FFFFFFFF8000ull, 0x80008000FFFFFFFFull}},
        {"t_padduh", H2, {0xFFFF80008001FFFFull, 0xFFFFFFFF80008001ull}},
        {"t_padduh", H3, {0x0000FFFFFFFFFFFFull, 0xFFFF0000FFFFFFFFull}},
        {"t_padduh", H4, {0xFFFFFFFFFFFF7FFFull, 0x7FFFFFFFFFFFFFFFull}},
        {"t_psubuh", H1, {0x00007FFF00007FFEull, 0x7FFE00007FFF0000ull}},
        {"t_psubuh", H2, {0x7FFF00007FFF0000ull, 0x00007FFF00007FFFull}},
        {"t_psubuh", H3, {0x000000000000FFFEull, 0xFFFE000000000000ull}},
        {"t_psubuh", H4, {0x0001000000007FFDull, 0x7FFD000100000000ull}},
        {"t_pcgth", H1, {0x0000FFFF0000FFFFull, 0xFFFF0000FFFF0000ull}},
        {"t_pcgth", H2, {0x0000FFFF0000FFFFull, 0xFFFF0000FFFF0000ull}},
        {"t_pcgth", H3, {0x0000FFFF00000000ull, 0x00000000FFFF0000ull}},
        {"t_pcgth", H4, {0x0000FFFF0000FFFFull, 0xFFFF0000FFFF0000ull}},
        {"t_pceqh", H1, {0x0000000000000000ull, 0x0000000000000000ull}},
        {"t_pceqh", H2, {0x0000000000000000ull, 0x0000000000000000ull}},
        {"t_pceqh", H3, {0xFFFF0000FFFF0000ull, 0x0000FFFF0000FFFFull}},
        {"t_pceqh", H4, {0x0000000000000000ull, 0x0000000000000000ull}},
        {"t_pmaxh", H1, {0x7FFFFFFFFFFF7FFFull, 0x7FFF7FFFFFFFFFFFull}},
        {"t_pmaxh", H2, {0x7FFF000000017FFFull, 0x7FFF7FFF00000001ull}},
        {"t_pmaxh", H3, {0x0000000180000001ull, 0x0001000000018000ull}},
        {"t_pmaxh", H4, {0x7FFF7FFFFFFF7FFEull, 0x7FFE7FFF7FFFFFFFull}},
        {"t_pminh", H1, {0x0001800080000001ull, 0x0001000180008000ull}},
        {"t_pminh", H2, {0xFFFE80008000FFFFull, 0xFFFFFFFE80008000ull}},
        {"t_pminh", H3, {0x0000FFFF8000FFFFull, 0xFFFF0000FFFF8000ull}},
        {"t_pminh", H4, {0x8000800080010001ull, 0x0001800080008001ull}},
        {"t_pabsh", H1, {0x7FFF7FFF00010001ull, 0x00017FFF7FFF0001ull}},
        {"t_pabsh", H2, {0x7FFF7FFF00010001ull, 0x00017FFF7FFF0001ull}},
        {"t_pabsh", H3, {0x000000017FFF0001ull, 0x0001000000017FFFull}},
        {"t_pabsh", H4, {0x7FFF7FFF00010001ull, 0x00017FFF7FFF0001ull}},
        {"t_paddb", B1, {0x807F7F80807F7F80ull, 0x80807F7F80807F7Full}},
        {"t_paddb", B2, {0x7D80817E7D80817Eull, 0x7E7D80817E7D8081ull}},
        {"t_paddb", B3, {0x0000000000000000ull, 0x0000000000000000ull}},
        {"t_paddb", B4, {0xFFFF807FFFFF807Full, 0x7FFFFF807FFFFF80ull}},
        {"t_psubb", B1, {0x827F817E827F817Eull, 0x7E827F817E827F81ull}},
        {"t_psubb", B2, {0x7F807F807F807F80ull, 0x807F807F807F807Full}},
        {"t_psubb", B3, {0x000200FE000200FEull, 0xFE000200FE000200ull}},
        {"t_psubb", B4, {0x01FF827D01FF827Dull, 0x7D01FF827D01FF82ull}},
        {"t_paddsb", B1, {0x7F80807F7F80807Full, 0x7F7F80807F7F8080ull}},
        {"t_paddsb", B2, {0x7D80817E7D80817Eull, 0x7E7D80817E7D8081ull}},
        {"t_paddsb", B3, {0x0000800000008000ull, 0x0000008000000080ull}},
        {"t_paddsb", B4, {0xFFFF807FFFFF807Full, 0x7FFFFF807FFFFF80ull}},
        {"t_psubsb", B1, {0x827F817E827F817Eull, 0x7E827F817E827F81ull}},
        {"t_psubsb", B2, {0x807F807F807F807Full, 0x7F807F807F807F80ull}},
        {"t_psubsb", B3, {0x000200FE000200FEull, 0xFE000200FE000200ull}},
        {"t_psubsb", B4, {0x807F827D807F827Dull, 0x7D807F827D807F82ull}},
        {"t_paddub", B1, {0x80FFFF8080FFFF80ull, 0x8080FFFF8080FFFFull}},
        {"t_paddub", B2, {0xFF8081FFFF8081FFull, 0xFFFF8081FFFF8081ull}},
        {"t_paddub", B3, {0x00FFFFFF00FFFFFFull, 0xFF00FFFFFF00FFFFull}},
        {"t_paddub", B4, {0xFFFFFF7FFFFFFF7Full, 0x7FFFFFFF7FFFFFFFull}},
        {"t_psubub", B1, {0x007F007E007F007Eull, 0x7E007F007E007F00ull}},
        {"t_psubub", B2, {0x7F007F007F007F00ull, 0x007F007F007F007Full}},
        {"t_psubub", B3, {0x000000FE000000FEull, 0xFE000000FE000000ull}},
        {"t_psubub", B4, {0x0100007D0100007Dull, 0x7D0100007D010000ull}},
        {"t_pcgtb", B1, {0x00FF00FF00FF00FFull, 0xFF00FF00FF00FF00ull}},
        {"t_pcgtb", B2, {0x00FF00FF00FF00FFull, 0xFF00FF00FF00FF00ull}},
        {"t_pcgtb", B3, {0x00FF000000FF0000ull, 0x0000FF000000FF00ull}},
        {"t_pcgtb", B4, {0x00FF00FF00FF00FFull, 0xFF00FF00FF00FF00ull}},
        {"t_pceqb", B1, {0x0000000000000000ull, 0x0000000000000000ull}},
        {"t_pceqb", B2, {0x0000000000000000ull, 0x0000000000000000ull}},
        {"t_pceqb", B3, {0xFF00FF00FF00FF00ull, 0x00FF00FF00FF00FFull}},
        {"t_pceqb", B4, {0x0000000000000000ull, 0x0000000000000000ull}},
        {"t_padsbh", H1, {0x80027FFF80017FFEull, 0x800080007FFF7FFFull}},
        {"t_padsbh", H2, {0x7FFF80007FFF8000ull, 0x7FFE7FFD80008001ull}},
        {"t_padsbh", H3, {0x000000020000FFFEull, 0x0000000000000000ull}},
        {"t_padsbh", H4, {0x0001FFFF80027FFDull, 0x7FFFFFFFFFFF8000ull}},
        {"t_pextlw", D, {0xC3D2E1F033221100ull, 0x8796A5B477665544ull}},
        {"t_pextlw", H1, {0x80007FFFFFFF0001ull, 0x0001FFFF7FFF8000ull}},
        {"t_pextuw", D, {0x4B5A6978BBAA9988ull, 0x0F1E2D3CFFEEDDCCull}},
        {"t_pextuw", H1, {0xFFFF80008000FFFFull, 0x7FFF000100017FFFull}},
        {"t_pextlh", D, {0xC3D23322E1F01100ull, 0x87967766A5B45544ull}},
        {"t_pextlh", H1, {0x8000FFFF7FFF0001ull, 0x00017FFFFFFF8000ull}},
        {"t_pextuh", D, {0x4B5ABBAA69789988ull, 0x0F1EFFEE2D3CDDCCull}},
        {"t_pextuh", H1, {0xFFFF80008000FFFFull, 0x7FFF000100017FFFull}},
        {"t_pextlb", D, {0xC333D222E111F000ull, 0x87779666A555B444ull}},
        {"t_pextlb", H1, {0x80FF00FF7F00FF01ull, 0x007F01FFFF80FF00ull}},
        {"t_pextub", D, {0x4BBB5AAA69997888ull, 0x0FFF1EEE2DDD3CCCull}},
        {"t_pextub", H1, {0xFF80FF0080FF00FFull, 0x7F00FF01007F01FFull}},
        {"t_ppacw", D, {0xBBAA998833221100ull, 0x4B5A6978C3D2E1F0ull}},
        {"t_ppacw", H1, {0x8000FFFFFFFF0001ull, 0xFFFF800080007FFFull}},
        {"t_ppach", D, {0xDDCC998855441100ull, 0x2D3C6978A5B4E1F0ull}},
        {"t_ppach", H1, {0x7FFFFFFF80000001ull, 0x00018000FFFF7FFFull}},
        {"t_ppacb", D, {0xEECCAA8866442200ull, 0x1E3C5A7896B4D2F0ull}},
        {"t_ppacb", H1, {0x01FF00FFFF00FF01ull, 0xFF01FF0001FF00FFull}},
        {"t_pinth", D, {0x4B5A332269781100ull, 0x0F1E77662D3C5544ull}},
        {"t_pinth", H1, {0xFFFFFFFF80000001ull, 0x7FFF7FFF00018000ull}},
        {"t_pinteh", D, {0xA5B45544E1F01100ull, 0x2D3CDDCC69789988ull}},
        {"t_pinteh", H1, {0xFFFF80007FFF0001ull, 0x00017FFF8000FFFFull}},
        {"t_pcpyld", D, {0x7766554433221100ull, 0x8796A5B4C3D2E1F0ull}},
        {"t_pcpyld", H1, {0x7FFF8000FFFF0001ull, 0x0001FFFF80007FFFull}},
        {"t_pcpyud", D, {0x0F1E2D3C4B5A6978ull, 0xFFEEDDCCBBAA9988ull}},
        {"t_pcpyud", H1, {0x7FFF0001FFFF8000ull, 0x00017FFF8000FFFFull}},
        {"t_pcpyh", D, {0x1100110011001100ull, 0x9988998899889988ull}},
        {"t_pcpyh", H1, {0x0001000100010001ull, 0xFFFFFFFFFFFFFFFFull}},
        {"t_pexch", D, {0x7766332255441100ull, 0xFFEEBBAADDCC9988ull}},
        {"t_pexch", H1, {0x7FFFFFFF80000001ull, 0x000180007FFFFFFFull}},
        {"t_pexcw", D, {0xBBAA998833221100ull, 0xFFEEDDCC77665544ull}},
        {"t_pexcw", H1, {0x8000FFFFFFFF0001ull, 0x00017FFF7FFF8000ull}},
        {"t_pexeh", D, {0x7766110033225544ull, 0xFFEE9988BBAADDCCull}},
        {"t_pexeh", H1, {0x7FFF0001FFFF8000ull, 0x0001FFFF80007FFFull}},
        {"t_pexew", D, {0x77665544BBAA9988ull, 0xFFEEDDCC33221100ull}},
        {"t_pexew", H1, {0x7FFF80008000FFFFull, 0x00017FFFFFFF0001ull}},
        {"t_prevh", D, {0x1100332255447766ull, 0x9988BBAADDCCFFEEull}},
        {"t_prevh", H1, {0x0001FFFF80007FFFull, 0xFFFF80007FFF0001ull}},
        {"t_prot3w", D, {0xBBAA998877665544ull, 0xFFEEDDCC33221100ull}},
        {"t_prot3w", H1, {0x8000FFFF7FFF8000ull, 0x00017FFFFFFF0001ull}},
        {"t_pand", D, {0x0706050403020100ull, 0x0F0E0D0C0B0A0908ull}},
        {"t_pand", H1, {0x0001800080000001ull, 0x0001000180008000ull}},
        {"t_por", D, {0xF7F6F5F4F3F2F1F0ull, 0xFFFEFDFCFBFAF9F8ull}},
        {"t_por", H1, {0x7FFFFFFFFFFF7FFFull, 0x7FFF7FFFFFFFFFFFull}},
        {"t_pxor", D, {0xF0F0F0F0F0F0F0F0ull, 0xF0F0F0F0F0F0F0F0ull}},
        {"t_pxor", H1, {0x7FFE7FFF7FFF7FFEull, 0x7FFE7FFE7FFF7FFFull}},
        {"t_pnor", D, {0x08090A0B0C0D0E0Full, 0x0001020304050607ull}},
        {"t_pnor", H1, {0x8000000000008000ull, 0x8000800000000000ull}},
        {"t_pext5", C5, {0x00F800F880F8F8F8ull, 0x0000F80080080808ull}},
        {"t_ppac5", C8, {0x000000000000FFFFull, 0x00007C000000FFFFull}},
        {"t_psllh_1", H1, {0xFFFE0000FFFE0002ull, 0x0002FFFE0000FFFEull}},
        {"t_psllh_17", H1, {0xFFFE0000FFFE0002ull, 0x0002FFFE0000FFFEull}},
        {"t_psrlh_15", H1, {0x0000000100010000ull, 0x0000000000010001ull}},
        {"t_psrlh_4", H4, {0x07FF08000FFF0000ull, 0x000007FF08000FFFull}},
        {"t_psrah_15", H1, {0x0000FFFFFFFF0000ull, 0x00000000FFFFFFFFull}},
        {"t_psrah_4", H4, {0x07FFF800FFFF0000ull, 0x000007FFF800FFFFull}},
        {"t_psllw_31", W1, {0x8000000080000000ull, 0x8000000000000000ull}},
        {"t_psllw_0", W4, {0xFFFFFFFF00000001ull, 0x7FFFFFFF80000000ull}},
        {"t_psrlw_1", W1, {0x7FFFFFFF00000000ull, 0x3FFFFFFF40000000ull}},
        {"t_psrlw_31", W4, {0x0000000100000000ull, 0x0000000000000001ull}},
        {"t_psraw_31", W1, {0xFFFFFFFF00000000ull, 0x00000000FFFFFFFFull}},
        {"t_psraw_4", W4, {0xFFFFFFFF00000000ull, 0x07FFFFFFF8000000ull}},
        {"t_psllvw", V1, {0x0000000000000002ull, 0x000000007FFFFFFFull}},
        {"t_psllvw", V2, {0xFFFFFFFF80000000ull, 0x0000000000000000ull}},
        {"t_psrlvw", V1, {0x0000000040000000ull, 0x000000007FFFFFFFull}},
        {"t_psrlvw", V2, {0xFFFFFFFF80000000ull, 0x0000000000000001ull}},
        {"t_psravw", V1, {0xFFFFFFFFC0000000ull, 0x000000007FFFFFFFull}},
        {"t_psravw", V2, {0xFFFFFFFF80000000ull, 0xFFFFFFFFFFFFFFFFull}},
    };
    // The checks do not abort, so one faulty operation leaves the rest of the table still tested,
    // and the trace names the label a failure belongs to.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        preset(c.in);
        EXPECT_EQ(run(c.label), Ok);
        expectReg(cpuRegs.GPR[2], c.rd, "rd");
        // The sources have to come out unchanged; this catches a form that writes its result to
        // the wrong register or reorders lanes in place.
        expectReg(cpuRegs.GPR[4], c.in.rs, "rs");
        expectReg(cpuRegs.GPR[5], c.in.rt, "rt");
        // These operations have no business with the accumulators. The low half of HI and the high
        // half of LO are sampled against the preset values.
        EXPECT_EQ(cpuRegs.HI.UD[0], A.hi[0]);
        EXPECT_EQ(cpuRegs.LO.UD[1], A.lo[1]);
    }
}

// rd from rs:rt shifted right by SA bytes.
TEST_F(R5900MmiTest, FunnelShiftTakesSaBytes)
{
    // Treats rs:rt as one 32-byte number with rt at the bottom and keeps 16 bytes starting at byte
    // SA. For 15 the lowest result byte is byte 15 of rt, 0xFF, and the remaining fifteen are
    // bytes 0 to 14 of rs. At 0 only rt is visible.
    const struct
    {
        u32 sa;
        u64 rd[2];
    } cases[] = {
        {0, {0x7766554433221100ull, 0xFFEEDDCCBBAA9988ull}},
        {1, {0x8877665544332211ull, 0xF0FFEEDDCCBBAA99ull}},
        {8, {0xFFEEDDCCBBAA9988ull, 0x8796A5B4C3D2E1F0ull}},
        {15, {0x96A5B4C3D2E1F0FFull, 0x1E2D3C4B5A697887ull}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.sa);
        preset(D);
        // Set after preset, so that nothing in the preparation can replace the count under test.
        cpuRegs.SA = c.sa;
        EXPECT_EQ(run("t_qfsrv"), Ok);
        expectReg(cpuRegs.GPR[2], c.rd, "rd");
    }
    // As MTSAB and MTSA leave SA: 8 swaps the doublewords across the pair, 0 copies rt.
    preset(D);
    // Here the routine itself has to produce the count: the result takes its low half from the
    // upper doubleword of rt and its high half from the lower doubleword of rs.
    EXPECT_EQ(run("t_qfsrv_mtsab"), Ok);
    EXPECT_EQ(cpuRegs.GPR[2].UD[0], D.rt[1]);
    EXPECT_EQ(cpuRegs.GPR[2].UD[1], D.rs[0]);
    preset(D);
    // A deliberately wrong count. If the routine failed to set SA, 5 would remain and the low half
    // would read 0xCCBBAA9988776655 instead of the low half of rt.
    cpuRegs.SA = 5;
    EXPECT_EQ(run("t_qfsrv_mtsa"), Ok);
    expectReg(cpuRegs.GPR[2], D.rt, "rd");
}

// Bits below bit 31 that equal it, for W0 and W1; W2 and W3 of rd keep their value.
TEST_F(R5900MmiTest, LeadingSignCountCountsW0AndW1Only)
{
    // The count is the length of the leading run of equal bits minus one, since the sign bit
    // itself is left out. 0xFFFF8000 starts with 17 ones and gives 0x10, 0x00010000 starts with 15
    // zeros and gives 0x0E. All zeros and all ones both give the maximum 0x1F, and 0x40000000
    // gives 0.
    const struct
    {
        u64 rs, rd;
    } cases[] = {
        {0xFFFFFFFF00000000ull, 0x0000001F0000001Full},
        {0x4000000000000001ull, 0x000000000000001Eull},
        {0xBFFFFFFF80000000ull, 0x0000000000000000ull},
        {0xFFFF800000010000ull, 0x000000100000000Eull},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << c.rs);
        // The upper half of rs is all ones, which would count as 0x1F per word. If the operation
        // worked on all four lanes, the upper half of rd would show that instead of the sentinel.
        preset({{c.rs, ~0ull}, {0, 0}});
        EXPECT_EQ(run("t_plzcw"), Ok);
        EXPECT_EQ(cpuRegs.GPR[2].UD[0], c.rd);
        EXPECT_EQ(cpuRegs.GPR[2].UD[1], S);
    }
}

// The multiply, multiply-add, multiply-subtract and divide family: HI, LO and rd (the sentinel
// where the form writes no register).
TEST_F(R5900MmiTest, MultiplyAndDivideFamilyUsesHiLoAsAccumulators)
{
    // HI and LO receive each 32-bit half sign-extended, but rd gets the 64-bit result unextended.
    // "t_pmsubw" with W1 and A computes 0xFFFFFFFF - 0x7FFFFFFF = 0x80000000, so LO is
    // 0xFFFFFFFF80000000 and rd 0x0000000080000000. The plain multiplies run W4 with both A and B
    // and expect the same result, which shows that the old accumulator does not leak in.
    const struct
    {
        const char* label;
        const Operands& in;
        // Has to stay a reference: the trace below compares its address with that of A to name the
        // set, and a copy would be labelled B in every row.
        const HiLo& acc;
        // Halfword products 0 and 1 go to LO, 2 and 3 to HI, and likewise for the upper four; rd
        // collects the even words. "t_phmadh" adds neighbours: with H1, 0x7FFF + 0x8000 = 0xFFFF
        // in LO word 0, and the odd product 0x8000 stays in word 1. "t_phmsbh" subtracts the even
        // product from the odd one, giving 1, and leaves the complement 0xFFFF7FFF in word 1.
        // These sums wrap and are never saturated.
        u64 hi[2], lo[2], rd[2];
    } cases[] = {
        // clang-format off
        {"t_pmultw", W1, A, {0x0000000000000000ull, 0x0000000000000000ull}, {0x000000007FFFFFFFull, 0xFFFFFFFF80000000ull}, {0x000000007FFFFFFFull, 0x0000000080000000ull}},
        {"t_pmultw", W3, A, {0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull}, {0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull}, {0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull}},
        {"t_pmultw", W4, A, {0x0000000000000000ull, 0xFFFFFFFFC0000000ull}, {0x000000007FFFFFFEull, 0xFFFFFFFF80000000ull}, {0x000000007FFFFFFEull, 0xC000000080000000ull}},
        {"t_pmultw", W4, B, {0x0000000000000000ull, 0xFFFFFFFFC0000000ull}, {0x000000007FFFFFFEull, 0xFFFFFFFF80000000ull}, {0x000000007FFFFFFEull, 0xC000000080000000ull}},
        {"t_pmultuw", W1, A, {0x0000000000000000ull, 0x000000007FFFFFFFull}, {0x000000007FFFFFFFull, 0xFFFFFFFF80000000ull}, {0x000000007FFFFFFFull, 0x7FFFFFFF80000000ull}},
        {"t_pmultuw", W3, A, {0x0000000000000000ull, 0x0000000000000000ull}, {0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull}, {0x00000000FFFFFFFFull, 0x00000000FFFFFFFFull}},
        {"t_pmultuw", W4, A, {0x0000000000000000ull, 0x000000003FFFFFFFull}, {0x000000007FFFFFFEull, 0xFFFFFFFF80000000ull}, {0x000000007FFFFFFEull, 0x3FFFFFFF80000000ull}},
        {"t_pmultuw", W4, B, {0x0000000000000000ull, 0x000000003FFFFFFFull}, {0x000000007FFFFFFEull, 0xFFFFFFFF80000000ull}, {0x000000007FFFFFFEull, 0x3FFFFFFF80000000ull}},
        {"t_pmaddw", W1, A, {0x0000000000000001ull, 0x0000000000000000ull}, {0x000000007FFFFFFEull, 0x0000000000000000ull}, {0x000000017FFFFFFEull, 0x0000000000000000ull}},
        {"t_pmaddw", W3, A, {0x0000000000000000ull, 0xFFFFFFFFFFFFFFFFull}, {0xFFFFFFFFFFFFFFFEull, 0x000000007FFFFFFFull}, {0x00000000FFFFFFFEull, 0xFFFFFFFF7FFFFFFFull}},
        {"t_pmaddw", W4, A, {0x0000000000000001ull, 0xFFFFFFFFC0000000ull}, {0x000000007FFFFFFDull, 0x0000000000000000ull}, {0x000000017FFFFFFDull, 0xC000000000000000ull}},
        {"t_pmaddw", W4, B, {0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFC0000000ull}, {0xFFFFFFFFFFFFFFFDull, 0xFFFFFFFF80000001ull}, {0xFFFFFFFFFFFFFFFDull, 0xC000000080000001ull}},
        {"t_pmadduw", W1, A, {0x0000000000000001ull, 0x000000007FFFFFFFull}, {0x000000007FFFFFFEull, 0x0000000000000000ull}, {0x000000017FFFFFFEull, 0x7FFFFFFF00000000ull}},
        {"t_pmadduw", W3, A, {0x0000000000000001ull, 0x0000000000000000ull}, {0xFFFFFFFFFFFFFFFEull, 0x000000007FFFFFFFull}, {0x00000001FFFFFFFEull, 0x000000007FFFFFFFull}},
        {"t_pmadduw", W4, A, {0x0000000000000001ull, 0x000000003FFFFFFFull}, {0x000000007FFFFFFDull, 0x0000000000000000ull}, {0x000000017FFFFFFDull, 0x3FFFFFFF00000000ull}},
        {"t_pmadduw", W4, B, {0xFFFFFFFFFFFFFFFFull, 0x000000003FFFFFFFull}, {0xFFFFFFFFFFFFFFFDull, 0xFFFFFFFF80000001ull}, {0xFFFFFFFFFFFFFFFDull, 0x3FFFFFFF80000001ull}},
        {"t_pmsubw", W1, A, {0x0000000000000000ull, 0xFFFFFFFFFFFFFFFFull}, {0xFFFFFFFF80000000ull, 0x0000000000000000ull}, {0x0000000080000000ull, 0xFFFFFFFF00000000ull}},
        {"t_pmsubw", W3, A, {0x0000000000000001ull, 0xFFFFFFFFFFFFFFFFull}, {0x0000000000000000ull, 0xFFFFFFFF80000001ull}, {0x0000000100000000ull, 0xFFFFFFFF80000001ull}},
        {"t_pmsubw", W4, A, {0x0000000000000000ull, 0x000000003FFFFFFFull}, {0xFFFFFFFF80000001ull, 0x0000000000000000ull}, {0x0000000080000001ull, 0x3FFFFFFF00000000ull}},
        {"t_pmsubw", W4, B, {0xFFFFFFFFFFFFFFFFull, 0x000000003FFFFFFFull}, {0x0000000000000001ull, 0xFFFFFFFF80000001ull}, {0xFFFFFFFF00000001ull, 0x3FFFFFFF80000001ull}},
        {"t_pmulth", H1, A, {0x00007FFF00008000ull, 0x00007FFF00007FFFull}, {0x0000800000007FFFull, 0x0000800000008000ull}, {0x0000800000007FFFull, 0x00007FFF00008000ull}},
        {"t_pmulth", H4, A, {0xC0008000C0008000ull, 0x00007FFEC0008000ull}, {0x00007FFF00007FFEull, 0xC000800000007FFFull}, {0xC000800000007FFEull, 0xC000800000007FFFull}},
        {"t_pmulth", D, A, {0xC7D6BFC4E1ECC7D0ull, 0xFFFEEFE4F9F4D7D0ull}, {0xF3FAD7E4FE00F000ull, 0xEBE2C7C4D5C8BFC0ull}, {0xE1ECC7D0FE00F000ull, 0xF9F4D7D0D5C8BFC0ull}},
        {"t_pmulth", H4, B, {0xC0008000C0008000ull, 0x00007FFEC0008000ull}, {0x00007FFF00007FFEull, 0xC000800000007FFFull}, {0xC000800000007FFEull, 0xC000800000007FFFull}},
        {"t_pmaddh", H1, A, {0x80007FFE00008000ull, 0x80007FFF00007FFEull}, {0x1234D67800007FFEull, 0x9ABD5EF080008000ull}, {0x0000800000007FFEull, 0x00007FFE80008000ull}},
        {"t_pmaddh", H4, A, {0x40007FFFC0008000ull, 0x80007FFEC0007FFFull}, {0x1234D67700007FFDull, 0x5ABD5EF080007FFFull}, {0xC000800000007FFDull, 0xC0007FFF80007FFFull}},
        {"t_pmaddh", D, A, {0x47D6BFC3E1ECC7D0ull, 0x7FFEEFE4F9F4D7CFull}, {0x062F2E5CFE00EFFFull, 0x869FA6B455C8BFC0ull}, {0xE1ECC7D0FE00EFFFull, 0xF9F4D7CF55C8BFC0ull}},
        {"t_pmaddh", H4, B, {0x40007FFFC0007FFFull, 0x80007FFEC0008000ull}, {0x80007FFF80007FFDull, 0xBFFF800000008000ull}, {0xC0007FFF80007FFDull, 0xC000800000008000ull}},
        {"t_pmsubh", H1, A, {0x7FFF8000FFFF8000ull, 0x7FFF8001FFFF8000ull}, {0x1233D678FFFF8000ull, 0x9ABC5EF07FFF8000ull}, {0xFFFF8000FFFF8000ull, 0xFFFF80007FFF8000ull}},
        {"t_pmsubh", H4, A, {0xBFFF7FFF3FFF8000ull, 0x7FFF80023FFF7FFFull}, {0x1233D679FFFF8001ull, 0xDABC5EF07FFF8001ull}, {0x3FFF8000FFFF8001ull, 0x3FFF7FFF7FFF8001ull}},
        {"t_pmsubh", D, A, {0xB829403B1E133830ull, 0x8001101C060B282Full}, {0x1E397E9401FF0FFFull, 0xAEDA172CAA374040ull}, {0x1E13383001FF0FFFull, 0x060B282FAA374040ull}},
        {"t_pmsubh", H4, B, {0xBFFF7FFF3FFF7FFFull, 0x7FFF80023FFF8000ull}, {0x7FFF80017FFF8001ull, 0x3FFE8000FFFF8002ull}, {0x3FFF7FFF7FFF8001ull, 0x3FFF8000FFFF8002ull}},
        {"t_phmadh", H1, A, {0x00007FFF0000FFFFull, 0x00007FFF0000FFFEull}, {0x000080000000FFFFull, 0x0000800000010000ull}, {0x0000FFFF0000FFFFull, 0x0000FFFE00010000ull}},
        {"t_phmadh", H4, A, {0xC000800080010000ull, 0x00007FFEC000FFFEull}, {0x00007FFF0000FFFDull, 0xC0008000C000FFFFull}, {0x800100000000FFFDull, 0xC000FFFEC000FFFFull}},
        {"t_phmadh", D, A, {0xC7D6BFC4A9C38794ull, 0xFFFEEFE4F9F3C7B4ull}, {0xF3FAD7E4F1FBC7E4ull, 0xEBE2C7C4C1AB8784ull}, {0xA9C38794F1FBC7E4ull, 0xF9F3C7B4C1AB8784ull}},
        {"t_phmadh", H4, B, {0xC000800080010000ull, 0x00007FFEC000FFFEull}, {0x00007FFF0000FFFDull, 0xC0008000C000FFFFull}, {0x800100000000FFFDull, 0xC000FFFEC000FFFFull}},
        {"t_phmsbh", H1, A, {0xFFFF8000FFFFFFFFull, 0xFFFF800000000000ull}, {0xFFFF7FFF00000001ull, 0xFFFF7FFF00000000ull}, {0xFFFFFFFF00000001ull, 0x0000000000000000ull}},
        {"t_phmsbh", H4, A, {0x3FFF7FFF00000000ull, 0xFFFF80013FFFFFFEull}, {0xFFFF800000000001ull, 0x3FFF7FFFC0000001ull}, {0x0000000000000001ull, 0x3FFFFFFEC0000001ull}},
        {"t_phmsbh", D, A, {0x3829403BE5E9F7F4ull, 0x0001101B060A1814ull}, {0x0C05281BF5F9E7E4ull, 0x141D383B161A0804ull}, {0xE5E9F7F4F5F9E7E4ull, 0x060A1814161A0804ull}},
        {"t_phmsbh", H4, B, {0x3FFF7FFF00000000ull, 0xFFFF80013FFFFFFEull}, {0xFFFF800000000001ull, 0x3FFF7FFFC0000001ull}, {0x0000000000000001ull, 0x3FFFFFFEC0000001ull}},
        {"t_pdivw", DV1, A, {0x0000000000000000ull, 0x0000000000000007ull}, {0xFFFFFFFF80000000ull, 0xFFFFFFFFFFFFFFFFull}, {0x5555555555555555ull, 0x5555555555555555ull}},
        {"t_pdivw", DV2, A, {0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFF80000000ull}, {0xFFFFFFFFFFFFFFFDull, 0x0000000000000001ull}, {0x5555555555555555ull, 0x5555555555555555ull}},
        {"t_pdivw", W4, A, {0x0000000000000000ull, 0x000000007FFFFFFFull}, {0x000000007FFFFFFEull, 0x0000000000000000ull}, {0x5555555555555555ull, 0x5555555555555555ull}},
        {"t_pdivuw", DV1, A, {0xFFFFFFFF80000000ull, 0x0000000000000007ull}, {0x0000000000000000ull, 0xFFFFFFFFFFFFFFFFull}, {0x5555555555555555ull, 0x5555555555555555ull}},
        {"t_pdivuw", DV2, A, {0x0000000000000001ull, 0xFFFFFFFF80000000ull}, {0x000000007FFFFFFCull, 0xFFFFFFFFFFFFFFFFull}, {0x5555555555555555ull, 0x5555555555555555ull}},
        {"t_pdivuw", W4, A, {0x0000000000000000ull, 0x000000007FFFFFFFull}, {0x000000007FFFFFFEull, 0x0000000000000000ull}, {0x5555555555555555ull, 0x5555555555555555ull}},
        {"t_pdivbw", DB1, A, {0x0000000000000000ull, 0x0000000000000000ull}, {0xFFFFFFF980000000ull, 0x0000000000000007ull}, {0x5555555555555555ull, 0x5555555555555555ull}},
        {"t_pdivbw", DB2, A, {0x0000000780000000ull, 0x00000000FFFFFFF9ull}, {0xFFFFFFFF00000001ull, 0xFFFFFFFF00000001ull}, {0x5555555555555555ull, 0x5555555555555555ull}},
        {"t_pdivbw", DB3, A, {0x0000000100000000ull, 0x00000001FFFFFFFFull}, {0xFFFFFFFD40000000ull, 0xC000000100000003ull}, {0x5555555555555555ull, 0x5555555555555555ull}},
        // clang-format on
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.label << (&c.acc == &A ? " A" : " B"));
        // The accumulator set is passed explicitly because it is an input of the adding and
        // subtracting forms, not just a guard value.
        preset(c.in, c.acc);
        EXPECT_EQ(run(c.label), Ok);
        // All 128 bits of both registers are compared. The word forms fill whole doublewords, so
        // the preset contents of words 1 and 3, such as 0x12345678, have to be gone afterwards.
        expectReg(cpuRegs.HI, c.hi, "HI");
        expectReg(cpuRegs.LO, c.lo, "LO");
        expectReg(cpuRegs.GPR[2], c.rd, "rd");
    }
}

// Covers formats 0 to 4. Formats 0 and 1 join the even or the odd words of HI and LO, and 2 clamps
// each 64-bit accumulator to a signed word. Format 3 takes the low halfword of each word, and 4
// clamps each word to a signed halfword instead: LO word 1 of A, 0x12345678, gives 0x5678 in the
// first case and 0x7FFF in the second.
TEST_F(R5900MmiTest, HiLoToRegisterByFormat)
{
    const struct
    {
        u32 format;
        const HiLo& acc;
        u64 rd[2];
    } cases[] = {
        {0, A, {0x00000000FFFFFFFFull, 0xFFFFFFFF80000000ull}},
        {1, A, {0x7FFFFFFF12345678ull, 0x800000009ABCDEF0ull}},
        {2, A, {0x000000007FFFFFFFull, 0xFFFFFFFF80000000ull}},
        {3, A, {0xFFFF00005678FFFFull, 0x0000FFFFDEF00000ull}},
        {4, A, {0x7FFF00007FFFFFFFull, 0x8000FFFF80008000ull}},
        {0, B, {0xFFFFFFFF7FFFFFFFull, 0x0000000000000001ull}},
        {1, B, {0x7FFFFFFF80000000ull, 0x80000000FFFF0000ull}},
        {2, B, {0xFFFFFFFF80000000ull, 0x0000000000000001ull}},
        {3, B, {0xFFFFFFFF0000FFFFull, 0x0000000000000001ull}},
        {4, B, {0x7FFFFFFF80007FFFull, 0x8000000080000001ull}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "pmfhl format " << c.format << (&c.acc == &A ? " A" : " B"));
        preset(D, c.acc);
        // The label is built from the number, so every format in the table needs a routine with
        // that exact suffix.
        EXPECT_EQ(run("t_pmfhl_" + std::to_string(c.format)), Ok);
        expectReg(cpuRegs.GPR[2], c.rd, "rd");
    }
}

// The whole-register moves, PMTHL by format, and the PMFHL formats that do nothing.
TEST_F(R5900MmiTest, HiLoMovesAndReservedFormats)
{
    // An array member cannot be initialised from another array, so the rows below list the
    // elements one at a time; this keeps them short.
    const u64 rs[2] = {D.rs[0], D.rs[1]};
    // Each row states the whole outcome, including the registers that must not change. For
    // "t_pmthl_0" the words of rs alternate between the targets: word 0 goes to LO and word 1 to
    // HI, then word 2 to LO and word 3 to HI. The formats without a function expect HI, LO and rd
    // exactly as preset left them.
    const struct
    {
        const char* label;
        u64 hi[2], lo[2], rd[2];
    } cases[] = {
        {"t_pmfhi", {A.hi[0], A.hi[1]}, {A.lo[0], A.lo[1]}, {A.hi[0], A.hi[1]}},
        {"t_pmflo", {A.hi[0], A.hi[1]}, {A.lo[0], A.lo[1]}, {A.lo[0], A.lo[1]}},
        {"t_pmthi", {rs[0], rs[1]}, {A.lo[0], A.lo[1]}, {S, S}},
        {"t_pmtlo", {A.hi[0], A.hi[1]}, {rs[0], rs[1]}, {S, S}},
        // "lw": words 0 and 2 of HI and LO from rs; words 1 and 3 are kept.
        {"t_pmthl_0",
         {0x7FFFFFFF8796A5B4ull, 0x800000000F1E2D3Cull},
         {0x12345678C3D2E1F0ull, 0x9ABCDEF04B5A6978ull},
         {S, S}},
        {"t_pmthl_1", {A.hi[0], A.hi[1]}, {A.lo[0], A.lo[1]}, {S, S}},
        {"t_pmfhl_5", {A.hi[0], A.hi[1]}, {A.lo[0], A.lo[1]}, {S, S}},
        {"t_pmfhl_31", {A.hi[0], A.hi[1]}, {A.lo[0], A.lo[1]}, {S, S}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        preset(D);
        EXPECT_EQ(run(c.label), Ok);
        expectReg(cpuRegs.HI, c.hi, "HI");
        expectReg(cpuRegs.LO, c.lo, "LO");
        expectReg(cpuRegs.GPR[2], c.rd, "rd");
    }
}

// With rd = GPR 0 no general register changes, but HI and LO take the same values as with a real
// destination.
TEST_F(R5900MmiTest, GprZeroDestinationStillUpdatesHiLo)
{
    // Chosen to cover a plain multiply, an accumulating one and a multiply that combines
    // neighbouring products.
    for (const char* label : {"t_pmulth", "t_pmaddw", "t_phmsbh"})
    {
        SCOPED_TRACE(label);
        preset(H4);
        EXPECT_EQ(run(label), Ok);
        // Copied by value, because the second preset overwrites cpuRegs. The same preset before
        // both runs is essential for "t_pmaddw", whose result depends on the old HI and LO.
        const GprRegister hi = cpuRegs.HI, lo = cpuRegs.LO;
        preset(H4);
        // The suffix 0 selects the routine with the same operation and GPR 0 as its destination.
        EXPECT_EQ(run(std::string(label) + "0"), Ok);
        expectReg(cpuRegs.HI, hi.UD, "HI");
        expectReg(cpuRegs.LO, lo.UD, "LO");
        expectReg(cpuRegs.GPR[0], {0, 0}, "GPR 0");
        // GPR 2 is the destination of the normal form, so the sentinel here proves that the result
        // was dropped and not sent there.
        expectReg(cpuRegs.GPR[2], {S, S}, "rd");
    }
    // Forms whose only output is the register. With W1 both halves of the "t_paddw" sum are
    // non-zero, so a write that reached GPR 0 cannot pass unnoticed.
    for (const char* label : {"t_paddw0", "t_pmfhl0"})
    {
        SCOPED_TRACE(label);
        preset(W1);
        EXPECT_EQ(run(label), Ok);
        expectReg(cpuRegs.GPR[0], {0, 0}, "GPR 0");
    }
}

// Every lane is computed from the sources as they were, so rd may be rs or rt.
TEST_F(R5900MmiTest, DestinationMayBeASource)
{
    // The plain form writes GPR 2 and serves as the reference; the aliased one writes over GPR 4
    // or 5. If "t_pextlw_rt" stored its lanes as it went, word 1 of rt would already be 0xC3D2E1F0
    // when it is needed for word 2, and 0x77665544 would be lost.
    const struct
    {
        const char* plain;
        const char* aliased;
        // Index of the source register that is also the destination: 4 for rs, 5 for rt. The
        // result has to be read there and not in GPR 2.
        int reg;
    } cases[] = {
        {"t_pextlw", "t_pextlw_rt", 5},
        {"t_pextlw", "t_pextlw_rs", 4},
        {"t_qfsrv", "t_qfsrv_rt", 5},
        {"t_pmaddw", "t_pmaddw_rs", 4},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.aliased);
        preset(D);
        // Used by the funnel shift only. With 3, each half of the result draws on two source
        // doublewords, so the order of reads and writes matters.
        cpuRegs.SA = 3;
        EXPECT_EQ(run(c.plain), Ok);
        // Saved before the second preset. For "t_pmaddw" that preset also restores HI and LO,
        // without which the aliased run would add to the result of the first.
        const GprRegister expected = cpuRegs.GPR[2];
        preset(D);
        cpuRegs.SA = 3;
        EXPECT_EQ(run(c.aliased), Ok);
        expectReg(cpuRegs.GPR[c.reg], expected.UD, "rd");
    }
}
