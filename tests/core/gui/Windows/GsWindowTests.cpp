/*
 * Checks the GS window from its CPU usage figures and title text up to panel sizes, full screen,
 * the cursor and a plugin drawing into the native window. Exact CPU shares come from a clock
 * stepped by hand, which is passed into the meter in place of the real one. The window tests share
 * global settings, so the fixture saves them first and puts them back once the windows are gone.
 * Settings that shape a new frame must be set before open(), which creates the frame and handles
 * events until it is on screen.
 */
#include <dlfcn.h>

#include <gtest/gtest.h>

#include "App/AppCommandLine.h"
#include "App/AppConfig.h"
#include "App/CpuUsageMeter.h"
#include "Windows/GSFrame.h"
#include "core/gui/GuiTestHarness.h"
#include "plugins/KitLog.h"
#include "System/PluginEntryPoints.h"

// Last: Xlib's macros would clash with the names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Bool
#undef None
#undef Status

using namespace GuiTest;

namespace
{
// A 1 GHz counter and thread times that grow by fixed shares of each step: EE 45 %, GS 30 %,
// UI 1 %. The counter starts where a machine up for days would be.
class SteppedClock : public CpuTimeClock
{
public:
    // Multiplying this value by the ten million 100 ns units of a second would give 5e21, beyond
    // the 1.8e19 a u64 holds, so careless conversion of the raw counter would show at once.
    u64 ticks = 500000000000000ull;
    CpuTimeSample times;

    CpuTimeSample Sample() override
    {
        // The sample is a copy, so samples a meter has already taken do not change when the clock
        // moves on.
        CpuTimeSample s = times;
        s.ticks = ticks;
        return s;
    }
    u64 Frequency() const override { return 1000000000; }

    void Advance(u64 nanoseconds)
    {
        ticks += nanoseconds;
        // Thread times count in units of 100 ns. A step of 333000000 ns is 3330000 units, of which
        // EE gets 1498500, GS 999000 and UI 33300. Multiplying before dividing keeps the shares
        // from being rounded early.
        const u64 units = nanoseconds / 100;
        times.ee += units * 45 / 100;
        times.gs += units * 30 / 100;
        times.ui += units / 100;
    }
};

// Owns the meter and keeps a pointer to the clock it reads.
struct SteppedMeter
{
    // Not owned: it stays valid as long as the usage object that holds the clock, even after that
    // object has been moved into another meter.
    SteppedClock* clock;
    std::unique_ptr<ThreadTimesCpuUsage> usage;

