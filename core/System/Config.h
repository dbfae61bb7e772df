#pragma once

#include <wx/arrstr.h>
#include <wx/filename.h>

#include "Utilities/FixedInt.h"
#include "Utilities/Mxcsr.h"
#include "Utilities/Types.h"

class IniAccess;

// The settings records the virtual machine runs with. Each record loads or saves itself in its
// own ini group, opened inside the group current when it is called; the same routine serves both
// directions (an IniReader fills the fields, an IniWriter stores them). Records are compared
// field by field so that the emulation thread can tell which back ends a change affects.

// Interpreter or recompiler per processor, and the clamping modes of the recompiled float code.
struct RecompilerConfig
{
    union
    {
        struct
        {
            u32 EnableEE : 1;
            u32 EnableIOP : 1;
            u32 EnableVU0 : 1;
            u32 EnableVU1 : 1;
            u32 UseMicroVU0 : 1;
            u32 UseMicroVU1 : 1;
            u32 vuOverflow : 1;
            u32 vuExtraOverflow : 1;
            u32 vuSignOverflow : 1;
            u32 vuUnderflow : 1;
            u32 fpuOverflow : 1;
            u32 fpuExtraOverflow : 1;
            u32 fpuFullMode : 1;
            u32 StackFrameChecks : 1;
            u32 PreBlockCheckEE : 1;
            u32 PreBlockCheckIOP : 1;
        };
        u32 bitset;
    };

    RecompilerConfig();

    // Each unit's clamp modes form a ladder (none, overflow, + extra, + full/sign); any other
    // combination falls back to the plain overflow clamp.
    void NormalizeClampModes();

    void LoadSave(IniAccess& ini);

    bool operator==(const RecompilerConfig& right) const { return bitset == right.bitset; }
    bool operator!=(const RecompilerConfig& right) const { return !(*this == right); }
};

struct CpuConfig
{
    RecompilerConfig Recompiler;
    SseMxcsr FpuMxcsr; // loaded while EE FPU code runs
    SseMxcsr VuMxcsr;  // loaded while vector-unit code runs

    CpuConfig();

    void LoadSave(IniAccess& ini);

    bool operator==(const CpuConfig& right) const
    {
        return Recompiler == right.Recompiler && FpuMxcsr == right.FpuMxcsr && VuMxcsr == right.VuMxcsr;
    }
    bool operator!=(const CpuConfig& right) const { return !(*this == right); }
};

enum GS_RegionMode
{
    Region_NTSC = 0,
    Region_PAL,
};

struct GSConfig
{
    bool SynchronousMTGS = false;
    bool DisableOutput = false;
    int VsyncQueueSize = 2;

    bool FrameLimitEnable = true;
    bool FrameSkipEnable = false;
    bool VsyncEnable = false;

    GS_RegionMode DefaultRegionMode = Region_NTSC;
    int FramesToDraw = 2;
    int FramesToSkip = 2;

    FixedInt LimitScalar{100};
    FixedInt FramerateNTSC{5994};
    FixedInt FrameratePAL{5000};

    GSConfig() = default;

    void LoadSave(IniAccess& ini);

    bool operator==(const GSConfig& right) const;
    bool operator!=(const GSConfig& right) const { return !(*this == right); }
};

struct SpeedhackConfig
{
    union
    {
        struct
        {
            u32 fastCDVD : 1;
            u32 IntcStat : 1;
            u32 WaitLoop : 1;
            u32 vuFlagHack : 1;
            u32 vuBlockHack : 1;
            u32 vuMinMax : 1;
        };
        u32 bitset;
    };

    u8 EECycleRate = 0;  // 0 leaves the EE blocks' cycle counts as they are
    u8 VUCycleSteal = 0; // factor on the EE cycles a vector-unit run adds

    SpeedhackConfig();

    void LoadSave(IniAccess& ini);

    bool operator==(const SpeedhackConfig& right) const
    {
        return bitset == right.bitset && EECycleRate == right.EECycleRate &&
               VUCycleSteal == right.VUCycleSteal;
    }
    bool operator!=(const SpeedhackConfig& right) const { return !(*this == right); }
};

