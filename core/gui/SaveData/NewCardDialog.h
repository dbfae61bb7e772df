#pragma once

// The dialog that writes a blank memory card image for one slot of the memory card manager.

#include "Utilities/Path.h"
#include "Widgets/wxDialogWithHelpers.h"

class pxChoicePanel;
class pxDescribedCheck;

namespace Dialogs
{
class NewCardDialog : public wxDialogWithHelpers
{
public:
    // An empty folder or file name is taken from the slot's configured card file.
    NewCardDialog(wxWindow* parent, uint slot, const wxDirName& mcdpath,
                  const wxString& mcdfile = wxEmptyString);

    // The card's size in MB per item of the size choice, in order.
    static const uint SizesInMB[4];

    // What "Create" does: stores the compression setting, writes the card and alerts on failure.
    // True when the card was written.
    bool CreateCard();

    wxString GetCardPath() const;
    pxChoicePanel& GetSizeChoice() { return *m_radio_CardSize; }
    pxDescribedCheck& GetCompressCheck() { return *m_check_CompressNTFS; }

protected:
    void OnCreate(wxCommandEvent& evt);

    uint m_slot;
    wxDirName m_mcdpath;
    wxString m_mcdfile;
    pxChoicePanel* m_radio_CardSize = nullptr;
    pxDescribedCheck* m_check_CompressNTFS = nullptr;
};
} // namespace Dialogs
