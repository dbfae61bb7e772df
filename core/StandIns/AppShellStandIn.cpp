// STAND-IN for the application shell (issues 56 G4 and 59 G7): the objects the application builds
// at start-up and gives the machine. Here they are plain machine objects that nothing has set up: a
// memory set with nothing reserved, a plug-in manager with nothing loaded, no CPU back-end pack (the
// application builds that one after reserving the memory set; resetting the back ends needs it),
// and settings that name no BIOS until one is set and no savestates folder. Those issues define
// these names in the application and delete this file. The emulation thread (coreThread) is the
// application's (core/gui); programs of the machine alone take theirs from the test tree.
#include "System/AppConfigPaths.h"
#include "System/CpuProviderPack.h"
#include "System/PluginManager.h"
#include "System/VmMemorySet.h"

// Never destroyed: the application's own objects live until the process ends.
VmMemorySet* appVmMemory = new VmMemorySet;
SysCorePlugins* corePlugins = new SysCorePlugins;
SysCpuProviderPack* appCpuProviderPack = nullptr;

namespace
{
wxString& configuredBiosPath()
{
    static wxString path;
    return path;
}
} // namespace

wxString AppConfig::BiosFilePath()
{
    return configuredBiosPath();
}

void AppConfig::SetBiosFilePath(const wxString& path)
{
    configuredBiosPath() = path;
}

wxString AppConfig::SavestatesFolder()
{
    return wxString();
}
