// The components dialog: the plug-in, BIOS and folder pages.

#include <wx/listbook.h>

#include "App/App.h"
#include "App/AppConfig.h"
#include "AppDialogs.h"
#include "BiosSelector.h"
#include "ConfirmationDialogs.h"
#include "Panels/DirPickerPanel.h"
#include "Panels/PluginSelectorPanel.h"
#include "Utilities/Translation.h"
#include "Widgets/pxStaticText.h"
#include "Widgets/wxGuiTools.h"

namespace
{
// Slot 0 of Filenames is not looked at: plug-in id 0 has its file name in slot 1, id 1 in slot 2,
// and so on.
bool anyPluginFileOverride()
{
    for (int id = 0; id < PluginId_Count; ++id)
        if (commandLineOverrides.Filenames[id + 1].IsOk())
            return true;
    return false;
}
} // namespace

// The order of calls matters: the book must exist before the pages, which are created as its
// children, and the book goes into the sizer before the button row so that it stands above it.
Dialogs::AppSettingsDialog::AppSettingsDialog(wxWindow* parent)
    : SettingsDialogBase(parent, FormatWithAppName(_("Components Selectors - %s")), 600)
{
    // Named now, not once the base's notice arrives: the menu finds an open one by this name.
    SetName(L"Dialog:" + GetNameStatic());
    const BusyCursorScope busy;

    CreateListbook(tavroApp()->GetConfigImageList());

    // The labels are only marked for translation here; the base keeps them untranslated as page
    // names and translates them for display.
    AddSettingsPage<PluginSelectorPanel>(wxTRANSLATE("Plugins"), EmbeddedPictures::ConfigIcon::Plugins);
    AddSettingsPage<BiosListPanel>(wxTRANSLATE("BIOS"), EmbeddedPictures::ConfigIcon::Cpu);
    AddSettingsPage<FoldersPanel>(wxTRANSLATE("Folders"), EmbeddedPictures::ConfigIcon::Paths);

    AddListbook();
    AddButtonRow();

    // Posted rather than shown at once, so that a modal warning does not hold up this constructor.
    if (anyPluginFileOverride())
        if (TavroApp* app = tavroApp())
            app->PostMethodToGuiThread(&ShowComponentsOverridesWarning);
}

// Returns the setting itself, not a copy: the base writes the page name through this reference.
wxString& Dialogs::AppSettingsDialog::GetConfSettingsTabName() const
{
    return appConfig->AppSettingsTabName;
}

void Dialogs::ShowComponentsOverridesWarning()
{
    // Checked again because this runs later than the post, when the overrides may no longer be in
    // effect.
    if (!anyPluginFileOverride())
        return;
    wxDialogWithHelpers dialog(nullptr, _("Components Overrides Warning"));
    dialog.GetSizer()->Add(&dialog.Text(TranslateMessageKey(
                               L".Panel:HasPluginsOverrides",
                               L"Warning!  You are running TAVRO with command line options that override your "
                               L"configured plugin and/or folder settings.  These command line options will not be "
                               L"reflected in the settings dialog, and will be disabled when you apply settings changes "
                               L"here.")),
                           wxSizerFlags().Expand());
    pxAskConfirmation(dialog, PopupButtons().Set(PopupButtons::OK), L"Dialog.ComponentsConfig.Overrides");
}
