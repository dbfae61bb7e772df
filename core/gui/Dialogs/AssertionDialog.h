#pragma once

#include "Widgets/wxDialogWithHelpers.h"

// Asks whether to stop the program after a failed assertion: Yes stops, No goes on, Ignore
// silences every later assertion. Shown modally.
class AssertionDialog : public wxDialogWithHelpers
{
public:
    AssertionDialog(const wxString& text, const wxString& stacktrace);
};
