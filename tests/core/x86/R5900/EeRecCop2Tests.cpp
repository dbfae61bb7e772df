// COP2 macro mode on the EE recompiler: every COP2 instruction compiled by its own translators,
// macro operations against the same words run as VU0 micro programs on microVU, the status flag
// as CFC2 reads it whichever back ends ran, control register writes and branches, and EE values
// held in ebx, esi and edi across macro code.
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "EE/R5900OpcodeTables.h"
#include "Hw/Hw.h"
#include "System/SysCoreThread.h"
#include "VU/Cop2.h"
#include "core/EeSnippetFixture.h"
#include "core/VU/Cop2SnippetFixture.h"
#include "core/x86/AllocatorFixture.h"
#include "core/x86/microVU/VuDifferentialRig.h"
#include "x86/R5900/EeRecompiler.h"
#include "core/x86/SuperVU/FakeSuperVuEmitter.h"
#include "x86/SuperVU/SuperVu.h"
#include "x86/SuperVU/SuperVuCodeGen.h"
#include "x86/microVU/MicroVu.h"
#include "x86/microVU/MicroVuCompiler.h"

namespace
{
u32 wordAt(const GuestProgram& p, const std::string& label)
{
    u32 w;
    std::memcpy(&w, p.image.data() + (p[label] - p["start"]), sizeof(w));
    return w;
}

class EeRecCop2Test : public Cop2SnippetTest
{
protected:
    IntVU0Provider intVu0;
    IntVU1Provider intVu1;
    MicroVU0Recompiler microVu0;
    SuperVU0Recompiler superVu0;
    const bool savedSvuCodeGenBuilt = svuCodeGenBuilt;
    BaseVuCpuProvider* savedVu0 = nullptr;
    BaseVuCpuProvider* savedVu1 = nullptr;
    const SseMxcsr savedVuMxcsr = vuMxcsr;
    GuestProgram shared = GuestProgram("");

    void SetUp() override
    {
        Cop2SnippetTest::SetUp();
        prepareEeRecompiler();
        shared = load("cop2");
        loadProgram("rec_cop2");
        savedVu0 = vu0Cpu;
        savedVu1 = vu1Cpu;
        vu0Cpu = &intVu0;
        vu1Cpu = &intVu1;
        resetVu();
        presetRegisters(0, 0);
    }

    void TearDown() override
    {
        microVu0.Shutdown();
        superVu0.Shutdown();
        svuCodeGenBuilt = savedSvuCodeGenBuilt;
        fakeSuperVuEmitter = {};
        vuMxcsr = savedVuMxcsr;
        vu0Cpu = savedVu0;
        vu1Cpu = savedVu1;
        resetVu();
        leaveEeRecompiler();
        Cop2SnippetTest::TearDown();
    }

    // VU0's micro programs from here on run on microVU.
    void useMicroVu0()
    {
        microVu0.Reserve();
        microVu0.Reset();
        vu0Cpu = &microVu0;
    }

    // VU0's micro programs from here on run on SuperVU's real code generator.
    void useSuperVu0()
    {
        svuCodeGenBuilt = true;
        fakeSuperVuEmitter = {};
        fakeSuperVuEmitter.real = true;
        if (!superVu0.GetCodeCache())
            superVu0.Reserve();
        superVu0.Reset();
        vu0Cpu = &superVu0;
    }

    // The case on every VU0 back end under either EE back end, the program at 0 told as changed;
    // check gets the name of the combination.
    template <typename Check>
    void onEveryBackEnd(const std::function<void()>& prepare, const Check& check)
    {
        for (const char* vu : {"VU interpreter", "microVU", "SuperVU"})
        {
            if (vu[0] == 'V')
                vu0Cpu = &intVu0;
            else if (vu[0] == 'm')
                useMicroVu0();
            else
                useSuperVu0();
            for (bool eeRecompiler : {false, true})
            {
                resetVu();
                presetRegisters(0, 0);
                prepare();
                vu0Cpu->Clear(0, 0x1000 / 4);
                check(std::string(vu) + " with the EE " + (eeRecompiler ? "recompiler" : "interpreter"),
                      eeRecompiler);
            }
        }
    }

