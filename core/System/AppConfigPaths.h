#pragma once

// What the machine reads of the application's settings record: the configured BIOS file and the
// savestates folder. The application's settings record (AppConfig, derived from this) defines
// them; programs without the application link a definition of their own.

#include "Utilities/Types.h"

struct AppConfigPaths
{
    // The BIOS folder joined with the configured BIOS file name.
    static wxString BiosFilePath();
    static wxString SavestatesFolder();
};
