/*
 * Exercises the settings dialog bases through two small subclasses, one with an optional two-page
 * book and one that counts a hook. The fixture gives each test an empty settings file and puts the
 * global configuration back afterwards, so a page name stored by one test does not reach the next.
 * Tests send synthetic events straight to the controls, then compare the tab name in appConfig
 * with the one in the settings file. Dialogs live on the heap and are deleted by wxWidgets while
 * events are pumped.
 */
#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/fileconf.h>
#include <wx/listbook.h>
#include <wx/panel.h>

#include "App/AppConfig.h"
#include "Dialogs/ApplicableDialogs.h"
#include "core/gui/GuiTestHarness.h"
#include "Widgets/wxGuiTools.h"

using namespace GuiTest;

namespace
{
// A dialog of two pages (or none), each with a check box, remembering its page in
// "SysSettingsTabName".
class TwoPageDialog : public SettingsDialogBase
{
public:
    explicit TwoPageDialog(bool withBook) : SettingsDialogBase(nullptr, L"Two pages", 480)
    {
        if (withBook)
        {
            // The book has to exist before the loop, because each page takes m_listbook as its
            // parent.
            CreateListbook(tavroApp()->GetConfigImageList());
            for (const wchar_t* label : {L"GS Window", L"In/Out"})
            {
                auto* page = new wxPanel(m_listbook);
                new wxCheckBox(page, wxID_ANY, L"Option");
                m_listbook->AddPage(page, label, false, 0);
                // PageNames runs parallel to the book's pages: entry 1 is "Page In/Out" for the
                // tab labelled "In/Out". As the two texts differ, a test can tell whether a name
                // or a label was used.
                PageNames.push_back(wxString(L"Page ") + label);
            }
            AddListbook();
        }
        else
            new wxCheckBox(this, wxID_ANY, L"Option");
        AddButtonRow();
        Fit();
    }
    wxString WindowName() const override { return L"CoreSettings"; }
protected:
    wxString& GetConfSettingsTabName() const override { return appConfig->SysSettingsTabName; }
};

// Counts the after-construction hook, which the plain base runs once the notice arrives.
class CountingDialog : public BaseApplicableDialog
{
public:
    CountingDialog() : BaseApplicableDialog(nullptr, L"Counting") {}
    int constructed = 0;

protected:
    void OnAfterConstruction() override { ++constructed; }
};

class ApplicableDialog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Remembers whether appConfig was made here, since TearDown() may delete only an object
        // the fixture created.
        m_ownConfig = appConfig == nullptr;
        if (m_ownConfig)
            appConfig = new AppConfig;
        m_saved = *appConfig;
        // A file left by an earlier test would give storedTabName() an old value instead of
        // "(none)".
        if (wxFileExists(path()))
            wxRemoveFile(path());
        // Set() hands back the previous global object without deleting it; it is kept so that
        // TearDown() can reinstate it.
        m_oldConfig = wxConfigBase::Set(
            new wxFileConfig(wxEmptyString, wxEmptyString, path(), wxEmptyString, wxCONFIG_USE_LOCAL_FILE));
    }
    void TearDown() override
    {
        // Reinstates the old object and deletes the one Set() returns, which is the test's own. A
        // wxFileConfig flushes when destroyed, so the file can still be written here.
        delete wxConfigBase::Set(m_oldConfig);
        *appConfig = m_saved;
        if (m_ownConfig)
        {
            delete appConfig;
            appConfig = nullptr;
        }
    }
    static wxString path() { return wxGetCwd() + L"/applicable.ini"; }
    static wxString storedTabName()
    {
        // Passing false keeps Get() from creating a default configuration when none is set.
        wxConfigBase* config = wxConfigBase::Get(false);
        config->Flush();
        return config->Read(L"/SysSettingsTabName", L"(none)");
    }
    // Delivers the button event synchronously, so its effects can be checked on the next line and
    // the dialog need not be shown. The id must belong to a window inside the dialog.
    static void click(wxWindow& dialog, int id)
    {
        wxCommandEvent evt(wxEVT_BUTTON, id);
        evt.SetEventObject(dialog.FindWindow(id));
        dialog.FindWindow(id)->GetEventHandler()->ProcessEvent(evt);
    }
    // Ticks the first check box found on the way down the window tree. At each level it takes a
    // check box among the children, or else descends into the last child that has children of its
    // own; other branches are not revisited. A level with neither ends the loop and fails the
    // assertion.
    static void check(wxWindow& dialog)
    {
        wxCheckBox* box = nullptr;
        for (wxWindow* window = &dialog; window && !box;)
        {
            wxWindowList children = window->GetChildren();
            window = nullptr;
            for (wxWindow* child : children)
                if ((box = dynamic_cast<wxCheckBox*>(child)))
                    break;
                else if (child->GetChildren().GetCount())
                    window = child;
        }
        ASSERT_NE(box, nullptr);
        box->SetValue(true);
        // SetValue() changes the box without sending an event, so the dialog would not notice the
        // change unless one is sent by hand.
        wxCommandEvent evt(wxEVT_CHECKBOX, box->GetId());
        evt.SetEventObject(box);
        box->GetEventHandler()->ProcessEvent(evt);
    }

private:
    bool m_ownConfig = false;
    AppConfig m_saved;
    wxConfigBase* m_oldConfig = nullptr;
};
} // namespace

