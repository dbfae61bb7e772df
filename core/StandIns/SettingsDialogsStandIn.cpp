// STAND-IN for the settings dialogs and the first-time wizard (issues 64-68): the
// dialogs have no pages yet, only OK and Cancel, and the wizard completes at once with the default
// folders. Those units define these names in their own files and delete this one.
#include <wx/sizer.h>

#include "gui/AppDialogs.h"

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
