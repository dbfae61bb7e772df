// The emulation thread and plug-in manager of programs made of the machine without the application
// (the machine's tests and benchmarks): a plain core thread that has not started and a manager with
// nothing loaded. Tests that drive them put their own in their place.
#include "System/PluginManager.h"
#include "System/SysCoreThread.h"
#include "System/CpuProviderPack.h"
#include "System/VmMemorySet.h"

SysCoreThread* coreThread = new SysCoreThread;
SysCorePlugins* corePlugins = new SysCorePlugins;

// The memories and back ends the application would own: a memory set with nothing reserved and no
// back-end pack; tests that run the machine put their own in place.
VmMemorySet* appVmMemory = new VmMemorySet;
SysCpuProviderPack* appCpuProviderPack = nullptr;
