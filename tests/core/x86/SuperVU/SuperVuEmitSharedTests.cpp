/*
 * Emits short runs of the recompiler's shared routines into an executable buffer, calls them as
 * native code, and compares the registers and memory they leave with plain C++ models or tables of
 * expected values. The fixture's run wraps what a test emits in loads and stores of file-level
 * arrays, so inputs go there before the call and results are read from there after it. The
 * emitters also read globals such as the current VU, the current instruction and the recompiler
 * options, which must be set before run because emission happens inside it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "System/Config.h"
#include "VU/VuRegisters.h"
#include "common/src/emitter/ExecutableBuffer.h"
#include "core/x86/HostFeatureScope.h"
#include "cpudetect.h"
#include "x86/SuperVU/SuperVuCodeGen.h"
#include "x86/SuperVU/SuperVuEmitShared.h"
#include "x86emitter.h"

namespace
{
// Max and Min are the largest finite floats of each sign, so Min is the most negative value, not
// the smallest magnitude.
constexpr u32 PosInf = 0x7F800000, NegInf = 0xFF800000, Max = 0x7F7FFFFF, Min = 0xFF7FFFFF;
// Infinities and two kinds of NaN in both signs, then values a clamp must pass unchanged: 1.0,
// -2.0, both zeros and the two finite limits.
constexpr u32 values[] = {PosInf,     NegInf,     0x7FC00000, 0xFFC00000, 0x7F800001, 0xFF800001,
                          0x3F800000, 0xC0000000, 0,          0x80000000, Max,        Min};
constexpr size_t valueCount = sizeof(values) / sizeof(values[0]);

bool isNan(u32 v)
{
    // Works on the bits, with no float compare: 0x7F800001 has a full exponent and a nonzero
    // mantissa, while 0x7F800000 has mantissa zero and is an infinity.
    return (v & 0x7F800000) == 0x7F800000 && (v & 0x7FFFFF);
}

// A NaN loses its sign here: 0xFFC00000 becomes Max, although negative infinity becomes Min.
u32 plainClamp(u32 v)
{
    if (isNan(v) || v == PosInf)
        return Max;
    return v == NegInf ? Min : v;
}

// The sign bit picks the limit even for a NaN, so 0xFFC00000 becomes Min, where plainClamp gives
// Max.
u32 signClamp(u32 v)
{
    if (isNan(v) || v == PosInf || v == NegInf)
        return (v & 0x80000000) ? Min : Max;
    return v;
}

// MOVAPS faults on a memory operand that is not 16-byte aligned, hence the alignas.
alignas(16) u32 regIn[4], regOut[4], canaryIn[4], canaryOut[4];

// Runs code emitted by body with xmm1 loaded from regIn and xmm3 as a canary no routine may touch;
// temporaries are xmm2.
class SharedEmitterTest : public ::testing::Test
{
protected:
    ExecutableBuffer m_buffer;
    HostFeatureScope m_features;
    // Copied when the fixture is constructed, before a test body changes the overflow options, so
    // TearDown can put them back.
    RecompilerConfig m_savedRec = emuConfig.Cpu.Recompiler;

    void TearDown() override { emuConfig.Cpu.Recompiler = m_savedRec; }

    // False when SSE4.1 is asked for on a host without it.
    bool useSse41(bool on)
    {
        if (on && !m_features.hostHas(HostSse41Bit))
            return false;
        m_features.mask(on ? 0 : HostSse41Bit);
        return true;
    }

    // The body is called once, while code is being emitted; what it emits executes only at the
    // last line. Locals whose addresses go into the code stay valid because that call happens
    // before run returns.
    template <typename Body>
    void run(Body body)
    {
        // Each run starts again at the base of the buffer and overwrites the routine before it.
        xSetPtr(m_buffer.base());
        xMOVAPS_Xmm_M128(1, reinterpret_cast<uptr>(regIn));
        xMOVAPS_Xmm_M128(3, reinterpret_cast<uptr>(canaryIn));
        body();
        xMOVAPS_M128_Xmm(reinterpret_cast<uptr>(regOut), 1);
        xMOVAPS_M128_Xmm(reinterpret_cast<uptr>(canaryOut), 3);
        // 0xC3 is RET, which brings control back from the buffer.
        xWrite8(0xC3);
        reinterpret_cast<void (*)()>(m_buffer.base())();
    }
};

TEST_F(SharedEmitterTest, EveryClampEntryClampsOnlyItsLanesOnEveryHostForm)
{
    struct Table
    {
        const char* name;
        const SvuClampRoutine* entries;
        u32 (*expected)(u32);
    };
    const Table tables[] = {{"in place", svuClampInPlace, plainClamp},
                            {"with temp", svuClampWithTemp, plainClamp},
                            {"sign with temp", svuClampSignWithTemp, signClamp}};
    for (bool sse41 : {false, true})
    {
        if (!useSse41(sse41))
            continue;
        for (const Table& t : tables)
            for (int mask = 1; mask < 16; ++mask)
                for (size_t k = 0; k < valueCount; ++k)
                {
                    for (int i = 0; i < 4; ++i)
                    {
                        // Mixes special and ordinary values in one register: k = 0 gives
                        // +infinity, a negative NaN, 1.0 and -0. Over the twelve values of k each
                        // lane sees every value.
                        regIn[i] = values[(k + 3 * i) % valueCount];
                        canaryIn[i] = 0x12345678u + i;
                    }
                    run([&] { t.entries[mask](1, 2); });
                    for (int i = 0; i < 4; ++i)
                    {
                        // Lane 0 is mask bit 8 and lane 3 is bit 1, so mask 9 selects the two
                        // outer lanes.
                        const bool inMask = mask & (8 >> i);
                        const u32 want = inMask ? t.expected(regIn[i]) : regIn[i];
                        EXPECT_EQ(regOut[i], want) << t.name << " mask " << mask << " lane " << i << " of "
                                                   << std::hex << regIn[i] << (sse41 ? " SSE4.1" : "");
                        EXPECT_EQ(canaryOut[i], canaryIn[i]) << t.name << " mask " << mask;
                    }
                }
    }
}

alignas(16) u32 srcIn[4];

TEST_F(SharedEmitterTest, MergeTakesTheMaskedLanesOfTheSource)
{
    for (bool sse41 : {false, true})
    {
        if (!useSse41(sse41))
            continue;
        // Mask 0 must leave the destination alone; mask 0xA gives 0x200, 0x101, 0x202, 0x103.
        for (int mask = 0; mask < 16; ++mask)
        {
            for (int i = 0; i < 4; ++i)
            {
                regIn[i] = 0x100u + i;
                srcIn[i] = 0x200u + i;
            }
            run(
                [&]
                {
                    xMOVAPS_Xmm_M128(2, reinterpret_cast<uptr>(srcIn));
                    svuMergeXYZW(mask, 2, 1);
                });
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(regOut[i], (mask & (8 >> i)) ? srcIn[i] : regIn[i])
                    << "mask " << mask << " lane " << i << (sse41 ? " SSE4.1" : "");
        }
    }
}

TEST_F(SharedEmitterTest, AClampedMemoryFloatIsACopyAndTheWordStaysAsItWas)
{
    emuConfig.Cpu.Recompiler.vuOverflow = true;
    for (u32 v : values)
    {
        u32 word = v;
        u32 loaded = 0;
        run(
            [&]
            {
                // The returned address is used at emission time, but the clamped value is there
                // only once the emitted code has run, so the load has to follow.
                const uptr at = svuClampMemFloat(reinterpret_cast<uptr>(&word));
                xMOV_R32_M32(SvuEax, at);
                xMOV_M32_R32(reinterpret_cast<uptr>(&loaded), SvuEax);
            });
        EXPECT_EQ(word, v) << "the instruction word is untouched";
        // Sign-preserving for infinities; NaNs compare as integers, as the memory form does.
        const u32 want = v == PosInf || (s32(v) > s32(PosInf)) ? Max : (v >= NegInf ? Min : v);
        // 0xFFC00000 is negative as s32 and not below 0xFF800000 unsigned, so it becomes Min;
        // 0xC0000000 is below that bound and passes.
        EXPECT_EQ(loaded, want) << std::hex << v;
    }
}

TEST_F(SharedEmitterTest, MacAndStatusFollowTheZeroAndSignOfTheDestinationLanes)
{
    struct Case
    {
        u32 dest;
        u32 lanes[4];
        bool overflow;
        u32 mac, status;
    };
    constexpr u32 NegNan = 0xFFC00000;
    // The third status column builds on 0xF12D & 0xFF0 = 0x120. A zero lane adds 0x41 and a
    // negative one 0x82, so the last case gives 0x120 | 0xC3 = 0x1E3. Negative zero counts as zero
    // only.
    const Case cases[] = {
        {0x0, {0, 0x80000000, 1, 2}, false, 0x00, 0x0120}, // no lanes: previous & 0xFF0
        {0xF, {0x80000000, 0x3F800000, 0x3F800000, 0x3F800000}, false, 0x08, 0x0161},
        {0x8, {0xBF800000, 0, 0, 0}, false, 0x80, 0x01A2}, // x negative, zeros outside the field
        {0x1, {0, 0, 0, NegNan}, false, 0x10, 0x01A2},     // a negative NaN is negative
        {0x1, {0, 0, 0, NegNan}, true, 0x00, 0x0120},      // ... and +FLT_MAX when clamped
        {0x6, {0, 0, 0xBF800000, 0}, false, 0x24, 0x01E3}, // y zero, z negative
    };
    VURegisters saved = VU0;
    for (const Case& c : cases)
    {
        emuConfig.Cpu.Recompiler.vuOverflow = c.overflow;
        emuConfig.Cpu.Recompiler.vuExtraOverflow = false;
        VuRecInstruction rec;
        // The ones in the upper halves must survive, which shows that only the low 16 bits of each
        // cell change.
        u32 mac = 0xFFFF0000, status = 0xFFFF0000, previous = 0xF12D;
        rec.macWrite = &mac;
        rec.statusWrite = &status;
        svuCurrentVU = &VU0;
        VU0.code = c.dest << 21;
        svuCurrentInst = &rec;
        svuLastStatusCell = &previous;
        std::memcpy(regIn, c.lanes, 16);
        regAllocResetAll();
        run([&] { svuUpdateMacStatus(1, 0x10 | 2u << 24); });
        EXPECT_EQ(mac, 0xFFFF0000u | c.mac) << "dest " << c.dest;
        EXPECT_EQ(status, 0xFFFF0000u | c.status) << "dest " << c.dest;
        // With overflow on, clamping may replace a lane, as it does the NaN, so the register is
        // compared only without it.
        if (!c.overflow)
        {
            EXPECT_EQ(std::memcmp(regOut, c.lanes, 16), 0) << "the result keeps its lane order";
        }
    }
    VU0 = saved;
    // The pointer refers to a local instruction record and must not outlive it.
    svuCurrentInst = nullptr;
}
} // namespace

namespace
{
// A Q result pending from an earlier block lands in VI[22] once the run has reached its cycle; a
// wait stalls the run until then.
TEST_F(SharedEmitterTest, APendingQResultLandsWhenItsCycleIsReached)
{
    struct Case
    {
        s32 land;
        u32 runCycles;
        s32 pairCycle;
        bool wait;
        bool copied;
        u32 runCyclesAfter;
    };
    // A result lands once run cycles plus pair cycle reach the land cycle: 8 + 2 meets 10, 7 + 2
    // does not. A wait at 5 + 2 is three short, so the run count rises to 8; at 9 + 2 nothing is
    // added.
    constexpr Case cases[] = {
        {-1, 50, 0, false, false, 50}, // nothing pending at run time
        {-1, 50, 0, true, false, 50},  {10, 8, 2, false, true, 8}, {10, 7, 2, false, false, 7},
        {10, 5, 2, true, true, 8},     {10, 9, 2, true, true, 9},  {10, 10, 0, false, true, 10},
    };
    VURegisters saved = VU0;
    for (const Case& c : cases)
    {
        svuCurrentVU = &VU0;
        VuRecInstruction rec;
        rec.info.cycle = c.pairCycle;
        svuCurrentInst = &rec;
        svuPendingQP = 1;
        svuQWriteCycle = 0;
        svuQDirect = false;
        // 3.0 waits while Q holds 1.0, so the value read back tells whether the copy took place.
        VU0.pendingQ.UL[0] = 0x40400000;
        VU0.VI[VuRegQ].UL[0] = 0x3F800000;
        svuQLandCycle = c.land;
        svuRunCycles = c.runCycles;
        run([&] { svuEmitQPLanding(0, c.wait); });
        SCOPED_TRACE(testing::Message() << "land " << c.land << " run " << c.runCycles << " pair "
                                        << c.pairCycle << (c.wait ? " wait" : ""));
        EXPECT_EQ(VU0.VI[VuRegQ].UL[0], c.copied ? 0x40400000u : 0x3F800000u);
        EXPECT_EQ(svuRunCycles, c.runCyclesAfter);
        if (c.copied)
        {
            EXPECT_EQ(u32(svuQLandCycle), 0x80000000u) << "a landed result is not copied again";
        }
        // Without a wait the landing is decided by the emitted code, so the flag stays set even in
        // cases where the copy happened.
        EXPECT_EQ(svuPendingQP & 1, c.wait ? 0u : 1u) << "only a wait settles the result at compile time";
    }
    // A result of this block that a wait reaches early stalls by its whole latency.
    svuPendingQP = 1;
    svuQWriteCycle = 7;
    // The whole 7 is added whatever the pair's cycle of 3, giving 107.
    svuRunCycles = 100;
    VuRecInstruction rec;
    rec.info.cycle = 3;
    svuCurrentInst = &rec;
    run([&] { svuEmitQPLanding(0, true); });
    EXPECT_EQ(svuRunCycles, 107u);
    EXPECT_EQ(VU0.VI[VuRegQ].UL[0], 0x40400000u);
    VU0 = saved;
    svuCurrentInst = nullptr;
}
} // namespace
