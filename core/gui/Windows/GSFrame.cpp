/*
 * Runs the window that shows the emulated picture. TavroApp::OpenGsPanel finds or builds a
 * GSFrame, whose child GSPanel supplies the native window that StoreWindowHandle puts into
 * gsWindowHandle for the GS plug-in. The frame finds its panel and label by id, so a destroyed
 * panel reads as null and Show builds another. Settings, core-thread and plug-in notifications can
 * hide or destroy the frame, while its move and resize handlers write the geometry back to
 * appConfig->GSWindow. The panel turns keys into commands and hides the idle cursor; a timer
 * refreshes the title.
 */
#include "GSFrame.h"

#include <wx/dcclient.h>
#include <wx/stattext.h>

#include "App/App.h"
#include "App/AppCommandLine.h"
#include "App/AppCoreThread.h"
#include "GS/GS.h"
#include "System/SysThreadBase.h"
#include "Utilities/Console.h"
#include "Widgets/wxGuiTools.h"

namespace
{
// Gives about three title updates a second (1000 / 333).
constexpr int TitleRefreshMs = 333;
constexpr int HideMouseMs = 1750;

// Goes through appConfig at each call. WipeSettings deletes that object and makes a new one, so a
// reference kept from here must not outlive it. appConfig must not be null.
const AppConfig::GSWindowOptions& gsWindowOptions()
{
    return appConfig->GSWindow;
}

const GSConfig& gsOptions()
{
    return appConfig->EmuOptions.GS;
}

// Relies on the declared order of ExecMode: a mode counts as above another when its enum value is
// greater. Without a core thread the answer is false.
bool emulationExecModeAbove(SysSuspendableThread::ExecMode mode)
{
    return coreThread && coreThread->GetExecutionMode() > mode;
}
} // namespace

// --------------------------------------------------------------------------------------
//  GSPanel
// --------------------------------------------------------------------------------------

GSPanel::GSPanel(wxWindow* parent) : m_hideMouseTimer(this)
{
    if (!Create(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, L"panel"))
        throw Exception::RuntimeError().SetDiagMsg(L"GSPanel constructor esplode!!");
    SetName(L"GSPanel");
    // The GS plug-in owns the pixels: the toolkit paints no background over them.
    SetBackgroundStyle(wxBG_STYLE_PAINT);

    m_accelerators = std::make_unique<AcceleratorDictionary>();
    InitDefaultGsAccelerators(*m_accelerators);

    if (gsWindowOptions().AlwaysHideMouse)
    {
        SetCursor(wxCursor(wxCURSOR_BLANK));
        m_cursorShown = false;
    }

    // A paint handler must create a wxPaintDC even when it draws nothing; otherwise the toolkit
    // regards the area as still unpainted and keeps asking.
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) { wxPaintDC dc(this); });
    Bind(wxEVT_CLOSE_WINDOW, &GSPanel::OnCloseWindow, this);
    Bind(wxEVT_SIZE, &GSPanel::OnResize, this);
    Bind(wxEVT_KEY_DOWN, &GSPanel::OnKeyDown, this);
    Bind(wxEVT_SET_FOCUS, &GSPanel::OnFocus, this);
    Bind(wxEVT_KILL_FOCUS, &GSPanel::OnFocusLost, this);
    for (const wxEventTypeTag<wxMouseEvent>& type :
         {wxEVT_MIDDLE_DOWN, wxEVT_MIDDLE_UP, wxEVT_RIGHT_DOWN, wxEVT_RIGHT_UP, wxEVT_LEFT_DCLICK,
          wxEVT_MIDDLE_DCLICK, wxEVT_RIGHT_DCLICK, wxEVT_MOTION, wxEVT_MOUSEWHEEL})
        Bind(type, &GSPanel::OnMouseEvent, this);
    // Bound by the timer's id, so events of another timer that reach this panel do not hide the
    // cursor.
    Bind(wxEVT_TIMER, &GSPanel::OnHideMouseTimeout, this, m_hideMouseTimer.GetId());
}

GSPanel::~GSPanel() = default;

