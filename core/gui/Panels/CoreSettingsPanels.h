/*
 * Declares the windows in which processor modes, game fixes, the GS window, speed hacks, frame
 * pacing and trace logs are edited. In the panels, LoadFromSettings moves values from the settings
 * to the controls and Apply moves them back, so an option has to be handled in both. The accessors
 * hand out the live controls by reference, so a value read through them may not have been applied
 * yet. CpuLogGroupPanel is a building block of TraceLogsPanel and exchanges its switches through a
 * mask passed to it.
 */
#pragma once

// The pages of the emulation settings dialog and of the trace-log dialog. Each is a settings panel:
// it fills its controls from the settings record and writes them back when its dialog's apply pass
// runs.

#include <memory>

#include "Widgets/ChoiceControls.h"
#include "SettingsPanels.h"
#include "System/Config.h"
#include "cpudetect.h"

// These types appear below only behind pointers and references, so declarations are enough here;
// code that calls into a returned control must include that control's own header.
class wxButton;
class wxChoice;
class wxSlider;
class wxSpinCtrl;
class wxTextCtrl;
class wxScrollEvent;
class pxWrappedText;
class BaseLogSource;
class IniAccess;

// SSE2 in the packed host feature word; the recompilers need it, and the processor pages offer them
// only on a host that has it.
constexpr u32 HostFeatureSse2 = 1u << 23;

namespace Panels
{
// --------------------------------------------------------------------------------------
//  CPU pages
// --------------------------------------------------------------------------------------

// The rounding mode, the clamping mode and the two denormal switches of one MXCSR word.
class AdvancedOptionsBase : public ApplicableSettingsPanel
{
public:
    // The window name lets the pages' "Restore Defaults" find the panel; clamp2 and clamp3 are the
    // unit's own clamping items after "None" and "Normal".
    AdvancedOptionsBase(wxWindow* parent, const wxString& name, const wxString& frameLabel,
                        const wxString& clamp2, const wxString& clamp3);

    // Declared once here and not overridden by the FPU and VU panels, so both go back to their
    // defaults through the same code.
    void RestoreDefaults();

    pxChoicePanel& RoundModePanel() { return *m_RoundModePanel; }
    pxChoicePanel& ClampModePanel() { return *m_ClampModePanel; }
    wxCheckBox& FlushToZero() { return *m_Option_FTZ; }
    wxCheckBox& DenormalsAreZero() { return *m_Option_DAZ; }

protected:
    // The word every Apply starts from: all exceptions masked, chop, FTZ and DAZ set.
    static constexpr u32 DefaultMxcsr = 0xFFC0;

    // The word from the controls; returns the clamping selection.
    int ApplyMxcsr(SseMxcsr& word) const;
    // The reverse of ApplyMxcsr. An MXCSR word has no bits for clamping, so the clamping item
    // travels beside it: as an argument here, as the return value there.
    void LoadMxcsr(const SseMxcsr& word, int clampItem);
    // Every Apply leaves both words with cleared flags and masked exceptions, and valid clamps.
    static void FinishApply();

    // None of these pointers has an initial value, so the constructor must set them before an
    // accessor dereferences them. They do not own anything: wxWidgets destroys child windows with
    // their parent and nested sizers with the sizer that holds them.
    wxStaticBoxSizer* m_RoundModeBox;
    wxStaticBoxSizer* m_ClampModeBox;
    pxChoicePanel* m_RoundModePanel;
    pxChoicePanel* m_ClampModePanel;
    wxCheckBox* m_Option_FTZ;
    wxCheckBox* m_Option_DAZ;
};

// Adds only the link to the settings; the controls and the conversion to and from an MXCSR word
// come from the base class.
class AdvancedOptionsFPU : public AdvancedOptionsBase
{
public:
    explicit AdvancedOptionsFPU(wxWindow* parent);
    void Apply() override;
    void LoadFromSettings() override;
};

// One set of rounding, clamping and denormal controls serves the vector units together, whereas
// VuPanel has a separate choice for VU0 and VU1.
class AdvancedOptionsVU : public AdvancedOptionsBase
{
public:
    explicit AdvancedOptionsVU(wxWindow* parent);
    void Apply() override;
    void LoadFromSettings() override;
};

class EeIopPanel : public ApplicableSettingsPanel
{
public:
    // The host record is a parameter that defaults to the running machine's, so the page can also
    // be built for a processor with other features.
    explicit EeIopPanel(wxWindow* parent, const HostCpuInfo& host = hostCpuInfo);
    void Apply() override;
    void LoadFromSettings() override;
    // Has to reach beyond this panel: the advanced options are a window of their own, found by
    // window name, so changing that name on one side only breaks the link.
    void OnRestoreDefaults(wxCommandEvent& evt);

