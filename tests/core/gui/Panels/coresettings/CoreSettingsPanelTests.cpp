// The pages' own rules: refusals of typed values, a host without SSE2, "Restore Defaults", the
// master switches, the command line's overrides; the screenshots and the remembered page of the
// dialog.

#include <wx/image.h>
#include <wx/msgdlg.h>

#include "CoreSettingsTestSupport.h"
#include "cpudetect.h"
#include "Widgets/pxStaticText.h"

using namespace CoreSettingsTest;
using namespace Panels;
using GuiTest::ModalDialogRecorder;

namespace
{
// GTK draws on its frame clock: a few rounds with short pauses let the page show its loaded state
// before it is captured. Nothing is asserted on the time taken.
void settleDrawing()
{
    // Twenty rounds with 5 ms each make a pause of at least about 100 ms, during which events keep
    // being handled.
    for (int round = 0; round < 20; ++round)
    {
        settle();
        wxMilliSleep(5);
    }
}
} // namespace

// Adds lookups in the open dialog and a way to read a page's refusal. Except for refusalOf(), the
// helpers use the dialog pointer, so openDialog() must come before them.
class CoreSettingsPanelTest : public CoreSettingsFixture
{
protected:
    AdvancedOptionsBase& advanced(const wchar_t* name)
    {
        // The search covers the whole dialog, so a panel is found even when its page is not the
        // selected one.
        auto* found = dynamic_cast<AdvancedOptionsBase*>(dialog->FindWindow(name));
        EXPECT_NE(found, nullptr) << wxString(name);
        return *found;
    }
    // The refusal's user and diagnostic texts, "|" between; the panel applied on its own (the
    // record is restored afterwards by the caller's checks).
    static wxString refusalOf(ApplicableSettingsPanel& panel)
    {
        // Apply() may store some fields before it throws, so the whole record is copied here and
        // put back whether the panel refuses or not.
        const AppConfig saved = *appConfig;
        wxString text = L"(no refusal)";
        try
        {
            panel.Apply();
        }
        catch (const Exception::CannotApplySettings& ex)
        {
            // The exception has to carry the panel that refused, not a parent or a neighbour.
            EXPECT_EQ(ex.Panel, &panel);
            text = ex.UserText() + L"|" + ex.DiagMsg();
        }
        *appConfig = saved;
        return text;
    }
    wxString pageLabel() { return dialog->GetBook()->GetPageText(dialog->GetBook()->GetSelection()); }
};

TEST_F(CoreSettingsPanelTest, ScreenshotsOfEveryPageHaveTheDialogsSize)
{
    openDialog();
    const wxString shots = folder + L"/shots";
    wxMkdir(shots);
    const wxString pages[] = {L"EE/IOP", L"VUs", L"GS", L"GS Window", L"Speedhacks", L"Game Fixes"};
    // The loop below uses one index for this list, for PageNames and for the book, so a differing
    // page count has to end the test here.
    ASSERT_EQ(dialog->GetBook()->GetPageCount(), std::size(pages));
    for (size_t i = 0; i < std::size(pages); ++i)
    {
        EXPECT_EQ(dialog->PageNames[i], pages[i]);
        dialog->GetBook()->SetSelection(i);
        settleDrawing();
        // Asked for after the selection, because the name contains the page that is showing.
        const wxString path = shots + L"/" + dialog->ScreenshotFileName();
        ASSERT_TRUE(dialog->SaveScreenshot(path)) << path;
        wxImage image;
        ASSERT_TRUE(image.LoadFile(path, wxBITMAP_TYPE_PNG)) << path;
        // The picture covers the whole dialog, not just the page, and is measured after being read
        // back from the file.
        EXPECT_EQ(image.GetSize(), dialog->GetSize()) << path;
    }
    // One file per page: "/" of "EE/IOP" becomes "-".
    EXPECT_TRUE(wxFileExists(shots + L"/" + GetAppName().Lower() + L"_CoreSettings_EE-IOP.png"));
    EXPECT_TRUE(wxFileExists(shots + L"/" + GetAppName().Lower() + L"_CoreSettings_Game Fixes.png"));
    EXPECT_EQ(dialog->GetTitle(), L"Emulation Settings - " + GetAppName());
    EXPECT_EQ(dialog->GetName(), L"Dialog:CoreSettings");

    auto* trace = new Dialogs::TraceLogDialog(nullptr);
    trace->Show();
    settleDrawing();
    const wxString path = shots + L"/" + trace->ScreenshotFileName();
    // This dialog's file name has no page part, unlike those above.
    EXPECT_EQ(trace->ScreenshotFileName(), GetAppName().Lower() + L"_TraceLogSettings.png");
    ASSERT_TRUE(trace->SaveScreenshot(path));
    wxImage image;
    ASSERT_TRUE(image.LoadFile(path, wxBITMAP_TYPE_PNG));
    EXPECT_EQ(image.GetSize(), trace->GetSize());
    EXPECT_GE(trace->GetSize().GetWidth(), 720);
    trace->Destroy();
    settle();
}

