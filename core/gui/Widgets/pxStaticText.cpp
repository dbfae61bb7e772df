/*
 * Lays out and paints wrapped labels. A sizer asks DoGetBestSize, which picks a width from the
 * minimum widths of the window and its parents and measures the label wrapped to it. Painting
 * later wraps to the real width through UpdateWrapping, which keeps its result until the width or
 * the text changes, and hands the lines to WindowTextWriter. The best size is cached, so code that
 * changes the label, the measure or the wrapping must invalidate it.
 */
#include "pxStaticText.h"

#include <wx/dcclient.h>
#include <wx/settings.h>

#include "wxGuiTools.h"

namespace
{
// Wizards size their pages themselves; the width walk stops there. Looked up by name so that the
// library's advanced part is not needed here.
bool isWizard(const wxWindow* window)
{
    static const wxClassInfo* wizard = wxClassInfo::FindClass(L"wxWizard");
    return wizard && window->IsKindOf(wizard);
}

// Twice a fraction of an extent, in double precision: 2 * 0.08f * 500 is 79.99999... and truncates
// to 79, where float arithmetic would round it to 80 first.
int fractionOf(float fraction, int extent)
{
    return int(2.0 * double(fraction) * extent);
}
} // namespace

pxWrappedText::pxWrappedText(wxWindow* parent, const wxString& label, int align)
    : wxControl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE, wxDefaultValidator,
                L"control"),
      m_label(label), m_align(align)
{
    Bind(wxEVT_PAINT, &pxWrappedText::paintEvent, this);
}

pxHeadingText::pxHeadingText(wxWindow* parent, const wxString& label)
    : pxWrappedText(parent, label, wxALIGN_CENTRE)
{
    m_paddingPixH = 4;
    // At a width of 500 the sides take 2 * 4 + 79 = 87, which leaves 413 for the text.
    m_paddingPctH = 0.08f;
}

pxWrappedText& pxWrappedText::SetAutoWrap(bool autowrap)
{
    m_autowrap = autowrap;
    InvalidateBestSize();
    return *this;
}

void pxWrappedText::SetLabel(const wxString& label)
{
    const bool changed = label != m_label;
    if (changed)
    {
        m_label = label;
        Refresh();
    }
    // Forced when the text changed, since the width alone may still match the last wrap.
    if (UpdateWrapping(changed))
        Refresh();
    InvalidateBestSize();
}

bool pxWrappedText::Enable(bool enable)
{
    const bool changed = _parent::Enable(enable);
    if (changed)
        Refresh();
    return changed;
}

pxWrappedText& pxWrappedText::SetHeightInLines()
{
    m_heightInLines = 3;
    // With a line height of 16 and a vertical padding of 1 this reserves 3 * 16 + 2 = 50 pixels.
    // The line height is measured now, so the font must be set first.
    SetMinSize(wxSize(GetMinWidth(), 3 * GetLineHeight(this) + 2 * m_paddingPixV));
    return *this;
}

pxWrappedText& pxWrappedText::SetTextMeasure(TextExtentMeasure measure)
{
    m_measure = measure;
    m_wrappedWidth = -1; // the next paint wraps again
    InvalidateBestSize();
    Refresh();
    return *this;
}

bool pxWrappedText::UpdateWrapping(bool force)
{
    if (!m_autowrap)
        return false;
    const int width = GetSize().GetWidth();
    const int wrapWidth = width - 2 * m_paddingPixH - fractionOf(m_paddingPctH, width);
    if (!force && wrapWidth == m_wrappedWidth)
        return false;
    m_wrappedWidth = wrapWidth;
    wxString wrapped;
    if (wrapWidth > 1)
        wrapped = pxTextWrapper(wxEmptyString, m_measure).Wrap(this, m_label, wrapWidth).GetResult();
    if (wrapped == m_wrappedLabel)
        return false;
    m_wrappedLabel = wrapped;
    return true;
}

