/*
 * Tests the pass that applies every panel of a settings dialog as one unit, so that a page which
 * fails leaves nothing half applied. Each test puts TestPanels on a dialog or a bare frame, lets
 * them write or throw, and starts the pass with ApplyAll() or a click on OK. Panels and the status
 * listener append to one shared journal, which gives the order of the calls. Undoing is checked
 * against a Dump() of the settings record and a UserMode snapshot, so both must be taken before
 * the pass runs. Panels load through the event loop, so tests that count loads pump it first.
 */
#include <functional>
#include <string>
#include <vector>

#include <wx/filepicker.h>
#include <wx/frame.h>
#include <wx/listbook.h>

#include "App/App.h"
#include "Dialogs/ApplicableDialogs.h"
#include "core/gui/GuiTestHarness.h"
#include "SettingsTestSupport.h"

using namespace GuiTest;
using namespace SettingsTest;

namespace
{
// Outlives the single test: SetUp() empties it, and a test that runs more than one pass has to
// empty it between them.
std::vector<std::string> journal; // what the panels and the status listener saw, in order

// Declaring one is enough to listen, so it has to be alive while the pass runs for a broadcast to
// reach the journal.
class AppliedListener : public EventListener_AppStatus
{
protected:
    void AppStatusEvent_OnSettingsApplied() override { journal.push_back("settings applied"); }
};

// Applies by running its action; counts its loads.
class TestPanel : public ApplicableSettingsPanel
{
public:
    TestPanel(wxWindow* parent, std::string name, std::function<void(TestPanel&)> apply = {})
        : ApplicableSettingsPanel(parent, wxVERTICAL), m_name(std::move(name)), m_apply(std::move(apply))
    {
    }
    void Apply() override
    {
        // Written before the action, so a panel that throws still leaves its name as the last
        // entry.
        journal.push_back("apply " + m_name);
        if (m_apply)
            m_apply(*this);
    }
    void LoadFromSettings() override { ++loads; }
    int loads = 0;

private:
    std::string m_name;
    std::function<void(TestPanel&)> m_apply;
};

// Changes of every kind a page may make: the record, its core settings, the user-mode globals.
void writeEverything(TestPanel&)
{
    // The switches are flipped, not set, so one call changes them whatever they held. Two calls
    // cancel out, but the refusal test runs one writer (refusing page 0) or three (page 2), so a
    // missing rollback shows.
    appConfig->EnableSpeedHacks = !appConfig->EnableSpeedHacks;
    appConfig->Framerate.SkipOnLimit = !appConfig->Framerate.SkipOnLimit;
    appConfig->EmuOptions.EnablePatches = !appConfig->EmuOptions.EnablePatches;
    appConfig->Folders.Set(FolderIndex_Logs, L"/nowhere/logs", false);
    // These four are globals outside appConfig. Dump() of the record can't show them, which is why
    // UserMode exists.
    DocsFolderMode = DocsFolder_Custom;
    CustomDocumentsFolder = wxDirName(L"/nowhere/docs");
    SettingsFolder = wxDirName(L"/nowhere/inis");
    UseDefaultSettingsFolder = false;
}

void refuse(TestPanel& panel)
{
    // The exception carries the panel, and that is how the pass can find the page to turn to.
    throw Exception::CannotApplySettings(&panel);
}

using PageBuilder = std::function<wxWindow*(wxWindow* book)>;

// A settings dialog whose pages the test builds; page i is labelled "Page i".
class PagesDialog : public SettingsDialogBase
{
public:
    explicit PagesDialog(const std::vector<PageBuilder>& pages) : SettingsDialogBase(nullptr, L"Pages", 400)
    {
        CreateListbook(tavroApp()->GetConfigImageList());
        for (const PageBuilder& page : pages)
        {
            // The lambda below captures nothing and finds its builder through this static pointer,
            // so the pointer has to be set first. It also relies on AddSettingsPage() calling the
            // lambda at once: called later, every page would come from the last builder.
            building = &page;
            AddSettingsPage(wxString::Format(L"Page %zu", PageNames.size()),
                            EmbeddedPictures::ConfigIcon::Cpu,
                            [](wxWindow* book) { return (*building)(book); });
        }
        AddListbook();
        AddButtonRow();
        Fit();
    }
    wxString WindowName() const override { return L"Pages"; }

protected:
    wxString& GetConfSettingsTabName() const override { return appConfig->SysSettingsTabName; }

private:
    // Points into the constructor's argument, so it means nothing once the constructor has
    // returned.
    static inline const PageBuilder* building = nullptr;
};

// A page holding the panels the builders make, each directly on the page.
PageBuilder page(std::vector<std::function<void(wxWindow*)>> panels)
{
    // Captures the list by copy, because the builder runs after this function has returned.
    return [panels](wxWindow* book)
    {
        auto* page = new wxPanelWithHelpers(book, wxVERTICAL);
        for (const auto& make : panels)
            make(page);
        return page;
    };
}

// Returns a maker and creates no panel yet. The variable behind made is filled when the dialog
// builds its pages, so it must still exist then, and it holds a usable pointer as soon as the
// dialog's constructor is done.
std::function<void(wxWindow*)> panel(std::string name, std::function<void(TestPanel&)> apply = {},
                                     TestPanel** made = nullptr)
{
    return [=](wxWindow* parent)
    {
        auto* created = new TestPanel(parent, name, apply);
        if (made)
            *made = created;
    };
}

class ApplyPass : public Fixture
{
protected:
    void SetUp() override
    {
        Fixture::SetUp();
        journal.clear();
    }
    void TearDown() override
    {
        // Destroy() only queues a top-level window for deletion. The pump below lets the event
        // loop delete it before the base fixture is taken down.
        for (wxWindow* window : wxTopLevelWindows)
            window->Destroy();
        pumpOnce();
        Fixture::TearDown();
    }

