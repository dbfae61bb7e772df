#include <cstring>

#include "IOP/IopEvents.h"
#include "IopInterpFixture.h"
#include "System/Config.h"

namespace
{
using Words = std::vector<u32>;

TEST_F(IopInterpTest, AluShiftMultiplyAndDivideGiveTheR3000AResults)
{
    const IopGuestProgram p("alu");
    runToDone(p);
    const Words expected = {
        0x80000000, 0xFFFFFFF8, 0x80000000, 0xFFFFFFFB, 0xFFFFFFF7, 0x80000002, // add/sub wrap
        1, 0, 1, 0, 1, 0,                                                       // set-on-less
        0x0000FF09, 0x00008002, 0xFFFF0006, 0x87650000,                         // immediates
        0x7FFFFFF9, 0xFFFFFFFB, 0xFFFFFFFB, 0x00000004,                         // logic
        0xFFFFFF90, 0x0FFFFFFF, 0xFFFFFFFC,                                     // shifts by sa
        0xFFFFFFC8, 0x1FFFFFFF, 0xFFFFFFFF,                                     // shifts by rs
        0xFFFFFFFC, 0x80000007, 0x7FFFFFFB, 0x80000007,                         // mult, multu
        0xFFFFFFFF, 0xFFFFFFFD, 1, 0x7FFFFFFC,                                  // -7 div 2, divu
        0xFFFFFFF9, 1, 0xFFFFFFFF, 0xFFFFFFF9, 0xFFFFFFFF,                      // by zero
        0, 0x80000000,                                                          // MIN / -1
        0xFFFFFFF9, 2, 0,                                                       // mthi/mtlo, r0
    };
    EXPECT_EQ(results(p, expected.size()), expected);
}

TEST_F(IopInterpTest, BranchesRunTheirDelaySlotsAndLink)
{
    const IopGuestProgram p("branches");
    runToDone(p);
    const Words expected = {
        0x7F,                      // every path, no skipped instruction
        0x1234,                    // BGEZAL not taken leaves ra
        p["linkGe"] + 8, p["linkLt"] + 8, p["jalSite"] + 8,
        77,                        // JR's slot
        p["jalrSite"] + 8,         // JALR a1, a1 goes past its own slot
        p["jalrSite"] + 28,        // JALR t7, t5 links t7
        5,                         // J's slot
        0xCAFEF00D,                // a load is visible to the next instruction
    };
    EXPECT_EQ(results(p, expected.size()), expected);
}

TEST_F(IopInterpTest, LoadsAndStoresMergeUnalignedWordsLittleEndian)
{
    const IopGuestProgram p("loadstore");
    runToDone(p);
    const Words expected = {
        0xFFFFFF82, 0x82, 0xFFFF8281, 0x8281, 0x8281F0E0,
        0x418281F0, // lwl/lwr pair: the word at data+1
        0xE0223344, // lwl at an aligned address takes one byte
        0x11223382, // lwr at offset 3 takes one byte
        0x0000D400, 0xC3D40000,
        0xFFFFA1B2, 0xC3D4FFFF, // swl at byte 1, swr at byte 2
        0xB2C3D400, 0x000000A1, // swl/swr pair: the word at scratch+17
        0,
    };
    EXPECT_EQ(results(p, expected.size()), expected);
}

TEST_F(IopInterpTest, ExceptionsAndCop0)
{
    const IopGuestProgram p("cop0");
    load(p);
    const u32 handler = p["handler"];
    const u32 size = p["handlerEnd"] - handler;
    std::memcpy(iopRamBase + 0x80, iopRamBase + handler, size);
    runToDone(p);
    const Words expected = {
        0x3F,                       // RFE pops the mode stack, bits 4-5 kept
        0x3C,                       // CTC0/CFC0 reach EPC
        0x20, p["sysBranch"] - 12,  // SYSCALL: Cause and EPC
        0x80000020, p["sysBranch"], // SYSCALL in a taken branch's slot: EPC is the branch
        0x24, p["sysBranch"] + 16,  // BREAK
    };
    Words got = results(p, expected.size());
    EXPECT_EQ(got, expected);
    // The interpreter names an undefined instruction when it runs, the recompiler when it compiles.
    const wchar_t* const unknown = onRecompiler ? L"psxUNK: 4a000000" : L"psx: Unimplemented op 4a000000";
    bool warned = false;
    for (const RecordedCall& c : calls())
        warned |= c.text.find(unknown) != std::wstring::npos;
    EXPECT_TRUE(warned);
}

// A branch to itself with a no-op in its slot (the recompiler's wait-loop skip left off).
TEST_F(IopInterpTest, TheBudgetIsLookedAtAfterEachTakenBranch)
{
    const bool waitLoop = emuConfig.Speedhacks.WaitLoop;
    emuConfig.Speedhacks.WaitLoop = false;
    const u32 loop[] = {0x1000FFFF, 0};
    std::memcpy(iopRamBase + LoadAddress, loop, sizeof(loop));
    struct Case
    {
        s32 eeCycles;
        s32 owed;
        u32 cycles;
    };
    for (const Case& c : {Case{16, 0, 2}, Case{20, -12, 4}, Case{0, 0, 0}, Case{-5, -5, 0}})
    {
        iopRegs.pc = LoadAddress;
        const u32 before = iopRegs.cycle;
        EXPECT_EQ(iopCpu->ExecuteBlock(c.eeCycles), c.owed) << c.eeCycles;
        EXPECT_EQ(iopRegs.cycle - before, c.cycles) << c.eeCycles;
        EXPECT_EQ(iopRegs.pc, LoadAddress) << c.eeCycles;
    }
    emuConfig.Speedhacks.WaitLoop = waitLoop;
}

TEST_F(IopInterpTest, OpcodeTablesLeaveTheGeometryCoprocessorOut)
{
    for (u32 op : {17u, 18u, 50u, 58u})
        EXPECT_NE(iopOpTable[op], nullptr);
    // COP2, LWC2 and SWC2 are all the unknown handler, as is COP1.
    EXPECT_EQ(iopOpTable[50], iopOpTable[17]);
    EXPECT_EQ(iopOpTable[58], iopOpTable[17]);
    for (u32 i = 0; i < 32; ++i)
        EXPECT_EQ(iopOpCop2Basic[i], iopOpTable[17]);
}
} // namespace
