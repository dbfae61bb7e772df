/*
 * Turns one upper or lower VU micro instruction into a text line for VU0 or VU1. The four entry
 * functions at the end index a table by part of the word; some rows step through extension tables
 * before reaching a printer. A printer is an instance of print, which hands its microOps row to
 * render, and render writes the header, the mnemonic and then the operand pieces that the row's
 * Operands value asks for. Unit carries the registers, the buffer and the layout through all of
 * this. Each unit has its own line buffer, overwritten by the next call for that unit, and header
 * has to run before anything is appended.
 */
#include "VuMicroDisassembler.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "VU/BaseVuCpuProvider.h"
#include "DisasmNames.h"
#include "VU/VuRegisters.h"

// The two buffers must keep the same size: the writers reach them through a plain pointer and use
// sizeof(disVu0MicroLine) as the limit for both.
char disVu0MicroLine[1024];
char disVu1MicroLine[1024];

namespace
{
// Operand lists, in printed order.
enum class Operands : u8
{
    FdFsFt,
    // Prints the accumulator between destination and sources, since the multiply-add forms read it
    // as an implied operand.
    FdAccFsFt,
    FdFsBc,
    FdAccFsBc,
    FdFsI,
    FdFsQ,
    FdAccFsI,
    FdAccFsQ,
    AccFsFt,
    AccFsBc,
    AccFsI,
    AccFsQ,
    FtFs,
    // Prints the same as FtFs but has its own value so that render can recognise a MOVE that moves
    // nothing.
    Move,
    // Separate from the broadcast lists because it has no destination register to print.
    Clip,
    None,
    Lq,
    Sq,
    FtIs,
    FsIt,
    ItImmIs,
    ItIs,
    IdIsIt,
    Iaddi,
    // Differs from Iaddi in its immediate, which has 15 bits split over two places in the word.
    Iaddiu,
    FsfFtf,
    Ftf,
    Mtir,
    RFt,
    RFsf,
    Mfp,
    Fs,
    Fsf,
    It,
    Is,
    Fceq,
    Fcand,
    Fcset,
    Fcget,
    Fseq,
    Fsset,
    Fmeq,
    B,
    Bal,
    Ib,
};

// One row of the instruction list: what render needs to know about an operation apart from the
// word itself.
struct MicroOp
{
    // Also read as data: broadcastField takes the field of ft from its last letter, so a broadcast
    // row must keep its x, y, z or w ending.
    const char* mnemonic;
    Operands operands;
    bool dest; // printed with the destination suffix
};

// clang-format off
#define DIS_VU_MICRO_OPS(X) \
    X(ADDx, FdFsBc, 1) X(ADDy, FdFsBc, 1) X(ADDz, FdFsBc, 1) X(ADDw, FdFsBc, 1) \
    X(SUBx, FdFsBc, 1) X(SUBy, FdFsBc, 1) X(SUBz, FdFsBc, 1) X(SUBw, FdFsBc, 1) \
    X(MADDx, FdAccFsBc, 1) X(MADDy, FdAccFsBc, 1) X(MADDz, FdAccFsBc, 1) X(MADDw, FdAccFsBc, 1) \
    X(MSUBx, FdAccFsBc, 1) X(MSUBy, FdAccFsBc, 1) X(MSUBz, FdAccFsBc, 1) X(MSUBw, FdAccFsBc, 1) \
    X(MAXx, FdFsBc, 1) X(MAXy, FdFsBc, 1) X(MAXz, FdFsBc, 1) X(MAXw, FdFsBc, 1) \
    X(MINIx, FdFsBc, 1) X(MINIy, FdFsBc, 1) X(MINIz, FdFsBc, 1) X(MINIw, FdFsBc, 1) \
    X(MULx, FdFsBc, 1) X(MULy, FdFsBc, 1) X(MULz, FdFsBc, 1) X(MULw, FdFsBc, 1) \
    X(MULq, FdFsQ, 1) X(MAXi, FdFsI, 1) X(MULi, FdFsI, 1) X(MINIi, FdFsI, 1) \
    X(ADDq, FdFsQ, 1) X(MADDq, FdAccFsQ, 1) X(ADDi, FdFsI, 1) X(MADDi, FdAccFsI, 1) \
    X(SUBq, FdFsQ, 1) X(MSUBq, FdAccFsQ, 1) X(SUBi, FdFsI, 1) X(MSUBi, FdAccFsI, 1) \
    X(ADD, FdFsFt, 1) X(MADD, FdAccFsFt, 1) X(MUL, FdFsFt, 1) X(MAX, FdFsFt, 1) \
    X(SUB, FdFsFt, 1) X(MSUB, FdAccFsFt, 1) X(OPMSUB, FdFsFt, 1) X(MINI, FdFsFt, 1) \
    X(ADDAx, AccFsBc, 1) X(ADDAy, AccFsBc, 1) X(ADDAz, AccFsBc, 1) X(ADDAw, AccFsBc, 1) \
    X(SUBAx, AccFsBc, 1) X(SUBAy, AccFsBc, 1) X(SUBAz, AccFsBc, 1) X(SUBAw, AccFsBc, 1) \
    X(MADDAx, AccFsBc, 1) X(MADDAy, AccFsBc, 1) X(MADDAz, AccFsBc, 1) X(MADDAw, AccFsBc, 1) \
    X(MSUBAx, AccFsBc, 1) X(MSUBAy, AccFsBc, 1) X(MSUBAz, AccFsBc, 1) X(MSUBAw, AccFsBc, 1) \
    X(ITOF0, FtFs, 1) X(ITOF4, FtFs, 1) X(ITOF12, FtFs, 1) X(ITOF15, FtFs, 1) \
    X(FTOI0, FtFs, 1) X(FTOI4, FtFs, 1) X(FTOI12, FtFs, 1) X(FTOI15, FtFs, 1) \
    X(MULAx, AccFsBc, 1) X(MULAy, AccFsBc, 1) X(MULAz, AccFsBc, 1) X(MULAw, AccFsBc, 1) \
    X(MULAq, AccFsQ, 1) X(ABS, FtFs, 1) X(MULAi, AccFsI, 1) X(CLIP, Clip, 1) \
    X(ADDAq, AccFsQ, 1) X(MADDAq, AccFsQ, 1) X(ADDAi, AccFsI, 1) X(MADDAi, AccFsI, 1) \
    X(SUBAq, AccFsQ, 1) X(MSUBAq, AccFsQ, 1) X(SUBAi, AccFsI, 1) X(MSUBAi, AccFsI, 1) \
    X(ADDA, AccFsFt, 1) X(MADDA, AccFsFt, 1) X(MULA, AccFsFt, 1) \
    X(SUBA, AccFsFt, 1) X(MSUBA, AccFsFt, 1) X(OPMULA, AccFsFt, 1) X(NOP, None, 0) \
    X(LQ, Lq, 1) X(SQ, Sq, 1) X(ILW, ItImmIs, 1) X(ISW, ItImmIs, 1) \
    X(IADDIU, Iaddiu, 0) X(ISUBIU, Iaddiu, 0) \
    X(FCEQ, Fceq, 0) X(FCSET, Fcset, 0) X(FCAND, Fcand, 0) X(FCOR, Fceq, 0) \
    X(FSEQ, Fseq, 0) X(FSSET, Fsset, 0) X(FSAND, Fseq, 0) X(FSOR, Fseq, 0) \
    X(FMEQ, Fmeq, 0) X(FMAND, Fmeq, 0) X(FMOR, Fmeq, 0) X(FCGET, Fcget, 0) \
    X(B, B, 0) X(BAL, Bal, 0) X(JR, Is, 0) X(JALR, ItIs, 0) \
    X(IBEQ, Ib, 0) X(IBNE, Ib, 0) X(IBLTZ, Ib, 0) X(IBGTZ, Ib, 0) X(IBLEZ, Ib, 0) X(IBEZ, Ib, 0) \
    X(IADD, IdIsIt, 0) X(ISUB, IdIsIt, 0) X(IADDI, Iaddi, 0) X(IAND, IdIsIt, 0) X(IOR, IdIsIt, 0) \
    X(MOVE, Move, 1) X(MR32, FtFs, 1) \
    X(LQI, FtIs, 1) X(SQI, FsIt, 1) X(LQD, FtIs, 1) X(SQD, FsIt, 1) \
    X(DIV, FsfFtf, 0) X(SQRT, Ftf, 0) X(RSQRT, FsfFtf, 0) X(WAITQ, None, 0) \
    X(MTIR, Mtir, 1) X(MFIR, FtIs, 1) X(ILWR, ItIs, 1) X(ISWR, ItIs, 1) \
    X(RNEXT, RFt, 1) X(RGET, RFt, 1) X(RINIT, RFsf, 1) X(RXOR, RFsf, 1) \
    X(MFP, Mfp, 1) X(XTOP, It, 0) X(XITOP, It, 0) X(XGKICK, Is, 0) \
    X(ESADD, Fs, 0) X(ERSADD, Fs, 0) X(ELENG, Fs, 0) X(ERLENG, Fs, 0) \
    X(EATANxy, Fs, 0) X(EATANxz, Fs, 0) X(ESUM, Fs, 0) \
    X(ESQRT, Fsf, 0) X(ERSQRT, Fsf, 0) X(ERCPR, Fsf, 0) X(WAITP, None, 0) \
    X(ESIN, Fsf, 0) X(EATAN, Fsf, 0) X(EEXP, Fsf, 0)
// clang-format on

enum OpId : int
{
// The identifiers and the rows of microOps are both generated from DIS_VU_MICRO_OPS, so an
// identifier is the index of its row whatever the order of the list. The prefix keeps short names
// such as B or DIV from standing alone in the namespace.
#define DIS_VU_ID(name, operands, dest) Op##name,
    DIS_VU_MICRO_OPS(DIS_VU_ID)
#undef DIS_VU_ID
};

// Built by the second expansion of the list; print indexes it with an OpId.
constexpr MicroOp microOps[] = {
#define DIS_VU_OP(name, operands, dest) {#name, Operands::operands, dest != 0},
    DIS_VU_MICRO_OPS(DIS_VU_OP)
#undef DIS_VU_OP
};

// Indexes into the VI array. The first is an ordinary integer register that flag instructions use
// without naming it in the word; the others lie above the sixteen that a four-bit register field
// can reach.
constexpr u32 SlotVi01 = 1, SlotStatus = 16, SlotMac = 17, SlotClip = 18, SlotR = 20, SlotI = 21, SlotQ = 22,
              SlotP = 23;

// One disassembler: the unit it reads, its buffer and its layout.
struct Unit
{
    // A reference, so the line shows the registers as they are when the piece is printed, not a
    // copy taken earlier.
    const VURegisters& regs;
    // The buffer of this unit. It is a pointer, so sizeof on it would give the pointer's size and
    // not the room available.
    char* line;
    // Selects the VU1 layout: wider mnemonic column, hexadecimal next to the floats, and signed
    // immediates.
    bool wide;