    // The member initialisers copy the globals at construction, so the place where a test declares
    // the object decides which state it compares with.
    struct UserMode
    {
        DocsModeType mode = DocsFolderMode;
        wxDirName custom = CustomDocumentsFolder;
        wxDirName settings = SettingsFolder;
        bool useDefault = UseDefaultSettingsFolder;
        void expectUnchanged() const
        {
            EXPECT_EQ(DocsFolderMode, mode);
            EXPECT_EQ(CustomDocumentsFolder, custom);
            EXPECT_EQ(SettingsFolder, settings);
            EXPECT_EQ(UseDefaultSettingsFolder, useDefault);
        }
    };
};
} // namespace

TEST_F(ApplyPass, ARefusingPageLeavesEveryPageAsItWasAndIsShown)
{
    // Page 0 refuses after one writer has run, page 2 after all three, so both a short and a full
    // rollback are covered.
    for (const int refusing : {0, 2})
    {
        SCOPED_TRACE(refusing);
        journal.clear();
        auto withRefusal = [&](int index, std::vector<std::function<void(wxWindow*)>> panels)
        {
            // Added last on its page, so the writer on the same page has already changed the
            // settings when the refusal comes.
            if (index == refusing)
                panels.push_back(panel("refusing", refuse));
            return page(panels);
        };
        auto* dialog = new PagesDialog({withRefusal(0, {panel("first", writeEverything)}),
                                        withRefusal(1, {panel("second", writeEverything)}),
                                        withRefusal(2, {panel("third", writeEverything)})});
        // Page 1 is neither of the refusing pages, so ending on the refusing one proves that the
        // book was turned.
        dialog->GetBook()->SetSelection(1);
        const wxString before = Dump(*appConfig);
        const UserMode userMode;
        AppliedListener applied;

        ModalDialogRecorder dialogs({wxID_OK});
        click(*dialog->FindWindow(wxID_OK));

        ASSERT_EQ(dialogs.Records().size(), 1u);
        EXPECT_EQ(dialogs.Records()[0].title, L"Cannot apply settings...");
        EXPECT_EQ(dialog->GetBook()->GetSelection(), refusing);
        EXPECT_EQ(Dump(*appConfig), before);
        userMode.expectUnchanged();
        EXPECT_EQ(std::count(journal.begin(), journal.end(), "settings applied"), 0);
        EXPECT_EQ(journal.back(), "apply refusing");
        // The dialog stays open with its buttons usable again, and nothing was saved.
        EXPECT_FALSE(dialog->IsBeingDeleted());
        EXPECT_TRUE(dialog->FindWindow(wxID_OK)->IsEnabled());
        EXPECT_EQ(readFileBytes(SettingsFile()).find("EnableSpeedHacks"), std::string::npos);
        // Removes this round's dialog before the next round builds its own.
        dialog->Destroy();
        pumpOnce();
    }
}