TEST_F(CoreSettingsPanelTest, OpensOnTheRememberedPageAndRemembersTheLastOne)
{
    openDialog(L"Speedhacks");
    EXPECT_EQ(pageLabel(), L"Speedhacks");
    dialog->GetBook()->SetSelection(1);
    // The page must be remembered although the dialog is cancelled, so remembering cannot depend
    // on applying. Page 1 is VUs, counted from 0.
    clickButton(*dialog, wxID_CANCEL);
    settle();
    dialog = nullptr; // a modeless dialog destroys itself when closed
    EXPECT_EQ(appConfig->SysSettingsTabName, L"VUs");

    openDialog(L"Cpu"); // the default names no page
    // A name that matches no tab ends on the first page.
    EXPECT_EQ(pageLabel(), L"EE/IOP");
}

TEST_F(CoreSettingsPanelTest, TypedWindowSizesAreRefusedUnlessWholeNumbers)
{
    // The stored size has a meaning only for accepted rows; refused ones leave it at its default.
    struct Case
    {
        const wchar_t* width;
        const wchar_t* height;
        bool accepted;
        wxSize stored;
    };
    // A leading blank or sign is accepted, and there is no range check: -5 is stored as it stands.
    // A trailing blank, an empty text, a unit and an exponent are refused. 99999999999 has nothing
    // but digits, but it does not fit the int of a wxSize.
    const Case cases[] = {
        {L" 640", L"+480", true, {640, 480}}, {L"-5", L"0", true, {-5, 0}},
        {L"640 ", L"480", false, {}},         {L"", L"480", false, {}},
        {L"12px", L"480", false, {}},         {L"640", L"4e2", false, {}},
        {L"99999999999", L"480", false, {}},
    };
    openDialog(L"GS Window");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << wxString(c.width) << " x " << wxString(c.height));
        resetSettings();
        ApplyAppSettings(nullptr);
        // Starting on page 0 gives the later check its meaning: the book can stand on GS Window
        // after a refusal only if the dialog turned to it.
        dialog->GetBook()->SetSelection(0);
        auto* page = dynamic_cast<GsWindowPanel*>(dialog->GetBook()->GetPage(3));
        ASSERT_NE(page, nullptr);
        clickCheck(page->HideMouse()); // stored first, undone with the refusal
        setText(page->WindowWidth(), c.width);
        setText(page->WindowHeight(), c.height);
        // An accepted row gets no answers, so a dialog shown for it would fail the test; a refused
        // row allows exactly one alert.
        ModalDialogRecorder alerts(c.accepted ? std::vector<int>{} : std::vector<int>{wxID_OK});
        apply();
        if (c.accepted)
        {
            EXPECT_EQ(appConfig->GSWindow.WindowSize, c.stored);
            EXPECT_TRUE(appConfig->GSWindow.AlwaysHideMouse);
            continue;
        }
        ASSERT_EQ(alerts.Records().size(), 1u);
        EXPECT_EQ(alerts.Records()[0].title, L"Cannot apply settings...");
        // The page is applied once more on its own to read both texts of its exception, since the
        // recorded alert is checked for its title alone.
        EXPECT_EQ(refusalOf(*page),
                  L"Invalid window dimensions specified: Size cannot contain non-numeric digits! "
                  L">_<|User submitted non-numeric window size parameters!");
        EXPECT_EQ(pageLabel(), L"GS Window") << "the book turns to the refusing page";
        EXPECT_EQ(appConfig->GSWindow.WindowSize, wxSize(640, 480));
        // The box was ticked along with the bad size, so an unchanged flag shows that a refusal
        // takes back the whole record and not just the size.
        EXPECT_FALSE(appConfig->GSWindow.AlwaysHideMouse);
        EXPECT_TRUE(applyEnabled()) << "Apply stays available after a refusal";
    }
}

