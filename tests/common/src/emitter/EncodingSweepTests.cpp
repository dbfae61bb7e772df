// Every instruction object over a table of operand forms, decoded by GNU objdump and measured
// against GNU as: the decoded text must match, and no encoding may be longer than the assembler's.
// All cases go through one objdump and one as run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "EncodingSweep.h"

namespace
{
// Builders append deferred emitters to one Sweep, each paired with the text it should decode to
// and, where a length bound applies, text for the assembler. The test then runs the emitters back
// to back into a single buffer and records each case's start and end offsets. It compares the
// decoded instructions in that range with the expected text, and the range's size with the
// distance between assembler labels. The emitted bytes are data for the decoder and are not
// executed, so stack and branch instructions can be swept like the others. Emitters run long after
// their builder returned, so they may hold copies or pointers to static objects, but no references
// to locals.
const char* const regNames32[] = {"eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi"};
const char* const regNames16[] = {"ax", "cx", "dx", "bx", "sp", "bp", "si", "di"};
// The index is the x86 register number, so the order is fixed by the encoding. Byte registers 4 to
// 7 are the high halves ah, ch, dh and bh, not parts of esp to edi.
const char* const regNames8[] = {"al", "cl", "dl", "bl", "ah", "ch", "dh", "bh"};
// Indexed by the 4-bit x86 condition code, with the one spelling objdump prints for each: code 4
// is "e" even where the source would say "z".
const char* const ccNames[] = {"o", "no", "b", "ae", "e", "ne", "be", "a",
                               "s", "ns", "p", "np", "l", "ge", "le", "g"};

// A size other than 1 or 2 falls through to the 32-bit names; id must be 0 to 7.
std::string RegName(int size, int id)
{
    return size == 1 ? regNames8[id] : size == 2 ? regNames16[id] : regNames32[id];
}

// An immediate as objdump shows it: truncated to the operand width.
std::string Imm(int size, s32 v)
{
    return Hex(size == 1 ? u8(v) : size == 2 ? u16(v) : u32(v));
}

// One register of a runtime width, handed to a generic callable as its static type.
template <class F>
void WithReg(int size, int id, F&& f)
{
    // The branch is chosen at run time, but f is instantiated for all three register types, so its
    // body has to compile for each of them even if a given call uses one width.
    if (size == 1)
        f(xReg8(id));
    else if (size == 2)
        f(xReg16(id));
    else
        f(xReg32(id));
}

// Leaves xReg8 out of the instantiation, for instructions that have no byte-sized form of this
// operand, such as the destination of MOVSX or the source of SHLD.
template <class F>
void WithReg16or32(int size, int id, F&& f)
{
    if (size == 2)
        f(xReg16(id));
    else
        f(xReg32(id));
}

// One register operand to sweep: width in bytes and register number.
struct RegPick
{
    int size, id;
};
// Register 0 is here at each width because the accumulator has its own short immediate opcodes.
// Registers 4 and 5 are esp and ebp at 32 bits, while byte registers 4 and 7 are ah and bh.
const RegPick regPicks[] = {{4, 0}, {4, 1}, {4, 4}, {4, 5}, {4, 7}, {2, 0},
                            {2, 1}, {2, 6}, {1, 0}, {1, 2}, {1, 4}, {1, 7}};

// 0xFFF0 is -16 in a 16-bit operand: the short form once truncated.
const s32 immediates[] = {0,      1,       0x7F,       -0x80,           0x80,  -0x81,
                          0x1000, -0x1000, 0x12345678, s32(0xFFFFFFF0), 0xFFF0};

// Replaces each "@N" with the absolute address start + N, in objdump's hex. With start 0x10, "jmp
// @5" becomes "jmp 0x15"; with start 0x200, "@-300" becomes 0xd4. An '@' must be followed by a
// number, or std::stol throws.
std::string ExpandAddresses(const std::string& text, size_t start)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] != '@')
        {
            out += text[i];
            continue;
        }
        size_t len = 0;
        const long rel = std::stol(text.substr(i + 1), &len);
        out += Hex(static_cast<u32>(static_cast<long>(start) + rel));
        // len counts the sign and digits; the '@' itself is passed by the loop's own increment.
        i += len;
    }
    return out;
}