TEST_F(ApplyPass, AQuietRefusalShowsNothingAndTurnsNoPage)
{
    auto* dialog = new PagesDialog(
        {page({panel("first", writeEverything),
               panel("quiet", [](TestPanel& p) { throw Exception::CannotApplySettings(&p).Quiet(); })}),
         page({panel("second")})});
    // The refusal sits on page 0, so an unwanted page turn would move the selection away from 1.
    dialog->GetBook()->SetSelection(1);
    const wxString before = Dump(*appConfig);
    const UserMode userMode;
    ModalDialogRecorder none;
    EXPECT_FALSE(dialog->GetApplyPass().ApplyAll());
    EXPECT_TRUE(none.Records().empty());
    EXPECT_EQ(dialog->GetBook()->GetSelection(), 1);
    EXPECT_EQ(Dump(*appConfig), before);
    userMode.expectUnchanged();
}

TEST_F(ApplyPass, OtherErrorsRestoreTheSettingsAndGoOn)
{
    auto* dialog =
        new PagesDialog({page({panel("first", writeEverything),
                               panel("failing", [](TestPanel&)
                                     { throw Exception::RuntimeError().SetDiagMsg(L"disk on fire"); })})});
    const wxString before = Dump(*appConfig);
    const UserMode userMode;
    ModalDialogRecorder none;
    // An error that is not a refusal leaves ApplyAll() as an exception instead of a false result,
    // and the settings must be back by the time the caller catches it.
    EXPECT_THROW(dialog->GetApplyPass().ApplyAll(), Exception::RuntimeError);
    EXPECT_EQ(Dump(*appConfig), before);
    userMode.expectUnchanged();
}

TEST_F(ApplyPass, ARefusalWithoutABookIsShownAndTurnsNothing)
{
    auto* dialog = new BaseApplicableDialog(nullptr, L"No book");
    // The dialog owns the panel as its child window, so the pointer can be dropped.
    new TestPanel(dialog, "refusing", refuse);
    ModalDialogRecorder dialogs({wxID_OK});
    EXPECT_FALSE(dialog->GetApplyPass().ApplyAll());
    EXPECT_EQ(dialogs.Records().size(), 1u);
}

TEST_F(ApplyPass, PanelsApplyInConstructionOrderThenOneBroadcastReloadsThem)
{
    TestPanel* first = nullptr;
    TestPanel* second = nullptr;
    TestPanel* other = nullptr;
    auto* dialog =
        new PagesDialog({page({panel("first", writeEverything, &first), panel("second", {}, &second)}),
                         page({panel("other page", {}, &other)})});
    // Waits until each panel has done its first load. Without this the load counts at the end
    // could mix late first loads with the reload.
    pumpUntil([&] { return first->loads && second->loads && other->loads; }, 10);
    AppliedListener applied;
    const bool speedHacks = appConfig->EnableSpeedHacks;

    EXPECT_TRUE(dialog->GetApplyPass().ApplyAll());
    EXPECT_EQ(journal, (std::vector<std::string>{"apply first", "apply second", "apply other page",
                                                 "settings applied"}));
    // Only the first panel writes, so the switch has been flipped exactly once.
    EXPECT_NE(appConfig->EnableSpeedHacks, speedHacks);
    // Every live panel loaded again from what was applied.
    EXPECT_EQ(first->loads, 2);
    EXPECT_EQ(second->loads, 2);
    EXPECT_EQ(other->loads, 2);
}

