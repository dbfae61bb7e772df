// The first-time wizard driven as a user walks it, through the start-up that runs it on a clean
// home, and the start after it.

#include <wx/filepicker.h>
#include <wx/radiobut.h>

#include "Dialogs/AppDialogs.h"
#include "Dialogs/BiosSelector.h"
#include "Widgets/ChoiceControls.h"
#include "Dialogs/ConfirmationDialogs.h"
#include "Dialogs/FirstTimeWizard.h"
#include "Panels/PluginSelectorPanel.h"
#include "App/SettingsFile.h"
#include "Panels/UserModePanels.h"
#include "Utilities/StringHelpers.h"
#include "WizardFixture.h"

using namespace GuiTest;
using namespace WizardTest;

namespace
{
class FirstTimeWizardTest : public CleanHomeTest
{
public:
    static FirstTimeWizard& wizardOf(wxDialog& dialog)
    {
        auto* wizard = dynamic_cast<FirstTimeWizard*>(&dialog);
        EXPECT_NE(wizard, nullptr);
        return *wizard;
    }
    static int pageIndex(FirstTimeWizard& wizard)
    {
        for (int i = 0; i < 3; ++i)
            if (wizard.GetCurrentPage() == wizard.GetPage(i))
                return i;
        return -1;
    }
    // Next, or Finish on the last page; then what it posted runs.
    static void forward(FirstTimeWizard& wizard)
    {
        click(wizard, wxID_FORWARD);
        pumpOnce();
    }
    static UserModeWizardPage& firstPage(FirstTimeWizard& wizard)
    {
        return *dynamic_cast<UserModeWizardPage*>(wizard.GetPage(0));
    }
    static void chooseCustomFolder(FirstTimeWizard& wizard, const wxString& folder)
    {
        UsermodePanel& usermode = firstPage(wizard).GetUsermodePanel();
        auto* picker = dynamic_cast<wxDirPickerCtrl*>(usermode.GetCustomPicker().FindWindow(L"dirpicker"));
        ASSERT_NE(picker, nullptr);
        picker->SetPath(folder);
        wxRadioButton* custom = usermode.GetChoices().GetButton(DocsFolder_Custom);
        custom->SetValue(true);
        wxCommandEvent evt(wxEVT_RADIOBUTTON, custom->GetId());
        evt.SetEventObject(custom);
        custom->GetEventHandler()->ProcessEvent(evt);
    }
    static wxString installGroup()
    {
        return wxString::Format(L"CWD.%08x", hashString32(Path::Normalize(wxGetCwd()).Lower()));
    }

protected:
    // What a new process starts with.
    void restart()
    {
        delete wxConfigBase::Set(nullptr);
        delete appConfig;
        appConfig = new AppConfig;
        DocsFolderMode = DocsFolder_User;
        UseDefaultSettingsFolder = true;
        CustomDocumentsFolder = wxDirName();
        SettingsFolder = wxDirName();
    }
};
} // namespace