// Queues the eight two-operand arithmetic instructions over register, immediate and memory
// operands.
void AddGroup1(Sweep& s)
{
    const struct
    {
        const xGroup1Instr* instr;
        const char* name;
    } group1[] = {{&xADD, "add"}, {&xOR, "or"},   {&xADC, "adc"}, {&xSBB, "sbb"},
                  {&xAND, "and"}, {&xSUB, "sub"}, {&xXOR, "xor"}, {&xCMP, "cmp"}};
    for (const auto& g : group1)
    {
        const std::string op = std::string(g.name) + " ";
        // Copying the pointer matters: group1 is gone by the time the emitters run, while the
        // instruction object it points to is not.
        const xGroup1Instr* in = g.instr;
        for (const RegPick& d : regPicks)
        {
            // Adding 3 modulo 8 never gives the destination itself, so swapped operands show up in
            // the decoded text. For esp (4) the source is edi (7), and for edi (7) it wraps to edx
            // (2).
            const int src = (d.id + 3) % 8;
            s.Add(op + RegName(d.size, d.id) + "," + RegName(d.size, src), [in, d, src]
                  { WithReg(d.size, d.id, [&](auto r) { in->EmitRegReg(r, decltype(r)(src)); }); });
            for (s32 v : immediates)
            {
                // The adjusted value goes to both the expected text and the emitter, so the two
                // agree. For CMP on al, 0x12345678 is passed as 0x78; the other instructions get
                // the full value and the text alone is truncated.
                const s32 imm = in == &xCMP ? ComparedImm(d.size, v) : v;
                s.Add(op + RegName(d.size, d.id) + "," + Imm(d.size, imm),
                      [in, d, imm] { WithReg(d.size, d.id, [&](auto r) { in->EmitRegImm(r, imm); }); });
            }
        }
        for (const MemForm& form : memForms)
        {
            // Points into the static table, so it outlives this loop; the address of a loop-local
            // copy would not.
            const MemForm* m = &form;
            s.Add(op + "ecx," + m->Text(4), [in, m] { in->EmitRegMem(ecx, m->Untyped()); });
            s.Add(op + m->Text(4) + ",eax", [in, m] { in->EmitMemReg(m->Untyped(), eax); });
            // 0x12345 needs a full 32-bit immediate, while the -2 of the next case fits a
            // sign-extended byte and decodes as 0xfffffffe. The length bound makes the second one
            // use the short form.
            s.Add(op + m->Text(4) + ",0x12345", [in, m] { in->EmitMemImm(m->Sized(4), 0x12345); });
            s.Add(op + m->Text(4) + ",0xfffffffe", [in, m] { in->EmitMemImm(m->Sized(4), -2); });
        }
        for (const MemForm* m : someMemForms)
            for (int size : {1, 2})
            {
                // Register 2 is dl or dx, not an accumulator, so no accumulator-specific encoding
                // comes into play.
                const std::string r = RegName(size, 2);
                s.Add(op + r + "," + m->Text(size), [in, m, size]
                      { WithReg(size, 2, [&](auto reg) { in->EmitRegMem(reg, m->Untyped()); }); });
                s.Add(op + m->Text(size) + "," + r, [in, m, size]
                      { WithReg(size, 2, [&](auto reg) { in->EmitMemReg(m->Untyped(), reg); }); });
                // At 16 bits, 0xFFF0 equals -16 and fits the sign-extended byte form, while 0x1234
                // does not. At 8 bits the same values are expected as 0xf0 and 0x34.
                for (s32 v : {5, 0x1234, -3, 0xFFF0})
                {
                    const s32 imm = in == &xCMP ? ComparedImm(size, v) : v;
                    s.Add(op + m->Text(size) + "," + Imm(size, imm),
                          [in, m, size, imm] { in->EmitMemImm(m->Sized(size), imm); });
                }
            }
    }
}

// A shift by one has its own opcode without an immediate byte, and its count is expected as plain
// "1"; other counts are in hex, so 31 gives "0x1f".
std::string ShiftCount(int n)
{
    return n == 1 ? "1" : Hex(n);
}

