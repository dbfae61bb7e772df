/*
 * Checks an x86 emitter by running it against a scratch buffer and comparing the machine code, the
 * write position and the refusals it leaves behind. The encoding tests pair a small emitting
 * callable with its expected bytes, the position tests watch how alignment and jump patching move
 * the write pointer, and the failure tests swap in hooks that record console lines and assertion
 * reports. The emitter writes at a global position, so a test has to call xSetPtr before it emits,
 * and jump slots stay meaningful just while the code around them is in the buffer. The callables
 * are not executed as guest code: the bytes are compared as data.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <type_traits>
#include <vector>

#include "Utilities/Assertions.h"
#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "x86emitter.h"

namespace
{
using Bytes = std::vector<u8>;

// Shared by all the tests here and not cleared between them, so bytes left by an earlier test may
// still be present. A test that asserts on untouched bytes has to fill them with a known value
// first.
u8 scratch[4096];

// Rewinds the emitter to the start of scratch, runs the callable and copies what lies between the
// start and the new position. The copy matters because the next call overwrites the same buffer. A
// callable that emits nothing leaves the position at scratch and so yields an empty vector.
Bytes EmitBytes(const std::function<void()>& emit)
{
    xSetPtr(scratch);
    emit();
    return Bytes(scratch, xGetPtr());
}

// One row of an encoding table. The callable is run after the position has been set, so it must
// build its operands and emit without moving the position itself.
struct EncodingCase
{
    const char* name;
    std::function<void()> emit;
    // The complete expected output, compared by length as well as content. An empty list states
    // that the instruction is elided, as for a shift by 0 or a move of a register to itself.
    Bytes bytes;
};

// Emits an address with no opcode in front, so the expected bytes start at ModRM and go on with
// SIB and displacement. With a reg field of 0, bits 3 to 5 of ModRM are zero and the byte shows
// mod and rm alone.
void ModRm0(const xMemOperand& m)
{
    xEmitModRmMem(0, m);
}

// Several rows pin the choice between equivalent instructions. Zero is loaded with xor (31 C0)
// when flags may change and with B8 plus four zero bytes when they must survive. LEA likewise
// becomes mov and add, or a shift, if flags are free. [ecx+eax] into eax stays a real LEA even
// then, because copying ecx into eax first would destroy the other operand.
TEST(EmitterEncoding, ExactBytesOfKeyForms)
{
    // The address rows cover the holes in ModRM. [ebp] needs a zero disp8, since mod 00 with rm
    // 101 means an absolute address, and [esp] needs a SIB byte. Displacements from -0x80 to 0x7F
    // take one byte: 0x7F gives 40 7F, while 0x80 needs four. A factor of 3 is the register plus
    // twice itself, so [eax*3] has SIB 0x40: scale 2, index eax, base eax. [eax*2] without a base
    // has SIB 0x45 and must carry a disp32 even when it is zero.
    const EncodingCase cases[] = {
        // Memory operand encoder (reg field 0).
        {"[ebp]", [] { ModRm0(xPtr[ebp]); }, {0x45, 0x00}},
        {"[esp]", [] { ModRm0(xPtr[esp]); }, {0x04, 0x24}},
        {"[esp+8]", [] { ModRm0(xPtr[esp.AddDisp(8)]); }, {0x44, 0x24, 0x08}},
        {"[eax]", [] { ModRm0(xPtr[eax]); }, {0x00}},
        {"[eax+0x7f]", [] { ModRm0(xPtr[eax.AddDisp(0x7F)]); }, {0x40, 0x7F}},
        {"[eax+0x80]", [] { ModRm0(xPtr[eax.AddDisp(0x80)]); }, {0x80, 0x80, 0x00, 0x00, 0x00}},
        {"[eax-0x81]", [] { ModRm0(xPtr[eax.SubDisp(0x81)]); }, {0x80, 0x7F, 0xFF, 0xFF, 0xFF}},
        {"[eax-0x80]", [] { ModRm0(xPtr[eax.AddDisp(-0x80)]); }, {0x40, 0x80}},
        {"absolute 0x10", [] { ModRm0(xMemOperand::FromDisp(0x10)); }, {0x05, 0x10, 0x00, 0x00, 0x00}},
        {"[eax*3]", [] { ModRm0(xPtr[eax.MulFactor(3)]); }, {0x04, 0x40}},
        {"[ebp*3]", [] { ModRm0(xPtr[ebp.MulFactor(3)]); }, {0x44, 0x6D, 0x00}},
        {"[ecx*4+0x10]",
         [] { ModRm0(xMemOperand::FromParts(xReg32(), ecx, 4, 0x10)); },
         {0x04, 0x8D, 0x10, 0x00, 0x00, 0x00}},
        {"[eax]+eax is [eax*2]",
         [] { ModRm0(xPtr[eax.AddDisp(0).AddReg(eax)]); },
         {0x04, 0x45, 0x00, 0x00, 0x00, 0x00}},
        {"[eax base]+eax is [eax*2]",
         [] { ModRm0(xPtr[xAddressExpr::FromParts(eax, xReg32(), 1, 0).AddReg(eax)]); },
         {0x04, 0x45, 0x00, 0x00, 0x00, 0x00}},
        {"[ecx]+edx becomes base edx", [] { ModRm0(xPtr[ecx.AddDisp(4).AddReg(edx)]); }, {0x44, 0x0A, 0x04}},
        {"AddDisp on a memory operand", [] { ModRm0(xPtr[eax].AddDisp(8)); }, {0x40, 0x08}},
        {"reg field", [] { xEmitModRmRegMem(edi, xPtr[eax]); }, {0x38}},
        // Raw writers and immediates.
        {"xWrite16 low byte first", [] { xWrite16(0x0FF2); }, {0xF2, 0x0F}},
        {"imm64 sign-extended",
         [] { xWriteImm(xPtr64[eax], -2); },
         {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"imm16", [] { xWriteImm(cx, 0x12345); }, {0x45, 0x23}},
        {"sized copy keeps width", [] { xWriteImm(xMemOperandSized(xPtr8[eax]), 0x1FF); }, {0xFF}},
        // Integer instruction objects.
        {"add eax,1", [] { xADD.EmitRegImm(eax, 1); }, {0x83, 0xC0, 0x01}},
        {"add eax,0x1000", [] { xADD.EmitRegImm(eax, 0x1000); }, {0x05, 0x00, 0x10, 0x00, 0x00}},
        {"add ecx,0x1000", [] { xADD.EmitRegImm(ecx, 0x1000); }, {0x81, 0xC1, 0x00, 0x10, 0x00, 0x00}},
        {"add al,1", [] { xADD.EmitRegImm(al, 1); }, {0x04, 0x01}},
        {"and cx,0x100", [] { xAND.EmitRegImm(cx, 0x100); }, {0x66, 0x81, 0xE1, 0x00, 0x01}},
        {"and cx,0x10", [] { xAND.EmitRegImm(cx, 0x10); }, {0x66, 0x83, 0xE1, 0x10}},
        {"shl eax,0", [] { xSHL.EmitRegImm(eax, 0); }, {}},
        {"shl eax,1", [] { xSHL.EmitRegImm(eax, 1); }, {0xD1, 0xE0}},
        {"shl eax,4", [] { xSHL.EmitRegImm(eax, 4); }, {0xC1, 0xE0, 0x04}},
        {"sar ax,1", [] { xSAR.EmitRegImm(ax, 1); }, {0x66, 0xD1, 0xF8}},
        {"mov eax,eax", [] { xMOV.EmitReg32Reg32(eax, eax); }, {}},
        {"mov eax,0 flags free", [] { xEmitMovRegImm(eax, 0, false); }, {0x31, 0xC0}},
        {"mov eax,0 flags kept", [] { xEmitMovRegImm(eax, 0, true); }, {0xB8, 0x00, 0x00, 0x00, 0x00}},
        {"mov [0x1000],eax", [] { xMOV.EmitMemReg(xPtr[0x1000u], eax); }, {0xA3, 0x00, 0x10, 0x00, 0x00}},
        {"mov [0x1000],ecx",
         [] { xMOV.EmitMemReg(xPtr[0x1000u], ecx); },
         {0x89, 0x0D, 0x00, 0x10, 0x00, 0x00}},
        {"mov ax,[0x1000]", [] { xMOV.EmitRegMem(ax, xPtr[0x1000u]); }, {0x66, 0xA1, 0x00, 0x10, 0x00, 0x00}},
        {"inc eax", [] { xINC.EmitReg(eax); }, {0x40}},
        {"inc al", [] { xINC.EmitReg(al); }, {0xFE, 0xC0}},
        {"dec cx", [] { xDEC.EmitReg(cx); }, {0x66, 0x49}},
        {"lea eax,[ecx+4] flags free",
         [] { xLEA.Emit(eax, xPtr[ecx.AddDisp(4)], false); },
         {0x89, 0xC8, 0x83, 0xC0, 0x04}},
        {"lea eax,[ecx+4] flags kept",
         [] { xLEA.Emit(eax, xPtr[ecx.AddDisp(4)], true); },
         {0x8D, 0x41, 0x04}},
        {"lea eax,[eax*4] flags free",
         [] { xLEA.Emit(eax, xPtr[eax.MulFactor(4)], false); },
         {0xC1, 0xE0, 0x02}},
        {"lea eax,[ecx+edx] flags free",
         [] { xLEA.Emit(eax, xPtr[ecx.AddReg(edx)], false); },
         {0x89, 0xC8, 0x01, 0xD0}},
        {"lea eax,[ecx+eax] flags free",
         [] { xLEA.Emit(eax, xPtr[ecx.AddReg(eax)], false); },
         {0x8D, 0x04, 0x01}},
        {"sete al", [] { xSET.E.EmitReg(al); }, {0x0F, 0x94, 0xC0}},
        {"cmovne eax,ecx", [] { xCMOV.NE.EmitRegReg(eax, ecx); }, {0x0F, 0x45, 0xC1}},
        {"shld by 0", [] { xSHLD.EmitMemRegImm(xPtr[eax], ecx, 0); }, {}},
        {"push imm32", [] { xEmitPushImm32(0x11223344); }, {0x68, 0x44, 0x33, 0x22, 0x11}},
        // Flat entries built here.
        {"xMOV_R32_Imm32 0", [] { xMOV_R32_Imm32(0, 0); }, {0x31, 0xC0}},
        {"xMOV_R32_Imm32 5", [] { xMOV_R32_Imm32(0, 5); }, {0xB8, 0x05, 0x00, 0x00, 0x00}},
        {"xJNE_Rel8", [] { xJNE_Rel8(0); }, {0x75, 0x00}},
        {"xJMP_Rel32", [] { xJMP_Rel32(-5); }, {0xE9, 0xFB, 0xFF, 0xFF, 0xFF}},
        {"xJBE_Rel32", [] { xJBE_Rel32(0x10); }, {0x0F, 0x86, 0x10, 0x00, 0x00, 0x00}},
    };
    // The row name goes into the failure message because the byte vectors alone do not tell which
    // instruction was meant.
    for (const EncodingCase& c : cases)
        EXPECT_EQ(EmitBytes(c.emit), c.bytes) << c.name;
}

// Guards the link between the named members of the condition tables and the x86 condition numbers
// that end up in the opcode, for example 4 in 0F 94 (sete) and 5 in 0F 45 (cmovne).
TEST(EmitterEncoding, ConditionTablesAndInversion)
{
    // Both tables are walked by index from their member A, so entry i of codes belongs to the i-th
    // member in declaration order. Reordering or inserting members needs the same change in codes.
    const xSetccInstr* set = &xSET.A;
    const xCmovInstr* cmov = &xCMOV.A;
    // The numbers 2, 3, 4 and 5 occur twice because x86 has several names for the same flag test;
    // such aliases must share one code.
    const int codes[20] = {7, 3, 2, 6, 15, 13, 12, 14, 4, 4, 5, 5, 0, 1, 2, 3, 8, 9, 10, 11};
    for (int i = 0; i < 20; ++i)
    {
        EXPECT_EQ(set[i].cc, codes[i]) << i;
        EXPECT_EQ(cmov[i].cc, codes[i]) << i;
    }
    // x86 pairs opposite conditions in neighbouring numbers, so inversion amounts to flipping the
    // lowest bit: E is 4 and NE is 5, G is 15 and LE is 14. The unconditional value has no
    // opposite and must come back unchanged.
    EXPECT_EQ(xInvertCond(xCC_E), xCC_NE);
    EXPECT_EQ(xInvertCond(xCC_L), xCC_GE);
    EXPECT_EQ(xInvertCond(xCC_G), xCC_LE);
    EXPECT_EQ(xInvertCond(xCC_Always), xCC_Always);
}

class EmitterPosition : public ::testing::Test
{
protected:
    // A position 3 bytes past a 16-byte boundary, inside the scratch buffer.
    static u8* Unaligned()
    {
        // Adding 15 and clearing the low four bits rounds up to a 16-byte boundary: 0x1008 becomes
        // 0x1017, then 0x1010, and the result is 0x1013. From there the next boundary is 13 bytes
        // ahead, whatever address the linker gave scratch.
        uptr p = (reinterpret_cast<uptr>(scratch) + 15) & ~uptr(15);
        return reinterpret_cast<u8*>(p + 3);
    }
};

// The 16-byte alignment helpers take the host description as an argument, so both outcomes can be
// tested on one machine by setting the feature bits by hand.
TEST_F(EmitterPosition, AlignmentFollowsTheSsse3Bit)
{
    u8* start = Unaligned();
    // A known pattern over the stretch that may be skipped lets the test tell an advanced position
    // from written padding.
    memset(start, 0xAB, 16);

    HostCpuInfo host{HostCpuid, ReadHostAffinityMasks};
    // Replaces whatever the object held, so the result does not depend on the processor running
    // the test. With no bits set, the position moves from 3 to 16 past the boundary, which is
    // start + 13.
    host.HostCpuFeatureBits = 0;
    xSetPtr(start);
    EXPECT_EQ(xGetAlignedCallTarget(host), start + 13);
    EXPECT_EQ(start[0], 0xAB) << "alignment writes no filler";
    xSetPtr(start);
    xAlignPtr16(host);
    EXPECT_EQ(xGetPtr(), start + 13);

    // With bit 29 set the same two helpers must leave the unaligned position where it is.
    host.HostCpuFeatureBits = 1u << 29;
    xSetPtr(start);
    EXPECT_EQ(xGetAlignedCallTarget(host), start);
    xAlignPtr(host);
    EXPECT_EQ(xGetPtr(), start);

    // xAlignPtrTo ignores the CPU.
    xAlignPtrTo(8);
    // start lies 3 past a 16-byte boundary, so the next multiple of 8 is 5 bytes on. Repeating the
    // call must not move an aligned position any further.
    EXPECT_EQ(xGetPtr(), start + 5);
    xAlignPtrTo(8);
    EXPECT_EQ(xGetPtr(), start + 5);
    xAdvancePtr(2);
    EXPECT_EQ(xGetPtr(), start + 7);
    // Byte 5 was passed over by xAdvancePtr, which moves the position without storing anything.
    EXPECT_EQ(start[5], 0xAB);
}

// Aligning a jump target leaves a gap that execution can fall into when the jump is not taken, so
// the gap must hold NOPs, unlike the unfilled gap of the plain alignment helpers.
TEST_F(EmitterPosition, PatchRel32AlignedPadsWithNops)
{
    u8* start = Unaligned();
    xSetPtr(start);
    // The conditional jump is 0F 84 plus a four-byte distance, 6 bytes in all. It starts at offset
    // 3 from the boundary, so the slot is at offset 5 and the padding begins at offset 9.
    u32* slot = xJE_Rel32(0);
    u8* padFrom = xGetPtr();
    xPatchRel32Aligned(slot);
    u8* target = xGetPtr();
    EXPECT_EQ(reinterpret_cast<uptr>(target) & 15, 0u);
    // Seven bytes are expected here, offsets 9 to 15. Both pointers are taken from the emitter, so
    // the loop covers exactly the range the patch call added.
    for (u8* p = padFrom; p < target; ++p)
        EXPECT_EQ(*p, 0x90);
    // The slot sits at an odd address, so the distance is copied out instead of being read through
    // the pointer.
    s32 rel;
    memcpy(&rel, slot, 4);
    // x86 counts a relative distance from the end of the instruction, which is the end of the
    // four-byte slot. Here the stored value is 7, the jump's own padding, leading from offset 9 to
    // offset 16.
    EXPECT_EQ(reinterpret_cast<u8*>(slot) + 4 + rel, target);
}

// xForwardJump works in two steps: the constructor writes the opcode and reserves room for the
// distance, and SetTarget later fills that room in from the position reached by then.
TEST(EmitterJumps, ForwardJumpsStoreTheirDistance)
{
    struct
    {
        // size is the width of the distance in bytes, not of the whole jump; 1 selects the short
        // opcode and 4 the near one, which takes two opcode bytes if it is conditional.
        int size, cc;
        Bytes opcode;
    } const forms[] = {
        {1, xCC_Always, {0xEB}}, {1, xCC_NE, {0x75}}, {4, xCC_Always, {0xE9}}, {4, xCC_L, {0x0F, 0x8C}}};
    for (const auto& f : forms)
    {
        xSetPtr(scratch);
        xForwardJump jump(f.size, f.cc);
        // Opcode plus distance: 2 bytes for the short forms, 5 for E9 and 6 for 0F 8C. The
        // position must already be behind the reserved distance before the target is known.
        const size_t len = f.opcode.size() + f.size;
        EXPECT_EQ(xGetPtr(), scratch + len);
        EXPECT_EQ(Bytes(scratch, scratch + f.opcode.size()), f.opcode);
        // 127 is the largest forward distance a signed byte can hold, so the same body length
        // works for both widths.
        xAdvancePtr(127);
        EXPECT_EQ(jump.SetTarget(), 127);
        // The short distance is the last byte of the jump and is sign-extended through s8; the
        // near one is the last four bytes and is copied, as it need not be aligned.
        s32 rel = f.size == 1 ? static_cast<s8>(scratch[len - 1]) : 0;
        if (f.size == 4)
            memcpy(&rel, scratch + len - 4, 4);
        EXPECT_EQ(rel, 127) << f.size << "/" << f.cc;
    }
}

// Routes the emitter's console line and assertion report into the test.
class EmitterFailure : public ::testing::Test
{
protected:
    // Static because the hooks are lambdas without captures, and the assertion hook is held as a
    // plain function pointer. They can reach static members but no fixture instance.
    static std::vector<wxString> lines;
    static int asserts;

    // The recorders outlive a single fixture object, so they are emptied here. The real hooks are
    // saved before they are replaced, otherwise TearDown would put the test hooks back.
    void SetUp() override
    {
        lines.clear();
        asserts = 0;
        savedConsole = Console;
        savedHandler = AssertHandler;
        Console.WriteLn = [](const wxString& text) { lines.push_back(text); };
        // Counts the report and returns false without interrupting the run. The tests then expect
        // the failed check to reach the caller as Exception::RuntimeError.
        AssertHandler = [](const AssertionSite&, const wxChar*)
        {
            ++asserts;
            return false;
        };
    }
    // GoogleTest runs this after a fatal assertion too, so later tests get the original console
    // and handler back even when this one failed.
    void TearDown() override
    {
        Console = savedConsole;
        AssertHandler = savedHandler;
    }

    // Expects a failed short-jump patch to produce three signals, an exception, one assertion
    // report and one console line, while the slot keeps its old byte. The recorders are emptied at
    // the end so that one test can call this several times.
    void ExpectRejected(const std::function<void()>& patch, u8* slot, u8 before)
    {
        EXPECT_THROW(patch(), Exception::RuntimeError);
        EXPECT_EQ(asserts, 1);
        // Fatal, unlike its neighbours, because the next check reads lines[0]. On failure it
        // leaves this helper and not the calling test.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(lines[0].Contains(L"j8 greater than 0x7f!!")) << lines[0];
        EXPECT_EQ(*slot, before) << "a short jump that cannot reach is not patched";
        lines.clear();
        asserts = 0;
    }

    // A row for an emission that must fail. Operands have to be built inside the callable: many
    // rows throw while the address is being formed, before any instruction is reached, and the
    // exception must arise inside EXPECT_THROW.
    struct RefusedCase
    {
        const char* name;
        std::function<void()> emit;
    };

    // Refused with one assertion report and an exception, before the first byte: the buffer keeps
    // its contents and the position does not move.
    static void ExpectRefused(const RefusedCase& c)
    {
        // Reset per row, so one row's report is not counted against the next.
        asserts = 0;
        // The pattern makes a stray byte visible even where the position was put back after the
        // write.
        memset(scratch, 0xCC, 64);
        xSetPtr(scratch);
        EXPECT_THROW(c.emit(), Exception::RuntimeError) << c.name;
        EXPECT_EQ(asserts, 1) << c.name;
        EXPECT_EQ(xGetPtr(), scratch) << c.name;
        // Sixteen bytes are enough to catch one instruction, as x86 limits an instruction to 15
        // bytes.
        EXPECT_EQ(Bytes(scratch, scratch + 16), Bytes(16, 0xCC)) << c.name;
    }

    ConsoleWriter savedConsole{};
    AssertHandlerFn* savedHandler = nullptr;
};
std::vector<wxString> EmitterFailure::lines;
int EmitterFailure::asserts = 0;

TEST_F(EmitterFailure, ShortJumpOutOfRangeIsRejected)
{
    // 127 bytes still fits.
    xSetPtr(scratch);
    // The slot is scratch + 1 and the jump ends at scratch + 2. Advancing by 127 makes the
    // distance exactly 0x7F, the last value that fits.
    u8* slot = xJE_Rel8(0);
    xAdvancePtr(127);
    xPatchRel8(slot);
    EXPECT_EQ(*slot, 0x7F);
    EXPECT_EQ(asserts, 0);

    xSetPtr(scratch);
    slot = xJMP_Rel8(0);
    // One byte more gives 128, which as a signed byte would read as -128 and jump backwards.
    xAdvancePtr(128);
    ExpectRejected([slot] { xPatchRel8(slot); }, slot, 0);

    // A slot ahead of the position (negative distance) cannot be a forward jump either.
    xSetPtr(scratch);
    slot = xJMP_Rel8(0x11);
    // Rewinding to the start puts the position before the slot: the distance from the jump's end
    // at scratch + 2 back to scratch is -2. The value 0x11 given to the jump marks the slot so
    // that a change would show.
    xSetPtr(scratch);
    ExpectRejected([slot] { xPatchRel8(slot); }, slot, 0x11);

    xSetPtr(scratch);
    // Planted before the jump is made, because the constructor is expected to reserve this byte
    // without writing it. The refused SetTarget must leave it alone as well.
    scratch[1] = 0x5A;
    xForwardJump jump(1, xCC_E);
    xAdvancePtr(200);
    ExpectRejected([&jump] { jump.SetTarget(); }, scratch + 1, 0x5A);
}

// What the emitter cannot encode as written is refused with an assertion report and an exception,
// before the first byte: the buffer keeps its contents and the position does not move.
TEST_F(EmitterFailure, RefusedOperandsThrowAndWriteNothing)
{
    // The address rows follow from the SIB byte: scales are 1, 2, 4 and 8, esp cannot be an index,
    // and there is one base and one index. Factors 3, 5 and 9 use the register as both, so nothing
    // can be added to them: eax * 9 is eax + eax * 8, and another eax would need a factor of 10.
    // The width rows fail because an untyped operand cannot say how many immediate bytes follow,
    // or because its width disagrees with the register. An untyped shift by 0 is refused although
    // a valid one emits nothing.
    const RefusedCase cases[] = {
        // Addresses no x86 operand holds.
        {"factor 6", [] { xPtr[ecx.MulFactor(6)]; }},
        {"factor 7", [] { xPtr32[ecx.MulFactor(7)]; }},
        {"factor 16", [] { xMemOperand::FromParts(xReg32(), ecx, 16, 0); }},
        {"factor 0", [] { ecx.MulFactor(0); }},
        {"negative factor", [] { ecx.MulFactor(-2); }},
        {"[eax * 9] + eax", [] { xPtr[eax.MulFactor(9).AddReg(eax)]; }},
        {"esp scaled", [] { xPtr[esp.MulFactor(2)]; }},
        {"esp * 3", [] { xPtr[esp.MulFactor(3)]; }},
        {"esp + esp", [] { xPtr[esp.AddReg(esp)]; }},
        {"[esp] + esp", [] { xPtr[esp.AddDisp(4).AddReg(esp)]; }},
        {"eax + esp * 2", [] { xPtr[eax.AddReg(esp).AddReg(esp)]; }},
        {"factor 3 beside a base", [] { xMemOperand::FromParts(eax, ecx, 3, 0); }},
        {"[eax * 3] + ebx", [] { xPtr32[eax.MulFactor(3).AddReg(ebx)]; }},
        {"third register", [] { eax.AddReg(ecx).AddReg(edx); }},
        {"third register after a lone one", [] { eax.AddDisp(8).AddReg(ecx).AddReg(edx); }},
        {"two scaled registers", [] { ebx.AddReg(eax).AddReg(eax).AddReg(ebx); }},
        {"no register", [] { eax.AddDisp(1).AddReg(xReg32()); }},
        // Immediate and one-operand forms whose width only the memory operand can give.
        {"imm of an untyped operand", [] { xWriteImm(xPtr[eax], 1); }},
        {"imm of a 128-bit operand", [] { xWriteImm(xPtr128[eax], 1); }},
        {"add untyped, imm", [] { xADD.EmitMemImm(xPtr[eax], 0x12345); }},
        {"mov untyped, imm", [] { xMOV.EmitMemImm(xPtr[eax], 1); }},
        {"test untyped, imm", [] { xTEST.EmitMemImm(xPtr[eax], 0x12345); }},
        {"cmp m64, imm", [] { xCMP.EmitMemImm(xPtr64[eax], 1); }},
        {"shl untyped, 3", [] { xSHL.EmitMemImm(xPtr[eax], 3); }},
        {"shl untyped, 0", [] { xSHL.EmitMemImm(xPtr[eax], 0); }},
        {"not untyped", [] { xNOT.EmitMem(xPtr[eax]); }},
        {"imul m64", [] { xIMUL.EmitMem(xPtr64[eax]); }},
        // A sized memory operand whose width contradicts the register.
        {"mov m8, ecx", [] { xMOV.EmitMemReg(xPtr8[eax], ecx); }},
        {"mov ax, m32", [] { xMOV.EmitRegMem(ax, xPtr32[0x1000u]); }},
        {"mov sized m8, ecx", [] { xMOV.EmitMemReg(xMemOperandSized(xPtr8[eax]), ecx); }},
        {"mov m8 + 4 copied, ecx",
         []
         {
             // auto makes a copy of the operand that AddDisp returns. The copy must still know it
             // is 8 bits wide, or the mismatch with ecx would pass unnoticed.
             const auto m = xPtr8[eax].AddDisp(4);
             xMOV.EmitMemReg(m, ecx);
         }},
        {"add eax, m16", [] { xADD.EmitRegMem(eax, xPtr16[ecx]); }},
        {"sub m32, al", [] { xSUB.EmitMemReg(xPtr32[ecx], al); }},
        {"movzx eax, m32", [] { xMOVZX.EmitRegMem8(eax, xPtr32[esi]); }},
        {"movsx eax, m8 as m16", [] { xMOVSX.EmitRegMem16(eax, xPtr8[esi]); }},
        {"cmove eax, m16", [] { xCMOV.E.EmitRegMem(eax, xPtr16[ecx]); }},
        {"shld m16, ecx", [] { xSHLD.EmitMemRegImm(xPtr16[eax], ecx, 3); }},
        {"jmp m16", [] { xJMP.EmitMem(xPtr16[eax]); }},
        // Shift counts beyond a byte.
        {"shl eax, 256", [] { xSHL.EmitRegImm(eax, 256); }},
        {"sar cx, -1", [] { xSAR.EmitRegImm(cx, -1); }},
        {"shr m32, 256", [] { xSHR.EmitMemImm(xPtr32[eax], 256); }},
        {"shrd m32, ecx, 256", [] { xSHRD.EmitMemRegImm(xPtr32[eax], ecx, 256); }},
        // Jumps.
        {"forward jump of 2 bytes", [] { xForwardJump(2, xCC_E); }},
        {"condition 16", [] { xEmitJccRel8(16, 0); }},
        {"condition -2", [] { xEmitJumpToShort(-2, scratch); }},
    };
    for (const RefusedCase& c : cases)
        ExpectRefused(c);
}

// Registers come from the recompilers' allocators at run time. A number above 7 spills into the
// neighbouring opcode or ModRM bits and the empty register (-1, an allocator that found nothing)
// into all of them; either gave another instruction (shown in brackets) that runs and corrupts
// the guest, so every encoding path refuses them, in the objects and in the flat layer.
TEST_F(EmitterFailure, RegistersOutsideZeroToSevenAreRefused)
{
    // The two kinds of bad number: a default-constructed register is the empty one, and 8 is the
    // first value that no longer fits the three-bit register field.
    const xReg32 none, r8(8);
    const xRegXmm xmm0 = xRegsXmm[0], xmmNone, xmm8(8);
    // For one-byte opcodes the register number is merged into the opcode: inc is 0x40, so 8 would
    // give 0x48, dec eax, and push is 0x50, so 8 would give 0x58, pop eax. Rows marked (nothing)
    // have a shortcut, such as a shift by 0 or a move onto itself, that emits no bytes; the
    // register check has to come before that shortcut. In the address rows a factor of 2 or 4
    // without an index is refused too, since the scale would silently vanish.
    const RefusedCase cases[] = {
        // Integer objects.
        {"add r8, ecx (add eax,ecx)", [=] { xADD.EmitRegReg(r8, ecx); }},
        {"add none, none (add edi,edi)", [=] { xADD.EmitRegReg(none, none); }},
        {"sub ecx, r8", [=] { xSUB.EmitRegReg(ecx, r8); }},
        {"cmp none8, 1", [] { xCMP.EmitRegImm(xReg8(), 1); }},
        {"and r8, 0x1000", [=] { xAND.EmitRegImm(r8, 0x1000); }},
        {"or none16, [eax]", [] { xOR.EmitRegMem(xReg16(), xPtr[eax]); }},
        {"xor [eax], r8", [=] { xXOR.EmitMemReg(xPtr[eax], r8); }},
        {"shl none, 0 (nothing)", [=] { xSHL.EmitRegImm(none, 0); }},
        {"sar r8, cl", [=] { xSAR.EmitRegCl(r8); }},
        {"not r8", [=] { xNOT.EmitReg(r8); }},
        {"idiv none", [=] { xIDIV.EmitReg(none); }},
        {"inc r8 (dec eax)", [=] { xINC.EmitReg(r8); }},
        {"dec none16", [] { xDEC.EmitReg(xReg16()); }},
        {"mov none, none (nothing)", [=] { xMOV.EmitReg32Reg32(none, none); }},
        {"mov al, r8b", [] { xEmitMovRegReg(al, xReg8(8)); }},
        {"mov r8, 5 (mov eax,5)", [=] { xEmitMovRegImm(r8, 5, true); }},
        {"mov none, 0", [=] { xEmitMovRegImm(none, 0, false); }},
        {"mov [0x1000], r8", [=] { xMOV.EmitMemReg(xPtr[0x1000u], r8); }},
        {"mov none, [eax]", [=] { xMOV.EmitRegMem(none, xPtr[eax]); }},
        {"movzx eax, r8b", [] { xMOVZX.EmitRegReg8(eax, xReg8(8)); }},
        {"movsx none, m16", [=] { xMOVSX.EmitRegMem16(none, xPtr[eax]); }},
        {"cmove r8, eax", [=] { xCMOV.E.EmitRegReg(r8, eax); }},
        {"sete r8b (sete al)", [] { xSET.E.EmitReg(xReg8(8)); }},
        {"bsr none, eax", [=] { xBSR.EmitRegReg(none, eax); }},
        {"shld [eax], r8, 0 (nothing)", [=] { xSHLD.EmitMemRegImm(xPtr[eax], r8, 0); }},
        {"test r8, eax", [=] { xTEST.EmitReg32Reg32(r8, eax); }},
        {"test none, 1", [=] { xTEST.EmitRegImm(none, 1); }},
        {"jmp r8", [=] { xJMP.EmitReg(r8); }},
        {"call none", [=] { xCALL.EmitReg(none); }},
        {"lea r8, [ecx]", [=] { xLEA.Emit(r8, xPtr[ecx], true); }},
        {"lea none, ds:0", [=] { xLEA.Emit(none, xMemOperand::FromDisp(0), false); }},
        {"push r8 (pop eax)", [=] { xEmitPushReg(r8); }},
        {"push none (a lone ff)", [=] { xEmitPushReg(none); }},
        {"pop -2", [] { xEmitPopReg(xReg32(-2)); }},
        // SIMD encoders.
        {"movaps xmm8, xmm0 (movaps xmm0,xmm0)", [=] { xMOVAPS.EmitRegReg(xmm8, xmm0); }},
        {"movaps none, none (nothing)", [=] { xMOVAPS.EmitRegReg(xmmNone, xmmNone); }},
        {"addps xmm0, xmm8", [=] { xADD.PS.EmitRegReg(xmm0, xmm8); }},
        {"paddd none, [eax]", [=] { xPackedAdd.D.EmitRegMem(xmmNone, xPtr[eax]); }},
        {"pshufd xmm8, xmm0, 0x1b", [=] { xPSHUF.D.EmitRegRegImm8(xmm8, xmm0, 0x1B); }},
        {"pand mm8, mm0", [] { xPAND.EmitMmxRegReg(xRegMmx(8), xRegsMmx[0]); }},
        {"psllq none, 3", [=] { xPSLL.Q.EmitXmmImm(xmmNone, 3); }},
        {"psrld mm8, 1", [] { xPSRL.D.EmitMmxImm(xRegMmx(8), 1); }},
        {"pslldq xmm8, 4", [=] { xPSLL.Q.EmitByteShiftImm(xmm8, 4); }},
        {"movups xmm8, [eax]", [=] { xMOVUPS.EmitLoad(xmm8, xPtr[eax]); }},
        {"movss none, none (nothing)", [=] { xMOVSS_Xmm_Xmm_Impl(xmmNone, xmmNone); }},
        {"movq mm8, mm8 (nothing)", [] { xMOVQ_Mm_Mm_Impl(xRegMmx(8), xRegMmx(8)); }},
        {"movd r8, xmm0", [=] { xMOVD_R32_Xmm_Impl(r8, xmm0); }},
        {"pextrd none, xmm0, 1", [=] { xPEXTR.EmitRegReg32Imm8(xmm0, none, 1, true); }},
        // The typed forms and the save area index their tables by the register.
        {"type of xmm8", [=] { xTypedForm(xOR.PS, xPOR, xmm8); }},
        {"typed store of none", [=] { xEmitTypedStore32(xPtr[eax], xmmNone); }},
        {"save area slot of xmm8", [=] { xStoreXmmToSaveArea(xmm8); }},
        {"save area slot of none", [=] { xLoadXmmFromSaveArea(xmmNone); }},
        // Addresses: none is a slot left empty, never a register the caller passes.
        {"[none] (ds:0)", [=] { xPtr32[none]; }},
        {"[r8]", [=] { xPtr[r8]; }},
        {"none + 4", [=] { none.AddDisp(4); }},
        {"r8 - 4", [=] { r8.SubDisp(4); }},
        {"[none + 8] built directly", [=] { xAddressExpr(none, 8); }},
        {"none * 4 (ds:0)", [=] { none.MulFactor(4); }},
        {"eax + none", [=] { eax.AddReg(none); }},
        {"none + eax", [=] { none.AddReg(eax); }},
        {"[eax + 4] + r8", [=] { eax.AddDisp(4).AddReg(r8); }},
        {"base r8 from parts", [=] { xMemOperand::FromParts(r8, eax, 1, 0); }},
        {"index -2 from parts", [] { xMemOperand32(eax, xReg32(-2), 0, 0); }},
        {"factor 4 without an index ([eax])", [=] { xMemOperand::FromParts(eax, none, 4, 0); }},
        {"factor 2 without registers", [=] { xPtr[xAddressExpr::FromParts(none, none, 2, 0x10)]; }},
        // The flat layer hands its numbers on.
        {"xADD_R32_R32 (8, ecx) (add eax,ecx)", [] { xADD_R32_R32(8, 1); }},
        {"xADD_R32_R32 (-1, -1) (add edi,edi)", [] { xADD_R32_R32(-1, -1); }},
        {"xPUSH_R32 (8) (pop eax)", [] { xPUSH_R32(8); }},
        {"xPUSH_R32 (-1)", [] { xPUSH_R32(-1); }},
        {"xMOV_R32_Imm32 (8, 5) (mov eax,5)", [] { xMOV_R32_Imm32(8, 5); }},
        {"xSETE_R8 (8) (sete al)", [] { xSETE_R8(8); }},
        {"xMOVAPS_Xmm_Xmm (8, 0) (movaps xmm0,xmm0)", [] { xMOVAPS_Xmm_Xmm(8, 0); }},
        {"xMOVAPS_Xmm_Xmm (-1, -1)", [] { xMOVAPS_Xmm_Xmm(-1, -1); }},
        {"xMOVD_Xmm_R32 (0, 8)", [] { xMOVD_Xmm_R32(0, 8); }},
        {"xMOV_R32_BaseDisp (eax, -1, 0x100) (ds:0x100)", [] { xMOV_R32_BaseDisp(0, -1, 0x100); }},
        {"xMOV_BaseDisp_R32 (8, eax, 4)", [] { xMOV_BaseDisp_R32(8, 0, 4); }},
        {"xMOV_BaseDisp_Imm32 (-1, 5, 0x100)", [] { xMOV_BaseDisp_Imm32(-1, 5, 0x100); }},
        {"xMOVUPS_Xmm_BaseDisp (0, -1, 0)", [] { xMOVUPS_Xmm_BaseDisp(0, -1, 0); }},
        {"xSHUFPS_Xmm_BaseDisp_Imm8 (8, eax, 0, 0)", [] { xSHUFPS_Xmm_BaseDisp_Imm8(8, 0, 0, 0); }},
        {"xLEA_R32_BaseIndex (eax, ecx, -1)", [] { xLEA_R32_BaseIndex(0, 1, -1); }},
        {"xLEA_R32_IndexShift (eax, -1, 2)", [] { xLEA_R32_IndexShift(0, -1, 2); }},
        {"xLEA_R32_IndexShift (eax, ecx, 4)", [] { xLEA_R32_IndexShift(0, 1, 4); }},
        {"xLEA_R32_IndexShift (eax, ecx, 32) ([ecx])", [] { xLEA_R32_IndexShift(0, 1, 32); }},
        {"xOrTyped_Xmm_Xmm (0, 8)", [] { xOrTyped_Xmm_Xmm(0, 8); }},
        {"xStoreTyped_M32_Xmm (0x1000, -1)", [] { xStoreTyped_M32_Xmm(0x1000, -1); }},
        {"xFLD_St (8) (fxch st(0))", [] { xFLD_St(8); }},
        {"xFXCH_St (-1) (fld st(7))", [] { xFXCH_St(-1); }},
    };
    for (const RefusedCase& c : cases)
        ExpectRefused(c);
}

// A shift count travels as one byte, and CMP and TEST of 8 or 16 bits compare against an
// immediate of that width: a value outside it, truncated, would be another count or compare.
TEST_F(EmitterFailure, CountsAndComparedValuesBeyondTheirWidthAreRefused)
{
    // Counts must lie in 0 to 255; cut to a byte, 256 would become 0 and 0x110 would become 0x10.
    // Compared values may be read as signed or unsigned, so the range is -0x80 to 0xFF for 8 bits
    // and -0x8000 to 0xFFFF for 16. Just past the lower edge, -0x81 would turn into 0x7F, a
    // positive number, and the comparison would give different flags.
    const RefusedCase cases[] = {
        {"xPSLLQ_Xmm_Imm8 (xmm0, 256) (psllq xmm0,0)", [] { xPSLLQ_Xmm_Imm8(0, 256); }},
        {"xPSRLQ_Mm_Imm8 (mm0, -1)", [] { xPSRLQ_Mm_Imm8(0, -1); }},
        {"xPSLLDQ_Xmm_Imm8 (xmm0, 256)", [] { xPSLLDQ_Xmm_Imm8(0, 256); }},
        {"xPSRAW_Xmm_Imm8 (xmm0, 0x110)", [] { xPSRAW_Xmm_Imm8(0, 0x110); }},
        {"xSHL_R32_Imm8 (eax, 256) (nothing)", [] { xSHL_R32_Imm8(0, 256); }},
        {"xSAR_R16_Imm8 (ax, -1)", [] { xSAR_R16_Imm8(0, -1); }},
        {"xSHR_M32_Imm8 (0x1000, 0x120)", [] { xSHR_M32_Imm8(0x1000, 0x120); }},
        {"test al, 0x100 (test al,0)", [] { xTEST.EmitRegImm(al, 0x100); }},
        {"test ax, 0x10000", [] { xTEST.EmitRegImm(ax, 0x10000); }},
        {"test m8, -0x81", [] { xTEST.EmitMemImm(xPtr8[eax], -0x81); }},
        {"cmp al, 0x100", [] { xCMP.EmitRegImm(al, 0x100); }},
        {"cmp cl, -0x81", [] { xCMP.EmitRegImm(cl, -0x81); }},
        {"cmp m16, 0x10000", [] { xCMP.EmitMemImm(xPtr16[eax], 0x10000); }},
        {"xTEST_R8_Imm8 (al, 0x100)", [] { xTEST_R8_Imm8(0, 0x100); }},
        {"xCMP_R8_Imm (cl, 0x1ff)", [] { xCMP_R8_Imm(1, 0x1FF); }},
        {"xCMP_R16_Imm (ax, -0x8001)", [] { xCMP_R16_Imm(0, -0x8001); }},
        {"xCMP_M16_Imm (0x1000, 0x12345678)", [] { xCMP_M16_Imm(0x1000, 0x12345678); }},
    };
    for (const RefusedCase& c : cases)
        ExpectRefused(c);
}

// The builders keep the width of a typed operand, and typed operands that agree with the
// instruction encode as the untyped ones do.
TEST(EmitterEncoding, TypedOperandsKeepTheirWidth)
{
    // AddDisp has to return a reference to the operand's own type. If it returned the untyped
    // base, the width would be lost as soon as the result was copied or passed on.
    static_assert(std::is_same_v<decltype(xPtr32[eax].AddDisp(4)), xMemOperand32&>);
    static_assert(std::is_same_v<decltype(xMemOperandSized(xPtr8[eax]).AddDisp(4)), xMemOperandSized&>);
    // Held by value on purpose: AddDisp returns a reference into a temporary that is gone at the
    // end of the statement.
    const auto m32 = xPtr32[eax].AddDisp(4);
    EXPECT_EQ(m32.GetOperandSize(), 4);
    // Here the width is carried as a value taken from the 16-bit operand and not by the type name,
    // so it must survive both the conversion and the displacement change.
    const xMemOperandSized m16 = xMemOperandSized(xPtr16[ecx]).AddDisp(-2);
    EXPECT_EQ(m16.GetOperandSize(), 2);

    // The width decides the size of the immediate. The 32-bit add ends in four immediate bytes,
    // while the 16-bit mov gets the 0x66 prefix and two, with the displacement -2 stored as 0xFE.
    const EncodingCase cases[] = {
        {"add m32 + 4, imm",
         [m32] { xADD.EmitMemImm(m32, 0x12345); },
         {0x81, 0x40, 0x04, 0x45, 0x23, 0x01, 0x00}},
        {"mov sized m16 - 2, imm", [m16] { xMOV.EmitMemImm(m16, 7); }, {0x66, 0xC7, 0x41, 0xFE, 0x07, 0x00}},
        {"mov m8, cl", [] { xMOV.EmitMemReg(xPtr8[eax], cl); }, {0x88, 0x08}},
        {"mov eax, m32", [] { xMOV.EmitRegMem(eax, xPtr32[0x1000u]); }, {0xA1, 0x00, 0x10, 0x00, 0x00}},
        {"movzx eax, m8", [] { xMOVZX.EmitRegMem8(eax, xPtr8[esi]); }, {0x0F, 0xB6, 0x06}},
        {"movsx eax, m16", [] { xMOVSX.EmitRegMem16(eax, xPtr16[esi]); }, {0x0F, 0xBF, 0x06}},
        {"jmp m32", [] { xJMP.EmitMem(xPtr32[eax]); }, {0xFF, 0x20}},
        {"shl eax, 255", [] { xSHL.EmitRegImm(eax, 255); }, {0xC1, 0xE0, 0xFF}},
    };
    for (const EncodingCase& c : cases)
        EXPECT_EQ(EmitBytes(c.emit), c.bytes) << c.name;
}

// What the refusals leave alone: the edges of each width, the truncation of the forms that keep only
// the low bits of their result, and the empty slots of an address built from parts.
TEST(EmitterEncoding, EdgesOfTheCheckedOperandsStayAccepted)
{
    // These rows sit on the accepted side of each limit. cmp ax,0xffff uses the sign-extended byte
    // form, as 0xFFFF is -1 in 16 bits, whereas -0x8000 needs a full word. AND, ADD and MOV still
    // cut their immediate to the operand width, so and al,0x100 becomes and al,0. FromParts
    // accepts empty registers as unused slots as long as the factor is 0 or 1. The index shift by
    // 3 comes out as mov eax,ecx and shl eax,3.
    const EncodingCase cases[] = {
        {"test al,0xff", [] { xTEST.EmitRegImm(al, 0xFF); }, {0xA8, 0xFF}},
        {"test al,-0x80", [] { xTEST.EmitRegImm(al, -0x80); }, {0xA8, 0x80}},
        {"test m16,0xffff", [] { xTEST.EmitMemImm(xPtr16[eax], 0xFFFF); }, {0x66, 0xF7, 0x00, 0xFF, 0xFF}},
        {"cmp bh,0xff", [] { xCMP.EmitRegImm(bh, 0xFF); }, {0x80, 0xFF, 0xFF}},
        {"cmp ax,0xffff", [] { xCMP.EmitRegImm(ax, 0xFFFF); }, {0x66, 0x83, 0xF8, 0xFF}},
        {"cmp cx,-0x8000", [] { xCMP.EmitRegImm(cx, -0x8000); }, {0x66, 0x81, 0xF9, 0x00, 0x80}},
        {"cmp m8,-0x80", [] { xCMP.EmitMemImm(xPtr8[eax], -0x80); }, {0x80, 0x38, 0x80}},
        {"and al,0x100 truncated", [] { xAND.EmitRegImm(al, 0x100); }, {0x24, 0x00}},
        {"add ax,0x12345 truncated", [] { xADD.EmitRegImm(ax, 0x12345); }, {0x66, 0x05, 0x45, 0x23}},
        {"mov m8,0x1234 truncated", [] { xMOV.EmitMemImm(xPtr8[eax], 0x1234); }, {0xC6, 0x00, 0x34}},
        {"xPSLLQ_Xmm_Imm8 (xmm0, 255)", [] { xPSLLQ_Xmm_Imm8(0, 255); }, {0x66, 0x0F, 0x73, 0xF0, 0xFF}},
        {"xSHL_R32_Imm8 (edi, 255)", [] { xSHL_R32_Imm8(7, 255); }, {0xC1, 0xE7, 0xFF}},
        {"xLEA_R32_IndexShift (eax, ecx, 3)",
         [] { xLEA_R32_IndexShift(0, 1, 3); },
         {0x89, 0xC8, 0xC1, 0xE0, 0x03}},
        {"xFLD_St (7)", [] { xFLD_St(7); }, {0xD9, 0xC7}},
        {"[disp] from an expression",
         [] { ModRm0(xPtr[xAddressExpr::FromDisp(0x100)]); },
         {0x05, 0x00, 0x01, 0x00, 0x00}},
        {"[none + none + disp] from parts",
         [] { ModRm0(xMemOperand::FromParts(xReg32(), xReg32(), 0, 0x20)); },
         {0x05, 0x20, 0x00, 0x00, 0x00}},
        {"[eax + none * 1 + 8] from parts",
         [] { ModRm0(xMemOperand::FromParts(eax, xReg32(), 1, 8)); },
         {0x40, 0x08}},
    };
    for (const EncodingCase& c : cases)
        EXPECT_EQ(EmitBytes(c.emit), c.bytes) << c.name;
}

// With the target known in advance, the emitter tries the two-byte form first and falls back to
// the near form, 5 bytes unconditional or 6 conditional. The distance depends on the form, since
// it is counted from the jump's end.
TEST(EmitterJumps, KnownTargetsPickTheShortestForm)
{
    struct
    {
        int cc;
        // Positive values lie behind the jump and negative ones ahead. For 126 the short distance
        // is -126 - 2 = -128 (0x80), the last that fits; 127 would need -129, so the near form
        // stores -127 - 5 = -132 (0x7C in the low byte).
        int back; // target distance behind the jump's start
        // True when the target is code that moves back along with a shortened jump, so the
        // distance is measured from the end of the near form. A target 130 ahead then gives 130 -
        // 5 = 125 (0x7D), or 130 - 6 = 124 (0x7C) with a condition, and both fit a byte. At 200
        // ahead the result is 195, so the near form stays.
        bool slide;
        Bytes bytes;
    } const cases[] = {
        {xCC_Always, 100, false, {0xEB, static_cast<u8>(-102)}},
        {xCC_Always, 126, false, {0xEB, 0x80}},
        {xCC_Always, 127, false, {0xE9, 0x7C, 0xFF, 0xFF, 0xFF}},
        {xCC_Always, 130, false, {0xE9, 0x79, 0xFF, 0xFF, 0xFF}},
        {xCC_E, 100, false, {0x74, static_cast<u8>(-102)}},
        {xCC_E, 130, false, {0x0F, 0x84, 0x78, 0xFF, 0xFF, 0xFF}},
        {xCC_Always, -129, false, {0xEB, 0x7F}}, // 127 ahead, the farthest short reach
        {xCC_NE, -129, false, {0x75, 0x7F}},
        // 128 ahead does not fit, but the target moves back with the code when the short form is used.
        {xCC_Always, -130, true, {0xEB, 0x7D}},
        {xCC_GE, -130, true, {0x7D, 0x7C}},
        {xCC_Always, -130, false, {0xE9, 0x7D, 0x00, 0x00, 0x00}},
        {xCC_Always, -200, true, {0xE9, 0xC3, 0x00, 0x00, 0x00}},
    };
    for (const auto& c : cases)
    {
        // Starting well inside the buffer keeps the targets on both sides within scratch.
        u8* at = scratch + 1024;
        xSetPtr(at);
        u8* end = xEmitJumpTo(c.cc, at - c.back, c.slide);
        // The returned end must agree with the emitter's position, as the byte comparison below
        // relies on it.
        EXPECT_EQ(end, xGetPtr());
        EXPECT_EQ(Bytes(at, end), c.bytes) << c.cc << " back " << c.back;
    }
    u8* at = scratch + 1024;
    xSetPtr(at);
    // A target directly behind the two-byte jump gives a distance of 0, which is valid and not
    // treated as a missing target.
    xEmitJumpToShort(xCC_NE, at + 2);
    EXPECT_EQ(Bytes(at, xGetPtr()), (Bytes{0x75, 0x00}));
}

TEST(EmitterJumps, CallRel32AndSlotsPointAtTheirWords)
{
    u8* at = scratch + 64;
    xSetPtr(at);
    // The call is E8 plus four bytes and ends at at + 5, so a target at at + 0x105 is stored as
    // 0x100. The returned slot points at the distance, one byte past the opcode.
    u32* slot = xCALL_Func(at + 0x105);
    EXPECT_EQ(reinterpret_cast<u8*>(slot), at + 1);
    EXPECT_EQ(Bytes(at, xGetPtr()), (Bytes{0xE8, 0x00, 0x01, 0x00, 0x00}));

    xSetPtr(at);
    // Two pending jumps of different width share one target. The short one occupies bytes 0 and 1,
    // the near one bytes 2 to 7 with its slot after the two opcode bytes.
    u8* s8slot = xJB_Rel8(0);
    u32* s32slot = xJNS_Rel32(0);
    EXPECT_EQ(s8slot, at + 1);
    EXPECT_EQ(reinterpret_cast<u8*>(s32slot), at + 4);
    // The position is now at + 18. Counted from the end of each jump, the distances are 18 - 2 =
    // 16 (0x10) and 18 - 8 = 10 (0x0A), which shows that a patch uses its own slot's end and
    // leaves the position alone for the next one.
    xAdvancePtr(10);
    xPatchRel8(s8slot);
    xPatchRel32(s32slot);
    EXPECT_EQ(Bytes(at, at + 8), (Bytes{0x72, 0x10, 0x0F, 0x89, 0x0A, 0x00, 0x00, 0x00}));
}
} // namespace
