// The program's entry point: the fixed host address map is reserved before the GUI library maps
// any memory, then the library runs the application. SIGINT, SIGTERM and SIGHUP end it as the
// main window's Exit does.

#include <csignal>
#include <cstdlib>

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <wx/init.h>

#include "App/App.h"
#include "App/AppCommandLine.h"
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
    // Help and a malformed command line have been answered on the standard streams; with a display
    // the application goes on and shows its options dialog too.
    const CommandLineCheck check = CheckCommandLine(argc, argv);
    const int checkResult = check == CommandLineCheck::Help ? EXIT_SUCCESS : EXIT_FAILURE;
    if (check != CommandLineCheck::Run && !gtk_init_check(&argc, &argv))
        return checkResult;

    initTickFrequency();
    // A start that only shows the options needs no guest memory. The recompilers check the host's
    // features when they reserve their caches.
    if (check == CommandLineCheck::Run)
    {
        hostCpuInfo.Identify();
        ReserveHostAddressMap();
    }
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        g_unix_signal_add(sig, onExitSignal, nullptr);
    const int result = wxEntry(argc, argv);
    // Whatever the application did not take over (a start-up that ended early).
    ReleaseHostAddressMap();
    return check == CommandLineCheck::Run ? result : checkResult;
}
