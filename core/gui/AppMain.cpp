// The application object's construction and destruction.

#include "App.h"
#include "ConsoleLogger.h"
#include "StdRedirect.h"

TavroApp::TavroApp()
{
    BuildCommandHash();
}

TavroApp::~TavroApp() = default;

// Each stream is redirected only while its slot is empty, so a repeated call keeps the redirection
// already made.
void TavroApp::EnsureStdRedirects()
{
    if (!StdoutRedirect)
        StdoutRedirect = StdRedirect_Create(stdout);
    if (!StderrRedirect)
        StderrRedirect = StdRedirect_Create(stderr);
}
