/*
 * Builds three composite panels from plain wxWidgets controls and keeps their parts in step. A
 * described check re-sends its inner check box's event as its own, so owners can treat the panel
 * as one control. A choice panel only stores its items at first; Realize creates the buttons once,
 * and selecting, enabling and marking a default act on those buttons. A group box ties its other
 * children to the state of its title check box. The child windows belong to their parent, so the
 * raw pointers are not deleted here.
 */
#include "ChoiceControls.h"

#include "pxStaticText.h"

namespace
{
constexpr int expandAllBorders = wxEXPAND | wxALL;
}

pxDescribedCheck::pxDescribedCheck(wxWindow* parent, const wxString& label, const wxString& subtext)
    : wxPanelWithHelpers(parent, wxVERTICAL)
{
    m_checkbox = new wxCheckBox(this, wxID_ANY, label, wxDefaultPosition, wxDefaultSize, 0,
                                wxDefaultValidator, L"check");
    GetSizer()->Add(m_checkbox, 0, expandAllBorders, 4);

    if (!subtext.empty())
    {
        m_subtext = new pxWrappedText(this, subtext, wxALIGN_LEFT);
        // The spacer fills the first column as an indent of 23 pixels, and the growable second
        // column gives the text the remaining width.
        auto* grid = new wxFlexGridSizer(3, 0, 0);
        grid->AddGrowableCol(1);
        grid->AddSpacer(23);
        m_subItem = grid->Add(m_subtext, 0, wxEXPAND | wxBOTTOM, m_subPadding);
        GetSizer()->Add(grid, wxSizerFlags().Expand());
    }

    Bind(wxEVT_CHECKBOX, &pxDescribedCheck::OnCheckpartCommand, this, m_checkbox->GetId());
}

void pxDescribedCheck::OnCheckpartCommand(wxCommandEvent& evt)
{
    // Skipping lets the original event travel on, so a handler further up that does not filter by
    // id can see both events.
    evt.Skip();
    // Owners connect to the panel, not to the check box inside it.
    wxCommandEvent forwarded(evt);
    // The panel's id also keeps the copy from matching the binding made in the constructor, which
    // would call this handler again without end.
    forwarded.SetId(GetId());
    forwarded.SetEventObject(this);
    forwarded.Skip(false);
    GetEventHandler()->ProcessEvent(forwarded);
}

void pxDescribedCheck::SetToolTip(const wxString& tip)
{
    // The tip goes on the children because they, not the panel, are under the mouse.
    const wxString text = FormatToolTipText(this, tip);
    m_checkbox->SetToolTip(text);
    if (m_subtext)
        m_subtext->SetToolTip(text);
}

void pxDescribedCheck::SetSubPadding(int pad)
{
    // Without a sub-text the value is only stored. SetBorder does not lay the panel out again, so
    // a change shows at the next layout.
    m_subPadding = pad;
    if (m_subItem)
        m_subItem->SetBorder(pad);
}

pxChoicePanel::pxChoicePanel(wxWindow* parent, const std::vector<RadioPanelItem>& items)
    : wxPanelWithHelpers(parent, wxVERTICAL), m_buttonStrings(items)
{
}

void pxChoicePanel::Realize()
{
    // An empty item list leaves the panel unrealized; a second call must not create the buttons
    // twice.
    if (m_buttonStrings.empty() || m_IsRealized)
        return;
    m_IsRealized = true;
    m_objects.resize(m_buttonStrings.size());

    // Only the first button carries wxRB_GROUP: it opens the group that the following ones join,
    // and a second such flag would split the choices into two independent groups.
    for (size_t i = 0; i < m_buttonStrings.size(); ++i)
        m_objects[i].LabelObj =
            new wxRadioButton(this, wxID_ANY, m_buttonStrings[i].Label, wxDefaultPosition, wxDefaultSize,
                              i == 0 ? wxRB_GROUP : 0, wxDefaultValidator, L"radioButton");
    for (size_t i = 0; i < m_buttonStrings.size(); ++i)
        if (!m_buttonStrings[i].SubText.empty())
            m_objects[i].SubTextObj = new pxWrappedText(this, m_buttonStrings[i].SubText, wxALIGN_LEFT);

    for (size_t i = 0; i < m_buttonStrings.size(); ++i)
    {
        const RadioPanelItem& item = m_buttonStrings[i];
        RadioButtonObjects& objs = m_objects[i];
        GetSizer()->Add(objs.LabelObj, 0, expandAllBorders, 4);
        if (objs.SubTextObj)
        {
            GetSizer()->Add(objs.SubTextObj, 0, wxEXPAND | wxLEFT, m_Indentation);
            GetSizer()->AddSpacer(9 + m_padding.GetHeight());
        }
        if (!item.ToolTip.empty())
        {
            const wxString tip = FormatToolTipText(this, item.ToolTip);
            objs.LabelObj->SetToolTip(tip);
            if (objs.SubTextObj)
                objs.SubTextObj->SetToolTip(tip);
        }
    }
    // A default chosen before this point was only stored, so its mark is applied now.
    showDefault();
}

