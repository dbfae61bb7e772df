#include "Utilities/Threading.h"

#include <cstring>
#include <pthread.h>

namespace
{
// The GUI library runs on the thread that runs static initialisation, the process's first thread.
pthread_t mainThread;
bool mainThreadKnown = false;

struct MainThreadCapture
{
    MainThreadCapture()
    {
        mainThread = pthread_self();
        mainThreadKnown = true;
    }
} mainThreadCapture;
} // namespace

bool Threading::IsMainThread()
{
    return !mainThreadKnown || pthread_equal(mainThread, pthread_self());
}

wxString Threading::GetThreadName(const pxThread& thread)
{
    return thread.GetName();
}

wxString GetCurrentThreadName()
{
    if (const Threading::pxThread* thread = Threading::pxGetCurrentThread())
        return thread->GetName();
    return Threading::IsMainThread() ? L"Main/UI" : L"Unknown";
}

void Threading::SetThreadNameForDebugger(const char* name)
{
    // The kernel keeps 15 bytes and the terminator.
    char shortName[16];
    strncpy(shortName, name, sizeof(shortName) - 1);
    shortName[sizeof(shortName) - 1] = 0;
    pthread_setname_np(pthread_self(), shortName);
}
