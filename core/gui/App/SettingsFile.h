#pragma once

// A settings file as a configuration object: read once when opened, kept in memory, and written
// whole on every flush through a temporary file beside it that replaces the old one, so a crash
// mid-write leaves either the old or the new file.

#include <memory>
#include <string>

#include <wx/fileconf.h>
#include <wx/log.h>
#include <wx/mstream.h>

// The file's bytes, read before the configuration is built from them.
struct AppSettingsFileSource
{
    std::string m_bytes;
    // Reads the text after its signature; see the constructor.
    std::unique_ptr<wxMBConv> m_textConv;
    wxMemoryInputStream m_stream;
    // Silences the library's log while the base parses.
    std::unique_ptr<wxLogNull> m_quiet;

    explicit AppSettingsFileSource(const wxString& path);
};

class AppSettingsFile : private AppSettingsFileSource, public wxFileConfig
{
public:
    // A missing or unreadable file is an empty configuration. Text with a UTF-32 or UTF-16
    // signature is read as such, anything else as UTF-8 (signature or not) in which bytes that are
    // not UTF-8 are kept as they are rather than losing the whole file. Defaults read from it are
    // recorded into it.
    explicit AppSettingsFile(const wxString& path);
    ~AppSettingsFile() override;

    // Writes the file as UTF-8 when its text differs from what the file holds; false (with an
    // error in the console) when it could not be written, the old file then being untouched.
    bool Flush(bool currentOnly = false) override;

    // Not GetPath: that is the configuration's current group, which the library itself reads.
    const wxString& GetFilePath() const { return m_path; }

private:
    wxString m_path;
};
