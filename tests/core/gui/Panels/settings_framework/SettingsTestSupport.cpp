/*
 * Swaps the program's global settings state for a private one around each test and puts it back
 * afterwards. SetUp saves the old values in members, which TearDown reads, so the two must run as
 * a pair. The free functions at the end drive controls by sending them the events a user's action
 * would raise.
 */
#include "SettingsTestSupport.h"

#include <wx/checkbox.h>
#include <wx/fileconf.h>
#include <wx/sstream.h>

#include "App/SettingsFile.h"
#include "Utilities/IniInterface.h"

namespace SettingsTest
{
void Fixture::SetUp()
{
    static int count = 0;
    // The counter gives each test in this process a new folder: home1, then home2.
    m_home = wxString::Format(L"%s/home%d", wxGetCwd(), ++count);
    ASSERT_TRUE(wxFileName::Mkdir(m_home, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL));
    m_hadDocsEnv = wxGetEnv(L"XDG_DOCUMENTS_DIR", &m_oldDocsEnv);
    wxSetEnv(L"XDG_DOCUMENTS_DIR", m_home);

    m_docsMode = DocsFolderMode;
    m_useDefaultSettings = UseDefaultSettingsFolder;
    m_customDocs = CustomDocumentsFolder;
    m_settingsFolder = SettingsFolder;
    DocsFolderMode = DocsFolder_User;
    UseDefaultSettingsFolder = true;

    m_oldConfig = appConfig;
    appConfig = new AppConfig;
    m_oldCurrent = wxConfigBase::Set(new AppSettingsFile(SettingsFile()));
}

void Fixture::TearDown()
{
    // Set returns the configuration it replaces, so this deletes the test's own one while
    // reinstating the old.
    delete wxConfigBase::Set(m_oldCurrent);
    delete appConfig;
    appConfig = m_oldConfig;
    DocsFolderMode = m_docsMode;
    UseDefaultSettingsFolder = m_useDefaultSettings;
    CustomDocumentsFolder = m_customDocs;
    SettingsFolder = m_settingsFolder;
    if (m_hadDocsEnv)
        wxSetEnv(L"XDG_DOCUMENTS_DIR", m_oldDocsEnv);
    else
        wxUnsetEnv(L"XDG_DOCUMENTS_DIR");
}

wxString Fixture::SettingsFile() const
{
    return m_home + L"/settings.ini";
}

void Fixture::ReopenSettingsFile()
{
    // The old object is destroyed before the new one is constructed on the same path.
    delete wxConfigBase::Set(nullptr);
    wxConfigBase::Set(new AppSettingsFile(SettingsFile()));
}

wxString Fixture::Dump(const AppConfig& config)
{
    // With no file names and style 0, nothing is read from or written to disk until Save fills the
    // string stream.
    wxFileConfig file(wxEmptyString, wxEmptyString, wxEmptyString, wxEmptyString, 0);
    AppConfig copy = config;
    IniWriter writer(file);
    copy.LoadSave(writer);
    wxStringOutputStream text;
    file.Save(text);
    return text.GetString();
}

void click(wxWindow& control)
{
    wxCommandEvent evt(wxEVT_BUTTON, control.GetId());
    evt.SetEventObject(&control);
    control.GetEventHandler()->ProcessEvent(evt);
}

void setChecked(wxWindow& checkBox, bool value)
{
    auto& box = dynamic_cast<wxCheckBox&>(checkBox);
    // SetValue raises no event, so handlers run only through the one sent below.
    box.SetValue(value);
    wxCommandEvent evt(wxEVT_CHECKBOX, box.GetId());
    evt.SetEventObject(&box);
    evt.SetInt(value);
    box.GetEventHandler()->ProcessEvent(evt);
}
} // namespace SettingsTest
