/*
 * Lets the user see, change and open the folders held in the configuration. A picker panel joins a
 * path control, a button that opens the folder and, in its full layout, a check box that ties the
 * folder to its default. The controls are filled at construction and stored by Apply, which first
 * asks before creating a folder that does not exist. Browsing goes through a chooser function held
 * by the panel and reports a change with the library's picker event, which ticking the check box
 * sends too. A further panel stacks several such pickers.
 */
#include "DirPickerPanel.h"

#include <wx/button.h>
#include <wx/dirdlg.h>
#include <wx/filepicker.h>
#include <wx/generic/filepickerg.h>
#include <wx/log.h>
#include <wx/sizer.h>

#include "App/App.h"
#include "Widgets/ChoiceControls.h"
#include "Dialogs/ConfirmationDialogs.h"
#include "Utilities/Translation.h"
#include "Widgets/pxStaticText.h"

// While a folder is marked as default its path is worked out anew on each call and the stored one
// is ignored, so it follows a change of the default.
wxDirName GetEffectiveFolder(FolderIndex folderid)
{
    return appConfig->Folders.IsDefault(folderid) ? GetDefaultFolder(folderid)
                                                  : appConfig->Folders.Get(folderid);
}

// The parameters are in the order in which ChooserDirButton calls its chooser. On cancel the
// function returns false and leaves chosen untouched.
bool ChooseFolderWithDialog(wxWindow* parent, const wxString& title, const wxString& start, wxString& chosen)
{
    wxDirDialog dialog(parent, title, start, wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
    if (dialog.ShowModal() != wxID_OK)
        return false;
    chosen = dialog.GetPath();
    return true;
}

namespace
{
// The library's generic Browse button with its folder dialog replaced by the chooser. The picker's
// own button on GTK is a native one whose dialog never reaches the library's modal handling.
class ChooserDirButton : public wxGenericDirButton
{
public:
    ChooserDirButton(wxWindow* parent, const wxString& path, const wxString& message, long style,
                     const FolderChooser& chooser)
        : wxGenericDirButton(parent, wxID_ANY, wxGetTranslation(wxDirPickerWidgetLabel), path, message,
                             wxDefaultPosition, wxDefaultSize, style),
          m_chooser(chooser)
    {
        // Bound after the base's own click handler, so it runs first and replaces it.
        Bind(wxEVT_BUTTON, &ChooserDirButton::OnChoose, this, GetId());
    }

private:
    // Held by reference, so the function the panel holds at the moment of the click is the one
    // that runs.
    const FolderChooser& m_chooser; // the owning panel's

    // The event is not skipped, which is what keeps the base's handler, and with it the library's
    // own dialog, from running afterwards.
    void OnChoose(wxCommandEvent&)
    {
        wxString chosen;
        // A cancelled choice ends here: the path stays as it was and no change event is sent.
        if (!m_chooser(GetDialogParent(), m_message, GetPath(), chosen))
            return;
        SetPath(chosen);
        // SetPath sends no event of its own. The surrounding picker control listens for this one
        // to bring its text field up to date, then sends one in its own name to outside listeners.
        wxFileDirPickerEvent event(GetEventType(), this, GetId(), chosen);
        GetEventHandler()->ProcessEvent(event);
    }
};

// A directory picker whose Browse button is a ChooserDirButton; the text field and the rest of the
// behaviour are the library's.
class ChooserDirPickerCtrl : public wxDirPickerCtrl
{
public:
    // m_chooser has to be bound before Create runs, because Create calls CreatePicker, which
    // passes it on to the button.
    ChooserDirPickerCtrl(wxWindow* parent, const wxString& message, const FolderChooser& chooser)
        : m_chooser(chooser)
    {
        // Created here, not by the base's constructor, so that the picker below is the one made.
        Create(parent, wxID_ANY, wxEmptyString, message, wxDefaultPosition, wxDefaultSize,
               wxDIRP_USE_TEXTCTRL | wxDIRP_DIR_MUST_EXIST, wxDefaultValidator, L"dirpicker");
    }

protected:
    wxFileDirPickerWidgetBase* CreatePicker(wxWindow* parent, const wxString& path, const wxString& message,
                                            const wxString&) override
    {
        // GetPickerStyle turns the control's window style into the flags meant for the button
        // alone.
        return new ChooserDirButton(parent, path, message, GetPickerStyle(GetWindowStyle()), m_chooser);
    }

private:
    const FolderChooser& m_chooser;
};
} // namespace

// --------------------------------------------------------------------------------------
//  DirPickerPanel
// --------------------------------------------------------------------------------------

DirPickerPanel::DirPickerPanel(wxWindow* parent, FolderIndex folderid, const wxString& label,
                               const wxString& dialogLabel)
    : ApplicableSettingsPanel(parent, label)
{
    Init(folderid, dialogLabel, false);
}

// The compact form: no label and no "Use default setting" box, just the picker with its button
// beside it.
DirPickerPanel::DirPickerPanel(wxWindow* parent, FolderIndex folderid, const wxString& dialogLabel)
    : ApplicableSettingsPanel(parent, wxVERTICAL)
{
    Init(folderid, dialogLabel, true);
}

DirPickerPanel::~DirPickerPanel() = default;

// Shared by both constructors. In the compact layout no check box is made, which is why the other
// methods test m_checkCtrl before using it.
void DirPickerPanel::Init(FolderIndex folderid, const wxString& dialogLabel, bool isCompact)
{
    // Has to be set before LoadFromSettings at the end, which looks the folder up by it.
    m_FolderId = folderid;
    if (!isCompact)
    {
        m_checkCtrl = new pxDescribedCheck(this, _("Use default setting"));
        m_checkCtrl->SetToolTip(
            TranslateMessageKey(L".Tooltip:DirPicker:UseDefault",
                                L"When checked this folder will automatically reflect the default "
                                L"associated with TAVRO's current usermode setting. "));
        Bind(wxEVT_CHECKBOX, &DirPickerPanel::UseDefaultPath, this, m_checkCtrl->GetId());
    }

    m_pickerCtrl = new ChooserDirPickerCtrl(this, dialogLabel, m_chooser);
    m_exploreButton = new wxButton(this, wxID_ANY, _("Open in Explorer"));
    m_exploreButton->SetToolTip(_("Open an explorer window to this folder."));
    m_exploreButton->Bind(wxEVT_BUTTON, &DirPickerPanel::Explore, this);

    wxSizer& sizer = *GetSizer();
    if (isCompact)
    {
        // Only the picker's column grows; the button keeps its natural width.
        auto* grid = new wxFlexGridSizer(2, 0, 4);
        grid->AddGrowableCol(0);
        grid->Add(m_pickerCtrl, wxSizerFlags().Expand());
        grid->Add(m_exploreButton);
        sizer.Add(grid, wxSizerFlags().Expand());
    }
    else
    {
        sizer.Add(m_pickerCtrl, wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT | wxTOP, 4));
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        row->Add(m_checkCtrl);
        row->AddStretchSpacer(1);
        row->Add(m_exploreButton);
        sizer.Add(row, wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT, 4));
    }

    // A configured folder that is gone must not raise the library's error boxes.
    const wxLogNull quiet;
    LoadFromSettings();
}

