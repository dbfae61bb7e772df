/*
 * Shows console text in a log window, writes it to a log file, or both. A console call goes
 * through the active writer table; the window's functions reach the frame through LogWindowAccess
 * and queue text with Write, from any thread. The GUI thread moves the queue into the text control
 * in FlushNow, at once or by event and timer. ProgramLogLock guards the window pointer and
 * m_mtx_Queue guards the queue; a writer on another thread takes them in that order. The
 * application functions at the end choose the table whenever the window or file comes or goes.
 */
#include "ConsoleLogger.h"

#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtk/gtk.h>
#include <wx/datetime.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/menu.h>
#include <wx/statusbr.h>

#include "App/App.h"
#include "App/AppCoreThread.h"
#include "Dialogs/MessageBoxes.h"
#include "App/StdRedirect.h"
#include "System/TraceLog.h"
#include "Utilities/PxThreadLog.h"
#include "Utilities/Threading.h"
#include "Utilities/Translation.h"
#include "Widgets/wxGuiTools.h"

// Posted by Write from threads other than the GUI thread, to have the queue emptied there.
wxDEFINE_EVENT(pxEvt_FlushQueue, wxCommandEvent);
wxDEFINE_EVENT(pxEvt_SetTitleText, wxCommandEvent);

// --------------------------------------------------------------------------------------
//  Colour table
// --------------------------------------------------------------------------------------

namespace
{
// Red, green, blue per console colour. The bold half repeats the plain hues, except that bold red
// (11) comes before bold green (12) while plain green (1) comes before red (2).
const unsigned char LightColors[LogColorTable::ColorCount][3] = {
    {0, 0, 0},       {0, 128, 0},     {128, 0, 0},     {0, 0, 128},     {160, 0, 160},   {160, 120, 0},
    {108, 108, 108}, {128, 180, 180}, {180, 180, 128}, {160, 160, 160}, {0, 0, 0},       {128, 0, 0},
    {0, 128, 0},     {0, 0, 128},     {160, 0, 160},   {160, 120, 0},   {108, 108, 108}, {128, 180, 180},
    {180, 180, 128}, {160, 160, 160}, {0, 0, 0},
};
// Indexed by the same colour numbers as LightColors, so the two tables have to keep the same
// order.
const unsigned char DarkColors[LogColorTable::ColorCount][3] = {
    {255, 255, 255}, {0, 160, 0},     {180, 0, 0},     {32, 32, 204},   {160, 0, 160},   {160, 120, 0},
    {128, 128, 128}, {128, 180, 180}, {180, 180, 128}, {160, 160, 160}, {255, 255, 255}, {180, 0, 0},
    {0, 160, 0},     {32, 32, 204},   {160, 0, 160},   {160, 120, 0},   {128, 128, 128}, {128, 180, 180},
    {180, 180, 128}, {160, 160, 160}, {208, 208, 208},
};

bool isBold(int color)
{
    // Entry 20, the window's initial style, is outside the bold range.
    return color >= 10 && color <= 19;
}

bool isDarkTheme(const wxString& theme)
{
    // The comparison ignores case. Any other name, including the "Default" that OnToggleTheme
    // stores, means the light scheme.
    return theme.IsSameAs(L"Dark", false);
}
} // namespace

// Bold entries are one point larger than plain ones: size 8 gives plain 8 and bold 9. Colours are
// set separately by the scheme functions.
void LogColorTable::SetFont(int pointSize)
{
    const wxFont plain = GetFixedFont(pointSize, wxFONTWEIGHT_NORMAL);
    const wxFont bold = GetFixedFont(pointSize + 1, wxFONTWEIGHT_BOLD);
    for (int i = 0; i < ColorCount; ++i)
        m_table[i].SetFont(isBold(i) ? bold : plain);
}

// The table passed in must have ColorCount rows.
void LogColorTable::setColors(const unsigned char (*rgb)[3])
{
    for (int i = 0; i < ColorCount; ++i)
        m_table[i].SetTextColour(wxColour(rgb[i][0], rgb[i][1], rgb[i][2]));
}

void LogColorTable::SetColorScheme_Dark()
{
    setColors(DarkColors);
}

void LogColorTable::SetColorScheme_Light()
{
    setColors(LightColors);
}

// --------------------------------------------------------------------------------------
//  Log sources
// --------------------------------------------------------------------------------------

BaseLogSource* const ConLogSources[LogSourceSlotCount] = {
    &logSourceEEout, &logSourceIOPout, &logSourceEErecPerf, nullptr,
    &logSourceELF,   nullptr,          &logSourceSysEvents, &logSourcePxThread,
};

namespace
{
// Matched to ConLogSources by slot, so both lists must be reordered together. The values at empty
// slots are not used.
const bool ConLogDefaults[LogSourceSlotCount] = {true, true, false, false, false, false, false, false};
} // namespace

// One function serves loading and saving; the kind of IniAccess passed decides the direction. Keys
// are made of category and short name, so renaming a source loses its stored setting.
void ConsoleLogSources_LoadSave(IniAccess& ini)
{
    IniGroupScope scope(ini, L"ConsoleLogSources");
    ini.Entry(L"Devel", DevConsoleEnabled, false);
    for (int i = 0; i < LogSourceSlotCount; ++i)
        if (BaseLogSource* source = ConLogSources[i])
            ini.Entry(source->GetCategory() + L"." + source->GetShortName(), source->Enabled,
                      ConLogDefaults[i]);
}

