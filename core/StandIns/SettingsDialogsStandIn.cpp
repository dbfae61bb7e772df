// STAND-IN for the settings dialogs and the first-time wizard (issues 64-68): the
// dialogs have no pages yet, only OK and Cancel, and the wizard completes at once with the default
// folders. Those units define these names in their own files and delete this one.
#include <wx/filepicker.h>
#include <wx/sizer.h>

#include "gui/AppDialogs.h"
#include "gui/ConfirmationDialogs.h"
#include "gui/DirPickerPanel.h"

namespace
{
void addButtons(wxDialog& dialog)
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(dialog.CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxALL | wxEXPAND, 8);
    dialog.SetSizerAndFit(sizer);
}
} // namespace

Dialogs::AppSettingsDialog::AppSettingsDialog(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, L"Settings", wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE,
               L"Dialog:" + GetNameStatic())
{
    addButtons(*this);
}

Dialogs::CoreSettingsDialog::CoreSettingsDialog(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, L"Emulation Settings", wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE,
               L"Dialog:" + GetNameStatic())
{
    addButtons(*this);
}

Dialogs::McdConfigDialog::McdConfigDialog(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, L"MemoryCard Manager", wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE,
               L"Dialog:" + GetNameStatic())
{
    addButtons(*this);
}

Dialogs::BiosSelectorDialog::BiosSelectorDialog(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, L"BIOS Selector", wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE,
               L"Dialog:" + GetNameStatic())
{
    addButtons(*this);
}

FirstTimeWizard::FirstTimeWizard(wxWindow*) {}
FirstTimeWizard::~FirstTimeWizard() = default;

wxWizardPage* FirstTimeWizard::GetFirstPage() const
{
    return nullptr;
}

bool FirstTimeWizard::RunWizard(wxWizardPage*)
{
    return true;
}

// The folder picker and the confirmation with a disabler (W3, issue 64): a bare picker that
// stores its folder, and the question always shown.
wxDirName GetEffectiveFolder(FoldersEnum_t folderid)
{
    return appConfig->Folders.IsDefault(folderid) ? GetDefaultFolder(folderid) : appConfig->Folders.Get(folderid);
}

DirPickerPanel::DirPickerPanel(wxWindow* parent, FoldersEnum_t folderid, const wxString& label,
                               const wxString& dialogLabel)
    : ApplicableSettingsPanel(parent, label)
{
    Init(folderid, dialogLabel, false);
}

DirPickerPanel::DirPickerPanel(wxWindow* parent, FoldersEnum_t folderid, const wxString& dialogLabel)
    : ApplicableSettingsPanel(parent, wxVERTICAL)
{
    Init(folderid, dialogLabel, true);
}

DirPickerPanel::~DirPickerPanel() = default;

void DirPickerPanel::Init(FoldersEnum_t folderid, const wxString& dialogLabel, bool)
{
    m_FolderId = folderid;
    m_pickerCtrl = new wxDirPickerCtrl(this, wxID_ANY, wxEmptyString, dialogLabel, wxDefaultPosition,
                                       wxDefaultSize, wxDIRP_USE_TEXTCTRL | wxDIRP_DIR_MUST_EXIST, wxDefaultValidator,
                                       L"dirpicker");
    GetSizer()->Add(m_pickerCtrl, wxSizerFlags().Expand());
}

wxDirName DirPickerPanel::GetPath() const
{
    return wxDirName(m_pickerCtrl->GetPath());
}

void DirPickerPanel::Apply()
{
    appConfig->Folders.Set(m_FolderId, m_pickerCtrl->GetPath(), false);
}

void DirPickerPanel::LoadFromSettings()
{
    m_pickerCtrl->SetPath(GetEffectiveFolder(m_FolderId).ToString());
}

bool DirPickerPanel::Enable(bool enable)
{
    return ApplicableSettingsPanel::Enable(enable);
}

void DirPickerPanel::UseDefaultPath(wxCommandEvent&) {}
void DirPickerPanel::Explore(wxCommandEvent&) {}

FoldersPanel::FoldersPanel(wxWindow* parent) : wxPanelWithHelpers(parent, wxVERTICAL) {}

int pxAskConfirmation(wxDialogWithHelpers& dialog, const PopupButtons& buttons, const wxString&)
{
    return pxAskConfirmation_Show(buttons, dialog);
}
