// The FPU translators called one at a time over the allocator's tables: which records compile
// without the interpreter, what happens when every XMM register is needed, the compare fallback
// without registers, and source registers that a clamp must not change.
#include <xmmintrin.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "EeBackEndRig.h"
#include "EeRecFpuFixture.h"
#include "core/x86/AllocatorFixture.h"
#include "core/x86/Disassembly.h"
#include "x86/R5900/EeRecFpu.h"

namespace
{
// Calls the EE recompiler's FPU translators one instruction at a time and checks the code they
// emit, the results of running it and the state of XMM registers that were bound beforehand. A
// typical case rebuilds the fixture, selects a clamp mode, presets fpuRegs, binds registers
// through the allocator, compiles one snippet word and runs the emitted code under the EE's
// control word. The allocator tables, cpuRegs, fpuRegs and the emit position are shared by these
// steps, so binding must come before compiling, and the write-back before the run.
constexpr u32 One = 0x3F800000, Two = 0x40000000, Three = 0x40400000, Inf = 0x7F800000;
constexpr u32 Fmax = 0x7F7FFFFF, C = 0x800000;
// This mode and MulHackMode keep the overflow clamp and the default control word, so each differs
// from FpuOverflow by its gamefix flag alone.
constexpr RecFpuMode CompareHack{"FpuCompare", 1, MxcsrDefault, true};
constexpr RecFpuMode MulHackMode{"FpuMul", 1, MxcsrDefault, false, true};
constexpr RecFpuMode NearestMode{"nearest", 1, MxcsrNearest};

class EeRecFpuAllocTest : public AllocatorTest
{
protected:
    // Declared before settingsScope on purpose: members are destroyed in reverse order, and the
    // scope's destructor still calls ApplySettings on this thread.
    EeTestCoreThread thread;
    RecFpuSettingsScope settingsScope{thread};
    const GuestProgram prog{"fpu"};

    // The instruction word at a label of the FPU snippets (or the one after it), as the cross
    // assembler built it.
    u32 word(const std::string& label, u32 index = 0) const
    {
        // The label's distance from "start" is its byte offset in the image, and index then steps
        // by whole 4-byte words, so index 1 is the second instruction of a pair such as
        // t_mtc1_mfc1.
        u32 w;
        std::memcpy(&w, prog.image.data() + (prog[label] - prog["start"]) + 4 * index, 4);
        return w;
    }

    // Compiles the instruction at the label through its opcode record, as the block compiler does.
    void compile(const std::string& label, u32 index = 0)
    {
        // The translator takes its register fields from cpuRegs.code, so the word has to be stored
        // there before the record is called.
        cpuRegs.code = word(label, index);
        r5900DecodeCode(cpuRegs.code).recompilerEntry();
        // The marks are dropped after the translator returns, not before it. Registers a test has
        // bound and left marked therefore stay reserved while the instruction is being compiled.
        _unmarkNeededX86regs();
        _unmarkNeededMMXregs();
        _unmarkNeededXMMregs();
    }

    // Writes everything back and runs the routine under the EE's control word.
    void runUnderEeMxcsr()
    {
        // The write-back emits stores into the same routine, so it has to precede run(); without
        // it, results still held in XMM registers would not be found in fpuRegs afterwards.
        _writeBackXMMregs();
        const u32 saved = _mm_getcsr();
        _mm_setcsr(fpuMxcsr.bitmask);
        run();
        _mm_setcsr(saved);
    }

