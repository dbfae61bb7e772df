/*
 * Provides sizing, alignment and text measuring for windows, wraps text into lines, and keeps
 * track of the busy cursor. Wrapped tool tips go from SetToolTipText through FormatToolTipText to
 * TextLineWrapper::Wrap, which measures the growing line and hands finished lines to its virtual
 * functions. The busy cursor is shared state: a stack of the kinds in force, a default for when
 * the stack is empty, and the kind last applied. Each Begin needs a matching End, which
 * BusyCursorScope provides by its lifetime.
 */
#include "wxGuiTools.h"

#include <vector>

#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/dcscreen.h>
#include <wx/settings.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/tooltip.h>
#include <wx/utils.h>
#include <wx/window.h>

namespace
{
constexpr int alignMask =
    wxALIGN_CENTRE_HORIZONTAL | wxALIGN_RIGHT | wxALIGN_BOTTOM | wxALIGN_CENTRE_VERTICAL;

bool isBreakChar(wxUniChar c)
{
    return c == L' ' || c == L',' || c == L'/';
}
} // namespace

// Fresh sizer flags carry no alignment, so the result has one alignment bit at most. Left and Top
// are the sizer's default and therefore clear the bits.
wxSizerFlags SizerFlagsFromAlign(pxAlign align, int proportion)
{
    wxSizerFlags flags(proportion);
    int bits = flags.GetFlags() & alignMask;
    switch (align)
    {
        case pxAlign::Centre:
            bits |= wxALIGN_CENTRE_HORIZONTAL;
            break;
        case pxAlign::Middle:
            bits |= wxALIGN_CENTRE_VERTICAL;
            break;
        case pxAlign::Left:
        case pxAlign::Top:
            bits = 0;
            break;
        case pxAlign::Right:
            // 0xD00 holds both centre bits and the bottom bit; clearing them leaves right as the
            // sole alignment. Bottom does the same with 0xB00, which holds the centre bits and
            // right.
            bits = (bits & ~0xD00) | wxALIGN_RIGHT;
            break;
        case pxAlign::Bottom:
            bits = (bits & ~0xB00) | wxALIGN_BOTTOM;
            break;
    }
    return flags.Align(bits);
}

wxWindow* SetMinimumWidth(wxWindow* window, int width)
{
    // The present minimum height is passed back unchanged; -1 stays "no minimum".
    window->SetMinSize(wxSize(width, window->GetMinHeight()));
    // A window with a sizer is fitted to the sizer's minimum, so that needs the width too. The
    // height passed is the one calculated from the present contents, and it becomes a lower bound
    // from here on.
    if (wxSizer* sizer = window->GetSizer())
        sizer->SetMinSize(wxSize(width, sizer->GetMinSize().GetHeight()));
    return window;
}

wxWindow* SetMinimumHeight(wxWindow* window, int height)
{
    window->SetMinSize(wxSize(window->GetMinWidth(), height));
    if (wxSizer* sizer = window->GetSizer())
        sizer->SetMinSize(wxSize(sizer->GetMinSize().GetWidth(), height));
    return window;
}

wxStaticText* CreateStaticText(wxWindow* parent, const wxString& text)
{
    return new wxStaticText(parent, wxID_ANY, text, wxDefaultPosition, wxDefaultSize, 0, L"staticText");
}

wxTextCtrl* CreateTextCtrl(wxWindow* parent, int digits)
{
    auto* ctrl = new wxTextCtrl(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_RIGHT,
                                wxDefaultValidator, L"text");
    FitWidthToDigits(ctrl, digits);
    return ctrl;
}

void FitWidthToDigits(wxWindow* window, int digits)
{
    // Measures one zero more than asked for. With zeros 8 pixels wide, 4 digits give 5 * 8 + 10 =
    // 50 pixels.
    const int width = MeasureTextExtent(window, wxString(L'0', digits + 1)).GetWidth() + 10;
    window->SetMinSize(wxSize(width, window->GetMinHeight()));
}

