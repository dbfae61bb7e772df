/*
 * Checks the bit arithmetic on SSE control words: rounding mode, exception flags and masks, and
 * the host's mask of supported bits.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "Utilities/Mxcsr.h"

namespace
{
TEST(SseMxcsr, RoundModeOperations)
{
    // The mode sits in bits 13 and 14: 3 adds 0x6000 to 0x1F80. Mode 6 is cut to 2 and adds
    // 0x4000.
    EXPECT_EQ(SseMxcsr(0x1F80).SetRoundMode(3).bitmask, 0x7F80u);
    EXPECT_EQ(SseMxcsr(0x7F80).GetRoundMode(), 3u);
    EXPECT_EQ(SseMxcsr(0xFFC0).SetRoundMode(0).bitmask, 0x9FC0u);
    EXPECT_EQ(SseMxcsr(0x1F80).SetRoundMode(6).bitmask, 0x5F80u) << "only the low two bits of the mode";
}

TEST(SseMxcsr, ExceptionBitsChain)
{
    EXPECT_EQ(SseMxcsr(0x1FBF).ClearExceptionFlags().bitmask, 0x1F80u);
    EXPECT_EQ(SseMxcsr(0).MaskAllExceptions().bitmask, 0x1F80u);
    // The flags clear to 0, masking gives 0x1F80, and mode 1 adds 0x2000.
    EXPECT_EQ(SseMxcsr(0x003F).ClearExceptionFlags().MaskAllExceptions().SetRoundMode(1).bitmask, 0x3F80u);
}

TEST(SseMxcsr, ApplyHostMask)
{
    // The host mask is a global, so it is put back for later tests. 0xFFBF lacks bit 6, which
    // turns 0xFFC0 into 0xFF80.
    const u32 saved = MxcsrMask;
    MxcsrMask = 0xFFBF;
    EXPECT_EQ(SseMxcsr(0xFFC0).ApplyHostMask().bitmask, 0xFF80u);
    MxcsrMask = 0xFFFF;
    EXPECT_EQ(SseMxcsr(0xFFC0).ApplyHostMask().bitmask, 0xFFC0u);
    MxcsrMask = saved;
}

// In a process of its own, as a tool or benchmark starts: the words derived before host detection
// keep every exception masked, so the next host float operation raises no SIGFPE.
TEST(SseMxcsr, WordsDerivedBeforeHostDetectionKeepTheExceptionMasks)
{
    // This style runs the test binary afresh for the child, so the mask still has its initial
    // value there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const u32 word = SseMxcsr(0xFFC0).ApplyHostMask().bitmask;
            std::exit(word == 0xFF80 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(SseMxcsr, RoundModeNames)
{
    const wchar_t* const expected[] = {L"Nearest", L"NegativeInfinity", L"PositiveInfinity", L"Chop",
                                       L"Invalid"};
    for (u32 mode = 0; mode < 5; ++mode)
        EXPECT_STREQ(SseRoundModeName(mode), expected[mode]) << mode;
    EXPECT_STREQ(SseRoundModeName(0xFFFFFFFF), L"Invalid");
}
} // namespace
