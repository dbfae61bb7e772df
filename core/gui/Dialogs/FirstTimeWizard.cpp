/*
 * Leads a new user through three pages: language and folders, plug-ins, BIOS. Going forward
 * validates the page being left and applies its panels before the next one appears, and a refusal
 * or an exception keeps the user where they are. The order matters, as the folders settled on the
 * first page decide where later settings are kept. Leaving the first page also asks what to do
 * with a settings file found there. The plug-in and BIOS panels are notified when their page comes
 * up, not when the wizard is built.
 */
#include "FirstTimeWizard.h"

#include <wx/button.h>
#include <wx/filepicker.h>
#include <wx/listbox.h>

#include "App/App.h"
#include "App/AppConfig.h"
#include "AppDialogs.h"
#include "BiosSelector.h"
#include "ConfirmationDialogs.h"
#include "Panels/PluginSelectorPanel.h"
#include "Panels/UserModePanels.h"
#include "Utilities/Path.h"
#include "Utilities/Translation.h"
#include "Widgets/pxStaticText.h"
#include "Widgets/wxGuiTools.h"

// --------------------------------------------------------------------------------------
//  ApplicableWizardPage
// --------------------------------------------------------------------------------------

ApplicableWizardPage::ApplicableWizardPage(wxWizard* parent, wxWizardPage* prev, wxWizardPage* next,
                                           const wxBitmap& bitmap)
    : wxWizardPageSimple(parent, prev, next, bitmap)
{
}

// The panels leave the pass while it still exists.
ApplicableWizardPage::~ApplicableWizardPage()
{
    // Left to the window base, the children would be destroyed after this class's own members.
    DestroyChildren();
}

// --------------------------------------------------------------------------------------
//  SettingsFolderPicker
// --------------------------------------------------------------------------------------

SettingsFolderPicker::SettingsFolderPicker(wxWindow* parent)
    : DirPickerPanel(parent, FolderIndex_Settings, _("Settings"),
                     FormatWithAppName(_("Select a folder for %s settings")))
{
    SetToolTip(TranslateMessageKey(
        L".Tooltip:Folders:Settings",
        L"This is the folder where TAVRO saves your settings, including settings generated "
        L"by most plugins (some older plugins may not respect this value)."));
    GetSizer()->Add(
        &Heading(TranslateMessageKey(L".Panel:Folders:Settings",
                                     L"You may optionally specify a location for your TAVRO settings here.  "
                                     L"If the location contains existing TAVRO settings, you will be given "
                                     L"the option to import or overwrite them.")),
        wxSizerFlags().Expand());
}

// --------------------------------------------------------------------------------------
//  UserModeWizardPage
// --------------------------------------------------------------------------------------

UserModeWizardPage::UserModeWizardPage(wxWizard* parent) : ApplicableWizardPage(parent)
{
    SetMinimumWidth(this, 640);

    auto* panel = new wxPanelWithHelpers(this, wxVERTICAL);
    auto& heading = panel->Heading(
        FormatWithAppName(_("%s is starting from a new or unknown folder and needs to be configured.")));
    SetBoldFont(&heading);

    m_panel_LangSel = new LanguagePanel(panel);
    m_panel_UserSel = new UsermodePanel(panel);
    m_dirpick_Settings = new SettingsFolderPicker(panel);

    wxSizer& sizer = *panel->GetSizer();
    sizer.Add(&heading, wxSizerFlags().Expand());
    sizer.Add(m_panel_LangSel, wxSizerFlags().Center().Border(wxALL, 10));
    sizer.Add(m_panel_UserSel, wxSizerFlags().Expand().Border(wxALL, 4));
    sizer.AddSpacer(6);
    sizer.Add(m_dirpick_Settings, wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT | wxBOTTOM, 4));

    auto* pageSizer = new wxBoxSizer(wxVERTICAL);
    pageSizer->Add(panel, wxSizerFlags(1).Expand());
    SetSizer(pageSizer);

    // Radio button events rise from the panels to the page, so one binding here serves the whole
    // group.
    Bind(wxEVT_RADIOBUTTON, &UserModeWizardPage::OnUsermodeChanged, this);
    // Bound to the custom picker itself and not to the page, so that a choice made in the settings
    // picker does not run the handler, which would replace it with the default.
    m_panel_UserSel->GetCustomPicker().Bind(wxEVT_DIRPICKER_CHANGED, &UserModeWizardPage::OnUsermodeChanged,
                                            this);
}

