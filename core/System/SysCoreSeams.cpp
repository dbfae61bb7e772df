// STAND-IN: entries of units that are not built yet. Each unit fills its entries of
// sysCoreServices (or the calls become direct ones) when it arrives.
#include "System/SysCoreSeams.h"

namespace
{
void nothing() {}
void nothingForPlace(u32) {}
void nothingForBuffer(SafeArray<u8>&) {}
void nothingForPath(const char*) {}
} // namespace

ICorePlugins* corePlugins = nullptr;

bool CorePluginsAreLoaded()
{
    return corePlugins && corePlugins->AreLoaded();
}

const SysCoreServices sysCoreStandIns = {
    nothing, nothing, nothing,         nothing,         nothing,          nothing,
    nothing, nothing, nothingForPlace, nothingForPlace, nothingForBuffer, nothingForPath,
};

SysCoreServices sysCoreServices = sysCoreStandIns;