namespace
{
// A first start as a user makes it: the default documents folder (created on request), the
// plug-ins, a refusal of the empty BIOS folder, then a BIOS put there and chosen with a double
// click. The BIOS file is stored in biosFile.
void walkFirstStart(ModalDialogRecorder& recorder, wxString& biosFile)
{
    using Fixture = FirstTimeWizardTest;
    recorder.Drive(
        [&biosFile](wxDialog& dialog)
        {
            FirstTimeWizard& wizard = Fixture::wizardOf(dialog);
            EXPECT_EQ(wizard.GetTitle(), FormatWithAppName(L"%s First Time Configuration"));
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(wizard.GetPage(i)->GetId(), i);
            pumpOnce();
            ASSERT_EQ(Fixture::pageIndex(wizard), 0);
            // The documents folder does not exist yet: the wizard asks to create it.
            Fixture::forward(wizard);
            ASSERT_EQ(Fixture::pageIndex(wizard), 1);
            EXPECT_TRUE(wxDirExists(documents()));

            // The kit's plug-ins, from a folder of their own.
            chooseKitPlugins(wizard.GetPluginPanel());
            Fixture::forward(wizard);
            ASSERT_EQ(Fixture::pageIndex(wizard), 2);
            EXPECT_EQ(appConfig->Folders.Plugins.ToString(), wxDirName(kitPluginFolder()).ToString());
            // The BIOS folder of the chosen documents folder is empty: Finish refuses and stays.
            const wxString biosFolder = appConfig->Folders.Bios.ToString();
            EXPECT_EQ(biosFolder, documents() + L"/bios");
            // The kit's plug-ins, from a folder of their own.
            chooseKitPlugins(wizard.GetPluginPanel());
            Fixture::forward(wizard);
            ASSERT_EQ(Fixture::pageIndex(wizard), 2);
            EXPECT_EQ(appConfig->Folders.Plugins.ToString(), wxDirName(kitPluginFolder()).ToString());

            // The user puts a BIOS image there.
            ASSERT_TRUE(wxFileName::Mkdir(biosFolder, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL));
            biosFile = biosFolder + L"/scph-synthetic.bin";
            ASSERT_TRUE(writeBios(biosFile, "0160EC20040807"));
            BiosListPanel& bios = wizard.GetBiosPanel();
            bios.Rescan();
            ASSERT_EQ(bios.GetListBox().GetCount(), 1u);
            // A double click finishes the wizard.
            doubleClick(bios.GetListBox(), 0);
        });
    recorder.Answer(pxID_CUSTOM); // "Create folder?" of the documents folder, the settings folder in it
    recorder.Answer(wxID_NONE);   // loading the new plug-ins runs its own loop
    recorder.Answer(wxID_OK);     // the BIOS page's refusal
}
} // namespace

TEST_F(FirstTimeWizardTest, FirstStartWalksTheWizardAndTheNextStartGoesStraightOn)
{
    wxString biosFile;
    ModalDialogRecorder recorder;
    walkFirstStart(recorder, biosFile);
    app().EstablishUserMode();
    // One question for the documents folder: the settings folder inside it comes with it.
    ASSERT_EQ(recorder.Records().size(), 4u);
    EXPECT_EQ(recorder.Records()[1].title, L"Create folder?");
    EXPECT_TRUE(recorder.Records()[1].message.Contains(L"will create the following folder for documents"));
    EXPECT_TRUE(recorder.Records()[1].message.Contains(documents() + L"\n")) << recorder.Records()[1].message;
    EXPECT_TRUE(wxDirExists(documents() + L"/inis"));
    EXPECT_EQ(recorder.Records()[2].className, L"ApplyPluginsDialog");
    EXPECT_EQ(recorder.Records()[3].title, L"Cannot apply settings...");
    EXPECT_TRUE(recorder.Records()[3].message.StartsWith(L"Please select a valid BIOS."))
        << recorder.Records()[3].message;

    // The user mode is stored for this installation, the settings in the chosen folder.
    const std::string usermode = readFileBytes(GetUsermodeIniPath());
    EXPECT_NE(usermode.find(("[" + installGroup() + "]\nDocumentsFolderMode=User\n").ToStdString()),
              std::string::npos)
        << usermode;
    const wxString settingsFile = GetSettingsFilename();
    EXPECT_EQ(settingsFile, documents() + L"/inis/Tavro.ini");
    EXPECT_NE(readFileBytes(settingsFile).find("scph-synthetic.bin"), std::string::npos);

    // The next start shows no wizard and has those settings.
    restart();
    {
        ModalDialogRecorder none;
        app().EstablishUserMode();
        AppConfig_OnChangedSettingsFolder(false);
        EXPECT_TRUE(none.Records().empty());
    }
    EXPECT_EQ(AppConfig::BiosFilePath(), biosFile);
    EXPECT_EQ(appConfig->EmuOptions.BiosFilename.GetFullPath(), biosFile);
    for (int pid = 0; pid < PluginId_Count; ++pid)
        EXPECT_EQ(AppConfig::PluginFilePath(PluginsEnum(pid)), kitPluginFolder() + L"/" + kitPluginName(pid));
}

