#include "SettingsFile.h"

#include <wx/convauto.h>
#include <wx/ffile.h>
#include <wx/filefn.h>
#include <wx/log.h>

#include "Utilities/Console.h"
#include "WindowsServices.h"

namespace
{
std::string readWholeFile(const wxString& path)
{
    std::string bytes;
    if (!wxFileExists(path))
        return bytes;
    wxFFile file(path, L"rb");
    if (!file.IsOpened())
        return bytes;
    char buffer[4096];
    for (size_t got; (got = file.Read(buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, got);
    return bytes;
}

// The converter for the text and where the text starts after its signature.
std::unique_ptr<wxMBConv> converterFor(const std::string& bytes, size_t& start)
{
    start = 0;
    auto startsWith = [&](const char* signature, size_t length)
    { return bytes.size() >= length && bytes.compare(0, length, signature, length) == 0; };
    if (startsWith("\xFF\xFE\0\0", 4) || startsWith("\0\0\xFE\xFF", 4) || startsWith("\xFF\xFE", 2) ||
        startsWith("\xFE\xFF", 2))
        return std::make_unique<wxConvAuto>();
    if (startsWith("\xEF\xBB\xBF", 3))
        start = 3;
    return std::make_unique<wxMBConvUTF8>(wxMBConvUTF8::MAP_INVALID_UTF8_TO_PUA);
}

size_t textStart(const std::string& bytes)
{
    size_t start;
    converterFor(bytes, start);
    return start;
}
} // namespace

AppSettingsFileSource::AppSettingsFileSource(const wxString& path)
    : m_bytes(readWholeFile(path)), m_textConv(
                                        [this]
                                        {
                                            size_t start;
                                            return converterFor(m_bytes, start);
                                        }()),
      m_stream(m_bytes.data() + textStart(m_bytes), m_bytes.size() - textStart(m_bytes)),
      m_quiet(new wxLogNull)
{
}

// Built from a stream, the base has no file of its own and never writes one; Flush does. The
// library's complaints about lines it skips in a hand-edited file stay out of the GUI log (whose
// dialog would open for them): those lines are dropped and their settings take the defaults.
AppSettingsFile::AppSettingsFile(const wxString& path)
    : AppSettingsFileSource(path), wxFileConfig(m_stream, *m_textConv), m_path(path)
{
    m_quiet.reset();
    SetRecordDefaults(true);
}

AppSettingsFile::~AppSettingsFile()
{
    Flush();
}

bool AppSettingsFile::Flush(bool)
{
    wxMemoryOutputStream out;
    // Bytes kept from a file that was not UTF-8 go back as they came.
    if (!Save(out, wxMBConvUTF8(wxMBConvUTF8::MAP_INVALID_UTF8_TO_PUA)))
        return false;
    std::string text(out.GetSize(), '\0');
    out.CopyTo(text.data(), text.size());
    if (text == m_bytes)
        return true;

    wxString error;
    if (!replaceFileContents(m_path, text.data(), text.size(), error))
    {
        Console.WriteError(L"Settings file could not be written: %s\n\t%s", m_path.wc_str(), error.wc_str());
        return false;
    }
    m_bytes = std::move(text);
    return true;
}