    // The VU1 disassembler shows values only while the interpreter runs VU1: a recompiler keeps
    // the live registers elsewhere. Without a back end there is nothing else, so values show.
    bool values() const { return !wide || !vu1Cpu || vu1Cpu->isInterpreter; }

    // The format is argument 2 for the attribute because the hidden this pointer counts as
    // argument 1.
    void append(const char* format, ...) const __attribute__((format(printf, 2, 3)));
};

void Unit::append(const char* format, ...) const
{
    // Continues at the current terminator, so the pieces appear in call order. Text beyond the end
    // of the buffer is cut off, with the terminator kept.
    const size_t used = std::strlen(line);
    va_list args;
    va_start(args, format);
    std::vsnprintf(line + used, sizeof(disVu0MicroLine) - used, format, args);
    va_end(args);
}

// Any index other than 0 gives VU1. The result is a small view made afresh for each call, which
// owns nothing.
Unit unit(int index)
{
    return index == 0 ? Unit{VU0, disVu0MicroLine, false} : Unit{VU1, disVu1MicroLine, true};
}

// Reinterprets the bits without converting the number: 0x3F800000 gives 1.0. The copy through
// memcpy avoids an aliasing violation, and double is what a float becomes in a variable argument
// list anyway. Patterns with all exponent bits set print as the host's infinity or NaN.
double asFloat(u32 bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof(f));
    return f;
}

