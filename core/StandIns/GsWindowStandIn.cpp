// STAND-IN for the GS output window (G9): there is no GS window to show, so the GS plug-in opens
// without one. That unit defines this name in its own files and deletes this one.
#include "gui/App.h"

void TavroApp::OpenGsPanel() {}
