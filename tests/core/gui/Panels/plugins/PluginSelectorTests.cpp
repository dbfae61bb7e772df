// The plug-in page over folders of the kit's libraries: what the lists hold and what the log says
// of the libraries left out, rescans, the selection's checks, and applying a new selection while no
// machine runs.

#include <algorithm>

#include <wx/button.h>
#include <wx/gauge.h>

#define KITLOG_CXX_HELPERS
#include "plugins/KitLog.h"
#include "App/AppCorePlugins.h"
#include "Dialogs/ApplyPluginsDialog.h"
#include "PluginSelectorTestSupport.h"
#include "Panels/SettingsPanels.h"

using namespace PluginPageTest;
using GuiTest::ConsoleRecorder;
using GuiTest::ModalDialogRecorder;

namespace
{
using Items = std::vector<std::string>;

Items sorted(Items items)
{
    std::sort(items.begin(), items.end());
    return items;
}

std::string text(const wxString& s)
{
    return s.utf8_string();
}

class PluginSelectorTest : public ::testing::Test
{
protected:
    SettingsScope settings;
    PluginFolder folder{L"plugins"};

    void SetUp() override
    {
        settings.UseFolder(folder.Path());
        // Configure pauses the machine through it.
        if (!GuiTest::app().SysExecutorThread.IsRunning())
            GuiTest::app().SysExecutorThread.Start();
    }
};
} // namespace

TEST_F(PluginSelectorTest, ListsEveryMatchingTypeAndLogsTheLibrariesLeftOut)
{
    const wxString gs = folder.Link("kit_gs");
    const wxString gs5 = folder.Link("kit_gs_iface5");
    folder.Link("kit_pad");
    const wxString pad2 = folder.Link("kit_pad", "kit_pad_second");
    const wxString cdvd = folder.Link("kit_cdvd_noversion");
    folder.Link("kit_usb_fw");
    const wxString fw1 = folder.Link("kit_usb_fw1");
    const wxString throws = folder.Link("kit_usb_throws");
    const wxString notLib = folder.Text(L"readme.so", "not a library\n");
    folder.Text(L"notes.txt", "not a candidate\n");
    settings.Configure(PluginId_PAD, pad2);

    ConsoleRecorder log;
    PageFrame page;
    ASSERT_TRUE(page.Show());
    PluginSelectorPanel& panel = *page.panel;

    EXPECT_EQ(items(panel, PluginId_GS), Items{"Kit GS 2.3.1 [kit_gs]"});
    EXPECT_EQ(sorted(items(panel, PluginId_PAD)),
              (Items{"Kit PAD 2.3.1 [kit_pad]", "Kit PAD 2.3.1 [kit_pad_second]"}));
    EXPECT_EQ(items(panel, PluginId_SPU2), Items{});
    EXPECT_EQ(items(panel, PluginId_CDVD), Items{});
    // Two types in one library; the one with an old FW interface is listed as USB only.
    EXPECT_EQ(sorted(items(panel, PluginId_USB)),
              (Items{"Kit USB 2.3.1 [kit_usb_fw1]", "Kit USB 2.3.1 [kit_usb_fw]"}));
    EXPECT_EQ(items(panel, PluginId_FW), Items{"Kit USB 2.3.1 [kit_usb_fw]"});

    // The configured file is preselected; a list without one selects its first item.
    EXPECT_EQ(selected(panel, PluginId_PAD), "Kit PAD 2.3.1 [kit_pad_second]");
    EXPECT_EQ(selected(panel, PluginId_GS), "Kit GS 2.3.1 [kit_gs]");
    EXPECT_EQ(panel.GetSelectionPanel().GetComboBox(PluginId_CDVD).GetSelection(), wxNOT_FOUND);
    EXPECT_TRUE(panel.GetSelectionPanel().GetConfigButton(PluginId_GS).IsEnabled());
    EXPECT_FALSE(panel.GetSelectionPanel().GetConfigButton(PluginId_CDVD).IsEnabled());
    EXPECT_TRUE(panel.GetSelectionPanel().IsShown());
    EXPECT_FALSE(panel.GetProgressPanel().IsShown());

    const std::string lines = text(log.Text());
    EXPECT_NE(lines.find(text(L"GS Plugin " + gs5 + L":  Version 5 != 6")), std::string::npos) << lines;
    EXPECT_NE(lines.find(text(L"FW Plugin " + fw1 + L":  Version 1 != 2")), std::string::npos) << lines;
    EXPECT_NE(lines.find(text(L"File is not a TAVRO plugin\nPath: " + cdvd)), std::string::npos) << lines;
    EXPECT_NE(lines.find(text(L"Path: " + notLib + L"\nFile is not a valid dynamic library.")),
              std::string::npos)
        << lines;
    // A library that throws ends its own probe only: the files after it were still listed.
    EXPECT_NE(lines.find("kit: PS2EgetLibType failed"), std::string::npos) << lines;
    for (const wxString& failed : {cdvd, notLib, throws})
        EXPECT_NE(lines.find(text(L"Some kinda plugin failure: " + failed)), std::string::npos)
            << text(failed);
    EXPECT_EQ(lines.find(text(L"Some kinda plugin failure: " + gs5)), std::string::npos);
    EXPECT_EQ(lines.find("notes.txt"), std::string::npos);
}

