// The main window on the test program's application: its menus follow the emulation thread
// (driven by the machine tests' fake back end through the real executor), the plug-ins and the
// settings; its commands and dropped files queue boots and change the settings; the recent-ISO list
// survives a restart through the settings file.

#include <fstream>

#include <wx/menu.h>
#include <wx/statusbr.h>

#include "App/App.h"
#include "App/AppCoreThread.h"
#include "Dialogs/ConfirmationDialogs.h"
#include "core/gui/GuiTestHarness.h"
#include "Windows/IsoDropTarget.h"
#include "Windows/MainFrame.h"
#include "Windows/RecentIsoList.h"
#include "SaveData/SaveSlots.h"
#include "SaveData/SavestateFile.h"
#include "System/SaveState.h"
#include "App/SettingsFile.h"
#include "core/System/CoreThreadTestSupport.h"

using namespace CoreThreadTest;
using GuiTest::app;
using GuiTest::ModalDialogRecorder;
using GuiTest::pumpUntil;

namespace
{
class MenuCoreThread : public AppCoreThread
{
public:
    MenuCoreThread() { FakeBackEnd::thread = this; }
    ~MenuCoreThread() override { SysCoreThread::Cancel(true); }

protected:
    void DoCpuReset() override {}
    void EnterPausedState() override {}
};

void writeFile(const wxString& path, const std::string& bytes)
{
    std::ofstream(path.fn_str().data(), std::ios::binary) << bytes;
}

// The smallest image the probe takes: a plain 2048-byte-sector volume descriptor at sector 16.
std::string isoImage()
{
    std::string bytes(18 * 2048, '\0');
    bytes.replace(16 * 2048, 6,
                  "\x01"
                  "CD001");
    return bytes;
}

class MainFrameTest : public CoreThreadFixture
{
protected:
    MenuCoreThread thread;
    SysCoreThread* savedThread = nullptr;
    MainFrame* frame = nullptr;
    wxString folder;

    void SetUp() override
    {
        CoreThreadFixture::SetUp();
        savedThread = coreThread;
        coreThread = &thread;
        if (!app().SysExecutorThread.IsRunning())
            app().SysExecutorThread.Start();
        delete appConfig;
        appConfig = new AppConfig;
        if (!app().RecentIsoList)
            app().RecentIsoList = std::make_unique<RecentIsoMenuSet>();
        app().RecentIsoList->Manager->Clear();
        static int n = 0;
        folder = wxGetCwd() + wxString::Format(L"/mf-%d", n++);
        wxMkdir(folder);
        openFrame();
    }
    void TearDown() override
    {
        closeFrame();
        thread.Cancel();
        settle();
        coreThread = savedThread;
        CoreThreadFixture::TearDown();
    }
    void openFrame()
    {
        frame = new MainFrame(nullptr, L"test");
        app().MainFrameId = frame->GetId();
    }
    void closeFrame()
    {
        if (!frame)
            return;
        frame->Destroy();
        app().MainFrameId = -1;
        frame = nullptr;
        settle();
    }
    static void settle()
    {
        app().ProcessPendingEvents();
        GuiTest::pumpOnce();
    }
    wxMenuBar& bar() { return *frame->GetMenuBar(); }
    wxMenuItem& item(int id)
    {
        wxMenuItem* found = bar().FindItem(id);
        EXPECT_NE(found, nullptr) << id;
        return *found;
    }
    // A menu command as the menu sends it (check items toggle first).
    void command(int id)
    {
        wxMenuItem* found = bar().FindItem(id);
        if (found && found->IsCheckable())
            found->Check(!found->IsChecked());
        wxCommandEvent evt(wxEVT_MENU, id);
        evt.SetInt(found && found->IsCheckable() && found->IsChecked());
        frame->GetEventHandler()->ProcessEvent(evt);
    }
    bool drop(std::initializer_list<wxString> files)
    {
        wxArrayString list;
        for (const wxString& f : files)
            list.Add(f);
        auto* target = dynamic_cast<IsoDropTarget*>(frame->GetDropTarget());
        EXPECT_NE(target, nullptr);
        return target->OnDropFiles(0, 0, list);
    }
    void startMachine()
    {
        thread.Resume();
        ASSERT_TRUE(pumpUntil([&] { return thread.GetExecutionMode() == SysSuspendableThread::Running; }));
        ASSERT_TRUE(NextSlice());
        ASSERT_TRUE(thread.HasActiveMachine());
        // The flag is set by the first slice, after the thread's status events: the menus follow
        // it without help.
        ASSERT_TRUE(pumpUntil([&] { return item(28).GetItemLabelText() == L"Reboot CDVD (full)"; }));
    }
    bool statusSettles(const wxString& label)
    {
        return pumpUntil([&] { return item(MenuId_Sys_SuspendResume).GetItemLabelText() == label; });
    }
};
} // namespace