TEST_F(ApplicableDialog, ApplyIsEnabledByAChangeAndDisabledByASuccessfulApply)
{
    auto* dialog = new TwoPageDialog(true);
    EXPECT_GE(dialog->GetMinSize().x, 480);
    wxWindow* apply = dialog->FindWindow(wxID_APPLY);
    ASSERT_NE(apply, nullptr);
    EXPECT_FALSE(apply->IsEnabled());

    check(*dialog);
    EXPECT_TRUE(apply->IsEnabled());

    // The second page is chosen so that the stored name cannot be mistaken for that of the page at
    // index 0.
    dialog->GetBook()->SetSelection(1);
    click(*dialog, wxID_APPLY);
    EXPECT_FALSE(apply->IsEnabled());
    EXPECT_TRUE(dialog->FindWindow(wxID_OK)->IsEnabled());
    EXPECT_TRUE(dialog->FindWindow(wxID_CANCEL)->IsEnabled());
    EXPECT_EQ(appConfig->SysSettingsTabName, L"Page In/Out");
    // Apply reaches the settings file as well as appConfig, unlike Cancel in the test further
    // down.
    EXPECT_EQ(storedTabName(), L"Page In/Out");
    dialog->Destroy();
    pumpOnce();
}

TEST_F(ApplicableDialog, TheBaseRunsItsHookOnceTheNoticeArrives)
{
    auto* dialog = new CountingDialog;
    // The hook waits for a notice in the event queue, so nothing has run before the first pump.
    EXPECT_EQ(dialog->constructed, 0);
    EXPECT_GE(dialog->GetMinSize().x, 425);
    EXPECT_EQ(dialog->WindowName(), L"Unnamed");
    pumpUntil([dialog] { return dialog->constructed > 0; }, 10);
    // Further pumps give a second notice, if one were queued, the chance to raise the count above
    // 1.
    for (int i = 0; i < 3; ++i)
        pumpOnce();
    EXPECT_EQ(dialog->constructed, 1);
    // A notice with another id is not the dialog's own.
    wxCommandEvent other(pxEvt_ApplicableNotice, wxID_ANY - 7);
    dialog->ProcessWindowEvent(other);
    EXPECT_EQ(dialog->constructed, 1);
    dialog->Destroy();
    pumpOnce();
}

TEST_F(ApplicableDialog, CancelRemembersThePageWithoutWritingTheFile)
{
    auto* dialog = new TwoPageDialog(true);
    dialog->Show();
    dialog->GetBook()->SetSelection(1);
    click(*dialog, wxID_CANCEL);
    EXPECT_EQ(appConfig->SysSettingsTabName, L"Page In/Out");
    // Only the copy in memory changed: the key is still absent from the settings, so the fallback
    // text comes back.
    EXPECT_EQ(storedTabName(), L"(none)");
    // Destroy() is not called here; the wait goes on until the cancelled dialog has left the list
    // of top-level windows, or the limit passes.
    pumpUntil([] { return wxTopLevelWindows.IsEmpty(); }, 10);
}

TEST_F(ApplicableDialog, PageRequestsSelectByName)
{
    auto* dialog = new TwoPageDialog(true);
    wxCommandEvent request(pxEvt_SetSettingsPage);
    request.SetString(L"Page In/Out");
    dialog->ProcessWindowEvent(request);
    EXPECT_EQ(dialog->GetBook()->GetSelection(), 1);
    // Going back to page 0 shows that the request is matched by name and does not merely advance
    // the selection.
    request.SetString(L"Page GS Window");
    dialog->ProcessWindowEvent(request);
    EXPECT_EQ(dialog->GetBook()->GetSelection(), 0);

    auto* bookless = new TwoPageDialog(false);
    bookless->ProcessWindowEvent(request); // ignored
    // Without a book the file name has no page part and ends after the window name.
    EXPECT_EQ(bookless->ScreenshotFileName(), GetAppName().Lower() + L"_CoreSettings.png");
    bookless->Destroy();
    dialog->Destroy();
    pumpOnce();
}

TEST_F(ApplicableDialog, ScreenshotsNameTheShownPageAndSaveThePicture)
{
    auto* dialog = new TwoPageDialog(true);
    dialog->Show();
    pumpUntil([dialog] { return dialog->IsShownOnScreen(); }, 10);
    for (int i = 0; i < 5; ++i)
        pumpOnce();
    const wxString app = GetAppName().Lower();
    EXPECT_EQ(dialog->ScreenshotFileName(), app + L"_CoreSettings_GS Window.png");
    dialog->GetBook()->SetSelection(1);
    // The slash of "In/Out" becomes a hyphen, as it would otherwise separate directories in the
    // path. The page part comes from the tab label, not from PageNames.
    EXPECT_EQ(dialog->ScreenshotFileName(), app + L"_CoreSettings_In-Out.png");

    const wxString shot = wxGetCwd() + L"/shot.png";
    ASSERT_TRUE(dialog->SaveScreenshot(shot));
    wxImage image(shot, wxBITMAP_TYPE_PNG);
    ASSERT_TRUE(image.IsOk());
    EXPECT_EQ(image.GetSize(), dialog->GetSize());
    // The page is on it: not one flat colour.
    const unsigned char* data = image.GetData();
    bool varied = false;
    // Three bytes make a pixel, so the scan starts at the second one and compares each with the
    // first, stopping at the first difference.
    for (int i = 3; i < image.GetWidth() * image.GetHeight() * 3 && !varied; i += 3)
        varied = data[i] != data[0] || data[i + 1] != data[1] || data[i + 2] != data[2];
    EXPECT_TRUE(varied);

    // The button asks where; a cancelled selector saves nothing.
    {
        // The recorder answers the file selector with Cancel, so no one has to close it, and its
        // record proves that the selector was opened.
        ModalDialogRecorder recorder({wxID_CANCEL});
        click(*dialog, SettingsDialogBase::ScreenshotId);
        ASSERT_EQ(recorder.Records().size(), 1u);
        EXPECT_EQ(recorder.Records()[0].className, L"wxFileDialog");
    }
    dialog->Destroy();
    pumpOnce();
}