// Without a configured file, each type starts on a library the load would take (one that lacks a
// required entry point is listed, but not chosen), whatever order the folder gives.
TEST_F(PluginSelectorTest, NothingConfiguredSelectsALibraryTheLoadAccepts)
{
    for (const char* name : {"spu2_a", "spu2_c", "spu2_d"})
        folder.Link("kit_spu2_nowrite", name);
    folder.Link("kit_spu2", "spu2_b");
    for (const char* name : {"dev9_a", "dev9_c"})
        folder.Link("kit_dev9_noshutdown", name);
    folder.Link("kit_dev9", "dev9_b");
    PageFrame page;
    ASSERT_TRUE(page.Show());
    EXPECT_EQ(items(*page.panel, PluginId_SPU2).size(), 4u);
    EXPECT_EQ(selected(*page.panel, PluginId_SPU2), "Kit SPU2 2.3.1 [spu2_b]");
    EXPECT_EQ(selected(*page.panel, PluginId_DEV9), "Kit DEV9 2.3.1 [dev9_b]");
}

namespace
{
// The position of the file in the folder's directory order, as the page lists it.
int listedAt(const wxString& folder, const wxString& file)
{
    wxArrayString files;
    GetPluginFileList(wxDirName(folder), &files);
    return files.Index(file);
}

// Whatever the test loaded is unloaded after it.
class PluginLoadTest : public PluginSelectorTest
{
protected:
    void TearDown() override
    {
        corePlugins->SysCorePlugins::Shutdown();
        corePlugins->SysCorePlugins::Unload();
        GuiTest::app().ProcessPendingEvents();
        GuiTest::pumpOnce();
    }
};
} // namespace

// Without a configured file, each type starts on a library that the apply of the page takes and
// that then opens: not one that answers no name, fails its init or fails to open, even where the
// folder lists those first.
TEST_F(PluginLoadTest, NothingConfiguredSelectsALibraryThatLoadsInitsAndOpens)
{
    const struct
    {
        PluginsEnum pid;
        const char* bad;
        const char* good;
    } kinds[] = {
        {PluginId_PAD, "kit_pad_noname", "kit_pad"},
        {PluginId_FW, "kit_fw_failinit", "kit_fw"},
        {PluginId_DEV9, "kit_dev9_failopen", "kit_dev9"},
    };
    for (const char* kit : {"kit_gs", "kit_spu2", "kit_cdvd", "kit_usb"})
        folder.Link(kit);
    std::string good[PluginId_Count];
    for (const auto& kind : kinds)
    {
        const wxString bad = folder.Link(kind.bad);
        // The good one gets a name the directory lists after the bad one.
        for (int n = 0; n < 50; ++n)
        {
            good[kind.pid] = kind.good + std::string("_") + std::to_string(n);
            const wxString path = folder.Link(kind.good, good[kind.pid]);
            if (listedAt(folder.Path(), path) > listedAt(folder.Path(), bad))
                break;
            wxRemoveFile(path);
            good[kind.pid].clear();
        }
        ASSERT_FALSE(good[kind.pid].empty()) << "no name listed after " << kind.bad;
    }

    PageFrame page;
    ASSERT_TRUE(page.Show());
    for (const auto& kind : kinds)
    {
        EXPECT_EQ(items(*page.panel, kind.pid).size(), 2u) << kind.bad;
        EXPECT_EQ(selected(*page.panel, kind.pid),
                  "Kit " + std::string(pluginShortName(kind.pid)) + " 2.3.1 [" + good[kind.pid] + "]")
            << kind.bad;
    }

    // The apply (Next, in the wizard) takes them.
    ModalDialogRecorder recorder({wxID_NONE}); // the waiting dialog runs its loop
    page.panel->Apply();
    ASSERT_TRUE(corePlugins->AreLoaded());
    for (const auto& kind : kinds)
        EXPECT_EQ(appConfig->BaseFilenames.Plugins(kind.pid).GetFullName().utf8_string(),
                  good[kind.pid] + ".so");
    EXPECT_TRUE(corePlugins->IsInitialized(PluginId_FW));
}

