/*
 * Opens the about dialog, pumps events until it has its name and is on screen, and checks size,
 * title and button. It then captures the window and samples one pixel to see that the picture was
 * really painted.
 */
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/statbmp.h>

#include "AboutBoxDialog.h"
#include "GuiTestHarness.h"

using namespace GuiTest;

TEST(AboutBox, ShowsItsPictureAndKeepsItsMinimumSize)
{
    auto* box = new AboutBoxDialog();
    ASSERT_TRUE(pumpUntil([&] { return box->GetName() == L"Dialog:AboutBox"; }));
    EXPECT_EQ(wxWindow::FindWindowByName(L"Dialog:AboutBox"), box);
    box->Show();
    ASSERT_TRUE(pumpUntil([&] { return box->IsShownOnScreen(); }));
    // Being shown does not mean being painted; these extra rounds let pending layout and paint
    // events run before the size is read and the window captured.
    for (int i = 0; i < 10; ++i)
        pumpOnce();

    EXPECT_GE(box->GetSize().GetWidth(), 460);
    EXPECT_GE(box->GetSize().GetHeight(), 400);
    EXPECT_TRUE(box->GetTitle().StartsWith(L"About "));
    auto* ok = wxDynamicCast(box->FindWindow(wxID_OK), wxButton);
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->GetLabel(), L"I've seen enough");

    ASSERT_TRUE(saveScreenshot(*box, L"AboutBox.png"));
    const wxImage shot = captureWindow(*box);
    ASSERT_TRUE(shot.IsOk());
    // The picture is on screen: the middle of the static bitmap shows the controller's dark body.
    auto* picture = wxDynamicCast(wxWindow::FindWindowByName(L"staticBitmap", box), wxStaticBitmap);
    ASSERT_NE(picture, nullptr);
    // Halfway across the bitmap and 60 pixels below its top, counted from the dialog's client
    // origin.
    const wxPoint centre = picture->GetPosition() + wxPoint(picture->GetSize().GetWidth() / 2, 60);
    EXPECT_EQ(wxColour(shot.GetRed(centre.x, centre.y), shot.GetGreen(centre.x, centre.y),
                       shot.GetBlue(centre.x, centre.y)),
              wxColour(60, 60, 70));
    box->Close();
    pumpOnce();
}
