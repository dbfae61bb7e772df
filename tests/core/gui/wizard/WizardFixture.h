#pragma once

// What the tests of the BIOS selector, the components dialog and the first-time wizard share: a
// clean home of their own per test, synthetic BIOS images, and clicks.

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/config.h>
#include <wx/filefn.h>
#include <wx/listbox.h>
#include <wx/utils.h>

#include "App.h"
#include "AppCommandLine.h"
#include "AppConfig.h"
#include "GuiTestHarness.h"
#include "common/src/Utilities/WxTestSupport.h"
#include "core/bootmedia/BiosRomFixture.h"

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
    }

    void TearDown() override
    {
        // Windows destroyed late go first, while the settings they read still exist.
        GuiTest::pumpOnce();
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
