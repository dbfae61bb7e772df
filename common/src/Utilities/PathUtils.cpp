#include "Utilities/Path.h"

#include <wx/utils.h>

#include "Utilities/Exceptions.h"

namespace
{
constexpr int CombineFlags = wxPATH_NORM_ABSOLUTE | wxPATH_NORM_DOTS | wxPATH_NORM_ENV_VARS;
// Every normalisation but case folding (wxPATH_NORM_ALL, deprecated in 3.2, adds case folding).
constexpr int NormalizeFlags = wxPATH_NORM_ENV_VARS | wxPATH_NORM_DOTS | wxPATH_NORM_TILDE |
                               wxPATH_NORM_ABSOLUTE | wxPATH_NORM_LONG | wxPATH_NORM_SHORTCUT;

// wxWidgets drops a leading "~user" it cannot expand (no such user, no home folder) and leaves
// the rest relative. Such a name is kept as written instead, as a shell keeps it; wxWidgets counts
// a leading "~" as absolute, so nothing is put in front of it either.
int withoutUnknownTilde(const wxFileName& name, int flags)
{
    const wxArrayString& dirs = name.GetDirs();
    if ((flags & wxPATH_NORM_TILDE) && !dirs.empty() && dirs[0].StartsWith(L"~") &&
        wxGetUserHome(dirs[0].Mid(1)).empty())
        return flags & ~wxPATH_NORM_TILDE;
    return flags;
}
} // namespace

wxDirName& wxDirName::Normalize(int flags, const wxDirName& baseFolder)
{
    if (!wxFileName::Normalize(flags, baseFolder.ToString()))
        throw Exception::ParseError().SetDiagMsg(L"wxDirName::Normalize operation failed.");
    return *this;
}

bool wxDirName::Mkdir() const
{
    if (Exists())
        return true;

    // With no component left there is nothing to create: an absolute name has reached a missing
    // root, a relative one the working folder. Asking for the parent again would never end.
    if (GetDirCount() == 0)
        return !IsAbsolute() && wxFileName::DirExists(wxFileName::GetCwd());

    wxDirName parent(*this);
    parent.RemoveLastDir();
    if (!parent.Mkdir())
        return false;
    return wxFileName::Mkdir(ToString());
}

wxFileName Path::Combine(const wxDirName& folder, const wxFileName& file)
{
    if (file.IsAbsolute())
        return file;

    wxFileName result(file);
    if (!result.Normalize(CombineFlags, folder.ToString()))
        return file;
    return result;
}

wxString Path::Combine(const wxString& folder, const wxString& file)
{
    return Combine(wxDirName(folder), wxFileName(file)).GetFullPath();
}

wxString Path::Combine(const wxDirName& folder, const wxChar* file)
{
    return Combine(folder, wxFileName(file)).GetFullPath();
}

wxDirName Path::CombineFolders(const wxDirName& base, const wxDirName& folder)
{
    wxDirName result(folder);
    result.Normalize(CombineFlags, base);
    return result;
}

wxString Path::Normalize(const wxString& src)
{
    wxFileName normalized(src);
    normalized.Normalize(withoutUnknownTilde(normalized, NormalizeFlags));
    return normalized.GetFullPath();
}

wxDirName Path::Normalize(const wxDirName& src)
{
    // An empty base folder means the current working folder.
    wxDirName normalized(src);
    normalized.Normalize(withoutUnknownTilde(normalized, NormalizeFlags), wxDirName());
    return normalized;
}

wxString Path::MakeAbsolute(const wxString& src)
{
    wxFileName absolute(src);
    absolute.MakeAbsolute();
    return absolute.GetFullPath();
}

wxString Path::ReplaceExtension(const wxString& src, const wxString& ext)
{
    wxFileName renamed(src);
    if (ext.empty())
        renamed.ClearExt();
    else
        renamed.SetExt(ext);
    return renamed.GetFullPath();
}

wxString Path::GetFilename(const wxString& src)
{
    return wxFileName(src).GetFullName();
}

wxString Path::GetFilenameWithoutExt(const wxString& src)
{
    return wxFileName(src).GetName();
}

s64 Path::GetFileSize(const wxString& path)
{
    if (!wxFileName::FileExists(path))
        return -1;
    // wxInvalidSize (all ones) reads as -1 too.
    return s64(wxFileName::GetSize(path).GetValue());
}

void openInDefaultBrowser(const wxString& fileOrUrl)
{
    const wxString url = fileOrUrl.Contains(L"://") ? fileOrUrl : L"file://" + fileOrUrl;
    wxLaunchDefaultBrowser(url);
}
