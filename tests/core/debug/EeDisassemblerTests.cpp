/*
 * Checks the exact text disR5900Word appends for chosen EE instruction words, and how the printers
 * treat shared state. Words come from field-packing helpers or plain hex, pass through textOf and
 * are compared as whole strings, tabs and blanks included. A record's printer called directly
 * receives just the output string, so the instruction has to be in cpuRegs.code beforehand. The
 * last test checks which primary opcodes lead to a further table and which has a printer of its
 * own.
 */
#include <gtest/gtest.h>

#include <string>

#include "EeDisassembler.h"
#include "EE/R5900.h"
#include "EE/R5900OpcodeTables.h"

namespace
{
// pc matters just for words whose text holds a branch or jump target, so the other cases leave it
// at 0.
std::string textOf(u32 word, u32 pc = 0)
{
    std::string out;
    disR5900Word(pc, word, out);
    return out;
}

// Leaves the primary opcode, bits 31..26, at zero. Fields are not masked, so a register above 31
// would spill into its neighbour. Example: special(25, 0, 31, 0, 9) gives 0x0320F809.
constexpr u32 special(u32 rs, u32 rt, u32 rd, u32 sa, u32 funct)
{
    return rs << 21 | rt << 16 | rd << 11 | sa << 6 | funct;
}
constexpr u32 mmi(u32 rs, u32 rt, u32 rd, u32 sa, u32 funct)
{
    return 28u << 26 | special(rs, rt, rd, sa, funct);
}
// In vector operations rs holds bit 25 and the xyzw mask below it: 16 is an empty mask and prints
// "vadd.", 31 prints "vadd.xyzw".
constexpr u32 cop2(u32 rs, u32 rt, u32 rd, u32 sa, u32 funct)
{
    return 18u << 26 | special(rs, rt, rd, sa, funct);
}
} // namespace