// Queues the shifts and rotates, then the one-operand arithmetic instructions.
void AddGroups2And3(Sweep& s)
{
    const struct
    {
        const xShiftInstr* instr;
        const char* name;
    } shifts[] = {{&xROL, "rol"}, {&xROR, "ror"}, {&xRCL, "rcl"}, {&xRCR, "rcr"},
                  {&xSHL, "shl"}, {&xSHR, "shr"}, {&xSAR, "sar"}};
    for (const auto& sh : shifts)
    {
        const std::string op = std::string(sh.name) + " ";
        const xShiftInstr* in = sh.instr;
        for (const RegPick& r : regPicks)
        {
            s.Add(op + RegName(r.size, r.id) + ",cl",
                  [in, r] { WithReg(r.size, r.id, [&](auto reg) { in->EmitRegCl(reg); }); });
            // A count of 0 must emit nothing, hence the empty expected text. The assembler text
            // still carries the zero count, because an empty string there would mean no length
            // bound.
            for (int n : {0, 1, 4, 31})
                s.Add(n ? op + RegName(r.size, r.id) + "," + ShiftCount(n) : "",
                      op + RegName(r.size, r.id) + "," + Hex(n),
                      [in, r, n] { WithReg(r.size, r.id, [&](auto reg) { in->EmitRegImm(reg, u8(n)); }); });
        }
        for (const MemForm* m : someMemForms)
            for (int size : {1, 2, 4})
                for (int n : {0, 1, 5})
                    s.Add(n ? op + m->Text(size) + "," + ShiftCount(n) : "",
                          op + m->Text(size) + "," + Hex(n),
                          [in, m, size, n] { in->EmitMemImm(m->Sized(size), u8(n)); });
    }

    const struct
    {
        const xUnaryInstr* instr;
        const char* name;
    } unary[] = {{&xNOT, "not"}, {&xNEG, "neg"}, {&xMUL, "mul"}, {&xDIV, "div"}};
    for (const auto& u : unary)
    {
        const std::string op = std::string(u.name) + " ";
        const xUnaryInstr* in = u.instr;
        for (const RegPick& r : regPicks)
            s.Add(op + RegName(r.size, r.id),
                  [in, r] { WithReg(r.size, r.id, [&](auto reg) { in->EmitReg(reg); }); });
        for (const MemForm* m : someMemForms)
            for (int size : {1, 2, 4})
                s.Add(op + m->Text(size), [in, m, size] { in->EmitMem(m->Sized(size)); });
    }
    // These three go through their own objects rather than the unary table, and are swept over
    // registers.
    for (const RegPick& r : regPicks)
    {
        s.Add("idiv " + RegName(r.size, r.id),
              [r] { WithReg(r.size, r.id, [&](auto reg) { xIDIV.EmitReg(reg); }); });
        s.Add("inc " + RegName(r.size, r.id),
              [r] { WithReg(r.size, r.id, [&](auto reg) { xINC.EmitReg(reg); }); });
        s.Add("dec " + RegName(r.size, r.id),
              [r] { WithReg(r.size, r.id, [&](auto reg) { xDEC.EmitReg(reg); }); });
    }
    // The one-operand IMUL: the text names the memory operand alone, as the accumulator is
    // implied.
    for (const MemForm* m : someMemForms)
        for (int size : {1, 2, 4})
            s.Add("imul " + m->Text(size), [m, size] { xIMUL.EmitMem(m->Sized(size)); });
}