// --------------------------------------------------------------------------------------
//  LogTextView
// --------------------------------------------------------------------------------------

LogTextView::LogTextView(wxWindow* parent)
    : wxTextCtrl(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                 wxTE_MULTILINE | wxTE_READONLY | wxTE_RICH2, wxDefaultValidator, L"text")
{
    // GTK's overlay scroll bar fades in and out over the text while the pointer rests on the
    // window: a redraw of the whole height at the frame rate, for ever, with nothing new to show.
    // The classic scroll bar stays put.
    if (auto* scrolled = GTK_IS_SCROLLED_WINDOW(GetHandle()) ? GTK_SCROLLED_WINDOW(GetHandle()) : nullptr)
        gtk_scrolled_window_set_overlay_scrolling(scrolled, FALSE);
    Bind(wxEVT_SCROLLWIN_THUMBTRACK, &LogTextView::OnThumbTrack, this);
    Bind(wxEVT_SCROLLWIN_THUMBRELEASE, &LogTextView::OnThumbRelease, this);
    Bind(wxEVT_TEXT, &LogTextView::OnTextChanged, this);
    Bind(wxEVT_SIZE, [](wxSizeEvent& evt) { evt.Skip(); });
}

LogTextView::~LogTextView() = default;

// While the user holds the scroll thumb the view stays where it is; otherwise arriving text would
// pull it away from the place being read.
void LogTextView::ScrollToEnd()
{
    if (m_ThumbHeld)
        return;
    // The Windows control needed a scroll message as well; GTK's view follows ShowPosition.
    ShowPosition(GetLastPosition());
}

void LogTextView::OnThumbTrack(wxScrollWinEvent& evt)
{
    evt.Skip();
    m_ThumbHeld = true;
    // Track events repeat during a drag, so the scope is made at the first one and kept until the
    // release.
    if (!m_ThumbPause)
        m_ThumbPause = std::make_unique<CorePauseScope>();
}

void LogTextView::OnThumbRelease(wxScrollWinEvent& evt)
{
    evt.Skip();
    m_ThumbHeld = false;
    // A release without an earlier track event finds no scope. AllowResume has to be called before
    // the reset, while the scope still exists.
    if (m_ThumbPause)
    {
        m_ThumbPause->AllowResume();
        m_ThumbPause.reset();
    }
}

// Text is inserted without a change notification for anyone else.
void LogTextView::OnTextChanged(wxCommandEvent&) {}

void LogTextView::DispatchEvent(const CoreThreadStatus&)
{
    ScrollToEnd();
}

void LogTextView::DispatchEvent(const PluginEventType&)
{
    ScrollToEnd();
}

// --------------------------------------------------------------------------------------
//  ProgramLogFrame
// --------------------------------------------------------------------------------------