// The documents folder takes effect at once: the default folders, the settings folder among them,
// follow it while the user is still on the page.
void UserModeWizardPage::OnUsermodeChanged(wxCommandEvent& evt)
{
    evt.Skip();
    // The three steps depend on each other: the chosen mode is applied, the default folders are
    // worked out from it, and the settings picker then reads the new value. This overwrites a
    // settings folder picked before the mode was changed.
    m_panel_UserSel->Apply();
    appConfig->Folders.ApplyDefaults();
    m_dirpick_Settings->LoadFromSettings();
}

// Settles the documents folder before any panel applies. Returning false keeps the user on the
// page quietly, while a path taken by a file throws an error to be reported.
bool UserModeWizardPage::ValidateBeforeApply()
{
    // Any mode other than the custom one is checked against the user's documents folder.
    const DocsModeType mode = m_panel_UserSel->GetDocsMode();
    const wxDirName path = mode == DocsFolder_Custom ? m_panel_UserSel->GetCustomPicker().GetPath()
                                                     : GetDocumentsFolder(DocsFolder_User);

    if (wxFileExists(path.ToString()))
        throw Exception::BadStream(path.ToString())
            .SetDiagMsg(L"Targeted documents folder is already occupied by a file.")
            .SetUserMsg(
                TranslateMessageKey(L".Error:DocsFolderFileConflict",
                                    L"TAVRO cannot create a documents folder in the requested location.  The "
                                    L"path name matches an existing file.  Delete the file or change the "
                                    L"documents location, and then try again."));

    // Noted before the folder is made, since afterwards it could not be told whether the user was
    // asked about it. An existing folder raises no question.
    const bool created = !path.Exists();
    if (created)
    {
        if (!ConfirmCreateFolder(nullptr,
                                 _("%s will create the following folder for documents.  "
                                   "You can change this setting later, at any time."),
                                 path))
            return false;
    }
    // A folder that cannot be made is reported where the settings apply it.
    path.Mkdir();
    // A settings folder inside the documents folder the user just agreed to is part of it: its
    // picker must not ask a second time about creating it.
    const wxString settings = Path::Normalize(m_dirpick_Settings->GetPath().ToString());
    const wxString documents = Path::Normalize(path.ToString());
    // The added slash limits the match to folders inside. With documents at /home/u/TAVRO, the
    // settings folder /home/u/TAVRO/inis is created here, but /home/u/TAVRO2/inis is not, although
    // it begins with the same letters. If the documents folder existed already, the picker asks as
    // usual.
    if (created && settings.StartsWith(documents + L"/"))
        wxDirName(settings).Mkdir();
    return true;
}

// --------------------------------------------------------------------------------------
//  ImportExistingSettingsDialog
// --------------------------------------------------------------------------------------

