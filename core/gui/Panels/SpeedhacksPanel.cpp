/*
 * Builds the speedhack settings page and moves its values between the controls and appConfig.
 * LoadFrom fills the controls from a given set of hacks: the stored set in LoadFromSettings, a
 * freshly constructed one in Defaults_Click. Apply writes the controls back, and until then the
 * stored hacks stay untouched. The level texts depend on their sliders and the enabled state of
 * both columns on the master check box, so a change of those controls needs the matching refresh.
 * The scroll and check box handlers do that for user input, LoadFrom for values set by code.
 */
#include <wx/button.h>
#include <wx/slider.h>
#include <wx/statline.h>

#include "App/AppConfig.h"
#include "CoreSettingsPanels.h"
#include "Utilities/Translation.h"
#include "Widgets/pxStaticText.h"

using namespace Panels;

namespace
{
constexpr int defaultsButtonId = wxID_DEFAULT; // 5108

// Takes the range first and the start value last, while wxSlider wants the start value before the
// range. The slider gets its parent here but no place in a sizer; the constructor adds it later.
wxSlider* addSlider(wxPanelWithHelpers& group, int minimum, int maximum, int initial)
{
    return new wxSlider(&group, wxID_ANY, initial, minimum, maximum, wxDefaultPosition, wxDefaultSize,
                        wxHORIZONTAL | wxSL_AUTOTICKS | wxSL_LABELS, wxDefaultValidator, L"slider");
}

// A red, centred, wrapped text with room for three lines.
pxWrappedText* addLevelText(wxPanelWithHelpers& group)
{
    pxHeadingText& text = group.Heading(wxEmptyString);
    text.SetForegroundColour(wxColour(L"Red"));
    // The text is empty at this point, and the messages differ in length. Reserving the height of
    // three lines keeps the controls below from moving when one message of up to three lines
    // replaces another.
    text.SetMinSize(wxSize(wxDefaultCoord, GetLineHeight(&text) * 3));
    return &text;
}

void setToolTip(wxWindow& window, const wxString& tip)
{
    window.SetToolTip(FormatToolTipText(&window, tip));
}

// Creates the check box and adds it to the group's sizer at once, so the order of the calls is the
// order on screen.
pxDescribedCheck* addHack(wxPanelWithHelpers& group, const wxString& label, const wxString& subtext,
                          const wxString& tooltip)
{
    auto* box = new pxDescribedCheck(&group, label, subtext);
    box->SetToolTip(tooltip);
    group.GetSizer()->Add(box, wxSizerFlags().Expand());
    return box;
}

wxPanelWithHelpers* addGroup(wxPanelWithHelpers& column, const wxString& label)
{
    auto* group = new wxPanelWithHelpers(&column, label);
    column.GetSizer()->Add(group, wxSizerFlags().Expand().Border(wxALL, 4));
    return group;
}
} // namespace

