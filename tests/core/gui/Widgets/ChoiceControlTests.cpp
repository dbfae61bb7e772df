/*
 * Checks the composite choice widgets (described check box, choice panel, checkable group box) and
 * the dialog that waits for a task. The widget tests build their control in a frame that is never
 * shown and drive it from code, by hand-made events or setters, so no user input is needed. The
 * dialog tests use no frame: the task's outcome goes into the dialog's sync state first, and
 * ShowModal then has to hand it on as a return code or as an exception.
 */
#include <thread>

#include <gtest/gtest.h>
#include <wx/frame.h>

#include "Widgets/ChoiceControls.h"
#include "core/gui/GuiTestHarness.h"
#include "Utilities/Exceptions.h"
#include "Dialogs/WaitForTaskDialog.h"
#include "Widgets/pxStaticText.h"

using namespace GuiTest;

namespace
{
struct FrameFixture : ::testing::Test
{
    // A new frame for each test. The widgets are its children and wxWidgets deletes them with it,
    // so the tests never delete a control themselves.
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, L"Choices");
    ~FrameFixture() override { frame->Destroy(); }
};
using ChoiceControls = FrameFixture;
} // namespace

TEST_F(ChoiceControls, DescribedCheckForwardsClicksAsItsOwn)
{
    auto* plain = new pxDescribedCheck(frame, L"Plain");
    EXPECT_EQ(plain->GetChildren().size(), 1u) << "no sub-text, no grid";
    EXPECT_EQ(plain->GetSizer()->GetItemCount(), 1u);

    auto* described = new pxDescribedCheck(frame, L"Fast boot", L"Skips the start-up screens.");
    ASSERT_NE(described->GetSubText(), nullptr);
    EXPECT_EQ(described->GetSubText()->GetLabel(), L"Skips the start-up screens.");
    EXPECT_EQ(described->GetCheckBox().GetName(), L"check");

    wxObject* seenObject = nullptr;
    int seenId = 0;
    // Command events travel up to the parent, so this handler sees two events per click: the box's
    // own and the forwarded one. Handlers bound later run first, so without the Skip the first
    // event would stop here and never be forwarded.
    described->Bind(wxEVT_CHECKBOX,
                    [&](wxCommandEvent& evt)
                    {
                        if (evt.GetEventObject() == described)
                        {
                            seenObject = evt.GetEventObject();
                            seenId = evt.GetId();
                        }
                        else
                            evt.Skip(); // the check box's own click, on its way to the forwarder
                    });
    // Setting a check box from code sends no event, so the click is built by hand. Its event
    // object must be set, because the handler above tells the two events apart by it.
    wxCommandEvent click(wxEVT_CHECKBOX, described->GetCheckBox().GetId());
    click.SetEventObject(&described->GetCheckBox());
    described->GetCheckBox().GetEventHandler()->ProcessEvent(click);
    EXPECT_EQ(seenObject, described);
    EXPECT_EQ(seenId, described->GetId());
}