ImportExistingSettingsDialog::ImportExistingSettingsDialog(wxWindow* parent)
    : wxDialogWithHelpers(parent, _("Import Existing Settings?"))
{
    SetMinimumWidth(this, 440);

    auto* import = new wxButton(this, ImportId, _("Import"));
    auto* overwrite = new wxButton(this, OverwriteId, _("Overwrite"));

    wxSizer& sizer = *GetSizer();
    sizer.AddSpacer(4);
    const wxString message = TranslateMessageKey(L".Popup:ImportExistingSettings",
                                                 L"Existing %s settings have been found in the configured "
                                                 L"settings folder.  Would you like to import these "
                                                 L"settings or overwrite them with %s default values?\n\n(or "
                                                 L"press Cancel to select a different settings folder)");
    // The text takes the program name twice, so a translation has to keep both placeholders.
    sizer.Add(&Text(wxString::Format(message, GetAppName(), GetAppName())),
              wxSizerFlags().Expand().Border(wxALL, 4));
    sizer.AddSpacer(12);

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(import, wxSizerFlags().Border(wxALL, 4));
    row->AddSpacer(16);
    row->Add(overwrite, wxSizerFlags().Border(wxALL, 4));
    row->AddSpacer(16);
    // Needs no handler here: the library ends the dialog with wxID_CANCEL, which the wizard turns
    // into a veto, leaving the user on the folder page.
    row->Add(new wxButton(this, wxID_CANCEL), wxSizerFlags().Border(wxALL, 4));
    sizer.Add(row, wxSizerFlags().Center().Border(wxALL, 10));

    import->Bind(wxEVT_BUTTON, &ImportExistingSettingsDialog::OnImport, this);
    overwrite->Bind(wxEVT_BUTTON, &ImportExistingSettingsDialog::OnOverwrite, this);
}

// Importing and overwriting differ in the flag passed on: false keeps the settings file that was
// found, true discards it. Both end with wxID_OK, as the wizard needs to know just whether it may
// go on.
void ImportExistingSettingsDialog::OnImport(wxCommandEvent&)
{
    AppConfig_OnChangedSettingsFolder(false);
    // Comes after the change of settings, so that the folder created is the one the configuration
    // names from then on.
    appConfig->Folders.Bios.Mkdir();
    EndModal(wxID_OK);
}

// A file that cannot be deleted is reported by the application, and the question stays.
void ImportExistingSettingsDialog::OnOverwrite(wxCommandEvent&)
{
    AppConfig_OnChangedSettingsFolder(true);
    appConfig->Folders.Bios.Mkdir();
    EndModal(wxID_OK);
}

// --------------------------------------------------------------------------------------
//  FirstTimeWizard
// --------------------------------------------------------------------------------------

FirstTimeWizard::FirstTimeWizard(wxWindow* parent)
    : wxWizard(parent, wxID_ANY, FormatWithAppName(_("%s First Time Configuration")))
{
    // An installation without a usermode group has no custom folder yet: offer the one its group
    // defaults to (the working folder), not an empty path that the picker would ask to create.
    if (CustomDocumentsFolder.ToString().empty())
        CustomDocumentsFolder = Path::Normalize(wxDirName(wxGetCwd()));

    m_page_intro = new UserModeWizardPage(this);
    m_page_plugins = new ApplicableWizardPage(this, m_page_intro);
    m_page_bios = new ApplicableWizardPage(this, m_page_plugins);
    // Each page was given its predecessor when it was made; the forward links have to wait until
    // the following page exists.
    m_page_intro->SetNext(m_page_plugins);
    m_page_plugins->SetNext(m_page_bios);
    // These ids are relied on elsewhere: OnPageChanging knows the first page by 0 and ignores
    // negative ids, which the library hands out by itself, and GetPage uses the same numbers.
    m_page_intro->SetId(0);
    m_page_plugins->SetId(1);
    m_page_bios->SetId(2);

    m_panel_PluginSel = new PluginSelectorPanel(m_page_plugins);
    m_panel_BiosSel = new BiosListPanel(m_page_bios);

    auto* pluginSizer = new wxBoxSizer(wxVERTICAL);
    pluginSizer->Add(m_panel_PluginSel, wxSizerFlags(1).Expand().Border(wxALL, 4));
    m_page_plugins->SetSizer(pluginSizer);

    auto* biosSizer = new wxBoxSizer(wxVERTICAL);
    biosSizer->Add(m_panel_BiosSel, wxSizerFlags(1).Expand().Border(wxALL, 4));
    biosSizer->AddSpacer(12);
    biosSizer->Add(
        new pxHeadingText(m_page_bios,
                          TranslateMessageKey(L".Wizard:Bios:Tutorial",
                                              L"TAVRO requires a *legal* copy of the PS2 BIOS in order to "
                                              L"run games.\nYou cannot use a copy obtained from a friend or "
                                              L"the Internet.\nYou must dump the BIOS from your *own* "
                                              L"Playstation 2 console.")),
        wxSizerFlags().Expand().Border(wxALL, 4));
    m_page_bios->SetSizer(biosSizer);

    // The page area takes the size of the largest page it holds; the BIOS page is held too, as its
    // list and picker can be taller than the plug-in page.
    GetPageAreaSizer()->Add(m_page_intro);
    GetPageAreaSizer()->Add(m_page_plugins);
    GetPageAreaSizer()->Add(m_page_bios);

    Bind(wxEVT_WIZARD_PAGE_CHANGING, &FirstTimeWizard::OnPageChanging, this);
    Bind(wxEVT_WIZARD_PAGE_CHANGED, &FirstTimeWizard::OnPageChanged, this);
    Bind(wxEVT_LISTBOX_DCLICK, &FirstTimeWizard::OnDoubleClicked, this);
}

