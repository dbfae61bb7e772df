#pragma once

// The "Plugins" page: one library per plug-in type, chosen from what the plug-ins folder holds.
// The folder's libraries are probed on a worker thread while a progress display stands in for the
// lists; applying a changed selection replaces every plug-in.

#include <memory>

#include <wx/arrstr.h>

#include "App/AppEventListeners.h"
#include "PluginEnumerationThread.h"
#include "SettingsPanels.h"
#include "System/PluginTypes.h"

class DirPickerPanel;
class wxButton;
class wxComboBox;
class wxGauge;
class wxStaticText;

// Posted by RebuildList: the progress display is placed once the lists' panel has its size.
wxDECLARE_EVENT(pxEvt_ShowPluginProgress, wxCommandEvent);

class PluginSelectorPanel : public SelectorPanelBase, public PluginEnumerationClient
{
public:
    // The lists, the Configure buttons and the plug-ins folder picker.
    class SelectionPanel : public wxPanelWithHelpers
    {
    public:
        explicit SelectionPanel(PluginSelectorPanel* parent);

        void Reset();
        wxComboBox& GetComboBox(int pid) const { return *m_combobox[pid]; }
        wxButton& GetConfigButton(int pid) const { return *m_configbutton[pid]; }
        DirPickerPanel& GetDirPicker() const { return *m_folderPicker; }
        // The type whose combo box has the window id; -1 for none.
        int FindComboBox(int id) const;

    private:
        wxComboBox* m_combobox[PluginId_Count] = {};
        wxButton* m_configbutton[PluginId_Count] = {};
        DirPickerPanel* m_folderPicker = nullptr;
    };

    // Stands in for the lists while the folder is probed.
    class ProgressPanel : public wxPanelWithHelpers
    {
    public:
        explicit ProgressPanel(wxWindow* parent);

        void Reset();
        void Advance(const wxString& label);
        wxGauge& GetGauge() const { return *m_gauge; }
        wxStaticText& GetProgressLabel() const { return *m_label; }
        int GetProgress() const { return m_progress; }

    private:
        wxGauge* m_gauge = nullptr;
        wxStaticText* m_label = nullptr;
        int m_progress = 0;
    };

    // The window id of the Configure buttons.
    static constexpr int ButtonId_Configure = 51;

    explicit PluginSelectorPanel(wxWindow* parent);
    ~PluginSelectorPanel() override;

    void Apply() override;
    void LoadFromSettings() override;
    void RebuildList() override;
    bool EnumerateFolder() override;

    virtual void OnFileEnumerated(wxCommandEvent& evt);
    virtual void OnEnumerationFinished(wxCommandEvent& evt);

    const wxArrayString& GetEnumeratedFiles() const override;
    wxEvtHandler* GetEnumerationTarget() override { return this; }

    SelectionPanel& GetSelectionPanel() const { return *m_ComponentBoxes; }
    ProgressPanel& GetProgressPanel() const { return *m_StatusPanel; }
    bool IsScanning() const { return m_EnumeratorThread != nullptr; }

private:
    class PluginStatusListener : public EventListener_Plugins
    {
    public:
        explicit PluginStatusListener(PluginSelectorPanel& panel) : m_panel(panel) {}

    protected:
        void DispatchEvent(const PluginEventType& status) override;

    private:
        PluginSelectorPanel& m_panel;
    };

    void OnPluginStatusChanged(PluginEventType status);
    void OnShowProgress(wxCommandEvent& evt);
    void OnPluginSelected(wxCommandEvent& evt);
    void OnConfigureClicked(wxCommandEvent& evt);
    void EnableWizardForward(bool enable);
    // The file of the type's selected item; empty without a selection.
    wxString SelectedFile(int pid) const;

    PluginStatusListener m_listener{*this};
    ProgressPanel* m_StatusPanel = nullptr;
    SelectionPanel* m_ComponentBoxes = nullptr;
    std::unique_ptr<wxArrayString> m_FileList;
    std::unique_ptr<PluginEnumerationThread> m_EnumeratorThread;
    // Per type, the first listed item a load would accept (for the types of the trial, the first
    // that passed it): the one selected when nothing is configured (-1: none yet).
    int m_firstLoadable[PluginId_Count] = {-1, -1, -1, -1, -1, -1, -1};
    // The types the running enumeration tries (PluginTrial).
    u32 m_trialTypes = 0;
};
