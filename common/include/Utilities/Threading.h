#pragma once

#include "Utilities/Types.h"

namespace Threading
{
class pxThread;

// Stand-in until the thread base lands: the name of a thread object.
wxString GetThreadName(const pxThread& thread);
} // namespace Threading

// Stand-in until the thread base lands: "Main/UI" on the thread that ran static initialisation
// (and before that is known), "Unknown" on any other.
wxString GetCurrentThreadName();
