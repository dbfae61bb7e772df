// STAND-IN for the file-backed memory cards (issue 63, W2): the component's instance opens and
// closes nothing. That issue defines McdComponentLibrary in its own files and deletes this one.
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