// Starts the line in either mode. Without values the address and word are left out, but the buffer
// still has to be emptied, or the pieces would be added to the previous instruction.
void header(const Unit& u, u32 code, u32 address)
{
    if (u.values())
        std::snprintf(u.line, sizeof(disVu0MicroLine), "%8.8x %8.8x:", address, code);
    else
        u.line[0] = '\0';
}

// The VU0 layout closes the mnemonic with a comma; the VU1 layout pads to twelve columns and has
// none.
void mnemonic(const Unit& u, const char* text)
{
    if (u.wide)
        u.append(" %-12s", text);
    else
        u.append(" %-7s,", text);
}

void vf(const Unit& u, u32 r)
{
    // Element 0 is x and element 3 is w, while the text runs from w down to x. The pointer may be
    // formed in every mode; the elements are read where values are shown.
    const u32* v = u.regs.VF[r].UL;
    if (!u.values())
        u.append(" %s,", disVuVfNames[r]);
    else if (!u.wide)
        u.append(" w=%f z=%f y=%f x=%f (%s),", asFloat(v[3]), asFloat(v[2]), asFloat(v[1]), asFloat(v[0]),
                 disVuVfNames[r]);
    else
        u.append(" w=%f (%8.8x) z=%f (%8.8x) y=%f (%8.8xl) x=%f (%8.8x) (%s),", asFloat(v[3]), v[3],
                 asFloat(v[2]), v[2], asFloat(v[1]), v[1], asFloat(v[0]), v[0], disVuVfNames[r]);
}

// One field of ft named by the mnemonic.
void vfBroadcast(const Unit& u, u32 r, u32 field)
{
    // Without values the field is not repeated here, since the letter at the end of a broadcast
    // mnemonic already gives it.
    if (u.values())
        u.append(" %s=%f (%s),", disVuFieldNames[field], asFloat(u.regs.VF[r].UL[field]), disVuVfNames[r]);
    else
        u.append(" %s,", disVuVfNames[r]);
}

// One field chosen by fsf or ftf.
void vfSelected(const Unit& u, u32 r, u32 field)
{
    // The field comes from two bits of the word, so it stays within the four elements. Without
    // values, register and field are joined into one name.
    const double value = asFloat(u.regs.VF[r].UL[field]);
    if (!u.values())
        u.append(" %s%s,", disVuVfNames[r], disVuFieldNames[field]);
    else if (!u.wide)
        u.append(" Q %s=%f (%s),", disVuFieldNames[field], value, disVuVfNames[r]);
    else
        u.append(" %s=%f (%s),", disVuFieldNames[field], value, disVuVfNames[r]);
}

