/*
 * Builds the page with the output window's options and moves them between the controls and the
 * settings. The constructor creates the controls, lays them out, wraps the layout in a centring
 * sizer and ends with LoadFromSettings. LoadFromSettings and Apply cover the same fields in
 * opposite directions, so an option added to one needs its counterpart in the other. The window
 * size is the only free text: Apply parses it last and refuses by exception, when the other
 * options are already in the settings record.
 */
#include <cerrno>
#include <cwchar>

#include <wx/choice.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "App/AppConfig.h"
#include "CoreSettingsPanels.h"
#include "Utilities/Translation.h"

using namespace Panels;

namespace
{
// The C library's base-10 conversion took at least one character, stopped at the end of the text
// and reported no range error; leading blanks and a sign are its own.
bool parseWindowDimension(const wxString& text, long& value)
{
    // The pointers below point into this buffer, so it has to live until the last comparison.
    const wxWCharBuffer wide = text.wc_str();
    const wchar_t* start = wide.data();
    wchar_t* end = nullptr;
    // The conversion sets errno on a range error but does not clear it on success; a leftover
    // ERANGE would reject a good number.
    errno = 0;
    value = std::wcstol(start, &end, 10);
    // "640" ends at the terminator and passes, as does " -5". "640px" stops at the p, "640 " at
    // the trailing blank, and an empty text leaves end equal to start; these three are refused, as
    // is a number too large for a long.
    return end != start && *end == L'\0' && errno != ERANGE;
}

pxDescribedCheck* addCheck(wxWindow* parent, const wxString& label)
{
    return new pxDescribedCheck(parent, label);
}
} // namespace

GsWindowPanel::GsWindowPanel(wxWindow* parent) : ApplicableSettingsPanel(parent, wxVERTICAL)
{
    // The position in this list is what gets stored: the selection is cast to AspectRatioType and
    // back, so the entries must stay in the order of the enumerators.
    wxArrayString aspects;
    aspects.Add(_("Fit to Window/Screen"));
    aspects.Add(_("Standard (4:3)"));
    aspects.Add(_("Widescreen (16:9)"));
    m_combo_AspectRatio = new wxChoice(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, aspects, 0,
                                       wxDefaultValidator, L"choice");
    m_text_WindowWidth = CreateTextCtrl(this, 5);
    m_text_WindowHeight = CreateTextCtrl(this, 5);

    m_check_SizeLock = addCheck(this, _("Disable window resize border"));
    m_check_HideMouse = addCheck(this, _("Always hide mouse cursor"));
    m_check_CloseGS = addCheck(this, _("Hide window on suspend"));
    m_check_Fullscreen = addCheck(this, _("Default to fullscreen mode on open"));
    m_check_VsyncEnable = addCheck(this, _("Wait for vsync on refresh"));
    m_check_ExclusiveFS = addCheck(this, _("Use exclusive fullscreen mode (if available)"));

    m_check_HideMouse->SetToolTip(TranslateMessageKey(L".Tooltip:Window:HideMouse",
                                                      L"Check this to force the mouse cursor invisible "
                                                      L"inside the GS window; useful if using the mouse as a "
                                                      L"primary control device for gaming.  By default the "
                                                      L"mouse auto-hides after 2 seconds of inactivity."));
    m_check_CloseGS->SetToolTip(TranslateMessageKey(L".Tooltip:Window:HideGS",
                                                    L"Completely closes the often large and bulky GS window "
                                                    L"when pressing ESC or suspending the emulator."));
    m_check_Fullscreen->SetToolTip(TranslateMessageKey(
        L".Tooltip:Window:Fullscreen", L"Enables automatic mode switch to fullscreen when starting or "
                                       L"resuming emulation. You can still toggle "
                                       L"fullscreen display at any time using alt-enter."));
    m_check_ExclusiveFS->SetToolTip(TranslateMessageKey(
        L".Tooltip:Window:FullscreenExclusive", L"Fullscreen Exclusive Mode may look better on older CRTs "
                                                L"and might be a little faster on older video "
                                                L"cards, but typically can lead to memory leaks or random "
                                                L"crashes when entering/leaving fullscreen mode."));
    m_check_VsyncEnable->SetToolTip(TranslateMessageKey(
        L".Tooltip:Window:Vsync", L"Vsync eliminates screen tearing but typically has a big performance hit. "
                                  L"It usually only applies to "
                                  L"fullscreen mode, and may not work with all GS plugins."));

    // The two fields and the x share a sizer of their own because together they fill a single grid
    // cell.
    auto* sizeRow = new wxBoxSizer(wxHORIZONTAL);
    sizeRow->Add(m_text_WindowWidth);
    sizeRow->Add(CreateStaticText(this, L"x"), wxSizerFlags().Border(wxALL, 4));
    sizeRow->Add(m_text_WindowHeight);

    // Two columns with gaps of 4 pixels, filled row by row: label, control, label, control.
    // Columns count from 0, so the growable one is that of the controls.
    auto* grid = new wxFlexGridSizer(2, 4, 4);
    grid->AddGrowableCol(1);
    grid->Add(CreateStaticText(this, _("Aspect Ratio:")), wxSizerFlags().CentreVertical());
    grid->Add(m_combo_AspectRatio, wxSizerFlags().Expand());
    grid->Add(CreateStaticText(this, _("Custom Window Size:")), wxSizerFlags().CentreVertical());
    grid->Add(sizeRow, wxSizerFlags().Right());

    wxSizer& sizer = *GetSizer();
    sizer.Add(grid, wxSizerFlags().Expand().Border(wxALL, 4));
    sizer.Add(m_check_SizeLock, wxSizerFlags().Expand());
    sizer.Add(m_check_HideMouse, wxSizerFlags().Expand());
    sizer.Add(m_check_CloseGS, wxSizerFlags().Expand());
    sizer.Add(new wxStaticLine(this), wxSizerFlags().Expand().Border(wxALL, 4));
    sizer.Add(m_check_Fullscreen, wxSizerFlags().Expand());
    sizer.Add(m_check_ExclusiveFS, wxSizerFlags().Expand());
    sizer.Add(m_check_VsyncEnable, wxSizerFlags().Expand());

    // The page's own sizer, centred, inside an outer one.
    wxSizer* inner = GetSizer();
    // SetSizer deletes the previous sizer by default. Passing false keeps the inner one alive, so
    // that it can be added to the outer one, which owns it from then on. The inner pointer has to
    // be fetched before the switch, since GetSizer returns the outer sizer afterwards.
    auto* outer = new wxBoxSizer(wxVERTICAL);
    SetSizer(outer, false);
    outer->Add(inner, wxSizerFlags().CentreHorizontal());
    // Loading writes into the controls, so it has to wait until they exist.
    LoadFromSettings();
}

