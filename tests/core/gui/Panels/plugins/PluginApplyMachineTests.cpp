// Applying a new GS from the plug-in page while a guest runs: the machine is paused and asked
// about, frozen into memory, suspended while every plug-in is shut down, unloaded, loaded and
// initialised again, thawed into the new set and resumed with its state intact. A process of its
// own: the guest memories sit at their fixed bases.

#include <algorithm>
#include <cstring>
#include <fstream>

#include <wx/fileconf.h>

#define KITLOG_CXX_HELPERS
#include "plugins/KitLog.h"
#include "App/AppCorePlugins.h"
#include "App/AppCoreThread.h"
#include "Hw/Counters.h"
#include "GS/MTGS.h"
#include "Memory/Memory.h"
#include "PluginSelectorTestSupport.h"
#include "RunningGuestFixture.h"
#include "IOP/R3000ACpuProvider.h"
#include "EE/R5900CpuProvider.h"
#include "System/CpuProviderPack.h"
#include "core/guest/GuestProgram.h"
#include "core/machine/MachineFixture.h"

using namespace PluginPageTest;
using GuiTest::app;
using GuiTest::ModalDialogRecorder;
using GuiTest::pumpUntil;

namespace
{
template <typename Listener, typename Code>
class StatusLog : public Listener
{
public:
    std::vector<int> codes;

protected:
    void DispatchEvent(const Code& status) override { codes.push_back(status); }
};
using PluginStatusLog = StatusLog<EventListener_Plugins, PluginEventType>;
using CoreStatusLog = StatusLog<EventListener_CoreThread, CoreThreadStatus>;

bool contains(const std::vector<int>& codes, const std::vector<int>& inOrder)
{
    auto at = codes.begin();
    for (int code : inOrder)
    {
        at = std::find(at, codes.end(), code);
        if (at == codes.end())
            return false;
        ++at;
    }
    return true;
}

// Positions of the kit's calls that start with the text.
std::vector<size_t> callsAt(const std::vector<std::string>& calls, const std::string& text)
{
    std::vector<size_t> at;
    for (size_t i = 0; i < calls.size(); ++i)
        if (calls[i].compare(0, text.size(), text) == 0)
            at.push_back(i);
    return at;
}

class PluginApplyMachineTest : public RunningGuestTest
{
protected:
    // A library of its own, and a second copy to switch to.
    wxString gsLibrary() override
    {
        folder.Copy("kit_gs", "kit_gs_second");
        return folder.Copy("kit_gs", "kit_gs_first");
    }

    void chooseSecondGs(PageFrame& page)
    {
        ASSERT_TRUE(page.Show());
        ASSERT_EQ(selected(*page.panel, PluginId_GS), "Kit GS 2.3.1 [kit_gs_first]");
        ASSERT_TRUE(choose(*page.panel, PluginId_GS, "kit_gs_second"));
    }
};
} // namespace

