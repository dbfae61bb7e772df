#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <wx/debug.h>
#include <wx/filefn.h>
#include <wx/filename.h>

// A wx assertion opens a modal dialog in a GUI run and only prints in a test: make it fail the
// test instead, for the life of the guard.
class WxAssertsFail
{
    wxAssertHandler_t m_previous;

    static void fail(const wxString& file, int line, const wxString& func, const wxString& cond,
                     const wxString& msg)
    {
        ADD_FAILURE() << "wx assertion at " << file.utf8_str() << ":" << line << " in " << func.utf8_str()
                      << ": " << cond.utf8_str() << " " << msg.utf8_str();
    }

public:
    WxAssertsFail() : m_previous(wxSetAssertHandler(fail)) {}
    ~WxAssertsFail() { wxSetAssertHandler(m_previous); }
};

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempFolder
{
    wxString m_path;

public:
    TempFolder()
    {
        char pattern[] = "/tmp/tavro-test-XXXXXX";
        if (mkdtemp(pattern))
            m_path = pattern;
    }
    ~TempFolder()
    {
        if (!m_path.empty())
            wxFileName::Rmdir(m_path, wxPATH_RMDIR_RECURSIVE);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    bool IsOk() const { return !m_path.empty(); }
    const wxString& Path() const { return m_path; }
    wxString operator/(const wxString& name) const { return m_path + L"/" + name; }
};

inline bool writeTextFile(const wxString& path, const std::string& text)
{
    FILE* f = fopen(path.utf8_str(), "wb");
    if (!f)
        return false;
    const bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    return fclose(f) == 0 && ok;
}

inline std::string readTextFile(const wxString& path)
{
    std::string text;
    if (FILE* f = fopen(path.utf8_str(), "rb"))
    {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
            text.append(buf, n);
        fclose(f);
    }
    return text;
}
