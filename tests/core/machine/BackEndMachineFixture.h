#pragma once

// The synthetic ROM's machine on back ends a test chooses itself through the emulation settings,
// whatever the run's environment says, and what such a run leaves that every back end must agree
// on.
//
// The back ends do not agree on cycles: each CPU recompiler charges a block's cycles at its end,
// and the VU back ends charge a micro program differently, so where a processor stands when an
// event comes differs between them. What is compared is what the guest and the plug-ins see:
// where each processor ended, their registers and memories, the GS packets, the fields and the
// console text. The count of vsync interrupts the EE took depends on when it enabled them (the
// cycles it spent getting there) and is only checked for its range; the word it counts them in
// is left out of the memory compared.

#include <algorithm>
#include <string>
#include <vector>

#include "IOP/IopMemory.h"
#include "MachineBootFixture.h"
#include "System/Config.h"
#include "System/CpuProviderPack.h"
#include "VU/VuRegisters.h"

namespace
{
enum class Cpu
{
    Interpreter,
    Recompiler,
};

enum class Vu
{
    Interpreter,
    MicroVu,
    SuperVu,
};

// The provider the settings put on a vector unit for a choice.
inline const CpuProviderHolder& vuHolder(int unit, Vu vu)
{
    const CpuProviderSet& set = appCpuProviderPack->GetVuProviders();
    switch (vu)
    {
        case Vu::MicroVu:
            return unit == 0 ? set.microVU0 : set.microVU1;
        case Vu::SuperVu:
            return unit == 0 ? set.superVU0 : set.superVU1;
        case Vu::Interpreter:
            break;
    }
    return unit == 0 ? set.interpVU0 : set.interpVU1;
}

// One choice of the settings' back ends, each vector unit on its own.
struct BackEnds
{
    const char* name;
    Cpu ee;
    Cpu iop;
    Vu vu0;
    Vu vu1;

