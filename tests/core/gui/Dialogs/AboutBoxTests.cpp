/*
 * Builds the about box on the heap, pumps events until its name and then its visibility arrive,
 * and checks size, title and OK button before sampling one pixel of a captured window. Neither the
 * name nor the drawn picture is taken for granted right after construction, so both are polled
 * for.
 */
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/statbmp.h>

#include "Dialogs/AboutBoxDialog.h"
#include "core/gui/GuiTestHarness.h"

using namespace GuiTest;

TEST(AboutBox, ShowsItsPictureAndKeepsItsMinimumSize)
{
    auto* box = new AboutBoxDialog();
    ASSERT_TRUE(pumpUntil([&] { return box->GetName() == L"Dialog:AboutBox"; }));
    EXPECT_EQ(wxWindow::FindWindowByName(L"Dialog:AboutBox"), box);
    box->Show();
    ASSERT_TRUE(pumpUntil([&] { return box->IsShownOnScreen(); }));

    EXPECT_GE(box->GetSize().GetWidth(), 460);
    EXPECT_GE(box->GetSize().GetHeight(), 400);
    EXPECT_TRUE(box->GetTitle().StartsWith(L"About "));
    auto* ok = wxDynamicCast(box->FindWindow(wxID_OK), wxButton);
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->GetLabel(), L"I've seen enough");

    // The picture is on screen once the server has drawn it: the middle of the static bitmap shows
    // the controller's dark body.
    auto* picture = wxDynamicCast(wxWindow::FindWindowByName(L"staticBitmap", box), wxStaticBitmap);
    ASSERT_NE(picture, nullptr);
    // Halfway across the bitmap, but a fixed 60 pixels below its top whatever its height.
    const wxPoint centre = picture->GetPosition() + wxPoint(picture->GetSize().GetWidth() / 2, 60);
    const auto pictureShown = [&]
    {
        // Each poll takes a fresh capture; IsOk() comes first because an invalid image has no
        // pixels to read.
        const wxImage shot = captureWindow(*box);
        return shot.IsOk() && shot.GetRed(centre.x, centre.y) == 60 &&
               shot.GetGreen(centre.x, centre.y) == 60 && shot.GetBlue(centre.x, centre.y) == 70;
    };
    EXPECT_TRUE(pumpUntil(pictureShown));
    EXPECT_TRUE(saveScreenshot(*box, L"AboutBox.png"));
    box->Close();
    pumpOnce();
}
