#pragma once

// The settings dialogs and the first-time wizard that the start-up and the error dialogs open.
// Their pages are built by the settings units; each dialog carries the window name "Dialog:" and
// its name, by which an open one is found.

#include <wx/dialog.h>
#include <wx/wizard.h>

#include "ApplicableDialogs.h" // pxEvt_SetSettingsPage
#include "cpudetect.h"

class BiosListPanel;
class PluginSelectorPanel;
class UserModeWizardPage;
class ApplicableWizardPage;
class MemoryCardListPanel;
class McdOptionsPanel;

namespace Dialogs
{
// Plug-ins, BIOS and folders; remembers its page in "AppSettingsTabName".
class AppSettingsDialog : public SettingsDialogBase
{
public:
    explicit AppSettingsDialog(wxWindow* parent = nullptr);
    static wxString GetNameStatic() { return L"AppSettings"; }
    wxString WindowName() const override { return GetNameStatic(); }

protected:
    wxString& GetConfSettingsTabName() const override;
};

// Warns, unless disabled, that plug-in files given on the command line override these pages.
// Posted by the components dialog; runs later on the GUI thread.
void ShowComponentsOverridesWarning();

// The emulation settings: processors, GS, GS window, speed hacks and game fixes; remembers its
// page in "SysSettingsTabName" and turns its book to the page named by a pxEvt_SetSettingsPage
// event.
class CoreSettingsDialog : public SettingsDialogBase
{
public:
    // The processor pages offer the recompilers by what the host has.
    explicit CoreSettingsDialog(wxWindow* parent = nullptr, const HostCpuInfo& host = hostCpuInfo);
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

// The BIOS list alone, with OK and Cancel: OK applies it (the settings file is not saved here).
class BiosSelectorDialog : public BaseApplicableDialog
{
public:
    explicit BiosSelectorDialog(wxWindow* parent = nullptr);
    static wxString GetNameStatic() { return L"BiosSelector"; }
    wxString WindowName() const override { return GetNameStatic(); }

    // Both refresh the list from the folder first.
    bool Show(bool show = true) override;
    int ShowModal() override;

    BiosListPanel& GetPanel() const { return *m_selpan; }

protected:
    void OnOk(wxCommandEvent& evt);
    void OnDoubleClicked(wxCommandEvent& evt);

    BiosListPanel* m_selpan = nullptr;
};
} // namespace Dialogs

// Posted by the emulation dialog when the command line's "nohacks" or "gamefixes" is in effect: a
// warning, which the user can silence, that applying the dialog ends those overrides.
void ShowHacksOverridesWarning();

// Chooses the documents folder, the settings folder and the language, then the plug-ins, then the
// BIOS at a first start. Each forward step applies the page left; RunWizard is true when the user
// finished, false when cancelled.
class FirstTimeWizard : public wxWizard
{
public:
    explicit FirstTimeWizard(wxWindow* parent);
    ~FirstTimeWizard() override;

    wxWizardPage* GetFirstPage() const;
    wxWizardPage* GetPage(int index) const;
    PluginSelectorPanel& GetPluginPanel() const { return *m_panel_PluginSel; }
    BiosListPanel& GetBiosPanel() const { return *m_panel_BiosSel; }

protected:
    void OnPageChanging(wxWizardEvent& evt);
    void OnPageChanged(wxWizardEvent& evt);
    void OnDoubleClicked(wxCommandEvent& evt);

    UserModeWizardPage* m_page_intro = nullptr;
    ApplicableWizardPage* m_page_plugins = nullptr;
    ApplicableWizardPage* m_page_bios = nullptr;
    PluginSelectorPanel* m_panel_PluginSel = nullptr;
    BiosListPanel* m_panel_BiosSel = nullptr;
};