SpeedhacksPanel::SpeedhacksPanel(wxWindow* parent) : ApplicableSettingsPanel(parent, wxVERTICAL)
{
    m_check_Enable = new pxDescribedCheck(
        this, _("Enable speedhacks"),
        TranslateMessageKey(
            L".Panel:Speedhacks:Overview",
            L"Speedhacks usually improve emulation speed, but can cause glitches, broken audio, and "
            L"false FPS readings.  When having emulation problems, disable this panel first."));
    m_check_Enable->SetToolTip(
        _("A safe and easy way to make sure that all speedhacks are completely disabled."));
    m_check_Enable->SetSubPadding(1);

    // The columns are windows, not bare sizers, because EnableStuff switches a whole column with
    // one Enable call. The master check box is a child of the page itself and so stays usable
    // while they are disabled.
    auto* left = new wxPanelWithHelpers(this, wxVERTICAL);
    auto* right = new wxPanelWithHelpers(this, wxVERTICAL);
    left->SetMinimumWidthOf(300);
    right->SetMinimumWidthOf(300);

    // A child of the right column, so it is greyed out with the hacks. It is created here but
    // joins the sizer only after the groups, which puts it at the bottom.
    m_button_Defaults = new wxButton(right, defaultsButtonId, _("Restore Defaults"));
    setToolTip(*m_button_Defaults,
               _("Resets all speedhack options to their defaults, which consequently turns "
                 "them all OFF."));

    // EE cycle rate, left.
    wxPanelWithHelpers* eeGroup = addGroup(*left, _("EE Cyclerate [Not Recommended]"));
    // The slider counts from 1 where the stored rate counts from 0; LoadFrom and Apply convert
    // between the two.
    m_slider_eecycle = addSlider(*eeGroup, 1, 3, 1);
    m_msg_eecycle = addLevelText(*eeGroup);
    const wxString eeTip = TranslateMessageKey(L".Tooltip:Speedhacks:EECycleRate Slider",
                                               L"Setting higher values on this slider effectively reduces "
                                               L"the clock speed of the EmotionEngine's R5900 "
                                               L"core cpu, and typically brings big speedups to games that "
                                               L"fail to utilize the full potential of the "
                                               L"real PS2 hardware.");
    setToolTip(*m_slider_eecycle, eeTip);
    setToolTip(*m_msg_eecycle, eeTip);
    eeGroup->GetSizer()->Add(m_slider_eecycle, wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT, 8));
    eeGroup->GetSizer()->Add(m_msg_eecycle, wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT, 8));

    // VU cycle stealing, right.
    wxPanelWithHelpers* vuGroup = addGroup(*right, _("VU Cycle Stealing [Not Recommended]"));
    // This range is the stored value itself, with 0 meaning no stealing, so LoadFrom and Apply use
    // it without an offset.
    m_slider_vustealer = addSlider(*vuGroup, 0, 3, 0);
    m_msg_vustealer = addLevelText(*vuGroup);
    const wxString vuTip = TranslateMessageKey(
        L".Tooltip:Speedhacks:VUCycleStealing Slider",
        L"This slider controls the amount of cycles the VU unit steals from the EmotionEngine.  Higher "
        L"values "
        L"increase the number of cycles stolen from the EE for each VU microprogram the game runs.");
    setToolTip(*m_slider_vustealer, vuTip);
    setToolTip(*m_msg_vustealer, vuTip);
    vuGroup->GetSizer()->Add(m_slider_vustealer, wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT, 8));
    vuGroup->GetSizer()->Add(m_msg_vustealer, wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT, 8));

    // microVU hacks, right.
    wxPanelWithHelpers* mvuGroup = addGroup(*right, _("microVU Hacks"));
    m_check_vuFlagHack = addHack(
        *mvuGroup, _("mVU Flag Hack"),
        _("Good Speedup and High Compatibility; may cause garbage graphics, SPS, etc... [Recommended]"),
        TranslateMessageKey(
            L".Tooltip:Speedhacks:vuFlagHack",
            L"Updates Status Flags only on blocks which will read them, instead of all the time. "
            L"This is safe most of the time, and Zidod ID does something similar by default."));
    m_check_vuBlockHack =
        addHack(*mvuGroup, _("mVU Block Hack"),
                _("Good Speedup and High Compatibility; may cause garbage graphics, SPS, etc..."),
                TranslateMessageKey(
                    L".Tooltip:Speedhacks:vuBlockHack",
                    L"Assumes that very far into future blocks will not need old flag instance data. This "
                    L"should be pretty safe. It is unknown if this breaks any game..."));
    m_check_vuMinMax = addHack(
        *mvuGroup, _("mVU Min/Max Hack"),
        _("Small Speedup; may cause black screens, garbage graphics, SPS, etc... [Not Recommended]"),
        TranslateMessageKey(L".Tooltip:Speedhacks:vuMinMax",
                            L"Uses SSE's Min/Max Floating Point Operations instead of custom logical Min/Max "
                            L"routines. Known to break Gran Turismo 4, Tekken 5."));

    // Other hacks, left.
    wxPanelWithHelpers* otherGroup = addGroup(*left, _("Other Hacks"));
    m_check_intc =
        addHack(*otherGroup, _("Enable INTC Spin Detection"),
                _("Huge speedup for some games, with almost no compatibility side effects. [Recommended]"),
                TranslateMessageKey(
                    L".Tooltip:Speedhacks:INTC",
                    L"This hack works best for games that use the INTC Status register to wait for vsyncs, "
                    L"which includes primarily non-3D RPG titles. Games that do not use this method of "
                    L"vsync will see little or no speedup from this hack."));
    m_check_waitloop =
        addHack(*otherGroup, _("Enable Wait Loop Detection"),
                _("Moderate speedup for some games, with no known side effects. [Recommended]"),
                TranslateMessageKey(
                    L".Tooltip:Speedhacks:BIFC0",
                    L"Primarily targetting the EE idle loop at address 0x81FC0 in the kernel, this hack "
                    L"attempts to detect loops whose bodies are guaranteed to result in the same machine "
                    L"state for every iteration until a scheduled event triggers emulation of another "
                    L"unit.  After a single iteration of such loops, we advance to the time of the next "
                    L"event or the end of the processor's timeslice, whichever comes first."));
    m_check_fastCDVD = addHack(
        *otherGroup, _("Enable fast CDVD"), _("Fast disc access, less loading times. [Not Recommended]"),
        TranslateMessageKey(L".Tooltip:Speedhacks:fastCDVD",
                            L"Check HDLoader compatibility lists for known games that have issues with this. "
                            L"(Often marked as needing 'mode 1' or 'slow DVD'"));

    right->GetSizer()->AddSpacer(4);
    right->GetSizer()->Add(m_button_Defaults, wxSizerFlags().Right());

    // Two columns without gaps. Cells are filled from left to right, so the order of the two Add
    // calls below decides the sides, and the equal growth proportions share spare width evenly.
    s_table = new wxFlexGridSizer(2, 0, 0);
    s_table->AddGrowableCol(0, 1);
    s_table->AddGrowableCol(1, 1);
    s_table->Add(left, wxSizerFlags().Expand());
    s_table->Add(right, wxSizerFlags().Expand());

    wxSizer& sizer = *GetSizer();
    sizer.Add(m_check_Enable, wxSizerFlags().Expand());
    sizer.Add(
        new wxStaticLine(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL, L"staticLine"),
        wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT, 20));
    sizer.AddSpacer(4);
    sizer.Add(s_table, wxSizerFlags().Expand());

    // Scroll events of a slider are command events and travel up to the page, so one binding per
    // type serves both sliders. The type tag tells Bind which event class the handler takes, which
    // a plain wxEventType does not carry.
    for (const wxEventType type : {wxEVT_SCROLL_TOP, wxEVT_SCROLL_BOTTOM, wxEVT_SCROLL_LINEUP,
                                   wxEVT_SCROLL_LINEDOWN, wxEVT_SCROLL_PAGEUP, wxEVT_SCROLL_PAGEDOWN})
        Bind(wxEventTypeTag<wxScrollEvent>(type), &SpeedhacksPanel::Slider_Click, this);
    m_slider_eecycle->Bind(wxEVT_SCROLL_CHANGED, &SpeedhacksPanel::EECycleRate_Scroll, this);
    m_slider_vustealer->Bind(wxEVT_SCROLL_CHANGED, &SpeedhacksPanel::VUCycleRate_Scroll, this);
    // The id limits this to the master check box; without it the events of the hacks' check boxes,
    // which also travel up to the page, would run the handler too.
    Bind(wxEVT_CHECKBOX, &SpeedhacksPanel::OnEnable_Toggled, this, m_check_Enable->GetId());
    Bind(wxEVT_BUTTON, &SpeedhacksPanel::Defaults_Click, this, defaultsButtonId);
}

