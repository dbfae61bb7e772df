/*
 * Runs extended cheat codes against a fake guest memory and checks the bytes they leave behind. A
 * code may span several entries, so the decoder keeps a pending operation and a skip count in the
 * global extendedCodeState between calls. The table test feeds entries one at a time and requires
 * that state to be idle at the end. The later tests go through applyCheats and applyPatches, to
 * check the limit on a runaway copy and the way unfinished state passes from one table to the
 * next.
 */
#include "PatchTestSupport.h"

namespace
{
struct Cell
{
    u32 addr;
    int size; // bytes
    u64 value;
};

// One entry of a code: a usually carries the operation in its top digits and an address below, d
// the operand. In a continuation entry both words are parameters of the operation begun earlier.
struct Code
{
    u32 a;
    u32 d;
};

// Checked cells are often wider than the write, so that a spill into neighbouring bytes shows. For
// "add8 wraps", 0xFF + 2 gives 0x01, and the two-byte read proves no carry reached 0x201.
struct ExtendedCase
{
    const char* name;
    std::vector<Cell> before;
    // Example, the serial write {0x40000100, 0x00030002}, {0x10, 1}: three writes, two words (8
    // bytes) apart, with the value rising by 1. That puts 0x10 at 0x100, 0x11 at 0x108 and 0x12 at
    // 0x110, and leaves 0x118 alone.
    std::vector<Code> codes;
    std::vector<Cell> after; // checked cells; with none, nothing may be written at all
};

// Single-pointer offsets scale with the write size: 0x10 adds 0x10 for a byte, 0x200 adds 0x400
// for 16 bits, 0x1000 adds 0x4000 for 32 bits. In the two-level case the word at 0x100 gives
// 0x200000, the one at 0x200008 gives 0x300000, and the write lands at 0x300004. A pointer of 3
// counts as null. A null first pointer ends the code after its second entry, but a null met mid
// chain still swallows the third, {0x4, 0xC}, which would otherwise run as a byte write to address
// 4.
const ExtendedCase extendedCases[] = {
    {"write8 writes one byte", {}, {{0x00100000, 0x1234}}, {{0x00100000, 2, 0x34}}},
    {"write16", {}, {{0x10100002, 0xABCD1234}}, {{0x00100002, 4, 0x1234}}},
    {"write32", {}, {{0x20100004, 0xDEADBEEF}}, {{0x00100004, 4, 0xDEADBEEF}}},
    {"add8 wraps", {{0x200, 1, 0xFF}}, {{0x30000002, 0x200}}, {{0x200, 2, 0x01}}},
    {"add8 ignores middle digits", {{0x200, 1, 0x10}}, {{0x3000AB01, 0x200}}, {{0x200, 1, 0x11}}},
    {"sub8 wraps", {{0x200, 1, 0x01}}, {{0x30100002, 0x200}}, {{0x200, 2, 0xFF}}},
    {"add16 wraps", {{0x200, 2, 0xFFFF}}, {{0x30200002, 0x200}}, {{0x200, 4, 0x0001}}},
    {"sub16", {{0x200, 2, 0x0010}}, {{0x30300011, 0x200}}, {{0x200, 4, 0xFFFF}}},
    {"add32 takes the next code", {{0x200, 4, 0x100}}, {{0x30400000, 0x200}, {5, 0}}, {{0x200, 4, 0x105}}},
    {"sub32 takes the next code", {{0x200, 4, 0x100}}, {{0x30500000, 0x200}, {1, 0}}, {{0x200, 4, 0xFF}}},
    {"serial write",
     {},
     {{0x40000100, 0x00030002}, {0x10, 1}},
     {{0x100, 4, 0x10}, {0x104, 4, 0}, {0x108, 4, 0x11}, {0x110, 4, 0x12}, {0x118, 4, 0}}},
    {"copy bytes", {{0x100, 4, 0x44332211}}, {{0x50000100, 3}, {0, 0x200}}, {{0x200, 4, 0x00332211}}},
    {"single pointer byte",
     {{0x100, 4, 0x00200000}},
     {{0x60000100, 0}, {0x10, 0x1AB}},
     {{0x200010, 2, 0xAB}}},
    {"single pointer 16-bit",
     {{0x100, 4, 0x00200000}},
     {{0x60000100, 0}, {0x200, 0x12345}},
     {{0x200400, 4, 0x2345}}},
    {"single pointer 16-bit from 0x100",
     {{0x100, 4, 0x00200000}},
     {{0x60000100, 0}, {0x100, 0x12345}},
     {{0x200100, 2, 0}, {0x200200, 4, 0x2345}}},
    {"single pointer 32-bit",
     {{0x100, 4, 0x00200000}},
     {{0x60000100, 0}, {0x1000, 0x12345}},
     {{0x204000, 4, 0x12345}}},
    {"single null pointer", {{0x100, 4, 0x00000003}}, {{0x60000100, 0}, {0x10, 0xAB}}, {}},
    {"two-level pointer",
     {{0x100, 4, 0x00200000}, {0x200008, 4, 0x00300000}},
     {{0x60000100, 0xDEADBEEF}, {0x00020002, 0x8}, {0x4, 0}},
     {{0x300004, 4, 0xDEADBEEF}}},
    {"three-level pointer, 16-bit write",
     {{0x100, 4, 0x00200000}, {0x200008, 4, 0x00300000}, {0x300004, 4, 0x00400000}},
     {{0x60000100, 0xBEEF}, {0x00010003, 0x8}, {0x4, 0xC}},
     {{0x40000C, 4, 0xBEEF}}},
    {"pointer chain of count 0 takes one level",
     {{0x100, 4, 0x00200000}},
     {{0x60000100, 0xDEADBEEF}, {0x00020000, 0x8}},
     {{0x200008, 4, 0xDEADBEEF}}},
    {"three-level pointer, null first", {}, {{0x60000100, 0xDEADBEEF}, {0x00020003, 0x8}}, {}},
    {"null pointer mid chain",
     {{0x100, 4, 0x00200000}},
     {{0x60000100, 0xDEADBEEF}, {0x00020003, 0x8}, {0x4, 0xC}},
     {}},
    {"or8", {{0x100, 1, 0x0F}}, {{0x70000100, 0x000000F0}}, {{0x100, 2, 0xFF}}},
    {"or16", {{0x100, 2, 0x000F}}, {{0x70000100, 0x0010F000}}, {{0x100, 4, 0xF00F}}},
    {"and8", {{0x100, 2, 0xFFFF}}, {{0x70000100, 0x0020000F}}, {{0x100, 2, 0xFF0F}}},
    {"and16", {{0x100, 4, 0xFFFFFF}}, {{0x70000100, 0x00300F0F}}, {{0x100, 4, 0xFF0F0F}}},
    {"xor8", {{0x100, 1, 0xFF}}, {{0x70000100, 0x0040000F}}, {{0x100, 1, 0xF0}}},
    {"xor16", {{0x100, 2, 0xFFFF}}, {{0x70000100, 0x0050F00F}}, {{0x100, 2, 0x0FF0}}},
    {"bitwise other form", {}, {{0x70000100, 0x00600001}}, {}},
    {"cond16 differs: skip one",
     {{0x100, 2, 0x1234}},
     {{0xD0000100, 0x00101111}, {0x00000200, 1}, {0x00000201, 2}},
     {{0x200, 2, 0x0200}}},
    {"cond16 form 2 differs: skip one",
     {{0x100, 2, 0x1234}},
     {{0xD0000100, 0x00201111}, {0x00000200, 1}},
     {}},
    {"cond16 form 3 differs: skip one",
     {{0x100, 2, 0x1234}},
     {{0xD0000100, 0x00301111}, {0x00000200, 1}},
     {}},
    {"cond16 equal: no skip",
     {{0x100, 2, 0x1234}},
     {{0xD0000100, 0x00301234}, {0x00000200, 1}},
     {{0x200, 1, 0x01}}},
    {"cond16 other upper half",
     {{0x100, 2, 0x1234}},
     {{0x80000100, 0x00401111}, {0x00000200, 1}},
     {{0x200, 1, 0x01}}},
    {"unmatched 3 form is cond16",
     {{0x00600100, 2, 0x1234}},
     {{0x30600100, 0x00001111}, {0x00000200, 1}},
     {}},
    {"E skips two",
     {{0x00100000, 2, 0x0001}},
     {{0xE0020000, 0x00100000}, {0x200, 1}, {0x201, 1}, {0x202, 1}},
     {{0x200, 4, 0x00010000}}},
    {"E equal: no skip", {}, {{0xE0020000, 0x00100000}, {0x200, 1}}, {{0x200, 1, 0x01}}},
    {"E with top bits of D set", {}, {{0xE0020001, 0x40100000}, {0x200, 1}}, {{0x200, 1, 0x01}}},
    {"F does nothing", {}, {{0xF0000000, 0x12345678}, {0xFFFFFFFF, 0}}, {}},
};
} // namespace

