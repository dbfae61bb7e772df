#pragma once

// Small window functions shared by every dialog and panel, the word wrapper behind wrapped texts
// and tool tips, and the busy-cursor stack.

#include <wx/font.h>
#include <wx/gdicmn.h>
#include <wx/sizer.h>
#include <wx/string.h>

class wxWindow;
class wxTextCtrl;
class wxStaticText;
class wxSpinCtrl;

// Alignment codes for SizerFlagsFromAlign.
enum class pxAlign
{
    Centre = 0, // horizontally
    Middle = 1, // vertically
    Left = 2,
    Right = 3,
    Top = 4,
    Bottom = 5,
};

wxSizerFlags SizerFlagsFromAlign(pxAlign align, int proportion = 0);

wxWindow* SetMinimumWidth(wxWindow* window, int width);
wxWindow* SetMinimumHeight(wxWindow* window, int height);
wxStaticText* CreateStaticText(wxWindow* parent, const wxString& text);
wxTextCtrl* CreateTextCtrl(wxWindow* parent, int digits);
void FitWidthToDigits(wxWindow* window, int digits);
void SetWidthForDigits(wxSpinCtrl* spin);
int GetLineHeight(const wxWindow* window);
bool IsValidWindowPosition(const wxWindow& window, const wxPoint& pos);
void SetBoldFont(wxWindow* window);
wxString GetAppName();

// The fixed-width font of the log window and the error details. Where the program was designed the
// face was one that is not found here; the teletype family gives DejaVu Sans Mono on Debian.
wxFont GetFixedFont(int pointSize = 8, wxFontWeight weight = wxFONTWEIGHT_NORMAL);

// The extent of a text in the window's font (the normal font without a window): lines are split at
// line feeds; the extent is the widest line by the sum of the line heights. The wrapped texts and
// the tool tips take their measure as a TextExtentMeasure, so that a caller may measure
// independently of the fonts the machine has.
using TextExtentMeasure = wxSize (*)(const wxWindow* window, const wxString& text);
wxSize MeasureTextExtent(const wxWindow* window, const wxString& text);

// Word wrapper: breaks at blanks, commas and slashes once a line is wider than the maximum width
// (a negative width only splits at line feeds). A blank a line is cut at is on neither line; a
// comma or slash stays at the end of the first; a word wider than the width stays whole.
class TextLineWrapper
{
protected:
    bool m_eol = false;
    int m_lineCount = 0;
    wxString m_indent; // put at the start of every continuation line made by wrapping
    TextExtentMeasure m_measure;

public:
    explicit TextLineWrapper(const wxString& indent = wxEmptyString,
                             TextExtentMeasure measure = MeasureTextExtent)
        : m_indent(indent), m_measure(measure)
    {
    }
    virtual ~TextLineWrapper() = default;

    void Wrap(const wxWindow* window, const wxString& text, int maxWidth);
    int GetLineCount() const { return m_lineCount; }

protected:
    virtual void OnOutputLine(const wxString& line) = 0;
    virtual void OnNewLine() = 0;
};

// The wrapper everything uses: the lines joined by line feeds.
class pxTextWrapper : public TextLineWrapper
{
    wxString m_result;

public:
    using TextLineWrapper::TextLineWrapper;
    pxTextWrapper& Wrap(const wxWindow* window, const wxString& text, int maxWidth)
    {
        TextLineWrapper::Wrap(window, text, maxWidth);
        return *this;
    }
    const wxString& GetResult() const { return m_result; }

protected:
    void OnOutputLine(const wxString& line) override { m_result += line; }
    void OnNewLine() override { m_result += L'\n'; }
};

// Tool tips are wrapped to min(600, screen width * 0.75) for the window's font.
wxString FormatToolTipText(const wxWindow* window, const wxString& text,
                           TextExtentMeasure measure = MeasureTextExtent);
void SetToolTipText(wxWindow* window, const wxString& text);

// The busy cursor: kinds 0 normal, 1 arrow with hourglass, 2 hourglass. Nested scopes never lower
// the kind shown; the outermost scope's end restores the default kind.
enum BusyCursorKind
{
    Cursor_NotBusy = 0,
    Cursor_KindaBusy = 1,
    Cursor_ReallyBusy = 2,
};

class BusyCursorScope
{
public:
    explicit BusyCursorScope(int kind = Cursor_ReallyBusy);
    ~BusyCursorScope();
    BusyCursorScope(const BusyCursorScope&) = delete;
    BusyCursorScope& operator=(const BusyCursorScope&) = delete;

    // The same as a scope's construction and destruction, for the utilities' GUI-thread waits.
    static void Begin(int kind);
    static void End();

    static void SetDefault(int kind);
    static int GetDefault();
    // The kind last applied to the cursor.
    static int GetShown();
    static bool IsActive();
    // The core thread's status changes end a lingering default.
    static void ResetDefault();
};