wxDirName DirPickerPanel::GetPath() const
{
    return wxDirName(m_pickerCtrl->GetPath());
}

// Shows the folder in effect, so a default folder appears with its real path. A compact picker
// stays editable even then, since it has no box to untick.
void DirPickerPanel::LoadFromSettings()
{
    const bool useDefault = appConfig->Folders.IsDefault(m_FolderId);
    if (m_checkCtrl)
        m_checkCtrl->SetValue(useDefault);
    // The panel's own state: a disabled parent must not leave the picker disabled once it is
    // enabled again.
    m_pickerCtrl->Enable(IsThisEnabled() && !(m_checkCtrl && useDefault));
    m_pickerCtrl->SetPath(GetEffectiveFolder(m_FolderId).ToString());
}

// Only asks; creating the folder is left to the caller. Any answer but wxID_CANCEL counts as
// consent. The heading may hold a %s for the application's name, as the one from Apply does, while
// the path is added apart from that formatting.
bool ConfirmCreateFolder(wxWindow* parent, const wxString& heading, const wxDirName& path)
{
    wxDialogWithHelpers dialog(parent, _("Create folder?"));
    dialog.GetSizer()->Add(&dialog.Heading(FormatWithAppName(heading)), wxSizerFlags().Expand());
    dialog.GetSizer()->AddSpacer(12);
    dialog.GetSizer()->Add(&dialog.Heading(path.ToString()), wxSizerFlags().Expand());
    PopupButtons buttons;
    buttons.Set(PopupButtons::Cancel).CustomLabel = _("Create");
    return pxAskConfirmation(dialog, buttons, L"CreateNewFolder") != wxID_CANCEL;
}

void DirPickerPanel::Apply()
{
    const wxDirName path(m_pickerCtrl->GetPath());
    if (!path.Exists())
    {
        if (!ConfirmCreateFolder(this, _("A configured folder does not exist.  Should %s try to create it?"),
                                 path))
            throw Exception::CannotApplySettings(this);
    }
    {
        // A folder that cannot be made is stored all the same.
        const wxLogNull quiet;
        path.Mkdir();
    }
    // The path is stored together with the state of the box. A compact picker passes false, so
    // after its Apply the folder counts as chosen even if the path equals the default.
    appConfig->Folders.Set(m_FolderId, path.ToString(), m_checkCtrl && m_checkCtrl->GetValue());
}

