#include "Utilities/Threading.h"

#include <pthread.h>

// Stand-in until the thread base lands: no thread objects exist yet, so only the main thread has a
// name.

namespace
{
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

wxString Threading::GetThreadName(const pxThread&)
{
    return L"Unknown";
}

wxString GetCurrentThreadName()
{
    if (!mainThreadKnown || pthread_equal(mainThread, pthread_self()))
        return L"Main/UI";
    return L"Unknown";
}