TEST_F(PatchTest, ExtendedCodes)
{
    for (const ExtendedCase& c : extendedCases)
    {
        SCOPED_TRACE(c.name);
        fakeEe() = FakeGuestMemory();
        // Without this reset, a case that left an operation pending or a skip outstanding would
        // also break the cases after it.
        extendedCodeState = ExtendedCodeState{};
        for (const Cell& cell : c.before)
            fakeEe().store(cell.addr, cell.size, cell.value);
        for (const Code& code : c.codes)
            applyPatch(PatchEntry{1, PatchType_Extended, PatchCpu_EE, 0, code.a, code.d});

        // Seeding the cells through store() must not count as a write, since several cases with no
        // expected result do seed memory first.
        if (c.after.empty())
        {
            EXPECT_TRUE(fakeEe().writes.empty());
        }
        for (const Cell& cell : c.after)
            EXPECT_EQ(fakeEe().load(cell.addr, cell.size), cell.value) << std::hex << cell.addr;
        // Proves the code consumed exactly its own entries; a leftover operation or skip would act
        // on the next, unrelated code.
        EXPECT_EQ(extendedCodeState.pendingOp, 0u);
        EXPECT_EQ(extendedCodeState.skipCount, 0u);
    }
}

// A copy with a runaway count stops at the end of the region its source starts in: main RAM, or
// the unmapped range above it; the copy itself runs through applyCheats as it would at a vsync.
TEST_F(PatchTest, CopyCodeStopsAtTheEndOfItsSourceRegion)
{
    const struct
    {
        u32 source;
        // Bytes up to the region's end: 0x01FFFFF0 + 0x10 = 0x02000000, and 0x0FFFFFFD + 3 =
        // 0x10000000.
        u32 copied;
    } cases[] = {{0x01FFFFF0, 0x10}, {0x0FFFFFFD, 3}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.source);
        fakeEe() = FakeGuestMemory();
        extendedCodeState = ExtendedCodeState{};
        // Marks the first and last byte that may be copied, so the two loads below show that both
        // ends arrived in the right place.
        fakeEe().store(c.source, 1, 0x5A);
        fakeEe().store(c.source + c.copied - 1, 1, 0xA5);
        // The source fits in the low 28 bits, so OR-ing in the leading 5 leaves it intact. The
        // count of 0xFFFFFFFF would run far past either region if nothing stopped it.
        cheatTable[0] = PatchEntry{1, PatchType_Extended, PatchCpu_EE, 1, 0x50000000 | c.source, 0xFFFFFFFF};
        cheatTable[1] = PatchEntry{1, PatchType_Extended, PatchCpu_EE, 1, 0, 0x20100000};
        cheatCount = 2;
        applyCheats(1);
        // The copy writes byte by byte, so the number of recorded writes is the length actually
        // copied.
        ASSERT_EQ(fakeEe().writes.size(), c.copied);
        EXPECT_EQ(fakeEe().load(0x20100000, 1), 0x5Au);
        EXPECT_EQ(fakeEe().load(0x20100000 + c.copied - 1, 1), 0xA5u);
        EXPECT_EQ(extendedCodeState.pendingOp, 0u);
    }
}