TEST_F(MainFrameTest, MenuTreeIdsAndStatusLine)
{
    const wxMenuBar& menus = bar();
    ASSERT_EQ(menus.GetMenuCount(), 4u);
    EXPECT_EQ(menus.GetMenuLabelText(0), L"System");
    EXPECT_EQ(menus.GetMenuLabelText(1), L"CDVD");
    EXPECT_EQ(menus.GetMenuLabelText(2), L"Config");
    EXPECT_EQ(menus.GetMenuLabelText(3), L"Misc");
    for (int id : {22, 23, 24,  26,  27,  28,  29,  30,  32,  34,  35,  36,  37,   38,  39, 41,
                   43, 52, 63,  65,  74,  85,  86,  88,  89,  90,  91,  92,  94,   95,  96, 97,
                   98, 99, 256, 257, 305, 352, 353, 512, 513, 516, 518, 522, 5006, 5014})
        EXPECT_NE(menus.FindItem(id), nullptr) << id;
    EXPECT_EQ(item(43).GetItemLabelText(), L"Slot 0");
    EXPECT_EQ(item(74).GetItemLabelText(), L"Slot 9");
    wxMenu* cdvdPlugin = item(305).GetSubMenu(); // "Plugin Menu" carries the id of its own settings entry
    ASSERT_NE(cdvdPlugin, nullptr);
    EXPECT_EQ(cdvdPlugin->FindChildItem(305)->GetHelp(),
              L"Opens the CDVD plugin's advanced settings dialog.");
    EXPECT_EQ(item(256).GetItemLabelText(), L"No plugin loaded");
    EXPECT_FALSE(item(256).IsEnabled());

    // The status widths follow the logo.
    const int width = app().GetLogoBitmap().GetWidth();
    wxRect field;
    ASSERT_TRUE(frame->GetStatusBar()->GetFieldRect(0, field));
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0), L"The Status is Good!");
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(1), L"Iso");
    EXPECT_GT(width, 0);

    // The title names this build: the project's version and the day it was built.
    const wxString title = frame->GetTitle();
    const wxString head = app().GetAppName() + L"  " TAVRO_TEST_PROJECT_VERSION L"  ";
    ASSERT_TRUE(title.StartsWith(head)) << title;
    // The compiler's build date: "Mmm dd yyyy".
    const wxString date = title.Mid(head.length());
    long year = 0;
    EXPECT_EQ(date.length(), 11u) << title;
    EXPECT_TRUE(wxString(L"JanFebMarAprMayJunJulAugSepOctNovDec").Contains(date.Left(3))) << title;
    EXPECT_TRUE(date.Right(4).ToLong(&year) && year >= 2026) << title;
}