// Takes the slider position, not the stored rate: a stored rate of 1 is position 2 and gives the
// 33% text. Other values get the fixed, untranslated text, which the slider's range of 1 to 3
// keeps off the screen.
wxString SpeedhacksPanel::GetEEcycleSliderMsg(int val)
{
    switch (val)
    {
        case 1:
            return TranslateMessageKey(
                L".Panel:Speedhacks:EECycleX1",
                L"1 - Default cyclerate. This closely matches the actual speed of a real PS2 "
                L"EmotionEngine.");
        case 2:
            return TranslateMessageKey(
                L".Panel:Speedhacks:EECycleX2",
                L"2 - Reduces the EE's cyclerate by about 33%.  Mild speedup for most games "
                L"with high compatibility.");
        case 3:
            return TranslateMessageKey(
                L".Panel:Speedhacks:EECycleX3",
                L"3 - Reduces the EE's cyclerate by about 50%.  Moderate speedup, but *will* "
                L"cause stuttering audio on many FMVs.");
        default:
            return L"Unreachable Warning Suppressor!!";
    }
}

// Here position and stored value are the same number, so a stored 2 gives the moderate text. The
// default branch covers values outside the slider's range of 0 to 3.
wxString SpeedhacksPanel::GetVUcycleSliderMsg(int val)
{
    switch (val)
    {
        case 0:
            return TranslateMessageKey(L".Panel:Speedhacks:VUCycleStealOff",
                                       L"0 - Disables VU Cycle Stealing.  Most compatible setting!");
        case 1:
            return TranslateMessageKey(
                L".Panel:Speedhacks:VUCycleSteal1",
                L"1 - Mild VU Cycle Stealing.  Lower compatibility, but some speedup for most "
                L"games.");
        case 2:
            return TranslateMessageKey(
                L".Panel:Speedhacks:VUCycleSteal2",
                L"2 - Moderate VU Cycle Stealing.  Even lower compatibility, but significant "
                L"speedups in some games.");
        case 3:
            return TranslateMessageKey(
                L".Panel:Speedhacks:VUCycleSteal3",
                L"3 - Maximum VU Cycle Stealing.  Usefulness is limited, as this will cause "
                L"flickering visuals or slowdown in most games.");
        default:
            return L"Unreachable Warning Suppressor!!";
    }
}

