// The entry point of the GUI test programs: the library is started once, without a main loop, and
// the tests pump its events themselves.

#include <cstdlib>

#include <gtest/gtest.h>
#include <wx/init.h>
#include <wx/modalhook.h>

#include "GuiTestHarness.h"

wxModalDialogHook& guiTestModalHook();

namespace
{
// A failed library assertion fails the test; it must never open its dialog.
void failAssertion(const wxString& file, int line, const wxString& func, const wxString& cond,
                   const wxString& msg)
{
    ADD_FAILURE() << "wx assertion at " << file.utf8_str() << ":" << line << " in " << func.utf8_str() << ": "
                  << cond.utf8_str() << " " << msg.utf8_str();
}

class GuiEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        wxSetAssertHandler(failAssertion);
        if (!getenv("DISPLAY"))
            GTEST_FAIL() << "no X display: GUI tests run through scripts/run-gui-test.sh";
        auto* app = new GuiTestApp;
        wxApp::SetInstance(app);
        static int argc = 1;
        static char name[] = "gui_tests";
        static char* argv[] = {name, nullptr};
        ASSERT_TRUE(wxEntryStart(argc, argv)) << "the GUI library did not start";
        m_started = true;
        wxSetAssertHandler(failAssertion);
        // The application base only; the program's own start-up is not part of these tests.
        ASSERT_TRUE(app->wxAppWithHelpers::OnInit());
        wxInitAllImageHandlers();
        guiTestModalHook().Register();
    }

    void TearDown() override
    {
        if (!m_started)
            return;
        guiTestModalHook().Unregister();
        wxTheApp->OnExit();
        wxEntryCleanup();
    }

private:
    bool m_started = false;
};
} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new GuiEnvironment);
    return RUN_ALL_TESTS();
}