TEST_F(MainFrameTest, CoreStatusEntriesFollowTheMachine)
{
    // No machine.
    EXPECT_EQ(item(28).GetItemLabelText(), L"Boot CDVD (full)");
    EXPECT_EQ(item(29).GetItemLabelText(), L"Boot CDVD (fast)");
    EXPECT_EQ(item(32).GetItemLabelText(), L"Suspend/Resume");
    EXPECT_FALSE(item(32).IsEnabled());
    EXPECT_FALSE(item(34).IsEnabled());

    // Running.
    startMachine();
    ASSERT_TRUE(statusSettles(L"Suspend"));
    EXPECT_TRUE(item(32).IsEnabled());
    EXPECT_EQ(item(28).GetItemLabelText(), L"Reboot CDVD (full)");
    EXPECT_EQ(item(29).GetItemLabelText(), L"Reboot CDVD (fast)");
    EXPECT_TRUE(item(34).IsEnabled());

    // The toggle suspends through the executor; the machine state is kept.
    command(MenuId_Sys_SuspendResume);
    EXPECT_FALSE(item(32).IsEnabled());
    ASSERT_TRUE(statusSettles(L"Resume"));
    EXPECT_TRUE(item(32).IsEnabled());
    EXPECT_EQ(thread.GetExecutionMode(), SysSuspendableThread::Suspended);

    // And resumes, with the savestate entries there.
    command(MenuId_Sys_SuspendResume);
    ASSERT_TRUE(statusSettles(L"Suspend"));
    EXPECT_EQ(item(28).GetItemLabelText(), L"Reboot CDVD (full)");
    EXPECT_TRUE(item(35).IsEnabled());
    EXPECT_TRUE(item(36).IsEnabled());
    EXPECT_TRUE(item(34).IsEnabled());

    // Shutdown resets the machine.
    command(MenuId_Sys_Shutdown);
    ASSERT_TRUE(statusSettles(L"Suspend/Resume"));
    EXPECT_FALSE(thread.HasActiveMachine());
    EXPECT_EQ(item(28).GetItemLabelText(), L"Boot CDVD (full)");
}

TEST_F(MainFrameTest, SettingsEntriesMirrorTheSettingsAndCommandsStoreThem)
{
    EmuCoreConfig& core = appConfig->EmuOptions;
    core.EnablePatches = true;
    core.EnableCheats = false;
    core.HostFs = true;
    core.CdvdVerboseReads = true;
    core.MultitapPort0_Enabled = false;
    core.MultitapPort1_Enabled = true;
    appConfig->CdvdSource = CDVD_SourceType(7); // outside the known sources
    frame->ApplySettings();
    EXPECT_TRUE(item(37).IsChecked());
    EXPECT_FALSE(item(38).IsChecked());
    EXPECT_TRUE(item(39).IsChecked());
    EXPECT_TRUE(item(518).IsChecked());
    EXPECT_FALSE(item(98).IsChecked());
    EXPECT_TRUE(item(99).IsChecked());
    EXPECT_TRUE(item(24).IsChecked());
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(1), L"NoDisc");

    command(37);
    command(38);
    command(39);
    command(98);
    command(518);
    EXPECT_FALSE(core.EnablePatches);
    EXPECT_TRUE(core.EnableCheats);
    EXPECT_FALSE(core.HostFs);
    EXPECT_TRUE(core.MultitapPort0_Enabled);
    EXPECT_TRUE(core.MultitapPort1_Enabled);
    EXPECT_FALSE(core.CdvdVerboseReads);
    EXPECT_FALSE(emuConfig.CdvdVerboseReads); // straight into the running settings

    command(516);
    EXPECT_FALSE(appConfig->ProgLogBox.Visible);
}

TEST_F(MainFrameTest, PluginSubmenusFollowLoadAndUnload)
{
    // The fake manager has no libraries: a Loaded event leaves the lines as they are.
    ASSERT_FALSE(corePlugins->IsLoaded(PluginId_GS));
    frame->OnPluginStatus(CorePlugins_Loaded);
    EXPECT_EQ(item(256).GetItemLabelText(), L"No plugin loaded");
    EXPECT_TRUE(item(257).IsEnabled());
    frame->OnPluginStatus(CorePlugins_Opened); // changes nothing
    EXPECT_TRUE(item(257).IsEnabled());
    frame->OnPluginStatus(CorePlugins_Unloaded);
    EXPECT_EQ(item(256).GetItemLabelText(), L"No plugin loaded");
    EXPECT_FALSE(item(257).IsEnabled());
    EXPECT_FALSE(item(257 + 16 * 6).IsEnabled());
}