    void applyTo(RecompilerConfig& rec) const
    {
        rec.EnableEE = ee == Cpu::Recompiler;
        rec.EnableIOP = iop == Cpu::Recompiler;
        rec.EnableVU0 = vu0 != Vu::Interpreter;
        rec.EnableVU1 = vu1 != Vu::Interpreter;
        // Unused while the unit's recompiler is off: left as microVU, the default.
        rec.UseMicroVU0 = vu0 != Vu::SuperVu;
        rec.UseMicroVU1 = vu1 != Vu::SuperVu;
    }
    bool installed() const
    {
        return eeCpu == (ee == Cpu::Recompiler ? &eeRecompiler : &eeInterpreter) &&
               iopCpu == (iop == Cpu::Recompiler ? &iopRecompiler : &iopInterpreter) &&
               vu0Cpu == vuHolder(0, vu0).Provider.get() && vu1Cpu == vuHolder(1, vu1).Provider.get();
    }
    bool onSuperVu() const { return vu0 == Vu::SuperVu || vu1 == Vu::SuperVu; }
    // Why the pack could not give this choice (a recompiler that did not reserve), or empty.
    std::string refusal() const
    {
        for (int unit = 0; unit < 2; ++unit)
        {
            const CpuProviderHolder& holder = vuHolder(unit, unit == 0 ? vu0 : vu1);
            if (!holder.Provider)
                return std::string("VU") + char('0' + unit) + " back end did not reserve: " +
                       (holder.Error ? std::string(holder.Error->DiagnosticText().utf8_str())
                                     : "no error kept");
        }
        return {};
    }
};

// The combinations the settings offer that the machine is run on: each CPU on either back end,
// each vector unit on each of its three, and the units apart.
constexpr BackEnds Combinations[] = {
    {"all interpreters", Cpu::Interpreter, Cpu::Interpreter, Vu::Interpreter, Vu::Interpreter},
    {"the EE recompiler", Cpu::Recompiler, Cpu::Interpreter, Vu::Interpreter, Vu::Interpreter},
    {"the IOP recompiler and microVU", Cpu::Interpreter, Cpu::Recompiler, Vu::MicroVu, Vu::MicroVu},
    {"both recompilers and the VU interpreters", Cpu::Recompiler, Cpu::Recompiler, Vu::Interpreter,
     Vu::Interpreter},
    {"all recompilers with microVU", Cpu::Recompiler, Cpu::Recompiler, Vu::MicroVu, Vu::MicroVu},
    {"microVU on VU0, the interpreter on VU1", Cpu::Recompiler, Cpu::Recompiler, Vu::MicroVu,
     Vu::Interpreter},
    {"the interpreter on VU0, microVU on VU1", Cpu::Recompiler, Cpu::Recompiler, Vu::Interpreter,
     Vu::MicroVu},
    {"all recompilers with SuperVU", Cpu::Recompiler, Cpu::Recompiler, Vu::SuperVu, Vu::SuperVu},
    {"the interpreters with SuperVU", Cpu::Interpreter, Cpu::Interpreter, Vu::SuperVu, Vu::SuperVu},
    {"SuperVU on VU0, microVU on VU1", Cpu::Recompiler, Cpu::Recompiler, Vu::SuperVu, Vu::MicroVu},
};

// The combinations on SuperVU or not, those the pack cannot give left out with the first reason.
inline std::vector<const BackEnds*> offeredCombinations(bool superVu, std::string& refused)
{
    std::vector<const BackEnds*> chosen;
    for (const BackEnds& b : Combinations)
    {
        if (b.onSuperVu() != superVu)
            continue;
        const std::string why = b.refusal();
        if (why.empty())
            chosen.push_back(&b);
        else if (refused.empty())
            refused = why;
    }
    return chosen;
}

// What the ROM's run leaves that every back end must agree on. The console lines are kept per
// processor: the order of one processor's line against the other's is a matter of cycles.
struct Outcome
{
    u32 eePc = 0;
    u32 iopPc = 0;
    std::vector<u32> answer;
    std::vector<std::vector<u8>> packets;
    int vsyncCalls = 0;
    std::vector<std::wstring> eeLines;
    std::vector<std::wstring> iopLines;
};

// The ROM's console lines.
const wchar_t* const RomLines[] = {
    L"EE: reset",          L"IOP: reset",      L"IOP: answer sent",          L"EE: the IOP answered",
    L"EE: a wrong answer", L"EE: packet sent", L"EE: VU1 kicked its packet", L"EE: 5 vsyncs"};

// The guest's registers and memories at the end of a run, the vsync count left out.
struct MachineState
{
    std::vector<u8> eeGprs;
    std::vector<u8> iopGprs;
    std::vector<u8> eeRam;
    std::vector<u8> iopRam;
    std::vector<u8> vu1;

