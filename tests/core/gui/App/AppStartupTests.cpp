// The application's start-up steps, shut-down and error mapping, driven on the test program's
// application object.

#include <chrono>
#include <functional>
#include <thread>

#include <gtest/gtest.h>
#include <wx/apptrait.h>
#include <wx/filename.h>

#include "App/App.h"
#include "App/AppCommandLine.h"
#include "core/gui/GuiTestHarness.h"
#include "Boot/BiosImage.h"
#include "App/SettingsFile.h"
#include "System/PluginErrors.h"
#include "Utilities/Timer.h"
#include "Utilities/StringHelpers.h"

using namespace GuiTest;

namespace
{
// Gives a test its own start-up state. The start-up steps work on globals, so the folder mode, the
// two folder names and the start-up options go back to plain user-mode values before the test, and
// a new AppConfig replaces the one that TearDown deleted.
class StartupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        DocsFolderMode = DocsFolder_User;
        UseDefaultSettingsFolder = true;
        CustomDocumentsFolder = wxDirName();
        SettingsFolder = wxDirName();
        startupOptions = StartupOptions();
        appConfig = new AppConfig;
    }
    void TearDown() override
    {
        // Set() returns the configuration object installed until now without deleting it, so the
        // caller has to. When the test installed none, this deletes a null pointer, which does
        // nothing.
        delete wxConfigBase::Set(nullptr);
        delete appConfig;
        appConfig = nullptr;
        pumpOnce();
    }
};
} // namespace

TEST_F(StartupTest, UserModeIsKeptPerWorkingFolder)
{
    // A file left by an earlier run would already hold a mode for this folder, and the wizard
    // expected below would have no reason to open.
    const wxString usermode = GetUsermodeIniPath();
    if (wxFileExists(usermode))
        wxRemoveFile(usermode);
    {
        // The first-time wizard, finished at once.
        ModalDialogRecorder recorder({wxID_OK});
        app().EstablishUserMode();
        ASSERT_EQ(recorder.Records().size(), 1u);
        EXPECT_EQ(recorder.Records()[0].title, FormatWithAppName(L"%s First Time Configuration"));
    }
    const std::string text = readFileBytes(usermode);
    // The group name comes from the normalized, lower-cased working folder, so spellings that
    // differ only in case share one group. %08x pads the hash to eight digits: 0x1a2b gives
    // [CWD.00001a2b].
    const u32 key = hashString32(Path::Normalize(wxGetCwd()).Lower());
    // Position 0 is required, not just a match: the group has to open the file.
    EXPECT_EQ(text.find(wxString::Format(L"[CWD.%08x]\nDocumentsFolderMode=User\n", key).ToStdString()), 0u) << text;
    EXPECT_TRUE(wxFileExists(GetSettingsFilename()));
}

namespace
{
// Runs the function as an event handler of the application's kind, so that what it throws goes
// through the application's error mapping.
class ThrowingHandler : public wxEvtHandler
{
public:
    std::function<void()> Body;
    ThrowingHandler() { Bind(wxEVT_MENU, &ThrowingHandler::OnMenu, this); }
    void OnMenu(wxCommandEvent&) { Body(); }
    // ProcessEvent calls the bound handler before it returns, so the body has run, and any throw
    // has left it, by the time Run ends.
    void Run(std::function<void()> body)
    {
        Body = std::move(body);
        wxCommandEvent evt(wxEVT_MENU);
        ProcessEvent(evt);
    }
};

class ErrorMappingTest : public StartupTest
{
protected:
    ThrowingHandler handler;
    ConsoleRecorder console;
    void SetUp() override
    {
        StartupTest::SetUp();
        // The mapping is switched on only while a test of this fixture runs; TearDown switches it
        // off before the base class dismantles the configuration.
        app().MapHandlerErrors = true;
    }
    void TearDown() override
    {
        app().MapHandlerErrors = false;
        StartupTest::TearDown();
    }
};
} // namespace