TEST_F(PluginSelectorTest, TheKitsOwnFolderListsItsGoodLibrariesAndLeavesOutTheBrokenOnes)
{
    SettingsScope kit;
    kit.UseFolder(TAVRO_TEST_PLUGIN_DIR);
    PageFrame page;
    ASSERT_TRUE(page.Show());
    const Items gs = items(*page.panel, PluginId_GS);
    EXPECT_NE(std::find(gs.begin(), gs.end(), "Kit GS 2.3.1 [kit_gs]"), gs.end());
    EXPECT_NE(std::find(gs.begin(), gs.end(), "Kit GS 2.3.1 [kit_gs_bare]"), gs.end());
    EXPECT_EQ(std::find(gs.begin(), gs.end(), "Kit GS 2.3.1 [kit_gs_iface5]"), gs.end());
    const Items cdvd = items(*page.panel, PluginId_CDVD);
    EXPECT_NE(std::find(cdvd.begin(), cdvd.end(), "Kit CDVD 2.3.1 [kit_cdvd]"), cdvd.end());
    EXPECT_EQ(std::find(cdvd.begin(), cdvd.end(), "Kit CDVD 2.3.1 [kit_cdvd_noversion]"), cdvd.end());
    const Items fw = items(*page.panel, PluginId_FW);
    EXPECT_NE(std::find(fw.begin(), fw.end(), "Kit USB 2.3.1 [kit_usb_fw]"), fw.end());
    for (int pid = 0; pid < PluginId_Count; ++pid)
        for (const std::string& item : items(*page.panel, PluginsEnum(pid)))
            EXPECT_EQ(item.find("libtavro_kitlog"), std::string::npos);
}

TEST_F(PluginSelectorTest, AnEmptyOrMissingFolderListsNothingWithoutAScanAndApplyChangesNothing)
{
    for (const wxString& where : {folder.Path(), folder.File(L"missing")})
    {
        settings.UseFolder(where);
        PageFrame page;
        page.panel->Show();
        EXPECT_FALSE(page.panel->IsScanning());
        EXPECT_TRUE(page.panel->GetSelectionPanel().IsShown());
        for (int pid = 0; pid < PluginId_Count; ++pid)
            EXPECT_EQ(page.panel->GetSelectionPanel().GetComboBox(pid).GetCount(), 0u);
        const AppConfig before = *appConfig;
        page.panel->Apply();
        for (int pid = 0; pid < PluginId_Count; ++pid)
            EXPECT_EQ(appConfig->BaseFilenames.Files[pid + 1].GetFullPath(),
                      before.BaseFilenames.Files[pid + 1].GetFullPath());
    }
}

TEST_F(PluginSelectorTest, ShowingAgainRescansOnlyWhenTheFolderChanged)
{
    folder.Link("kit_gs");
    PageFrame page;
    ASSERT_TRUE(page.Show());
    EXPECT_TRUE(choose(*page.panel, PluginId_GS, "kit_gs"));

    // Unchanged: no new scan, so the lists are kept as they are.
    page.panel->Show();
    EXPECT_FALSE(page.panel->IsScanning());
    EXPECT_EQ(items(*page.panel, PluginId_GS), Items{"Kit GS 2.3.1 [kit_gs]"});

    folder.Link("kit_gs", "kit_gs_added");
    ASSERT_TRUE(page.Show());
    EXPECT_EQ(sorted(items(*page.panel, PluginId_GS)),
              (Items{"Kit GS 2.3.1 [kit_gs]", "Kit GS 2.3.1 [kit_gs_added]"}));

    wxRenameFile(folder.File(L"kit_gs_added.so"), folder.File(L"kit_gs_renamed.so"));
    ASSERT_TRUE(page.Show());
    EXPECT_EQ(sorted(items(*page.panel, PluginId_GS)),
              (Items{"Kit GS 2.3.1 [kit_gs]", "Kit GS 2.3.1 [kit_gs_renamed]"}));

    // Refresh always scans again.
    page.panel->Rescan();
    EXPECT_TRUE(page.panel->IsScanning());
    EXPECT_TRUE(GuiTest::pumpUntil([&] { return !page.panel->IsScanning(); }));
    EXPECT_EQ(items(*page.panel, PluginId_GS).size(), 2u);
}

