/*
 * Moves the emulator's settings between memory and an ini file, and compares settings records for
 * equality. One LoadSave per record serves both directions: each entry call gets the current value
 * and a default, and the IniAccess passed in decides whether it reads or writes.
 * EmuCoreConfig::LoadSave is the root. It opens the EmuCore group and calls the other records
 * inside it, so their groups nest below that one, and it flushes the file at the end. Most
 * defaults come from a freshly constructed record, so the constructors' bit values are also what a
 * missing key yields.
 */
#include "System/Config.h"

#include <wx/tokenzr.h>

#include "Utilities/Assertions.h"
#include "Utilities/Console.h"
#include "Utilities/IniInterface.h"

EmuCoreConfig emuConfig;

// The position in this list is the fix's bit number in GamefixConfig::bitset, and GamefixKeys must
// keep the same order. SetByNames matches against these names, while LoadSave uses the keys.
const wxChar* const GamefixNames[GamefixConfig::Count] = {
    L"VuAddSub", L"VuClipFlag", L"FpuCompare", L"FpuMul",   L"FpuNegDiv",
    L"XGKick",   L"IpuWait",    L"EETiming",   L"SkipMpeg", L"OPHFlag",
};

namespace
{
// The ini keys differ from the short names in more than the "Hack" ending.
const wxChar* const GamefixKeys[GamefixConfig::Count] = {
    L"VuAddSubHack", L"VuClipFlagHack", L"FpuCompareHack", L"FpuMulHack",   L"FpuNegDivHack",
    L"XgKickHack",   L"IPUWaitHack",    L"EETimingHack",   L"SkipMPEGHack", L"OPHFlagHack",
};

// The closing null marks the end of the list for EnumEntry, which is given no count.
const wxChar* const RegionModeNames[] = {L"ntsc", L"pal", nullptr};

// These are the positions the x86 MXCSR register gives the two flags, so they cannot be
// renumbered.
constexpr u32 MxcsrDenormalsAreZero = 1u << 6;
constexpr u32 MxcsrFlushToZero = 1u << 15;

// Stores three parts of an MXCSR value under keys such as "FPU.Roundmode". The remaining bits,
// among them the exception masks, have no key and keep what value already held.
void entryMxcsr(IniAccess& ini, const wxString& unit, SseMxcsr& value, SseMxcsr defvalue)
{
    const auto entryBit = [&](const wxChar* name, u32 bit)
    {
        const bool set = ini.EntryBitBool(unit + name, value.bitmask & bit, defvalue.bitmask & bit);
        // Only the named bit changes, so the two calls below and the round mode can be applied in
        // turn to the same word.
        value.bitmask = set ? value.bitmask | bit : value.bitmask & ~bit;
    };
    entryBit(L".DenormalsAreZero", MxcsrDenormalsAreZero);
    entryBit(L".FlushToZero", MxcsrFlushToZero);
    value.SetRoundMode(
        ini.EntryBitfield(unit + L".Roundmode", value.GetRoundMode(), defvalue.GetRoundMode()));
}

// The frame limiter and the vsync timing divide by half the rate in hundredths, so a rate below
// 0.02 read from a file would crash them later; such a value keeps the default.
void entryFramerate(IniAccess& ini, const wxChar* key, FixedInt& value, FixedInt defvalue)
{
    ini.Entry(key, value, defvalue);
    // Raw counts hundredths and the division truncates, so -1, 0 and 1 all halve to zero and are
    // replaced, while 2 (a rate of 0.02) passes. When saving, the value is left alone.
    if (!ini.IsLoading() || value.Raw / 2 != 0)
        return;
    Console.WriteWarning(L"(LoadSettings) Warning: Unusable frame rate '%s' on key '%s'\n\tUsing the default "
                         L"setting of '%s'.",
                         value.ToString().wc_str(), key, defvalue.ToString().wc_str());
    value = defvalue;
}
} // namespace

// The key of a bit field is its name; the default comes from the record `defaults`.
#define TAVRO_INI_BIT(field) field = ini.EntryBitBool(TAVRO_WIDEN(#field), field, defaults.field)