TEST_F(ApplyPass, PanelsRegisterWithThePassOfTheirDialogAndThePageTheyAreOn)
{
    TestPanel* nested = nullptr;
    TestPanel* direct = nullptr;
    auto* dialog = new PagesDialog({page({panel("direct", {}, &direct)}), [&](wxWindow* book)
                                    {
                                        auto* page = new wxPanel(book);
                                        auto* holder = new TestPanel(page, "holder");
                                        nested = new TestPanel(holder, "nested");
                                        return page;
                                    }});
    // Constructed, not loaded: the load waits for the event loop.
    EXPECT_EQ(nested->loads, 0);
    EXPECT_EQ(direct->GetOwnerPage(), 0);
    EXPECT_EQ(nested->GetOwnerPage(), 1);
    EXPECT_EQ(nested->GetOwnerBook(), dialog->GetBook());
    // A reference to the live list, so the later size check sees the panel leave.
    const auto& panels = dialog->GetApplyPass().PanelList;
    // Direct, holder and nested, in the order of construction. A panel inside another panel
    // registers too, with the dialog and not with its parent panel.
    EXPECT_EQ(panels.size(), 3u);
    EXPECT_EQ(panels.back(), nested);
    EXPECT_EQ(FindOwningApplyPass(nested), &dialog->GetApplyPass());
    pumpUntil([&] { return nested->loads > 0; }, 10);
    EXPECT_EQ(nested->loads, 1);

    nested->Destroy();
    // Destroy() deletes a child window at once, unlike a top-level one, so the list shrinks from 3
    // to 2 without pumping.
    EXPECT_EQ(panels.size(), 2u);
    EXPECT_TRUE(dialog->GetApplyPass().ApplyAll());
    // No listener exists in this test, so the broadcast leaves no entry.
    EXPECT_EQ(journal, (std::vector<std::string>{"apply direct", "apply holder"}));
}

TEST_F(ApplyPass, APanelOutsideAnyDialogLoadsButIsNeverRegistered)
{
    auto* frame = new wxFrame(nullptr, wxID_ANY, L"No dialog");
    auto* loose = new TestPanel(frame, "loose");
    EXPECT_EQ(loose->GetOwnerPage(), wxID_NONE);
    EXPECT_EQ(loose->GetOwnerBook(), nullptr);
    EXPECT_EQ(FindOwningApplyPass(loose), nullptr);
    pumpUntil([&] { return loose->loads > 0; }, 10);
    EXPECT_EQ(loose->loads, 1);
}

namespace
{
// Lists a make-believe folder whose contents the test sets.
class FakeSelector : public SelectorPanelBase
{
public:
    using SelectorPanelBase::SelectorPanelBase;
    void Apply() override {}
    void LoadFromSettings() override {}
    void RebuildList() override { ++rebuilds; }
    // Returns true when the listing equals the previous one, which lets the base class keep its
    // list. The first call returns false even for equal contents, because listed is still false.
    bool EnumerateFolder() override
    {
        // Has to be worked out before last is overwritten, or each listing would compare equal to
        // itself.
        const bool same = listed && contents == last;
        last = contents;
        listed = true;
        return same;
    }
    std::vector<wxString> contents{L"a.bin"};
    std::vector<wxString> last;
    bool listed = false;
    int rebuilds = 0;
};
} // namespace

TEST_F(ApplyPass, ASelectorRebuildsItsListOnlyWhenTheFolderChanged)
{
    auto* frame = new wxFrame(nullptr, wxID_ANY, L"Selector");
    auto* selector = new FakeSelector(frame);
    selector->Hide();
    // Construction may already have listed the folder, so the count and the listed flag are put
    // back to a known start while the panel is hidden.
    selector->rebuilds = 0;
    selector->listed = false;

    selector->Show();
    EXPECT_EQ(selector->rebuilds, 1) << "no earlier listing: built";
    selector->Hide();
    selector->Show();
    EXPECT_EQ(selector->rebuilds, 1) << "unchanged folder: kept";
    selector->Rescan();
    EXPECT_EQ(selector->rebuilds, 2) << "refresh: always rebuilt";

    // A folder picker inside it changed: listed again, and the event goes on to the parents.
    int reachedFrame = 0;
    frame->Bind(wxEVT_DIRPICKER_CHANGED, [&](wxFileDirPickerEvent&) { ++reachedFrame; });
    // The event is sent from a child of the selector, so it has to climb through the selector to
    // reach the frame.
    auto* child = new wxPanel(selector);
    // Now a.bin and b.bin differ from the remembered a.bin, so the event takes the count from 2 to
    // 3. The second event finds the same two names and leaves it there.
    selector->contents.push_back(L"b.bin");
    wxFileDirPickerEvent changed(wxEVT_DIRPICKER_CHANGED, child, child->GetId(), L"/elsewhere");
    child->GetEventHandler()->ProcessEvent(changed);
    EXPECT_EQ(selector->rebuilds, 3);
    EXPECT_EQ(reachedFrame, 1);
    child->GetEventHandler()->ProcessEvent(changed);
    EXPECT_EQ(selector->rebuilds, 3);
}
