#include <cstring>
#include <ctime>
#include <vector>

#include <gtest/gtest.h>

#include "Utilities/MemcpyFast.h"
#include "Utilities/Timer.h"

namespace
{
constexpr size_t guard = 64;

// Source and destination buffers with room for misalignment and guard bytes on both sides.
struct CopyBuffers
{
    std::vector<u8> src, dst, expected;

    CopyBuffers(size_t bytes, size_t srcOffset, size_t dstOffset)
        : src(bytes + 2 * guard + 16), dst(bytes + 2 * guard + 16), expected(dst.size())
    {
        for (size_t i = 0; i < src.size(); ++i)
            src[i] = u8(i * 7 + 3);
        memset(dst.data(), 0xEE, dst.size());
        expected = dst;
        memcpy(dstAt(dstOffset, expected), src.data() + guard + srcOffset, bytes);
    }
    // An address with the given offset from a 16-byte boundary, past the leading guard.
    static u8* dstAt(size_t offset, std::vector<u8>& v)
    {
        return reinterpret_cast<u8*>((reinterpret_cast<uptr>(v.data() + guard) + 15) & ~uptr(15)) + offset;
    }
};
} // namespace

TEST(FastMemcpy, MatchesMemcpyOverSizesAndAlignments)
{
    // Around each boundary of the copy's steps: small copies, the alignment step, 64-byte blocks,
    // streaming from 32 blocks, and the 32-64 KiB range copied without aligning.
    const size_t sizes[] = {0,    1,    3,    4,    7,     63,    64,    65,    127,   200,
                            2047, 2048, 2049, 4099, 32768, 32769, 40000, 65536, 65537, 100003};
    const size_t offsets[][2] = {{0, 0}, {1, 0}, {0, 3}, {5, 7}, {8, 1}};
    for (size_t bytes : sizes)
    {
        for (const auto& off : offsets)
        {
            CopyBuffers b(bytes, off[0], off[1]);
            fastMemcpy(CopyBuffers::dstAt(off[1], b.dst), b.src.data() + guard + off[0], bytes);
            ASSERT_EQ(b.dst, b.expected) << bytes << " bytes, src+" << off[0] << " dst+" << off[1];
        }
    }
}

TEST(CopyQwords, MatchesMemcpyOverCounts)
{
    // Odd counts, the streaming threshold at 128 quadwords, and unaligned ends.
    const u32 counts[] = {0, 1, 2, 3, 127, 128, 129, 300};
    const size_t offsets[][2] = {{0, 0}, {4, 8}, {3, 5}};
    for (u32 qwc : counts)
    {
        for (const auto& off : offsets)
        {
            CopyBuffers b(qwc * 16, off[0], off[1]);
            copyQwords(CopyBuffers::dstAt(off[1], b.dst), b.src.data() + guard + off[0], qwc);
            ASSERT_EQ(b.dst, b.expected) << qwc << " quadwords, src+" << off[0] << " dst+" << off[1];
        }
    }
}

TEST(MemcmpMmx, FindsEveryDifferenceInsideTheLengthAndNoneBeyond)
{
    const s32 sizes[] = {0, 8, 16, 24, 32, 40, 56, 64, 96, 128, 136, 1000, 7, 13, 39, 101};
    std::vector<u8> a(1100), b;
    for (size_t i = 0; i < a.size(); ++i)
        a[i] = u8(i * 13 + 1);
    for (s32 n : sizes)
    {
        for (size_t offset : {0, 1, 4})
        {
            b = a;
            EXPECT_EQ(memcmpMmx(a.data() + offset, b.data() + offset, n), 0) << n;
            // Every position inside n, then the first two beyond it.
            for (s32 pos = 0; pos < n + 2; ++pos)
            {
                b = a;
                b[offset + pos] ^= 0x80;
                const int expected = memcmp(a.data() + offset, b.data() + offset, n) != 0;
                ASSERT_EQ(memcmpMmx(a.data() + offset, b.data() + offset, n), expected)
                    << "size " << n << ", difference at " << pos << ", offset " << offset;
            }
        }
    }
    EXPECT_EQ(memcmpMmx(a.data(), b.data(), -8), 0);
}

TEST(Timer, CountsNanosecondsOfTheMonotonicClock)
{
    initTickFrequency();
    EXPECT_EQ(GetTickFrequency(), 1000000000u);
    const u64 before = GetCpuTicks();
    const timespec pause = {0, 2000000};
    nanosleep(&pause, nullptr);
    EXPECT_GE(GetCpuTicks() - before, 2000000u);
}
