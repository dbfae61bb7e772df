#pragma once

// What the settings framework's tests share: a settings record, a main settings file and a documents
// folder of their own for each test, and a hook that sees each modal dialog before the recorder
// answers it.

#include <functional>

#include <gtest/gtest.h>
#include <wx/modalhook.h>
#include <wx/window.h>

#include "App/AppConfig.h"

class wxFileConfig;

namespace SettingsTest
{
// Each test gets a fresh documents folder (the folders' defaults lie under it), a fresh settings
// record built there and a main settings file opened as the current configuration; the record,
// the user-mode globals and the configuration come back afterwards.
class Fixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The folder under which every default folder of this test lies.
    const wxString& Home() const { return m_home; }
    wxString SettingsFile() const;
    // Closes the main settings file and opens it again, as a restart of the program does.
    void ReopenSettingsFile();
    // Every setting of the record, as its settings file would hold them.
    static wxString Dump(const AppConfig& config);

private:
    wxString m_home;
    AppConfig* m_oldConfig = nullptr;
    wxConfigBase* m_oldCurrent = nullptr;
    wxString m_oldDocsEnv;
    bool m_hadDocsEnv = false;
    DocsModeType m_docsMode = DocsFolder_User;
    bool m_useDefaultSettings = true;
    wxDirName m_customDocs;
    wxDirName m_settingsFolder;
};

// Runs the action on each modal dialog before the recorder of the harness answers it.
class DialogInspector : public wxModalDialogHook
{
public:
    explicit DialogInspector(std::function<void(wxDialog&)> action) : m_action(std::move(action))
    {
        Register();
    }
    ~DialogInspector() override { Unregister(); }

protected:
    int Enter(wxDialog* dialog) override
    {
        m_action(*dialog);
        return wxID_NONE;
    }
    void Exit(wxDialog*) override {}

private:
    std::function<void(wxDialog&)> m_action;
};

// The first window below the root (depth first) of the type with the name (any name when empty).
template <typename T>
T* findChild(wxWindow& root, const wxString& name = wxEmptyString)
{
    for (wxWindow* child : root.GetChildren())
    {
        if (auto* typed = dynamic_cast<T*>(child); typed && (name.empty() || child->GetName() == name))
            return typed;
        if (T* found = findChild<T>(*child, name))
            return found;
    }
    return nullptr;
}

// A click, as the user makes it, on a button or check box.
void click(wxWindow& control);
void setChecked(wxWindow& checkBox, bool value);
} // namespace SettingsTest
