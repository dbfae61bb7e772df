/*
 * Builds the memory card manager window: the card list on top, the multitap and ejection options
 * below it. Each time the window is shown the list is scanned again, so its rows match the files
 * on disk. A click on a multitap checkbox goes straight to the list, which adds or drops rows
 * before anything is applied.
 */
#include <wx/statline.h>

#include "App/AppConfig.h"
#include "Dialogs/AppDialogs.h"
#include "MemoryCardListPanel.h"
#include "Widgets/pxStaticText.h"

Dialogs::McdConfigDialog::McdConfigDialog(wxWindow* parent)
    : SettingsDialogBase(parent, _("MemoryCard Manager"), 600)
{
    // Named at once: the main menu finds an open manager by name before any event has run.
    SetName(L"Dialog:" + GetNameStatic());
    m_panel_mcdlist = new MemoryCardListPanel(this);
    m_panel_options = new McdOptionsPanel(this);

    wxSizer& sizer = *GetSizer();
    sizer.Add(&Heading(_("Drag items over other items in the list to swap or copy memory cards.")),
              wxSizerFlags().Expand());
    sizer.AddSpacer(4);
    sizer.Add(m_panel_mcdlist, wxSizerFlags(1).Expand());
    sizer.Add(new wxStaticLine(this), wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT, 4));
    sizer.AddSpacer(4);
    sizer.Add(m_panel_options, wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT, 4));
    AddButtonRow();

    // The option panel gives its two multitap checkboxes the ids 0 and 1, so the event's id is the
    // port number.
    for (int port = 0; port < 2; ++port)
        Bind(wxEVT_CHECKBOX, &McdConfigDialog::OnMultitapClicked, this, port);
}

wxString& Dialogs::McdConfigDialog::GetConfSettingsTabName() const
{
    return appConfig->McdSettingsTabName;
}

bool Dialogs::McdConfigDialog::Show(bool show)
{
    if (show)
        m_panel_mcdlist->Rescan();
    return SettingsDialogBase::Show(show);
}

void Dialogs::McdConfigDialog::OnMultitapClicked(wxCommandEvent& evt)
{
    evt.Skip();
    m_panel_mcdlist->SetMultitapEnabled(uint(evt.GetId()), evt.IsChecked());
}
