/*
 * Checks what the analysis tables report about an instruction without executing it: its pipeline,
 * the registers and fields it reads and writes, and its latency. Small encoders build the
 * instruction words, analyse() passes each one through the upper or the lower table, and the
 * single test compares the record it gets back with the expected one. The unit is a local, zeroed
 * record, so the shared VU0 and VU1 are not used and nothing has to be restored.
 */
#include <gtest/gtest.h>

#include "VU/VuTables.h"

namespace
{
// The upper table is indexed by the six low bits of the word, the lower table by its seven high
// bits. The record starts zeroed, so a code that reports nothing compares equal to {}.
VuRegUsage analyse(u32 code, bool upperHalf)
{
    VURegisters unit = {};
    unit.code = code;
    VuRegUsage r = {};
    if (upperHalf)
        vuUpperAnalysisTable[code & 0x3F](unit, r);
    else
        vuLowerAnalysisTable[code >> 25](unit, r);
    return r;
}

constexpr u32 upper(u32 op, u32 dest, u32 ft, u32 fs, u32 fd = 0)
{
    return dest << 21 | ft << 16 | fs << 11 | fd << 6 | op;
}

// Bit 31 is opcode 0x40 in bits 25-31. fields holds the dest mask, or fsf in its low two bits with
// ftf above: DIV passes 2 | 1 << 2 for fs.z and ft.y.
constexpr u32 lower2(u32 fields, u32 ft, u32 fs, u32 low11)
{
    return 0x80000000u | fields << 21 | ft << 16 | fs << 11 | low11;
}

// ADDAx on xyzw replaces the whole of ACC, but on xy the other two fields survive, so ACC then
// counts as read as well as written.
TEST(VuRegUsageTest, RecordsOfTheCasesThatDecideStallsAndHazards)
{
    const struct
    {
        const char* name;
        u32 code;
        bool upperHalf;
        // The literals list both read masks before both read registers: in the DIV row masks 2 and
        // 4 (z and y) belong to VF3 and VF4. In a mask x is 8 and w is 1.
        VuRegUsage expected;
    } cases[] = {
        {"ADDx fs=0 ft=5", upper(0x00, 15, 5, 0, 1), true, {VuPipeFmac, 1, 15, 15, 8, 0, 5, 0, VuUsesVf0, 0}},
        {"MAXx fs=0 ft=0", upper(0x10, 15, 0, 0, 1), true, {VuPipeFmac, 1, 15, 15, 8, 0, 0, 0, 0, 0}},
        {"MSUBx fs=0 ft=0",
         upper(0x0C, 15, 0, 0, 1),
         true,
         {VuPipeFmac, 1, 15, 15, 8, 0, 0, 0, VuUsesAcc | VuUsesVf0, 0}},
        {"MULx ft=0 xyzw reads nothing",
         upper(0x18, 15, 0, 3, 1),
         true,
         {VuPipeFmac, 1, 15, 15, 8, 0, 0, 0, 0, 0}},
        {"MULx ft=0 xyz reads fs", upper(0x18, 14, 0, 3, 1), true, {VuPipeFmac, 1, 14, 14, 8, 3, 0, 0, 0, 0}},
        {"ADDAx xyzw leaves ACC unread",
         upper(0x3C, 15, 2, 3),
         true,
         {VuPipeFmac, 0, 15, 15, 8, 3, 2, VuUsesAcc, 0, 0}},
        {"ADDAx xy reads ACC",
         upper(0x3C, 12, 2, 3),
         true,
         {VuPipeFmac, 0, 12, 12, 8, 3, 2, VuUsesAcc, VuUsesAcc, 0}},
        {"MADDAx reads ACC",
         upper(0x3C | 2 << 6, 15, 2, 3),
         true,
         {VuPipeFmac, 0, 15, 15, 8, 3, 2, VuUsesAcc, VuUsesAcc, 0}},
        {"CLIP", upper(0x1FF, 15, 2, 3), true, {VuPipeFmac, 0, 0, 14, 1, 3, 2, VuUsesClip, VuUsesClip, 0}},
        {"OPMSUB", upper(0x2E, 15, 2, 3, 4), true, {VuPipeFmac, 4, 14, 14, 14, 3, 2, 0, VuUsesAcc, 0}},
        {"undefined upper 48", upper(48, 15, 2, 3, 4), true, {}},
        {"NOP", 0x2FF, true, {}},
        {"DIV fsf=z ftf=y",
         lower2(2 | 1 << 2, 4, 3, 0x3BC),
         false,
         {VuPipeFdiv, 0, 0, 2, 4, 3, 4, VuUsesQ, 0, 6}},
        {"RSQRT", lower2(0, 4, 3, 0x3BE), false, {VuPipeFdiv, 0, 0, 8, 8, 3, 4, VuUsesQ, 0, 12}},
        {"LQI field 18 is VI2",
         lower2(15, 1, 18, 0x37C),
         false,
         {VuPipeFmac, 1, 15, 0, 0, 0, 0, 1u << 2, 1u << 2, 0}},
        {"SQI", lower2(15, 18, 1, 0x37D), false, {VuPipeFmac, 0, 0, 15, 0, 1, 0, 1u << 2, 1u << 2, 0}},
        {"MR32 dest x reads y", lower2(8, 1, 2, 0x33D), false, {VuPipeFmac, 1, 8, 4, 0xFF, 2, 0, 0, 0, 0}},
        {"MOVE", lower2(15, 1, 2, 0x33C), false, {VuPipeFmac, 1, 15, 15, 0xFF, 2, 0, 0, 0, 0}},
        {"ESIN", lower2(1, 0, 2, 0x7FC), false, {VuPipeEfu, 0, 0, 4, 0, 2, 0, VuUsesP, 0, 28}},
        {"ILW", 0x04u << 25 | 1 << 16 | 2 << 11, false, {VuPipeIalu, 0, 0, 0, 0, 0, 0, 1u << 1, 1u << 2, 3}},
        {"IADD",
         lower2(0, 1, 2, 3 << 6 | 48),
         false,
         {VuPipeIalu, 0, 0, 0, 0, 0, 0, 1u << 3, 1u << 1 | 1u << 2, 0}},
        {"FMAND",
         0x1Au << 25 | 3 << 16 | 2 << 11,
         false,
         {VuPipeFmac, 0, 0, 0, 0, 0, 0, 1u << 3, 1u << 2 | VuUsesMac, 0}},
        {"XGKICK", lower2(0, 0, 5, 0x6FC), false, {VuPipeXgkick, 0, 0, 0, 0, 0, 0, 0, 1u << 5, 0}},
        {"WAITP", 0x800007BF, false, {VuPipeEfu, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"undefined lower 2", 0x02u << 25, false, {}},
    };
    for (const auto& c : cases)
    {
        const VuRegUsage r = analyse(c.code, c.upperHalf);
        const VuRegUsage& e = c.expected;
        EXPECT_EQ(r.pipe, e.pipe) << c.name;
        EXPECT_EQ(r.vfWrite, e.vfWrite) << c.name;
        EXPECT_EQ(r.vfWriteMask, e.vfWriteMask) << c.name;
        EXPECT_EQ(r.vfRead0, e.vfRead0) << c.name;
        EXPECT_EQ(r.vfRead0Mask, e.vfRead0Mask) << c.name;
        EXPECT_EQ(r.vfRead1, e.vfRead1) << c.name;
        EXPECT_EQ(r.vfRead1Mask, e.vfRead1Mask) << c.name;
        EXPECT_EQ(r.viWrite, e.viWrite) << c.name;
        EXPECT_EQ(r.viRead, e.viRead) << c.name;
        EXPECT_EQ(r.latency, e.latency) << c.name;
    }
}
} // namespace
