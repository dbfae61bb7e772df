/*
 * Lays out the question asked after a failed assertion: the message, a read-only stack trace if
 * there is one, and a Yes/No/Ignore row. The parts stand in a one-column grid in the order they
 * are added. The row comes from pxAskConfirmation_ButtonPanel, whose handlers end the modal loop
 * with the pressed button's id, so the caller reads the answer from ShowModal.
 */
#include "AssertionDialog.h"

#include <wx/textctrl.h>

#include "ConfirmationDialogs.h"
#include "Widgets/pxStaticText.h"

AssertionDialog::AssertionDialog(const wxString& text, const wxString& stacktrace)
    : wxDialogWithHelpers(nullptr, _("Assertion Failure - ") + GetAppName(),
                          [&]
                          {
                              pxDialogFlags flags;
                              flags.SizerOrient = 0; // the grid below is the sizer
                              return flags.WithResizeBorder(!stacktrace.empty());
                          }())
{
    SetMinimumWidth(this, 720);

    auto* grid = new wxFlexGridSizer(1, 0, 0);
    grid->AddGrowableCol(0);
    // Row 1 is the trace, added after the message in row 0. Without a trace, row 1 would be the
    // question, which has no use for extra height.
    if (!stacktrace.empty())
        grid->AddGrowableRow(1);
    SetSizer(grid);

    grid->Add(&Heading(text), wxSizerFlags().Expand().Border(wxALL, 4));

    if (!stacktrace.empty())
    {
        auto* traceText = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                         wxTE_MULTILINE | wxTE_READONLY | wxTE_RICH2 | wxHSCROLL,
                                         wxDefaultValidator, L"text");
        const wxFont fixed = GetFixedFont(8, wxFONTWEIGHT_NORMAL);
        traceText->SetFont(fixed);
        traceText->SetDefaultStyle(wxTextAttr(wxNullColour, wxNullColour, fixed));
        traceText->WriteText(stacktrace);
        // Room for 18 lines with one pixel between them: a character height of 12 gives 18 * 13 =
        // 234 pixels.
        traceText->SetMinSize(wxSize(traceText->GetSize().GetWidth(), 18 * (traceText->GetCharHeight() + 1)));
        // Writing left the insertion point at the end; the trace should open at its first line.
        traceText->ShowPosition(0);
        traceText->SetInsertionPoint(0);
        grid->Add(traceText, wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT | wxTOP, 8));
    }

    grid->Add(&Heading(L"\nDo you want to stop the program [Yes/No]?\nOr press [Ignore] to suppress further "
                       L"assertions."),
              wxSizerFlags().Expand().Border(wxALL, 4));
    grid->Add(pxAskConfirmation_ButtonPanel(
                  *this, PopupButtons().Set(PopupButtons::Yes | PopupButtons::No | PopupButtons::Ignore)),
              wxSizerFlags().Centre().Border(wxALL, 10));

    if (wxWindow* yes = FindWindow(wxID_YES))
        yes->SetFocus();
}
