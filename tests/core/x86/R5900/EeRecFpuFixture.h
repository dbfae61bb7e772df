#pragma once

// The FPU snippets (guest program "fpu") compiled and run by the EE recompiler, with the clamp
// modes, gamefixes and control word chosen through the core settings record.

#include <xmmintrin.h>

#include "core/EeProgramRun.h"
#include "core/EeSnippetFixture.h"
#include "System/Config.h"
#include "System/SysCoreThread.h"
#include "x86/R5900/EeRecompiler.h"
#include "x86emitter.h"

// A recompiler FPU mode: the clamp ladder (0 none, 1 overflow, 2 extra, 3 full), the FPU control
// word and the FPU gamefixes (FpuCompare, FpuMul, FpuNegDiv).
struct RecFpuMode
{
    const char* name;
    int clamp;
    u32 mxcsr;
    bool compareHack = false;
    bool mulHack = false;
    bool negDivHack = false;
};

constexpr u32 MxcsrDefault = 0xFFC0;    // toward zero, denormals-are-zero, flush-to-zero
constexpr u32 MxcsrNearest = 0x1F80;    // nearest, denormals kept
constexpr u32 MxcsrNearestDaz = 0x9FC0; // nearest, both flush bits

inline constexpr RecFpuMode FpuNoClamp{"no clamp", 0, MxcsrDefault};
inline constexpr RecFpuMode FpuOverflow{"overflow", 1, MxcsrDefault};
inline constexpr RecFpuMode FpuExtra{"extra", 2, MxcsrDefault};
inline constexpr RecFpuMode FpuFull{"full", 3, MxcsrDefault};
inline constexpr RecFpuMode FpuModes[] = {FpuNoClamp, FpuOverflow, FpuExtra, FpuFull};

// The settings path of the program: a changed CPU record through the emulation thread, then the
// EE's control word from it, masked by the host.
inline void applyRecFpuMode(SysCoreThread& thread, const RecFpuMode& m)
{
    EmuCoreConfig cfg = emuConfig;
    RecompilerConfig& rec = cfg.Cpu.Recompiler;
    rec.fpuOverflow = m.clamp >= 1;
    rec.fpuExtraOverflow = m.clamp >= 2;
    rec.fpuFullMode = m.clamp >= 3;
    rec.NormalizeClampModes();
    cfg.Cpu.FpuMxcsr = SseMxcsr(m.mxcsr);
    cfg.Gamefixes.FpuCompareHack = m.compareHack;
    cfg.Gamefixes.FpuMulHack = m.mulHack;
    cfg.Gamefixes.FpuNegDivHack = m.negDivHack;
    EXPECT_TRUE(thread.ApplySettings(cfg));
    EXPECT_TRUE(emuConfig == cfg);
    // What the program does at start-up: the host's writable control-word bits. The probe emits
    // code of its own elsewhere; the test's emit position stays.
    u8* const emitAt = xGetPtr();
    if (!hostCpuInfo.identified)
        hostCpuInfo.Identify();
    hostCpuInfo.SetupSimd();
    xSetPtr(emitAt);
    fpuMxcsr = SseMxcsr(emuConfig.Cpu.FpuMxcsr).ApplyHostMask();
}

// The core settings and the EE's control word as a test found them, given back at its end.
class RecFpuSettingsScope
{
    SysCoreThread& m_thread;
    EmuCoreConfig m_config;
    SseMxcsr m_mxcsr;

public:
    explicit RecFpuSettingsScope(SysCoreThread& thread)
        : m_thread(thread), m_config(emuConfig), m_mxcsr(fpuMxcsr)
    {
    }
    ~RecFpuSettingsScope()
    {
        EXPECT_TRUE(m_thread.ApplySettings(m_config));
        fpuMxcsr = m_mxcsr;
    }
    RecFpuSettingsScope(const RecFpuSettingsScope&) = delete;
    RecFpuSettingsScope& operator=(const RecFpuSettingsScope&) = delete;
};

class EeRecFpuTest : public EeSnippetTest
{
protected:
    RecFpuSettingsScope settingsScope{machineThread};
    u32 savedCsr = 0;

    void SetUp() override
    {
        EeSnippetTest::SetUp();
        savedCsr = _mm_getcsr();
        if (!onRecompiler())
            prepareEeRecompiler();
        loadProgram("fpu");
    }

    void TearDown() override
    {
        _mm_setcsr(savedCsr);
        if (!onRecompiler())
            leaveEeRecompiler();
        EeSnippetTest::TearDown();
    }

    void applyMode(const RecFpuMode& m)
    {
        applyRecFpuMode(machineThread, m);
        EeProgramRun::resetQuietly();
    }

    // Runs a snippet on the recompiler under the EE's control word; fs = $f1, ft = $f2, fd = $f3.
    void runRec(const std::string& label, u32 fs, u32 ft, u32 acc = 0, u32 fcr31 = 0, u32 accFlag = 0)
    {
        presetRegisters(0, 0);
        fpuRegs.fpr[1].UL = fs;
        fpuRegs.fpr[2].UL = ft;
        fpuRegs.fpr[3].UL = 0xDEADBEEF;
        fpuRegs.ACC.UL = acc;
        fpuRegs.ACCflag = accFlag;
        fpuRegs.fprc[31] = fcr31;
        cpuRegs.pc = prog[label];
        _mm_setcsr(fpuMxcsr.bitmask);
        runOnRecompiler();
        const u32 after = _mm_getcsr();
        _mm_setcsr(savedCsr);
        EXPECT_TRUE(atVector()) << label << " ran on";
        EXPECT_EQ(after & ~0x3Fu, fpuMxcsr.bitmask & ~0x3Fu) << "the EE's control word is given back";
    }
};
