#pragma once

// The control through which a configured folder is shown and edited, and the "Folders" page of the
// components dialog.

#include "App/AppConfig.h"
#include "SettingsPanels.h"

class pxDescribedCheck;
class wxButton;
class wxDirPickerCtrl;
class wxCommandEvent;

// The folder's default when its use-default flag is set, else the configured folder.
wxDirName GetEffectiveFolder(FolderIndex folderid);

// What a picker's Browse button asks for a folder: true with the chosen folder; false when the user
// cancelled. By default the library's folder dialog (existing folders only).
using FolderChooser = bool (*)(wxWindow* parent, const wxString& title, const wxString& start, wxString& chosen);
bool ChooseFolderWithDialog(wxWindow* parent, const wxString& title, const wxString& start, wxString& chosen);

// Asks "Create folder?" with the heading (%s: the application name) and the folder, through the
// "CreateNewFolder" disabler; false when the user cancelled.
bool ConfirmCreateFolder(wxWindow* parent, const wxString& heading, const wxDirName& path);

class DirPickerPanel : public ApplicableSettingsPanel
{
public:
    // Framed: a static box with the label and a "Use default setting" box.
    DirPickerPanel(wxWindow* parent, FolderIndex folderid, const wxString& label,
                   const wxString& dialogLabel);
    // Compact: the picker and the button, no frame and no use-default box.
    DirPickerPanel(wxWindow* parent, FolderIndex folderid, const wxString& dialogLabel);
    ~DirPickerPanel() override;

    wxDirName GetPath() const;
    FolderIndex GetFolderId() const { return m_FolderId; }
    // Replaces the folder dialog of the Browse button (a native chooser runs outside the library's
    // modal-dialog handling, so tests answer with their own).
    void SetFolderChooser(FolderChooser chooser) { m_chooser = chooser; }

    void Apply() override;
    void LoadFromSettings() override;
    bool Enable(bool enable = true) override;

protected:
    void Init(FolderIndex folderid, const wxString& dialogLabel, bool isCompact);
    void UseDefaultPath(wxCommandEvent& evt);
    void Explore(wxCommandEvent& evt);

    FolderIndex m_FolderId = FolderIndex_Plugins;
    wxDirPickerCtrl* m_pickerCtrl = nullptr;
    pxDescribedCheck* m_checkCtrl = nullptr; // framed form only
    wxButton* m_exploreButton = nullptr;
    FolderChooser m_chooser = ChooseFolderWithDialog;
};

// Savestates, snapshots and logs.
class FoldersPanel : public wxPanelWithHelpers
{
public:
    explicit FoldersPanel(wxWindow* parent);
};
