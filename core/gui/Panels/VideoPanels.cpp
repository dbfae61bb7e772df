#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "App/AppConfig.h"
#include "CoreSettingsPanels.h"
#include "Utilities/Translation.h"
#include "Widgets/pxStaticText.h"

using namespace Panels;

namespace
{
// Room for the labelled frame the GS page puts around these panels.
constexpr int framePadding = 16;

// At least as wide as the digits plus the extra pixels.
void setMinimumWidthForDigits(wxWindow& window, int digits, int extra)
{
    const int width = window.GetTextExtent(wxString(L'0', digits)).GetWidth() + extra;
    // Never below what the toolkit needs to draw the control (GTK's spin buttons carry their arrows).
    const wxSize best = window.GetBestSize();
    window.SetMinSize(wxSize(std::max(width, best.GetWidth()), best.GetHeight()));
}

wxSpinCtrl* addSpin(wxWindow* parent, int minimum, int maximum)
{
    auto* spin = new wxSpinCtrl(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                wxSP_ARROW_KEYS, minimum, maximum, minimum, L"wxSpinCtrl");
    setMinimumWidthForDigits(*spin, 7, 28);
    return spin;
}

wxTextCtrl* addRateField(wxWindow* parent)
{
    auto* text = new wxTextCtrl(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_RIGHT,
                                wxDefaultValidator, L"text");
    setMinimumWidthForDigits(*text, 8, 10);
    return text;
}

// label, 5 pixels, control, unit, 5 pixels.
void addLimiterRow(wxWindow* parent, wxFlexGridSizer& grid, const wxString& label, wxWindow* control,
                   const wxString& unit)
{
    grid.Add(CreateStaticText(parent, label), wxSizerFlags().CentreVertical());
    grid.AddSpacer(5);
    grid.Add(control);
    grid.Add(CreateStaticText(parent, unit), wxSizerFlags().CentreVertical());
    grid.AddSpacer(5);
}

// 280 pixels, or wider where the rows of controls need it; the wrapped texts wrap to that width
// (with a fixed minimum they would ask for their whole unwrapped width).
void setMinimumWidth(wxPanelWithHelpers& panel, std::initializer_list<wxSizer*> rows)
{
    int width = 280;
    for (wxSizer* row : rows)
        width = std::max(width, row->CalcMin().GetWidth() + framePadding);
    panel.SetMinimumWidthOf(width);
}

pxWrappedText* centredText(wxPanelWithHelpers& panel, const wxString& text)
{
    return &panel.Text(text);
}
} // namespace

// --------------------------------------------------------------------------------------
//  FramelimiterPanel
// --------------------------------------------------------------------------------------

FramelimiterPanel::FramelimiterPanel(wxWindow* parent) : ApplicableSettingsPanel(parent, wxVERTICAL)
{
    m_check_LimiterDisable =
        new pxDescribedCheck(this, _("Disable Framelimiting"),
                             _("Useful for running benchmarks. Toggle this option in-game by "
                               "pressing F4."));
    m_check_LimiterDisable->SetToolTip(TranslateMessageKey(
        L".Tooltip:Framelimiter:Disable", L"Note that when Framelimiting is disabled, Turbo and SlowMotion "
                                          L"modes will not be available either."));

    m_spin_NominalPct = addSpin(this, 10, 1000);
    m_spin_SlomoPct = addSpin(this, 1, 1000);
    m_spin_TurboPct = addSpin(this, 10, 1000);
    m_text_BaseNtsc = addRateField(this);
    m_text_BasePal = addRateField(this);

    auto* scalars = new wxFlexGridSizer(5, 0, 0);
    addLimiterRow(this, *scalars, _("Base Framerate Adjust:"), m_spin_NominalPct, L"%");
    addLimiterRow(this, *scalars, _("Slow Motion Adjust:"), m_spin_SlomoPct, L"%");
    addLimiterRow(this, *scalars, _("Turbo Adjust:"), m_spin_TurboPct, L"%");
    for (int i = 0; i < 5; ++i)
        scalars->AddSpacer(15);

    auto* rates = new wxFlexGridSizer(5, 0, 0);
    addLimiterRow(this, *rates, _("NTSC Framerate:"), m_text_BaseNtsc, _("FPS"));
    addLimiterRow(this, *rates, _("PAL Framerate:"), m_text_BasePal, _("FPS"));

    wxSizer& sizer = *GetSizer();
    sizer.Add(m_check_LimiterDisable, wxSizerFlags().Expand());
    sizer.Add(scalars, wxSizerFlags().Expand());
    sizer.Add(rates, wxSizerFlags().Expand());
    sizer.AddSpacer(5);
    sizer.Add(
        centredText(*this, TranslateMessageKey(
                               L".Panel:Framelimiter:Heading",
                               L"The internal framelimiter regulates the speed of the virtual machine. "
                               L"Adjustment values below are in percentages of the default region-based "
                               L"framerate, which can also be configured below.")),
        wxSizerFlags().Expand());
    setMinimumWidth(*this, {scalars, rates});
    LoadFromSettings();
}

