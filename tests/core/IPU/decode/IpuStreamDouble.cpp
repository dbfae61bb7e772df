/*
 * Serves the IPU commands' bit reads from a byte vector and collects their output quadwords, all
 * around one absolute bit position. A step asks ipuFillWindow whether enough bits have arrived,
 * peeks and advances, and returns false when input or output room runs out; run then grants one of
 * the two and calls the step again. reset must come first, since the stream and position are
 * globals.
 */
#include "IpuStreamDouble.h"

#include <algorithm>
#include <cstring>

#include "DMA/Dmac.h"
#include "Hw/Hw.h"
#include "IPU/Ipu.h"

EeHwRegisterBlock eeHwRegs;
IpuBitReader ipuBitReader;
IpuCommandState ipuCommandState;
u32 ipuCodedBlockPattern;
u8 ipuTh0;
u8 ipuTh1;

namespace
{
std::vector<u8> streamBytes;
size_t arrived;
u32 position;

u8 byteAt(size_t index)
{
    if (index < arrived && index < streamBytes.size())
        return streamBytes[index];
    return u8(0xA5 ^ (index * 0x3B));
}

void syncReader()
{
    ipuBitReader.BP = position & 127;
}
} // namespace

namespace IpuStreamDouble
{
u32 outRoom = ~0u;
std::vector<u8> output;
u32 fromIpuCompletions;

void reset(const std::vector<u8>& stream, size_t available)
{
    streamBytes = stream;
    arrived = available;
    position = 0;
    output.clear();
    outRoom = ~0u;
    fromIpuCompletions = 0;
    syncReader();
}

void release(size_t bytes)
{
    arrived += bytes;
}

size_t available()
{
    return arrived;
}

u32 bitPosition()
{
    return position;
}

bool run(const std::function<bool()>& step, bool split)
{
    if (!split)
    {
        arrived = streamBytes.size();
        outRoom = ~0u;
        return step();
    }
    for (;;)
    {
        outRoom = 1;
        if (step())
            return true;
        // With its one quadword used, the step may have stopped for room alone, so it gets new
        // room before more input is let in.
        if (outRoom == 0)
            continue;
        if (arrived >= streamBytes.size())
            return false;
        arrived += 16;
    }
}

void setBitPosition(u32 bits)
{
    position = bits;
    syncReader();
}
} // namespace IpuStreamDouble

bool ipuFillWindow(u32 bits)
{
    // arrived can pass the stream's end, as run adds 16 at a time, so the smaller of the two
    // counts.
    return u64(position) + bits <= u64(std::min(arrived, streamBytes.size())) * 8;
}

u32 ipuPeekBits(u32 count)
{
    if (count == 0)
        return 0;
    u64 window = 0;
    for (u32 k = 0; k < 5; ++k)
        window = (window << 8) | byteAt(position / 8 + k);
    // Five bytes hold 32 bits from any bit offset. At offset 3 the shift by 5 leaves 35 bits and
    // the cast drops the 3 already read; count must not exceed 32.
    return u32(window >> (8 - position % 8)) >> (32 - count);
}

void ipuAdvanceBits(u32 bits)
{
    position += bits;
    syncReader();
}

bool ipuGetBits64(u8* destination)
{
    if (!ipuFillWindow(64))
        return false;
    for (u32 k = 0; k < 8; ++k)
    {
        destination[k] = u8(ipuPeekBits(8));
        ipuAdvanceBits(8);
    }
    return true;
}

bool ipuPeekBits8(u8* value)
{
    if (!ipuFillWindow(8))
        return false;
    *value = u8(ipuPeekBits(8));
    return true;
}

u32 ipuFifoOutWrite(const u128* source, u32 count)
{
    using IpuStreamDouble::outRoom;
    u32 taken = std::min(count, outRoom);
    if (outRoom != ~0u)
        outRoom -= taken;
    const u8* bytes = reinterpret_cast<const u8*>(source);
    IpuStreamDouble::output.insert(IpuStreamDouble::output.end(), bytes, bytes + taken * 16);
    return taken;
}

void ipu0DmaComplete()
{
    ++IpuStreamDouble::fromIpuCompletions;
}
