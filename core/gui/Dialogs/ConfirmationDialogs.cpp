/*
 * Builds the button row of a popup, shows the popup modally and remembers the answer if the user
 * asks for that. pxAskConfirmation first looks for a stored answer in the configuration and shows
 * the dialog when there is none it can use. A new answer is stored by name, written by
 * ButtonIdToIdentifier and matched again by ParseStoredAnswer. Those names live in users'
 * configuration files, so renaming one makes older stored answers unrecognisable. The row builder
 * and hasButton must agree on which flags produce which button.
 */
#include "ConfirmationDialogs.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/config.h>
#include <wx/tokenzr.h>

#include "App/AppConfig.h"
#include "Widgets/wxDialogWithHelpers.h"

namespace
{
// A dialog that is not modal has no loop to end, so there all its buttons take the base's way.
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

wxSizer* pxAskConfirmation_ButtonPanel(wxDialogWithHelpers& dialog, const PopupButtons& buttons)
{
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    // The button is a child of the dialog and the sizer merely places it, so the dialog captured
    // by reference outlives the handler.
    const auto add = [&](int id, const wxString& label = wxEmptyString)
    {
        auto* button = new wxButton(&dialog, id, label, wxDefaultPosition, wxDefaultSize, 0,
                                    wxDefaultValidator, L"button");
        button->Bind(wxEVT_BUTTON, [&dialog](wxCommandEvent& evt) { onAnyButton(dialog, evt); });
        row->Add(button, wxSizerFlags().Border(wxALL, 4));
    };
    // This flag makes no button by itself; it adds a second one beside Yes and beside No. Yes |
    // AllowToAll gives Yes and Yes to All, while OK | AllowToAll gives just OK.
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
    // A minimum width the caller has set is kept; 400 is for dialogs that have none.
    if (dialog.GetMinWidth() < 1)
        dialog.SetMinSize(wxSize(400, dialog.GetMinHeight()));
    dialog.GetSizer()->Add(pxAskConfirmation_ButtonPanel(dialog, buttons),
                           wxSizerFlags().Centre().Border(wxTOP, 8));
    // The first of these that exists takes the focus. A Yes/No popup therefore starts on No, the
    // more cautious answer. The cast passes over a window that has the id but is no button.
    for (int id : {wxID_OK, wxID_NO, wxID_CLOSE, wxID_RETRY})
        if (wxWindow* button = dialog.FindWindow(id); button && dynamic_cast<wxButton*>(button))
        {
            button->SetFocus();
            break;
        }
    // Fitting has to follow the adding of the row, or the size would not account for the buttons.
    dialog.Fit();
    return dialog.ShowModal();
}

// --------------------------------------------------------------------------------------
//  Popup disablers
// --------------------------------------------------------------------------------------

namespace
{
// Ids below the library's standard ones are the custom button's.
constexpr int firstStandardId = 5000;

// Whether a button id belongs to the set; the custom button is any id below 5000.
bool hasButton(const PopupButtons& buttons, int id)
{
    switch (id)
    {
        case wxID_OK:
            return buttons.Has(PopupButtons::OK);
        case wxID_CANCEL:
            return buttons.Has(PopupButtons::Cancel);
        case wxID_APPLY:
            return buttons.Has(PopupButtons::Apply);
        case wxID_YES:
            return buttons.Has(PopupButtons::Yes);
        case wxID_NO:
            return buttons.Has(PopupButtons::No);
        // The "to all" ids need both flags, as in the button row. For a plain Yes | No set, a
        // stored "yestoall" is thus no valid answer.
        case wxID_YESTOALL:
            return buttons.Has(PopupButtons::Yes) && buttons.Has(PopupButtons::AllowToAll);
        case wxID_NOTOALL:
            return buttons.Has(PopupButtons::No) && buttons.Has(PopupButtons::AllowToAll);
        case wxID_ABORT:
            return buttons.Has(PopupButtons::Abort);
        case wxID_RETRY:
            return buttons.Has(PopupButtons::Retry);
        case wxID_IGNORE:
            return buttons.Has(PopupButtons::Ignore);
        case wxID_RESET:
            return buttons.Has(PopupButtons::Reset);
        case wxID_CLOSE:
            return buttons.Has(PopupButtons::Close);
        default:
            return id < firstStandardId && !buttons.CustomLabel.empty();
    }
}

const wxChar* const disablersGroup = L"/PopupDisablers";

// The stored value under the key, "enabled" when there is none; reading never writes the default.
wxString readDisabler(wxConfigBase& config, const wxString& key)
{
    config.SetPath(disablersGroup);
    // The mode is saved and put back, as the configuration object is shared and other readers may
    // rely on recorded defaults.
    const bool recordDefaults = config.IsRecordingDefaults();
    config.SetRecordDefaults(false);
    const wxString value = config.Read(key, L"enabled");
    config.SetRecordDefaults(recordDefaults);
    // The path ends at the root whatever it was before, so a caller must not count on a path it
    // set earlier.
    config.SetPath(L"/");
    return value;
}
} // namespace

// Without a custom label, an id below 5000 also gives an empty string, which pxAskConfirmation
// takes as nothing to store.
wxString ButtonIdToIdentifier(int id, const PopupButtons& buttons)
{
    switch (id)
    {
        case wxID_CLOSE:
            return L"close";
        case wxID_OK:
            return L"ok";
        case wxID_CANCEL:
            return L"cancel";
        case wxID_APPLY:
            return L"apply";
        case wxID_YES:
            return L"yes";
        case wxID_NO:
            return L"no";
        case wxID_RESET:
            return L"reset";
        case wxID_YESTOALL:
            return L"yestoall";
        case wxID_NOTOALL:
            return L"notoall";
        case wxID_ABORT:
            return L"abort";
        case wxID_RETRY:
            return L"retry";
        case wxID_IGNORE:
            return L"ignore";
        default:
            return id < firstStandardId ? buttons.CustomLabel : wxString();
    }
}

// A name counts when its button is in the set now. A stored "yes" gives wxID_YES for Yes | No, but
// wxID_NONE for OK | Cancel, so an answer left from an earlier form of the popup does not choose a
// button the popup lacks.
int ParseStoredAnswer(const PopupButtons& buttons, const wxString& answer)
{
    if (answer.empty())
        return -1;
    for (int id : {int(wxID_OK), int(wxID_CANCEL), int(wxID_APPLY), int(wxID_YES), int(wxID_NO), int(wxID_YESTOALL),
                   int(wxID_NOTOALL), int(wxID_ABORT),
                   int(wxID_RETRY), int(wxID_IGNORE), int(wxID_RESET), pxID_CUSTOM})
        if (hasButton(buttons, id) && ButtonIdToIdentifier(id, buttons) == answer)
            return id == pxID_CUSTOM ? -1 : id;
    return wxID_NONE;
}

int pxAskConfirmation(wxDialogWithHelpers& dialog, const PopupButtons& buttons, const wxString& disablerKey)
{
    wxConfigBase* config = CurrentConfig();
    if (config)
    {
        // Lower-cased as a whole, so a custom label with capitals never matches again (-3), which
        // the callers with a custom button take as its action.
        const wxArrayString pieces =
            wxStringTokenize(readDisabler(*config, disablerKey).Lower(), L",", wxTOKEN_RET_EMPTY_ALL);
        // "disabled,ok" splits into two pieces and answers with wxID_OK. The default "enabled" is
        // a single piece, so the dialog is shown. "disabled," has an empty second piece, which
        // parses to -1 and also shows it. A wxID_NONE is returned to the caller without showing
        // anything.
        if (pieces.size() >= 2 && (pieces[0] == L"disabled" || pieces[0] == L"off" || pieces[0] == L"no"))
            if (const int stored = ParseStoredAnswer(buttons, pieces[1]); stored != -1)
                return stored;
    }

    // Stays null without a configuration, as an answer could not be kept; the test of config after
    // the dialog guards the access.
    wxCheckBox* disable = nullptr;
    if (config)
    {
        dialog.GetSizer()->Add(8, 8);
        disable = new wxCheckBox(&dialog, wxID_ANY, _("Do not show this dialog again."), wxDefaultPosition,
                                 wxDefaultSize, 0, wxDefaultValidator, L"DisablePopup");
        dialog.GetSizer()->Add(disable);
        // With OK alone there is no choice to remember, so the tip speaks just of hiding the
        // popup. One more flag or a custom label selects the other text.
        const bool okOnly = buttons.bits == PopupButtons::OK && buttons.CustomLabel.empty();
        disable->SetToolTip(okOnly ? _("The popup will not be shown again.  This setting can be undone from the "
                                       "settings panels.")
                                   : _("Disables this popup and whatever response you select here will be "
                                       "automatically used from now on."));
    }

    const int result = pxAskConfirmation_Show(buttons, dialog);

    // Ending the modal loop hides the dialog but does not destroy it, so the box can still be
    // read.
    if (config && disable->GetValue())
    {
        const wxString identifier = ButtonIdToIdentifier(result, buttons);
        if (!identifier.empty())
        {
            config->SetPath(disablersGroup);
            // Yes to All, for example, is stored as "disabled,yestoall".
            config->Write(disablerKey, L"disabled," + identifier);
            config->SetPath(L"/");
            // Written out at once, so that the answer survives even if the program does not end
            // normally.
            config->Flush();
        }
    }
    return result;
}
