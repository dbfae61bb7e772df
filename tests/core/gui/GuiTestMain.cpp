// The entry point of the GUI test programs: the library is started once, without a main loop, and
// the tests pump its events themselves.

#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>
#include <wx/init.h>
#include <wx/modalhook.h>

#include "GuiTestHarness.h"
#include "common/src/Utilities/WxTestSupport.h"

namespace
{
class GuiEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // A failed library assertion fails the test; it must never open its dialog.
        m_assertsFail = std::make_unique<WxAssertsFail>();
        if (!getenv("DISPLAY"))
            GTEST_FAIL() << "no X display: GUI tests run through scripts/run-gui-test.sh";
        auto* app = new GuiTestApp;
        wxApp::SetInstance(app);
        static int argc = 1;
        static char name[] = "gui_tests";
        static char* argv[] = {name, nullptr};
        ASSERT_TRUE(wxEntryStart(argc, argv)) << "the GUI library did not start";
        m_started = true;
        // The application base only; the program's own start-up is not part of these tests.
        ASSERT_TRUE(app->wxAppWithHelpers::OnInit());
        wxInitAllImageHandlers();
        GuiTest::modalDialogHook().Register();
    }

    void TearDown() override
    {
        if (!m_started)
            return;
        GuiTest::modalDialogHook().Unregister();
        wxTheApp->OnExit();
        wxEntryCleanup();
        m_assertsFail.reset();
    }

private:
    bool m_started = false;
    std::unique_ptr<WxAssertsFail> m_assertsFail;
};
} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new GuiEnvironment);
    return RUN_ALL_TESTS();
}