TEST(EeDisassembler, TextsOfTheListedEdgeCases)
{
    // Branch offsets count words from the instruction after the branch: 0xFFFF is -1, so at 0x100
    // the target is 0x104 - 4 = 0x100.
    const struct
    {
        u32 word;
        u32 pc;
        const char* text;
    } cases[] = {
        {0, 0, "nop"},
        {special(0, 0, 0, 1, 0), 0, "sll\tzero, zero, 0x01"},
        {9u << 26 | 29u << 21 | 29u << 16 | 0xFFF0, 0, "addiu\tsp, sp, 0xFFF0"},
        {0x8FA8FFFC, 0, "lw\tt0, 0xFFFC(sp)"},
        {0x1000FFFF, 0x100, "beq\tzero, zero, 0x00000100"},
        {0x0BFFFFFF, 0x0FFFFFFC, "j\t0x0FFFFFFC"},
        {special(25, 0, 31, 0, 9), 0, "jalr\tt9"},
        {special(25, 0, 2, 0, 9), 0, "jalr\tv0, t9"},
        {19u << 26, 0, "?????"},
        {mmi(0, 0, 0, 0, 2), 0, "MMI ??"},
        {16u << 26 | 1u << 21, 0, "COP0 ??"},
        {17u << 26 | 1u << 21, 0, "FPU ??"},
        {cop2(0, 0, 0, 0, 0), 0, "COP2 ??"},
        {cop2(16, 3, 2, 1, 40), 0, "vadd. vf01, vf02, vf03"},
        {cop2(31, 3, 2, 1, 40), 0, "vadd.xyzw vf01, vf02, vf03"},
        {cop2(2, 8, 17, 0, 0), 0, "cfc2\tt0, MACflag"},
        {mmi(0, 0, 8, 2, 48), 0, "pmfhl.slw \tt0"},
        {mmi(8, 0, 0, 4, 49), 0, "pmthl.sh \tt0"},
        {mmi(0, 0, 8, 5, 48), 0, "MMI ??"}, // modes past the five named print as unknown words
        {mmi(8, 0, 0, 31, 49), 0, "MMI ??"},
        {mmi(0, 9, 8, 3, 52), 0, "psllh   \tt0, t1, 0x03"},
        {mmi(9, 10, 8, 0, 0), 0, "madd\tt0, t1 t2"},
        // Variable shifts name the shifted register (rt) before the amounts (rs), as sllv does;
        // pmadduw names its sources as pmaddw does.
        {0x71494089, 0, "psllvw\tt0, t1, t2"},
        {0x714940C9, 0, "psrlvw\tt0, t1, t2"},
        {0x712A4029, 0, "pmadduw\tt0, t1, t2"},
        {1u << 26 | 8u << 21 | 9u << 16 | 5, 0, "tgeiu\tt0,0x0005"},
        {special(0, 0, 0, 0, 15), 0, "SYNC"},
        {special(0, 0, 0, 0, 13) | 0x3FFFFC0, 0, "break   ---"},
        {0x46001064, 0, "cvt.w.s\tf01, f02"},
        {0x46020834, 0, "c.lt.s\tf01, f02"},
        {0x4448F800, 0, "cfc1\tt0, fcr31"},
        {0x40086000, 0, "mfc0\tt0, Status"},
        {0x4A0110F2, 0, "viaddi vi01, vi02, 0x3"},
        {0x4A000838, 0, "vcallms"},
        {0x4A820BBC, 0, "vdiv Q, vf01x, vf02y"},
        {0x4BC209FF, 0, "vclip vf01xyz, vf02w"},
        {0x4B031040, 0, "vaddx.x vf01, vf02, vf03x"},
        {0x4BE1137C, 0, "vlqi vf01xyzw, (vi02++)"},
        {0x4BC1133C, 0, "vmove.xyz, vf01, vf02"},
        {0x4B0113FD, 0, "vmfir vf01x, vi02"},
        {0x4BE1043C, 0, "vrnext vf01xyzw, R"},
        {0x4A000C3E, 0, "vrinit R, vf01x"},
        {0x4900FFFF, 0x74, "bc2f\t0x00000074"},
        {0x4904FFFF, 0x74, "bc2f\t0x00000074"}, // rt 4: only bits 17..16 select the branch
        {0x4107FFFF, 0x74, "bc0tl\t0x00000074"},
        {0x4504FFFF, 0x74, "FPU ??"}, // COP1 branches select by the whole rt
        {0xD9010010, 0, "lqc2\tvf01, 0x0010(t0)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(textOf(c.word, c.pc), c.text) << std::hex << c.word;
}

TEST(EeDisassembler, PrintersAppendWithoutSeparatorAndWordLeavesStateAlone)
{
    const u32 savedCode = cpuRegs.code;
    cpuRegs.code = 0x12345678;
    // An arbitrary non-zero marker, different from the pc passed below, so that a changed disPc
    // would show.
    disPc = 0x4000;
    std::string out = "x";
    disR5900Word(0x100, 0x1000FFFF, out);
    disR5900Word(0, 0, out);
    EXPECT_EQ(out, "xbeq\tzero, zero, 0x00000100nop");
    EXPECT_EQ(cpuRegs.code, 0x12345678u);
    EXPECT_EQ(disPc, 0x4000u);

    // Driving a record's printer directly, as a debugger view does.
    cpuRegs.code = 0x27BDFFF0;
    // The printer appends too, so the text of the calls above must go first.
    out.clear();
    r5900DecodeCode(cpuRegs.code).disassemblerEntry(out);
    EXPECT_EQ(out, "addiu\tsp, sp, 0xFFF0");
    cpuRegs.code = savedCode;
    disPc = 0;
}

TEST(EeDisassembler, SelectorRecordsCarryNoPrinter)
{
    using namespace R5900OpcodeTables;
    // A caller must follow selectNext for these opcodes before it calls a printer, since their own
    // printer is null.
    for (u32 op : {0u, 1u, 16u, 17u, 28u})
    {
        EXPECT_NE(Standard[op].selectNext, nullptr);
        EXPECT_EQ(Standard[op].disassemblerEntry, nullptr);
    }
    EXPECT_NE(Standard[18].disassemblerEntry, nullptr);
}
