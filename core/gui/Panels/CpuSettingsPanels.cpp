/*
 * Builds two settings pages, one for the EE and IOP processors and one for VU0 and VU1, and moves
 * their choices to and from the CPU part of the live configuration. Each page puts two radio
 * groups above a nested panel of rounding, clamping and denormal options, which has its own Apply
 * and LoadFromSettings for its own fields. Loading turns stored flags into item numbers and
 * applying turns them back, so the order of the items in the lists is part of the logic. Restoring
 * defaults changes the controls alone; the configuration follows at the next Apply.
 */
#include <wx/button.h>
#include <wx/statline.h>

#include "App/AppConfig.h"
#include "CoreSettingsPanels.h"
#include "cpudetect.h"

using namespace Panels;

namespace
{
// Both pages ask this once, in their constructors, and keep the answer in m_hostHasSse2.
bool hostHasSse2(const HostCpuInfo& host)
{
    return (host.HostCpuFeatureBits & HostFeatureSse2) != 0;
}

// Hands out a reference into the live configuration, so a write through it needs no separate
// store. Each method fetches it anew instead of keeping it, so no page holds on to an older
// appConfig object.
CpuConfig& cpuConfig()
{
    return appConfig->EmuOptions.Cpu;
}

// The default of each processor group is item 1, the recompiler.
pxChoicePanel* addCpuGroup(wxWindow* parent, wxSizer& grid, const wxString& box,
                           const std::vector<RadioPanelItem>& items)
{
    // The static box sizer only frames the group, whose parent is the page. The grid takes
    // ownership of the sizer.
    auto* frame = new wxStaticBoxSizer(wxVERTICAL, parent, box);
    auto* group = new pxChoicePanel(parent, items);
    group->SetDefaultItem(1);
    group->Realize();
    frame->Add(group, wxSizerFlags().Expand().Border(wxALL, 4));
    grid.Add(frame, wxSizerFlags().Expand());
    return group;
}

// Item 1 when it can be chosen, else the interpreter.
void selectDefaultProcessor(pxChoicePanel& group)
{
    // The group is asked as well as the button because the EE page disables the group as a whole
    // and not item 1 by itself. A null button counts as one that cannot be chosen.
    wxRadioButton* recompiler = group.GetButton(1);
    group.SetSelection(recompiler && recompiler->IsEnabled() && group.IsEnabled() ? 1 : 0);
}

void restoreAdvancedDefaults(const wchar_t* name)
{
    // The pages keep no pointer to their advanced panel, so it is looked up by the name its
    // constructor set. The cast gives null when no window, or one of another type, is found, and
    // then nothing is reset. With no parent given the search covers all the application's windows,
    // so the two panels need different names.
    if (auto* options = dynamic_cast<AdvancedOptionsBase*>(wxWindow::FindWindowByName(name)))
        options->RestoreDefaults();
}

// The page's bottom: a line, the advanced options, a gap and "Restore Defaults" on the right.
void finishCpuPage(wxPanelWithHelpers& page, wxSizer& grid, AdvancedOptionsBase& advanced)
{
    wxSizer& sizer = *page.GetSizer();
    sizer.Add(&grid, wxSizerFlags().Expand());
    sizer.Add(new wxStaticLine(&page), wxSizerFlags().Expand().Border(wxALL, 4));
    sizer.Add(&advanced, wxSizerFlags().Expand().Border(wxALL, 4));
    sizer.AddSpacer(12);
    // Both pages bind OnRestoreDefaults to wxID_DEFAULT, so the id here and in their Bind calls
    // must stay the same.
    sizer.Add(new wxButton(&page, wxID_DEFAULT, _("Restore Defaults")), wxSizerFlags().Right());
}

// Only the column count is fixed, so the two groups a page adds fill one row. Equal proportions
// share spare width evenly.
wxFlexGridSizer* twoEqualColumns()
{
    auto* grid = new wxFlexGridSizer(2, 0, 0);
    grid->AddGrowableCol(0, 1);
    grid->AddGrowableCol(1, 1);
    return grid;
}
} // namespace

// --------------------------------------------------------------------------------------
//  AdvancedOptionsBase
// --------------------------------------------------------------------------------------