ProgramLogFrame::ProgramLogFrame(wxWindow* parent, const wxString& title,
                                 AppConfig::ProgramLogOptions& options)
    : wxFrame(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxDEFAULT_FRAME_STYLE, L"frame"),
      m_conf(options), m_TextView(new LogTextView(this)), m_timer_FlushUnlocker(this),
      m_ColorTable(options.FontSize)
{
    m_QueueColorSection.Name = L"ConsoleLog::QueueColorSection";
    m_QueueColorSection.ChunkSize = 1024;
    m_QueueBuffer.Name = L"ConsoleLog::QueueBuffer";

    wxMenuBar* menuBar = new wxMenuBar;
    SetMenuBar(menuBar);
    if (tavroApp())
        SetIcons(tavroApp()->GetIconBundle());

    // The scheme and the styles are set up before the frame is shown and before OpenProgramLog
    // lets writers at it, so the first text already has its colours.
    if (isDarkTheme(m_conf.Theme))
    {
        m_ColorTable.SetColorScheme_Dark();
        setTextBackground(0, 0, 0);
    }
    else
    {
        m_ColorTable.SetColorScheme_Light();
        setTextBackground(230, 235, 242);
    }
    // Text queued with colour -1 before any coloured run is written in this style.
    m_TextView->SetDefaultStyle(m_ColorTable[20]);
    m_TextView->SetFont(m_ColorTable[20].GetFont());

    wxMenu* menuLog = new wxMenu;
    wxMenu* menuAppear = new wxMenu;
    wxMenu* menuSources = new wxMenu;

    menuLog->Append(wxID_SAVE, _("&Save..."), _("Save log contents to file"));
    menuLog->Append(wxID_CLEAR, _("C&lear"), _("Clear the log window contents"));
    menuLog->AppendSeparator();
    menuLog->AppendSubMenu(menuAppear, _("Appearance"));
    // The sizes 7, 8, 10 and 12 tested here must agree with the ones OnFontSize stores for the
    // same ids.
    menuAppear
        ->AppendRadioItem(MenuId_FontSize_Small, _("Small"),
                          _("Fits a lot of log in a microcosmically small area."))
        ->Check(m_conf.FontSize == 7);
    menuAppear
        ->AppendRadioItem(MenuId_FontSize_Normal, _("Normal"), _("It's what I use (the programmer guy)."))
        ->Check(m_conf.FontSize == 8);
    menuAppear->AppendRadioItem(MenuId_FontSize_Large, _("Large"), _("Its nice and readable."))
        ->Check(m_conf.FontSize == 10);
    menuAppear
        ->AppendRadioItem(MenuId_FontSize_Huge, _("Huge"), _("In case you have a really high res display."))
        ->Check(m_conf.FontSize == 12);
    // Neighbouring radio items form one group. The separator ends the font sizes, so that choosing
    // a theme does not uncheck a size.
    menuAppear->AppendSeparator();
    menuAppear->AppendRadioItem(MenuId_ColorScheme_Light, _("Light theme"),
                                _("Default soft-tone color scheme."));
    menuAppear->AppendRadioItem(
        MenuId_ColorScheme_Dark, _("Dark theme"),
        _("Classic black color scheme for people who enjoy having text seared into their optic nerves."));
    menuAppear->AppendSeparator();
    menuAppear->AppendCheckItem(
        wxID_ANY, _("Always on Top"),
        _("When checked the log window will be visible over other foreground windows."));
    menuLog->AppendSeparator();
    menuLog->Append(wxID_CLOSE, _("&Close"), _("Close this log window; contents are preserved"));

    menuSources->AppendCheckItem(MenuId_LogSource_Devel, _("Dev/Verbose"), _("Shows TAVRO developer logs"));
    menuSources->AppendSeparator();
    // The id is the start id plus the slot, and OnLogSourceChanged gets the slot back by
    // subtracting. Empty slots become separators but keep their number.
    for (int i = 0; i < LogSourceSlotCount; ++i)
    {
        if (BaseLogSource* source = ConLogSources[i])
            menuSources->AppendCheckItem(MenuId_LogSource_Start + i, source->GetName(),
                                         source->GetDescription());
        else
            menuSources->AppendSeparator();
    }
    menuSources->AppendSeparator();
    menuSources->Append(MenuId_LogSource_EnableAll, _("Enable all"), _("Enables all log source filters."));
    menuSources->Append(MenuId_LogSource_DisableAll, _("Disable all"), _("Disables all log source filters."));

    menuBar->Append(menuLog, _("&Log"));
    menuBar->Append(menuSources, _("&Sources"));

    CreateStatusBar(1, wxSTB_SIZEGRIP | wxFULL_REPAINT_ON_RESIZE, wxID_ANY, L"status_line");

    // Placed and shown before the handlers are bound, so events sent during these calls do not
    // make OnMoveAround or OnResize write into the options being applied.
    SetPosition(m_conf.DisplayPosition);
    SetSize(m_conf.DisplaySize);
    Show(m_conf.Visible);

    Bind(wxEVT_MENU, &ProgramLogFrame::OnOpen, this, wxID_OPEN);
    Bind(wxEVT_MENU, &ProgramLogFrame::OnCloseMenu, this, wxID_CLOSE);
    Bind(wxEVT_MENU, &ProgramLogFrame::OnSave, this, wxID_SAVE);
    Bind(wxEVT_MENU, &ProgramLogFrame::OnClear, this, wxID_CLEAR);
    // Range bindings take in every id between the two ends, so the font size ids, the two theme
    // ids and the source ids must each stay consecutive.
    Bind(wxEVT_MENU, &ProgramLogFrame::OnFontSize, this, MenuId_FontSize_Small, MenuId_FontSize_Huge);
    Bind(wxEVT_MENU, &ProgramLogFrame::OnToggleTheme, this, MenuId_ColorScheme_Light,
         MenuId_ColorScheme_Dark);
    Bind(wxEVT_MENU, &ProgramLogFrame::OnLogSourceChanged, this, MenuId_LogSource_Devel);
    Bind(wxEVT_MENU, &ProgramLogFrame::OnLogSourceChanged, this, MenuId_LogSource_Start,
         MenuId_LogSource_Start + LogSourceSlotCount - 1);
    Bind(wxEVT_MENU, &ProgramLogFrame::OnEnableAllLogging, this, MenuId_LogSource_EnableAll);
    Bind(wxEVT_MENU, &ProgramLogFrame::OnDisableAllLogging, this, MenuId_LogSource_DisableAll);
    Bind(wxEVT_CLOSE_WINDOW, &ProgramLogFrame::OnClose, this);
    Bind(wxEVT_MOVE, &ProgramLogFrame::OnMoveAround, this);
    Bind(wxEVT_SIZE, &ProgramLogFrame::OnResize, this);
    Bind(wxEVT_ACTIVATE, &ProgramLogFrame::OnActivate, this);
    Bind(pxEvt_SetTitleText, &ProgramLogFrame::OnSetTitle, this);
    Bind(pxEvt_FlushQueue, &ProgramLogFrame::OnFlushEvent, this);
    // Bound to this timer's id, so that other timer events do not end the throttle.
    Bind(wxEVT_TIMER, &ProgramLogFrame::OnFlushUnlockerTimer, this, m_timer_FlushUnlocker.GetId());

    RefreshSourceChecks();
    // Relies on the dark id being the light id plus 1.
    menuBar->Check(MenuId_ColorScheme_Light + (isDarkTheme(m_conf.Theme) ? 1 : 0), true);
}

