// The emulation thread of programs made of the machine without the application (the machine's
// tests and benchmarks): a plain core thread that has not started. Tests that drive a thread put
// their own in its place.
#include "System/SysCoreThread.h"

SysCoreThread* coreThread = new SysCoreThread;
