#pragma once

// What every GUI test program shares: the library started without a main loop (GuiTestMain.cpp),
// event pumping, a hook that answers modal dialogs, window captures. The programs run headless in
// their own X server through scripts/run-gui-test.sh.

#include <functional>
#include <utility>
#include <string>
#include <vector>

#include <wx/dialog.h>
#include <wx/image.h>
#include <wx/modalhook.h>

#include "App/App.h"

// The application of the test programs. What escapes an event handler is recorded here, where the
// real application reports it.
class GuiTestApp : public TavroApp
{
public:
    void HandleEvent(wxEvtHandler* handler, wxEventFunction func, wxEvent& event) const override;
    // The library's own traits: the test program's messages go to its output, not to dialogs.
    wxAppTraits* CreateTraits() override;

    // What escapes a handler is recorded as it comes, unless a test of the application's error
    // dialogs switches its mapping on.
    bool MapHandlerErrors = false;

    // Diagnostic texts of the exceptions that escaped handlers since the last call.
    std::vector<wxString> TakeEscapedExceptions();

    // The test program keeps its own standard streams (its report goes there) unless a test that
    // checks the redirection allows it for a while.
    bool AllowStdRedirects = false;
    void EnsureStdRedirects() override
    {
        if (AllowStdRedirects)
            TavroApp::EnsureStdRedirects();
    }

private:
    mutable std::vector<wxString> m_escaped; // GUI thread only
};

namespace GuiTest
{
GuiTestApp& app();

// One pass of what a main loop does: native events and timers, then pending events, then idle.
void pumpOnce();
// Pumps until the condition holds. The limit only keeps a broken test from hanging; false when it
// passed.
bool pumpUntil(const std::function<bool()>& condition, double limitSeconds = 60);

// Answers the modal dialogs shown during its life, in order, with the given ids, and records each
// one. A dialog beyond the answers fails the test and is cancelled. Outside a recorder every modal
// dialog fails the test.
class ModalDialogRecorder
{
public:
    struct Record
    {
        wxString className;
        wxString title;
        wxString message; // a message dialog's message, else the texts shown, one a line
        int answer;
    };

    // Lets the dialog run its own modal loop and calls the driver inside it, where it can click,
    // type and pump; a dialog still modal when the driver returns fails the test and is cancelled.
    // Recorded with the answer wxID_NONE.
    using Driver = std::function<void(wxDialog&)>;

    explicit ModalDialogRecorder(std::vector<int> answers = {});
    ~ModalDialogRecorder();
    ModalDialogRecorder(const ModalDialogRecorder&) = delete;
    ModalDialogRecorder& operator=(const ModalDialogRecorder&) = delete;

    void Answer(int id) { m_answers.push_back(id); }
    void Drive(Driver driver)
    {
        m_drivers.emplace_back(m_answers.size(), std::move(driver));
        m_answers.push_back(wxID_NONE);
    }
    const std::vector<Record>& Records() const { return m_records; }

    // Called by the hook.
    int OnDialog(wxDialog* dialog);

private:
    std::vector<int> m_answers;
    std::vector<std::pair<size_t, Driver>> m_drivers; // by answer index
    size_t m_next = 0;
    std::vector<Record> m_records;
    ModalDialogRecorder* m_outer;
};

// The hook behind the recorders; the entry point registers it for the whole run.
wxModalDialogHook& modalDialogHook();

// Installs a console writer that keeps the text written through it (every thread), for its life;
// the debugger writer comes back at the end.
class ConsoleRecorder
{
public:
    ConsoleRecorder();
    ~ConsoleRecorder();
    ConsoleRecorder(const ConsoleRecorder&) = delete;
    ConsoleRecorder& operator=(const ConsoleRecorder&) = delete;

    wxString Text() const;
    void Clear();
};

// The whole file as bytes; empty when it cannot be read.
std::string readFileBytes(const wxString& path);

// What the X server shows of a shown window (its client area), read back from the screen.
wxImage captureWindow(wxWindow& window);
// The same, written as PNG.
bool saveScreenshot(wxWindow& window, const wxString& path);
} // namespace GuiTest