// The state carries over between tables and places: a skip set by a game-start patch takes the
// next extended cheat; an unfinished code takes whatever extended entry comes next.
TEST_F(PatchTest, ExtendedStateCarriesAcrossTablesAndPlaces)
{
    fakeEe().store(0x100, 2, 0x0001);
    fakeEe().store(0x300, 4, 0x10);
    // Compares the 16 bits at 0x100 with 0 and skips one entry if they differ. The cell holds 1,
    // so the skip stays outstanding when the patch table ends.
    ASSERT_EQ(loadBlock(L"patch=0,EE,E0010000,extended,00000100"), 1);
    cheatTable[0] = PatchEntry{1, PatchType_Extended, PatchCpu_EE, 1, 0x20000200, 0xAAAA};
    cheatTable[1] = PatchEntry{1, PatchType_Word, PatchCpu_EE, 1, 0x204, 0x5}; // never skipped
    cheatTable[2] = PatchEntry{1, PatchType_Extended, PatchCpu_EE, 1, 0x30400000, 0x300};
    cheatCount = 3;

    applyPatches(0);
    applyCheats(1); // the first cheat is skipped, the last one is left pending
    EXPECT_EQ(fakeEe().load(0x200, 4), 0u);
    EXPECT_EQ(fakeEe().load(0x204, 4), 5u);
    // The pending operation is kept as the upper half of its first word: 0x30400000 leaves 0x3040.
    EXPECT_EQ(extendedCodeState.pendingOp, 0x3040u);

    applyCheats(1); // the first cheat's code word now completes the pending increment
    EXPECT_EQ(fakeEe().load(0x200, 4), 0u);
    // The addend is the first cheat's address word, not its data: 0x10 + 0x20000200 = 0x20000210.
    // That cheat therefore never writes to 0x200, and the last entry then leaves a new add
    // pending.
    EXPECT_EQ(fakeEe().load(0x300, 4), 0x20000210u);
    EXPECT_EQ(extendedCodeState.pendingOp, 0x3040u);
}
