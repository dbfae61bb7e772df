// What the machine reads of the settings (System/AppConfigPaths.h). Every program of the
// application links this as an object file (see CMakeLists.txt).
#include "AppConfig.h"

wxString AppConfigPaths::BiosFilePath()
{
    if (!appConfig)
        return wxString();
    return Path::Combine(appConfig->Folders.Bios, appConfig->BaseFilenames.Bios()).GetFullPath();
}

wxString AppConfigPaths::SavestatesFolder()
{
    return appConfig ? appConfig->Folders.Savestates.ToString() : wxString();
}