TEST_F(ChoiceControls, ChoicePanelBuildsOnceAndMarksTheDefault)
{
    auto* panel = new pxChoicePanel(frame, {{L"Interpreter", L"Slow but exact.", L"Tip"}, {L"Recompiler"}});
    // The default is set while there are no buttons yet. The panel has to remember it, since
    // button 1 is expected to carry the mark once Realize has built it.
    panel->SetDefaultItem(1);
    EXPECT_EQ(panel->GetSelection(), 0) << "not realized";
    EXPECT_TRUE(panel->GetChildren().empty());

    panel->Realize();
    panel->Realize();
    ASSERT_EQ(panel->GetChildren().size(), 3u) << "two buttons and one sub-text, built once";
    EXPECT_EQ(panel->GetButton(0)->GetName(), L"radioButton");
    EXPECT_NE(panel->GetSubText(0), nullptr);
    EXPECT_EQ(panel->GetSubText(1), nullptr);
    EXPECT_EQ(panel->GetButton(0)->GetToolTipText(), L"Tip");

    EXPECT_EQ(panel->GetButton(1)->GetFont().GetWeight(), wxFONTWEIGHT_BOLD);
    EXPECT_EQ(panel->GetButton(1)->GetForegroundColour(), wxColour(20, 128, 40));
    // Moving the default must also undo the old mark: button 1 goes back to the panel's own weight
    // and colour.
    panel->SetDefaultItem(0);
    EXPECT_EQ(panel->GetButton(1)->GetFont().GetWeight(), panel->GetFont().GetWeight());
    EXPECT_EQ(panel->GetButton(1)->GetForegroundColour(), panel->GetForegroundColour());
    EXPECT_EQ(panel->GetButton(0)->GetFont().GetWeight(), wxFONTWEIGHT_BOLD);

    // The default is item 0 by now, so a selection of 1 can come only from the button's state.
    panel->GetButton(1)->SetValue(true);
    EXPECT_EQ(panel->GetSelection(), 1);
}

TEST_F(ChoiceControls, GroupBoxTitleEnablesWhatIsInside)
{
    auto* group = new CheckableGroupBox(frame, L"Frame skipping");
    auto* inner = new wxCheckBox(group, wxID_ANY, L"inner");
    group->GetFrame().Add(inner);
    group->SetChildrenEnabled(true);
    EXPECT_TRUE(inner->IsEnabled());

    group->SetChildrenEnabled(false);
    // IsThisEnabled reads the window's own flag, while IsEnabled also asks its parents. The title
    // box must stay enabled, or a click could not turn the contents on again.
    EXPECT_FALSE(inner->IsThisEnabled());
    EXPECT_TRUE(group->GetCheckBox().IsThisEnabled());
    EXPECT_FALSE(group->GetCheckBox().GetValue());

    // Disabling the whole group and enabling it again follows the title check box.
    group->Disable();
    group->Enable();
    EXPECT_FALSE(inner->IsThisEnabled());
    group->SetChildrenEnabled(true);
    group->Disable();
    group->Enable();
    EXPECT_TRUE(inner->IsThisEnabled());
}

TEST(WaitForTask, EmptyTitleAndHeadingShowTheDefaults)
{
    auto* dialog = new WaitForTaskDialog();
    EXPECT_EQ(dialog->GetTitle(), L"Waiting for tasks...");
    wxString heading;
    for (wxWindow* child : dialog->GetChildren())
        if (auto* text = dynamic_cast<pxHeadingText*>(child))
            heading = text->GetLabel();
    EXPECT_EQ(heading, L"Waiting for task...");
    EXPECT_EQ(dialog->GetClassInfo()->GetClassName(), wxString(L"WaitForTaskDialog"));
    dialog->Destroy();
}

TEST(WaitForTask, TheTasksExceptionReachesTheCallerAfterTheDialog)
{
    ModalDialogRecorder recorder({wxID_OK, wxID_OK});
    {
        WaitForTaskDialog dialog(L"Applying");
        std::thread task(
            [&]
            {
                // The exception is stored before the signal, so it is already there for whoever
                // the signal wakes.
                dialog.GetSyncState().SetException(Exception::RuntimeError().SetDiagMsg(L"plug-in refused"));
                dialog.GetSyncState().Signal();
            });
        // Joining first means the signal comes before the dialog is shown, and ShowModal must
        // still notice it.
        task.join();
        try
        {
            dialog.ShowModal();
            ADD_FAILURE() << "no exception";
        }
        catch (const Exception::RuntimeError& ex)
        {
            EXPECT_EQ(ex.DiagMsg(), L"plug-in refused");
        }
    }
    {
        WaitForTaskDialog dialog(L"Applying");
        dialog.GetSyncState().Signal();
        EXPECT_EQ(dialog.ShowModal(), wxID_OK);
    }
    EXPECT_EQ(recorder.Records().size(), 2u);
}