void SpeedhacksPanel::SetEEcycleSliderMsg()
{
    m_msg_eecycle->SetLabel(GetEEcycleSliderMsg(m_slider_eecycle->GetValue()));
}

void SpeedhacksPanel::SetVUcycleSliderMsg()
{
    m_msg_vustealer->SetLabel(GetVUcycleSliderMsg(m_slider_vustealer->GetValue()));
}

void SpeedhacksPanel::EnableStuff()
{
    const bool enabled = m_check_Enable->GetValue();
    // The table holds just the two column panels, and disabling a window disables its children
    // too, so the hacks, the sliders and the defaults button follow together. The controls keep
    // their values, and Apply still stores them.
    for (wxSizerItem* item : s_table->GetChildren())
        if (wxWindow* window = item->GetWindow())
            window->Enable(enabled);
}

void SpeedhacksPanel::LoadFrom(const SpeedhackConfig& hacks)
{
    // The master switch is never restored to a default.
    m_check_Enable->SetValue(appConfig->EnableSpeedHacks);
    // A stored rate of 0 is shown as position 1 and a stored 2 as position 3, where the 50% text
    // belongs.
    m_slider_eecycle->SetValue(hacks.EECycleRate + 1);
    m_slider_vustealer->SetValue(hacks.VUCycleSteal);
    // A slider sends no scroll event when its value is set from code, so the texts must be
    // refreshed by hand. They read the sliders and therefore come after them.
    SetEEcycleSliderMsg();
    SetVUcycleSliderMsg();
    m_check_vuFlagHack->SetValue(hacks.vuFlagHack);
    m_check_vuBlockHack->SetValue(hacks.vuBlockHack);
    m_check_vuMinMax->SetValue(hacks.vuMinMax);
    m_check_intc->SetValue(hacks.IntcStat);
    m_check_waitloop->SetValue(hacks.WaitLoop);
    m_check_fastCDVD->SetValue(hacks.fastCDVD);
    EnableStuff();
    // Comes last because the new texts may need a different amount of space.
    Layout();
}