TEST_F(FirstTimeWizardTest, ACustomDocumentsFolderIsCreatedOnlyWhenTheUserAgrees)
{
    TempFolder place;
    const wxString custom = place / L"my docs";
    const wxString occupied = place / L"a file";
    ASSERT_TRUE(writeTextFile(occupied, "taken"));

    ModalDialogRecorder recorder;
    recorder.Drive(
        [&](wxDialog& dialog)
        {
            FirstTimeWizard& wizard = wizardOf(dialog);
            pumpOnce();
            // A path taken by a file: reported, and the wizard stays.
            chooseCustomFolder(wizard, occupied);
            EXPECT_EQ(DocsFolderMode, DocsFolder_Custom) << "the choice applies at once";
            forward(wizard);
            EXPECT_EQ(pageIndex(wizard), 0);
            const std::vector<wxString> escaped = app().TakeEscapedExceptions();
            ASSERT_EQ(escaped.size(), 1u);
            EXPECT_TRUE(escaped[0].Contains(L"Targeted documents folder is already occupied by a file."))
                << escaped[0];

            // The settings folder follows the documents folder it defaults to.
            chooseCustomFolder(wizard, custom);
            auto* settings = dynamic_cast<wxDirPickerCtrl*>(
                firstPage(wizard).GetSettingsPicker().FindWindow(L"dirpicker"));
            ASSERT_NE(settings, nullptr);
            EXPECT_EQ(wxDirName(settings->GetPath()).ToString(), wxDirName(custom + L"/inis").ToString());

            // Declined: nothing is made, the wizard stays; agreed: made, and on to the plug-ins.
            forward(wizard);
            EXPECT_EQ(pageIndex(wizard), 0);
            EXPECT_FALSE(wxDirExists(custom));
            forward(wizard);
            EXPECT_EQ(pageIndex(wizard), 1);
            EXPECT_TRUE(wxDirExists(custom));
            EXPECT_EQ(GetSettingsFolder().ToString(), wxDirName(custom + L"/inis").ToString());

            click(wizard, wxID_CANCEL);
        });
    recorder.Answer(wxID_CANCEL); // "Create folder?" declined
    recorder.Answer(pxID_CUSTOM); // and agreed: the settings folder in it comes along unasked
    try
    {
        app().EstablishUserMode();
        ADD_FAILURE() << "a cancelled wizard ends the start-up";
    }
    catch (const Exception::StartupAborted& ex)
    {
        EXPECT_TRUE(ex.DiagnosticText().Contains(L"User canceled FirstTime Wizard.")) << ex.DiagnosticText();
    }
    EXPECT_EQ(recorder.Records().size(), 3u);
    EXPECT_FALSE(wxFileExists(GetUsermodeIniPath())) << "nothing is stored after a cancel";
}