// Shows the cursor and restarts the one-shot timer, so the cursor goes HideMouseMs after the last
// call, not after the first. With AlwaysHideMouse it does nothing, which is why callers need not
// check that option first.
void GSPanel::DoShowMouse()
{
    if (gsWindowOptions().AlwaysHideMouse)
        return;
    if (!m_cursorShown)
    {
        SetCursor(wxCursor(wxCURSOR_DEFAULT));
        m_cursorShown = true;
    }
    m_hideMouseTimer.Start(HideMouseMs, wxTIMER_ONE_SHOT);
}

// Takes the size from the parent's client area alone, never from the panel's own size, so the
// resize event that SetSize causes computes the same size again and settles.
void GSPanel::FitToParent()
{
    wxWindow* parent = GetParent();
    if (!parent)
        return;
    wxSize size = parent->GetClientSize();
    switch (gsWindowOptions().AspectRatio)
    {
        case AspectRatio_Stretch:
            // Four pixels more each way: once centred, the panel reaches two pixels past each edge
            // of the client area.
            size.x += 4;
            size.y += 4;
            break;
        case AspectRatio_4_3:
            // The side that is too long is cut. A client area of 800x480 gives 200 > 160, so the
            // width becomes 640; one of 600x480 gives 150 against 160, so the height becomes 450.
            if (size.x / 4 > size.y / 3)
                size.x = static_cast<int>(size.y * (4.0 / 3.0));
            else
                size.y = static_cast<int>(size.x * 0.75);
            break;
        case AspectRatio_16_9:
            // The same cut for 16:9: 1920x1200 gives 120 against 133, so the width stays and the
            // height becomes 1080.
            if (size.x / 16 > size.y / 9)
                size.x = static_cast<int>(size.y * (16.0 / 9.0));
            else
                size.y = static_cast<int>(size.x * 0.5625);
            break;
        default:
            break;
    }
    SetSize(size);
    CenterOnParent();
}

// Packs the key event into one 32-bit code and looks that up in the panel's accelerators. A code
// without an entry, a null entry and a command without an Invoke function are all ignored.
void GSPanel::RunKeyCommand(wxKeyEvent& evt)
{
    const KeyAcceleratorCode code(evt);
    const auto found = m_accelerators->find(static_cast<int>(code.val32));
    if (found != m_accelerators->end() && found->second && found->second->Invoke)
        found->second->Invoke();
}

void GSPanel::AppStatusEvent_OnSettingsApplied()
{
    if (IsBeingDeleted())
        return;
    FitToParent();
    DoShowMouse();
    Show(!gsOptions().DisableOutput);
}

void GSPanel::OnCloseWindow(wxCloseEvent& evt)
{
    // The core is suspended before the event is passed on, so it is asked to stop while the panel
    // still exists.
    appCoreThread().Suspend();
    evt.Skip();
}

void GSPanel::OnResize(wxSizeEvent& evt)
{
    if (IsBeingDeleted())
        return;
    FitToParent();
    evt.Skip();
}

void GSPanel::OnKeyDown(wxKeyEvent& evt)
{
    // A running machine with a PAD plug-in hears keys from the PAD, which hands them back to the
    // application's key dispatch.
    if (PADopen && emulationExecModeAbove(SysSuspendableThread::Suspended))
        return;
    RunKeyCommand(evt);
}

// DoShowMouse does nothing under AlwaysHideMouse, so the blank cursor is set here directly. In the
// other case the idle countdown starts with the focus.
void GSPanel::OnFocus(wxFocusEvent& evt)
{
    evt.Skip();
    m_hasFocus = true;
    if (gsWindowOptions().AlwaysHideMouse)
    {
        SetCursor(wxCursor(wxCURSOR_BLANK));
        m_cursorShown = false;
    }
    else
        DoShowMouse();
}

void GSPanel::OnFocusLost(wxFocusEvent& evt)
{
    evt.Skip();
    // Cleared before DoShowMouse starts the timer: OnHideMouseTimeout then finds no focus and
    // leaves the cursor visible while the user works in another window.
    m_hasFocus = false;
    DoShowMouse();
}

void GSPanel::OnMouseEvent(wxMouseEvent& evt)
{
    if (IsBeingDeleted())
        return;
    evt.Skip();
    DoShowMouse();
}