    SteppedMeter()
    {
        auto owned = std::make_unique<SteppedClock>();
        // The pointer has to be taken before the move, which leaves owned empty.
        clock = owned.get();
        usage = std::make_unique<ThreadTimesCpuUsage>(std::move(owned));
    }
    void Step(u64 nanoseconds)
    {
        // The clock moves first; an update before it would find that no time had passed.
        clock->Advance(nanoseconds);
        usage->Update();
    }
};

constexpr u64 RefreshNs = 333000000;
constexpr u64 HourNs = 3600ull * 1000000000ull;

// The pixel at (x, y) of the X11 window, as 0xRRGGBB (24-bit visuals).
unsigned long windowPixel(uptr window, int x, int y)
{
    Display* display = XOpenDisplay(nullptr);
    // All bits set can never equal a 24-bit colour, so a failed read makes the comparison fail
    // instead of passing by chance.
    if (!display)
        return ~0ul;
    unsigned long pixel = ~0ul;
    // The X server answers with a BadMatch error if the window is not viewable, so callers wait
    // until it is on screen before reading a pixel.
    if (XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap))
    {
        pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    return pixel;
}

// The kit's GS with a GSopen2, loaded for the test's own calls.
class KitGs
{
public:
    // RTLD_LOCAL keeps the library's symbols from being used to resolve those of others. If
    // loading fails, both function pointers stay null, which the test asserts before calling them.
    KitGs() : m_library(dlopen(TAVRO_TEST_PLUGIN_DIR "/kit_gs_open2.so", RTLD_NOW | RTLD_LOCAL))
    {
        if (m_library)
        {
            open2 = reinterpret_cast<_GSopen2>(dlsym(m_library, "GSopen2"));
            vsync = reinterpret_cast<_GSvsync>(dlsym(m_library, "GSvsync"));
        }
    }
    ~KitGs()
    {
        // After this the function pointers lead nowhere, so the object must live as long as the
        // calls made through them.
        if (m_library)
            dlclose(m_library);
    }
    _GSopen2 open2 = nullptr;
    _GSvsync vsync = nullptr;

private:
    void* m_library;
};

class GsWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Remembers whether the configuration was made here, so that TearDown deletes only its own
        // and leaves one that existed before in place.
        m_ownConfig = appConfig == nullptr;
        if (m_ownConfig)
            appConfig = new AppConfig;
        m_saved = *appConfig;
        m_savedOverrides = commandLineOverrides;
        m_savedTitleInfo = GSgetTitleInfo;
        GSgetTitleInfo = nullptr;
        // Cleared so that a display and window found here later must come from the panel of the
        // running test.
        gsWindowHandle = GsWindowHandle();
    }
    void TearDown() override
    {
        if (GSFrame* frame = current())
        {
            // The id goes first, so that a lookup by id no longer finds a frame that is about to
            // be deleted.
            app().GsFrameId = -1;
            frame->Destroy();
        }
        // The frame is deleted by the event loop, and until then its handlers can still write to
        // the settings, as a size change does. Restoring the settings earlier could let such a
        // write spoil them for the next test.
        pumpUntil([] { return wxTopLevelWindows.IsEmpty(); }, 10);
        GSgetTitleInfo = m_savedTitleInfo;
        commandLineOverrides = m_savedOverrides;
        *appConfig = m_saved;
        if (m_ownConfig)
        {
            delete appConfig;
            appConfig = nullptr;
        }
    }

    // Gives null both when no window has the id and when the window found is of another class.
    static GSFrame* current() { return dynamic_cast<GSFrame*>(wxWindow::FindWindowById(app().GsFrameId)); }

    static GSFrame& open()
    {
        app().OpenGsPanel();
        GSFrame* frame = current();
        EXPECT_NE(frame, nullptr);
        pumpUntil([frame] { return frame->IsShownOnScreen(); }, 10);
        // A few more turns let events that follow the showing, such as size changes, be handled
        // before the test looks at the window.
        for (int i = 0; i < 5; ++i)
            pumpOnce();
        return *frame;
    }

private:
    bool m_ownConfig = false;
    AppConfig m_saved;
    CommandLineOverrides m_savedOverrides;
    _GSgetTitleInfo m_savedTitleInfo = nullptr;
};
} // namespace