// Queues MOV, MOVSX, MOVZX and LEA, including the cases where a shorter or different instruction,
// or none, is expected.
void AddMoves(Sweep& s)
{
    for (const RegPick& d : regPicks)
    {
        const std::string dst = RegName(d.size, d.id);
        // Moving a register to itself must emit nothing. For a destination numbered 0 the list
        // holds 0 twice, which merely repeats that case.
        for (int src : {0, 3, d.id})
            s.Add(src == d.id ? "" : "mov " + dst + "," + RegName(d.size, src),
                  "mov " + dst + "," + RegName(d.size, src),
                  [d, src] { WithReg(d.size, d.id, [&](auto r) { xEmitMovRegReg(r, decltype(r)(src)); }); });
        for (s32 imm : {0, 5, -1, 0x12345678})
            for (bool keep : {false, true})
            {
                const std::string text = "mov " + dst + "," + Imm(d.size, imm);
                // Zero becomes XOR only when keep is false, because XOR overwrites the flags and
                // MOV leaves them alone. With keep true the plain MOV of 0 is expected.
                s.Add(imm == 0 && !keep ? "xor " + dst + "," + dst : text, text,
                      [d, imm, keep]
                      { WithReg(d.size, d.id, [&](auto r) { xEmitMovRegImm(r, imm, keep); }); });
            }
        for (const MemForm* m : someMemForms)
        {
            // The accumulator with an absolute address takes the moffs forms, spelt without a size word.
            const std::string mem = d.id == 0 && m->absolute ? m->text : m->Text(d.size);
            s.Add("mov " + mem + "," + dst,
                  [d, m] { WithReg(d.size, d.id, [&](auto r) { xMOV.EmitMemReg(m->Untyped(), r); }); });
            s.Add("mov " + dst + "," + mem,
                  [d, m] { WithReg(d.size, d.id, [&](auto r) { xMOV.EmitRegMem(r, m->Untyped()); }); });
        }
    }
    for (const MemForm& form : memForms)
    {
        const MemForm* m = &form;
        s.Add("mov " + (m->absolute ? std::string(m->text) : m->Text(4)) + ",eax",
              [m] { xMOV.EmitMemReg(m->Untyped(), eax); });
        // The moffs load exists for the accumulator alone, so ebx decodes with the size word even
        // for absolute addresses, unlike the eax store above.
        s.Add("mov ebx," + m->Text(4), [m] { xMOV.EmitRegMem(ebx, m->Untyped()); });
    }
    s.Add("mov edi,esi", [] { xMOV.EmitReg32Reg32(edi, esi); });
    s.Add("", "mov esi,esi", [] { xMOV.EmitReg32Reg32(esi, esi); });
    for (const MemForm* m : someMemForms)
        for (int size : {1, 2, 4})
            for (s32 imm : {0, -2, 0x1234567})
                s.Add("mov " + m->Text(size) + "," + Imm(size, imm),
                      [m, size, imm] { xMOV.EmitMemImm(m->Sized(size), imm); });
    // Register 1 is ecx. The assembler's MOV takes five bytes and the expected XOR two, which the
    // length check accepts, since shorter is allowed.
    s.Add("xor ecx,ecx", "mov ecx,0x0", [] { xMOV_R32_Imm32(1, 0); });
    s.Add("mov ecx,0x5", [] { xMOV_R32_Imm32(1, 5); });

    const struct
    {
        const xMovExtendInstr* instr;
        const char* name;
    } ext[] = {{&xMOVSX, "movsx"}, {&xMOVZX, "movzx"}};
    for (const auto& e : ext)
    {
        const std::string op = std::string(e.name) + " ";
        const xMovExtendInstr* in = e.instr;
        for (int size : {2, 4})
            for (int dst : {0, 7})
            {
                const std::string d = RegName(size, dst);
                // bh is register 7, a high-half byte register, so the source must decode as bh and
                // not as part of edi.
                s.Add(op + d + ",bh",
                      [in, size, dst] { WithReg16or32(size, dst, [&](auto r) { in->EmitRegReg8(r, bh); }); });
                for (const MemForm* m : someMemForms)
                    s.Add(op + d + "," + m->Text(1), [in, size, dst, m]
                          { WithReg16or32(size, dst, [&](auto r) { in->EmitRegMem8(r, m->Untyped()); }); });
            }
        // The 16-bit source is swept with 32-bit destinations only, where extending it changes the
        // width.
        s.Add(op + "edx,si", [in] { in->EmitRegReg16(edx, si); });
        for (const MemForm* m : someMemForms)
            s.Add(op + "ebp," + m->Text(2), [in, m] { in->EmitRegMem16(ebp, m->Untyped()); });
    }

    // LEA with the flags kept: a true LEA, except that no displacement leaves a plain MOV and an
    // absolute address a MOV of the immediate.
    for (int dst : {0, 1, 4, 5, 7})
    {
        const std::string d = RegName(4, dst);
        // MOV with a 32-bit immediate is five bytes against six for LEA with an absolute address,
        // and it leaves the flags alone too.
        s.Add("mov " + d + ",0x1234", "lea " + d + ",[0x1234]",
              [dst] { xLEA.Emit(xReg32(dst), xMemOperand::FromDisp(0x1234), true); });
        for (const MemForm& form : memForms)
        {
            const MemForm* m = &form;
            // Absolute addresses become a MOV of the immediate, which the case before this loop
            // covers.
            if (m->absolute)
                continue;
            // True for [eax], [ebp+0x0] and [esp]. With destination ebp, [ebp+0x0] must then emit
            // nothing; with eax it becomes "mov eax,ebp". [edx*8+0x0] has an index and stays a
            // LEA.
            const bool plainMove = m->index < 0 && m->disp == 0;
            const std::string lea = "lea " + d + "," + m->text;
            s.Add(!plainMove       ? lea
                  : m->base == dst ? ""
                                   : "mov " + d + "," + RegName(4, m->base),
                  lea, [dst, m] { xLEA.Emit(xReg32(dst), m->Untyped(), true); });
        }
    }
    // The flag-clobbering shortcuts.
    static const struct
    {
        // A newline separates two expected instructions. When eax is itself the index, as in
        // [ecx+eax*1], a MOV into eax would destroy it before the ADD, so a real LEA is expected
        // there.
        const char* expect;
        const char* asmText;
        // A function, so the operand is built when the case is emitted.
        xMemOperand (*mem)();
    } shortcuts[] = {
        {"xor eax,eax", "lea eax,[0x0]", [] { return xMemOperand::FromDisp(0); }},
        {"mov eax,0x10", "lea eax,[0x10]", [] { return xMemOperand::FromDisp(0x10); }},
        {"mov eax,ecx", "lea eax,[ecx]", [] { return xPtr[ecx]; }},
        {"", "lea eax,[eax]", [] { return xPtr[eax]; }},
        {"mov eax,ebp\nadd eax,0xffffff80", "lea eax,[ebp-0x80]", [] { return xPtr[ebp.SubDisp(0x80)]; }},
        {"mov eax,ecx\nshl eax,0x3", "lea eax,[ecx*8+0x0]", [] { return xPtr[ecx.MulFactor(8)]; }},
        {"lea eax,[ecx*8+0x4]", "lea eax,[ecx*8+0x4]", [] { return xPtr[ecx.MulFactor(8)].AddDisp(4); }},
        {"mov eax,esp", "lea eax,[esp]", [] { return xPtr[esp]; }},
        {"mov eax,esp\nadd eax,0x100", "lea eax,[esp+0x100]", [] { return xPtr[esp.AddDisp(0x100)]; }},
        {"mov eax,ecx\nadd eax,edx", "lea eax,[ecx+edx*1]", [] { return xPtr[ecx.AddReg(edx)]; }},
        {"add eax,edx", "lea eax,[eax+edx*1]", [] { return xPtr[eax.AddReg(edx)]; }},
        {"lea eax,[ecx+eax*1]", "lea eax,[ecx+eax*1]", [] { return xPtr[ecx.AddReg(eax)]; }},
        {"lea eax,[ecx+edx*2]", "lea eax,[ecx+edx*2]", [] { return xPtr[ecx.AddReg(edx).AddReg(edx)]; }},
        {"lea eax,[ecx+ecx*2]", "lea eax,[ecx+ecx*2]", [] { return xPtr[ecx.MulFactor(3)]; }},
    };
    // The final false permits sequences that change the flags. With empty assembler text there is
    // no length bound: "mov eax,ebp" plus "add eax,0xffffff80" takes five bytes where one LEA
    // takes three.
    for (const auto& c : shortcuts)
        s.Add(c.expect, "", [mem = c.mem] { xLEA.Emit(eax, mem(), false); });
}

