/*
 * Turns a set of button flags into a row of buttons and runs the dialog that holds them modally.
 * pxAskConfirmation_Show appends the row from pxAskConfirmation_ButtonPanel to the dialog's sizer,
 * settles the size and returns the id that ended the modal loop. Clicks pass through onAnyButton,
 * which makes ids such as Retry or Ignore into that result.
 */
#include "ConfirmationDialogs.h"

#include <wx/button.h>

#include "wxDialogWithHelpers.h"

namespace
{
void onAnyButton(wxDialogWithHelpers& dialog, wxCommandEvent& evt)
{
    // OK and Cancel go the base's way (close, then the library's handling); the others end the
    // modal loop with their own id.
    if (dialog.IsModal() && evt.GetId() != wxID_OK && evt.GetId() != wxID_CANCEL)
        dialog.EndModal(evt.GetId());
    else
        evt.Skip();
}
} // namespace

// The row follows the order of the tests below; an empty set gives an empty row.
wxSizer* pxAskConfirmation_ButtonPanel(wxDialogWithHelpers& dialog, const PopupButtons& buttons)
{
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    const auto add = [&](int id, const wxString& label = wxEmptyString)
    {
        auto* button = new wxButton(&dialog, id, label, wxDefaultPosition, wxDefaultSize, 0,
                                    wxDefaultValidator, L"button");
        button->Bind(wxEVT_BUTTON, [&dialog](wxCommandEvent& evt) { onAnyButton(dialog, evt); });
        row->Add(button, wxSizerFlags().Border(wxALL, 4));
    };
    // Adds no button by itself: Yes with AllowToAll gives "Yes" and "Yes to All", but no "No to
    // All".
    const bool toAll = buttons.Has(PopupButtons::AllowToAll);

    if (!buttons.CustomLabel.empty())
        add(pxID_CUSTOM, buttons.CustomLabel);
    if (buttons.Has(PopupButtons::OK))
        add(wxID_OK);
    if (buttons.Has(PopupButtons::Yes))
    {
        add(wxID_YES);
        if (toAll)
            add(wxID_YESTOALL, _("Yes to All"));
    }
    if (buttons.Has(PopupButtons::Abort))
        add(wxID_ABORT);
    if (buttons.Has(PopupButtons::Retry))
        add(wxID_RETRY);
    if (buttons.Has(PopupButtons::Reset))
        add(wxID_RESET, _("Reset"));
    if (buttons.Has(PopupButtons::Close))
        add(wxID_CLOSE);
    if (buttons.Has(PopupButtons::No))
    {
        add(wxID_NO);
        if (toAll)
            add(wxID_NOTOALL, _("No to All"));
    }
    if (buttons.Has(PopupButtons::Ignore))
        add(wxID_IGNORE, _("Ignore"));
    if (buttons.Has(PopupButtons::Cancel))
        add(wxID_CANCEL);
    return row;
}

int pxAskConfirmation_Show(const PopupButtons& buttons, wxDialogWithHelpers& dialog)
{
    dialog.GetSizer()->Add(pxAskConfirmation_ButtonPanel(dialog, buttons),
                           wxSizerFlags().Centre().Border(wxALL, 10));
    // A negative width means that no minimum was set. It must be settled before Fit, which
    // respects it.
    if (dialog.GetMinWidth() < 0)
        dialog.SetMinSize(wxSize(400, dialog.GetMinHeight()));
    dialog.Fit();
    return dialog.ShowModal();
}