ProgramLogFrame::~ProgramLogFrame()
{
    // Detaching comes first: once it returns, writers on other threads no longer find this window,
    // and one that was inside Write has left it.
    forgetWindow();
    m_timer_FlushUnlocker.Stop();
}

void ProgramLogFrame::forgetWindow()
{
    // Called on a forced close and again by the destructor. The second call finds ProgramLogId at
    // -1 and does nothing.
    if (TavroApp* app = tavroApp())
        app->OnProgramLogDestroyed(GetId());
}

void ProgramLogFrame::setTextBackground(unsigned char r, unsigned char g, unsigned char b)
{
    m_TextView->SetBackgroundColour(wxColour(r, g, b));
}

// Writers change the count from their own threads, so it is read under the queue's mutex, as is
// the run count below.
int ProgramLogFrame::BlockedWriters()
{
    Threading::ScopedLock lock(m_mtx_Queue);
    return m_WaitingThreadsForFlush;
}

int ProgramLogFrame::QueuedRunCount()
{
    Threading::ScopedLock lock(m_mtx_Queue);
    return m_QueueColorSection.GetLength();
}

// Queues text as runs of one colour, each ended by a zero, in a single buffer. Writing "ab" and
// "c" in colour 2 and then "d" in colour 1 gives a b c 0 d 0, with runs starting at 0 and 4 and
// m_CurQueuePos at 5. True tells the caller that it had to wait for a flush and should Ping once
// it has let go of the window.
bool ProgramLogFrame::Write(ConsoleColor color, const wxString& text)
{
    // A pending cancellation takes effect here, before the queue's mutex is taken.
    pthread_testcancel();
    Threading::ScopedLock lock(m_mtx_Queue);

    const int runs = m_QueueColorSection.GetLength();
    // Colour -1 carries on the last run. In an empty queue it opens a run that is written in the
    // control's current style.
    if (runs == 0 || (color != -1 && color != m_QueueColorSection[runs - 1].Color))
    {
        // The new run starts past the last one's terminator (an empty queue has none).
        if (runs != 0)
            ++m_CurQueuePos;
        m_QueueColorSection.MakeRoomFor(runs + 1);
        m_QueueColorSection.Add(QueueRun{color, m_CurQueuePos});
    }

    const int length = static_cast<int>(text.length());
    // One more than the text, for the terminator.
    if (m_QueueBuffer.GetLength() < m_CurQueuePos + length + 1)
        m_QueueBuffer.ExactAlloc(m_CurQueuePos + length + 1);
    // Within a run this overwrites the previous terminator, which joins the new text to the old.
    memcpy(m_QueueBuffer.GetPtr(m_CurQueuePos), text.wc_str(), length * sizeof(wxChar));
    m_CurQueuePos += length;
    m_QueueBuffer[m_CurQueuePos] = 0;

    const bool guiThread = wxIsGuiThread();
    // The flag means that a flush is already on its way, so a burst of writes shares one event or
    // one timer tick.
    if (!m_FlushRequested)
    {
        m_FlushRequested = true;
        // FlushNow takes the same mutex, so it must be free before the call.
        lock.Release();
        if (guiThread)
        {
            // The GUI thread flushes directly instead of posting to itself. Within 100 ms of the
            // last flush the text stays queued for the timer.
            if (!m_FlushThrottled)
            {
                FlushNow(true);
                m_timer_FlushUnlocker.StartOnce(100);
                m_FlushThrottled = true;
            }
            return false;
        }
        wxQueueEvent(this, new wxCommandEvent(pxEvt_FlushQueue, 0));
        lock.Acquire();
    }

    // Holds back a writer that outruns the window. The GUI thread is exempt, because it would be
    // waiting for a flush that it has to do itself.
    if (!guiThread && (m_CurQueuePos > QueuedCharLimit || m_QueueColorSection.GetLength() > QueuedRunLimit))
    {
        ++m_WaitingThreadsForFlush;
        lock.Release();
        // The calling thread still holds ProgramLogLock here, by way of LogWindowAccess. The time
        // limit keeps a GUI thread that wants that lock, for instance to destroy the window, from
        // waiting for this writer without end.
        if (m_sem_QueueFlushed.TryTimedWait(wxTimeSpan::Milliseconds(250)))
            return true;
        lock.Acquire();
        // After a timeout the writer takes back its own count, so that a later flush does not post
        // for it. A flush may have brought the count to 0 in the meantime, hence the test.
        if (m_WaitingThreadsForFlush > 0)
            --m_WaitingThreadsForFlush;
    }
    return false;
}

// GUI thread only. Pass true when the unlock timer will follow: m_FlushRequested then stays set
// and writers just queue. With false, the next Write asks for a flush again.
void ProgramLogFrame::FlushNow(bool pending)
{
    static int recursion = 0;
    // A flush begun from inside another one returns at once; the outer one already holds the mutex
    // and is working through the queue.
    if (recursion > 0)
        return;
    struct Guard
    {
        Guard() { ++recursion; }
        // Lowers the count on every way out, an exception included; otherwise no later flush would
        // run.
        ~Guard() { --recursion; }
    } guard;

    Threading::ScopedLock lock(m_mtx_Queue);
    if (m_CurQueuePos != 0)
        AppendQueuedText();
    // One post per waiting writer; the POSIX count never goes negative, so no second pass is needed.
    for (; m_WaitingThreadsForFlush > 0; --m_WaitingThreadsForFlush)
        m_sem_QueueFlushed.Post();
    // Set under the same lock as the append: text queued earlier has been written, and a later
    // writer sees the new flag.
    m_FlushRequested = pending;
}

