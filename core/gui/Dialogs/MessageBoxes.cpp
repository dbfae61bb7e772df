/*
 * Carries questions and assertion failures from the thread that raises them to a modal dialog, and
 * the answer back. The Popup functions wrap a question in an event whose DoDialog shows it;
 * runOnGuiThread gives that event a wait state, and Invoke stores the pressed button there for the
 * caller to read. OkCancel and YesNo skip the event when already on the GUI thread, while Alert
 * and Assertion use it on either thread. AppAssertHandler sits on top: it logs first, then asks.
 */
#include "MessageBoxes.h"

#include <wx/filename.h>
#include <wx/stackwalk.h>

#include "AssertionDialog.h"
#include "Widgets/pxStaticText.h"
#include "Utilities/Console.h"
#include "Widgets/wxAppWithHelpers.h"
#include "Widgets/wxDialogWithHelpers.h"

// wxWidgets creates objects of a dynamic class without arguments, so each of these event types
// needs its default constructor.
wxIMPLEMENT_DYNAMIC_CLASS(BaseMessageBoxEvent, pxActionEvent);
wxIMPLEMENT_DYNAMIC_CLASS(pxMessageBoxEvent, BaseMessageBoxEvent);
wxIMPLEMENT_DYNAMIC_CLASS(pxAssertionEvent, BaseMessageBoxEvent);

bool IgnoreAllAssertions = false;

void BaseMessageBoxEvent::Invoke()
{
    const int result = DoDialog();
    // An event without a wait state still shows its dialog, but the answer is dropped.
    if (m_state)
        m_state->SetResult(result);
}

int pxMessageBoxEvent::DoDialog() const
{
    return Popup::BuildAndShow(m_Title, m_Content, m_Buttons);
}

int pxAssertionEvent::DoDialog() const
{
    AssertionDialog dialog(m_Content, m_Stacktrace);
    return dialog.ShowModal();
}

namespace
{
wxAppWithHelpers& helpersApp()
{
    return *static_cast<wxAppWithHelpers*>(wxTheApp);
}

// Runs the event on the GUI thread and returns the button it answered with. Other threads wait
// for it with cancellation disabled: the GUI side refers to their wait state until it signals.
int runOnGuiThread(BaseMessageBoxEvent& evt)
{
    EventWaitState state;
    // AddPendingEvent queues a clone, so the answer comes back through this state and not through
    // evt.
    evt.SetSyncState(&state);
    if (wxIsGuiThread())
    {
        helpersApp().RunActionSync(evt);
        return state.GetResult();
    }
    return state.PostAndWait([&] { helpersApp().AddPendingEvent(evt); });
}

class StackTraceCollector : public wxStackWalker
{
public:
    wxString m_text;

protected:
    void OnStackFrame(const wxStackFrame& frame) override
    {
        m_text += wxString::Format(L"[%02d]", int(frame.GetLevel()));
        if (!frame.GetName().empty())
            m_text += wxString::Format(L" %-44s", frame.GetName());
        else
            m_text +=
                wxString::Format(L" %-44s", wxString::Format(L"0x%08lx", (unsigned long)frame.GetAddress()));
        if (frame.HasSourceLocation())
        {
            // Only the part of the path below the project's own top folders.
            wxFileName path(frame.GetFileName());
            // With the volume gone, up to two leading folders are dropped: a/b/c/x.cpp becomes
            // c/x.cpp, and a path with fewer folders loses them all.
            path.SetVolume(wxEmptyString);
            for (int i = 0; i < 2 && path.GetDirCount() > 0; ++i)
                path.RemoveDir(0);
            m_text += wxString::Format(L" %s:%d", path.GetFullPath(), int(frame.GetLine()));
        }
        m_text += L'\n';
    }
};
} // namespace

wxString AssertionStackTrace(size_t skip, size_t maxDepth)
{
    StackTraceCollector collector;
    collector.Walk(skip, maxDepth);
    return collector.m_text;
}

int Popup::ShowOnGuiThread(const wxString& caption, const wxString& text, const PopupButtons& buttons)
{
    pxMessageBoxEvent evt(caption, text, buttons);
    return runOnGuiThread(evt);
}

bool Popup::Alert(const wxString& text, const wxString& caption)
{
    ShowOnGuiThread(caption, text, PopupButtons().Set(PopupButtons::OK));
    return false;
}

namespace
{
int askOnGuiThread(const wxString& caption, const wxString& text, const PopupButtons& buttons)
{
    return wxIsGuiThread() ? Popup::BuildAndShow(caption, text, buttons)
                           : Popup::ShowOnGuiThread(caption, text, buttons);
}
} // namespace

bool Popup::OkCancel(const wxString& caption, const wxString& text)
{
    return askOnGuiThread(caption, text, PopupButtons().Set(PopupButtons::OK | PopupButtons::Cancel)) ==
           wxID_OK;
}

bool Popup::YesNo(const wxString& caption, const wxString& text)
{
    return askOnGuiThread(caption, text, PopupButtons().Set(PopupButtons::Yes | PopupButtons::No)) ==
           wxID_YES;
}

int Popup::Assertion(const wxString& text, const wxString& stacktrace)
{
    pxAssertionEvent evt(text, stacktrace);
    return runOnGuiThread(evt);
}

int Popup::BuildAndShow(const wxString& caption, const wxString& text, const PopupButtons& buttons)
{
    if (!wxIsGuiThread())
        return wxID_CANCEL;
    // Top-level windows belong on the heap and end with Destroy, which lets wxWidgets delete them
    // once their pending events are done; the result is fetched before that.
    auto* dialog = new wxDialogWithHelpers(nullptr, caption);
    SetMinimumWidth(dialog, text.length() > 256 ? 525 : 460);
    dialog->GetSizer()->Add(&dialog->Heading(text), wxSizerFlags().Expand().Border(wxALL, 4));
    const int result = pxAskConfirmation_Show(buttons, *dialog);
    dialog->Destroy();
    return result;
}

bool AppAssertHandler(const AssertionSite& site, const wxChar* msg)
{
    if (IgnoreAllAssertions)
        return false;

    // Taken here, on the failing thread: once the event runs on the GUI thread, a walk would show
    // that thread's stack instead.
    const wxString trace = AssertionStackTrace(3);
    const wxString message = site.ToString(msg);
    WriteToDebugger(message);
    // The message goes in as an argument, so a percent sign in an asserted expression is not read
    // as a format.
    Console.WriteError(L"%s", message.wc_str());
    Console.WriteLine(L"%s", trace.wc_str());

    // The caller's message wins over the condition: a null msg with condition "n > 0" gives
    // "Assertion failed: n > 0", and with neither the text ends after the colon.
    const wxString text = wxString(L"Assertion failed: ") + (msg              ? msg
                                                             : site.condition ? site.condition
                                                                              : L"");
    const int result = Popup::Assertion(text, message + L"\nStacktrace:\n" + trace);
    if (result == wxID_YES)
        return true;
    // This failure goes on like any other answer but Yes; the flag only spares later ones, which
    // are then not logged either.
    if (result == wxID_IGNORE)
        IgnoreAllAssertions = true;
    return false;
}
