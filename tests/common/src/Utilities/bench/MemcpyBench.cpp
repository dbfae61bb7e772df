// Copy throughput of fastMemcpy and copyQwords beside the C library's memcpy.
//
//     memcpy_bench [MiB copied per size and routine, default 256]
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Utilities/MemcpyFast.h"
#include "Utilities/Timer.h"

template <typename Copy>
static double gibPerSecond(size_t total, size_t bytes, Copy copy)
{
    // The + 1 keeps at least one round when a block is larger than the total: 1 MiB requested in
    // 16 MiB blocks gives 0 + 1 rounds.
    const size_t rounds = total / bytes + 1;
    copy(); // warm up
    const u64 start = GetCpuTicks();
    for (size_t i = 0; i < rounds; ++i)
        copy();
    const double seconds = double(GetCpuTicks() - start) / double(GetTickFrequency());
    return double(bytes) * double(rounds) / seconds / double(1u << 30);
}

int main(int argc, char** argv)
{
    // The argument counts MiB, hence the shift by 20. Text that is no number parses as 0, which
    // still leaves one round per size.
    const size_t total = size_t(argc > 1 ? strtoul(argv[1], nullptr, 10) : 256) << 20;
    initTickFrequency();
    const size_t maxBytes = size_t(16) << 20;
    u8* src = static_cast<u8*>(aligned_alloc(64, maxBytes));
    u8* dst = static_cast<u8*>(aligned_alloc(64, maxBytes));
    // Writing both buffers makes the system back their pages before anything is timed.
    memset(src, 0x5A, maxBytes);
    memset(dst, 0, maxBytes);

    printf("%10s %12s %12s %12s   (GiB/s)\n", "bytes", "memcpy", "fastMemcpy", "copyQwords");
    // Nine sizes, as 256 * 4^8 is exactly 16 MiB; all are multiples of 16, which the bytes / 16
    // count of copyQwords needs.
    for (size_t bytes = 256; bytes <= maxBytes; bytes *= 4)
    {
        const double lib = gibPerSecond(total, bytes, [&] { memcpy(dst, src, bytes); });
        const double fast = gibPerSecond(total, bytes, [&] { fastMemcpy(dst, src, bytes); });
        const double qw = gibPerSecond(total, bytes, [&] { copyQwords(dst, src, u32(bytes / 16)); });
        printf("%10zu %12.2f %12.2f %12.2f\n", bytes, lib, fast, qw);
    }
    free(src);
    free(dst);
    return 0;
}