// The caller holds m_mtx_Queue, so writers wait while the text is moved and the run starts stay
// valid.
void ProgramLogFrame::AppendQueuedText()
{
    long insert = m_TextView->GetLastPosition();
    // The control's text is limited to ControlCharLimit characters. Old text is taken from the
    // front before the queue is added; when the queue alone nearly fills the limit, the control is
    // emptied.
    if (insert + m_CurQueuePos > ControlCharLimit)
    {
        const int keep = ControlCharLimit - m_CurQueuePos;
        if (keep <= 10)
        {
            m_TextView->Clear();
            insert = 0;
        }
        else
        {
            const long remove = m_CurQueuePos < 0x20000 ? ControlCharLimit : m_CurQueuePos;
            // The minimum keeps the range within the text present. Removal shifts the end, so the
            // position is read again below.
            m_TextView->Remove(0, std::min(remove, insert));
            insert = m_TextView->GetLastPosition();
        }
    }

    // WriteText inserts at the caret, which the user may have put anywhere, so it is moved to the
    // end first.
    m_TextView->SetInsertionPoint(insert);
    const int runs = m_QueueColorSection.GetLength();
    // With many runs, freezing avoids a repaint after each one; for a few runs it is not used.
    const bool frozen = runs > 64;
    if (frozen)
        m_TextView->Freeze();
    for (int i = 0; i < runs; ++i)
    {
        const QueueRun& run = m_QueueColorSection[i];
        if (run.Color != -1)
            m_TextView->SetDefaultStyle(m_ColorTable[run.Color]);
        // The pointer alone is enough, since every run ends with a zero.
        m_TextView->WriteText(wxString(m_QueueBuffer.GetPtr(run.Start)));
    }
    if (frozen)
        m_TextView->Thaw();
    m_TextView->ScrollToEnd();
    // Position and runs are reset together: Write takes an empty run list to mean that the next
    // run starts at m_CurQueuePos without skipping a terminator.
    m_CurQueuePos = 0;
    m_QueueColorSection.Clear();
}

void ProgramLogFrame::OnFlushEvent(wxCommandEvent&)
{
    // A flush took place less than 100 ms ago; the timer will pick up this text.
    if (m_FlushThrottled)
        return;
    FlushNow(true);
    m_timer_FlushUnlocker.StartOnce(100);
    m_FlushThrottled = true;
}

void ProgramLogFrame::OnFlushUnlockerTimer(wxTimerEvent&)
{
    // Ends the pause and writes what gathered during it. A first Write at 0 ms shows at once,
    // those up to 100 ms come out here together, and the next one starts a new cycle.
    m_FlushThrottled = false;
    FlushNow(false);
}

void ProgramLogFrame::OnSetTitle(wxCommandEvent& evt)
{
    SetTitle(evt.GetString());
}

void ProgramLogFrame::OnOpen(wxCommandEvent&)
{
    Show(true);
}

void ProgramLogFrame::OnCloseMenu(wxCommandEvent&)
{
    // False means that the close may be refused, which leads OnClose to hide the window.
    Close(false);
}

void ProgramLogFrame::OnClose(wxCloseEvent& evt)
{
    if (evt.CanVeto())
    {
        // Hidden, not closed: the text and the queue stay and keep receiving console text.
        Show(false);
        // A window without a parent leaves the stored visibility as it was.
        if (GetParent())
            m_conf.Visible = false;
        evt.Veto();
        return;
    }
    // A forced close: writers are detached before the default handler destroys the window.
    forgetWindow();
    evt.Skip();
}

void ProgramLogFrame::OnClear(wxCommandEvent&)
{
    // Text still in the queue is not touched and appears with the next flush.
    m_TextView->Clear();
}

void ProgramLogFrame::OnFontSize(wxCommandEvent& evt)
{
    evt.Skip();
    // Also the size for the Normal item, which has no case of its own.
    int size = 8;
    switch (evt.GetId())
    {
        case MenuId_FontSize_Small:
            size = 7;
            break;
        case MenuId_FontSize_Large:
            size = 10;
            break;
        case MenuId_FontSize_Huge:
            size = 12;
            break;
    }
    if (size == m_conf.FontSize)
        return;
    m_conf.FontSize = size;
    m_ColorTable.SetFont(size);
    if (isDarkTheme(m_conf.Theme))
        m_ColorTable.SetColorScheme_Dark();
    else
        m_ColorTable.SetColorScheme_Light();
    // Applies to text written from now on; text already in the control keeps its style.
    m_TextView->SetDefaultStyle(m_ColorTable[9]);
}

