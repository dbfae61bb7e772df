/*
 * Builds the About box: the program's name, two boxes of credits, the links, a drawn picture and a
 * closing button. The helpers supply texts, picture and window flags; the constructor creates the
 * controls as children of the dialog and stacks them in its sizer. The order of the Add calls is
 * therefore the order on the screen.
 */
#include "AboutBoxDialog.h"

#include <wx/button.h>
#include <wx/dcmemory.h>
#include <wx/hyperlink.h>
#include <wx/statbmp.h>

#include "Widgets/pxStaticText.h"

namespace
{
// Where the links lead; kept together so that a build can point them elsewhere.
// "&&": a single one would mark a mnemonic.
const wxChar* const websiteLabel = L"Tavro Website && Forums";
const wxChar* const websiteUrl = L"https://tavro.example.org/";
const wxChar* const sourceLabel = L"Tavro source repository";
const wxChar* const sourceUrl = L"https://tavro.example.org/source";

// Built once per run and kept.
const wxString& developersText()
{
    static const wxString text = L"The Tavro team\n\nPrevious developers:\nThe original authors";
    return text;
}

const wxString& contributorsText()
{
    static const wxString text =
        L"Everyone who tested, reported and patched\n\nPlug-in specialists:\nThe plug-in authors";
    return text;
}

// The About picture, 380 by 180 pixels, drawn rather than carried: a controller outline on a
// gradient.
wxBitmap aboutPicture()
{
    wxBitmap bitmap(380, 180);
    wxMemoryDC dc(bitmap);
    dc.GradientFillLinear(wxRect(0, 0, 380, 180), wxColour(16, 32, 96), wxColour(40, 120, 200), wxSOUTH);
    dc.SetPen(wxPen(wxColour(230, 230, 240), 4));
    dc.SetBrush(wxBrush(wxColour(60, 60, 70)));
    // Spans x 90 to 290 and y 50 to 140; the buttons and the cross below are placed inside it.
    dc.DrawRoundedRectangle(90, 50, 200, 90, 36);
    dc.SetBrush(wxBrush(wxColour(230, 60, 60)));
    dc.DrawCircle(240, 80, 10);
    dc.SetBrush(wxBrush(wxColour(60, 200, 90)));
    dc.DrawCircle(260, 100, 10);
    dc.SetBrush(wxBrush(wxColour(230, 230, 240)));
    // The two bars form a cross: both are centred on (145, 93), as 125 + 40 / 2 = 140 + 10 / 2 =
    // 145 and 88 + 10 / 2 = 73 + 40 / 2 = 93.
    dc.DrawRectangle(125, 88, 40, 10);
    dc.DrawRectangle(140, 73, 10, 40);
    // The bitmap must be released from the drawing context before it is used elsewhere.
    dc.SelectObject(wxNullBitmap);
    return bitmap;
}

pxDialogFlags aboutFlags()
{
    return pxDialogFlags().WithResizeBorder().WithMinWidth(460);
}
} // namespace

AboutBoxDialog::AboutBoxDialog(wxWindow* parent)
    : wxDialogWithHelpers(parent, wxString::Format(_("About %s"), GetAppName()), aboutFlags())
{
    // Created first but shown near the bottom: its place comes from pictureRow, added further
    // down.
    m_bitmap_dualshock = new wxStaticBitmap(this, wxID_ANY, aboutPicture(), wxDefaultPosition, wxDefaultSize,
                                            wxBORDER_SUNKEN, L"staticBitmap");

    wxSizer& sizer = *GetSizer();
    sizer.AddSpacer(4);
    pxWrappedText& name = Text(GetAppName());
    SetBoldFont(&name);
    sizer.Add(&name, wxSizerFlags().Expand().Border(wxALL, 4));
    sizer.Add(&Text(_("A Playstation 2 Emulator")), wxSizerFlags().Expand().Border(wxALL, 4));

    auto* credits = new wxFlexGridSizer(2, 0, 4);
    // Spare width is shared 4 to 3: of 70 extra pixels the developers' column gets 40 and the
    // contributors' 30.
    credits->AddGrowableCol(0, 4);
    credits->AddGrowableCol(1, 3);
    const auto addBox = [&](const wxChar* heading, const wxString& list, int minWidth)
    {
        auto* box = new wxStaticBoxSizer(wxVERTICAL, this, wxEmptyString);
        pxWrappedText& title = Text(heading);
        SetBoldFont(&title);
        box->Add(&title, wxSizerFlags().Expand().Border(wxALL, 4));
        pxWrappedText& names = Text(list);
        SetMinimumWidth(&names, minWidth);
        box->Add(&names, wxSizerFlags().Expand().Border(wxALL, 4));
        credits->Add(box, wxSizerFlags().Expand());
    };
    addBox(L"Developers", developersText(), 240);
    addBox(L"Contributors", contributorsText(), 200);
    sizer.Add(credits, wxSizerFlags().Expand().Border(wxALL, 4));

    for (auto [label, url] : {std::pair{websiteLabel, websiteUrl}, std::pair{sourceLabel, sourceUrl}})
        sizer.Add(new wxHyperlinkCtrl(this, wxID_ANY, label, url, wxDefaultPosition, wxDefaultSize,
                                      wxHL_ALIGN_CENTRE | wxBORDER_NONE | wxHL_CONTEXTMENU, L"hyperlink"),
                  wxSizerFlags().Centre().Border(wxALL, 3));

    // Equal stretch on both sides keeps the picture centred at its own size when the dialog is
    // widened.
    auto* pictureRow = new wxBoxSizer(wxHORIZONTAL);
    pictureRow->AddStretchSpacer();
    pictureRow->Add(m_bitmap_dualshock);
    pictureRow->AddStretchSpacer();
    sizer.Add(pictureRow, wxSizerFlags().Expand().Border(wxALL, 4));

    // The standard OK id lets the usual dialog handling react to the click, so no handler is bound
    // here.
    sizer.Add(new wxButton(this, wxID_OK, L"I've seen enough", wxDefaultPosition, wxDefaultSize, 0,
                           wxDefaultValidator, L"button"),
              wxSizerFlags().Centre().Border(wxALL, 10));

    // A negative minimum height means none is set, and the present height stands in. The result is
    // at least 400: a height of 350 gives 400, one of 520 stays 520.
    const int minHeight = GetMinHeight() >= 0 ? GetMinHeight() : GetSize().GetHeight();
    SetMinSize(wxSize(GetMinWidth(), std::max(400, minHeight)));
}