TEST_F(CoreSettingsPanelTest, FrameRatesParseWithTwoDecimalsAndScalarsAreClamped)
{
    openDialog(L"GS");
    FramelimiterPanel* limiter = findChild<FramelimiterPanel>(*dialog);
    ASSERT_NE(limiter, nullptr);
    EXPECT_EQ(limiter->NtscText().GetValue(), L"59.94");
    EXPECT_EQ(limiter->PalText().GetValue(), L"50.00");
    EXPECT_EQ(limiter->NominalSpin().GetMin(), 10);
    EXPECT_EQ(limiter->TurboSpin().GetMin(), 10);

    // Rates are kept as hundredths: 60.0 becomes 6000 and 50.05 becomes 5005. The slow motion
    // value of 1 lies below the lowest scalar and is raised to 5 on applying.
    setText(limiter->NtscText(), L"60.0");
    setText(limiter->PalText(), L"50.05");
    setSpin(limiter->SlomoSpin(), 1);
    apply();
    EXPECT_EQ(appConfig->EmuOptions.GS.FramerateNTSC, FixedInt(6000));
    EXPECT_EQ(appConfig->EmuOptions.GS.FrameratePAL, FixedInt(5005));
    EXPECT_EQ(appConfig->Framerate.SlomoScalar, FixedInt(5)) << "raised to the lowest scalar";
    EXPECT_EQ(limiter->PalText().GetValue(), L"50.05");

    // The last text starts like a number, so it is refused only if the parser looks at the whole
    // input. The settings are not reset between rounds: each message still shows the 50.05 applied
    // above, and the NTSC rate has to stay at 6000 throughout.
    for (const wchar_t* bad : {L"sixty", L"59,94", L"", L".", L"4834.-2183"})
    {
        SCOPED_TRACE(testing::Message() << wxString(bad));
        dialog->GetBook()->SetSelection(0);
        setText(limiter->NtscText(), bad);
        ModalDialogRecorder alerts({wxID_OK});
        apply();
        ASSERT_EQ(alerts.Records().size(), 1u);
        EXPECT_EQ(alerts.Records()[0].title, L"Cannot apply settings...");
        EXPECT_EQ(refusalOf(*limiter),
                  wxString(L"Error while parsing either NTSC or PAL framerate settings.  "
                           L"Settings must be valid floating point numerics.|Error while "
                           L"parsing either NTSC or PAL framerate settings.\n\tNTSC Input = ") +
                      bad + L"\n\tPAL Input  = 50.05");
        EXPECT_EQ(pageLabel(), L"GS");
        EXPECT_EQ(appConfig->EmuOptions.GS.FramerateNTSC, FixedInt(6000));
    }
}

