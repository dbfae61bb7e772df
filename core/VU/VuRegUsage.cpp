// The register-usage analysis tables: what each VU instruction reads, writes and occupies.
#include "VU/VuInstrFields.h"
#include "VU/VuTables.h"

namespace
{
using namespace VuField;

// Field masks laid out like dest, x in bit 3 down to w in bit 0, so 14 is x, y and z.
constexpr u32 Xyz = 14;
constexpr u32 W = 1;

// When an operand is VF0.
enum Vf0Rule
{
    Vf0Never,
    Vf0FsOrFt,
    Vf0Fs,
    Vf0Ft,
    Vf0FsFtNot0,
    Vf0ExactlyOne,
};

// Applies a form's rule to the fs and ft fields of u.code. With both fields 0, Vf0FsOrFt gives
// true, while Vf0FsFtNot0 and Vf0ExactlyOne give false; with only fs 0 all three give true.
bool vf0Bit(const VURegisters& u, int rule)
{
    const bool fs0 = fs(u) == 0;
    const bool ft0 = ft(u) == 0;
    switch (rule)
    {
        case Vf0FsOrFt:
            return fs0 || ft0;
        case Vf0Fs:
            return fs0;
        case Vf0Ft:
            return ft0;
        case Vf0FsFtNot0:
            return fs0 && !ft0;
        case Vf0ExactlyOne:
            return fs0 != ft0;
        default:
            return false;
    }
}

// Markers in the VI sets of the forms below, replaced by the instruction's own register bits.
constexpr u32 ViIs = 1u << 28;
constexpr u32 ViIt = 1u << 29;
constexpr u32 ViId = 1u << 30;
// ACC is read only when the instruction writes some of its fields, not all four.
constexpr u32 AccIfPartial = 1u << 31;

// Turns a form's compile-time set into the bits of the instruction in u.code. Bits 28 to 31 are
// markers and are stripped, so a VuUses flag placed there would be lost.
u32 viBits(const VURegisters& u, u32 set)
{
    u32 bits = set & ~(ViIs | ViIt | ViId | AccIfPartial);
    // Only the low four bits of a register field pick an integer register: a field of 18 sets bit
    // 2.
    if (set & ViIs)
        bits |= 1u << (fs(u) & 15);
    if (set & ViIt)
        bits |= 1u << (ft(u) & 15);
    if (set & ViId)
        bits |= 1u << (fd(u) & 15);
    // With dest 15 every field of ACC is replaced and its old value does not matter. With dest 8
    // only x is written, so y, z and w carry over and the instruction depends on the earlier ACC.
    if ((set & AccIfPartial) && dest(u) != 15)
        bits |= VuUsesAcc;
    return bits;
}

// Upper FMAC forms: what is written, the mask of the fs read, the ft read.
enum FmacWrite
{
    WriteFd,
    WriteFdXyz,
    WriteAcc,
    WriteAccXyz,
    WriteFt,
    WriteClip,
};
// ReadNone and ReadNoneSingle both leave vfRead1 at 0; they differ only in the mask, which the
// second sets to 0xFF.
enum FmacRead1
{
    ReadFtBc,
    ReadFtDest,
    ReadFtW,
    ReadFtXyz,
    ReadNone,
    ReadNoneSingle,
};

// Special: MULx, MULy, MULz and their ACC forms read nothing when ft is 0 and all fields are written.
template <int Write, int Read1, u32 ViRead, int Vf0, bool Special = false>
void fmac(VURegisters& u, VuRegUsage& r)
{
    // Fields that a form does not set keep the caller's values, so the record must come in zeroed,
    // as step passes it.
    r.pipe = VuPipeFmac;
    const bool xyzForm = Write == WriteFdXyz || Write == WriteAccXyz || Write == WriteClip;
    switch (Write)
    {
        case WriteFd:
            r.vfWrite = u8(fd(u));
            r.vfWriteMask = u8(dest(u));
            break;
        case WriteFdXyz:
            r.vfWrite = u8(fd(u));
            r.vfWriteMask = Xyz;
            break;
        case WriteAcc:
            // vfWrite stays 0 for ACC, so issueFmac queues the entry with an empty field mask and
            // vuStallOnFmac finds no match: it carries flags but makes no reader wait.
            r.vfWriteMask = u8(dest(u));
            r.viWrite = VuUsesAcc;
            break;
        case WriteAccXyz:
            r.vfWriteMask = Xyz;
            r.viWrite = VuUsesAcc;
            break;
        case WriteFt:
            r.vfWrite = u8(ft(u));
            r.vfWriteMask = u8(dest(u));
            break;
        case WriteClip:
            // With no VF target, this bit is what makes issueFmac tag the entry -18, and runHalves
            // uses it to keep the old clip flag for the lower half.
            r.viWrite = VuUsesClip;
            break;
    }
    r.vfRead0 = u8(fs(u));
    // The xyz forms read x, y and z of fs whatever dest holds; the others read just the fields
    // they write.
    r.vfRead0Mask = u8(xyzForm ? Xyz : dest(u));
    switch (Read1)
    {
        case ReadFtBc:
            r.vfRead1 = u8(ft(u));
            // A broadcast reads a single field of ft, so a pending write to its other fields
            // causes no stall.
            r.vfRead1Mask = u8(bcMask(u));
            break;
        case ReadFtDest:
            r.vfRead1 = u8(ft(u));
            r.vfRead1Mask = u8(dest(u));
            break;
        case ReadFtW:
            r.vfRead1 = u8(ft(u));
            r.vfRead1Mask = W;
            break;
        case ReadFtXyz:
            r.vfRead1 = u8(ft(u));
            r.vfRead1Mask = Xyz;
            break;
        case ReadNoneSingle:
            // stallOnReads skips register 0, so this mask alone never stalls the interpreter.
            r.vfRead1Mask = 0xFF;
            break;
        default:
            break;
    }
    r.viRead = viBits(u, ViRead);
    if (Special && ft(u) == 0 && dest(u) == 15)
    {
        // The factor is then VF0's x, y or z, which is 0, so fs is not treated as a dependency.
        // The early return also keeps the VF0 bit out of viRead.
        r.vfRead0 = r.vfRead1 = 0;
        r.viRead = 0;
        return;
    }
    if (vf0Bit(u, Vf0))
        r.viRead |= VuUsesVf0;
}

// Fills unassigned table slots so that every index can be called; the record stays as the caller
// zeroed it.
void usesNothing(VURegisters&, VuRegUsage&) {}

// Lower forms.
enum LowerVfRead0
{
    Read0None,
    Read0FsDest,
    Read0FsFsf,
    Read0FsRotated,
};
enum LowerVfRead1
{
    Read1None,
    Read1NoneSingle,
    Read1FtFtf,
};

// Common body of the lower forms: the template arguments fix the shape at compile time, and only
// register numbers and field masks come from u.code.
template <u8 Pipe, bool WritesFt, int Read0, int Read1, u32 ViWrite, u32 ViRead, int Vf0 = Vf0Never,
          u32 Latency = 0>
void lower(VURegisters& u, VuRegUsage& r)
{
    r.pipe = Pipe;
    if (WritesFt)
    {
        r.vfWrite = u8(ft(u));
        r.vfWriteMask = u8(dest(u));
    }
    switch (Read0)
    {
        case Read0FsDest:
            r.vfRead0 = u8(fs(u));
            r.vfRead0Mask = u8(dest(u));
            break;
        case Read0FsFsf:
            r.vfRead0 = u8(fs(u));
            r.vfRead0Mask = u8(fsfMask(u));
            break;
        case Read0FsRotated:
            r.vfRead0 = u8(fs(u));
            // Each written field takes its value from the next one, and w takes it from x, so the
            // read mask is dest rotated right by one. Dest 8 (x) gives 4 (y), and dest 1 (w) gives
            // 8 (x).
            r.vfRead0Mask = u8(((dest(u) >> 1) | (dest(u) << 3)) & 15);
            break;
        default:
            break;
    }
    if (Read1 == Read1NoneSingle)
        r.vfRead1Mask = 0xFF;
    else if (Read1 == Read1FtFtf)
    {
        r.vfRead1 = u8(ft(u));
        r.vfRead1Mask = u8(ftfMask(u));
    }
    r.viWrite = viBits(u, ViWrite);
    r.viRead = viBits(u, ViRead);
    if (vf0Bit(u, Vf0))
        r.viRead |= VuUsesVf0;
    // Zero leaves r.latency untouched. issueFmac uses its own fixed latency, so in the pair step
    // this value matters for FDIV and EFU only.
    if (Latency)
        r.latency = Latency;
}

template <u8 Pipe, u32 ViWrite, u32 ViRead, u32 Latency = 0>
void integer(VURegisters& u, VuRegUsage& r)
{
    lower<Pipe, false, Read0None, Read1None, ViWrite, ViRead, Vf0Never, Latency>(u, r);
}

// Every EFU form built here writes P, the bit issueLower needs before it starts the pipe. ByFsf
// picks a single field of fs; otherwise the fields in dest are read.
template <u32 Latency, bool ByFsf>
void efu(VURegisters& u, VuRegUsage& r)
{
    lower<VuPipeEfu, false, ByFsf ? Read0FsFsf : Read0FsDest, Read1None, VuUsesP, 0, Vf0Fs, Latency>(u, r);
}

using Second = std::array<VuAnalysis, 32>;

// Builds the table behind upper opcodes 60 to 63. The loop gives all four rows the same first
// columns, and the later lines add or replace entries, so they must stay after it.
constexpr std::array<Second, 4> secondLevel()
{
    std::array<Second, 4> t = {
        vuFilledTable<VuAnalysis, 32>(usesNothing), vuFilledTable<VuAnalysis, 32>(usesNothing),
        vuFilledTable<VuAnalysis, 32>(usesNothing), vuFilledTable<VuAnalysis, 32>(usesNothing)};
    for (Second& s : t)
    {
        s[0] = s[1] = fmac<WriteAcc, ReadFtBc, AccIfPartial, Vf0FsOrFt>;
        s[2] = s[3] = fmac<WriteAcc, ReadFtBc, VuUsesAcc, Vf0FsOrFt>;
        s[4] = s[5] = fmac<WriteFt, ReadNoneSingle, 0, Vf0FsFtNot0>;
        s[6] = fmac<WriteAcc, ReadFtBc, AccIfPartial, Vf0Fs, true>;
    }
    // Replaces the loop's entry: VF0's w is 1, not 0, so the shortcut for a zero factor does not
    // hold here.
    t[3][6] = fmac<WriteAcc, ReadFtW, AccIfPartial, Vf0Fs>;
    t[0][7] = t[0][8] = t[0][9] = fmac<WriteAcc, ReadNone, VuUsesQ | AccIfPartial, Vf0Fs>;
    t[0][10] = t[0][11] = fmac<WriteAcc, ReadFtDest, AccIfPartial, Vf0FsOrFt>;
    t[1][7] = fmac<WriteFt, ReadNoneSingle, 0, Vf0FsFtNot0>;
    t[1][8] = t[1][9] = fmac<WriteAcc, ReadNone, VuUsesQ | VuUsesAcc, Vf0Fs>;
    t[1][10] = t[1][11] = fmac<WriteAcc, ReadFtDest, VuUsesAcc, Vf0FsOrFt>;
    t[2][7] = t[2][8] = t[2][9] = fmac<WriteAcc, ReadNone, VuUsesI | AccIfPartial, Vf0Fs>;
    t[2][10] = fmac<WriteAcc, ReadFtDest, AccIfPartial, Vf0FsOrFt>;
    // Writes x, y and z only, so w of ACC always survives and the read is unconditional.
    t[2][11] = fmac<WriteAccXyz, ReadFtXyz, VuUsesAcc, Vf0FsOrFt>;
    t[3][7] = fmac<WriteClip, ReadFtW, VuUsesClip, Vf0FsOrFt>;
    t[3][8] = t[3][9] = fmac<WriteAcc, ReadNone, VuUsesI | VuUsesAcc, Vf0Fs>;
    return t;
}

constexpr std::array<Second, 4> SecondLevel = secondLevel();

void upperDispatch(VURegisters& u, VuRegUsage& r)
{
    // Low bits 0x2FF give row 3, column 11, which is left at usesNothing.
    SecondLevel[u.code & 3][(u.code >> 6) & 31](u, r);
}

// Indexed by the low six bits of the upper word. In the loop i is the broadcast field, x to w.
constexpr std::array<VuAnalysis, 64> upperTable()
{
    auto t = vuFilledTable<VuAnalysis, 64>(usesNothing);
    for (int i = 0; i < 4; ++i)
    {
        t[0 + i] = t[4 + i] = t[20 + i] = fmac<WriteFd, ReadFtBc, 0, Vf0FsOrFt>;
        t[12 + i] = fmac<WriteFd, ReadFtBc, VuUsesAcc, Vf0FsOrFt>;
        t[16 + i] = fmac<WriteFd, ReadFtBc, 0, Vf0ExactlyOne>;
        t[60 + i] = upperDispatch;
    }
    t[8] = t[9] = t[10] = fmac<WriteFd, ReadFtBc, VuUsesAcc, Vf0FsFtNot0>;
    t[11] = fmac<WriteFd, ReadFtBc, VuUsesAcc, Vf0Fs>;
    t[24] = t[25] = t[26] = fmac<WriteFd, ReadFtBc, 0, Vf0Fs, true>;
    // Kept apart from 24 to 26 for the same reason as the w form in secondLevel.
    t[27] = fmac<WriteFd, ReadFtBc, 0, Vf0Fs>;
    t[28] = t[32] = t[36] = fmac<WriteFd, ReadNone, VuUsesQ, Vf0Fs>;
    t[33] = t[37] = fmac<WriteFd, ReadNone, VuUsesQ | VuUsesAcc, Vf0Fs>;
    t[29] = t[30] = t[31] = t[34] = t[38] = fmac<WriteFd, ReadNone, VuUsesI, Vf0Fs>;
    t[35] = t[39] = fmac<WriteFd, ReadNone, VuUsesI | VuUsesAcc, Vf0Fs>;
    t[40] = t[42] = t[43] = t[44] = t[47] = fmac<WriteFd, ReadFtDest, 0, Vf0FsOrFt>;
    t[41] = t[45] = fmac<WriteFd, ReadFtDest, VuUsesAcc, Vf0FsOrFt>;
    t[46] = fmac<WriteFdXyz, ReadFtXyz, VuUsesAcc, Vf0FsOrFt>;
    return t;
}

using Lower3 = std::array<VuAnalysis, 32>;

constexpr std::array<Lower3, 4> lower3()
{
    std::array<Lower3, 4> t = {
        vuFilledTable<VuAnalysis, 32>(usesNothing), vuFilledTable<VuAnalysis, 32>(usesNothing),
        vuFilledTable<VuAnalysis, 32>(usesNothing), vuFilledTable<VuAnalysis, 32>(usesNothing)};
    constexpr u8 Fmac = VuPipeFmac;
    t[0][12] = lower<Fmac, true, Read0FsDest, Read1NoneSingle, 0, 0, Vf0FsFtNot0>;
    t[1][12] = lower<Fmac, true, Read0FsRotated, Read1NoneSingle, 0, 0, Vf0FsFtNot0>;
    // The address register is both read and written because the access also steps it. Here it is
    // the is field; in the store forms on the next line it is the it field.
    t[0][13] = t[2][13] = lower<Fmac, true, Read0None, Read1None, ViIs, ViIs>;
    t[1][13] = t[3][13] = lower<Fmac, false, Read0FsDest, Read1None, ViIt, ViIt>;
    // A result issued at cycle 100 with latency 6 reaches Q once the unit's cycle is 106 or later.
    t[0][14] = lower<VuPipeFdiv, false, Read0FsFsf, Read1FtFtf, VuUsesQ, 0, Vf0FsOrFt, 6>;
    t[1][14] = lower<VuPipeFdiv, false, Read0None, Read1FtFtf, VuUsesQ, 0, Vf0Ft, 6>;
    t[2][14] = lower<VuPipeFdiv, false, Read0FsFsf, Read1FtFtf, VuUsesQ, 0, Vf0FsOrFt, 12>;
    // Names the FDIV pipe but writes no Q: waitForLowerPipes moves the cycle to the end of a
    // pending division and delivers it, and issueLower then starts nothing. The EFU entry at
    // t[3][30] works likewise for P.
    t[3][14] = integer<VuPipeFdiv, 0, 0>;
    t[0][15] = lower<Fmac, false, Read0FsFsf, Read1None, ViIt, 0, Vf0Fs>;
    t[1][15] = lower<Fmac, true, Read0None, Read1None, 0, ViIs>;
    t[2][15] = integer<VuPipeIalu, ViIt, ViIs, 3>;
    t[3][15] = integer<VuPipeIalu, 0, ViIs | ViIt>;
    t[0][16] = lower<Fmac, true, Read0None, Read1None, VuUsesR, VuUsesR>;
    t[1][16] = lower<Fmac, true, Read0None, Read1None, 0, VuUsesR>;
    t[2][16] = lower<Fmac, false, Read0FsFsf, Read1None, VuUsesR, 0, Vf0Fs>;
    t[3][16] = lower<Fmac, false, Read0FsFsf, Read1None, VuUsesR, VuUsesR, Vf0Fs>;
    // Runs in the FMAC pipe, so it does not wait for the EFU and reads whatever P has been
    // delivered so far.
    t[0][25] = lower<Fmac, true, Read0None, Read1None, 0, VuUsesP>;
    t[0][26] = t[1][26] = integer<VuPipeIalu, ViIt, 0>;
    t[0][27] = integer<VuPipeXgkick, 0, ViIs>;
    t[3][30] = integer<VuPipeEfu, 0, 0>;
    t[0][28] = efu<10, false>;
    t[1][28] = efu<17, false>;
    t[2][28] = efu<17, false>;
    t[3][28] = efu<23, false>;
    t[0][29] = t[1][29] = efu<53, false>;
    t[2][29] = efu<11, false>;
    t[0][30] = efu<11, true>;
    t[1][30] = efu<17, true>;
    t[2][30] = efu<11, true>;
    t[0][31] = efu<28, true>;
    t[1][31] = efu<53, true>;
    t[2][31] = efu<43, true>;
    return t;
}

constexpr std::array<Lower3, 4> Lower3Tables = lower3();

void lower3Dispatch(VURegisters& u, VuRegUsage& r)
{
    Lower3Tables[u.code & 3][(u.code >> 6) & 31](u, r);
}

constexpr std::array<VuAnalysis, 64> lower2()
{
    auto t = vuFilledTable<VuAnalysis, 64>(usesNothing);
    // Three-operand forms write the id register; slot 50 has no second source and writes it
    // instead.
    t[48] = t[49] = t[52] = t[53] = integer<VuPipeIalu, ViId, ViIs | ViIt>;
    t[50] = integer<VuPipeIalu, ViIt, ViIs>;
    for (int i = 60; i < 64; ++i)
        t[i] = lower3Dispatch;
    return t;
}

constexpr std::array<VuAnalysis, 64> Lower2Table = lower2();

void lower2Dispatch(VURegisters& u, VuRegUsage& r)
{
    Lower2Table[u.code & 63](u, r);
}

// Indexed by the top seven bits of the lower word. The word 0x8000033C goes to slot 64, then slot
// 60 of Lower2Table, then row 0, column 12 of Lower3Tables, with fs, ft and dest all 0.
constexpr std::array<VuAnalysis, 128> lowerTable()
{
    auto t = vuFilledTable<VuAnalysis, 128>(usesNothing);
    constexpr u8 Fmac = VuPipeFmac;
    constexpr u8 Branch = VuPipeBranch;
    t[0] = lower<Fmac, true, Read0None, Read1None, 0, ViIs>;
    t[1] = lower<Fmac, false, Read0FsDest, Read1None, 0, ViIt>;
    t[4] = integer<VuPipeIalu, ViIt, ViIs, 3>;
    t[5] = integer<VuPipeIalu, 0, ViIs | ViIt>;
    t[8] = t[9] = integer<VuPipeIalu, ViIt, ViIs>;
    // The result register is fixed at integer register 1, so its bit is given directly instead of
    // through a marker.
    t[16] = t[18] = t[19] = integer<Fmac, 1u << 1, VuUsesClip>;
    t[17] = integer<Fmac, VuUsesClip, 0>;
    t[20] = t[22] = t[23] = integer<Fmac, ViIt, VuUsesStatus>;
    t[21] = integer<Fmac, VuUsesStatus, VuUsesStatus>;
    t[24] = t[26] = t[27] = integer<Fmac, ViIt, ViIs | VuUsesMac>;
    t[28] = integer<Fmac, ViIt, VuUsesClip>;
    t[32] = integer<Branch, 0, 0>;
    // The it register receives the link address, so it counts as written.
    t[33] = integer<Branch, ViIt, 0>;
    t[36] = t[44] = t[45] = t[46] = t[47] = integer<Branch, 0, ViIs>;
    t[37] = integer<Branch, ViIt, ViIs>;
    t[40] = t[41] = integer<Branch, 0, ViIs | ViIt>;
    t[64] = lower2Dispatch;
    return t;
}
} // namespace

// step indexes these with upper & 0x3F and lower >> 25, which cannot exceed 63 and 127, so neither
// lookup needs a bounds check.
constexpr std::array<VuAnalysis, 64> vuUpperAnalysisTable = upperTable();
constexpr std::array<VuAnalysis, 128> vuLowerAnalysisTable = lowerTable();