    // From pc to the break after it, on the recompiler or stepping the interpreter.
    void runAt(u32 pc, bool onRecompiler = true)
    {
        cpuRegs.pc = pc;
        if (onRecompiler)
            runOnRecompiler();
        else
            for (int i = 0; i < 8 && !atVector(); ++i)
                eeInterpreter.Step();
        ASSERT_TRUE(atVector()) << std::hex << pc << " ran on";
        EXPECT_EQ(cpuRegs.CP0.Cause, CauseBreak) << std::hex << pc;
    }
    void runOwn(const std::string& label, bool onRecompiler = true) { runAt(prog[label], onRecompiler); }
    void runShared(const std::string& label) { runAt(shared[label]); }
    // A label of either program.
    void runAny(const std::string& label) { runAt(prog.symbols.count(label) ? prog[label] : shared[label]); }
};

// ---------------------------------------------------------------------------------------------

TEST_F(EeRecCop2Test, EveryCop2InstructionCompilesWithoutTheInterpreter)
{
    // Programs that end at once wherever a snippet starts one.
    loadMicro(VU0, {endWith(Enc::nop, Enc::lnop), idle});
    loadMicro(VU1, {endWith(Enc::nop, Enc::lnop), idle});
    const u32 before = recInterpretedCount;
    int snippets = 0;
    for (const auto& [label, address] : shared.symbols)
    {
        if (label == "start" || address < shared["start"])
            continue;
        presetRegisters(0, 0);
        runShared(label);
        ++snippets;
    }
    EXPECT_GE(snippets, 130);
    EXPECT_EQ(recInterpretedCount, before);
}

// The word of each u_ and l_ snippet as a macro operation and as the first instruction of a VU0
// micro program on microVU: the same emitters, so the same registers, flags and memory. microVU
// computes a flag only for a pair that reads it, so the program reads both flags once the
// operation's have landed (FSOR into VI15, FMOR into VI14).
TEST_F(EeRecCop2Test, MacroOperationsLeaveWhatTheSameMicroInstructionsLeaveOnMicroVu)
{
    constexpr u32 StatusReader = 15, MacReader = 14;
    const Pair readStatus = {Enc::nop, Enc::lower(0x17, 0, StatusReader, 0, 0)};
    const Pair readMac = {Enc::nop, Enc::lower(0x1B, 0, MacReader, 0, 0)};
    useMicroVu0();
    std::vector<std::string> labels;
    for (const auto& [label, address] : shared.symbols)
        if (label.rfind("u_", 0) == 0 || label.rfind("l_", 0) == 0)
            labels.push_back(label);
    ASSERT_GE(labels.size(), 95u);

    struct Outcome
    {
        VuVector vf[32], vi[32], acc, vu1Vf[32];
        std::vector<u8> data;
    };
    auto take = []
    {
        Outcome o;
        std::memcpy(o.vf, VU0.VF, sizeof(o.vf));
        std::memcpy(o.vi, VU0.VI, sizeof(o.vi));
        o.vi[VuRegTpc] = {};
        o.acc = VU0.ACC;
        std::memcpy(o.vu1Vf, VU1.VF, sizeof(o.vu1Vf));
        o.data.assign(VU0.dataMemory, VU0.dataMemory + 0x1000);
        return o;
    };

    for (u32 seed = 1; seed <= 4; ++seed)
    {
        // Odd seeds: zeros, denormals, the largest values and exponent-255 patterns among the
        // operands; ACC stays finite, since the macro form of MADDw clamps it and the micro form
        // does not.
        VuProgramGenerator gen(seed);
        const bool extremes = seed & 1;
        resetVu();
        for (u32 r = 1; r < 32; ++r)
            for (u32 f = 0; f < 4; ++f)
                VU0.VF[r].UL[f] = extremes ? gen.biasedValue() : gen.value();
        for (u32 f = 0; f < 4; ++f)
            VU0.ACC.UL[f] = gen.value();
        for (u32 r = 1; r < 16; ++r)
            vi(r) = gen.below(0x10000);
        vi(VuRegStatusFlag) = gen.below(0x1000);
        vi(VuRegMacFlag) = gen.below(0x10000);
        vi(VuRegClipFlag) = gen.below(0x1000000);
        vi(VuRegR) = 0x3F800000 | gen.below(0x800000);
        vi(VuRegI) = gen.value();
        vi(VuRegQ) = gen.value();
        for (u32 i = 0; i < 0x1000 / 4; ++i)
            reinterpret_cast<u32*>(VU0.dataMemory)[i] = gen.value();
        const VURegisters start0 = VU0, start1 = VU1;
        const std::vector<u8> startData(VU0.dataMemory, VU0.dataMemory + 0x1000);
        auto restart = [&]
        {
            VU0 = start0;
            VU1 = start1;
            std::memcpy(VU0.dataMemory, startData.data(), startData.size());
        };

        for (const std::string& label : labels)
        {
            const std::string what = label + " seed " + std::to_string(seed);
            restart();
            runShared(label);
            const Outcome macro = take();

            restart();
            const u32 low = wordAt(shared, label) & 0x1FFFFFF;
            const Pair op = label[0] == 'u' ? Pair{low, Enc::lnop} : Pair{Enc::nop, 0x80000000 | low};
            loadMicro(VU0,
                      {op, idle, idle, idle, idle, readStatus, readMac, endWith(Enc::nop, Enc::lnop), idle});
            microVu0.Clear(0, 0x1000);
            runShared("vcallms0");
            ASSERT_FALSE(vi(VuRegVpuStat) & 1) << what;
            const Outcome micro = take();

            // The divider's flags reach a micro program's status at its end (compared below), later
            // than the readers look.
            if (label[0] == 'u')
            {
                EXPECT_EQ(macro.vi[VuRegStatusFlag].UL[0], micro.vi[StatusReader].UL[0])
                    << what << ": status read";
                EXPECT_EQ(macro.vi[VuRegMacFlag].UL[0], micro.vi[MacReader].UL[0]) << what << ": MAC read";
            }
            for (int r = 0; r < 32; ++r)
            {
                EXPECT_EQ(0, std::memcmp(&macro.vf[r], &micro.vf[r], 16)) << what << ": VF" << r;
                if (r != StatusReader && r != MacReader)
                {
                    EXPECT_EQ(macro.vi[r].UL[0], micro.vi[r].UL[0]) << what << ": VI" << r;
                }
                EXPECT_EQ(0, std::memcmp(&macro.vu1Vf[r], &micro.vu1Vf[r], 16)) << what << ": VU1 VF" << r;
            }
            EXPECT_EQ(0, std::memcmp(&macro.acc, &micro.acc, 16)) << what << ": ACC";
            EXPECT_TRUE(macro.data == micro.data) << what << ": data memory";
        }
    }
}

// The status flag in microVU's model: each FMAC result sets Z and S and ORs them into the sticky
// bits, a divide replaces I and D and ORs them into IS and DS, and a CTC2 value is what the next
// operation starts from. CFC2 reads it in the VU layout.
TEST_F(EeRecCop2Test, TheStatusFlagPassesFromOneMacroOperationToTheNext)
{
    const struct
    {
        const char* label;
        u32 statusBefore, value; // VI16 before, $4
        u32 fs, ft;              // VF1.x and VF2.x; VF1 and VF2 otherwise 1.5 -2.25 3 0.5, -4 0.75 2.5 -1
        u32 status;
    } cases[] = {
        {"two_adds", 0, 0, 0x3FC00000, 0xC0800000, 0x0C1},        // signs, then zeros
        {"status_round_trip", 0x0C3, 0x41, 0, 0, 0x041},          // Z and ZS
        {"status_round_trip", 0, 0xFFF, 0, 0, 0xFFF},             // every bit
        {"ctc2_then_add", 0, 0x41, 0x3FC00000, 0xC0800000, 0xC2}, // the written ZS stays
        {"ctc2_then_div", 0, 0, 0x3FC00000, 0, 0x820},            // 1.5 / 0
        {"ctc2_then_div", 0, 0, 0, 0, 0x410},                     // 0 / 0
        {"ctc2_then_div", 0, 0x030, 0x3FC00000, 0xC0800000, 0},   // a good divide clears I and D
        {"sqrt_read", 0, 0, 0xC0800000, 0, 0x410},                // the root of -4
    };
    for (const auto& c : cases)
    {
        const std::string what = std::string(c.label) + " of " + std::to_string(c.value);
        resetVu();
        presetRegisters(c.value, 0);
        VU0.VF[1] = {{c.fs, 0xC0100000, 0x40400000, 0x3F000000}};
        VU0.VF[2] = {{c.ft, 0x3F400000, 0x40200000, 0xBF800000}};
        vi(VuRegStatusFlag) = c.statusBefore;
        runAny(c.label);
        EXPECT_EQ(cpuRegs.GPR[2].UD[0], c.status) << what;
        EXPECT_EQ(cpuRegs.GPR[2].UD[1], SnippetSentinel) << what << ": the upper doubleword stays";
    }
}

TEST_F(EeRecCop2Test, QIsThereForTheNextEeInstruction)
{
    vuMxcsr = SseMxcsr(0xFFC0);          // VU0's arithmetic rounds toward zero
    VU0.VF[1].UL[0] = 0x3FC00000;        // 1.5
    VU0.VF[2].UL[0] = 0xC0800000;        // -4
    VU0.VF[3] = {{0x3DCCCCCD, 0, 0, 0}}; // 0.1
    runShared("div_mulq");
    EXPECT_EQ(vi(VuRegQ), 0xBEC00000u);
    EXPECT_EQ(VU0.VF[4].UL[0], 0xBD199999u) << "0.1 * -0.375, rounded toward zero";

    // VMULAq takes Q as the instruction starts.
    vi(VuRegQ) = 0x40400000; // 3
    VU0.VF[3] = {{One, Two, 0xBF800000, 0}};
    runShared("u_vmulaq");
    EXPECT_EQ(VU0.ACC.UL[0], 0x40400000u);
    EXPECT_EQ(VU0.ACC.UL[1], 0x40C00000u);
    EXPECT_EQ(VU0.ACC.UL[2], 0xC0400000u);
    EXPECT_EQ(VU0.ACC.UL[3], 0u);
}

// The status a VU0 micro program leaves, read by CFC2 on either EE back end after the program ran
// on either VU0 back end. The sticky ZS, SS, US and OS are the documented difference of the two
// VU0 back ends (the interpreter's take the flags of the update before) and are left out.
TEST_F(EeRecCop2Test, Cfc2ReadsTheSameStatusWhicheverBackEndsRan)
{
    constexpr u32 FssetIsDs = Enc::lower(0x15, 1, 0, 0, 0x400); // FSSET 0xC00: IS and DS
    const std::vector<Pair> program = {
        {Enc::nop, FssetIsDs},
        {Enc::add(15, 4, 1, 1), Enc::lnop}, // zero in x, a sign in y
        idle,
        idle,
        endWith(Enc::nop, Enc::lnop),
        idle,
    };
    for (bool microVu : {false, true})
    {
        if (microVu)
            useMicroVu0();
        for (bool eeRecompiler : {false, true})
        {
            const std::string what = std::string(microVu ? "microVU" : "VU interpreter") + " with the EE " +
                                     (eeRecompiler ? "recompiler" : "interpreter");
            resetVu();
            presetRegisters(0, 0);
            loadMicro(VU0, program);
            if (microVu)
                microVu0.Clear(0, 0x1000);
            VU0.VF[1] = {{0, 0xBF800000, Two, One}};
            vi(VuRegStatusFlag) = 0x0C3;
            runOwn("call_then_cfc2", eeRecompiler);
            EXPECT_EQ(cpuRegs.GPR[2].UD[0] & ~0x3C0ull, 0xC03u) << what;
            EXPECT_EQ(vi(VuRegStatusFlag) & ~0x3C0u, 0xC03u) << what << ": VI16 in the VU layout";
        }
    }
}

// The flags the EE writes before a call stand until the program updates them: a program without
// a status update leaves the status, one without CLIP the clip flag, and CLIP shifts what was
// written.
TEST_F(EeRecCop2Test, FlagsWrittenBeforeACallStandUntilTheProgramUpdatesThem)
{
    constexpr u32 Status = 0x0C3, Clip = 0x123456;
    const u32 clip = Enc::upper(0x3F, 14, 2, 1, 7); // CLIPw.xyz VF1, VF2: (2, 2, 2) against 1
    const struct
    {
        const char* name;
        std::vector<Pair> program;
        bool statusStays;
        u32 clip;
    } cases[] = {
        {"a lone NOP", {endWith(Enc::nop, Enc::lnop), idle}, true, Clip},
        {"an ADD", {{Enc::add(15, 4, 1, 1), Enc::lnop}, idle, idle, endWith(Enc::nop, Enc::lnop), idle}, false,
         Clip},
        {"a CLIP", {{clip, Enc::lnop}, idle, idle, endWith(Enc::nop, Enc::lnop), idle}, true,
         ((Clip << 6) | 0x15) & 0xFFFFFF},
    };
    for (const auto& c : cases)
        onEveryBackEnd(
            [&]
            {
                loadMicro(VU0, c.program);
                VU0.VF[1] = {{Two, Two, Two, One}};
                VU0.VF[2] = {{0, 0, 0, One}};
                presetRegisters(Status, Clip);
            },
            [&](const std::string& what, bool eeRecompiler)
            {
                runOwn("flags_then_call", eeRecompiler);
                if (c.statusStays)
                {
                    EXPECT_EQ(cpuRegs.GPR[2].UL[0], Status) << c.name << " on " << what;
                }
                EXPECT_EQ(cpuRegs.GPR[3].UL[0], c.clip) << c.name << " on " << what;
            });
}

// A clip flag the EE clears between two programs that judge keeps none of the first program's
// judgements: (2, 2, 2) against w = 1, then (-2, -2, -2) against w = -1 leave 0x02A.
TEST_F(EeRecCop2Test, AClipFlagClearedBetweenProgramsKeepsNoneOfTheFirstsJudgements)
{
    onEveryBackEnd(
        [&]
        {
            const Pair end = endWith(Enc::nop, Enc::lnop);
            loadMicro(VU0, {{Enc::upper(0x3F, 14, 2, 1, 7), Enc::lnop}, idle, idle, end, idle});
            loadMicro(VU0, {{Enc::upper(0x3F, 14, 4, 3, 7), Enc::lnop}, idle, idle, end, idle}, 0x40);
            VU0.VF[1] = {{Two, Two, Two, One}};
            VU0.VF[2] = {{0, 0, 0, One}};
            VU0.VF[3] = {{0xC0000000, 0xC0000000, 0xC0000000, One}};
            VU0.VF[4] = {{0, 0, 0, 0xBF800000}};
        },
        [&](const std::string& what, bool eeRecompiler)
        {
            runOwn("clip_cleared_between_calls", eeRecompiler);
            EXPECT_EQ(cpuRegs.GPR[2].UL[0], 0x02Au) << what;
        });
}

// The sticky ZS..OS gather every update's Z..O, and a divide's I and D reach IS and DS with it:
// a zero, a positive sum and the root of -4 leave ZS, I and IS, through an add of Q in macro mode
// and in a micro program alike, whichever back ends ran.
TEST_F(EeRecCop2Test, StickyStatusBitsGatherEveryUpdateAndTheDividersFlags)
{
    constexpr u32 Expected = 0x040 | 0x010 | 0x400;
    const std::vector<Pair> program = {
        {Enc::upper(0x2C, 15, 1, 1, 4), Enc::lnop},        // SUB: zero
        {Enc::add(15, 5, 1, 1), Enc::ext(1, 14, 0, 2, 0)}, // a positive sum beside SQRT of VF2x: -4
        idle,
        idle,
        idle,
        idle,
        idle,
        idle,
        idle,
        idle,
        {Enc::nop, Enc::lower(0x16, 1, 1, 0, 0x7FF)}, // FSAND VI1, 0xFFF: the whole status
        endWith(Enc::nop, Enc::lnop),
        idle,
    };
    onEveryBackEnd(
        [&]
        {
            loadMicro(VU0, program);
            VU0.VF[1] = {{One, One, One, One}};
            VU0.VF[2] = {{0xC0800000, 0, 0, 0}};
        },
        [&](const std::string& what, bool eeRecompiler)
        {
            runOwn("call_then_vi1", eeRecompiler);
            EXPECT_EQ(cpuRegs.GPR[2].UL[0], Expected) << "micro program on " << what;
            runOwn("status_gathers", eeRecompiler);
            EXPECT_EQ(cpuRegs.GPR[2].UL[0], Expected) << "macro mode on " << what;
        });
}

// ---------------------------------------------------------------------------------------------

TEST_F(EeRecCop2Test, ControlRegisterWritesAndReads)
{
    // R keeps its exponent: the fraction is masked before it is set, on both back ends.
    for (bool eeRecompiler : {false, true})
        for (const auto& [value, r] : {std::pair<u32, u32>{0x00400000, 0x3FC00000}, {0xFFFFFFFF, 0x3FFFFFFF}})
        {
            presetRegisters(value, 0);
            runOwn("ctc2_r", eeRecompiler);
            EXPECT_EQ(vi(VuRegR), r) << std::hex << value << (eeRecompiler ? " compiled" : " interpreted");
        }

    // Every register is read sign-extended; the upper doubleword stays.
    presetRegisters(0, 0);
    vi(VuRegQ) = 0xBF800000;
    runOwn("cfc2_q");
    EXPECT_EQ(cpuRegs.GPR[2].UD[0], 0xFFFFFFFFBF800000ull);
    EXPECT_EQ(cpuRegs.GPR[2].UD[1], SnippetSentinel);
    vi(5) = 0x80001234;
    runShared("cfc2_vi5");
    EXPECT_EQ(cpuRegs.GPR[2].UD[0], 0xFFFFFFFF80001234ull);

    // FBRST: the enables kept, then both resets.
    vi(VuRegVpuStat) = 0x0F0F;
    presetRegisters(0x20E, 0);
    runShared("ctc2_fbrst");
    EXPECT_EQ(vi(VuRegFbrst), 0u);
    EXPECT_EQ(vi(VuRegVpuStat), 0u);
}

// A compiled CTC2 to an ordinary VI register lets a running VU0 program take a slice; a read
// does not.
TEST_F(EeRecCop2Test, Vu0RunsASliceAfterACompiledWrite)
{
    loadMicro(VU0, countdown(1000));
    vi(VuRegVpuStat) = 1;
    intVu0.Execute(10);
    runShared("cfc2_vi5");
    EXPECT_EQ(VU0.cycle, 10u);
    runShared("ctc2_vi5");
    EXPECT_GT(VU0.cycle, 10u);
    EXPECT_TRUE(vi(VuRegVpuStat) & 1);
}

int stateChecks = 0;
bool leaveOnCheck = false;
void leaveOnFirstCheck()
{
    ++stateChecks;
    if (std::exchange(leaveOnCheck, false))
        throw Exception::ExitCpuExecute();
}

// An interlocked transfer waiting on a VU0 program longer than one check slice leaves when the
// execution-state check asks, with the EE at the instruction (or at the branch whose delay slot
// it is) to run it again; run again, it finishes the wait.
TEST_F(EeRecCop2Test, AWaitLeftForTheStateCheckResumesAtTheWaitingInstructionOrItsBranch)
{
    R5900CpuProvider checking = eeRecompiler;
    checking.CheckExecutionState = leaveOnFirstCheck;
    for (const char* label : {"qmfc2_i", "qmfc2_i_slot"})
    {
        resetVu();
        presetRegisters(0, 0);
        loadMicro(VU0, countdown(32000));
        VU0.VF[8] = {{5, 6, 7, 8}};
        vi(VuRegVpuStat) = 1;
        stateChecks = 0;
        leaveOnCheck = true;
        cpuRegs.pc = shared[label];
        eeCpu = &checking;
        EeProgramRun::resetQuietly();
        checking.Execute();
        eeCpu = &eeInterpreter;
        EXPECT_GE(stateChecks, 1) << label;
        EXPECT_EQ(cpuRegs.pc, shared[label]) << label;
        EXPECT_TRUE(vi(VuRegVpuStat) & 1) << label << ": the guest's program goes on";

        runShared(label);
        EXPECT_FALSE(vi(VuRegVpuStat) & 1) << label;
        EXPECT_EQ(cpuRegs.GPR[2].UL[3], 8u) << label;
    }
}

TEST_F(EeRecCop2Test, ConditionBranchesFollowVu1sRunningBit)
{
    for (const char* label : {"bc2f", "bc2t", "bc2fl", "bc2tl"})
        for (bool vu1Running : {false, true})
        {
            const std::string name = label;
            const bool onTrue = name[3] == 't', likely = name.size() == 5;
            const bool taken = vu1Running == onTrue;
            presetRegisters(0, 0);
            vi(VuRegVpuStat) = vu1Running ? Vu1Running : 0;
            runShared(label);
            EXPECT_EQ(cpuRegs.GPR[2].UD[0], taken ? 1u : SnippetSentinel) << name << " " << vu1Running;
            EXPECT_EQ(cpuRegs.GPR[3].UD[0], taken || !likely ? 1u : 0u) << name << " " << vu1Running;
        }
}

// A register jump holds its target in a host register while its delay slot compiles.
TEST_F(EeRecCop2Test, MacroCodeInTheDelaySlotOfARegisterJumpKeepsTheTarget)
{
    for (const char* label : {"jr_over_status", "jr_over_add"})
    {
        presetRegisters(0x41, prog["jump_target"]);
        vi(VuRegStatusFlag) = 0;
        runOwn(label);
        EXPECT_EQ(cpuRegs.GPR[3].UD[0], 1u) << label;
        EXPECT_EQ(cpuRegs.CP0.EPC, prog["jump_target"] + 4) << label;
        EXPECT_NE(vi(VuRegStatusFlag), 0u) << label << ": the slot ran";
    }
}

// ---------------------------------------------------------------------------------------------
// Translators called one at a time over the allocator's tables.

class EeRecCop2CompileTest : public AllocatorTest
{
protected:
    const GuestProgram prog{"cop2"};
    IntVU0Provider idleVu0;
    BaseVuCpuProvider* savedVu0 = vu0Cpu;