TEST_F(CoreSettingsPanelTest, HostWithoutSse2GreysTheRecompilersAndRestoresInterpreters)
{
    HostCpuInfo noSse2 = hostCpuInfo;
    // The bit is cleared in a copy, so the global host information keeps its real value for the
    // other tests.
    noSse2.HostCpuFeatureBits &= ~HostFeatureSse2;
    openDialog(L"EE/IOP", noSse2);
    auto* ee = dynamic_cast<EeIopPanel*>(dialog->GetBook()->GetPage(0));
    auto* vus = dynamic_cast<VuPanel*>(dialog->GetBook()->GetPage(1));
    ASSERT_TRUE(ee && vus);
    EXPECT_FALSE(ee->EePanel().IsEnabled());
    EXPECT_TRUE(ee->IopPanel().IsEnabled());
    // IsThisEnabled() looks at the control's own flag and ignores its parents, so a greyed group
    // cannot hide a button that was left enabled.
    for (pxChoicePanel* group : {&vus->Vu0Panel(), &vus->Vu1Panel()})
    {
        EXPECT_FALSE(group->IsThisEnabled());
        EXPECT_FALSE(group->GetButton(1)->IsThisEnabled());
        EXPECT_FALSE(group->GetButton(2)->IsThisEnabled());
    }

    // Moved off its default first, so the 1 expected below proves that the button did something.
    // The IOP goes back to its recompiler even without SSE2, while the EE and both VUs fall back
    // to item 0, the interpreter.
    selectRadio(ee->IopPanel(), 0);
    clickButton(*ee, wxID_DEFAULT);
    EXPECT_EQ(ee->EePanel().GetSelection(), 0);
    EXPECT_EQ(ee->IopPanel().GetSelection(), 1);
    clickButton(*vus, wxID_DEFAULT);
    EXPECT_EQ(vus->Vu0Panel().GetSelection(), 0);
    EXPECT_EQ(vus->Vu1Panel().GetSelection(), 0);
}

TEST_F(CoreSettingsPanelTest, ProcessorChoicesLoadFromTheStoredFlags)
{
    struct Case
    {
        bool micro, enabled;
        int item;
    };
    // The enable flag decides first: without it the interpreter, item 0, shows whatever the micro
    // flag says. With it, the micro flag chooses between item 1 and superVU, item 2.
    const Case cases[] = {{true, true, 1}, {true, false, 0}, {false, true, 2}, {false, false, 0}};
    openDialog(L"VUs");
    auto* vus = dynamic_cast<VuPanel*>(&currentPage());
    ASSERT_NE(vus, nullptr);
    for (const Case& c : cases)
    {
        RecompilerConfig& rec = appConfig->EmuOptions.Cpu.Recompiler;
        rec.UseMicroVU0 = c.micro;
        rec.EnableVU0 = c.enabled;
        // VU1 gets the opposite flag, so a page that mixed up the two units would fail. With micro
        // set for VU0, VU1 has to show item 2.
        rec.UseMicroVU1 = !c.micro;
        // Reloads the open page from the record, so one dialog serves all cases.
        ApplyAppSettings(nullptr);
        EXPECT_EQ(vus->Vu0Panel().GetSelection(), c.item) << c.micro << c.enabled;
        EXPECT_EQ(vus->Vu1Panel().GetSelection(), c.micro ? 2 : 1) << "the VU1 recompiler stays on";
    }
}

