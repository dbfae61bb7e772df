// The program's entry point: the fixed host address map is reserved before the GUI library maps
// any memory, then the library runs the application. SIGINT, SIGTERM and SIGHUP end it as the
// main window's Exit does.

#include <csignal>

#include <glib-unix.h>
#include <wx/init.h>

#include "App/App.h"
#include "Utilities/Console.h"
#include "Utilities/Timer.h"
#include "cpudetect.h"

void ReserveHostAddressMap();
void ReleaseHostAddressMap();

wxIMPLEMENT_APP_NO_MAIN(TavroApp);

namespace
{
// Runs in the main loop (GLib delivers the signal there), not in the signal handler.
gboolean onExitSignal(gpointer)
{
    if (TavroApp* app = tavroApp())
        app->BeginShutdown();
    return G_SOURCE_CONTINUE;
}
} // namespace

int main(int argc, char** argv)
{
    SaveDebuggerStream();
    initTickFrequency();
    // The recompilers check the host's features when they reserve their caches.
    hostCpuInfo.Identify();
    ReserveHostAddressMap();
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        g_unix_signal_add(sig, onExitSignal, nullptr);
    const int result = wxEntry(argc, argv);
    // Whatever the application did not take over (a start-up that ended early).
    ReleaseHostAddressMap();
    return result;
}
