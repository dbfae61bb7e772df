/*
 * Lets GUI tests run without a main loop: the tests pump GTK and wx events by hand, and what would
 * otherwise reach a user is caught for them. Exceptions leaving an event handler collect in the
 * application object until a test takes them. Modal dialogs pass through one hook to the innermost
 * live recorder, which answers them or lets a driver work inside them. Console text goes to one
 * buffer shared by the recorders, behind a mutex because other threads may write. Captures read a
 * shown window's pixels back through GDK.
 */
#include "GuiTestHarness.h"
#include "Widgets/pxStaticText.h"

#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/apptrait.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>
#include <wx/toplevel.h>

void GuiTestApp::HandleEvent(wxEvtHandler* handler, wxEventFunction func, wxEvent& event) const
{
    // With mapping on, TavroApp handles the exception first and just what it lets through is
    // recorded; with it off, the call skips TavroApp. Exceptions not derived from BaseException
    // still propagate.
    try
    {
        if (MapHandlerErrors)
            TavroApp::HandleEvent(handler, func, event);
        else
            wxAppWithHelpers::HandleEvent(handler, func, event);
    }
    catch (const Exception::BaseException& ex)
    {
        m_escaped.push_back(ex.DiagnosticText());
    }
}

wxAppTraits* GuiTestApp::CreateTraits()
{
    return new wxGUIAppTraits;
}

std::vector<wxString> GuiTestApp::TakeEscapedExceptions()
{
    std::vector<wxString> taken;
    // Swapping empties the store in the same step, so the next call returns only newer texts.
    taken.swap(m_escaped);
    return taken;
}

GuiTestApp& GuiTest::app()
{
    return *static_cast<GuiTestApp*>(wxTheApp);
}

void GuiTest::pumpOnce()
{
    // Native events go first because they can queue wx events for the call below; FALSE keeps the
    // iteration from blocking.
    while (gtk_events_pending())
        gtk_main_iteration_do(FALSE);
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
}

namespace
{
std::mutex recordedLock;
wxString recordedText;

void recordText(const wxString& text)
{
    std::lock_guard<std::mutex> lock(recordedLock);
    recordedText += text;
}
} // namespace

GuiTest::ConsoleRecorder::ConsoleRecorder()
{
    Clear();
    ConsoleWriter recorder = DebuggerConsoleWriter;
    // recordText appends exactly what it gets, so WriteLn adds no line end to the recorded text.
    recorder.Write = recorder.WriteLn = recorder.WriteStdout = recordText;
    SetActiveConsoleWriter(recorder);
}

GuiTest::ConsoleRecorder::~ConsoleRecorder()
{
    SetActiveConsoleWriter(DebuggerConsoleWriter);
}

wxString GuiTest::ConsoleRecorder::Text() const
{
    std::lock_guard<std::mutex> lock(recordedLock);
    return recordedText;
}

void GuiTest::ConsoleRecorder::Clear()
{
    std::lock_guard<std::mutex> lock(recordedLock);
    recordedText.clear();
}