TEST_F(CoreSettingsPanelTest, AdvancedOptionsNormaliseClampsAndCleanBothControlWords)
{
    RecompilerConfig& rec = appConfig->EmuOptions.Cpu.Recompiler;
    rec.fpuOverflow = false;
    rec.fpuExtraOverflow = false;
    rec.fpuFullMode = true;
    // Starts as 0x603f and is expected back as 0x7f80: the six flag bits 0x3f are cleared, the
    // exception masks 0x1f80 are set, and rounding mode 3 (0x6000) is kept.
    appConfig->EmuOptions.Cpu.FpuMxcsr = SseMxcsr(0x3F | (3u << 13));   // flags set, exceptions unmasked
    // Starts as 0x8061 and becomes 0x9fc0 the same way: the flags 0x21 go, the masks 0x1f80 come
    // in, and flush to zero (0x8000) and denormals are zero (0x40) stay.
    appConfig->EmuOptions.Cpu.VuMxcsr = SseMxcsr(0x21 | 0x8000 | 0x40); // flags set, exceptions unmasked
    openDialog(L"EE/IOP");
    EXPECT_EQ(advanced(L"AdvancedOptionsFPU").ClampModePanel().GetSelection(), 3)
        << "full mode alone shows Full";
    EXPECT_EQ(advanced(L"AdvancedOptionsFPU").RoundModePanel().GetSelection(), 3);
    EXPECT_FALSE(advanced(L"AdvancedOptionsFPU").FlushToZero().GetValue());
    EXPECT_TRUE(advanced(L"AdvancedOptionsVU").FlushToZero().GetValue());

    // OK applies the pages and closes the dialog, so the pointer is dropped below once the events
    // have been handled.
    clickButton(*dialog, wxID_OK);
    settle();
    dialog = nullptr;
    // Full clamping stands for all three flags, so applying the page fills in the two that were
    // missing.
    EXPECT_TRUE(rec.fpuOverflow && rec.fpuExtraOverflow && rec.fpuFullMode);
    EXPECT_EQ(appConfig->EmuOptions.Cpu.FpuMxcsr.bitmask, 0x7F80u);
    EXPECT_EQ(appConfig->EmuOptions.Cpu.VuMxcsr.bitmask, 0x9FC0u)
        << "the VU word is cleaned by the FPU page too";
}

TEST_F(CoreSettingsPanelTest, RestoreDefaultsTouchesOnlyItsOwnPageControls)
{
    openDialog(L"EE/IOP");
    AdvancedOptionsBase& fpu = advanced(L"AdvancedOptionsFPU");
    AdvancedOptionsBase& vu = advanced(L"AdvancedOptionsVU");
    // Both panels are changed in the same way, so a difference between them after the button can
    // come only from the button.
    for (AdvancedOptionsBase* options : {&fpu, &vu})
    {
        selectRadio(options->RoundModePanel(), 0);
        selectRadio(options->ClampModePanel(), 2);
        clickCheck(options->FlushToZero());
    }
    auto* ee = dynamic_cast<EeIopPanel*>(&currentPage());
    ASSERT_NE(ee, nullptr);
    selectRadio(ee->EePanel(), 0);
    // The button is looked up inside the page, because other pages have one with the same id.
    clickButton(*ee, wxID_DEFAULT);
    EXPECT_EQ(ee->EePanel().GetSelection(), 1);
    EXPECT_EQ(fpu.RoundModePanel().GetSelection(), 3);
    EXPECT_EQ(fpu.ClampModePanel().GetSelection(), 1);
    EXPECT_TRUE(fpu.FlushToZero().GetValue() && fpu.DenormalsAreZero().GetValue());
    EXPECT_EQ(vu.RoundModePanel().GetSelection(), 0) << "the VU page keeps its controls";
    EXPECT_EQ(vu.ClampModePanel().GetSelection(), 2);
    // Neither the edits nor the button may write the record before Apply, so it still equals a
    // default one.
    EXPECT_EQ(appConfig->EmuOptions.Cpu.Recompiler.bitset, RecompilerConfig().bitset) << "nothing stored yet";
}