void SetWidthForDigits(wxSpinCtrl* spin)
{
    // Fixed at seven zeros whatever the control's range: with zeros 8 pixels wide, 56 + 28 = 84.
    const int width = MeasureTextExtent(spin, wxString(L'0', 7)).GetWidth() + 28;
    spin->SetMinSize(wxSize(width, spin->GetMinHeight()));
}

int GetLineHeight(const wxWindow* window)
{
    if (!window)
        return 0;
    wxClientDC dc(const_cast<wxWindow*>(window));
    dc.SetFont(window->GetFont().IsOk() ? window->GetFont() : *wxNORMAL_FONT);
    // Asks the device context and not the window: wxDialogWithHelpers::GetCharHeight calls this
    // function, so asking the window would recurse.
    return dc.GetCharHeight() + 1;
}

bool IsValidWindowPosition(const wxWindow& window, const wxPoint& pos)
{
    const wxRect screen(0, 0, wxSystemSettings::GetMetric(wxSYS_SCREEN_X),
                        wxSystemSettings::GetMetric(wxSYS_SCREEN_Y));
    // Just the top 32 pixels, at full width, must lie on the screen; the rest may hang below. On a
    // 1920 x 1080 screen a window 400 wide is accepted at (1500, 1000), but not at (1600, 1000),
    // where it would reach 2000.
    return screen.Contains(wxRect(pos, wxSize(window.GetSize().GetWidth(), 32)));
}

void SetBoldFont(wxWindow* window)
{
    wxFont font = window->GetFont();
    font.SetWeight(wxFONTWEIGHT_BOLD);
    window->SetFont(font);
}

wxString GetAppName()
{
    return wxTheApp ? wxTheApp->GetAppName() : wxString();
}

wxFont GetFixedFont(int pointSize, wxFontWeight weight)
{
    return wxFont(pointSize, wxFONTFAMILY_TELETYPE, wxFONTSTYLE_NORMAL, weight, false, L"DejaVu Sans Mono");
}

wxSize MeasureTextExtent(const wxWindow* window, const wxString& text)
{
    wxCoord width = 0, height = 0;
    if (window)
    {
        wxClientDC dc(const_cast<wxWindow*>(window));
        dc.SetFont(window->GetFont().IsOk() ? window->GetFont() : *wxNORMAL_FONT);
        dc.GetMultiLineTextExtent(text, &width, &height);
    }
    else
    {
        wxScreenDC dc;
        dc.SetFont(*wxNORMAL_FONT);
        dc.GetMultiLineTextExtent(text, &width, &height);
    }
    return wxSize(width, height);
}

// With a measure of one pixel per character and a width of 4, "ab cd" reaches "ab cd" (5 > 4),
// puts out "ab" and restarts at "cd"; "ab,cd" gives "ab," and "cd". Empty text puts out no line at
// all.
void TextLineWrapper::Wrap(const wxWindow* window, const wxString& text, int maxWidth)
{
    if (text.empty())
        return;

    const size_t length = text.length();
    wxString line;
    line.reserve(length + 12);
    // Where the last break character sits in the line as built (indentation included) and in the
    // text, or -1 when the line has none yet.
    long breakInLine = -1;
    size_t breakInText = 0;
    bool wrapped = false;

    size_t p = 0;
    for (;;)
    {
        // The break is reported when a further line begins, not when one ends, so the last line
        // gets none. The flag stays set on return: a second Wrap on the same object starts with a
        // break, and the line count goes on.
        if (m_eol)
        {
            m_eol = false;
            OnNewLine();
            breakInLine = -1;
            // A line feed in the text clears wrapped, so the line after it starts without
            // indentation.
            line = wrapped ? m_indent : wxString();
        }

        if (p == length || text[p] == L'\n')
        {
            wrapped = false;
            OnOutputLine(line);
            ++m_lineCount;
            m_eol = true;
            if (p == length)
                break;
            ++p;
            continue;
        }

        const wxUniChar c = text[p];
        if (isBreakChar(c))
        {
            // A blank at a cut is dropped; a comma or slash is part of the text (a path, a list)
            // and ends the line.
            breakInLine = long(line.length()) + (c == L' ' ? 0 : 1);
            breakInText = p;
        }
        line += c;

        // Without a break character in the line there is nowhere to cut, so an overlong word runs
        // on to the next one.
        if (maxWidth >= 0 && breakInLine >= 0 && m_measure(window, line).GetWidth() > maxWidth)
        {
            wrapped = true;
            OnOutputLine(line.Left(size_t(breakInLine)));
            ++m_lineCount;
            m_eol = true;
            // Goes back to just after the break character; what was read beyond it is read again
            // for the next line.
            p = breakInText + 1;
            continue;
        }
        ++p;
    }
}

