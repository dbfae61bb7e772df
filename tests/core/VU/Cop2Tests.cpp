// The EE side of COP2 on guest programs built by the cross assembler: every macro-mode operation
// against the same word run as a VU0 micro program, the transfers with and without the interlock,
// the control registers that reset and start the units, the BC2 branches and VCALLMS/VCALLMSR.
#include <cstring>
#include <string>
#include <vector>

#include "Hw/Hw.h"
#include "EE/R5900CpuProvider.h"
#include "EE/R5900OpcodeTables.h"
#include "VU/Cop2.h"
#include "VuMicroFixture.h"
#include "core/EeSnippetFixture.h"
#include "core/VU/Cop2SnippetFixture.h"

namespace
{
constexpr u32 iaddiu(u32 it, u32 is, u32 imm)
{
    return Enc::iaddiu(it, is, imm);
}

class Cop2Test : public Cop2SnippetTest
{
protected:
    IntVU0Provider vu0;
    IntVU1Provider vu1;
    BaseVuCpuProvider* savedVu1 = nullptr;

    void SetUp() override
    {
        Cop2SnippetTest::SetUp();
        loadProgram("cop2");
        vu0Cpu = &vu0;
        savedVu1 = vu1Cpu;
        vu1Cpu = &vu1;
        resetVu();
        presetRegisters(0, 0);
    }

    void TearDown() override
    {
        vu1Cpu = savedVu1;
        resetVu();
        Cop2SnippetTest::TearDown();
    }

    static void startVu0(u32 tpc = 0)
    {
        VU0.VI[VuRegTpc].UL[0] = tpc;
        VU0.VI[VuRegVpuStat].UL[0] |= Vu0Running;
    }

    static u32 vpuStat() { return vi(VuRegVpuStat); }

    u32 word(const std::string& label)
    {
        u32 w;
        std::memcpy(&w, host(prog[label]), sizeof(w));
        return w;
    }

    void runOk(const std::string& label) { EXPECT_EQ(run(label), CauseBreak) << label; }
};

// ---------------------------------------------------------------------------------------------
// Macro mode against micro mode.

struct VuInputs
{
    const char* name;
    u32 vf[6][4];
    u32 acc[4];
    u32 vi1, vi2, vi3;
};

const VuInputs inputSets[] = {
    {"ordinary values",
     {{0, 0, 0, One},
      {0x3FC00000, 0xC0100000, 0x40400000, 0x3F000000},  // 1.5 -2.25 3 0.5
      {0xC0800000, 0x3F400000, 0x40200000, 0xBF800000},  // -4 0.75 2.5 -1
      {0x3DCCCCCD, 0x42C80000, 0x40800000, 0xBE800000},  // 0.1 100 4 -0.25
      {0x40E00000, 0x40E00000, 0x40E00000, 0x40E00000},  // 7 7 7 7
      {0x00001234, 0x00000000, 0xFFFF8000, 0x7FFFFFFF}}, // integers
     {Two, 0xC0400000, 0x3F000000, 0x41000000},
     7,
     0x12,
     0xFF0F},
    {"extremes, and VU0 addresses in the window on VU1",
     {{0, 0, 0, One},
      {0x7F7FFFFF, 0x00000001, 0x7F800000, 0xFF7FFFFF},  // largest, denormal, infinity, -largest
      {0x7F000000, 0x80800000, 0x00800000, 0xC0000000},  // 2^127, -smallest normal, smallest, -2
      {0x00800000, 0x7F7FFFFF, 0x80000000, 0x3F800000},  // smallest, largest, -0, 1
      {0xFFC00000, 0x00000000, 0x80000001, 0x7FFFFFFF},  // a NaN, zero, denormals
      {0x80000000, 0x80000000, 0x00000010, 0xFFFFFFFF}}, // integers; y is -0
     {0x7F7FFFFF, 0xFF7FFFFF, 0x00800000, 0},
     0xFFFF,
     0x405,
     0x8001},
};

void presetVu(const VuInputs& in)
{
    for (u32 r = 1; r < 6; ++r)
        std::memcpy(VU0.VF[r].UL, in.vf[r], sizeof(in.vf[r]));
    std::memcpy(VU0.ACC.UL, in.acc, sizeof(in.acc));
    VU0.VI[1].UL[0] = in.vi1;
    VU0.VI[2].UL[0] = in.vi2;
    VU0.VI[3].UL[0] = in.vi3;
    VU0.VI[VuRegR].UL[0] = 0x3F8ABCDE;
    VU0.VI[VuRegI].UL[0] = 0x3F400000; // 0.75
    VU0.VI[VuRegQ].UL[0] = Two;
    // The flag registers agree with the working flags, as after any completed instruction.
    VU0.macFlag = VU0.VI[VuRegMacFlag].UL[0] = 0x00F1;
    VU0.statusFlag = VU0.VI[VuRegStatusFlag].UL[0] = 0x0C3;
    VU0.clipFlag = VU0.VI[VuRegClipFlag].UL[0] = 0x123456;
    for (u32 i = 0; i < 0x1000 / 4; ++i)
        reinterpret_cast<u32*>(VU0.dataMemory)[i] = 0xA0000000 | i;
    for (u32 r = 1; r < 32; ++r)
        VU1.VF[r] = {{0xB0000000 | r, 0xB1000000 | r, 0xB2000000 | r, 0xB3000000 | r}};
}

// What a VU0 operation may change: VU0's registers but TPC, its working flags and Q's source,
// its data memory and VU1's registers.
struct VuResult
{
    VuVector vf[32], vi[32], acc, pendingQ, vu1Vf[32], vu1Vi[32];
    u32 mac, status, clip;
    std::vector<u32> data;

