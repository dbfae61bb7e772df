#pragma once

// Self-drawing text controls that wrap their label to the width their sizer gives them, and the
// writer that draws their lines.

#include <wx/control.h>
#include <wx/dc.h>

#include "wxGuiTools.h"

class pxWrappedText : public wxControl
{
    typedef wxControl _parent;

protected:
    wxString m_label;
    wxString m_wrappedLabel;
    int m_align;
    bool m_autowrap = true;
    int m_wrappedWidth = -1;
    int m_heightInLines = 1;
    int m_paddingPixH = 7;
    int m_paddingPixV = 1;
    float m_paddingPctH = 0.0f;
    float m_paddingPctV = 0.0f;
    TextExtentMeasure m_measure = MeasureTextExtent;

public:
    pxWrappedText(wxWindow* parent, const wxString& label, int align = wxALIGN_LEFT);

    void SetLabel(const wxString& label) override;
    wxString GetLabel() const override { return m_label; }
    bool Enable(bool enable = true) override;

    pxWrappedText& SetAutoWrap(bool autowrap);
    bool GetAutoWrap() const { return m_autowrap; }
    const wxString& GetWrappedLabel() const { return m_wrappedLabel; }
    pxWrappedText& SetHeightInLines();
    // Measures the label with another measure than the font's from the next wrap on.
    pxWrappedText& SetTextMeasure(TextExtentMeasure measure);

    // True when the wrapped text changed.
    bool UpdateWrapping(bool force);

protected:
    wxSize DoGetBestSize() const override;
    void DoSetSize(int x, int y, int width, int height, int sizeFlags = wxSIZE_AUTO) override;
    void paintEvent(wxPaintEvent& evt);
};

// A heading: centred both ways, wider margins that grow with the width.
class pxHeadingText : public pxWrappedText
{
public:
    pxHeadingText(wxWindow* parent, const wxString& label);
};

class WindowTextWriter
{
protected:
    wxDC& m_dc;
    int m_align;
    wxPoint m_curpos{0, 0};
    int m_leading = 0;

public:
    explicit WindowTextWriter(wxDC& dc, int align = wxALIGN_CENTRE) : m_dc(dc), m_align(align) {}
    virtual ~WindowTextWriter() = default;

    virtual void WriteLine(const wxString& line);
    void WriteLines(const wxString& text);

    WindowTextWriter& MoveTo(const wxPoint& pos)
    {
        m_curpos = pos;
        return *this;
    }
    WindowTextWriter& SetLeading(int leading)
    {
        m_leading = leading;
        return *this;
    }
    const wxPoint& GetPosition() const { return m_curpos; }

protected:
    virtual void OnFontChanged() {}
};