wxString FormatToolTipText(const wxWindow* window, const wxString& text, TextExtentMeasure measure)
{
    if (!window)
        return text;
    // A screen 1920 wide allows 1440, so 600 applies; a screen 640 wide gives 480.
    const int width = std::min(600, int(wxSystemSettings::GetMetric(wxSYS_SCREEN_X) * 0.75));
    return pxTextWrapper(wxEmptyString, measure).Wrap(window, text, width).GetResult();
}

void SetToolTipText(wxWindow* window, const wxString& text)
{
    if (window)
        window->SetToolTip(FormatToolTipText(window, text));
}

namespace
{
// GUI thread only: the scopes and the utilities' GUI-thread waits push and pop it.
std::vector<int> g_busyStack;
// Shown while no scope is open.
int g_busyDefault = Cursor_NotBusy;
int g_busyShown = Cursor_NotBusy;

void applyCursor(int kind)
{
    // Recorded even without an application object, when no cursor is set.
    g_busyShown = kind;
    if (!wxTheApp)
        return;
    switch (kind)
    {
        case Cursor_KindaBusy:
        {
            // Kept until exit once made.
            static const wxCursor arrowWait(wxCURSOR_ARROWWAIT);
            wxSetCursor(arrowWait);
            break;
        }
        case Cursor_ReallyBusy:
            wxSetCursor(*wxHOURGLASS_CURSOR);
            break;
        default:
            wxSetCursor(wxNullCursor);
            break;
    }
}
} // namespace

BusyCursorScope::BusyCursorScope(int kind)
{
    Begin(kind);
}

BusyCursorScope::~BusyCursorScope()
{
    End();
}

void BusyCursorScope::Begin(int kind)
{
    int current = g_busyStack.empty() ? Cursor_NotBusy : g_busyStack.back();
    if (kind > current)
    {
        applyCursor(kind);
        current = kind;
    }
    // Pushes the kind in force, not the one asked for, so every Begin has one entry for End to
    // take off. Kinds 2 then 1 leave the stack at 2, 2.
    g_busyStack.push_back(current);
}

void BusyCursorScope::End()
{
    if (!wxTheApp || g_busyStack.empty())
        return;
    const int popped = g_busyStack.back();
    g_busyStack.pop_back();
    if (g_busyStack.empty())
        applyCursor(g_busyDefault);
    else if (g_busyStack.back() != popped)
        applyCursor(g_busyStack.back());
}

void BusyCursorScope::SetDefault(int kind)
{
    g_busyDefault = kind;
    // While a scope is open the new default waits; the outermost End applies it.
    if (g_busyStack.empty())
        applyCursor(kind);
}

int BusyCursorScope::GetDefault()
{
    return g_busyDefault;
}

int BusyCursorScope::GetShown()
{
    return g_busyShown;
}

bool BusyCursorScope::IsActive()
{
    return !g_busyStack.empty();
}

void BusyCursorScope::ResetDefault()
{
    if (g_busyDefault == Cursor_NotBusy)
        return;
    g_busyDefault = Cursor_NotBusy;
    if (g_busyStack.empty())
        applyCursor(Cursor_NotBusy);
}
