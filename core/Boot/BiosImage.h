#pragma once

// The BIOS image: loading it and its companion files into the ROM areas of the EE block, and
// describing any BIOS file on disk in one line.

#include <cstddef>

#include "Utilities/Exceptions.h"

namespace Exception
{
// The configured BIOS cannot be used; the GUI answers with the BIOS selector.
class BiosLoadFailed : public FileNotFound
{
    TAVRO_EXCEPTION_CLASS(BiosLoadFailed)

    explicit BiosLoadFailed(const wxString& streamName);
};
} // namespace Exception

// (major << 8) | minor of the loaded BIOS; -1 when none is loaded or none was recognised.
extern s32 BiosVersion;

// Loads the configured BIOS (at most 4 MiB) into the ROM area, sets BiosVersion and loads the
// optional "rom1", "rom2" and "erom" files; throws Exception::BiosLoadFailed. The EE memory reset
// calls it last.
void LoadBiosImage();
// True when the file (a full path) is a 4 MiB BIOS image with a "ROMVER" record; the description
// (region, version, date, console type) is then set.
bool DescribeBiosImage(const wxString& file, wxString& description);
// The version found through the ROM directory of the loaded ROM area, or -1.
s32 GetBiosVersion();
// Loads the companion file of the configured BIOS named by the module ("scph.bin.rom1", else
// "scph.rom1") into dest, at most maxSize bytes; a missing one leaves dest as it is.
void LoadBiosModule(const wxString& module, void* dest, s64 maxSize);

// The directory walk of GetBiosVersion over any ROM image of size bytes.
s32 romDirBiosVersion(const u8* rom, size_t size);

// What DescribeBiosImage reads of a file: at most count bytes at offset, the bytes read returned.
struct BiosFileReader
{
    virtual s64 ReadAt(s64 offset, void* dst, s64 count) = 0;
    virtual s64 Length() = 0;

protected:
    ~BiosFileReader() = default;
};

// The description walk of DescribeBiosImage over an opened file.
bool describeBiosFile(BiosFileReader& file, wxString& description);