void AddConditionalsAndTests(Sweep& s)
{
    const xCmovInstr* cmov = &xCMOV.A;
    const xSetccInstr* set = &xSET.A;
    for (int i = 0; i < 20; ++i)
    {
        // The name is looked up from the object's own cc. Twenty entries share sixteen condition
        // codes, so some codes are swept more than once.
        const std::string cc = ccNames[cmov[i].cc];
        s.Add("cmov" + cc + " eax,edi", [cmov, i] { cmov[i].EmitRegReg(eax, edi); });
        s.Add("cmov" + cc + " si,ax", [cmov, i] { cmov[i].EmitRegReg(si, ax); });
        // Form 12 is [esp+eax*4-0x10], which needs a SIB byte and a displacement; form 1, used
        // below, is [ebp+0x0], where a zero displacement byte has to be encoded.
        s.Add("cmov" + cc + " ebx," + memForms[12].Text(4),
              [cmov, i] { cmov[i].EmitRegMem(ebx, memForms[12].Untyped()); });
        s.Add("cmov" + cc + " dx," + memForms[1].Text(2),
              [cmov, i] { cmov[i].EmitRegMem(dx, memForms[1].Untyped()); });
        for (int r : {0, 3, 7})
            s.Add("set" + std::string(ccNames[set[i].cc]) + " " + RegName(1, r),
                  [set, i, r] { set[i].EmitReg(xReg8(r)); });
    }
    s.Add("bsf eax,ecx", [] { xBSF.EmitRegReg(eax, ecx); });
    s.Add("bsr ebp,esp", [] { xBSR.EmitRegReg(ebp, esp); });
    s.Add("bsr di,ax", [] { xBSR.EmitRegReg(di, ax); });
    for (const MemForm* m : someMemForms)
        for (int size : {2, 4})
            for (int n : {0, 1, 8})
            {
                const std::string r = RegName(size, 1);
                for (const auto& sh : {std::make_pair(&xSHLD, "shld "), std::make_pair(&xSHRD, "shrd ")})
                {
                    const std::string text = sh.second + m->Text(size) + "," + r + "," + Hex(n);
                    const xDoubleShiftInstr* in = sh.first;
                    // As with the plain shifts, a zero count must emit nothing while the assembler
                    // text keeps it for the bound.
                    s.Add(n ? text : "", text,
                          [in, m, size, n] {
                              WithReg16or32(size, 1,
                                            [&](auto reg) { in->EmitMemRegImm(m->Untyped(), reg, u8(n)); });
                          });
                }
            }

    s.Add("test eax,ecx", [] { xTEST.EmitReg32Reg32(eax, ecx); });
    s.Add("test ebp,esp", [] { xTEST.EmitRegReg(ebp, esp); });
    s.Add("test si,dx", [] { xTEST.EmitRegReg(si, dx); });
    for (const RegPick& r : regPicks)
        for (s32 v : {1, 0x80, 0x12345678})
        {
            // TEST has no sign-extended byte immediate, so wider operands carry a full-width one.
            // 0x12345678 is passed as 0x78 for a byte register and 0x5678 for a 16-bit one.
            const s32 imm = ComparedImm(r.size, v);
            s.Add("test " + RegName(r.size, r.id) + "," + Imm(r.size, imm),
                  [r, imm] { WithReg(r.size, r.id, [&](auto reg) { xTEST.EmitRegImm(reg, imm); }); });
        }
    for (const MemForm* m : someMemForms)
        for (int size : {1, 2, 4})
        {
            // 0x4321 is too wide for a byte and becomes 0x21; at 16 and 32 bits it passes
            // unchanged.
            const s32 imm = ComparedImm(size, 0x4321);
            s.Add("test " + m->Text(size) + "," + Imm(size, imm),
                  [m, size, imm] { xTEST.EmitMemImm(m->Sized(size), imm); });
        }
}

