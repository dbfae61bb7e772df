// The EE and IOP back ends changed in the emulation settings while a guest runs: the settings'
// apply pauses the machine, the resume chooses and resets the back ends the settings name, and
// the guest goes on from where it was, without a reset.

#include <string>

#include "App/AppConfig.h"
#include "RunningGuestFixture.h"
#include "cpudetect.h"

namespace
{
struct BackEnds
{
    const char* name;
    bool eeRecompiler;
    bool iopRecompiler;

    bool installed() const
    {
        return eeCpu == (eeRecompiler ? &::eeRecompiler : &eeInterpreter) &&
               iopCpu == (iopRecompiler ? &::iopRecompiler : &iopInterpreter);
    }
};

class CoreStatusLog : public EventListener_CoreThread
{
public:
    int resets = 0;

protected:
    void DispatchEvent(const CoreThreadStatus& status) override { resets += status == CoreThread_Reset; }
};

class BackEndApplyMachineTest : public RunningGuestTest
{
protected:
    void SetUp() override
    {
        // As the application's start-up does: the EE recompiler reserves only on an identified host.
        hostCpuInfo.Identify();
        RunningGuestTest::SetUp();
        ASSERT_FALSE(appCpuProviderPack->GetEeRecError());
        ASSERT_FALSE(appCpuProviderPack->GetIopRecError());
    }

    // The settings as the settings dialog's apply leaves them: the record changed, then applied.
    static void apply(const BackEnds& b)
    {
        appConfig->EmuOptions = emuConfig;
        appConfig->EmuOptions.Cpu.Recompiler.EnableEE = b.eeRecompiler;
        appConfig->EmuOptions.Cpu.Recompiler.EnableIOP = b.iopRecompiler;
        ApplyAppSettings(nullptr);
    }

    // Whether the back ends are installed, read while the machine is parked.
    static bool parkedWith(const BackEnds& b)
    {
        appCoreThread().Suspend(true);
        const bool installed = b.installed();
        appCoreThread().Resume();
        return installed;
    }
};
} // namespace

TEST_F(BackEndApplyMachineTest, EachChangeOfTheCpuBackEndsTakesEffectAndTheGuestGoesOn)
{
    // Every change of one processor's back end, and of both at once.
    const BackEnds steps[] = {
        {"both interpreters", false, false}, {"the EE recompiler", true, false},
        {"both recompilers", true, true},    {"the IOP recompiler", false, true},
        {"both interpreters", false, false}, {"both recompilers", true, true},
        {"both interpreters", false, false},
    };
    ASSERT_NO_FATAL_FAILURE(runGuest());
    CoreStatusLog status;
    u32 marker = 0x5AFE0000;
    for (const BackEnds& b : steps)
    {
        SCOPED_TRACE(b.name);
        setEeWord(Marker, ++marker);
        const u32 vsyncs = eeWord(VsyncCounter);
        apply(b);
        EXPECT_TRUE(GuiTest::pumpUntil([&] { return eeWord(VsyncCounter) > vsyncs + 4; }))
            << "the guest stopped";
        EXPECT_TRUE(parkedWith(b));
        EXPECT_TRUE(coreThread->IsExecuting());
        EXPECT_EQ(eeWord(Marker), marker) << "the machine did not go on from where it was";
    }
    GuiTest::app().ProcessPendingEvents();
    EXPECT_EQ(status.resets, 0);
}
