// The COP2 printers: register moves, branches and the VU0 macro instructions, reached through the
// four tables below the COP2 record. Unlike the other printers these put a blank after the mnemonic.
#include "DisasmNames.h"
#include "EeDisasmFields.h"
#include "EeDisassembler.h"
#include "Utilities/FormatCore.h"

using namespace EeDisasmFields;

namespace
{
// The vector operands share the integer encodings' positions: fd is read from the sa field, fs
// from rd and ft from rt. The same three fields index disViNames for id, is and it, so the form a
// printer picks decides whether a field names a vector or an integer register.
const char* fd()
{
    return disVfNames[sa()];
}
const char* fs()
{
    return disVfNames[rd()];
}
const char* ft()
{
    return disVfNames[rt()];
}
const char* id()
{
    return disViNames[sa()];
}
const char* is()
{
    return disViNames[rd()];
}
const char* it()
{
    return disViNames[rt()];
}
// Bits 22..21 choose one component of fs, so a value of 2 gives z. The mask keeps the index within
// the four letters and off the string's terminator.
char fsf()
{
    return "xyzw"[(cpuRegs.code >> 21) & 3];
}
// Same scheme as fsf, two bits higher: bits 24..23 choose the component of ft.
char ftf()
{
    return "xyzw"[(cpuRegs.code >> 23) & 3];
}
const char* dest()
{
    return disDestField();
}
// Takes the broadcast component from the mnemonic instead of decoding it from the word: vaddx
// gives x, vmsubaw gives w. The loop looks one character ahead, so the mnemonic must not be empty,
// and a form that calls this needs a mnemonic ending in its component letter.
char lastLetter(const char* m)
{
    const char* p = m;
    while (p[1])
        ++p;
    return *p;
}

// Fills the table slots that have no printer. The dispatchers call their entry without a null
// test, so a slot must hold this function rather than stay empty.
void unknown(std::string& out)
{
    out += "COP2 ??";
}

// Each form takes the mnemonic; a table entry is a printer that names its form and mnemonic.
void vfMove(std::string& out, const char* m)
{
    appendFormatToString(out, "%s\t%s, %s", m, disGprNames[rt()], fs());
}
void viMove(std::string& out, const char* m)
{
    appendFormatToString(out, "%s\t%s, %s", m, disGprNames[rt()], is());
}
// Needs disPc to be the address of the word being printed, because the target is worked out
// relative to it.
void branch(std::string& out, const char* m)
{
    appendFormatToString(out, "%s\t", m);
    disFormatTarget(branchTarget(disPc), out);
}
void fixed(std::string& out, const char* m)
{
    out += m;
}
// The component letter shows twice, once as the end of the mnemonic and once stuck to the ft name,
// which marks ft as the operand read from a single component.
void broadcast(std::string& out, const char* m)
{
    appendFormatToString(out, "%s.%s %s, %s, %s%c", m, dest(), fd(), fs(), ft(), lastLetter(m));
}
// Differs from broadcast only in leaving out the blanks after the commas. The four vmul broadcast
// entries use it, so merging the two forms would change their text.
void broadcastTight(std::string& out, const char* m)
{
    appendFormatToString(out, "%s.%s %s,%s,%s%c", m, dest(), fd(), fs(), ft(), lastLetter(m));
}
void threeVf(std::string& out, const char* m)
{
    appendFormatToString(out, "%s.%s %s, %s, %s", m, dest(), fd(), fs(), ft());
}
void withQ(std::string& out, const char* m)
{
    appendFormatToString(out, "%s.%s %s,%s,Q", m, dest(), fd(), fs());
}
void withI(std::string& out, const char* m)
{
    appendFormatToString(out, "%s.%s %s,%s,I", m, dest(), fd(), fs());
}
// The xyz suffix is fixed text and the word's dest field is not consulted; opmula treats it the
// same way.
void opmsub(std::string& out, const char* m)
{
    appendFormatToString(out, "%s.xyz %s, %s, %s", m, fd(), fs(), ft());
}
void threeVi(std::string& out, const char* m)
{
    appendFormatToString(out, "%s %s, %s, %s", m, id(), is(), it());
}
void viaddi(std::string& out, const char* m)
{
    appendFormatToString(out, "%s %s, %s, 0x%x", m, it(), is(), sa());
}
void accBroadcast(std::string& out, const char* m)
{
    appendFormatToString(out, "%s.%s ACC,%s,%s%c", m, dest(), fs(), ft(), lastLetter(m));
}
void accTwoVf(std::string& out, const char* m)
{
    appendFormatToString(out, "%s.%s ACC %s, %s", m, dest(), fs(), ft());
}
void accQ(std::string& out, const char* m)
{
    appendFormatToString(out, "%s.%s ACC %s, Q", m, dest(), fs());
}
void accI(std::string& out, const char* m)
{
    appendFormatToString(out, "%s.%s ACC %s, I", m, dest(), fs());
}
void ftFs(std::string& out, const char* m)
{
    appendFormatToString(out, "%s.%s %s, %s", m, dest(), ft(), fs());
}
void move(std::string& out, const char* m)
{
    appendFormatToString(out, "%s.%s, %s, %s", m, dest(), ft(), fs());
}
void clip(std::string& out, const char* m)
{
    appendFormatToString(out, "%s %sxyz, %sw", m, fs(), ft());
}
void opmula(std::string& out, const char* m)
{
    appendFormatToString(out, "%s.xyz %sxyz, %sxyz", m, fs(), ft());
}
// For loads ft is the vector and is the address register, with the dest letters stuck to the
// vector's name. The position of ++ or -- shows whether the address changes after or before the
// access.
void loadInc(std::string& out, const char* m)
{
    appendFormatToString(out, "%s %s%s, (%s++)", m, ft(), dest(), is());
}
void loadDec(std::string& out, const char* m)
{
    appendFormatToString(out, "%s %s%s, (--%s)", m, ft(), dest(), is());
}
// Stores swap the roles of the fields: the vector comes from fs and the address register from it.
// Using the load form here would name the wrong registers.
void storeInc(std::string& out, const char* m)
{
    appendFormatToString(out, "%s %s%s, (%s++)", m, fs(), dest(), it());
}
void storeDec(std::string& out, const char* m)
{
    appendFormatToString(out, "%s %s%s, (--%s)", m, fs(), dest(), it());
}
// Shared by vdiv and vrsqrt, which take one component from each of two vectors; squareRoot has
// only the ft operand and so reads only ftf.
void divide(std::string& out, const char* m)
{
    appendFormatToString(out, "%s Q, %s%c, %s%c", m, fs(), fsf(), ft(), ftf());
}
void squareRoot(std::string& out, const char* m)
{
    appendFormatToString(out, "%s Q, %s%c", m, ft(), ftf());
}
void mtir(std::string& out, const char* m)
{
    appendFormatToString(out, "%s %s, %s%c", m, it(), fs(), fsf());
}
void mfir(std::string& out, const char* m)
{
    appendFormatToString(out, "%s %s%s, %s", m, ft(), dest(), is());
}
void intMemory(std::string& out, const char* m)
{
    appendFormatToString(out, "%s %s, (%s)%s", m, it(), is(), dest());
}
void randomRead(std::string& out, const char* m)
{
    appendFormatToString(out, "%s %s%s, R", m, ft(), dest());
}
void randomWrite(std::string& out, const char* m)
{
    appendFormatToString(out, "%s R, %s%c", m, fs(), fsf());
}

// Binds a form and a mnemonic at compile time, giving each table entry a plain function of type
// DisPrinter. A string literal cannot be a template argument, so the mnemonic has to be a named
// array with static storage.
template <void (*form)(std::string&, const char*), const char* mnemonic>
void printer(std::string& out)
{
    form(out, mnemonic);
}

// clang-format off
#define M(name) constexpr char m_##name[] = #name;
// Each M(name) defines the array m_name holding its own spelling, which P(form, name) then refers
// to. A new mnemonic needs its M entry here before a table can use it, or the table does not
// compile.
M(qmfc2) M(cfc2) M(qmtc2) M(ctc2) M(bc2f) M(bc2t) M(bc2fl) M(bc2tl)
M(vaddx) M(vaddy) M(vaddz) M(vaddw) M(vsubx) M(vsuby) M(vsubz) M(vsubw)
M(vmaddx) M(vmaddy) M(vmaddz) M(vmaddw) M(vmsubx) M(vmsuby) M(vmsubz) M(vmsubw)
M(vmaxx) M(vmaxy) M(vmaxz) M(vmaxw) M(vminix) M(vminiy) M(vminiz) M(vminiw)
M(vmulx) M(vmuly) M(vmulz) M(vmulw) M(vmulq) M(vmaxi) M(vmuli) M(vminii)
M(vaddq) M(vmaddq) M(vaddi) M(vmaddi) M(vsubq) M(vmsubq) M(vsubi) M(vmsubi)
M(vadd) M(vmadd) M(vmul) M(vmax) M(vsub) M(vmsub) M(vopmsub) M(vmini)
M(viadd) M(visub) M(viaddi) M(viand) M(vior) M(vcallms) M(vcallmsr)
M(vaddax) M(vadday) M(vaddaz) M(vaddaw) M(vsubax) M(vsubay) M(vsubaz) M(vsubaw)
M(vmaddax) M(vmadday) M(vmaddaz) M(vmaddaw) M(vmsubax) M(vmsubay) M(vmsubaz) M(vmsubaw)
M(vitof0) M(vitof4) M(vitof12) M(vitof15) M(vftoi0) M(vftoi4) M(vftoi12) M(vftoi15)
M(vmulax) M(vmulay) M(vmulaz) M(vmulaw) M(vmulaq) M(vabs) M(vmulai) M(vclip)
M(vaddaq) M(vmaddaq) M(vaddai) M(vmaddai) M(vsubaq) M(vmsubaq) M(vsubai) M(vmsubai)
M(vadda) M(vmadda) M(vmula) M(vsuba) M(vmsuba) M(vopmula) M(vnop)
M(vmove) M(vmr32) M(vlqi) M(vsqi) M(vlqd) M(vsqd) M(vdiv) M(vsqrt) M(vrsqrt) M(vwaitq)
M(vmtir) M(vmfir) M(vilwr) M(viswr) M(vrnext) M(vrget) M(vrinit) M(vrxor)
#undef M

#define P(form, name) printer<form, m_##name>
#define U unknown
#define U4 U, U, U, U
#define U16 U4, U4, U4, U4
// clang-format on
} // namespace