AdvancedOptionsBase::AdvancedOptionsBase(wxWindow* parent, const wxString& name, const wxString& frameLabel,
                                         const wxString& clamp2, const wxString& clamp3)
    : ApplicableSettingsPanel(parent, wxVERTICAL)
{
    m_RoundModeBox = new wxStaticBoxSizer(wxVERTICAL, this, _("Round Mode"));
    m_ClampModeBox = new wxStaticBoxSizer(wxVERTICAL, this, _("Clamping Mode"));
    m_Option_FTZ = new wxCheckBox(this, wxID_ANY, _("Flush to Zero"), wxDefaultPosition, wxDefaultSize, 0,
                                  wxDefaultValidator, L"check");
    m_Option_DAZ = new wxCheckBox(this, wxID_ANY, _("Denormals are Zero"), wxDefaultPosition, wxDefaultSize,
                                  0, wxDefaultValidator, L"check");

    m_RoundModePanel =
        new pxChoicePanel(this, {RadioPanelItem(_("Nearest")), RadioPanelItem(_("Negative")),
                                 RadioPanelItem(_("Positive")), RadioPanelItem(_("Chop / Zero"))});
    m_ClampModePanel = new pxChoicePanel(this, {RadioPanelItem(_("None")), RadioPanelItem(_("Normal")),
                                                RadioPanelItem(clamp2), RadioPanelItem(clamp3)});
    // Item 3 is "Chop / Zero" and item 1 is "Normal". RestoreDefaults selects the same numbers, so
    // both places have to change together.
    m_RoundModePanel->SetDefaultItem(3);
    m_ClampModePanel->SetDefaultItem(1);

    // The columns hold rounding, clamping, a narrow gap and the check boxes, and share spare width
    // 17:22:1:19. Cells fill in the order of the Add calls.
    auto* grid = new wxFlexGridSizer(4, 0, 0);
    grid->AddGrowableCol(0, 17);
    grid->AddGrowableCol(1, 22);
    grid->AddGrowableCol(2, 1);
    grid->AddGrowableCol(3, 19);

    m_RoundModeBox->Add(m_RoundModePanel, wxSizerFlags().Expand().Border(wxALL, 4));
    m_ClampModeBox->Add(m_ClampModePanel, wxSizerFlags().Expand().Border(wxALL, 4));
    auto* checks = new wxBoxSizer(wxVERTICAL);
    checks->AddSpacer(12);
    checks->Add(m_Option_FTZ, wxSizerFlags().Expand());
    checks->Add(m_Option_DAZ, wxSizerFlags().Expand());
    checks->AddSpacer(4);

    grid->Add(m_RoundModeBox, wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT | wxBOTTOM, 2));
    grid->Add(m_ClampModeBox, wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT | wxBOTTOM, 2));
    // Takes up the third cell; without it the check boxes would land in the gap column.
    grid->AddSpacer(1);
    grid->Add(checks, wxSizerFlags().Expand());
    GetSizer()->Add(grid, wxSizerFlags(1).Expand().Border(wxALL, 4));

    // restoreAdvancedDefaults searches for this name, so the literal given by the derived class
    // must match the one in the page's OnRestoreDefaults.
    SetName(name);
    AddStaticBox(frameLabel);
    m_RoundModePanel->Realize();
    m_ClampModePanel->Realize();
}

void AdvancedOptionsBase::RestoreDefaults()
{
    m_RoundModePanel->SetSelection(3);
    m_ClampModePanel->SetSelection(1);
    m_Option_DAZ->SetValue(true);
    m_Option_FTZ->SetValue(true);
}

// Rebuilds the word from DefaultMxcsr instead of editing the stored value, so bits without a
// control here go back to their default. Clamping has no place in the MXCSR, so its item number is
// returned for the derived class to spread over its own flags.
int AdvancedOptionsBase::ApplyMxcsr(SseMxcsr& word) const
{
    word.bitmask = DefaultMxcsr;
    // No table is needed because the items stand in the order of the MXCSR rounding field: 0
    // nearest, 1 down, 2 up, 3 toward zero.
    word.SetRoundMode(u32(m_RoundModePanel->GetSelection()));
    // Each bit is cleared before it is set, so the result does not depend on what DefaultMxcsr
    // holds there. Bit 6 is 0x40 and bit 15 is 0x8000; with both boxes ticked, 0x8040 is set.
    word.bitmask = (word.bitmask & ~(1u << 6)) | (m_Option_DAZ->GetValue() ? 1u << 6 : 0);
    word.bitmask = (word.bitmask & ~(1u << 15)) | (m_Option_FTZ->GetValue() ? 1u << 15 : 0);
    return m_ClampModePanel->GetSelection();
}

// The inverse of ApplyMxcsr, with the same bits and item numbers. The caller works out clampItem
// because the FPU and VU panels keep clamping in different flags.
void AdvancedOptionsBase::LoadMxcsr(const SseMxcsr& word, int clampItem)
{
    m_Option_FTZ->SetValue((word.bitmask & (1u << 15)) != 0);
    m_Option_DAZ->SetValue((word.bitmask & (1u << 6)) != 0);
    m_RoundModePanel->SetSelection(int(word.GetRoundMode()));
    m_ClampModePanel->SetSelection(clampItem);
}

