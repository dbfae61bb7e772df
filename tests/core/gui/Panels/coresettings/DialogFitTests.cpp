// Every settings dialog and the first-time wizard as they first open at the default font size:
// every control of every page lies inside the dialog's client area and inside the frames it
// reaches into, and the dialog fits on the screen. Under GTK the sizes
// come from the content; a page whose controls appear later (the plug-in lists after their scan)
// must have been counted when the dialog was laid out.

#include <functional>

#include <wx/listbook.h>
#include <wx/statbox.h>

#include "CoreSettingsTestSupport.h"
#include "Panels/plugins/PluginSelectorTestSupport.h"

using namespace CoreSettingsTest;
using GuiTest::ModalDialogRecorder;

namespace
{
wxString describe(const wxWindow& window)
{
    const wxRect r = window.GetScreenRect();
    return wxString::Format(L"%s '%s' (%s) at %d,%d %dx%d", window.GetClassInfo()->GetClassName(),
                            window.GetLabel(), window.GetName(), r.x, r.y, r.width, r.height);
}

// A control is seen only where every window around it shows it: inside the client area of each
// of its parents up to the dialog. What lies outside is reported once, not again for what it holds.
void expectInside(const wxRect& visible, wxWindow& root, const wxString& where, int& checked)
{
    for (wxWindow* child : root.GetChildren())
    {
        if (child->IsTopLevel() || !child->IsShownOnScreen())
            continue;
        ++checked;
        if (!visible.Contains(child->GetScreenRect()))
        {
            ADD_FAILURE() << where << ": " << describe(*child) << " not inside " << visible.x << ","
                          << visible.y << " " << visible.width << "x" << visible.height;
            continue;
        }
        const wxRect client(child->ClientToScreen(wxPoint(0, 0)), child->GetClientSize());
        expectInside(visible.Intersect(client), *child, where, checked);
    }
    // A frame's controls are its siblings: one that reaches into a frame lies wholly inside it.
    for (wxWindow* box : root.GetChildren())
    {
        if (!dynamic_cast<wxStaticBox*>(box) || !box->IsShownOnScreen())
            continue;
        const wxRect frame = box->GetScreenRect();
        for (wxWindow* other : root.GetChildren())
        {
            // A frame around this one is no control in it.
            const wxRect rect = other->GetScreenRect();
            if (other == box || !other->IsShownOnScreen() || !frame.Intersects(rect) || rect.Contains(frame))
                continue;
            EXPECT_TRUE(frame.Contains(rect))
                << where << ": " << describe(*other) << " crosses the frame of " << describe(*box);
        }
    }
}

class DialogFit : public CoreSettingsFixture
{
protected:
    PluginPageTest::PluginFolder plugins{L"fit-plugins"};

    void SetUp() override
    {
        CoreSettingsFixture::SetUp();
        const char* kinds[PluginId_Count] = {"kit_gs",  "kit_pad", "kit_spu2", "kit_cdvd",
                                             "kit_usb", "kit_fw",  "kit_dev9"};
        for (int pid = 0; pid < PluginId_Count; ++pid)
            appConfig->BaseFilenames.Files[pid + 1] = wxFileName(plugins.Link(kinds[pid]));
        appConfig->Folders.Set(FolderIndex_Plugins, plugins.Path(), false);
        appConfig->Folders.Set(FolderIndex_Bios, folder, false);
    }

    // Shows the dialog and each page of its book in turn, waiting for what the page loads late.
    void checkDialog(wxDialog* dialog, const wxString& name)
    {
        dialog->Show();
        settle();
        const wxSize screen = wxGetDisplaySize();
        EXPECT_LE(dialog->GetSize().GetWidth(), screen.GetWidth()) << name;
        EXPECT_LE(dialog->GetSize().GetHeight(), screen.GetHeight()) << name;
        const wxRect client(dialog->ClientToScreen(wxPoint(0, 0)), dialog->GetClientSize());
        int checked = 0;
        auto* book = static_cast<wxListbook*>(nullptr);
        if (auto* settings = dynamic_cast<SettingsDialogBase*>(dialog))
            book = settings->GetBook();
        const size_t pages = book ? book->GetPageCount() : 1;
        for (size_t i = 0; i < pages; ++i)
        {
            wxString where = name;
            if (book)
            {
                book->SetSelection(i);
                settle();
                if (auto* selector = dynamic_cast<PluginSelectorPanel*>(book->GetPage(i)))
                {
                    selector->OnShown();
                    EXPECT_TRUE(pumpUntil([&] { return !selector->IsScanning(); }));
                }
                settle();
                where += L" / " + book->GetPageText(i);
            }
            expectInside(client, *dialog, where, checked);
        }
        EXPECT_GT(checked, 10) << name;
        dialog->Destroy();
        settle();
    }
};
} // namespace

TEST_F(DialogFit, EveryControlOfEverySettingsPageIsInsideItsDialog)
{
    ModalDialogRecorder questions;
    checkDialog(new Dialogs::AppSettingsDialog(nullptr), L"Components");
    checkDialog(new Dialogs::CoreSettingsDialog(nullptr), L"Emulation settings");
    checkDialog(new Dialogs::McdConfigDialog(nullptr), L"Memory cards");
    checkDialog(new Dialogs::TraceLogDialog(nullptr), L"Trace logging");
    checkDialog(new Dialogs::BiosSelectorDialog(nullptr), L"BIOS selector");
}

// The first-time wizard's pages, shown in turn as the user walks them.
TEST_F(DialogFit, EveryControlOfEveryWizardPageIsInsideTheWizard)
{
    ModalDialogRecorder questions;
    // Walked backwards: the pages' checks on the way forward are the wizard tests' matter.
    auto* wizard = new FirstTimeWizard(nullptr);
    wizard->ShowPage(wizard->GetPage(2), false);
    wizard->Show();
    settle();
    for (int i = 2; i >= 0; --i)
    {
        if (wizard->GetCurrentPage() != wizard->GetPage(i))
            wizard->ShowPage(wizard->GetPage(i), false);
        settle();
        if (i == 1)
        {
            wizard->GetPluginPanel().OnShown();
            EXPECT_TRUE(pumpUntil([&] { return !wizard->GetPluginPanel().IsScanning(); }));
            settle();
        }
        const wxRect client(wizard->ClientToScreen(wxPoint(0, 0)), wizard->GetClientSize());
        int checked = 0;
        expectInside(client, *wizard, wxString::Format(L"Wizard page %d", i), checked);
        EXPECT_GT(checked, 5) << i;
    }
    wizard->Destroy();
    settle();
}
