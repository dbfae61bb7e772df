#pragma once

#include <memory>
#include <string>
#include <vector>

#include <wx/fileconf.h>

#include "RecordingWriter.h"
#include "WxTestSupport.h"

// A recording console, wx assertions that fail the test, and one ini file in a fresh folder.
class IniFileTest : public RecordingConsoleTest
{
protected:
    WxAssertsFail m_asserts;
    TempFolder m_temp;
    wxString m_file;

    explicit IniFileTest(const wchar_t* fileName) : m_fileName(fileName) {}

    void SetUp() override
    {
        RecordingConsoleTest::SetUp();
        ASSERT_TRUE(m_temp.IsOk());
        m_file = m_temp / m_fileName;
    }

    // A file store as the application opens it, on a full path (a relative one would be looked up
    // among the user's folders).
    std::unique_ptr<wxFileConfig> openStore() const
    {
        return std::make_unique<wxFileConfig>(wxEmptyString, wxEmptyString, m_file, wxEmptyString,
                                              wxCONFIG_USE_LOCAL_FILE | wxCONFIG_USE_RELATIVE_PATH);
    }

    // The lines written to the console since the test began.
    std::vector<std::wstring> consoleLines() const
    {
        std::vector<std::wstring> lines;
        for (const RecordedCall& call : recordedCalls())
        {
            if (call.op == L"WriteLn")
                lines.push_back(call.text);
        }
        return lines;
    }

private:
    const wchar_t* m_fileName;
};