// Queues stack operations and indirect jumps and calls, whose operands are always 32 bits wide
// here.
void AddStackAndBranches(Sweep& s)
{
    for (int r = 0; r < 8; ++r)
    {
        s.Add("push " + RegName(4, r), [r] { xEmitPushReg(xReg32(r)); });
        s.Add("pop " + RegName(4, r), [r] { xEmitPopReg(xReg32(r)); });
        s.Add("jmp " + RegName(4, r), [r] { xJMP.EmitReg(xReg32(r)); });
        s.Add("call " + RegName(4, r), [r] { xCALL.EmitReg(xReg32(r)); });
    }
    for (const MemForm& form : memForms)
    {
        const MemForm* m = &form;
        s.Add("jmp " + m->Text(4), [m] { xJMP.EmitMem(m->Untyped()); });
        s.Add("call " + m->Text(4), [m] { xCALL.EmitMem(m->Untyped()); });
    }
    s.Add("push 0x12345678", [] { xEmitPushImm32(0x12345678); });
    s.Add("leave", [] { xEmitLeave(); });
    s.Add("ret", [] { xEmitRet(); });
    s.Add("cdq", [] { xEmitCdq(); });
    s.Add("cwde", [] { xEmitCwde(); });
    s.Add("lahf", [] { xEmitLahf(); });
}

