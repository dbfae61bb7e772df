/*
 * Builds the page of per-game emulation fixes and copies its boxes to and from the application
 * settings. A fix number indexes the text table, the box array and the settings record alike, so
 * the three must keep the same order. A master box greys the individual boxes without touching
 * their ticks. The constructor reads the master switch only; the ticks come from LoadFromSettings,
 * and Apply writes both back.
 */
#include "App/AppConfig.h"
#include "CoreSettingsPanels.h"
#include "Utilities/Translation.h"

using namespace Panels;

namespace
{
// The texts are stored untranslated and translated when a page is constructed, so they follow the
// language in force at that moment.
struct FixText
{
    const wxChar* label;
    const wxChar* tooltipKey; // null: the tool tip is translated by its text
    const wxChar* tooltip;    // null: none
};

// By fix number.
const FixText fixTexts[GamefixConfig::Count] = {
    {L"VU Add Hack - Fixes Tri-Ace games boot crash.", nullptr,
     L"Games that need this hack to boot:\n * Star Ocean 3\n * Radiata Stories\n * Valkyrie Profile 2"},
    {L"VU Clip Flag Hack - For Persona games (SuperVU recompiler only!)", nullptr, nullptr},
    {L"FPU Compare Hack - For Digimon Rumble Arena 2.", nullptr, nullptr},
    {L"FPU Multiply Hack - For Tales of Destiny.", nullptr, nullptr},
    {L"FPU Negative Div Hack - For Gundam games.", nullptr, nullptr},
    {L"VU XGkick Hack - For Erementar Gerad.", nullptr, nullptr},
    {L"FFX videos fix - Fixes bad graphics overlay in FFX videos.", nullptr, nullptr},
    {L"EE timing hack - Multi purpose hack. Try if all else fails.", L".Tooltip:Gamefixes:EE Timing Hack",
     L"Known to affect following games:\n * Digital Devil Saga (Fixes FMV and crashes)\n * SSX (Fixes bad "
     L"graphics "
     L"and crashes)\n * Resident Evil: Dead Aim (Causes garbled textures)"},
    {L"Skip MPEG hack - Skips videos/FMVs in games to avoid game hanging/freezes.", nullptr, nullptr},
    {L"OPH Flag hack - Try if your game freezes showing the same frame.", L".Tooltip:Gamefixes:OPH Flag hack",
     L"Known to affect following games:\n * Bleach Blade Battler\n * Growlanser II and III\n * Wizardry"},
};
} // namespace

GameFixesPanel::GameFixesPanel(wxWindow* parent) : ApplicableSettingsPanel(parent, wxVERTICAL)
{
    auto* fixes = new wxStaticBoxSizer(wxVERTICAL, this, _("Gamefixes"));
    for (unsigned i = 0; i < GamefixConfig::Count; ++i)
    {
        const FixText& text = fixTexts[i];
        m_checkbox[i] = new pxDescribedCheck(this, wxGetTranslation(text.label));
        fixes->Add(m_checkbox[i], wxSizerFlags().Expand());
        // Row 7 (EE timing) has a key and is translated through it, row 0 has only a text, and row
        // 1 has neither and gets no tool tip. The key is tested first because rows with a key
        // carry a text as well.
        if (text.tooltipKey)
            m_checkbox[i]->SetToolTip(TranslateMessageKey(text.tooltipKey, text.tooltip));
        else if (text.tooltip)
            m_checkbox[i]->SetToolTip(wxGetTranslation(text.tooltip));
    }

    m_check_Enable = new pxDescribedCheck(
        this, _("Enable game fixes"),
        TranslateMessageKey(
            L".Panel:Gamefixes:Compat Warning",
            L"Gamefixes can fix wrong emulation in some games. However it can cause compatibility "
            L"or performance issues in other games.  You will need to turn off fixes manually when "
            L"changing games."));
    m_check_Enable->SetSubPadding(1);
    m_check_Enable->SetToolTip(_("The safest way to make sure that all game fixes are completely disabled."));

    // The sizer order puts the master box above the group, although it was created after the fix
    // boxes.
    GetSizer()->Add(m_check_Enable, wxSizerFlags().Expand().Border(wxALL, 4));
    GetSizer()->Add(fixes, wxSizerFlags().CentreHorizontal());

    // The master switch is read from the settings only here.
    m_check_Enable->SetValue(appConfig->EnableGameFixes);
    // Checkbox events of the individual fixes also travel up to this panel; binding by id keeps
    // them out of the handler.
    Bind(wxEVT_CHECKBOX, &GameFixesPanel::OnEnable_Toggled, this, m_check_Enable->GetId());
    // The handler runs only on an event, so the initial greying is applied by hand.
    EnableFixes();
}

// A greyed box keeps its tick and Apply still stores it, so switching the master box back on
// restores the earlier choice.
void GameFixesPanel::EnableFixes()
{
    for (pxDescribedCheck* box : m_checkbox)
        box->Enable(m_check_Enable->GetValue());
}

void GameFixesPanel::OnEnable_Toggled(wxCommandEvent& evt)
{
    EnableFixes();
    // Without Skip the event would end here and outer windows would not learn of the change.
    evt.Skip();
}

void GameFixesPanel::Apply()
{
    appConfig->EnableGameFixes = m_check_Enable->GetValue();
    for (unsigned i = 0; i < GamefixConfig::Count; ++i)
        appConfig->EmuOptions.Gamefixes.Set(i, m_checkbox[i]->GetValue());
    // The fixes chosen here replace the command line's from now on. The flag is the application's,
    // not the settings record's: a refusal of another page does not bring it back.
    commandLineOverrides.ApplyCustomGamefixes = false;
}

void GameFixesPanel::LoadFromSettings()
{
    for (unsigned i = 0; i < GamefixConfig::Count; ++i)
        m_checkbox[i]->SetValue(appConfig->EmuOptions.Gamefixes.Get(i));
}
