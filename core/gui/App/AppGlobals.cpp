// The application's process-wide objects, built before main in this order and destroyed in the
// reverse order after the application object is gone (so they use none of its services then).
#include "AppCorePlugins.h"
#include "AppCoreThread.h"
#include "System/CpuProviderPack.h"
#include "System/VmMemorySet.h"

namespace
{
// Before the emulation thread: the thread closes the plug-ins through it until it is gone.
AppCorePlugins theCorePlugins;
AppCoreThread theCoreThread;
} // namespace

SysCorePlugins* corePlugins = &theCorePlugins;
SysCoreThread* coreThread = &theCoreThread;

// The machine's memories and CPU back ends: the application points these at the objects it owns
// once the start-up has reserved them (TavroApp::GetVmMemory, TavroApp::ReserveCoreResources).
VmMemorySet* appVmMemory = nullptr;
SysCpuProviderPack* appCpuProviderPack = nullptr;