TEST_F(PluginSelectorTest, TheGaugeRunsShortOfTheFileCountButNeverBelowOne)
{
    PageFrame page;
    int made = 0;
    for (const auto& [files, range] :
         std::vector<std::pair<int, int>>{{1, 1}, {2, 1}, {3, 2}, {8, 6}, {16, 13}})
    {
        for (; made < files; ++made)
            folder.Text(wxString::Format(L"junk%02d.so", made), "junk");
        page.panel->EnumerateFolder();
        EXPECT_EQ(page.panel->GetProgressPanel().GetGauge().GetRange(), range) << files << " files";
    }
    // A scan of them all advances the gauge once per file, past its range (the library would
    // assert on a value above it).
    ConsoleRecorder log;
    ASSERT_TRUE(page.Show());
    EXPECT_EQ(page.panel->GetProgressPanel().GetProgress(), 0) << "reset at the end";
}

TEST_F(PluginSelectorTest, AMissingSelectionRefusesWithTheTypeAndNothingIsApplied)
{
    folder.Link("kit_gs");
    PageFrame page;
    ASSERT_TRUE(page.Show());
    try
    {
        page.panel->Apply();
        ADD_FAILURE() << "applied without a PAD";
    }
    catch (const Exception::CannotApplySettings& ex)
    {
        EXPECT_EQ(ex.Panel, page.panel);
        EXPECT_TRUE(ex.IsVerbose);
        EXPECT_EQ(ex.DiagMsg(), L"PluginSelectorPanel: Invalid or missing selection for the PAD plugin.");
        EXPECT_TRUE(
            ex.UserMsg().StartsWith(L"Please select a valid plugin for the PAD.\n\nAll plugins must have "
                                    L"valid selections for TAVRO to run."))
            << text(ex.UserMsg());
    }
}

namespace
{
// What the thread posts, in arrival order: the index of each progress event, -1 for the end.
class EnumerationRecorder : public wxEvtHandler, public PluginEnumerationClient
{
public:
    wxArrayString files;
    std::vector<int> events;
    std::vector<const void*> senders;

    EnumerationRecorder()
    {
        Bind(pxEvt_EnumerationProgress, [this](wxCommandEvent& evt) { record(evt, evt.GetInt()); });
        Bind(pxEvt_EnumerationFinished, [this](wxCommandEvent& evt) { record(evt, -1); });
    }
    const wxArrayString& GetEnumeratedFiles() const override { return files; }
    wxEvtHandler* GetEnumerationTarget() override { return this; }

private:
    void record(wxCommandEvent& evt, int what)
    {
        events.push_back(what);
        senders.push_back(evt.GetClientData());
    }
};
} // namespace

TEST_F(PluginSelectorTest, EveryFileIsReportedInOrderThenTheEndEvenAfterALibraryThrows)
{
    EnumerationRecorder recorder;
    recorder.files.Add(folder.Link("kit_usb_throws"));
    recorder.files.Add(folder.Text(L"text.so", "text"));
    recorder.files.Add(folder.Link("kit_usb_fw"));
    recorder.files.Add(folder.Link("kit_gs_iface5"));
    ConsoleRecorder log;
    PluginEnumerationThread thread(recorder);
    thread.Start();
    ASSERT_TRUE(GuiTest::pumpUntil([&] { return !recorder.events.empty() && recorder.events.back() == -1; }));
    EXPECT_EQ(recorder.events, (std::vector<int>{0, 1, 2, 3, -1}));
    EXPECT_EQ(std::count(recorder.senders.begin(), recorder.senders.end(), &thread), 5);
    EXPECT_FALSE(thread.HasPendingException());

    EXPECT_EQ(thread.Result(0).probeBits, 0u);
    EXPECT_EQ(thread.Result(0).typeBits, 0u);
    EXPECT_EQ(thread.Result(1).probeBits, 0u);
    EXPECT_EQ(thread.Result(2).typeBits, 0x60u);
    EXPECT_EQ(thread.Result(2).libraryName, L"Kit USB");
    EXPECT_EQ(thread.Result(2).versionTexts[PluginId_USB], L"2.3.1");
    EXPECT_EQ(thread.Result(2).versionTexts[PluginId_FW], L"2.3.1");
    EXPECT_EQ(thread.Result(2).versionTexts[PluginId_GS], L"");
    // Loaded and bound, but no type at the required version.
    EXPECT_EQ(thread.Result(3).probeBits, 0x7Fu);
    EXPECT_EQ(thread.Result(3).typeBits, 0u);
    EXPECT_NE(text(log.Text()).find("kit: PS2EgetLibType failed"), std::string::npos);
}

