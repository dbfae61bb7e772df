#pragma once

// The GS output window: a top-level frame whose child panel is the native window the GS plug-in
// draws into. The frame keeps its size, place and full-screen state in the "GSWindow" settings and
// shows the GS title, video mode, limiter, frame rate and CPU load in its title.

#include <memory>

#include <wx/frame.h>
#include <wx/timer.h>

#include "App/AppAccelerators.h"
#include "App/AppEventListeners.h"
#include "App/CpuUsageMeter.h"
#include "System/PluginManager.h"

class GSPanel : public wxWindow, public EventListener_AppStatus
{
public:
    // Throws Exception::RuntimeError when the native window cannot be made.
    explicit GSPanel(wxWindow* parent);
    ~GSPanel() override;

    // Sizes the panel to the parent's client area at the chosen aspect ratio and centres it there.
    void FitToParent();
    void RunKeyCommand(wxKeyEvent& evt);

    // Realises the panel as a native X11 child window and returns its display and window.
    GsWindowHandle NativeHandle();

    bool IsCursorShown() const { return m_cursorShown; }
    bool IsFocused() const { return m_hasFocus; }

protected:
    void AppStatusEvent_OnSettingsApplied() override;

    void DoShowMouse();
    void OnCloseWindow(wxCloseEvent& evt);
    void OnResize(wxSizeEvent& evt);
    void OnKeyDown(wxKeyEvent& evt);
    void OnFocus(wxFocusEvent& evt);
    void OnFocusLost(wxFocusEvent& evt);
    void OnMouseEvent(wxMouseEvent& evt);
    void OnHideMouseTimeout(wxTimerEvent& evt);

    std::unique_ptr<AcceleratorDictionary> m_accelerators;
    wxTimer m_hideMouseTimer;
    bool m_cursorShown = true;
    bool m_hasFocus = false;
};

class GSFrame : public wxFrame,
                public EventListener_AppStatus,
                public EventListener_CoreThread,
                public EventListener_Plugins
{
public:
    GSFrame(wxWindow* parent, const wxString& title);
    ~GSFrame() override;

    bool Show(bool show = true) override;
    void SetFocus() override;
    bool ShowFullScreen(bool show, long style = wxFULLSCREEN_ALL) override;

    // Found by id: null when the panel was destroyed.
    GSPanel* GetViewport() const;
    wxWindow* GetDisabledLabel() const;
    CpuUsageMeter& GetCpuUsage() { return m_cpuUsage; }
    bool IsTitleTimerRunning() const { return m_titleTimer.IsRunning(); }

    // Hands the panel's native window to the plug-ins (gsWindowHandle); nothing without a panel.
    void StoreWindowHandle();
    // Done by the title timer.
    void UpdateTitle();

protected:
    void AppStatusEvent_OnSettingsApplied() override;
    void CoreThread_OnResumed() override;
    void CoreThread_OnSuspended() override;
    void CorePlugins_OnShutdown() override;

    void OnCloseWindow(wxCloseEvent& evt);
    void OnMove(wxMoveEvent& evt);
    void OnResize(wxSizeEvent& evt);
    void OnActivate(wxActivateEvent& evt);
    void OnUpdateTitle(wxTimerEvent& evt);

    wxTimer m_titleTimer;
    wxWindowID m_panelId = -1;
    wxWindowID m_labelId = -1;
    CpuUsageMeter m_cpuUsage;
};

// The parts of the GS window's title.
wxString gsLimiterText(bool frameLimitEnable, int limiterMode);
wxString gsCpuText(CpuUsageMeter& meter); // updates the meter; empty when it is not available
wxString gsTitleText(const wxString& gsText, u64 smode2, const wxString& limiterText, double fps,
                     const wxString& cpuText);
