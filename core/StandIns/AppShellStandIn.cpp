// STAND-IN for the application shell (issue 59 G7): the objects the application builds at start-up
// and gives the machine. Here they are plain machine objects that nothing has set up: a memory set
// with nothing reserved, no CPU back-end pack (the application builds that one after reserving the
// memory set; resetting the back ends needs it). That issue defines these names in the application
// and deletes this file. The emulation thread (coreThread) and the plug-in manager (corePlugins) are
// the application's (core/gui); programs of the machine alone take theirs from the test tree.
#include "System/CpuProviderPack.h"
#include "System/VmMemorySet.h"

// Never destroyed: the application's own objects live until the process ends.
VmMemorySet* appVmMemory = new VmMemorySet;
SysCpuProviderPack* appCpuProviderPack = nullptr;