    static VuResult take()
    {
        VuResult r;
        std::memcpy(r.vf, VU0.VF, sizeof(r.vf));
        std::memcpy(r.vi, VU0.VI, sizeof(r.vi));
        r.vi[VuRegTpc] = {};
        r.acc = VU0.ACC;
        r.pendingQ = VU0.pendingQ;
        std::memcpy(r.vu1Vf, VU1.VF, sizeof(r.vu1Vf));
        std::memcpy(r.vu1Vi, VU1.VI, sizeof(r.vu1Vi));
        r.mac = VU0.macFlag;
        r.status = VU0.statusFlag;
        r.clip = VU0.clipFlag;
        const u32* d = reinterpret_cast<const u32*>(VU0.dataMemory);
        r.data.assign(d, d + 0x1000 / 4);
        return r;
    }
};

std::string vectorText(const VuVector& v)
{
    char text[48];
    std::snprintf(text, sizeof(text), "%08X %08X %08X %08X", v.UL[0], v.UL[1], v.UL[2], v.UL[3]);
    return text;
}

void expectSame(const VuResult& macro, const VuResult& micro, const std::string& what)
{
    for (int r = 0; r < 32; ++r)
    {
        EXPECT_EQ(vectorText(macro.vf[r]), vectorText(micro.vf[r])) << what << ": VF" << r;
        EXPECT_EQ(vectorText(macro.vi[r]), vectorText(micro.vi[r])) << what << ": VI" << r;
        EXPECT_EQ(vectorText(macro.vu1Vf[r]), vectorText(micro.vu1Vf[r])) << what << ": VU1 VF" << r;
        EXPECT_EQ(vectorText(macro.vu1Vi[r]), vectorText(micro.vu1Vi[r])) << what << ": VU1 VI" << r;
    }
    EXPECT_EQ(vectorText(macro.acc), vectorText(micro.acc)) << what << ": ACC";
    EXPECT_EQ(macro.pendingQ.UL[0], micro.pendingQ.UL[0]) << what << ": divider result";
    EXPECT_EQ(macro.mac, micro.mac) << what << ": MAC flag";
    EXPECT_EQ(macro.status, micro.status) << what << ": status flag";
    EXPECT_EQ(macro.clip, micro.clip) << what << ": clip flag";
    EXPECT_TRUE(macro.data == micro.data) << what << ": data memory";
}

// Interpreter only: it compares with micro programs on the VU interpreter, whose float and flag
// model the recompiler's macro code (microVU's emitters) does not follow.
TEST_F(Cop2Test, MacroOperationsLeaveWhatTheSameMicroInstructionsLeave)
{
    std::vector<std::string> labels;
    for (const auto& [label, address] : prog.symbols)
        if (label.rfind("u_", 0) == 0 || label.rfind("l_", 0) == 0)
            labels.push_back(label);
    ASSERT_GE(labels.size(), 95u);

    for (const VuInputs& in : inputSets)
    {
        for (const std::string& label : labels)
        {
            const std::string what = label + " on " + in.name;
            resetVu();
            presetVu(in);
            const VuVector before = VU0.VF[4];
            runOk(label);
            const VuResult macro = VuResult::take();
            EXPECT_EQ(VU0.code, word(label)) << what;
            EXPECT_EQ(VU0.cycle, 0u) << what << ": macro mode runs no VU cycles";

            // The same low 25 bits as the upper or the lower instruction of a pair.
            const u32 low = word(label) & 0x1FFFFFF;
            const bool upper = label[0] == 'u';
            resetVu();
            presetVu(in);
            loadMicro(VU0, {upper ? endWith(low, Enc::lnop) : endWith(Enc::nop, 0x80000000 | low), idle});
            runOk("vcallms0");
            ASSERT_FALSE(vpuStat() & Vu0Running) << what;
            expectSame(macro, VuResult::take(), what);
            if (label == "u_vadd")
            {
                EXPECT_NE(vectorText(before), vectorText(macro.vf[4])) << "the table changes something";
            }
        }
    }
}

// Words the assembler does not produce: entries without an operation, and an empty field mask.
TEST_F(Cop2Test, EmptyEntriesChangeNothingAndAnEmptyMaskStillPublishesTheFlags)
{
    constexpr u32 Cop2Co = 0x4A000000;
    const u32 empties[] = {Cop2Co | 51,
                           Cop2Co | 54,
                           Cop2Co | 55,
                           Cop2Co | 58,
                           Cop2Co | 59,
                           Cop2Co | (10 << 6) | 0x3F,
                           Cop2Co | (12 << 6) | 0x3E,
                           Cop2Co | (12 << 6) | 0x3F,
                           Cop2Co | (17 << 6) | 0x3C,
                           Cop2Co | (31 << 6) | 0x3F,
                           0x48000000 | (3 << 21),
                           0x49000000 | (4 << 16)};
    presetVu(inputSets[0]);
    VU0.code = 0x12345678;
    const VuResult before = VuResult::take();
    for (const u32 w : empties)
    {
        cpuRegs.code = w;
        R5900Interp::COP2();
        expectSame(before, VuResult::take(), "empty entry");
        EXPECT_EQ(VU0.code, 0x12345678u);
    }

    // vadd with no field selected: the flags of every field cleared and published.
    cpuRegs.code = Cop2Co | (2 << 16) | (1 << 11) | (4 << 6) | 0x28;
    R5900Interp::COP2();
    EXPECT_EQ(vectorText(VU0.VF[4]), vectorText(before.vf[4]));
    EXPECT_EQ(vi(VuRegMacFlag), 0u);
    EXPECT_EQ(vi(VuRegStatusFlag), VU0.statusFlag);
    EXPECT_EQ(VU0.statusFlag, 0xC0u) << "the sticky Z and S stay";
}

// Interpreter only: it reads the VU interpreter's rounding and its sticky flags.
TEST_F(Cop2Test, FlagsAndQAreThereForTheNextEeInstruction)
{
    presetVu(inputSets[0]);
    // 1.5 / -4: Q for the multiply right after.
    runOk("div_mulq");
    EXPECT_EQ(vi(VuRegQ), 0xBEC00000u);
    EXPECT_EQ(VU0.VF[4].UL[0], 0xBD19999Au) << "0.1 * -0.375";

    // Division by zero: the largest magnitude with the operands' signs, D at once.
    resetVu();
    presetVu(inputSets[0]);
    VU0.VF[2].UL[0] = 0x80000000;
    VU0.statusFlag = vi(VuRegStatusFlag) = 0;
    runOk("div_mulq");
    EXPECT_EQ(vi(VuRegQ), 0xFF7FFFFFu);
    EXPECT_EQ(vi(VuRegStatusFlag) & 0x20, 0x20u);
    EXPECT_EQ(VU0.VF[4].UL[0], 0xFDCCCCCCu) << "0.1 * -max";

    // The root of a negative number: I in VI16 and the root of the magnitude in Q.
    resetVu();
    presetVu(inputSets[0]);
    VU0.VF[1].UL[0] = 0xC0800000; // -4
    VU0.statusFlag = vi(VuRegStatusFlag) = 0;
    runOk("sqrt_read");
    EXPECT_EQ(cpuRegs.GPR[2].UL[0] & 0x10, 0x10u);
    EXPECT_EQ(cpuRegs.GPR[3].UL[0], Two);

    // Two flag-class operations: the sticky bits gather both one's Z S U O.
    resetVu();
    presetVu(inputSets[0]);
    VU0.statusFlag = vi(VuRegStatusFlag) = 0;
    runOk("two_adds");
    EXPECT_EQ(cpuRegs.GPR[2].UL[0], 0x1u | 0x3u << 6) << "zero now; the sign of -2.5 before, sticky";
}

// The next update starts from the status flag as written: it keeps the written sticky bits.
TEST_F(Cop2Test, TheNextStatusUpdateStartsFromTheWrittenFlag)
{
    for (const char* label : {"ctc2_then_add", "ctc2_then_div"})
    {
        resetVu();
        presetVu(inputSets[0]);
        VU0.statusFlag = 0;
        cpuRegs.GPR[4].UD[0] = 0xFFF;
        runOk(label);
        EXPECT_EQ(cpuRegs.GPR[2].UL[0], VU0.statusFlag) << label;
        EXPECT_EQ(cpuRegs.GPR[2].UL[0] & 0xFC0, 0xFC0u) << label;
    }
}

TEST_F(Cop2Test, AMacroOperationDuringAMicroProgramIsOverwrittenByItsPendingEntry)
{
    presetVu(inputSets[0]);
    // The micro program's add is still in the FMAC pipe after its first pair.
    loadMicro(VU0, {{Enc::add(15, 5, 1, 1), Enc::lnop}, idle, idle, endWith(Enc::nop, Enc::lnop), idle});
    startVu0();
    vu0.Execute(1);
    const u32 microMac = VU0.macFlag;
    runOk("u_vmul_vf0");
    EXPECT_NE(vi(VuRegMacFlag), microMac) << "the macro operation published its own flags";
    // Three cycles after its issue; the later pairs' entries carry the macro operation's flags.
    vu0.Execute(3);
    EXPECT_EQ(vi(VuRegMacFlag), microMac);
}

// ---------------------------------------------------------------------------------------------
// Transfers.

TEST_F(Cop2Test, TransfersMoveWholeRegistersAndLeaveTheConstantsAlone)
{
    const u64 lo = 0x8765432112345678ull, hi = 0xFEDCBA9876543210ull;
    cpuRegs.GPR[4].UD[0] = lo;
    cpuRegs.GPR[4].UD[1] = hi;
    runOk("qmtc2");
    EXPECT_EQ(vectorText(VU0.VF[6]), "12345678 87654321 76543210 FEDCBA98");
    runOk("qmtc2_vf0");
    EXPECT_EQ(vectorText(VU0.VF[0]), "00000000 00000000 00000000 3F800000");
    runOk("qmfc2");
    EXPECT_EQ(cpuRegs.GPR[2].UD[0], lo);
    EXPECT_EQ(cpuRegs.GPR[2].UD[1], hi);
    runOk("qmfc2_zero");
    EXPECT_EQ(cpuRegs.GPR[0].UD[0] | cpuRegs.GPR[0].UD[1], 0u);

    // CTC2 writes the whole word where it writes; CFC2 reads it back sign-extended.
    const struct
    {
        const char* label;
        u32 reg;
        bool writes;
    } targets[] = {{"ctc2_vi0", 0, false},           {"ctc2_vi5", 5, true},
                   {"ctc2_vi16", 16, true},          {"ctc2_vi17", VuRegMacFlag, false},
                   {"ctc2_vi22", 22, true},          {"ctc2_vi26", VuRegTpc, false},
                   {"ctc2_vi27", VuRegCmsar0, true}, {"ctc2_vi29", VuRegVpuStat, false}};
    for (const auto& t : targets)
    {
        resetVu();
        vi(t.reg) = 0x40;
        cpuRegs.GPR[4].UD[0] = 0xFFFFFFFF00012345ull;
        runOk(t.label);
        EXPECT_EQ(vi(t.reg), t.writes ? 0x12345u : 0x40u) << t.label;
    }
    resetVu();
    presetRegisters(0, 0);
    vi(5) = 0x12345;
    runOk("cfc2_vi5");
    EXPECT_EQ(cpuRegs.GPR[2].UD[0], 0x12345u);
    EXPECT_EQ(cpuRegs.GPR[2].UD[1], SnippetSentinel) << "the upper doubleword stays";
    vi(VuRegStatusFlag) = 0x80000001;
    runOk("cfc2_stat");
    EXPECT_EQ(cpuRegs.GPR[2].UD[0], 0xFFFFFFFF80000001ull);
}

TEST_F(Cop2Test, QuadwordLoadsAndStoresUseTheAlignedQuadword)
{
    constexpr u32 Data = 0x00200000;
    u32* data = reinterpret_cast<u32*>(ram(Data));
    for (u32 i = 0; i < 16; ++i)
        data[i] = 0xC0000000 | i;
    cpuRegs.GPR[4].UD[0] = Data;
    runOk("lqc2"); // + 8: the quadword at + 0
    EXPECT_EQ(vectorText(VU0.VF[6]), "C0000000 C0000001 C0000002 C0000003");
    runOk("lqc2_vf0");
    EXPECT_EQ(vectorText(VU0.VF[0]), "00000000 00000000 00000000 3F800000");

    cpuRegs.GPR[4].UD[0] = Data + 0x24;
    runOk("sqc2"); // + 0x20
    EXPECT_EQ(data[8], 0xC0000000u);
    EXPECT_EQ(data[11], 0xC0000003u);
    runOk("sqc2_vf0"); // + 0x34: the quadword at + 0x30
    EXPECT_EQ(data[12], 0u);
    EXPECT_EQ(data[15], One);
}

// ---------------------------------------------------------------------------------------------
// The interlock.

// Interpreter only: a compiled CTC2 lets a running VU0 program take a slice after the write.
TEST_F(Cop2Test, WithoutTheInterlockBitTransfersTakeTheRegistersAsTheyAre)
{
    loadMicro(VU0, countdown(100));
    VU0.VF[6] = {{1, 2, 3, 4}};
    VU0.VF[8] = {{5, 6, 7, 8}};
    startVu0();
    vu0.Execute(10);
    runOk("qmfc2");
    EXPECT_EQ(cpuRegs.GPR[2].UL[3], 4u);
    runOk("cfc2_vi5");
    EXPECT_TRUE(vpuStat() & Vu0Running);
    cpuRegs.GPR[4].UD[0] = 0;
    runOk("ctc2_vi5");
    EXPECT_TRUE(vpuStat() & Vu0Running);
    EXPECT_EQ(VU0.cycle, 10u);
}

// Interpreter only: the EE cycles charged for the wait are read right after the instruction, and
// the recompiler charges a block's cycles at its end.
TEST_F(Cop2Test, TheInterlockBitRunsVu0ToTheEndAndChargesTheEe)
{
    for (const char* label : {"qmfc2_i", "cfc2_i", "ctc2_i"})
    {
        resetVu();
        loadMicro(VU0, countdown(100));
        VU0.VF[6] = {{1, 2, 3, 4}};
        VU0.VF[8] = {{5, 6, 7, 8}};
        startVu0();
        vu0.Execute(10);
        cpuRegs.GPR[4].UD[0] = 0x77;
        const u32 eeBefore = cpuRegs.cycle;
        runOk(label);
        EXPECT_FALSE(vpuStat() & Vu0Running) << label;
        EXPECT_EQ(vi(1), 0u) << label;
        EXPECT_GT(VU0.cycle, 200u) << label;
        EXPECT_EQ(cpuRegs.cycle - eeBefore, 2 * (VU0.cycle - 10)) << label;
        if (std::string(label) == "qmfc2_i")
        {
            EXPECT_EQ(cpuRegs.GPR[2].UL[3], 8u);
        }
        if (std::string(label) == "ctc2_i")
        {
            EXPECT_EQ(vi(3), 0x77u);
        }
    }
}

// Interpreter only: the EE cycle counter is read against VU0's right after the instruction, and
// the recompiler adds a block's cycles at its end.
TEST_F(Cop2Test, TheInterlockStopsAfterTheSliceInWhichThePairWithTheMBitRan)
{
    loadMicro(VU0, countdown(3000, Enc::nop | Enc::M));
    startVu0();
    runOk("cfc2_i");
    EXPECT_TRUE(vpuStat() & Vu0Running) << "stopped short of the end";
    EXPECT_EQ(VU0.cycle, 6144u);
    EXPECT_EQ(cpuRegs.cycle, 2 * 6144u);
    EXPECT_EQ(VU0.stateFlags & 2, 2u);
    vu0WaitMicro();
    EXPECT_FALSE(vpuStat() & Vu0Running);
    EXPECT_EQ(vi(1), 0u);
    EXPECT_EQ(cpuRegs.cycle, 2 * VU0.cycle);
}

// An execution-state check that asks the EE to leave on its first call while armed.
int stateChecks = 0;
bool leaveOnCheck = false;
void countingStateCheck()
{
    ++stateChecks;
    if (leaveOnCheck)
    {
        leaveOnCheck = false;
        throw Exception::ExitCpuExecute();
    }
}

// A VU0 program too long for one check slice: the waiting instruction leaves when the check asks,
// with the EE set to run it again and charged for what ran, and run again it finishes the wait.
// Interpreter only: it steps the interpreter under a state check of its own; the machine boot
// tests run the endless wait on the recompiler.
TEST_F(Cop2Test, AWaitOnVu0LeavesForTheStateCheckAndResumes)
{
    R5900CpuProvider checking = eeInterpreter;
    checking.CheckExecutionState = countingStateCheck;
    R5900CpuProvider* const savedEe = eeCpu;
    eeCpu = &checking;
    const struct
    {
        const char* label;
        const char* resumeAt; // where the EE stands once it left
        bool charged;
    } cases[] = {
        {"qmfc2_i", "qmfc2_i", true},
        {"vcallms80", "vcallms80", false},
        {"qmfc2_i_slot", "qmfc2_i_slot", true},
    };
    for (const auto& c : cases)
    {
        resetVu();
        loadMicro(VU0, countdown(32000));
        loadMicro(VU0, {{Enc::nop, iaddiu(2, 0, 2)}, endWith(Enc::nop, Enc::lnop), idle}, 0x80);
        VU0.VF[6] = {{1, 2, 3, 4}};
        VU0.VF[8] = {{5, 6, 7, 8}};
        startVu0();
        cpuRegs.cycle = 0;
        cpuRegs.GPR[3].UD[0] = 0;
        stateChecks = 0;
        leaveOnCheck = true;
        cpuRegs.pc = prog[c.label];
        EXPECT_THROW(
            {
                for (int i = 0; i < 2; ++i)
                    eeInterpreter.Step();
            },
            Exception::ExitCpuExecute)
            << c.label;
        EXPECT_EQ(stateChecks, 1) << c.label;
        EXPECT_EQ(cpuRegs.pc, prog[c.resumeAt]) << c.label;
        EXPECT_EQ(cpuRegs.branchFlag, 0u) << c.label;
        EXPECT_TRUE(vpuStat() & Vu0Running) << c.label << ": the guest's program goes on";
        EXPECT_GT(VU0.cycle, 0u) << c.label;
        EXPECT_EQ(cpuRegs.cycle, c.charged ? 2 * VU0.cycle : 0u) << c.label;

        runOk(c.resumeAt);
        EXPECT_EQ(vi(1), 0u) << c.label << ": the first program ran to its end";
        if (c.charged)
        {
            EXPECT_FALSE(vpuStat() & Vu0Running) << c.label;
            EXPECT_EQ(cpuRegs.GPR[2].UL[3], 8u) << c.label;
            // Beside the wait, only the instructions' own costs (a branch moves them in).
            EXPECT_NEAR(double(cpuRegs.cycle), 2.0 * VU0.cycle, 64) << c.label << ": each cycle charged once";
        }
        else
            EXPECT_EQ(vi(2), 2u) << c.label << ": the called program started";
    }
    EXPECT_EQ(cpuRegs.GPR[3].UD[0], 1u) << "the slot's branch ran again with it";
    eeCpu = savedEe;
}

// ---------------------------------------------------------------------------------------------
// Control registers.

TEST_F(Cop2Test, FbrstKeepsTheEnablesAndResetsTheUnits)
{
    VU0.VI[VuRegVpuStat].UL[0] = 0x0F0F;
    setEeHwWord(Vif0Stat, 0x7);
    setEeHwWord(Vif1Stat, 0x7);
    cpuRegs.GPR[4].UD[0] = 0x0C0C;
    runOk("ctc2_fbrst");
    EXPECT_EQ(vi(VuRegFbrst), 0xC0Cu);
    EXPECT_EQ(vpuStat(), 0x0F0Fu);

    cpuRegs.GPR[4].UD[0] = 0xFFFF;
    calls().clear();
    runOk("ctc2_fbrst");
    EXPECT_EQ(vi(VuRegFbrst), 0u) << "the resets drop the enables just stored";
    EXPECT_EQ(vpuStat(), 0u);
    EXPECT_EQ(eeHwWord(Vif0Stat), 0x3u);
    EXPECT_EQ(eeHwWord(Vif1Stat), 0x3u);
    const std::wstring text = consoleText();
    EXPECT_NE(text.find(L"fixme: VU0 Force Break"), std::wstring::npos);
    EXPECT_NE(text.find(L"fixme: VU1 Force Break"), std::wstring::npos);
}

TEST_F(Cop2Test, AVu0ResetEndsItsProgram)
{
    loadMicro(VU0, countdown(100));
    startVu0();
    vu0.Execute(10);
    cpuRegs.GPR[4].UD[0] = 0x2;
    runOk("ctc2_fbrst");
    EXPECT_FALSE(vpuStat() & Vu0Running);
    vu0Finish();
    EXPECT_EQ(VU0.cycle, 10u) << "nothing runs it again";
}

TEST_F(Cop2Test, Cmsar1StartsVu1AtTheByteAddressAsItStands)
{
    loadMicro(VU1, {{Enc::nop, iaddiu(1, 0, 1)}, idle, endWith(Enc::nop, iaddiu(2, 0, 7)), idle});
    vi(VuRegCmsar1) = 0x55;
    cpuRegs.GPR[4].UD[0] = 0xFFFF0010;
    runOk("ctc2_cmsar1");
    EXPECT_EQ(VU1.VI[2].UL[0], 7u);
    EXPECT_EQ(VU1.VI[1].UL[0], 0u) << "pair 2 was the first";
    EXPECT_FALSE(vpuStat() & Vu1Running);
    EXPECT_EQ(eeHwWord(Vif1Stat) & 0x4, 0u) << "VEW goes with the ended program";
    EXPECT_EQ(vi(VuRegCmsar1), 0x55u);

    // Dropped while VU1 runs.
    VU1.VI[2].UL[0] = 0;
    VU0.VI[VuRegVpuStat].UL[0] |= Vu1Running;
    VU1.VI[VuRegTpc].UL[0] = 0x100;
    runOk("ctc2_cmsar1");
    EXPECT_EQ(VU1.VI[2].UL[0], 0u);
    EXPECT_EQ(VU1.VI[VuRegTpc].UL[0], 0x100u);
}

// ---------------------------------------------------------------------------------------------
// Branches and calls.

// Interpreter only: it reads the trace the interpreter writes for each taken branch.
TEST_F(Cop2Test, ConditionBranchesFollowVu1sRunningBit)
{
    const struct
    {
        const char* label;
        bool vu1Running, taken, slotRuns;
    } cases[] = {
        {"bc2f", false, true, true},    {"bc2f", true, false, true},  {"bc2t", false, false, true},
        {"bc2t", true, true, true},     {"bc2fl", false, true, true}, {"bc2fl", true, false, false},
        {"bc2tl", false, false, false}, {"bc2tl", true, true, true},
    };
    for (const auto& c : cases)
    {
        const std::string what =
            std::string(c.label) + (c.vu1Running ? " with VU1 running" : " with VU1 idle");
        presetRegisters(0, 0);
        VU0.VI[VuRegVpuStat].UL[0] = c.vu1Running ? Vu1Running : 0;
        calls().clear();
        runOk(c.label);
        EXPECT_EQ(cpuRegs.GPR[2].UD[0], c.taken ? 1u : SnippetSentinel) << what;
        EXPECT_EQ(cpuRegs.GPR[3].UD[0], c.slotRuns ? 1u : 0u) << what;
        EXPECT_EQ(consoleText().find(L"VU0 Macro Branch") != std::wstring::npos, c.taken) << what;
    }
}

// Interpreter only: the EE cycle counter is read right after the call, and the recompiler adds a
// block's cycles at its end.
TEST_F(Cop2Test, CallsFinishTheRunningProgramAndStartAtEightTimesTheImmediate)
{
    for (const char* label : {"vcallms80", "vcallmsr"})
    {
        resetVu();
        // The running program sets VI1; the called one at byte 0x80 sets VI2.
        loadMicro(VU0, countdown(100));
        loadMicro(VU0, {{Enc::nop, iaddiu(2, 0, 2)}, endWith(Enc::nop, Enc::lnop), idle}, 0x80);
        VU0.VF[8] = {{5, 6, 7, 8}};
        vi(VuRegCmsar0) = 0xABCD0010;
        startVu0();
        vu0.Execute(10);
        const u32 eeBefore = cpuRegs.cycle;
        runOk(label);
        EXPECT_EQ(vectorText(VU0.VF[6]), "00000005 00000006 00000007 00000008") << label;
        EXPECT_EQ(vi(2), 2u) << label;
        EXPECT_FALSE(vpuStat() & Vu0Running) << label;
        EXPECT_EQ(cpuRegs.cycle, eeBefore) << label << ": finishing charges the EE nothing";
    }
}

TEST_F(Cop2Test, StartingVu0ClearsItsStatusByteButNotVu1s)
{
    loadMicro(VU0, {endWith(Enc::nop, iaddiu(1, 0, 9)), idle});
    VU0.VI[VuRegVpuStat].UL[0] = 0x0E00 | 0x0E;
    setEeHwWord(Vif0Stat, 0);
    vu0ExecMicro(NoStartAddress);
    EXPECT_EQ(vi(1), 9u);
    EXPECT_EQ(vpuStat(), 0x0E00u);
    EXPECT_EQ(eeHwWord(Vif0Stat), 0u);
}
} // namespace