void pxChoicePanel::showDefault()
{
    // The initial -1 means no default. The negative test must come before the cast, and an index
    // past the end marks nothing.
    if (!m_IsRealized || m_DefaultIdx < 0 || size_t(m_DefaultIdx) >= m_objects.size())
        return;
    wxRadioButton* button = m_objects[m_DefaultIdx].LabelObj;
    wxFont bold = GetFont();
    bold.SetWeight(wxFONTWEIGHT_BOLD);
    button->SetFont(bold);
    button->SetForegroundColour(wxColour(20, 128, 40));
}

void pxChoicePanel::SetDefaultItem(int idx)
{
    if (idx == m_DefaultIdx)
        return;
    // The old default gets the panel's own font and colour back while its index is still known.
    // Passing -1 therefore just removes the mark.
    if (m_IsRealized && m_DefaultIdx >= 0 && size_t(m_DefaultIdx) < m_objects.size())
    {
        wxRadioButton* old = m_objects[m_DefaultIdx].LabelObj;
        old->SetFont(GetFont());
        old->SetForegroundColour(GetForegroundColour());
    }
    m_DefaultIdx = idx;
    showDefault();
}

// The result 0 can mean the first item, no checked button or an unrealized panel; callers cannot
// tell these apart.
int pxChoicePanel::GetSelection() const
{
    if (!m_IsRealized)
        return 0;
    for (size_t i = 0; i < m_objects.size(); ++i)
        if (m_objects[i].LabelObj->GetValue())
            return int(i);
    return 0;
}

void pxChoicePanel::SetSelection(int idx)
{
    // A negative index becomes a huge size_t, so GetButton returns null and nothing happens.
    if (wxRadioButton* button = GetButton(size_t(idx)))
        button->SetValue(true);
}

void pxChoicePanel::EnableItem(int idx, bool enable)
{
    if (wxRadioButton* button = GetButton(size_t(idx)))
        button->Enable(enable);
    if (pxWrappedText* text = GetSubText(size_t(idx)))
        text->Enable(enable);
}

CheckableGroupBox::CheckableGroupBox(wxWindow* parent, const wxString& title)
    : wxPanelWithHelpers(parent, wxVERTICAL)
{
    // The frame has no label of its own, since the check box serves as its title.
    m_frame = new wxStaticBoxSizer(wxVERTICAL, this, wxEmptyString);
    m_checkbox =
        new wxCheckBox(this, wxID_ANY, title, wxPoint(8, 0), wxDefaultSize, 0, wxDefaultValidator, L"check");
    GetSizer()->Add(m_checkbox);
    GetSizer()->Add(m_frame, wxSizerFlags().Expand());
    SetMinimumWidthOf(m_checkbox->GetSize().GetWidth() + 32);
    Bind(
        wxEVT_CHECKBOX, [this](wxCommandEvent& evt) { OnMainToggle(evt); }, m_checkbox->GetId());
}

void CheckableGroupBox::OnMainToggle(wxCommandEvent& evt)
{
    // The event is not skipped, so it stops at this panel; an override has to call
    // SetChildrenEnabled itself to keep the contents in step.
    SetChildrenEnabled(evt.IsChecked());
}

void CheckableGroupBox::SetChildrenEnabled(bool enable)
{
    for (wxWindow* child : GetChildren())
        if (child != m_checkbox)
            child->Enable(enable);
    // Keeps the tick right when code calls this directly. SetValue sends no event, so OnMainToggle
    // is not entered again.
    m_checkbox->SetValue(enable);
}

bool CheckableGroupBox::Enable(bool enable)
{
    const bool changed = wxPanelWithHelpers::Enable(enable);
    if (changed)
    {
        // The tick survives disabling and decides what comes back: with the box unticked,
        // Enable(false) and then Enable(true) leave the contents disabled.
        const bool inner = enable && m_checkbox->GetValue();
        for (wxWindow* child : GetChildren())
            if (child != m_checkbox)
                child->Enable(inner);
    }
    return changed;
}
