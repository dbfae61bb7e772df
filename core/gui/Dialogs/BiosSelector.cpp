/*
 * Lets the user pick the BIOS image from a folder. EnumerateFolder collects the paths, RebuildList
 * shows the ones DescribeBiosImage accepts, and Apply writes the path behind the selected row into
 * the configuration. The list box holds descriptions, so each row carries the index of its path in
 * m_BiosList, and the two must be rebuilt together. The dialog around the panel notifies it before
 * showing, and closes on OK when the apply pass succeeded.
 */
#include "BiosSelector.h"

#include <cstdint>

#include <wx/button.h>
#include <wx/dir.h>
#include <wx/listbox.h>
#include <wx/stattext.h>

#include "App/AppConfig.h"
#include "AppDialogs.h"
#include "Boot/BiosImage.h"
#include "Panels/DirPickerPanel.h"
#include "Utilities/Translation.h"
#include "Widgets/pxStaticText.h"
#include "Widgets/wxGuiTools.h"

namespace
{
// Two names of one file: absolute and normalised, then compared without case, as the BIOS file
// name may have been typed with another case than the file on disk has.
bool sameFile(const wxString& a, const wxString& b)
{
    return Path::Normalize(Path::MakeAbsolute(a)).Lower() == Path::Normalize(Path::MakeAbsolute(b)).Lower();
}
} // namespace

// --------------------------------------------------------------------------------------
//  BiosListPanel
// --------------------------------------------------------------------------------------

BiosListPanel::BiosListPanel(wxWindow* parent) : SelectorPanelBase(parent)
{
    SetMinimumWidth(this, 480);

    // The box sorts its rows by description, so a row number says nothing about the position in
    // m_BiosList; the index kept as client data links the two.
    m_ComboBox = new wxListBox(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, nullptr,
                               wxLB_SINGLE | wxLB_SORT | wxLB_NEEDED_SB, wxDefaultValidator, L"listBox");
    // The descriptions are laid out in columns; fontconfig gives a fixed-pitch face in place of a
    // missing one.
    m_ComboBox->SetFont(wxFont(m_ComboBox->GetFont().GetPointSize() + 1, wxFONTFAMILY_MODERN, wxFONTSTYLE_NORMAL,
                               wxFONTWEIGHT_NORMAL, false, L"Lucida Console"));
    // Raises the height to at least 96 and leaves the width as it was.
    if (m_ComboBox->GetMinSize().GetHeight() < 96)
        m_ComboBox->SetMinSize(wxSize(m_ComboBox->GetMinSize().GetWidth(), 96));

    m_FolderPicker = new DirPickerPanel(this, FolderIndex_Bios, _("BIOS Search Path:"),
                                        _("Select folder with PS2 BIOS roms"));
    m_FolderPicker->GetSizer()->Add(
        &m_FolderPicker->Heading(_("Click the Browse button to select a different folder where TAVRO will look for PS2 BIOS roms.")),
        wxSizerFlags().Expand());

    auto* refresh = new wxButton(this, wxID_ANY, _("Refresh list"), wxDefaultPosition, wxDefaultSize, 0,
                                 wxDefaultValidator, L"button");

    wxSizer& sizer = *GetSizer();
    sizer.Add(new wxStaticText(this, wxID_ANY, _("Select a BIOS rom:")));
    sizer.Add(m_ComboBox, wxSizerFlags(1).Expand().Border(wxALL, 4));
    sizer.Add(refresh, wxSizerFlags().Border(wxLEFT, 4));
    sizer.AddSpacer(8);
    sizer.Add(m_FolderPicker, wxSizerFlags().Expand().Border(wxALL, 4));

    refresh->Bind(wxEVT_BUTTON, &BiosListPanel::OnRefreshSelections, this);
}

BiosListPanel::~BiosListPanel() = default;

void BiosListPanel::OnRefreshSelections(wxCommandEvent& evt)
{
    evt.Skip();
    Rescan();
}

