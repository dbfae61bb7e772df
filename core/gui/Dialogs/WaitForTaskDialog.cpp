#include "WaitForTaskDialog.h"

#include "Widgets/pxStaticText.h"

wxIMPLEMENT_DYNAMIC_CLASS(WaitForTaskDialog, wxDialogWithHelpers);

WaitForTaskDialog::WaitForTaskDialog(const wxString& title, const wxString& heading)
    : wxDialogWithHelpers(nullptr, _("Waiting for tasks...")), m_sync(std::make_unique<EventWaitState>())
{
    SetMinimumWidth(this, 300);
    const wxString shownTitle = title.empty() ? _("Waiting for task...") : title;
    const wxString shownHeading = heading.empty() ? shownTitle : heading;

    Bind(pxEvtType_TaskComplete, &WaitForTaskDialog::OnTaskComplete, this);

    GetSizer()->AddSpacer(12);
    GetSizer()->Add(&Heading(shownHeading).SetAutoWrap(false), 0, wxEXPAND | wxALL, 4);
    GetSizer()->AddSpacer(12);
}

void WaitForTaskDialog::OnTaskComplete(wxCommandEvent& evt)
{
    evt.Skip();
    m_sync->WaitNoRethrow();
    // The wake-up is ShowModal's too: it waits again, to rethrow what the task stored.
    m_sync->GetSemaphore().Post();
    EndModal(wxID_OK);
}

int WaitForTaskDialog::ShowModal()
{
    const int result = wxDialogWithHelpers::ShowModal();
    // A signalled state returns at once, rethrowing the task's exception; a loop ended otherwise
    // (the close box) has nothing to pass on.
    if (m_sync->IsPosted())
        m_sync->Wait();
    return result;
}
