#pragma once

// The button rows of the system's questions: a dialog gets the buttons a PopupButtons set asks
// for and is shown modally until one of them ends it.

#include <wx/sizer.h>
#include <wx/string.h>

#include "Utilities/Types.h"

class wxDialogWithHelpers;

// The buttons of a popup. Bit 0x20 is carried along and makes no button.
class PopupButtons
{
public:
    enum : u32
    {
        OK = 0x01,
        Cancel = 0x02,
        Yes = 0x04,
        No = 0x08,
        AllowToAll = 0x10,
        Apply = 0x20,
        Abort = 0x40,
        Retry = 0x80,
        Ignore = 0x100,
        Reset = 0x200,
        Close = 0x400,
    };

    u32 bits = 0;
    wxString CustomLabel; // a button of its own, id 4998, when not empty

    PopupButtons() = default;
    PopupButtons& Set(u32 flags)
    {
        bits |= flags;
        return *this;
    }
    bool Has(u32 flag) const { return (bits & flag) != 0; }
};

// The id of the custom-labelled button.
constexpr int pxID_CUSTOM = 4998;

// Adds the buttons to the dialog in the fixed order (custom, OK, Yes, Yes to All, Abort, Retry,
// Reset, Close, No, No to All, Ignore, Cancel) and returns the row.
wxSizer* pxAskConfirmation_ButtonPanel(wxDialogWithHelpers& dialog, const PopupButtons& buttons);
// Adds the row to the dialog's sizer, fits it and shows it modally; the id of the button that
// ended it.
int pxAskConfirmation_Show(const PopupButtons& buttons, wxDialogWithHelpers& dialog);

// Adds a "Do not show this dialog again." box and the button row and shows the dialog modally,
// unless an answer stored under the disabler key in "/PopupDisablers" answers it. The id of the
// pressed or stored button; wxID_NONE when the stored answer names no button of the set.
int pxAskConfirmation(wxDialogWithHelpers& dialog, const PopupButtons& buttons, const wxString& disablerKey);

// The name a button's answer is stored under ("ok", "yestoall", ...; the custom label as written);
// empty for an id that is neither standard nor custom.
wxString ButtonIdToIdentifier(int id, const PopupButtons& buttons);
// The id of the button of the set whose identifier is the answer: -1 for an empty answer or the
// custom button (the popup is shown again), wxID_NONE when no button of the set matches.
int ParseStoredAnswer(const PopupButtons& buttons, const wxString& answer);