// Enabling the panel must not unlock a picker whose folder is tied to the default: with the box
// ticked, Enable(true) still passes false to the picker.
bool DirPickerPanel::Enable(bool enable)
{
    m_pickerCtrl->Enable(enable && !(m_checkCtrl && m_checkCtrl->GetValue()));
    return ApplicableSettingsPanel::Enable(enable);
}

void DirPickerPanel::UseDefaultPath(wxCommandEvent& evt)
{
    // Called before the early return, so other handlers see the event for ticking and unticking
    // alike.
    evt.Skip();
    m_pickerCtrl->Enable(!evt.IsChecked());
    // Unticking leaves the default path in the field as a starting point for editing.
    if (!evt.IsChecked())
        return;
    const wxString path = GetDefaultFolder(m_FolderId).ToString();
    m_pickerCtrl->SetPath(path);
    // As if the user had chosen the default: listing panels around the picker refresh.
    wxFileDirPickerEvent changed(wxEVT_DIRPICKER_CHANGED, m_pickerCtrl, m_pickerCtrl->GetId(), path);
    m_pickerCtrl->GetEventHandler()->ProcessEvent(changed);
}

void DirPickerPanel::Explore(wxCommandEvent&)
{
    // Takes the path now in the control, which may not have been applied yet.
    const wxDirName path(m_pickerCtrl->GetPath());
    if (!path.Exists())
    {
        wxDialogWithHelpers dialog(this, _("Path does not exist"));
        dialog.SetMinSize(wxSize(600, dialog.GetMinHeight()));
        // The path on one line: wrapped, a centred text is sized for one width and given another,
        // and its last lines (the missing folders) fall off its bottom.
        dialog.GetSizer()->Add(&dialog.Text(path.ToString()).SetAutoWrap(false),
                               wxSizerFlags().Centre().Border(wxALL, 10));
        dialog.GetSizer()->Add(
            &dialog.Text(TranslateMessageKey(
                L".Error:DirPicker:CreatePath",
                L"The specified path/directory does not exist.  Would you like to create it?")),
            wxSizerFlags().Expand());
        PopupButtons buttons;
        buttons.Set(PopupButtons::Cancel).CustomLabel = _("Create");
        if (pxAskConfirmation(dialog, buttons, L"DirPicker:CreateOnExplore") == wxID_CANCEL)
            return;
        // Silences the library's log only to the end of this block, so opening the folder below
        // logs as usual.
        const wxLogNull quiet;
        path.Mkdir();
    }
    openInDefaultBrowser(path.ToString());
}

// --------------------------------------------------------------------------------------
//  FoldersPanel
// --------------------------------------------------------------------------------------

FoldersPanel::FoldersPanel(wxWindow* parent) : wxPanelWithHelpers(parent, wxVERTICAL)
{
    // One picker's folder and texts. The tooltip is kept as a key with its English text and is
    // translated in the loop, while the label and title are translated as the table is filled.
    struct Row
    {
        FolderIndex folder;
        wxString label;
        wxString title;
        const wxChar* tipKey;
        const wxChar* tip;
    };
    // Not static, so the translations are looked up again for each new panel. Another folder needs
    // only another row here.
    const Row rows[] = {
        {FolderIndex_Savestates, _("Savestates:"), _("Select folder for Savestates"),
         L".Tooltip:Folders:Savestates",
         L"This folder is where TAVRO records savestates; which are recorded either by using menus/toolbars, "
         L"or by "
         L"pressing F1/F3 (load/save)."},
        {FolderIndex_Snapshots, _("Snapshots:"), _("Select a folder for Snapshots"),
         L".Tooltip:Folders:Snapshots",
         L"This folder is where TAVRO saves screenshots.  Actual screenshot image format and style may vary "
         L"depending on the GS plugin being used."},
        {FolderIndex_Logs, _("Logs/Dumps:"), _("Select a folder for logs/dumps"), L".Tooltip:Folders:Logs",
         L"This folder is where TAVRO saves its logfiles and diagnostic dumps.  Most plugins will also "
         L"adhere to "
         L"this folder, however some older plugins may ignore it."},
    };

    wxSizer& sizer = *GetSizer();
    sizer.AddSpacer(5);
    for (const Row& row : rows)
    {
        // Uses the labelled constructor, so each of these pickers has the "Use default setting"
        // box. The panel, as parent window, owns the picker.
        auto* picker = new DirPickerPanel(this, row.folder, row.label, row.title);
        SetToolTipText(picker, TranslateMessageKey(row.tipKey, row.tip));
        sizer.Add(picker, wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT | wxBOTTOM));
        sizer.AddSpacer(5);
    }
    SetMinimumWidthOf(475);
}