// --------------------------------------------------------------------------------------------------
// RecompilerConfig / CpuConfig
// --------------------------------------------------------------------------------------------------

RecompilerConfig::RecompilerConfig() : bitset(0x047F) {}

// Brings the clamp flags back to a combination where each stronger mode includes the weaker ones.
// For the FPU, extra overflow alone (0,1,0) is invalid and becomes plain overflow (1,0,0). All
// flags off is valid and stays off.
void RecompilerConfig::NormalizeClampModes()
{
    const bool fpuValid = fpuFullMode ? fpuOverflow && fpuExtraOverflow : fpuOverflow || !fpuExtraOverflow;
    if (!fpuValid)
    {
        fpuOverflow = true;
        fpuExtraOverflow = false;
        fpuFullMode = false;
    }

    // Same rule as for the FPU, with vuSignOverflow as the strongest mode. vuUnderflow plays no
    // part in the test, but is cleared along with the others when the combination is rejected.
    const bool vuValid = vuSignOverflow ? vuOverflow && vuExtraOverflow : vuOverflow || !vuExtraOverflow;
    if (!vuValid)
    {
        vuOverflow = true;
        vuExtraOverflow = false;
        vuSignOverflow = false;
        vuUnderflow = false;
    }
}

void RecompilerConfig::LoadSave(IniAccess& ini)
{
    const RecompilerConfig defaults;
    IniGroupScope scope(ini, L"Recompiler");

    // Since the macro turns the field name into the key, renaming one of these fields orphans the
    // value in existing ini files.
    TAVRO_INI_BIT(EnableEE);
    TAVRO_INI_BIT(EnableIOP);
    TAVRO_INI_BIT(EnableVU0);
    TAVRO_INI_BIT(EnableVU1);
    TAVRO_INI_BIT(UseMicroVU0);
    TAVRO_INI_BIT(UseMicroVU1);
    TAVRO_INI_BIT(vuOverflow);
    TAVRO_INI_BIT(vuExtraOverflow);
    TAVRO_INI_BIT(vuSignOverflow);
    TAVRO_INI_BIT(vuUnderflow);
    TAVRO_INI_BIT(fpuOverflow);
    TAVRO_INI_BIT(fpuExtraOverflow);
    TAVRO_INI_BIT(fpuFullMode);
    TAVRO_INI_BIT(StackFrameChecks);
    TAVRO_INI_BIT(PreBlockCheckEE);
    TAVRO_INI_BIT(PreBlockCheckIOP);
}

// Denormals-are-zero, all exception masks, round toward zero, flush-to-zero.
CpuConfig::CpuConfig() : FpuMxcsr(0xFFC0), VuMxcsr(0xFFC0) {}

void CpuConfig::LoadSave(IniAccess& ini)
{
    const CpuConfig defaults;
    IniGroupScope scope(ini, L"CPU");

    entryMxcsr(ini, L"FPU", FpuMxcsr, defaults.FpuMxcsr);
    entryMxcsr(ini, L"VU", VuMxcsr, defaults.VuMxcsr);

    // Called while the CPU scope is still open, which puts the Recompiler group inside CPU.
    Recompiler.LoadSave(ini);
}

// --------------------------------------------------------------------------------------------------
// GSConfig
// --------------------------------------------------------------------------------------------------

