#include <cerrno>
#include <csignal>
#include <ucontext.h>

#include "PageFaultInternal.h"
#include "Utilities/PageFaultSource.h"

// The handlers that were installed before ours: faults no listener handles go on to them.
static struct sigaction s_previousSegv;
static struct sigaction s_previousBus;
static bool s_installed = false;

static bool faultWasWrite(const void* context)
{
    // Bit 1 of the page-fault error code the kernel reports is set for writes.
    const ucontext_t* uc = static_cast<const ucontext_t*>(context);
    return context && (uc->uc_mcontext.gregs[REG_ERR] & 2);
}

// Offers a fault to the listeners; true when one of them handled it. Only faults the hardware
// raised count: a SIGSEGV sent by kill() carries no address.
static bool pageFaultFilter(const siginfo_t* info, const void* context)
{
    if (info->si_code <= 0)
        return false;
    PageFaultSource* source = __atomic_load_n(&PageFaultEvents, __ATOMIC_ACQUIRE);
    if (!source)
        return false;

    PageFaultInternal::enterHandler();
    const bool handled = source->Dispatch({reinterpret_cast<uptr>(info->si_addr), faultWasWrite(context)});
    if (PageFaultInternal::leaveHandler())
    {
        // A listener claimed the page but could not commit it: returning would run into the same
        // fault again, for ever. The record waits for pxRaisePendingPageFaultError.
        PageFaultInternal::writePendingFailure();
        return false;
    }
    return handled;
}

static void chainToPrevious(int signo, siginfo_t* info, void* context)
{
    const struct sigaction& previous = signo == SIGSEGV ? s_previousSegv : s_previousBus;
    if (previous.sa_flags & SA_SIGINFO)
    {
        if (previous.sa_sigaction)
        {
            previous.sa_sigaction(signo, info, context);
            return;
        }
    }
    else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN)
    {
        previous.sa_handler(signo);
        return;
    }

    // Default action: a real fault happens again on return and now kills the process as it would
    // have without us; a sent signal is sent once more, to be delivered on return.
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signo, &fallback, nullptr);
    if (info->si_code <= 0)
        raise(signo);
}

static void pageFaultSignalHandler(int signo, siginfo_t* info, void* context)
{
    const int savedErrno = errno;
    const bool handled = pageFaultFilter(info, context);
    errno = savedErrno;
    if (!handled)
        chainToPrevious(signo, info, context);
}

void createPageFaultEvents()
{
    if (!PageFaultEvents)
        __atomic_store_n(&PageFaultEvents, new PageFaultSource(), __ATOMIC_RELEASE);
    if (s_installed)
        return;
    s_installed = true;

    struct sigaction action = {};
    action.sa_sigaction = pageFaultSignalHandler;
    action.sa_flags = SA_SIGINFO;
    // A fault inside the handler itself is then fatal instead of recursive.
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGSEGV);
    sigaddset(&action.sa_mask, SIGBUS);
    sigaction(SIGSEGV, &action, &s_previousSegv);
    sigaction(SIGBUS, &action, &s_previousBus);
}
