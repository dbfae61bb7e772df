#pragma once

// Disc images of a game for the running guest: a SYSTEM.CNF naming a boot file, and the boot file,
// an ELF header with an entry point and no segment tables followed by bytes that give it a CRC of
// its own.

#include <cstring>
#include <string>

#include "Boot/ElfImage.h"
#include "common/src/Utilities/WxTestSupport.h"
#include "core/CDVD/IsoImageFixture.h"

struct GuestDisc
{
    std::string elf;
    wxString iso;

    // serial such as "SLUS_123.45"; the image is made by the real ISO tool in the folder.
    bool Make(const TempFolder& temp, const std::string& name, const std::string& serial, u32 seed)
    {
        elf = IsoFixture::patternBytes(3 * IsoFixture::IsoSector + 2, seed);
        std::memset(&elf[0], 0, 52);
        const u8 ident[] = {0x7F, 'E', 'L', 'F', 1, 1, 1};
        std::memcpy(&elf[0], ident, sizeof(ident));
        const u16 executable = 2, mips = 8, headerSize = 52;
        const u32 entry = 0x00100008;
        std::memcpy(&elf[16], &executable, 2);
        std::memcpy(&elf[18], &mips, 2);
        std::memcpy(&elf[24], &entry, 4);
        std::memcpy(&elf[40], &headerSize, 2);
        IsoFixture::Tree tree;
        tree.files["SYSTEM.CNF"] = "BOOT2 = cdrom0:\\" + serial + ";1\r\nVER = 1.00\r\nVMODE = NTSC\r\n";
        tree.files[serial] = elf;
        iso = temp / wxString::FromUTF8(name + ".iso");
        return !IsoFixture::makeIso(temp, tree, "-R", name).empty();
    }

    u32 Crc() const { return ElfImage(L"boot", elf.data(), s64(elf.size())).GetCRC(); }
};