void GSConfig::LoadSave(IniAccess& ini)
{
    const GSConfig defaults;
    IniGroupScope scope(ini, L"GS");

    // These keys are spelled out, so a member can be renamed here without changing the file
    // format.
    ini.Entry(L"SynchronousMTGS", SynchronousMTGS, defaults.SynchronousMTGS);
    ini.Entry(L"DisableOutput", DisableOutput, defaults.DisableOutput);
    ini.Entry(L"VsyncQueueSize", VsyncQueueSize, defaults.VsyncQueueSize);

    ini.Entry(L"FrameLimitEnable", FrameLimitEnable, defaults.FrameLimitEnable);
    ini.Entry(L"FrameSkipEnable", FrameSkipEnable, defaults.FrameSkipEnable);
    ini.Entry(L"VsyncEnable", VsyncEnable, defaults.VsyncEnable);

    ini.Entry(L"LimitScalar", LimitScalar, defaults.LimitScalar);
    entryFramerate(ini, L"FramerateNTSC", FramerateNTSC, defaults.FramerateNTSC);
    entryFramerate(ini, L"FrameratePAL", FrameratePAL, defaults.FrameratePAL);

    ini.EnumEntry(L"DefaultRegionMode", DefaultRegionMode, RegionModeNames, defaults.DefaultRegionMode);
    ini.Entry(L"FramesToDraw", FramesToDraw, defaults.FramesToDraw);
    ini.Entry(L"FramesToSkip", FramesToSkip, defaults.FramesToSkip);
}

// Compares member by member, so a setting added to GSConfig must be added here too, or a change to
// it goes unnoticed.
bool GSConfig::operator==(const GSConfig& right) const
{
    return SynchronousMTGS == right.SynchronousMTGS && DisableOutput == right.DisableOutput &&
           VsyncQueueSize == right.VsyncQueueSize && FrameLimitEnable == right.FrameLimitEnable &&
           FrameSkipEnable == right.FrameSkipEnable && VsyncEnable == right.VsyncEnable &&
           DefaultRegionMode == right.DefaultRegionMode && FramesToDraw == right.FramesToDraw &&
           FramesToSkip == right.FramesToSkip && LimitScalar == right.LimitScalar &&
           FramerateNTSC == right.FramerateNTSC && FrameratePAL == right.FrameratePAL;
}

// --------------------------------------------------------------------------------------------------
// SpeedhackConfig
// --------------------------------------------------------------------------------------------------

SpeedhackConfig::SpeedhackConfig() : bitset(0x0E) {}

void SpeedhackConfig::LoadSave(IniAccess& ini)
{
    const SpeedhackConfig defaults;
    IniGroupScope scope(ini, L"Speedhacks");

    // The stored integers are taken as read, keeping their low eight bits.
    EECycleRate = u8(ini.EntryBitfield(L"EECycleRate", EECycleRate, defaults.EECycleRate));
    // The cast wraps instead of clamping: a stored 258 becomes 2.
    VUCycleSteal = u8(ini.EntryBitfield(L"VUCycleSteal", VUCycleSteal, defaults.VUCycleSteal));
    TAVRO_INI_BIT(fastCDVD);
    TAVRO_INI_BIT(IntcStat);
    TAVRO_INI_BIT(WaitLoop);
    TAVRO_INI_BIT(vuFlagHack);
    TAVRO_INI_BIT(vuBlockHack);
    TAVRO_INI_BIT(vuMinMax);
}

// --------------------------------------------------------------------------------------------------
// GamefixConfig
// --------------------------------------------------------------------------------------------------

GamefixConfig::GamefixConfig() : bitset(0) {}

// The default is a plain false for each fix, which agrees with the constructor's empty bitset.
void GamefixConfig::LoadSave(IniAccess& ini)
{
    IniGroupScope scope(ini, L"Gamefixes");
    for (unsigned i = 0; i < Count; ++i)
        Set(i, ini.EntryBitBool(GamefixKeys[i], Get(i), false));
}

void GamefixConfig::Set(unsigned index, bool enabled)
{
    pxAssertDev(index < Count, L"Game fix index out of range");
    // Repeats the assertion's test so that a bad index is ignored even where the assertion lets
    // execution continue; shifting by 32 or more would be undefined.
    if (index >= Count)
        return;
    bitset = enabled ? bitset | (1u << index) : bitset & ~(1u << index);
}

bool GamefixConfig::Get(unsigned index) const
{
    pxAssertDev(index < Count, L"Game fix index out of range");
    // The range test comes first and short-circuits, so the shift never sees a bad index. With
    // bitset 8, index 3 gives true.
    return index < Count && (bitset >> index) & 1;
}

