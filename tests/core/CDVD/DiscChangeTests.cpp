// Disc changes reach the game's identity only on the emulation thread: at once when reported
// there, at the next vertical sync when reported from a source's own thread.

#include "Boot/ElfLoader.h"
#include "CDVD/DiscSource.h"
#include "core/CDVD/IsoImageFixture.h"
#include "core/System/CoreThreadTestSupport.h"

using namespace CoreThreadTest;

namespace
{
class DiscChangeTest : public CoreThreadFixture
{
protected:
    TestCoreThread thread;
    SysCoreThread* m_savedThread = nullptr;
    CdvdSourceApi* m_savedSource = nullptr;
    TempFolder m_folder;

    // A disc whose boot file is a game ELF, so that every identification sets lastElfName.
    void SetUp() override
    {
        CoreThreadFixture::SetUp();
        m_savedThread = coreThread;
        m_savedSource = cdvdSource;
        coreThread = &thread;
        IsoFixture::Tree tree;
        tree.files["SYSTEM.CNF"] = "BOOT2 = cdrom0:\\SLUS_123.45;1\r\n";
        tree.files["SLUS_123.45"] =
            IsoFixture::readFile(wxString::FromUTF8(TAVRO_GUEST_DIR "/boot_game.elf"));
        ASSERT_FALSE(IsoFixture::makeIso(m_folder, tree, "", "disc").empty());
        cdvdSetSource(CdvdSrc_Iso);
        cdvdSourceFileName[CdvdSrc_Iso] = m_folder / L"disc.iso";
        ASSERT_TRUE(cdvdOpenDisc());
        lastElfName.clear();
    }

    void TearDown() override
    {
        FakeBackEnd::onField = nullptr;
        thread.Cancel();
        cdvdSource->close();
        cdvdSetSource(CdvdSrc_NoDisc);
        coreThread = m_savedThread;
        cdvdSource = m_savedSource;
        cdvdCachedDiscType = -1;
        lastElfName.clear();
        CoreThreadFixture::TearDown();
    }
};
} // namespace

TEST_F(DiscChangeTest, IdentityIsReloadedOnlyOnTheEmulationThread)
{
    // What the emulation thread found identified right after each step of its own.
    wxString identifiedOnCore;
    std::atomic<int> step{0};
    FakeBackEnd::onField = [&]
    {
        if (step == 1)
        {
            cdvdCachedDiscType = 0x55;
            cdvdNewDiscCallback();
            identifiedOnCore = lastElfName;
            lastElfName.clear();
            step = 2;
        }
        else if (step == 3)
        {
            thread.OnVsyncStart();
            identifiedOnCore = lastElfName;
            step = 4;
        }
    };
    thread.Resume();
    ASSERT_TRUE(NextSlice());

    // Reported from inside the emulation: taken at once, the type detected again.
    const wxString bootFile = L"cdrom0:\\SLUS_123.45;1";
    step = 1;
    ASSERT_TRUE(waitFor([&] { return step == 2; }));
    EXPECT_EQ(identifiedOnCore, bootFile);
    EXPECT_EQ(cdvdCachedDiscType, CdvdDisc_Ps2Cd);

    // Reported from elsewhere: it waits for the emulation thread's next vertical sync.
    identifiedOnCore.clear();
    cdvdNewDiscCallback();
    EXPECT_TRUE(lastElfName.empty()) << "not identified on the reporting thread";
    step = 3;
    ASSERT_TRUE(waitFor([&] { return step == 4; }));
    EXPECT_EQ(identifiedOnCore, bootFile);
}