TEST_F(CoreSettingsPanelTest, SpeedhacksDefaultsSlidersAndMasterSwitch)
{
    // 0x31 is the opposite of the default 0x0e in each of the six bits, so Restore Defaults has to
    // flip every hack box on the page.
    appConfig->EmuOptions.Speedhacks.bitset = 0x31;
    appConfig->EmuOptions.Speedhacks.VUCycleSteal = 2;
    openDialog(L"Speedhacks");
    auto* hacks = dynamic_cast<SpeedhacksPanel*>(&currentPage());
    ASSERT_NE(hacks, nullptr);
    EXPECT_EQ(hacks->EeSlider().GetValue(), 1) << "a stored rate of 0 shows 1";
    EXPECT_EQ(hacks->EeLevelText().GetLabel(), SpeedhacksPanel::GetEEcycleSliderMsg(1));
    EXPECT_TRUE(hacks->EeLevelText().GetLabel().StartsWith(L"1 - Default cyclerate."));

    // Page down at 2 moves to 3 and no further; the text follows when the scroll ends.
    for (int step = 0; step < 2; ++step)
    {
        // The event is built by hand and sent to the slider's own handler. From 2 the first one
        // reaches 3, and the second must leave it there.
        wxScrollEvent down(wxEVT_SCROLL_PAGEDOWN, hacks->VuSlider().GetId(), hacks->VuSlider().GetValue());
        down.SetEventObject(&hacks->VuSlider());
        hacks->VuSlider().GetEventHandler()->ProcessEvent(down);
    }
    EXPECT_EQ(hacks->VuSlider().GetValue(), 3);
    // The level text is checked only after this, because the page-down events above do not end the
    // scroll.
    moveSlider(hacks->VuSlider(), 3);
    EXPECT_TRUE(hacks->VuLevelText().GetLabel().StartsWith(L"3 - Maximum VU Cycle Stealing."));

    // Restore Defaults: the default record, master untouched, nothing stored.
    clickButton(*hacks, wxID_DEFAULT);
    EXPECT_TRUE(hacks->IntcBox().GetValue() && hacks->WaitLoopBox().GetValue() &&
                hacks->VuFlagBox().GetValue());
    EXPECT_FALSE(hacks->FastCdvdBox().GetValue() || hacks->VuBlockBox().GetValue() ||
                 hacks->VuMinMaxBox().GetValue());
    EXPECT_EQ(hacks->EeSlider().GetValue(), 1);
    EXPECT_EQ(hacks->VuSlider().GetValue(), 0);
    EXPECT_TRUE(hacks->MasterBox().GetValue());
    EXPECT_EQ(appConfig->EmuOptions.Speedhacks.bitset, 0x31u);

    // Master off: everything else greyed, still stored.
    clickCheck(hacks->MasterBox());
    EXPECT_FALSE(hacks->EeSlider().IsEnabled());
    // The page's Restore Defaults button is greyed along with the hacks.
    EXPECT_FALSE(hacks->FindWindow(wxID_DEFAULT)->IsEnabled());
    EXPECT_FALSE(hacks->VuMinMaxBox().IsEnabled());
    // Moved while greyed, to show that applying reads the controls whether enabled or not:
    // position 3 is stored as rate 2. The 0x0e comes from the boxes restored above, which had not
    // been stored until now.
    moveSlider(hacks->EeSlider(), 3);
    apply();
    EXPECT_FALSE(appConfig->EnableSpeedHacks);
    EXPECT_EQ(appConfig->EmuOptions.Speedhacks.bitset, 0x0Eu);
    EXPECT_EQ(appConfig->EmuOptions.Speedhacks.EECycleRate, 2);
}

TEST_F(CoreSettingsPanelTest, GameFixesMasterGreysTheFixesWhichAreStillStored)
{
    appConfig->EnableGameFixes = false;
    openDialog(L"Game Fixes");
    auto* fixes = dynamic_cast<GameFixesPanel*>(&currentPage());
    ASSERT_NE(fixes, nullptr);
    EXPECT_FALSE(fixes->FixBox(0).IsEnabled());
    // Master on, one fix ticked, master off again: the tick has to survive the greying, or it
    // could not be stored below.
    clickCheck(fixes->MasterBox());
    EXPECT_TRUE(fixes->FixBox(9).IsEnabled());
    clickCheck(fixes->FixBox(7));
    clickCheck(fixes->MasterBox());
    EXPECT_FALSE(fixes->FixBox(7).IsEnabled());
    EXPECT_TRUE(fixes->FixBox(7).GetValue());

    // Started after the edits, so what the machine holds below comes from applying them.
    startMachine();
    apply();
    EXPECT_TRUE(appConfig->EmuOptions.Gamefixes.EETimingHack);
    EXPECT_EQ(emuConfig.Gamefixes.bitset, 0u) << "the machine gets no fixes while they are off";

    // Fixes changed by another route show after the next settings-applied event; the master
    // box stays as it is.
    appConfig->EmuOptions.Gamefixes.bitset = 0x3;
    appConfig->EnableGameFixes = true;
    ApplyAppSettings(nullptr);
    EXPECT_TRUE(fixes->FixBox(0).GetValue() && fixes->FixBox(1).GetValue());
    // The record was overwritten with 0x3, fixes 0 and 1, so the earlier tick of fix 7 has to
    // disappear.
    EXPECT_FALSE(fixes->FixBox(7).GetValue());
    EXPECT_FALSE(fixes->MasterBox().GetValue());
    EXPECT_EQ(emuConfig.Gamefixes.bitset, 0x3u);
}

