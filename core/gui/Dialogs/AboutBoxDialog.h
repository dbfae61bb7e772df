#pragma once

#include "Widgets/wxDialogWithHelpers.h"

class wxStaticBitmap;

// The About box: who made the program, where to find it, and its picture. Modeless; found again by
// its window name while open.
class AboutBoxDialog : public wxDialogWithHelpers
{
protected:
    wxStaticBitmap* m_bitmap_dualshock;

public:
    explicit AboutBoxDialog(wxWindow* parent = nullptr);
    wxString WindowName() const override { return L"AboutBox"; }
};