// clang-format off
const DisPrinter disCop2Table[32] = {
    U, P(vfMove, qmfc2), P(viMove, cfc2), U, U, P(vfMove, qmtc2), P(viMove, ctc2), U,
    disCop2Bc2, U, U, U, U, U, U, U,
    disCop2Special1, disCop2Special1, disCop2Special1, disCop2Special1,
    disCop2Special1, disCop2Special1, disCop2Special1, disCop2Special1,
    disCop2Special1, disCop2Special1, disCop2Special1, disCop2Special1,
    disCop2Special1, disCop2Special1, disCop2Special1, disCop2Special1,
};

// Selected by two bits: entries 4 to 31 are never reached.
const DisPrinter disCop2Bc2Table[32] = {
    P(branch, bc2f), P(branch, bc2t), P(branch, bc2fl), P(branch, bc2tl), U4, U4, U4, U4, U4, U4, U4,
};

// Indexed by funct. In the first 28 entries the low two bits are the component, in the order x, y,
// z, w: funct 10 is vmaddz, 10 & 3 being 2. Entries must keep that order, since lastLetter trusts
// the mnemonic. The last four entries, 60 to 63, lead on to the second table.
const DisPrinter disCop2Special1Table[64] = {
    P(broadcast, vaddx), P(broadcast, vaddy), P(broadcast, vaddz), P(broadcast, vaddw),
    P(broadcast, vsubx), P(broadcast, vsuby), P(broadcast, vsubz), P(broadcast, vsubw),
    P(broadcast, vmaddx), P(broadcast, vmaddy), P(broadcast, vmaddz), P(broadcast, vmaddw),
    P(broadcast, vmsubx), P(broadcast, vmsuby), P(broadcast, vmsubz), P(broadcast, vmsubw),
    P(broadcast, vmaxx), P(broadcast, vmaxy), P(broadcast, vmaxz), P(broadcast, vmaxw),
    P(broadcast, vminix), P(broadcast, vminiy), P(broadcast, vminiz), P(broadcast, vminiw),
    P(broadcastTight, vmulx), P(broadcastTight, vmuly), P(broadcastTight, vmulz), P(broadcastTight, vmulw),
    P(withQ, vmulq), P(withI, vmaxi), P(withI, vmuli), P(withI, vminii),
    P(withQ, vaddq), P(withQ, vmaddq), P(withI, vaddi), P(withI, vmaddi),
    P(withQ, vsubq), P(withQ, vmsubq), P(withI, vsubi), P(withI, vmsubi),
    P(threeVf, vadd), P(threeVf, vmadd), P(threeVf, vmul), P(threeVf, vmax),
    P(threeVf, vsub), P(threeVf, vmsub), P(opmsub, vopmsub), P(threeVf, vmini),
    P(threeVi, viadd), P(threeVi, visub), P(viaddi, viaddi), U,
    P(threeVi, viand), P(threeVi, vior), U, U,
    P(fixed, vcallms), P(fixed, vcallmsr), U, U,
    disCop2Special2, disCop2Special2, disCop2Special2, disCop2Special2,
};

