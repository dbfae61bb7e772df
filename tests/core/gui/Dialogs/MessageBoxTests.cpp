/*
 * Checks the popup message boxes and the assertion report from the GUI thread and from worker
 * threads. A recorder supplies prepared answers in order, so no test waits for a person, and a
 * second hook reads each dialog's contents before it is answered. The threading tests depend on
 * who pumps events: a worker's question is run by the GUI thread, which therefore must not block
 * in a plain join before the answer is there.
 */
#include <atomic>
#include <thread>

#include <gtest/gtest.h>
#include <wx/textctrl.h>

#include "core/gui/GuiTestHarness.h"
#include "Dialogs/MessageBoxes.h"
#include "Utilities/Semaphore.h"
#include "Widgets/pxStaticText.h"
#include "Widgets/wxDialogWithHelpers.h"

using namespace GuiTest;

namespace
{
// Sees each modal dialog before the recorder answers it.
class InspectingHook : public wxModalDialogHook
{
public:
    std::vector<int> minWidths;
    std::vector<wxString> headings;
    std::vector<wxString> traces;
    std::vector<int> buttons;

    // wxWidgets asks the most recently registered hook first and stops at the first that returns
    // something other than wxID_NONE. An InspectingHook must therefore be declared after the
    // recorder, or the recorder's answer would keep Enter() from being called.
    InspectingHook() { Register(); }
    ~InspectingHook() override { Unregister(); }

protected:
    int Enter(wxDialog* dialog) override
    {
        // Recorded before the children are walked, so that the size of minWidths is the number of
        // dialogs seen so far. The heading test below relies on it: during the first dialog one
        // heading makes the sizes equal, and further ones are skipped.
        minWidths.push_back(dialog->GetMinWidth());
        for (wxWindow* child : dialog->GetChildren())
        {
            if (auto* heading = dynamic_cast<pxHeadingText*>(child);
                heading && headings.size() < minWidths.size())
                headings.push_back(heading->GetLabel());
            if (auto* text = wxDynamicCast(child, wxTextCtrl))
                traces.push_back(text->GetValue());
            // Ids are appended across dialogs in the order of the child list, so one vector shows
            // both the button order and the sequence of boxes.
            if (child->GetName() == L"button")
                buttons.push_back(child->GetId());
        }
        return wxID_NONE; // the recorder answers
    }
    void Exit(wxDialog*) override {}
};
} // namespace

TEST(MessageBoxes, QuestionsOnTheGuiThreadReturnTheAnswer)
{
    ModalDialogRecorder recorder({wxID_YES, wxID_NO, wxID_OK, wxID_OK});
    InspectingHook hook;
    EXPECT_TRUE(Popup::YesNo(L"Confirm", L"Reset the machine?"));
    EXPECT_FALSE(Popup::YesNo(L"Confirm", L"Again?"));
    EXPECT_TRUE(Popup::OkCancel(L"Apply", L"Apply the settings?"));
    // An alert asks nothing, and returns false even though the recorder answers OK.
    EXPECT_FALSE(Popup::Alert(L"Done."));

    ASSERT_EQ(recorder.Records().size(), 4u);
    EXPECT_EQ(recorder.Records()[0].className, L"wxDialogWithHelpers");
    EXPECT_EQ(recorder.Records()[0].title, L"Confirm");
    EXPECT_EQ(recorder.Records()[2].title, L"Apply");
    EXPECT_EQ(hook.headings[0], L"Reset the machine?");
    // Four dialogs in a row: two Yes/No pairs, OK with Cancel, and a single OK.
    EXPECT_EQ(hook.buttons,
              (std::vector<int>{wxID_YES, wxID_NO, wxID_YES, wxID_NO, wxID_OK, wxID_CANCEL, wxID_OK}));
}

TEST(MessageBoxes, ButtonRowFollowsTheFixedOrder)
{
    ModalDialogRecorder recorder({4998});
    InspectingHook hook;
    PopupButtons all;
    // Sets the eleven lowest bits, one for each standard button; the custom label adds the twelfth
    // button, whose id is 4998.
    all.Set(0x7FF);
    all.CustomLabel = L"Mine";
    EXPECT_EQ(Popup::ShowOnGuiThread(L"All", L"Every button", all), 4998);
    EXPECT_EQ(hook.buttons,
              (std::vector<int>{4998, wxID_OK, wxID_YES, wxID_YESTOALL, wxID_ABORT, wxID_RETRY, wxID_RESET,
                                wxID_CLOSE, wxID_NO, wxID_NOTOALL, wxID_IGNORE, wxID_CANCEL}));
}

TEST(MessageBoxes, LongTextsGiveAWiderDialog)
{
    ModalDialogRecorder recorder({wxID_OK, wxID_OK});
    InspectingHook hook;
    Popup::Alert(wxString(L'x', 256));
    Popup::Alert(wxString(L'x', 300));
    ASSERT_EQ(hook.minWidths.size(), 2u);
    // 256 characters still get the narrow box, while 300 are over the limit for it.
    EXPECT_EQ(hook.minWidths[0], 460);
    EXPECT_EQ(hook.minWidths[1], 525);
}

