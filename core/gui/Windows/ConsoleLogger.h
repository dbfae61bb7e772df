#pragma once

// The program log window and the console writers that feed it and the "emuLog.txt" file. Any thread
// writes; text is queued under a lock and appended to the window on the GUI thread in batches, so a
// thread printing thousands of lines neither waits for the GUI nor floods it.

#include <array>

#include <wx/frame.h>
#include <wx/log.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include "App/AppConfig.h"
#include "App/AppEventListeners.h"
#include "Utilities/Console.h"
#include "Utilities/Mutex.h"
#include "Utilities/SafeArray.h"
#include "Utilities/Semaphore.h"

class BaseLogSource;
class CorePauseScope;
class ProgramLogFrame;

// The log window's events: a writer's request to flush the queue, and a new title.
wxDECLARE_EVENT(pxEvt_FlushQueue, wxCommandEvent);
wxDECLARE_EVENT(pxEvt_SetTitleText, wxCommandEvent);

// The writer tables: to the log window (and the debugger), to the window and the file, to the file.
extern const ConsoleWriter LogWindowWriter;
extern const ConsoleWriter LogWindowAndFileWriter;
extern const ConsoleWriter LogFileWriter;

// The log window's text styles by console colour: 0-9 plain, 10-19 bold, 20 the default text.
class LogColorTable
{
public:
    static constexpr int ColorCount = 21;

    LogColorTable() = default;
    explicit LogColorTable(int fontSize) { SetFont(fontSize); }

    // Rebuilds every style's font (plain at the size, bold one point larger).
    void SetFont(int pointSize);
    void SetColorScheme_Dark();
    void SetColorScheme_Light();
    const wxTextAttr& operator[](ConsoleColor color) const { return m_table[color]; }

private:
    std::array<wxTextAttr, ColorCount> m_table;

    void setColors(const unsigned char (*rgb)[3]);
};

// The read-only text of the log window. While the user holds its scroll thumb the emulation pauses
// and the view stops following new text.
class LogTextView : public wxTextCtrl, public EventListener_CoreThread, public EventListener_Plugins
{
public:
    explicit LogTextView(wxWindow* parent);
    ~LogTextView() override;

    void ScrollToEnd();
    bool IsThumbHeld() const { return m_ThumbHeld; }

protected:
    std::unique_ptr<CorePauseScope> m_ThumbPause;
    bool m_ThumbHeld = false;

    void OnThumbTrack(wxScrollWinEvent& evt);
    void OnThumbRelease(wxScrollWinEvent& evt);
    void OnTextChanged(wxCommandEvent& evt);
    void DispatchEvent(const CoreThreadStatus& status) override;
    void DispatchEvent(const PluginEventType& status) override;
};

// A console text waiting for the GUI thread: its colour (-1 keeps the style) and where it starts.
struct QueueRun
{
    s32 Color;
    s32 Start;
};

class ProgramLogFrame : public wxFrame
{
public:
    // Menu ids of the window.
    enum
    {
        MenuId_FontSize_Small = 16,
        MenuId_FontSize_Normal,
        MenuId_FontSize_Large,
        MenuId_FontSize_Huge,
        MenuId_ColorScheme_Light = 32,
        MenuId_ColorScheme_Dark,
        MenuId_LogSource_EnableAll = 48,
        MenuId_LogSource_DisableAll,
        MenuId_LogSource_Devel,
        MenuId_LogSource_Start = 256,
    };

    // Text held in the control and queued text at which the writers wait.
    static constexpr int ControlCharLimit = 0x80000;
    static constexpr int QueuedCharLimit = 0x100000;
    static constexpr int QueuedRunLimit = 256;

    ProgramLogFrame(wxWindow* parent, const wxString& title, AppConfig::ProgramLogOptions& options);
    ~ProgramLogFrame() override;

    // Any thread. True: the writer waited for a flush and must Ping the application once it has let
    // go of its window access.
    bool Write(ConsoleColor color, const wxString& text);
    bool WriteLineBreak() { return Write(-1, L"\n"); }

    // GUI thread.
    void FlushNow(bool pending);
    LogTextView& TextView() { return *m_TextView; }
    const LogColorTable& Styles() const { return m_ColorTable; }
    void DoSaveLog(const wxString& filename);

    // Queue state, for the tests of the throttling.
    int BlockedWriters();
    int QueuedRunCount();

protected:
    AppConfig::ProgramLogOptions& m_conf;
    LogTextView* m_TextView;
    wxTimer m_timer_FlushUnlocker;
    LogColorTable m_ColorTable;

    bool m_FlushThrottled = false; // GUI thread only
    bool m_FlushRequested = false;
    int m_WaitingThreadsForFlush = 0;
    Semaphore m_sem_QueueFlushed;
    Threading::Mutex m_mtx_Queue;
    SafeList<QueueRun> m_QueueColorSection;
    SafeArray<wxChar> m_QueueBuffer;
    int m_CurQueuePos = 0;

    void AppendQueuedText();
    void RefreshSourceChecks();
    void setTextBackground(unsigned char r, unsigned char g, unsigned char b);
    void forgetWindow();

    void OnOpen(wxCommandEvent& evt);
    void OnClose(wxCloseEvent& evt);
    void OnCloseMenu(wxCommandEvent& evt);
    void OnSave(wxCommandEvent& evt);
    void OnClear(wxCommandEvent& evt);
    void OnFontSize(wxCommandEvent& evt);
    void OnToggleTheme(wxCommandEvent& evt);
    void OnLogSourceChanged(wxCommandEvent& evt);
    void OnEnableAllLogging(wxCommandEvent& evt);
    void OnDisableAllLogging(wxCommandEvent& evt);
    void OnMoveAround(wxMoveEvent& evt);
    void OnResize(wxSizeEvent& evt);
    void OnActivate(wxActivateEvent& evt);
    void OnSetTitle(wxCommandEvent& evt);
    void OnFlushEvent(wxCommandEvent& evt);
    void OnFlushUnlockerTimer(wxTimerEvent& evt);
};

// The application's log window while the caller uses it: on threads other than the GUI thread it
// holds the application's ProgramLogLock, so the window cannot be forgotten meanwhile.
class LogWindowAccess
{
public:
    LogWindowAccess();
    ~LogWindowAccess();
    LogWindowAccess(const LogWindowAccess&) = delete;
    LogWindowAccess& operator=(const LogWindowAccess&) = delete;

    ProgramLogFrame* Window = nullptr;

private:
    Threading::Mutex* m_lock = nullptr;
};

// The GUI library's log messages, as console lines beginning "[wx] ".
class ConsoleLogTarget : public wxLog
{
protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info) override;
};

// The log sources of the window's "Sources" menu; a null slot is a separator.
constexpr int LogSourceSlotCount = 8;
extern BaseLogSource* const ConLogSources[LogSourceSlotCount];

// The "ConsoleLogSources" section: "Devel" and one key per source.
void ConsoleLogSources_LoadSave(IniAccess& ini);
