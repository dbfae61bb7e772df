// Programs built without the application (the core tests, benchmarks): its settings name no BIOS
// file and no savestates folder.
#include "System/AppConfigPaths.h"

wxString AppConfigPaths::BiosFilePath()
{
    return wxString();
}

wxString AppConfigPaths::SavestatesFolder()
{
    return wxString();
}