// Game fixes by index (bit number), in the order of GamefixNames.
struct GamefixConfig
{
    static constexpr unsigned Count = 10;

    union
    {
        struct
        {
            u32 VuAddSubHack : 1;
            u32 VuClipFlagHack : 1;
            u32 FpuCompareHack : 1;
            u32 FpuMulHack : 1;
            u32 FpuNegDivHack : 1;
            u32 XgKickHack : 1;
            u32 IPUWaitHack : 1;
            u32 EETimingHack : 1;
            u32 SkipMPEGHack : 1;
            u32 OPHFlagHack : 1;
        };
        u32 bitset;
    };

    GamefixConfig();

    void LoadSave(IniAccess& ini);

    // index is 0 to Count-1.
    void Set(unsigned index, bool enabled);
    bool Get(unsigned index) const;

    // Enables the fixes whose short names (any letter case) appear in a list separated by ","
    // or "|". Tokens are not trimmed; unknown ones are returned, in list order. Fixes already set
    // stay set.
    wxArrayString SetByNames(const wxString& list);

    bool operator==(const GamefixConfig& right) const { return bitset == right.bitset; }
    bool operator!=(const GamefixConfig& right) const { return !(*this == right); }
};

// Short names of the game fixes, as name lists and the game database spell them.
extern const wxChar* const GamefixNames[GamefixConfig::Count];

struct ProfilerConfig
{
    union
    {
        struct
        {
            u32 Enabled : 1;
            u32 RecBlocks_EE : 1;
            u32 RecBlocks_IOP : 1;
            u32 RecBlocks_VU0 : 1;
            u32 RecBlocks_VU1 : 1;
        };
        u32 bitset;
    };

    ProfilerConfig();

    void LoadSave(IniAccess& ini);

    bool operator==(const ProfilerConfig& right) const { return bitset == right.bitset; }
    bool operator!=(const ProfilerConfig& right) const { return !(*this == right); }
};

// Bit 0 of a filter set traces the processor at all; bits 1-3 its disassembly, register and
// event groups (see TraceLog.h).
struct TraceFilters
{
    u32 bitset = 0;

    bool operator==(const TraceFilters& right) const { return bitset == right.bitset; }
    bool operator!=(const TraceFilters& right) const { return !(*this == right); }
};

struct TraceLogConfig
{
    bool Enabled = false;
    TraceFilters EE;
    TraceFilters IOP;

    void LoadSave(IniAccess& ini);

    bool operator==(const TraceLogConfig& right) const
    {
        return Enabled == right.Enabled && EE == right.EE && IOP == right.IOP;
    }
    bool operator!=(const TraceLogConfig& right) const { return !(*this == right); }
};

struct EmuCoreConfig
{
    union
    {
        struct
        {
            u32 CdvdVerboseReads : 1;
            u32 CdvdDumpBlocks : 1;
            u32 EnablePatches : 1;
            u32 EnableCheats : 1;
            u32 EnableFastBoot : 1; // a request for the next reset; never stored
            u32 McdEnableEjection : 1;
            u32 MultitapPort0_Enabled : 1;
            u32 MultitapPort1_Enabled : 1;
            u32 ConsoleToStdio : 1;
            u32 HostFs : 1;
        };
        u32 bitset;
    };

    CpuConfig Cpu;
    GSConfig GS;
    SpeedhackConfig Speedhacks;
    GamefixConfig Gamefixes;
    ProfilerConfig Profiler;
    TraceLogConfig Trace;

    // Set by the application from its own settings; not stored in these groups.
    wxFileName BiosFilename;

    EmuCoreConfig();

    // The group "EmuCore" with every sub-record's group nested inside it; flushes the store.
    void LoadSave(IniAccess& ini);

    bool operator==(const EmuCoreConfig& right) const;
    bool operator!=(const EmuCoreConfig& right) const { return !(*this == right); }
};

// The settings in force. Only the emulation thread replaces it.
extern EmuCoreConfig emuConfig;
