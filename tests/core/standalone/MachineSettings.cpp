// The settings the machine reads, for programs made of the machine without the application (the
// machine's tests and benchmarks): the BIOS file is whatever was last set; no savestates folder.
#include "System/AppConfigPaths.h"

namespace
{
wxString& configuredBiosPath()
{
    static wxString path;
    return path;
}
} // namespace

wxString AppConfigPaths::BiosFilePath()
{
    return configuredBiosPath();
}

void AppConfigPaths::SetBiosFilePath(const wxString& path)
{
    configuredBiosPath() = path;
}

wxString AppConfigPaths::SavestatesFolder()
{
    return wxString();
}