TEST_F(MainFrameTest, StateEntryOperationsFromAnotherThreadArriveLater)
{
    startMachine();
    ASSERT_TRUE(statusSettles(L"Suspend"));
    std::thread([] { DisableVmMenuItems(); }).join();
    EXPECT_TRUE(item(35).IsEnabled());
    ASSERT_TRUE(pumpUntil([&] { return !item(35).IsEnabled(); }));
    EXPECT_FALSE(item(36).IsEnabled());
    EXPECT_FALSE(item(34).IsEnabled());
    MainMenu_EnableStateActions();
    EXPECT_TRUE(item(35).IsEnabled());
    EXPECT_TRUE(item(36).IsEnabled());
}

// Loads of slots that hold no usable state: each failure is logged with the slot file and its
// reason in plain words, the entries the load disabled come back, and the machine runs on.
TEST_F(MainFrameTest, AFailedSlotLoadNamesTheFileAndGivesTheEntriesBack)
{
    startMachine();
    ASSERT_TRUE(statusSettles(L"Suspend"));
    const wxString slotFile = getSavestateFileName(4);
    ASSERT_TRUE(wxFileName::Mkdir(wxFileName(slotFile).GetPath(), 0777, wxPATH_MKDIR_FULL));
    SafeArray<u8> state;
    state.ExactAlloc(100000);
    for (int i = 0; i < state.GetLength(); ++i)
        state[i] = u8(i * 7);
    WriteSavestateFile(slotFile, state);
    const std::string whole = GuiTest::readFileBytes(slotFile);
    ASSERT_GT(whole.size(), 200u);
    // The errors take the application's own handling, as in the program.
    app().MapHandlerErrors = true;
    struct Unmap
    {
        ~Unmap() { app().MapHandlerErrors = false; }
    } unmap;

    const struct
    {
        const char* what;
        std::string bytes;
        const wchar_t* reason;
    } cases[] = {
        {"empty", "", L"The file is empty or ends before its savestate header."},
        {"random bytes", "not a savestate, only some bytes", L"This is not a valid TAVRO savestate"},
        {"cut", whole.substr(0, whole.size() / 2), L"The file ends too early"},
    };
    for (const auto& c : cases)
    {
        GuiTest::ConsoleRecorder console;
        writeFile(slotFile, c.bytes);
        command(MenuId_State_Load01 + 4);
        EXPECT_FALSE(item(34).IsEnabled()) << c.what;
        EXPECT_FALSE(item(35).IsEnabled()) << c.what;
        ASSERT_TRUE(pumpUntil([&] { return SavingLoadingFlag.load() == 0 && item(35).IsEnabled(); }))
            << c.what;
        ASSERT_TRUE(pumpUntil([&] { return item(34).IsEnabled() && item(36).IsEnabled(); })) << c.what;
        ASSERT_TRUE(pumpUntil([&] { return console.Text().Contains(c.reason); })) << c.what << "\n"
                                                                                  << console.Text();
        const wxString text = console.Text();
        EXPECT_TRUE(text.Contains(L"Path: " + slotFile)) << c.what << "\n" << text;
        EXPECT_FALSE(text.Contains(L"VM_UnzipFromDisk")) << c.what << "\n" << text;
        EXPECT_FALSE(text.Contains(L"[Unnamed or unknown]")) << c.what;
        EXPECT_TRUE(thread.HasActiveMachine()) << c.what;
        ASSERT_TRUE(pumpUntil([&] { return thread.GetExecutionMode() == SysSuspendableThread::Running; }))
            << c.what;
        EXPECT_EQ(item(32).GetItemLabelText(), L"Suspend") << c.what;
        EXPECT_EQ(item(28).GetItemLabelText(), L"Reboot CDVD (full)") << c.what;
    }
}

