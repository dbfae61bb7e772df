// The memory-card component of programs made of the machine without the application (the machine's
// tests and benchmarks), which have no card files: every slot answers as a disabled card does
// (absent, reads of zeros, saves and erases ignored with success, checksum 0). The SIO tests put a
// component of their own in memcardPlugin.
#include <cstring>

#include "System/McdComponent.h"

namespace
{
McdComponentApi* newInstance(u32 version)
{
    if (version != 8)
        return nullptr;
    return new McdComponentApi{
        .McdOpen = [](McdComponentApi*, void*) {},
        .McdClose = [](McdComponentApi*) {},
        .Reserved2To14 = {},
        .McdIsPresent = [](McdComponentApi*, u32, u32) -> s32 { return 0; },
        .McdGetSizeInfo = nullptr,
        .McdRead = [](McdComponentApi*, u32, u32, u8* dest, u32, int size) -> s32
        {
            if (size > 0)
                std::memset(dest, 0, static_cast<size_t>(size));
            return 1;
        },
        .McdSave = [](McdComponentApi*, u32, u32, const u8*, u32, int) -> s32 { return 1; },
        .McdEraseBlock = [](McdComponentApi*, u32, u32, u32) -> s32 { return 1; },
        .McdGetCRC = [](McdComponentApi*, u32, u32) -> u64 { return 0; },
        .Reserved21To28 = {},
    };
}

void deleteInstance(McdComponentApi* instance)
{
    delete instance;
}
} // namespace

const McdComponentLibraryApi McdComponentLibrary = {
    .NewInstance = newInstance,
    .DeleteInstance = deleteInstance,
};