// Has no register number to decode. Both layouts print the same text here, without the hexadecimal
// that vf adds for VU1.
void acc(const Unit& u)
{
    const u32* v = u.regs.ACC.UL;
    if (u.values())
        u.append(" w=%f z=%f y=%f x=%f (ACC),", asFloat(v[3]), asFloat(v[2]), asFloat(v[1]), asFloat(v[0]));
    else
        u.append(" ACC,");
}

// Takes an index into the whole VI array, so it serves both integer registers and the control
// slots. The stored word is printed with all 32 bits in hexadecimal.
void vi(const Unit& u, u32 slot)
{
    if (u.values())
        u.append(" %8.8x (%s),", u.regs.VI[slot].UL[0], disVuViNames[slot]);
    else
        u.append(" %s,", disVuViNames[slot]);
}

// I or Q, read as a float.
void floatSlot(const Unit& u, u32 slot)
{
    if (u.values())
        u.append(" %f (%s),", asFloat(u.regs.VI[slot].UL[0]), disVuViNames[slot]);
    else
        u.append(" %s,", disVuViNames[slot]);
}

// Flips the sign bit and subtracts its weight. For five bits, 0x1F becomes 0x0F and then 0x0F -
// 0x10 = -1, while 0x0F becomes 0x1F and then 15. The value must have no bits above the field, so
// callers mask first.
s32 signExtend(u32 value, int bits)
{
    const u32 sign = 1u << (bits - 1);
    return static_cast<s32>((value ^ sign) - sign);
}

// The first layout reads imm5 and imm11 unsigned, the wide one signed.
int imm5(const Unit& u, u32 code)
{
    // These are the bits that hold fd in other instructions. A field of 0x1F prints as 31 for VU0
    // and -1 for VU1.
    const u32 field = (code >> 6) & 0x1F;
    return u.wide ? signExtend(field, 5) : static_cast<int>(field);
}

int imm11(const Unit& u, u32 code)
{
    // Used for load and store offsets and for branch displacements alike, as the bare number from
    // the word. A field of 0x7FF prints as 2047 for VU0 and -1 for VU1.
    const u32 field = code & 0x7FF;
    return u.wide ? signExtend(field, 11) : static_cast<int>(field);
}

// The broadcast field is the mnemonic's last letter; CLIP compares with w.
u32 broadcastField(const char* text)
{
    // MADDAy gives 1. The default covers w and also names that are not broadcast forms, for which
    // render ignores the result. The text must not be empty, because the index would then wrap.
    switch (text[std::strlen(text) - 1])
    {
        case 'x':
            return 0;
        case 'y':
            return 1;
        case 'z':
            return 2;
        default:
            return 3;
    }
}

