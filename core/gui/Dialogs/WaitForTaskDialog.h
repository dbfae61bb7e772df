#pragma once

#include <memory>

#include "Widgets/pxEvents.h"
#include "Widgets/wxDialogWithHelpers.h"

// Stays up while a task on another thread runs. The task stores any exception in the sync state,
// signals it and posts pxEvtType_TaskComplete to the dialog; ShowModal then rethrows what the task
// stored.
class WaitForTaskDialog : public wxDialogWithHelpers
{
    wxDECLARE_DYNAMIC_CLASS_NO_COPY(WaitForTaskDialog);

protected:
    std::unique_ptr<EventWaitState> m_sync;

public:
    explicit WaitForTaskDialog(const wxString& title = wxEmptyString,
                               const wxString& heading = wxEmptyString);

    EventWaitState& GetSyncState() { return *m_sync; }
    int ShowModal() override;

protected:
    void OnTaskComplete(wxCommandEvent& evt);
};
