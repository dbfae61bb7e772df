#pragma once

// The BIOS page: the BIOS images of the BIOS folder, each shown by its description, and the folder
// picker that chooses where to look.

#include <memory>

#include "Panels/SettingsPanels.h"

class DirPickerPanel;
class wxListBox;

class BiosListPanel : public SelectorPanelBase
{
public:
    explicit BiosListPanel(wxWindow* parent);
    ~BiosListPanel() override;

    // Stores the selected image as the BIOS file; a panel never shown leaves the BIOS as it is.
    void Apply() override;
    // The selection follows the configured BIOS at each rebuild; nothing else is loaded.
    void LoadFromSettings() override {}
    void RebuildList() override;
    bool EnumerateFolder() override;

    wxListBox& GetListBox() const { return *m_ComboBox; }
    DirPickerPanel& GetFolderPicker() const { return *m_FolderPicker; }

protected:
    void OnRefreshSelections(wxCommandEvent& evt);

    // The full paths of the last enumeration, in its order; null until the first one.
    std::unique_ptr<wxArrayString> m_BiosList;
    wxListBox* m_ComboBox = nullptr;
    DirPickerPanel* m_FolderPicker = nullptr;
};