    static std::vector<u8> bytes(const void* at, size_t size)
    {
        const u8* p = static_cast<const u8*>(at);
        return std::vector<u8>(p, p + size);
    }
    static MachineState now()
    {
        MachineState s;
        s.eeGprs = bytes(&cpuRegs.GPR, sizeof(cpuRegs.GPR));
        s.iopGprs = bytes(&iopRegs.GPR, sizeof(iopRegs.GPR));
        s.eeRam = bytes(eeMemoryBase + EeBlock::RamOffset, EeBlock::RamSize);
        std::fill_n(s.eeRam.begin() + 0x50000, 4, 0);
        s.iopRam = bytes(iopRamBase, IopBlock::RamSize);
        // VU1's integer and float registers, its data and its program; not its control registers,
        // whose sticky status bits the interpreter and the recompilers gather differently.
        s.vu1 = bytes(VU1.VF, sizeof(VU1.VF));
        const std::vector<u8> vi = bytes(VU1.VI, 16 * sizeof(VU1.VI[0]));
        constexpr size_t Vu1MemorySize = 0x4000;
        const std::vector<u8> mem = bytes(VU1.dataMemory, Vu1MemorySize);
        const std::vector<u8> micro = bytes(VU1.microMemory, Vu1MemorySize);
        for (const std::vector<u8>* part : {&vi, &mem, &micro})
            s.vu1.insert(s.vu1.end(), part->begin(), part->end());
        return s;
    }
};

// The offset of the first byte two images differ at, or their common size.
inline size_t firstDifference(const std::vector<u8>& a, const std::vector<u8>& b)
{
    if (a.size() != b.size())
        return std::min(a.size(), b.size());
    return size_t(std::mismatch(a.begin(), a.end(), b.begin()).first - a.begin());
}

inline void expectTheSameMachine(const MachineState& got, const MachineState& reference)
{
    const struct
    {
        const char* what;
        const std::vector<u8>& got;
        const std::vector<u8>& reference;
    } parts[] = {{"EE registers", got.eeGprs, reference.eeGprs},
                 {"IOP registers", got.iopGprs, reference.iopGprs},
                 {"EE memory", got.eeRam, reference.eeRam},
                 {"IOP memory", got.iopRam, reference.iopRam},
                 {"VU1 registers and memories", got.vu1, reference.vu1}};
    for (const auto& part : parts)
    {
        const size_t at = firstDifference(part.got, part.reference);
        EXPECT_EQ(at, part.reference.size())
            << part.what << ": first difference at byte 0x" << std::hex << at;
    }
}

class BackEndMachineTest : public MachineBootTest
{
protected:
    void SetUp() override
    {
        // The EE recompiler reserves only on an identified host, and the pack is built once.
        if (!hostCpuInfo.identified)
            hostCpuInfo.Identify();
        MachineBootTest::SetUp();
        ASSERT_FALSE(appCpuProviderPack->GetEeRecError())
            << "the EE recompiler did not reserve (a pack built before the host was identified: run the "
               "back-end tests in a process of their own)";
        ASSERT_FALSE(appCpuProviderPack->GetIopRecError()) << "the IOP recompiler did not reserve";
        ASSERT_TRUE(vuHolder(0, Vu::MicroVu).Provider && vuHolder(1, Vu::MicroVu).Provider)
            << "microVU did not reserve";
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
        ASSERT_TRUE(thread.ApplySettings(config));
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
                    (line[0] == L'E' ? o.eeLines : o.iopLines).push_back(line);
        return o;
    }

    // Checks what the ROM's run must have left whatever the back ends: where both processors end,
    // the IOP's answer and a vsync at the GS plug-in per field.
    void expectTheRomsEnd(const Outcome& o, u32 fromField) const
    {
        EXPECT_EQ(o.eePc, rom["ee_done"]) << std::hex << o.eePc;
        EXPECT_EQ(o.iopPc, rom["iop_done"]) << std::hex << o.iopPc;
        for (u32 i = 0; i < 8; ++i)
            EXPECT_EQ(o.answer[i], ~eeWord(0x20020 + 4 * i)) << i;
        EXPECT_EQ(o.vsyncCalls, int(Fields - fromField));
    }

    // The same results as the reference run, whatever the back ends' cycles.
    static void expectTheSameEnd(const Outcome& got, const Outcome& reference)
    {
        EXPECT_EQ(frameNumber, Fields);
        EXPECT_EQ(got.eePc, reference.eePc) << std::hex << got.eePc;
        EXPECT_EQ(got.iopPc, reference.iopPc) << std::hex << got.iopPc;
        EXPECT_EQ(got.answer, reference.answer);
        EXPECT_EQ(got.packets, reference.packets);
        EXPECT_EQ(got.vsyncCalls, reference.vsyncCalls);
        EXPECT_EQ(got.eeLines, reference.eeLines);
        EXPECT_EQ(got.iopLines, reference.iopLines);
        const u32 vsyncs = eeWord(0x50000);
        EXPECT_GE(vsyncs, 5u);
        EXPECT_LE(vsyncs, Fields + 1);
    }
};

// The machine from a state taken early in the run, on the run's own back ends.
class BackEndFromStateTest : public BackEndMachineTest
{
protected:
    static constexpr u32 StartField = 1;
    std::vector<u8> start;

    void SetUp() override
    {
        BackEndMachineTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(thread.RunToField(StartField, waitFor));
        start = freezeMachine();
    }
};
} // namespace