// Writes the complete line for one operation. All possible fields are decoded up front, whether or
// not this operation has them; the operand list decides which ones are used.
void render(const Unit& u, const MicroOp& op, u32 code, u32 address)
{
    const u32 ft = (code >> 16) & 0x1F, fs = (code >> 11) & 0x1F, fd = (code >> 6) & 0x1F;
    // Integer registers number sixteen, so the fifth bit of each register field is dropped.
    const u32 it = (code >> 16) & 0xF, is = (code >> 11) & 0xF, id = (code >> 6) & 0xF;
    // These fields occupy bits 21 to 24, the same ones the destination mask is read from; DIV,
    // SQRT and RSQRT are therefore listed without a suffix.
    const u32 fsf = (code >> 21) & 3, ftf = (code >> 23) & 3;
    // Taken from the table's mnemonic and not from the text built below: in ADDx.xyz the last
    // letter would be z.
    const u32 bc = broadcastField(op.mnemonic);

    const char* text = op.mnemonic;
    // With both register fields 0 the MOVE copies VF00 onto itself, so the line names it NOP and
    // lists no operands.
    const bool nothingMoved = op.operands == Operands::Move && fs == 0 && ft == 0;
    if (nothingMoved)
        text = "NOP";
    // Declared outside the block because text may point into it until mnemonic has copied the
    // characters.
    char suffixed[32];
    if (op.dest)
    {
        // Bit 24 stands for x and bit 21 for w, so mask bits 1110 give .xyz. A clear bit adds
        // nothing.
        std::snprintf(suffixed, sizeof(suffixed), "%s.%s%s%s%s", text, (code >> 24) & 1 ? "x" : "",
                      (code >> 23) & 1 ? "y" : "", (code >> 22) & 1 ? "z" : "", (code >> 21) & 1 ? "w" : "");
        text = suffixed;
    }
    // The header resets the buffer and so must come before the mnemonic.
    header(u, code, address);
    mnemonic(u, text);
    if (nothingMoved)
        return;

    // The comma operator runs the pieces from left to right, which fixes the printed order. There
    // is no default, so a compiler that checks enum switches can point out a list added without a
    // case.
    switch (op.operands)
    {
        case Operands::FdFsFt:
            vf(u, fd), vf(u, fs), vf(u, ft);
            break;
        case Operands::FdAccFsFt:
            vf(u, fd), acc(u), vf(u, fs), vf(u, ft);
            break;
        // The last operand is one element of ft, chosen by the letter in the mnemonic.
        case Operands::FdFsBc:
            vf(u, fd), vf(u, fs), vfBroadcast(u, ft, bc);
            break;
        case Operands::FdAccFsBc:
            vf(u, fd), acc(u), vf(u, fs), vfBroadcast(u, ft, bc);
            break;
        case Operands::FdFsI:
            vf(u, fd), vf(u, fs), floatSlot(u, SlotI);
            break;
        case Operands::FdFsQ:
            vf(u, fd), vf(u, fs), floatSlot(u, SlotQ);
            break;
        case Operands::FdAccFsI:
            vf(u, fd), acc(u), vf(u, fs), floatSlot(u, SlotI);
            break;
        case Operands::FdAccFsQ:
            vf(u, fd), acc(u), vf(u, fs), floatSlot(u, SlotQ);
            break;
        case Operands::AccFsFt:
            acc(u), vf(u, fs), vf(u, ft);
            break;
        case Operands::AccFsBc:
            acc(u), vf(u, fs), vfBroadcast(u, ft, bc);
            break;
        case Operands::AccFsI:
            acc(u), vf(u, fs), floatSlot(u, SlotI);
            break;
        case Operands::AccFsQ:
            acc(u), vf(u, fs), floatSlot(u, SlotQ);
            break;
        // A MOVE that gets here has at least one nonzero register field, as the other kind has
        // already returned.
        case Operands::FtFs:
        case Operands::Move:
            vf(u, ft), vf(u, fs);
            break;
        // The field is given directly as 3, meaning w, since CLIP has no field letter in its name.
        case Operands::Clip:
            vf(u, fs), vfBroadcast(u, ft, 3);
            break;
        case Operands::None:
            break;
        // The loaded register is in the ft field and the base address register in the is field.
        case Operands::Lq:
            vf(u, ft), vi(u, is), u.append(" %d,", imm11(u, code));
            break;
        // A store has these roles the other way round from Lq: the data comes from fs and the base
        // from it.
        case Operands::Sq:
            vf(u, fs), vi(u, it), u.append(" %d,", imm11(u, code));
            break;
        case Operands::FtIs:
            vf(u, ft), vi(u, is);
            break;
        case Operands::FsIt:
            vf(u, fs), vi(u, it);
            break;
        // Used for both ILW and ISW, so the it register is the destination in one and the source
        // in the other; the offset stands before its base.
        case Operands::ItImmIs:
            vi(u, it), u.append(" %d,", imm11(u, code)), vi(u, is);
            break;
        case Operands::ItIs:
            vi(u, it), vi(u, is);
            break;
        case Operands::IdIsIt:
            vi(u, id), vi(u, is), vi(u, it);
            break;
        case Operands::Iaddi:
            vi(u, it), vi(u, is), u.append(" %d,", imm5(u, code));
            break;
        case Operands::Iaddiu:
            // Bits 21 to 24 move down by ten to become bits 11 to 14 above the low eleven. With 1
            // in the upper part and 5 in the lower, the value is 0x800 + 5 = 2053. It is unsigned
            // in both layouts, as the mnemonic says whether it is added or subtracted.
            vi(u, it), vi(u, is),
                u.append(" %d,", static_cast<int>((code & 0x7FF) | ((code >> 10) & 0x7800)));
            break;
        case Operands::FsfFtf:
            vfSelected(u, fs, fsf), vfSelected(u, ft, ftf);
            break;
        case Operands::Ftf:
            vfSelected(u, ft, ftf);
            break;
        case Operands::Mtir:
            vi(u, it), vfSelected(u, fs, fsf);
            break;
        // The R register is implied by the instruction, so its slot is a constant. It goes through
        // vi and appears as raw bits, not as a float.
        case Operands::RFt:
            vi(u, SlotR), vf(u, ft);
            break;
        case Operands::RFsf:
            vi(u, SlotR), vfSelected(u, fs, fsf);
            break;
        case Operands::Mfp:
            vf(u, ft), vi(u, SlotP);
            break;
        case Operands::Fs:
            vf(u, fs);
            break;
        case Operands::Fsf:
            vfSelected(u, fs, fsf);
            break;
        case Operands::It:
            vi(u, it);
            break;
        case Operands::Is:
            vi(u, is);
            break;
        case Operands::Fceq:
            vi(u, SlotVi01), vi(u, SlotClip);
            break;
        // The mask is 24 bits wide and takes up the space of the register fields, so the result
        // register VI01 is fixed.
        case Operands::Fcand:
            vi(u, SlotVi01), u.append(" %8.8x,", code & 0xFFFFFF);
            break;
        case Operands::Fcset:
            vi(u, SlotClip), u.append(" %.6x,", code & 0xFFFFFF);
            break;
        case Operands::Fcget:
            vi(u, it), vi(u, SlotClip);
            break;
        case Operands::Fseq:
            vi(u, it), vi(u, SlotStatus), u.append(" %.3x,", code & 0xFFF);
            break;
        case Operands::Fsset:
            vi(u, SlotStatus);
            break;
        case Operands::Fmeq:
            vi(u, it), vi(u, SlotMac), vi(u, is);
            break;
        // Shows the displacement from the word, not a target address: it is neither scaled nor
        // added to the address argument.
        case Operands::B:
            u.append(" %d,", imm11(u, code));
            break;
        case Operands::Bal:
            u.append(" %d,", imm11(u, code)), vi(u, it);
            break;
        // One list serves the two-register comparisons and the comparisons with zero, so both
        // register fields are printed for each.
        case Operands::Ib:
            u.append(" %d,", imm11(u, code)), vi(u, it), vi(u, is);
            break;
    }
}

