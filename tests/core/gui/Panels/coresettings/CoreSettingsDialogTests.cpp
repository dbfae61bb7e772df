// Each control of each page of the emulation settings dialog, changed as a user changes it and
// applied: the change is in the settings record, in the settings file and, for the core's settings,
// in the running machine's. Screenshots of each page, the remembered page, the overrides warning.

#include <functional>

#include <wx/image.h>

#include "CoreSettingsTestSupport.h"

using namespace CoreSettingsTest;
using namespace Panels;
using GuiTest::ModalDialogRecorder;

namespace
{
// Casts to the expected control type and throws on a mismatch, so that a wrong page is reported as
// a failed test instead of a null pointer being used by the case's lambda.
template <typename T>
T& as(wxWindow& window)
{
    auto* found = dynamic_cast<T*>(&window);
    if (!found)
        throw std::runtime_error("unexpected window type");
    return *found;
}

// The search has no parent and so covers all top-level windows, not just the page being tested.
// The dialog that holds the named panel must therefore be open when this is called.
AdvancedOptionsBase& advanced(const wchar_t* name)
{
    return as<AdvancedOptionsBase>(*wxWindow::FindWindowByName(name));
}

// Walks down the page one level at a time. A level is scanned whole for the panel before the walk
// goes deeper, and it then follows just the first child that has children of its own. A limiter
// placed in a later sibling's subtree is not found, so a change of the page's layout can end in
// the exception below.
FramelimiterPanel& limiter(wxWindow& page)
{
    for (wxWindow* window = &page; window;)
    {
        wxWindow* next = nullptr;
        for (wxWindow* child : window->GetChildren())
            if (auto* found = dynamic_cast<FramelimiterPanel*>(child))
                return *found;
            else if (!next && child->GetChildren().GetCount())
                next = child;
        window = next;
    }
    throw std::runtime_error("no frame limiter");
}

// Turns the null result of findChild() into an exception, so the table's lambdas can go on with
// the returned reference without a check of their own.
template <typename T>
T& child(wxWindow& page)
{
    T* found = findChild<T>(page);
    if (!found)
        throw std::runtime_error("no such child");
    return *found;
}

using Read = std::function<wxString(const AppConfig&)>;
using ReadCore = std::function<wxString(const EmuCoreConfig&)>;

wxString number(long value)
{
    return wxString::Format(L"%ld", value);
}

// The core settings part of a reader of the whole record.
Read core(ReadCore read)
{
    // The machine holds an EmuCoreConfig while the record holds one inside AppConfig. Wrapping the
    // reader lets a row give the same function for both places, so they are compared with the same
    // expected text.
    return [read](const AppConfig& conf) { return read(conf.EmuOptions); };
}

// One row of the table: the page to open, the edit a user would make there and how to read its
// effect. Readers return text, which lets plain numbers, hex masks and combined values share one
// comparison. The record reader serves both the settings in memory and those loaded back from the
// file.
struct ControlCase
{
    const wchar_t* page;
    const char* control;
    std::function<void(wxWindow& page)> change;
    Read read;
    // Null for the game fixes, whose value the test works out from their order.
    const wchar_t* expected;
    ReadCore machine; // null: not a setting of the core
};

// Builds the rows with those of one page next to each other, because the test reopens the dialog
// whenever the page name changes. The game fixes must also stand in bit order, since the test
// counts through them to find the expected value. Each row assumes that it starts from the default
// settings.
std::vector<ControlCase> controlCases()
{
    const auto rec = [](std::function<long(const RecompilerConfig&)> f)
    { return [f](const EmuCoreConfig& c) { return number(f(c.Cpu.Recompiler)); }; };
    // The control word in hex, from the default ffc0. Rounding takes bits 13 and 14, so item 0
    // (nearest) clears both and gives 9fc0. Flush to zero is bit 15, leaving 7fc0 when cleared,
    // and denormals are zero is bit 6, leaving ff80.
    const auto fpu = [](const EmuCoreConfig& c) { return wxString::Format(L"%x", c.Cpu.FpuMxcsr.bitmask); };
    // Same layout as the FPU word: item 2 leaves the value 2 in the two rounding bits, which turns
    // ffc0 into dfc0.
    const auto vu = [](const EmuCoreConfig& c) { return wxString::Format(L"%x", c.Cpu.VuMxcsr.bitmask); };
    const auto gs = [](std::function<long(const GSConfig&)> f)
    { return [f](const EmuCoreConfig& c) { return number(f(c.GS)); }; };
    // Frame rate and window options lie outside EmuOptions, so these two helpers read the whole
    // record and their rows have no machine reader.
    const auto rates = [](std::function<long(const AppConfig::FramerateOptions&)> f)
    { return Read([f](const AppConfig& c) { return number(f(c.Framerate)); }); };
    const auto window = [](std::function<long(const AppConfig::GSWindowOptions&)> f)
    { return Read([f](const AppConfig& c) { return number(f(c.GSWindow)); }); };
    // The bits and both rates go into one text, so a control that also disturbs a neighbour fails
    // its row. The EE rate is stored as the slider position minus one, so position 3 gives e/2/0,
    // while the VU slider is stored as it stands and position 2 gives e/0/2. A click flips one bit
    // of the default 0x0e: INTC clears bit 1 for c, the mVU block box sets bit 4 for 1e.
    const auto hacks = [](const EmuCoreConfig& c)
    {
        return wxString::Format(L"%x/%d/%d", c.Speedhacks.bitset, c.Speedhacks.EECycleRate,
                                c.Speedhacks.VUCycleSteal);
    };
    const auto fixes = [](const EmuCoreConfig& c) { return wxString::Format(L"%x", c.Gamefixes.bitset); };

    // Related flags are packed into one number so that a half-made change shows. Full clamping
    // sets all three flags, 4 + 2 + 1 = 7; superVU is enabled without the micro flag, 2 + 0 = 2;
    // constant skipping sets both skip flags, 2 + 1 = 3. The NTSC and PAL rates are compared as
    // raw hundredths, so 49.5 becomes 4950. For the row that turns speed hacks off, the machine
    // reader appends a constant 14 to its hack bits, so it matches 0/14 only when those bits are
    // 0.
    std::vector<ControlCase> cases = {
        // EE/IOP; the defaults are the recompilers, normal clamping, chop with FTZ and DAZ (0xFFC0).
        {L"EE/IOP", "EE interpreter", [](wxWindow& p) { selectRadio(as<EeIopPanel>(p).EePanel(), 0); },
         core(rec([](auto& r) { return r.EnableEE; })), L"0", rec([](auto& r) { return r.EnableEE; })},
        {L"EE/IOP", "IOP interpreter", [](wxWindow& p) { selectRadio(as<EeIopPanel>(p).IopPanel(), 0); },
         core(rec([](auto& r) { return r.EnableIOP; })), L"0", rec([](auto& r) { return r.EnableIOP; })},
        {L"EE/IOP", "FPU round nearest",
         [](wxWindow&) { selectRadio(advanced(L"AdvancedOptionsFPU").RoundModePanel(), 0); }, core(fpu),
         L"9fc0", fpu},
        {L"EE/IOP", "FPU clamp full",
         [](wxWindow&) { selectRadio(advanced(L"AdvancedOptionsFPU").ClampModePanel(), 3); },
         core(rec([](auto& r) { return r.fpuOverflow * 4 + r.fpuExtraOverflow * 2 + r.fpuFullMode; })), L"7",
         rec([](auto& r) { return r.fpuOverflow * 4 + r.fpuExtraOverflow * 2 + r.fpuFullMode; })},
        {L"EE/IOP", "FPU flush to zero",
         [](wxWindow&) { clickCheck(advanced(L"AdvancedOptionsFPU").FlushToZero()); }, core(fpu), L"7fc0",
         fpu},
        {L"EE/IOP", "FPU denormals are zero",
         [](wxWindow&) { clickCheck(advanced(L"AdvancedOptionsFPU").DenormalsAreZero()); }, core(fpu),
         L"ff80", fpu},

        // VUs.
        {L"VUs", "VU0 superVU", [](wxWindow& p) { selectRadio(as<VuPanel>(p).Vu0Panel(), 2); },
         core(rec([](auto& r) { return r.EnableVU0 * 2 + r.UseMicroVU0; })), L"2",
         rec([](auto& r) { return r.EnableVU0 * 2 + r.UseMicroVU0; })},
        {L"VUs", "VU1 interpreter", [](wxWindow& p) { selectRadio(as<VuPanel>(p).Vu1Panel(), 0); },
         core(rec([](auto& r) { return r.EnableVU1 * 2 + r.UseMicroVU1; })), L"0",
         rec([](auto& r) { return r.EnableVU1 * 2 + r.UseMicroVU1; })},
        {L"VUs", "VU round positive",
         [](wxWindow&) { selectRadio(advanced(L"AdvancedOptionsVU").RoundModePanel(), 2); }, core(vu),
         L"dfc0", vu},
        {L"VUs", "VU clamp extra + sign",
         [](wxWindow&) { selectRadio(advanced(L"AdvancedOptionsVU").ClampModePanel(), 3); },
         core(rec([](auto& r) { return r.vuOverflow * 4 + r.vuExtraOverflow * 2 + r.vuSignOverflow; })), L"7",
         rec([](auto& r) { return r.vuOverflow * 4 + r.vuExtraOverflow * 2 + r.vuSignOverflow; })},
        {L"VUs", "VU flush to zero",
         [](wxWindow&) { clickCheck(advanced(L"AdvancedOptionsVU").FlushToZero()); }, core(vu), L"7fc0", vu},
        {L"VUs", "VU denormals are zero",
         [](wxWindow&) { clickCheck(advanced(L"AdvancedOptionsVU").DenormalsAreZero()); }, core(vu), L"ff80",
         vu},

        // GS.
        {L"GS", "synchronized MTGS", [](wxWindow& p) { clickCheck(as<GsOutputPanel>(p).SynchronousMtgs()); },
         core(gs([](auto& g) { return g.SynchronousMTGS; })), L"1",
         gs([](auto& g) { return g.SynchronousMTGS; })},
        {L"GS", "disable output", [](wxWindow& p) { clickCheck(as<GsOutputPanel>(p).DisableOutput()); },
         core(gs([](auto& g) { return g.DisableOutput; })), L"1",
         gs([](auto& g) { return g.DisableOutput; })},
        {L"GS", "disable frame limiting", [](wxWindow& p) { clickCheck(limiter(p).DisableLimiter()); },
         core(gs([](auto& g) { return g.FrameLimitEnable; })), L"0",
         gs([](auto& g) { return g.FrameLimitEnable; })},
        {L"GS", "base rate", [](wxWindow& p) { setSpin(limiter(p).NominalSpin(), 150); },
         rates([](auto& r) { return r.NominalScalar.Raw; }), L"150", nullptr},
        {L"GS", "slow motion", [](wxWindow& p) { setSpin(limiter(p).SlomoSpin(), 40); },
         rates([](auto& r) { return r.SlomoScalar.Raw; }), L"40", nullptr},
        {L"GS", "turbo", [](wxWindow& p) { setSpin(limiter(p).TurboSpin(), 300); },
         rates([](auto& r) { return r.TurboScalar.Raw; }), L"300", nullptr},
        {L"GS", "NTSC rate", [](wxWindow& p) { setText(limiter(p).NtscText(), L"60"); },
         core(gs([](auto& g) { return g.FramerateNTSC.Raw; })), L"6000",
         gs([](auto& g) { return g.FramerateNTSC.Raw; })},
        {L"GS", "PAL rate", [](wxWindow& p) { setText(limiter(p).PalText(), L"49.5"); },
         core(gs([](auto& g) { return g.FrameratePAL.Raw; })), L"4950",
         gs([](auto& g) { return g.FrameratePAL.Raw; })},
        {L"GS", "skip on turbo", [](wxWindow& p) { selectRadio(child<FrameskipPanel>(p).ModePanel(), 1); },
         rates([](auto& r) { return r.SkipOnLimit * 2 + r.SkipOnTurbo; }), L"1", nullptr},
        {L"GS", "constant skipping",
         [](wxWindow& p) { selectRadio(child<FrameskipPanel>(p).ModePanel(), 2); },
         rates([](auto& r) { return r.SkipOnLimit * 2 + r.SkipOnTurbo; }), L"3", nullptr},
        {L"GS", "frames to draw", [](wxWindow& p) { setSpin(child<FrameskipPanel>(p).FramesToDraw(), 7); },
         core(gs([](auto& g) { return g.FramesToDraw; })), L"7", gs([](auto& g) { return g.FramesToDraw; })},
        {L"GS", "frames to skip", [](wxWindow& p) { setSpin(child<FrameskipPanel>(p).FramesToSkip(), 9); },
         core(gs([](auto& g) { return g.FramesToSkip; })), L"9", gs([](auto& g) { return g.FramesToSkip; })},

        // GS Window.
        {L"GS Window", "aspect ratio", [](wxWindow& p) { choose(as<GsWindowPanel>(p).AspectRatio(), 2); },
         window([](auto& w) { return w.AspectRatio; }), L"2", nullptr},
        {L"GS Window", "width", [](wxWindow& p) { setText(as<GsWindowPanel>(p).WindowWidth(), L"800"); },
         window([](auto& w) { return w.WindowSize.x; }), L"800", nullptr},
        {L"GS Window", "height", [](wxWindow& p) { setText(as<GsWindowPanel>(p).WindowHeight(), L"600"); },
         window([](auto& w) { return w.WindowSize.y; }), L"600", nullptr},
        {L"GS Window", "resize border", [](wxWindow& p) { clickCheck(as<GsWindowPanel>(p).SizeLock()); },
         window([](auto& w) { return w.DisableResizeBorders; }), L"1", nullptr},
        {L"GS Window", "hide mouse", [](wxWindow& p) { clickCheck(as<GsWindowPanel>(p).HideMouse()); },
         window([](auto& w) { return w.AlwaysHideMouse; }), L"1", nullptr},
        {L"GS Window", "hide on suspend", [](wxWindow& p) { clickCheck(as<GsWindowPanel>(p).CloseOnEsc()); },
         window([](auto& w) { return w.CloseOnEsc; }), L"0", nullptr},
        {L"GS Window", "fullscreen", [](wxWindow& p) { clickCheck(as<GsWindowPanel>(p).Fullscreen()); },
         window([](auto& w) { return w.DefaultToFullscreen; }), L"1", nullptr},
        {L"GS Window", "vsync", [](wxWindow& p) { clickCheck(as<GsWindowPanel>(p).VsyncBox()); },
         core(gs([](auto& g) { return g.VsyncEnable; })), L"1", gs([](auto& g) { return g.VsyncEnable; })},

        // Speedhacks; the defaults are INTC, wait loop and mVU flag (0x0E), rates 0.
        {L"Speedhacks", "EE cycle rate",
         [](wxWindow& p) { moveSlider(as<SpeedhacksPanel>(p).EeSlider(), 3); }, core(hacks), L"e/2/0", hacks},
        {L"Speedhacks", "VU cycle stealing",
         [](wxWindow& p) { moveSlider(as<SpeedhacksPanel>(p).VuSlider(), 2); }, core(hacks), L"e/0/2", hacks},
        {L"Speedhacks", "fast CDVD", [](wxWindow& p) { clickCheck(as<SpeedhacksPanel>(p).FastCdvdBox()); },
         core(hacks), L"f/0/0", hacks},
        {L"Speedhacks", "INTC", [](wxWindow& p) { clickCheck(as<SpeedhacksPanel>(p).IntcBox()); },
         core(hacks), L"c/0/0", hacks},
        {L"Speedhacks", "wait loop", [](wxWindow& p) { clickCheck(as<SpeedhacksPanel>(p).WaitLoopBox()); },
         core(hacks), L"a/0/0", hacks},
        {L"Speedhacks", "mVU flag", [](wxWindow& p) { clickCheck(as<SpeedhacksPanel>(p).VuFlagBox()); },
         core(hacks), L"6/0/0", hacks},
        {L"Speedhacks", "mVU block", [](wxWindow& p) { clickCheck(as<SpeedhacksPanel>(p).VuBlockBox()); },
         core(hacks), L"1e/0/0", hacks},
        {L"Speedhacks", "mVU min/max", [](wxWindow& p) { clickCheck(as<SpeedhacksPanel>(p).VuMinMaxBox()); },
         core(hacks), L"2e/0/0", hacks},
    };
    // Speed hacks off: the record keeps its hacks, the machine runs without any.
    cases.push_back({L"Speedhacks", "speed hacks off",
                     [](wxWindow& p) { clickCheck(as<SpeedhacksPanel>(p).MasterBox()); },
                     [](const AppConfig& c)
                     { return number(c.EnableSpeedHacks) + L"/" + number(c.EmuOptions.Speedhacks.bitset); },
                     L"0/14",
                     [](const EmuCoreConfig& c) { return number(c.Speedhacks.bitset) + L"/" + number(14); }});
    // One row for each fix. The index is captured by value because the lambda runs long after the
    // loop has ended.
    for (unsigned fix = 0; fix < GamefixConfig::Count; ++fix)
        cases.push_back({L"Game Fixes", "game fix",
                         [fix](wxWindow& p) { clickCheck(as<GameFixesPanel>(p).FixBox(fix)); }, core(fixes),
                         nullptr, fixes});
    // This row has its expected text, so it does not advance the test's count of fixes. The switch
    // is no member of the core settings, hence no machine reader.
    cases.push_back({L"Game Fixes", "game fixes off",
                     [](wxWindow& p) { clickCheck(as<GameFixesPanel>(p).MasterBox()); },
                     [](const AppConfig& c) { return number(c.EnableGameFixes); }, L"0", nullptr});
    return cases;
}
} // namespace

