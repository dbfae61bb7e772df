#pragma once

#include <wx/filename.h>

#include "Utilities/Types.h"

// A folder name: a wxFileName that holds only folders (no file name or extension).
class wxDirName : public wxFileName
{
public:
    wxDirName() = default;
    explicit wxDirName(const wxFileName& src) { Assign(src.GetPath(wxPATH_GET_VOLUME)); }
    explicit wxDirName(const wxString& src) { Assign(src); }

    void Assign(const wxString& folder) { AssignDir(folder); }

    // The folder path with its volume and without a trailing separator.
    wxString ToString() const { return GetPath(wxPATH_GET_VOLUME); }
    bool Exists() const { return DirExists(); }

    // Normalises in place against the base folder; throws Exception::ParseError on failure.
    wxDirName& Normalize(int flags, const wxDirName& baseFolder);

    // Creates the folder and every missing parent; true when the folder exists afterwards.
    bool Mkdir() const;
};

// String-level path helpers over wxFileName normalisation.
namespace Path
{
// The file name made absolute against the folder with "." and ".." and environment variables
// resolved; an absolute file name comes back unchanged.
wxFileName Combine(const wxDirName& folder, const wxFileName& file);
wxString Combine(const wxString& folder, const wxString& file);
wxString Combine(const wxDirName& folder, const wxChar* file);

// The folder made absolute against the base folder; throws Exception::ParseError on failure.
wxDirName CombineFolders(const wxDirName& base, const wxDirName& folder);

// Every normalisation except case folding, against the current working folder.
wxString Normalize(const wxString& src);
wxDirName Normalize(const wxDirName& src);

// Absolute, with "~" expanded and dots resolved.
wxString MakeAbsolute(const wxString& src);

// An empty extension removes it.
wxString ReplaceExtension(const wxString& src, const wxString& ext);
wxString GetFilename(const wxString& src);
wxString GetFilenameWithoutExt(const wxString& src);
// Size in bytes, or -1 when the file does not exist.
s64 GetFileSize(const wxString& path);
} // namespace Path

// Opens a web address or a file (a text without "://" is taken as a file) in the desktop's
// default browser.
void openInDefaultBrowser(const wxString& fileOrUrl);
