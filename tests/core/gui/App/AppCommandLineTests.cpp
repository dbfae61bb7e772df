/*
 * Sends command lines through the application's own parser hooks and checks what arrives in the
 * globals commandLineOverrides and startupOptions. The fixture resets both and puts ELF files into
 * the working directory, and a ModalDialogRecorder answers the questions that unusable files
 * raise. Both globals outlive a parse, so loops that check them per case reset them first. One
 * test goes another way: it calls CheckCommandLine with the process's standard streams redirected
 * to files.
 */
#include <unistd.h>

#include <cstdio>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <wx/ffile.h>
#include <wx/filefn.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>

#include "App/AppCommandLine.h"
#include "core/gui/GuiTestHarness.h"

using GuiTest::app;
using GuiTest::ModalDialogRecorder;
using GuiTest::pumpOnce;
using GuiTest::readFileBytes;

namespace
{
// A boot program built by the MIPS cross toolchain, copied to the path.
wxString copyBootElf(const wxString& path)
{
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    // wxCopyFile overwrites by default, so copying again to the same path is fine.
    EXPECT_TRUE(wxCopyFile(TAVRO_BOOT_ELF_DIR "/game.elf", path)) << path.utf8_str();
    return path;
}

class CommandLineTest : public ::testing::Test
{
protected:
    // Tests also call this by hand between cases, so it has to be repeatable: the globals get
    // fresh defaults, the copies overwrite, and the folder is made only if it is absent.
    void SetUp() override
    {
        commandLineOverrides = CommandLineOverrides();
        startupOptions = StartupOptions();
        copyBootElf(wxGetCwd() + L"/boot.elf");
        if (!wxDirExists(wxGetCwd() + L"/games"))
            wxMkdir(wxGetCwd() + L"/games");
        copyBootElf(wxGetCwd() + L"/games/a.elf");
    }

