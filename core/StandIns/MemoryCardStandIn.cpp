// STAND-IN for the file-backed memory cards (issue 63, W2): the component's instance opens and
// closes nothing and answers for every slot as for a disabled card (absent, reads of zeros, writes
// and erases ignored with success, checksum 0). That issue defines McdComponentLibrary in its own
// files and deletes this one.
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