void GSPanel::OnHideMouseTimeout(wxTimerEvent&)
{
    // The cursor is hidden only over a focused panel with a running machine. In any other case the
    // timer has simply run out, and the next mouse event or focus change starts it again.
    if (IsBeingDeleted() || !m_hasFocus || !coreThread ||
        coreThread->GetExecutionMode() != SysSuspendableThread::Running)
        return;
    SetCursor(wxCursor(wxCURSOR_BLANK));
    m_cursorShown = false;
}

// --------------------------------------------------------------------------------------
//  GSFrame
// --------------------------------------------------------------------------------------

namespace
{
// Read while the frame is being constructed, so a change of DisableResizeBorders takes effect here
// only for the next frame that is built.
long frameStyle()
{
    long style = wxDEFAULT_FRAME_STYLE;
    if (gsWindowOptions().DisableResizeBorders)
        style &= ~wxRESIZE_BORDER;
    return style;
}
} // namespace

GSFrame::GSFrame(wxWindow* parent, const wxString& title)
    : wxFrame(parent, wxID_ANY, title, gsWindowOptions().WindowPos, wxSize(640, 480), frameStyle(), L"frame"),
      m_titleTimer(this), m_cpuUsage(std::make_unique<ThreadTimesCpuUsage>())
{
    if (TavroApp* app = tavroApp())
        SetIcons(app->GetIconBundle());
    // Replaces the 640x480 passed to the base class. The saved size is that of the client area, as
    // OnResize stores it, so borders and title bar do not add to it at each start.
    SetClientSize(gsWindowOptions().WindowSize);
    SetBackgroundColour(wxColour(0, 0, 0));

    auto* label = new wxStaticText(this, wxID_ANY, _("GS Output is Disabled!"), wxDefaultPosition,
                                   wxDefaultSize, 0, L"staticText");
    label->SetFont(wxFont(20, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD));
    label->SetForegroundColour(*wxWHITE);
    m_labelId = label->GetId();
    // Label and panel are opposites: DisableOutput shows the label and hides the panel.
    label->Show(gsOptions().DisableOutput);

    auto* panel = new GSPanel(this);
    m_panelId = panel->GetId();
    panel->Show(!gsOptions().DisableOutput);

    Bind(wxEVT_CLOSE_WINDOW, &GSFrame::OnCloseWindow, this);
    Bind(wxEVT_MOVE, &GSFrame::OnMove, this);
    Bind(wxEVT_SIZE, &GSFrame::OnResize, this);
    Bind(wxEVT_ACTIVATE, &GSFrame::OnActivate, this);
    Bind(wxEVT_TIMER, &GSFrame::OnUpdateTitle, this, m_titleTimer.GetId());
}

GSFrame::~GSFrame() = default;

GSPanel* GSFrame::GetViewport() const
{
    return dynamic_cast<GSPanel*>(FindWindowById(m_panelId, this));
}

wxWindow* GSFrame::GetDisabledLabel() const
{
    return FindWindowById(m_labelId, this);
}

// Makes sure a panel exists before the frame appears, and keeps the title timer running only while
// the frame is shown. Hide comes through here as well, as Show(false).
bool GSFrame::Show(bool show)
{
    bool recreated = false;
    if (show)
    {
        GSPanel* panel = GetViewport();
        if (!panel || panel->IsBeingDeleted())
        {
            panel = new GSPanel(this);
            m_panelId = panel->GetId();
            recreated = true;
        }
        panel->Show(!gsOptions().DisableOutput);
        panel->FitToParent();
        panel->SetFocus();
        if (wxWindow* label = GetDisabledLabel())
            label->Show(gsOptions().DisableOutput);
        // A repeated Show leaves a running timer alone, so its period is not started afresh.
        if (!m_titleTimer.IsRunning())
            m_titleTimer.Start(TitleRefreshMs);
    }
    else
        m_titleTimer.Stop();

    const bool result = wxFrame::Show(show);
    // The new panel has a new native window: the plug-ins must draw there.
    if (recreated)
        StoreWindowHandle();
    return result;
}

