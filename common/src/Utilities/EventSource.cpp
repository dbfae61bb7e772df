/*
 * Logs exceptions thrown by event listeners as console errors, using their diagnostic text rather
 * than the user's, and does not rethrow them.
 */
#include "Utilities/EventSource.h"

#include "Utilities/Console.h"

void EventSource_LogRuntimeError(const Exception::RuntimeError& ex)
{
    Console.WriteError(L"Ignoring runtime error thrown from event listener: %s",
                       ex.DiagnosticText().wc_str());
}

void EventSource_LogBaseException(const Exception::BaseException& ex)
{
    Console.WriteError(L"Ignoring non-runtime BaseException thrown from event listener: %s",
                       ex.DiagnosticText().wc_str());
}