TEST_F(FirstTimeWizardTest, ExistingSettingsAreImportedWhenTheUserSaysSo)
{
    // Settings left in the default settings folder by an earlier installation.
    AppConfig_OnChangedSettingsFolder(true);
    appConfig->BaseFilenames.Files[0] = wxFileName(L"imported.bin");
    appConfig->LanguageId = wxLANGUAGE_ENGLISH;
    appConfig->Folders.Set(FolderIndex_Plugins, kitPluginFolder(), false);
    for (int pid = 0; pid < PluginId_Count; ++pid)
        appConfig->BaseFilenames.Files[pid + 1] = wxFileName(kitPluginName(pid));
    SaveAppSettings();
    restart();
    ASSERT_TRUE(wxFileExists(GetSettingsFilename()));

    ModalDialogRecorder recorder;
    recorder.Drive(
        [&](wxDialog& dialog)
        {
            FirstTimeWizard& wizard = wizardOf(dialog);
            pumpOnce();
            // Cancel in the question keeps the wizard on the first page, and it is asked again.
            forward(wizard);
            EXPECT_EQ(pageIndex(wizard), 0);
            forward(wizard);
            ASSERT_EQ(pageIndex(wizard), 1);
            EXPECT_EQ(appConfig->BaseFilenames.Bios().GetFullName(), L"imported.bin");
            EXPECT_EQ(appConfig->LanguageId, u32(wxLANGUAGE_ENGLISH));
            // The plug-in page shows the imported plug-ins.
            PluginSelectorPanel& plugins = wizard.GetPluginPanel();
            ASSERT_TRUE(pumpUntil([&] { return !plugins.IsScanning(); }));
            for (int pid = 0; pid < PluginId_Count; ++pid)
                EXPECT_TRUE(plugins.GetSelectionPanel().GetComboBox(pid).GetStringSelection().Contains(
                    L"[" + kitPluginName(pid).BeforeLast(L'.') + L"]"))
                    << kitPluginName(pid);
            click(wizard, wxID_CANCEL);
        });
    recorder.Answer(wxID_CANCEL); // import question
    recorder.Drive(
        [&](wxDialog& question)
        {
            EXPECT_EQ(question.GetTitle(), L"Import Existing Settings?");
            click(question, ImportExistingSettingsDialog::ImportId);
        });
    EXPECT_THROW(app().EstablishUserMode(), Exception::StartupAborted);
    ASSERT_EQ(recorder.Records().size(), 3u);
    EXPECT_EQ(recorder.Records()[1].title, L"Import Existing Settings?");
}

TEST_F(FirstTimeWizardTest, OverwriteReplacesTheExistingSettings)
{
    appConfig->BaseFilenames.Files[0] = wxFileName(L"old.bin");
    AppConfig_OnChangedSettingsFolder(true);
    appConfig->BaseFilenames.Files[0] = wxFileName(L"old.bin");
    SaveAppSettings();
    restart();
    const wxString settingsFile = GetSettingsFilename();

    ModalDialogRecorder recorder;
    recorder.Drive(
        [&](wxDialog& dialog)
        {
            FirstTimeWizard& wizard = wizardOf(dialog);
            pumpOnce();
            forward(wizard);
            ASSERT_EQ(pageIndex(wizard), 1);
            EXPECT_EQ(readFileBytes(settingsFile).find("old.bin"), std::string::npos)
                << "the old file is gone";
            EXPECT_NE(appConfig->BaseFilenames.Bios().GetFullName(), L"old.bin");
            click(wizard, wxID_CANCEL);
        });
    recorder.Drive([&](wxDialog& question) { click(question, ImportExistingSettingsDialog::OverwriteId); });
    EXPECT_THROW(app().EstablishUserMode(), Exception::StartupAborted);
}

// The program's own first start, in the home and working folder of the process, whose files are
// kept: the program test (ProgramRunTest.sh) runs it on its clean home and then starts the
// program, which must go straight to its main window with these settings.
TEST(ProgramFirstStart, DISABLED_WalkTheWizardInThisHome)
{
    DocsFolderMode = DocsFolder_User;
    UseDefaultSettingsFolder = true;
    appConfig = new AppConfig;
    if (!app().SysExecutorThread.IsRunning())
        app().SysExecutorThread.Start();
    wxString biosFile;
    {
        ModalDialogRecorder recorder;
        walkFirstStart(recorder, biosFile);
        app().EstablishUserMode();
    }
    EXPECT_TRUE(wxFileExists(biosFile));
    EXPECT_TRUE(wxFileExists(GetSettingsFilename()));
    pumpOnce();
    EXPECT_TRUE(pumpUntil([] { return !corePlugins->AreLoaded(); }, 30));
    delete wxConfigBase::Set(nullptr);
    delete appConfig;
    appConfig = nullptr;
}
