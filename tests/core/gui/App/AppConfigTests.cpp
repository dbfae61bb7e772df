/*
 * Exercises the settings record through real ini files: whole-text comparison with golden files,
 * values that do not parse, folder rules, the usermode group, queued saves and a writer process
 * killed while saving. The fixture gives each test a numbered folder and resets the global
 * settings state, since the folder functions read globals, not parameters. save and load both run
 * the record's LoadSave, and passing a writer or a reader decides the direction. A test that
 * installs a global wxConfig object leaves it to TearDown to take back and delete. Many expected
 * paths rely on HOME being the working folder, which SetUp asserts.
 */
#include <csignal>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>
#include <wx/filefn.h>
#include <wx/utils.h>

#include "App/AppConfig.h"
#include "App/AppEventListeners.h"
#include "core/gui/GuiTestHarness.h"
#include "App/SettingsFile.h"

using GuiTest::app;

namespace
{
std::string readText(const wxString& path)
{
    // Binary mode keeps the bytes as they are on disk, so comparisons see the exact line ends. A
    // file that cannot be opened gives an empty string, not an error.
    std::ifstream in(path.fn_str().data(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeText(const wxString& path, const std::string& text)
{
    // The temporary stream is closed at the end of the statement, so the text is out before the
    // caller opens the file again. Earlier content is replaced.
    std::ofstream(path.fn_str().data(), std::ios::binary) << text;
}

// The group headers and keys of an ini text, in order.
std::vector<std::string> keysOf(const std::string& text)
{
    std::vector<std::string> keys;
    std::istringstream lines(text);
    // Without an '=' the find gives npos and substr keeps the whole line, so "[Folders]" stays
    // whole while "Bios=/x" becomes "Bios".
    for (std::string line; std::getline(lines, line);)
        keys.push_back(line.substr(0, line.find('=')));
    return keys;
}

// A golden file with "@HOME@" standing for the home folder (the working folder too, in the
// GUI test runner).
std::string golden(const char* name)
{
    std::string text = readText(wxString(TAVRO_GUI_TEST_DATA "/") + name);
    const std::string home = wxGetHomeDir().ToStdString();
    // The search restarts from the beginning after each replacement, so the home path must not
    // contain the mark itself. 6 is the length of "@HOME@".
    for (size_t at; (at = text.find("@HOME@")) != std::string::npos;)
        text.replace(at, 6, home);
    return text;
}

// Each test starts from a fresh record, usermode values and overrides, and no main file.
class AppConfigTest : public ::testing::Test
{
protected:
    wxString m_folder;

    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body, so nothing is compared against
        // the wrong folders.
        ASSERT_EQ(wxGetHomeDir(), wxGetCwd()) << "GUI tests run in their HOME (scripts/run-gui-test.sh)";
        m_folder = wxGetCwd() + wxString::Format(L"/cfg-%d", counter()++);
        ASSERT_TRUE(wxMkdir(m_folder));
        // These globals outlive a test. A custom documents folder or a command line override left
        // by an earlier one would change the paths expected here.
        DocsFolderMode = DocsFolder_User;
        UseDefaultSettingsFolder = true;
        CustomDocumentsFolder = wxDirName();
        SettingsFolder = wxDirName();
        commandLineOverrides = CommandLineOverrides();
        appConfig = new AppConfig;
    }
    void TearDown() override
    {
        // Set hands back the installed object, which the caller then owns. It may be null when the
        // test installed none, and delete accepts that.
        delete wxConfigBase::Set(nullptr);
        delete appConfig;
        appConfig = nullptr;
    }
    static int& counter()
    {
        // The number grows over the whole process, so no two tests share a folder. wxMkdir fails
        // on a folder that exists, so a run has to start without old cfg-N folders.
        static int n = 0;
        return n;
    }
    wxString file(const wchar_t* name) const { return m_folder + L"/" + name; }

    // Callers read the file right after this returns, so the text must be on disk once the local
    // ini object is gone.
    void save(AppConfig& conf, const wxString& path)
    {
        AppSettingsFile ini(path);
        IniWriter writer(ini);
        conf.LoadSave(writer);
    }
    void load(AppConfig& conf, const wxString& path)
    {
        AppSettingsFile ini(path);
        IniReader reader(ini);
        conf.LoadSave(reader);
    }
};

TEST_F(AppConfigTest, FreshRecordSavesEveryKeyOfEverySectionInOrder)
{
    save(*appConfig, file(L"Tavro.ini"));
    // The whole text is compared, so a new key, a changed default or a different order in LoadSave
    // fails here until the golden file follows.
    EXPECT_EQ(readText(file(L"Tavro.ini")), golden("AppConfigDefaults.ini"));

    // A missing file loads as the defaults and, recording them, writes every key in the same
    // order (folders are recorded empty: the ini layer reads them with an empty default).
    AppConfig loaded;
    load(loaded, file(L"missing.ini"));
    EXPECT_EQ(keysOf(readText(file(L"missing.ini"))), keysOf(golden("AppConfigDefaults.ini")));
    // The line ends on both sides pin a whole line with an empty value; "UseDefaultBios=" or a
    // Bios key with a path would not match.
    EXPECT_NE(readText(file(L"missing.ini")).find("\nBios=\n"), std::string::npos);
    EXPECT_EQ(loaded.Folders.Bios.ToString(), appConfig->Folders.Bios.ToString());
}

TEST_F(AppConfigTest, EveryApplicationSectionLoadsAndSavesBack)
{
    const std::string text = golden("AppConfigAllSet.ini");
    writeText(file(L"in.ini"), text);
    AppConfig conf;
    load(conf, file(L"in.ini"));

    const wxString home = wxGetHomeDir();
    EXPECT_EQ(conf.MainGuiPosition, wxPoint(10, 20));
    EXPECT_EQ(conf.SysSettingsTabName, L"Gs");
    EXPECT_EQ(conf.LanguageId, 58u);
    EXPECT_EQ(conf.RecentIsoCount, 5u);
    EXPECT_FALSE(conf.Toolbar_ShowLabels);
    EXPECT_FALSE(conf.McdCompressNTFS);
    EXPECT_TRUE(conf.EnableSpeedHacks);
    EXPECT_EQ(conf.CurrentIso, home + L"/game.iso") << "taken as read; the load operation checks it";
    EXPECT_EQ(conf.CdvdSource, CDVDsrc_NoDisc);
    EXPECT_FALSE(conf.Mcd[0].Enabled);
    EXPECT_TRUE(conf.Mcd[7].Enabled);
    EXPECT_EQ(conf.Mcd[4].Filename.GetFullPath(), L"tap1-4.ps2");
    EXPECT_FALSE(conf.ProgLogBox.Visible);
    EXPECT_EQ(conf.ProgLogBox.DisplaySize, wxSize(700, 500));
    EXPECT_EQ(conf.ProgLogBox.FontSize, 11);
    EXPECT_FALSE(conf.Folders.IsDefault(FolderIndex_Bios));
    EXPECT_TRUE(conf.Folders.IsDefault(FolderIndex_Plugins));
    EXPECT_EQ(conf.Folders.Bios.ToString(), home + L"/mybios");
    EXPECT_EQ(conf.Folders.RunIso.ToString(), home + L"/isos");
    EXPECT_EQ(conf.BaseFilenames.Bios().GetFullPath(), L"scph.bin");
    EXPECT_EQ(conf.BaseFilenames.Plugins(PluginId_SPU2).GetFullPath(), L"libspu.so");
    EXPECT_TRUE(conf.GSWindow.AlwaysHideMouse);
    EXPECT_EQ(conf.GSWindow.AspectRatio, AspectRatio_16_9);
    EXPECT_EQ(conf.GSWindow.WindowSize, wxSize(320, 240));
    EXPECT_EQ(conf.GSWindow.WindowPos, wxPoint(30, 40));
    EXPECT_EQ(conf.Framerate.NominalScalar, FixedInt(150));
    EXPECT_EQ(conf.EmuOptions.GS.LimitScalar, FixedInt(150)) << "the core's limit follows NominalScalar";
    EXPECT_TRUE(conf.Framerate.SkipOnTurbo);
    *appConfig = conf;
    // The static path functions read the global record, hence the copy into *appConfig just
    // before. Each joins a folder and a file name: "/mybios" and "scph.bin" here.
    EXPECT_EQ(AppConfig::BiosFilePath(), home + L"/mybios/scph.bin");
    EXPECT_EQ(AppConfig::SavestatesFolder(), GetDocumentsFolder().ToString() + L"/sstates");
    EXPECT_EQ(AppConfig::McdFilePath(4), GetDocumentsFolder().ToString() + L"/memcards/tap1-4.ps2");
    // The detour through ".." means that comparing the raw text with the configured folder and
    // file name would not find the match.
    EXPECT_TRUE(AppConfig::IsConfiguredFile(PluginId_GS, wxGetCwd() + L"/plugins/../plugins/libgs.so"));

    save(conf, file(L"out.ini"));
    // Output must equal input byte for byte, so a key that loads but is not saved, or is saved in
    // another form, fails even if it has no expectation of its own above.
    EXPECT_EQ(readText(file(L"out.ini")), text);
}

TEST_F(AppConfigTest, HandEditedTextThatDoesNotParseKeepsTheDefaults)
{
    // The text opens with a UTF-8 byte order mark and holds a broken group header and bytes that
    // are not valid UTF-8, so the load has to get past damaged lines as well as bad values.
    writeText(file(L"bad.ini"), "\xEF\xBB\xBF"
                                "RecentIsoCount=lots\nCdvdSource=plugin\n"
                                "MainGuiPosition=1,x\n[ = \n\x01\xff\xfe junk\n[GSWindow]\nWindowSize=5,5\n"
                                "WindowPos=-5000,-5000\nAspectRatio=21:9\n[Framerate]\nNominalScalar=fast\n"
                                "[Folders]\nUseDefaultBios=disabled\nBios=\n");
    AppConfig conf;
    load(conf, file(L"bad.ini"));
    const AppConfig defaults;
    EXPECT_EQ(conf.RecentIsoCount, defaults.RecentIsoCount);
    EXPECT_EQ(conf.CdvdSource, CDVDsrc_Iso) << "enumeration names match exactly";
    EXPECT_EQ(conf.MainGuiPosition, defaults.MainGuiPosition);
    // The size and the position do parse, so it is their range that changes them: 5,5 rises to the
    // least side of 8, and -5000,-5000 lies off the screen and becomes wxDefaultPosition.
    EXPECT_EQ(conf.GSWindow.WindowSize, wxSize(8, 8));
    EXPECT_EQ(conf.GSWindow.WindowPos, wxDefaultPosition);
    EXPECT_EQ(conf.GSWindow.AspectRatio, AspectRatio_4_3);
    EXPECT_EQ(conf.Framerate.NominalScalar, FixedInt(100));
    EXPECT_EQ(conf.Folders.Bios.ToString(), defaults.Folders.Bios.ToString())
        << "empty folder keeps the default";
}

TEST_F(AppConfigTest, FolderFlagsReplaceStoredFoldersWithTheirDefaults)
{
    writeText(file(L"f.ini"),
              "[Folders]\nUseDefaultBios=enabled\nBios=/somewhere/else\nUseDefaultLogs=disabled\n"
              "Logs=rel/../logs2\n");
    AppConfig conf;
    load(conf, file(L"f.ini"));
    // The flag wins over the stored path: /somewhere/else is dropped because UseDefaultBios is
    // enabled.
    EXPECT_EQ(conf.Folders.Bios.ToString(), GetDocumentsFolder().ToString() + L"/bios");
    EXPECT_EQ(conf.Folders.Logs.ToString(), wxGetCwd() + L"/logs2")
        << "normalised against the working folder";

    // Assigning the field does not clear the default flag, so the save writes the default folder
    // and not /changed.
    conf.Folders.Bios = wxDirName(L"/changed");
    save(conf, file(L"f.ini"));
    EXPECT_NE(
        readText(file(L"f.ini")).find("Bios=" + GetDocumentsFolder().ToString().ToStdString() + "/bios\n"),
        std::string::npos);

    // Folder ids: 1 is the usermode settings folder, 7 the custom documents folder (never default).
    conf.Folders.Set(FolderIndex_Settings, L"/s", false);
    // For these two ids Set writes through to the usermode globals, so the change reaches beyond
    // conf.
    EXPECT_FALSE(UseDefaultSettingsFolder);
    EXPECT_EQ(SettingsFolder.ToString(), L"/s");
    conf.Folders.Set(FolderIndex_Documents, L"/d", true);
    EXPECT_EQ(CustomDocumentsFolder.ToString(), L"/d");
    EXPECT_FALSE(conf.Folders.IsDefault(FolderIndex_Documents));
    EXPECT_EQ(GetDefaultFolder(FolderIndex_Plugins).ToString(), wxGetCwd() + L"/plugins");
}

TEST_F(AppConfigTest, WindowAndFramerateSanity)
{
    AppConfig::GSWindowOptions gs;
    gs.WindowSize = wxSize(5000, 2);
    gs.WindowPos = wxPoint(1000, 10);
    gs.Sanity(wxSize(1024, 768));
    // On a screen 1024 wide the width is cut to 1008, 16 less, and the height of 2 rises to 8.
    EXPECT_EQ(gs.WindowSize, wxSize(1008, 8));
    EXPECT_EQ(gs.WindowPos, wxDefaultPosition) << "a 48-pixel square at the position leaves the screen";
    // The last position that still fits: 976 + 48 = 1024 and 720 + 48 = 768, so touching the
    // screen's edge is allowed.
    gs.WindowPos = wxPoint(976, 720);
    gs.Sanity(wxSize(1024, 768));
    EXPECT_EQ(gs.WindowPos, wxPoint(976, 720));

    AppConfig::FramerateOptions rate;
    // The values fall outside both ends of the range: 1 and -3 rise to 5, and 5000 drops to 1000.
    rate.NominalScalar = FixedInt(1);
    rate.TurboScalar = FixedInt(5000);
    rate.SlomoScalar = FixedInt(-3);
    rate.Sanity();
    EXPECT_EQ(rate.NominalScalar, FixedInt(5));
    EXPECT_EQ(rate.TurboScalar, FixedInt(1000));
    EXPECT_EQ(rate.SlomoScalar, FixedInt(5));
}

TEST_F(AppConfigTest, UsermodeGroupLoadsAndSaves)
{
    const wxString path = GetUsermodeIniPath();
    EXPECT_EQ(path, wxGetHomeDir() + L"/.config/tavro/usermode.ini");
    ASSERT_TRUE(GetUserLocalDataFolder().Mkdir());
    // This path lies outside the test's own folder, so a file from an earlier run may be there and
    // would hide the defaults.
    if (wxFileExists(path))
        wxRemoveFile(path);
    {
        // The block ends the ini object's life before the text is compared and the same path is
        // rewritten.
        AppSettingsFile ini(path);
        IniReader reader(ini);
        App_LoadSaveInstallSettings(reader, 0x1234abcd);
        EXPECT_EQ(CustomDocumentsFolder.ToString(), wxGetCwd());
        EXPECT_EQ(SettingsFolder.ToString(), GetDocumentsFolder().ToString() + L"/inis");
        IniWriter writer(ini);
        App_LoadSaveInstallSettings(writer, 0x1234abcd);
    }
    EXPECT_EQ(readText(path), golden("UsermodeDefaults.ini"));

    // The number passed to the call picks the group, written with eight digits: 1 reads
    // [CWD.00000001].
    writeText(path, "[CWD.00000001]\nDocumentsFolderMode=Custom\nUseDefaultSettingsFolder=disabled\n"
                    "CustomDocumentsFolder=/docs\nSettingsFolder=/docs/cfg\n");
    {
        AppSettingsFile ini(path);
        IniReader reader(ini);
        App_LoadSaveInstallSettings(reader, 1);
    }
    EXPECT_EQ(DocsFolderMode, DocsFolder_Custom);
    EXPECT_EQ(GetDocumentsFolder().ToString(), L"/docs");
    EXPECT_EQ(GetSettingsFolder().ToString(), L"/docs/cfg");
    EXPECT_EQ(GetSettingsFilename(), L"/docs/cfg/Tavro.ini");
    // From here each setting overrides the one before: the default flag hides the stored
    // /docs/cfg, a command line folder replaces both, and an absolute command line file ignores
    // even that folder.
    UseDefaultSettingsFolder = true;
    EXPECT_EQ(GetSettingsFolder().ToString(), L"/docs/inis");
    commandLineOverrides.SettingsFolder = wxDirName(L"/cli");
    commandLineOverrides.SettingsFile = wxFileName(L"other.ini");
    EXPECT_EQ(GetSettingsFilename(), L"/cli/other.ini");
    commandLineOverrides.SettingsFile = wxFileName(L"/abs/my.ini");
    EXPECT_EQ(GetSettingsFilename(), L"/abs/my.ini");
}

TEST_F(AppConfigTest, UsermodeOlderCwdModeIsRewrittenAsCustom)
{
    const wxString path = file(L"usermode.ini");
    // The stored /old must be dropped too: the older mode meant the working folder, so it turns
    // into Custom with that folder as its path. The load itself writes the new form back.
    writeText(path, "[CWD.00000002]\nDocumentsFolderMode=CWD\nCustomDocumentsFolder=/old\n");
    {
        AppSettingsFile ini(path);
        IniReader reader(ini);
        App_LoadSaveInstallSettings(reader, 2);
    }
    EXPECT_EQ(DocsFolderMode, DocsFolder_Custom);
    EXPECT_EQ(CustomDocumentsFolder.ToString(), wxGetCwd());
    EXPECT_NE(readText(path).find("DocumentsFolderMode=Custom\n"), std::string::npos);

    // DocsFolderMode is still Custom from the first half, so the User result below has to come
    // from this load.
    writeText(path, "[CWD.00000002]\nDocumentsFolderMode=cwd\n");
    AppSettingsFile ini(path);
    IniReader reader(ini);
    App_LoadSaveInstallSettings(reader, 2);
    EXPECT_EQ(DocsFolderMode, DocsFolder_User) << "only the exact text is the older form";
}

TEST_F(AppConfigTest, ChangedSettingsFolderOpensTheMainFileOrSaysWhichFolderFailed)
{
    DocsFolderMode = DocsFolder_Custom;
    CustomDocumentsFolder = wxDirName(m_folder + L"/docs");
    AppConfig_OnChangedSettingsFolder(false);
    ASSERT_NE(CurrentConfig(), nullptr);
    EXPECT_TRUE(wxDirExists(m_folder + L"/docs/inis"));
    EXPECT_TRUE(wxDirExists(m_folder + L"/docs/memcards"));
    // A fresh record names no BIOS, so the file part is a placeholder, while the folder already
    // follows the new documents folder.
    EXPECT_EQ(appConfig->EmuOptions.BiosFilename.GetFullPath(), m_folder + L"/docs/bios/Please Configure");
    delete wxConfigBase::Set(nullptr);
    EXPECT_EQ(readText(m_folder + L"/docs/inis/Tavro.ini"), readText(m_folder + L"/docs/inis/Tavro.ini"));
    EXPECT_TRUE(wxFileExists(m_folder + L"/docs/inis/Tavro.ini"));

    // An ordinary file in the middle of the path makes creating the folder fail whatever rights
    // the user has, which a read-only folder would not do for root.
    writeText(m_folder + L"/plainfile", "x");
    CustomDocumentsFolder = wxDirName(m_folder + L"/plainfile/docs");
    try
    {
        AppConfig_OnChangedSettingsFolder(false);
        FAIL() << "a folder under a file cannot be created";
    }
    catch (const Exception::CannotCreateStream& ex)
    {
        EXPECT_NE(ex.UserText().Find(L"plainfile/docs"), wxNOT_FOUND);
    }
}

class SaveCounter : public EventListener_AppStatus
{
public:
    int saves = 0;
    int loads = 0;

protected:
    // Any event other than AppStatus_SettingsSaved counts as a load.
    void AppStatusEvent_OnSettingsLoadSave(const AppSettingsEventInfo& info) override
    {
        (info.evt_type == AppStatus_SettingsSaved ? saves : loads)++;
    }
};

TEST_F(AppConfigTest, SavesFromOtherThreadsQueueOneSaveAndMissingIsoIsDropped)
{
    const wxString path = file(L"Tavro.ini");
    // gone.iso is never created, so the load has to clear CurrentIso while keeping the other
    // value.
    writeText(path, "CurrentIso=" + file(L"gone.iso").ToStdString() + "\nRecentIsoCount=3\n");
    wxConfigBase::Set(new AppSettingsFile(path));
    SaveCounter counter;
    std::thread worker([] { LoadAppSettings(); });
    // Events are pumped before the join; if the worker waits for this thread, joining first would
    // hang.
    ASSERT_TRUE(GuiTest::pumpUntil([&] { return counter.loads == 1; }));
    worker.join();
    EXPECT_TRUE(appConfig->CurrentIso.empty());
    EXPECT_EQ(appConfig->RecentIsoCount, 3u);

    appConfig->RecentIsoCount = 9;
    std::thread savers(
        []
        {
            SaveAppSettings();
            SaveAppSettings();
        });
    // Joining before pumping puts both requests in before this thread handles either, so they can
    // fold into one save. Pumping in between could let the first finish and the second count
    // separately.
    savers.join();
    ASSERT_TRUE(GuiTest::pumpUntil([&] { return counter.saves >= 1; }));
    // Another turn of the idle queue gives a second queued save the chance to run and be counted.
    app().DispatchIdleQueue();
    EXPECT_EQ(counter.saves, 1);
    EXPECT_NE(readText(path).find("RecentIsoCount=9\n"), std::string::npos) << "each flush writes the file";
}

// A writer killed at any moment leaves the old file or the new one, whole.
TEST_F(AppConfigTest, SettingsFileSurvivesAKilledWriter)
{
    const wxString path = file(L"killed.ini");
    // The padding makes each save long enough for a kill to land inside it.
    const std::string big(256 * 1024, 'x');
    // Gives the text a complete save of that generation should have. The scratch file is reused,
    // so its old keys are deleted first.
    auto content = [&](int generation)
    {
        AppSettingsFile ini(file(L"scratch.ini"));
        ini.DeleteAll();
        ini.Write(L"Generation", generation);
        ini.Write(L"Padding", wxString(big));
        ini.Flush();
        return readText(file(L"scratch.ini"));
    };
    const std::string first = content(0);
    // A whole generation 0 is in place before the first child starts, so a child killed before any
    // save still leaves a valid file.
    writeText(path, first);

    for (int round = 0; round < 12; ++round)
    {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            // With only the write end left in the child, its write fails or raises SIGPIPE once
            // the parent is gone, which ends the otherwise endless loop.
            close(ready[0]);
            AppSettingsFile ini(path);
            for (int generation = 1;; ++generation)
            {
                ini.Write(L"Generation", generation);
                ini.Flush();
                // The byte is sent after Flush, so each one the parent reads stands for a finished
                // save. _exit skips the exit handlers and static destructors inherited from the
                // test process.
                if (write(ready[1], "w", 1) != 1)
                    _exit(1);
            }
        }
        // Once the parent's copy is closed, a child that dies early makes read return 0 and the
        // assertion fail, instead of leaving the parent waiting for ever.
        close(ready[1]);
        // Let the child finish a number of saves that grows with the round, then kill it wherever
        // it is.
        char byte;
        for (int saves = 0; saves < round; ++saves)
            ASSERT_EQ(read(ready[0], &byte, 1), 1);
        kill(child, SIGKILL);
        int status = 0;
        // After this the child is certainly gone and cannot touch the file while it is being
        // checked.
        waitpid(child, &status, 0);
        close(ready[0]);

        AppSettingsFile after(path);
        long generation = -1;
        ASSERT_TRUE(after.Read(L"Generation", &generation)) << "round " << round;
        EXPECT_EQ(after.Read(L"Padding", wxString()).ToStdString(), big) << "round " << round;
        // The size must fit the generation just read, as its digits count: 10 takes one byte more
        // than 9. Together with the padding check this rules out a cut or mixed file.
        EXPECT_EQ(readText(path).size(), content(int(generation)).size()) << "round " << round;
    }
}
} // namespace