// Without a machine there is nothing to save and nothing to load into: the entries are off, and a
// slot command that comes anyway is refused in words, before any request.
TEST_F(MainFrameTest, WithoutAMachineTheStateEntriesAreOffAndTheirCommandsRefused)
{
    EXPECT_FALSE(item(35).IsEnabled());
    EXPECT_FALSE(item(36).IsEnabled());
    startMachine();
    ASSERT_TRUE(statusSettles(L"Suspend"));
    EXPECT_TRUE(item(35).IsEnabled());
    EXPECT_TRUE(item(36).IsEnabled());
    command(MenuId_Sys_Shutdown);
    ASSERT_TRUE(statusSettles(L"Suspend/Resume"));
    ASSERT_FALSE(thread.HasActiveMachine());
    EXPECT_FALSE(item(35).IsEnabled());
    EXPECT_FALSE(item(36).IsEnabled());

    const wxString slotFile = getSavestateFileName(0);
    ASSERT_TRUE(wxFileName::Mkdir(wxFileName(slotFile).GetPath(), 0777, wxPATH_MKDIR_FULL));
    writeFile(slotFile, "a slot file");
    GuiTest::ConsoleRecorder console;
    command(MenuId_State_Load01);
    ASSERT_TRUE(pumpUntil([] { return SavingLoadingFlag.load() == 0; }));
    command(MenuId_State_Save01);
    ASSERT_TRUE(pumpUntil([] { return SavingLoadingFlag.load() == 0; }));
    const wxString text = console.Text();
    EXPECT_TRUE(text.Contains(L"Savestate slot 0 is not loaded: no virtual machine is running")) << text;
    EXPECT_TRUE(text.Contains(L"Savestate slot 0 is not saved: no virtual machine is running")) << text;
    EXPECT_FALSE(text.Contains(L"VM_")) << text;
    EXPECT_EQ(GuiTest::readFileBytes(slotFile), "a slot file");
    EXPECT_EQ(app().TakeEscapedExceptions(), std::vector<wxString>{});
    EXPECT_FALSE(thread.HasActiveMachine());
    wxRemoveFile(slotFile);
}

TEST_F(MainFrameTest, CdvdSourceCommandsAskOnlyWithAMachine)
{
    // No machine: switched at once, nothing asked.
    command(MenuId_Src_Plugin);
    EXPECT_EQ(appConfig->CdvdSource, CDVDsrc_Plugin);
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(1), L"Plugin");
    command(MenuId_Src_Plugin); // the same source: nothing

    startMachine();
    {
        ModalDialogRecorder dialogs({wxID_CANCEL});
        bar().Check(MenuId_Src_NoDisc, true);
        command(MenuId_Src_NoDisc);
        ASSERT_EQ(dialogs.Records().size(), 1u);
        EXPECT_EQ(dialogs.Records()[0].title, L"Confirm CDVD source change");
    }
    EXPECT_EQ(appConfig->CdvdSource, CDVDsrc_Plugin);
    EXPECT_TRUE(item(MenuId_Src_Plugin).IsChecked()); // back on the configured source
    ASSERT_TRUE(pumpUntil([&] { return thread.GetExecutionMode() == SysSuspendableThread::Running; }));
    {
        ModalDialogRecorder dialogs({pxID_CUSTOM}); // "Swap Disc"
        command(MenuId_Src_NoDisc);
    }
    EXPECT_EQ(appConfig->CdvdSource, CDVDsrc_NoDisc);
    EXPECT_TRUE(thread.HasActiveMachine());
}