TEST(MessageBoxes, AWorkerWaitsForTheAnswerGivenOnTheGuiThread)
{
    ModalDialogRecorder recorder({wxID_YES});
    // -1 stands for "not answered yet", as 0 and 1 are both real answers.
    std::atomic<int> answer{-1};
    std::thread worker([&] { answer = Popup::YesNo(L"From the core", L"Continue?") ? 1 : 0; });
    // Pumping comes before join(): the worker is blocked until this thread has run its dialog.
    ASSERT_TRUE(pumpUntil([&] { return answer.load() != -1; }));
    worker.join();
    EXPECT_EQ(answer.load(), 1);
    ASSERT_EQ(recorder.Records().size(), 1u);
    EXPECT_EQ(recorder.Records()[0].title, L"From the core");
}

TEST(MessageBoxes, AWorkerAskingWhileTheGuiThreadWaitsForItDoesNotDeadlock)
{
    // The GUI thread's wait yields to the interface, which runs the worker's question.
    ModalDialogRecorder recorder({wxID_NO});
    Threading::Semaphore done;
    std::atomic<int> answer{-1};
    std::thread worker(
        [&]
        {
            answer = Popup::YesNo(L"Question", L"Stop?") ? 1 : 0;
            // Posted after the answer is stored, so the waiting thread cannot wake up and read -1.
            done.Post();
        });
    done.WaitNoCancel();
    worker.join();
    EXPECT_EQ(answer.load(), 0);
    EXPECT_EQ(recorder.Records().size(), 1u);
}

TEST(MessageBoxes, BuildingADialogOffTheGuiThreadAnswersCancelAndShowsNothing)
{
    ModalDialogRecorder recorder;
    int result = 0;
    std::thread worker(
        [&] { result = Popup::BuildAndShow(L"No", L"Not here", PopupButtons().Set(PopupButtons::OK)); });
    // Joining without pumping works here because BuildAndShow() returns at once instead of handing
    // the dialog to the GUI thread.
    worker.join();
    EXPECT_EQ(result, wxID_CANCEL);
    // A dialog queued by mistake would show up in the recorder during this pump.
    pumpOnce();
    EXPECT_TRUE(recorder.Records().empty());
}

// Exported (the program is linked with its symbols in the dynamic table) so that the stack trace
// can name it.
bool failTestAssertion(const wxChar* msg);
// Passes a fixed, invented site to the handler so that the report's text is predictable. The
// result is true when the program should stop.
bool failTestAssertion(const wxChar* msg)
{
    return AppAssertHandler(AssertionSite{L"/src/tavro/core/Counters.cpp", "void f()", L"count < 4", 42},
                            msg);
}

TEST(Assertions, ReportShowsTheMessageAndAStackTrace)
{
    // No lets the program go on and gives false; Yes gives true. The second call passes a null
    // message.
    ModalDialogRecorder recorder({wxID_NO, wxID_YES});
    InspectingHook hook;
    EXPECT_FALSE(failTestAssertion(L"counter out of range"));
    EXPECT_TRUE(failTestAssertion(nullptr)) << "Yes stops the program";

    ASSERT_EQ(hook.headings.size(), 2u);
    EXPECT_EQ(hook.headings[0], L"Assertion failed: counter out of range");
    EXPECT_EQ(hook.headings[1], L"Assertion failed: count < 4") << "without a message, the condition";
    EXPECT_TRUE(recorder.Records()[0].title.StartsWith(L"Assertion Failure - "));
    EXPECT_EQ(hook.minWidths[0], 720);
    EXPECT_EQ(hook.buttons,
              (std::vector<int>{wxID_YES, wxID_NO, wxID_IGNORE, wxID_YES, wxID_NO, wxID_IGNORE}));

    ASSERT_EQ(hook.traces.size(), 2u);
    const wxString& trace = hook.traces[0];
    // The trace text opens with the same description of the site that ToString() gives, followed
    // by the stack.
    EXPECT_TRUE(trace.StartsWith(
        AssertionSite{L"/src/tavro/core/Counters.cpp", "void f()", L"count < 4", 42}.ToString(
            L"counter out of range")));
    // The handler, the walk and the assertion routine (failTestAssertion here) are left out: the
    // trace starts at the failing code.
    EXPECT_NE(
        trace.Find(L"\nStacktrace:\n[00] Assertions_ReportShowsTheMessageAndAStackTrace_Test::TestBody()"),
        wxNOT_FOUND)
        << trace.utf8_str();
    // A second frame proves that the walk went beyond the test body.
    EXPECT_NE(trace.Find(L"\n[01] "), wxNOT_FOUND);
    EXPECT_EQ(trace.Find(L"failTestAssertion"), wxNOT_FOUND);
}

TEST(Assertions, IgnoreSilencesEveryLaterAssertionOnEveryThread)
{
    ModalDialogRecorder recorder({wxID_IGNORE});
    EXPECT_FALSE(failTestAssertion(L"first"));
    EXPECT_TRUE(IgnoreAllAssertions);
    // Starts as true, so the false expected below can only have come from the worker's call.
    bool fromWorker = true;
    std::thread worker([&] { fromWorker = failTestAssertion(L"second"); });
    // A silenced assertion asks nothing, so the worker finishes without this thread pumping
    // events.
    worker.join();
    EXPECT_FALSE(fromWorker);
    EXPECT_FALSE(failTestAssertion(L"third"));
    EXPECT_EQ(recorder.Records().size(), 1u);
    IgnoreAllAssertions = false; // the process keeps it; the other tests must not
}
