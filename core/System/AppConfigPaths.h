#pragma once

// What the machine reads of the application's settings record: the configured BIOS file and the
// savestates folder. The application's settings record (AppConfig, derived from this) defines
// them; programs of the machine alone link a definition from the test tree.

#include "Utilities/Types.h"

struct AppConfigPaths
{
    // The BIOS folder joined with the configured BIOS file name.
    static wxString BiosFilePath();
    static wxString SavestatesFolder();
    // Programs of the machine alone only: what BiosFilePath gives from now on.
    static void SetBiosFilePath(const wxString& path);
};