TEST_F(PluginApplyMachineTest, ANewGsTakesOverTheRunningGuestFromItsFrozenState)
{
    ASSERT_NO_FATAL_FAILURE(runGuest());
    PageFrame page;
    ASSERT_NO_FATAL_FAILURE(chooseSecondGs(page));

    setEeWord(Marker, 0x5AFE5AFE);
    const u32 vsyncsBefore = eeWord(VsyncCounter);
    const u32 fieldsBefore = frameNumber;
    PluginStatusLog pluginStatus;
    CoreStatusLog coreStatus;
    kitReset();
    ModalDialogRecorder recorder({wxID_NONE, wxID_OK}); // the waiting dialog runs; OK to the question
    page.panel->Apply();

    ASSERT_EQ(recorder.Records().size(), 2u);
    EXPECT_EQ(recorder.Records()[0].className, L"ApplyPluginsDialog");
    EXPECT_EQ(recorder.Records()[1].title, L"Shutdown PS2 virtual machine?");
    EXPECT_EQ(corePlugins->SysCorePlugins::GetName(PluginId_GS), L"Kit GS");
    EXPECT_TRUE(AppConfig::IsConfiguredFile(PluginId_GS, folder.File(L"kit_gs_second.so")));

    // The old GS saved its state while the set was open; the new one was handed those bytes after
    // the whole set was shut down and initialised again. (The load first keeps the machine it
    // replaces, the new GS's state too, to put back should the load fail.)
    const std::vector<std::string> calls = kitCalls();
    const std::vector<size_t> saves = callsAt(calls, "GSfreeze 1");
    const std::vector<size_t> loads = callsAt(calls, "GSfreeze 0");
    const std::vector<size_t> shutdowns = callsAt(calls, "GSshutdown");
    const std::vector<size_t> inits = callsAt(calls, "GSinit");
    ASSERT_FALSE(saves.empty());
    ASSERT_EQ(loads.size(), 1u);
    ASSERT_FALSE(shutdowns.empty());
    ASSERT_FALSE(inits.empty());
    EXPECT_EQ(std::count_if(saves.begin(), saves.end(), [&](size_t at) { return at < shutdowns[0]; }), 1);
    EXPECT_LT(shutdowns[0], inits[0]);
    EXPECT_LT(inits[0], loads[0]);
    size_t size = 0;
    const auto* saved = static_cast<const unsigned char*>(kitCallData(int(saves[0]), &size));
    ASSERT_NE(saved, nullptr);
    EXPECT_NE(size, 0u);
    EXPECT_EQ(std::vector<unsigned char>(saved, saved + size), kitLastData("GSfreeze 0"));

    // The machine went on from where it was: no reset, memory and counters kept, and it runs again.
    EXPECT_TRUE(pumpUntil([&] { return eeWord(VsyncCounter) > vsyncsBefore + 4; }));
    EXPECT_EQ(eeWord(Marker), 0x5AFE5AFEu);
    EXPECT_GE(frameNumber, fieldsBefore);
    EXPECT_TRUE(coreThread->IsExecuting());
    EXPECT_TRUE(pumpUntil(
        [&] {
            return contains(coreStatus.codes, {CoreThread_Suspended, CoreThread_Resumed});
        }));
    EXPECT_EQ(std::count(coreStatus.codes.begin(), coreStatus.codes.end(), int(CoreThread_Reset)), 0);
    EXPECT_TRUE(pumpUntil(
        [&]
        {
            return contains(pluginStatus.codes, {CorePlugins_Shutdown, CorePlugins_Unloaded,
                                                 CorePlugins_Loaded, CorePlugins_Init});
        }));
}

TEST_F(PluginApplyMachineTest, CancellingTheQuestionKeepsTheRunningSetAndRefusesQuietly)
{
    ASSERT_NO_FATAL_FAILURE(runGuest());
    PageFrame page;
    ASSERT_NO_FATAL_FAILURE(chooseSecondGs(page));
    kitReset();
    ModalDialogRecorder recorder({wxID_NONE, wxID_CANCEL});
    try
    {
        page.panel->Apply();
        ADD_FAILURE() << "applied after a cancel";
    }
    catch (const Exception::CannotApplySettings& ex)
    {
        EXPECT_FALSE(ex.IsVerbose);
        EXPECT_NE(
            ex.DiagMsg().Find(L"Cannot apply settings: canceled by user because plugins changed while the "
                              L"emulation state was active."),
            wxNOT_FOUND)
            << ex.DiagMsg().utf8_string();
    }
    EXPECT_EQ(recorder.Records().size(), 2u);
    const std::vector<std::string> calls = kitCalls();
    EXPECT_TRUE(callsAt(calls, "GSshutdown").empty());
    EXPECT_TRUE(callsAt(calls, "GSfreeze").empty());
    EXPECT_TRUE(AppConfig::IsConfiguredFile(PluginId_GS, folder.File(L"kit_gs_second.so")))
        << "the settings are the apply pass's to restore";
    EXPECT_TRUE(corePlugins->AreLoaded());
}

TEST_F(PluginApplyMachineTest, ASilencedQuestionTakesItsStoredAnswerAndTheSwapRunsWithoutAsking)
{
    const wxString ini = folder.File(L"silenced.ini");
    wxConfigBase* saved = wxConfigBase::Set(
        new wxFileConfig(wxEmptyString, wxEmptyString, ini, wxEmptyString, wxCONFIG_USE_LOCAL_FILE));
    wxConfigBase::Get(false)->Write(L"/PopupDisablers/PluginSelector.ConfirmShutdown", L"disabled,ok");

    ASSERT_NO_FATAL_FAILURE(runGuest());
    PageFrame page;
    ASSERT_NO_FATAL_FAILURE(chooseSecondGs(page));
    setEeWord(Marker, 0x0DDBA11u);
    kitReset();
    {
        ModalDialogRecorder recorder({wxID_NONE}); // only the waiting dialog
        page.panel->Apply();
        EXPECT_EQ(recorder.Records().size(), 1u);
    }
    EXPECT_EQ(callsAt(kitCalls(), "GSfreeze 0").size(), 1u);
    EXPECT_TRUE(pumpUntil([] { return coreThread->IsExecuting(); }));
    EXPECT_EQ(eeWord(Marker), 0x0DDBA11u);
    delete wxConfigBase::Set(saved);
}