    void SetUp() override
    {
        AllocatorTest::SetUp();
        vu0Cpu = &idleVu0;
        VU0.VI[VuRegVpuStat].UL[0] = 0;
    }
    void TearDown() override
    {
        vu0Cpu = savedVu0;
        AllocatorTest::TearDown();
    }

    static void compile(u32 word)
    {
        cpuRegs.code = word;
        r5900DecodeCode(word).recompilerEntry();
        _unmarkNeededX86regs();
        _unmarkNeededMMXregs();
        _unmarkNeededXMMregs();
    }
};

class EeRecCop2RegisterTest : public EeRecCop2CompileTest, public ::testing::WithParamInterface<const char*>
{
};

// ebx holds a changed GPR, esi a register jump's target, edi another GPR; whatever the macro
// code uses, each value reaches its home.
TEST_P(EeRecCop2RegisterTest, EeValuesInEbxEsiAndEdiSurviveMacroCode)
{
    constexpr int Ebx = 3, Esi = 6, Edi = 7;
    x86RegSlots[Ebx] = {1, 5, RM_READ | RM_WRITE, 0, X86K_EE_GPR, 0, 1};
    x86RegSlots[Esi] = {1, 0, RM_WRITE, 0, X86K_WRITEBACK, 0, 1};
    x86RegSlots[Edi] = {1, 7, RM_READ | RM_WRITE, 0, X86K_EE_GPR, 0, 1};
    compile(wordAt(prog, GetParam()));
    for (int r = 0; r < 8; ++r)
        if (x86RegSlots[r].inUse)
            _spillX86reg(r);
    run();
    EXPECT_EQ(cpuRegs.GPR[5].UL[0], hostIn.gpr[Ebx]);
    EXPECT_EQ(regWritebackWord, hostIn.gpr[Esi]);
    EXPECT_EQ(cpuRegs.GPR[7].UL[0], hostIn.gpr[Edi]);
}

INSTANTIATE_TEST_SUITE_P(Cop2, EeRecCop2RegisterTest,
                         ::testing::Values("u_vadd", "u_vmulq", "u_vclipw", "u_vmaxw", "l_vdiv", "l_viadd",
                                           "l_vrnext", "qmtc2", "qmfc2", "qmfc2_i", "cfc2_stat", "ctc2_vi16",
                                           "ctc2_vi5", "ctc2_vi17"));

// Writes to VF0, GPR 0 and the registers CTC2 leaves alone, and the operations that wait for
// nothing, emit no code at all.
TEST_F(EeRecCop2CompileTest, WordsWithoutEffectCompileToNothing)
{
    for (const char* label :
         {"qmfc2_zero", "qmtc2_vf0", "ctc2_vi0", "ctc2_vi17", "ctc2_vi26", "ctc2_vi29", "u_vnop", "l_vwaitq"})
    {
        const u8* const before = xGetPtr();
        compile(wordAt(prog, label));
        EXPECT_EQ(xGetPtr(), before) << label;
    }
}

TEST_F(EeRecCop2CompileTest, UndefinedEncodingsCompileToNothingAndSaySo)
{
    constexpr u32 Cop2 = 0x48000000, Cop2Co = 0x4A000000;
    const u32 words[] = {Cop2,                     // rs 0
                         Cop2 | 3 << 21,           // rs 3
                         Cop2 | 8 << 21 | 4 << 16, // BC2 with rt 4
                         Cop2Co | 0x33,            // SPECIAL1 0x33
                         Cop2Co | 10 << 6 | 0x3F,  // SPECIAL2 43
                         Cop2Co | 12 << 6 | 0x3E,  // SPECIAL2 50
                         Cop2Co | 17 << 6 | 0x3C}; // SPECIAL2 68
    for (const u32 w : words)
    {
        calls().clear();
        const u8* const before = xGetPtr();
        compile(w);
        EXPECT_EQ(xGetPtr(), before) << std::hex << w;
        char text[32];
        std::snprintf(text, sizeof(text), "Cop2 bad opcode: %x", w);
        bool logged = false;
        for (const RecordedCall& c : calls())
            logged |= c.text.find(std::wstring(text, text + std::strlen(text))) != std::wstring::npos;
        EXPECT_TRUE(logged) << text;
    }
}
} // namespace
