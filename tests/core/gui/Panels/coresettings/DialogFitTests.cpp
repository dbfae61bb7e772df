// Every settings dialog as it first opens at the default font size: every control of every page
// lies inside the dialog's client area, and the dialog fits on the screen. Under GTK the sizes
// come from the content; a page whose controls appear later (the plug-in lists after their scan)
// must have been counted when the dialog was laid out.

#include <functional>

#include <wx/listbook.h>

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
        appConfig->Folders.Set(FolderId_Plugins, plugins.Path(), false);
        appConfig->Folders.Set(FolderId_Bios, folder, false);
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
