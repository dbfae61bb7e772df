// SIMD cases of the encoding sweep: every descriptor-table entry in each operand shape it has,
// the irregular encoders and the fixed encoders.
#include <string>

#include "EncodingSweep.h"

namespace
{
std::string Xmm(int id)
{
    return "xmm" + std::to_string(id);
}
std::string Mm(int id)
{
    return "mm" + std::to_string(id);
}
std::string R32(int id)
{
    // The index is the hardware register number, so the order is eax, ecx, edx, ebx and not
    // alphabetical: R32(3) gives "ebx". There is no bounds check, so callers must stay within 0 to
    // 7.
    static const char* const names[] = {"eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi"};
    return names[id];
}

// Each pair is destination, then source. {0, 7} and {7, 0} give different text when an encoder
// swaps its operands, which {5, 5} could not reveal; {5, 5} covers a register paired with itself.
// Values must stay at or below 7, since they also index the names in R32.
const int regPairs[][2] = {{1, 2}, {0, 7}, {7, 0}, {5, 5}};
// Applied to each register pair of a kImm entry, so one such entry yields 4 pairs times 3 values,
// 12 cases.
const u8 imms[] = {0x1B, 0x00, 0xFF};

// Bit flags, joined with | in the table. kImm takes over the whole entry: when it is set, kMmx
// merely selects mm instead of xmm registers, and kXmm and kAllMem have no effect. Without kImm,
// kXmm and kMmx are independent and can both apply.
enum Shapes
{
    kXmm = 1,    // xmm, xmm and xmm, mem
    kMmx = 2,    // mm, mm
    kImm = 4,    // an immediate after the registers; no memory form
    kAllMem = 8, // every memory form, not just a few
};

struct SimdEntry
{
    const xSimdOpcode* op;
    const char* name;
    // In bytes: 4 for scalar single, 8 for scalar double, 16 for a full register. It describes the
    // xmm memory form, so a row that also has kMmx still says 16, because the mm form is swept
    // with registers alone.
    int memSize; // width of the memory operand, as objdump names it
    int shapes;
    // Appended after the last operand of the xmm register and memory cases. The blendv rows need
    // ",xmm0" because those instructions read their mask from xmm0 without encoding it, yet the
    // disassembly lists it. Immediate and mm cases do not use this field.
    const char* tail = ""; // implicit operands objdump shows
};

// A descriptor joins the sweep by getting a row here. Give kMmx just to instructions that have an
// mm form: pmulld and pminsb, for example, exist for xmm registers alone. kAllMem sits on addps,
// which has a two-byte opcode, and on pminsd, which has a three-byte one, so the full set of
// addressing forms runs behind both opcode lengths.
const SimdEntry entries[] = {
    {&xADD.PS, "addps", 16, kXmm | kAllMem},
    {&xADD.PD, "addpd", 16, kXmm},
    {&xADD.SS, "addss", 4, kXmm},
    {&xADD.SD, "addsd", 8, kXmm},
    {&xSUB.PS, "subps", 16, kXmm},
    {&xSUB.PD, "subpd", 16, kXmm},
    {&xSUB.SS, "subss", 4, kXmm},
    {&xSUB.SD, "subsd", 8, kXmm},
    {&xIMUL.PS, "mulps", 16, kXmm},
    {&xIMUL.PD, "mulpd", 16, kXmm},
    {&xIMUL.SS, "mulss", 4, kXmm},
    {&xIMUL.SD, "mulsd", 8, kXmm},
    {&xIDIV.PS, "divps", 16, kXmm},
    {&xIDIV.PD, "divpd", 16, kXmm},
    {&xIDIV.SS, "divss", 4, kXmm},
    {&xIDIV.SD, "divsd", 8, kXmm},
    {&xAND.PS, "andps", 16, kXmm},
    {&xAND.PD, "andpd", 16, kXmm},
    {&xOR.PS, "orps", 16, kXmm},
    {&xOR.PD, "orpd", 16, kXmm},
    {&xXOR.PS, "xorps", 16, kXmm},
    {&xXOR.PD, "xorpd", 16, kXmm},
    {&xANDN.PS, "andnps", 16, kXmm},
    {&xANDN.PD, "andnpd", 16, kXmm},
    {&xMIN.PS, "minps", 16, kXmm},
    {&xMIN.PD, "minpd", 16, kXmm},
    {&xMIN.SS, "minss", 4, kXmm},
    {&xMIN.SD, "minsd", 8, kXmm},
    {&xMAX.PS, "maxps", 16, kXmm},
    {&xMAX.PD, "maxpd", 16, kXmm},
    {&xMAX.SS, "maxss", 4, kXmm},
    {&xMAX.SD, "maxsd", 8, kXmm},
    {&xSQRT.PS, "sqrtps", 16, kXmm},
    {&xSQRT.SS, "sqrtss", 4, kXmm},
    {&xSQRT.SD, "sqrtsd", 8, kXmm},
    {&xRSQRT.PS, "rsqrtps", 16, kXmm},
    {&xRSQRT.SS, "rsqrtss", 4, kXmm},
    {&xRCP.PS, "rcpps", 16, kXmm},
    {&xRCP.SS, "rcpss", 4, kXmm},
    {&xCOMI.SS, "comiss", 4, kXmm},
    {&xCOMI.SD, "comisd", 8, kXmm},
    {&xUCOMI.SS, "ucomiss", 4, kXmm},
    {&xUCOMI.SD, "ucomisd", 8, kXmm},
    {&xHADD.PS, "haddps", 16, kXmm},
    {&xHADD.PD, "haddpd", 16, kXmm},
    {&xROUND.PS, "roundps", 16, kImm},
    {&xROUND.PD, "roundpd", 16, kImm},
    {&xROUND.SS, "roundss", 4, kImm},
    {&xROUND.SD, "roundsd", 8, kImm},
    {&xUNPCKH.PS, "unpckhps", 16, kXmm},
    {&xUNPCKH.PD, "unpckhpd", 16, kXmm},
    {&xUNPCKL.PS, "unpcklps", 16, kXmm},
    {&xUNPCKL.PD, "unpcklpd", 16, kXmm},
    {&xBLEND.PS, "blendps", 16, kImm},
    {&xBLEND.PD, "blendpd", 16, kImm},
    {&xBLEND.VPS, "blendvps", 16, kXmm, ",xmm0"},
    {&xBLEND.VPD, "blendvpd", 16, kXmm, ",xmm0"},
    {&xMOVSLDUP, "movsldup", 16, kXmm},
    {&xMOVSHDUP, "movshdup", 16, kXmm},
    {&xDPPS, "dpps", 16, kImm},
    {&xDPPD, "dppd", 16, kImm},
    {&xPAND, "pand", 16, kXmm | kMmx},
    {&xPANDN, "pandn", 16, kXmm | kMmx},
    {&xPOR, "por", 16, kXmm | kMmx},
    {&xPXOR, "pxor", 16, kXmm | kMmx},
    {&xPTEST, "ptest", 16, kXmm},
    {&xPackedAdd.B, "paddb", 16, kXmm | kMmx},
    {&xPackedAdd.W, "paddw", 16, kXmm | kMmx},
    {&xPackedAdd.D, "paddd", 16, kXmm | kMmx},
    {&xPackedAdd.Q, "paddq", 16, kXmm | kMmx},
    {&xPackedAdd.SB, "paddsb", 16, kXmm | kMmx},
    {&xPackedAdd.SW, "paddsw", 16, kXmm | kMmx},
    {&xPackedAdd.USB, "paddusb", 16, kXmm | kMmx},
    {&xPackedAdd.USW, "paddusw", 16, kXmm | kMmx},
    {&xPSUB.B, "psubb", 16, kXmm | kMmx},
    {&xPSUB.W, "psubw", 16, kXmm | kMmx},
    {&xPSUB.D, "psubd", 16, kXmm | kMmx},
    {&xPSUB.Q, "psubq", 16, kXmm | kMmx},
    {&xPSUB.SB, "psubsb", 16, kXmm | kMmx},
    {&xPSUB.SW, "psubsw", 16, kXmm | kMmx},
    {&xPSUB.USB, "psubusb", 16, kXmm | kMmx},
    {&xPSUB.USW, "psubusw", 16, kXmm | kMmx},
    {&xPMUL.LW, "pmullw", 16, kXmm | kMmx},
    {&xPMUL.HW, "pmulhw", 16, kXmm | kMmx},
    {&xPMUL.HUW, "pmulhuw", 16, kXmm | kMmx},
    {&xPMUL.UDQ, "pmuludq", 16, kXmm | kMmx},
    {&xPMUL.HRSW, "pmulhrsw", 16, kXmm | kMmx},
    {&xPMUL.LD, "pmulld", 16, kXmm},
    {&xPMUL.DQ, "pmuldq", 16, kXmm},
    {&xPMADD.WD, "pmaddwd", 16, kXmm | kMmx},
    {&xPABS.B, "pabsb", 16, kXmm | kMmx},
    {&xPABS.W, "pabsw", 16, kXmm | kMmx},
    {&xPABS.D, "pabsd", 16, kXmm | kMmx},
    {&xPSIGN.B, "psignb", 16, kXmm | kMmx},
    {&xPSIGN.W, "psignw", 16, kXmm | kMmx},
    {&xPSIGN.D, "psignd", 16, kXmm | kMmx},
    {&xPCMPEQ.B, "pcmpeqb", 16, kXmm | kMmx},
    {&xPCMPEQ.W, "pcmpeqw", 16, kXmm | kMmx},
    {&xPCMPEQ.D, "pcmpeqd", 16, kXmm | kMmx},
    {&xPCMPGT.B, "pcmpgtb", 16, kXmm | kMmx},
    {&xPCMPGT.W, "pcmpgtw", 16, kXmm | kMmx},
    {&xPCMPGT.D, "pcmpgtd", 16, kXmm | kMmx},
    {&xPMIN.UB, "pminub", 16, kXmm | kMmx},
    {&xPMIN.SW, "pminsw", 16, kXmm | kMmx},
    {&xPMIN.SB, "pminsb", 16, kXmm},
    {&xPMIN.SD, "pminsd", 16, kXmm | kAllMem},
    {&xPMIN.UW, "pminuw", 16, kXmm},
    {&xPMIN.UD, "pminud", 16, kXmm},
    {&xPMAX.UB, "pmaxub", 16, kXmm | kMmx},
    {&xPMAX.SW, "pmaxsw", 16, kXmm | kMmx},
    {&xPMAX.SB, "pmaxsb", 16, kXmm},
    {&xPMAX.SD, "pmaxsd", 16, kXmm},
    {&xPMAX.UW, "pmaxuw", 16, kXmm},
    {&xPMAX.UD, "pmaxud", 16, kXmm},
    {&xPSHUF.W, "pshufw", 8, kMmx | kImm},
    {&xPSHUF.D, "pshufd", 16, kImm},
    {&xPSHUF.LW, "pshuflw", 16, kImm},
    {&xPSHUF.HW, "pshufhw", 16, kImm},
    {&xPSHUF.B, "pshufb", 16, kXmm | kMmx},
    {&xPUNPCK.LBW, "punpcklbw", 16, kXmm | kMmx},
    {&xPUNPCK.LWD, "punpcklwd", 16, kXmm | kMmx},
    {&xPUNPCK.LDQ, "punpckldq", 16, kXmm | kMmx},
    {&xPUNPCK.LQDQ, "punpcklqdq", 16, kXmm},
    {&xPUNPCK.HBW, "punpckhbw", 16, kXmm | kMmx},
    {&xPUNPCK.HWD, "punpckhwd", 16, kXmm | kMmx},
    {&xPUNPCK.HDQ, "punpckhdq", 16, kXmm | kMmx},
    {&xPUNPCK.HQDQ, "punpckhqdq", 16, kXmm},
    {&xPACK.SSWB, "packsswb", 16, kXmm | kMmx},
    {&xPACK.SSDW, "packssdw", 16, kXmm | kMmx},
    {&xPACK.USWB, "packuswb", 16, kXmm | kMmx},
    {&xPACK.USDW, "packusdw", 16, kXmm},
};

void AddDescriptors(Sweep& s)
{
    for (const SimdEntry& e : entries)
    {
        const std::string op = std::string(e.name) + " ";
        // The pointer is copied out so the lambdas can capture it by value. They hold no reference
        // to the loop variables and stay valid after this iteration ends.
        const xSimdOpcode* d = e.op;
        for (const auto& p : regPairs)
        {
            const int to = p[0], from = p[1];
            // Immediate entries are finished inside this branch. For pshufw, flagged kMmx | kImm,
            // the pair {1, 2} with 0x1B gives "pshufw mm1,mm2," plus Hex(0x1B), emitted through
            // the mm encoder; pshufd takes the xmm encoder instead.
            if (e.shapes & kImm)
            {
                for (u8 imm : imms)
                {
                    const std::string tail = "," + Hex(imm);
                    if (e.shapes & kMmx)
                        s.Add(op + Mm(to) + "," + Mm(from) + tail,
                              [d, to, from, imm] { d->EmitMmxRegRegImm8(xRegMmx(to), xRegMmx(from), imm); });
                    else
                        s.Add(op + Xmm(to) + "," + Xmm(from) + tail,
                              [d, to, from, imm] { d->EmitRegRegImm8(xRegXmm(to), xRegXmm(from), imm); });
                }
                // Leaves this pair before the plain register forms, which would lack the immediate
                // operand.
                continue;
            }
            // Not an either-or with the next test: por has both flags, so the pair {1, 2} adds
            // "por xmm1,xmm2" and "por mm1,mm2".
            if (e.shapes & kXmm)
                s.Add(op + Xmm(to) + "," + Xmm(from) + e.tail,
                      [d, to, from] { d->EmitRegReg(xRegXmm(to), xRegXmm(from)); });
            if (e.shapes & kMmx)
                s.Add(op + Mm(to) + "," + Mm(from),
                      [d, to, from] { d->EmitMmxRegReg(xRegMmx(to), xRegMmx(from)); });
        }
        // Memory cases are built for kXmm entries alone, so immediate entries stop here after
        // their register cases.
        if (!(e.shapes & kXmm))
            continue;
        // The outer lambda captures by reference because it is called just within this iteration.
        // The inner one is handed to the sweep, so it copies the descriptor pointer and the form
        // pointer; the form it points to must outlive the sweep.
        auto addMem = [&](const MemForm* m) {
            s.Add(op + "xmm6," + m->Text(e.memSize) + e.tail,
                  [d, m] { d->EmitRegMem(xRegXmm(6), m->Untyped()); });
        };
        // Both loops pass pointers to long-lived forms. In the first, m is a reference, so &m is
        // the address of the element in memForms and not of a loop copy.
        if (e.shapes & kAllMem)
            for (const MemForm& m : memForms)
                addMem(&m);
        else
            for (const MemForm* m : someMemForms)
                addMem(m);
    }
}

// A shift takes its count from a register, from memory or from an immediate, and each source has
// its own encoder. The register and immediate forms are swept for xmm and mm, the memory form for
// xmm.
void AddShifts(Sweep& s)
{
    const struct
    {
        const xSimdShiftOpcode* op;
        const char* name;
    } shifts[] = {{&xPSRA.W, "psraw"}, {&xPSRA.D, "psrad"}, {&xPSRL.W, "psrlw"}, {&xPSRL.D, "psrld"},
                  {&xPSRL.Q, "psrlq"}, {&xPSLL.W, "psllw"}, {&xPSLL.D, "pslld"}, {&xPSLL.Q, "psllq"}};
    for (const auto& sh : shifts)
    {
        const std::string op = std::string(sh.name) + " ";
        const xSimdShiftOpcode* in = sh.op;
        for (const auto& p : regPairs)
        {
            const int to = p[0], from = p[1];
            s.Add(op + Xmm(to) + "," + Xmm(from),
                  [in, to, from] { in->EmitRegReg(xRegXmm(to), xRegXmm(from)); });
            s.Add(op + Mm(to) + "," + Mm(from),
                  [in, to, from] { in->EmitMmxRegReg(xRegMmx(to), xRegMmx(from)); });
        }
        for (const MemForm* m : someMemForms)
            s.Add(op + "xmm2," + m->Text(16), [in, m] { in->EmitRegMem(xRegXmm(2), m->Untyped()); });
        // The count 0x40 exceeds the largest shift that still leaves bits in a 16, 32 or 64-bit
        // element, and 0x1F already does so for words. The expected text keeps the number as
        // given, so an encoder that masked or clamped the count would not match.
        for (int r : {0, 3, 7})
            for (u8 n : {1, 5, 0x1F, 0x40})
            {
                s.Add(op + Xmm(r) + "," + Hex(n), [in, r, n] { in->EmitXmmImm(xRegXmm(r), n); });
                s.Add(op + Mm(r) + "," + Hex(n), [in, r, n] { in->EmitMmxImm(xRegMmx(r), n); });
            }
    }
    // Whole-register byte shifts have no descriptor of their own: they are reached through the
    // quadword shift descriptors, which share their opcode byte and differ in the opcode
    // extension. They exist for xmm alone. The count is in bytes, and 15 is the largest that
    // leaves any data in the register.
    for (const auto& bs : {std::make_pair(&xPSRL.Q, "psrldq "), std::make_pair(&xPSLL.Q, "pslldq ")})
        for (int r : {0, 3, 7})
            for (u8 n : {1, 4, 15})
            {
                const xSimdShiftOpcode* in = bs.first;
                s.Add(bs.second + Xmm(r) + "," + Hex(n), [in, r, n] { in->EmitByteShiftImm(xRegXmm(r), n); });
            }
}

void AddCompares(Sweep& s)
{
    // The position in this list is the predicate number placed in the instruction's immediate, and
    // objects below must keep the same order. The disassembly folds that number into the mnemonic:
    // p = 4 gives "cmpneqps xmm1,xmm2" with no visible immediate.
    const char* const predicates[] = {"eq", "lt", "le", "unord", "neq", "nlt", "nle", "ord"};
    const xCmpPredicate* objects[] = {&xCMPEQ,  &xCMPLT,  &xCMPLE,  &xCMPUNORD,
                                      &xCMPNEQ, &xCMPNLT, &xCMPNLE, &xCMPORD};
    for (int p = 0; p < 8; ++p)
    {
        const xCmpPredicate* c = objects[p];
        const std::string cmp = std::string("cmp") + predicates[p];
        for (const auto& r : regPairs)
        {
            const int to = r[0], from = r[1];
            const std::string regs = " " + Xmm(to) + "," + Xmm(from);
            s.Add(cmp + "ps" + regs, [c, to, from] { c->EmitPsRegReg(xRegXmm(to), xRegXmm(from)); });
            s.Add(cmp + "ss" + regs, [c, to, from] { c->EmitSsRegReg(xRegXmm(to), xRegXmm(from)); });
        }
        // The double-precision compares go through the general descriptors with p as an explicit
        // immediate, not through the predicate objects. One register pair is enough to tie each
        // number to its name: p = 4 must disassemble as "cmpneqpd xmm3,xmm4".
        s.Add(cmp + "pd xmm3,xmm4", [p] { xCMP.PD.EmitRegRegImm8(xRegXmm(3), xRegXmm(4), u8(p)); });
        s.Add(cmp + "sd xmm3,xmm4", [p] { xCMP.SD.EmitRegRegImm8(xRegXmm(3), xRegXmm(4), u8(p)); });
    }
}

void AddMoves(Sweep& s)
{
    const struct
    {
        const xMovApsInstr* instr;
        // True when memory operands must come out as movaps whatever their address. The integer
        // and double variants are expected as movaps or movups too, since the three families move
        // the same bits and the single-precision encoding needs no prefix byte.
        bool aligned;
    } full[] = {{&xMOVAPS, true},  {&xMOVUPS, false}, {&xMOVDQA, true},
                {&xMOVDQU, false}, {&xMOVAPD, true},  {&xMOVUPD, false}};
    for (const auto& f : full)
    {
        const xMovApsInstr* in = f.instr;
        for (const auto& p : regPairs)
        {
            const int to = p[0], from = p[1];
            const std::string text = "movaps " + Xmm(to) + "," + Xmm(from);
            // The pair {5, 5} passes an empty first text, as copying a register onto itself
            // changes nothing. The second argument still carries the full text, so the case
            // remains identifiable.
            s.Add(to == from ? "" : text, text,
                  [in, to, from] { in->EmitRegReg(xRegXmm(to), xRegXmm(from)); });
        }
        for (const MemForm& form : memForms)
        {
            const MemForm* m = &form;
            // An unaligned move is still expected as movaps when the address is a constant
            // divisible by 16. An absolute displacement ending in 0x20 gives 0x20 & 15 = 0 and so
            // movaps; one ending in 0x24 gives 4 and so movups. With a register in the address the
            // displacement proves nothing about alignment, so movups stays.
            const bool aligned = f.aligned || (m->absolute && (m->disp & 15) == 0);
            const std::string op = aligned ? "movaps " : "movups ";
            s.Add(op + "xmm3," + m->Text(16), [in, m] { in->EmitLoad(xRegXmm(3), m->Untyped()); });
            s.Add(op + m->Text(16) + ",xmm4", [in, m] { in->EmitStore(m->Untyped(), xRegXmm(4)); });
        }
    }
    // Each row fills either mem or reg and leaves the other null. The null tests below are needed,
    // because joining a null pointer to a std::string is undefined. The names carry their trailing
    // space.
    const struct
    {
        const xMovHalfInstr* instr;
        const char* mem;
        const char* reg;
    } halves[] = {{&xMOVH, "movhps ", nullptr},
                  {&xMOVL, "movlps ", nullptr},
                  {&xMOVLHPS, nullptr, "movlhps "},
                  {&xMOVHLPS, nullptr, "movhlps "}};
    for (const auto& h : halves)
    {
        const xMovHalfInstr* in = h.instr;
        if (h.reg)
            for (const auto& p : regPairs)
            {
                const int to = p[0], from = p[1];
                s.Add(h.reg + Xmm(to) + "," + Xmm(from),
                      [in, to, from] { in->EmitRegReg(xRegXmm(to), xRegXmm(from)); });
            }
        if (h.mem)
            for (const MemForm* m : someMemForms)
            {
                // The explicit std::string is needed because two character pointers cannot be
                // added. The width is 8 because these instructions move half of an xmm register.
                s.Add(h.mem + std::string("xmm1,") + m->Text(8),
                      [in, m] { in->EmitLoad(xRegXmm(1), m->Untyped()); });
                s.Add(h.mem + m->Text(8) + ",xmm0", [in, m] { in->EmitStore(m->Untyped(), xRegXmm(0)); });
            }
    }
    for (const auto& x : {std::make_pair(&xPMOVSX, "pmovsx"), std::make_pair(&xPMOVZX, "pmovzx")})
    {
        const xPmovExtendInstr* in = x.first;
        const std::string op = x.second;
        // The memory width is that of the packed source, not of the register: bd widens four bytes
        // to dwords and reads 4 bytes, wd widens four words and reads 8.
        for (const MemForm* m : someMemForms)
        {
            s.Add(op + "bd xmm2," + m->Text(4), [in, m] { in->EmitBD(xRegXmm(2), m->Untyped()); });
            s.Add(op + "wd xmm2," + m->Text(8), [in, m] { in->EmitWD(xRegXmm(2), m->Untyped()); });
        }
        for (const auto& p : regPairs)
        {
            const int to = p[0], from = p[1];
            s.Add(op + "dq " + Xmm(to) + "," + Xmm(from),
                  [in, to, from] { in->EmitDQ(xRegXmm(to), xRegXmm(from)); });
        }
    }
    // One encoder serves both element sizes, with dword choosing between them. It takes the xmm
    // register first in both directions, while the text lists the destination first. With x = 5, r
    // = 3 and dword set, the cases are "pinsrd xmm5,ebx,0x3" and "pextrd ebx,xmm5,0x2". The
    // indexes 3 and 2 are valid for dwords as well as bytes.
    for (int x : {0, 5})
        for (int r : {0, 3, 7})
            for (bool dword : {false, true})
            {
                const std::string w = dword ? "d " : "b ";
                s.Add("pinsr" + w + Xmm(x) + "," + R32(r) + ",0x3",
                      [x, r, dword] { xPINSR.EmitRegReg32Imm8(xRegXmm(x), xReg32(r), 3, dword); });
                s.Add("pextr" + w + R32(r) + "," + Xmm(x) + ",0x2",
                      [x, r, dword] { xPEXTR.EmitRegReg32Imm8(xRegXmm(x), xReg32(r), 2, dword); });
            }
}

// The fixed encoders, each over a few registers and memory forms.
void AddFixed(Sweep& s)
{
    for (const auto& p : regPairs)
    {
        // Here a is the destination number and b the source number, even when they name different
        // register files: {1, 2} gives "movd xmm1,edx" in one case and "movd ecx,xmm2" in the
        // next.
        const int a = p[0], b = p[1];
        const std::string xx = " " + Xmm(a) + "," + Xmm(b), mm = " " + Mm(a) + "," + Mm(b);
        const xRegXmm xa(a), xb(b);
        const xRegMmx ma(a), mb(b);
        const xReg32 ra(a), rb(b);
        s.Add("movd " + Xmm(a) + "," + R32(b), [xa, rb] { xMOVD_Xmm_R32_Impl(xa, rb); });
        s.Add("movd " + R32(a) + "," + Xmm(b), [ra, xb] { xMOVD_R32_Xmm_Impl(ra, xb); });
        s.Add("movd " + Mm(a) + "," + R32(b), [ma, rb] { xMOVD_Mm_R32_Impl(ma, rb); });
        s.Add("movd " + R32(a) + "," + Mm(b), [ra, mb] { xMOVD_R32_Mm_Impl(ra, mb); });
        // Unlike the mm, movss and movsd moves below, this one keeps its text for {5, 5}. A movq
        // between xmm registers clears the upper half of the destination, so even a move onto
        // itself has an effect and cannot be dropped.
        s.Add("movq" + xx, [xa, xb] { xMOVQ_Xmm_Xmm_Impl(xa, xb); });
        s.Add(a == b ? "" : "movq" + mm, "movq" + mm, [ma, mb] { xMOVQ_Mm_Mm_Impl(ma, mb); });
        s.Add("movq2dq " + Xmm(a) + "," + Mm(b), [xa, mb] { xMOVQ2DQ_Impl(xa, mb); });
        s.Add("movdq2q " + Mm(a) + "," + Xmm(b), [ma, xb] { xMOVDQ2Q_Mm_Xmm_Impl(ma, xb); });
        // A scalar register-to-register move leaves the upper part of the destination alone, so
        // with equal registers it does nothing and the first text is empty.
        s.Add(a == b ? "" : "movss" + xx, "movss" + xx, [xa, xb] { xMOVSS_Xmm_Xmm_Impl(xa, xb); });
        s.Add(a == b ? "" : "movsd" + xx, "movsd" + xx, [xa, xb] { xMOVSD_Xmm_Xmm_Impl(xa, xb); });
        s.Add("movmskps " + R32(a) + "," + Xmm(b), [ra, xb] { xMOVMSKPS_Impl(ra, xb); });
        s.Add("shufps" + xx + ",0x1b", [xa, xb] { xSHUFPS_Impl(xa, xb, 0x1B); });
        s.Add("pinsrw " + Xmm(a) + "," + R32(b) + ",0x5", [xa, rb] { xPINSRW_Impl(xa, rb, 5); });
        s.Add("pextrw " + R32(a) + "," + Xmm(b) + ",0x6", [ra, xb] { xPEXTRW_Impl(ra, xb, 6); });
        s.Add("insertps" + xx + ",0x9c", [xa, xb] { xINSERTPS_Impl(xa, xb, 0x9C); });
        s.Add("cvtdq2ps" + xx, [xa, xb] { xCVTDQ2PS_Impl(xa, xb); });
        s.Add("cvttps2dq" + xx, [xa, xb] { xCVTTPS2DQ_Impl(xa, xb); });
        s.Add("cvtss2sd" + xx, [xa, xb] { xCVTSS2SD_Impl(xa, xb); });
        s.Add("cvtsd2ss" + xx, [xa, xb] { xCVTSD2SS_Impl(xa, xb); });
        s.Add("cvttss2si " + R32(a) + "," + Xmm(b), [ra, xb] { xCVTTSS2SI_Impl(ra, xb); });
    }
    for (const MemForm* m : someMemForms)
    {
        // The same address spelled with 4, 8 and 16-byte operand widths; the emitters receive it
        // untyped, so the width in the text has to come from the chosen instruction.
        const std::string d = m->Text(4), q = m->Text(8), x = m->Text(16);
        s.Add("movd xmm3," + d, [m] { xMOVD_Xmm_M32_Impl(xRegXmm(3), m->Untyped()); });
        s.Add("movd " + d + ",xmm3", [m] { xMOVD_M32_Xmm_Impl(m->Untyped(), xRegXmm(3)); });
        s.Add("movd mm3," + d, [m] { xMOVD_Mm_M32_Impl(xRegMmx(3), m->Untyped()); });
        s.Add("movd " + d + ",mm3", [m] { xMOVD_M32_Mm_Impl(m->Untyped(), xRegMmx(3)); });
        s.Add("movq xmm4," + q, [m] { xMOVQ_Xmm_M64_Impl(xRegXmm(4), m->Untyped()); });
        s.Add("movq " + q + ",xmm4", [m] { xMOVQ_M64_Xmm_Impl(m->Untyped(), xRegXmm(4)); });
        s.Add("movq mm4," + q, [m] { xMOVQ_Mm_M64_Impl(xRegMmx(4), m->Untyped()); });
        s.Add("movq " + q + ",mm4", [m] { xMOVQ_M64_Mm_Impl(m->Untyped(), xRegMmx(4)); });
        s.Add("movss xmm5," + d, [m] { xMOVSS_Xmm_M32_Impl(xRegXmm(5), m->Untyped()); });
        s.Add("movss " + d + ",xmm5", [m] { xMOVSS_M32_Xmm_Impl(m->Untyped(), xRegXmm(5)); });
        s.Add("shufps xmm6," + x + ",0xe4", [m] { xSHUFPS_Mem_Impl(xRegXmm(6), m->Untyped(), 0xE4); });
        s.Add("extractps " + d + ",xmm7,0x3", [m] { xEXTRACTPS_Impl(m->Untyped(), xRegXmm(7), 3); });
        s.Add("cvtsi2ss xmm1," + d, [m] { xCVTSI2SS_Mem_Impl(xRegXmm(1), m->Untyped()); });
        s.Add("cvttss2si edx," + d, [m] { xCVTTSS2SI_Mem_Impl(edx, m->Untyped()); });
        s.Add("ldmxcsr " + d, [m] { xLDMXCSR_Impl(m->Untyped()); });
        // Uses the bare address text, because fxsave writes a 512-byte area and the disassembly
        // prints no operand width for it.
        s.Add(std::string("fxsave ") + m->text, [m] { xFXSAVE_Impl(m->Untyped()); });
    }
    s.Add("emms", [] { xEMMS_Impl(); });
}

// The typed forms follow xmmRegTypes of the source; the save area is addressed absolutely.
void AddTypedAndSaveArea(Sweep& s)
{
    const struct
    {
        const xSimdOpcode *floatForm, *intForm;
        const char *floatName, *intName;
    } typed[] = {{&xOR.PS, &xPOR, "orps", "por"},
                 {&xXOR.PS, &xPXOR, "xorps", "pxor"},
                 {&xAND.PS, &xPAND, "andps", "pand"},
                 {&xANDN.PS, &xPANDN, "andnps", "pandn"}};
    for (const auto& t : typed)
        for (s32 type : {0, 1})
        {
            const xSimdOpcode *f = t.floatForm, *i = t.intForm;
            s.Add(std::string(type ? t.floatName : t.intName) + " xmm1,xmm2",
                  [f, i, type]
                  {
                      // The type table is global and is read while emitting, so it is set inside
                      // the callable and not when the case is added. Only the source decides: with
                      // type 1, xmm2 is marked 1 and xmm1 is marked 0, and "orps" is expected;
                      // with type 0 the marks swap and "por" is expected. Opposite marks make a
                      // lookup of the wrong register show up as the wrong mnemonic.
                      xmmRegTypes[2] = type;
                      xmmRegTypes[1] = !type; // the destination's type plays no part
                      xTypedForm(*f, *i, xRegXmm(2)).EmitRegReg(xRegXmm(1), xRegXmm(2));
                      // Back to zero, so cases emitted later do not inherit these types.
                      xmmRegTypes[1] = xmmRegTypes[2] = 0;
                  });
        }
    for (s32 type : {0, 1})
        s.Add(std::string(type ? "movss" : "movd") + " DWORD PTR [eax],xmm6",
              [type]
              {
                  // The stored register's type picks the mnemonic here: 1 expects movss, 0 expects
                  // movd. Both write the same low 32 bits.
                  xmmRegTypes[6] = type;
                  xEmitTypedStore32(xPtr[eax], xRegXmm(6));
                  xmmRegTypes[6] = 0;
              });
    for (int r = 0; r < 8; ++r)
    {
        // The expected address is known just at run time, so the text is built from the real
        // location of slot r. The cast keeps the low 32 bits, which matches the 32-bit absolute
        // operand as long as the save area lies within that range.
        const std::string slot =
            "XMMWORD PTR ds:" + Hex(static_cast<u32>(reinterpret_cast<uptr>(xmmSaveArea[r])));
        s.Add("movaps " + slot + "," + Xmm(r), [r] { xStoreXmmToSaveArea(xRegXmm(r)); });
        s.Add("movaps " + Xmm(r) + "," + slot, [r] { xLoadXmmFromSaveArea(xRegXmm(r)); });
    }
}
} // namespace

// The single entry point of these cases; the helpers above are local to this source, so a new
// group has to be called from here to take part in the sweep. No helper relies on an earlier one,
// so their order affects just the order in which cases are added.
void AddSimdCases(Sweep& s)
{
    AddDescriptors(s);
    AddShifts(s);
    AddCompares(s);
    AddMoves(s);
    AddFixed(s);
    AddTypedAndSaveArea(s);
}
