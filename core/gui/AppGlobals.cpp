// The application's process-wide objects, built before main in this order and destroyed in the
// reverse order after the application object is gone (so they use none of its services then).
#include "AppCoreThread.h"

namespace
{
AppCoreThread theCoreThread;
} // namespace

SysCoreThread* coreThread = &theCoreThread;
