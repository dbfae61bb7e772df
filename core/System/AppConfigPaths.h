#pragma once

// What the machine reads of the application's settings record: the configured BIOS file and the
// savestates folder. The application's settings record defines them.

#include "Utilities/Types.h"

struct AppConfig
{
    // The BIOS folder joined with the configured BIOS file name.
    static wxString BiosFilePath();
    // Until the settings exist: what BiosFilePath gives.
    static void SetBiosFilePath(const wxString& path);
    static wxString SavestatesFolder();
};