    // A substring match over the recorded calls, so a test can name just the fixed part of a
    // message.
    static bool logged(const std::wstring& text)
    {
        for (const RecordedCall& c : calls())
            if (c.text.find(text) != std::wstring::npos)
                return true;
        return false;
    }
};

// An unchanged recInterpretedCount shows that the record did not fall back to the interpreter. The
// fixture is rebuilt for each label, so one instruction's register bindings cannot influence the
// next one.
TEST_F(EeRecFpuAllocTest, EveryFpuRecordHasATranslatorOfItsOwnInEveryMode)
{
    const char* const labels[] = {"t_add",       "t_sub",       "t_mul",    "t_div",   "t_sqrt",  "t_rsqrt",
                                  "t_abs",       "t_mov",       "t_neg",    "t_adda",  "t_suba",  "t_mula",
                                  "t_madd",      "t_msub",      "t_madda",  "t_msuba", "t_max",   "t_min",
                                  "t_c_f",       "t_c_eq",      "t_c_lt",   "t_c_le",  "t_cvt_s", "t_cvt_w",
                                  "t_mtc1_mfc1", "t_ctc1_cfc1", "t_cfc1_0", "t_ctc1_0"};
    for (const RecFpuMode& m : FpuModes)
    {
        SCOPED_TRACE(m.name);
        applyRecFpuMode(thread, m);
        for (const char* label : labels)
        {
            TearDown();
            SetUp();
            applyRecFpuMode(thread, m);
            const u32 before = recInterpretedCount;
            compile(label);
            if (std::string(label) == "t_mtc1_mfc1" || std::string(label) == "t_ctc1_cfc1")
                compile(label, 1); // the second of the pair
            EXPECT_EQ(recInterpretedCount, before) << label;
        }
    }
}

// A transfer into $0 has no visible effect, and control registers other than the implemented ones
// are ignored, so the emit position must not move for these five words. They are assembled here
// because the test needs exact operand pairs such as cfc1 $2, $5.
TEST_F(EeRecFpuAllocTest, TransfersToGpr0AndToMissingControlRegistersEmitNothing)
{
    char dirTemplate[] = "/tmp/tavro-ee-fpu-words-XXXXXX";
    ASSERT_NE(mkdtemp(dirTemplate), nullptr);
    const std::string dir = dirTemplate;
    ASSERT_TRUE(assembleGuestSource(
        dir, "words",
        "    .set noreorder\n    .text\n    .globl start\nstart:\n    cfc1 $0, $31\n    mfc1 $0, $f1\n"
        "    cfc1 $2, $5\n    ctc1 $2, $0\n    ctc1 $2, $5\n"));
    const GuestProgram words(dir, "words");
    // Five instructions of 4 bytes each; a shorter image would make the copies below read past its
    // end.
    ASSERT_GE(words.image.size(), 20u);
    for (u32 i = 0; i < 5; ++i) // the five words, not the padding after them
    {
        SCOPED_TRACE(i);
        std::memcpy(&cpuRegs.code, words.image.data() + 4 * i, 4);
        const u8* const before = xGetPtr();
        r5900DecodeCode(cpuRegs.code).recompilerEntry();
        EXPECT_EQ(xGetPtr(), before);
    }
    EXPECT_EQ(std::system(("rm -rf " + dir).c_str()), 0);
}

// Checks the shape of the emitted code by counting mnemonics, so an additional clamp, call or
// control-word switch shows up even where the numeric result would stay the same.
TEST_F(EeRecFpuAllocTest, DefaultAddCompilesToTheAlignedAddAndOneClampPair)
{
    const auto mnemonics = [this](const RecFpuMode& m, const std::string& label)
    {
        TearDown();
        SetUp();
        applyRecFpuMode(thread, m);
        // Read after the fixture and the mode are set up, so the disassembled range covers this
        // one translator's output.
        const u8* const start = xGetPtr();
        compile(label);
        std::vector<std::string> names;
        // The mnemonic is the text up to the first space. For an instruction without operands
        // find() returns npos, and substr then keeps the whole line.
        for (const std::string& line : disassemble(start, static_cast<size_t>(xGetPtr() - start)))
            names.push_back(line.substr(0, line.find(' ')));
        return names;
    };
    const auto count = [](const std::vector<std::string>& names, const char* name)
    { return std::count(names.begin(), names.end(), name); };

    const std::vector<std::string> add = mnemonics(FpuOverflow, "t_add");
    // Guards the index add.size() - 2 below, which would wrap around for a shorter list.
    ASSERT_GE(add.size(), 2u);
    EXPECT_EQ(count(add, "addss"), 5) << "one add on each of the five alignment paths";
    EXPECT_EQ(count(add, "minss"), 1);
    EXPECT_EQ(count(add, "maxss"), 1);
    // The clamp has to be the last thing done to the sum. MINSS runs first and MAXSS after it,
    // each bounding one side.
    EXPECT_EQ(add[add.size() - 2], "minss");
    EXPECT_EQ(add.back(), "maxss");
    EXPECT_EQ(count(add, "call"), 0);
    EXPECT_EQ(count(add, "ldmxcsr"), 0);

    const std::vector<std::string> noClamp = mnemonics(FpuNoClamp, "t_add");
    EXPECT_EQ(count(noClamp, "minss") + count(noClamp, "maxss"), 0);

    const std::vector<std::string> mul = mnemonics(MulHackMode, "t_mul");
    EXPECT_EQ(count(mul, "call"), 1) << "the multiply gamefix";
    EXPECT_EQ(count(mnemonics(FpuOverflow, "t_mul"), "call"), 0);

    // DIV.S switches to round-to-nearest and back only when the EE's word rounds otherwise.
    EXPECT_EQ(count(mnemonics(FpuOverflow, "t_div"), "ldmxcsr"), 2);
    EXPECT_EQ(count(mnemonics(NearestMode, "t_div"), "ldmxcsr"), 0);
}

// Every XMM register needed by the instruction or held for later ones: the temporaries are
// borrowed, and every register that was lent holds its value again afterwards.
TEST_F(EeRecFpuAllocTest, TemporariesThatCannotBeHadAreBorrowedAndGivenBack)
{
    const struct
    {
        const char* what;
        RecFpuMode mode;
        const char* label;
        // Determines how many other registers are held so that the eight XMM registers are used
        // up. ADD.S binds 3, so 5 are held (FPRs 10 to 14); MADD.S binds 4, so 4 are held. Zero
        // marks CVT.W, where fs is bound by the test itself and 7 more are held.
        int operands; // registers the driver binds
        u32 fs, ft, acc;
        // Chooses where the result is looked up: ACC for MSUBA.S, 3 - 1 * 2 = 1, and $f3 for the
        // other arithmetic rows.
        bool toAcc;
        u32 result;
        const wchar_t* message;
    } cases[] = {
        {"ADD.S", FpuOverflow, "t_add", 3, One, Two, 0, false, Three, L"FPU: ADD/SUB Allocation Error!"},
        {"ADD.S, extra clamps", FpuExtra, "t_add", 3, Inf, Two, 0, false, Fmax,
         L"fpuFloat2() allocation error"},
        {"SUB.S", FpuOverflow, "t_sub", 3, Three, Two, 0, false, One, L"FPU: ADD/SUB Allocation Error!"},
        {"DIV.S", FpuExtra, "t_div", 3, Three, Three, 0, false, One, L"XMM Reg Allocation Error"},
        {"RSQRT.S", FpuExtra, "t_rsqrt", 3, Two, 0x40800000, 0, false, One, L"XMM Reg Allocation Error"},
        {"MADD.S", FpuExtra, "t_madd", 4, One, Two, One, false, Three, L"fpuFloat2() allocation error"},
        {"MSUBA.S", FpuExtra, "t_msuba", 3, One, Two, Three, true, One, L"FPU: ADD/SUB Allocation Error!"},
        {"C.EQ", FpuOverflow, "t_c_eq", 2, Two, Two, 0, false, 0, L"fpuFloat2() allocation error"},
        {"CVT.W", FpuExtra, "t_cvt_w", 0, Three, 0, 0, false, 3, L"fpuFloat2() allocation error"},
        {"ADD.S, full", FpuFull, "t_add", 3, One, Two, 0, false, Three, L"FPU: ADD/SUB Allocation Error!"},
        {"MADD.S, full", FpuFull, "t_madd", 4, One, Two, One, false, Three,
         L"FPU: ADD/SUB Allocation Error!"},
        {"DIV.S, full", FpuFull, "t_div", 3, Three, Three, 0, false, One, L"FPU: DIV Allocation Error!"},
        {"SQRT.S, full", FpuFull, "t_sqrt", 2, 0, 0x40800000, 0, false, Two, L"FPU: SQRT Allocation Error!"},
        {"MIN.S, full", FpuFull, "t_min", 3, Three, Two, 0, false, Two, L"XMM Reg Allocation Error"},
        {"MAX.S", FpuOverflow, "t_max", 3, Three, Two, 0, false, Three, L"XMM Reg Allocation Error"},
        {"MIN.S", FpuExtra, "t_min", 3, Three, Two, 0, false, Two, L"XMM Reg Allocation Error"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        applyRecFpuMode(thread, c.mode);
        fpuRegs.fpr[1].UL = c.fs;
        fpuRegs.fpr[2].UL = c.ft;
        // A pattern no row expects, so a translator that never writes fd is noticed.
        fpuRegs.fpr[3].UL = 0xDEADBEEF;
        fpuRegs.ACC.UL = c.acc;
        fpuRegs.fprc[31] = 0;
        // CVT.W.S finds fs only in a register that holds it already.
        const int held = c.operands ? 8 - c.operands : 7;
        // Remembers which FPR sits in which register, since the allocator picks the register and
        // both copies are checked after the run.
        std::vector<std::pair<int, int>> lent; // register, FPR
        if (!c.operands)
            _bindFPRtoXMMreg(-1, 1, RM_READ);
        for (int i = 0; i < held; ++i)
            lent.emplace_back(_bindFPRtoXMMreg(-1, 10 + i, RM_READ), 10 + i);
        // The bindings above are still marked as needed here, so the allocator cannot evict them
        // to find a temporary and the translator has to borrow one.
        compile(c.label);
        runUnderEeMxcsr();

        if (std::string(c.label) == "t_c_eq")
        {
            // The compare delivers C rather than a value: FCR31 started at 0, and 2 == 2 must set
            // exactly that bit.
            EXPECT_EQ(fpuRegs.fprc[31], C);
        }
        else
        {
            EXPECT_EQ(c.toAcc ? fpuRegs.ACC.UL : fpuRegs.fpr[3].UL, c.result);
        }
        for (const auto& [reg, fpr] : lent)
        {
            // The expected start value encodes the FPR number, for example 0x3F80000A for FPR 10,
            // so a register restored from the wrong place is told apart from a correct one.
            EXPECT_EQ(hostOut.xmm[reg][0], 0x3F800000u + static_cast<u32>(fpr)) << "xmm" << reg;
            EXPECT_EQ(fpuRegs.fpr[fpr].UL, 0x3F800000u + static_cast<u32>(fpr));
        }
        EXPECT_EQ(fpuRegs.fpr[1].UL, c.fs);
        EXPECT_EQ(fpuRegs.fpr[2].UL, c.ft);
        EXPECT_TRUE(logged(c.message)) << "the allocation error is reported";
    }
}

// INFO_XMM is passed without a register for either operand, which takes the compares to their
// default path. There the bit patterns are ordered as integers: 0xBF800000 is below 0xC0000000, so
// -1 < -2 holds, and the two zeros differ.
TEST_F(EeRecFpuAllocTest, ComparesWithoutRegistersComparePatternsAsIntegers)
{
    const struct
    {
        const char* label;
        void (*compare)(u32);
        u32 fs, ft;
        bool c;
        const wchar_t* line;
    } cases[] = {
        {"t_c_lt", recC_LT_xmm, 0xBF800000, 0xC0000000, true, L"recC_LT_xmm: Default"},  // -1 < -2
        {"t_c_eq", recC_EQ_xmm, 0x00000000, 0x80000000, false, L"recC_EQ_xmm: Default"}, // +0, -0
        {"t_c_le", recC_LE_xmm, 0x3F800000, 0x3F800000, true, L"recC_LE_xmm: Default"},
    };
    applyRecFpuMode(thread, FpuOverflow);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        TearDown();
        SetUp();
        fpuRegs.fpr[1].UL = c.fs;
        fpuRegs.fpr[2].UL = c.ft;
        // C starts as the opposite of the expected outcome, so a compare that leaves FCR31 alone
        // fails in both directions.
        fpuRegs.fprc[31] = c.c ? 0 : C;
        // The compare is called directly instead of through compile(), so the instruction word has
        // to be set here.
        cpuRegs.code = word(c.label);
        fpuBeginCase(INFO_XMM);
        c.compare(INFO_XMM);
        runUnderEeMxcsr();
        EXPECT_EQ(fpuRegs.fprc[31], c.c ? C : 0u);
        bool found = false;
        for (const RecordedCall& call : calls())
            found |= call.text.find(c.line) != std::wstring::npos;
        EXPECT_TRUE(found);
    }
}

// A guest register cached and dirty in an XMM register, with a value a clamp would change: after
// the instruction and the write-back it holds its own value.
TEST_F(EeRecFpuAllocTest, ClampsNeverChangeASourceRegister)
{
    const struct
    {
        RecFpuMode mode;
        const char* label;
    } cases[] = {{FpuOverflow, "t_c_eq"}, {CompareHack, "t_c_lt"}, {FpuExtra, "t_add"},
                 {FpuExtra, "t_sub"},     {FpuExtra, "t_mul"},     {FpuExtra, "t_div"},
                 {FpuExtra, "t_rsqrt"},   {FpuExtra, "t_madd"},    {FpuExtra, "t_msuba"},
                 {FpuExtra, "t_max"},     {FpuExtra, "t_cvt_w"},   {FpuFull, "t_add"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.label << ", " << c.mode.name);
        TearDown();
        SetUp();
        applyRecFpuMode(thread, c.mode);
        // Memory gets values unlike those put in the registers. The final checks can then pass
        // only if the registers were written back, and with their contents unclamped.
        fpuRegs.fpr[1].UL = 0x11111111;
        fpuRegs.fpr[2].UL = 0x22222222;
        fpuRegs.ACC.UL = 0x33333333;
        // The guest values reach the registers by a move the write-back will store.
        const u32 values[3] = {Inf, 0xFFC00000, 0x7FC00000};
        // RM_WRITE binds the registers as dirty, which makes the later write-back store them.
        // Their contents come from the moves emitted below.
        const int regs[3] = {_bindFPRtoXMMreg(-1, 1, RM_WRITE), _bindFPRtoXMMreg(-1, 2, RM_WRITE),
                             _bindFPACCtoXMMreg(RM_WRITE)};
        // The emitted move refers to the address of values[i], so the array has to stay alive
        // until the routine has run.
        for (int i = 0; i < 3; ++i)
            xMOVD_Xmm_M32(regs[i], reinterpret_cast<uptr>(&values[i]));
        // Unlike the borrowing test, this one releases the marks before compiling, so the
        // translator meets ordinary cached registers that the allocator may reuse.
        _unmarkNeededXMMregs();
        compile(c.label);
        runUnderEeMxcsr();
        EXPECT_EQ(fpuRegs.fpr[1].UL, Inf);
        EXPECT_EQ(fpuRegs.fpr[2].UL, 0xFFC00000u);
        // MSUBA.S writes ACC as its destination, so its old value is not expected to survive
        // there; the other instructions at most read it.
        if (std::string(c.label) != "t_msuba")
        {
            EXPECT_EQ(fpuRegs.ACC.UL, 0x7FC00000u);
        }
    }
}
} // namespace