TEST_F(PluginSelectorTest, ConfigureHandsAnUnloadedLibraryItsFoldersFirst)
{
    folder.Link("kit_gs");
    folder.Link("kit_gs_bare");
    PageFrame page;
    ASSERT_TRUE(page.Show());
    ASSERT_TRUE(choose(*page.panel, PluginId_GS, "kit_gs"));
    kitReset();
    wxButton& button = page.panel->GetSelectionPanel().GetConfigButton(PluginId_GS);
    wxCommandEvent click(wxEVT_BUTTON, button.GetId());
    click.SetEventObject(&button);
    button.GetEventHandler()->ProcessEvent(click);
    const std::vector<std::string> calls = kitCalls();
    const auto has = [&](const std::string& prefix)
    {
        return std::any_of(calls.begin(), calls.end(),
                           [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
    };
    EXPECT_TRUE(has("GSsetSettingsDir "));
    EXPECT_TRUE(has("GSsetLogDir "));
    EXPECT_TRUE(has("GSconfigure"));

    // A library without "configure" is loaded and freed without effect.
    ASSERT_TRUE(choose(*page.panel, PluginId_GS, "kit_gs_bare"));
    kitReset();
    button.GetEventHandler()->ProcessEvent(click);
    EXPECT_FALSE(std::any_of(kitCalls().begin(), kitCalls().end(),
                             [](const std::string& c) { return c == "GSconfigure"; }));
}

namespace
{
// A folder of all seven kinds, and a second GS, loaded as the running set.
class PluginApplyTest : public PluginLoadTest
{
protected:
    wxString files[PluginId_Count];
    wxString otherGs;

    void SetUp() override
    {
        PluginLoadTest::SetUp();
        const char* kinds[PluginId_Count] = {"kit_gs",  "kit_pad", "kit_spu2", "kit_cdvd",
                                             "kit_usb", "kit_fw",  "kit_dev9"};
        for (int pid = 0; pid < PluginId_Count; ++pid)
        {
            files[pid] = folder.Link(kinds[pid]);
            settings.Configure(PluginsEnum(pid), files[pid]);
        }
        otherGs = folder.Copy("kit_gs", "kit_gs_other");
        kitReset();
    }
};
} // namespace

TEST_F(PluginApplyTest, TheSameFilesReloadNothing)
{
    LoadPluginsImmediate();
    ASSERT_TRUE(corePlugins->AreLoaded());
    PageFrame page;
    ASSERT_TRUE(page.Show());
    ModalDialogRecorder none; // any dialog fails the test
    kitReset();
    page.panel->Apply();
    EXPECT_TRUE(none.Records().empty());
    EXPECT_TRUE(kitCalls().empty());
}

TEST_F(PluginApplyTest, ConfigureIsRefusedForALibraryOtherThanTheLoadedOne)
{
    LoadPluginsImmediate();
    PageFrame page;
    ASSERT_TRUE(page.Show());
    ASSERT_TRUE(choose(*page.panel, PluginId_GS, "kit_gs_other"));
    ConsoleRecorder log;
    kitReset();
    wxButton& button = page.panel->GetSelectionPanel().GetConfigButton(PluginId_GS);
    wxCommandEvent click(wxEVT_BUTTON, button.GetId());
    click.SetEventObject(&button);
    button.GetEventHandler()->ProcessEvent(click);
    EXPECT_NE(text(log.Text()).find("(PluginSelector) Plugin name mismatch, configuration request ignored."),
              std::string::npos);
    EXPECT_TRUE(kitCalls().empty());
}

TEST_F(PluginApplyTest, ANewGsWithoutAMachineIsLoadedAndInitialisedWithoutAsking)
{
    LoadPluginsImmediate();
    ASSERT_TRUE(corePlugins->AreLoaded());
    EXPECT_TRUE(corePlugins->Init());
    PageFrame page;
    ASSERT_TRUE(page.Show());
    // While the set is loaded, only the loaded GS may be configured.
    ASSERT_TRUE(choose(*page.panel, PluginId_GS, "kit_gs_other"));
    EXPECT_FALSE(page.panel->GetSelectionPanel().GetConfigButton(PluginId_GS).IsEnabled());
    ASSERT_TRUE(choose(*page.panel, PluginId_GS, "kit_gs"));
    EXPECT_TRUE(page.panel->GetSelectionPanel().GetConfigButton(PluginId_GS).IsEnabled());
    ASSERT_TRUE(choose(*page.panel, PluginId_GS, "kit_gs_other"));

    kitReset();
    ModalDialogRecorder recorder({wxID_NONE}); // the waiting dialog runs its loop
    page.panel->Apply();
    ASSERT_EQ(recorder.Records().size(), 1u);
    EXPECT_EQ(recorder.Records()[0].className, L"ApplyPluginsDialog");
    EXPECT_EQ(appConfig->BaseFilenames.Plugins(PluginId_GS).GetFullPath(), otherGs);
    EXPECT_TRUE(corePlugins->AreLoaded());
    EXPECT_EQ(corePlugins->GetName(PluginId_GS), L"Kit GS");
    EXPECT_TRUE(corePlugins->IsInitialized(PluginId_GS));
    // The old set was shut down, then the new one initialised; no state was frozen.
    const std::vector<std::string> calls = kitCalls();
    const auto at = [&](const std::string& call)
    { return std::find(calls.begin(), calls.end(), call) - calls.begin(); };
    EXPECT_LT(at("GSshutdown"), at("GSinit"));
    EXPECT_LT(at("GSinit"), std::ptrdiff_t(calls.size()));
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const std::string& c) { return c.rfind("GSfreeze", 0) == 0; }),
              0);
    // The page follows: the new GS is the configured one, so it may be configured.
    EXPECT_TRUE(GuiTest::pumpUntil(
        [&] { return page.panel->GetSelectionPanel().GetConfigButton(PluginId_GS).IsEnabled(); }));
}

