#pragma once

// A plug-ins folder made of the kit's libraries (linked under their own names, or under others),
// the settings record pointed at it, and the plug-in page built in a frame.

#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/combobox.h>
#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/frame.h>

#include "App/AppConfig.h"
#include "core/gui/GuiTestHarness.h"
#include "Panels/PluginSelectorPanel.h"

namespace PluginPageTest
{
inline wxString kitLibrary(const std::string& name)
{
    return wxString::FromUTF8(TAVRO_TEST_PLUGIN_DIR "/") + wxString::FromUTF8(name) + L".so";
}

class PluginFolder
{
public:
    explicit PluginFolder(const wxString& name) : m_path(wxGetCwd() + L"/" + name)
    {
        wxFileName::Rmdir(m_path, wxPATH_RMDIR_RECURSIVE);
        wxFileName::Mkdir(m_path, 0755, wxPATH_MKDIR_FULL);
    }
    ~PluginFolder() { wxFileName::Rmdir(m_path, wxPATH_RMDIR_RECURSIVE); }

    const wxString& Path() const { return m_path; }
    wxString File(const wxString& name) const { return m_path + L"/" + name; }

    // The kit's library under its own name or another one; the path in the folder.
    wxString Link(const std::string& kitName, const std::string& as = "")
    {
        const wxString target = File(wxString::FromUTF8(as.empty() ? kitName : as) + L".so");
        EXPECT_EQ(symlink(kitLibrary(kitName).utf8_str(), target.utf8_str()), 0) << kitName;
        return target;
    }
    // A copy: a library of its own for the dynamic loader, with state of its own.
    wxString Copy(const std::string& kitName, const std::string& as)
    {
        const wxString target = File(wxString::FromUTF8(as) + L".so");
        EXPECT_TRUE(wxCopyFile(kitLibrary(kitName), target)) << kitName;
        return target;
    }
    wxString Text(const wxString& name, const std::string& text)
    {
        const wxString target = File(name);
        std::ofstream(target.utf8_str().data()) << text;
        return target;
    }

private:
    wxString m_path;
};

// The item texts of a type's list.
inline std::vector<std::string> items(PluginSelectorPanel& panel, PluginsEnum pid)
{
    std::vector<std::string> texts;
    wxComboBox& combo = panel.GetSelectionPanel().GetComboBox(pid);
    for (unsigned i = 0; i < combo.GetCount(); ++i)
        texts.push_back(combo.GetString(i).utf8_string());
    return texts;
}

inline std::string selected(PluginSelectorPanel& panel, PluginsEnum pid)
{
    return panel.GetSelectionPanel().GetComboBox(pid).GetStringSelection().utf8_string();
}

// Selects the item whose text names the file ("[name]") as a user would, with the event.
inline bool choose(PluginSelectorPanel& panel, PluginsEnum pid, const std::string& file)
{
    wxComboBox& combo = panel.GetSelectionPanel().GetComboBox(pid);
    for (unsigned i = 0; i < combo.GetCount(); ++i)
        if (combo.GetString(i).utf8_string().find("[" + file + "]") != std::string::npos)
        {
            combo.SetSelection(int(i));
            wxCommandEvent evt(wxEVT_COMBOBOX, combo.GetId());
            evt.SetEventObject(&combo);
            evt.SetInt(int(i));
            combo.GetEventHandler()->ProcessEvent(evt);
            return true;
        }
    return false;
}

// The settings record of the test, its plug-ins folder the given one.
class SettingsScope
{
public:
    SettingsScope()
    {
        m_own = appConfig == nullptr;
        if (m_own)
            appConfig = new AppConfig;
        m_saved = *appConfig;
    }
    ~SettingsScope()
    {
        *appConfig = m_saved;
        if (m_own)
        {
            delete appConfig;
            appConfig = nullptr;
        }
    }
    void UseFolder(const wxString& folder) { appConfig->Folders.Set(FolderIndex_Plugins, folder, false); }
    void Configure(PluginsEnum pid, const wxString& file)
    {
        appConfig->BaseFilenames.Files[pid + 1] = wxFileName(file);
    }

private:
    bool m_own = false;
    AppConfig m_saved;
};

// The page in a frame of its own, scanned once.
class PageFrame
{
public:
    PageFrame()
    {
        frame = new wxFrame(nullptr, wxID_ANY, L"Plugins");
        panel = new PluginSelectorPanel(frame);
        frame->SetSize(600, 500);
        frame->Show();
    }
    ~PageFrame()
    {
        frame->Destroy();
        GuiTest::pumpOnce();
    }

    // Shows the page (a scan when the folder changed) and waits for the lists.
    bool Show()
    {
        panel->Show();
        return GuiTest::pumpUntil([&] { return !panel->IsScanning(); });
    }

    wxFrame* frame = nullptr;
    PluginSelectorPanel* panel = nullptr;
};
} // namespace PluginPageTest
