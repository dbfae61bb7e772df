#pragma once

#include "Utilities/Types.h"

// Assertions report a broken internal condition to the installed handler and carry on; they stay
// active in the shipped program and never throw by themselves.

// The failed check, built on the stack at the site.
struct AssertionSite
{
    const wxChar* srcfile;
    const char* function;    // may be null
    const wxChar* condition; // may be null; "false" for unconditional failures
    int line;

    wxString ToString(const wxChar* msg = nullptr) const;
};

// Returns true to ask for a break into the debugger.
typedef bool AssertHandlerFn(const AssertionSite& site, const wxChar* msg);

// The installed handler; null means DefaultAssertHandler. Written only by the GUI thread.
extern AssertHandlerFn* AssertHandler;

// Writes the report to the debugger output and asks for no break.
bool DefaultAssertHandler(const AssertionSite& site, const wxChar* msg);

// Reports a failed check. At most two reports run nested on one thread; deeper ones are dropped,
// so a handler that asserts cannot recurse without end.
void pxOnAssert(const AssertionSite& site, const wxChar* msg);

#define pxAssertSite_(cond) (AssertionSite{TAVRO_WIDEN(__FILE__), __PRETTY_FUNCTION__, cond, __LINE__})

// msg is a wide text or null.
#define pxAssertMsg(cond, msg)                                                                               \
    ((void)(__builtin_expect(!!(cond), 1) || (pxOnAssert(pxAssertSite_(TAVRO_WIDEN(#cond)), msg), 0)))
#define pxAssertDev(cond, msg) pxAssertMsg(cond, msg)
#define pxAssert(cond) pxAssertMsg(cond, nullptr)
// Checked like pxAssert; the program goes on after a report, so nothing is assumed from it.
#define pxAssume(cond) pxAssertMsg(cond, nullptr)

#define pxFail(msg) pxOnAssert(pxAssertSite_(L"false"), msg)
#define pxFailDev(msg) pxFail(msg)