// Only switches fixes on; those already set stay set. Case is ignored, but spaces around a name
// are not trimmed and make it unknown. From an empty bitset, "fpumul,foo|OPHFlag" sets bits 3 and
// 9 (0x208) and returns "foo".
wxArrayString GamefixConfig::SetByNames(const wxString& list)
{
    wxArrayString unknown;
    // The STRTOK mode skips empty tokens, so doubled or trailing separators do not end up in the
    // unknown list.
    wxStringTokenizer tokens(list, L",|", wxTOKEN_STRTOK);
    while (tokens.HasMoreTokens())
    {
        const wxString token = tokens.GetNextToken();
        unsigned i = 0;
        while (i < Count && token.CmpNoCase(GamefixNames[i]) != 0)
            ++i;
        if (i < Count)
            Set(i, true);
        else
            unknown.push_back(token);
    }
    return unknown;
}

// --------------------------------------------------------------------------------------------------
// ProfilerConfig / TraceLogConfig
// --------------------------------------------------------------------------------------------------

// Every bit but Enabled: the unused bits are set too.
ProfilerConfig::ProfilerConfig() : bitset(0xFFFFFFFEu) {}

void ProfilerConfig::LoadSave(IniAccess& ini)
{
    const ProfilerConfig defaults;
    IniGroupScope scope(ini, L"Profiler");

    TAVRO_INI_BIT(Enabled);
    TAVRO_INI_BIT(RecBlocks_EE);
    TAVRO_INI_BIT(RecBlocks_IOP);
    TAVRO_INI_BIT(RecBlocks_VU0);
    TAVRO_INI_BIT(RecBlocks_VU1);
}

void TraceLogConfig::LoadSave(IniAccess& ini)
{
    const TraceLogConfig defaults;
    IniGroupScope scope(ini, L"TraceLog");

    ini.Entry(L"Enabled", Enabled, defaults.Enabled);
    // Each trace set is stored as one number, so moving a flag to another bit changes the meaning
    // of saved files.
    ini.Entry(L"EE.bitset", EE.bitset, defaults.EE.bitset);
    ini.Entry(L"IOP.bitset", IOP.bitset, defaults.IOP.bitset);
}

// --------------------------------------------------------------------------------------------------
// EmuCoreConfig
// --------------------------------------------------------------------------------------------------

// Patches and memory-card ejection on.
EmuCoreConfig::EmuCoreConfig() : bitset(0x24) {}

void EmuCoreConfig::LoadSave(IniAccess& ini)
{
    {
        // The enclosing block ends the group scope before the flush below.
        const EmuCoreConfig defaults;
        IniGroupScope scope(ini, L"EmuCore");

        TAVRO_INI_BIT(CdvdVerboseReads);
        TAVRO_INI_BIT(CdvdDumpBlocks);
        TAVRO_INI_BIT(EnablePatches);
        TAVRO_INI_BIT(EnableCheats);
        TAVRO_INI_BIT(ConsoleToStdio);
        TAVRO_INI_BIT(HostFs);
        TAVRO_INI_BIT(McdEnableEjection);
        TAVRO_INI_BIT(MultitapPort0_Enabled);
        TAVRO_INI_BIT(MultitapPort1_Enabled);

        Speedhacks.LoadSave(ini);
        Cpu.LoadSave(ini);
        GS.LoadSave(ini);
        Gamefixes.LoadSave(ini);
        Profiler.LoadSave(ini);
        Trace.LoadSave(ini);
    }
    // The flush runs after loading as well as saving, and is skipped when there is no config
    // object.
    if (wxConfigBase* config = ini.GetConfig())
        config->Flush();
}

// BiosFilename counts here although LoadSave does not store it: records that differ only in the
// BIOS path are unequal.
bool EmuCoreConfig::operator==(const EmuCoreConfig& right) const
{
    return bitset == right.bitset && Cpu == right.Cpu && GS == right.GS && Speedhacks == right.Speedhacks &&
           Gamefixes == right.Gamefixes && Profiler == right.Profiler && Trace == right.Trace &&
           BiosFilename.GetFullPath() == right.BiosFilename.GetFullPath();
}
