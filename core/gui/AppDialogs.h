#pragma once

// The settings dialogs and the first-time wizard that the start-up and the error dialogs open.
// Their pages are built by the settings units; each dialog carries the window name "Dialog:" and
// its name, by which an open one is found.

#include <wx/dialog.h>

#include "ApplicableDialogs.h" // pxEvt_SetSettingsPage

class wxWizardPage;
class MemoryCardListPanel;
class McdOptionsPanel;

namespace Dialogs
{
// Plug-ins, BIOS and folders; remembers its page in "AppSettingsTabName".
class AppSettingsDialog : public wxDialog
{
public:
    explicit AppSettingsDialog(wxWindow* parent = nullptr);
    static wxString GetNameStatic() { return L"AppSettings"; }
};

// The emulation settings; turns its book to the page named by a pxEvt_SetSettingsPage event.
class CoreSettingsDialog : public wxDialog
{
public:
    explicit CoreSettingsDialog(wxWindow* parent = nullptr);
    static wxString GetNameStatic() { return L"CoreSettings"; }
};

// The memory-card manager: the list of card slots over the multitap and ejection options.
class McdConfigDialog : public SettingsDialogBase
{
public:
    explicit McdConfigDialog(wxWindow* parent = nullptr);
    static wxString GetNameStatic() { return L"McdConfig"; }
    wxString WindowName() const override { return GetNameStatic(); }

    MemoryCardListPanel& GetListPanel() { return *m_panel_mcdlist; }
    McdOptionsPanel& GetOptionsPanel() { return *m_panel_options; }

    // Every showing refreshes the list.
    bool Show(bool show = true) override;

protected:
    wxString& GetConfSettingsTabName() const override;
    void OnMultitapClicked(wxCommandEvent& evt);

    MemoryCardListPanel* m_panel_mcdlist = nullptr;
    McdOptionsPanel* m_panel_options = nullptr;
};

class BiosSelectorDialog : public wxDialog
{
public:
    explicit BiosSelectorDialog(wxWindow* parent = nullptr);
    static wxString GetNameStatic() { return L"BiosSelector"; }
};
} // namespace Dialogs

// Chooses the documents-folder mode, the folders and the plug-ins at a first start.
class FirstTimeWizard
{
public:
    explicit FirstTimeWizard(wxWindow* parent);
    ~FirstTimeWizard();
    wxWizardPage* GetFirstPage() const;
    // True when completed, false when cancelled.
    bool RunWizard(wxWizardPage* firstPage);
};