void FramelimiterPanel::LoadFromSettings()
{
    const AppConfig::FramerateOptions& rates = appConfig->Framerate;
    const GSConfig& gs = appConfig->EmuOptions.GS;
    m_check_LimiterDisable->SetValue(!gs.FrameLimitEnable);
    m_spin_NominalPct->SetValue(rates.NominalScalar.Raw);
    m_spin_TurboPct->SetValue(rates.TurboScalar.Raw);
    m_spin_SlomoPct->SetValue(rates.SlomoScalar.Raw);
    m_text_BaseNtsc->ChangeValue(gs.FramerateNTSC.ToString());
    m_text_BasePal->ChangeValue(gs.FrameratePAL.ToString());
}

void FramelimiterPanel::Apply()
{
    AppConfig::FramerateOptions& rates = appConfig->Framerate;
    GSConfig& gs = appConfig->EmuOptions.GS;
    gs.FrameLimitEnable = !m_check_LimiterDisable->GetValue();
    rates.NominalScalar = FixedInt(m_spin_NominalPct->GetValue());
    rates.TurboScalar = FixedInt(m_spin_TurboPct->GetValue());
    rates.SlomoScalar = FixedInt(m_spin_SlomoPct->GetValue());
    try
    {
        gs.FramerateNTSC = FixedInt::FromString(m_text_BaseNtsc->GetValue());
        gs.FrameratePAL = FixedInt::FromString(m_text_BasePal->GetValue());
    }
    catch (Exception::ParseError&)
    {
        Exception::CannotApplySettings refusal(this);
        refusal.SetDiagMsg(
            wxString::Format(L"Error while parsing either NTSC or PAL framerate settings.\n\tNTSC "
                             L"Input = %s\n\tPAL Input  = %s",
                             m_text_BaseNtsc->GetValue(), m_text_BasePal->GetValue()));
        refusal.SetUserMsg(
            _("Error while parsing either NTSC or PAL framerate settings.  Settings must be valid "
              "floating point numerics."));
        throw refusal;
    }
    rates.Sanity();
}

// --------------------------------------------------------------------------------------
//  FrameskipPanel
// --------------------------------------------------------------------------------------

FrameskipPanel::FrameskipPanel(wxWindow* parent) : ApplicableSettingsPanel(parent, wxVERTICAL)
{
    m_radio_SkipMode = new pxChoicePanel(
        this,
        {RadioPanelItem(_("Disabled [default]")), RadioPanelItem(_("Skip when on Turbo only")),
         RadioPanelItem(_("Constant skipping"), wxEmptyString,
                        _("Normal and Turbo limit rates skip frames.  Slow motion mode will still disable "
                          "frameskipping."))});
    m_radio_SkipMode->Realize();

    m_spin_FramesToDraw = addSpin(this, 0, 100);
    m_spin_FramesToSkip = addSpin(this, 0, 100);

    auto* counts = new wxFlexGridSizer(4, 0, 0);
    counts->Add(m_spin_FramesToDraw);
    counts->AddSpacer(10);
    counts->Add(CreateStaticText(this, _("Frames to Draw")), wxSizerFlags().CentreVertical());
    counts->AddSpacer(10);
    counts->Add(m_spin_FramesToSkip);
    counts->AddSpacer(10);
    counts->Add(CreateStaticText(this, _("Frames to Skip")), wxSizerFlags().CentreVertical());
    counts->AddSpacer(10);

    wxSizer& sizer = *GetSizer();
    sizer.Add(m_radio_SkipMode, wxSizerFlags().Expand());
    sizer.Add(counts, wxSizerFlags().Expand());
    sizer.Add(
        centredText(*this, TranslateMessageKey(L".Panel:Frameskip:Heading",
                                               L"Notice: Due to PS2 hardware design, precise frame skipping "
                                               L"is impossible. Enabling it will cause severe graphical "
                                               L"errors in some games.")),
        wxSizerFlags().Expand().Border(wxALL, 4));
    setMinimumWidth(*this, {counts});
    LoadFromSettings();
}

