/*
 * Copies and compares memory through the 64-bit MMX registers. Both copy functions go through
 * copyRun, which picks streaming or ordinary stores for the whole run, and copySteps, which
 * prefetches ahead and moves one fixed-size step at a time; what does not fill a step is copied
 * separately. The public functions leave MMX state before they return, because the MMX registers
 * share storage with the x87 stack.
 */
#include <cstring>
#include <xmmintrin.h>

#include "Utilities/MemcpyFast.h"

// Far enough ahead that the line arrives before the copy reaches it.
static constexpr int prefetchAhead = 0x238;

static inline __m64 load64(const u8* p)
{
    return *reinterpret_cast<const __m64_u*>(p);
}

template <bool Streaming>
static inline void store64(u8* p, __m64 v)
{
    if (Streaming)
        _mm_stream_pi(reinterpret_cast<__m64*>(p), v);
    else
        *reinterpret_cast<__m64_u*>(p) = v;
}

// Double words, then the last 0-3 bytes.
static inline void copySmall(u8* d, const u8* s, size_t bytes)
{
    for (size_t i = 0; i < bytes / 4; ++i, d += 4, s += 4)
        memcpy(d, s, 4);
    for (size_t i = 0; i < bytes % 4; ++i)
        *d++ = *s++;
}

// One step: all its quadwords into MMX registers, then all of them out.
template <int Qwords, bool Streaming>
static inline void copyStep(u8* d, const u8* s)
{
    // The whole step is loaded before anything is stored, one register per quadword, so 8 is the
    // most that MMX can hold.
    __m64 r[Qwords];
#pragma GCC unroll 8
    for (int q = 0; q < Qwords; ++q)
        r[q] = load64(s + q * 8);
#pragma GCC unroll 8
    for (int q = 0; q < Qwords; ++q)
        store64<Streaming>(d + q * 8, r[q]);
}

template <int Qwords, bool Streaming>
static inline void copySteps(u8* d, const u8* s, size_t steps)
{
    for (size_t i = 0; i < steps; ++i, d += Qwords * 8, s += Qwords * 8)
    {
        // Near the end this address lies past the source, which is harmless: a prefetch is a hint
        // and cannot fault.
        _mm_prefetch(reinterpret_cast<const char*>(s + prefetchAhead), _MM_HINT_NTA);
        copyStep<Qwords, Streaming>(d, s);
    }
}

template <int Qwords>
static inline void copyRun(u8* d, const u8* s, size_t steps, bool streaming)
{
    if (streaming)
        copySteps<Qwords, true>(d, s, steps);
    else
        copySteps<Qwords, false>(d, s, steps);
}

static inline void leaveMmx()
{
    // Without this, later x87 code would find its register stack marked as in use.
    _mm_empty();
    // Streaming stores are weakly ordered; the fence makes them visible before any later store.
    _mm_sfence();
}

void fastMemcpy(void* dest, const void* src, size_t bytes)
{
    u8* d = static_cast<u8*>(dest);
    const u8* s = static_cast<const u8*>(src);
    if (bytes >= 64)
    {
        // Between 32 and 64 KiB the copy runs faster without aligning the destination.
        if (bytes <= 32768 || bytes > 65536)
        {
            // Bytes up to the next 8-byte boundary: an address with low bits 5 gives 3, an aligned
            // one 0. A 64-byte copy with lead 3 has 61 bytes left, so blocks is 0 and copySmall
            // does it all.
            const size_t lead = (8 - (reinterpret_cast<uptr>(d) & 7)) & 7;
            for (size_t i = 0; i < lead; ++i)
                *d++ = *s++;
            bytes -= lead;
        }
        const size_t blocks = bytes / 64;
        // Streaming starts at 32 blocks, that is 2048 bytes.
        copyRun<8>(d, s, blocks, blocks >= 32);
        d += blocks * 64;
        s += blocks * 64;
        bytes %= 64;
    }
    copySmall(d, s, bytes);
    leaveMmx();
}

void copyQwords(void* dest, const void* src, u32 qwc)
{
    u8* d = static_cast<u8*>(dest);
    const u8* s = static_cast<const u8*>(src);
    // qwc counts 16-byte units: 5 gives two 32-byte steps, then one 16-byte step at offset 64.
    const u32 steps = qwc / 2;
    copyRun<4>(d, s, steps, steps >= 64);
    if (qwc & 1)
        copyStep<2, false>(d + steps * 32, s + steps * 32);
    leaveMmx();
}

// Packed 32-bit equality over qwords 8-byte chunks, all results combined.
static inline bool chunksEqual(const u8* a, const u8* b, int qwords)
{
    // The first chunk is read unconditionally, so qwords must be at least 1.
    __m64 all = _mm_cmpeq_pi32(load64(a), load64(b));
    for (int q = 1; q < qwords; ++q)
        all = _mm_and_si64(all, _mm_cmpeq_pi32(load64(a + q * 8), load64(b + q * 8)));
    return _mm_movemask_pi8(all) == 0xFF;
}

static int compareBlocks(const u8* a, const u8* b, s32 bytes)
{
    if (bytes >= 32)
    {
        if (!chunksEqual(a, b, 2) || !chunksEqual(a + 16, b + 16, 2))
            return 1;
        a += 32, b += 32, bytes -= 32;
    }
    // For 120 bytes, the block above took 32, one pass here takes 64, and the remaining 24 are
    // compared as 3 quadwords.
    for (; bytes >= 64; a += 64, b += 64, bytes -= 64)
    {
        if (!chunksEqual(a, b, 8))
            return 1;
    }
    if (bytes & 32)
    {
        if (!chunksEqual(a, b, 4))
            return 1;
        a += 32, b += 32, bytes -= 32;
    }
    const int qwords = bytes / 8;
    if (qwords && !chunksEqual(a, b, qwords))
        return 1;
    // Callers pass multiples of 8, but a length that is not still compares every byte.
    return memcmp(a + qwords * 8, b + qwords * 8, bytes % 8) != 0;
}

int memcmpMmx(const void* a, const void* b, s32 bytes)
{
    // A zero or negative length counts as equal. The result is only 0 or 1 and gives no ordering.
    const int result =
        bytes > 0 ? compareBlocks(static_cast<const u8*>(a), static_cast<const u8*>(b), bytes) : 0;
    _mm_empty();
    return result;
}
