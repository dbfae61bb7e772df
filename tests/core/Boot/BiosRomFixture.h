#pragma once

// Synthetic BIOS images: a 4 MiB ROM (or any size) whose ROM directory lists "RESET", "ROMDIR",
// "EXTINFO" and "ROMVER" like a console's, with MIPS code at the reset vector.

#include <cstring>
#include <string>
#include <vector>

#include "Utilities/Types.h"

namespace BiosFixture
{
constexpr size_t RomSize = 0x400000;

struct RomFile
{
    std::string name;
    u32 size;
};

struct RomSpec
{
    std::string romver = "0160EC20040807";
    size_t imageSize = RomSize;
    // Where the directory sits in the image; a console's lies inside the RESET file.
    size_t directoryAt = 0x2700;
    u32 resetSize = 0x2800;
    // The words of the image outside its records; null: zeros after a reset vector that loops.
    u32 (*fill)(u32 index) = nullptr;
    // Files after ROMVER.
    std::vector<RomFile> extra;
    bool withRomver = true;
    bool terminated = true;
};

inline void put32(u8* p, u32 v)
{
    std::memcpy(p, &v, 4);
}

// Offsets of the files follow from the directory: each size rounded up to 16.
inline std::vector<u8> buildRom(const RomSpec& spec)
{
    std::vector<u8> rom(spec.imageSize, 0);
    std::vector<RomFile> files = {{"RESET", spec.resetSize}, {"ROMDIR", 0x80}, {"EXTINFO", 0x40}};
    if (spec.withRomver)
        files.push_back({"ROMVER", u32(spec.romver.size())});
    files.insert(files.end(), spec.extra.begin(), spec.extra.end());

    // The reset vector: lui t0, 0xBFC0; jr t0; nop (a loop back to itself).
    const u32 code[] = {0x3C08BFC0, 0x01000008, 0x00000000};
    if (spec.fill)
        for (size_t i = 0; i + 4 <= rom.size(); i += 4)
            put32(rom.data() + i, spec.fill(u32(i / 4)));
    else if (rom.size() >= sizeof(code))
        std::memcpy(rom.data(), code, sizeof(code));

    u64 offset = 0;
    u64 romverAt = ~u64(0);
    size_t at = spec.directoryAt;
    for (const RomFile& f : files)
    {
        if (f.name == "ROMVER")
            romverAt = offset;
        if (at + 16 <= rom.size())
        {
            std::memset(rom.data() + at, 0, 16);
            std::memcpy(rom.data() + at, f.name.data(), std::min<size_t>(f.name.size(), 10));
            put32(rom.data() + at + 12, f.size);
        }
        at += 16;
        offset += (u64(f.size) + 15) & ~u64(15);
    }
    if (!spec.terminated)
        for (; at + 16 <= rom.size(); at += 16)
            std::memcpy(rom.data() + at, "FILLER", 6);
    else if (at + 16 <= rom.size())
        std::memset(rom.data() + at, 0, 16);
    // Written last: a directory running to the end of the image passes over it.
    if (romverAt + spec.romver.size() <= rom.size())
        std::memcpy(rom.data() + romverAt, spec.romver.data(), spec.romver.size());
    return rom;
}

inline std::string asString(const std::vector<u8>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}
} // namespace BiosFixture