// Each pair of unit and operation becomes its own plain function, which lets a table hold it as an
// ordinary pointer with both choices fixed at compile time.
template <int UnitIndex, int Id>
const char* print(u32 code, u32 address)
{
    const Unit u = unit(UnitIndex);
    render(u, microOps[Id], code, address);
    return u.line;
}

// Fills the reserved slots of one unit's tables, so that any word, valid or not, ends in a line of
// that unit's buffer.
template <int UnitIndex>
const char* badOp(u32 code, u32 address)
{
    const Unit u = unit(UnitIndex);
    header(u, code, address);
    mnemonic(u, "*** Bad OP ***");
    return u.line;
}

// Maps the unit number to its tables, so the step functions below can be written once. The general
// form has no body; a unit without a specialisation would fail to compile.
template <int UnitIndex>
struct Tables;

template <>
struct Tables<0>
{
    // The position in this array is the Table argument of upperExt, which equals the low two bits
    // of the instruction word.
    static constexpr const DisVuMicroPrinter* upperExt[4] = {
        disVu0MicroUpperExt0Table, disVu0MicroUpperExt1Table, disVu0MicroUpperExt2Table,
        disVu0MicroUpperExt3Table};
    static constexpr const DisVuMicroPrinter* lowerExt[4] = {
        disVu0MicroLowerExt0Table, disVu0MicroLowerExt1Table, disVu0MicroLowerExt2Table,
        disVu0MicroLowerExt3Table};
    static constexpr const DisVuMicroPrinter* lowerOp = disVu0MicroLowerOpTable;
};

template <>
struct Tables<1>
{
    static constexpr const DisVuMicroPrinter* upperExt[4] = {
        disVu1MicroUpperExt0Table, disVu1MicroUpperExt1Table, disVu1MicroUpperExt2Table,
        disVu1MicroUpperExt3Table};
    static constexpr const DisVuMicroPrinter* lowerExt[4] = {
        disVu1MicroLowerExt0Table, disVu1MicroLowerExt1Table, disVu1MicroLowerExt2Table,
        disVu1MicroLowerExt3Table};
    static constexpr const DisVuMicroPrinter* lowerOp = disVu1MicroLowerOpTable;
};

// The steps write the header as every printer does; the printer reached rewrites the line.
template <int UnitIndex, int Table>
const char* upperExt(u32 code, u32 address)
{
    header(unit(UnitIndex), code, address);
    // The low six bits were used up in choosing this function, so the next five, bits 6 to 10,
    // pick the row.
    return Tables<UnitIndex>::upperExt[Table][(code >> 6) & 0x1F](code, address);
}

template <int UnitIndex>
const char* lowerOp(u32 code, u32 address)
{
    header(unit(UnitIndex), code, address);
    // Reached from row 64 of the lower table. The top seven bits are spent, and the operation is
    // now in the low six.
    return Tables<UnitIndex>::lowerOp[code & 0x3F](code, address);
}

template <int UnitIndex, int Table>
const char* lowerExt(u32 code, u32 address)
{
    header(unit(UnitIndex), code, address);
    // The final step for lower words: the low six bits led here, and bits 6 to 10 choose among 32
    // rows.
    return Tables<UnitIndex>::lowerExt[Table][(code >> 6) & 0x1F](code, address);
}
} // namespace

// clang-format off
#define P(name) print<N, Op##name>
// N is not defined yet at this point. It is looked up where a table is expanded, so the same table
// text yields VU0 or VU1 printers.
#define BAD badOp<N>
// The grouped forms stand for 4, 8 and 16 reserved rows; the entries before and after them only
// stay at the right index if these counts add up.
#define BAD4 BAD, BAD, BAD, BAD
#define BAD8 BAD4, BAD4
#define BAD16 BAD8, BAD8