    pxChoicePanel& EePanel() { return *m_panel_RecEE; }
    pxChoicePanel& IopPanel() { return *m_panel_RecIOP; }

protected:
    pxChoicePanel* m_panel_RecEE;
    pxChoicePanel* m_panel_RecIOP;
    // The answer of the SSE2 test is kept, not the host record. The mask 1u << 23 is 0x00800000,
    // so a feature word of 0x00800001 passes and 0x00000001 does not.
    bool m_hostHasSse2;
};

// Built like EeIopPanel, with the same host check, but its two choices concern VU0 and VU1 and can
// differ from each other.
class VuPanel : public ApplicableSettingsPanel
{
public:
    explicit VuPanel(wxWindow* parent, const HostCpuInfo& host = hostCpuInfo);
    void Apply() override;
    void LoadFromSettings() override;
    void OnRestoreDefaults(wxCommandEvent& evt);

    pxChoicePanel& Vu0Panel() { return *m_panel_VU0; }
    pxChoicePanel& Vu1Panel() { return *m_panel_VU1; }

protected:
    pxChoicePanel* m_panel_VU0;
    pxChoicePanel* m_panel_VU1;
    bool m_hostHasSse2;
};

// --------------------------------------------------------------------------------------
//  Game fixes
// --------------------------------------------------------------------------------------

class GameFixesPanel : public ApplicableSettingsPanel
{
public:
    explicit GameFixesPanel(wxWindow* parent);
    void Apply() override;
    void LoadFromSettings() override;
    // Separate from the toggle handler because wxCheckBox::SetValue sends no event: after the
    // master box is set in code, the fix boxes have to be brought into line by a direct call.
    void EnableFixes();

    pxDescribedCheck& MasterBox() { return *m_check_Enable; }
    // The index is not checked; it must be below GamefixConfig::Count.
    pxDescribedCheck& FixBox(unsigned index) { return *m_checkbox[index]; }

protected:
    void OnEnable_Toggled(wxCommandEvent& evt);

    // Sized by the settings record, so a fix added there lengthens the array, and the constructor
    // has to fill the new slot too; until then it holds an indeterminate pointer.
    pxDescribedCheck* m_checkbox[GamefixConfig::Count];
    pxDescribedCheck* m_check_Enable;
};

// --------------------------------------------------------------------------------------
//  GS window
// --------------------------------------------------------------------------------------

class GsWindowPanel : public ApplicableSettingsPanel
{
public:
    explicit GsWindowPanel(wxWindow* parent);
    void Apply() override;
    void LoadFromSettings() override;

    wxChoice& AspectRatio() { return *m_combo_AspectRatio; }
    // Width and height are free text, so the control itself does not guarantee a number; turning
    // the text into one is left to Apply.
    wxTextCtrl& WindowWidth() { return *m_text_WindowWidth; }
    wxTextCtrl& WindowHeight() { return *m_text_WindowHeight; }
    pxDescribedCheck& HideMouse() { return *m_check_HideMouse; }
    pxDescribedCheck& CloseOnEsc() { return *m_check_CloseGS; }
    pxDescribedCheck& SizeLock() { return *m_check_SizeLock; }
    pxDescribedCheck& VsyncBox() { return *m_check_VsyncEnable; }
    pxDescribedCheck& Fullscreen() { return *m_check_Fullscreen; }
    pxDescribedCheck& ExclusiveFullscreen() { return *m_check_ExclusiveFS; }

protected:
    wxChoice* m_combo_AspectRatio;
    wxTextCtrl* m_text_WindowWidth;
    wxTextCtrl* m_text_WindowHeight;
    pxDescribedCheck* m_check_CloseGS;
    pxDescribedCheck* m_check_SizeLock;
    pxDescribedCheck* m_check_VsyncEnable;
    pxDescribedCheck* m_check_Fullscreen;
    pxDescribedCheck* m_check_ExclusiveFS;
    pxDescribedCheck* m_check_HideMouse;
};

// --------------------------------------------------------------------------------------
//  Speed hacks
// --------------------------------------------------------------------------------------

class SpeedhacksPanel : public ApplicableSettingsPanel
{
public:
    explicit SpeedhacksPanel(wxWindow* parent);
    void Apply() override;
    void LoadFromSettings() override;