FirstTimeWizard::~FirstTimeWizard() = default;

wxWizardPage* FirstTimeWizard::GetFirstPage() const
{
    return m_page_intro;
}

// Takes the numbers set as page ids, 0 to 2, and gives null for any other.
wxWizardPage* FirstTimeWizard::GetPage(int index) const
{
    switch (index)
    {
        case 0:
            return m_page_intro;
        case 1:
            return m_page_plugins;
        case 2:
            return m_page_bios;
        default:
            return nullptr;
    }
}

// A veto counts only when the event is handled: a vetoed event is never skipped.
void FirstTimeWizard::OnPageChanging(wxWizardEvent& evt)
{
    wxWizardPage* leaving = evt.GetPage();
    // Going back neither validates nor applies anything, so a user can leave a page whose values
    // would be refused. Finish on the last page counts as forward, which is how the BIOS choice
    // gets applied.
    if (!leaving || !evt.GetDirection() || leaving->GetId() < 0)
        return;

    if (auto* page = dynamic_cast<ApplicableWizardPage*>(GetCurrentPage()))
    {
        bool applied = false;
        try
        {
            // Validation comes first and stops the chain: when it returns false, none of the
            // page's panels is applied.
            applied = page->ValidateBeforeApply() && page->GetApplyPass().ApplyAll();
        }
        catch (...)
        {
            // The application reports the error; the wizard stays where it is.
            evt.Veto();
            throw;
        }
        if (!applied)
        {
            evt.Veto();
            return;
        }
    }

    // Asked after the page was applied, since the settings file name follows from the folder just
    // chosen.
    if (leaving->GetId() == 0 && wxFileExists(GetSettingsFilename()))
    {
        ImportExistingSettingsDialog question(this);
        // Cancelling or closing the question keeps the user on the first page to pick another
        // folder. The page's values have been applied by then and are applied again on the next
        // attempt.
        if (question.ShowModal() != wxID_OK)
            evt.Veto();
    }
}

void FirstTimeWizard::OnPageChanged(wxWizardEvent& evt)
{
    evt.Skip();
    // By now the event names the page arrived at, not the one left. The panel is notified on
    // arrival from either side, so returning to the plug-in page notifies it again.
    if (evt.GetPage() == m_page_plugins)
        m_panel_PluginSel->OnShown();
    else if (evt.GetPage() == m_page_bios)
        m_panel_BiosSel->OnShown();
}

// A double click in a list acts as a click on Next, or on Finish when the last page is up. It
// therefore passes through OnPageChanging, and a page that refuses its values still holds the user
// back.
void FirstTimeWizard::OnDoubleClicked(wxCommandEvent& evt)
{
    wxWindow* forward = FindWindow(wxID_FORWARD);
    if (!forward)
    {
        evt.Skip();
        return;
    }
    wxCommandEvent click(wxEVT_BUTTON, wxID_FORWARD);
    // The library compares the event's object with its own buttons to tell forward from back, so
    // the click must name the forward button as its source.
    click.SetEventObject(forward);
    forward->GetEventHandler()->ProcessEvent(click);
}