// 48 operations, 12 reserved rows and 4 steps make 64. The steps sit at 0x3C to 0x3F, so the low
// two bits give the extension table.
#define DIS_VU_UPPER_TABLE { \
    P(ADDx), P(ADDy), P(ADDz), P(ADDw), P(SUBx), P(SUBy), P(SUBz), P(SUBw), \
    P(MADDx), P(MADDy), P(MADDz), P(MADDw), P(MSUBx), P(MSUBy), P(MSUBz), P(MSUBw), \
    P(MAXx), P(MAXy), P(MAXz), P(MAXw), P(MINIx), P(MINIy), P(MINIz), P(MINIw), \
    P(MULx), P(MULy), P(MULz), P(MULw), P(MULq), P(MAXi), P(MULi), P(MINIi), \
    P(ADDq), P(MADDq), P(ADDi), P(MADDi), P(SUBq), P(MSUBq), P(SUBi), P(MSUBi), \
    P(ADD), P(MADD), P(MUL), P(MAX), P(SUB), P(MSUB), P(OPMSUB), P(MINI), \
    BAD8, BAD4, \
    upperExt<N, 0>, upperExt<N, 1>, upperExt<N, 2>, upperExt<N, 3>}

// The first ten names are wrapped in P here, while the last two arrive as finished entries,
// because one of the four tables has a reserved row among them. Twelve rows plus 4 and 16 reserved
// ones make 32.
#define DIS_VU_UPPER_EXT(a, b, c, d, e, f, g, h, i, j, k, l) {P(a), P(b), P(c), P(d), P(e), P(f), P(g), P(h), \
    P(i), P(j), k, l, BAD4, BAD16}
#define DIS_VU_UPPER_EXT0 DIS_VU_UPPER_EXT(ADDAx, SUBAx, MADDAx, MSUBAx, ITOF0, FTOI0, MULAx, MULAq, ADDAq, SUBAq, P(ADDA), P(SUBA))
#define DIS_VU_UPPER_EXT1 DIS_VU_UPPER_EXT(ADDAy, SUBAy, MADDAy, MSUBAy, ITOF4, FTOI4, MULAy, ABS, MADDAq, MSUBAq, P(MADDA), P(MSUBA))
#define DIS_VU_UPPER_EXT2 DIS_VU_UPPER_EXT(ADDAz, SUBAz, MADDAz, MSUBAz, ITOF12, FTOI12, MULAz, MULAi, ADDAi, SUBAi, P(MULA), P(OPMULA))
// The upper word 0x000002FF has 0x3F in its low six bits, which leads to this table, and 11 in
// bits 6 to 10, which is the NOP row.
#define DIS_VU_UPPER_EXT3 DIS_VU_UPPER_EXT(ADDAw, SUBAw, MADDAw, MSUBAw, ITOF15, FTOI15, MULAw, CLIP, MADDAi, MSUBAi, BAD, P(NOP))

// The first 64 rows are complete operations. Row 64 steps on to lowerOp, and the 63 rows after it
// are reserved, for 128 in total.
#define DIS_VU_LOWER_TABLE { \
    P(LQ), P(SQ), BAD, BAD, P(ILW), P(ISW), BAD, BAD, P(IADDIU), P(ISUBIU), BAD, BAD, BAD4, \
    P(FCEQ), P(FCSET), P(FCAND), P(FCOR), P(FSEQ), P(FSSET), P(FSAND), P(FSOR), \
    P(FMEQ), BAD, P(FMAND), P(FMOR), P(FCGET), BAD, BAD, BAD, \
    P(B), P(BAL), BAD, BAD, P(JR), P(JALR), BAD, BAD, P(IBEQ), P(IBNE), BAD, BAD, \
    P(IBLTZ), P(IBGTZ), P(IBLEZ), P(IBEZ), BAD16, \
    lowerOp<N>, BAD, BAD, BAD, BAD4, BAD8, BAD16, BAD16, BAD16}

// The first 48 rows are reserved, the integer operations begin at 0x30, and the last four rows
// step to the extension tables by the low two bits.
#define DIS_VU_LOWER_OP_TABLE { \
    BAD16, BAD16, BAD16, \
    P(IADD), P(ISUB), P(IADDI), BAD, P(IAND), P(IOR), BAD, BAD, BAD4, \
    lowerExt<N, 0>, lowerExt<N, 1>, lowerExt<N, 2>, lowerExt<N, 3>}

// Rows 0x0C to 0x10, then 0x19 to 0x1F.
#define DIS_VU_LOWER_EXT(a, b, c, d, e, f, g, h, i, j, k, l) {BAD8, BAD4, a, b, c, d, e, BAD8, \
    f, g, h, i, j, k, l}
// MOVE is the first named entry and lands on row 12; MFP is the sixth and lands on row 25, after
// the gap of eight.
#define DIS_VU_LOWER_EXT0 DIS_VU_LOWER_EXT(P(MOVE), P(LQI), P(DIV), P(MTIR), P(RNEXT), P(MFP), P(XTOP), P(XGKICK), \
    P(ESADD), P(EATANxy), P(ESQRT), P(ESIN))
