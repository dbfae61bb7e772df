/*
 * Finds the start codes of an MPEG-1 or MPEG-2 elementary stream, turns the headers behind them
 * into picture parameters and slice positions, and separately packs bits for hand-built
 * macroblocks. The parser keeps one running picture: header fields and matrices stay in it until a
 * later header replaces them, and it is copied to the result when another picture, a sequence end
 * or the end of the data closes it. Slices are located but not decoded; their macroblock bits are
 * left to the caller.
 */
#include "IpuMpegStream.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

const u8 mpegZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                           12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                           35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                           58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
const u8 mpegAlternate[64] = {0,  8,  16, 24, 1, 9,  2,  10, 17, 25, 32, 40, 48, 56, 57, 49,
                              41, 33, 26, 18, 3, 11, 4,  12, 19, 27, 34, 42, 50, 58, 35, 43,
                              51, 59, 20, 28, 5, 13, 6,  14, 21, 29, 36, 44, 52, 60, 37, 45,
                              53, 61, 22, 30, 7, 15, 23, 31, 38, 46, 54, 62, 39, 47, 55, 63};

namespace
{
const u8 defaultIntraMatrix[64] = {8,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37,
                                   19, 22, 26, 27, 29, 34, 34, 38, 22, 22, 26, 27, 29, 34, 37, 40,
                                   22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32, 35, 40, 48, 58,
                                   26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83};

// `bit` counts from the start of `bytes`, most significant bit first: bit 10 is in byte 1, shifted
// down by 5. The vector is held by reference, so it must outlive the reader.
struct BitReader
{
    const std::vector<u8>& bytes;
    size_t bit;
    u32 get(u32 count)
    {
        u32 value = 0;
        for (u32 k = 0; k < count; ++k, ++bit)
        {
            // Checked before each bit, so a read may end exactly on the last bit of the data.
            if (bit / 8 >= bytes.size())
                throw std::runtime_error("stream ends inside a header");
            value = (value << 1) | ((bytes[bit / 8] >> (7 - bit % 8)) & 1);
        }
        return value;
    }
    // A matrix as the stream sends it: in zigzag order.
    void matrix(u8* natural)
    {
        for (u32 k = 0; k < 64; ++k)
            natural[mpegZigzag[k]] = u8(get(8));
    }
};
} // namespace

std::vector<u8> readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot open " + path);
    return std::vector<u8>(std::istreambuf_iterator<char>(file), {});
}

MpegStream parseMpegStream(std::vector<u8> bytes)
{
    MpegStream stream;
    // Moved before any parsing, so the slice offsets recorded below index the vector that is
    // returned.
    stream.bytes = std::move(bytes);
    const std::vector<u8>& b = stream.bytes;
    MpegPicture current;
    // Holds until a sequence extension (id 1) clears it for the rest of the stream.
    current.mpeg1 = true;
    std::memcpy(current.intraMatrix, defaultIntraMatrix, 64);
    std::memset(current.nonIntraMatrix, 16, 64);
    bool inPicture = false;
    for (size_t at = 0; at + 4 <= b.size(); ++at)
    {
        if (b[at] || b[at + 1] || b[at + 2] != 1)
            continue;
        u8 code = b[at + 3];
        BitReader r{b, (at + 4) * 8};
        if (code == 0xB3)
        {
            stream.width = r.get(12);
            stream.height = r.get(12);
            // Skips 38 bits. The early ones are shifted out of the 32-bit value, which does no
            // harm as it is dropped.
            r.get(4 + 4 + 18 + 1 + 10 + 1);
            std::memcpy(current.intraMatrix, defaultIntraMatrix, 64);
            std::memset(current.nonIntraMatrix, 16, 64);
            if (r.get(1))
                r.matrix(current.intraMatrix);
            if (r.get(1))
                r.matrix(current.nonIntraMatrix);
        }
        else if (code == 0xB5)
        {
            u32 id = r.get(4);
            if (id == 1)
                current.mpeg1 = false;
            else if (id == 3)
            {
                if (r.get(1))
                    r.matrix(current.intraMatrix);
                if (r.get(1))
                    r.matrix(current.nonIntraMatrix);
            }
            else if (id == 8)
            {
                // This extension follows the picture header, so these two codes replace the single
                // one read there.
                current.forwardFCode[0] = r.get(4);
                current.forwardFCode[1] = r.get(4);
                r.get(8);
                current.intraDcPrecision = r.get(2);
                if (r.get(2) != 3)
                    throw std::runtime_error("field pictures are not used here");
                r.get(1);
                current.framePredFrameDct = r.get(1);
                r.get(1);
                current.qScaleType = r.get(1);
                current.intraVlcFormat = r.get(1);
                current.alternateScan = r.get(1);
            }
        }
        else if (code == 0x00)
        {
            if (inPicture)
                stream.pictures.push_back(current);
            inPicture = true;
            current.slices.clear();
            r.get(10);
            current.codingType = int(r.get(3));
            r.get(16);
            if (current.codingType == 2 || current.codingType == 3)
            {
                r.get(1);
                u32 fCode = r.get(3);
                current.forwardFCode[0] = current.forwardFCode[1] = fCode;
            }
        }
        else if (code >= 0x01 && code <= 0xAF && inPicture)
        {
            // Slice codes start at 1, so code 0x01 is row 0.
            MpegSlice slice{at, 0, code - 1u, 0};
            slice.quantiserCode = r.get(5);
            // Each 1 bit announces one more byte of extra information; a 0 bit ends the list. With
            // none, dataBit is 32 + 5 + 1 = 38.
            while (r.get(1))
                r.get(8);
            slice.dataBit = u32(r.bit - at * 8);
            current.slices.push_back(slice);
        }
        else if (code == 0xB7 || code == 0xB8)
        {
            // A group header (0xB8) leaves the picture open for the next picture header to store;
            // a sequence end stores it now and clears the flag so that it isn't stored twice.
            if (inPicture && code == 0xB7)
                stream.pictures.push_back(current);
            if (code == 0xB7)
                inPicture = false;
        }
    }
    if (inPicture)
        stream.pictures.push_back(current);
    return stream;
}

void MpegBitWriter::put(u32 value, u32 count)
{
    // Starts a zero byte at every eighth bit and ORs ones into it: put(5, 3) on an empty writer
    // leaves 0xA0.
    for (u32 k = count; k-- > 0; ++bits)
    {
        if (bits % 8 == 0)
            bytes.push_back(0);
        bytes.back() |= u8(((value >> k) & 1) << (7 - bits % 8));
    }
}

void MpegBitWriter::putCode(const char* code)
{
    for (; *code; ++code)
        if (*code == '0' || *code == '1')
            put(u32(*code - '0'), 1);
}

std::vector<u8> MpegBitWriter::finish(u8 fill)
{
    std::vector<u8> out = bytes;
    // Adds 16 to 31 bytes, so there is at least a whole quadword after the data: 5 bytes become
    // 32, and 16 also become 32. `bytes` itself is unchanged.
    out.resize((out.size() + 16 + 15) / 16 * 16, fill);
    return out;
}
