#pragma once

// Every EE memory reset loads the BIOS: the benchmarks configure a synthetic one, written to a
// temporary file that lives until the program ends.

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "core/Boot/BiosRomFixture.h"
#include "System/AppConfigPaths.h"

inline void configureBenchBios()
{
    static char path[] = "/tmp/tavro-bench-bios-XXXXXX";
    const int fd = mkstemp(path);
    const std::vector<u8> rom = BiosFixture::buildRom({});
    if (fd < 0 || write(fd, rom.data(), rom.size()) != ssize_t(rom.size()))
    {
        std::fprintf(stderr, "cannot write the synthetic BIOS\n");
        std::exit(1);
    }
    close(fd);
    std::atexit([] { unlink(path); });
    AppConfigPaths::SetBiosFilePath(wxString::FromUTF8(path));
}