void GsWindowPanel::LoadFromSettings()
{
    const AppConfig::GSWindowOptions& conf = appConfig->GSWindow;
    m_check_CloseGS->SetValue(conf.CloseOnEsc);
    m_check_Fullscreen->SetValue(conf.DefaultToFullscreen);
    m_check_HideMouse->SetValue(conf.AlwaysHideMouse);
    m_check_SizeLock->SetValue(conf.DisableResizeBorders);
    m_combo_AspectRatio->SetSelection(int(conf.AspectRatio));
    // Vsync is kept with the emulator's GS options, not in the window record, so it is not reached
    // through conf.
    m_check_VsyncEnable->SetValue(appConfig->EmuOptions.GS.VsyncEnable);
    // ChangeValue sends no text event, unlike SetValue, so filling the fields is not mistaken for
    // an edit by the user.
    m_text_WindowWidth->ChangeValue(wxString::Format(L"%d", conf.WindowSize.GetWidth()));
    m_text_WindowHeight->ChangeValue(wxString::Format(L"%d", conf.WindowSize.GetHeight()));
}

void GsWindowPanel::Apply()
{
    AppConfig::GSWindowOptions& conf = appConfig->GSWindow;
    conf.CloseOnEsc = m_check_CloseGS->GetValue();
    conf.DefaultToFullscreen = m_check_Fullscreen->GetValue();
    conf.AlwaysHideMouse = m_check_HideMouse->GetValue();
    conf.DisableResizeBorders = m_check_SizeLock->GetValue();
    conf.AspectRatio = AspectRatioType(m_combo_AspectRatio->GetSelection());
    appConfig->EmuOptions.GS.VsyncEnable = m_check_VsyncEnable->GetValue();

    // Both fields are parsed into locals before the record is touched, so a bad height cannot
    // leave a new width beside the old height. A bad width ends the test before the height is
    // looked at.
    long width = 0, height = 0;
    if (!parseWindowDimension(m_text_WindowWidth->GetValue(), width) ||
        !parseWindowDimension(m_text_WindowHeight->GetValue(), height))
    {
        // The refusal carries this panel along with a text for the log and a translated one for
        // the user. It is thrown for text that is no number in range; a zero or negative size gets
        // past this test.
        Exception::CannotApplySettings refusal(this);
        refusal.SetDiagMsg(L"User submitted non-numeric window size parameters!");
        refusal.SetUserMsg(
            _("Invalid window dimensions specified: Size cannot contain non-numeric digits! >_<"));
        throw refusal;
    }
    // Limits apply when the settings are loaded.
    conf.WindowSize = wxSize(int(width), int(height));
}