void BiosListPanel::Apply()
{
    // A null list means the folder was never enumerated, so there was nothing to choose from. An
    // enumerated but empty list goes on and is refused below for want of a selection.
    if (!m_BiosList)
        return;
    const int sel = m_ComboBox->GetSelection();
    if (sel == wxNOT_FOUND)
        throw Exception::CannotApplySettings(this)
            .SetDiagMsg(L"User did not specify a valid BIOS selection.")
            .SetUserMsg(TranslateMessageKey(L".Error:BIOS:InvalidSelection",
                                            L"Please select a valid BIOS.  If you are unable to make a valid selection "
                                            L"then press cancel to close the Configuration panel."));
    // The client data is a number stored in a pointer, not an address. If a.bin is described as
    // "USA" and b.bin as "Europe", row 0 is "Europe" and holds 1, which leads back to b.bin.
    const auto index = reinterpret_cast<uintptr_t>(m_ComboBox->GetClientData(sel));
    appConfig->BaseFilenames.Files[0] = wxFileName((*m_BiosList)[index]);
}

// Replaces the stored paths and returns true when they equal the previous ones. The first call
// returns false, as there is nothing to compare with, and a folder that does not exist gives an
// empty list rather than null.
bool BiosListPanel::EnumerateFolder()
{
    auto files = std::make_unique<wxArrayString>();
    const wxDirName folder = m_FolderPicker->GetPath();
    if (folder.Exists())
    {
        // Every file directly in the folder, hidden ones aside ("*.*" means every file where the
        // name needs no dot). Sorted, so that one folder always gives one list.
        wxDir::GetAllFiles(folder.ToString(), files.get(), wxEmptyString, wxDIR_FILES);
        files->Sort();
    }
    const bool same = m_BiosList && *m_BiosList == *files;
    m_BiosList = std::move(files);
    return same;
}

void BiosListPanel::RebuildList()
{
    if (!m_BiosList)
        return;
    // Clearing also drops the selection. If the configured image is not among the new rows,
    // nothing is selected and Apply throws until the user picks one.
    m_ComboBox->Clear();
    const wxString configured = AppConfig::BiosFilePath();
    for (size_t i = 0; i < m_BiosList->size(); ++i)
    {
        wxString description;
        // A file that is no BIOS image gets no row, but i still counts it, so the stored indexes
        // can have gaps.
        if (!DescribeBiosImage((*m_BiosList)[i], description))
            continue;
        const int at = m_ComboBox->Append(description, reinterpret_cast<void*>(static_cast<uintptr_t>(i)));
        if (!configured.empty() && sameFile((*m_BiosList)[i], configured))
            m_ComboBox->SetSelection(at);
    }
}

// --------------------------------------------------------------------------------------
//  BiosSelectorDialog
// --------------------------------------------------------------------------------------

Dialogs::BiosSelectorDialog::BiosSelectorDialog(wxWindow* parent) : BaseApplicableDialog(parent, _("BIOS Selector"))
{
    SetName(L"Dialog:" + GetNameStatic());
    m_selpan = new BiosListPanel(this);
    GetSizer()->Add(m_selpan, wxSizerFlags(1).Expand().Border(wxALL, 4));
    AddOkCancel();

    Bind(wxEVT_BUTTON, &BiosSelectorDialog::OnOk, this, wxID_OK);
    Bind(wxEVT_LISTBOX_DCLICK, &BiosSelectorDialog::OnDoubleClicked, this);
}

bool Dialogs::BiosSelectorDialog::Show(bool show)
{
    if (show)
        m_selpan->OnShown();
    return BaseApplicableDialog::Show(show);
}

int Dialogs::BiosSelectorDialog::ShowModal()
{
    // Showing modally notifies the panel as Show does, before the dialog appears.
    m_selpan->OnShown();
    return BaseApplicableDialog::ShowModal();
}

void Dialogs::BiosSelectorDialog::OnOk(wxCommandEvent& evt)
{
    bool applied = false;
    {
        // Other windows take no input while the panels apply. The scope ends before the event is
        // skipped, so they are enabled again when the dialog closes. If a panel throws, they are
        // enabled too, and the unskipped event leaves the dialog open.
        const wxWindowDisabler disabled;
        applied = m_applyState.ApplyAll();
    }
    // The dialog base closes the dialog and ends it with OK.
    if (applied)
        evt.Skip();
}

// A double click on a row becomes a click on the OK button. Sent through the button, it travels up
// to the dialog and reaches OnOk like a real one, so the apply pass is not bypassed.
void Dialogs::BiosSelectorDialog::OnDoubleClicked(wxCommandEvent& evt)
{
    wxWindow* ok = FindWindow(wxID_OK);
    if (!ok)
    {
        evt.Skip();
        return;
    }
    wxCommandEvent click(wxEVT_BUTTON, wxID_OK);
    click.SetEventObject(ok);
    ok->GetEventHandler()->ProcessEvent(click);
}