TEST_F(PluginApplyTest, APluginThatFailsToInitialiseRefusesWithItsReason)
{
    const wxString failing = folder.Link("kit_fw_failinit");
    PageFrame page;
    ASSERT_TRUE(page.Show());
    ASSERT_TRUE(choose(*page.panel, PluginId_FW, "kit_fw_failinit"));
    ModalDialogRecorder recorder({wxID_NONE});
    try
    {
        page.panel->Apply();
        ADD_FAILURE() << "applied a FW that fails its init";
    }
    catch (const Exception::CannotApplySettings& ex)
    {
        EXPECT_EQ(ex.Panel, page.panel);
        EXPECT_TRUE(ex.IsVerbose);
        EXPECT_TRUE(ex.UserMsg().StartsWith(L"The selected FW plugin failed to load.\n\nReason: "))
            << text(ex.UserMsg());
        EXPECT_NE(ex.UserMsg().Find(L"All plugins must have valid selections for TAVRO to run."),
                  wxNOT_FOUND);
    }
    EXPECT_EQ(recorder.Records().size(), 1u);
}

TEST_F(PluginApplyTest, ClosingTheWaitingDialogIsAQuietRefusal)
{
    PageFrame page;
    ASSERT_TRUE(page.Show());
    ASSERT_TRUE(choose(*page.panel, PluginId_GS, "kit_gs_other"));
    ModalDialogRecorder recorder({wxID_CANCEL});
    try
    {
        page.panel->Apply();
        ADD_FAILURE() << "no refusal";
    }
    catch (const Exception::CannotApplySettings& ex)
    {
        EXPECT_FALSE(ex.IsVerbose);
        EXPECT_EQ(ex.DiagMsg(), L"User canceled plugin load process.");
    }
    // The dialog waited for its request before it went: the request ran to its end.
    EXPECT_TRUE(corePlugins->AreLoaded());
}