// Treats both control words, whichever panel was applied. It has to come after the clamp flags are
// written, because NormalizeClampModes works on them as they then stand.
void AdvancedOptionsBase::FinishApply()
{
    CpuConfig& cpu = cpuConfig();
    cpu.FpuMxcsr.ClearExceptionFlags().MaskAllExceptions();
    cpu.VuMxcsr.ClearExceptionFlags().MaskAllExceptions();
    cpu.Recompiler.NormalizeClampModes();
}

// --------------------------------------------------------------------------------------
//  AdvancedOptionsFPU / AdvancedOptionsVU
// --------------------------------------------------------------------------------------

AdvancedOptionsFPU::AdvancedOptionsFPU(wxWindow* parent)
    : AdvancedOptionsBase(parent, L"AdvancedOptionsFPU", _("EE/FPU Advanced Recompiler Options"),
                          _("Extra + Preserve Sign"), _("Full"))
{
}

void AdvancedOptionsFPU::Apply()
{
    CpuConfig& cpu = cpuConfig();
    const int clamp = ApplyMxcsr(cpu.FpuMxcsr);
    // The levels are cumulative: item 2 sets the first two flags and leaves fpuFullMode false, and
    // item 0 clears all three.
    cpu.Recompiler.fpuOverflow = clamp >= 1;
    cpu.Recompiler.fpuExtraOverflow = clamp >= 2;
    cpu.Recompiler.fpuFullMode = clamp >= 3;
    FinishApply();
}

void AdvancedOptionsFPU::LoadFromSettings()
{
    const CpuConfig& cpu = cpuConfig();
    const RecompilerConfig& rec = cpu.Recompiler;
    // The strongest flag is tested first, so a stored fpuFullMode shows item 3 whatever the other
    // two hold.
    LoadMxcsr(cpu.FpuMxcsr, rec.fpuFullMode ? 3 : rec.fpuExtraOverflow ? 2 : rec.fpuOverflow ? 1 : 0);
}

AdvancedOptionsVU::AdvancedOptionsVU(wxWindow* parent)
    : AdvancedOptionsBase(parent, L"AdvancedOptionsVU", _("VU0 / VU1 Advanced Recompiler Options"),
                          _("Extra"), _("Extra + Preserve Sign"))
{
}

void AdvancedOptionsVU::Apply()
{
    CpuConfig& cpu = cpuConfig();
    const int clamp = ApplyMxcsr(cpu.VuMxcsr);
    // The same ladder as for the FPU, but its top step is vuSignOverflow: item 3 sets all three
    // flags, item 1 only vuOverflow.
    cpu.Recompiler.vuOverflow = clamp >= 1;
    cpu.Recompiler.vuExtraOverflow = clamp >= 2;
    cpu.Recompiler.vuSignOverflow = clamp >= 3;
    FinishApply();
}

void AdvancedOptionsVU::LoadFromSettings()
{
    const CpuConfig& cpu = cpuConfig();
    const RecompilerConfig& rec = cpu.Recompiler;
    // A stored vuExtraOverflow without vuOverflow still shows item 2, and the next Apply then
    // writes both as true.
    LoadMxcsr(cpu.VuMxcsr, rec.vuSignOverflow ? 3 : rec.vuExtraOverflow ? 2 : rec.vuOverflow ? 1 : 0);
}

// --------------------------------------------------------------------------------------
//  EeIopPanel
// --------------------------------------------------------------------------------------

EeIopPanel::EeIopPanel(wxWindow* parent, const HostCpuInfo& host)
    : ApplicableSettingsPanel(parent, wxVERTICAL), m_hostHasSse2(hostHasSse2(host))
{
    // The position is the meaning: Apply takes any nonzero item as "recompiler on", and the
    // default selection counts on item 1 being the recompiler.
    const std::vector<RadioPanelItem> ee = {
        RadioPanelItem(_("Interpreter"), wxEmptyString,
                       _("Quite possibly the slowest thing in the universe.")),
        RadioPanelItem(_("Recompiler"), wxEmptyString,
                       _("Performs just-in-time binary translation of 64-bit MIPS-IV machine code to x86.")),
    };
    const std::vector<RadioPanelItem> iop = {
        RadioPanelItem(_("Interpreter"), wxEmptyString,
                       _("Pretty slow; provided for diagnostic purposes only.")),
        RadioPanelItem(_("Recompiler"), wxEmptyString,
                       _("Performs just-in-time binary translation of 32-bit MIPS-I machine code to x86.")),
    };

    wxFlexGridSizer* grid = twoEqualColumns();
    m_panel_RecEE = addCpuGroup(this, *grid, L"EmotionEngine", ee);
    m_panel_RecIOP = addCpuGroup(this, *grid, L"IOP", iop);
    finishCpuPage(*this, *grid, *new AdvancedOptionsFPU(this));
    // Command events travel up from a button to its parents, so the page can catch the click by id
    // without keeping a pointer to the button.
    Bind(wxEVT_BUTTON, &EeIopPanel::OnRestoreDefaults, this, wxID_DEFAULT);
}