void ProgramLogFrame::OnToggleTheme(wxCommandEvent& evt)
{
    evt.Skip();
    const bool dark = evt.GetId() == MenuId_ColorScheme_Dark;
    const wxChar* name = dark ? L"Dark" : L"Default";
    if (dark)
        setTextBackground(24, 24, 24);
    else
        setTextBackground(230, 235, 242);
    // The background has been set by now even if the theme is unchanged; the styles are rebuilt
    // for a real change only.
    if (m_conf.Theme.IsSameAs(name, false))
        return;
    m_conf.Theme = name;
    m_ColorTable.SetFont(m_conf.FontSize);
    if (dark)
        m_ColorTable.SetColorScheme_Dark();
    else
        m_ColorTable.SetColorScheme_Light();
    m_TextView->SetDefaultStyle(m_ColorTable[9]);
}

// Copies the sources' flags into the check marks. Code that changes the flags other than through a
// menu item has to call this, or the menu shows old states.
void ProgramLogFrame::RefreshSourceChecks()
{
    wxMenuBar* menuBar = GetMenuBar();
    if (!menuBar)
        return;
    menuBar->Check(MenuId_LogSource_Devel, DevConsoleEnabled);
    for (int i = 0; i < LogSourceSlotCount; ++i)
        if (ConLogSources[i])
            menuBar->Check(MenuId_LogSource_Start + i, ConLogSources[i]->Enabled);
}

void ProgramLogFrame::OnLogSourceChanged(wxCommandEvent& evt)
{
    evt.Skip();
    wxMenuBar* menuBar = GetMenuBar();
    if (!menuBar)
        return;
    const int id = evt.GetId();
    if (id == MenuId_LogSource_Devel)
    {
        DevConsoleEnabled = menuBar->IsChecked(id);
        return;
    }
    const int slot = id - MenuId_LogSource_Start;
    // The menu item has already switched its mark when the event arrives, so the mark is the new
    // value.
    if (slot >= 0 && slot < LogSourceSlotCount && ConLogSources[slot])
        ConLogSources[slot]->Enabled = menuBar->IsChecked(id);
}

void ProgramLogFrame::OnEnableAllLogging(wxCommandEvent& evt)
{
    evt.Skip();
    for (BaseLogSource* source : ConLogSources)
        if (source)
            source->Enabled = true;
    RefreshSourceChecks();
}

void ProgramLogFrame::OnDisableAllLogging(wxCommandEvent& evt)
{
    evt.Skip();
    for (BaseLogSource* source : ConLogSources)
        if (source)
            source->Enabled = false;
    RefreshSourceChecks();
}

void ProgramLogFrame::OnMoveAround(wxMoveEvent& evt)
{
    // A hidden or iconized window has no position worth keeping.
    if (IsBeingDeleted() || !IsShown() || IsIconized())
        return;
    if (wxWindow* main = GetParent())
    {
        const wxRect parent = main->GetRect();
        const int right = parent.x + parent.width - 1;
        // A 16 x 16 square around the parent's top right corner. For a parent at (100, 50) and 800
        // wide it starts at (891, 42); a log window dropped at (895, 45) is docked at (900, 50).
        // That place is itself inside the square, so a further move event leaves AutoDock set.
        const wxRect snap(right - 8, parent.y - 8, 16, 16);
        m_conf.AutoDock = snap.Contains(GetPosition());
        if (m_conf.AutoDock)
            SetPosition(wxPoint(parent.x + parent.width, parent.y));
    }
    // Read again after docking, so that the docked place is what gets stored.
    m_conf.DisplayPosition = GetPosition();
    evt.Skip();
}

void ProgramLogFrame::OnResize(wxSizeEvent& evt)
{
    m_conf.DisplaySize = GetSize();
    // Passing the event on lets the frame resize the text control that fills it.
    evt.Skip();
}

void ProgramLogFrame::OnActivate(wxActivateEvent& evt)
{
    // Keeps the main window directly behind this one. GTK offers no placing of one window behind
    // another without activating it; raising this one above it has the same order.
    evt.Skip();
}

void ProgramLogFrame::OnSave(wxCommandEvent&)
{
    const wxString filename =
        wxFileSelector(wxString::Format(_("Select a file to save the %s to"), L"log"), wxEmptyString,
                       L"log.txt", L"txt", wxFileSelectorDefaultWildcardStr, wxFD_SAVE, this);
    // An empty name means that the file dialog was cancelled.
    if (!filename.empty())
        DoSaveLog(filename);
}