TEST_F(MainFrameTest, BootCdvdAsksWhatItNeeds)
{
    // Source Iso without a current ISO: the file dialog at once; cancelled, nothing happens.
    {
        ModalDialogRecorder dialogs({wxID_CANCEL});
        command(MenuId_Boot_CDVD);
        ASSERT_EQ(dialogs.Records().size(), 1u);
        EXPECT_EQ(dialogs.Records()[0].className, L"wxFileDialog");
    }
    // A missing configured ISO: the message first.
    appConfig->CurrentIso = folder + L"/missing.iso";
    {
        ModalDialogRecorder dialogs({wxID_OK, wxID_CANCEL});
        command(MenuId_Boot_CDVD2);
        ASSERT_EQ(dialogs.Records().size(), 2u);
        EXPECT_EQ(dialogs.Records()[0].title, L"ISO file not found!");
        EXPECT_TRUE(appConfig->EmuOptions.EnableFastBoot);
    }
    EXPECT_FALSE(thread.HasActiveMachine());

    // An existing ISO and no machine: booted without a question, through the executor.
    const wxString iso = folder + L"/game.iso";
    writeFile(iso, isoImage());
    appConfig->CurrentIso = iso;
    command(MenuId_Boot_CDVD);
    EXPECT_FALSE(appConfig->EmuOptions.EnableFastBoot);
    ASSERT_TRUE(pumpUntil([&] { return thread.HasActiveMachine(); }));

    // With a machine: "Confirm PS2 Reset"; cancelled, the machine runs on.
    ASSERT_TRUE(statusSettles(L"Suspend"));
    {
        ModalDialogRecorder dialogs({wxID_CANCEL});
        command(MenuId_Boot_CDVD);
        ASSERT_EQ(dialogs.Records().size(), 1u);
        EXPECT_EQ(dialogs.Records()[0].title, L"Confirm PS2 Reset");
    }
    ASSERT_TRUE(statusSettles(L"Suspend"));
}

TEST_F(MainFrameTest, RunElfAndIsoBrowseCancelledChangeNothing)
{
    const wxString before = appConfig->CurrentELF;
    {
        ModalDialogRecorder dialogs({wxID_CANCEL, wxID_CANCEL});
        command(MenuId_Boot_ELF);
        command(MenuId_IsoBrowse);
        ASSERT_EQ(dialogs.Records().size(), 2u);
        EXPECT_EQ(dialogs.Records()[0].className, L"wxFileDialog");
        EXPECT_EQ(dialogs.Records()[1].className, L"wxFileDialog");
    }
    EXPECT_EQ(appConfig->CurrentELF, before);
    EXPECT_FALSE(thread.HasActiveMachine());
}

TEST_F(MainFrameTest, DialogsOpenOnceAndExitCloses)
{
    command(MenuId_Config_McdSettings);
    wxWindow* mcd = wxWindow::FindWindowByName(L"Dialog:McdConfig");
    ASSERT_NE(mcd, nullptr);
    command(MenuId_Config_GameDatabase); // the same window again
    EXPECT_EQ(wxWindow::FindWindowByName(L"Dialog:McdConfig"), mcd);
    command(MenuId_Video_WindowSettings);
    wxWindow* core = wxWindow::FindWindowByName(L"Dialog:CoreSettings");
    ASSERT_NE(core, nullptr);
    command(MenuId_Config_AppSettings);
    EXPECT_NE(wxWindow::FindWindowByName(L"Dialog:AppSettings"), nullptr);
    for (const wchar_t* name : {L"Dialog:McdConfig", L"Dialog:CoreSettings", L"Dialog:AppSettings"})
        wxWindow::FindWindowByName(name)->Destroy();
    settle();
}