// Adds nothing to the fixture; the separate type gives these tests a suite name of their own.
class CoreSettingsDialogTest : public CoreSettingsFixture
{
};

// Runs each row through the same steps: start from the defaults, make the change, see that Apply
// becomes available while the record stays as it was, then apply and compare the record, the file
// and the machine with the expected text. One dialog serves all rows of a page.
TEST_F(CoreSettingsDialogTest, EveryControlReachesTheRecordTheFileAndTheRunningMachine)
{
    // Started before the first row, so that applying always meets a running machine.
    startMachine();
    unsigned fix = 0;
    // Empty at first, which makes the first row open the dialog.
    wxString openPage;
    for (const ControlCase& c : controlCases())
    {
        SCOPED_TRACE(testing::Message() << "page " << wxString(c.page) << ", " << c.control);
        // The counter moves only for rows without a text: the first fix expects 1, the third 4 and
        // the fifth 10, all in hex.
        const wxString expected = c.expected ? wxString(c.expected) : wxString::Format(L"%x", 1u << fix++);
        if (openPage != c.page)
        {
            // The old dialog goes before the record is reset and the new one comes after it, so
            // the new pages load the defaults and not the previous row's values.
            closeDialog();
            resetSettings();
            openDialog(c.page);
            openPage = c.page;
        }
        else
        {
            // Back to the defaults: the applied settings reach the machine and reload the pages.
            resetSettings();
            ApplyAppSettings(nullptr);
            settle();
        }
        // Makes sure that the requested tab is really the selected one, because currentPage() is
        // handed to the row's lambda below.
        ASSERT_EQ(dialog->GetBook()->GetPageText(dialog->GetBook()->GetSelection()),
                  wxGetTranslation(c.page));
        EXPECT_FALSE(applyEnabled());
        const wxString before = c.read(*appConfig);
        // Without this a row that expects the default value would pass with a control that does
        // nothing. Being an assertion, it ends the whole test and not just the row.
        ASSERT_NE(before, expected) << "the case changes nothing";
        c.change(currentPage());
        EXPECT_TRUE(applyEnabled()) << "a change enables Apply";
        EXPECT_EQ(c.read(*appConfig), before) << "only applying writes the record";

        apply();
        EXPECT_EQ(c.read(*appConfig), expected) << "record";
        EXPECT_EQ(c.read(reloadedSettings()), expected) << "settings file";
        // Settings outside the core have no counterpart in the machine and end with the file
        // check.
        if (c.machine)
        {
            EXPECT_EQ(c.machine(emuConfig), expected) << "machine";
            EXPECT_EQ(thread.GetExecutionMode(), SysSuspendableThread::Running) << "the machine runs on";
        }
        EXPECT_FALSE(applyEnabled());
    }
}