void FrameskipPanel::LoadFromSettings()
{
    const AppConfig::FramerateOptions& rates = appConfig->Framerate;
    const GSConfig& gs = appConfig->EmuOptions.GS;
    m_radio_SkipMode->SetSelection(rates.SkipOnLimit ? 2 : rates.SkipOnTurbo ? 1 : 0);
    m_spin_FramesToDraw->SetValue(gs.FramesToDraw);
    m_spin_FramesToSkip->SetValue(gs.FramesToSkip);
}

void FrameskipPanel::Apply()
{
    AppConfig::FramerateOptions& rates = appConfig->Framerate;
    GSConfig& gs = appConfig->EmuOptions.GS;
    gs.FramesToDraw = m_spin_FramesToDraw->GetValue();
    gs.FramesToSkip = m_spin_FramesToSkip->GetValue();
    const int mode = m_radio_SkipMode->GetSelection();
    rates.SkipOnLimit = mode == 2;
    rates.SkipOnTurbo = mode >= 1;
    rates.Sanity();
}

// --------------------------------------------------------------------------------------
//  GsOutputPanel
// --------------------------------------------------------------------------------------

GsOutputPanel::GsOutputPanel(wxWindow* parent) : ApplicableSettingsPanel(parent, wxVERTICAL)
{
    auto* left = new wxPanelWithHelpers(this, wxVERTICAL);
    auto* right = new wxPanelWithHelpers(this, wxVERTICAL);

    m_check_SynchronousGS = new pxDescribedCheck(
        right, _("Use Synchronized MTGS"),
        _("For troubleshooting potential bugs in the MTGS only, as it is potentially very slow."));
    m_check_SynchronousGS->SetToolTip(TranslateMessageKey(
        L".Tooltip:GS:SyncMTGS",
        L"Enable this if you think MTGS thread sync is causing crashes or graphical errors."));
    m_check_DisableOutput = new pxDescribedCheck(
        right, _("Disable all GS output"),
        _("Completely disables all GS plugin activity; ideal for benchmarking EEcore components."));
    m_check_DisableOutput->SetToolTip(TranslateMessageKey(
        L".Tooltip:GS:DisableOutput",
        L"Removes any benchmark noise caused by the MTGS thread or GPU overhead.  This option is best used "
        L"in "
        L"conjunction with savestates: save a state at an ideal scene, enable this option, and re-load the "
        L"savestate.\n\nWarning: This option can be enabled on-the-fly but typically cannot be disabled "
        L"on-the-fly "
        L"(video will typically be garbage)."));

    auto* frameskip = new FrameskipPanel(right);
    frameskip->AddStaticBox(_("Frame Skipping"));
    auto* limiter = new FramelimiterPanel(left);
    limiter->AddStaticBox(_("Framelimiter"));

    right->GetSizer()->Add(frameskip, wxSizerFlags().Expand());
    right->GetSizer()->AddSpacer(5);
    right->GetSizer()->Add(m_check_SynchronousGS, wxSizerFlags().Expand());
    right->GetSizer()->Add(m_check_DisableOutput, wxSizerFlags().Expand());
    left->GetSizer()->Add(limiter, wxSizerFlags().Expand());
    left->GetSizer()->AddSpacer(5);

    auto* grid = new wxFlexGridSizer(2, 0, 0);
    grid->AddGrowableCol(0, 1);
    grid->AddGrowableCol(1, 1);
    grid->Add(left, wxSizerFlags().Expand().Border(wxALL, 4));
    grid->Add(right, wxSizerFlags().Expand().Border(wxALL, 4));
    GetSizer()->Add(grid, wxSizerFlags().Expand());
    LoadFromSettings();
}

void GsOutputPanel::LoadFromSettings()
{
    const GSConfig& gs = appConfig->EmuOptions.GS;
    m_check_SynchronousGS->SetValue(gs.SynchronousMTGS);
    m_check_DisableOutput->SetValue(gs.DisableOutput);
}

void GsOutputPanel::Apply()
{
    GSConfig& gs = appConfig->EmuOptions.GS;
    gs.SynchronousMTGS = m_check_SynchronousGS->GetValue();
    gs.DisableOutput = m_check_DisableOutput->GetValue();
}