// Relative jumps: no length bound from the assembler (it cannot know the target's distance), but
// the decoded targets must be right. These come last, so targets up to 300 bytes back exist.
void AddJumps(Sweep& s)
{
    // -1 stands for the unconditional jump; 0 to 15 are the condition codes.
    for (int cc = -1; cc < 16; ++cc)
    {
        const std::string j = cc < 0 ? "jmp " : "j" + std::string(ccNames[cc]) + " ";
        // A short jump is two bytes either way. A near JMP is one opcode byte plus four of
        // displacement, and a near Jcc has a two-byte opcode, hence 5 and 6.
        const int len8 = 2, len32 = cc < 0 ? 5 : 6;
        // The target lies after the jump and three one-byte NOPs, so 2 + 3 gives start + 5.
        // SetTarget has to come after the NOPs, since it binds the jump to the current position.
        s.Add(j + "@" + std::to_string(len8 + 3) + "\nnop\nnop\nnop", "",
              [cc]
              {
                  xForwardJump jump(1, cc);
                  for (int i = 0; i < 3; ++i)
                      xWrite8(0x90);
                  jump.SetTarget();
              });
        s.Add(j + "@" + std::to_string(len32 + 1) + "\nnop", "",
              [cc]
              {
                  xForwardJump jump(4, cc);
                  xWrite8(0x90);
                  jump.SetTarget();
              });
        // The jump goes back to the NOP at the case's start. It begins at offset 1 and ends at 3
        // in its short form, so its displacement is -3.
        s.Add("nop\n" + j + "@0", "",
              [cc]
              {
                  u8* start = xGetPtr();
                  xWrite8(0x90);
                  xEmitJumpToShort(cc, start);
              });
        // A signed byte cannot reach 300 bytes back, so the right target is possible only if the
        // emitter switches to the near form.
        s.Add(j + "@-300", "", [cc] { xEmitJumpToShort(cc, xGetPtr() - 300); });
        // Displacements count from the end of the instruction: 2 + 0x10 gives start + 18. The near
        // case below gives 6 - 32 = -26 for a Jcc and -27 for JMP.
        s.Add(j + "@" + std::to_string(len8 + 0x10), "", [cc] { xEmitJccRel8(cc, 0x10); });
        s.Add(j + "@" + std::to_string(len32 - 0x20), "", [cc] { xEmitJccRel32(cc, -0x20); });
    }
    s.Add("call @256", "", [] { xCALL_Func(xGetPtr() + 256); });
}

// Returns true on exit status zero. The parentheses make the redirection cover a whole "as && nm"
// chain; without them only the last command's errors would reach errFile. errors is filled on
// success as well.
bool RunTool(const std::string& command, std::string& errors, const std::string& errFile)
{
    const int rc = std::system(("(" + command + ") 2>" + errFile).c_str());
    std::ifstream err(errFile);
    std::stringstream ss;
    ss << err.rdbuf();
    errors = ss.str();
    return rc == 0;
}