TEST_F(CoreSettingsPanelTest, CommandLineOverridesWarnAndEndWhenTheDialogApplies)
{
    // Two stored hacks that the override has to hide from the machine without touching the record,
    // since they must come back at the end.
    appConfig->EmuOptions.Speedhacks.bitset = 0x21;
    commandLineOverrides.DisableSpeedhacks = true;
    commandLineOverrides.ApplyCustomGamefixes = true;
    commandLineOverrides.Gamefixes.bitset = 0x200;
    startMachine();
    ApplyAppSettings(nullptr);
    EXPECT_EQ(emuConfig.Speedhacks.bitset, 0u) << "no hacks while \"nohacks\" is in effect";
    EXPECT_EQ(emuConfig.Gamefixes.bitset, 0x200u) << "the command line's fixes";

    ModalDialogRecorder warnings({wxID_OK});
    openDialog(L"GS");
    // The warning is posted and not shown by the opening itself, so events have to run before it
    // is recorded.
    settle();
    ASSERT_EQ(warnings.Records().size(), 1u);
    EXPECT_EQ(warnings.Records()[0].title, L"Config Overrides Warning");

    // A refusal ends nothing: the pages after the refusing one were not applied.
    auto* window = dynamic_cast<GsWindowPanel*>(dialog->GetBook()->GetPage(3));
    ASSERT_NE(window, nullptr);
    setText(window->WindowWidth(), L"wide");
    // The second answer is for the refusal's alert. The first one was used up by the warning.
    warnings.Answer(wxID_OK);
    apply();
    EXPECT_TRUE(commandLineOverrides.DisableSpeedhacks);
    EXPECT_EQ(emuConfig.Speedhacks.bitset, 0u);

    // With a valid width the pages can be applied to the end, and only then are the overrides
    // dropped.
    setText(window->WindowWidth(), L"640");
    apply();
    EXPECT_FALSE(commandLineOverrides.DisableSpeedhacks);
    EXPECT_FALSE(commandLineOverrides.ApplyCustomGamefixes);
    EXPECT_EQ(emuConfig.Speedhacks.bitset, 0x21u) << "the stored hacks take effect";
    EXPECT_EQ(emuConfig.Gamefixes.bitset, 0u) << "the stored fixes take effect";

    // Without overrides nothing is posted.
    closeDialog();
    openDialog();
    settle();
    // The two dialogs so far are the warning and the refusal. No answers are left, so a further
    // dialog would also fail the test by itself.
    EXPECT_EQ(warnings.Records().size(), 2u);

    // Once silenced, the warning never shows again.
    closeDialog();
    // One override is enough for the warning to be due again, which leaves the entry written below
    // as the reason for its absence.
    commandLineOverrides.ApplyCustomGamefixes = true;
    wxConfigBase::Get(false)->Write(L"/PopupDisablers/Dialog.SysConfig.Overrides", L"disabled,ok");
    openDialog();
    settle();
    EXPECT_EQ(warnings.Records().size(), 2u);
}
