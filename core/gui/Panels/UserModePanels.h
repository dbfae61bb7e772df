#pragma once

// The first wizard page's choices: where the user's documents live, and the interface language.

#include <vector>

#include "App/AppConfig.h"
#include "App/AppLanguage.h"
#include "SettingsPanels.h"

class DirPickerPanel;
class pxChoicePanel;
class wxComboBox;

// The documents folder: the user's Documents folder or a custom one.
class UsermodePanel : public ApplicableSettingsPanel
{
public:
    explicit UsermodePanel(wxWindow* parent);

    void Apply() override;
    void LoadFromSettings() override;

    // The mode the radio group shows now.
    DocsModeType GetDocsMode() const;
    DirPickerPanel& GetCustomPicker() const { return *m_dirpicker_custom; }
    pxChoicePanel& GetChoices() const { return *m_radio_UserMode; }

protected:
    void OnRadioChanged(wxCommandEvent& evt);
    void ShowMode(int mode);

    pxChoicePanel* m_radio_UserMode = nullptr;
    DirPickerPanel* m_dirpicker_custom = nullptr;
};

// The interface language, chosen from what the installation offers; takes effect when the settings
// are applied.
class LanguagePanel : public ApplicableSettingsPanel
{
public:
    explicit LanguagePanel(wxWindow* parent);

    void Apply() override;
    void LoadFromSettings() override;

    wxComboBox& GetPicker() const { return *m_picker; }
    const std::vector<LanguageChoice>& GetLanguages() const { return m_langs; }

protected:
    std::vector<LanguageChoice> m_langs;
    wxComboBox* m_picker = nullptr;
};