// Drops leading and trailing spaces and shrinks inner runs to one, so "mov    eax,ecx " compares
// equal to "mov eax,ecx".
std::string Normalise(const std::string& insn)
{
    std::string out;
    for (char c : insn)
        if (c != ' ' || (!out.empty() && out.back() != ' '))
            out += c;
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

// Needs objdump, as and nm on the path and a writable /tmp. Setup and tool failures stop the test
// through ASSERT, while mismatches use EXPECT, so one run reports every differing case.
TEST(EmitterSweep, ObjdumpDecodesEveryFormAndNoneIsLongerThanAs)
{
    Sweep sweep;
    AddGroup1(sweep);
    AddGroups2And3(sweep);
    AddMoves(sweep);
    AddConditionalsAndTests(sweep);
    AddStackAndBranches(sweep);
    AddSimdCases(sweep);
    AddFlatCases(sweep);
    AddJumps(sweep);

    std::vector<u8> code(1 << 20, 0xCC);
    // Must precede the first emitter, as all of them write at the current pointer and take their
    // offsets from it.
    xSetPtr(code.data());
    for (SweepCase& c : sweep.cases)
    {
        c.start = xGetPtr() - code.data();
        c.emit();
        c.end = xGetPtr() - code.data();
        // Checked after each case, so more than 64 bytes are left before the next one starts
        // writing.
        ASSERT_LT(c.end, code.size() - 64);
    }
    const size_t total = sweep.cases.back().end;

    char dir[] = "/tmp/emitter_sweep_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    // mkdtemp replaces the X's in place, so the path is copied only after the call.
    const std::string d = dir;
    {
        // The inner scope closes both streams, which flushes them before the tools open the files.
        std::ofstream bin(d + "/code.bin", std::ios::binary);
        bin.write(reinterpret_cast<const char*>(code.data()), static_cast<std::streamsize>(total));
        std::ofstream src(d + "/ref.s");
        src << ".intel_syntax noprefix\n";
        // Each label carries its case number, and cases without assembler text add neither label
        // nor bytes. Neighbouring labels therefore enclose exactly one case's reference code, with
        // cend closing the last.
        for (size_t i = 0; i < sweep.cases.size(); ++i)
            if (!sweep.cases[i].asmText.empty())
                src << "c" << i << ":\n" << sweep.cases[i].asmText << "\n";
        src << "cend:\n";
    }
    std::string errors;
    // An x86 instruction is at most 15 bytes, so a width of 16 keeps each on one line and the
    // parser below meets no continuation lines.
    ASSERT_TRUE(RunTool("objdump -D -b binary -m i386 -M intel --insn-width=16 " + d + "/code.bin > " + d +
                            "/code.txt",
                        errors, d + "/err.txt"))
        << errors;
    ASSERT_TRUE(
        RunTool("as --32 -o " + d + "/ref.o " + d + "/ref.s && nm " + d + "/ref.o > " + d + "/ref.sym",
                errors, d + "/err.txt"))
        << errors;

    // Decoded instructions by address.
    std::map<size_t, std::string> decoded;
    {
        std::ifstream in(d + "/code.txt");
        std::string line;
        while (std::getline(in, line))
        {
            // An instruction line is address, colon, tab, bytes, tab, text: "1a:", "89 c8" and
            // "mov eax,ecx" give key 0x1a. Headers lack these separators and are skipped.
            const size_t colon = line.find(":\t");
            const size_t tab = line.find('\t', colon + 2);
            if (colon == std::string::npos || tab == std::string::npos)
                continue;
            decoded[std::stoul(line.substr(0, colon), nullptr, 16)] = Normalise(line.substr(tab + 1));
        }
    }
    // Reference lengths from the assembler's labels.
    std::map<std::string, size_t> labels;
    {
        // nm prints address, type and name, with the address in hex.
        std::ifstream in(d + "/ref.sym");
        std::string addr, type, name;
        while (in >> addr >> type >> name)
            labels[name] = std::stoul(addr, nullptr, 16);
    }
    std::vector<size_t> labelled;
    for (size_t i = 0; i < sweep.cases.size(); ++i)
        if (!sweep.cases[i].asmText.empty())
            labelled.push_back(i);

    for (size_t k = 0; k < sweep.cases.size(); ++k)
    {
        const SweepCase& c = sweep.cases[k];
        std::string got;
        // Collects the instructions that start inside [start, end). For a case that emitted
        // nothing the range is empty, and so is the text it is compared with.
        for (auto it = decoded.lower_bound(c.start); it != decoded.end() && it->first < c.end; ++it)
            got += (got.empty() ? "" : "\n") + it->second;
        if (c.end > c.start)
        {
            // Catches lost alignment: if an earlier case decoded too long, it swallows this case's
            // first byte and no instruction begins here.
            EXPECT_TRUE(decoded.count(c.start)) << "no instruction starts at case " << k << ": " << c.expect;
        }
        EXPECT_EQ(got, ExpandAddresses(c.expect, c.start)) << "case " << k << " (" << c.asmText << ")";
    }
    for (size_t n = 0; n < labelled.size(); ++n)
    {
        const SweepCase& c = sweep.cases[labelled[n]];
        const std::string next = n + 1 < labelled.size() ? "c" + std::to_string(labelled[n + 1]) : "cend";
        // With c7 at 0x10 and the next label c9 at 0x13, case 7 may take at most three bytes.
        const size_t asLength = labels.at(next) - labels.at("c" + std::to_string(labelled[n]));
        EXPECT_LE(c.end - c.start, asLength) << c.asmText;
    }
    if (std::system(("rm -rf " + d).c_str()) != 0)
        ADD_FAILURE() << "could not remove " << d;
    // A floor on the case count, so that a list which lost most of its cases does not pass for
    // lack of anything to compare.
    EXPECT_GT(sweep.cases.size(), 2000u) << sweep.cases.size();
}
} // namespace