// Keys are handled by the panel, so the focus given to the frame is passed on to it.
void GSFrame::SetFocus()
{
    wxFrame::SetFocus();
    if (GSPanel* panel = GetViewport())
        panel->SetFocusFromKbd();
}

// The style argument is ignored: full screen hides all frame decorations. The settings are written
// only when the stored flag changes, and then at idle time; OpenGsPanel passes the flag already
// stored, so opening the window posts no save.
bool GSFrame::ShowFullScreen(bool show, long)
{
    if (IsFullScreen() != show)
        Console.WriteLine(14, L"(gsFrame) Switching to %s mode...", show ? L"Fullscreen" : L"Windowed");
    if (appConfig->GSWindow.IsFullscreen != show)
    {
        appConfig->GSWindow.IsFullscreen = show;
        if (wxAppWithHelpers* app = dynamic_cast<wxAppWithHelpers*>(wxTheApp))
            app->PostMethodWhenIdle(SaveAppSettings);
    }
    // A hidden frame is shown first, which also rebuilds a missing panel and stores its new
    // handle.
    if (!IsShown())
        Show();
    return wxFrame::ShowFullScreen(show, wxFULLSCREEN_ALL);
}

void GSFrame::StoreWindowHandle()
{
    if (GSPanel* panel = GetViewport())
        gsWindowHandle = panel->NativeHandle();
}

void GSFrame::AppStatusEvent_OnSettingsApplied()
{
    if (IsBeingDeleted())
        return;
    // With CloseOnEsc a visible frame stays up only while the GS plug-in is open. The panel
    // listens for the same notification and sets its own visibility.
    if (gsWindowOptions().CloseOnEsc && IsShown() && !(corePlugins && corePlugins->IsOpen(PluginId_GS)))
        Hide();
    if (wxWindow* label = GetDisabledLabel())
        label->Show(gsOptions().DisableOutput);
}

void GSFrame::CoreThread_OnResumed()
{
    // Hiding the frame stopped the timer, so a resume starts it again.
    m_titleTimer.Start(TitleRefreshMs);
}

void GSFrame::CoreThread_OnSuspended()
{
    if (!IsBeingDeleted() && gsWindowOptions().CloseOnEsc)
        Hide();
}

void GSFrame::CorePlugins_OnShutdown()
{
    // Destroy sends no close event, so OnCloseWindow, with its suspend and shutdown steps, does
    // not run on this path.
    if (!IsBeingDeleted())
        Destroy();
}

void GSFrame::OnCloseWindow(wxCloseEvent& evt)
{
    if (TavroApp* app = tavroApp())
    {
        // Only the frame the application knows as its GS window suspends the core.
        if (app->GsFrameId == GetId())
            appCoreThread().Suspend();
        app->GsFrameId = -1;
        // Without the main GUI, closing this window ends the program.
        if (!startupOptions.UseGui)
            app->BeginShutdown();
    }
    evt.Skip();
}

void GSFrame::OnMove(wxMoveEvent& evt)
{
    if (IsBeingDeleted())
        return;
    evt.Skip();
    appConfig->GSWindow.IsMaximized = IsMaximized();
    // A position is kept only from the normal, visible state, so that leaving full screen or a
    // maximised window does not lose the place the user chose.
    if (!IsMaximized() && !IsFullScreen() && !IsIconized() && IsShown())
        appConfig->GSWindow.WindowPos = GetPosition();
}

void GSFrame::OnResize(wxSizeEvent&)
{
    if (IsBeingDeleted())
        return;
    if (!IsFullScreen() && !IsMaximized() && IsShown())
        appConfig->GSWindow.WindowSize = GetClientSize();
    // The event is not skipped: label and panel are placed here instead of by the frame's default
    // layout.
    if (wxWindow* label = GetDisabledLabel())
        label->CentreOnParent();
    if (GSPanel* panel = GetViewport())
    {
        panel->FitToParent();
        panel->SetFocus();
    }
}

void GSFrame::OnActivate(wxActivateEvent& evt)
{
    if (IsBeingDeleted())
        return;
    evt.Skip();
    if (GSPanel* panel = GetViewport())
        panel->SetFocus();
}

void GSFrame::OnUpdateTitle(wxTimerEvent&)
{
    UpdateTitle();
}

