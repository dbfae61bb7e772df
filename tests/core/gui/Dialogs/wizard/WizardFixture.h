#pragma once

// What the tests of the BIOS selector, the components dialog and the first-time wizard share: a
// clean home of their own per test, synthetic BIOS images, and clicks.

#include <unistd.h>

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/filepicker.h>
#include <wx/config.h>
#include <wx/filefn.h>
#include <wx/listbox.h>
#include <wx/utils.h>

#include "App/App.h"
#include "App/AppCommandLine.h"
#include "App/AppConfig.h"
#include "App/AppCorePlugins.h"
#include "Panels/DirPickerPanel.h"
#include "core/gui/GuiTestHarness.h"
#include "Panels/PluginSelectorPanel.h"
#include "common/src/Utilities/WxTestSupport.h"
#include "core/Boot/BiosRomFixture.h"

namespace WizardTest
{
// A 4 MiB image whose ROMVER gives the description ("0160EC20040807": "Europe  v01.60(07/08/2004)  Console").
inline bool writeBios(const wxString& path, const std::string& romver)
{
    BiosFixture::RomSpec spec;
    spec.romver = romver;
    return writeTextFile(path, BiosFixture::asString(BiosFixture::buildRom(spec)));
}

// The user's documents folder of the application under the current home.
inline wxString documents()
{
    return GetDocumentsFolder(DocsFolder_User).ToString();
}

// A click of the button as the user makes it: the event comes from the button itself.
inline void click(wxWindow& button)
{
    wxCommandEvent evt(wxEVT_BUTTON, button.GetId());
    evt.SetEventObject(&button);
    button.GetEventHandler()->ProcessEvent(evt);
}

inline void click(wxWindow& parent, int id)
{
    wxWindow* button = parent.FindWindow(id);
    ASSERT_NE(button, nullptr) << "no button " << id;
    click(*button);
}

inline void doubleClick(wxListBox& list, int item)
{
    list.SetSelection(item);
    wxCommandEvent evt(wxEVT_LISTBOX_DCLICK, list.GetId());
    evt.SetEventObject(&list);
    evt.SetInt(item);
    list.GetEventHandler()->ProcessEvent(evt);
}

// "kit_gs.so", "kit_pad.so", ...
inline wxString kitPluginName(int pid)
{
    return L"kit_" + wxString::FromUTF8(pluginShortName(pid)).Lower() + L".so";
}

// A folder typed into a picker, as the user does: "Use default setting" unticked first, where the
// picker has it, then the change the picker reports.
inline void choosePath(DirPickerPanel& panel, const wxString& path)
{
    if (auto* useDefault = dynamic_cast<wxCheckBox*>(panel.FindWindow(L"check")); useDefault && useDefault->GetValue())
    {
        useDefault->SetValue(false);
        wxCommandEvent unticked(wxEVT_CHECKBOX, useDefault->GetId());
        unticked.SetEventObject(useDefault);
        unticked.SetInt(0);
        useDefault->GetEventHandler()->ProcessEvent(unticked);
    }
    auto* picker = dynamic_cast<wxDirPickerCtrl*>(panel.FindWindow(L"dirpicker"));
    ASSERT_NE(picker, nullptr);
    picker->SetPath(path);
    wxFileDirPickerEvent changed(wxEVT_DIRPICKER_CHANGED, picker, picker->GetId(), path);
    picker->GetEventHandler()->ProcessEvent(changed);
}

// The kit's seven plug-ins (one of each type) linked into a folder of their own under the home.
inline wxString kitPluginFolder()
{
    const wxString folder = wxGetHomeDir() + L"/kit-plugins";
    wxFileName::Mkdir(folder, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    for (int pid = 0; pid < PluginId_Count; ++pid)
    {
        const wxString name = kitPluginName(pid);
        const wxString target = folder + L"/" + name;
        if (!wxFileExists(target))
        {
            EXPECT_EQ(symlink((wxString(TAVRO_TEST_PLUGIN_DIR "/") + name).utf8_str(), target.utf8_str()), 0) << name;
        }
    }
    return folder;
}

// The plug-in page scans the folder, then the kit's plug-in of each type is chosen in its list.
inline void chooseKitPlugins(PluginSelectorPanel& page)
{
    choosePath(page.GetSelectionPanel().GetDirPicker(), kitPluginFolder());
    ASSERT_TRUE(GuiTest::pumpUntil([&] { return !page.IsScanning(); }));
    for (int pid = 0; pid < PluginId_Count; ++pid)
    {
        wxComboBox& combo = page.GetSelectionPanel().GetComboBox(pid);
        const wxString file = L"[" + kitPluginName(pid).BeforeLast(L'.') + L"]";
        bool found = false;
        for (unsigned i = 0; i < combo.GetCount() && !found; ++i)
            if (combo.GetString(i).Contains(file))
            {
                found = true;
                combo.SetSelection(int(i));
                wxCommandEvent chosen(wxEVT_COMBOBOX, combo.GetId());
                chosen.SetEventObject(&combo);
                chosen.SetInt(int(i));
                combo.GetEventHandler()->ProcessEvent(chosen);
            }
        EXPECT_TRUE(found) << file;
    }
}

// A clean home per test: HOME, the user's configuration folder and the settings of the shell all
// start empty, and are gone afterwards.
class CleanHomeTest : public ::testing::Test
{
protected:
    TempFolder home;
    wxString savedHome;
    wxString savedConfig;

    void SetUp() override
    {
        ASSERT_TRUE(home.IsOk());
        wxGetEnv(L"HOME", &savedHome);
        wxGetEnv(L"XDG_CONFIG_HOME", &savedConfig);
        wxSetEnv(L"HOME", home.Path());
        wxSetEnv(L"XDG_CONFIG_HOME", home / L".config");
        DocsFolderMode = DocsFolder_User;
        UseDefaultSettingsFolder = true;
        CustomDocumentsFolder = wxDirName();
        SettingsFolder = wxDirName();
        startupOptions = StartupOptions();
        commandLineOverrides = CommandLineOverrides();
        appConfig = new AppConfig;
        // Applying new plug-ins runs on the executor, as at a real start.
        if (!GuiTest::app().SysExecutorThread.IsRunning())
            GuiTest::app().SysExecutorThread.Start();
    }

    void TearDown() override
    {
        // Windows destroyed late go first, while the settings they read still exist; plug-ins a test
        // loaded are unloaded by the executor.
        GuiTest::pumpOnce();
        PostUnloadPlugins();
        EXPECT_TRUE(GuiTest::pumpUntil([] { return !corePlugins->AreLoaded(); }, 30));
        delete wxConfigBase::Set(nullptr);
        delete appConfig;
        appConfig = nullptr;
        commandLineOverrides = CommandLineOverrides();
        wxSetEnv(L"HOME", savedHome);
        wxSetEnv(L"XDG_CONFIG_HOME", savedConfig);
        EXPECT_TRUE(GuiTest::app().TakeEscapedExceptions().empty());
    }
};
} // namespace WizardTest