    pxDescribedCheck& MasterBox() { return *m_check_Enable; }
    wxSlider& EeSlider() { return *m_slider_eecycle; }
    wxSlider& VuSlider() { return *m_slider_vustealer; }
    pxWrappedText& EeLevelText() { return *m_msg_eecycle; }
    pxWrappedText& VuLevelText() { return *m_msg_vustealer; }
    pxDescribedCheck& IntcBox() { return *m_check_intc; }
    pxDescribedCheck& WaitLoopBox() { return *m_check_waitloop; }
    pxDescribedCheck& FastCdvdBox() { return *m_check_fastCDVD; }
    pxDescribedCheck& VuFlagBox() { return *m_check_vuFlagHack; }
    pxDescribedCheck& VuBlockBox() { return *m_check_vuBlockHack; }
    pxDescribedCheck& VuMinMaxBox() { return *m_check_vuMinMax; }

    // Static, because the text depends on the slider value alone and can be had without a panel.
    static wxString GetEEcycleSliderMsg(int val);
    static wxString GetVUcycleSliderMsg(int val);

protected:
    // Takes no value, unlike the static function that words the text. wxSlider::SetValue sends no
    // scroll event, so the text beside a slider needs renewing after the position is set in code
    // as well as after a scroll.
    void SetEEcycleSliderMsg();
    void SetVUcycleSliderMsg();
    void EnableStuff();
    // Takes the record as an argument, so the controls can be filled from one that is not the
    // current settings, such as a record of defaults.
    void LoadFrom(const SpeedhackConfig& hacks);

    void OnEnable_Toggled(wxCommandEvent& evt);
    void Defaults_Click(wxCommandEvent& evt);
    void Slider_Click(wxScrollEvent& evt);
    void EECycleRate_Scroll(wxScrollEvent& evt);
    void VUCycleRate_Scroll(wxScrollEvent& evt);

    wxFlexGridSizer* s_table;
    pxDescribedCheck* m_check_Enable;
    wxButton* m_button_Defaults;
    wxSlider* m_slider_eecycle;
    wxSlider* m_slider_vustealer;
    pxWrappedText* m_msg_eecycle;
    pxWrappedText* m_msg_vustealer;
    pxDescribedCheck* m_check_intc;
    pxDescribedCheck* m_check_waitloop;
    pxDescribedCheck* m_check_fastCDVD;
    pxDescribedCheck* m_check_vuFlagHack;
    pxDescribedCheck* m_check_vuBlockHack;
    pxDescribedCheck* m_check_vuMinMax;
};

// --------------------------------------------------------------------------------------
//  Frame limiter, frame skipping and GS output
// --------------------------------------------------------------------------------------

class FramelimiterPanel : public ApplicableSettingsPanel
{
public:
    explicit FramelimiterPanel(wxWindow* parent);
    void Apply() override;
    void LoadFromSettings() override;

    pxDescribedCheck& DisableLimiter() { return *m_check_LimiterDisable; }
    // The percentages are whole numbers, and a wxSpinCtrl holds its value within the range it was
    // given.
    wxSpinCtrl& NominalSpin() { return *m_spin_NominalPct; }
    wxSpinCtrl& SlomoSpin() { return *m_spin_SlomoPct; }
    wxSpinCtrl& TurboSpin() { return *m_spin_TurboPct; }
    // The base rates are text and not spin controls, so a fractional figure such as 59.94 can be
    // entered; as with any free text, the conversion can fail.
    wxTextCtrl& NtscText() { return *m_text_BaseNtsc; }
    wxTextCtrl& PalText() { return *m_text_BasePal; }

protected:
    pxDescribedCheck* m_check_LimiterDisable;
    wxSpinCtrl* m_spin_NominalPct;
    wxSpinCtrl* m_spin_SlomoPct;
    wxSpinCtrl* m_spin_TurboPct;
    wxTextCtrl* m_text_BaseNtsc;
    wxTextCtrl* m_text_BasePal;
};

class FrameskipPanel : public ApplicableSettingsPanel
{
public:
    explicit FrameskipPanel(wxWindow* parent);
    void Apply() override;
    void LoadFromSettings() override;

