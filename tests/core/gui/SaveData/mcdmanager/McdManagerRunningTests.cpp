// The manager while a game runs: the memory-card component keeps the cards open, so every change
// of a card file waits until the emulation is suspended and the component has closed them.

#include <atomic>
#include <mutex>

#include "McdManagerFixture.h"
#include "System/McdComponent.h"

using namespace McdManagerTest;
using GuiTest::ModalDialogRecorder;

namespace
{
// The fake plug-ins with the real memory-card component: it opens and closes its cards with the
// others, and each step records which of the two port cards exist as files at that moment.
class CardPlugins : public CoreThreadTest::FakePlugins
{
public:
    McdComponentApi* mcd = McdComponentLibrary.NewInstance(8);
    wxString folder;
    std::atomic<int> opens{0};         // completed opens of the component
    std::atomic<bool> slowOpen{false}; // a card open that takes a while, as on a loaded machine

    ~CardPlugins() override { McdComponentLibrary.DeleteInstance(mcd); }

    void Open() override
    {
        FakePlugins::Open();
        record("open");
        if (slowOpen)
            wxMilliSleep(2);
        mcd->McdOpen(mcd, nullptr);
        ++opens;
    }
    void Close() override
    {
        record("close");
        mcd->McdClose(mcd);
        FakePlugins::Close();
    }

    std::vector<std::string> Steps()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_steps;
    }
    void ClearSteps()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_steps.clear();
    }

private:
    void record(const char* step)
    {
        std::string text = step;
        for (uint slot = 0; slot < 2; ++slot)
            text += wxFileExists(folder + L"/" + FileMcd_GetDefaultName(slot)) ? " card" : " none";
        std::lock_guard<std::mutex> lock(m_lock);
        m_steps.push_back(text);
    }

    std::mutex m_lock;
    std::vector<std::string> m_steps;
};

class McdManagerRunning : public McdManagerFixture
{
protected:
    CardPlugins cards;

    void SetUp() override
    {
        McdManagerFixture::SetUp();
        corePlugins = &cards; // in place of the plain fakes, which the fixture puts back
        cards.folder = folder;
    }

    void startMachine()
    {
        thread.Resume();
        ASSERT_TRUE(CoreThreadTest::waitFor(
            [&] { return thread.GetExecutionMode() == SysSuspendableThread::Running; }));
        ASSERT_TRUE(CoreThreadTest::NextSlice());
    }
    // Running again, with the cards reopened.
    bool running()
    {
        return CoreThreadTest::waitFor(
            [&]
            {
                const std::vector<std::string> steps = cards.Steps();
                return thread.GetExecutionMode() == SysSuspendableThread::Running && !steps.empty() &&
                       steps.back().compare(0, 4, "open") == 0;
            });
    }
};
} // namespace

TEST_F(McdManagerRunning, CardsChangeOnlyWhileTheComponentHasThemClosed)
{
    writeFile(cardPath(0), signedCard("zero"));
    appConfig->Mcd[0].Enabled = true;
    openManager();
    startMachine();
    EXPECT_EQ(cards.mcd->McdIsPresent(cards.mcd, 0, 0), 1);

    // The swap renames slot 0's open card: closed first, reopened under the new name after.
    cards.ClearSteps();
    EXPECT_EQ(list().DropCard(0, 1, wxDragMove), wxDragMove);
    ASSERT_TRUE(running());
    EXPECT_EQ(cards.Steps(), (std::vector<std::string>{"close card none", "open none card"}));
    EXPECT_EQ(cardBytes(1), signedCard("zero"));

    // The delete of a card in use waits for the close too.
    writeFile(cardPath(0), signedCard("again"));
    clickDialog(wxID_REFRESH);
    cards.ClearSteps();
    {
        ModalDialogRecorder dialogs({wxID_YES});
        selectRow(0);
        click(list().GetCreateDeleteButton());
        EXPECT_EQ(dialogs.Records().size(), 1u);
    }
    ASSERT_TRUE(running());
    const std::vector<std::string> steps = cards.Steps();
    ASSERT_GE(steps.size(), 2u);
    EXPECT_EQ(steps[0], "close card card");
    EXPECT_EQ(steps[1], "open none card");
    // Still enabled in the settings, the slot gets a blank card when the game resumes, and the
    // list shows it.
    EXPECT_EQ(cardBytes(0), std::string(StandardCardBytes, '\xFF'));
    settle();
    EXPECT_EQ(cell(0, 1), L"Enabled");
    EXPECT_EQ(cell(0, 3), L"No");

    // Applying stores the flags with the machine suspended and resumes it.
    cards.ClearSteps();
    clickDialog(wxID_APPLY);
    ASSERT_TRUE(running());
    EXPECT_TRUE(appConfig->Mcd[0].Enabled);
    ASSERT_GE(cards.Steps().size(), 2u);
    EXPECT_EQ(cards.Steps()[0].substr(0, 5), "close");
}

// The component reads the card settings as the emulation thread resumes: a scope that ends has
// seen the cards opened, so the settings written right after it never meet that read.
TEST_F(McdManagerRunning, SettingsWrittenRightAfterAScopeEndsMeetNoCardOpen)
{
    for (const char* name : {"a", "b"})
        writeFile(folder + wxString::Format(L"/%s.ps2", name), signedCard(name));
    appConfig->Mcd[0].Enabled = true;
    appConfig->Mcd[0].Filename = wxFileName(L"a.ps2");
    startMachine();
    cards.slowOpen = true;
    for (int round = 0; round < 40; ++round)
    {
        const char* name = round % 2 ? "a" : "b";
        const int opens = cards.opens;
        {
            CoreSuspendScope closed;
            appConfig->Mcd[0].Filename = wxFileName(wxString::Format(L"%s.ps2", name));
            closed.AllowResume();
        }
        ASSERT_EQ(cards.opens, opens + 1) << "round " << round;
        // The card named when the scope ended is the one in use.
        u8 head[29] = {};
        ASSERT_EQ(cards.mcd->McdRead(cards.mcd, 0, 0, head, 0, sizeof(head)), 1);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(head), sizeof(head)),
                  std::string("Sony PS2 Memory Card Format ") + name);
        // The settings change on at once, as the GUI goes on.
        appConfig->Mcd[0].Filename = wxFileName(L"elsewhere/with/a/longer/name.ps2");
        appConfig->Folders.Set(FolderIndex_MemoryCards, folder + L"/../" + wxFileName(folder).GetFullName(),
                               false);
    }
}
