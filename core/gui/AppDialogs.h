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

// The emulation settings: processors, GS, GS window, speed hacks and game fixes; remembers its
// page in "SysSettingsTabName" and turns its book to the page named by a pxEvt_SetSettingsPage
// event.
class CoreSettingsDialog : public SettingsDialogBase
{
public:
    explicit CoreSettingsDialog(wxWindow* parent = nullptr);
    static wxString GetNameStatic() { return L"CoreSettings"; }
    wxString WindowName() const override { return GetNameStatic(); }

protected:
    wxString& GetConfSettingsTabName() const override;
};

// The trace-log switches: one page and no book.
class TraceLogDialog : public SettingsDialogBase
{
public:
    explicit TraceLogDialog(wxWindow* parent = nullptr);
    static wxString GetNameStatic() { return L"TraceLogSettings"; }
    wxString WindowName() const override { return GetNameStatic(); }

protected:
    // Not stored in the settings.
    wxString& GetConfSettingsTabName() const override { return m_tabName; }

private:
    mutable wxString m_tabName = L"TraceLogs";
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

// Posted by the emulation dialog when the command line's "nohacks" or "gamefixes" is in effect: a
// warning, which the user can silence, that applying the dialog ends those overrides.
void ShowHacksOverridesWarning();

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