wxSize pxWrappedText::DoGetBestSize() const
{
    wxSize best;
    if (m_autowrap)
    {
        // The narrowest positive minimum width wins, less 8 for each level up. With none on the
        // control, 400 on its parent and 380 on the grandparent, the candidates are 392 and 364,
        // so ideal is 364.
        int ideal = -1;
        int adjust = 0;
        for (const wxWindow* w = this; w; w = w->GetParent(), adjust += 8)
        {
            if (isWizard(w))
                break;
            const int candidate = w->GetMinWidth() - adjust;
            if (candidate > 0 && (ideal < 0 || candidate < ideal))
                ideal = candidate;
        }
        // No window gave a usable width: take 66% of the screen's. With 1920 pixels and three
        // windows walked, adjust is 24 and ideal is 1267 - 48 = 1219.
        if (ideal <= 0)
            ideal = int(wxSystemSettings::GetMetric(wxSYS_SCREEN_X) * 0.66) - 2 * adjust;
        const int wrapWidth = ideal - 2 * m_paddingPixH - fractionOf(m_paddingPctH, ideal);
        best = m_measure(this,
                         pxTextWrapper(wxEmptyString, m_measure).Wrap(this, m_label, wrapWidth).GetResult());
    }
    else
    {
        best = m_measure(this, m_label);
        best.x += 2 * m_paddingPixH + fractionOf(m_paddingPctH, best.x);
    }
    best.y += 2 * m_paddingPixV + fractionOf(m_paddingPctV, best.y);
    CacheBestSize(best);
    return best;
}

void pxWrappedText::DoSetSize(int x, int y, int width, int height, int sizeFlags)
{
    _parent::DoSetSize(x, y, width, height, sizeFlags);
    Refresh();
}

void pxWrappedText::paintEvent(wxPaintEvent&)
{
    // Created before the early return: a paint handler must make a paint DC even when it draws
    // nothing.
    wxPaintDC dc(this);
    if (dc.GetSize().GetWidth() < 1)
        return;
    dc.SetFont(GetFont().IsOk() ? GetFont() : *wxNORMAL_FONT);
    dc.SetTextForeground(IsEnabled() ? GetForegroundColour() : *wxLIGHT_GREY);

    if (m_autowrap)
        UpdateWrapping(false);
    const wxString& text = m_autowrap ? m_wrappedLabel : m_label;
    const wxSize extent = m_measure(this, text);

    WindowTextWriter writer(dc, m_align);
    const int height = dc.GetSize().GetHeight();
    if (m_align & wxALIGN_CENTRE_VERTICAL)
        writer.MoveTo(wxPoint(0, (height - extent.GetHeight()) / 2));
    else
        writer.MoveTo(wxPoint(0, int(m_paddingPctV * height) + m_paddingPixV));
    writer.WriteLines(text);
}

void WindowTextWriter::WriteLine(const wxString& line)
{
    wxCoord width = 0, height = 0;
    // An empty line has no height of its own; measuring a space keeps its row, and its width is
    // then set back to 0.
    m_dc.GetTextExtent(line.empty() ? wxString(L" ") : line, &width, &height);
    if (line.empty())
        width = 0;
    int x = m_curpos.x;
    if (m_align & wxALIGN_CENTRE_HORIZONTAL)
        x = (m_dc.GetSize().GetWidth() - width) / 2;
    else if (m_align & wxALIGN_RIGHT)
        x = m_dc.GetSize().GetWidth() - width;
    m_dc.DrawText(line, x, m_curpos.y);
    m_curpos.y += height + m_leading;
}

void WindowTextWriter::WriteLines(const wxString& text)
{
    size_t start = 0;
    for (;;)
    {
        const size_t lf = text.find(L'\n', start);
        // A trailing line feed adds an empty last line, and an empty text still writes one empty
        // line.
        WriteLine(text.substr(start, lf == wxString::npos ? wxString::npos : lf - start));
        if (lf == wxString::npos)
            break;
        start = lf + 1;
    }
}
