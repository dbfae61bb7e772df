/*
 * Builds the emulation settings dialog, a book with one page per group of settings, and the trace
 * logging dialog, which holds a single panel. When command line options override the configured
 * settings, the first one also arranges for a warning that the pages do not reflect them. That
 * warning is a free function run later on the GUI thread, so it finds the dialog by window name
 * instead of keeping a pointer.
 */
#include <wx/listbook.h>

#include "App/App.h"
#include "App/AppConfig.h"
#include "AppDialogs.h"
#include "ConfirmationDialogs.h"
#include "Panels/CoreSettingsPanels.h"
#include "Utilities/Translation.h"
#include "Widgets/pxStaticText.h"
#include "Widgets/wxAppWithHelpers.h"

using namespace Panels;
using EmbeddedPictures::ConfigIcon;

// --------------------------------------------------------------------------------------
//  CoreSettingsDialog
// --------------------------------------------------------------------------------------

Dialogs::CoreSettingsDialog::CoreSettingsDialog(wxWindow* parent, const HostCpuInfo& host)
    : SettingsDialogBase(parent, wxString::Format(_("Emulation Settings - %s"), GetAppName()), 580)
{
    // ShowHacksOverridesWarning looks the dialog up by this very name; both must be built the same
    // way.
    SetName(L"Dialog:" + GetNameStatic());
    BusyCursorScope busy;

    CreateListbook(tavroApp()->GetConfigImageList());
    // This panel and the next need the host CPU data besides the parent, so they are made by a
    // function rather than by type alone.
    AddSettingsPage(L"EE/IOP", ConfigIcon::Cpu,
                    [&](wxWindow* book) -> wxWindow* { return new EeIopPanel(book, host); });
    AddSettingsPage(L"VUs", ConfigIcon::Cpu,
                    [&](wxWindow* book) -> wxWindow* { return new VuPanel(book, host); });
    AddSettingsPage<GsOutputPanel>(L"GS", ConfigIcon::Cpu);
    AddSettingsPage<GsWindowPanel>(L"GS Window", ConfigIcon::Video);
    AddSettingsPage<SpeedhacksPanel>(L"Speedhacks", ConfigIcon::Speedhacks);
    AddSettingsPage<GameFixesPanel>(L"Game Fixes", ConfigIcon::Gamefixes);
    AddListbook();
    AddButtonRow();

    // Posted instead of called, as the dialog is still under construction here and a modal popup
    // would hold up its constructor.
    if (commandLineOverrides.DisableSpeedhacks || commandLineOverrides.ApplyCustomGamefixes)
        if (auto* app = dynamic_cast<wxAppWithHelpers*>(wxTheApp))
            app->PostMethodToGuiThread(ShowHacksOverridesWarning);
}

wxString& Dialogs::CoreSettingsDialog::GetConfSettingsTabName() const
{
    // A reference into the configuration, so assigning to it changes the stored tab name.
    return appConfig->SysSettingsTabName;
}

void ShowHacksOverridesWarning()
{
    // Tested again because time passes between posting and running, and the overrides may have
    // been dropped meanwhile.
    if (!commandLineOverrides.DisableSpeedhacks && !commandLineOverrides.ApplyCustomGamefixes)
        return;
    // Null when the settings dialog is already gone; the warning then has no parent.
    wxWindow* parent = wxWindow::FindWindowByName(L"Dialog:" + Dialogs::CoreSettingsDialog::GetNameStatic());
    wxDialogWithHelpers dialog(parent, _("Config Overrides Warning"));
    dialog.GetSizer()->Add(
        &dialog.Text(TranslateMessageKey(
            L".Panel:HasHacksOverrides",
            L"Warning!  You are running TAVRO with command line options that override your "
            L"configured settings.  These command line options will not be reflected in the "
            L"Settings dialog, and will be disabled if you apply any changes here.")),
        wxSizerFlags().Expand());
    pxAskConfirmation(dialog, PopupButtons().Set(PopupButtons::OK), L"Dialog.SysConfig.Overrides");
}

// --------------------------------------------------------------------------------------
//  TraceLogDialog
// --------------------------------------------------------------------------------------

Dialogs::TraceLogDialog::TraceLogDialog(wxWindow* parent)
    : SettingsDialogBase(parent, _("Trace Logging"), 720)
{
    SetName(L"Dialog:" + GetNameStatic());
    GetSizer()->Add(new TraceLogsPanel(this), wxSizerFlags().Expand().Border(wxALL, 4));
    AddButtonRow();
}