    // The mode is a choice apart from the two frame counts, so changing it need not disturb the
    // numbers already entered.
    pxChoicePanel& ModePanel() { return *m_radio_SkipMode; }
    wxSpinCtrl& FramesToDraw() { return *m_spin_FramesToDraw; }
    wxSpinCtrl& FramesToSkip() { return *m_spin_FramesToSkip; }

protected:
    wxSpinCtrl* m_spin_FramesToSkip;
    wxSpinCtrl* m_spin_FramesToDraw;
    pxChoicePanel* m_radio_SkipMode;
};

// Two independent switches; there is no master box above them as on the game fixes and speed hacks
// pages.
class GsOutputPanel : public ApplicableSettingsPanel
{
public:
    explicit GsOutputPanel(wxWindow* parent);
    void Apply() override;
    void LoadFromSettings() override;

    pxDescribedCheck& SynchronousMtgs() { return *m_check_SynchronousGS; }
    pxDescribedCheck& DisableOutput() { return *m_check_DisableOutput; }

protected:
    pxDescribedCheck* m_check_SynchronousGS;
    pxDescribedCheck* m_check_DisableOutput;
};

// --------------------------------------------------------------------------------------
//  Trace logs
// --------------------------------------------------------------------------------------

// A processor's trace group: its title switches the group (bit 0), and three sub-groups with
// titles of their own switch bits 1-3.
class CpuLogGroupPanel : public CheckableGroupBox
{
public:
    CpuLogGroupPanel(wxWindow* parent, const wxString& title, int minimumWidth);

    virtual wxSizer* GetGeneralSizer();
    // Sub-groups are requested by name, so callers do not depend on the member pointers or their
    // order.
    virtual CheckableGroupBox* GetSubGroupBox(const wxString& name);

    // Bits 0 and 2 set, a value of 5, turn on the title and one sub-group and leave the other two
    // sub-groups off.
    void LoadFromMask(const TraceFilters& mask);
    // Must pair each switch with the same bit as LoadFromMask; otherwise loading and applying
    // without a click would alter the settings.
    void StoreToMask(TraceFilters& mask) const;

protected:
    // A plain sizer and not a checkable box: what it holds has no group switch of its own and
    // hangs on the panel's title alone.
    wxStaticBoxSizer* m_general;
    CheckableGroupBox* m_disasm;
    CheckableGroupBox* m_registers;
    CheckableGroupBox* m_events;
};

class TraceLogsPanel : public ApplicableSettingsPanel
{
public:
    explicit TraceLogsPanel(wxWindow* parent);
    void Apply() override;
    void LoadFromSettings() override;

    pxDescribedCheck& MasterBox() { return *m_masterEnabler; }
    CpuLogGroupPanel& EeGroup() { return *m_eeSection; }
    CpuLogGroupPanel& IopGroup() { return *m_iopSection; }
    // Unchecked like FixBox: valid indexes run from 0 to TraceLogSourceCount - 1, which is 30, in
    // the order of TraceLogSourceAt.
    pxDescribedCheck& SourceBox(size_t index) { return *m_checks[index]; }

protected:
    void OnCheckBoxClicked(wxCommandEvent& evt);
    void SetGroupsEnabled();

    CpuLogGroupPanel* m_eeSection;
    CpuLogGroupPanel* m_iopSection;
    pxDescribedCheck* m_masterEnabler;
    // Owns just the array of pointers, allocated at run time; the boxes themselves are child
    // windows that wxWidgets destroys with their parent, so they must not be deleted through it.
    std::unique_ptr<pxDescribedCheck*[]> m_checks;
    // Starts false, so a panel in which nothing was clicked counts as unchanged.
    bool m_changed = false;
};
} // namespace Panels

// The trace-log sources in the order the trace-log page lists them and "TraceLogSources" stores
// them.
constexpr size_t TraceLogSourceCount = 31;
// Takes an index below TraceLogSourceCount, so the constant and the list behind this function have
// to change together. The stored switches are keyed by category and short name, so reordering the
// sources keeps them, while renaming one leaves its old entry unread.
BaseLogSource* TraceLogSourceAt(size_t index);

// The section "TraceLogSources": each source's switch under its category, ".", and short name.
void TraceLogSources_LoadSave(IniAccess& ini);