void ProgramLogFrame::DoSaveLog(const wxString& filename)
{
    const wxCharBuffer path = filename.fn_str();
    int fd = -1;
    // A new file is created straight away, readable and writable by its owner alone. An existing
    // one is not opened until the question is answered, so Cancel leaves it unchanged.
    if (!wxFileExists(filename))
        fd = open(path.data(), O_WRONLY | O_CREAT | O_TRUNC, S_IRUSR | S_IWUSR);
    else
    {
        PopupButtons buttons;
        buttons.Set(PopupButtons::Yes | PopupButtons::No | PopupButtons::Cancel);
        const int answer = Popup::ShowOnGuiThread(
            _("Save log question"),
            wxString::Format(_("Append log to file '%s' (choosing [No] will overwrite it)?"), filename),
            buttons);
        if (answer == wxID_CANCEL)
            return;
        if (answer == wxID_YES)
        {
            fd = open(path.data(), O_WRONLY | O_APPEND | O_CREAT, S_IRUSR | S_IWUSR);
            if (fd == -1)
            {
                wxLogSysError(_("can't open file '%s'"), filename);
                return;
            }
        }
        else
            fd = open(path.data(), O_WRONLY | O_CREAT | O_TRUNC, S_IRUSR | S_IWUSR);
    }
    // Creating and overwriting are checked here; a failed append has already been reported above.
    if (fd == -1)
    {
        wxLogSysError(_("can't open file '%s'"), filename);
        return;
    }

    // Lines come from the control, so text still queued or already trimmed from the front is not
    // saved.
    const int lines = m_TextView->GetNumberOfLines();
    for (int i = 0; i < lines; ++i)
    {
        const wxString line = m_TextView->GetLineText(i) + L"\r\n";
        const wxScopedCharBuffer utf8 = line.utf8_str();
        if (!writeFully(fd, utf8.data(), utf8.length()))
        {
            wxLogError(_("Can't save log contents to file."));
            // Leaves the loop and not the function, so the descriptor is still closed.
            break;
        }
    }
    // Closing can report a write error that the writes themselves did not.
    if (close(fd) != 0)
        wxLogSysError(_("can't close file descriptor %d"), fd);
}

// --------------------------------------------------------------------------------------
//  Window access and the writers
// --------------------------------------------------------------------------------------

LogWindowAccess::LogWindowAccess()
{
    TavroApp* app = tavroApp();
    if (!app)
        return;
    // ProgramLog is set and cleared on the GUI thread, which therefore reads it without the lock.
    // This also lets the GUI thread write to the console while it holds ProgramLogLock in
    // OpenProgramLog, without taking it a second time.
    if (!wxIsGuiThread())
    {
        m_lock = &app->ProgramLogLock;
        m_lock->Acquire();
    }
    Window = app->ProgramLog;
}

LogWindowAccess::~LogWindowAccess()
{
    // Null when the GUI thread made this object, as nothing was locked.
    if (m_lock)
        m_lock->Release();
}

namespace
{
void windowWrite(ConsoleColor color, const wxString& text)
{
    // The inner block ends the access before Ping. Ping waits for the GUI thread, which may itself
    // be waiting for ProgramLogLock, so the lock must not be held across it.
    bool mustPing = false;
    {
        const LogWindowAccess access;
        if (access.Window)
            mustPing = access.Window->Write(color, text);
    }
    // Throttles a writer faster than the window: back once the GUI thread has caught up.
    if (mustPing)
        if (TavroApp* app = tavroApp())
            app->Ping();
}

void windowLineBreak()
{
    bool mustPing = false;
    {
        const LogWindowAccess access;
        // Same scheme as windowWrite: the lock is gone before the Ping.
        if (access.Window)
            mustPing = access.Window->WriteLineBreak();
    }
    if (mustPing)
        if (TavroApp* app = tavroApp())
            app->Ping();
}

void windowSetTitle(const wxString& title)
{
    const LogWindowAccess access;
    if (!access.Window)
        return;
    // The title is changed by the GUI thread when it handles the event, which the queue then owns.
    // Holding the access until the post keeps the window from being destroyed in between.
    auto* evt = new wxCommandEvent(pxEvt_SetTitleText);
    evt->SetString(title);
    wxQueueEvent(access.Window, evt);
}

// Text goes to the file as UTF-8 and is not flushed here; fileWriteLn does that at the end of a
// line.
void fileWrite(const wxString& text)
{
    writeToFile(text.utf8_str());
}

void fileWriteLn(const wxString& text)
{
    // The line and its flush go together, whatever cancels the writer.
    const Threading::ScopedNoCancel noCancel;
    writeToFile((text + L"\r\n").utf8_str());
    // The pointer is copied once, so the test and the flush use the same value.
    if (FILE* file = EmuLogFile)
        fflush(file);
}

void fileNewLine()
{
    writeToFile("\r\n");
}

// The tables need no colour call, because the window functions fetch the thread's colour with
// every write.
void noColor(ConsoleColor) {}
void noTitle(const wxString&) {}

void windowOnly_Write(const wxString& text)
{
    WriteToDebugger(text);
    windowWrite(GetThreadConsoleColor(), text);
}

void windowOnly_WriteLn(const wxString& text)
{
    WriteToDebugger(text + L"\n");
    // Text and line feed go in one write, so another thread's text cannot come between them.
    windowWrite(GetThreadConsoleColor(), text + L"\n");
}

void windowOnly_NewLine()
{
    WriteToDebugger(L"\n");
    windowLineBreak();
}

void windowAndFile_Write(const wxString& text)
{
    // The file comes first: the window write may wait for the GUI thread or end in a cancellation,
    // and the text is in the file by then.
    fileWrite(text);
    windowWrite(GetThreadConsoleColor(), text);
}

void windowAndFile_WriteLn(const wxString& text)
{
    fileWriteLn(text);
    windowWrite(GetThreadConsoleColor(), text + L"\n");
}

void windowAndFile_NewLine()
{
    fileNewLine();
    windowLineBreak();
}
} // namespace

