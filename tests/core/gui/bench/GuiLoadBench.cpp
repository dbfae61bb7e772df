// Prints how busy the GUI thread is while a machine runs: the application's windows as a user has
// them (main window, a visible program log, the GS window opened by the GS plug-in), the whole
// machine on the interpreters booted from the machine boot test's ROM over the test plug-in kit,
// the frame limiter on, the pointer resting on the log window. The GUI thread runs the library's own main
// loop for the measured seconds; its CPU time over that span, and the events it handled by type, are
// reported. Not a test: run it by hand, headless, on a quiet machine:
//
//     [GUI_LOAD_BENCH_SECONDS=N] scripts/run-gui-test.sh build/test/tests/core/gui/gui_load_bench
//
// It fails (exit status 1) when the GUI thread used more than 5% of a core.

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <wx/evtloop.h>
#include <wx/timer.h>

#include "App/AppCorePlugins.h"
#include "App/AppCoreThread.h"
#include "core/guest/GuestProgram.h"
#include "core/machine/MachineFixture.h"
#include "EE/R5900CpuProvider.h"
#include "GS/MTGS.h"
#include "Hw/Counters.h"
#include "IOP/R3000ACpuProvider.h"
#include "Memory/Memory.h"
#include "Panels/plugins/PluginSelectorTestSupport.h"
#include "System/CpuProviderPack.h"
#include "Windows/ConsoleLogger.h"

using namespace PluginPageTest;
using GuiTest::app;
using GuiTest::pumpUntil;

namespace
{
constexpr double MaxLoad = 0.05;         // of one core
constexpr u32 VsyncCounter = 0x00050000; // the guest's count of vsync interrupts

double seconds = 10;

u32 eeWord(u32 address)
{
    u32 value;
    std::memcpy(&value, eeMemoryBase + EeBlock::RamOffset + address, 4);
    return value;
}

double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

double wallSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Counts every event the GUI thread dispatches, by type.
class EventCounter : public wxEventFilter
{
public:
    std::map<wxEventType, long> counts;
    EventCounter() { wxEvtHandler::AddFilter(this); }
    ~EventCounter() override { wxEvtHandler::RemoveFilter(this); }
    int FilterEvent(wxEvent& event) override
    {
        ++counts[event.GetEventType()];
        return Event_Skip;
    }
};

// The library's names of the event types seen most.
const char* eventName(wxEventType type)
{
    static const std::map<wxEventType, const char*> names = {
        {wxEVT_IDLE, "idle"},           {wxEVT_TIMER, "timer"},
        {wxEVT_PAINT, "paint"},         {wxEVT_ERASE_BACKGROUND, "erase background"},
        {wxEVT_SIZE, "size"},           {wxEVT_MOVE, "move"},
        {wxEVT_UPDATE_UI, "update ui"}, {wxEVT_SET_CURSOR, "set cursor"},
        {wxEVT_MOTION, "mouse motion"}, {wxEVT_NC_PAINT, "nc paint"},
        {wxEVT_TEXT, "text"},           {wxEVT_SCROLLWIN_BOTTOM, "scroll bottom"},
        {wxEVT_MENU, "menu"},
    };
    const auto found = names.find(type);
    return found == names.end() ? nullptr : found->second;
}
} // namespace

TEST(GuiLoadBench, GuiThreadWhileAMachineRuns)
{
    SettingsScope settings;
    PluginFolder folder{L"plugins"};
    GuestProgram rom{TAVRO_MACHINE_ROM_DIR, "machine_rom"};
    ASSERT_FALSE(rom.image.empty());
    settings.UseFolder(folder.Path());
    const char* kinds[PluginId_Count] = {"kit_gs",  "kit_pad", "kit_spu2", "kit_cdvd",
                                         "kit_usb", "kit_fw",  "kit_dev9"};
    for (int pid = 0; pid < PluginId_Count; ++pid)
        settings.Configure(PluginsEnum(pid), folder.Link(kinds[pid]));
    for (AppConfig::McdSlotOptions& card : appConfig->Mcd)
        card.Enabled = false;
    const wxString bios = folder.File(L"bios.bin");
    std::ofstream(bios.utf8_str().data(), std::ios::binary) << machineBiosImage(rom.image);
    appConfig->BaseFilenames.Files[0] = wxFileName(bios);
    appConfig->EmuOptions.EnableFastBoot = false;
    appConfig->EmuOptions.GS.FrameLimitEnable = true;
    appConfig->ProgLogBox.Visible = true;

    app().GetVmMemory();
    static SysCpuProviderPack* pack = new SysCpuProviderPack;
    appCpuProviderPack = pack;
    eeCpu = &eeInterpreter;
    iopCpu = &iopInterpreter;
    corePlugins->SetGsThread(&mtgsThreadLink);
    if (!app().SysExecutorThread.IsRunning())
        app().SysExecutorThread.Start();

    app().OpenMainFrame();
    app().OpenProgramLog();
    // Where a user's pointer may rest: Xvfb keeps it at the middle of the screen.
    ASSERT_TRUE(app().ProgramLog);
    app().ProgramLog->SetSize(
        wxRect(wxGetDisplaySize().x / 2 - 300, wxGetDisplaySize().y / 2 - 200, 600, 400));
    LoadPluginsImmediate();
    ASSERT_TRUE(corePlugins->AreLoaded());
    app().SysExecute(CDVDsrc_NoDisc);
    ASSERT_TRUE(pumpUntil([] { return coreThread->IsExecuting() && eeWord(VsyncCounter) >= 8; }));
    // The start-up's own work (windows appearing, the first log lines) is not the steady state.
    pumpUntil([] { return false; }, 1);

    EventCounter counter;
    wxGUIEventLoop loop;
    wxTimer end;
    end.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { loop.Exit(); });
    end.StartOnce(int(seconds * 1000));
    const u32 fieldsBefore = frameNumber;
    const double wallBefore = wallSeconds();
    const double cpuBefore = threadCpuSeconds();
    loop.Run();
    const double cpu = threadCpuSeconds() - cpuBefore;
    const double wall = wallSeconds() - wallBefore;
    const u32 fields = frameNumber - fieldsBefore;

    const double load = cpu / wall;
    std::printf(
        "GUI thread over %.1f s of a running machine (%u fields, %.1f per second): %.2f%% of a core\n", wall,
        fields, fields / wall, load * 100);
    std::vector<std::pair<long, wxEventType>> byCount;
    long total = 0;
    for (const auto& [type, count] : counter.counts)
    {
        byCount.emplace_back(count, type);
        total += count;
    }
    std::sort(byCount.rbegin(), byCount.rend());
    std::printf("events handled: %.1f per second\n", total / wall);
    for (size_t i = 0; i < byCount.size() && i < 8; ++i)
    {
        const char* name = eventName(byCount[i].second);
        std::printf("  %8.1f/s  %s (type %d)\n", byCount[i].first / wall, name ? name : "other",
                    int(byCount[i].second));
    }
    EXPECT_GT(fields, 0u) << "the machine did not run";
    EXPECT_LT(load, MaxLoad) << "the GUI thread is busy while the machine runs";

    appCoreThread().Cancel(true);
    corePlugins->SysCorePlugins::Shutdown();
    corePlugins->SysCorePlugins::Unload();
    app().ProcessPendingEvents();
    GuiTest::pumpOnce();
}

// The measured span (default 10 s); the harness's own main runs the case.
struct SecondsOption
{
    SecondsOption()
    {
        if (const char* value = std::getenv("GUI_LOAD_BENCH_SECONDS"))
            seconds = std::max(1.0, std::atof(value));
    }
} secondsOption;
