#pragma once

// The pages of the first-time wizard (AppDialogs.h): each page applies its own panels when the
// user moves forward from it.

#include <wx/wizard.h>

#include "ApplyState.h"
#include "Panels/DirPickerPanel.h"
#include "Panels/SettingsPanels.h"
#include "Widgets/wxDialogWithHelpers.h"

class LanguagePanel;
class UsermodePanel;

// A wizard page whose panels register with its own pass (no book: a refusal turns no page).
class ApplicableWizardPage : public wxWizardPageSimple, public ApplyPassHolder
{
public:
    ApplicableWizardPage(wxWizard* parent, wxWizardPage* prev = nullptr, wxWizardPage* next = nullptr,
                         const wxBitmap& bitmap = wxNullBitmap);
    ~ApplicableWizardPage() override;

    SettingsApplyPass& GetApplyPass() override { return m_ApplyState; }
    // Checked before the pass applies the page; false keeps the wizard on the page.
    virtual bool ValidateBeforeApply() { return true; }

protected:
    SettingsApplyPass m_ApplyState;
};

// The settings folder, with a word on importing the settings found there.
class SettingsFolderPicker : public DirPickerPanel
{
public:
    explicit SettingsFolderPicker(wxWindow* parent);
};

// The first page: language, documents folder and settings folder.
class UserModeWizardPage : public ApplicableWizardPage
{
public:
    explicit UserModeWizardPage(wxWizard* parent);

    // Refuses a documents path taken by a file (an error the application reports), and asks before
    // creating a missing documents folder.
    bool ValidateBeforeApply() override;

    UsermodePanel& GetUsermodePanel() const { return *m_panel_UserSel; }
    LanguagePanel& GetLanguagePanel() const { return *m_panel_LangSel; }
    DirPickerPanel& GetSettingsPicker() const { return *m_dirpick_Settings; }

protected:
    void OnUsermodeChanged(wxCommandEvent& evt);

    LanguagePanel* m_panel_LangSel = nullptr;
    UsermodePanel* m_panel_UserSel = nullptr;
    DirPickerPanel* m_dirpick_Settings = nullptr;
};

// Asked when the chosen settings folder already holds a settings file: Import or Overwrite end it
// with OK once the settings folder is in use, Cancel with Cancel.
class ImportExistingSettingsDialog : public wxDialogWithHelpers
{
public:
    explicit ImportExistingSettingsDialog(wxWindow* parent);

    static constexpr int ImportId = wxID_HIGHEST + 1;
    static constexpr int OverwriteId = wxID_HIGHEST + 2;

protected:
    void OnImport(wxCommandEvent& evt);
    void OnOverwrite(wxCommandEvent& evt);
};