// The functions of this table also echo to the debugger; those of the two tables below do not.
const ConsoleWriter LogWindowWriter = {
    .Write = windowOnly_Write,
    .WriteLn = windowOnly_WriteLn,
    .SetColor = noColor,
    .WriteStdout = windowOnly_Write,
    .NewLine = windowOnly_NewLine,
    .SetTitle = windowSetTitle,
    .Indentation = 0,
};

const ConsoleWriter LogWindowAndFileWriter = {
    .Write = windowAndFile_Write,
    .WriteLn = windowAndFile_WriteLn,
    .SetColor = noColor,
    .WriteStdout = windowAndFile_Write,
    .NewLine = windowAndFile_NewLine,
    .SetTitle = windowSetTitle,
    .Indentation = 0,
};

// For a log file without a window, so a title has nowhere to go and is dropped.
const ConsoleWriter LogFileWriter = {
    .Write = fileWrite,
    .WriteLn = fileWriteLn,
    .SetColor = noColor,
    .WriteStdout = fileWrite,
    .NewLine = fileNewLine,
    .SetTitle = noTitle,
    .Indentation = 0,
};

// --------------------------------------------------------------------------------------
//  The library's log messages
// --------------------------------------------------------------------------------------

void ConsoleLogTarget::DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo&)
{
    try
    {
        switch (level)
        {
            case wxLOG_Error:
                // The message is passed as an argument and not as the format, so percent signs in
                // it are printed as they are.
                Console.WriteError(L"[wx] %s", msg.wc_str());
                break;
            case wxLOG_Warning:
                Console.WriteWarning(L"[wx] %s", msg.wc_str());
                break;
            case wxLOG_Info:
                // Information messages are dropped unless verbose logging is on; then they are
                // written like ordinary messages.
                if (!GetVerbose())
                    break;
                [[fallthrough]];
            case wxLOG_Message:
                Console.WriteLine(L"[wx] %s", msg.wc_str());
                break;
            case wxLOG_Debug:
            case wxLOG_Trace:
                // Debug and trace messages bypass the console writer and go to the debugger output
                // with the time in front.
                WriteToDebugger(wxDateTime::Now().Format(L"%X") + L": " + msg + L"\n");
                break;
            // Other levels, such as wxLOG_Status, are dropped.
            default:
                break;
        }
    }
    DESTRUCTOR_CATCHALL
}

// --------------------------------------------------------------------------------------
//  The application's side
// --------------------------------------------------------------------------------------

void TavroApp::SelectConsoleWriter()
{
    // The file and the window are tested separately, which gives four cases. The standard streams
    // are redirected before a writer that uses either one is made active; the debugger writer
    // needs no redirection.
    if (EmuLogFile)
    {
        EnsureStdRedirects();
        SetActiveConsoleWriter(ProgramLog ? LogWindowAndFileWriter : LogFileWriter);
    }
    else if (ProgramLog)
    {
        EnsureStdRedirects();
        SetActiveConsoleWriter(LogWindowWriter);
    }
    else
        SetActiveConsoleWriter(DebuggerConsoleWriter);
}

void TavroApp::DetachLogFileWriter()
{
    // The table chosen has no file functions, so new console calls no longer reach the log file.
    // EmuLogFile itself is not changed here.
    SetActiveConsoleWriter(wxWindow::FindWindowById(ProgramLogId) ? LogWindowWriter : DebuggerConsoleWriter);
    // Writers already inside the old table finish with the old file.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

void TavroApp::OnProgramLogDestroyed(wxWindowID id)
{
    // Ignores a repeated call and a window that is not the current log.
    if (ProgramLogId == -1 || id != ProgramLogId)
        return;
    // Waits for a writer on another thread that is still using the window. Pointer and table then
    // change under the lock, so the next one finds no window.
    Threading::ScopedLock lock(ProgramLogLock);
    ProgramLogId = -1;
    ProgramLog = nullptr;
    SetActiveConsoleWriter(EmuLogFile ? LogFileWriter : DebuggerConsoleWriter);
}

void TavroApp::OpenProgramLog()
{
    if (!wxIsGuiThread())
    {
        // The function posted takes no arguments and captures nothing, so it finds the application
        // again through tavroApp.
        PostMethodToGuiThread([] { tavroApp()->OpenProgramLog(); });
        return;
    }
    // An existing log window is kept as it is, even when hidden; this call does not show it.
    if (ProgramLogId != -1 && wxWindow::FindWindowById(ProgramLogId))
        return;
    wxWindow* focused = wxWindow::FindFocus();
    {
        // Held until the writer is selected, so other threads do not see the pointer before the
        // frame is complete.
        Threading::ScopedLock lock(ProgramLogLock);
        // Static, because the frame receives the options by reference and they must last as long
        // as it does.
        static AppConfig::ProgramLogOptions noSettings;
        ProgramLog = new ProgramLogFrame(wxWindow::FindWindowById(MainFrameId), L"TAVRO Program Log",
                                         appConfig ? appConfig->ProgLogBox : noSettings);
        ProgramLogId = ProgramLog->GetId();
        SelectConsoleWriter();
    }
    // Showing the new frame can take the focus, so it is given back to the window that had it.
    if (focused)
        focused->SetFocus();
}
