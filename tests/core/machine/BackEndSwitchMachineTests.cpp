// The machine moves between CPU back ends in the middle of a run: a state taken on one choice of
// back ends and thawed on another, and a change of the emulation settings while the machine is
// parked, both run the synthetic ROM on to its end with the same results.
//
// The back ends do not agree on cycles (each recompiler charges a block's cycles at its end), so
// the end states compared are what the guest and the plug-ins see: where each processor ended,
// the IOP's answer in EE memory, the GS packets, the fields and the console text. The vsync
// interrupts the EE counted depend on when it enabled them and are only checked for their range.
// The ROM's exchange and packet end within the first field, before the first place the machine
// parks: what runs across a change is the EE's count of vsync interrupts to its line of five,
// both processors' idle loops and the fields' vsyncs at the GS.

#include <algorithm>
#include <string>
#include <vector>

#include "MachineBootFixture.h"
#include "System/Config.h"
#include "System/CpuProviderPack.h"

namespace
{
enum class Cpu
{
    Interpreter,
    Recompiler,
};

// One choice of the settings' CPU back ends. The vector units keep what the run's settings give
// them; a field for each joins here when their recompilers are offered.
struct BackEnds
{
    const char* name;
    Cpu ee;
    Cpu iop;

    void applyTo(RecompilerConfig& rec) const
    {
        rec.EnableEE = ee == Cpu::Recompiler;
        rec.EnableIOP = iop == Cpu::Recompiler;
    }
    bool installed() const
    {
        return eeCpu == (ee == Cpu::Recompiler ? &eeRecompiler : &eeInterpreter) &&
               iopCpu == (iop == Cpu::Recompiler ? &iopRecompiler : &iopInterpreter);
    }
};

constexpr BackEnds Combinations[] = {
    {"both interpreters", Cpu::Interpreter, Cpu::Interpreter},
    {"the EE recompiler", Cpu::Recompiler, Cpu::Interpreter},
    {"the IOP recompiler", Cpu::Interpreter, Cpu::Recompiler},
    {"both recompilers", Cpu::Recompiler, Cpu::Recompiler},
};

// What the ROM's run leaves that every back end must agree on.
struct Outcome
{
    u32 eePc = 0;
    u32 iopPc = 0;
    std::vector<u32> answer;
    std::vector<std::vector<u8>> packets;
    int vsyncCalls = 0;
    std::vector<std::wstring> lines;
};

// The ROM's console lines, in order.
const wchar_t* const RomLines[] = {L"IOP: answer sent", L"EE: the IOP answered", L"EE: a wrong answer",
                                   L"EE: packet sent", L"EE: 5 vsyncs"};

class BackEndSwitchTest : public MachineBootTest
{
protected:
    // A state early in the run, taken on the run's own back ends.
    static constexpr u32 StartField = 1;
    std::vector<u8> start;

    void SetUp() override
    {
        // The EE recompiler reserves only on an identified host, and the pack is built once.
        if (!hostCpuInfo.identified)
            hostCpuInfo.Identify();
        MachineBootTest::SetUp();
        ASSERT_FALSE(appCpuProviderPack->GetEeRecError())
            << "the EE recompiler did not reserve (a pack built before the host was identified: run the test "
               "alone or with TAVRO_EE_BACK_END=recompiler)";
        ASSERT_FALSE(appCpuProviderPack->GetIopRecError()) << "the IOP recompiler did not reserve";
        ASSERT_TRUE(thread.RunToField(StartField, waitFor));
        start = freezeMachine();
    }

    void TearDown() override
    {
        // The run's own back ends again, as the fixture checks them.
        emuConfig.Cpu = savedConfig.Cpu;
        chooseVuBackEndOfTheRun(emuConfig.Cpu.Recompiler);
        resetCpuProviders();
        MachineBootTest::TearDown();
        // With the host identified here, the default settings would put the EE of the later tests
        // of this process on its recompiler: they stay where the run's choice puts them.
        if (!onRecompiler())
            emuConfig.Cpu.Recompiler.EnableEE = false;
    }

    // Changes the settings as the settings dialog does: through the apply pass, while parked.
    void choose(const BackEnds& b)
    {
        EmuCoreConfig config = emuConfig;
        b.applyTo(config.Cpu.Recompiler);
        thread.ApplySettings(config);
    }

    // Where the kit's and the console's records stand, so that an outcome counts only what follows.
    struct Mark
    {
        size_t kit;
        size_t console;
        u32 field;
    };
    static Mark mark() { return {kitCalls().size(), calls().size(), frameNumber}; }

