/*
 * Turns a failed assertion into a multi-line report and passes it to a replaceable handler, whose
 * true result asks for a break into the debugger. pxOnAssert counts nested reports per thread and
 * then picks the handler; the default one writes the text to the debugger stream and declines the
 * break.
 */
#include "Utilities/Assertions.h"

#include <csignal>
#include <cstdio>
#include <cstring>

#include "Utilities/Console.h"
#include "Utilities/FastFormatString.h"
#include "Utilities/Threading.h"

AssertHandlerFn* AssertHandler = nullptr;

// Reports currently running on this thread.
static thread_local int assertionDepth = 0;

// Read at every break, not once: a break without a tracer would end the process.
static bool debuggerAttached()
{
    FILE* status = fopen("/proc/self/status", "r");
    if (!status)
        return false;
    char line[256];
    long tracer = 0;
    while (fgets(line, sizeof(line), status))
    {
        if (sscanf(line, "TracerPid: %ld", &tracer) == 1)
            break;
    }
    fclose(status);
    return tracer != 0;
}

wxString AssertionSite::ToString(const wxChar* msg) const
{
    FastFormatUnicode text;
    text.Write(L"%s(%d) : assertion failed:\n", srcfile, line);
    if (function)
        text.Write(L"    Function:  %s\n", fromUTF8(function).wc_str());
    text.Write(L"    Thread:    %s\n", GetCurrentThreadName().wc_str());
    if (condition)
        text.Write(L"    Condition: %s\n", condition);
    if (msg)
        text.Write(L"    Message:   %s\n", msg);
    return text.ToString();
}

bool DefaultAssertHandler(const AssertionSite& site, const wxChar* msg)
{
    WriteToDebugger(site.ToString(msg));
    return false;
}

namespace
{
struct AssertionDepthScope
{
    AssertionDepthScope() { ++assertionDepth; }
    ~AssertionDepthScope() { --assertionDepth; }
};
} // namespace

void pxOnAssert(const AssertionSite& site, const wxChar* msg)
{
    const AssertionDepthScope depth;
    // The scope above has already counted this call, so an assertion that fails inside a handler
    // is still reported at depth 2, while a third level returns at once. This ends the recursion
    // when reporting itself asserts.
    if (assertionDepth > 2)
        return;
    AssertHandlerFn* handler = AssertHandler ? AssertHandler : DefaultAssertHandler;
    if (handler(site, msg) && debuggerAttached())
        raise(SIGTRAP);
}