TEST_F(MainFrameTest, DroppedFilesOfEachKind)
{
    GuiTest::ConsoleRecorder console;
    const wxString elf = folder + L"/prog.elf";
    const wxString iso = folder + L"/disc.iso";
    const wxString text = folder + L"/notes.txt";
    const wxString tiny = folder + L"/tiny";
    writeFile(elf, std::string("\x7f"
                               "ELF",
                               4) +
                       std::string(60, '\0'));
    writeFile(iso, isoImage());
    writeFile(text, "just some text\n");
    writeFile(tiny, "\x7f"
                    "E");

    // Refused silently.
    EXPECT_FALSE(drop({text}));
    EXPECT_FALSE(drop({tiny}));
    settle();
    EXPECT_TRUE(app().TakeEscapedExceptions().empty());

    // A file that cannot be read: the exception report, naming it.
    EXPECT_FALSE(drop({folder + L"/absent.iso"}));
    ASSERT_TRUE(pumpUntil([] { return true; }));
    app().ProcessIdle();
    const auto escaped = app().TakeEscapedExceptions();
    ASSERT_EQ(escaped.size(), 1u);
    EXPECT_NE(escaped[0].Find(L"absent.iso"), wxNOT_FOUND);

    // Two files: one error dialog, nothing changed.
    {
        ModalDialogRecorder dialogs({wxID_CANCEL});
        EXPECT_FALSE(drop({iso, elf}));
        ASSERT_TRUE(pumpUntil(
            [&]
            {
                app().ProcessIdle();
                return dialogs.Records().size() == 1;
            }));
        EXPECT_EQ(dialogs.Records()[0].title, L"Drag and Drop Error");
    }

    // An image while no machine runs: current ISO and source Iso, no boot.
    appConfig->CdvdSource = CDVDsrc_Plugin;
    EXPECT_TRUE(drop({iso}));
    settle();
    EXPECT_EQ(appConfig->CurrentIso, iso);
    EXPECT_EQ(appConfig->CdvdSource, CDVDsrc_Iso);
    EXPECT_TRUE(item(MenuId_Src_Iso).IsChecked());
    EXPECT_FALSE(thread.HasActiveMachine());
    EXPECT_NE(console.Text().Find(L"HotSwapping to new ISO src image!"), wxNOT_FOUND);

    // An ELF while no machine runs: booted at once with fast boot, no question.
    EXPECT_TRUE(drop({elf}));
    EXPECT_EQ(appConfig->CurrentELF, elf);
    settle();
    ASSERT_TRUE(pumpUntil([&] { return thread.HasActiveMachine(); }));
    EXPECT_TRUE(appConfig->EmuOptions.EnableFastBoot);
    EXPECT_EQ(thread.GetElfOverride(), elf);
    EXPECT_NE(console.Text().Find(L"(Drag&Drop) Found ELF file type!"), wxNOT_FOUND);

    // With the machine running: the ELF asks, the image asks to swap or reset.
    ASSERT_TRUE(statusSettles(L"Suspend"));
    {
        ModalDialogRecorder dialogs({wxID_CANCEL, wxID_CANCEL});
        EXPECT_TRUE(drop({elf}));
        settle();
        const wxString other = folder + L"/other.iso";
        writeFile(other, isoImage());
        EXPECT_TRUE(drop({other}));
        settle();
        ASSERT_EQ(dialogs.Records().size(), 2u);
        EXPECT_EQ(dialogs.Records()[0].title, L"Confirm PS2 Reset");
        EXPECT_EQ(dialogs.Records()[1].title, L"Confirm ISO image change");
    }
    EXPECT_EQ(appConfig->CurrentIso, iso);
    // The image already current: nothing asked.
    EXPECT_TRUE(drop({iso}));
    settle();
}