    static Outcome outcomeSince(const Mark& from)
    {
        Outcome o;
        o.eePc = cpuRegs.pc;
        o.iopPc = iopRegs.pc;
        for (u32 i = 0; i < 8; ++i)
            o.answer.push_back(eeWord(0x30000 + 4 * i));
        const std::vector<std::string> kit = kitCalls();
        for (size_t i = from.kit; i < kit.size(); ++i)
        {
            if (kit[i].compare(0, 13, "GSgifTransfer") == 0)
            {
                size_t size = 0;
                const u8* data = static_cast<const u8*>(kitCallData(int(i), &size));
                o.packets.emplace_back(data, data + size);
            }
            o.vsyncCalls += kit[i].compare(0, 7, "GSvsync") == 0;
        }
        for (size_t i = from.console; i < calls().size(); ++i)
            for (const wchar_t* line : RomLines)
                if (calls()[i].text.find(line) != std::wstring::npos)
                    o.lines.push_back(line);
        return o;
    }

    // Runs from the state to the ROM's end and gives what the run left: where both processors end,
    // the IOP's answer and a vsync at the GS plug-in per field, checked here, and what else it gave
    // the plug-ins and the console.
    Outcome runToTheEnd(const std::vector<u8>& state)
    {
        thawMachine(state);
        const Mark from = mark();
        EXPECT_TRUE(thread.RunToField(Fields, waitFor)) << "field " << frameNumber;
        const Outcome o = outcomeSince(from);
        EXPECT_EQ(o.eePc, rom["ee_done"]) << std::hex << o.eePc;
        EXPECT_EQ(o.iopPc, rom["iop_done"]) << std::hex << o.iopPc;
        for (u32 i = 0; i < 8; ++i)
            EXPECT_EQ(o.answer[i], ~eeWord(0x20020 + 4 * i)) << i;
        EXPECT_EQ(o.vsyncCalls, int(Fields - from.field));
        return o;
    }

    // The same results as the reference run, whatever the back ends' cycles.
    void expectTheSameEnd(const Outcome& got, const Outcome& reference) const
    {
        EXPECT_EQ(frameNumber, Fields);
        EXPECT_EQ(got.eePc, reference.eePc) << std::hex << got.eePc;
        EXPECT_EQ(got.iopPc, reference.iopPc) << std::hex << got.iopPc;
        EXPECT_EQ(got.answer, reference.answer);
        EXPECT_EQ(got.packets, reference.packets);
        EXPECT_EQ(got.vsyncCalls, reference.vsyncCalls);
        EXPECT_EQ(got.lines, reference.lines);
        const u32 vsyncs = eeWord(0x50000);
        EXPECT_GE(vsyncs, 5u);
        EXPECT_LE(vsyncs, Fields + 1);
    }
};

// A state taken after a field on each choice and thawed on every other runs on to the end that
// the same state thawed on its own choice reaches; thawed, it freezes to the state's bytes.
TEST_F(BackEndSwitchTest, AStateTakenOnOneChoiceOfBackEndsRunsOnOnEveryOther)
{
    for (const BackEnds& taken : Combinations)
    {
        choose(taken);
        thawMachine(start);
        ASSERT_TRUE(thread.RunToField(StartField + 1, waitFor)) << taken.name;
        ASSERT_TRUE(taken.installed()) << taken.name;
        const std::vector<u8> state = freezeMachine();
        const Outcome onItsOwn = runToTheEnd(state);
        for (const BackEnds& thawed : Combinations)
        {
            if (&thawed == &taken)
                continue;
            SCOPED_TRACE(std::string("taken on ") + taken.name + ", thawed on " + thawed.name);
            choose(thawed);
            thawMachine(state);
            EXPECT_TRUE(thawed.installed());
            EXPECT_TRUE(freezeMachine() == state) << "thawed, then frozen again";
            const Outcome got = runToTheEnd(state);
            EXPECT_TRUE(thawed.installed());
            expectTheSameEnd(got, onItsOwn);
        }
    }
}

// A change of back ends while the machine is parked mid-run takes effect at the resume, through
// the apply pass and the reset of the back ends, and the machine runs on; then back again. It
// ends as the run that stays on the first choice does.
TEST_F(BackEndSwitchTest, ChangingTheBackEndsInTheSettingsMidRunLetsTheMachineGoOn)
{
    for (const BackEnds& before : Combinations)
    {
        choose(before);
        const Outcome staying = runToTheEnd(start);
        for (const BackEnds& after : Combinations)
        {
            if (&before == &after)
                continue;
            SCOPED_TRACE(std::string("from ") + before.name + " to " + after.name);
            choose(before);
            thawMachine(start);
            const Mark from = mark();
            ASSERT_TRUE(thread.RunToField(StartField + 2, waitFor));
            EXPECT_TRUE(before.installed());
            choose(after);
            ASSERT_TRUE(thread.RunToField(StartField + 4, waitFor));
            EXPECT_TRUE(after.installed()) << "the change took no effect";
            choose(before);
            ASSERT_TRUE(thread.RunToField(Fields, waitFor)) << "field " << frameNumber;
            EXPECT_TRUE(before.installed()) << "the change back took no effect";
            const Outcome got = outcomeSince(from);
            EXPECT_EQ(got.vsyncCalls, int(Fields - StartField));
            expectTheSameEnd(got, staying);
        }
    }
}
} // namespace
