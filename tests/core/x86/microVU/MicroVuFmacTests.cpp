/*
 * Checks two microVU code emitters, the signed overflow clamp and the MAC/status flag update, by
 * running the code they produce, and walks the upper opcode table through two compiler passes
 * without running anything. A case for an emitter sets the configuration and compiler state, emits
 * loads from static memory, the helper and stores back, then executes the lot and compares the
 * memory bit for bit. The fixture works on the global microVU0, VU0 and emuConfig, so state left
 * by one case is visible to the next until it is set again.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "System/Config.h"
#include "VU/VuRegisters.h"
#include "core/VU/VuMicroFixture.h"
#include "core/x86/HostFeatureScope.h"
#include "core/x86/TestCodeCache.h"
#include "cpudetect.h"
#include "x86/GeneratedCodeGate.h"
#include "x86/microVU/MicroVuCompiler.h"
#include "x86/microVU/MicroVuFmac.h"
#include "x86/microVU/MicroVuUpper.h"
#include "x86emitter.h"

namespace
{
// The alignment is required by the emitted MOVAPS loads and stores, which fault on an address that
// is not a multiple of 16.
struct alignas(16) Quad
{
    u32 v[4];
    // Comparing bytes rather than floats keeps -0 apart from 0 and lets equal NaN patterns match.
    bool operator==(const Quad& o) const { return std::memcmp(v, o.v, 16) == 0; }
};

std::ostream& operator<<(std::ostream& os, const Quad& q)
{
    return os << std::hex << q.v[0] << " " << q.v[1] << " " << q.v[2] << " " << q.v[3] << std::dec;
}

// The FMAC helpers emitted on their own over microVU0's record and run through the gate.
class MicroVuFmacTest : public ::testing::Test
{
protected:
    // The member initialisers take these copies at construction, before SetUp or a test changes
    // the globals; TearDown puts them back.
    RecompilerConfig m_savedRec = emuConfig.Cpu.Recompiler;
    HostFeatureScope m_features;
    VURegisters m_saved = VU0;
    MicroVUState& mVU = microVU0;
    u8* m_code = nullptr;

    void SetUp() override
    {
        mVU.index = 0;
        mVU.progWordMask = 0x1FF;
        mVU.wordPos = 0;
        mVU.regAllocator.vuIndex = 0;
        mVU.regAllocator.clearAll();
        mVUinfo(mVU) = {};
        m_code = testCodeCache();
        xSetPtr(m_code);
    }
    void TearDown() override
    {
        emuConfig.Cpu.Recompiler = m_savedRec;
        VU0 = m_saved;
    }

    // Closes the code emitted since the last rewind and executes it. Host registers can't be
    // inspected afterwards, so a test must emit its stores to memory before calling this.
    void run()
    {
        xEmitRet();
        GeneratedCodeGate gate;
        gate.Run(m_code);
        // Rewinding lets the next case overwrite the same buffer instead of growing past it.
        xSetPtr(m_code);
    }
    static uptr at(const void* p) { return reinterpret_cast<uptr>(p); }
};
} // namespace

TEST_F(MicroVuFmacTest, ClampsFollowTheSettingsAndTouchOnlyTheLanesAsked)
{
    const Quad in = {{0xFFC00001, 0x7F800001, 0xFF800000, 0xBF800000}}; // -NaN +NaN -inf -1
    struct Case
    {
        const char* name;
        bool overflow, extra, sign, sse41;
        // Bit 3 is x and bit 0 is w. A mask naming a single field works on lane x, where such a
        // result is held, so 4, 2 and 8 all change v[0] alone.
        int mask;
        Quad want;
    };
    // The sign setting shows in the first lane: 0xFFC00001, a negative NaN, becomes 0x7F7FFFFF in
    // the plain form but 0xFF7FFFFF in the signed one. The -1 stays as it is in every case.
    const Case cases[] = {
        {"plain: every NaN to +max",
         true,
         false,
         false,
         true,
         15,
         {{0x7F7FFFFF, 0x7F7FFFFF, 0xFF7FFFFF, 0xBF800000}}},
        {"signed, SSE4.1", true, false, true, true, 15, {{0xFF7FFFFF, 0x7F7FFFFF, 0xFF7FFFFF, 0xBF800000}}},
        {"signed, SSE2", true, false, true, false, 15, {{0xFF7FFFFF, 0x7F7FFFFF, 0xFF7FFFFF, 0xBF800000}}},
        {"signed lane x, SSE4.1",
         true,
         false,
         true,
         true,
         4,
         {{0xFF7FFFFF, 0x7F800001, 0xFF800000, 0xBF800000}}},
        {"signed lane x, SSE2",
         true,
         false,
         true,
         false,
         2,
         {{0xFF7FFFFF, 0x7F800001, 0xFF800000, 0xBF800000}}},
        {"plain lane x", true, false, false, false, 8, {{0x7F7FFFFF, 0x7F800001, 0xFF800000, 0xBF800000}}},
        {"vuExtraOverflow leaves the operand clamps to the arithmetic", true, true, true, true, 15, in},
        {"no clamp setting", false, false, false, true, 15, in},
    };
    alignas(16) static Quad value, neighbour;
    const Quad marker = {{1, 2, 3, 4}};
    for (const Case& c : cases)
    {
        emuConfig.Cpu.Recompiler.vuOverflow = c.overflow;
        emuConfig.Cpu.Recompiler.vuExtraOverflow = c.extra;
        emuConfig.Cpu.Recompiler.vuSignOverflow = c.sign;
        // A feature can be hidden from the emitter but not added to the host, so the SSE4.1 cases
        // are skipped where it is absent and the SSE2 ones still run.
        if (c.sse41 && !m_features.hostHas(HostSse41Bit))
            continue;
        m_features.mask(c.sse41 ? 0 : HostSse41Bit);
        value = in;
        neighbour = marker;
        xMOVAPS_Xmm_M128(2, at(&value));
        // Register 3 follows the clamped register 2, so it is the one the SSE2 form borrows; a
        // missing restore would show as a changed marker.
        xMOVAPS_Xmm_M128(3, at(&neighbour));
        // Without a temporary the SSE2 form borrows the next register and restores it.
        mVUclampOverflowSigned(2, false, mVU, mVUnoTemp, c.mask);
        xMOVAPS_M128_Xmm(at(&value), 2);
        xMOVAPS_M128_Xmm(at(&neighbour), 3);
        run();
        EXPECT_EQ(value, c.want) << c.name;
        EXPECT_EQ(neighbour, marker) << c.name;
    }
}

TEST_F(MicroVuFmacTest, TheFlagUpdateWritesMacAndStatusInMicroVusLayout)
{
    struct Case
    {
        const char* name;
        int mask;
        Quad result;
        bool status, nonSticky, mac;
        // Values below 4 index macFlagInst; the larger value used here sends the flags to the VI
        // register instead.
        u8 macInst;
        u32 prevStatus, wantStatus, wantMac;
    };
    // Has bits set both in the sticky low byte and in bits 8 to 17, so that keeping and clearing
    // can be told apart. With 0x44 as the new flags, the mask leaves 0xC3, the low byte becomes
    // 0xC7 and the status is 0x44C7.
    const u32 prev = 0x0003A5C3;
    // Zero flags take bits 3 to 0 for x to w and sign flags bits 7 to 4. For (0, -1, 2, -0), x and
    // w are zero (0x9) and y and w negative (0x50), giving 0x59. Under mask xz the sign of y and
    // the zero of w are dropped, leaving 0x28.
    const Case cases[] = {
        // y of a single-field result is in lane x: -0 sets zero y (bit 2) and sign y (bit 6).
        {"single y, -0",
         4,
         {{0x80000000, 1, 1, 1}},
         true,
         true,
         true,
         1,
         prev,
         (prev & 0xFFFC00FF) | 0x44 | 0x4400,
         0x44},
        {"four fields",
         15,
         {{0, 0xBF800000, 0x40000000, 0x80000000}},
         true,
         true,
         true,
         2,
         prev,
         (prev & 0xFFFC00FF) | 0x59 | 0x5900,
         0x59},
        {"partial mask xz", 10, {{0, 0xBF800000, 0xC0000000, 0}}, false, false, true, 3, prev, prev, 0x28},
        // Without the MAC the lanes are not reversed: only the sticky nibbles matter then.
        {"status only, sticky",
         15,
         {{0x3F800000, 0, 0xC0000000, 0}},
         true,
         false,
         false,
         0,
         prev,
         prev | 0x4A,
         0},
        {"MAC instance 255 is VI17", 8, {{0xBF800000, 0, 0, 0}}, false, false, true, 255, prev, prev, 0x80},
    };
    alignas(16) static Quad result;
    static u32 statusIn, statusOut;
    for (const Case& c : cases)
    {
        MicroVUOpInfo& info = mVUinfo(mVU);
        info.statusFlag = {c.status, c.nonSticky, 0, 3, 0};
        info.macFlag = {c.mac, false, c.macInst, 0, 0};
        // The field mask sits in bits 21 to 24 of the instruction word, where the emitter looks
        // for it.
        mVU.code = u32(c.mask) << 21;
        // The fill pattern differs from every expected MAC value, so a flag that was not written
        // can't pass for one that was.
        std::memset(mVU.macFlagInst, 0xEE, sizeof(mVU.macFlagInst));
        VU0.VI[VuRegMacFlag].UL[0] = 0xEE;
        result = c.result;
        statusIn = c.prevStatus;
        // Both registers start with the previous status, so a case without a status update still
        // finds it in register 0, the one read back.
        xMOV_R32_M32(mVUstatusReg(3), at(&statusIn));
        xMOV_R32_M32(mVUstatusReg(0), at(&statusIn));
        xMOVAPS_Xmm_M128(0, at(&result));
        // The loads above bypass the allocator, so its record of register 0 has to be set by hand.
        mVU.regAllocator.clearAll();
        mVU.regAllocator.slots[0].needed = true; // the result, as an emitter holds it
        mVUemitFlagUpdate(mVU, 0);
        xMOV_M32_R32(at(&statusOut), mVUstatusReg(0));
        xMOVAPS_M128_Xmm(at(&result), 0);
        run();
        EXPECT_EQ(statusOut, c.wantStatus) << c.name;
        if (c.mac && c.macInst < 4)
        {
            EXPECT_EQ(mVU.macFlagInst[c.macInst], c.wantMac) << c.name;
        }
        if (c.mac && c.macInst >= 4)
        {
            EXPECT_EQ(VU0.VI[VuRegMacFlag].UL[0], c.wantMac) << c.name;
            EXPECT_EQ(mVU.macFlagInst[0], 0xEEEEEEEEu) << c.name << ": no instance written";
        }
        EXPECT_EQ(result, c.result) << c.name << ": the result register is left alone";
    }
}

// From 0x3C up, the low six bits only pick a column and the FD field picks the row, which gives 4
// x 32 encodings besides the 60 main opcodes.
TEST_F(MicroVuFmacTest, EveryUpperOpcodeReachesAnEmitterAndOnlyFlagWritersMarkTheFlagScan)
{
    // Encodings without an instruction: main opcodes 0x30-0x3B, column 3 of FD row 10, FD rows 12-31.
    auto undefined = [](u32 op, u32 row)
    { return (op >= 0x30 && op < 0x3C) || (op >= 0x3C && (row >= 12 || (row == 10 && op == 0x3F))); };
    // No flag writes: MAX, MINI (bc, i, register forms), ITOF, FTOI, ABS, CLIP and NOP.
    auto writesNoFlags = [](u32 op, u32 row)
    {
        if (op < 0x3C)
            return (op >= 0x10 && op < 0x18) || op == 0x1D || op == 0x1F || op == 0x2B || op == 0x2F;
        return row == 4 || row == 5 || (row == 7 && (op == 0x3D || op == 0x3F)) || (row == 11 && op == 0x3F);
    };
    for (u32 op = 0; op < 64; ++op)
        for (u32 row = 0; row < (op >= 0x3C ? 32u : 1u); ++row)
        {
            mVU.code = Enc::upper(op, 15, 2, 1, op >= 0x3C ? row : 3);
            // Starting each encoding from empty info keeps a badOpcode or flag mark of the
            // previous one from being counted again.
            mVUinfo(mVU) = {};
            mVU.stallScratch = {};
            mVUupperOps[op](mVU, mVUpassAnalyze);
            EXPECT_EQ(mVUinfo(mVU).badOpcode, undefined(op, row))
                << std::hex << "op " << op << " row " << row;
            if (undefined(op, row))
                continue;
            // Cleared after the analysis pass so that the value checked next comes from the flag
            // scan alone.
            mVUcurState(mVU).flagsExact = 0;
            mVUupperOps[op](mVU, mVUpassFlagScan);
            EXPECT_EQ(mVUcurState(mVU).flagsExact, writesNoFlags(op, row) ? 0 : 8)
                << std::hex << "op " << op << " row " << row;
            // The info is not cleared between the two passes, so for an opcode without flags this
            // also requires that analysis left no update mark.
            EXPECT_EQ(mVUinfo(mVU).statusFlag.update, !writesNoFlags(op, row))
                << std::hex << "op " << op << " row " << row;
        }
}