void SpeedhacksPanel::LoadFromSettings()
{
    LoadFrom(appConfig->EmuOptions.Speedhacks);
}

// Writes without checking, as the sliders' ranges and the check boxes leave no invalid input, and
// throws no refusal itself. The hacks go into appConfig, so if another panel refuses, the pass
// puts the old ones back.
void SpeedhacksPanel::Apply()
{
    appConfig->EnableSpeedHacks = m_check_Enable->GetValue();
    SpeedhackConfig& hacks = appConfig->EmuOptions.Speedhacks;
    // Position 3 becomes rate 2 and position 1 becomes 0, so the subtraction does not go below
    // zero before the cast to u8.
    hacks.EECycleRate = u8(m_slider_eecycle->GetValue() - 1);
    hacks.VUCycleSteal = u8(m_slider_vustealer->GetValue());
    hacks.WaitLoop = m_check_waitloop->GetValue();
    hacks.fastCDVD = m_check_fastCDVD->GetValue();
    hacks.IntcStat = m_check_intc->GetValue();
    hacks.vuFlagHack = m_check_vuFlagHack->GetValue();
    hacks.vuBlockHack = m_check_vuBlockHack->GetValue();
    hacks.vuMinMax = m_check_vuMinMax->GetValue();
    // The hacks stored here take effect from now on, whatever the command line said.
    commandLineOverrides.DisableSpeedhacks = false;
}

void SpeedhacksPanel::OnEnable_Toggled(wxCommandEvent& evt)
{
    EnableStuff();
    evt.Skip();
}

void SpeedhacksPanel::Defaults_Click(wxCommandEvent& evt)
{
    // Changes the controls only; the default hacks are stored when Apply runs.
    LoadFrom(SpeedhackConfig());
    evt.Skip();
}

void SpeedhacksPanel::Slider_Click(wxScrollEvent& evt)
{
    // The page can receive scroll events from other kinds of children, so the sender has to be
    // checked. Skip comes before the early return, so the event continues in either case.
    auto* slider = dynamic_cast<wxSlider*>(evt.GetEventObject());
    evt.Skip();
    if (!slider)
        return;
    const int value = slider->GetValue();
    const wxEventType type = evt.GetEventType();
    if (type == wxEVT_SCROLL_LINEUP || type == wxEVT_SCROLL_PAGEUP)
    {
        // Line and page events alike set the slider one below the value it reports, but not past
        // the minimum: the EE slider goes from 2 to 1, and with 1 reported nothing is set.
        if (value > slider->GetMin())
            slider->SetValue(value - 1);
    }
    else if (type == wxEVT_SCROLL_LINEDOWN || type == wxEVT_SCROLL_PAGEDOWN)
    {
        if (value < slider->GetMax())
            slider->SetValue(value + 1);
    }
    else if (type == wxEVT_SCROLL_TOP)
        slider->SetValue(slider->GetMin());
    else if (type == wxEVT_SCROLL_BOTTOM)
        slider->SetValue(slider->GetMax());
}

void SpeedhacksPanel::EECycleRate_Scroll(wxScrollEvent& evt)
{
    // Only the text follows the slider here; appConfig gets the new rate in Apply.
    SetEEcycleSliderMsg();
    evt.Skip();
}

void SpeedhacksPanel::VUCycleRate_Scroll(wxScrollEvent& evt)
{
    SetVUcycleSliderMsg();
    evt.Skip();
}
