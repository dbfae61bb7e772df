#pragma once

// The headers of a small MPEG-1 or MPEG-2 video elementary stream, as far as the IPU's commands
// need them: picture parameters, quantiser matrices and where each slice's macroblocks start.
// Also a bit writer for building macroblocks by hand.

#include <string>
#include <vector>

#include "Utilities/Types.h"

struct MpegSlice
{
    size_t startByte;  // the slice start code
    u32 dataBit;       // first bit of its macroblocks, counted from startByte
    u32 row;           // macroblock row
    u32 quantiserCode; // quantiser_scale_code of the slice header
};

struct MpegPicture
{
    int codingType = 0;
    bool mpeg1 = false;
    u32 intraDcPrecision = 0;
    bool framePredFrameDct = true;
    bool qScaleType = false;
    bool intraVlcFormat = false;
    bool alternateScan = false;
    u32 forwardFCode[2] = {1, 1}; // horizontal, vertical
    u8 intraMatrix[64];           // natural order
    u8 nonIntraMatrix[64];
    std::vector<MpegSlice> slices;
};

struct MpegStream
{
    u32 width = 0;
    u32 height = 0;
    std::vector<u8> bytes;
    std::vector<MpegPicture> pictures;
};

MpegStream parseMpegStream(std::vector<u8> bytes);
std::vector<u8> readFile(const std::string& path);

// Natural positions of the zigzag and alternate scans.
extern const u8 mpegZigzag[64];
extern const u8 mpegAlternate[64];

// Appends bits most significant first.
struct MpegBitWriter
{
    std::vector<u8> bytes;
    u32 bits = 0;
    void put(u32 value, u32 count);
    void putCode(const char* code); // "0010 1" style
    // Pads to whole quadwords with `fill` bytes and a few more, as a stream going on would be.
    std::vector<u8> finish(u8 fill = 0);
};