// Writes the two processor switches only; rounding and clamping are left to
// AdvancedOptionsFPU::Apply.
void EeIopPanel::Apply()
{
    RecompilerConfig& rec = cpuConfig().Recompiler;
    rec.EnableEE = m_panel_RecEE->GetSelection() != 0;
    rec.EnableIOP = m_panel_RecIOP->GetSelection() != 0;
}

void EeIopPanel::LoadFromSettings()
{
    const RecompilerConfig& rec = cpuConfig().Recompiler;
    // Without SSE2 the EE group is greyed out, but the stored choice is still set on it, and Apply
    // does not look at the enabled state.
    m_panel_RecEE->Enable(m_hostHasSse2);
    m_panel_RecEE->SetSelection(rec.EnableEE ? 1 : 0);
    m_panel_RecIOP->SetSelection(rec.EnableIOP ? 1 : 0);
}

void EeIopPanel::OnRestoreDefaults(wxCommandEvent& evt)
{
    selectDefaultProcessor(*m_panel_RecEE);
    selectDefaultProcessor(*m_panel_RecIOP);
    restoreAdvancedDefaults(L"AdvancedOptionsFPU");
    // Lets the click go on to handlers of the enclosing windows.
    evt.Skip();
}

// --------------------------------------------------------------------------------------
//  VuPanel
// --------------------------------------------------------------------------------------

VuPanel::VuPanel(wxWindow* parent, const HostCpuInfo& host)
    : ApplicableSettingsPanel(parent, wxVERTICAL), m_hostHasSse2(hostHasSse2(host))
{
    // One list serves both units. Apply and LoadFromSettings rely on its order: 0 interpreter, 1
    // microVU, 2 superVU.
    const std::vector<RadioPanelItem> vu = {
        RadioPanelItem(_("Interpreter"), wxEmptyString,
                       _("Vector Unit Interpreter. Slow and not very compatible. Only use for diagnostics.")),
        RadioPanelItem(_("microVU Recompiler"), wxEmptyString,
                       _("New Vector Unit recompiler with much improved compatibility. Recommended.")),
        RadioPanelItem(_("superVU Recompiler [legacy]"), wxEmptyString,
                       _("Useful for diagnosing bugs or clamping issues in the new mVU recompiler.")),
    };

    wxFlexGridSizer* grid = twoEqualColumns();
    m_panel_VU0 = addCpuGroup(this, *grid, L"VU0", vu);
    m_panel_VU1 = addCpuGroup(this, *grid, L"VU1", vu);
    finishCpuPage(*this, *grid, *new AdvancedOptionsVU(this));
    Bind(wxEVT_BUTTON, &VuPanel::OnRestoreDefaults, this, wxID_DEFAULT);
}

void VuPanel::Apply()
{
    RecompilerConfig& rec = cpuConfig().Recompiler;
    const int vu0 = m_panel_VU0->GetSelection();
    const int vu1 = m_panel_VU1->GetSelection();
    // Three items become two flags per unit: item 0 stores false and false, item 1 true and true,
    // item 2 true and false.
    rec.EnableVU0 = vu0 > 0;
    rec.UseMicroVU0 = vu0 == 1;
    rec.EnableVU1 = vu1 > 0;
    rec.UseMicroVU1 = vu1 == 1;
}

void VuPanel::LoadFromSettings()
{
    const RecompilerConfig& rec = cpuConfig().Recompiler;
    const bool sse2 = m_hostHasSse2;
    // Stored microVU without the unit's recompiler shows the interpreter.
    const auto item = [](bool micro, bool enabled) { return micro ? (enabled ? 1 : 0) : (enabled ? 2 : 0); };
    for (pxChoicePanel* group : {m_panel_VU0, m_panel_VU1})
    {
        group->Enable(sse2);
        group->EnableItem(1, sse2);
        group->EnableItem(2, sse2);
    }
    // For example, a unit that is enabled without microVU gives item 2. One with microVU set but
    // not enabled gives item 0, and applying that stores false for both flags.
    m_panel_VU0->SetSelection(item(rec.UseMicroVU0, rec.EnableVU0));
    m_panel_VU1->SetSelection(item(rec.UseMicroVU1, rec.EnableVU1));
}

void VuPanel::OnRestoreDefaults(wxCommandEvent& evt)
{
    // The enabled states set by LoadFromSettings decide the outcome: microVU on a host with SSE2,
    // the interpreter on one without.
    selectDefaultProcessor(*m_panel_VU0);
    selectDefaultProcessor(*m_panel_VU1);
    restoreAdvancedDefaults(L"AdvancedOptionsVU");
    evt.Skip();
}
