// Prints sequential block-read throughput of disc images through isoFile beside reading the
// same file directly in blocks of the same size, for a plain image of 2048 and of 2352-byte
// blocks and for a "BDV2" dump. The file stays in the page cache after the first pass, so both
// sides measure the cost above the host's file reads. Not a test: run it by hand.
//
//     iso_file_bench [MiB of image, default 256] [folder, default /tmp]

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "BenchClock.h"
#include "CDVD/IsoFile.h"

namespace
{
constexpr int Passes = 3;

void putLE32(u8* p, u32 value)
{
    p[0] = u8(value);
    p[1] = u8(value >> 8);
    p[2] = u8(value >> 16);
    p[3] = u8(value >> 24);
}

// blocks of blockSize bytes (a "BDV2" dump with records when dump is set) with "CD001" in block
// 16's user data at byte 24 - blockOffset, so probing takes the layout.
bool writeImage(const std::string& path, u32 blockSize, s32 blockOffset, u32 blocks, bool dump)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    std::vector<u8> block(blockSize);
    if (dump)
    {
        u8 header[16];
        memcpy(header, "BDV2", 4);
        putLE32(header + 4, blockSize);
        putLE32(header + 8, blocks);
        putLE32(header + 12, u32(blockOffset));
        fwrite(header, 1, sizeof(header), f);
    }
    for (u32 n = 0; n < blocks; ++n)
    {
        for (u32 i = 0; i < blockSize; ++i)
            block[i] = u8(n * 7 + i);
        if (n == 16)
        {
            u8* data = block.data() + 24 - blockOffset;
            data[0] = 1;
            memcpy(data + 1, "CD001", 5);
            data[166] = 0x00; // root length 2048: a CD
            data[167] = 0x08;
            putLE32(data + 80, blocks); // the volume fills the image
        }
        if (dump)
        {
            u8 number[4];
            putLE32(number, n);
            fwrite(number, 1, 4, f);
        }
        if (fwrite(block.data(), 1, blockSize, f) != blockSize)
        {
            fclose(f);
            return false;
        }
    }
    return fclose(f) == 0;
}

double directPass(const std::string& path, u32 headerBytes, u32 recordSize, u32 blocks, u32& sink)
{
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return 0;
    std::vector<u8> buffer(recordSize);
    const double start = nowSeconds();
    for (u32 n = 0; n < blocks; ++n)
    {
        if (pread(fd, buffer.data(), recordSize, off_t(headerBytes) + off_t(n) * recordSize) !=
            ssize_t(recordSize))
            break;
        sink += buffer[recordSize - 1];
    }
    const double seconds = nowSeconds() - start;
    close(fd);
    return seconds;
}

double isoFilePass(isoFile& file, u32 blocks, u32& sink)
{
    u8 buffer[isoFile::SectorBufferSize];
    const double start = nowSeconds();
    for (u32 n = 0; n < blocks; ++n)
    {
        file.ReadBlock(buffer, n);
        sink += buffer[100];
    }
    return nowSeconds() - start;
}

void run(const char* name, const std::string& path, u32 blockSize, s32 blockOffset, u32 blocks, bool dump)
{
    if (!writeImage(path, blockSize, blockOffset, blocks, dump))
    {
        std::printf("%-16s cannot write %s\n", name, path.c_str());
        return;
    }
    isoFile file;
    file.Open(wxString::FromUTF8(path.c_str()));

    const u32 headerBytes = dump ? 16 : 0;
    const u32 recordSize = dump ? blockSize + 4 : blockSize;
    u32 sink = 0;
    directPass(path, headerBytes, recordSize, blocks, sink); // into the page cache
    double direct = 0, ours = 0;
    for (int pass = 0; pass < Passes; ++pass)
    {
        direct += directPass(path, headerBytes, recordSize, blocks, sink);
        ours += isoFilePass(file, blocks, sink);
    }
    const double mib = double(blocks) * blockSize * Passes / 1048576.0;
    std::printf("%-16s direct %8.1f MiB/s   isoFile %8.1f MiB/s   (%.0f%%)  (%08x)\n", name, mib / direct,
                mib / ours, 100.0 * direct / ours, sink);
    unlink(path.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    const u64 mib = argc > 1 ? strtoull(argv[1], nullptr, 10) : 256;
    const std::string folder = argc > 2 ? argv[2] : "/tmp";
    const std::string path = folder + "/tavro-iso-bench-" + std::to_string(getpid()) + ".img";

    std::printf("sequential block reads, %llu MiB per image, %d passes\n", (unsigned long long)mib, Passes);
    run("2048-byte ISO", path, 2048, 24, u32(mib * 1048576 / 2048), false);
    run("2352-byte raw", path, 2352, 0, u32(mib * 1048576 / 2352), false);
    run("BDV2 dump", path, 2048, 24, u32(mib * 1048576 / 2052), true);
    return 0;
}
