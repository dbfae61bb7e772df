/*
 * Applies a container's settings panels as one unit and fills each panel from the settings record.
 * A panel finds its pass by walking up the window tree, joins the pass's list when built and
 * leaves it when destroyed. ApplyAll runs Apply on the listed panels in order and then hands over
 * the previous settings; an exception on the way puts the old state back. Loading goes the other
 * way: a posted notice, and later each settings-applied status, calls LoadFromSettings. The
 * selector base adds folder enumeration when its panel is shown or its folder changes.
 */
#include "SettingsPanels.h"

#include <wx/bookctrl.h>
#include <wx/filepicker.h>

#include "App/AppConfig.h"
#include "Dialogs/ApplicableDialogs.h"
#include "Dialogs/MessageBoxes.h"

// --------------------------------------------------------------------------------------
//  Exception::CannotApplySettings
// --------------------------------------------------------------------------------------

Exception::CannotApplySettings::CannotApplySettings(ApplicableSettingsPanel* panel) : Panel(panel)
{
    SetBothMessages(L"Cannot apply new settings, one of the settings is invalid.");
}

// --------------------------------------------------------------------------------------
//  Finding the pass
// --------------------------------------------------------------------------------------

SettingsApplyPass* FindOwningApplyPass(wxWindow* window)
{
    for (wxWindow* parent = window ? window->GetParent() : nullptr; parent; parent = parent->GetParent())
        if (auto* holder = dynamic_cast<ApplyPassHolder*>(parent))
            return &holder->GetApplyPass();
    return nullptr;
}

// --------------------------------------------------------------------------------------
//  SettingsApplyPass
// --------------------------------------------------------------------------------------

namespace
{
// What a pass restores when a panel refuses: the settings record and the user-mode globals,
// which the user-mode panel writes.
struct SettingsBackup
{
    AppConfig config;
    // These initialisers copy the globals when the backup is constructed, so it has to exist
    // before the first panel is applied.
    DocsModeType docsMode = DocsFolderMode;
    wxDirName customDocs = CustomDocumentsFolder;
    wxDirName settingsFolder = SettingsFolder;
    bool useDefaultSettings = UseDefaultSettingsFolder;

    explicit SettingsBackup(const AppConfig& current) : config(current) {}

    void Restore() const
    {
        DocsFolderMode = docsMode;
        CustomDocumentsFolder = customDocs;
        SettingsFolder = settingsFolder;
        UseDefaultSettingsFolder = useDefaultSettings;
        *appConfig = config;
    }
};
} // namespace

bool SettingsApplyPass::ApplyAll()
{
    if (!appConfig)
        return false;
    const SettingsBackup backup(*appConfig);
    try
    {
        // Copied first: a panel applied here may destroy windows, and so panels, of the container.
        const std::list<ApplicableSettingsPanel*> panels = PanelList;
        for (ApplicableSettingsPanel* panel : panels)
            panel->Apply();
        // Reached only when no panel has thrown. It runs inside the try block, so an exception
        // from here also brings back the old settings, and it gets the record as it was before the
        // panels wrote to it.
        ApplyAppSettings(&backup.config);
        return true;
    }
    catch (Exception::CannotApplySettings& ex)
    {
        // The state is put back before the message appears, so whatever runs while the alert is
        // open sees the old settings.
        backup.Restore();
        if (ex.IsVerbose)
        {
            Popup::Alert(ex.UserText(), _("Cannot apply settings..."));
            ApplicableSettingsPanel* panel = ex.Panel;
            if (panel && panel->GetOwnerBook() && panel->GetOwnerPage() != wxID_NONE)
                panel->GetOwnerBook()->SetSelection(panel->GetOwnerPage());
        }
        return false;
    }
    catch (...)
    {
        // Other exceptions undo the panels' writes too, but go on to the caller without a message.
        backup.Restore();
        throw;
    }
}

// --------------------------------------------------------------------------------------
//  ApplicableSettingsPanel
// --------------------------------------------------------------------------------------

ApplicableSettingsPanel::ApplicableSettingsPanel(wxWindow* parent, wxOrientation orient)
    : wxPanelWithHelpers(parent, orient)
{
    Init();
}

ApplicableSettingsPanel::ApplicableSettingsPanel(wxWindow* parent, const wxString& staticLabel)
    : wxPanelWithHelpers(parent, staticLabel)
{
    Init();
}

void ApplicableSettingsPanel::Init()
{
    Bind(pxEvt_ApplicableNotice, &ApplicableSettingsPanel::OnDeferredLoad, this);
    if (SettingsApplyPass* pass = FindOwningApplyPass(this))
    {
        // The page is read once, here, so the code that builds a book must set CurOwnerPage before
        // it constructs the panels of that page.
        m_OwnerPage = pass->CurOwnerPage;
        m_OwnerBook = pass->ParentBook;
        pass->PanelList.push_back(this);
    }
    // Posted instead of calling LoadFromSettings directly: during this constructor the derived
    // part does not exist yet, and the call would hit a pure virtual function.
    wxCommandEvent notice(pxEvt_ApplicableNotice, GetId());
    AddPendingEvent(notice);
}

ApplicableSettingsPanel::~ApplicableSettingsPanel()
{
    if (SettingsApplyPass* pass = FindOwningApplyPass(this))
        pass->PanelList.remove(this);
}

void ApplicableSettingsPanel::OnSettingsLoadSave(IniAccess&) {}

void ApplicableSettingsPanel::OnDeferredLoad(wxCommandEvent& evt)
{
    evt.Skip();
    // Command events travel up to parent windows, so a notice from a panel nested in this one can
    // arrive here as well; the id picks out the panel's own.
    if (evt.GetId() == GetId())
        LoadFromSettings();
}

void ApplicableSettingsPanel::StatusListener::AppStatusEvent_OnSettingsLoadSave(const AppSettingsEventInfo& evt)
{
    if (evt.ini)
        m_panel.OnSettingsLoadSave(*evt.ini);
}

void ApplicableSettingsPanel::StatusListener::AppStatusEvent_OnSettingsApplied()
{
    m_panel.LoadFromSettings();
}

void ApplicableSettingsPanel::StatusListener::AppStatusEvent_OnExit()
{
    m_panel.OnAppExiting();
}

// --------------------------------------------------------------------------------------
//  SelectorPanelBase
// --------------------------------------------------------------------------------------

SelectorPanelBase::SelectorPanelBase(wxWindow* parent) : ApplicableSettingsPanel(parent, wxVERTICAL)
{
    Bind(wxEVT_SHOW, &SelectorPanelBase::OnShow, this);
    Bind(wxEVT_DIRPICKER_CHANGED, &SelectorPanelBase::OnFolderChanged, this);
}

void SelectorPanelBase::Rescan()
{
    EnumerateFolder();
    RebuildList();
}

void SelectorPanelBase::OnShown()
{
    // An unchanged folder keeps the list as it is, whereas Rescan rebuilds regardless.
    if (!EnumerateFolder())
        RebuildList();
}

void SelectorPanelBase::OnFolderChanged(wxFileDirPickerEvent& evt)
{
    evt.Skip();
    OnShown();
}

bool SelectorPanelBase::Show(bool show)
{
    // Refreshing comes first, so the list is brought up to date before the window becomes visible.
    if (show)
        OnShown();
    return ApplicableSettingsPanel::Show(show);
}

void SelectorPanelBase::OnShow(wxShowEvent& evt)
{
    evt.Skip();
    if (evt.IsShown())
        OnShown();
}