    // -1 help, 0 parsed, above 0 a malformed command line; with 0, *accepted is the result of
    // the application's handling.
    int parse(const wxString& args, bool* accepted = nullptr)
    {
        // Follows the order wx uses at start-up: the application declares its options, the parser
        // reads the text, and the application then handles the result.
        wxCmdLineParser parser(args);
        app().OnInitCmdLine(parser);
        // With false the parser shows no usage text of its own on an error or for help, so no
        // dialog opens here.
        const int result = parser.Parse(false);
        // *accepted is left alone when parsing fails. Callers start it with the opposite of what
        // they expect, so that a value never written shows up as a failure.
        if (result == 0 && accepted)
            *accepted = app().OnCmdLineParsed(parser);
        return result;
    }
};

TEST_F(CommandLineTest, EveryOptionGoesIntoItsOverride)
{
    // A plug-in file that exists and is of the GS kind, so the override is taken without a
    // question.
    const wxString gs = TAVRO_TEST_PLUGIN_DIR "/kit_gs.so";
    bool accepted = false;
    ASSERT_EQ(parse(L"--console --nogui --fullboot --forcewiz --nohacks --elf boot.elf "
                    L"--cfgpath /my/cfg --cfg other.ini --gamefixes VuAddSub|fpumul,XGKick --gs " +
                        gs + L" game.iso",
                    &accepted),
              0);
    ASSERT_TRUE(accepted);
    EXPECT_TRUE(startupOptions.ForceConsole);
    EXPECT_FALSE(startupOptions.UseGui);
    EXPECT_TRUE(startupOptions.FullBoot);
    EXPECT_TRUE(startupOptions.ForceWizard);
    EXPECT_TRUE(startupOptions.BootRequested);
    // The ISO name is kept as typed, while the ELF name below is made absolute against the working
    // directory.
    EXPECT_EQ(startupOptions.IsoFile, L"game.iso");
    EXPECT_EQ(startupOptions.CdvdSource, CDVDsrc_Iso);
    EXPECT_EQ(startupOptions.ElfFile, wxGetCwd() + L"/boot.elf") << "the ELF with the disc image given";
    EXPECT_TRUE(commandLineOverrides.DisableSpeedhacks);
    EXPECT_EQ(commandLineOverrides.SettingsFolder.ToString(), L"/my/cfg");
    EXPECT_EQ(commandLineOverrides.SettingsFile.GetFullPath(), L"other.ini");
    EXPECT_TRUE(commandLineOverrides.ApplyCustomGamefixes);
    EXPECT_TRUE(commandLineOverrides.Gamefixes.Get(0)); // VuAddSub
    EXPECT_TRUE(commandLineOverrides.Gamefixes.Get(3)); // FpuMul, any letter case
    EXPECT_TRUE(commandLineOverrides.Gamefixes.Get(5)); // XGKick
    EXPECT_FALSE(commandLineOverrides.Gamefixes.Get(1));
    // Slot 0 of Filenames belongs to the BIOS, so a plug-in's file sits one past its PluginId.
    EXPECT_EQ(commandLineOverrides.Filenames[PluginId_GS + 1].GetFullPath(), gs);
    // 0 stands for neither --windowed nor --fullscreen given.
    EXPECT_EQ(commandLineOverrides.GsWindowMode, 0);
    EXPECT_FALSE(commandLineOverrides.Filenames[0].IsOk()) << "the BIOS is never overridden";
}

// Names that are no game fix are named in the log with the names there are; the others still apply.
TEST_F(CommandLineTest, UnknownGameFixNamesAreNamed)
{
    // Must exist before the parse, because the messages are written while the options are handled.
    GuiTest::ConsoleRecorder console;
    bool accepted = false;
    ASSERT_EQ(parse(L"--gamefixes=VuAddSub,Bogus|xgkik", &accepted), 0);
    EXPECT_TRUE(accepted);
    EXPECT_TRUE(commandLineOverrides.Gamefixes.Get(0));
    // Comparing the whole set with 1 shows that VuAddSub, bit 0, is the only fix switched on: the
    // two unknown names set nothing.
    EXPECT_EQ(commandLineOverrides.Gamefixes.bitset, 1u);
    const wxString text = console.Text();
    for (const wchar_t* name : {L"'Bogus'", L"'xgkik'"})
        EXPECT_TRUE(text.Contains(wxString(L"Game fix override: unknown game fix ") + name +
                                  L" ignored (known: VuAddSub,VuClipFlag,FpuCompare,FpuMul,FpuNegDiv,XGKick,"
                                  L"IpuWait,EETiming,SkipMpeg,OPHFlag)"))
            << text;
    EXPECT_FALSE(text.Contains(L"'VuAddSub'")) << text;
}

TEST_F(CommandLineTest, SmallCases)
{
    // One command line and what it must leave behind. elf comes last and defaults to an empty
    // text, so rows that name no ELF can leave it out.
    struct Case
    {
        const wchar_t* args;
        int gsMode;
        bool boot;
        CDVD_SourceType source;
        bool hasFolder;
        const wchar_t* elf = L"";
    };
    // --fullscreen alone gives mode 2, but together with --windowed the mode is 1, so --windowed
    // wins. --usecd requests a boot without an ISO name, and --nodisc beats both --usecd and an
    // ISO.
    const Case cases[] = {
        {L"--windowed --fullscreen", 1, false, CDVDsrc_Iso, false},
        {L"--fullscreen", 2, false, CDVDsrc_Iso, false},
        {L"--usecd", 0, true, CDVDsrc_Plugin, false},
        {L"--cfgpath=", 0, false, CDVDsrc_Iso, false}, // an empty value is ignored
        {L"", 0, false, CDVDsrc_Iso, false},
        // An empty tray, whatever else names a disc.
        {L"--nodisc", 0, true, CDVDsrc_NoDisc, false},
        {L"--nodisc --usecd game.iso", 0, true, CDVDsrc_NoDisc, false},
        // An ELF runs without a disc unless one is named.
        {L"--elf games/a.elf", 0, true, CDVDsrc_NoDisc, false, L"games/a.elf"},
        {L"--elf=games/a.elf --usecd", 0, true, CDVDsrc_Plugin, false, L"games/a.elf"},
        {L"--elf=", 0, false, CDVDsrc_Iso, false},
    };
    for (const Case& c : cases)
    {
        // Without this reset a row would inherit what the rows before it set, such as the boot
        // request of --usecd.
        SetUp();
        bool accepted = false;
        ASSERT_EQ(parse(c.args, &accepted), 0) << c.args;
        EXPECT_TRUE(accepted) << c.args;
        EXPECT_EQ(commandLineOverrides.GsWindowMode, c.gsMode) << c.args;
        EXPECT_EQ(startupOptions.BootRequested, c.boot) << c.args;
        EXPECT_EQ(startupOptions.CdvdSource, c.source) << c.args;
        EXPECT_EQ(commandLineOverrides.HasSettingsFolder(), c.hasFolder) << c.args;
        // *c.elf is the first character, zero for an empty text: rows without an ELF expect an
        // empty name, the others the absolute path.
        EXPECT_EQ(startupOptions.ElfFile, *c.elf ? wxGetCwd() + L"/" + c.elf : wxString()) << c.args;
        EXPECT_TRUE(startupOptions.UseGui) << c.args;
    }
}

TEST_F(CommandLineTest, HelpAndMalformedCommandLinesAreRefused)
{
    EXPECT_EQ(parse(L"--help"), -1);
    EXPECT_EQ(parse(L"-h"), -1);
    // In turn: an unknown option, an option without its value, a long option with one dash, a
    // second ISO name, and a plug-in option without its file.
    for (const wchar_t* bad : {L"--bogus", L"--cfg", L"-console", L"a.iso b.iso", L"--gs"})
        EXPECT_GT(parse(bad), 0) << bad;

    // The usage text goes to the options dialog, other messages to an alert.
    wxCmdLineParser parser{wxString()};
    // The usage text is built from the declared options, so they have to be added before it is
    // asked for; nothing is parsed here.
    app().OnInitCmdLine(parser);
    const wxString usage = parser.GetUsageString();
    EXPECT_NE(usage.Find(L" >>  Tavro  --  A Playstation2 Emulator for the PC  <<"), wxNOT_FOUND);
    EXPECT_NE(usage.Find(L"[IsoFile]"), wxNOT_FOUND);
    for (const wchar_t* option : {L"--console", L"--gamefixes", L"--dev9", L"--forcewiz", L"--elf"})
        EXPECT_NE(usage.Find(option), wxNOT_FOUND) << option;
    EXPECT_NE(
        usage.Find(
            L"VuAddSub,VuClipFlag,FpuCompare,FpuMul,FpuNegDiv,XGKick,IpuWait,EETiming,SkipMpeg,OPHFlag"),
        wxNOT_FOUND);

    // The options dialog fits its text: the usage line wraps in the heading, every option keeps its
    // line and indentation, and nothing lies beyond the dialog's edges.
    ModalDialogRecorder recorder;
    // The callback runs while the options dialog is open, the one time its layout can be measured.
    // It has to end the dialog itself, or the Printf below would not return.
    recorder.Drive(
        [](wxDialog& dialog)
        {
            pumpOnce();
            EXPECT_GE(dialog.GetSize().GetWidth(), 640);
            EXPECT_LE(dialog.GetSize().GetWidth(), wxGetDisplaySize().GetWidth() * 3 / 4);
            // GetScreenRect gives screen coordinates, so the client area is converted to them
            // before the children are tested against it.
            const wxRect client(dialog.ClientToScreen(wxPoint(0, 0)), dialog.GetClientSize());
            for (wxWindow* child : dialog.GetChildren())
                EXPECT_TRUE(client.Contains(child->GetScreenRect())) << child->GetClassInfo()->GetClassName();
            wxTextCtrl* box = nullptr;
            for (wxWindow* child : dialog.GetChildren())
                if (auto* text = dynamic_cast<wxTextCtrl*>(child))
                    box = text;
            ASSERT_NE(box, nullptr);
            EXPECT_TRUE(box->GetValue().StartsWith(L"  -h, --help")) << box->GetValue();
            dialog.EndModal(wxID_CANCEL);
        });
    // The driven callback takes the first dialog, the usage text; this answer is for the alert
    // that follows.
    recorder.Answer(wxID_OK);
    UsageMessageOutput output;
    output.Printf(L"%s", usage);
    output.Printf(L"Unknown option 'bogus'");
    ASSERT_EQ(recorder.Records().size(), 2u);
    EXPECT_EQ(recorder.Records()[0].title, L"Tavro Commandline Options");
    EXPECT_EQ(recorder.Records()[1].title, L"TAVRO Message");
}

// Before the library starts (and without a display) help and errors answer on the standard
// streams: the usage text on standard output for help, the error and the usage text on standard
// error otherwise.
TEST_F(CommandLineTest, TheCheckBeforeStartUpAnswersOnTheStandardStreams)
{
    // out and err are texts that the stream must contain. An empty one demands that the stream
    // stayed empty, so output on the wrong stream fails too.
    struct Case
    {
        std::vector<const char*> args;
        CommandLineCheck result;
        const wchar_t* out;
        const wchar_t* err;
    };
    const Case cases[] = {
        {{"tavro", "--help"}, CommandLineCheck::Help, L"Usage: tavro [-h] [--console]", L""},
        {{"tavro", "-h"}, CommandLineCheck::Help, L"  --elf=<str>      \texecutes an ELF image", L""},
        {{"tavro", "--bogus"}, CommandLineCheck::Malformed, L"", L"Unknown long option 'bogus'"},
        {{"tavro", "--elf"}, CommandLineCheck::Malformed, L"", L"Usage: tavro"},
        {{"tavro", "--elf=a.elf", "--nodisc", "game.iso"}, CommandLineCheck::Run, L"", L""},
    };
    for (const Case& c : cases)
    {
        const wxString outFile = wxGetCwd() + L"/check-out.txt";
        const wxString errFile = wxGetCwd() + L"/check-err.txt";
        // Text still buffered from earlier output must leave before the streams are redirected, or
        // it could end up in the files being checked.
        std::fflush(stdout);
        std::fflush(stderr);
        // These duplicates keep the original targets open. freopen closes descriptors 1 and 2, and
        // without the copies there would be nothing to go back to.
        const int savedOut = dup(1);
        const int savedErr = dup(2);
        ASSERT_TRUE(std::freopen(outFile.utf8_str(), "w", stdout));
        ASSERT_TRUE(std::freopen(errFile.utf8_str(), "w", stderr));
        // Built like the argv of main: writable pointers with a null entry at the end. The count
        // passed on leaves that entry out.
        std::vector<char*> argv;
        for (const char* arg : c.args)
            argv.push_back(const_cast<char*>(arg));
        argv.push_back(nullptr);
        const CommandLineCheck result = CheckCommandLine(int(c.args.size()), argv.data());
        // Has to come before dup2. Output still in the buffers would otherwise go to the restored
        // streams and be missing from the files.
        std::fflush(stdout);
        std::fflush(stderr);
        // Puts the old targets back under the descriptor numbers that stdout and stderr write to;
        // the duplicates are then closed so that the loop leaks none.
        dup2(savedOut, 1);
        dup2(savedErr, 2);
        close(savedOut);
        close(savedErr);

        const wxString out = wxString::FromUTF8(readFileBytes(outFile));
        const wxString err = wxString::FromUTF8(readFileBytes(errFile));
        const std::string args = c.args[1];
        EXPECT_EQ(result, c.result) << args;
        // Pairs each captured text with its expectation, so that one check serves both streams.
        for (const auto& [text, expected] : {std::pair{out, c.out}, std::pair{err, c.err}})
            if (*expected)
                EXPECT_TRUE(text.Contains(expected)) << args << ": " << text;
            else
                EXPECT_TRUE(text.empty()) << args << ": " << text;
    }
}

// An ELF file that cannot be run is named with the reason before anything starts: OK starts
// without it (an ISO named beside it still boots), Cancel ends the start-up.
TEST_F(CommandLineTest, AnElfThatCannotRunIsNamedWithTheReason)
{
    const wxString cwd = wxGetCwd();
    // The temporary wxFFile closes at the end of the statement, so the text is on disk before the
    // first parse.
    wxFFile(cwd + L"/text.elf", L"w").Write(L"not an elf at all\n");
    wxCopyFile(TAVRO_TEST_PLUGIN_DIR "/kit_gs.so", cwd + L"/x86.elf"); // an ELF, of the host
    wxMkdir(cwd + L"/folder.elf");
    // Each file fails for a different reason: absent, no ELF signature, an ELF for another
    // processor, and a folder.
    const struct
    {
        const wchar_t* file;
        const wchar_t* reason;
    } cases[] = {
        {L"missing.elf", L"The file does not exist."},
        {L"text.elf", L"The file is not an ELF image: it does not start with the ELF signature."},
        {L"x86.elf", L"The file is an ELF image, but not a 32-bit little-endian MIPS one."},
        {L"folder.elf", L"It is a folder, not a file."},
    };
    for (const auto& c : cases)
    {
        SetUp();
        const wxString path = cwd + L"/" + c.file;
        // A new recorder for each case, so that exactly one dialog per command line can be
        // demanded.
        ModalDialogRecorder recorder({wxID_OK});
        bool accepted = false;
        ASSERT_EQ(parse(wxString(L"--elf=") + c.file + L" game.iso", &accepted), 0) << c.file;
        EXPECT_TRUE(accepted) << c.file;
        ASSERT_EQ(recorder.Records().size(), 1u) << c.file;
        EXPECT_EQ(recorder.Records()[0].title, L"ELF File Error - Tavro");
        const wxString& text = recorder.Records()[0].message;
        EXPECT_TRUE(text.Contains(L"\n\n" + path + L"\n\n" + c.reason + L"\n\n")) << text;
        // OK drops the ELF and nothing else: its name is empty, while the boot request and the ISO
        // source remain.
        EXPECT_TRUE(startupOptions.ElfFile.empty()) << c.file;
        EXPECT_TRUE(startupOptions.BootRequested) << "the ISO still boots";
        EXPECT_EQ(startupOptions.CdvdSource, CDVDsrc_Iso);
    }

    SetUp();
    ModalDialogRecorder recorder({wxID_CANCEL});
    // Starts true, so the false below must come from the application's handling after Cancel.
    bool accepted = true;
    ASSERT_EQ(parse(L"--elf missing.elf", &accepted), 0);
    EXPECT_FALSE(accepted);
    EXPECT_FALSE(startupOptions.BootRequested);
    EXPECT_EQ(recorder.Records().size(), 1u);
}

// Each block has its own recorder, which is gone before the next one is made: the first answers
// OK, the second Cancel.
TEST_F(CommandLineTest, AMissingPluginFileAsksAndCancelEndsStartUp)
{
    {
        ModalDialogRecorder recorder({wxID_OK});
        bool accepted = false;
        ASSERT_EQ(parse(L"--gs /nowhere/gs.so", &accepted), 0);
        EXPECT_TRUE(accepted) << "OK goes on with the configured plug-in";
        ASSERT_EQ(recorder.Records().size(), 1u);
        EXPECT_EQ(recorder.Records()[0].title, L"Plugin Override Error - Tavro");
        EXPECT_NE(recorder.Records()[0].message.Find(L"GS Plugin Override Error!"), wxNOT_FOUND);
        EXPECT_NE(recorder.Records()[0].message.Find(L"/nowhere/gs.so"), wxNOT_FOUND);
        // After OK the override still holds the missing path. A file that exists but is no GS
        // plug-in is treated differently, as the next test shows: its override is cleared.
        EXPECT_EQ(commandLineOverrides.Filenames[PluginId_GS + 1].GetFullPath(), L"/nowhere/gs.so");
    }
    {
        ModalDialogRecorder recorder({wxID_CANCEL});
        bool accepted = true;
        // The working directory serves as a path that exists without being a file.
        ASSERT_EQ(parse(L"--pad " + wxGetCwd() + L" game.iso", &accepted), 0);
        EXPECT_FALSE(accepted) << "a folder is not a plug-in file";
        EXPECT_FALSE(startupOptions.BootRequested);
        ASSERT_EQ(recorder.Records().size(), 1u);
        EXPECT_NE(recorder.Records()[0].message.Find(L"PAD Plugin Override Error!"), wxNOT_FOUND);
    }
}

// A file that is there but no plug-in of the kind (plain bytes, a plug-in of another kind) gets the
// missing file's question, naming the file; OK goes on with the configured plug-in.
TEST_F(CommandLineTest, AFileThatIsNoPluginOfTheKindAsksAsAMissingOneDoes)
{
    const wxString bytes = wxGetCwd() + L"/libgs.so";
    wxFFile(bytes, L"w").Write(L"x");
    // The first file is not a library at all, while the second is a working plug-in of the PAD
    // kind offered as a GS one.
    for (const wxString& file : {bytes, wxString(TAVRO_TEST_PLUGIN_DIR "/kit_pad.so")})
    {
        // Clears the override from the previous round, which the last check of the loop looks at.
        // startupOptions is not examined here and needs no reset.
        commandLineOverrides = CommandLineOverrides();
        ModalDialogRecorder recorder({wxID_OK});
        bool accepted = false;
        ASSERT_EQ(parse(L"--gs " + file, &accepted), 0);
        EXPECT_TRUE(accepted) << file;
        ASSERT_EQ(recorder.Records().size(), 1u) << file;
        EXPECT_EQ(recorder.Records()[0].title, L"Plugin Override Error - Tavro");
        EXPECT_NE(recorder.Records()[0].message.Find(L"GS Plugin Override Error!"), wxNOT_FOUND);
        EXPECT_NE(recorder.Records()[0].message.Find(file), wxNOT_FOUND);
        EXPECT_FALSE(commandLineOverrides.Filenames[PluginId_GS + 1].IsOk()) << file;
    }
    // The exit's cancellation of modal dialogs (a signal) reaches the question: start-up ends.
    ModalDialogRecorder signalled;
    // Begins the shutdown from inside the open question, as a signal arriving at that moment
    // would. The question must then count as refused.
    signalled.Drive([](wxDialog&) { app().BeginShutdown(); });
    signalled.Answer(wxID_NONE); // the generic dialog's ShowModal passes the hook twice
    bool accepted = true;
    ASSERT_EQ(parse(L"--gs " + bytes, &accepted), 0);
    EXPECT_FALSE(accepted);
}
} // namespace