// Four entries per sa value. The 68 slots written out are followed by 60 unknown ones, 3 * 4 + 3 *
// 16, to reach 128. A shorter list would still compile, but its tail would be null pointers.
const DisPrinter disCop2Special2Table[128] = {
    P(accBroadcast, vaddax), P(accBroadcast, vadday), P(accBroadcast, vaddaz), P(accBroadcast, vaddaw),
    P(accBroadcast, vsubax), P(accBroadcast, vsubay), P(accBroadcast, vsubaz), P(accBroadcast, vsubaw),
    P(accBroadcast, vmaddax), P(accBroadcast, vmadday), P(accBroadcast, vmaddaz), P(accBroadcast, vmaddaw),
    P(accBroadcast, vmsubax), P(accBroadcast, vmsubay), P(accBroadcast, vmsubaz), P(accBroadcast, vmsubaw),
    P(ftFs, vitof0), P(ftFs, vitof4), P(ftFs, vitof12), P(ftFs, vitof15),
    P(ftFs, vftoi0), P(ftFs, vftoi4), P(ftFs, vftoi12), P(ftFs, vftoi15),
    P(accBroadcast, vmulax), P(accBroadcast, vmulay), P(accBroadcast, vmulaz), P(accBroadcast, vmulaw),
    P(accQ, vmulaq), P(ftFs, vabs), P(accI, vmulai), P(clip, vclip),
    P(accQ, vaddaq), P(accQ, vmaddaq), P(accI, vaddai), P(accI, vmaddai),
    P(accQ, vsubaq), P(accQ, vmsubaq), P(accI, vsubai), P(accI, vmsubai),
    P(accTwoVf, vadda), P(accTwoVf, vmadda), P(accTwoVf, vmula), U,
    P(accTwoVf, vsuba), P(accTwoVf, vmsuba), P(opmula, vopmula), P(fixed, vnop),
    P(move, vmove), P(move, vmr32), U, U,
    P(loadInc, vlqi), P(storeInc, vsqi), P(loadDec, vlqd), P(storeDec, vsqd),
    P(divide, vdiv), P(squareRoot, vsqrt), P(divide, vrsqrt), P(fixed, vwaitq),
    P(mtir, vmtir), P(mfir, vmfir), P(intMemory, vilwr), P(intMemory, viswr),
    P(randomRead, vrnext), P(randomRead, vrget), P(randomWrite, vrinit), P(randomWrite, vrxor),
    U4, U4, U4, U16, U16, U16,
};
// clang-format on

void disCop2(std::string& out)
{
    // From rs 16 up the remaining rs bits carry operand data, such as the bits fsf and ftf read,
    // so all sixteen upper entries have to lead to the same function.
    disCop2Table[rs()](out);
}

void disCop2Bc2(std::string& out)
{
    // Bits 20..18 are ignored, so whatever they hold, one of the four branch printers runs.
    disCop2Bc2Table[(cpuRegs.code >> 16) & 3](out);
}

void disCop2Special1(std::string& out)
{
    disCop2Special1Table[cpuRegs.code & 0x3F](out);
}

void disCop2Special2(std::string& out)
{
    // Reached only with funct 60 to 63, so bits 1..0 are what is left of funct to tell entries
    // apart. With sa 13 and low bits 1 the index is 13 * 4 + 1 = 53, vsqi. The largest index is 31
    // * 4 + 3 = 127, the table's last.
    disCop2Special2Table[sa() * 4 + (cpuRegs.code & 3)](out);
}

#undef P
#undef U
#undef U4
#undef U16