void GSFrame::UpdateTitle()
{
    const double fps = tavroApp() ? tavroApp()->FpsManager.GetFramerate() : 0.0;
    wxString gsText = L"GS";
    // Without this plug-in function the title starts with plain "GS".
    if (GSgetTitleInfo)
    {
        char title[128] = {};
        GSgetTitleInfo(title);
        title[sizeof(title) - 1] = 0;
        gsText = wxString::FromUTF8(title);
    }
    u64 smode2;
    // Copies the 64-bit register out of the byte image of the GS registers; memcpy needs no
    // aligned address there.
    std::memcpy(&smode2, gsPrivRegs.image + GS_SMODE2, sizeof(smode2));
    SetTitle(gsTitleText(gsText, smode2, gsLimiterText(gsOptions().FrameLimitEnable, LimiterMode), fps,
                         gsCpuText(m_cpuUsage)));
}

// --------------------------------------------------------------------------------------
//  The title
// --------------------------------------------------------------------------------------

wxString gsLimiterText(bool frameLimitEnable, int limiterMode)
{
    // The limiter mode counts only while frame limiting is on; an unknown mode also reads "None".
    if (!frameLimitEnable)
        return L"None";
    switch (limiterMode)
    {
        case Limit_Nominal:
            return L"Normal";
        case Limit_Turbo:
            return L"Turbo";
        case Limit_Slomo:
            return L"Slomo";
        default:
            return L"None";
    }
}

wxString gsCpuText(CpuUsageMeter& meter)
{
    if (!meter.IsAvailable())
        return wxEmptyString;
    // The meter must be updated before its percentages are read, or the title would show those of
    // the previous tick.
    meter.Update();
    return wxString::Format(L" | EE: %3d%% | GS: %3d%% | UI: %3d%%", meter.EePercent(), meter.GsPercent(),
                            meter.UiPercent());
}

wxString gsTitleText(const wxString& gsText, u64 smode2, const wxString& limiterText, double fps,
                     const wxString& cpuText)
{
    // Bit 0 of SMODE2 selects interlaced and bit 1 frame mode. With "GS", 1, "Normal", 59.94 and
    // no CPU text this gives "GS | Interlaced (field) | Limiter: Normal | fps:  59.94".
    return wxString::Format(L"%s | %s (%s) | Limiter: %s | fps: %6.02f%s", gsText,
                            (smode2 & 1) ? L"Interlaced" : L"Progressive", (smode2 & 2) ? L"frame" : L"field",
                            limiterText, fps, cpuText);
}

// --------------------------------------------------------------------------------------
//  The application's GS window
// --------------------------------------------------------------------------------------

void TavroApp::OpenGsPanel()
{
    // When PostAppMethodSync takes the call over, this run of the method ends here.
    if (PostAppMethodSync(&TavroApp::OpenGsPanel))
        return;

    auto* frame = dynamic_cast<GSFrame*>(wxWindow::FindWindowById(GsFrameId));
    if (frame)
    {
        // Makes the window lay itself out again.
        const wxSize size = frame->GetClientSize();
        frame->SetClientSize(size.x - 1, size.y - 1);
        frame->SetClientSize(size);
    }
    else
    {
        frame = new GSFrame(wxWindow::FindWindowById(MainFrameId), GetAppName());
        GsFrameId = frame->GetId();
        bool& fullscreen = appConfig->GSWindow.IsFullscreen;
        // The command line decides for a new frame only: 1 forces a window, 2 full screen, and any
        // other value takes the configured default. A frame that already exists keeps its current
        // state.
        switch (commandLineOverrides.GsWindowMode)
        {
            case 1:
                fullscreen = false;
                break;
            case 2:
                fullscreen = true;
                break;
            default:
                fullscreen = appConfig->GSWindow.DefaultToFullscreen;
                break;
        }
    }
    // The handle is stored before the frame is shown. If the panel is gone, this does nothing and
    // Show stores the handle of the panel it builds.
    frame->StoreWindowHandle();
    frame->ShowFullScreen(appConfig->GSWindow.IsFullscreen, wxFULLSCREEN_ALL);
}