std::string GuiTest::readFileBytes(const wxString& path)
{
    std::ifstream in(path.fn_str().data(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool GuiTest::pumpUntil(const std::function<bool()>& condition, double limitSeconds)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::duration<double>(limitSeconds);
    // The condition is tested before the clock, so one that already holds succeeds without
    // pumping, even with a limit of 0.
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        pumpOnce();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// --------------------------------------------------------------------------------------
//  Modal dialogs
// --------------------------------------------------------------------------------------

namespace
{
GuiTest::ModalDialogRecorder* activeRecorder = nullptr;

// The texts the system's own dialogs show, in window order, one a line.
wxString dialogTexts(wxWindow& window)
{
    wxString texts;
    for (wxWindow* child : window.GetChildren())
    {
        if (dynamic_cast<pxWrappedText*>(child) || dynamic_cast<wxStaticText*>(child))
            texts += child->GetLabel() + L"\n";
        // The search goes below each child, text or not, so labels nested in panels are found too.
        texts += dialogTexts(*child);
    }
    return texts;
}

// Registered for the whole run by GuiTestMain.cpp: a modal dialog never waits for a user.
class AnsweringHook : public wxModalDialogHook
{
protected:
    int Enter(wxDialog* dialog) override
    {
        // wxID_NONE lets wx open the dialog for real; another id becomes the result of ShowModal()
        // without showing it.
        if (activeRecorder)
            return activeRecorder->OnDialog(dialog);
        ADD_FAILURE() << "unexpected modal dialog \"" << dialog->GetTitle().utf8_str() << "\"";
        return wxID_CANCEL;
    }
    void Exit(wxDialog*) override {}
};
} // namespace

wxModalDialogHook& GuiTest::modalDialogHook()
{
    static AnsweringHook hook;
    return hook;
}

GuiTest::ModalDialogRecorder::ModalDialogRecorder(std::vector<int> answers)
    : m_answers(std::move(answers)), m_outer(activeRecorder)
{
    // Recorders nest like a stack, so they must be destroyed in reverse order of creation.
    activeRecorder = this;
}

GuiTest::ModalDialogRecorder::~ModalDialogRecorder()
{
    activeRecorder = m_outer;
}

int GuiTest::ModalDialogRecorder::OnDialog(wxDialog* dialog)
{
    Record record{dialog->GetClassInfo()->GetClassName(), dialog->GetTitle(), wxEmptyString, wxID_CANCEL};
    if (auto* message = dynamic_cast<wxMessageDialogBase*>(dialog))
        record.message = message->GetMessage();
    else
        record.message = dialogTexts(*dialog);
    // Taken before m_next moves on, because drivers are filed by the position of their answer:
    // after one plain answer, Drive() files its driver under 1.
    const size_t index = m_next;
    if (m_next < m_answers.size())
        record.answer = m_answers[m_next++];
    else
        ADD_FAILURE() << "modal dialog \"" << record.title.utf8_str() << "\" beyond the expected ones: "
                      << record.message.utf8_str();
    m_records.push_back(record);
    for (const auto& [at, driver] : m_drivers)
        if (at == index)
        {
            // Runs once the dialog's own loop is delivering events.
            dialog->CallAfter([dialog, driver = driver] {
                driver(*dialog);
                if (dialog->IsModal())
                {
                    ADD_FAILURE() << "the driver left \"" << dialog->GetTitle().utf8_str() << "\" open";
                    dialog->EndModal(wxID_CANCEL);
                }
            });
            break;
        }
    return record.answer;
}

// --------------------------------------------------------------------------------------
//  Captures
// --------------------------------------------------------------------------------------

wxImage GuiTest::captureWindow(wxWindow& window)
{
    wxWindow* top = wxGetTopLevelParent(&window);
    GdkWindow* gdkTop = top ? gtk_widget_get_window(top->GetHandle()) : nullptr;
    if (!gdkTop || !window.IsShownOnScreen())
        return wxImage();

    // The pixels come from the top-level's GdkWindow, so the origin is relative to it: a client
    // area at screen (30, 60) in a window at (10, 20) starts at (20, 40).
    const wxPoint origin = window.ClientToScreen(wxPoint(0, 0)) - top->GetScreenPosition();
    const wxSize size = window.GetClientSize();
    GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(gdkTop, origin.x, origin.y, size.x, size.y);
    if (!pixbuf)
        return wxImage();

    const int width = gdk_pixbuf_get_width(pixbuf);
    const int height = gdk_pixbuf_get_height(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    wxImage image(width, height, false);
    unsigned char* out = image.GetData();
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++, out += 3)
        {
            // Rows advance by the stride, which may exceed width * channels, and an alpha byte is
            // skipped: with 4 channels and a stride of 640, pixel (2, 1) starts at byte 648.
            const guchar* p = pixels + y * stride + x * channels;
            out[0] = p[0];
            out[1] = p[1];
            out[2] = p[2];
        }
    g_object_unref(pixbuf);
    return image;
}

bool GuiTest::saveScreenshot(wxWindow& window, const wxString& path)
{
    const wxImage image = captureWindow(window);
    return image.IsOk() && image.SaveFile(path, wxBITMAP_TYPE_PNG);
}
