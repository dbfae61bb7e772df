#pragma once

// The emulation and trace-log dialogs on the test program's application, over a settings file of
// the test's own and an emulation thread on the machine tests' fake back end, which the tests start
// so that applied settings can be seen reaching the running machine.

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/fileconf.h>
#include <wx/listbook.h>
#include <wx/radiobut.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>

#include "App/App.h"
#include "App/AppConfig.h"
#include "App/AppCoreThread.h"
#include "Dialogs/AppDialogs.h"
#include "Panels/CoreSettingsPanels.h"
#include "core/gui/GuiTestHarness.h"
#include "App/SettingsFile.h"
#include "core/System/CoreThreadTestSupport.h"
#include "cpudetect.h"

namespace CoreSettingsTest
{
using namespace CoreThreadTest;
using GuiTest::app;
using GuiTest::pumpUntil;

class SettingsCoreThread : public AppCoreThread
{
public:
    SettingsCoreThread() { FakeBackEnd::thread = this; }
    ~SettingsCoreThread() override { SysCoreThread::Cancel(true); }

protected:
    void DoCpuReset() override {}
    void EnterPausedState() override {}
};

// The first window of the type below the parent, depth first.
template <typename T>
T* findChild(wxWindow& parent)
{
    for (wxWindow* child : parent.GetChildren())
    {
        if (auto* found = dynamic_cast<T*>(child))
            return found;
        if (T* deeper = findChild<T>(*child))
            return deeper;
    }
    return nullptr;
}

inline void settle()
{
    app().ProcessPendingEvents();
    GuiTest::pumpOnce();
}

// What a user's click sends: the control changes, then its event goes to the control's handlers
// and up to the dialog.
inline void sendCommand(wxWindow& control, wxEventType type, int value)
{
    wxCommandEvent evt(type, control.GetId());
    evt.SetEventObject(&control);
    evt.SetInt(value);
    control.GetEventHandler()->ProcessEvent(evt);
}

inline void clickCheck(wxCheckBox& box)
{
    box.SetValue(!box.GetValue());
    sendCommand(box, wxEVT_CHECKBOX, box.GetValue());
}

inline void clickCheck(pxDescribedCheck& box)
{
    clickCheck(box.GetCheckBox());
}

inline void selectRadio(pxChoicePanel& group, int item)
{
    wxRadioButton* button = group.GetButton(size_t(item));
    ASSERT_NE(button, nullptr);
    button->SetValue(true);
    sendCommand(*button, wxEVT_RADIOBUTTON, 1);
}

inline void setSpin(wxSpinCtrl& spin, int value)
{
    spin.SetValue(value);
    sendCommand(spin, wxEVT_SPINCTRL, spin.GetValue());
}

inline void setText(wxTextCtrl& text, const wxString& value)
{
    text.SetValue(value); // sends the text event itself
}

inline void choose(wxChoice& choice, int item)
{
    choice.SetSelection(item);
    sendCommand(choice, wxEVT_CHOICE, item);
}

inline void moveSlider(wxSlider& slider, int value)
{
    slider.SetValue(value);
    sendCommand(slider, wxEVT_SLIDER, value);
    wxScrollEvent changed(wxEVT_SCROLL_CHANGED, slider.GetId(), value, wxHORIZONTAL);
    changed.SetEventObject(&slider);
    slider.GetEventHandler()->ProcessEvent(changed);
}

inline void clickButton(wxWindow& window, int id)
{
    wxWindow* button = window.FindWindow(id);
    ASSERT_NE(button, nullptr) << id;
    sendCommand(*button, wxEVT_BUTTON, 0);
}

class CoreSettingsFixture : public CoreThreadFixture
{
protected:
    SettingsCoreThread thread;
    SysCoreThread* savedThread = nullptr;
    CommandLineOverrides savedOverrides;
    Dialogs::CoreSettingsDialog* dialog = nullptr;
    wxString folder;

    void SetUp() override
    {
        CoreThreadFixture::SetUp();
        savedThread = coreThread;
        coreThread = &thread;
        savedOverrides = commandLineOverrides;
        // As the application's start-up does: the recompilers' pages need SSE2 to offer them.
        hostCpuInfo.Identify();
        if (!app().SysExecutorThread.IsRunning())
            app().SysExecutorThread.Start();
        static int n = 0;
        folder = wxGetCwd() + wxString::Format(L"/cs-%d", n++);
        wxMkdir(folder);
        if (wxFileExists(settingsPath()))
            wxRemoveFile(settingsPath());
        delete wxConfigBase::Set(new AppSettingsFile(settingsPath()));
        resetSettings();
    }
    void resetSettings()
    {
        if (!appConfig)
            appConfig = new AppConfig;
        *appConfig = AppConfig();
        // Both master switches on, so that the pages' hacks and fixes reach the machine.
        appConfig->EnableSpeedHacks = true;
        appConfig->EnableGameFixes = true;
        for (FolderIndex id :
             {FolderIndex_Snapshots, FolderIndex_Savestates, FolderIndex_MemoryCards, FolderIndex_Logs})
            appConfig->Folders.Set(id, folder, false);
    }
    void TearDown() override
    {
        closeDialog();
        thread.Cancel();
        settle();
        coreThread = savedThread;
        commandLineOverrides = savedOverrides;
        delete wxConfigBase::Set(nullptr);
        CoreThreadFixture::TearDown();
    }
    wxString settingsPath() const { return folder + L"/tavro.ini"; }

    void startMachine()
    {
        thread.Resume();
        ASSERT_TRUE(pumpUntil([&] { return thread.GetExecutionMode() == SysSuspendableThread::Running; }));
        ASSERT_TRUE(NextSlice());
        ASSERT_TRUE(thread.HasActiveMachine());
    }

    // Opened on the page, shown, and filled by its deferred loads.
    void openDialog(const wxString& page = wxEmptyString, const HostCpuInfo& host = hostCpuInfo)
    {
        if (!page.empty())
            appConfig->SysSettingsTabName = page;
        dialog = new Dialogs::CoreSettingsDialog(nullptr, host);
        dialog->Show();
        settle();
        settle();
    }
    void closeDialog()
    {
        if (!dialog)
            return;
        dialog->Destroy();
        dialog = nullptr;
        settle();
    }
    wxWindow& currentPage() { return *dialog->GetBook()->GetCurrentPage(); }
    template <typename PanelType>
    PanelType& page()
    {
        auto* panel = dynamic_cast<PanelType*>(&currentPage());
        EXPECT_NE(panel, nullptr);
        return *panel;
    }
    bool applyEnabled() { return dialog->FindWindow(wxID_APPLY)->IsEnabled(); }
    void apply()
    {
        clickButton(*dialog, wxID_APPLY);
        settle();
    }

    // The record as the settings file holds it now.
    AppConfig reloadedSettings() const
    {
        wxFileConfig file(wxEmptyString, wxEmptyString, settingsPath(), wxEmptyString,
                          wxCONFIG_USE_LOCAL_FILE);
        AppConfig reloaded;
        IniReader reader(&file);
        reloaded.LoadSave(reader);
        return reloaded;
    }
};
} // namespace CoreSettingsTest