TEST_F(MainFrameTest, RecentIsoListIsBoundedAndKeptAcrossARestart)
{
    RecentIsoTracker& recent = *app().RecentIsoList->Manager;
    const wxString cfg = folder + L"/settings.ini";
    delete wxConfigBase::Set(new AppSettingsFile(cfg));

    for (int i = 0; i < 13; ++i)
        recent.Add(wxString::Format(L"%s/img%02d.iso", folder, i));
    recent.Add(folder + L"/img05.iso"); // already there: only checked
    ASSERT_EQ(recent.Items().size(), 12u);
    EXPECT_EQ(recent.Items().front().Filename, folder + L"/img01.iso");
    EXPECT_EQ(recent.Items()[recent.CurrentIndex()].Filename, folder + L"/img05.iso");
    EXPECT_TRUE(recent.Items()[recent.CurrentIndex()].ItemPtr->IsChecked());
    // The menu shows "Browse...", a separator and one entry per image.
    EXPECT_EQ(app().RecentIsoList->Menu->GetMenuItemCount(), 14u);
    recent.Add(wxEmptyString);
    EXPECT_EQ(recent.Items().size(), 12u);

    // Choosing an entry with no machine makes it the current ISO; "Browse..." is not taken.
    wxCommandEvent pick(wxEVT_MENU, recent.Items()[2].ItemPtr->GetId());
    frame->GetEventHandler()->ProcessEvent(pick);
    EXPECT_EQ(appConfig->CurrentIso, folder + L"/img03.iso");

    appConfig->CurrentIso.clear(); // a missing current ISO is not added by the save
    SaveAppSettings();
    delete wxConfigBase::Set(nullptr);

    // A restart: a fresh list from the file.
    closeFrame();
    app().RecentIsoList = std::make_unique<RecentIsoMenuSet>();
    ASSERT_TRUE(app().RecentIsoList->Manager->Items().empty());
    {
        AppSettingsFile file(cfg);
        EXPECT_TRUE(file.HasEntry(L"/RecentIso/Filename11"));
        EXPECT_FALSE(file.HasEntry(L"/RecentIso/Filename12"));
    }
    delete wxConfigBase::Set(new AppSettingsFile(cfg));
    LoadAppSettings();
    RecentIsoTracker& loaded = *app().RecentIsoList->Manager;
    ASSERT_EQ(loaded.Items().size(), 12u);
    EXPECT_EQ(loaded.Items().front().Filename, folder + L"/img01.iso");
    EXPECT_EQ(loaded.Items().back().Filename, folder + L"/img12.iso");

    // A shorter list leaves no stale keys; an empty one writes none.
    loaded.Clear();
    SaveAppSettings();
    delete wxConfigBase::Set(nullptr);
    {
        AppSettingsFile file(cfg);
        EXPECT_FALSE(file.HasEntry(L"/RecentIso/Filename00"));
    }
    openFrame();
}

TEST_F(MainFrameTest, TheRecentSubmenuOutlivesTheWindow)
{
    app().RecentIsoList->Manager->Add(folder + L"/a.iso");
    closeFrame();
    // The submenu lives on and shows in the next window.
    openFrame();
    app().RecentIsoList->Manager->Add(folder + L"/b.iso");
    ASSERT_NE(bar().FindItem(MenuId_IsoSelector), nullptr);
    EXPECT_EQ(app().RecentIsoList->Menu->GetMenuItemCount(), 4u);
    EXPECT_NE(bar().FindItem(app().RecentIsoList->Manager->Items().back().ItemPtr->GetId()), nullptr);
}

TEST_F(MainFrameTest, SilencedQuestionsTakeTheirStoredAnswers)
{
    delete wxConfigBase::Set(new AppSettingsFile(folder + L"/settings.ini"));
    wxConfigBase& config = *wxConfigBase::Get(false);
    config.Write(L"/PopupDisablers/BootCdvd.ConfirmReset", L"disabled,cancel");
    config.Write(L"/PopupDisablers/DragDrop.BootELF", L"disabled,cancel");
    // The custom button is stored as written and never matches again: the swap.
    config.Write(L"/PopupDisablers/DragDrop.BootSwapIso", L"disabled,Swap Disc");

    const wxString iso = folder + L"/game.iso";
    const wxString other = folder + L"/other.iso";
    const wxString elf = folder + L"/prog.elf";
    writeFile(iso, isoImage());
    writeFile(other, isoImage());
    writeFile(elf, std::string("\x7f"
                               "ELF",
                               4) +
                       std::string(60, '\0'));
    appConfig->CurrentIso = iso;
    startMachine();
    ASSERT_TRUE(statusSettles(L"Suspend"));
    {
        ModalDialogRecorder none; // any question fails the test
        command(MenuId_Boot_CDVD);
        EXPECT_TRUE(drop({elf}));
        settle();
        EXPECT_TRUE(drop({other}));
        settle();
        command(MenuId_Src_NoDisc);
        settle();
    }
    EXPECT_EQ(appConfig->CurrentIso, other);
    EXPECT_EQ(appConfig->CdvdSource, CDVDsrc_NoDisc);
    EXPECT_NE(thread.GetElfOverride(), elf);
    EXPECT_TRUE(thread.HasActiveMachine());
    delete wxConfigBase::Set(nullptr);
}