TEST_F(ErrorMappingTest, EachErrorClassReachesItsDialog)
{
    struct Case
    {
        const char* name;
        std::function<void()> raise;
        // Used up in order, one per dialog: the plug-in open error answers OK, Cancel, OK to its
        // three dialogs.
        std::vector<int> answers;
        std::vector<wxString> titles; // of the dialogs, in order
        // Null when the case expects no particular log text, as for the plug-in init error.
        const wchar_t* logged;
    };
    const wxString components = FormatWithAppName(L"Components Selectors - %s");
    const Case cases[] = {
        {"BIOS, cancelled", [] { throw Exception::BiosLoadFailed(L"/nowhere/bios.bin"); }, {wxID_CANCEL},
         {L"PS2 BIOS Error"}, L"User denied option to re-configure BIOS."},
        {"BIOS, selector cancelled", [] { throw Exception::BiosLoadFailed(L"/nowhere/bios.bin"); },
         {wxID_OK, wxID_CANCEL}, {L"PS2 BIOS Error", L"BIOS Selector"}, L"User canceled BIOS configuration."},
        {"run-time error", [] { throw Exception::RuntimeError().SetDiagMsg(L"diag text").SetUserMsg(L"user text"); },
         {wxID_OK}, {L"TAVRO Message"}, L"diag text"},
        {"cancelled action", [] { throw Exception::CancelEvent(L"nothing to do"); }, {}, {}, L"nothing to do"},
        {"plug-in error", [] { throw Exception::PluginError(PluginId_GS).SetDiagMsg(L"gs broke"); },
         {wxID_CANCEL, wxID_OK}, {L"TAVRO Message", L"TAVRO Message"},
         L"User-canceled plugin configuration; Plugins not loaded!"},
        {"plug-in open error", [] { throw Exception::PluginOpenError(PluginId_PAD); },
         {wxID_OK, wxID_CANCEL, wxID_OK}, {L"TAVRO Message", components, L"TAVRO Message"}, L"User-canceled plugin configuration after plugin initialization failure."},
        {"plug-in init error", [] { throw Exception::PluginInitError(PluginId_SPU2); }, {wxID_OK, wxID_OK},
         {L"TAVRO Message", components}, nullptr},
        {"start-up aborted", [] { throw Exception::StartupAborted(L"User canceled FirstTime Wizard."); }, {}, {},
         L"Startup aborted: User canceled FirstTime Wizard."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Without this, text logged by an earlier case could satisfy the check of a later one.
        console.Clear();
        ModalDialogRecorder recorder(c.answers);
        handler.Run(c.raise);
        // The plug-in dialogs wait for the next idle moment.
        pumpUntil([&] { return recorder.Records().size() >= c.titles.size(); }, 10);
        // Must be an ASSERT: the loop below indexes the records by the number of titles and would
        // read past the end if a dialog were missing.
        ASSERT_EQ(recorder.Records().size(), c.titles.size());
        for (size_t i = 0; i < c.titles.size(); ++i)
            EXPECT_EQ(recorder.Records()[i].title, c.titles[i]);
        if (c.logged)
        {
            EXPECT_TRUE(console.Text().Contains(c.logged)) << console.Text();
        }
        // An error that the mapping did not deal with would turn up here, even if the dialogs and
        // the log looked right.
        EXPECT_TRUE(app().TakeEscapedExceptions().empty());
    }
}

TEST_F(ErrorMappingTest, PendingSavesAndTheFrameRate)
{
    app().StartPendingSave();
    app().StartPendingSave();
    // The count goes 2, 1, 0. The first clear happens with Exiting unset and leaves one save
    // pending; the second reaches zero with Exiting set, which is when the completion message is
    // expected.
    EXPECT_EQ(app().PendingSaves, 2);
    app().ClearPendingSave();
    app().Exiting = true; // only the counter's rule: the exit itself is not started here
    app().ClearPendingSave();
    app().Exiting = false;
    EXPECT_EQ(app().PendingSaves, 0);
    EXPECT_TRUE(console.Text().Contains(L"App: All pending saves completed; exiting!")) << console.Text();

    initTickFrequency();
    FramerateManager fps;
    fps.Reset();
    // 31 ticks still give a rate of 0; the 32nd, after the loop, gives the first positive one. The
    // sleep makes sure that measurable time passes between ticks.
    for (int i = 0; i < 31; ++i)
    {
        fps.Tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(fps.GetFramerate(), 0.0);
    fps.Tick();
    EXPECT_GT(fps.GetFramerate(), 0.0);
}

TEST(AppTraits, UsageTextsGoToTheApplicationsOwnOutput)
{
    // The qualified name calls TavroApp's own version without virtual dispatch, whatever the test
    // program's object overrides. The caller owns both returned objects.
    std::unique_ptr<wxAppTraits> traits(app().TavroApp::CreateTraits());
    std::unique_ptr<wxMessageOutput> output(traits->CreateMessageOutput());
    // A null output fails here too, since dynamic_cast of a null pointer gives null.
    EXPECT_NE(dynamic_cast<UsageMessageOutput*>(output.get()), nullptr);
}
