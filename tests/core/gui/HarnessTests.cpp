/*
 * Checks the harness itself: library assertions and unexpected dialogs must become test failures,
 * and a capture must hold what the X server shows. Failures that are meant to happen are wrapped
 * in EXPECT_NONFATAL_FAILURE, which passes only when the harness reports them.
 */
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>

#include "GuiTestHarness.h"

using namespace GuiTest;

TEST(GuiHarness, LibraryAssertionsFailTheTest)
{
    EXPECT_NONFATAL_FAILURE(wxFAIL_MSG("deliberate"), "deliberate");
}

TEST(GuiHarness, ModalDialogsAreRecordedAndAnswered)
{
    // Two answers for three dialogs: the last one finds the list used up.
    ModalDialogRecorder recorder({wxID_YES, wxID_NO});
    wxMessageDialog first(nullptr, L"Really reset?", L"Confirm", wxYES_NO);
    EXPECT_EQ(first.ShowModal(), wxID_YES);
    wxMessageDialog second(nullptr, L"Swap the disc?", L"Confirm again", wxYES_NO);
    EXPECT_EQ(second.ShowModal(), wxID_NO);

    ASSERT_EQ(recorder.Records().size(), 2u);
    EXPECT_EQ(recorder.Records()[0].title, L"Confirm");
    EXPECT_EQ(recorder.Records()[0].message, L"Really reset?");
    EXPECT_EQ(recorder.Records()[1].message, L"Swap the disc?");
    EXPECT_EQ(recorder.Records()[1].answer, wxID_NO);

    // One more than expected is cancelled, and fails the test rather than waiting for a user.
    EXPECT_NONFATAL_FAILURE(EXPECT_EQ(wxMessageDialog(nullptr, L"Once more?").ShowModal(), wxID_CANCEL),
                            "beyond the expected ones");
}

TEST(GuiHarness, ScreenshotsShowWhatTheServerDrew)
{
    auto* frame = new wxFrame(nullptr, wxID_ANY, L"Capture", wxPoint(10, 10), wxSize(160, 120));
    auto* panel = new wxPanel(frame);
    panel->SetBackgroundColour(wxColour(200, 30, 40));
    frame->Show();

    wxImage image;
    // The image lives outside the lambda, so the capture that ended the wait can be checked for
    // its size afterwards.
    const auto isRed = [&]
    {
        image = captureWindow(*panel);
        if (!image.IsOk())
            return false;
        const int x = image.GetWidth() / 2, y = image.GetHeight() / 2;
        return image.GetRed(x, y) == 200 && image.GetGreen(x, y) == 30 && image.GetBlue(x, y) == 40;
    };
    // Showing a frame does not draw it at once, so captures repeat until the centre pixel has the
    // panel's colour.
    EXPECT_TRUE(pumpUntil(isRed, 30));
    EXPECT_EQ(image.GetSize(), panel->GetClientSize());
    EXPECT_TRUE(saveScreenshot(*panel, L"capture.png"));
    EXPECT_TRUE(wxImage(L"capture.png").IsOk());

    frame->Destroy();
    // Destroy() defers the deletion of a frame to idle time, which this pass provides.
    pumpOnce();
}