TEST(CpuUsageMeter, ConvertsTickSpansWithoutOverflow)
{
    struct Case
    {
        u64 ticks, frequency, expected;
    };
    // As many ticks as the frequency make one second, or ten million units. Even one hour at 1 GHz
    // overflows a plain product, 3.6e12 times 1e7 being 3.6e19. One tick at 3 Hz is cut down to
    // 3333333, and a frequency of zero gives zero instead of a division by it.
    const Case cases[] = {
        {1000000000, 1000000000, 10000000},
        {HourNs, 1000000000, 36000000000ull},
        // Ten thousand hours at 1 GHz: the plain product would be 3.6e23.
        {10000 * HourNs, 1000000000, 360000000000000ull},
        {3579545, 3579545, 10000000},
        {1, 3, 3333333},
        {12345, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ticksToHundredNs(c.ticks, c.frequency), c.expected) << c.ticks << " / " << c.frequency;
}

TEST(CpuUsageMeter, StaysRightOverAnHourAndAcrossAnHourLongGap)
{
    SteppedMeter meter;
    // The first three updates still compare with the reset's samples, which are as old as the
    // first update's step: the shares hold from the first update on.
    for (u64 step = 0; step < HourNs / RefreshNs; ++step)
    {
        // The loop makes 10810 steps. The checks are ASSERTs so that a wrong share ends the test
        // at the first bad update and does not report thousands.
        meter.Step(RefreshNs);
        ASSERT_EQ(meter.usage->EePercent(), 45) << "update " << step;
        ASSERT_EQ(meter.usage->GsPercent(), 30) << "update " << step;
        ASSERT_EQ(meter.usage->UiPercent(), 1) << "update " << step;
    }
    // The title was hidden for an hour: the oldest sample is an hour and two refreshes old.
    meter.Step(HourNs);
    EXPECT_EQ(meter.usage->EePercent(), 45);
    EXPECT_EQ(meter.usage->GsPercent(), 30);
    EXPECT_EQ(meter.usage->UiPercent(), 1);
}

TEST(CpuUsageMeter, NoTimePassedGivesZeroAndResetForgetsTheOldSamples)
{
    SteppedMeter meter;
    meter.Step(RefreshNs);
    // EE time grows here while the counter stands still. The reset comes after it and samples the
    // clock anew, so these units belong to the starting point and do not count as later use.
    meter.clock->times.ee += 1000;
    meter.usage->Reset();
    // The elapsed time is zero, so the shares must come out as zero and not as a division by zero.
    meter.usage->Update(); // same counter value as the reset
    EXPECT_EQ(meter.usage->EePercent(), 0);
    EXPECT_EQ(meter.usage->GsPercent(), 0);
    meter.Step(RefreshNs);
    EXPECT_EQ(meter.usage->EePercent(), 45);
}

TEST(GsTitle, FormatsTheFieldsAndTheLimiterModes)
{
    CpuUsageMeter meter(nullptr);
    EXPECT_EQ(gsCpuText(meter), wxString());
    auto stepped = std::make_unique<SteppedMeter>();
    // Only the clock moves and Update() is not called, so the shares in the title show that asking
    // for the text takes a sample itself. The meter was built before this step, and its first
    // samples are what the step is measured against.
    stepped->clock->Advance(RefreshNs);
    meter.SetSource(std::move(stepped->usage));
    // The frame rate is padded to six characters and the shares to three, which keeps the title
    // from shifting as the values change.
    EXPECT_EQ(gsTitleText(L"GS", 0, gsLimiterText(true, Limit_Nominal), 59.94, gsCpuText(meter)),
              L"GS | Progressive (field) | Limiter: Normal | fps:  59.94 | EE:  45% | GS:  30% | UI:   1%");
    // An empty CPU text takes its separator with it, so the title ends after the frame rate.
    EXPECT_EQ(gsTitleText(L"Kit GS", 3, L"Turbo", 120.5, wxEmptyString),
              L"Kit GS | Interlaced (frame) | Limiter: Turbo | fps: 120.50");

    // A limiter that is switched off wins over the mode, and a mode number outside the known ones
    // also reads "None".
    EXPECT_EQ(gsLimiterText(false, Limit_Turbo), L"None");
    EXPECT_EQ(gsLimiterText(true, Limit_Turbo), L"Turbo");
    EXPECT_EQ(gsLimiterText(true, Limit_Slomo), L"Slomo");
    EXPECT_EQ(gsLimiterText(true, 7), L"None");
}

TEST_F(GsWindow, PanelFitsTheParentAtTheAspectRatio)
{
    struct Case
    {
        int ratio, w, h, expectedW, expectedH;
    };
    // At 4:3, a parent of 1000x600 is limited by its height, 600 * 4 / 3 = 800, and one of 800x800
    // by its width. At 16:9, 1000 * 9 / 16 = 562.5 is cut to 562. Stretch makes the panel four
    // pixels larger each way, and a ratio that is not known fills the parent exactly.
    const Case cases[] = {
        {AspectRatio_4_3, 1000, 600, 800, 600}, {AspectRatio_4_3, 800, 800, 800, 600},
        {AspectRatio_16_9, 1000, 600, 1000, 562}, {AspectRatio_Stretch, 640, 480, 644, 484},
        {AspectRatio_MaxCount, 640, 480, 640, 480},
    };
    auto* parent = new wxFrame(nullptr, wxID_ANY, L"parent");
    auto* panel = new GSPanel(parent);
    EXPECT_EQ(panel->GetName(), L"GSPanel");
    for (const Case& c : cases)
    {
        appConfig->GSWindow.AspectRatio = static_cast<AspectRatioType>(c.ratio);
        parent->SetClientSize(c.w, c.h);
        // If the window manager refused the size, the expected numbers would mean nothing, so the
        // test stops here.
        ASSERT_EQ(parent->GetClientSize(), wxSize(c.w, c.h));
        panel->FitToParent();
        EXPECT_EQ(panel->GetSize(), wxSize(c.expectedW, c.expectedH)) << c.ratio << " " << c.w << "x" << c.h;
        // The panel is centred. 800 in 1000 starts at 100, while the stretched 644 in 640 starts
        // at -2 and so hangs over by two pixels on each side.
        EXPECT_EQ(panel->GetPosition(), wxPoint((c.w - c.expectedW) / 2, (c.h - c.expectedH) / 2));
    }
    parent->Destroy();
}

TEST_F(GsWindow, KitGsDrawsItsColourIntoThePanelAndFindsARecreatedOne)
{
    KitGs gs;
    ASSERT_TRUE(gs.open2 && gs.vsync);
    GSFrame& frame = open();
    // A copy, because the global handle changes when the panel is made again and the old window
    // number is needed for comparison.
    const GsWindowHandle first = gsWindowHandle;
    ASSERT_NE(first.display, nullptr);
    ASSERT_NE(first.window, 0u);
    ASSERT_NE(frame.GetViewport(), nullptr);

    kitReset();
    // The GS gets the address of the global handle, not a copy of its values. That lets it find
    // the new panel later without being opened again.
    ASSERT_EQ(gs.open2(&gsWindowHandle, 1), 0);
    const wxSize size = frame.GetViewport()->GetClientSize();
    // The two opposite corners and the centre show that the colour fills the whole client area.
    for (const wxPoint& at : {wxPoint(0, 0), wxPoint(size.x / 2, size.y / 2), wxPoint(size.x - 1, size.y - 1)})
        EXPECT_EQ(windowPixel(first.window, at.x, at.y), kitGsColour) << at.x << "," << at.y;

    // The panel is made anew when the frame is shown again; the GS finds it where it looks.
    frame.GetViewport()->Destroy();
    frame.Hide();
    frame.Show();
    ASSERT_NE(frame.GetViewport(), nullptr);
    EXPECT_NE(gsWindowHandle.window, first.window);
    pumpUntil([&frame] { return frame.GetViewport()->IsShownOnScreen(); }, 10);
    for (int i = 0; i < 5; ++i)
        pumpOnce();
    gs.vsync(0);
    EXPECT_EQ(windowPixel(gsWindowHandle.window, 1, 1), kitGsColour);
    char expected[48];
    // The last call recorded must name the new window, which proves that the drawing went there
    // and not to the old number.
    std::snprintf(expected, sizeof(expected), "GSdraw 0x%lx", static_cast<unsigned long>(gsWindowHandle.window));
    EXPECT_STREQ(kitCallText(kitCallCount() - 1), expected);
}

TEST_F(GsWindow, TitleShowsTheFrameRateAndTheMeterOfAnInjectedClock)
{
    GSFrame& frame = open();
    EXPECT_TRUE(frame.IsTitleTimerRunning());
    // The timer sets the title before long from the real meter.
    EXPECT_TRUE(pumpUntil([&frame] { return frame.GetTitle().StartsWith(L"GS | "); }, 10));

    auto stepped = std::make_unique<SteppedMeter>();
    SteppedClock* clock = stepped->clock;
    frame.GetCpuUsage().SetSource(std::move(stepped->usage));
    // No events are handled from here to the check of the title, so the title timer can neither
    // take a sample of its own nor replace the text.
    clock->Advance(RefreshNs);
    appConfig->EmuOptions.GS.FrameLimitEnable = true;
    frame.UpdateTitle();
    const wxString fps = wxString::Format(L"%6.02f", app().FpsManager.GetFramerate());
    EXPECT_EQ(frame.GetTitle(), L"GS | Progressive (field) | Limiter: Normal | fps: " + fps +
                                    L" | EE:  45% | GS:  30% | UI:   1%");

    frame.Hide();
    EXPECT_FALSE(frame.IsTitleTimerRunning());
}

TEST_F(GsWindow, WindowSizeAndFullScreenFollowTheSettings)
{
    appConfig->GSWindow.WindowSize = wxSize(500, 400);
    appConfig->GSWindow.AspectRatio = AspectRatio_4_3;
    commandLineOverrides.GsWindowMode = 1;
    appConfig->GSWindow.DefaultToFullscreen = true; // the command line wins
    GSFrame& frame = open();
    EXPECT_FALSE(frame.IsFullScreen());
    EXPECT_FALSE(appConfig->GSWindow.IsFullscreen);
    EXPECT_EQ(frame.GetClientSize(), wxSize(500, 400));
    // At 4:3 a width of 500 allows a height of 375. The later size of 720x540 is exactly 4:3, so
    // there the panel fills the window.
    EXPECT_EQ(frame.GetViewport()->GetSize(), wxSize(500, 375));

    // A size the user gives the window is kept.
    frame.SetClientSize(720, 540);
    EXPECT_TRUE(pumpUntil([] { return appConfig->GSWindow.WindowSize == wxSize(720, 540); }, 10));
    EXPECT_TRUE(pumpUntil([&frame] { return frame.GetViewport()->GetSize() == wxSize(720, 540); }, 10));

    ConsoleRecorder console;
    frame.ShowFullScreen(true);
    EXPECT_TRUE(frame.IsFullScreen());
    EXPECT_TRUE(appConfig->GSWindow.IsFullscreen);
    EXPECT_TRUE(console.Text().Contains(L"(gsFrame) Switching to Fullscreen mode..."));
    console.Clear();
    // Asking for the state the window is already in must do nothing, and so print no message.
    frame.ShowFullScreen(true);
    EXPECT_FALSE(console.Text().Contains(L"Switching"));
    frame.ShowFullScreen(false);
    EXPECT_FALSE(appConfig->GSWindow.IsFullscreen);

    // Opening again with no command-line mode takes the fullscreen default only for a new frame.
    app().GsFrameId = -1;
    frame.Destroy();
    pumpUntil([] { return wxTopLevelWindows.IsEmpty(); }, 10);
    // Zero means the command line gives no mode, which leaves the choice to DefaultToFullscreen,
    // still true from above.
    commandLineOverrides.GsWindowMode = 0;
    GSFrame& second = open();
    EXPECT_TRUE(second.IsFullScreen());
    EXPECT_TRUE(appConfig->GSWindow.IsFullscreen);
}

TEST_F(GsWindow, DisabledOutputShowsTheLabelUntilTheSettingsAreApplied)
{
    appConfig->EmuOptions.GS.DisableOutput = true;
    appConfig->GSWindow.CloseOnEsc = false;
    GSFrame& frame = open();
    EXPECT_TRUE(frame.GetDisabledLabel()->IsShown());
    EXPECT_FALSE(frame.GetViewport()->IsShown());

    appConfig->EmuOptions.GS.DisableOutput = false;
    // The frame's listener runs inside this call, so the label and the panel have changed places
    // by the next line.
    app().m_evtsrc_AppStatus.Dispatch(AppSettingsEventInfo{AppStatus_SettingsApplied, nullptr});
    EXPECT_FALSE(frame.GetDisabledLabel()->IsShown());
    EXPECT_TRUE(frame.GetViewport()->IsShown());
}

TEST_F(GsWindow, TheCursorFollowsTheHideMouseSetting)
{
    auto* parent = new wxFrame(nullptr, wxID_ANY, L"parent");
    // The setting has to be in place before the panel is made, because the first check comes
    // before any event reaches it.
    appConfig->GSWindow.AlwaysHideMouse = true;
    auto* hidden = new GSPanel(parent);
    EXPECT_FALSE(hidden->IsCursorShown());
    wxMouseEvent motion(wxEVT_MOTION);
    hidden->GetEventHandler()->ProcessEvent(motion);
    EXPECT_FALSE(hidden->IsCursorShown());

    appConfig->GSWindow.AlwaysHideMouse = false;
    auto* shown = new GSPanel(parent);
    EXPECT_TRUE(shown->IsCursorShown());
    wxFocusEvent gained(wxEVT_SET_FOCUS);
    shown->GetEventHandler()->ProcessEvent(gained);
    EXPECT_TRUE(shown->IsFocused());
    EXPECT_TRUE(shown->IsCursorShown());
    wxFocusEvent lost(wxEVT_KILL_FOCUS);
    shown->GetEventHandler()->ProcessEvent(lost);
    EXPECT_FALSE(shown->IsFocused());
    // Destroying the parent also deletes both panels, so they must not be deleted separately.
    parent->Destroy();
}