#define DIS_VU_LOWER_EXT1 DIS_VU_LOWER_EXT(P(MR32), P(SQI), P(SQRT), P(MFIR), P(RGET), BAD, P(XITOP), BAD, \
    P(ERSADD), P(EATANxz), P(ERSQRT), P(EATAN))
#define DIS_VU_LOWER_EXT2 DIS_VU_LOWER_EXT(BAD, P(LQD), P(RSQRT), P(ILWR), P(RINIT), BAD, BAD, BAD, \
    P(ELENG), P(ESUM), P(ERCPR), P(EEXP))
#define DIS_VU_LOWER_EXT3 DIS_VU_LOWER_EXT(BAD, P(SQD), P(WAITQ), P(ISWR), P(RXOR), BAD, BAD, BAD, \
    P(ERLENG), BAD, P(WAITP), BAD)
// clang-format on

#define N 0
// With N as 0, this group instantiates the VU0 printers and steps. The macro has to stay defined
// down to the last table of the group.
const DisVuMicroPrinter disVu0MicroUpperTable[64] = DIS_VU_UPPER_TABLE;
const DisVuMicroPrinter disVu0MicroUpperExt0Table[32] = DIS_VU_UPPER_EXT0;
const DisVuMicroPrinter disVu0MicroUpperExt1Table[32] = DIS_VU_UPPER_EXT1;
const DisVuMicroPrinter disVu0MicroUpperExt2Table[32] = DIS_VU_UPPER_EXT2;
const DisVuMicroPrinter disVu0MicroUpperExt3Table[32] = DIS_VU_UPPER_EXT3;
// Twice as long as the upper table because lower words are selected by seven bits.
const DisVuMicroPrinter disVu0MicroLowerTable[128] = DIS_VU_LOWER_TABLE;
const DisVuMicroPrinter disVu0MicroLowerOpTable[64] = DIS_VU_LOWER_OP_TABLE;
const DisVuMicroPrinter disVu0MicroLowerExt0Table[32] = DIS_VU_LOWER_EXT0;
const DisVuMicroPrinter disVu0MicroLowerExt1Table[32] = DIS_VU_LOWER_EXT1;
const DisVuMicroPrinter disVu0MicroLowerExt2Table[32] = DIS_VU_LOWER_EXT2;
const DisVuMicroPrinter disVu0MicroLowerExt3Table[32] = DIS_VU_LOWER_EXT3;
#undef N
#define N 1
// The same layouts expanded again with N as 1, so a change to a table macro reaches both units.
const DisVuMicroPrinter disVu1MicroUpperTable[64] = DIS_VU_UPPER_TABLE;
const DisVuMicroPrinter disVu1MicroUpperExt0Table[32] = DIS_VU_UPPER_EXT0;
const DisVuMicroPrinter disVu1MicroUpperExt1Table[32] = DIS_VU_UPPER_EXT1;
const DisVuMicroPrinter disVu1MicroUpperExt2Table[32] = DIS_VU_UPPER_EXT2;
const DisVuMicroPrinter disVu1MicroUpperExt3Table[32] = DIS_VU_UPPER_EXT3;
const DisVuMicroPrinter disVu1MicroLowerTable[128] = DIS_VU_LOWER_TABLE;
const DisVuMicroPrinter disVu1MicroLowerOpTable[64] = DIS_VU_LOWER_OP_TABLE;
const DisVuMicroPrinter disVu1MicroLowerExt0Table[32] = DIS_VU_LOWER_EXT0;
const DisVuMicroPrinter disVu1MicroLowerExt1Table[32] = DIS_VU_LOWER_EXT1;
const DisVuMicroPrinter disVu1MicroLowerExt2Table[32] = DIS_VU_LOWER_EXT2;
const DisVuMicroPrinter disVu1MicroLowerExt3Table[32] = DIS_VU_LOWER_EXT3;
#undef N

const char* disVu0MicroUpper(u32 code, u32 address)
{
    // Upper words are selected from the bottom: the mask gives 0 to 63, matching the table size.
    return disVu0MicroUpperTable[code & 0x3F](code, address);
}

const char* disVu0MicroLower(u32 code, u32 address)
{
    // Lower words are selected from the top, 0 to 127. The word 0x8000033C gives row 64, then 0x3C
    // in the low six bits for extension 0, then row 12, which is MOVE; its register fields are 0,
    // so render names it NOP.
    return disVu0MicroLowerTable[code >> 25](code, address);
}

const char* disVu1MicroUpper(u32 code, u32 address)
{
    // Same selection as for VU0, but the line goes to the VU1 buffer, so a VU0 line obtained
    // earlier stays intact.
    return disVu1MicroUpperTable[code & 0x3F](code, address);
}

const char* disVu1MicroLower(u32 code, u32 address)
{
    // The unsigned shift leaves seven bits, so no range check is needed before the lookup.
    return disVu1MicroLowerTable[code >> 25](code, address);
}
